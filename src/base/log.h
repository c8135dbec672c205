// SPDX-License-Identifier: GPL-2.0-or-later
// The program log ("log.txt") and the status line of the main menu.
#pragma once

#include <cstdint>

// How much a status message matters to the pilot. A warning or an error is an
// alert: it holds the line until the main menu has shown it (statusLineSeen),
// so that the messages that follow it in the same start-up or action do not
// hide it before anyone could read it. Only an error replaces a waiting
// warning; anything else is then written to the log alone.
enum StatusKind : int { STATUS_NOTICE = 0, STATUS_WARNING = 1, STATUS_ERROR = 2 };

struct StatusLine {
    char* text = nullptr;     // heap string owned by the record, or none
    std::uint16_t color = 0;
    StatusKind waiting = STATUS_NOTICE; // the alert held until the menu shows it; STATUS_NOTICE: none
};

// Main thread only.
extern StatusLine statusLine;

bool logOpen();
int logWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logClose();

// A notice. While an alert waits to be seen it only goes to the log (when
// toLog); the length of its text is returned all the same.
int showStatusMessage(std::uint16_t color, bool toLog, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same for a warning or an error the pilot must see (see StatusKind).
int showStatusAlert(StatusKind kind, std::uint16_t color, bool toLog, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The main menu has shown the status line: a waiting alert may now be replaced.
void statusLineSeen();
// Frees the status text and sets it to none.
void clearStatusMessage();
