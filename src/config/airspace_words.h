// SPDX-License-Identifier: GPL-2.0-or-later
// The words an airspace file uses for the class (AC) and the type (AY) of an
// airspace, shared by the settings (which of them warn) and the reader.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::array<const char*, 27> AIRSPACE_WORDS {
    "A", "B", "C", "D", "E", "F", "G",             // ICAO classes
    "CTR", "TMA", "CTA", "ATZ", "FIR", "AWY",       // controlled areas
    "R", "P", "Q", "TRA", "TSA",                    // restricted, prohibited, danger, temporary
    "TMZ", "RMZ",                                   // transponder and radio mandatory zones
    "W", "GP", "GSEC", "ASRA", "ZSM", "UNC", "UKN", // wave window, glider prohibited and sectors, others
};
// The index every word outside the table stands for ("other").
inline constexpr int AIRSPACE_WORD_OTHER = static_cast<int>(AIRSPACE_WORDS.size());
static_assert(AIRSPACE_WORD_OTHER < 32, "one bit of a word mask per word");

// The index of word in the table, compared without case; AIRSPACE_WORD_OTHER
// when the table does not hold it.
constexpr int airspaceWordIndex(std::string_view word)
{
    for (std::size_t i = 0; i < AIRSPACE_WORDS.size(); ++i) {
        std::string_view known = AIRSPACE_WORDS[i];
        if (known.size() != word.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < word.size() && same; ++k) {
            char c = word[k];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            same = c == known[k];
        }
        if (same) {
            return static_cast<int>(i);
        }
    }
    return AIRSPACE_WORD_OTHER;
}

// The text of a word index: the table's word, or "other".
constexpr const char* airspaceWordText(int index)
{
    return index >= 0 && index < AIRSPACE_WORD_OTHER ? AIRSPACE_WORDS[static_cast<std::size_t>(index)] : "other";
}

constexpr std::uint32_t airspaceWordBit(int index) { return std::uint32_t {1} << index; }

// Reads a comma-separated list of words ("A,B,CTR"; blanks around a word and
// an empty list allowed; "other" for the words outside the table) into mask.
// False when a word is not known, which is then left in badWord.
constexpr bool airspaceWordList(std::string_view list, std::uint32_t& mask, std::string_view& badWord)
{
    std::uint32_t bits = 0;
    while (!list.empty()) {
        // A loop, not find(): sanitizer builds cannot evaluate the library's at compile time.
        std::size_t comma = 0;
        while (comma < list.size() && list[comma] != ',') {
            ++comma;
        }
        if (comma == list.size()) {
            comma = std::string_view::npos;
        }
        std::string_view word = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view {} : list.substr(comma + 1);
        while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) {
            word.remove_prefix(1);
        }
        while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) {
            word.remove_suffix(1);
        }
        if (word.empty() && list.empty() && comma == std::string_view::npos) {
            break;
        }
        int index = airspaceWordIndex(word);
        if (index == AIRSPACE_WORD_OTHER && !(word.size() == 5 && word[0] == 'o' && word[1] == 't' &&
                                              word[2] == 'h' && word[3] == 'e' && word[4] == 'r')) {
            badWord = word;
            return false;
        }
        bits |= airspaceWordBit(index);
    }
    mask = bits;
    return true;
}

inline constexpr char AIRSPACE_DEFAULT_WARN[] = "A,B,C,D,CTR,R,P,Q,TMZ,RMZ";
inline constexpr std::uint32_t AIRSPACE_DEFAULT_WARN_WORDS = [] {
    std::uint32_t mask = 0;
    std::string_view bad;
    airspaceWordList(AIRSPACE_DEFAULT_WARN, mask, bad);
    return mask;
}();
