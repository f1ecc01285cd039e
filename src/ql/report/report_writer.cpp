#include "ql/report/report_writer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "ql/lexer/unicode_classes.h"

namespace zarn::ql {
namespace {

constexpr std::size_t kTabWidth = 4;
// A shown line wider than this many cells is cut to a window around its
// labels; a window takes at most this many bytes of text.
constexpr std::size_t kLineCells = 160;
constexpr std::size_t kLineBytes = 4 * kLineCells;
// The message and each label text are cut to this many bytes.
constexpr std::size_t kReportTextBytes = 400;
// Reports after the first are drawn while the whole text stays this short.
constexpr std::size_t kReportsBytes = 7000;
constexpr std::string_view kEllipsis = "…";

bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// Decodes the character at text[i] (invalid bytes as themselves) and returns
// its length in bytes.
std::size_t decode(std::string_view text, std::size_t i, char32_t& c) noexcept {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  if (i + n > text.size()) n = 1;
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_continuation(static_cast<unsigned char>(text[i + k]))) n = 1;
  }
  if (n == 1) {
    c = b0;
    return 1;
  }
  char32_t value = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  c = value;
  return n;
}

// The text split into lines at line feeds; a carriage return before a line
// feed belongs to no line.
class SourceLines {
 public:
  explicit SourceLines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }

  std::size_t count() const noexcept { return starts_.size(); }

  // The line holding byte `offset` (offsets past the end fall on the last line).
  std::size_t line_of(std::uint64_t offset) const noexcept {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
  }

  std::string_view line(std::size_t index) const noexcept {
    const std::size_t start = starts_[index];
    std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
    if (end > start && text_[end - 1] == '\r') --end;
    return text_.substr(start, end - start);
  }

  // Display column of byte `offset` within its line, clamped to the line's end.
  std::size_t column_of(std::uint64_t offset) const noexcept {
    const std::size_t index = line_of(offset);
    const std::string_view text = line(index);
    const std::size_t stop = std::min<std::uint64_t>(offset - starts_[index], text.size());
    std::size_t column = 0;
    for (std::size_t i = 0; i < stop;) {
      char32_t c = 0;
      i += decode(text, i, c);
      column = c == '\t' ? (column / kTabWidth + 1) * kTabWidth : column + display_width(c);
    }
    return column;
  }

  // The line with tabs expanded to their stops.
  std::string expanded(std::size_t index) const {
    const std::string_view text = line(index);
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = 0;
      const std::size_t n = decode(text, i, c);
      if (c == '\t') {
        const std::size_t next = (column / kTabWidth + 1) * kTabWidth;
        out.append(next - column, ' ');
        column = next;
      } else {
        out.append(text.substr(i, n));
        column += display_width(c);
      }
      i += n;
    }
    return out;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// The part of an expanded line a report shows: the whole line when it is
// narrow, else a window of cells with "…" where the line is cut. Columns of
// the whole line map to columns of the window; a column outside it lands on
// the "…" at that side.
class LineWindow {
 public:
  // `focus` is the cell range to show, as much of it as fits.
  LineWindow(std::string expanded, std::size_t focus_begin, std::size_t focus_end) {
    const std::size_t width = cells_of(expanded);
    if (width <= kLineCells) {
      text_ = std::move(expanded);
      return;
    }
    const std::size_t room = kLineCells - 2;  // an ellipsis at each side
    std::size_t centre = focus_begin + (focus_end - focus_begin) / 2;
    if (focus_end - focus_begin > room) centre = focus_begin + room / 2;
    std::size_t begin = centre > room / 2 ? centre - room / 2 : 0;
    begin = std::min(begin, width - room);
    const std::size_t end = begin + room;
    std::string kept;
    std::size_t column = 0;
    bool started = false;
    for (std::size_t i = 0; i < expanded.size();) {
      char32_t c = 0;
      const std::size_t n = decode(expanded, i, c);
      const std::size_t next = column + display_width(c);
      if (column >= begin && next <= end) {
        if (kept.size() + n > kLineBytes) break;
        if (!started) first_ = column, started = true;
        kept.append(expanded, i, n);
        last_ = next;
      }
      if (next > end) break;
      column = next;
      i += n;
    }
    if (!started) first_ = last_ = begin;
    cut_left_ = first_ > 0;
    cut_right_ = last_ < width;
    text_ = (cut_left_ ? std::string(kEllipsis) : std::string()) + kept +
            (cut_right_ ? std::string(kEllipsis) : std::string());
  }

  const std::string& text() const noexcept { return text_; }

  std::size_t column(std::size_t full) const noexcept {
    const std::size_t lead = cut_left_ ? 1 : 0;
    if (full < first_) return 0;
    if (cut_right_ && full >= last_) return last_ - first_ + lead;
    return full - first_ + lead;
  }

 private:
  static std::size_t cells_of(std::string_view text) {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = 0;
      i += decode(text, i, c);
      cells += display_width(c);
    }
    return cells;
  }

  std::string text_;
  std::size_t first_ = 0;  // the first shown cell of the whole line
  std::size_t last_ = 0;   // past the last shown cell
  bool cut_left_ = false;
  bool cut_right_ = false;
};

struct PlacedLabel {
  std::size_t first_line = 0;
  std::size_t last_line = 0;
  std::size_t start_column = 0;  // single-line labels: the underlined cells; multi-line
  std::size_t end_column = 0;    // ones: the first cell of the first line, past the last of the last

  std::size_t margin_column = 0;  // multi-line labels: the arrow's column
  std::string text;
  bool multi_line() const noexcept { return first_line != last_line; }
};

PlacedLabel place(const SourceLines& lines, const ReportLabel& label, std::uint64_t text_size) {
  const std::uint64_t start = std::min(label.span.start, text_size);
  const std::uint64_t end = std::clamp(label.span.end, start, text_size);
  PlacedLabel placed;
  placed.text = shortened_text(label.text, kReportTextBytes);
  placed.first_line = lines.line_of(start);
  placed.last_line = lines.line_of(end > start ? end - 1 : start);
  if (placed.multi_line()) {
    placed.start_column = lines.column_of(start);  // on the first line
    placed.end_column = lines.column_of(end - 1) + 1;  // on the last line
  } else {
    placed.start_column = lines.column_of(start);
    placed.end_column = std::max(lines.column_of(end), placed.start_column + 1);
    if (lines.line_of(end) != placed.first_line) {
      // The span takes in the line feed: one cell past the line's text.
      placed.end_column = std::max(placed.end_column, lines.column_of(end - 1) + 1);
    }
  }
  return placed;
}

// One drawn row: cells of one glyph each (empty is a blank).
class Row {
 public:
  void set(std::size_t column, std::string_view glyph) {
    if (cells_.size() <= column) cells_.resize(column + 1);
    cells_[column] = glyph;
  }
  bool empty_at(std::size_t column) const { return column >= cells_.size() || cells_[column].empty(); }
  std::string text() const {
    std::string out;
    for (const std::string& cell : cells_) out += cell.empty() ? std::string(" ") : cell;
    return out;
  }

 private:
  std::vector<std::string> cells_;
};

class ReportDrawer {
 public:
  ReportDrawer(std::string& out, const SourceLines& lines, std::vector<PlacedLabel> labels)
      : out_(out), lines_(lines), labels_(std::move(labels)) {
    std::size_t multi = 0;
    for (PlacedLabel& label : labels_) {
      if (label.multi_line()) label.margin_column = 2 * multi++;
    }
    margin_width_ = multi == 0 ? 0 : 2 * multi + 1;
    for (const PlacedLabel& label : labels_) {
      shown_.push_back(label.first_line);
      shown_.push_back(label.last_line);
    }
    std::sort(shown_.begin(), shown_.end());
    shown_.erase(std::unique(shown_.begin(), shown_.end()), shown_.end());
  }

  std::size_t gutter_width(std::size_t position_line) const {
    const std::size_t largest = shown_.empty() ? position_line : shown_.back();
    return fmt::formatted_size("{}", largest + 1);
  }

  void draw_body(std::size_t width) {
    std::optional<std::size_t> previous;
    for (std::size_t line : shown_) {
      if (previous && line > *previous + 1) emit(std::string(width + 2, ' ') + "┆ ", margin_between(*previous, line));
      const LineWindow window = window_for(line);
      emit(fmt::format(" {:>{}} │ ", line + 1, width), margin_at(line) + window.text());
      draw_annotations(line, width, window);
      previous = line;
    }
  }

 private:
  // A single-line label as drawn: its underlined cells in the window and the
  // cell its text hangs from.
  struct Underline {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t anchor = 0;
    const std::string* text = nullptr;
  };

  // The window shows every label of the line when they fit together, else
  // the first of them (the primary label comes first).
  LineWindow window_for(std::size_t line) const {
    std::optional<std::pair<std::size_t, std::size_t>> first;
    std::size_t low = SIZE_MAX;
    std::size_t high = 0;
    for (const PlacedLabel& label : labels_) {
      std::pair<std::size_t, std::size_t> cells;
      if (!label.multi_line() && label.first_line == line) cells = {label.start_column, label.end_column};
      else if (label.multi_line() && label.first_line == line) cells = {label.start_column, label.start_column + 1};
      else if (label.multi_line() && label.last_line == line) cells = {label.end_column - 1, label.end_column};
      else continue;
      if (!first) first = cells;
      low = std::min(low, cells.first);
      high = std::max(high, cells.second);
    }
    if (!first) return LineWindow(lines_.expanded(line), 0, 0);
    if (high - low <= kLineCells - 2) return LineWindow(lines_.expanded(line), low, high);
    return LineWindow(lines_.expanded(line), first->first, first->second);
  }

  void emit(const std::string& prefix, const std::string& body) {
    std::string row = prefix + body;
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out_ += row;
    out_ += '\n';
  }

  // Multi-line labels still drawn as verticals below `line`: begun at or
  // before it and not yet closed by their text row.
  bool open_after(const PlacedLabel& label, std::size_t line) const {
    return label.multi_line() && label.first_line <= line && label.last_line >= line;
  }

  void draw_arrow(Row& row, std::size_t from, std::string_view head) const {
    row.set(from, head);
    for (std::size_t c = from + 1; c + 1 < margin_width_; ++c) {
      if (row.empty_at(c)) row.set(c, "─");
    }
    row.set(margin_width_ - 1, "▶");
  }

  std::string margin_at(std::size_t line) const {
    if (margin_width_ == 0) return {};
    Row row;
    for (const PlacedLabel& label : labels_) {  // verticals first: arrows leave gaps at them
      if (label.multi_line() && label.first_line < line && label.last_line > line) row.set(label.margin_column, "│");
    }
    for (const PlacedLabel& label : labels_) {
      if (!label.multi_line()) continue;
      if (label.first_line == line) draw_arrow(row, label.margin_column, "╭");
      if (label.last_line == line) draw_arrow(row, label.margin_column, "├");
    }
    if (row.empty_at(margin_width_ - 1)) row.set(margin_width_ - 1, " ");
    return row.text() + " ";
  }

  // An annotation row's margin followed by the blank before the text area.
  std::string spaced(std::string margin) const { return margin.empty() ? margin : margin + " "; }

  std::string margin_between(std::size_t previous, std::size_t next) const {
    if (margin_width_ == 0) return {};
    Row row;
    for (const PlacedLabel& label : labels_) {
      if (label.multi_line() && label.first_line <= previous && label.last_line >= next) {
        row.set(label.margin_column, "│");
      }
    }
    return row.text();
  }

  // The margin of an annotation row below `line`; `closing` is the label
  // whose text row this is, if any.
  std::string annotation_margin(std::size_t line, const PlacedLabel* closing) const {
    if (margin_width_ == 0) return {};
    Row row;
    for (const PlacedLabel& label : labels_) {
      if (&label != closing && open_after(label, line) && !closed(label, line)) row.set(label.margin_column, "│");
    }
    if (closing != nullptr) {
      row.set(closing->margin_column, "╰");
      for (std::size_t c = closing->margin_column + 1; c < margin_width_; ++c) {
        if (row.empty_at(c)) row.set(c, "─");
      }
    } else {
      row.set(margin_width_ - 1, " ");
    }
    return row.text();
  }

  bool closed(const PlacedLabel& label, std::size_t line) const {
    return label.last_line == line && closed_.end() != std::find(closed_.begin(), closed_.end(), &label);
  }

  void draw_annotations(std::size_t line, std::size_t width, const LineWindow& window) {
    const std::string prefix = std::string(width + 2, ' ') + "│ ";
    std::vector<Underline> here;
    for (const PlacedLabel& label : labels_) {
      if (label.multi_line() || label.first_line != line) continue;
      const std::size_t start = window.column(label.start_column);
      const std::size_t end = std::max(window.column(label.end_column - 1) + 1, start + 1);
      here.push_back(Underline{start, end, start + (end - start - 1) / 2, &label.text});
    }
    if (!here.empty()) {
      Row underline;
      for (const Underline& label : here) {
        for (std::size_t c = label.start; c < label.end; ++c) {
          if (underline.empty_at(c)) underline.set(c, "─");
        }
      }
      for (const Underline& label : here) underline.set(label.anchor, "┬");
      emit(prefix + spaced(annotation_margin(line, nullptr)), underline.text());
      std::stable_sort(here.begin(), here.end(),
                       [](const Underline& a, const Underline& b) { return a.anchor > b.anchor; });
      for (std::size_t i = 0; i < here.size(); ++i) {
        Row row;
        for (std::size_t k = i + 1; k < here.size(); ++k) row.set(here[k].anchor, "│");
        row.set(here[i].anchor, "╰");
        emit(prefix + spaced(annotation_margin(line, nullptr)), row.text() + "── " + *here[i].text);
      }
    }
    for (const PlacedLabel& label : labels_) {
      if (!label.multi_line() || label.last_line != line) continue;
      emit(prefix + annotation_margin(line, &label), "─ " + label.text);
      closed_.push_back(&label);
    }
  }

  std::string& out_;
  const SourceLines& lines_;
  std::vector<PlacedLabel> labels_;
  std::vector<std::size_t> shown_;
  std::vector<const PlacedLabel*> closed_;
  std::size_t margin_width_ = 0;
};

// The start of the last character: a message-only report points there.
std::uint64_t last_character(std::string_view text) noexcept {
  if (text.empty()) return 0;
  std::size_t i = text.size() - 1;
  while (i > 0 && is_continuation(static_cast<unsigned char>(text[i]))) --i;
  return i;
}

}  // namespace

void write_report(std::string& out, std::string_view text, const ReportInput& input) {
  const SourceLines lines(text);
  std::vector<PlacedLabel> placed;
  std::uint64_t position = last_character(text);
  if (input.primary) {
    position = std::min<std::uint64_t>(input.primary->span.start, text.size());
    placed.push_back(place(lines, *input.primary, text.size()));
    for (const ReportLabel& label : input.further) placed.push_back(place(lines, label, text.size()));
  }
  const std::size_t position_line = lines.line_of(position);
  ReportDrawer drawer(out, lines, std::move(placed));
  const std::size_t width = drawer.gutter_width(position_line);
  out += "Error: " + shortened_text(input.message, kReportTextBytes) + "\n";
  out += fmt::format("{}╭─[{}:{}]\n", std::string(width + 2, ' '), position_line + 1, lines.column_of(position) + 1);
  if (input.primary) {
    out += std::string(width + 2, ' ') + "│\n";
    drawer.draw_body(width);
  }
  std::string closing;
  for (std::size_t i = 0; i < width + 2; ++i) closing += "─";
  out += closing + "╯\n";
}

std::string write_error_reports(std::string_view text, const std::vector<ErrorRecord>& records) {
  // Every report repeats its source line, so a text with one unmatched
  // bracket per character would otherwise yield a message quadratic in its
  // length.
  // Each report is bounded, and so is the whole: the next report is drawn
  // only while the text stays short.
  std::string out;
  std::size_t shown = 0;
  for (; shown < std::min(records.size(), kMaxReports); ++shown) {
    std::string report;
    write_report(report, text, report_input_for_record(records[shown]));
    if (shown > 0 && out.size() + report.size() > kReportsBytes) break;
    out += report;
  }
  if (records.size() > shown) out += fmt::format("({} more errors not shown)\n", records.size() - shown);
  return out;
}

}  // namespace zarn::ql
