// SPDX-License-Identifier: GPL-2.0-or-later
// A receiver's log cut into the reads it would deliver at its own pace.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace testutil {

// The UTC time field of a GGA or RMC line, if it has one.
inline std::optional<std::string> epochOf(const std::string& line)
{
    std::size_t dollar = line.find('$');
    if (dollar == std::string::npos || line.size() < dollar + 8) {
        return std::nullopt;
    }
    std::string type = line.substr(dollar + 3, 4);
    if (type != "GGA," && type != "RMC,") {
        return std::nullopt;
    }
    std::size_t start = dollar + 7;
    std::size_t end = line.find(',', start);
    if (end == std::string::npos || end == start) {
        return std::nullopt;
    }
    return line.substr(start, end - start);
}

// Splits a log into the reads a receiver at its own pace would deliver: all
// lines of one epoch (one GGA/RMC time) together.
inline std::vector<std::string> epochChunks(const std::string& log)
{
    std::vector<std::string> chunks;
    std::string current;
    std::optional<std::string> currentEpoch;
    std::size_t pos = 0;
    while (pos < log.size()) {
        std::size_t nl = log.find('\n', pos);
        std::size_t next = nl == std::string::npos ? log.size() : nl + 1;
        std::string line = log.substr(pos, next - pos);
        auto epoch = epochOf(line);
        if (epoch && currentEpoch && *epoch != *currentEpoch && !current.empty()) {
            chunks.push_back(current);
            current.clear();
        }
        if (epoch) {
            currentEpoch = epoch;
        }
        current += line;
        pos = next;
    }
    if (!current.empty()) {
        chunks.push_back(current);
    }
    return chunks;
}

} // namespace testutil
