#pragma once
// Whether two answers agree: rows as multisets of canonical cells (or as
// sequences where the ORDER BY makes the order total), errors by their kind.

#include <string>
#include <vector>

#include "engine_session.h"

namespace querycheck {

struct Comparison {
  bool compare_columns = false;
  bool ordered = false;  // the rows must also come in the same order
  NumberMode mode = NumberMode::Typed;
  // Columns holding lists in no fixed order (collect()): compared as multisets.
  std::vector<bool> unordered_lists;
  // The ordered rows are a page: SKIP may cut the first group of rows that
  // tie under the ORDER BY (equal as numbers: 1 and 1.0, [1] and [1.0]),
  // LIMIT the last. Which rows of a cut group the page keeps is not fixed, so
  // there they compare by their order alone.
  bool skipped = false;
  bool limited = false;
};

// Empty when the answers agree; otherwise what differs, in a few words.
std::string disagreement(const Answer& a, const Answer& b, const Comparison& how);

// The kind of an error: "Invalid query", "Internal error", a "...Error"
// category, or the first line of a bare message.
std::string error_kind(const std::string& message);

// A refusal of the query's form: "Invalid query" or a parse report.
bool is_refusal(const Answer& answer);

// An error that must never reach the host for a statement the grammar
// generates: an internal error, a message from the SQL layer, or running out
// of memory (the checker caps its address space; its graphs are small).
bool is_internal_fault(const Answer& answer);

// The prefix of a refusal's message, with names and numbers cut away, to
// count refusals by their cause.
std::string refusal_class(const std::string& message);

}  // namespace querycheck
