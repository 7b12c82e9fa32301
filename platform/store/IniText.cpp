#include "IniText.h"

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define STAYPUT_X86 1
#include <immintrin.h>
#endif

namespace store {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

constexpr char Lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t Distance(const char* from, const char* to) noexcept {
    return static_cast<std::size_t>(to - from);
}

// The first `c` in [from, end), or nullptr.
const char* Find(const char* from, const char* end, char c) noexcept {
    if (from >= end) return nullptr;
    return static_cast<const char*>(std::memchr(from, c, Distance(from, end)));
}

// The last `c` in [from, end), or nullptr.
const char* FindLast(const char* from, const char* end, char c) noexcept {
    if (from >= end) return nullptr;
    return static_cast<const char*>(memrchr(from, c, Distance(from, end)));
}

// What a candidate place looks like: its byte, ORed with `first_fold`
// (0x20 folds ASCII case), is `first`; and unless `any_second`, the byte
// after it, ORed with `second_fold`, is `second`, or, with `or_low`, is at
// most 0x20 (which takes in the blanks). The scanners use it to skip most
// places that cannot start the sought header or key line; each candidate is
// still checked in full, so extra candidates are harmless.
struct Pattern {
    char first;
    char first_fold;
    bool any_second;
    char second;
    char second_fold;
    bool or_low;

    [[nodiscard]] bool Matches(const char* p, const char* end) const noexcept {
        if (static_cast<char>(p[0] | first_fold) != first) return false;
        if (any_second) return true;
        if (end - p < 2) return false;
        const auto next = static_cast<unsigned char>(p[1]);
        return static_cast<char>(next | second_fold) == second || (or_low && next <= 0x20);
    }
};

// Folds an ASCII letter: the fold bit and the lower-case letter.
std::pair<char, char> Folded(char c) noexcept {
    const char lower = Lower(c);
    if (lower >= 'a' && lower <= 'z') return {'\x20', lower};
    return {'\0', c};
}

// "[" followed by the name's first letter or a blank.
Pattern HeaderPattern(std::string_view section) noexcept {
    const auto [fold, c] = Folded(section.front());
    return Pattern{'[', '\0', false, c, fold, true};
}

// Any "[".
Pattern AnyBracketPattern() noexcept { return Pattern{'[', '\0', true, '\0', '\0', false}; }

// The key's first letter followed by its second one, or for a one-letter
// key by "=" or a blank.
Pattern KeyPattern(std::string_view key) noexcept {
    const auto [fold1, c1] = Folded(key.front());
    if (key.size() == 1) return Pattern{c1, fold1, false, '=', '\0', true};
    const auto [fold2, c2] = Folded(key[1]);
    return Pattern{c1, fold1, false, c2, fold2, false};
}

// Finds the first 64-byte block at or after p (which is 64-byte aligned)
// that holds a candidate, sets `mask` to the candidates' bits and returns its
// start. When fewer than 64 bytes are left before `end` without one, sets
// `mask` to 0 and returns where they start. The test of the byte after a
// place uses the block's own bytes, shifted by one; for the block's last
// place it is skipped (an extra candidate at worst). Blocks are loaded
// aligned, so that no load straddles two cache lines.
using BlockFinder = const char* (*)(const char* p, const char* end, const Pattern& pattern,
                                    std::uint64_t& mask);

constexpr std::uint64_t kLastBit = std::uint64_t{1} << 63;

// The bits of the places whose next byte passes, from the bits of the bytes
// that pass as next bytes.
constexpr std::uint64_t NextPasses(std::uint64_t seconds) noexcept { return (seconds >> 1) | kLastBit; }

const char* FindBlockScalar(const char* p, const char* end, const Pattern& pattern,
                            std::uint64_t& mask) noexcept {
    for (; end - p >= 64; p += 64) {
        mask = 0;
        for (int i = 0; i < 64; ++i) {
            if (pattern.Matches(p + i, end)) mask |= std::uint64_t{1} << i;
        }
        if (mask != 0) return p;
    }
    mask = 0;
    return p;
}

#if defined(STAYPUT_X86)
#define STAYPUT_AVX2 __attribute__((target("avx2")))
#define STAYPUT_AVX512 __attribute__((target("avx512f,avx512bw")))

// The next-byte test with one compare: (x | fold) ^ second is 0 for the
// sought byte, and with or_low, x & 0xD6 is 0 for " " and "\t" (and for a
// few control bytes and "!", "(", ")": extra candidates); the smaller of the
// two is 0 when either is.
// The first-byte test alone decides most blocks (one compare); the next-byte
// test runs only for blocks that pass it. The next-byte test uses one
// compare: (x | fold) ^ second is 0 for the sought byte, and with or_low,
// x & 0xD6 is 0 for " " and "\t" (and for a few control bytes and "!", "(",
// ")": extra candidates); the smaller of the two is 0 when either is.
template <bool Second, bool FoldFirst>
STAYPUT_AVX512 const char* FindBlockAvx512(const char* p, const char* end, const Pattern& pt,
                                           std::uint64_t& mask) noexcept {
    const __m512i first = _mm512_set1_epi8(pt.first);
    const __m512i first_fold = _mm512_set1_epi8(pt.first_fold);
    const __m512i second = _mm512_set1_epi8(pt.second);
    const __m512i second_fold = _mm512_set1_epi8(pt.second_fold);
    // Without or_low, x & 0xFF is 0 only for "\0": an extra candidate.
    const __m512i low_bits = _mm512_set1_epi8(static_cast<char>(pt.or_low ? 0xD6 : 0xFF));
    for (; end - p >= 64; p += 64) {
        const __m512i x = _mm512_load_si512(p);
        std::uint64_t m = FoldFirst ? _mm512_cmpeq_epi8_mask(_mm512_or_si512(x, first_fold), first)
                                    : _mm512_cmpeq_epi8_mask(x, first);
        if (m == 0) continue;
        if constexpr (Second) {
            // (x | fold) ^ second: ternary logic 0x56 is (A | B) ^ C.
            const __m512i miss = _mm512_ternarylogic_epi32(x, second_fold, second, 0x56);
            const __m512i zero_if_next = _mm512_min_epu8(miss, _mm512_and_si512(x, low_bits));
            m &= NextPasses(_mm512_testn_epi8_mask(zero_if_next, zero_if_next));
            if (m == 0) continue;
        }
        mask = m;
        return p;
    }
    mask = 0;
    return p;
}

STAYPUT_AVX512 const char* FindBlockAvx512(const char* p, const char* end, const Pattern& pattern,
                                           std::uint64_t& mask) noexcept {
    if (pattern.any_second) return FindBlockAvx512<false, false>(p, end, pattern, mask);
    return pattern.first_fold != 0 ? FindBlockAvx512<true, true>(p, end, pattern, mask)
                                   : FindBlockAvx512<true, false>(p, end, pattern, mask);
}

// The same tests as the AVX-512 finder's, with 32 or 16 bytes per vector.
struct Avx2Pattern {
    __m256i first, first_fold, second, second_fold, low_bits;
};

STAYPUT_AVX2 inline std::uint64_t Bits32(__m256i e) noexcept {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(e))};
}

STAYPUT_AVX2 inline __m256i Firsts32(__m256i x, const Avx2Pattern& v) noexcept {
    return _mm256_cmpeq_epi8(_mm256_or_si256(x, v.first_fold), v.first);
}

STAYPUT_AVX2 inline __m256i Seconds32(__m256i x, const Avx2Pattern& v) noexcept {
    const __m256i miss = _mm256_xor_si256(_mm256_or_si256(x, v.second_fold), v.second);
    const __m256i zero_if_next = _mm256_min_epu8(miss, _mm256_and_si256(x, v.low_bits));
    return _mm256_cmpeq_epi8(zero_if_next, _mm256_setzero_si256());
}

template <bool Second>
STAYPUT_AVX2 const char* FindBlockAvx2(const char* p, const char* end, const Pattern& pt,
                                       std::uint64_t& mask) noexcept {
    const Avx2Pattern v{_mm256_set1_epi8(pt.first), _mm256_set1_epi8(pt.first_fold),
                        _mm256_set1_epi8(pt.second), _mm256_set1_epi8(pt.second_fold),
                        _mm256_set1_epi8(static_cast<char>(pt.or_low ? 0xD6 : 0xFF))};
    for (; end - p >= 64; p += 64) {
        const __m256i x0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i x1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i f0 = Firsts32(x0, v);
        const __m256i f1 = Firsts32(x1, v);
        const __m256i any = _mm256_or_si256(f0, f1);
        if (_mm256_testz_si256(any, any)) continue;
        std::uint64_t m = Bits32(f0) | Bits32(f1) << 32;
        if constexpr (Second) {
            m &= NextPasses(Bits32(Seconds32(x0, v)) | Bits32(Seconds32(x1, v)) << 32);
            if (m == 0) continue;
        }
        mask = m;
        return p;
    }
    mask = 0;
    return p;
}

STAYPUT_AVX2 const char* FindBlockAvx2(const char* p, const char* end, const Pattern& pattern,
                                       std::uint64_t& mask) noexcept {
    return pattern.any_second ? FindBlockAvx2<false>(p, end, pattern, mask)
                              : FindBlockAvx2<true>(p, end, pattern, mask);
}
#endif

#if defined(__SSE2__)
struct Sse2Pattern {
    __m128i first, first_fold, second, second_fold, low_bits;
};

inline std::uint64_t Bits16(__m128i e) noexcept {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(e))};
}

inline __m128i Firsts16(__m128i x, const Sse2Pattern& v) noexcept {
    return _mm_cmpeq_epi8(_mm_or_si128(x, v.first_fold), v.first);
}

inline __m128i Seconds16(__m128i x, const Sse2Pattern& v) noexcept {
    const __m128i miss = _mm_xor_si128(_mm_or_si128(x, v.second_fold), v.second);
    const __m128i zero_if_next = _mm_min_epu8(miss, _mm_and_si128(x, v.low_bits));
    return _mm_cmpeq_epi8(zero_if_next, _mm_setzero_si128());
}

template <bool Second>
const char* FindBlockSse2(const char* p, const char* end, const Pattern& pt, std::uint64_t& mask) noexcept {
    const Sse2Pattern v{_mm_set1_epi8(pt.first), _mm_set1_epi8(pt.first_fold), _mm_set1_epi8(pt.second),
                        _mm_set1_epi8(pt.second_fold),
                        _mm_set1_epi8(static_cast<char>(pt.or_low ? 0xD6 : 0xFF))};
    for (; end - p >= 64; p += 64) {
        __m128i x[4];
        __m128i f[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            f[i] = Firsts16(x[i], v);
        }
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(f[0], f[1]), _mm_or_si128(f[2], f[3]))) == 0) continue;
        std::uint64_t m = Bits16(f[0]) | Bits16(f[1]) << 16 | Bits16(f[2]) << 32 | Bits16(f[3]) << 48;
        if constexpr (Second) {
            std::uint64_t seconds = 0;
            for (int i = 0; i < 4; ++i) seconds |= Bits16(Seconds16(x[i], v)) << (16 * i);
            m &= NextPasses(seconds);
            if (m == 0) continue;
        }
        mask = m;
        return p;
    }
    mask = 0;
    return p;
}

const char* FindBlockSse2Dispatch(const char* p, const char* end, const Pattern& pattern,
                                  std::uint64_t& mask) noexcept {
    return pattern.any_second ? FindBlockSse2<false>(p, end, pattern, mask)
                              : FindBlockSse2<true>(p, end, pattern, mask);
}
#endif

BlockFinder ChooseBlockFinder() noexcept {
#if defined(STAYPUT_X86)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return FindBlockAvx512;
    if (__builtin_cpu_supports("avx2")) return FindBlockAvx2;
#endif
#if defined(__SSE2__)
    return FindBlockSse2Dispatch;
#else
    return FindBlockScalar;
#endif
}

const char* FindBlockFirstCall(const char* p, const char* end, const Pattern& pattern,
                               std::uint64_t& mask) noexcept;

// Constant-initialized, so that scans during other files' static
// initialization work too: the first call picks the finder. Atomic because
// several threads may make that first call at once.
std::atomic<BlockFinder> find_block{FindBlockFirstCall};

const char* FindBlockFirstCall(const char* p, const char* end, const Pattern& pattern,
                               std::uint64_t& mask) noexcept {
    const BlockFinder chosen = ChooseBlockFinder();
    find_block.store(chosen, std::memory_order_relaxed);
    return chosen(p, end, pattern, mask);
}

// The candidate places of a Pattern in [from, end), in order. Looks at 64
// bytes at a time with SIMD compares (AVX2 where the processor has it, else
// SSE2) and hands the places out of a bit mask, so that a candidate costs no
// call of its own, unlike a memchr loop.
class Candidates {
public:
    Candidates(const char* from, const char* end, const Pattern& pattern) noexcept
        : next_(from), end_(from < end ? end : from), pattern_(pattern) {}

    const char* Next() noexcept {
        while (mask_ == 0) {
            if (!Refill()) return nullptr;
        }
        const int bit = __builtin_ctzll(mask_);
        mask_ &= mask_ - 1;
        return block_ + bit;
    }

private:
    bool Refill() noexcept {
        while (next_ != end_) {
            const auto misalignment = reinterpret_cast<std::uintptr_t>(next_) % 64;
            if (misalignment == 0) {
                block_ = find_block.load(std::memory_order_relaxed)(next_, end_, pattern_, mask_);
                if (mask_ != 0) {
                    next_ = block_ + 64;
                    return true;
                }
                next_ = block_;  // fewer than 64 bytes left
            }
            // The bytes up to the next 64-byte boundary, or the last ones.
            const std::ptrdiff_t count =
                std::min<std::ptrdiff_t>(end_ - next_, static_cast<std::ptrdiff_t>(64 - misalignment));
            block_ = next_;
            for (std::ptrdiff_t i = 0; i < count; ++i) {
                if (pattern_.Matches(block_ + i, end_)) mask_ |= std::uint64_t{1} << i;
            }
            next_ += count;
            if (mask_ != 0) return true;
        }
        return false;
    }

    const char* next_;  // the first byte not yet looked at
    const char* end_;
    Pattern pattern_;
    const char* block_ = nullptr;  // the bytes that mask_ describes
    std::uint64_t mask_ = 0;
};

const char* SkipBlanks(const char* p, const char* end) noexcept {
    while (p < end && IsBlank(*p)) ++p;
    return p;
}

// Just past the end of p's line: after its "\n", or `end`.
const char* NextLine(const char* p, const char* end) noexcept {
    const char* nl = Find(p, end, '\n');
    return nl != nullptr ? nl + 1 : end;
}

// True when only blanks stand between the start of p's line and p. `floor` is
// the start of a line (the window's or the text's start) and p >= floor.
bool AtLineStart(const char* floor, const char* p) noexcept {
    while (p > floor && IsBlank(p[-1])) --p;
    return p == floor || p[-1] == '\n';
}

// When `name` starts at p (ASCII case aside), the end of it; else nullptr.
const char* MatchName(const char* p, const char* end, std::string_view name) noexcept {
    if (Distance(p, end) < name.size()) return nullptr;
    for (const char c : name) {
        if (Lower(*p) != Lower(c)) return nullptr;
        ++p;
    }
    return p;
}

// The start of the body of the first header of `section` in [from, end) (the
// line after the header), or nullptr.
const char* FindSection(const char* floor, const char* from, const char* end,
                        std::string_view section) noexcept {
    Candidates brackets(from, end, HeaderPattern(section));
    while (const char* p = brackets.Next()) {
        if (!AtLineStart(floor, p)) continue;
        // The name holds no "]" or line end, so a match followed by blanks
        // and a "]" is the whole name up to the line's first "]".
        const char* q = MatchName(SkipBlanks(p + 1, end), end, section);
        if (q == nullptr) continue;
        q = SkipBlanks(q, end);
        if (q < end && *q == ']') return NextLine(q, end);
    }
    return nullptr;
}

// The start of the line of the first section header (any name) in
// [from, end), or `end`.
const char* NextHeader(const char* floor, const char* from, const char* end) noexcept {
    Candidates brackets(from, end, AnyBracketPattern());
    while (const char* p = brackets.Next()) {
        if (!AtLineStart(floor, p)) continue;
        if (Find(p + 1, NextLine(p, end), ']') != nullptr) {
            while (p > floor && IsBlank(p[-1])) --p;
            return p;
        }
    }
    return end;
}

struct Span {
    const char* begin = nullptr;
    const char* end = nullptr;
};

// The trimmed value of the first line of `key` in [from, end), where `end`
// is the start of a line or the end of the text.
bool FindKey(const char* floor, const char* from, const char* end, std::string_view key,
             Span& value) noexcept {
    // Candidates are the places of the key's first letter in either case.
    Candidates letters(from, end, KeyPattern(key));
    while (const char* p = letters.Next()) {
        if (!AtLineStart(floor, p)) continue;
        const char* q = MatchName(p, end, key);
        if (q == nullptr) continue;
        q = SkipBlanks(q, end);
        if (q == end || *q != '=') continue;
        const char* vb = q + 1;
        const char* nl = Find(vb, end, '\n');
        const char* ve = nl != nullptr ? nl : end;
        if (ve > vb && ve[-1] == '\r') --ve;
        vb = SkipBlanks(vb, ve);
        while (ve > vb && IsBlank(ve[-1])) --ve;
        value = {vb, ve};
        return true;
    }
    return false;
}

// A key line: after blanks, not a comment or "[" line, with a non-blank key
// before its first "=". [p, end) is one line without its ending.
bool IsKeyLine(const char* p, const char* end) noexcept {
    p = SkipBlanks(p, end);
    if (p == end || *p == ';' || *p == '#' || *p == '[') return false;
    const char* eq = Find(p, end, '=');
    return eq != nullptr && eq != p;
}

bool HasNoLineBreak(std::string_view s) noexcept {
    return s.find_first_of("\r\n") == std::string_view::npos;
}

bool HasBlankEnds(std::string_view s) noexcept {
    return IsBlank(s.front()) || IsBlank(s.back());
}

// What ends the file's unfinished last line (ending at `end`) before new
// lines: the file's line ending, or only "\n" after a "\r", which already
// was not part of the line and still is not.
std::string_view SeparatorAfter(const char* end, std::string_view eol) noexcept {
    return end[-1] == '\r' ? std::string_view("\n") : eol;
}

}  // namespace

bool UseScanLevel(ScanLevel level) noexcept {
    switch (level) {
        case ScanLevel::kBest:
            find_block.store(ChooseBlockFinder());
            return true;
        case ScanLevel::kScalar:
            find_block.store(FindBlockScalar);
            return true;
        case ScanLevel::kSse2:
#if defined(__SSE2__)
            find_block.store(FindBlockSse2Dispatch);
            return true;
#else
            return false;
#endif
        case ScanLevel::kAvx2:
#if defined(STAYPUT_X86)
            if (!__builtin_cpu_supports("avx2")) return false;
            find_block.store(FindBlockAvx2);
            return true;
#else
            return false;
#endif
        case ScanLevel::kAvx512:
#if defined(STAYPUT_X86)
            if (!__builtin_cpu_supports("avx512bw")) return false;
            find_block.store(FindBlockAvx512);
            return true;
#else
            return false;
#endif
    }
    return false;
}

bool IsValidSection(std::string_view section) noexcept {
    return !section.empty() && !HasBlankEnds(section) && HasNoLineBreak(section) &&
           section.find(']') == std::string_view::npos;
}

bool IsValidKey(std::string_view key) noexcept {
    return !key.empty() && !HasBlankEnds(key) && HasNoLineBreak(key) &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';' &&
           key.front() != '#';
}

bool IsValidValue(std::string_view value) noexcept { return HasNoLineBreak(value); }

std::string_view CutValue(std::string_view raw) noexcept {
    if (raw.size() <= kMaxValueChars) return raw;
    std::size_t i = 0;
    for (std::size_t chars = 0; chars < kMaxValueChars && i < raw.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(raw[i++]);
        std::size_t length = 1;
        if (lead >= 0xC0 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
        else if (lead >= 0xF0 && lead <= 0xF7) length = 4;
        for (std::size_t k = 1; k < length && i < raw.size() &&
                                (static_cast<unsigned char>(raw[i]) & 0xC0) == 0x80;
             ++k) {
            ++i;
        }
    }
    return raw.substr(0, i);
}

std::string_view LineEndingOf(std::string_view text) noexcept {
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
    return "\n";
}

ValueFinder::ValueFinder(std::string_view section, std::string_view key) noexcept
    : section_(section), key_(key), valid_(IsValidSection(section) && IsValidKey(key)) {}

ValueFinder::Status ValueFinder::Scan(std::string_view window, bool at_file_start,
                                      bool at_eof) noexcept {
    if (!valid_) return Status::kAbsent;
    if (at_file_start && window.starts_with(kBom)) window.remove_prefix(kBom.size());
    const char* const floor = window.data();
    const char* const end = floor + window.size();
    const char* body = floor;
    if (!in_section_) {
        body = FindSection(floor, floor, end, section_);
        if (body == nullptr) return at_eof ? Status::kAbsent : Status::kNeedMore;
        in_section_ = true;
    }
    const char* section_end = NextHeader(floor, body, end);
    Span value;
    if (FindKey(floor, body, section_end, key_, value)) {
        value_ = std::string_view(value.begin, Distance(value.begin, value.end));
        return Status::kFound;
    }
    // Only the first section of that name counts: its end ends the search.
    if (section_end != end || at_eof) return Status::kAbsent;
    return Status::kNeedMore;
}

std::string_view FindValue(std::string_view text, std::string_view section,
                           std::string_view key) noexcept {
    ValueFinder finder(section, key);
    if (finder.Scan(text, true, true) != ValueFinder::Status::kFound) return {};
    return CutValue(finder.value());
}

Splice PlanWrite(std::string_view text, std::string_view section, std::string_view key,
                 std::string_view value) {
    const char* const base = text.data();
    const char* const end = base + text.size();
    const char* const floor = text.starts_with(kBom) ? base + kBom.size() : base;
    const std::string_view eol = LineEndingOf(text);

    std::string line;
    line.reserve(key.size() + 1 + value.size() + eol.size());
    line.append(key).append("=").append(value);

    const char* body = FindSection(floor, floor, end, section);
    if (body == nullptr) {
        std::string block;
        block.reserve(section.size() + 2 + eol.size() * 2 + line.size());
        if (floor != end && end[-1] != '\n') block.append(SeparatorAfter(end, eol));
        block.append("[").append(section).append("]").append(eol).append(line);
        if (floor == end || end[-1] == '\n') block.append(eol);
        return Splice{text.size(), 0, std::move(block)};
    }

    const char* section_end = NextHeader(floor, body, end);
    Span found;
    if (FindKey(floor, body, section_end, key, found)) {
        return Splice{Distance(base, found.begin), Distance(found.begin, found.end),
                      std::string(value)};
    }

    // After the section's last key line, walking back over the lines that end
    // it; right after the header when it has no key line.
    const char* at = body;
    for (const char* p = section_end; p > body;) {
        const char* content_end = p[-1] == '\n' ? p - 1 : p;
        const char* nl = FindLast(body, content_end, '\n');
        const char* start = nl != nullptr ? nl + 1 : body;
        if (IsKeyLine(start, content_end)) {
            at = p;
            break;
        }
        p = start;
    }
    if (at[-1] == '\n') {
        line.append(eol);
    } else {
        line.insert(0, SeparatorAfter(at, eol));  // the last line of the file, which has no ending
    }
    return Splice{Distance(base, at), 0, std::move(line)};
}

std::string ApplySplice(std::string_view text, const Splice& splice) {
    std::string out;
    out.reserve(text.size() - splice.erase + splice.insert.size());
    out.append(text.substr(0, splice.offset));
    out.append(splice.insert);
    out.append(text.substr(splice.offset + splice.erase));
    return out;
}

}  // namespace store
