/*
 * Turns one predicate on a single node or edge into SQLite text: joins on its property or type
 * table, plus an optional condition for the caller's WHERE. A predicate passes through one
 * LocalFilterWriter, which picks a path by its left side (property, label, id or edge type),
 * appends joins to a string shared with the caller and returns the condition. An empty result
 * means nothing is left to test, and "0" means no row can pass. The entry points differ in where
 * the joins go: into the outer SELECT, or inside an EXISTS. local_filter_accepts judges a
 * predicate's shape beforehand, since the writer raises an error on shapes it has no SQL for.
 */
#include "core/backends/default/sql/read/local_filters.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/local_scalar_sql.h"
#include "core/backends/default/sql/prop_op_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::sql::read {

namespace local_filters_detail {

using engine::ir::GraphSelectorKind;
using engine::ir::PropOp;
using engine::ir::ResolvedIRExpr;
using engine::ir::ResolvedIRPredicate;
using engine::ir::ResolvedPredAccess;
using ql::PrimKind;

// Relies on the enum's order: every operator up to Gte must be a comparison, so a new operator of
// another sort has to come after it.
bool is_comparison(PropOp op) { return op <= PropOp::Gte; }
bool is_string_op(PropOp op) { return op == PropOp::StartsWith || op == PropOp::EndsWith || op == PropOp::Contains; }

// Null both for a missing operand and for one that is not a constant. The pointer leads into the
// given access, so it lasts only as long as the predicate does.
const ql::PrimV* const_of(const std::optional<ResolvedPredAccess>& access) {
  if (!access) return nullptr;
  const auto* c = std::get_if<ResolvedPredAccess::Const>(&access->node);
  return c ? &c->value : nullptr;
}

// Relies on the enum's order as well: list kinds start at BoolListV and no scalar kind may follow
// them.
bool is_list_kind(PrimKind kind) { return kind >= PrimKind::BoolListV; }

// The graph selector kind of an Expr operand, if it is a bare graph value.
std::optional<GraphSelectorKind> selector_kind(const ResolvedPredAccess& access) {
  const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&access.node);
  if (expr == nullptr) return std::nullopt;
  const auto* graph = expr->expr->get_if<ResolvedIRExpr::Graph>();
  if (graph == nullptr) return std::nullopt;
  return graph->selector.kind();
}

// Shortest round-trip digits without exponent; an integral value without a fraction.
std::string local_float_text(double value) {
  // Infinities and NaN have no digits to print, so they take a separate SQL spelling.
  if (!std::isfinite(value)) return types::float_sql_literal(value);
  std::string out;
  types::append_display_float(out, value);
  return out;
}

std::string string_pred_sql(std::string_view l, std::string_view r, PropOp op) {
  return cypher_string_pred_sql(l, r, string_predicate(op));
}

// Counts characters rather than bytes by skipping continuation bytes: "é" is two bytes, the second
// a continuation, and counts as 1. This matches SQLite's substr, which also counts characters in
// text.
std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += is_utf8_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return n;
}

// Encodes one scalar value in one to four bytes. For U+00E9 the second branch gives 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The smallest text above every text that starts with prefix: the prefix
// without its trailing U+10FFFF characters, its last character then raised by
// one scalar value (surrogates skipped). None when nothing is left: every
// text from the prefix on starts with it.
std::optional<std::string> prefix_upper_bound(std::string_view prefix) {
  // Each pass takes off the last character and tries to raise it: "ab" becomes "ac", while "a"
  // followed by U+10FFFF loses that character first and becomes "b". An empty prefix skips the
  // loop and has no bound.
  while (!prefix.empty()) {
    // Steps back over continuation bytes to the lead byte, so that a whole character is raised and
    // not just its last byte, which could leave malformed UTF-8.
    std::size_t start = prefix.size() - 1;
    while (start > 0 && is_utf8_continuation(static_cast<unsigned char>(prefix[start]))) --start;
    const auto lead = static_cast<unsigned char>(prefix[start]);
    const std::size_t width = prefix.size() - start;
    // The lead byte carries 5, 3 or 3 fewer payload bits by width: the masks keep 5 bits for two
    // bytes, 4 for three and 3 for four; the loop below then adds 6 bits per continuation byte.
    char32_t cp = width == 1 ? lead : width == 2 ? (lead & 0x1F) : width == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = start + 1; i < prefix.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(prefix[i]) & 0x3F);
    prefix = prefix.substr(0, start);
    // The highest character cannot be raised. It is already cut from the prefix, so the loop goes
    // on with the character before it.
    if (cp >= 0x10FFFF) continue;
    std::string out(prefix);
    // U+D800 to U+DFFF are surrogates with no valid UTF-8 form, so the successor of U+D7FF is
    // U+E000.
    append_utf8(out, cp == 0xD7FF ? 0xE000 : cp + 1);
    return out;
  }
  return std::nullopt;
}

}  // namespace local_filters_detail

// "(X'01', X'00')": true when some element is true, then false when some is.
std::string bool_set_sql(const std::vector<bool>& items) {
  // Duplicates collapse, as only the presence of each value counts: [true, false, true] gives
  // (X'01', X'00'). An empty list would give "()", so in_lists skips empty lists before it calls
  // this.
  std::string out;
  const bool any_true = std::find(items.begin(), items.end(), true) != items.end();
  const bool any_false = std::find(items.begin(), items.end(), false) != items.end();
  if (any_true) out = stored_bool_literal(true);
  if (any_false) out += (out.empty() ? "" : ", ") + stored_bool_literal(false);
  return "(" + out + ")";
}

namespace local_filters_detail {

// "<item>, <item>" of a constant list: booleans as X'01' / X'00', numbers and
// texts as SQL literals; empty for an empty list.
std::string in_list_items(const ql::PrimV& list) {
  const auto join = [](const auto& items, auto render) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + render(items[i]);
    return out;
  };
  return std::visit(
      types::Overload{
          [&](const std::vector<bool>& items) {
            return join(items, [](bool b) { return stored_bool_literal(b); });
          },
          [&](const std::vector<std::int64_t>& items) {
            return join(items, [](std::int64_t i) { return std::to_string(i); });
          },
          [&](const std::vector<double>& items) { return join(items, local_float_text); },
          [&](const std::vector<std::string>& items) {
            return join(items, [](const std::string& s) { return sql_quote_string(s); });
          },
          [](const auto&) -> std::string {
            // Scalars and null land here too, so a caller must have made sure that the constant is
            // a list.
            fail_expectation("IN list must be homogeneous string/number for local filters");
          },
      },
      list);
}

// Whether the local expression SQL renders the expression: no variable,
// graph value or pattern, no comparison or connective.
bool is_local_scalar(const ResolvedIRExpr& e, std::size_t& depth) {
  // The depth counter is passed by reference through the whole recursion, so the guard counts
  // nesting across calls and not within one.
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  switch (e.kind()) {
    case engine::ir::IRExprKind::Var:
    case engine::ir::IRExprKind::Graph:
    case engine::ir::IRExprKind::RuntimeNodeRef:
    case engine::ir::IRExprKind::RuntimeEdgeRef:
    case engine::ir::IRExprKind::RuntimePathRef:
    case engine::ir::IRExprKind::RuntimeNan:
    case engine::ir::IRExprKind::PatternCount:
    case engine::ir::IRExprKind::ListComprehension: return false;
    default: break;
  }
  if (const auto* binary = e.get_if<ResolvedIRExpr::Binary>()) {
    const auto op = binary->op;
    // Both tests go by the enum's order: operators from Eq through In, and from And onwards, are
    // refused, and other binary operators pass on to the check of their operands.
    if (op >= engine::ir::IRBinOp::Eq && op <= engine::ir::IRBinOp::In) return false;
    if (op >= engine::ir::IRBinOp::And) return false;
  }
  bool ok = true;
  // Once one child is refused, the && stops the walk from descending into its remaining siblings.
  engine::ir::for_each_child(e, [&](const ResolvedIRExpr& child) { ok = ok && is_local_scalar(child, depth); });
  return ok;
}

// Writes the SQL of one predicate. It keeps references to the catalog, the output, the target and
// the predicate, so these must outlive it; the join alias is copied. Joins are appended to the
// output as a side effect of write(), which should therefore run once per writer.
class LocalFilterWriter {
 public:
  // A standalone writer writes the one property row a test joins as
  // "FROM <table> <alias> WHERE <row's key> AND <test>", the body of an
  // EXISTS, instead of a JOIN; only for tests that join their row
  // (joins_one_property_row). It reads that row by its primary key, one
  // seek whatever the test, where a value index would scan the test's range
  // per row of the outer SELECT.
  LocalFilterWriter(const ReadCatalog& catalog, std::string& out, const LocalFilterTarget& target,
                    std::string_view join_alias, const ResolvedIRPredicate& pred, bool standalone = false)
      : catalog_(catalog), out_(out), target_(target), a_(join_alias), pred_(pred), standalone_(standalone) {}

  // Tries the left side's forms in order: a plain property, a property's membership in a mixed
  // list, a label, then a bare graph value. An operand that is no graph value is mapped to the
  // Prop selector, which has no case below and so ends in the error.
  std::optional<std::string> write() {
    const auto& lhs = pred_.lhs;
    if (const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&lhs.node)) return property_filter(prop->key);
    if (const auto parts = mixed_list_membership(pred_)) {
      // These pointers lead into the predicates held by parts, which stay alive until
      // property_filter has returned. Every part tests the same property, so the first one's key
      // serves for all.
      std::vector<const ql::PrimV*> lists;
      for (const ResolvedIRPredicate& part : *parts) lists.push_back(const_of(part.rhs));
      return property_filter(std::get<ResolvedPredAccess::Prop>(parts->front().lhs.node).key, lists);
    }
    if (const auto* label = std::get_if<ResolvedPredAccess::Label>(&lhs.node)) return label_filter(label->label);
    switch (selector_kind(lhs).value_or(GraphSelectorKind::Prop)) {
      case GraphSelectorKind::NodeId: return id_filter("node_id");
      case GraphSelectorKind::EdgeId: return id_filter("id");
      case GraphSelectorKind::EdgeType: return type_filter();
      default: break;
    }
    fail_expectation("a filter of one pattern element reads a value it has no SQL for");
  }

 private:
  std::string v() const { return a_ + ".value"; }
  std::string row_id() const { return target_.alias + "." + target_.id_column; }
  // Leaves the line open, without a newline, so that callers can add their test to the same ON or
  // WHERE clause. It reads key_id_, which property_filter must have set.
  std::string join_on(std::string_view join, std::string_view hint = "") const {
    // The standalone form ignores both the join kind and the hint. sqlite_autoindex_<table>_1 is
    // the name SQLite gives the first index it creates for a table's own key constraints; the
    // statement fails to prepare if that index does not exist.
    if (standalone_)
      return fmt::format("  FROM {0} {1} INDEXED BY sqlite_autoindex_{0}_1 WHERE {1}.{2} = {3} AND {1}.key_id = {4}",
                         target_.property_table, a_, target_.property_fk, row_id(), key_id_);
    return fmt::format("  {} {} {}{} ON {}.{} = {} AND {}.key_id = {}", join, target_.property_table, a_, hint, a_,
                       target_.property_fk, row_id(), a_, key_id_);
  }
  std::string head() const { return join_on("JOIN"); }
  const ResolvedPredAccess& rhs(std::string_view message) const {
    return option_expect(pred_.rhs, message);
  }

  // A membership's lists, when given, are the test; otherwise the predicate's operator is.
  std::optional<std::string> property_filter(const std::string& key, const std::vector<const ql::PrimV*>& lists = {}) {
    // Must come before any join text is built, as join_on and the index lookups read these two
    // members.
    key_id_ = key_id_sql(catalog_, key);
    key_ = key;
    // SQLite orders values of different types against each other, numbers before text before
    // blobs, so without a type guard the text 'a' would pass "value > 5". Booleans are stored as
    // blobs, which gives them a guard of their own.
    const std::string num = fmt::format("typeof({}) IN ('integer','real')", v());
    const std::string text = fmt::format("typeof({}) = 'text'", v());
    const std::string blob = fmt::format("typeof({}) = 'blob'", v());
    if (!lists.empty()) return in_lists(lists, num, text, blob);
    switch (pred_.op) {
      // A missing property row and a stored NULL both count as null. The LEFT JOIN keeps the
      // element when no row matches, and the condition then picks those cases. This never runs in
      // a standalone writer, whose form could not keep a missing row.
      case PropOp::IsNull:
        out_ += join_on("LEFT JOIN") + "\n";
        return fmt::format("({0}.key_id IS NULL OR {0}.value IS NULL)", a_);
      // Stricter than IsNull: key_id is fixed by the join, so it is NULL only when no row was
      // found, and a row that holds a NULL value still exists.
      case PropOp::NotExists:
        out_ += join_on("LEFT JOIN") + "\n";
        return a_ + ".key_id IS NULL";
      // The inner join does the filtering here, so no condition is left for the caller.
      case PropOp::IsNotNull:
        out_ += head() + fmt::format(" AND {} IS NOT NULL\n", v());
        return std::nullopt;
      case PropOp::Exists:
        out_ += head() + "\n";
        return std::nullopt;
      case PropOp::In: {
        const ql::PrimV* list = const_of(pred_.rhs);
        if (list == nullptr)
          fail_expectation("IN with non-constant RHS (Prop/Label/RowField/BindCol/Expr) not supported here");
        return in_lists({list}, num, text, blob);
      }
      case PropOp::StartsWith:
      case PropOp::EndsWith:
      case PropOp::Contains: return property_string_pred(text);
      default: return property_comparison(num, text, blob);
    }
  }

  // A value in one of the homogeneous lists: the numbers of all lists in one
  // IN, each other kind in its own. A single test's join may name the index
  // of its kind; tests of several kinds are alternatives of one join.
  std::optional<std::string> in_lists(const std::vector<const ql::PrimV*>& lists, const std::string& num,
                                      const std::string& text, const std::string& blob) {
    // Collects one test per kind of value. For the lists [1], [2.5] and ['a'], numbers becomes "1"
    // and "2.5", which share one IN, and the text list gets its own test, so the join ends in two
    // alternatives linked by OR.
    std::vector<std::string> numbers;
    std::vector<std::string> tests;
    std::string hint;
    for (const ql::PrimV* list : lists) {
      const std::string items = in_list_items(*list);
      // An empty list adds no alternative, and skipping it keeps "IN ()" out of the other tests.
      if (items.empty()) continue;
      // in_list_items has already refused anything but boolean, integer, float and text lists, so
      // the default case holds numbers only.
      switch (ql::prim_kind(*list)) {
        case PrimKind::BoolListV:
          tests.push_back(fmt::format("{} AND {} IN {}", blob, v(), bool_set_sql(std::get<std::vector<bool>>(*list))));
          break;
        case PrimKind::StringListV:
          tests.push_back(text_in_test(std::get<std::vector<std::string>>(*list), items, text, hint));
          break;
        default: numbers.push_back(items); break;
      }
    }
    if (!numbers.empty())
      tests.push_back(
          fmt::format("{} AND {}", num, broad_test_sql(fmt::format("{} IN ({})", v(), fmt::join(numbers, ", ")))));
    if (tests.empty()) {
      // An empty list holds nothing: no row passes, and SQLite never sees "IN ()".
      out_ += head() + " AND 0\n";
    } else if (tests.size() == 1) {
      // Only a lone test may use the index hint. With alternatives, a forced text index could not
      // find the rows that match the number or boolean test.
      out_ += join_on("JOIN", hint) + " AND " + tests.front() + "\n";
    } else {
      out_ += head() + fmt::format(" AND (({}))\n", fmt::join(tests, ") OR ("));
    }
    return std::nullopt;
  }

  // The text list's test; hint receives the index its join may name.
  std::string text_in_test(const std::vector<std::string>& list, const std::string& items, const std::string& text,
                           std::string& hint) const {
    // The final true asks for a leading space, because the hint is pasted straight after the table
    // alias.
    const TextIndexHint index = text_eq_index_hint(catalog_, target_.property_table, key_, true);
    hint = index.text;
    std::string extra;
    // SQLite uses an index on an expression only if the query contains that expression, so the
    // 12-character prefixes are tested as well. They merely narrow the search: 'abcdefghijklm' and
    // 'abcdefghijklz' share the prefix 'abcdefghijkl', and the full IN list tells them apart.
    if (index.txt12) {
      std::string prefixes;
      for (const std::string& s : list)
        prefixes += (prefixes.empty() ? "" : ", ") + fmt::format("substr({}, 1, 12)", sql_quote_string(s));
      extra = fmt::format(" AND substr({}, 1, 12) IN ({})", v(), prefixes);
    }
    return fmt::format("{} AND {} IN ({}){}", text, v(), items, extra);
  }

  std::optional<std::string> property_string_pred(const std::string& text) {
    const ql::PrimV* operand = const_of(pred_.rhs);
    if (operand == nullptr || ql::prim_kind(*operand) != PrimKind::StringV) return "0";
    const std::string& s = std::get<std::string>(*operand);
    const std::string lo = sql_quote_string(s);
    // The full test of the operator. Where index bounds are added below, they narrow the rows read
    // and this test still decides, except for short prefixes, whose bounds are sufficient.
    const std::string exact = text_match_sql(v(), lo, string_predicate(pred_.op));
    // The 12-character index expression ends at a NUL, so such a prefix
    // cannot bound it.
    if (pred_.op != PropOp::StartsWith || s.find('\0') != std::string::npos) {
      out_ += head() + fmt::format(" AND {} AND {}\n", text, exact);
      return std::nullopt;
    }
    // Without an upper bound the range stays open above, because every text from the prefix on
    // starts with it.
    const std::optional<std::string> hi = prefix_upper_bound(s);
    const TextIndexHint hint = text_eq_index_hint(catalog_, target_.property_table, key_, true);
    // With an index on whole values, a prefix becomes a range over the value itself: 'ab' gives
    // value >= 'ab' AND value < 'ac'.
    if (target_.is_node() && hint.full_eq) {
      const std::string below = hi ? fmt::format(" AND {} < {}", v(), sql_quote_string(*hi)) : "";
      out_ += join_on("JOIN", hint.text) + fmt::format(" AND {0} AND {1} >= {2}{3} AND {4}\n", text, v(), lo, below, exact);
      return std::nullopt;
    }
    // Only node properties get this index named; for edges the same conditions are written and the
    // planner chooses.
    const std::string h = target_.is_node() ? " INDEXED BY idx_np_key_txt12" : "";
    // A prefix of at most 11 characters, and its upper bound, fit wholly within the 12 that are
    // compared, so the range alone decides and no exact test follows. For 'ab' it is substr >=
    // 'ab' AND substr < 'ac'.
    if (utf8_length(s) <= 11) {
      const std::string below =
          hi ? fmt::format(" AND substr({},1,12) < substr({},1,12)", v(), sql_quote_string(*hi)) : "";
      out_ += join_on("JOIN", h) +
              fmt::format(" AND {0} AND substr({1},1,12) >= substr({2},1,12){3}\n", text, v(), lo, below);
    } else {
      // A longer prefix fills all 12 characters, so equality on them gives a single index key in
      // place of a range. Anything after the twelfth character is left to the exact test.
      out_ += join_on("JOIN", h) +
              fmt::format(" AND {0} AND substr({1},1,12) = substr({2},1,12) AND {3}\n", text, v(), lo, exact);
    }
    return std::nullopt;
  }

  std::optional<std::string> property_comparison(const std::string& num, const std::string& text,
                                                 const std::string& blob) {
    const ResolvedPredAccess& r = rhs("binary PropOp requires rhs");
    if (r.kind() == engine::ir::PredAccessKind::Label)
      fail_expectation("Label RHS not supported in local property join comparisons (yet)");
    const LocalRhs rendered = local_rhs_sql(r);
    // A comparison with null is never true in Cypher, so no row passes. This returns before any
    // join is written.
    if (rendered.is_null) return "0";
    const PropOp op = pred_.op;
    const std::string sql_op(prop_op_sql(op));
    // Equality of a typed value; <> is its negation over a present value, so
    // a value of another type is unequal, as in Cypher.
    const auto typed = [&](const std::string& guard, std::string_view hint = "", std::string_view extra = "") {
      // The IS NOT NULL is needed because typeof(NULL) fails the guard, so the negation alone
      // would let a stored null through. For <> 5, the text 'a' passes, 5 is dropped and NULL is
      // dropped.
      if (op == PropOp::Ne) {
        out_ += join_on("JOIN", hint) +
                fmt::format(" AND {} IS NOT NULL AND NOT ({} AND {} = {})\n", v(), guard, v(), rendered.sql);
      } else if (op == PropOp::Eq) {
        out_ += join_on("JOIN", hint) + fmt::format(" AND {} AND {} = {}{}\n", guard, v(), rendered.sql, extra);
      } else {
        // A range reads the row by its node or edge, as the index would
        // otherwise scan the range once per row joined before it.
        const std::string test = broad_test_sql(fmt::format("{} {} {}", v(), sql_op, rendered.sql));
        out_ += head() + fmt::format(" AND {} AND {}\n", guard, test);
      }
      return std::nullopt;
    };
    // Operands that are not constants must be dealt with here, since the code after this switch
    // dereferences const_of, which is null for them. Their type is unknown while the SQL is
    // written, so no typeof guard can be chosen.
    switch (r.kind()) {
      case engine::ir::PredAccessKind::RowField:
      case engine::ir::PredAccessKind::BindCol:
      case engine::ir::PredAccessKind::Expr:
        // A value known only when the statement runs: Cypher's comparison.
        out_ += head() + fmt::format(" AND {}\n", cypher_compare_sql(v(), op, rendered.sql));
        return std::nullopt;
      default: break;
    }
    const ql::PrimV& constant = *const_of(pred_.rhs);
    switch (ql::prim_kind(constant)) {
      case PrimKind::IntV:
      case PrimKind::FloatV: return typed(num);
      case PrimKind::StringV: {
        // Inequality takes no hint, as an index looked up by equality cannot find the rows that
        // differ.
        if (op == PropOp::Ne) return typed(text);
        // typed uses this hint only for equality. Range operators drop it and read the row by its
        // node or edge.
        const TextIndexHint hint = text_eq_index_hint(catalog_, target_.property_table, key_, true);
        // Gives the 12-character index an equality term to seek on. The comparison of the whole
        // value stays in the test, as different texts can share their first 12 characters.
        const std::string extra = op == PropOp::Eq && hint.txt12
                                      ? fmt::format(" AND substr({}, 1, 12) = substr({}, 1, 12)", v(), rendered.sql)
                                      : "";
        return typed(text, hint.text, extra);
      }
      case PrimKind::BoolV:
        // Ordered comparisons of booleans are turned down by local_filter_accepts too, so a caller
        // that asks there first does not meet this error.
        if (op != PropOp::Eq && op != PropOp::Ne) fail_expectation("Boolean comparison only supports '=' and '<>' here");
        return typed(blob);
      default: fail_expectation("scalar RHS expected for local comparison");
    }
  }

  // Tests the label by a condition alone and adds no join, so nothing is written to the output.
  std::optional<std::string> label_filter(const std::string& label) {
    if (target_.id_column != "node_id") fail_expectation("Label local filter only supported in node contexts");
    const std::string test = node_has_label_by_name_sql(row_id(), label);
    const std::string negated = fmt::format("NOT ({})", test);
    switch (pred_.op) {
      case PropOp::Eq:
      case PropOp::Ne: {
        const ResolvedPredAccess& r = rhs("Label Eq/Ne requires RHS");
        const ql::PrimV* constant = const_of(pred_.rhs);
        (void)r;
        if (constant != nullptr && ql::prim_kind(*constant) == PrimKind::NullV) return "0";
        if (constant == nullptr || ql::prim_kind(*constant) != PrimKind::BoolV)
          fail_expectation("Label predicate currently only supports Bool/Null const RHS");
        // The test is kept when the constant and the operator agree: "= true" and "<> false" want
        // the label, "= false" and "<> true" want its absence.
        return std::get<bool>(*constant) == (pred_.op == PropOp::Eq) ? test : negated;
      }
      case PropOp::IsNotNull:
      case PropOp::Exists: return test;
      case PropOp::IsNull:
      case PropOp::NotExists: return negated;
      default:
        fail_expectation(
            fmt::format("Unsupported PropOp for Label access in local filters: {}", engine::ir::ir_name(pred_.op)));
    }
  }

  // Prefers a comparison of type_id with ids looked up while the SQL is written, and joins
  // edge_type only when the name itself is needed as text.
  std::optional<std::string> type_filter() {
    if (!target_.is_edge()) fail_expectation("EdgeType local filter only supported in edge contexts");
    // Derived from the filter's own join alias, so filters with different aliases can each join
    // edge_type in one statement.
    const std::string ta = a_ + "_type";
    const std::string c = ta + ".type";
    const std::string type_join = fmt::format("  JOIN edge_type {0} ON {0}.id = {1}.type_id\n", ta, target_.alias);
    const PropOp op = pred_.op;
    const ql::PrimV* constant = const_of(pred_.rhs);
    // An edge's type is taken to be never null: a test for null passes no row, and a test for
    // presence needs no SQL.
    if (op == PropOp::IsNull || op == PropOp::NotExists) return "0";
    if (op == PropOp::IsNotNull || op == PropOp::Exists) return std::nullopt;
    if (op == PropOp::In) {
      if (constant == nullptr) fail_expectation("type(r) IN with non-constant RHS not supported in local filters");
      if (ql::prim_kind(*constant) != PrimKind::StringListV)
        fail_expectation("type(r) IN requires a string-list RHS");
      std::string ids;
      for (const std::string& name : std::get<std::vector<std::string>>(*constant)) {
        // A name the catalog does not know can match no edge and is left out. If all names are
        // unknown the result is "0", which also avoids an empty IN.
        if (const auto id = catalog_.edge_type_id(name)) ids += (ids.empty() ? "" : ", ") + std::to_string(*id);
      }
      if (ids.empty()) return "0";
      return fmt::format("{}.type_id IN ({})", target_.alias, ids);
    }
    if (is_string_op(op)) {
      if (constant == nullptr || ql::prim_kind(*constant) != PrimKind::StringV) return "0";
      out_ += type_join;
      return string_pred_sql(c, sql_quote_string(std::get<std::string>(*constant)), op);
    }
    const ResolvedPredAccess& r = rhs("binary PropOp requires rhs");
    if ((op == PropOp::Eq || op == PropOp::Ne) && constant != nullptr &&
        ql::prim_kind(*constant) == PrimKind::StringV) {
      // For a constant name the id is compared directly, for example "type_id = 3" when the
      // catalog gives 3. An unknown name equals no edge's type, so = passes nothing and <> passes
      // everything.
      const auto id = catalog_.edge_type_id(std::get<std::string>(*constant));
      if (id) return fmt::format("{}.type_id {} {}", target_.alias, prop_op_sql(op), *id);
      if (op == PropOp::Eq) return "0";
      return std::nullopt;
    }
    const LocalRhs rendered = local_rhs_sql(r);
    if (rendered.is_null) return "0";
    // Appended only after the null check, so a result of "0" brings no needless join with it.
    out_ += type_join;
    return cypher_compare_sql(c, op, rendered.sql);
  }

  // Compares the row's own id column, without a join. The expected column makes sure that a node
  // id test is not applied to an edge row, or the reverse.
  std::optional<std::string> id_filter(std::string_view expected) {
    if (target_.id_column != expected)
      fail_expectation(
          fmt::format("id(...) local filter expected row id column {}, got {}", expected, target_.id_column));
    const std::string c = row_id();
    const PropOp op = pred_.op;
    if (op == PropOp::IsNull || op == PropOp::NotExists) return "0";
    if (op == PropOp::IsNotNull || op == PropOp::Exists) return std::nullopt;
    if (is_string_op(op)) fail_expectation("String predicates are not valid for id(...) local filters");
    const ql::PrimV* constant = const_of(pred_.rhs);
    if (op == PropOp::In) {
      if (constant == nullptr) fail_expectation("id(...) IN with non-constant RHS is not supported in local filters");
      const PrimKind kind = ql::prim_kind(*constant);
      // Only numbers can equal an id; SQLite would convert a text '1' to 1.
      if (kind != PrimKind::IntListV && kind != PrimKind::FloatListV) return "0";
      const std::string list = local_in_list_sql(*constant);
      // An empty list contains no id; the text "()" is how local_in_list_sql shows it.
      if (list == "()") return "0";
      return fmt::format("{} IN {}", c, list);
    }
    const LocalRhs rendered = local_rhs_sql(rhs("binary PropOp requires rhs"));
    if (rendered.is_null) return "0";
    // The operand is known only when the statement runs, so its type must be handled there.
    // Constants go on to the checks below.
    if (constant == nullptr) return cypher_compare_sql(c, op, rendered.sql);
    const PrimKind kind = ql::prim_kind(*constant);
    if (kind == PrimKind::IntV || kind == PrimKind::FloatV) return fmt::format("{} {} {}", c, prop_op_sql(op), rendered.sql);
    // An id never equals (and is never ordered against) a value of another type.
    if (op == PropOp::Ne) return std::nullopt;
    return "0";
  }

  const ReadCatalog& catalog_;
  // Owned by the caller and only appended to, so several filters can add their joins to one string
  // in turn.
  std::string& out_;
  const LocalFilterTarget& target_;
  std::string a_;
  const ResolvedIRPredicate& pred_;
  const bool standalone_;
  // Both keys stay empty until property_filter sets them; label, type and id filters never use
  // them.
  std::string key_id_;
  std::string key_;
};

// A property test other than absence joins exactly one property row, which
// an inner JOIN keeps or drops.
bool joins_one_property_row(const ResolvedIRPredicate& pred) {
  // A mixed list membership qualifies too: its operator is Eq, and the writer turns it into a
  // single join with alternatives.
  return tested_property(pred) && pred.op != PropOp::IsNull && pred.op != PropOp::NotExists;
}

// The predicate's joins inside an EXISTS over one row, joined as the SELECT
// would have joined it; a LEFT JOIN keeps it, and the condition then decides.
std::optional<std::string> local_filter_exists_sql(const ReadCatalog& catalog, const LocalFilterTarget& target,
                                                   std::string_view join_alias, const ResolvedIRPredicate& pred) {
  // Joins are gathered apart from the outer statement. If none were needed, the bare condition is
  // enough and no EXISTS is built.
  std::string joins;
  std::optional<std::string> condition = LocalFilterWriter(catalog, joins, target, join_alias, pred).write();
  if (joins.empty()) return condition;
  // The one-row subquery gives the JOIN or LEFT JOIN text a left side to attach to. If the joins
  // did all the filtering, the condition is "1" and the surviving row makes EXISTS true.
  return fmt::format("EXISTS (SELECT 1 FROM (SELECT 1) AS {0}_one\n{1}  WHERE {2})", join_alias, joins,
                     condition.value_or("1"));
}

}  // namespace local_filters_detail

using namespace local_filters_detail;

// Decides by shape alone and builds no SQL. A mixed list membership is not accepted here, because
// its left side is an expression and not a bare graph value; callers recognise it through
// mixed_list_membership or tested_property.
bool local_filter_accepts(const ResolvedIRPredicate& pred, bool node_context) {
  const PropOp op = pred.op;
  const ql::PrimV* constant = const_of(pred.rhs);
  const std::optional<PrimKind> kind = constant ? std::optional(ql::prim_kind(*constant)) : std::nullopt;
  const auto rhs_kind = pred.rhs ? std::optional(pred.rhs->kind()) : std::nullopt;
  if (const auto* expr = pred.rhs ? std::get_if<ResolvedPredAccess::Expr>(&pred.rhs->node) : nullptr) {
    // A computed operand must be renderable without reading variables, graph values or patterns,
    // whatever the operator.
    std::size_t depth = 0;
    if (!is_local_scalar(*expr->expr, depth)) return false;
  }
  // An absent operand makes both optionals empty, which compare unequal to each kind, so a
  // comparison without a right side is refused.
  const bool scalar_rhs = rhs_kind == engine::ir::PredAccessKind::Expr ||
                          rhs_kind == engine::ir::PredAccessKind::RowField ||
                          rhs_kind == engine::ir::PredAccessKind::BindCol || (kind && !is_list_kind(*kind));
  // IN needs a constant list and a comparison needs a scalar. Operators outside these two groups
  // pass, and callers that cannot take text operators exclude them first.
  const auto binary_ok = [&] {
    if (op == PropOp::In) return kind && is_list_kind(*kind);
    if (is_comparison(op)) return scalar_rhs;
    return true;
  };
  const auto& lhs = pred.lhs;
  if (std::holds_alternative<ResolvedPredAccess::Prop>(lhs.node)) {
    if (is_comparison(op) && kind == PrimKind::BoolV && op != PropOp::Eq && op != PropOp::Ne) return false;
    return binary_ok();
  }
  // Labels belong to nodes. Comparisons are limited to = and <> with a constant boolean or null,
  // matching what label_filter can write.
  if (std::holds_alternative<ResolvedPredAccess::Label>(lhs.node)) {
    if (!node_context) return false;
    if (op == PropOp::Eq || op == PropOp::Ne) return kind == PrimKind::BoolV || kind == PrimKind::NullV;
    return !is_comparison(op) && op != PropOp::In && !is_string_op(op);
  }
  switch (selector_kind(lhs).value_or(GraphSelectorKind::Prop)) {
    case GraphSelectorKind::NodeId: return node_context && !is_string_op(op) && binary_ok();
    case GraphSelectorKind::EdgeId: return !node_context && !is_string_op(op) && binary_ok();
    case GraphSelectorKind::EdgeType:
      if (node_context) return false;
      // Narrower than the general rule for IN: type_filter looks each item up as a type name, so
      // only a text list will do.
      if (op == PropOp::In) return kind == PrimKind::StringListV;
      return binary_ok();
    default: return false;
  }
}

// Not the complement of local_filter_may_fail: an operand read from a bound column or a row field
// satisfies neither, so do not replace one with the negation of the other.
bool local_filter_cannot_fail(const ResolvedIRPredicate& pred) {
  return !pred.rhs || std::holds_alternative<ResolvedPredAccess::Const>(pred.rhs->node);
}

bool local_filter_may_fail(const ResolvedIRPredicate& pred) {
  const auto* expr = pred.rhs ? std::get_if<ResolvedPredAccess::Expr>(&pred.rhs->node) : nullptr;
  return expr != nullptr && value_may_fail(*expr->expr);
}

// Appends the joins to out and returns what remains for WHERE. Both must be used: a filter whose
// test sits in its join returns no condition.
std::optional<std::string> local_filter_sql(const ReadCatalog& catalog, std::string& out,
                                            const LocalFilterTarget& target, std::string_view join_alias,
                                            const ResolvedIRPredicate& pred) {
  return LocalFilterWriter(catalog, out, target, join_alias, pred).write();
}

// Filters from kMaxJoinedLocalFilters on move into an EXISTS and leave out untouched. They then
// add no table to the outer join, where SQLite allows at most 64.
std::optional<std::string> local_filter_at_sql(const ReadCatalog& catalog, std::string& out,
                                               const LocalFilterTarget& target, std::string_view join_alias,
                                               const ResolvedIRPredicate& pred, std::size_t position) {
  if (position < kMaxJoinedLocalFilters) return local_filter_sql(catalog, out, target, join_alias, pred);
  return local_filter_exists_sql(catalog, target, join_alias, pred);
}

// For places that can take a condition but no joins. A property test becomes a standalone read of
// its one row, and everything else goes through the general EXISTS.
std::optional<std::string> local_filter_condition_sql(const ReadCatalog& catalog, const LocalFilterTarget& target,
                                                      std::string_view join_alias, const ResolvedIRPredicate& pred) {
  if (joins_one_property_row(pred)) {
    std::string row;
    std::optional<std::string> condition = LocalFilterWriter(catalog, row, target, join_alias, pred, true).write();
    // The writer adds no row when it can answer early, such as "0" for a comparison with null, and
    // that answer stands by itself.
    if (row.empty()) return condition;
    return fmt::format("EXISTS (SELECT 1\n{}{})", row, condition ? fmt::format("  AND ({})", *condition) : "");
  }
  return local_filter_exists_sql(catalog, target, join_alias, pred);
}

// Renders a scalar operand. Null is reported by a flag besides its text, so that callers can
// answer "0" at once and not write a comparison with NULL. Booleans take their stored form, so
// they can equal a stored value directly.
LocalRhs local_rhs_sql(const ResolvedPredAccess& rhs) {
  return std::visit(
      types::Overload{
          [](const ResolvedPredAccess::Const& c) -> LocalRhs {
            return std::visit(
                types::Overload{
                    [](ql::NullV) { return LocalRhs{"NULL", true}; },
                    [](bool b) { return LocalRhs{stored_bool_literal(b), false}; },
                    [](std::int64_t i) { return LocalRhs{std::to_string(i), false}; },
                    [](double d) { return LocalRhs{local_float_text(d), false}; },
                    [](const std::string& s) { return LocalRhs{sql_quote_string(s), false}; },
                    [](const auto&) -> LocalRhs { fail_expectation("scalar RHS expected for local comparison"); },
                },
                c.value);
          },
          [](const ResolvedPredAccess::BindCol& b) { return LocalRhs{"b." + quote_ident(b.name), false}; },
          [](const ResolvedPredAccess::RowField& f) { return LocalRhs{binds_col_ref_sql(f.alias, f.field), false}; },
          [](const ResolvedPredAccess::Expr& e) { return LocalRhs{expr_sql_local_scalar(*e.expr), false}; },
          [](const ResolvedPredAccess::Prop&) -> LocalRhs {
            fail_expectation("RHS property access not supported in local filters yet");
          },
          [](const ResolvedPredAccess::Label&) -> LocalRhs {
            fail_expectation("RHS label test not supported in local filters (not a scalar RHS)");
          },
      },
      rhs.node);
}

// An empty list gives "()", which callers must check for, as id_filter does.
std::string local_in_list_sql(const ql::PrimV& list) { return "(" + in_list_items(list) + ")"; }

// Recognises "property IN [constants] = true" and splits the list by kind into one IN predicate
// each: [1, 'a', null, 2.5] gives [1], [2.5] and ['a']. The parts are alternatives, so a caller
// must join them with OR.
std::optional<std::vector<ResolvedIRPredicate>> mixed_list_membership(const ResolvedIRPredicate& pred) {
  const ql::PrimV* truth = const_of(pred.rhs);
  const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&pred.lhs.node);
  if (pred.op != PropOp::Eq || truth == nullptr || *truth != ql::PrimV(true) || expr == nullptr) return std::nullopt;
  const auto* in = expr->expr->get_if<ResolvedIRExpr::Binary>();
  if (in == nullptr || in->op != engine::ir::IRBinOp::In) return std::nullopt;
  const auto* graph = in->left->get_if<ResolvedIRExpr::Graph>();
  const auto* prop = graph ? std::get_if<engine::ir::ResolvedGraphSelector::Prop>(&graph->selector.node) : nullptr;
  const auto* list = in->right->get_if<ResolvedIRExpr::List>();
  if (prop == nullptr || list == nullptr) return std::nullopt;
  std::vector<bool> bools;
  std::vector<std::int64_t> integers;
  std::vector<double> floats;
  std::vector<std::string> texts;
  for (const auto& item : list->items) {
    const auto* constant = item->get_if<ResolvedIRExpr::Const>();
    if (constant == nullptr) return std::nullopt;
    // Null is accepted but not kept. It can only turn a failed membership from false to null, and
    // neither equals true, so dropping it leaves the passing rows the same.
    const bool scalar = std::visit(types::Overload{
                                       [](ql::NullV) { return true; },
                                       [&](bool b) {
                                         bools.push_back(b);
                                         return true;
                                       },
                                       [&](std::int64_t i) {
                                         integers.push_back(i);
                                         return true;
                                       },
                                       [&](double d) {
                                         floats.push_back(d);
                                         return true;
                                       },
                                       [&](const std::string& s) {
                                         texts.push_back(s);
                                         return true;
                                       },
                                       [](const auto&) { return false; },
                                   },
                                   constant->value);
    if (!scalar) return std::nullopt;
  }
  std::vector<ResolvedIRPredicate> parts;
  // Moves the items out of their vector, so each vector may be added only once. Empty kinds are
  // skipped, which keeps empty lists out of the parts.
  const auto add = [&](auto& items) {
    if (items.empty()) return;
    parts.push_back(ResolvedIRPredicate{ResolvedPredAccess::Prop{prop->kind, prop->var, prop->key}, PropOp::In,
                                        ResolvedPredAccess::Const{ql::PrimV(std::move(items))}});
  };
  add(bools);
  add(integers);
  add(floats);
  add(texts);
  // An empty list, or one of nulls only, is not reported as a membership. A returned vector
  // therefore has at least one part, and callers may use front().
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Returns a copy, since the parts of a mixed membership are gone when this returns.
std::optional<ResolvedPredAccess::Prop> tested_property(const ResolvedIRPredicate& pred) {
  if (const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&pred.lhs.node)) return *prop;
  const auto parts = mixed_list_membership(pred);
  if (parts) return std::get<ResolvedPredAccess::Prop>(parts->front().lhs.node);
  return std::nullopt;
}

// Prefers an index the catalog lists for this very key, then the general 12-character index of
// node properties, and otherwise gives no hint. INDEXED BY is binding: SQLite rejects the
// statement if it cannot use the index. A caller that gets txt12 must therefore also test
// substr(value, 1, 12).
TextIndexHint text_eq_index_hint(const ReadCatalog& catalog, std::string_view property_table, std::string_view key,
                                 bool leading_space) {
  const std::string_view s = leading_space ? " " : "";
  const bool node = property_table == "node_property";
  if (node || property_table == "edge_property") {
    if (const auto key_id = catalog.key_id(key)) {
      if (auto index = catalog.text_index_name(node ? "np_txt_full_eq" : "ep_txt_full_eq", *key_id))
        return TextIndexHint{fmt::format("{}INDEXED BY {}", s, quote_ident(*index)), true, false};
    }
  }
  if (node) return TextIndexHint{fmt::format("{}INDEXED BY idx_np_key_txt12", s), false, true};
  return {};
}

}  // namespace zarn::sql::read
