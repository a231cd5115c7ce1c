#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/UTestSupport.h"
#include "textsource/UBlockTextReader.h"
#include "textsource/UTxtFileLineCounter.h"

namespace dalvera {
namespace {

using test::TTempDir;
using test::WriteFile;

int LinesOfReader(const std::string& path) {
    TBlockTextReader reader;
    reader.Open(path);
    reader.SetEncodingName(DetectFileEncoding(path));
    int n = 0;
    while (reader.HasMore()) {
        reader.ReadLine();
        ++n;
    }
    return n;
}

std::string Utf16Le(const std::string& ascii, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(TxtFileLineCounter, CountsLinesAsTheReaderSplitsThem) {
    struct TCase {
        const char* Name;
        std::string Data;
        std::int64_t Expected;
    };
    const std::string longLine(700000, 'x');  // crosses the scan chunks
    const TCase cases[] = {
        {"empty", "", 0},
        {"no final LF", "a\nb", 2},
        {"final LF", "a\nb\n", 2},
        {"single LF", "\n", 1},
        {"CR alone", "a\rb\rc", 3},
        {"CR LF", "a\r\nb\r\n", 2},
        {"final CR", "a\r", 1},
        {"NUL after last LF", std::string("a\n\0", 3), 1},
        {"one NUL byte", std::string("\0", 1), 0},
        {"mark only", "\xEF\xBB\xBF", 0},
        {"UTF-16 LE mark, three CR LF lines", Utf16Le("a\r\nb\r\nc\r\n", true), 3},
        {"UTF-16 LE, no mark, last line open", Utf16Le("ab\ncd", false), 2},
        {"UTF-16 BE mark", std::string("\xFE\xFF\0a\0\n\0b", 8), 2},
        {"long lines across chunks", longLine + "\r\n" + longLine + "\r" + longLine, 3},
        {"CR LF split at a chunk end", std::string(262143, 'y') + "\r\nz", 2},
        {"many short lines", std::string(100000, '\n'), 100000},
        {"exact multiple of the scan chunk, no final LF", "a\n" + std::string(2 * 262144 - 2, 'q'), 2},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.File("f.txt");
        WriteFile(path, c.Data);
        EXPECT_EQ(CountLines(path), c.Expected) << c.Name;
        EXPECT_EQ(LinesOfReader(path), c.Expected) << c.Name;
    }
    EXPECT_EQ(CountLines(dir.File("missing.txt")), 0);
}

TEST(TxtFileLineCounter, CacheRefreshesWhenTheFileChanges) {
    TTempDir dir;
    const std::string path = dir.File("f.txt");
    WriteFile(path, "a\nb\n");
    ClearLineCountCache();
    EXPECT_EQ(GetLineCount(path), 2);

    // Same size and modification time: the cached count stands even though the bytes changed.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    WriteFile(path, "a\rb\r");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(GetLineCount(path), 2);

    // A new size is a change.
    WriteFile(path, "a\nb\nc\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(GetLineCount(path), 3);

    // A new modification time is a change.
    WriteFile(path, "1\n2\n3\n4");
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(GetLineCount(path), 4);
}

}  // namespace
}  // namespace dalvera
