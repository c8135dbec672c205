#include "base/text_file.h"
#include "support/testutil.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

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
    std::string content = "left over";
    EXPECT_EQ(readWholeFile((dir / "big.xml").c_str(), content), 0);
    EXPECT_EQ(content, big);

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

} // namespace
