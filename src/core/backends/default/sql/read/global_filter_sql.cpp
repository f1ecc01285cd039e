/*
 * Renders the filters of a read as SQL condition text. GlobalPredWriter handles AND, OR, NOT and
 * the predicates, asks global_access_expr for each operand, and that hands nested expressions to
 * GlobalScalarWriter. All three work on one GlobalFilterContext, whose joins map must already hold
 * every property the filters read, as write_gf_joins fills it. A slot outside the context's node
 * or relationship sets ends in an internal error, except in pattern correlations, where it is
 * reported as having no outer id.
 */
#include "core/backends/default/sql/read/global_filter_sql.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/prop_op_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/global_filter_joins.h"
#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/engine/ir/constant_args.h"
#include "core/engine/ir/ir_depth.h"
#include "types/overload.h"
#include "types/sql_literal.h"

namespace zarn::sql::read {

namespace global_filter_sql_detail {

using engine::ir::PropOp;
using engine::ir::ResolvedIRExpr;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;
using engine::ir::VarKind;

// A supplied column map takes precedence over the alias allocator and must then cover every slot
// in node_ids, since at() throws on a missing one. The caller passes the failure message so the
// error names the construct that asked.
std::string gf_node_id(GlobalFilterContext& c, Slot v, std::string_view message) {
  if (!c.node_ids.contains(v)) fail_expectation(message);
  if (c.node_id_columns != nullptr) return c.node_id_columns->at(v);
  return c.aliases->alias(v) + ".node_id";
}

// Gives the row alias, not an id, so callers add what they need: slot 4 gives e4, from which come
// e4.id, e4.from_node and, for the type row, e4t.type.
std::string gf_edge_row(const GlobalFilterContext& c, Slot v, std::string_view message) {
  if (!c.edge_ids.contains(v)) fail_expectation(message);
  return fmt::format("e{}", v);
}

// The value of the property as the global-filter joins read it.
std::string gf_property_value(GlobalFilterContext& c, VarKind kind, Slot v, const std::string& key,
                              std::string_view who) {
  std::string join_key;
  if (kind == VarKind::Edge) {
    // Called only for its slot check, as is gf_node_id below; the returned SQL is dropped because
    // the value comes from the join.
    gf_edge_row(c, v, fmt::format("{}: edge-kind var {} not in edge_ids for key {}", who, v, key));
    join_key = global_edge_key(v, key);
  } else {
    gf_node_id(c, v, fmt::format("{}: node-kind var {} not in node_ids for key {}", who, v, key));
    join_key = global_node_key(v, key);
  }
  // The lookup works only because write_gf_joins builds its keys with the same two functions. The
  // value found may be a join column or a whole correlated subquery, so callers must treat it as
  // an opaque expression.
  const auto found = c.joins.find(join_key);
  if (found == c.joins.end()) fail_expectation(fmt::format("{}: missing gf join for {}", who, join_key));
  return found->second;
}

// The outer ids a pattern's correlated elements stand for.
CorrelationResolver<engine::ir::ResolvedVar> outer_ids(GlobalFilterContext& c) {
  // The returned resolver holds the context by reference and must be used while the context lives.
  // An unknown slot gives nullopt rather than an error, leaving the decision to the pattern code.
  return [&c](const engine::ir::ResolvedIRPatternCorrelation& correlation) -> std::optional<std::string> {
    if (correlation.kind == VarKind::Edge) {
      if (!c.edge_ids.contains(correlation.var)) return std::nullopt;
      return fmt::format("e{}.id", correlation.var);
    }
    if (!c.node_ids.contains(correlation.var)) return std::nullopt;
    // The message can be empty because membership was tested just above.
    return gf_node_id(c, correlation.var, "");
  };
}

// The lambdas keep a reference to the catalog, so the result must not outlive it. Type names by id
// do not go through the catalog.
DictionarySql cached_dictionary_sql(const ReadCatalog& catalog) {
  return DictionarySql{[&catalog](std::string_view key) { return key_id_sql(catalog, key); },
                       [&catalog](std::string_view label) { return label_type_id_sql(catalog, label); },
                       [&catalog](std::string_view type) { return edge_type_id_sql(catalog, type); },
                       edge_type_name_by_id_sql};
}

// The base class renders the general expression forms; the overrides supply what depends on this
// statement: ids, relationship rows, joined properties and paths. One writer is made per
// global_ir_expr_sql call.
class GlobalScalarWriter final : public ScalarSqlWriter<engine::ir::ResolvedVar> {
 public:
  explicit GlobalScalarWriter(GlobalFilterContext& context)
      : ScalarSqlWriter({.list_comprehension_refusal =
                             "global_ir_expr_sql: list comprehensions are not supported in read/global filter SQL",
                         .runtime_ref_refusal = kRuntimeRefsStagedOnly,
                         .coalesce = "COALESCE",
                         .null_test = NullTestSpelling::CaseBlob}),
        c_(context) {}

 protected:
  // A plain variable has no value column in these rows, so reaching this is an internal error
  // rather than a query error.
  std::string var_sql(const Slot& v) override {
    fail_expectation(
        fmt::format("global_ir_expr_sql: scalar Var({}) is not supported in read/global filter SQL", v));
  }
  // A node or relationship read as a value: its reference; a path: its value.
  std::string runtime_ref_sql(engine::ir::IRExprKind kind, const Slot& v) override {
    if (kind == engine::ir::IRExprKind::RuntimeNodeRef) {
      return runtime_node_ref_sql(gf_node_id(c_, v, fmt::format("global_ir_expr_sql: NodeRef({}) not in node_ids", v)));
    }
    if (kind == engine::ir::IRExprKind::RuntimeEdgeRef) {
      return runtime_edge_ref_sql(
          gf_edge_row(c_, v, fmt::format("global_ir_expr_sql: EdgeRef({}) not in edge_ids", v)) + ".id");
    }
    // Every kind other than the two tested above is taken to be a path.
    return path_json_sql(v, PathSources{c_.path_bindings, c_.varlens, c_.aliases, true});
  }
  std::string pattern_count_sql(const engine::ir::ResolvedIRExistsPattern& pattern) override {
    // The sql:: qualifier is needed: inside this class the plain name finds the member function,
    // which hides the free template. The subquery dictionary is used here, so a pattern count
    // works without a catalog, unlike a pattern predicate.
    return sql::pattern_count_sql<engine::ir::ResolvedVar>(pattern, outer_ids(c_), subquery_dictionary_sql());
  }

  // Each selector becomes SQL through its own branch. Only Prop reads the joins map; a new
  // selector that needs a joined property must also be recorded by GfRefCollector, or its lookup
  // will fail.
  std::string graph_sql(const Selector& selector) override {
    using S = engine::ir::ResolvedGraphSelector;
    // These two helpers check the slot before any SQL is built from it, so every node or
    // relationship branch goes through one of them or through a function that makes the same
    // check.
    const auto node = [&](Slot v, std::string_view what) {
      return gf_node_id(c_, v, fmt::format("global_ir_expr_sql: {} not in node_ids", what));
    };
    const auto edge = [&](Slot v, std::string_view what) {
      return gf_edge_row(c_, v, fmt::format("global_ir_expr_sql: {} not in edge_ids", what));
    };
    // A filter reads path elements by id: the rows it runs over need not
    // have joined their property tables.
    const PathSources paths{c_.path_bindings, c_.varlens, c_.aliases, true};
    return std::visit(
        types::Overload{
            [&](const S::NodeId& s) { return node(s.var, fmt::format("NodeId({})", s.var)); },
            [&](const S::EdgeId& s) { return edge(s.var, fmt::format("EdgeId({})", s.var)) + ".id"; },
            [&](const S::StartNodeId& s) { return edge(s.var, fmt::format("StartNodeId({})", s.var)) + ".from_node"; },
            [&](const S::EndNodeId& s) { return edge(s.var, fmt::format("EndNodeId({})", s.var)) + ".to_node"; },
            [&](const S::StartNodeProp& s) {
              // The end node's property is looked up from the relationship's row, so the end node
              // itself need not be a slot of this filter.
              return endpoint_property(edge(s.var, fmt::format("StartNodeProp({},{})", s.var, s.key)), "from_node",
                                       s.key);
            },
            [&](const S::EndNodeProp& s) {
              return endpoint_property(edge(s.var, fmt::format("EndNodeProp({},{})", s.var, s.key)), "to_node",
                                       s.key);
            },
            [&](const S::EdgeType& s) { return edge(s.var, fmt::format("EdgeType({})", s.var)) + "t.type"; },
            [&](const S::Prop& s) { return gf_property_value(c_, s.kind, s.var, s.key, "global_ir_expr_sql"); },
            [&](const S::Labels& s) {
              return json_value_blob_sql(node_labels_sql_v2(node(s.var, fmt::format("Labels({})", s.var))));
            },
            [&](const S::HasLabel& s) {
              // The first branch keeps the test unknown when the node is NULL. Without it the CASE
              // could only give true or false, because a NULL condition falls to ELSE. The result
              // is a stored boolean, usable as a value, while label_test_sql gives a bare SQL
              // condition.
              const std::string id = node(s.var, fmt::format("HasLabel({},{})", s.var, s.label));
              return fmt::format("CASE\n    WHEN {} IS NULL THEN NULL\n    WHEN {} THEN {}\n    ELSE {}\nEND", id,
                                 node_has_label_by_name_sql(id, s.label), stored_bool_literal(true),
                                 stored_bool_literal(false));
            },
            [&](const S::Keys& s) {
              if (s.kind == VarKind::Edge) return edge_keys_sql(edge(s.var, fmt::format("Keys(edge,{})", s.var)) + ".id");
              return node_keys_sql(node(s.var, fmt::format("Keys(node,{})", s.var)));
            },
            [&](const S::Properties& s) { return properties(s.kind, s.var, "Properties", false); },
            [&](const S::KeyValueStrings& s) { return properties(s.kind, s.var, "KeyValueStrings", true); },
            [&](const S::PathNodes& s) { return path_nodes_json_sql(s.var, paths); },
            [&](const S::PathRels& s) { return path_relationships_json_sql(s.var, paths); },
            [&](const S::PathLength& s) { return path_length_sql(s.var, c_.path_bindings, c_.varlens); },
        },
        selector.node);
  }

 private:
  // The column argument picks the end: from_node for the start, to_node for the end. The key id
  // comes from a subquery, so no catalog is needed.
  static std::string endpoint_property(const std::string& edge_row, std::string_view column, const std::string& key) {
    return edge_end_property_sql(column, key_id_subquery_sql(key), edge_row + ".id");
  }
  // Serves both Properties and KeyValueStrings; the flag selects the form, and the name passed in
  // appears only in the error message.
  std::string properties(VarKind kind, Slot v, std::string_view what, bool key_value_strings) {
    if (kind == VarKind::Edge) {
      const std::string row = gf_edge_row(c_, v, fmt::format("global_ir_expr_sql: {}(edge,{}) not in edge_ids", what, v));
      return entity_properties_sql(true, row + ".id", key_value_strings);
    }
    return entity_properties_sql(
        false, gf_node_id(c_, v, fmt::format("global_ir_expr_sql: {}(node,{}) not in node_ids", what, v)),
        key_value_strings);
  }

  GlobalFilterContext& c_;
};

// An empty field, "__self" and "__value" all mean the whole row value and read the column "value";
// any other field reads the column of its own name.
std::string row_field_column(const std::string& alias, const std::string& field) {
  const bool whole = field.empty() || field == "__self" || field == "__value";
  return binds_col_ref_sql(alias, whole ? "value" : field);
}

std::string label_test_sql(GlobalFilterContext& c, Slot v, const std::string& label, std::string_view message) {
  return node_has_label_by_name_sql(gf_node_id(c, v, message), label);
}

// Builds the condition recursively. An empty string means "no condition" throughout, and each
// level must pass it on or drop it, never glue it into the text.
class GlobalPredWriter {
 public:
  explicit GlobalPredWriter(GlobalFilterContext& context) : c_(context) {}

  std::string where(const ResolvedWhereIR& filter) {
    // Nested filters share depth_, so the guard sees the full nesting of connectives and
    // negations.
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* pred = filter.get_if<ResolvedWhereIR::Pred>()) return predicate(pred->value);
    if (const auto* all = filter.get_if<ResolvedWhereIR::And>()) return connective(all->value, " AND ");
    if (const auto* any = filter.get_if<ResolvedWhereIR::Or>()) return connective(any->value, " OR ");
    if (const auto* negated = filter.get_if<ResolvedWhereIR::Not>()) {
      const std::string inner = where(*negated->value);
      // Negating nothing stays nothing; wrapping it would produce "NOT ()", which is not valid
      // SQL.
      return inner.empty() ? inner : fmt::format("NOT ({})", inner);
    }
    if (const auto* pattern = filter.get_if<ResolvedWhereIR::ExistsPattern>()) {
      // The catalog is required only on this branch, so filters without pattern predicates can be
      // rendered with a null one.
      if (c_.catalog == nullptr) fail_expectation("pattern predicates of the read SQL need the catalog");
      return pattern_predicate_sql<engine::ir::ResolvedVar>(pattern->value, outer_ids(c_),
                                                            cached_dictionary_sql(*c_.catalog));
    }
    // Only full EXISTS subqueries are expected to get this far; they have no rendering here.
    fail_expectation("full EXISTS subqueries must be routed to staged semi-apply before read SQL emission");
  }

 private:
  // Children without a condition are dropped before joining, so no dangling AND or OR appears.
  // Children "a", "" and "b" under AND give "(a AND b)"; "" and "b" give just "b". The parentheses
  // keep an OR inside an AND from being regrouped by SQL precedence.
  std::string connective(const std::vector<types::Box<ResolvedWhereIR>>& children, std::string_view glue) {
    std::vector<std::string> parts;
    for (const auto& child : children) {
      std::string text = where(*child);
      if (!text.empty()) parts.push_back(std::move(text));
    }
    if (parts.empty()) return "";
    if (parts.size() == 1) return parts.front();
    return fmt::format("({})", fmt::join(parts, glue));
  }

  std::string predicate(const engine::ir::ResolvedIRPredicate& p) {
    // Labels are handled first because their test is an SQL condition, not a stored boolean, and
    // must not be compared as a value.
    if (const auto* label = std::get_if<ResolvedPredAccess::Label>(&p.lhs.node)) return label_predicate(*label, p);
    const std::string lhs = global_access_expr(p.lhs, c_);
    if (is_comparison(p.op)) {
      // Comparison goes through cypher_compare_sql rather than a bare SQL operator, and both sides
      // are rendered as operands with the same context.
      return cypher_compare_sql(lhs, p.op, global_access_expr(option_expect(p.rhs, "binary op requires rhs"), c_));
    }
    switch (p.op) {
      case PropOp::In: {
        const auto& rhs = option_expect(p.rhs, "IN requires rhs list");
        // The list has to be constant because its items are written into the SQL text; a property,
        // row field, bind column or expression on the right is refused.
        const auto* list = std::get_if<ResolvedPredAccess::Const>(&rhs.node);
        if (list == nullptr) fail_expectation("Global IN: non-const RHS (prop/rowfield/bind/expr) not supported");
        // Boolean lists take their own writer because booleans are stored as X'01' and X'00', not
        // as SQL numbers.
        const std::string items = ql::prim_kind(list->value) == ql::PrimKind::BoolListV
                                      ? bool_set_sql(std::get<std::vector<bool>>(list->value))
                                      : local_in_list_sql(list->value);
        // An empty list holds nothing, whatever the left side; SQLite never sees "IN ()".
        if (items == "()") return "0";
        return fmt::format("{} IN {}", lhs, items);
      }
      case PropOp::StartsWith:
      case PropOp::EndsWith:
      case PropOp::Contains: {
        const std::string rhs = global_access_expr(option_expect(p.rhs, "string predicate requires rhs"), c_);
        return cypher_string_pred_sql(lhs, rhs, string_predicate(p.op));
      }
      // A missing property arrives as NULL from its join, so IS NULL is also the test for absence.
      // IsNull and NotExists therefore ask the same question, as do IsNotNull and Exists.
      case PropOp::IsNull: return lhs + " IS NULL";
      case PropOp::IsNotNull: return lhs + " IS NOT NULL";
      case PropOp::Exists: return fmt::format("({}) IS NOT NULL", lhs);
      case PropOp::NotExists: return fmt::format("({}) IS NULL", lhs);
      default: break;
    }
    // Comparisons returned before the switch, so only an operator covered by neither can arrive
    // here.
    fail_expectation("internal error: entered unreachable code");
  }

  // Reduces each supported operator to the label test or its negation, so the operand itself is
  // never rendered as a value.
  std::string label_predicate(const ResolvedPredAccess::Label& label, const engine::ir::ResolvedIRPredicate& p) {
    const std::string exists = label_test_sql(
        c_, label.var, label.label, fmt::format("global_pred_sql: Label(var={}, ...) but var not in node_ids", label.var));
    const std::string negated = fmt::format("NOT ({})", exists);
    switch (p.op) {
      case PropOp::Eq:
      case PropOp::Ne: {
        const auto& rhs = option_expect(p.rhs, "Label Eq/Ne requires RHS");
        // The null case must come before the Bool check, which would otherwise reject null as an
        // unsupported type.
        const auto* constant = std::get_if<ResolvedPredAccess::Const>(&rhs.node);
        // Compared with null the test is unknown, also under NOT.
        if (constant != nullptr && ql::prim_kind(constant->value) == ql::PrimKind::NullV) return "NULL";
        if (constant == nullptr || ql::prim_kind(constant->value) != ql::PrimKind::BoolV)
          fail_expectation("global_pred_sql: Label comparison only supports Bool RHS right now");
        // The plain test is chosen when the constant and the operator agree: "= true" and "<>
        // false" give the label test, "= false" and "<> true" give its negation.
        return std::get<bool>(constant->value) == (p.op == PropOp::Eq) ? exists : negated;
      }
      // For a label the presence operators ask whether the node has it, so IsNotNull and Exists
      // give the test and IsNull and NotExists its negation.
      case PropOp::IsNotNull:
      case PropOp::Exists: return exists;
      case PropOp::IsNull:
      case PropOp::NotExists: return negated;
      default:
        fail_expectation(fmt::format("global_pred_sql: unsupported PropOp for Label: {}", engine::ir::ir_name(p.op)));
    }
  }

  GlobalFilterContext& c_;
  std::size_t depth_ = 0;
};

}  // namespace global_filter_sql_detail

using namespace global_filter_sql_detail;

// The allocator is required even when node_id_columns supplies the ids, because path rendering
// receives it too.
std::string global_ir_expr_sql(const engine::ir::ResolvedIRExpr& expr, GlobalFilterContext& context) {
  if (context.aliases == nullptr) fail_expectation("global filter SQL needs the node alias allocator");
  return GlobalScalarWriter(context).sql(expr);
}

// Picks the SQL by operand form. A bind column is read from the fixed alias b, so the statement
// must provide a row source of that name. A nested expression goes back through global_ir_expr_sql
// with the same context.
std::string global_access_expr(const engine::ir::ResolvedPredAccess& access, GlobalFilterContext& context) {
  return std::visit(
      types::Overload{
          [&](const ResolvedPredAccess::Prop& p) {
            return gf_property_value(context, p.kind, p.var, p.key, "global_access_expr");
          },
          [&](const ResolvedPredAccess::RowField& f) { return row_field_column(f.alias, f.field); },
          [&](const ResolvedPredAccess::Label& l) {
            return label_test_sql(
                context, l.var, l.label,
                fmt::format("global_access_expr: Label(var={}, label={}) but var not in node_ids", l.var, l.label));
          },
          [&](const ResolvedPredAccess::Const& c) {
            // Constants are written into the statement as literal text, not bound as parameters.
            return types::const_sql_literal(engine::ir::prim_to_property_value(c.value)).text;
          },
          [&](const ResolvedPredAccess::BindCol& b) { return "b." + quote_ident(b.name); },
          [&](const ResolvedPredAccess::Expr& e) { return global_ir_expr_sql(*e.expr, context); },
      },
      access.node);
}

// The entry point for a whole filter. The caller must test for an empty result before writing
// WHERE or AND in front of it.
std::string global_pred_sql(const engine::ir::ResolvedWhereIR& filter, GlobalFilterContext& context) {
  if (context.aliases == nullptr) fail_expectation("global filter SQL needs the node alias allocator");
  return GlobalPredWriter(context).where(filter);
}

}  // namespace zarn::sql::read
