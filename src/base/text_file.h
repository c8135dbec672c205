// SPDX-License-Identifier: GPL-2.0-or-later
// Files of the card read whole (settings, flight plans) or a chunk at a time
// (a first look at a file that may be too big to hold), and the line on which
// a position of such a file lies, for messages that point into it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// What readWholeFile returns for a path that names something other than a
// regular file or a directory (a pipe, a device): reading it could block or
// never end.
inline constexpr int FILE_NOT_REGULAR = -1;

// Reads the regular file at path into content. Returns 0, else why not: an
// errno value (EISDIR for a directory, ENOMEM when the file does not fit in
// memory) or FILE_NOT_REGULAR. content is empty after a failure, and after a
// success has room for one character more without growing.
int readWholeFile(const char* path, std::string& content);

// Reads the regular file at path from its start through the caller's buffer,
// handing each piece read to chunk until chunk returns false or the file
// ends. Returns 0 or why not, as readWholeFile does.
int readFileChunks(const char* path, char* buffer, std::size_t size,
                   const std::function<bool(std::string_view)>& chunk);

// The reason for a result of readWholeFile other than 0, as a short text.
const char* readFileErrorText(int error);

// The line, counted from 1, of the character at offset in text; an offset
// past the end is on the last line. A line ends with LF, CR LF or a lone CR.
int lineAtOffset(std::string_view text, std::ptrdiff_t offset);
// The same for the file at path, read a chunk at a time; 0 when it cannot
// be read.
int lineAtOffsetInFile(const char* path, std::ptrdiff_t offset);

// The name of the file at path without its folder, as messages give it.
const char* fileNameOf(const char* path);
