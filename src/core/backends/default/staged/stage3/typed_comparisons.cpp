/*
 * Turns comparisons of a property with a constant into SQL tests on the property row, each scored
 * by how far it should narrow the search. A filter is first split into its AND conjuncts, then
 * each conjunct on the wanted variable is matched against the supported operators and its key is
 * looked up in the block's ids. Conjuncts that fit no form are left out, so the result may be
 * weaker than the filter and cannot replace it.
 */
#include "core/backends/default/staged/stage3/typed_comparisons.h"

#include <optional>
#include <variant>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/stored_value_tests.h"
#include "types/float_text.h"

namespace zarn::staged {

namespace typed_comparisons_detail {

using engine::ir::PropOp;
using engine::ir::ResolvedIRPredicate;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;

constexpr std::string_view kRow = "np";

// std::to_string would print a double with six decimals and turn 1e-9 into 0.000000, so doubles
// take their own route.
std::optional<std::string> number_literal_of(const ql::PrimV& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* f = std::get_if<double>(&value)) return types::float_sql_literal(*f);
  return std::nullopt;
}

std::optional<std::string> string_literal_of(const ql::PrimV& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return sql::sql_quote_string(*s);
  return std::nullopt;
}

// Counts UTF-8 characters by skipping continuation bytes, which have the form 10xxxxxx: "é" is the
// bytes C3 A9 and counts once.
std::size_t character_count(const std::string& text) {
  std::size_t count = 0;
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::string text_match(const std::string& text, sql::StringPredicate kind) {
  return sql::text_match_sql(sql::value_col(kRow), text, kind);
}

// The text test comes first in each text comparison, so a stored value of another type does not
// match.
std::string text_and(std::initializer_list<std::string> parts) {
  std::string out = sql::value_is_text_sql(kRow);
  for (const std::string& part : parts) out += " AND " + part;
  return out;
}

std::optional<TypedComparison> comparison_of(PropOp op, const ql::PrimV& value, std::int64_t key_id, bool indexed) {
  const auto number = number_literal_of(value);
  const auto text = string_literal_of(value);
  // Dereferences number, so it may be called only where number is known to be set.
  const auto numeric = [&](std::string_view sql_op) {
    return sql::numeric_value_cmp_sql(kRow, sql_op, "CAST(" + *number + " AS NUMERIC)");
  };
  switch (op) {
    case PropOp::Eq:
      if (number) return TypedComparison{key_id, numeric("="), 1000, false, true};
      if (!text) return std::nullopt;
      if (indexed) return TypedComparison{key_id, text_and({sql::text_value_eq_sql(kRow, *text)}), 975, true, true};
      // Equality already implies the prefix test, which adds a condition on the first 12
      // characters for keys without the full index. The full test must stay, since "abcdefghijklX"
      // and "abcdefghijklY" share that prefix.
      return TypedComparison{
          key_id, text_and({sql::text_prefix12_eq_sql(kRow, *text), sql::text_value_eq_sql(kRow, *text)}), 950, true,
          true};
    case PropOp::In: {
      const auto* list = std::get_if<std::vector<std::string>>(&value);
      // An empty list, or a list of anything but texts, gives no comparison.
      if (list == nullptr || list->empty()) return std::nullopt;
      std::string quoted;
      std::string prefixes;
      for (const std::string& item : *list) {
        quoted += (quoted.empty() ? "" : ", ") + sql::sql_quote_string(item);
        // SQL cuts the prefix, so the 12 counts characters and a multi-byte one is not split.
        // Items sharing a prefix merely repeat it in the list.
        prefixes += (prefixes.empty() ? "" : ", ") + ("substr(" + sql::sql_quote_string(item) + ",1,12)");
      }
      const std::string in = sql::text_value_in_sql(kRow, "(" + quoted + ")");
      if (indexed) return TypedComparison{key_id, text_and({in}), 925, true, true};
      return TypedComparison{key_id, text_and({sql::text_prefix12_sql(kRow) + " IN (" + prefixes + ")", in}), 900,
                             true, true};
    }
    case PropOp::Lt: return number ? std::optional(TypedComparison{key_id, numeric("<"), 800, false, true}) : std::nullopt;
    case PropOp::Lte: return number ? std::optional(TypedComparison{key_id, numeric("<="), 800, false, true}) : std::nullopt;
    case PropOp::Gt: return number ? std::optional(TypedComparison{key_id, numeric(">"), 800, false, true}) : std::nullopt;
    case PropOp::Gte: return number ? std::optional(TypedComparison{key_id, numeric(">="), 800, false, true}) : std::nullopt;
    case PropOp::StartsWith: {
      if (!text) return std::nullopt;
      const std::string starts = text_match(*text, sql::StringPredicate::StartsWith);
      // With 12 or more characters, each match has the same first 12 as the search text. A shorter
      // text must skip the prefix test: 'Al' would be compared with the longer prefix 'Alexander'
      // and lose a true match. Six times "é" is 12 bytes but only 6 characters, hence the
      // character count.
      if (character_count(std::get<std::string>(value)) >= 12) {
        return TypedComparison{key_id, text_and({sql::text_prefix12_eq_sql(kRow, *text), starts}), 700, true, true};
      }
      return TypedComparison{key_id, text_and({starts}), 250, true, false};
    }
    case PropOp::EndsWith:
      if (!text) return std::nullopt;
      return TypedComparison{key_id, text_and({text_match(*text, sql::StringPredicate::EndsWith)}), 50, true, false};
    case PropOp::Contains:
      if (!text) return std::nullopt;
      return TypedComparison{key_id, text_and({text_match(*text, sql::StringPredicate::Contains)}), 25, true, false};
    default: return std::nullopt;
  }
}

}  // namespace typed_comparisons_detail

// The pointers lead into the filter, which must outlive the result.
std::vector<const engine::ir::ResolvedIRPredicate*> split_and_conjuncts(const engine::ir::ResolvedWhereIR& filter) {
  using engine::ir::ResolvedWhereIR;
  std::vector<const engine::ir::ResolvedIRPredicate*> preds;
  std::vector<const ResolvedWhereIR*> pending{&filter};
  while (!pending.empty()) {
    const ResolvedWhereIR* node = pending.back();
    pending.pop_back();
    if (const auto* pred = node->get_if<ResolvedWhereIR::Pred>()) {
      preds.push_back(&pred->value);
    } else if (const auto* all = node->get_if<ResolvedWhereIR::And>()) {
      // Pushing in reverse makes the stack pop in written order. For (a AND b) AND c, c is pushed
      // first and the inner AND is popped next, which pushes b then a, so the result is a, b, c.
      for (auto child = all->value.rbegin(); child != all->value.rend(); ++child) pending.push_back(&**child);
    }
  }
  return preds;
}

// The property must stand on the left and the constant on the right; the mirrored form gives none.
std::optional<TypedComparison> typed_prop_comparison(const BlockIds& ids, const engine::ir::ResolvedIRPredicate& pred) {
  using namespace typed_comparisons_detail;
  const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&pred.lhs.node);
  if (prop == nullptr || !pred.rhs) return std::nullopt;
  const auto* constant = std::get_if<ResolvedPredAccess::Const>(&pred.rhs->node);
  const auto key = ids.key_ids.find(prop->key);
  if (constant == nullptr || key == ids.key_ids.end()) return std::nullopt;
  std::optional<TypedComparison> comparison =
      comparison_of(pred.op, constant->value, key->second, ids.np_text_indexes.contains(key->second));
  // No stored property row carries a key without a dictionary row.
  if (comparison && key->second == backend::catalog::kMissingId) {
    // This replaces the score and flags too, so even a CONTAINS becomes an anchor and outranks all
    // other scores. An operator that gave no comparison still gives none.
    comparison = TypedComparison{key->second, "0", 2000, true, true};
  }
  return comparison;
}

std::vector<TypedComparison> typed_prop_comparisons(const BlockIds& ids, engine::ir::VarKind kind,
                                                    engine::ir::Slot slot, const engine::ir::ResolvedWhereIR& filter) {
  using namespace typed_comparisons_detail;
  std::vector<TypedComparison> out;
  for (const ResolvedIRPredicate* pred : split_and_conjuncts(filter)) {
    const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&pred->lhs.node);
    // Kind and slot must both match, so conjuncts on other variables drop out here.
    if (prop == nullptr || prop->kind != kind || prop->var != slot) continue;
    if (auto comparison = typed_prop_comparison(ids, *pred)) out.push_back(std::move(*comparison));
  }
  return out;
}

}  // namespace zarn::staged
