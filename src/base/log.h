// The program log ("log.txt") and the status line of the main menu.
#pragma once

#include <cstdint>

struct StatusLine {
    char* text = nullptr;     // heap string owned by the record, or none
    std::uint16_t color = 0;
};

// Main thread only.
extern StatusLine statusLine;

bool logOpen();
int logWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logClose();

int showStatusMessage(std::uint16_t color, bool toLog, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Frees the status text and sets it to none.
void clearStatusMessage();
