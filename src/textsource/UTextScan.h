// Byte searches of the text scanners, sixteen bytes at a time where SSE2 is available.
// Every function looks at s[from, n) only and returns n when nothing is found.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dalvera::textscan {

// The first byte equal to a or b.
inline std::size_t FindEither(const char* s, std::size_t from, std::size_t n, char a, char b) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (s[i] == a || s[i] == b) return i;
    return n;
}

// The first byte that ends an unquoted value: a control character other than TAB, LF and CR
// (NUL included), or the byte d.
inline std::size_t FindValueStop(const char* s, std::size_t from, std::size_t n, char d) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i v31 = _mm_set1_epi8(31);
    const __m128i vTab = _mm_set1_epi8(9);
    const __m128i vLf = _mm_set1_epi8(10);
    const __m128i vCr = _mm_set1_epi8(13);
    const __m128i vd = _mm_set1_epi8(d);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, v31), x);  // x <= 31, unsigned
        const __m128i allowed =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vTab), _mm_cmpeq_epi8(x, vLf)), _mm_cmpeq_epi8(x, vCr));
        const __m128i stop = _mm_or_si128(_mm_andnot_si128(allowed, control), _mm_cmpeq_epi8(x, vd));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (s[i] == d || (c < 32 && c != 9 && c != 10 && c != 13)) return i;
    }
    return n;
}

// How many bytes equal c.
inline std::size_t CountByte(const char* s, std::size_t n, char c) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i vc = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        __m128i acc = zero;  // per-byte counters, summed before they can overflow
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), vc));
        const __m128i sums = _mm_sad_epu8(acc, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < n; ++i) count += s[i] == c;
    return count;
}

}  // namespace dalvera::textscan
