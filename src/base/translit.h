// SPDX-License-Identifier: GPL-2.0-or-later
// Text from outside (waypoint, file and pilot names: UTF-8) spelled in the
// printable ASCII that the screen's font and the IGC file have. Letters of
// Latin-1 and Latin Extended-A become their base letter (German umlauts and
// the sharp s their usual two letters: ü ue, ß ss), Cyrillic its common Latin
// spelling (Ж Zh, Щ Shch, Ю Yu); every other character, and every byte that
// is no part of well-formed UTF-8, becomes one '?'. ASCII stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether the text is ASCII throughout, so that transliterating keeps it.
constexpr bool isAscii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string transliterate(std::string_view text);

// The same into out, at most size - 1 characters and a terminating zero; a
// character's spelling that no longer fits is left out whole. Returns the
// length written. Allocates nothing.
std::size_t transliterateInto(std::string_view text, char* out, std::size_t size);

// One character of UTF-8 text: the code point of the well-formed sequence at
// the start of the text and its length in bytes. A malformed start is one bad
// character (valid false): the bytes that begin a sequence and break off, or
// a single byte that begins none. Empty text gives length 0.
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 0;
    bool valid = false;
};
Utf8Char decodeUtf8(std::string_view text);
