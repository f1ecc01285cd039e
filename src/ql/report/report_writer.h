#pragma once
// Renders error records as annotated source reports, one after the other,
// into the text the caller of the library receives.
//
// Layout of one report (W = digits of the largest line number shown; lines
// and columns count from 1, columns in terminal cells with tabs to stops of
// 4; spans are byte ranges):
//
//   Error: Missing end delimiter
//      ╭─[1:8]
//      │
//    1 │ RETURN 'abc
//      │        ┬
//      │        ╰── Start delimiter
//   ───╯
//
// A label is underlined with ─ and attached at the middle of its span (┬).
// Labels on one line are written from the rightmost attachment to the
// leftmost, so that no line crosses another. A label over several lines is
// drawn as an arrow in a margin left of the text: ╭─▶ at its first line, │
// beside the lines between, ├─▶ at its last line and ╰── before its text;
// where an arrow passes another arrow's vertical, the vertical stays (a gap
// in the arrow). Lines without labels between shown lines are elided and
// marked ┆. A report without labels has only its message and the position
// line. No colour, no trailing blanks; every line ends with "\n".
//
// Reports stay short whatever the text: a shown line wider than 160 cells is
// cut to a window around its labels, with "…" where it is cut (a label
// beyond the window points at that "…"); the message and label texts are cut
// at 400 bytes; reports after the first are drawn while the whole stays
// within 7,000 bytes, and the rest are counted.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ql/report/error_record.h"
#include "ql/report/report_input.h"

namespace zarn::ql {

// Reports drawn for one text; further records are only counted.
inline constexpr std::size_t kMaxReports = 16;

// The records in order, at most kMaxReports of them (fewer when the text
// would grow long), then for the rest the line "({n} more errors not shown)".
std::string write_error_reports(std::string_view text, const std::vector<ErrorRecord>& records);

// One report. A message-only input is positioned at the last character of
// the text (at 0 for an empty text).
void write_report(std::string& out, std::string_view text, const ReportInput& input);

}  // namespace zarn::ql
