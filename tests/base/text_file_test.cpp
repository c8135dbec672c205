// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/text_file.h"
#include "support/testutil.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// Lines count from 1, and LF, CR LF and a lone CR each end one. The character that ends a line
// still belongs to it, so the next number begins only after the whole line end.
TEST(TextFile, LineOfAnOffset)
{
    struct Case {
        const char* text;
        long offset;
        int line;
    };
    const Case cases[] = {
        {"abc", 0, 1},          {"abc", 2, 1},          {"a\nb\nc", 2, 2},     {"a\nb\nc", 1, 1},
        {"a\nb\nc", 4, 3},      {"a\r\nb\r\nc", 6, 3},  {"a\r\nb", 2, 1},      {"a\rb\rc", 4, 3},
        {"a\n\n\nb", 4, 4},     {"a\nb\n", 99, 3},      {"a\nb", -5, 1},       {"", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.offset);
        EXPECT_EQ(lineAtOffset(c.text, c.offset), c.line);
    }
}

TEST(TextFile, ReadsARegularFileWholeAndSaysWhyNotOtherwise)
{
    testutil::TempDir dir;
    std::string big(40000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 97) {
        big[i] = '\n';
    }
    testutil::writeFile(dir / "big.xml", big);
    // Text from before the call must be gone after it: the read replaces, it does not append.
    std::string content = "left over";
    EXPECT_EQ(readWholeFile((dir / "big.xml").c_str(), content), 0);
    EXPECT_EQ(content, big);
    // Read into place: the text costs its size, not twice it, and a parser's
    // terminator fits without moving it.
    EXPECT_LE(content.capacity(), big.size() + 64);
    // push_back keeps the buffer only where the capacity exceeds the size, so an unchanged address
    // shows there was room for one more byte.
    const char* before = content.data();
    content.push_back('\0');
    EXPECT_EQ(content.data(), before);

    testutil::writeFile(dir / "empty.xml", "");
    EXPECT_EQ(readWholeFile((dir / "empty.xml").c_str(), content), 0);
    EXPECT_EQ(content, "");

    EXPECT_EQ(readWholeFile((dir / "none.xml").c_str(), content), ENOENT);
    testutil::makeDirs(dir / "folder.gpx");
    EXPECT_EQ(readWholeFile((dir / "folder.gpx").c_str(), content), EISDIR);
    EXPECT_STREQ(readFileErrorText(EISDIR), "Is a directory");
    // A pipe without a writer would block a reader that waits for its end.
    ASSERT_EQ(mkfifo((dir / "pipe.xml").c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile((dir / "pipe.xml").c_str(), content), FILE_NOT_REGULAR);
    EXPECT_STREQ(readFileErrorText(FILE_NOT_REGULAR), "not a regular file");
    EXPECT_EQ(content, "");
}

// Read a piece at a time, a file gives the same lines as read whole, also
// where a piece ends between the CR and the LF of a line end.
TEST(TextFile, LineOfAnOffsetInAFileReadInPieces)
{
    testutil::TempDir dir;
    // Has to equal the reader's own piece size, or the cases below no longer touch the border
    // between two pieces.
    constexpr std::size_t PIECE = 16384; // the reader's piece
    struct Case {
        const char* what;
        std::string around; // placed so that its second character is the first of the second piece
    };
    const Case cases[] = {
        {"CR LF across the pieces", "x\r\ny"}, {"lone CR ending a piece", "x\ry"}, {"LF after a CR ending a piece", "\r\n\n"},
        {"LF starting a piece", "x\nyz"},      {"CR at the end of the file", "x\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler takes indexes 0 to 16382, so the first character of around lands on 16383,
        // the last byte of the first piece. A CR at 100 and LFs at 1100 and 2100, repeated every
        // 3000, put line ends of both kinds before the border.
        std::string text(PIECE - 1, 'a');
        for (std::size_t i = 100; i < text.size(); i += 1000) {
            text[i] = i % 3000 == 100 ? '\r' : '\n';
        }
        text += c.around;
        // The two-character case gets no tail, so that its CR stays the last byte of the file.
        if (c.around.size() > 2) {
            text += "\r\nend";
        }
        std::string path = dir / "plan.gpx";
        testutil::writeFile(path, text);
        for (std::ptrdiff_t offset : {std::ptrdiff_t {0}, std::ptrdiff_t {150}, std::ptrdiff_t {-3},
                                      static_cast<std::ptrdiff_t>(text.size()), static_cast<std::ptrdiff_t>(text.size() + 9)}) {
            EXPECT_EQ(lineAtOffsetInFile(path.c_str(), offset), lineAtOffset(text, offset)) << "at " << offset;
        }
        for (std::size_t offset = PIECE - 4; offset <= PIECE + 4; offset++) {
            EXPECT_EQ(lineAtOffsetInFile(path.c_str(), static_cast<std::ptrdiff_t>(offset)),
                      lineAtOffset(text, static_cast<std::ptrdiff_t>(offset)))
                << "at " << offset;
        }
    }
    // Lines start at 1, so 0 is free to say that the file could not be read.
    EXPECT_EQ(lineAtOffsetInFile((dir / "none.gpx").c_str(), 5), 0);
}

TEST(TextFile, ReadsInPiecesUntilTold)
{
    testutil::TempDir dir;
    std::string text;
    for (int i = 0; i < 1000; i++) {
        text += std::to_string(i) + ",";
    }
    testutil::writeFile(dir / "plan.gpx", text);
    char buffer[7];
    std::string joined;
    int pieces = 0;
    EXPECT_EQ(readFileChunks((dir / "plan.gpx").c_str(), buffer, sizeof buffer,
                             [&](std::string_view piece) {
                                 joined += piece;
                                 pieces++;
                                 return true;
                             }),
              0);
    EXPECT_EQ(joined, text);
    // The text has 3890 bytes, 2890 digits and 1000 commas. (3890 + 6) / 7 rounds up to 556: 555
    // full pieces and a last one of 5 bytes.
    EXPECT_EQ(pieces, static_cast<int>((text.size() + 6) / 7));

    joined.clear();
    EXPECT_EQ(readFileChunks((dir / "plan.gpx").c_str(), buffer, sizeof buffer,
                             [&](std::string_view piece) {
                                 joined += piece;
                                 // The joined size grows 7, 14, 21, and at 21 the answer is false,
                                 // which ends the reading. A stop asked for this way still returns
                                 // 0.
                                 return joined.size() < 20;
                             }),
              0);
    EXPECT_EQ(joined, text.substr(0, 21));

    auto never = [](std::string_view) { return true; };
    EXPECT_EQ(readFileChunks((dir / "none.gpx").c_str(), buffer, sizeof buffer, never), ENOENT);
    EXPECT_EQ(readFileChunks(dir.path().c_str(), buffer, sizeof buffer, never), EISDIR);
    ASSERT_EQ(mkfifo((dir / "pipe.gpx").c_str(), 0600), 0);
    EXPECT_EQ(readFileChunks((dir / "pipe.gpx").c_str(), buffer, sizeof buffer, never), FILE_NOT_REGULAR);
}

} // namespace
