#include "ql/lexer/source_span.h"

#include <algorithm>
#include <cstdint>

namespace zarn::ql {

SpanLookup SourceSpanLut::lookup(std::uint64_t first, std::uint64_t end) const noexcept {
  const std::uint64_t n = spans_.size();
  if (first >= end) {
    // An empty range before token p means token p.
    end = end == UINT64_MAX ? n : std::min(n, end + 1);
  }
  if (first == end) return {{}, LexFault::SpanHadNonPositiveLength};
  if (first > end) return {{}, LexFault::SpanHadNegativeLength};
  if (end > n) return {{}, LexFault::SpanOutOfBoundsOfSourceSpanLut};
  const SourceSpan& a = spans_[first];
  const SourceSpan& b = spans_[end - 1];
  SourceSpan u;
  u.start = std::min(a.start, b.start);
  u.end = std::max(a.end, b.end);
  u.start_line = a.start_line;
  u.start_column = a.start_column;
  u.end_line = b.end_line;
  u.end_column = b.end_column;
  for (std::uint64_t i = first; i < end; ++i) u.width += spans_[i].width;
  return {u, std::nullopt};
}

}  // namespace zarn::ql
