// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/translit.h"

#include <array>
#include <cstring>

namespace {

// Spellings of a block of code points, first to last; nullptr where a
// character has none (it shows as '?'), "" where the usual spelling leaves it
// out (the Cyrillic hard and soft signs).
template <std::size_t N> struct Block {
    char32_t first;
    std::array<const char*, N> spelling;
};

// U+00A0 to U+00FF, Latin-1: the no-break space is a blank, the ordinal
// indicators their letters, the symbols have no spelling.
constexpr Block<96> LATIN_1 {0x00A0, {
    " ",     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // A0-A7
    nullptr, nullptr, "a",     nullptr, nullptr, nullptr, nullptr, nullptr, // A8-AF
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // B0-B7
    nullptr, nullptr, "o",     nullptr, nullptr, nullptr, nullptr, nullptr, // B8-BF
    "A",  "A",  "A",  "A",  "Ae", "A",  "Ae", "C",  // C0-C7
    "E",  "E",  "E",  "E",  "I",  "I",  "I",  "I",  // C8-CF
    "D",  "N",  "O",  "O",  "O",  "O",  "Oe", nullptr, // D0-D7 (D7 multiplication sign)
    "O",  "U",  "U",  "U",  "Ue", "Y",  "Th", "ss", // D8-DF
    "a",  "a",  "a",  "a",  "ae", "a",  "ae", "c",  // E0-E7
    "e",  "e",  "e",  "e",  "i",  "i",  "i",  "i",  // E8-EF
    "d",  "n",  "o",  "o",  "o",  "o",  "oe", nullptr, // F0-F7 (F7 division sign)
    "o",  "u",  "u",  "u",  "ue", "y",  "th", "y",  // F8-FF
}};

// U+0100 to U+017F, Latin Extended-A: capital and small letter in turn,
// each its base letter; the ligatures keep their two letters.
constexpr Block<128> LATIN_EXTENDED_A {0x0100, {
    "A",  "a",  "A",  "a",  "A",  "a",  "C",  "c",  // 0100-0107
    "C",  "c",  "C",  "c",  "C",  "c",  "D",  "d",  // 0108-010F
    "D",  "d",  "E",  "e",  "E",  "e",  "E",  "e",  // 0110-0117
    "E",  "e",  "E",  "e",  "G",  "g",  "G",  "g",  // 0118-011F
    "G",  "g",  "G",  "g",  "H",  "h",  "H",  "h",  // 0120-0127
    "I",  "i",  "I",  "i",  "I",  "i",  "I",  "i",  // 0128-012F
    "I",  "i",  "IJ", "ij", "J",  "j",  "K",  "k",  // 0130-0137
    "k",  "L",  "l",  "L",  "l",  "L",  "l",  "L",  // 0138-013F
    "l",  "L",  "l",  "N",  "n",  "N",  "n",  "N",  // 0140-0147
    "n",  "n",  "N",  "n",  "O",  "o",  "O",  "o",  // 0148-014F
    "O",  "o",  "Oe", "oe", "R",  "r",  "R",  "r",  // 0150-0157
    "R",  "r",  "S",  "s",  "S",  "s",  "S",  "s",  // 0158-015F
    "S",  "s",  "T",  "t",  "T",  "t",  "T",  "t",  // 0160-0167
    "U",  "u",  "U",  "u",  "U",  "u",  "U",  "u",  // 0168-016F
    "U",  "u",  "U",  "u",  "W",  "w",  "Y",  "y",  // 0170-0177
    "Y",  "Z",  "z",  "Z",  "z",  "Z",  "z",  "s",  // 0178-017F
}};

// U+0400 to U+045F, Cyrillic: Russian in the common Latin spelling, the
// letters of Ukrainian, Belarusian, Serbian and Macedonian beside it.
constexpr Block<96> CYRILLIC {0x0400, {
    "E",  "Yo", "Dj", "G",  "Ye", "Dz", "I",  "Yi", // 0400-0407 Ѐ Ё Ђ Ѓ Є Ѕ І Ї
    "J",  "Lj", "Nj", "C",  "K",  "I",  "U",  "Dz", // 0408-040F Ј Љ Њ Ћ Ќ Ѝ Ў Џ
    "A",  "B",  "V",  "G",  "D",  "E",  "Zh", "Z",  // 0410-0417 А Б В Г Д Е Ж З
    "I",  "Y",  "K",  "L",  "M",  "N",  "O",  "P",  // 0418-041F И Й К Л М Н О П
    "R",  "S",  "T",  "U",  "F",  "Kh", "Ts", "Ch", // 0420-0427 Р С Т У Ф Х Ц Ч
    "Sh", "Shch", "", "Y",  "",   "E",  "Yu", "Ya", // 0428-042F Ш Щ Ъ Ы Ь Э Ю Я
    "a",  "b",  "v",  "g",  "d",  "e",  "zh", "z",  // 0430-0437
    "i",  "y",  "k",  "l",  "m",  "n",  "o",  "p",  // 0438-043F
    "r",  "s",  "t",  "u",  "f",  "kh", "ts", "ch", // 0440-0447
    "sh", "shch", "", "y",  "",   "e",  "yu", "ya", // 0448-044F
    "e",  "yo", "dj", "g",  "ye", "dz", "i",  "yi", // 0450-0457
    "j",  "lj", "nj", "c",  "k",  "i",  "u",  "dz", // 0458-045F
}};

// U+0490, U+0491: the Ukrainian G with upturn.
constexpr Block<2> CYRILLIC_G_UPTURN {0x0490, {"G", "g"}};

template <std::size_t N> constexpr bool covers(const Block<N>& block, char32_t c)
{
    return c >= block.first && c - block.first < N;
}

// The spelling of a code point outside ASCII, nullptr for none.
constexpr const char* spellingOf(char32_t c)
{
    if (covers(LATIN_1, c)) {
        return LATIN_1.spelling[c - LATIN_1.first];
    }
    if (covers(LATIN_EXTENDED_A, c)) {
        return LATIN_EXTENDED_A.spelling[c - LATIN_EXTENDED_A.first];
    }
    if (covers(CYRILLIC, c)) {
        return CYRILLIC.spelling[c - CYRILLIC.first];
    }
    if (covers(CYRILLIC_G_UPTURN, c)) {
        return CYRILLIC_G_UPTURN.spelling[c - CYRILLIC_G_UPTURN.first];
    }
    return nullptr;
}

static_assert(std::string_view(spellingOf(0x00FC)) == "ue" && std::string_view(spellingOf(0x00DF)) == "ss");
static_assert(std::string_view(spellingOf(0x0142)) == "l" && std::string_view(spellingOf(0x017D)) == "Z");
static_assert(std::string_view(spellingOf(0x0416)) == "Zh" && std::string_view(spellingOf(0x0449)) == "shch");
static_assert(spellingOf(0x00B0) == nullptr && spellingOf(0x0180) == nullptr && spellingOf(0x0460) == nullptr);

constexpr bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Walks the text and hands each piece of the result to put, with whether it
// is a run of ASCII (which may be cut) rather than one character's spelling;
// put returns false to stop.
template <class Put> void spell(std::string_view text, Put&& put)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of ASCII go out as they stand.
        std::size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) {
            ++end;
        }
        if (end > at) {
            if (!put(text.substr(at, end - at), true)) {
                return;
            }
            at = end;
            continue;
        }
        const Utf8Char c = decodeUtf8(text.substr(at));
        const char* spelling = c.valid ? spellingOf(c.codePoint) : nullptr;
        if (!put(spelling != nullptr ? std::string_view(spelling) : std::string_view("?"), false)) {
            return;
        }
        at += c.length;
    }
}

} // namespace

Utf8Char decodeUtf8(std::string_view text)
{
    Utf8Char c;
    if (text.empty()) {
        return c;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    c.length = 1;
    if (lead < 0x80) {
        c.codePoint = lead;
        c.valid = true;
        return c;
    }
    // The well-formed sequences: the lead byte gives the length and the
    // range of the second byte (no overlong forms, no surrogates, nothing
    // beyond U+10FFFF); every further byte is 80-BF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return c; // a continuation byte, C0, C1 or F5-FF: no sequence starts here
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) {
            return c;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        const bool fits = i == 1 ? b >= low && b <= high : continuation(b);
        if (!fits) {
            return c;
        }
        value = (value << 6) | (b & 0x3Fu);
        c.length = i + 1;
    }
    c.codePoint = value;
    c.valid = true;
    return c;
}

std::string transliterate(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    spell(text, [&out](std::string_view piece, bool) {
        out += piece;
        return true;
    });
    return out;
}

std::size_t transliterateInto(std::string_view text, char* out, std::size_t size)
{
    if (out == nullptr || size == 0) {
        return 0;
    }
    std::size_t length = 0;
    spell(text, [&](std::string_view piece, bool ascii) {
        const std::size_t room = size - 1 - length;
        const std::size_t n = piece.size() <= room ? piece.size() : (ascii ? room : 0);
        std::memcpy(out + length, piece.data(), n);
        length += n;
        return n == piece.size();
    });
    out[length] = '\0';
    return length;
}
