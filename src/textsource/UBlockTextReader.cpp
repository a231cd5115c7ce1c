#include "textsource/UBlockTextReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "textsource/UTextScan.h"

namespace dalvera {

namespace {

// The last position p < n whose code unit (aligned to the buffer start) is the character unit
// (LF or CR); npos when there is none.
std::size_t LastUnit(const char* data, std::size_t n, TTextDecoding d, char unit) {
    if (CodeUnitSize(d) == 1) {
        const void* p = ::memrchr(data, unit, n);
        return p == nullptr ? std::string::npos : static_cast<std::size_t>(static_cast<const char*>(p) - data);
    }
    const bool be = d == TTextDecoding::Utf16BE;
    for (std::size_t i = n / 2; i-- > 0;) {
        const char lo = data[2 * i + (be ? 1 : 0)];
        const char hi = data[2 * i + (be ? 0 : 1)];
        if (lo == unit && hi == '\0') return 2 * i;
    }
    return std::string::npos;
}

// UTF-8 text with invalid sequences: each line that is valid UTF-8 stays as it is, each other line
// is read with the Ansi code page. (CR and LF bytes never occur inside a UTF-8 sequence.)
void DecodeUtf8ByLine(std::string_view bytes, std::string& out) {
    out.clear();
    std::string piece;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t end = textscan::FindEither(bytes.data(), i, bytes.size(), '\r', '\n');
        const std::string_view line = bytes.substr(i, end - i);
        if (!DecodeText(TTextDecoding::Utf8, line, piece)) DecodeText(TTextDecoding::Ansi, line, piece);
        out += piece;
        if (end < bytes.size()) out += bytes[end];
        i = end + 1;
    }
}

}  // namespace

TBlockTextReader::TBlockTextReader(std::size_t blockSize)
    : FBlockSize(std::max<std::size_t>(16, (blockSize + 1) & ~std::size_t{1})) {}

void TBlockTextReader::Open(const std::string& fileName) {
    FFd.Reset();
    ClearBuffer();
    FEof = true;  // until the new file is open
    FCurrentLine = {};
    FLineNumber = 0;
    FFileName = fileName;
    TUniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        throw EInOutError("Cannot open file \"" + fileName + "\". " + SystemErrorText(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        throw EInOutError("Cannot open file \"" + fileName + "\". " + SystemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        throw EInOutError("Cannot open file \"" + fileName + "\". Not a regular file");
    FFd = std::move(fd);
    FFileSize = st.st_size;
    FStartPosition = 0;
    FBom = ReadFileBom(fileName);
    SetEncodingName(kEncodingAutoDetect);
}

void TBlockTextReader::SetEncodingName(const std::string& name) {
    FEncodingName = (!name.empty() && name != kEncodingAutoDetect) ? name : EncodingNameOfBom(FBom);
    TLog::GetLogger().Debug("BlockTextReader EncodingName " + FEncodingName);
    FDecoding = DecodingOfEncodingName(FEncodingName);
    Reset();
}

void TBlockTextReader::SetStartPosition(std::int64_t offset) {
    FStartPosition = std::clamp<std::int64_t>(offset, 0, FFileSize);
    Reset();
}

void TBlockTextReader::Reset() {
    ClearBuffer();
    FReadPos = FStartPosition;
    FEof = !FFd.Valid();
    FFirstBlock = true;
    FLineNumber = 0;
    FCurrentLine = {};
}

void TBlockTextReader::ClearBuffer() {
    FRawLen = 0;
    FBlockLen = 0;
    FText = {};
    FPos = 0;
}

std::size_t TBlockTextReader::CompleteLinesLength() const {
    if (FEof) return FRawLen;
    const std::size_t unit = CodeUnitSize(FDecoding);
    const std::size_t aligned = FRawLen - FRawLen % unit;
    const std::size_t lf = LastUnit(FRaw.data(), aligned, FDecoding, '\n');
    if (lf != std::string::npos) return lf + unit;
    // No LF: a CR ends a line only when the character after it is known (it could be a CR LF
    // pair). NUL characters are dropped from the text, so that character is the first unit after
    // the CR that is not NUL: a last CR followed by NULs only leaves the cut at the CR before it.
    if (aligned < unit) return 0;
    std::size_t cr = LastUnit(FRaw.data(), aligned - unit, FDecoding, '\r');
    if (cr != std::string::npos &&
        std::all_of(FRaw.data() + cr + unit, FRaw.data() + aligned, [](char c) { return c == '\0'; }))
        cr = LastUnit(FRaw.data(), cr, FDecoding, '\r');
    return cr == std::string::npos ? 0 : cr + unit;
}

bool TBlockTextReader::LoadBlock() {
    for (;;) {
        // Keep the bytes after the previous block.
        if (FBlockLen > 0) {
            std::memmove(FRaw.data(), FRaw.data() + FBlockLen, FRawLen - FBlockLen);
            FRawLen -= FBlockLen;
            FBlockLen = 0;
        }
        FText = {};
        FPos = 0;
        // A block, or less for a file that ends sooner: the bytes left and room to see the end,
        // so that reading a small file does not clear a whole block first. A file that grew
        // since Open still reads whole: the buffer then grows as for a long line.
        const std::uint64_t left = FFileSize > FReadPos ? static_cast<std::uint64_t>(FFileSize - FReadPos) : 0;
        const std::uint64_t fits = (FRawLen + left + 16) & ~std::uint64_t{1};
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(FBlockSize, fits));
        if (FRaw.size() < want) FRaw.resize(want);

        std::size_t cut = 0;
        for (;;) {
            while (!FEof && FRawLen < FRaw.size()) {
                const ssize_t r = ::pread(FFd.Get(), FRaw.data() + FRawLen, FRaw.size() - FRawLen, FReadPos);
                if (r < 0) {
                    if (errno == EINTR) continue;
                    throw EInOutError("Cannot read file \"" + FFileName + "\". " + SystemErrorText(errno));
                }
                if (r == 0) {
                    FEof = true;
                    break;
                }
                FRawLen += static_cast<std::size_t>(r);
                FReadPos += r;
            }
            cut = CompleteLinesLength();
            if (cut > 0 || FEof) break;
            // One line longer than the buffer: let the buffer grow to hold it.
            FRaw.resize(FRaw.size() * 2);
        }
        if (FRawLen == 0) return false;
        FBlockLen = cut;

        const std::string_view bytes(FRaw.data(), FBlockLen);
        const bool ascii = (FDecoding == TTextDecoding::Utf8 || FDecoding == TTextDecoding::Ansi) && IsPlainAscii(bytes);
        if (ascii || (FDecoding == TTextDecoding::Utf8 && IsStrictUtf8(bytes) &&
                      std::memchr(bytes.data(), 0, bytes.size()) == nullptr)) {
            FText = bytes;  // ASCII, or valid UTF-8, without NUL is used in place
        } else {
            if (!DecodeText(FDecoding, bytes, FDecoded)) DecodeUtf8ByLine(bytes, FDecoded);
            FText = FDecoded;
        }

        if (FFirstBlock) {
            FFirstBlock = false;
            if (FText.substr(0, 3) == "\xEF\xBB\xBF") FPos = 3;  // U+FEFF, the byte-order mark
        }
        if (FPos < FText.size()) return true;
        // A block without text (only NUL characters or a byte-order mark): try the next one.
    }
}

bool TBlockTextReader::HasMore() {
    if (FPos < FText.size()) return true;
    if (FEof && FBlockLen == FRawLen) return false;
    return LoadBlock();
}

void TBlockTextReader::ReadLine() {
    ++FLineNumber;
    if (!HasMore()) {
        FCurrentLine = {};
        return;
    }
    const std::size_t size = FText.size();
    const std::size_t end = textscan::FindEither(FText.data(), FPos, size, '\r', '\n');
    FCurrentLine = FText.substr(FPos, end - FPos);
    if (end == size)
        FPos = size;
    else if (FText[end] == '\r' && end + 1 < size && FText[end + 1] == '\n')
        FPos = end + 2;
    else
        FPos = end + 1;
}

}  // namespace dalvera
