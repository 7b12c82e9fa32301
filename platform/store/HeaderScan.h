// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The scanner's fast path through files of many sections: it passes over the
// blocks of a text that cannot hold the header sought, with the widest vector
// instructions the processor has. Used by IniText.cpp; tests check the widths
// against each other.
#pragma once

namespace store::scan {

// The instructions that look at a block: SSE2, which every x86-64 processor
// has (none elsewhere: then nothing is passed over), or AVX2, where the
// processor has it (half the instructions for the same bytes).
enum class Width { kBaseline, kWide };

// The widest this processor has, found out once.
[[nodiscard]] Width Widest() noexcept;

// The first "[" from p on that is followed by `next` (ASCII case aside) or by
// a byte up to " " (the blanks among them), passing over the 64-byte blocks
// that hold no such pair; the start of the last block, of 64 bytes or fewer,
// when there is none before it (also p itself without vector instructions).
// Only a filter: the caller looks at the bytes from there on. Both widths
// give the same answer; kWide only where Widest() is kWide.
[[nodiscard]] const char* SkipBlocksWithoutHeader(const char* p, const char* end, char next,
                                                  Width width) noexcept;

}  // namespace store::scan
