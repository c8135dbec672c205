// SPDX-License-Identifier: GPL-2.0-or-later
// Build constants of the program.
#pragma once

#ifndef PELMARINDOVE_VERSION
#define PELMARINDOVE_VERSION "1.0.0"
#endif

inline constexpr char PROGRAM_VERSION[] = PELMARINDOVE_VERSION;
inline constexpr char BUILD_DATE[] = __DATE__;
inline constexpr char BUILD_TIME[] = __TIME__;
// The maker's web host, shown in the log banner.
inline constexpr char WEB_HOST[] = "pelmarindove.example.org";
// The project's web address, shown on the main menu.
inline constexpr char WEB_ADDRESS[] = "http://pelmarindove.example.org/";
// Maker's web domain (track file creator), contact e-mail and web page.
inline constexpr char WEB_DOMAIN[] = "example.org";
inline constexpr char CONTACT_EMAIL_USER[] = "pelmarindove";
inline constexpr char CONTACT_EMAIL_DOMAIN[] = "example.org";
inline constexpr char WEB_PAGE[] = "http://pelmarindove.example.org/";
