/*
 * Writes expressions as the text that names an output column. Syntax-tree expressions go through
 * ColumnTextRenderer, whose render() may return nothing while text() falls back to the debug
 * rendering. Operands of lists, maps, operators and calls are written with text(), so one without
 * a text of its own does not take the text away from the expression around it. IR expressions take
 * a separate path that does not recurse, since their variants already hold the names as strings.
 */
#include "core/engine/ir/expr_text.h"

#include <charconv>
#include <cstddef>
#include <system_error>

#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/debug_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

// The shortest fixed-notation digits that read back as the same double:
// 1.0 -> "1", 0.5 -> "0.5", 1e20 -> "100000000000000000000".
std::string column_float_text(double value) {
  char buffer[400];  // the longest fixed form of a double is about 330 characters
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // to_chars reports an error when the buffer is too small; std::to_string then gives a text with
  // six decimals instead of a failure.
  if (error != std::errc()) return std::to_string(value);
  return std::string(buffer, end);
}

// A quote inside the text is doubled, so it's becomes 'it''s'. Other characters, backslashes
// included, are copied unchanged.
std::string column_string_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string column_scalar_text(bool value) { return value ? "true" : "false"; }
std::string column_scalar_text(std::int64_t value) { return std::to_string(value); }
std::string column_scalar_text(double value) { return column_float_text(value); }
std::string column_scalar_text(const std::string& value) { return column_string_text(value); }

std::string column_literal_text(const ql::PrimV& literal) {
  return std::visit(types::Overload{
                        [](ql::NullV) { return std::string("null"); },
                        [](const auto& value) -> std::string {
                          // Picks out the list-valued literals by their begin() and size().
                          // std::string has both as well, so it is excluded by type and goes to
                          // the scalar branch.
                          if constexpr (requires { value.begin(); value.size(); } &&
                                        !std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                            std::string out = "[";
                            for (std::size_t i = 0; i < value.size(); ++i) {
                              if (i > 0) out += ", ";
                              using Element = typename std::decay_t<decltype(value)>::value_type;
                              // The cast turns a proxy element, such as the one std::vector<bool>
                              // returns, into its plain value type, so the matching
                              // column_scalar_text overload is chosen.
                              out += column_scalar_text(static_cast<Element>(value[i]));
                            }
                            return out + "]";
                          } else {
                            return column_scalar_text(value);
                          }
                        },
                    },
                    literal);
}

// Changes A to Z and leaves other bytes alone, so UTF-8 sequences survive and the result does not
// depend on the locale.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

// The spaces carry meaning: operator_text takes a leading space on a one-operand operator as the
// sign that the text follows the operand. IS NULL and IS NOT NULL therefore need theirs.
std::string_view comparison_format(ql::ComparisonOp op) {
  switch (op) {
    case ql::ComparisonOp::Equals: return " = ";
    case ql::ComparisonOp::NotEquals: return " <> ";
    case ql::ComparisonOp::LessThan: return " < ";
    case ql::ComparisonOp::LessThanOrEqual: return " <= ";
    case ql::ComparisonOp::GreaterThan: return " > ";
    case ql::ComparisonOp::GreaterThanOrEqual: return " >= ";
    case ql::ComparisonOp::IsNull: return " IS NULL";
    default: return " IS NOT NULL";
  }
}

// NOT has no leading space, which makes operator_text write it before its operand; the other texts
// stand between two operands.
std::string_view boolean_format(ql::BooleanOp op) {
  switch (op) {
    case ql::BooleanOp::And: return " AND ";
    case ql::BooleanOp::Or: return " OR ";
    case ql::BooleanOp::Xor: return " XOR ";
    case ql::BooleanOp::Not: return "NOT ";
    case ql::BooleanOp::In: return " IN ";
    case ql::BooleanOp::StartsWith: return " STARTS WITH ";
    case ql::BooleanOp::EndsWith: return " ENDS WITH ";
    default: return " CONTAINS ";
  }
}

// Neg and Minus differ in spacing: "-" goes directly before its operand, as in -x, while " - "
// separates two, as in a - b.
std::string_view arithmetic_format(ql::ArithmeticOp op) {
  switch (op) {
    case ql::ArithmeticOp::Neg: return "-";
    case ql::ArithmeticOp::Plus: return " + ";
    case ql::ArithmeticOp::Minus: return " - ";
    case ql::ArithmeticOp::Mul: return " * ";
    case ql::ArithmeticOp::Div: return " / ";
    case ql::ArithmeticOp::Mod: return " % ";
    default: return " ^ ";
  }
}

// One renderer serves one top-level call. render() and text() recurse through each other and share
// depth_, so the nesting is counted across both.
class ColumnTextRenderer {
 public:
  std::optional<std::string> render(const ql::Expression& e) {
    // Counts this level while the call runs. text() enters through render(), so operands are
    // counted as well.
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    return std::visit(
        types::Overload{
            [](const ql::PrimV& literal) -> std::optional<std::string> {
              return column_literal_text(literal);
            },
            [this](const ql::ListV& list) -> std::optional<std::string> {
              std::string out = "[";
              for (std::size_t i = 0; i < list.elements.size(); ++i) {
                if (i > 0) out += ", ";
                // Calling text() and not render() keeps the brackets and the other elements when
                // one element has no text of its own.
                out += text(list.elements[i]);
              }
              return out + "]";
            },
            [this](const ql::MapE& map) -> std::optional<std::string> {
              std::string out = "{";
              for (std::size_t i = 0; i < map.entries.size(); ++i) {
                if (i > 0) out += ", ";
                out += map.entries[i].key + ": " + text(map.entries[i].value);
              }
              return out + "}";
            },
            [this](const ql::Alias& alias) -> std::optional<std::string> {
              // The aliased expression's text wins over the alias: n.age AS a is written n.age.
              // The alias name is used when the inner expression has no text.
              if (auto inner = render(*alias.expr)) return inner;
              return alias.name;
            },
            [](const ql::VarE& var) -> std::optional<std::string> { return var.name; },
            [this](const ql::ComparisonExpr& c) -> std::optional<std::string> {
              return operator_text(c, comparison_format(c.op));
            },
            [this](const ql::BooleanExpr& b) -> std::optional<std::string> {
              return operator_text(b, boolean_format(b.op));
            },
            [this](const ql::ArithmeticExpr& a) -> std::optional<std::string> {
              return operator_text(a, arithmetic_format(a.op));
            },
            [this](const ql::FunctionE& call) -> std::optional<std::string> {
              // COUNT(DISTINCT n) becomes count(DISTINCT n): the name is lowered, while DISTINCT
              // and the arguments keep their case.
              std::string out = ascii_lower(call.name) + "(" + (call.distinct ? "DISTINCT " : "");
              for (std::size_t i = 0; i < call.args.size(); ++i) {
                if (i > 0) out += ", ";
                out += text(call.args[i]);
              }
              return out + ")";
            },
            [this](const ql::GeneralExpr& general) { return general_text(general); },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        e.node);
  }

  std::string text(const ql::Expression& e) {
    if (auto rendered = render(e)) return std::move(*rendered);
    return ql::debug_expression(e);
  }

 private:
  // A one-operand operator writes its text before (NOT, -) or after (IS
  // NULL) the operand; a two-operand one between them.
  template <class Op>
  std::string operator_text(const ql::OperatorExpr<Op>& op, std::string_view format) {
    // No parentheses are added around operands, so a product whose left operand is the sum a + b
    // and whose right operand is c is written a + b * c.
    const std::string left = text(*op.left);
    if (op.right) return left + std::string(format) + text(**op.right);
    // With one operand the leading space decides the side: " IS NULL" gives x IS NULL, while "NOT
    // " gives NOT x.
    if (format.starts_with(' ')) return left + std::string(format);
    return std::string(format) + left;
  }

  std::optional<std::string> general_text(const ql::GeneralExpr& general) {
    if (const auto* access = std::get_if<ql::PropertyAccess>(&general)) {
      const std::string* key = property_key_name(*access);
      // Without a fixed key name there is no v.key form to write, so the caller gets nothing and
      // text() uses the debug rendering of the whole access.
      if (key == nullptr) return std::nullopt;
      if (const std::string* base = var_name(*access->base)) return *base + "." + *key;
      const auto* call = std::get_if<ql::FunctionE>(&access->base->node);
      if (call != nullptr && !call->distinct && call->args.size() == 1 &&
          (ascii_iequals(call->name, "startNode") || ascii_iequals(call->name, "endNode"))) {
        // The call name keeps the case it was written in, unlike in the general call branch:
        // STARTNODE(r).name stays as it is.
        return call->name + "(" + text(call->args.front()) + ")." + *key;
      }
      // Any other base gives nothing for the whole access, not just for the base, so text() then
      // renders the complete access in debug form.
      return std::nullopt;
    }
    if (const auto* access = std::get_if<ql::ListAccess>(&general)) {
      return text(*access->list) + "[" + text(*access->index) + "]";
    }
    // An empty label list falls through to nothing, since the bare target would read like a plain
    // variable. With labels A and B on n the text is n:A:B.
    if (const auto* labels = std::get_if<ql::AddLabels>(&general); labels && !labels->labels.empty()) {
      std::string out = text(*labels->target);
      for (const std::string& label : labels->labels) out += ":" + label;
      return out;
    }
    return std::nullopt;
  }

  std::size_t depth_ = 0;
};

}  // namespace

// A new renderer for each call starts the depth count at zero.
std::optional<std::string> render_expr_text(const ql::Expression& expression) {
  return ColumnTextRenderer().render(expression);
}

std::string expr_column_text(const ql::Expression& expression) {
  return ColumnTextRenderer().text(expression);
}

// Property, label and end-node texts have the same form as those the syntax-tree renderer writes,
// for example n.name for a property selector. A change to one side must be matched on the other,
// or the names stop agreeing.
std::optional<std::string> ir_column_name(const IRExpr& expr) {
  if (const auto* var = expr.get_if<IRExpr::Var>()) return var->var;
  if (const auto* row = expr.get_if<IRExpr::RowField>()) return row->alias + "." + row->field;
  if (const auto* ref = expr.get_if<IRExpr::RuntimeNodeRef>()) return ref->var;
  if (const auto* ref = expr.get_if<IRExpr::RuntimeEdgeRef>()) return ref->var;
  if (const auto* ref = expr.get_if<IRExpr::RuntimePathRef>()) return ref->var;
  const auto* graph = expr.get_if<IRExpr::Graph>();
  if (graph == nullptr) return std::nullopt;
  using G = GraphSelector;
  // There is no catch-all case, so a selector added to the variant does not compile until it is
  // given a text here.
  return std::visit(
      types::Overload{
          [](const G::NodeId& s) { return "id(" + s.var + ")"; },
          [](const G::EdgeId& s) { return "id(" + s.var + ")"; },
          [](const G::StartNodeId& s) { return "id(startNode(" + s.var + "))"; },
          [](const G::EndNodeId& s) { return "id(endNode(" + s.var + "))"; },
          [](const G::StartNodeProp& s) { return "startNode(" + s.var + ")." + s.key; },
          [](const G::EndNodeProp& s) { return "endNode(" + s.var + ")." + s.key; },
          [](const G::EdgeType& s) { return "type(" + s.var + ")"; },
          [](const G::Prop& s) { return s.var + "." + s.key; },
          [](const G::Labels& s) { return "labels(" + s.var + ")"; },
          [](const G::HasLabel& s) { return s.var + ":" + s.label; },
          [](const G::Keys& s) { return "keys(" + s.var + ")"; },
          [](const G::Properties& s) { return "properties(" + s.var + ")"; },
          [](const G::KeyValueStrings& s) { return "keyValueStrings(" + s.var + ")"; },
          [](const G::PathNodes& s) { return "nodes(" + s.var + ")"; },
          [](const G::PathRels& s) { return "relationships(" + s.var + ")"; },
          [](const G::PathLength& s) { return "length(" + s.var + ")"; },
      },
      graph->selector.node);
}

}  // namespace zarn::engine::ir
