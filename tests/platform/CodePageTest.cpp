/*
 * Checks TCodePage conversions. Code page 1252 must carry all 256 byte values to UTF-8 and back
 * unchanged, and several code pages convert sample text both ways. FromUtf8 must return false and
 * write '?' for a character with no byte in the target page. An unknown code page number must
 * throw EConvertError, and IsSupported must report it unsupported.
 */
#include <gtest/gtest.h>

#include "platform/UCodePage.h"
#include "platform/UExceptions.h"

using namespace dalvera;

TEST(CodePage, Windows1252RoundTripsEveryByte) {
    const TCodePage& cp = TCodePage::Get(1252);
    std::string all;
    // All byte values from 0 through 255, including NUL and the upper half.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = cp.ToUtf8(all);
    std::string back;
    EXPECT_TRUE(cp.FromUtf8(utf8, back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(cp.ToUtf8("\xE9\x80\x9F"), "\xC3\xA9\xE2\x82\xAC\xC5\xB8");  // é € Ÿ
}

TEST(CodePage, ConvertsKnownCharactersAndSubstitutesOthers) {
    struct TCase {
        int codePage;
        std::string bytes;
        std::string utf8;
    };
    const TCase cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
        {866, "\x8F\xE0\xA8", "\xD0\x9F\xD1\x80\xD0\xB8"},                                        // При
        {437, "\x82\xE1", "\xC3\xA9\xC3\x9F"},                                                    // éß
        {932, "\x82\xA0", "\xE3\x81\x82"},                                                        // あ
        {65001, "\xC3\xA9", "\xC3\xA9"},
    };
    for (const TCase& c : cases) {
        const TCodePage& cp = TCodePage::Get(c.codePage);
        EXPECT_EQ(cp.ToUtf8(c.bytes), c.utf8) << c.codePage;
        std::string back;
        EXPECT_TRUE(cp.FromUtf8(c.utf8, back)) << c.codePage;
        EXPECT_EQ(back, c.bytes) << c.codePage;
    }
    std::string out;
    // The literal is split so that "b" is not read as another hex digit of the escape before it.
    EXPECT_FALSE(TCodePage::Get(1252).FromUtf8("a\xD0\x9F" "b", out));  // Cyrillic П has no 1252 byte
    EXPECT_EQ(out, "a?b");
    out.clear();
    // Each unmappable character yields one '?', and conversion continues with the rest: "?x".
    EXPECT_FALSE(TCodePage::Get(932).FromUtf8("\xC3\xA9x", out));
    EXPECT_EQ(out, "?x");
    EXPECT_THROW(TCodePage::Get(99999), EConvertError);
    EXPECT_FALSE(TCodePage::IsSupported(99999));
}
