// SPDX-License-Identifier: GPL-2.0-or-later
// Names from outside (UTF-8) as the font and the IGC file can show them.
#include "base/translit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Case {
    std::string_view text;
    std::string_view shown;
};

// Each text printed with its bytes in hex, so a failure names its input.
std::string bytesOf(std::string_view text)
{
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

TEST(Transliterate, NamesAreSpelledInAscii)
{
    const Case cases[] = {
        // German: umlauts and the sharp s in two letters, other accents dropped.
        {"F\u00fcssen", "Fuessen"},
        {"J\u00fcrgen M\u00fcller", "Juergen Mueller"},
        {"Stra\u00dfe", "Strasse"},
        {"\u00d6tztal \u00c4rmelkanal \u00dcberlingen", "Oetztal Aermelkanal Ueberlingen"},
        {"V\u00f6lkerschlachtdenkmal", "Voelkerschlachtdenkmal"},
        // Latin-1 and Latin Extended-A letters to their base letter.
        {"Ch\u00e2teauroux-D\u00e9ols", "Chateauroux-Deols"},
        {"\u00c5re \u00d8rsta Espa\u00f1a Fran\u00e7ois", "Are Orsta Espana Francois"},
        {"\u0141\u00f3d\u017a \u0160iauliai \u0106uprija \u0158\u00edp", "Lodz Siauliai Cuprija Rip"},
        {"\u0161\u0111\u010d\u0107\u017e \u0160\u0110\u010c\u0106\u017d", "sdccz SDCCZ"},
        {"Gy\u0151r \u0130zmir \u0131", "Gyor Izmir i"},
        {"\u0152uvre \u00c6r\u00f8 \u00deingvellir", "Oeuvre Aero Thingvellir"},
        // Cyrillic in its common Latin spelling.
        {"\u041c\u043e\u0441\u043a\u0432\u0430", "Moskva"},
        {"\u0416\u0443\u043a\u043e\u0432\u0441\u043a\u0438\u0439", "Zhukovskiy"},
        {"\u0429\u0451\u043b\u043a\u043e\u0432\u043e", "Shchyolkovo"},
        {"\u042e\u0440\u044c\u0435\u0432\u0435\u0446 \u042f\u0445\u0440\u043e\u043c\u0430", "Yurevets Yakhroma"},
        {"\u041e\u0431\u044a\u0435\u043a\u0442 \u0426\u0435\u0445 \u0427\u0430\u0448\u0430", "Obekt Tsekh Chasha"},
        {"\u041a\u0438\u0457\u0432 \u0490\u0430\u043d\u0441\u044c\u043a\u0438\u0439", "Kiyiv Ganskiy"},
        {"\u0411\u0435\u043e\u0433\u0440\u0430\u0434 \u040f\u0435\u0440\u0434\u0430\u043f", "Beograd Dzerdap"},
        // Anything else: one '?' a character, whatever its length in bytes.
        {"\u65e5\u672c", "??"},
        {"Ab\u00b0C \u00d7 \u20ac5 \U0001F6E9", "Ab?C ? ?5 ?"},
        {"\u0391\u03b8\u03ae\u03bd\u03b1", "?????"},
        // ASCII, control characters included, stays as it is.
        {"Field 7\t<A&B>\n", "Field 7\t<A&B>\n"},
        {"", ""},
        // No-break space is a blank.
        {"Le\u00a0Bourget", "Le Bourget"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transliterate(c.text), c.shown) << bytesOf(c.text);
    }
}

TEST(Transliterate, MalformedBytesAreOneQuestionMarkEach)
{
    const Case cases[] = {
        {"F\xfcssen", "F?ssen"},                 // a Latin-1 byte, no UTF-8
        {"\x80\xbf", "??"},                      // continuation bytes alone
        {"\xc3", "?"},                           // cut off at the end
        {"\xc3 A", "? A"},                       // cut off by ASCII
        {"\xe2\x82" "A", "?A"},                  // a three-byte sequence broken after two
        {"\xc0\xaf", "??"},                      // an overlong slash
        {"\xe0\x80\xaf", "???"},                 // an overlong slash in three bytes
        {"\xed\xa0\x80", "???"},                 // a surrogate
        {"\xf4\x90\x80\x80", "????"},            // beyond U+10FFFF
        {"\xf5\xff\xfe", "???"},                 // bytes that begin nothing
        {"\xc3\xbc\xc3", "ue?"},                 // good, then cut off
        {"\xf0\x9f\x9b\xa9\xf0\x9f", "??"},      // a four-byte character, then a broken one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transliterate(c.text), c.shown) << bytesOf(c.text);
    }
}

TEST(Transliterate, IntoAFixedBufferCutsOnlyBetweenSpellings)
{
    const std::string_view name = "\u0429\u0443\u043a\u0430 Kl"; // "Shchuka Kl"
    char out[16];
    for (std::size_t size = 1; size <= sizeof out; ++size) {
        std::memset(out, 'X', sizeof out);
        const std::size_t length = transliterateInto(name, out, size);
        const std::string whole = transliterate(name);
        SCOPED_TRACE(size);
        ASSERT_LT(length, size);
        EXPECT_EQ(out[length], '\0');
        EXPECT_EQ(whole.compare(0, length, out, length), 0) << "a start of the whole spelling";
        if (size == 4) {
            EXPECT_EQ(length, 0u) << "Shch goes whole or not at all";
        }
        if (size > whole.size()) {
            EXPECT_EQ(std::string(out), whole);
        }
    }
    EXPECT_EQ(transliterateInto(name, nullptr, 8), 0u);
    EXPECT_EQ(transliterateInto(name, out, 0), 0u);
}

TEST(Transliterate, DecodesWellFormedUtf8)
{
    struct Step {
        std::string_view text;
        char32_t codePoint;
        std::size_t length;
        bool valid;
    };
    const Step steps[] = {
        {"A", U'A', 1, true},          {"\u00fc", 0xFC, 2, true},      {"\u20ac", 0x20AC, 3, true},
        {"\U0001F6E9", 0x1F6E9, 4, true}, {"\U0010FFFF", 0x10FFFF, 4, true}, {"\xef\xbf\xbd", 0xFFFD, 3, true},
        {"\xe2\x82", 0, 2, false},      {"\xc1\xbf", 0, 1, false},      {"", 0, 0, false},
    };
    for (const Step& s : steps) {
        const Utf8Char c = decodeUtf8(s.text);
        EXPECT_EQ(c.valid, s.valid) << bytesOf(s.text);
        EXPECT_EQ(c.length, s.length) << bytesOf(s.text);
        if (s.valid) {
            EXPECT_EQ(static_cast<std::uint32_t>(c.codePoint), static_cast<std::uint32_t>(s.codePoint))
                << bytesOf(s.text);
        }
    }
    static_assert(isAscii("Field 7\t") && !isAscii("F\u00fcssen"));
}

} // namespace
