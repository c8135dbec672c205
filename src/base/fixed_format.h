// SPDX-License-Identifier: GPL-2.0-or-later
// printf's texts without the C library's printf for what the program prints
// most: plain text, %%, and the conversions d (and ld), c, s and f with the
// flags - and 0, a width and, for f, a number of decimals. A double is
// formatted in exact integer arithmetic from its binary value, rounded as
// printf rounds it (to nearest, an exact half to even), so the text is the C
// library's byte for byte. Whatever is outside that (other conversions or
// flags, length modifiers, magnitudes beyond what 64-bit integers hold, NaN and
// infinity) goes to the C library itself, so the text never differs.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

// Most decimals formatted here; more go to snprintf.
constexpr int FIXED_MAX_DECIMALS = 9;

// The text of "%*.*f" (with the flags - and 0 as given) stored as snprintf
// stores it: at most size - 1 characters and a terminating zero, the whole
// length returned. A negative width is the - flag, a negative number of
// decimals means six, as in printf.
int formatFixed(
    char* out, std::size_t size, double value, int width, int decimals, bool left = false, bool zero = false);

// vsnprintf and snprintf, with the same results.
int formatTextV(char* out, std::size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
int formatText(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same text as a string, whatever its length (empty when it cannot be formatted).
std::string formatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vfprintf and fprintf, with the same results: the text is expanded on the
// stack and written in one piece.
int fileVprintf(std::FILE* file, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
int filePrintf(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
