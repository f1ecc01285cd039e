/*
 * Writes the text of a result column from an expression. In ColumnTextWriter, render picks the
 * form by node type and may give nothing, while operand always gives a string by falling back to
 * the Cypher text; the two call each other down the tree and share one depth counter.
 * render_item_text and item_column_text expose these two, each with a fresh writer. ir_column_name
 * does a similar job for lowered expressions, from their variable and key names alone and without
 * recursion.
 */
#include "core/engine/ir/column_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "ql/ast/cypher_text.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace column_text_writing {

using types::Overload;
using Text = std::optional<std::string>;

// A quote inside the text is doubled, so it's becomes 'it''s'; other characters are copied
// unchanged.
std::string quoted_text(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string float_text(double value) { return types::numeric_literal_text(value); }

// `each` turns one element into its text. An empty vector gives [].
template <class T, class Each>
std::string bracketed_list(const std::vector<T>& elements, Each each) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ", ";
    out += each(elements[i]);
  }
  return out + "]";
}

// There is no catch-all handler, so a value type that none of these accepts fails to compile.
std::string literal_text(const ql::PrimV& value) {
  return std::visit(
      Overload{
          [](ql::NullV) { return std::string("null"); },
          [](bool b) { return std::string(b ? "true" : "false"); },
          [](std::int64_t i) { return std::to_string(i); },
          [](double d) { return float_text(d); },
          [](const std::string& s) { return quoted_text(s); },
          [](const std::vector<bool>& l) {
            return bracketed_list(l, [](bool b) { return std::string(b ? "true" : "false"); });
          },
          [](const std::vector<std::int64_t>& l) {
            return bracketed_list(l, [](std::int64_t i) { return std::to_string(i); });
          },
          [](const std::vector<double>& l) { return bracketed_list(l, float_text); },
          [](const std::vector<std::string>& l) { return bracketed_list(l, quoted_text); },
      },
      value);
}

// The enumerator's value is the index, so the texts must stay in the order of ql::ComparisonOp.
// IsNull and IsNotNull have no entry here; render writes them before it would call this.
constexpr std::string_view comparison_text(ql::ComparisonOp op) {
  constexpr std::string_view kTexts[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
  return kTexts[static_cast<std::size_t>(op)];
}

// Indexed by enumerator value as well, so the order matters here too. These texts carry no spaces,
// unlike the comparisons: a + b shows as a+b.
constexpr std::string_view arithmetic_text(ql::ArithmeticOp op) {
  constexpr std::string_view kTexts[] = {"-", "+", "-", "*", "/", "%", "^"};
  return kTexts[static_cast<std::size_t>(op)];
}

// The internal calls the quantifiers are analysed into, with their written
// names.
constexpr std::pair<std::string_view, std::string_view> kQuantifierNames[] = {
    {"__zarn_all", "all"}, {"__zarn_any", "any"}, {"__zarn_single", "single"}};

class ColumnTextWriter {
 public:
  // Nothing means that this node has no text of its own, not that it is invalid. Parts written
  // through operand cannot cause that, as operand always has a string; a property's base can,
  // because property_text calls render on it.
  Text render(const ql::Expression& expr) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    return std::visit(
        Overload{
            [](const ql::PrimV& v) -> Text { return literal_text(v); },
            [this](const ql::ListV& list) -> Text {
              return bracketed_list(list.elements, [this](const ql::Expression& e) { return operand(e); });
            },
            [this](const ql::MapE& map) -> Text {
              std::string out = "{";
              for (std::size_t i = 0; i < map.entries.size(); ++i) {
                if (i > 0) out += ", ";
                out += map.entries[i].key + ": " + operand(map.entries[i].value);
              }
              return out + "}";
            },
            [this](const ql::ComparisonExpr& e) -> Text {
              // The two null tests come before the check of the right operand, because they are
              // written from the left one alone.
              if (e.op == ql::ComparisonOp::IsNull) return operand(*e.left) + " IS NULL";
              if (e.op == ql::ComparisonOp::IsNotNull) return operand(*e.left) + " IS NOT NULL";
              if (!e.right) return std::nullopt;
              return operand(*e.left) + std::string(comparison_text(e.op)) + operand(**e.right);
            },
            [this](const ql::BooleanExpr& e) -> Text {
              // Other boolean operators, NOT among them, have no text here; nested inside another
              // expression they show their Cypher text through operand.
              if ((e.op != ql::BooleanOp::And && e.op != ql::BooleanOp::Or) || !e.right) return std::nullopt;
              return operand(*e.left) + (e.op == ql::BooleanOp::And ? " AND " : " OR ") + operand(**e.right);
            },
            [this](const ql::ArithmeticExpr& e) -> Text {
              if (e.op == ql::ArithmeticOp::Neg) return "-" + operand(*e.left);
              if (!e.right) return std::nullopt;
              return operand(*e.left) + std::string(arithmetic_text(e.op)) + operand(**e.right);
            },
            [](const ql::VarE& v) -> Text { return v.name; },
            [this](const ql::FunctionE& call) { return function_text(call); },
            [this](const ql::GeneralExpr& general) { return general_text(general); },
            [this](const ql::ListComprehension& c) -> Text { return comprehension_text(c); },
            [](const auto&) -> Text { return std::nullopt; },
        },
        expr.node);
  }

  // An operand without a text of its own shows its Cypher text.
  std::string operand(const ql::Expression& expr) {
    if (auto text = render(expr)) return std::move(*text);
    // From here down the whole subtree is written by cypher_text, so the spacing and naming rules
    // of this class no longer apply inside it.
    return ql::cypher_text(expr);
  }

 private:
  Text function_text(const ql::FunctionE& call) {
    // Must come first: otherwise the column would show the internal name, as in __zarn_any([x IN
    // xs | p]).
    if (auto quantifier = quantifier_text(call)) return quantifier;
    // The column shows the function name in lower case however it was typed, so COUNT(n) becomes
    // count(n).
    const std::string name = ascii_lower(call.name);
    std::string out = name + (call.distinct ? "(DISTINCT " : "(");
    // A count without arguments and one whose argument is the star both read count(*). For other
    // names an empty argument list runs through the loop below and gives name().
    const bool star = call.args.empty() || (call.args.size() == 1 && is_star(call.args.front()));
    if (name == "count" && star) return out + "*)";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
      if (i > 0) out += ", ";
      out += operand(call.args[i]);
    }
    return out + ")";
  }

  Text general_text(const ql::GeneralExpr& general) {
    if (const auto* access = std::get_if<ql::PropertyAccess>(&general)) return property_text(*access);
    if (const auto* access = std::get_if<ql::ListAccess>(&general)) {
      return operand(*access->list) + "[" + operand(*access->index) + "]";
    }
    if (const auto* labels = std::get_if<ql::AddLabels>(&general)) {
      // Only labels on a plain variable have a text: n with labels A and B gives n:A:B.
      const std::string* var = var_name(*labels->target);
      if (var == nullptr || labels->labels.empty()) return std::nullopt;
      std::string out = *var;
      for (const auto& label : labels->labels) out += ":" + label;
      return out;
    }
    return std::nullopt;
  }

  Text property_text(const ql::PropertyAccess& access) {
    // A key that is neither a name nor a string literal is computed, so there is no fixed text to
    // put after the dot.
    const std::string* key = property_key_of(*access.key);
    if (key == nullptr) return std::nullopt;
    // These two calls keep the spelling of the query, where function_text would lower the case:
    // startNode(r).name stays so and does not become startnode(r).name.
    if (const auto* call = std::get_if<ql::FunctionE>(&access.base->node);
        call != nullptr && !call->distinct && call->args.size() == 1 &&
        (ascii_iequals(call->name, "startnode") || ascii_iequals(call->name, "endnode"))) {
      return call->name + "(" + operand(call->args.front()) + ")." + *key;
    }
    // render, not operand: when the base has no text, the whole access has none, and a caller
    // using operand then gets Cypher text for all of it rather than a mix of both styles.
    Text base = render(*access.base);
    if (!base) return std::nullopt;
    return *base + "." + *key;
  }

  // all/any/single(x IN list WHERE p) reach here as an internal call over
  // [x IN list | p], and none(...) as the all-call over NOT p: the column
  // shows the call as written.
  Text quantifier_text(const ql::FunctionE& call) {
    // The internal names are matched exactly, case included, unlike the function names above.
    const auto named = std::find_if(std::begin(kQuantifierNames), std::end(kQuantifierNames),
                                    [&](const auto& entry) { return call.name == entry.first; });
    if (named == std::end(kQuantifierNames) || call.args.size() != 1) return std::nullopt;
    const auto* filter = std::get_if<ql::ListComprehension>(&call.args.front().node);
    // Only a comprehension with a transform and no condition has the quantifier shape, the
    // transform being the predicate. Anything else returns nothing, and function_text writes it as
    // an ordinary call.
    if (filter == nullptr || filter->condition || !filter->transform) return std::nullopt;
    std::string_view name = named->second;
    const ql::Expression* predicate = &**filter->transform;
    // Only the all-call is turned back this way: __zarn_all([x IN xs | NOT p]) shows none(x IN xs
    // WHERE p), while an any-call over NOT p keeps its NOT.
    if (const auto* negated = std::get_if<ql::BooleanExpr>(&predicate->node);
        name == "all" && negated != nullptr && negated->op == ql::BooleanOp::Not && !negated->right) {
      name = "none";
      predicate = &*negated->left;
    }
    std::string out = std::string(name) + "(" + filter->iterator.var + " IN " + operand(*filter->iterator.expression);
    const auto* literal = std::get_if<ql::PrimV>(&predicate->node);
    // A predicate that is the constant true is left out, so the column reads all(x IN xs) without
    // a WHERE.
    const bool always = literal != nullptr && *literal == ql::PrimV(true);
    if (!always) out += " WHERE " + operand(*predicate);
    return out + ")";
  }

  // [x IN list WHERE p | f], each part as written.
  std::string comprehension_text(const ql::ListComprehension& comprehension) {
    // The condition and the transform are each optional. Being written through operand, [x IN xs
    // WHERE x > 1 | x * 2] shows as [x IN xs WHERE x > 1 | x*2].
    std::string out = "[" + comprehension.iterator.var + " IN " + operand(*comprehension.iterator.expression);
    if (comprehension.condition) out += " WHERE " + operand(**comprehension.condition);
    if (comprehension.transform) out += " | " + operand(**comprehension.transform);
    return out + "]";
  }

  // The star of count(*) is looked for as a variable whose name is "*".
  static bool is_star(const ql::Expression& e) {
    const std::string* name = var_name(e);
    return name != nullptr && *name == "*";
  }

  // Nesting level of the render calls now running, held by the DepthGuard in each; it must be a
  // member because the recursion passes through operand and the helper methods.
  std::size_t depth_ = 0;
};

}  // namespace column_text_writing

// Gives nothing when the outermost node has no text, as for NOT a; item_column_text gives the
// Cypher text in that case.
std::optional<std::string> render_item_text(const ql::Expression& expr) { return column_text_writing::ColumnTextWriter().render(expr); }

std::string item_column_text(const ql::Expression& expr) { return column_text_writing::ColumnTextWriter().operand(expr); }

// A variable node called name and the string literal 'name' yield the same key. For a literal the
// pointer leads into `key` itself, so it must not outlive that expression.
const std::string* property_key_of(const ql::Expression& key) {
  if (const std::string* name = var_name(key)) return name;
  const auto* literal = std::get_if<ql::PrimV>(&key.node);
  return literal != nullptr ? std::get_if<std::string>(literal) : nullptr;
}

// Computed expressions, such as an arithmetic or scalar call node, have no name here and give
// nothing, which leaves the choice of a name to the caller.
std::optional<std::string> ir_column_name(const IRExpr& expr) {
  if (const auto* var = expr.get_if<IRExpr::Var>()) return var->var;
  if (const auto* row = expr.get_if<IRExpr::RowField>()) return row->alias + "." + row->field;
  if (const auto* ref = expr.get_if<IRExpr::RuntimeNodeRef>()) return ref->var;
  if (const auto* ref = expr.get_if<IRExpr::RuntimeEdgeRef>()) return ref->var;
  if (const auto* ref = expr.get_if<IRExpr::RuntimePathRef>()) return ref->var;
  const auto* graph = expr.get_if<IRExpr::Graph>();
  if (graph == nullptr) return std::nullopt;
  using G = GraphSelector;
  // Each selector is written as the query form it stands for, so the start node's id of r reads
  // id(startNode(r)). With no catch-all, a new kind of selector must get its name here before this
  // compiles.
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
