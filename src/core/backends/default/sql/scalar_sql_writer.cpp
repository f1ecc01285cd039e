/*
 * Turns an IR expression tree into one SQL expression by recursion, with hooks that each kind of
 * query overrides for its own variables. sql() is the entry for every node: it guards the depth,
 * opens an operand frame, lets dispatch() write the node's form, and then binds the operands
 * collected in that frame. operand_sql() renders a child and leaves either its text or a
 * placeholder in the parent's form. The frame stack and the depth counter are shared by the whole
 * recursion, so a child must be rendered while its parent's frame is open. The settings in route_
 * choose between spellings and supply the refusal messages.
 */
#include "core/backends/default/sql/scalar_sql_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/json_constructors.h"
#include "core/backends/default/sql/list_functions.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/scalar_call_sql.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/sql/temporal_calls.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/range_size.h"
#include "types/sql_literal.h"

namespace zarn::sql {

namespace scalar_writer_detail {

using engine::ir::IRBinOp;
using engine::ir::IRExprKind;

// A literal of the syntax tree as the value the stored model gives it.
types::PropertyValue prim_property_value(const ql::PrimV& constant) {
  // A stored list holds optional items, while a literal list has a value in every place, so every
  // optional built here is filled. An empty literal keeps its item type and becomes an empty list
  // of that type.
  const auto list_of = [](const auto& items) {
    using Item = typename std::remove_cvref_t<decltype(items)>::value_type;
    std::vector<std::optional<Item>> out(items.begin(), items.end());
    return types::PropertyValue(types::Box<types::ListValue>(types::ListValue{std::move(out)}));
  };
  return std::visit(
      [&](const auto& value) -> types::PropertyValue {
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ql::NullV>) {
          return types::PropertyValue();
        } else if constexpr (std::is_same_v<T, std::vector<bool>> ||
                             std::is_same_v<T, std::vector<std::int64_t>> ||
                             std::is_same_v<T, std::vector<double>> ||
                             std::is_same_v<T, std::vector<std::string>>) {
          return list_of(value);
        } else {
          return types::PropertyValue(value);
        }
      },
      constant);
}

std::string property_literal_sql(const types::PropertyValue& value) {
  return result_expect(types::property_value_sql_literal(value), "canonical PropertyValue should encode");
}

// One call: the argument's SQL is written once, so nested size() calls
// stay linear in size.
std::string size_sql(std::string_view x) {
  return cypher_size_sql(checked_argument_sql(x, "list or string", "size() argument"));
}

// The number of values of a range() whose bounds are integer literals.
template <class Range>
std::optional<std::uint64_t> constant_range_count(const Range& range) {
  // Gives a value only for a literal that is a 64-bit integer. A variable, a computed bound or a
  // float literal gives nothing, and the whole range then counts as not constant.
  const auto integer = [](const auto& bound) -> std::optional<std::int64_t> {
    const auto* constant = bound.template get_if<typename std::remove_cvref_t<decltype(bound)>::Const>();
    const auto* value = constant != nullptr ? std::get_if<std::int64_t>(&constant->value) : nullptr;
    return value != nullptr ? std::optional<std::int64_t>(*value) : std::nullopt;
  };
  const auto start = integer(*range.start);
  const auto end = integer(*range.end);
  const auto step = integer(*range.step);
  // A step of 0 has no element count, so it is left to the SQL at run time instead of being
  // counted. For range(1, 10, 3) the values are 1, 4, 7 and 10, so the count is 4.
  if (!start || !end || !step || *step == 0) return std::nullopt;
  return engine::ir::range_element_count(*start, *end, *step);
}

// Translates between two enums that share a name, one of the IR and one of the SQL layer. The last
// case breaks out to the final return so that every path returns a value.
TemporalClock sql_clock(engine::ir::TemporalClock clock) {
  switch (clock) {
    case engine::ir::TemporalClock::Transaction: return TemporalClock::Transaction;
    case engine::ir::TemporalClock::Statement: return TemporalClock::Statement;
    case engine::ir::TemporalClock::Realtime: break;
  }
  return TemporalClock::Realtime;
}

std::string_view duration_unit_name(engine::ir::DurationUnit unit) {
  switch (unit) {
    case engine::ir::DurationUnit::Between: return "between";
    case engine::ir::DurationUnit::Months: return "inMonths";
    case engine::ir::DurationUnit::Days: return "inDays";
    case engine::ir::DurationUnit::Seconds: break;
  }
  return "inSeconds";
}

using UnarySql = std::string (*)(std::string_view);

// The forms whose SQL is a function of their one argument's SQL alone.
constexpr std::pair<IRExprKind, UnarySql> kUnaryForms[] = {
    {IRExprKind::Ceil, [](std::string_view x) { return fmt::format("zarn_cypher_ceil({})", x); }},
    {IRExprKind::Abs,
     [](std::string_view x) {
       return fmt::format("zarn_cypher_abs({})", checked_argument_sql(x, "numeric", "abs() argument"));
     }},
    {IRExprKind::Sqrt, [](std::string_view x) { return fmt::format("zarn_cypher_sqrt({})", x); }},
    {IRExprKind::ToInteger, cypher_to_integer_sql}, {IRExprKind::ToFloat, cypher_to_float_sql},
    {IRExprKind::ToBoolean, cypher_to_boolean_sql}, {IRExprKind::ToString, cypher_to_string_sql},
    {IRExprKind::Lower, lower_sql}, {IRExprKind::Trim, trim_sql},
    {IRExprKind::PathNodes,
     [](std::string_view x) { return json_list_nodes_sql(checked_argument_sql(x, "path", "nodes() argument")); }},
    {IRExprKind::PathRels,
     [](std::string_view x) {
       return json_list_relationships_sql(checked_argument_sql(x, "path", "relationships() argument"));
     }},
    {IRExprKind::Labels,
     [](std::string_view x) { return labels_value_sql(fmt::format("zarn_cypher_labels_node_id({})", x)); }},
    // Over the list's JSON text.
    {IRExprKind::Head,
     [](std::string_view x) {
       // The argument check wraps the value and the JSON conversion wraps the check, so the check
       // sees the value itself and not its JSON text.
       return list_index_sql(value_to_json_text_sql(checked_argument_sql(x, "list", "head() argument")), "0");
     }},
    {IRExprKind::Last,
     [](std::string_view x) {
       // Index -1 counts from the end, so the list's length need not be computed.
       return list_index_sql(value_to_json_text_sql(checked_argument_sql(x, "list", "last() argument")), "-1");
     }},
    {IRExprKind::Reverse,
     [](std::string_view x) {
       return reverse_sql(value_to_json_text_sql(checked_argument_sql(x, "list or string", "reverse() argument")));
     }},
    {IRExprKind::All, [](std::string_view x) { return bool_list_all_sql(value_to_json_text_paren_sql(x)); }},
    {IRExprKind::Any, [](std::string_view x) { return bool_list_any_sql(value_to_json_text_paren_sql(x)); }},
    {IRExprKind::Single, [](std::string_view x) { return bool_list_single_sql(value_to_json_text_paren_sql(x)); }},
};

// A form without an entry in the table fails when it is rendered, not when the program is
// compiled. dispatch() sends every one-argument form that has no branch of its own here, so a new
// one needs an entry in kUnaryForms.
UnarySql unary_form_sql(IRExprKind kind) {
  for (const auto& [form, write] : kUnaryForms)
    if (form == kind) return write;
  fail_expectation(fmt::format("no SQL for the IR form {}", engine::ir::ir_name(kind)));
}

// Whether the value of `expr` may be a node, relationship or path in a form
// without its kind (a payload or a reference): a graph variable's
// reference, an end of a relationship, or a choice among such values.
// Elements and members read from JSON keep their kind already, and stored
// values are never entities.
template <class Expr>
bool may_hold_entity(const Expr& expr, std::size_t& depth) {
  using K = engine::ir::IRExprKind;
  // The counter belongs to the caller and starts at 0 for each question, so this walk is limited
  // separately from the writer's own recursion.
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  switch (expr.kind()) {
    case K::RuntimeNodeRef:
    case K::RuntimeEdgeRef:
    case K::RuntimePathRef:
      return true;
    case K::Call: {
      // Only these two calls return a node. Their id variants, such as StartNodeIdOf, return a
      // plain id and so answer false like other calls.
      const engine::ir::ScalarFunction function = expr.template get_if<typename Expr::Call>()->function;
      return function == engine::ir::ScalarFunction::StartNode || function == engine::ir::ScalarFunction::EndNode;
    }
    case K::IfNull: {
      const auto& pair = *expr.template get_if<typename Expr::IfNull>();
      return may_hold_entity(*pair.first, depth) || may_hold_entity(*pair.second, depth);
    }
    case K::Case: {
      const auto& choice = *expr.template get_if<typename Expr::Case>();
      // Only the results are examined. The test and the WHEN expressions never become the value of
      // the CASE, so an entity there does not matter.
      return may_hold_entity(*choice.else_, depth) ||
             std::any_of(choice.arms.begin(), choice.arms.end(),
                         [&depth](const auto& arm) { return may_hold_entity(*arm.second, depth); });
    }
    default:
      return false;
  }
}

}  // namespace scalar_writer_detail

using namespace scalar_writer_detail;

// The two parts are joined before quoting because they form one identifier: alias n and field age
// name the single column n__age of b.
std::string binds_col_ref_sql(std::string_view alias, std::string_view field) {
  return "b." + quote_ident(fmt::format("{}__{}", alias, field));
}

// The shape of value_expr chooses the SQL, so value_sql must be the rendering of that same
// expression.
template <class V>
std::string property_access_sql(const engine::ir::IRExprT<V>& value_expr, std::string_view value_sql,
                                std::string_view key_sql, std::string_view key_table) {
  using Selector = engine::ir::GraphSelectorT<V>;
  if (const auto* graph = value_expr.template get_if<typename engine::ir::IRExprT<V>::Graph>()) {
    const std::string key_id = key_id_by_name_sql(key_sql, key_table);
    // For a node or relationship id selector, value_sql is the entity's id, and the property can
    // be read from storage by that id and the key's id. Other graph selectors fall through to the
    // dynamic access below.
    if (std::holds_alternative<typename Selector::NodeId>(graph->selector.node))
      return node_property_value_sql(value_sql, key_id);
    if (std::holds_alternative<typename Selector::EdgeId>(graph->selector.node))
      return edge_property_value_sql(value_sql, key_id);
  }
  return dynamic_property_access_sql(value_sql, key_sql, key_table);
}

// Renders one node of the tree. It is called again for every child, directly or through
// operand_sql(), so each level has its own frame and its own depth.
template <class V>
std::string ScalarSqlWriter<V>::sql(const Expr& expr) {
  engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
  check_form(expr);
  operand_frames_.emplace_back();
  // The frame is removed by a destructor because dispatch() and the size check can throw; the
  // stack must match the recursion again when the error leaves this level.
  struct FramePop {
    std::vector<std::vector<std::string>>& frames;
    ~FramePop() { frames.pop_back(); }
  } pop{operand_frames_};
  const std::string form = dispatch(expr);
  // The operands are bound while the frame is still open. The frame's position identifies the
  // placeholders that belong to this level, and the depth in the name, as in __operands_3, keeps
  // it apart from the names used by enclosing expressions.
  std::string out = bind_operands(form, operand_frames_.back(), operand_frames_.size() - 1,
                                  fmt::format("__operands_{}", depth_));
  // The check runs at every level, so an expression that grows too large is stopped at the first
  // subexpression over the limit, before its parents copy the text again. A text of exactly the
  // limit still passes.
  if (out.size() > kMaxScalarSqlBytes)
    throw invalid_query(fmt::format("expression SQL is too large (more than {} bytes)", kMaxScalarSqlBytes));
  return out;
}

// Renders a child for use inside the parent's form. Forms may write an operand several times, and
// a placeholder keeps the child's full text from being repeated at each place.
template <class V>
std::string ScalarSqlWriter<V>::operand_sql(const Expr& expr) {
  // The child is rendered before the parent's frame is looked up. Rendering pushes and pops frames
  // of its own, which may move the stack's storage and would leave an earlier reference dangling.
  std::string text = sql(expr);
  // Without an open frame nobody would bind a placeholder, so the plain text is returned. The same
  // goes for text that may be written repeatedly as it is.
  if (operand_frames_.empty() || operand_is_repeatable(text)) return text;
  std::vector<std::string>& frame = operand_frames_.back();
  frame.push_back(std::move(text));
  return operand_placeholder(operand_frames_.size() - 1, frame.size() - 1);
}

template <class V>
std::string ScalarSqlWriter<V>::row_field_sql(const std::string& alias, const std::string& field) {
  return binds_col_ref_sql(alias, field);
}

// Builds the error and returns it without throwing, so the hooks below can end in a throw
// expression and need no dummy return value.
template <class V>
EngineError ScalarSqlWriter<V>::refusal(std::string_view message) const {
  return internal_error(std::string(message));
}

// The base has no way to reach a variable's row, so it refuses. A writer with runtime references
// overrides this, as ReadScalarWriter does.
template <class V>
std::string ScalarSqlWriter<V>::runtime_ref_sql(engine::ir::IRExprKind, const V&) {
  throw refusal(route_.runtime_ref_refusal);
}

// NaN shares its refusal with the runtime references: a route with a message set for those rejects
// NaN too, and an empty message means that NaN is rendered.
template <class V>
std::string ScalarSqlWriter<V>::runtime_nan_sql() {
  if (!route_.runtime_ref_refusal.empty()) throw refusal(route_.runtime_ref_refusal);
  return tag_byte_literal();
}

template <class V>
std::string ScalarSqlWriter<V>::pattern_count_sql(const engine::ir::IRExistsPatternT<V>&) {
  throw refusal(route_.pattern_count_refusal);
}

template <class V>
std::string ScalarSqlWriter<V>::list_comprehension_sql(const typename Expr::ListComprehension&) {
  throw refusal(route_.list_comprehension_refusal);
}

// The default for a list item or map value. ReadScalarWriter overrides it, so containers must
// render their contents through this hook and not through sql().
template <class V>
std::string ScalarSqlWriter<V>::element_sql(const Expr& item) {
  return computed_element_sql(item);
}

template <class V>
std::string ScalarSqlWriter<V>::const_sql(const ql::PrimV& constant) {
  return types::const_sql_literal(prim_property_value(constant)).text;
}

// route_.coalesce is pasted in front of the parenthesis as it stands, so it has to be a bare SQL
// function name that accepts two arguments.
template <class V>
std::string ScalarSqlWriter<V>::if_null_sql(std::string_view a, std::string_view b) const {
  return fmt::format("{}({}, {})", route_.coalesce, a, b);
}

template <class V>
std::string ScalarSqlWriter<V>::relationship_type_of_value_sql(std::string_view x) {
  return cypher_type_edge_id_sql(x);
}

template <class V>
std::string ScalarSqlWriter<V>::end_node_value_sql(engine::ir::ScalarFunction end, std::string_view id) {
  return scalar_call_sql(end, {std::string(id)});
}

// The three spellings mean the same and differ only in their text. IS NULL and IS NOT NULL give 1
// or 0 and never NULL, so the CASE form needs just two outcomes. For b.c, ParenBlob wraps ((b.c)
// IS NULL) and BoolBlob wraps (b.c) IS NULL.
template <class V>
std::string ScalarSqlWriter<V>::null_test_sql(std::string_view x, bool is_null) const {
  const std::string_view test = is_null ? "IS NULL" : "IS NOT NULL";
  switch (route_.null_test) {
    case NullTestSpelling::CaseBlob:
      return fmt::format("(CASE WHEN ({}) {} THEN {} ELSE {} END)", x, test, stored_bool_literal(true),
                         stored_bool_literal(false));
    case NullTestSpelling::ParenBlob: return bool_blob_sql(fmt::format("(({}) {})", x, test));
    case NullTestSpelling::BoolBlob: break;
  }
  return bool_blob_sql(fmt::format("({}) {}", x, test));
}

// Comparisons, IN and the string predicates produce SQL truth, which bool_blob_sql turns into a
// stored boolean. Arithmetic and Concat are returned without that step, and so are And, Or and
// Xor, whose helpers are used directly. A new operator that yields SQL truth needs the wrapper.
std::string binary_operator_sql(IRBinOp op, std::string_view l, std::string_view r) {
  switch (op) {
    case IRBinOp::Add: return cypher_plus_sql(l, r);
    case IRBinOp::Sub: return cypher_sub_sql(l, r);
    case IRBinOp::Mul: return cypher_mul_sql(l, r);
    case IRBinOp::Div: return cypher_div_sql(l, r);
    case IRBinOp::Mod: return cypher_mod_sql(l, r);
    case IRBinOp::Pow: return cypher_pow_sql(l, r);
    case IRBinOp::Concat: return cypher_concat_sql(l, r);
    case IRBinOp::Eq: return bool_blob_sql(cypher_eq_sql(l, r));
    case IRBinOp::Ne: return bool_blob_sql(cypher_ne_sql(l, r));
    case IRBinOp::Lt: return bool_blob_sql(cypher_ordered_cmp_sql(l, "<", r));
    case IRBinOp::Lte: return bool_blob_sql(cypher_ordered_cmp_sql(l, "<=", r));
    case IRBinOp::Gt: return bool_blob_sql(cypher_ordered_cmp_sql(l, ">", r));
    case IRBinOp::Gte: return bool_blob_sql(cypher_ordered_cmp_sql(l, ">=", r));
    case IRBinOp::In: return bool_blob_sql(cypher_in_list_sql(l, r));
    case IRBinOp::StartsWith: return bool_blob_sql(cypher_string_pred_sql(l, r, StringPredicate::StartsWith));
    case IRBinOp::EndsWith: return bool_blob_sql(cypher_string_pred_sql(l, r, StringPredicate::EndsWith));
    case IRBinOp::Contains: return bool_blob_sql(cypher_string_pred_sql(l, r, StringPredicate::Contains));
    case IRBinOp::And: return cypher_bool_and_sql(l, r);
    case IRBinOp::Or: return cypher_bool_or_sql(l, r);
    case IRBinOp::Xor: break;
  }
  return cypher_bool_xor_sql(l, r);
}

// Returns pointers into the expression tree, valid only as long as the tree, and at least two of
// them.
template <class V>
std::vector<const typename ScalarSqlWriter<V>::Expr*> ScalarSqlWriter<V>::plus_chain_operands(
    const typename Expr::Binary& binary) const {
  // Only the left spine folds: '+' groups left, so a parenthesised right
  // operand ('x' + (1 + 2)) is one addend. Iterative, so a long chain costs
  // no stack.
  std::vector<const Expr*> out{&*binary.right};
  // For ((a + b) + c) + d the list starts with d, the loop adds c and b, and the last push adds a.
  // Reversing it gives a, b, c, d, the order in which the additions have to happen.
  const Expr* left = &*binary.left;
  for (const auto* add = left->template get_if<typename Expr::Binary>();
       add != nullptr && add->op == IRBinOp::Add; add = left->template get_if<typename Expr::Binary>()) {
    out.push_back(&*add->right);
    left = &*add->left;
  }
  out.push_back(left);
  std::reverse(out.begin(), out.end());
  return out;
}

// Renders an operator through operand placeholders and flattens two shapes that would otherwise be
// costly: IN over a short literal list, and a chain of additions.
template <class V>
std::string ScalarSqlWriter<V>::flattened_binary_sql(const typename Expr::Binary& binary) {
  if (binary.op == IRBinOp::In) {
    const auto* list = binary.right->template get_if<typename Expr::List>();
    // With a literal list of 1 up to kMaxInListComparisons items, x is compared with the elements
    // themselves and no list value is built. An empty or longer list takes the general path at the
    // end, where the right side is rendered as one list value.
    if (list != nullptr && !list->items.empty() && list->items.size() <= kMaxInListComparisons) {
      const std::string x = operand_sql(*binary.left);
      std::vector<std::string> elements;
      elements.reserve(list->items.size());
      for (const auto& item : list->items) elements.push_back(operand_sql(*item));
      return bool_blob_sql(cypher_in_values_sql(x, elements));
    }
  }
  if (binary.op == IRBinOp::Add) {
    const auto operands = plus_chain_operands(binary);
    // A chain of three or more becomes one call over all addends, so the nesting does not grow
    // with its length. Two operands use the ordinary binary form. addend_sql() needs the
    // expression beside its SQL because the text does not show whether it may be an entity.
    if (operands.size() > 2) {
      std::vector<std::string> rendered;
      rendered.reserve(operands.size());
      for (const Expr* operand : operands) rendered.push_back(addend_sql(*operand, operand_sql(*operand)));
      return cypher_plus_chain_sql(rendered);
    }
    return binary_operator_sql(binary.op, addend_sql(*binary.left, operand_sql(*binary.left)),
                               addend_sql(*binary.right, operand_sql(*binary.right)));
  }
  return binary_operator_sql(binary.op, operand_sql(*binary.left), operand_sql(*binary.right));
}

template <class V>
std::string ScalarSqlWriter<V>::binary_sql(const typename Expr::Binary& binary) {
  // A route with nest_operators set gets the operands' full SQL nested in place through sql(),
  // with no placeholders, no flattened chains and no expanded IN lists. The entity handling of
  // additions still applies, so both paths have to be kept in step.
  if (!route_.nest_operators) return flattened_binary_sql(binary);
  std::string left = sql(*binary.left);
  std::string right = sql(*binary.right);
  if (binary.op == IRBinOp::Add) {
    left = addend_sql(*binary.left, std::move(left));
    right = addend_sql(*binary.right, std::move(right));
  }
  return binary_operator_sql(binary.op, left, right);
}

// Returns the SQL unchanged unless the tree says the operand may be an entity without its kind.
// Only then is it wrapped, with the route's way of building an entity object from an id.
template <class V>
std::string ScalarSqlWriter<V>::addend_sql(const Expr& operand, std::string rendered) {
  std::size_t depth = 0;
  if (!may_hold_entity(operand, depth)) return rendered;
  return entity_reference_addend_sql(rendered, entity_object_by_id());
}

// SQL's own CASE x WHEN y is not used, because it would compare by SQL equality and not by
// cypher_eq_sql. Each arm becomes a searched WHEN.
template <class V>
std::string ScalarSqlWriter<V>::case_sql(const typename Expr::Case& expr) {
  std::string out = "(CASE";
  std::string test;
  // Rendered once, ahead of the arms, and its text or placeholder is then reused in every WHEN.
  if (expr.test) test = operand_sql(**expr.test);
  for (const auto& [when, then] : expr.arms) {
    const std::string when_sql = operand_sql(*when);
    // Without a test the arm's condition is a stored boolean, so it is converted to an integer and
    // compared with 1; false and NULL both move on to the next arm. With a test the equality
    // itself is the condition.
    const std::string condition = expr.test ? fmt::format("WHEN ({}) THEN", cypher_eq_sql(test, when_sql))
                                            : fmt::format("WHEN ({}) = 1 THEN", bool_blob_to_int_sql(when_sql));
    out += fmt::format(" {} ({})", condition, operand_sql(*then));
  }
  // ELSE is always written, and else_ is dereferenced without a check, so the IR must supply one
  // even for a query that has none.
  out += fmt::format(" ELSE ({}) END)", operand_sql(*expr.else_));
  return out;
}

template <class V>
std::string ScalarSqlWriter<V>::temporal_sql(const engine::ir::IRTemporalConstructorT<V>& constructor) {
  using Args = engine::ir::IRTemporalArgsT<V>;
  const std::string_view kind = engine::ir::temporal_kind_name(constructor.kind);
  // Used by both the map and the truncate constructors. Keys stay plain names, values are rendered
  // as operands, and the entries keep their order.
  const auto fields_of = [this](const engine::ir::ExprPairs<V>& entries) {
    std::vector<TemporalField> fields;
    for (const auto& [key, value] : entries) fields.emplace_back(key, operand_sql(*value));
    return fields;
  };
  return std::visit(
      [&](const auto& args) -> std::string {
        using T = std::remove_cvref_t<decltype(args)>;
        if constexpr (std::is_same_v<T, typename Args::Single>) {
          return cypher_temporal_from_string_sql(kind, operand_sql(*args.arg));
        } else if constexpr (std::is_same_v<T, typename Args::Current>) {
          // A missing time zone is passed on as nothing, which is different from a time zone
          // expression that evaluates to NULL.
          if (!args.timezone) return cypher_temporal_current_sql(kind, sql_clock(args.clock), std::nullopt);
          return cypher_temporal_current_sql(kind, sql_clock(args.clock), operand_sql(**args.timezone));
        } else if constexpr (std::is_same_v<T, typename Args::Map>) {
          return cypher_temporal_from_map_sql(kind, fields_of(args.entries));
        } else if constexpr (std::is_same_v<T, typename Args::Truncate>) {
          return cypher_temporal_truncate_sql(kind, operand_sql(*args.unit), operand_sql(*args.input),
                                              fields_of(args.fields));
        } else if constexpr (std::is_same_v<T, typename Args::DurationBetween>) {
          return cypher_duration_between_sql(duration_unit_name(args.unit), operand_sql(*args.lhs),
                                             operand_sql(*args.rhs));
        } else if constexpr (std::is_same_v<T, typename Args::Epoch>) {
          return cypher_datetime_fromepoch_sql(operand_sql(*args.seconds), operand_sql(*args.nanoseconds));
        } else {
          // What is left is read as epoch milliseconds. A new argument struct needs its own branch
          // above this one, since one with an arg member would compile here without notice.
          return cypher_datetime_fromepochmillis_sql(operand_sql(*args.arg));
        }
      },
      constructor.args.node);
}

// key_sql is SQL, not a bare name: a fixed key arrives quoted as a string literal and a computed
// key arrives as a rendered operand.
template <class V>
std::string ScalarSqlWriter<V>::property_access_of(const Expr& value, std::string_view key_sql) {
  return property_access_sql(value, operand_sql(value), key_sql, key_names_table());
}

// Gives the JSON text of a list or map and nothing for any other form, so a caller can use it as a
// test. The contents go through element_sql(), which lets a writer decide how nested containers
// and entities look inside JSON.
template <class V>
std::optional<std::string> ScalarSqlWriter<V>::json_container_sql(const Expr& item) {
  if (const auto* list = item.template get_if<typename Expr::List>()) {
    std::vector<std::string> items;
    items.reserve(list->items.size());
    for (const auto& element : list->items) items.push_back(element_sql(*element));
    return json_array_sql(items);
  }
  if (const auto* map = item.template get_if<typename Expr::Map>()) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(map->entries.size());
    for (const auto& [key, value] : map->entries) entries.emplace_back(sql_quote_string(key), element_sql(*value));
    return json_object_sql(entries);
  }
  return std::nullopt;
}

// Evaluates an item as an ordinary value and then converts it to JSON. An item that may be an
// entity without its kind goes through the marking helper with object_by_id; the others need only
// json_sql.
template <class V>
std::string ScalarSqlWriter<V>::computed_element_sql(const Expr& item, EntityObjectSql object_by_id) {
  std::size_t depth = 0;
  const std::string value = sql(item);
  if (scalar_writer_detail::may_hold_entity(item, depth)) return marked_json_element_sql(value, object_by_id);
  return json_sql(value);
}

template <class V>
std::string ScalarSqlWriter<V>::dispatch(const Expr& expr) {
  return std::visit(
      [&](const auto& e) -> std::string {
        using T = std::remove_cvref_t<decltype(e)>;
        // Renders nothing until it is called. The branches that need the argument's tree first,
        // such as Size, can therefore look at it without adding an operand to the frame.
        const auto arg = [this](const auto& unary) { return operand_sql(*unary.arg); };
        if constexpr (std::is_same_v<T, typename Expr::Const>) {
          return const_sql(e.value);
        } else if constexpr (std::is_same_v<T, typename Expr::PropertyConst>) {
          return property_literal_sql(e.value);
        } else if constexpr (std::is_same_v<T, typename Expr::Var>) {
          return var_sql(e.var);
        } else if constexpr (std::is_same_v<T, typename Expr::RowField>) {
          return row_field_sql(e.alias, e.field);
        } else if constexpr (std::is_same_v<T, typename Expr::Graph>) {
          return graph_sql(e.selector);
        } else if constexpr (std::is_same_v<T, typename Expr::RuntimeNodeRef> ||
                             std::is_same_v<T, typename Expr::RuntimeEdgeRef> ||
                             std::is_same_v<T, typename Expr::RuntimePathRef>) {
          // One hook serves all three reference forms, so the kind must be passed along to tell
          // them apart.
          return runtime_ref_sql(expr.kind(), e.var);
        } else if constexpr (std::is_same_v<T, typename Expr::RuntimeNan>) {
          return runtime_nan_sql();
        } else if constexpr (std::is_same_v<T, typename Expr::Binary>) {
          return binary_sql(e);
        } else if constexpr (std::is_same_v<T, typename Expr::List> || std::is_same_v<T, typename Expr::Map>) {
          // The dereference relies on this branch being entered only for List and Map, the two
          // forms for which json_container_sql() returns text. The blob step then turns that JSON
          // into a value.
          return json_value_blob_sql(*json_container_sql(expr));
        } else if constexpr (std::is_same_v<T, typename Expr::TemporalConstructor>) {
          return temporal_sql(e.constructor);
        } else if constexpr (std::is_same_v<T, typename Expr::ListComprehension>) {
          return list_comprehension_sql(e);
        } else if constexpr (std::is_same_v<T, typename Expr::ListAccess>) {
          return json_subscript_sql(operand_sql(*e.first), operand_sql(*e.second), key_names_table());
        } else if constexpr (std::is_same_v<T, typename Expr::ListSlice>) {
          std::optional<std::string> start, end;
          // Open bounds stay empty and are not replaced by 0 or the length, so the slice helper
          // can tell a missing bound from a given one.
          if (e.start) start = operand_sql(**e.start);
          if (e.end) end = operand_sql(**e.end);
          return cypher_list_slice_sql(checked_argument_sql(operand_sql(*e.list), "list", "tail() or slice argument"),
                                       start, end);
        } else if constexpr (std::is_same_v<T, typename Expr::DynamicPropertyAccess>) {
          return property_access_of(*e.value, sql_quote_string(e.key));
        } else if constexpr (std::is_same_v<T, typename Expr::DynamicPropertyAccessExpr>) {
          // The key is rendered once and its text or placeholder is used twice, in the access and
          // in the wrapper around it. Rendering it twice would bind the same key as two operands.
          const std::string key = operand_sql(*e.key);
          return string_key_access_sql(key, property_access_of(*e.value, key));
        } else if constexpr (std::is_same_v<T, typename Expr::IfNull>) {
          return if_null_sql(operand_sql(*e.first), operand_sql(*e.second));
        } else if constexpr (std::is_same_v<T, typename Expr::Case>) {
          return case_sql(e);
        } else if constexpr (std::is_same_v<T, typename Expr::IsNull>) {
          return null_test_sql(arg(e), true);
        } else if constexpr (std::is_same_v<T, typename Expr::IsNotNull>) {
          return null_test_sql(arg(e), false);
        } else if constexpr (std::is_same_v<T, typename Expr::Range>) {
          // A range with literal bounds is checked while the SQL is written, so one that is too
          // large fails before the statement runs. Other ranges cannot be counted here.
          if (const auto count = constant_range_count(e)) engine::ir::check_range_element_count(*count);
          return scalar_range_sql(operand_sql(*e.start), operand_sql(*e.end), operand_sql(*e.step));
        } else if constexpr (std::is_same_v<T, typename Expr::Size>) {
          // The shortcuts run from cheapest to most general, and each may decline by returning
          // nothing. Only when none applies is the argument itself rendered and measured by
          // size_sql().
          if (const auto* comprehension = e.arg->template get_if<typename Expr::ListComprehension>()) {
            if (auto count = comprehension_count_sql(*comprehension)) return std::move(*count);
          }
          // Counted, never built.
          if (const auto* range = e.arg->template get_if<typename Expr::Range>()) {
            // size(range(1, 10, 3)) is written as the number 4. The element limit is not
            // consulted, since no list comes into being.
            if (const auto count = constant_range_count(*range)) return std::to_string(*count);
          }
          if (auto count = path_part_size_sql(*e.arg)) return std::move(*count);
          return size_sql(arg(e));
        } else if constexpr (std::is_same_v<T, typename Expr::PatternCount>) {
          return pattern_count_sql(*e.pattern);
        } else if constexpr (std::is_same_v<T, typename Expr::Round>) {
          // The precision is left out, not filled with a default, so the registered function sees
          // a call with one argument.
          if (!e.precision) return fmt::format("zarn_cypher_round({})", operand_sql(*e.value));
          return fmt::format("zarn_cypher_round({}, {})", operand_sql(*e.value), operand_sql(**e.precision));
        } else if constexpr (std::is_same_v<T, typename Expr::Keys>) {
          return keys_sql(checked_argument_sql(arg(e), "map", "keys() argument"), key_names_table());
        } else if constexpr (std::is_same_v<T, typename Expr::Type>) {
          return relationship_type_of_value_sql(arg(e));
        } else if constexpr (std::is_same_v<T, typename Expr::Rand>) {
          return cypher_rand_sql();
        } else if constexpr (std::is_same_v<T, typename Expr::VectorSimilarityCosine>) {
          return fmt::format("zarn_cypher_vector_similarity_cosine({}, {})", operand_sql(*e.first),
                             operand_sql(*e.second));
        } else if constexpr (std::is_same_v<T, typename Expr::Split>) {
          return split_text_sql(operand_sql(*e.first), operand_sql(*e.second));
        } else if constexpr (std::is_same_v<T, typename Expr::Substring>) {
          std::optional<std::string> length;
          if (e.length) length = operand_sql(**e.length);
          return cypher_substring_sql(operand_sql(*e.value), operand_sql(*e.start), length);
        } else if constexpr (std::is_same_v<T, typename Expr::PathNodes> ||
                             std::is_same_v<T, typename Expr::PathRels>) {
          constexpr auto part = std::is_same_v<T, typename Expr::PathNodes> ? engine::ir::GraphSelectorKind::PathNodes
                                                                            : engine::ir::GraphSelectorKind::PathRels;
          // A route that can read a path by its parts answers at once, without building the whole
          // path value. Otherwise the path is rendered by path_operand_sql() and the part is taken
          // out of it by the table's form.
          if (auto read = path_part_sql(*e.arg, part)) return std::move(*read);
          return unary_form_sql(expr.kind())(path_operand_sql(*e.arg));
        } else if constexpr (requires(const T& form) { form.arg; }) {
          // Matches any form with an arg member, so it must stay below forms such as Size, Keys,
          // Type and IsNull, which also have one but need SQL of their own.
          return unary_form_sql(expr.kind())(arg(e));
        } else {
          // Only Call may remain at this point. A new IR form that has neither a branch above nor
          // an arg member stops the build here.
          static_assert(std::is_same_v<T, typename Expr::Call>);
          if (e.function == engine::ir::ScalarFunction::StartNode || e.function == engine::ir::ScalarFunction::EndNode) {
            // These go through a hook, not straight to scalar_call_sql(), so that a writer can
            // choose how the end node's value is built.
            return end_node_value_sql(e.function, operand_sql(*e.args.front()));
          }
          if (e.function == engine::ir::ScalarFunction::EntityProperties) {
            // Called directly to pass the route's key table; scalar_call_sql() would use its fixed
            // one.
            return properties_of_value_sql(operand_sql(*e.args.front()), key_names_table());
          }
          if (e.function == engine::ir::ScalarFunction::Length) {
            // As with nodes() and relationships(), the length is read alone where the route allows
            // it, and the path value is rendered only if that gives nothing.
            if (auto read = path_part_sql(*e.args.front(), engine::ir::GraphSelectorKind::PathLength)) {
              return std::move(*read);
            }
            return scalar_call_sql(e.function, {path_operand_sql(*e.args.front())});
          }
          std::vector<std::string> args;
          args.reserve(e.args.size());
          for (const auto& item : e.args) args.push_back(operand_sql(*item));
          return scalar_call_sql(e.function, args);
        }
      },
      expr.node);
}

// Asks the route whether the expression is a path it can read piecemeal. If so, it builds a
// selector for the wanted part of that variable and renders it through graph_sql(), so the writer
// needs no second way to read paths. An empty result means the caller must render the whole path.
template <class V>
std::optional<std::string> ScalarSqlWriter<V>::path_part_sql(const Expr& path, engine::ir::GraphSelectorKind part) {
  const std::optional<V> var = path_read_by_parts(path);
  if (!var) return std::nullopt;
  switch (part) {
    case engine::ir::GraphSelectorKind::PathNodes: return graph_sql(Selector{typename Selector::PathNodes{*var}});
    case engine::ir::GraphSelectorKind::PathRels: return graph_sql(Selector{typename Selector::PathRels{*var}});
    case engine::ir::GraphSelectorKind::PathLength: return graph_sql(Selector{typename Selector::PathLength{*var}});
    // Selector kinds that are not a part of a path have no such reading, which the caller treats
    // like a path that cannot be split.
    default: return std::nullopt;
  }
}

// Answers size(nodes(p)) and size(relationships(p)) from the path's length, so neither list is
// built. It gives nothing for any other argument, and dispatch() then uses the general size.
template <class V>
std::optional<std::string> ScalarSqlWriter<V>::path_part_size_sql(const Expr& arg) {
  // A path has one node more than it has relationships.
  const auto length = [this](const Expr& path) { return path_part_sql(path, engine::ir::GraphSelectorKind::PathLength); };
  const auto of_nodes = [](std::optional<std::string> read) -> std::optional<std::string> {
    // A path of length 3 has 4 nodes. If the length is NULL, adding 1 leaves it NULL, so a missing
    // path does not turn into a size of 1.
    if (read) return fmt::format("(({}) + 1)", *read);
    return std::nullopt;
  };
  if (const auto* nodes = arg.template get_if<typename Expr::PathNodes>()) return of_nodes(length(*nodes->arg));
  if (const auto* rels = arg.template get_if<typename Expr::PathRels>()) return length(*rels->arg);
  if (const auto* graph = arg.template get_if<typename Expr::Graph>()) {
    // The selector's path as the reference the route reads by parts.
    if (const auto* s = std::get_if<typename Selector::PathNodes>(&graph->selector.node)) {
      return of_nodes(length(Expr(typename Expr::RuntimePathRef{s->var})));
    }
    if (const auto* s = std::get_if<typename Selector::PathRels>(&graph->selector.node)) {
      return length(Expr(typename Expr::RuntimePathRef{s->var}));
    }
  }
  // The argument is not a part of a path at all, so its size has to be taken from its value.
  return std::nullopt;
}

// The member bodies are in this source file and not in a header, so each variable type in use has
// to be instantiated here. Another type would compile at its point of use and fail to link.
template class ScalarSqlWriter<engine::ir::SymbolicVar>;
template class ScalarSqlWriter<engine::ir::ResolvedVar>;
// The free function template is not covered by the class instantiations above and needs its own
// line for each variable type.
template std::string property_access_sql(const engine::ir::IRExprT<engine::ir::SymbolicVar>&, std::string_view,
                                         std::string_view, std::string_view);
template std::string property_access_sql(const engine::ir::IRExprT<engine::ir::ResolvedVar>&, std::string_view,
                                         std::string_view, std::string_view);

}  // namespace zarn::sql
