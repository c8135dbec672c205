// SPDX-License-Identifier: GPL-2.0-or-later
// Hexadecimal digits, as the NMEA checksum and the colours of config.xml write them.
#pragma once

// The value of one hex digit of either case, or -1 for any other character.
constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
