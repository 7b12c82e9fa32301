// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "HeaderScan.h"

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace store::scan {
namespace {

#if defined(__SSE2__)
constexpr std::ptrdiff_t kBlock = 64;

// The first of the "["s marked in `brackets` (bit i: block[i]) that is
// followed by `lower` (ASCII case aside, `fold` being 0x20 for letters) or by
// a byte up to " ", or nullptr. Reads up to block[64].
const char* FirstPair(const char* block, std::uint64_t brackets, char lower, char fold) noexcept {
    for (; brackets != 0; brackets &= brackets - 1) {
        const char* at = block + __builtin_ctzll(brackets);
        const char after = at[1];
        if (static_cast<char>(after | fold) == lower || static_cast<unsigned char>(after) <= ' ') return at;
    }
    return nullptr;
}

std::uint64_t Bits(int mask) noexcept { return static_cast<std::uint32_t>(mask); }

// Four 16-byte compares a block. Most blocks hold no "[" at all and one test
// decides them; in the others a bit per "[" leads to the byte after it.
const char* SkipBaseline(const char* p, const char* end, char lower, char fold) noexcept {
    const __m128i bracket = _mm_set1_epi8('[');
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    for (; end - p > kBlock; p += kBlock) {
        const __m128i b0 = _mm_cmpeq_epi8(load(p), bracket);
        const __m128i b1 = _mm_cmpeq_epi8(load(p + 16), bracket);
        const __m128i b2 = _mm_cmpeq_epi8(load(p + 32), bracket);
        const __m128i b3 = _mm_cmpeq_epi8(load(p + 48), bracket);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3))) == 0) continue;
        const std::uint64_t brackets = Bits(_mm_movemask_epi8(b0)) | Bits(_mm_movemask_epi8(b1)) << 16 |
                                       Bits(_mm_movemask_epi8(b2)) << 32 | Bits(_mm_movemask_epi8(b3)) << 48;
        if (const char* at = FirstPair(p, brackets, lower, fold); at != nullptr) return at;
    }
    return p;
}

// The same with two 32-byte compares a block.
__attribute__((target("avx2"))) const char* SkipWide(const char* p, const char* end, char lower,
                                                     char fold) noexcept {
    const __m256i bracket = _mm256_set1_epi8('[');
    for (; end - p > kBlock; p += kBlock) {
        const __m256i low =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), bracket);
        const __m256i high =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), bracket);
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any) != 0) continue;
        const std::uint64_t first = Bits(_mm256_movemask_epi8(low));
        const std::uint64_t second = Bits(_mm256_movemask_epi8(high));
        if (const char* at = FirstPair(p, second << 32 | first, lower, fold); at != nullptr) return at;
    }
    return p;
}
#endif

}  // namespace

Width Widest() noexcept {
#if defined(__SSE2__)
    static const Width widest = __builtin_cpu_supports("avx2") ? Width::kWide : Width::kBaseline;
    return widest;
#else
    return Width::kBaseline;
#endif
}

const char* SkipBlocksWithoutHeader(const char* p, const char* end, char next, Width width) noexcept {
#if defined(__SSE2__)
    const char lower = next >= 'A' && next <= 'Z' ? static_cast<char>(next - 'A' + 'a') : next;
    const char fold = lower >= 'a' && lower <= 'z' ? '\x20' : '\0';
    return width == Width::kWide ? SkipWide(p, end, lower, fold) : SkipBaseline(p, end, lower, fold);
#else
    static_cast<void>(end);
    static_cast<void>(next);
    static_cast<void>(width);
    return p;
#endif
}

}  // namespace store::scan
