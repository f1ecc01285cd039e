/*
 * Writes the table n<v>f, the ids of n<v> that pass the node's own filter. The filter is first
 * brought to a normal form of ORed conjunctions. When that is one conjunction over one property
 * key with constant operands, collect_key_slots sorts its predicates by role, and keyed_join and
 * then keyed_seek try to write a read of that key. Both return nothing for a mix of roles or types
 * they cannot write, and general_union then takes the whole normal form. The slots hold pointers
 * into the normal form, so it has to outlive them.
 */
#include "core/backends/default/sql/read/node_filter_cte.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/prop_op_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/match_ctes.h"
#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/engine/ir/filter_merge.h"

namespace zarn::sql::read {

namespace node_filter_cte_detail {

using engine::ir::PropOp;
using engine::ir::ResolvedIRPredicate;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;
using ql::PrimKind;

// One predicate of the single branch, by the role it plays in a key range.
struct KeySlot {
  // Null marks a free slot; kind and op() mean something just when it is set.
  const ResolvedIRPredicate* pred = nullptr;
  std::string sql;  // the right operand (a value list for `in`)
  PrimKind kind = PrimKind::NullV;
  explicit operator bool() const { return pred != nullptr; }
  bool is(PrimKind k) const { return pred != nullptr && kind == k; }
  bool number() const { return is(PrimKind::IntV) || is(PrimKind::FloatV); }
  std::string_view op() const { return prop_op_sql(pred->op); }
};

// At most one predicate per role, all on the property named by key.
struct KeySlots {
  std::string key;
  KeySlot eq, in, lower, upper;
};

using Branches = std::vector<engine::ir::Conjunction<engine::ir::ResolvedVar>>;

// The slots of a single-branch filter on one key of the node, every right
// operand a constant; nothing when the filter has another shape. The slots
// point into dnf.
std::optional<KeySlots> collect_key_slots(const engine::ir::NodeBinding& node, const Branches& dnf) {
  // An OR that leaves two branches goes to the union, and so does an empty conjunction, which has
  // no key to start from.
  if (dnf.size() != 1 || dnf.front().empty()) return std::nullopt;
  KeySlots slots;
  for (const ResolvedIRPredicate& pred : dnf.front()) {
    const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&pred.lhs.node);
    if (prop == nullptr || prop->kind != engine::ir::VarKind::Node || prop->var != node.slot) return std::nullopt;
    if (slots.key.empty()) slots.key = prop->key;
    if (prop->key != slots.key) return std::nullopt;
    // A predicate without a right operand ends here too, as does one comparing with another
    // property: the SQL of a slot must be a constant.
    const auto* constant = pred.rhs ? std::get_if<ResolvedPredAccess::Const>(&pred.rhs->node) : nullptr;
    if (constant == nullptr) return std::nullopt;
    const PrimKind kind = ql::prim_kind(constant->value);
    KeySlot* slot = nullptr;
    switch (pred.op) {
      case PropOp::Eq: slot = &slots.eq; break;
      case PropOp::In: slot = &slots.in; break;
      case PropOp::Gt:
      case PropOp::Gte: slot = &slots.lower; break;
      case PropOp::Lt:
      case PropOp::Lte: slot = &slots.upper; break;
      default: return std::nullopt;
    }
    // A second predicate in the same role, such as age > 1 AND age >= 3, has no slot left, so the
    // filter takes the general form instead of losing one of the two tests.
    if (*slot) return std::nullopt;
    // Relies on the order of PrimKind, where the list kinds start at BoolListV. A list goes with
    // IN and a scalar with the other operators; a null constant fits neither.
    const bool list = kind >= PrimKind::BoolListV;
    if (kind == PrimKind::NullV || list != (pred.op == PropOp::In)) return std::nullopt;
    *slot = KeySlot{&pred, list ? local_in_list_sql(constant->value) : local_rhs_sql(*pred.rhs).sql, kind};
    // Replaces the operand just written by the set form for booleans, which are stored as blobs
    // and not as numbers.
    if (list && ql::prim_kind(constant->value) == PrimKind::BoolListV)
      slot->sql = bool_set_sql(std::get<std::vector<bool>>(constant->value));
  }
  if (slots.in && slots.in.sql == "()") return std::nullopt;  // the general form writes the empty IN as false
  return slots;
}

std::string limit_line(bool limit_here, std::int64_t count) {
  return limit_here ? fmt::format("  LIMIT {}\n", count) : "";
}

// Strategy 1: the node's ids joined to one index range of the key.
std::optional<std::string> keyed_join(const ReadCatalog& catalog, const engine::ir::NodeBinding& node,
                                      const KeySlots& s, bool limit_here, std::int64_t count) {
  // The ranges written below are guarded as text or as numbers, while booleans are stored as
  // blobs; keyed_seek takes them.
  if (s.eq.is(PrimKind::BoolV) || s.in.is(PrimKind::BoolListV)) return std::nullopt;
  const bool eq_text = s.eq.is(PrimKind::StringV), eq_num = s.eq.number();
  const bool in_text = s.in.is(PrimKind::StringListV);
  const bool lower_text = s.lower.is(PrimKind::StringV), upper_text = s.upper.is(PrimKind::StringV);
  const bool num_bound = s.lower.number() || s.upper.number();
  const bool text_range = (lower_text || upper_text) && !num_bound;
  // Traced on bounds: age >= 1 AND age < 9 has a numeric lower bound and no text upper one, so it
  // proceeds. A lower bound of 5 with an upper bound of 'x' fails both halves. A numeric IN alone
  // also fails, since no term of the first half holds, and falls to keyed_seek.
  const bool proceed = ((!num_bound || lower_text) && (eq_num || in_text || eq_text || text_range)) ||
                       ((num_bound && !lower_text) && (eq_num || in_text || eq_text || !upper_text));
  if (!proceed) return std::nullopt;

  const std::string k = key_id_sql(catalog, s.key);
  const std::string value = "node_property.value";
  std::string inner;
  if (eq_text || in_text) {
    if (s.lower || s.upper || (eq_text && s.in)) return std::nullopt;
    const TextIndexHint hint = text_eq_index_hint(catalog, "node_property", s.key, false);
    inner = fmt::format("SELECT node_id FROM node_property {} WHERE key_id = {} AND typeof({}) = 'text'", hint.text,
                        k, value);
    if (eq_text) {
      // The prefix test gives an index on the first 12 characters something to match, and the full
      // comparison after it decides. For 'Alexandria Bay' the prefix is 'Alexandria B', which
      // 'Alexandria Beach' shares. With a full-equality index the prefix test is left out.
      if (!hint.full_eq) inner += fmt::format(" AND substr({0},1,12) = substr({1},1,12)", value, s.eq.sql);
      inner += fmt::format(" AND {} = {}", value, s.eq.sql);
    } else {
      if (!hint.full_eq) {
        std::string prefixes;
        // The prefixes come from the constant's items, because the slot's SQL is already one
        // finished list.
        for (const std::string& item : std::get<std::vector<std::string>>(
                 std::get<ResolvedPredAccess::Const>(s.in.pred->rhs->node).value)) {
          prefixes += (prefixes.empty() ? "" : ", ") + fmt::format("substr({},1,12)", sql_quote_string(item));
        }
        inner += fmt::format(" AND substr({},1,12) IN ({})", value, prefixes);
      }
      inner += fmt::format(" AND {} IN {}", value, s.in.sql);
    }
  } else if (text_range) {
    if (s.eq || s.in) return std::nullopt;
    // No forced index: a range drives the read only where the node does.
    const bool full_eq = text_eq_index_hint(catalog, "node_property", s.key, false).full_eq;
    inner = fmt::format("SELECT node_id FROM node_property WHERE key_id = {} AND typeof({}) = 'text'", k, value);
    // The prefix comparison is inclusive even for a strict bound. With value > 'abcdefghijklmm',
    // the value 'abcdefghijklmn' passes although both prefixes are 'abcdefghijkl'; a strict prefix
    // test would lose it. The real operator follows on the whole value.
    for (const auto& [slot, prefix_op] : {std::pair{&s.lower, ">="}, std::pair{&s.upper, "<="}}) {
      if (!*slot) continue;
      if (!full_eq)
        inner += " AND " + broad_test_sql(fmt::format("substr({},1,12) {} substr({},1,12)", value, prefix_op, slot->sql));
      inner += " AND " + broad_test_sql(fmt::format("{} {} {}", value, slot->op(), slot->sql));
    }
  } else {
    if (s.in) return std::nullopt;
    // An equality drives through idx_np_key_num; a range only where the node does.
    inner = fmt::format("SELECT node_id FROM node_property{} WHERE key_id = {} AND typeof({}) IN ('integer','real')",
                        s.eq ? " INDEXED BY idx_np_key_num" : "", k, value);
    if (s.eq) inner += fmt::format(" AND {} = {}", value, s.eq.sql);
    for (const KeySlot* slot : {&s.lower, &s.upper})
      if (*slot) inner += " AND " + broad_test_sql(fmt::format("{} {} {}", value, slot->op(), slot->sql));
  }
  // The LIMIT stands outside the join, so ids of the key range that are not candidates in n<v> are
  // dropped before they can use up the count.
  return fmt::format("n{0}f AS (\n  SELECT n{0}.node_id\n  FROM n{0}\n  JOIN (\n    {1}\n  ) np ON np.node_id = n{0}.node_id\n{2})\n",
                     node.slot, inner, limit_line(limit_here, count));
}

// Strategy 2: the key's rows tested one by one. No forced index: SQLite reads
// the row by (node_id, key_id) where the node is reached through a join.
std::optional<std::string> keyed_seek(const ReadCatalog& catalog, const engine::ir::NodeBinding& node,
                                      const KeySlots& s, bool limit_here, std::int64_t count) {
  // With keyed_join ahead of it, this form serves a boolean equality and a boolean or numeric IN
  // list. The conditions follow the key test inside the inner SELECT, one typeof guard per stored
  // type.
  std::string conditions;
  if (s.eq) {
    if (s.in || s.lower || s.upper) return std::nullopt;
    if (s.eq.number()) {
      conditions = fmt::format("      AND typeof(value) IN ('integer','real') AND value = {}\n", s.eq.sql);
    } else if (s.eq.is(PrimKind::BoolV)) {
      conditions = fmt::format("      AND typeof(value) = 'blob' AND {}\n", broad_test_sql("value = " + s.eq.sql));
    } else {
      conditions = fmt::format("      AND typeof(value) = 'text' AND value = {}\n", s.eq.sql);
    }
  } else if (s.in) {
    if (s.lower || s.upper) return std::nullopt;
    const std::string_view guard = s.in.is(PrimKind::BoolListV)     ? "typeof(value) = 'blob'"
                                   : s.in.is(PrimKind::StringListV) ? "typeof(value) = 'text'"
                                                                    : "typeof(value) IN ('integer','real')";
    conditions = fmt::format("      AND {} AND {}\n", guard, broad_test_sql(fmt::format("value IN {}", s.in.sql)));
  } else {
    const bool text = s.lower.is(PrimKind::StringV) || s.upper.is(PrimKind::StringV);
    // Text and number bounds on one key would need two guards that exclude each other; the union
    // writes them as separate local filters.
    if (text && (s.lower.number() || s.upper.number())) return std::nullopt;
    if (text) conditions = "      AND typeof(value) = 'text'\n";
    for (const KeySlot* slot : {&s.lower, &s.upper}) {
      if (!*slot) continue;
      const std::string test = broad_test_sql(fmt::format("value {} {}", slot->op(), slot->sql));
      conditions += text ? fmt::format("      AND {}\n", test)
                         : fmt::format("      AND typeof(value) IN ('integer','real') AND {}\n", test);
    }
  }
  return fmt::format(
      "n{0}f AS (\n  SELECT cand.node_id\n  FROM (\n    SELECT node_id\n    FROM node_property\n    WHERE key_id = "
      "{1}\n{2}  ) AS cand\n  JOIN n{0} ON n{0}.node_id = cand.node_id\n{3})\n",
      node.slot, key_id_sql(catalog, s.key), conditions, limit_line(limit_here, count));
}

// Strategy 3: one SELECT per branch of the normal form, joined by UNION.
std::string general_union(const ReadCatalog& catalog, const engine::ir::NodeBinding& node, const Branches& dnf,
                          bool limit_here, std::int64_t count) {
  // For node 3 the target reads the candidates from n3 and its properties from node_property
  // through node_id.
  const Slot v = node.slot;
  const LocalFilterTarget target{fmt::format("n{}", v), "node_id", "node_property", "node_id"};
  std::string out = fmt::format("n{}f AS (\n", v);
  for (std::size_t b = 0; b < dnf.size(); ++b) {
    // UNION also removes duplicates: a node that passes both sides of age > 60 OR city = 'Oslo'
    // appears once in n<v>f, so it is not joined twice later.
    if (b > 0) out += "  UNION\n";
    out += fmt::format("  SELECT n{0}.node_id\n  FROM n{0}\n", v);
    std::vector<std::string> conditions;
    for (std::size_t i = 0; i < dnf[b].size(); ++i) {
      // The alias is built from slot, branch and position, as in np3_0_1. The underscores keep
      // slot 1, branch 11 apart from slot 11, branch 1. Conditions are held back until the branch
      // is done, so that text the call appends to out stands between FROM and WHERE.
      if (auto condition = local_filter_at_sql(catalog, out, target, fmt::format("np{}_{}_{}", v, b, i), dnf[b][i], i))
        conditions.push_back(std::move(*condition));
    }
    // A branch without conditions gets no WHERE and passes the whole of n<v>, as an empty AND
    // should.
    if (!conditions.empty()) out += fmt::format("  WHERE {}\n", fmt::join(conditions, " AND "));
  }
  // No branch at all (an empty OR) passes nothing.
  if (dnf.empty()) out += fmt::format("  SELECT n{0}.node_id\n  FROM n{0}\n  WHERE 0\n", v);
  // After a compound SELECT the LIMIT applies to the united rows, not to the last branch.
  return out + limit_line(limit_here, count) + ")\n";
}

}  // namespace node_filter_cte_detail

using namespace node_filter_cte_detail;

// The strategies return nothing before they touch out, so a refused one leaves no partial text
// behind and the next can be tried. The text ends without a comma; separating it from the next
// table is the caller's part.
void emit_node_filter_cte(const ReadCatalog& catalog, std::string& out, const engine::ir::NodeBinding& node,
                          bool limit_here, std::int64_t count) {
  if (!node.filter) return;
  if (filter_has_complex_leaf(*node.filter)) fail_expectation("node filter table over a filter with NOT");
  const Branches dnf = engine::ir::to_dnf(*node.filter);
  if (const auto slots = collect_key_slots(node, dnf)) {
    if (auto text = keyed_join(catalog, node, *slots, limit_here, count)) {
      out += *text;
      return;
    }
    if (auto text = keyed_seek(catalog, node, *slots, limit_here, count)) {
      out += *text;
      return;
    }
  }
  out += general_union(catalog, node, dnf, limit_here, count);
}

}  // namespace zarn::sql::read
