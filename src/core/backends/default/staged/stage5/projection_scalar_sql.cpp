/*
 * Writes the SQL of one projected scalar over a binds row aliased b. projection_scalar_sql checks
 * the scope, refuses size() of a path and runs a ProjectionScalarWriter, whose base class calls
 * back into the overrides below for variables, fields, patterns and graph selectors. Variables
 * resolve from the innermost meaning outward: comprehension element, projected alias, graph
 * variable or path, then plain binds column. If the scope has a joins collector, the text may
 * refer to joins gathered there, so the caller has to add them to its FROM clause.
 */
#include "core/backends/default/staged/stage5/projection_scalar_sql.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/const_json_element.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/return_only_sql.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/row_fields_after_writes.h"
#include "core/backends/default/staged/stage5/path_projection.h"
#include "core/backends/default/staged/stage5/projection_analysis.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "core/engine/ir/ir_depth.h"
#include "types/overload.h"
#include "types/sql_literal.h"

namespace zarn::staged {

namespace projection_scalar_detail {

using engine::ir::IRBinOp;
using engine::ir::IRExpr;
using engine::ir::IRExprKind;
using engine::ir::VarKind;

// An empty name matches nothing, even if the list has an empty entry, so an unnamed variable is
// not mistaken for an unnamed element.
bool names_contain(const std::vector<std::string>& names, const std::string& name) {
  return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

// Writes one expression. Operands are written by calling sql() again, so the comprehension scope,
// the depth counter and the entity_ buffer change during the recursion, and a writer should not be
// shared between threads.
class ProjectionScalarWriter final : public sql::ScalarSqlWriter<engine::ir::SymbolicVar> {
 public:
  // The initialisers already dereference the plan and the binds table, so both pointers must be
  // checked before a writer is built, as projection_scalar_sql does.
  ProjectionScalarWriter(const ProjectionScope& scope, const std::map<std::string, std::string>* overrides)
      : scope_(scope), plan_(*scope.plan), schema_(scope.binds->schema), overrides_(overrides) {}

  // Writes a value as an element of a JSON list or map. The order of the cases matters: a graph
  // variable must be caught by its id before the reference test, which is true for each variable
  // and would take the longer way of resolving a value.
  std::string element_sql(const Expr& item) override {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* constant = item.get_if<Expr::Const>()) return sql::const_json_element_sql(constant->value);
    // The pair holds the id first and the relationship flag second, while the call takes them the
    // other way round.
    if (const auto* entity = entity_id_of(item)) return sql::entity_json_value_sql(entity->second, entity->first);
    if (auto container = json_container_sql(item)) return std::move(*container);
    // A row value (an entity unwound from a list, say) may be a reference,
    // which JSON cannot hold: it goes in as the entity it names.
    if (may_hold_runtime_ref(item)) return sql::marked_json_element_sql(referenced_value_sql(item));
    return computed_element_sql(item);
  }

  std::string graph_sql(const Selector& selector) override;

 protected:
  std::string const_sql(const ql::PrimV& constant) override { return sql::read::return_only_literal_sql(constant); }

  // The order of the tests is the scoping rule. In [x IN xs WHERE x > 1] the inner x is the list
  // element even if the row has a column x, and a projected alias hides a graph variable of the
  // same name. A node or relationship variable gives its full entity, not its id.
  std::string var_sql(const std::string& name) override {
    if (auto element = sql::read::comprehension_var_sql(comprehensions_, name, "__value")) return *element;
    if (const std::string* projected = override_of(name)) return fmt::format("({})", *projected);
    if (is_node_var(plan_, name)) return sql::entity_json_blob_sql(false, id_col_name(name));
    if (is_edge_var(plan_, name)) return sql::entity_json_blob_sql(true, id_col_name(name));
    // Paths are tried before plain values because a carried path can be listed as both, and
    // named_path_part_sql knows how to read either form.
    if (auto path = named_path_part_sql(scope_, name, PathPart::Whole)) return *path;
    if (auto relationships = varlen_relationships_sql(scope_, name)) return *relationships;
    if (is_bound_scalar(plan_, name)) return binds_col_ref(name + "__value");
    // These two tests serve columns that the schema has but the plan does not list as a value,
    // first under the bare name, then under the "__value" name.
    if (has_binds_column(schema_, name)) return binds_col_ref(name);
    if (has_binds_column(schema_, name + "__value")) return binds_col_ref(name + "__value");
    // No scope offers the name, which the plan should have ruled out, hence an internal error and
    // not a query error.
    throw internal_error(fmt::format("unknown bind reference '{}'", name));
  }

  // A projected alias is read from its value, never from a binds column
  // of the same name.
  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    if (auto element = sql::read::comprehension_var_sql(comprehensions_, alias, field)) return *element;
    if (const std::string* projected = override_of(alias)) {
      // The parentheses keep the projected SQL together as one operand. A self field is that value
      // itself; another field is looked up inside it, with its name quoted as an SQL string.
      const std::string value = fmt::format("({})", *projected);
      return is_self_field(field) ? value : sql::dynamic_property_access_sql(value, sql::sql_quote_string(field));
    }
    return row_field_col_sql(alias, field);
  }

  std::string runtime_ref_sql(IRExprKind kind, const std::string& var) override {
    if (kind == IRExprKind::RuntimePathRef) {
      if (const std::string* projected = override_of(var)) return fmt::format("({})", *projected);
      if (auto path = named_path_part_sql(scope_, var, PathPart::Whole)) return *path;
      throw stage5_shape_error("path variable not available in scalar expression");
    }
    // Node and relationship references differ just in the flag: both expand the id column into the
    // entity.
    return sql::entity_json_blob_sql(kind == IRExprKind::RuntimeEdgeRef, id_col_name(var));
  }

  std::string runtime_nan_sql() override {
    throw stage5_shape_error("runtime NaN is only supported in Stage3 bind rows");
  }
  // A path of the block's rows (or carried as a value) named by reference
  // or by its variable; not a comprehension's element or a projected alias
  // of that name.
  std::optional<std::string> path_read_by_parts(const IRExpr& operand) override {
    std::string name;
    // A path reference states its kind, so it skips the shadowing tests that a plain variable
    // needs below.
    if (const auto* ref = operand.get_if<IRExpr::RuntimePathRef>()) {
      name = ref->var;
    } else if (const auto* var = operand.get_if<IRExpr::Var>()) {
      if (sql::read::comprehension_var_sql(comprehensions_, var->var, "__value") || is_node_var(plan_, var->var) ||
          is_edge_var(plan_, var->var)) {
        return std::nullopt;
      }
      name = var->var;
    } else {
      return std::nullopt;
    }
    // The length SQL is built merely to learn whether the name is a path, and is then dropped.
    // With an override the answer is nothing, so that the operand is read from its projected
    // value.
    if (override_of(name) != nullptr || !named_path_part_sql(scope_, name, PathPart::Length)) return std::nullopt;
    return name;
  }

  // The pattern's outer variables are read from this row's id columns, a
  // value of the row (an UNWIND or WITH value) as the entity it holds. A
  // pattern element named like a comprehension's element would have to be
  // that element's entity, which the pattern SQL cannot take: it is refused
  // rather than matched as a new variable.
  std::string pattern_count_sql(const engine::ir::IRExistsPattern& pattern) override {
    // The clash is looked for before any SQL is written; elements without an alias cannot clash.
    for (const auto& element : pattern.elements) {
      const auto name = std::visit([](const auto& e) { return e.alias; }, element.node);
      if (name && sql::read::comprehension_var_sql(comprehensions_, *name, "__value"))
        throw invalid_query(fmt::format(
            "pattern comprehension variable '{}' names a value, not a node or relationship of the query", *name));
    }
    // Gives the SQL of the id that a correlated pattern element must equal. A graph variable has
    // its id column. A row value is written through sql(), so overrides apply to it, and its id is
    // then taken for the kind the pattern expects. A name that is neither throws.
    const sql::CorrelationResolver<engine::ir::SymbolicVar> outer_id =
        [this](const engine::ir::IRPatternCorrelation& correlation) -> std::optional<std::string> {
      const bool bound = correlation.kind == VarKind::Edge ? is_edge_var(plan_, correlation.var)
                                                           : is_node_var(plan_, correlation.var);
      if (bound) return id_col_name(correlation.var);
      if (!is_bound_scalar(plan_, correlation.var))
        throw stage5_shape_error(fmt::format("pattern variable '{}' is not bound here", correlation.var));
      return sql::entity_id_of_kind_sql(sql(IRExpr(IRExpr::Var{correlation.var})), correlation.kind == VarKind::Edge);
    };
    // Elements that name a row value are marked as correlated first; without that mark the count
    // would not ask outer_id for them and would treat them as new variables.
    return sql::pattern_count_sql<engine::ir::SymbolicVar>(correlate_pattern_values(plan_, pattern), outer_id,
                                                           sql::subquery_dictionary_sql());
  }

  std::string list_comprehension_sql(const Expr::ListComprehension& comprehension) override {
    // The callback writes the parts with this same writer. Sharing comprehensions_ with var_sql
    // and row_field_sql is what lets them recognise the element's name inside the parts.
    return sql::read::comprehension_list_sql(comprehension, comprehensions_,
                                             [this](const IRExpr& part) { return sql(part); });
  }
  std::optional<std::string> comprehension_count_sql(const Expr::ListComprehension& comprehension) override {
    return sql::read::comprehension_count_sql(comprehension, comprehensions_,
                                              [this](const IRExpr& part) { return sql(part); });
  }

  // Equality compares the entities behind runtime references, not the
  // reference blobs.
  std::string binary_sql(const Expr::Binary& binary) override {
    // Operators other than equality go to the base class. For = and <> both sides are resolved, so
    // a node held as a reference in a list can equal the same node read from a variable, which is
    // written as its entity.
    if (binary.op != IRBinOp::Eq && binary.op != IRBinOp::Ne) return flattened_binary_sql(binary);
    const std::string l = referenced_value_sql(*binary.left);
    const std::string r = referenced_value_sql(*binary.right);
    return sql::bool_blob_sql(binary.op == IRBinOp::Eq ? sql::cypher_eq_sql(l, r) : sql::cypher_ne_sql(l, r));
  }

  // A node or relationship reference reaches the function as its entity.
  std::string path_operand_sql(const Expr& value) override { return referenced_value_sql(value); }

 private:
  // The value, with a runtime reference it may hold resolved to its entity.
  std::string referenced_value_sql(const IRExpr& value) {
    std::string text = sql(value);
    // The test looks at the expression, not at the value: a variable that holds a plain number is
    // wrapped too, so the wrapping SQL has to accept ordinary values as well as references.
    if (!may_hold_runtime_ref(value)) return text;
    return runtime_ref_value_sql(text);
  }

  // Null means no override, either because there is no map or because it lacks the name. A found
  // pointer leads into the caller's map.
  const std::string* override_of(const std::string& name) const {
    if (overrides_ == nullptr) return nullptr;
    const auto found = overrides_->find(name);
    return found == overrides_->end() ? nullptr : &found->second;
  }

  // (id SQL, is relationship) of an expression that names a graph variable.
  const std::pair<std::string, bool>* entity_id_of(const Expr& item) {
    std::string name;
    if (const auto* var = item.get_if<Expr::Var>()) name = var->var;
    if (const auto* ref = item.get_if<Expr::RuntimeNodeRef>()) name = ref->var;
    if (const auto* ref = item.get_if<Expr::RuntimeEdgeRef>()) name = ref->var;
    // A projected alias or a comprehension element of this name hides the graph variable, so the
    // id column would belong to a different value. Null sends element_sql on to its next case.
    if (name.empty() || (overrides_ != nullptr && overrides_->contains(name)) ||
        sql::read::comprehension_var_sql(comprehensions_, name, "__value"))
      return nullptr;
    if (is_node_var(plan_, name)) entity_ = {id_col_name(name), false};
    else if (is_edge_var(plan_, name)) entity_ = {id_col_name(name), true};
    else return nullptr;
    return &entity_;
  }

  std::string row_field_col_sql(const std::string& alias, const std::string& field) const {
    // Where the plan writes properties of entities held in rows, the read made for that case is
    // asked first. An empty text from it means that the columns below are used.
    if (writes_row_entity_properties(plan_) && row_may_hold_entities(plan_.bind_sources, alias)) {
      std::string live = row_field_after_writes_sql(schema_, "b", alias, field, scope_.block_ids);
      if (!live.empty()) return live;
    }
    // For alias r, the self field is looked for in "r__value" and a field f in "r__f". The latter
    // counts only for a field that gets a column of its own.
    const std::string candidate = is_self_field(field) ? alias + "__value" : alias + "__" + field;
    if ((is_self_field(field) || field_has_own_column(field)) && has_binds_column(schema_, candidate))
      return binds_col_ref(candidate);
    // Reached by named fields alone: a self field with a "__value" column has already returned
    // above. The field is taken out of the whole value.
    if (has_binds_column(schema_, alias + "__value"))
      return sql::dynamic_property_access_sql(binds_col_ref(alias + "__value"), sql::sql_quote_string(field));
    // The last form is a column with the bare alias as its name, where the self field has to be
    // handled again because the candidate above did not cover it.
    if (has_binds_column(schema_, alias)) {
      if (is_self_field(field)) return binds_col_ref(alias);
      return sql::dynamic_property_access_sql(binds_col_ref(alias), sql::sql_quote_string(field));
    }
    // The message shows the read as the query wrote it: r for a self field, r.f for a named one.
    const std::string read = is_self_field(field) ? alias : alias + "." + field;
    throw invalid_query(read + " cannot be read here: " + alias +
                        " is no UNWIND element, bound row or value carried by WITH");
  }

  // These references point into the caller's scope, plan and binds table, which must outlive the
  // writer. projection_scalar_sql meets this by using a temporary writer within one call.
  const ProjectionScope& scope_;
  const engine::ir::HybridPlan& plan_;
  const BindsSchema& schema_;
  const std::map<std::string, std::string>* overrides_;
  sql::read::ComprehensionScope comprehensions_;
  // Storage for the result of entity_id_of, which returns a pointer to it. The next call that
  // finds an entity overwrites it, so the result has to be used at once.
  std::pair<std::string, bool> entity_;
};

// A NULL id, as an OPTIONAL MATCH without a match leaves it, must give NULL and not a map. The id
// SQL appears again inside the property lookup, so it should be a plain expression such as a
// column.
std::string entity_props_map_sql(bool is_edge, const std::string& id) {
  const std::string props = is_edge ? sql::edge_props_json_by_id_sql(id) : sql::node_props_json_by_id_sql(id);
  return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL ELSE {} END)", id, sql::json_value_blob_sql(props));
}

// Chooses the SQL by the kind of selector. Most kinds start from the variable's id column; the
// path kinds go through path_of, and a property may also come from a row value. Kinds that need a
// stored entity first turn a row value away with a shape error.
std::string ProjectionScalarWriter::graph_sql(const Selector& selector) {
  using S = engine::ir::GraphSelector;
  const auto path_of = [&](const std::string& var, PathPart part) {
    // A path the projection gave an alias is read from its projected value.
    if (const std::string* projected = override_of(var)) {
      return path_value_part_sql(fmt::format("({})", *projected), part);
    }
    // Here the name was expected to be a path, so a missing one is an error in the query and not a
    // reason to try something else.
    auto sql = named_path_part_sql(scope_, var, part);
    if (!sql) throw invalid_query(fmt::format("unknown path variable '{}'", var));
    return std::move(*sql);
  };
  // Called before the id column is named, so that a row value ends in a clear message and not in
  // SQL that reads an id it does not have.
  const auto refuse_bound = [&](const std::string& var, std::string_view message) {
    if (is_bound_scalar(plan_, var)) throw stage5_shape_error(message);
  };
  const auto endpoint_prop = [&](std::string_view endpoint, const std::string& var, const std::string& key) {
    // Reads a property of the node at one end of the relationship: the endpoint is the edge's
    // "from_node" or "to_node", and the relationship itself is given by its id column.
    return sql::edge_end_property_sql(endpoint, key_id_sql(scope_.block_ids, key), fmt::format("({})", id_col_name(var)));
  };
  return std::visit(
      types::Overload{
          [&](const S::NodeId& s) { return id_col_name(s.var); },
          [&](const S::EdgeId& s) { return id_col_name(s.var); },
          [&](const S::StartNodeId& s) { return sql::edge_end_id_sql("from_node", id_col_name(s.var)); },
          [&](const S::EndNodeId& s) { return sql::edge_end_id_sql("to_node", id_col_name(s.var)); },
          [&](const S::StartNodeProp& s) { return endpoint_prop("from_node", s.var, s.key); },
          [&](const S::EndNodeProp& s) { return endpoint_prop("to_node", s.var, s.key); },
          [&](const S::EdgeType& s) { return graph_edge_type_sql(scope_, s.var); },
          [&](const S::Prop& s) -> std::string {
            // A row value has to be tested first, since it has no stored entity to look the key up
            // for; its field is read from the row.
            if (is_bound_scalar(plan_, s.var)) return row_field_col_sql(s.var, s.key);
            // This reserved name stands for the plan's UNWIND alias without saying which one, so
            // the read works when there is exactly one and throws otherwise.
            if (s.var == "__unwind") {
              auto column = unwind_alias_field_col(plan_, s.key);
              if (!column) throw stage5_shape_error("graph __unwind.<field>: requires exactly one UNWIND/BIND alias");
              return *column;
            }
            return graph_property_sql(scope_, s.var, s.key, s.kind == VarKind::Edge);
          },
          [&](const S::Labels& s) {
            refuse_bound(s.var, "labels() over UNWIND value not supported yet");
            // A name listed both as a node and as a relationship is taken as a node; the error is
            // for a name that is a relationship alone.
            if (is_edge_var(plan_, s.var) && !is_node_var(plan_, s.var))
              throw stage5_shape_error("labels() expects a node variable");
            if (!is_node_var(plan_, s.var)) throw stage5_shape_error("labels(): unknown variable");
            return sql::node_labels_sql(id_col_name(s.var));
          },
          [&](const S::HasLabel& s) {
            refuse_bound(s.var, "label predicate over UNWIND value not supported yet");
            if (is_edge_var(plan_, s.var) && !is_node_var(plan_, s.var))
              throw stage5_shape_error("label predicate expects a node variable");
            if (!is_node_var(plan_, s.var)) throw stage5_shape_error("label predicate: unknown variable");
            const std::string id = id_col_name(s.var);
            // Three results are kept apart: NULL without a node, X'01' with the label and X'00'
            // without it. CASE takes the first arm that holds, so the NULL test must stay in
            // front, or a missing node could read as false.
            return fmt::format("(CASE WHEN ({}) IS NULL THEN NULL WHEN {} THEN X'01' ELSE X'00' END)", id,
                               sql::node_has_label_by_name_sql(id, s.label));
          },
          [&](const S::Keys& s) {
            refuse_bound(s.var, "keys() over UNWIND value not supported yet");
            // The kind comes from the selector and not from the plan's name lists.
            return s.kind == VarKind::Edge ? sql::edge_keys_sql(id_col_name(s.var)) : sql::node_keys_sql(id_col_name(s.var));
          },
          [&](const S::Properties& s) {
            refuse_bound(s.var, "properties() over UNWIND value not supported yet");
            return entity_props_map_sql(s.kind == VarKind::Edge, id_col_name(s.var));
          },
          [&](const S::KeyValueStrings& s) {
            refuse_bound(s.var, "key/value strings over UNWIND value not supported yet");
            return sql::entity_properties_sql(s.kind == VarKind::Edge, id_col_name(s.var), true);
          },
          [&](const S::PathNodes& s) { return path_of(s.var, PathPart::Nodes); },
          [&](const S::PathRels& s) { return path_of(s.var, PathPart::Relationships); },
          [&](const S::PathLength& s) { return path_of(s.var, PathPart::Length); },
      },
      selector.node);
}

}  // namespace projection_scalar_detail

bool is_node_var(const engine::ir::HybridPlan& plan, const std::string& name) {
  return projection_scalar_detail::names_contain(plan.node_names, name);
}
bool is_edge_var(const engine::ir::HybridPlan& plan, const std::string& name) {
  return projection_scalar_detail::names_contain(plan.edge_names, name);
}
// Decides between reading by value and reading by id. A carried node n that stands in both
// value_vars and node_names gives false here, so its id column is used.
bool is_bound_scalar(const engine::ir::HybridPlan& plan, const std::string& name) {
  // A node or relationship a WITH carried is listed with the values too.
  return projection_scalar_detail::names_contain(plan.value_vars, name) && !is_node_var(plan, name) &&
         !is_edge_var(plan, name);
}

// The pattern is taken by value: the copy is changed and returned, and the plan's own pattern
// stays as it was. A null `projected` means that just the plan's values count.
engine::ir::IRExistsPattern correlate_pattern_values(const engine::ir::HybridPlan& plan,
                                                     engine::ir::IRExistsPattern pattern,
                                                     const std::map<std::string, std::string>* projected) {
  using engine::ir::VarKind;
  const auto names_value = [&](const std::string& name) {
    return (projected != nullptr && projected->contains(name)) || is_bound_scalar(plan, name);
  };
  for (engine::ir::IRPatternElement& element : pattern.elements) {
    std::visit([&names_value](auto& e) {
      // An element that is already correlated keeps its correlation, so a second pass changes
      // nothing. One without an alias cannot name a value.
      if (e.correlation || !e.alias || !names_value(*e.alias)) return;
      // The type being visited tells relationship from node, which fixes at compile time the kind
      // the value will have to match.
      constexpr bool is_edge = std::is_same_v<std::decay_t<decltype(e)>, engine::ir::IRPatternElement::Edge>;
      e.correlation = engine::ir::IRPatternCorrelation{*e.alias, is_edge ? VarKind::Edge : VarKind::Node, *e.alias};
    }, element.node);
  }
  return pattern;
}

std::string graph_property_sql(const ProjectionScope& scope, const std::string& var, const std::string& key,
                               bool relationship) {
  // The join needs a collector and a key id that is already known. If "age" maps to 7, the value
  // comes from a join; if it is absent or maps to -1, the code falls to the lookup below, which
  // takes the key id as SQL and needs no join.
  if (scope.joins != nullptr && scope.block_ids != nullptr) {
    const auto found = scope.block_ids->key_ids.find(key);
    if (found != scope.block_ids->key_ids.end() && found->second >= 0) {
      return relationship ? scope.joins->edge_prop_value(scope.block_ids->key_ids, var, key)
                          : scope.joins->node_prop_value(scope.block_ids->key_ids, var, key);
    }
  }
  const std::string key_id = key_id_sql(scope.block_ids, key);
  return relationship ? sql::edge_property_value_sql(id_col_name(var), key_id)
                      : sql::node_property_value_sql(id_col_name(var), key_id);
}

std::string graph_edge_type_sql(const ProjectionScope& scope, const std::string& var) {
  // A scope that tracks deleted relationship types must not use the join, which is given the
  // variable alone; edge_type_sql also receives those types.
  if (scope.joins != nullptr && scope.deleted_edge_types == nullptr) return scope.joins->edge_type_value(var);
  return edge_type_sql(id_col_name(var), scope.deleted_edge_types);
}

std::string projection_scalar_sql(const ProjectionScope& scope, const engine::ir::IRExpr& expr,
                                  const std::map<std::string, std::string>* overrides) {
  if (scope.binds == nullptr || scope.plan == nullptr) throw internal_error("projection SQL needs the binds table and the plan");
  // The whole expression is checked before any of it is written, so a refused one leaves no joins
  // behind in the scope's collector.
  refuse_size_of_path(*scope.plan, expr);
  return projection_scalar_detail::ProjectionScalarWriter(scope, overrides).sql(expr);
}

}  // namespace zarn::staged
