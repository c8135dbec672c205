// SPDX-License-Identifier: GPL-2.0-or-later
// The folders of src/ are layers (README.md, "Layers"): a folder includes
// itself and the layers below it only, and inside a folder that lists its
// modules, a module includes those below it only. Every quoted #include of
// src/ is read and checked against those lists.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first; folders of one layer may not include each other.
const std::map<std::string, int> LAYERS = {
    {"platform", 0}, {"base", 1}, {"geo", 1},  {"config", 2}, {"display", 3}, {"touch", 4},
    {"gps", 4},      {"track", 4}, {"nav", 5}, {"fix", 6},    {"app", 7},
};

// Edges the layers would allow that the program keeps out all the same: the
// parser and the record draw nothing, the fix fan-out does.
const std::vector<std::pair<std::string, std::string>> KEPT_OUT = {{"gps", "display"}};

// Inside a folder, the modules (file pairs, by the name without extension)
// that are layered too, lowest first; modules of one rank may not include
// each other. Only edges between two listed modules are checked.
const std::map<std::string, std::map<std::string, int>> MODULE_LAYERS = {
    {"display",
     {
         {"shown", 0},
         {"fb", 1},
         {"text", 2},
         {"rose", 3},
         {"tape", 3},
         {"course", 4},
         {"fields", 5},
         {"hsi", 5},
         // the renderer's own parts, behind fb.h
         {"frame", 0},
         {"store_arm", 0},
         {"store_portable", 0},
         {"store", 1},
         {"fill", 2},
         {"disc", 2},
         {"line", 3},
     }},
    {"gps", {{"nmea_fields", 0}, {"nmea_framing", 0}, {"nmea_sentences", 1}, {"nmea", 2}}},
};

std::optional<int> layerOf(const std::string& folder)
{
    auto it = LAYERS.find(folder);
    if (it == LAYERS.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The path a quoted include names ("gps/gps.h"), or "" for none.
std::string includedPath(const std::string& line)
{
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 1, "#") != 0) {
        return "";
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return "";
    }
    std::size_t open = line.find('"', at);
    if (open == std::string::npos) {
        return "";
    }
    std::size_t close = line.find('"', open + 1);
    return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// The folder a quoted include names ("gps/gps.h" -> "gps"), or "" for none.
std::string includedFolder(const std::string& line)
{
    std::string path = includedPath(line);
    if (path.empty()) {
        return "";
    }
    std::size_t slash = path.find('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Why the module `from` of a folder may not include its module `to`, or "".
std::string moduleFault(const std::string& folder, const std::string& from, const std::string& to)
{
    auto modules = MODULE_LAYERS.find(folder);
    if (from == to || modules == MODULE_LAYERS.end()) {
        return "";
    }
    auto fromRank = modules->second.find(from);
    auto toRank = modules->second.find(to);
    if (fromRank == modules->second.end() || toRank == modules->second.end() || toRank->second < fromRank->second) {
        return "";
    }
    return folder + "/" + from + " may not include " + folder + "/" + to +
           (toRank->second == fromRank->second ? " (same rank)" : " (a rank above)");
}

// Why an include of the folder `to` from the folder `from` is not allowed, or "".
std::string edgeFault(const std::string& from, const std::string& to)
{
    if (to == from) {
        return "";
    }
    if (to == ".") {
        return "an include without its folder";
    }
    std::optional<int> fromLayer = layerOf(from);
    std::optional<int> toLayer = layerOf(to);
    if (!fromLayer) {
        return "src/" + from + " is in no layer";
    }
    if (!toLayer) {
        return "src/" + to + " is in no layer";
    }
    for (const auto& [keptFrom, keptTo] : KEPT_OUT) {
        if (from == keptFrom && to == keptTo) {
            return from + " may not include " + to + " (it draws nothing)";
        }
    }
    if (*toLayer >= *fromLayer) {
        return from + " may not include " + to + (*toLayer == *fromLayer ? " (same layer)" : " (a layer above)");
    }
    return "";
}

TEST(Layers, TheRuleTakesTheEdgesOfTheList)
{
    struct Case {
        const char* line;
        const char* from;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"#include \"gps/nmea.h\"", "gps", true},
        {"#include \"display/fb.h\"", "gps", false},
        {"#include \"track/blackbox.h\"", "gps", false}, // same layer
        {"#  include \"app/app.h\" // ScreenId", "nav", false},
        {"#include \"base/screen.h\"", "nav", true},
        {"#include \"platform/platform.h\"", "base", true},
        {"#include \"geo/units.h\"", "base", false},
        {"#include \"nav/navupdate.h\"", "fix", true},
        {"#include \"fix/fanout.h\"", "nav", false},
        {"#include \"screens.h\"", "app", false},
        {"#include \"newthing/x.h\"", "app", false},
    };
    for (const Case& c : cases) {
        std::string folder = includedFolder(c.line);
        ASSERT_FALSE(folder.empty()) << c.line;
        EXPECT_EQ(edgeFault(c.from, folder).empty(), c.allowed) << c.from << ": " << c.line;
    }
    EXPECT_EQ(includedFolder("#include <mutex>"), "");
    EXPECT_EQ(includedFolder("// #include \"app/app.h\""), "");

    EXPECT_EQ(moduleFault("display", "text", "fb"), "");
    EXPECT_NE(moduleFault("display", "fb", "text"), "");
    EXPECT_NE(moduleFault("display", "hsi", "fields"), ""); // same rank
    EXPECT_EQ(moduleFault("display", "hsi", "hsi"), "");
    EXPECT_EQ(moduleFault("display", "unlisted", "fb"), "");
    EXPECT_EQ(moduleFault("nav", "route", "navigator"), ""); // a folder without a list
}

TEST(Layers, EveryIncludeOfTheSourceTreeGoesDown)
{
    const fs::path src = fs::path(PELMARINDOVE_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    int includes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        fs::path relative = fs::relative(entry.path(), src);
        std::string folder = relative.begin()->string();
        if (folder == relative.string()) {
            ADD_FAILURE() << "src/" << folder << " lies in no folder";
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::string to = includedFolder(line);
            if (to.empty()) {
                continue;
            }
            ++includes;
            std::string fault = edgeFault(folder, to);
            if (fault.empty() && to == folder) {
                fault = moduleFault(folder, relative.stem().string(), fs::path(includedPath(line)).stem().string());
            }
            EXPECT_TRUE(fault.empty()) << "src/" << relative.string() << ":" << number << ": " << line << ": "
                                       << fault;
        }
    }
    EXPECT_GT(includes, 0) << "no include read under " << src;
}

} // namespace
