/*
 * Turns query text into an EXPLAIN trace. The text gets its prefix, is prepared and checked, and
 * then feeds a StatementStream whose tables are read as strings and built into the trace. The
 * outside and inside forms differ in whether that stream is opened on a database or on a
 * transaction. In both, statements that are not queries are refused before the stream exists.
 */
#include "core/explain/explain_entry.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/explain/explain_text_lines.h"
#include "core/explain/step_record.h"
#include "core/statement_stream.h"
#include "core/transaction.h"
#include "types/overload.h"

namespace zarn::explain {
namespace {

// Queries can be planned and explained; commands, PRAGMAs and ANALYZE act
// on the database outside any plan.
void require_queries_only(const std::vector<PreparedStatement>& statements) {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const auto kind = ql::statement_kind(*statements[i]);
    // Explain must be accepted here, because explain_text puts that keyword in front of the text
    // before it is prepared.
    if (kind == ql::StatementKind::Query || kind == ql::StatementKind::Union || kind == ql::StatementKind::Explain)
      continue;
    throw message_error(fmt::format("EXPLAIN applies to queries only; statement {} of the text is not a query", i + 1));
  }
}

std::string cell_text(const types::ResultValue& value) {
  // The exact-type lambdas win over the generic one, which takes the remaining alternatives and
  // relies on value.text() for them.
  return std::visit(types::Overload{
                        [](std::monostate) { return std::string("NULL"); },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](std::int64_t i) { return fmt::format("{}", i); },
                        [](double f) { return fmt::format("{}", f); },
                        [&](const auto&) { return std::string(value.text()); },
                    },
                    value.data);
}

ExplainTable read_explain_table(ResultTable& table) {
  ExplainTable out{table.columns(), {}};
  for_each_table_row(table, [&](const std::vector<types::ResultValue>& row) {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const types::ResultValue& value : row) cells.push_back(cell_text(value));
    out.rows.push_back(std::move(cells));
  });
  return out;
}

// Reads every table of the stream; destroying the stream on a failure rolls
// its open savepoint back.
ExplainTrace collect_trace(StatementStream& stream) {
  // Set before the first table is pulled, so that it holds for the whole stream.
  stream.explain_every_plan();
  // Each table is read to its end before the next is requested, and the trace is built only once
  // all of them are collected.
  std::vector<ExplainTable> tables;
  while (auto table = stream.next_table()) tables.push_back(read_explain_table(*table));
  return build_explain_trace(tables);
}

ExplainTrace explain_outside(Database& db, std::string_view text, bool analyze) {
  const std::string explained = explain_text(text, analyze);
  PreparedScript prepared = prepare_statements(db, explained, nullptr);
  require_queries_only(prepared.statements);
  // The statements are moved out only after the check has read them. explained is declared before
  // the stream and therefore outlives it.
  StatementStream stream(db, std::move(prepared.statements), ExecOptions{}, explained);
  return collect_trace(stream);
}

ExplainTrace explain_inside(const std::shared_ptr<Transaction>& tx, std::string_view text, bool analyze) {
  const std::string explained = explain_text(text, analyze);
  // Prepared against the transaction's own database, the one the stream then works in.
  PreparedScript prepared = prepare_statements(tx->database(), explained, nullptr);
  require_queries_only(prepared.statements);
  StatementStream stream(tx, std::move(prepared.statements), ExecOptions{}, explained);
  return collect_trace(stream);
}

}  // namespace

std::string explain_text(std::string_view text, bool analyze) {
  // Blank text makes the search return npos, which min clamps to the size, so substr yields an
  // empty view instead of throwing.
  const std::string_view start = text.substr(std::min(text.size(), text.find_first_not_of(" \t\n\v\f\r")));
  // Text that already starts with the word, in any letter case, comes back unchanged whatever
  // analyze says. "  Explain RETURN 1" stays as it is, while "RETURN 1" with analyze set becomes
  // "EXPLAIN ANALYZE RETURN 1".
  if (ascii_lowercase(start.substr(0, 7)) == "explain") return std::string(text);
  return fmt::format("{} {}", analyze ? "EXPLAIN ANALYZE" : "EXPLAIN", text);
}

ExplainTrace explain(Database& db, std::string_view text) { return explain_outside(db, text, false); }
ExplainTrace explain_analyze(Database& db, std::string_view text) { return explain_outside(db, text, true); }
ExplainTrace tx_explain(const std::shared_ptr<Transaction>& tx, std::string_view text) {
  return explain_inside(tx, text, false);
}
ExplainTrace tx_explain_analyze(const std::shared_ptr<Transaction>& tx, std::string_view text) {
  return explain_inside(tx, text, true);
}

}  // namespace zarn::explain
