// The plain-ASCII check decides whether text is used in place or decoded: one byte that is NUL or
// above 0x7F anywhere in the text, at any length and at any alignment, must make it fail.
#include <gtest/gtest.h>

#include <string>

#include "platform/UTextEncoding.h"

namespace dalvera {
namespace {

TEST(TextEncoding, PlainAsciiFindsOneBadByteAtEveryPosition) {
    // Lengths around the word and vector widths the check steps by, and offsets that misalign the
    // text in its buffer.
    const std::string buffer(300, 'a');
    for (const std::size_t offset : {0u, 1u, 7u}) {
        for (std::size_t length = 0; length <= 140; ++length) {
            std::string text = buffer.substr(0, offset + length);
            const std::string_view view = std::string_view(text).substr(offset);
            ASSERT_TRUE(IsPlainAscii(view)) << "length " << length;
            for (std::size_t at = 0; at < length; ++at) {
                for (const char bad : {'\0', '\x80', '\xFF', '\xC3'}) {
                    text[offset + at] = bad;
                    ASSERT_FALSE(IsPlainAscii(view)) << "length " << length << ", byte " << at << " = "
                                                     << static_cast<int>(static_cast<unsigned char>(bad));
                    text[offset + at] = '\x7F';  // the highest plain byte
                    ASSERT_TRUE(IsPlainAscii(view)) << "length " << length << ", byte " << at;
                    text[offset + at] = 'a';
                }
            }
            // A bad byte just outside the view is not the view's.
            if (offset > 0) {
                text[offset - 1] = '\x80';
                std::string after = text + "\x80";
                EXPECT_TRUE(IsPlainAscii(std::string_view(after).substr(offset, length)));
            }
        }
    }
}

}  // namespace
}  // namespace dalvera
