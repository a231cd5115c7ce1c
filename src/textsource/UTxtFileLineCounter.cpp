#include "textsource/UTxtFileLineCounter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/UFileUtil.h"
#include "platform/UTextEncoding.h"

namespace dalvera {

namespace {

// Small enough to stay in the processor cache between the read and the scan; even, so that UTF-16
// code units never straddle two chunks.
constexpr std::size_t kChunkSize = 256 * 1024;

// Reads until the buffer is full or the file ends; -1 on a read error.
ssize_t ReadFull(int fd, unsigned char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::read(fd, buf + got, size - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Line ends (LF, and CR not followed by LF) among p[0, n - 1): every byte but the last, whose
// follower lies outside the range. n >= 1.
std::int64_t CountByteLineEnds(const unsigned char* p, std::size_t n) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 < n) {
        __m128i acc = zero;  // per-byte counters, flushed before they can overflow
        for (int k = 0; k < 255 && i + 16 < n; ++k, i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i isLf = _mm_cmpeq_epi8(x, lf);
            const __m128i crAlone = _mm_andnot_si128(_mm_cmpeq_epi8(y, lf), _mm_cmpeq_epi8(x, cr));
            acc = _mm_sub_epi8(acc, _mm_or_si128(isLf, crAlone));
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; i + 1 < n; ++i) count += p[i] == '\n' || (p[i] == '\r' && p[i + 1] != '\n');
    return count;
}

bool AnyNonZero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return true;
    return false;
}

std::int64_t CountBytes(int fd, std::size_t bomLen) {
    auto buffer = std::make_unique<unsigned char[]>(kChunkSize + 1);
    // buffer[0] holds the last byte of the previous chunk (not yet counted), the chunk follows.
    bool held = false;
    bool lastLineHasText = false;  // text after the last line end seen so far
    std::int64_t count = 0;
    std::size_t fileOffset = 0;
    for (;;) {
        const ssize_t r = ReadFull(fd, buffer.get() + 1, kChunkSize);
        if (r < 0) return 0;
        if (r == 0) break;
        const auto n = static_cast<std::size_t>(r);
        const unsigned char* start = held ? buffer.get() : buffer.get() + 1;
        const std::size_t len = held ? n + 1 : n;
        count += CountByteLineEnds(start, len);

        // Track whether text follows the last line end (the last byte is judged with its follower).
        const unsigned char* chunk = buffer.get() + 1;
        std::size_t textFrom = 0;
        if (fileOffset == 0) textFrom = std::min(bomLen, n);
        std::size_t lastEnd = std::string::npos;
        for (std::size_t i = n; i-- > 0;) {
            if (chunk[i] == '\n' || chunk[i] == '\r') {
                lastEnd = i;
                break;
            }
        }
        if (lastEnd != std::string::npos) {
            lastLineHasText = AnyNonZero(chunk + lastEnd + 1, n - lastEnd - 1);
        } else if (!lastLineHasText) {
            lastLineHasText = AnyNonZero(chunk + textFrom, n - textFrom);
        }
        buffer[0] = chunk[n - 1];
        held = true;
        fileOffset += n;
        if (n < kChunkSize) break;
    }
    // The very last byte ends a line when it is LF or CR (nothing follows it).
    if (held && (buffer[0] == '\n' || buffer[0] == '\r')) ++count;
    if (lastLineHasText) ++count;
    return count;
}

std::int64_t CountUnits(int fd, bool bigEndian, std::size_t bomLen) {
    auto buffer = std::make_unique<unsigned char[]>(kChunkSize);
    std::int64_t count = 0;
    bool pendingCr = false;         // the previous unit was a CR
    bool lastLineHasText = false;
    std::size_t fileOffset = 0;
    for (;;) {
        const ssize_t r = ReadFull(fd, buffer.get(), kChunkSize);
        if (r < 0) return 0;
        if (r == 0) break;
        const auto n = static_cast<std::size_t>(r) & ~std::size_t{1};
        for (std::size_t i = 0; i < n; i += 2) {
            const unsigned hi = buffer[i + (bigEndian ? 0 : 1)];
            const unsigned lo = buffer[i + (bigEndian ? 1 : 0)];
            const unsigned unit = (hi << 8) | lo;
            if (pendingCr && unit != '\n') ++count;
            pendingCr = unit == '\r';
            if (unit == '\n') {
                ++count;
                lastLineHasText = false;
            } else if (unit == '\r') {
                lastLineHasText = false;
            } else if (unit != 0 && fileOffset + i >= bomLen) {
                lastLineHasText = true;
            }
        }
        fileOffset += static_cast<std::size_t>(r);
        if (static_cast<std::size_t>(r) < kChunkSize) break;
    }
    if (pendingCr) ++count;
    if (lastLineHasText) ++count;
    return count;
}

struct TCacheEntry {
    std::int64_t Count = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t Size = 0;
};

std::mutex gCacheLock;
std::map<std::string, TCacheEntry>& Cache() {
    static std::map<std::string, TCacheEntry> cache;
    return cache;
}

}  // namespace

std::int64_t TTxtFileLineCounter::Count() const {
    const std::string encoding = DetectFileEncoding(FFileName);
    const std::size_t bomLen = ReadFileBom(FFileName).size();
    TUniqueFd fd(::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return 0;
    const TTextDecoding decoding = DecodingOfEncodingName(encoding);
    if (decoding == TTextDecoding::Utf16LE || decoding == TTextDecoding::Utf16BE)
        return CountUnits(fd.Get(), decoding == TTextDecoding::Utf16BE, bomLen);
    return CountBytes(fd.Get(), bomLen);
}

std::int64_t CountLines(const std::string& fileName) { return TTxtFileLineCounter(fileName).Count(); }

std::int64_t GetLineCount(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) return CountLines(fileName);
    TCacheEntry current;
    current.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    current.Size = st.st_size;
    {
        std::lock_guard lock(gCacheLock);
        const auto it = Cache().find(fileName);
        if (it != Cache().end() && it->second.ModifiedNs == current.ModifiedNs && it->second.Size == current.Size)
            return it->second.Count;
    }
    current.Count = CountLines(fileName);
    std::lock_guard lock(gCacheLock);
    Cache()[fileName] = current;
    return current.Count;
}

void ClearLineCountCache() {
    std::lock_guard lock(gCacheLock);
    Cache().clear();
}

}  // namespace dalvera
