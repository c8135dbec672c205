// Files of the card read whole (settings, flight plans), and the line on
// which a position of such a file lies, for messages that point into it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What readWholeFile returns for a path that names something other than a
// regular file or a directory (a pipe, a device): reading it could block or
// never end.
inline constexpr int FILE_NOT_REGULAR = -1;

// Reads the regular file at path into content. Returns 0, else why not: an
// errno value (EISDIR for a directory) or FILE_NOT_REGULAR.
int readWholeFile(const char* path, std::string& content);

// The reason for a result of readWholeFile other than 0, as a short text.
const char* readFileErrorText(int error);

// The line, counted from 1, of the character at offset in text; an offset
// past the end is on the last line. A line ends with LF, CR LF or a lone CR.
int lineAtOffset(std::string_view text, std::ptrdiff_t offset);
