#pragma once
// Where each parser token lies in the statement text: byte range, and line and
// display-column range (lines count line feeds from 0; columns are terminal
// columns since the last line feed).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ql/lexer/lex_fault.h"

namespace zarn::ql {

struct SourceSpan {
  std::uint64_t start = 0;  // byte offset, inclusive
  std::uint64_t end = 0;    // byte offset, exclusive
  std::uint64_t start_line = 0;
  std::uint64_t start_column = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_column = 0;
  std::uint64_t width = 0;  // display width of the whole token text, over all its lines

  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

struct SpanLookup {
  SourceSpan span;
  std::optional<LexFault> fault;  // set when the lookup failed
};

// One SourceSpan per parser token, at the token's index. Kept compact (a
// long text has millions of tokens): a token within one line is stored in 20
// bytes, its end derived from its start and width; any other is kept whole
// on the side.
class SourceSpanLut {
 public:
  SourceSpanLut() = default;
  explicit SourceSpanLut(const std::vector<SourceSpan>& spans);

  std::size_t size() const noexcept { return packed_.size(); }
  bool empty() const noexcept { return packed_.empty(); }
  SourceSpan operator[](std::size_t i) const noexcept;
  void push_back(const SourceSpan& span);
  void reserve(std::size_t n) { packed_.reserve(n); }

  // The text place of the token range [first, end). A range that is not
  // increasing is first widened (end becomes min(size, end + 1)), so an empty
  // range before token p means token p. The union takes the byte range and
  // positions from the first and last token and sums the widths. Faults:
  // SpanHadNonPositiveLength (still empty: only at the end of the table),
  // SpanHadNegativeLength (first > end), SpanOutOfBoundsOfSourceSpanLut.
  SpanLookup lookup(std::uint64_t first, std::uint64_t end) const noexcept;

 private:
  struct Packed {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t width = 0;
  };
  std::vector<Packed> packed_;
  std::vector<std::pair<std::size_t, SourceSpan>> irregular_;  // by index: tokens over several lines
};

}  // namespace zarn::ql
