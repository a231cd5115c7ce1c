/*
 * Detects a file's encoding once from its first 64 KiB, then hands the file out as UTF-8 pieces.
 * The constructor leaves those first bytes, minus any mark, in FPending; each Next tops FPending
 * up from the stream, cuts a piece off its front and keeps the remainder for the next call, so no
 * byte is read twice.
 */
#include "ui/UFileChunks.h"

#include "platform/UCodePage.h"
#include "platform/UExceptions.h"

namespace dalvera {

TFileChunks::TFileChunks(const std::string& path) : FIn(path, std::ios::binary) {
    if (!FIn) throw EInOutError("Cannot open the file " + path);
    std::string head(65536, '\0');
    FIn.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(FIn.gcount()));
    // A file shorter than the head leaves the end and fail flags set; clearing them lets the peek
    // below and later reads work.
    FIn.clear();
    std::size_t skip = 0;
    // This three-byte mark keeps the default UTF-8 decoding; only its bytes are skipped.
    if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        skip = 3;
    } else if (head.compare(0, 2, "\xFF\xFE") == 0) {
        FDecoding = TTextDecoding::Utf16LE;
        skip = 2;
    } else if (head.compare(0, 2, "\xFE\xFF") == 0) {
        FDecoding = TTextDecoding::Utf16BE;
        skip = 2;
    } else if (head.size() >= 4 && head[1] == '\0' && head[3] == '\0') {
        FDecoding = TTextDecoding::Utf16LE;
    } else if (head.size() >= 4 && head[0] == '\0' && head[2] == '\0') {
        FDecoding = TTextDecoding::Utf16BE;
    } else {
        // A sequence the head cuts off at its end does not count against it.
        std::size_t end = head.size();
        // A head ending in "... E2 82" steps over 82, finds the lead E2 at back 2 and checks all
        // but those two bytes; an ASCII last byte leaves the whole head checked.
        for (std::size_t back = 1; back <= 3 && back <= head.size(); ++back) {
            const unsigned char b = static_cast<unsigned char>(head[head.size() - back]);
            if ((b & 0xC0) == 0x80) continue;
            if (b >= 0xC0) end = head.size() - back;
            break;
        }
        FDecoding = IsValidUtf8(std::string_view(head).substr(0, end)) ? TTextDecoding::Utf8 : TTextDecoding::Ansi;
    }
    FPending = head.substr(skip);
    // An empty file is at its end at once, so Next returns nothing.
    FAtEnd = FPending.empty() && FIn.peek() == std::char_traits<char>::eof();
}

std::string TFileChunks::Next(std::size_t bytes) {
    if (FAtEnd) return {};
    if (FPending.size() < bytes) {
        const std::size_t had = FPending.size();
        FPending.resize(bytes);
        FIn.read(FPending.data() + had, static_cast<std::streamsize>(bytes - had));
        FPending.resize(had + static_cast<std::size_t>(FIn.gcount()));
    }
    const bool last = FIn.peek() == std::char_traits<char>::eof();
    std::size_t take = FPending.size();
    if (!last) {
        // Up to the last line end, so that neither a character nor a line is cut.
        const std::size_t unit = CodeUnitSize(FDecoding);
        std::size_t at = std::string::npos;
        if (unit == 1) {
            at = FPending.rfind('\n');
            if (at != std::string::npos) take = at + 1;
        } else {
            const char* lineEnd = FDecoding == TTextDecoding::Utf16LE ? "\n\0" : "\0\n";
            // Scans back over whole code units from an even length; a line end found at i-2 makes
            // the piece end at i, just after it.
            for (std::size_t i = (FPending.size() & ~std::size_t{1}); i >= 2; i -= 2)
                if (FPending.compare(i - 2, 2, lineEnd, 2) == 0) {
                    at = i;
                    break;
                }
            take = at != std::string::npos ? at : (FPending.size() & ~std::size_t{1});
        }
        if (at == std::string::npos && FDecoding == TTextDecoding::Utf8) {
            // No line end: stop before a character whose bytes are not all read yet.
            std::size_t start = FPending.size();
            while (start > 0 && (static_cast<unsigned char>(FPending[start - 1]) & 0xC0) == 0x80) --start;
            // Pending bytes ending in E2 82 step back over 82 to the lead E2, which needs 3 bytes
            // while only 2 are there, so the piece stops before E2.
            if (start > 0) {
                const unsigned char lead = static_cast<unsigned char>(FPending[start - 1]);
                const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (FPending.size() - (start - 1) < need) take = start - 1;
            }
        }
        // A piece that would be empty takes all pending bytes, so every call moves forward.
        if (take == 0) take = FPending.size();
    }
    const std::string_view piece(FPending.data(), take);
    std::string text;
    // Bytes the detected decoding rejects are shown through the ANSI code page instead.
    if (!DecodeText(FDecoding, piece, text)) DecodeText(TTextDecoding::Ansi, piece, text);
    FPending.erase(0, take);
    FAtEnd = last && FPending.empty();
    return text;
}

}  // namespace dalvera
