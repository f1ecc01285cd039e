/*
 * Stores token spans in a compact table and answers range queries over it. push_back adds a 32-bit
 * entry to packed_ for each span, plus a full copy in irregular_ when that entry cannot express
 * it. operator[] undoes that choice, and lookup merges a range of tokens into one span through
 * operator[].
 */
#include "ql/lexer/source_span.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zarn::ql {

SourceSpanLut::SourceSpanLut(const std::vector<SourceSpan>& spans) {
  packed_.reserve(spans.size());
  for (const SourceSpan& span : spans) push_back(span);
}

void SourceSpanLut::push_back(const SourceSpan& span) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  const bool fits = std::max({span.start, span.end, span.start_line, span.start_column, span.width}) <= kMax;
  // Column 4 with width 3 must end at column 7 on the same line; only then can operator[] rebuild
  // the end.
  const bool one_line = span.end_line == span.start_line && span.end_column == span.start_column + span.width;
  if (fits && one_line) {
    packed_.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                       static_cast<std::uint32_t>(span.start_line), static_cast<std::uint32_t>(span.start_column),
                       static_cast<std::uint32_t>(span.width)});
    return;
  }
  // The blank entry keeps packed_ aligned with token indices. Indices only grow here, so
  // irregular_ stays sorted for the binary search.
  irregular_.emplace_back(packed_.size(), span);
  packed_.push_back({});
}

SourceSpan SourceSpanLut::operator[](std::size_t i) const noexcept {
  if (!irregular_.empty()) {
    const auto it = std::lower_bound(irregular_.begin(), irregular_.end(), i,
                                     [](const auto& entry, std::size_t index) { return entry.first < index; });
    if (it != irregular_.end() && it->first == i) return it->second;
  }
  const Packed& p = packed_[i];
  // Widened first so that column plus width cannot wrap at 32 bits.
  return {p.start, p.end, p.line, p.column, p.line, std::uint64_t{p.column} + p.width, p.width};
}

SpanLookup SourceSpanLut::lookup(std::uint64_t first, std::uint64_t end) const noexcept {
  const std::uint64_t n = packed_.size();
  // With 5 tokens, [2, 2) becomes [2, 3), while [5, 5) stays empty and faults. UINT64_MAX is
  // handled apart because adding 1 would wrap to 0.
  if (first >= end) {
    // An empty range before token p means token p.
    end = end == UINT64_MAX ? n : std::min(n, end + 1);
  }
  if (first == end) return {{}, LexFault::SpanHadNonPositiveLength};
  if (first > end) return {{}, LexFault::SpanHadNegativeLength};
  if (end > n) return {{}, LexFault::SpanOutOfBoundsOfSourceSpanLut};
  const SourceSpan a = (*this)[first];
  const SourceSpan b = (*this)[end - 1];
  SourceSpan u;
  u.start = std::min(a.start, b.start);
  u.end = std::max(a.end, b.end);
  u.start_line = a.start_line;
  u.start_column = a.start_column;
  u.end_line = b.end_line;
  u.end_column = b.end_column;
  for (std::uint64_t i = first; i < end; ++i) u.width += (*this)[i].width;
  return {u, std::nullopt};
}

}  // namespace zarn::ql
