#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UCodePage.h"
#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UTextEncoding.h"
#include "support/UTestSupport.h"
#include "textsource/UBlockTextReader.h"

namespace dalvera {
namespace {

using test::TTempDir;
using test::WriteFile;

std::vector<std::string> ReadAll(TBlockTextReader& reader) {
    std::vector<std::string> lines;
    while (reader.HasMore()) {
        reader.ReadLine();
        lines.emplace_back(reader.CurrentLine());
    }
    return lines;
}

std::vector<std::string> ReadFileLines(const std::string& data, const std::string& encoding = "",
                                       std::size_t blockSize = TBlockTextReader::kDefaultBlockSize) {
    TTempDir dir;
    const std::string path = dir.File("in.txt");
    WriteFile(path, data);
    TBlockTextReader reader(blockSize);
    reader.Open(path);
    if (!encoding.empty()) reader.SetEncodingName(encoding);
    return ReadAll(reader);
}

std::string Utf16(const std::u16string& text, bool bigEndian, bool bom) {
    std::string out;
    auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    if (bom) put(0xFEFF);
    for (char16_t u : text) put(u);
    return out;
}

using TLines = std::vector<std::string>;

struct TLineCase {
    const char* Name;
    std::string Data;
    TLines Expected;
};

TEST(BlockTextReader, LineEnds) {
    const TLineCase cases[] = {
        {"empty file", "", {}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF with empty line", "a\n\nb", {"a", "", "b"}},
        {"CR alone", "a\rb\rc", {"a", "b", "c"}},
        {"mixed", "a\r\n\rb\nc\r", {"a", "", "b", "c"}},
        {"no final line end", "x,y", {"x,y"}},
        {"single LF", "\n", {""}},
        {"NUL dropped, rest kept", std::string("a\0b\nc", 5), {"ab", "c"}},
        {"NUL past sixteen bytes dropped", std::string("0123456789abcdefg\0h\n", 20), {"0123456789abcdefgh"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadFileLines(c.Data), c.Expected) << c.Name;
}

TEST(BlockTextReader, Encodings) {
    const std::string eUtf8 = "\xC3\xA9";  // é
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Encoding;  // "" = as Open chooses (Auto Detect)
        TLines Expected;
        std::string EncodingInForce;
    };
    const TCase cases[] = {
        {"UTF-8 + mark, auto", "\xEF\xBB\xBF" + eUtf8 + "\r\nb", "", {eUtf8, "b"}, "UTF-8"},
        {"UTF-8 + mark, UTF-8", "\xEF\xBB\xBF" "a", "UTF-8", {"a"}, "UTF-8"},
        {"U+FEFF inside the first line stays", "a\xEF\xBB\xBF" "b", "UTF-8", {"a\xEF\xBB\xBF" "b"}, "UTF-8"},
        {"UTF-8 without mark, auto reads Ansi", eUtf8, "", {"\xC3\x83\xC2\xA9"}, "Ansi"},
        {"UTF-8 without mark, UTF-8", eUtf8, "UTF-8", {eUtf8}, "UTF-8"},
        {"Ansi e-acute", "\xE9", "Ansi", {eUtf8}, "Ansi"},
        {"Ansi e-acute past sixteen bytes", "0123456789abcdef\xE9", "", {"0123456789abcdef" + eUtf8}, "Ansi"},
        {"invalid UTF-8 line falls back to Ansi, valid lines stay",
         "ok " + eUtf8 + "\r\n\xE9t\xE9\r" + eUtf8, "UTF-8", {"ok " + eUtf8, "\xC3\xA9t\xC3\xA9", eUtf8}, "UTF-8"},
        {"UTF-8 + BOM name reads Ansi", "\xEF\xBB\xBF" "a", "UTF-8 + BOM", {"\xC3\xAF\xC2\xBB\xC2\xBF" "a"}, "UTF-8 + BOM"},
        {"UTF-16 LE mark", Utf16(u"\u00e9a\r\nb\r\n", false, true), "", {eUtf8 + "a", "b"}, "Unicode"},
        {"UTF-16 BE mark", Utf16(u"x\ny", true, true), "", {"x", "y"}, "Unicode Big Endian"},
        {"UTF-16 LE no mark", Utf16(u"p\rq", false, false), "Unicode", {"p", "q"}, "Unicode"},
        {"UTF-16 surrogate pair", Utf16(u"\U0001F600", false, true), "", {"\xF0\x9F\x98\x80"}, "Unicode"},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        const std::string path = dir.File("in.txt");
        WriteFile(path, c.Data);
        TBlockTextReader reader;
        reader.Open(path);
        if (!c.Encoding.empty()) reader.SetEncodingName(c.Encoding);
        EXPECT_EQ(reader.EncodingName(), c.EncodingInForce) << c.Name;
        EXPECT_EQ(ReadAll(reader), c.Expected) << c.Name;
    }
}

TEST(BlockTextReader, LogsTheEncodingInForce) {
    TMemoryLogAppender log;
    TScopedAppender attach(TLog::GetLogger(), log);
    ReadFileLines("\xFF\xFEx\0", "");
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_NE(log.Lines().back().find("[debug]\tBlockTextReader EncodingName Unicode"), std::string::npos)
        << log.Lines().back();
}

TEST(BlockTextReader, AnsiCodePageSetting) {
    SetAnsiCodePage(1251);
    const TLines lines = ReadFileLines("\xC0", "Ansi");  // Cyrillic A in Windows-1251
    SetAnsiCodePage(1252);
    EXPECT_EQ(lines, TLines{"\xD0\x90"});
    EXPECT_THROW(SetAnsiCodePage(424242), EConvertError);
    EXPECT_EQ(AnsiCodePage(), 1252);
}

TEST(BlockTextReader, BomAndGuess) {
    TTempDir dir;
    struct TCase {
        std::string Data, Bom, Guess, Detected;
    };
    const TCase cases[] = {
        {"", "", "UTF-8", "UTF-8"},
        {"a", "", "UTF-8", "UTF-8"},
        {"\xFF\xFE", "\xFF\xFE", "UTF-8", "Unicode"},
        {"\xEF\xBB\xBFxyz", "\xEF\xBB\xBF", "UTF-8", "UTF-8"},
        {"\xFE\xFF\x00\x41", "\xFE\xFF", "UTF-8", "Unicode Big Endian"},
        {std::string("a\0b\0", 4), "", "Unicode", "Unicode"},
        {std::string("\0a\0b", 4), "", "Unicode Big Endian", "Unicode Big Endian"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("f");
        WriteFile(path, c.Data);
        EXPECT_EQ(ReadFileBom(path), c.Bom);
        EXPECT_EQ(GuessEncodingWithoutBom(path), c.Guess);
        EXPECT_EQ(DetectFileEncoding(path), c.Detected);
    }
    EXPECT_EQ(EncodingNameOfBom(""), "Ansi");
    EXPECT_EQ(EncodingNameOfBom("xy"), "Ansi");
}

// Small blocks put every kind of boundary inside the data: lines across blocks, CR LF pairs and
// multi-byte characters at the cut, lines longer than a block.
TEST(BlockTextReader, BlockBoundariesKeepLinesWhole) {
    std::string data;
    TLines expected;
    for (int i = 0; i < 300; ++i) {
        std::string line = "r" + std::to_string(i) + ",\xC3\xA9\xE2\x82\xAC";
        line += std::string(static_cast<std::size_t>(i % 53), 'x');
        expected.push_back(line);
        data += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    for (const std::size_t blockSize : {16u, 17u, 64u, 100u, 4096u}) {
        EXPECT_EQ(ReadFileLines(data, "UTF-8", blockSize), expected) << blockSize;
        std::u16string u16;
        for (unsigned char c : data) u16 += static_cast<char16_t>(c);  // bytes as Latin-1 units
        TLines latin;
        for (const auto& l : expected) {
            std::string s;
            for (unsigned char c : l) AppendUtf8(s, c);
            latin.push_back(s);
        }
        EXPECT_EQ(ReadFileLines(Utf16(u16, true, true), "", blockSize), latin) << blockSize;
    }
}

TEST(BlockTextReader, DefaultBlockSizeBoundary) {
    // One long line whose "é" straddles the 4 MiB mark, then a CR LF pair split by the next read.
    const std::size_t block = TBlockTextReader::kDefaultBlockSize;
    const std::string first = std::string(block - 1, 'a') + "\xC3\xA9" + "z";
    const std::string second = std::string(block - 3, 'b');
    const std::string data = "x\n" + first + "\r\n" + second + "\r\nlast";
    const TLines lines = ReadFileLines(data, "UTF-8");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "x");
    EXPECT_EQ(lines[1], first);
    EXPECT_EQ(lines[2], second);
    EXPECT_EQ(lines[3], "last");
}

TEST(BlockTextReader, CarriageReturnAtTheEndOfTheBuffer) {
    // The CR is the last byte of the first 16-byte read; its LF comes with the next read.
    EXPECT_EQ(ReadFileLines(std::string(15, 'a') + "\r\nb\r\r\nc", "UTF-8", 16),
              (TLines{std::string(15, 'a'), "b", "", "c"}));
    // NUL characters are dropped, so a CR followed only by NULs up to the end of the read may
    // still be the first half of a CR LF pair.
    EXPECT_EQ(ReadFileLines(std::string(14, 'a') + "\r" + std::string(1, '\0') + "\nb", "UTF-8", 16),
              (TLines{std::string(14, 'a'), "b"}));
}

TEST(BlockTextReader, ResetStartPositionAndPastEnd) {
    TTempDir dir;
    const std::string path = dir.File("in.txt");
    WriteFile(path, "\xEF\xBB\xBFh1\nr1\nr2\n");
    TBlockTextReader reader;
    reader.Open(path);
    EXPECT_EQ(reader.FileSize(), 12);
    EXPECT_EQ(ReadAll(reader), (TLines{"h1", "r1", "r2"}));
    EXPECT_EQ(reader.LineNumber(), 3);
    reader.ReadLine();  // past the end: empty, still counted
    EXPECT_EQ(reader.CurrentLine(), "");
    EXPECT_EQ(reader.LineNumber(), 4);
    reader.Reset();
    EXPECT_EQ(ReadAll(reader), (TLines{"h1", "r1", "r2"}));
    reader.SetStartPosition(6);
    EXPECT_EQ(ReadAll(reader), (TLines{"r1", "r2"}));
    reader.Reset();
    EXPECT_EQ(ReadAll(reader), (TLines{"r1", "r2"}));
}

TEST(BlockTextReader, OpenFailures) {
    TTempDir dir;
    TBlockTextReader reader;
    EXPECT_THROW(reader.Open(dir.File("missing.txt")), EInOutError);
    EXPECT_THROW(reader.Open(dir.Path()), EInOutError);
    EXPECT_FALSE(reader.HasMore());
}

}  // namespace
}  // namespace dalvera
