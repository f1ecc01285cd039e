/*
 * Lowers a resolved expression to SQL that reads one row of a binds table. A fresh writer serves
 * each call: the binds-only entry point passes no RowJoins and refuses graph reads, while the
 * row-aware one resolves them through the row's id columns and collects property joins in the
 * caller's RowJoins. The resulting text is valid only in a query that gives the binds row the
 * expected alias and appends those joins. The last functions build the DDL and column lists for
 * tables shaped like the binds table.
 */
#include "core/backends/default/staged/stage4/write_expr_sql.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <set>

#include "core/backends/default/sql/const_json_element.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/stage4/write_constants.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::staged::stage4 {

namespace write_expr_detail {

using engine::ir::ResolvedIRExpr;
using engine::ir::Slot;

// The variables a binds table carries, in column order, for a Var whose slot
// names no value variable: "{v}__id" gives v (planner-made names excepted),
// a column without "__" gives itself.
std::vector<std::string> carry_slots(const BindsSchema& schema) {
  // The position in this list is the slot number, so skipping or reordering a column shifts the
  // slots after it. Columns __rn, n__id, n, x__value, __anon1__id, y give {n, y}: slot 0 is n and
  // slot 1 is y.
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const BindsColumn& column : schema.columns) {
    const std::string& name = column.name;
    std::string base;
    if (name == "__rn") continue;
    // Has to be tested before the search for "__" below, which would otherwise discard all id
    // columns.
    if (name.ends_with("__id")) {
      base = name.substr(0, name.size() - 4);
      if (base == "__unwind" || base.starts_with("__merge_") || base.starts_with("__new_") ||
          base.starts_with("__anon")) {
        continue;
      }
    } else if (name.find("__") == std::string::npos) {
      base = name;
    } else {
      continue;
    }
    // A variable with both an id column and a column of its own name takes one slot, at the place
    // of whichever comes first.
    if (seen.insert(base).second) out.push_back(base);
  }
  return out;
}

std::string column_ref(std::string_view table, std::string_view column) {
  return fmt::format("{}.{}", table, sql::quote_ident(column));
}

// One writer per lowering call. `context` and `joins` are null for the
// binds-only lowering.
class WriteExprWriter final : public sql::ScalarSqlWriter<engine::ir::ResolvedVar> {
 public:
  // The names, schema, context and joins are held by reference or pointer, so they must outlive
  // the writer. Context and joins are given together or not at all: only joins is tested, and the
  // code behind that test dereferences the context unchecked.
  WriteExprWriter(const WriteNames& names, const BindsSchema& schema, std::string_view alias,
                  const Stage4Context* context, RowJoins* joins)
      : ScalarSqlWriter({.list_comprehension_refusal =
                             "list comprehensions are not supported in Stage4 write expression lowering",
                         .runtime_ref_refusal = "runtime refs cannot be written as properties"}),
        names_(names),
        schema_(schema),
        alias_(alias),
        context_(context),
        joins_(joins) {}

 protected:
  std::string var_sql(const Slot& slot) override {
    // A slot is first read as an index into the value variables. Only the binds-only lowering goes
    // on to count it among the carried columns; with joins present, a slot that finds no column is
    // an error.
    if (auto column = value_var_column(slot)) return *column;
    if (row_aware()) throw value_var_error(slot);
    return carried_var_sql(slot);
  }

  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    // A row field may belong to an entity that this statement has already written, so the live
    // lookup comes first. It is skipped when bound_rows is known and says the alias holds no
    // entities; without bound_rows it is tried anyway. An empty result means the plain columns
    // below apply.
    if (names_.row_entity_fields != nullptr &&
        (names_.bound_rows == nullptr || row_may_hold_entities(*names_.bound_rows, alias))) {
      std::string live = row_field_after_writes_sql(schema_, alias_, alias, field, names_.row_entity_fields);
      if (!live.empty()) return live;
    }
    // For alias x and field name, the candidates in order are a column x__name, the property
    // 'name' read out of x__value, and the same property read out of x. A field that stands for
    // the whole value skips the property access and returns x__value or x itself.
    const bool value_like = is_whole_value_field(field);
    const std::string value_column = alias + "__value";
    const std::string name = value_like ? value_column : fmt::format("{}__{}", alias, field);
    // A field without a column of its own is not matched here even if the schema has a column of
    // that spelling; it is read from the whole value instead.
    if ((value_like || field_has_own_column(field)) && schema_has_column(schema_, name)) return column_ref(alias_, name);
    if (!value_like && schema_has_column(schema_, value_column)) {
      return sql::dynamic_property_access_sql(column_ref(alias_, value_column), sql::sql_quote_string(field));
    }
    if (schema_has_column(schema_, alias)) {
      const std::string whole = column_ref(alias_, alias);
      return value_like ? whole : sql::dynamic_property_access_sql(whole, sql::sql_quote_string(field));
    }
    throw internal_error(fmt::format(
        "bind column '{}__{}' missing from Stage3 schema (did Stage2 include it in bind_vars?)", alias, field));
  }

  std::string graph_sql(const Selector& selector) override {
    // Graph expressions need dictionary ids and a place to put joins, and the binds-only writer
    // has neither.
    if (!row_aware()) {
      throw stage4_shape_error(
          "MERGE/SET binds-only lowering does not support graph expressions; use row-aware lowering");
    }
    return std::visit([this](const auto& s) { return selector_sql(s); }, selector.node);
  }

  EngineError refusal(std::string_view message) const override { return stage4_shape_error(message); }
  // A node or relationship read as an operand (toString(n) in a CREATE
  // map): the entity this row binds, so that a function over it answers as
  // it does in a projection. Storing such a value fails the property check.
  std::string runtime_ref_sql(engine::ir::IRExprKind kind, const Slot& slot) override {
    // Nodes and relationships are rebuilt from the row's id column, so that column must be in the
    // schema. Other kinds go to the base class.
    if (kind == engine::ir::IRExprKind::RuntimeNodeRef) return sql::runtime_node_ref_sql(node_ref(slot));
    if (kind == engine::ir::IRExprKind::RuntimeEdgeRef) return sql::runtime_edge_ref_sql(edge_ref(slot));
    return ScalarSqlWriter::runtime_ref_sql(kind, slot);
  }
  std::string const_sql(const ql::PrimV& constant) override { return stage4_const_sql(constant); }
  // The pattern's outer variables are read from this row's id columns; an
  // element named like a value of the row (a node unwound from a list) is
  // the entity that value holds.
  std::string pattern_count_sql(const engine::ir::ResolvedIRExistsPattern& pattern) override {
    const sql::CorrelationResolver<engine::ir::ResolvedVar> outer_id =
        [this](const engine::ir::ResolvedIRPatternCorrelation& correlation) -> std::optional<std::string> {
      // Unlike the value resolver below, this never answers none: a variable without its id column
      // throws.
      return id_ref(correlation.kind, correlation.var);
    };
    const sql::ValueEntityResolver values = [this](const std::string& name,
                                                   engine::ir::VarKind kind) -> std::optional<std::string> {
      const std::optional<Slot> slot = value_slot(name);
      if (!slot) return std::nullopt;
      // The dereference relies on value_slot, which returns a slot only when that slot has a
      // column. The kind is passed on so that the lookup asks for a node or a relationship as the
      // pattern requires.
      return sql::entity_id_of_kind_sql(*value_var_column(*slot), kind == engine::ir::VarKind::Edge);
    };
    return sql::pattern_count_sql<engine::ir::ResolvedVar>(pattern, outer_id, sql::subquery_dictionary_sql(), nullptr,
                                                           &values);
  }

  // Literals as JSON constants, nested lists and maps as JSON arrays and
  // objects, stored-value blobs (booleans, lists, temporals) through their
  // JSON text; numbers and text as SQLite's JSON functions take them.
  std::string element_sql(const Expr& item) override {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    // The order matters: constants and containers have their own JSON forms, and only what is
    // neither is computed as an expression. Containers may hold further elements, hence the depth
    // guard at each level.
    if (const auto* constant = item.get_if<Expr::Const>()) return sql::const_json_element_sql(constant->value);
    if (auto container = json_container_sql(item)) return std::move(*container);
    return computed_element_sql(item);
  }

 private:
  bool row_aware() const { return joins_ != nullptr; }

  // The value variable's column: the name itself, else "{name}__value".
  std::optional<std::string> value_var_column(Slot slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names_.values.size()) return std::nullopt;
    const std::string& name = names_.values[static_cast<std::size_t>(slot)];
    // With both columns present the bare name wins.
    for (const std::string& column : {name, name + "__value"}) {
      if (schema_has_column(schema_, column)) return column_ref(alias_, column);
    }
    return std::nullopt;
  }

  // The slot of the row value of that name, when it has a column here.
  std::optional<Slot> value_slot(const std::string& name) const {
    const auto found = std::find(names_.values.begin(), names_.values.end(), name);
    if (found == names_.values.end()) return std::nullopt;
    const auto slot = static_cast<Slot>(found - names_.values.begin());
    if (!value_var_column(slot)) return std::nullopt;
    return slot;
  }

  EngineError value_var_error(Slot slot) const {
    // A slot outside the list means the plan itself is inconsistent, hence an internal error; a
    // known variable without a column is reported as an unsupported shape.
    if (slot < 0 || static_cast<std::size_t>(slot) >= names_.values.size()) {
      return internal_error(
          fmt::format("Stage4: Var({}) not found in ir.unwind_vars (cannot lower to binds col)", slot));
    }
    return stage4_shape_error(fmt::format(
        "Var({0}) resolved to '{1}', but Stage3 binds schema has no column '{1}' (or '{1}__value')", slot,
        names_.values[static_cast<std::size_t>(slot)]));
  }

  std::string carried_var_sql(Slot slot) {
    // Continues the example at carry_slots: slot 1 resolves to y, and slot 2 is out of bounds
    // because only two variables are carried.
    if (slot < 0) throw stage4_shape_error(fmt::format("Var({}) is negative", slot));
    const std::vector<std::string> carried = carry_slots(schema_);
    if (static_cast<std::size_t>(slot) >= carried.size()) {
      throw stage4_shape_error(fmt::format("Var({}) out of bounds (carry_slots.len()={})", slot, carried.size()));
    }
    const std::string& name = carried[static_cast<std::size_t>(slot)];
    // The list holds base names, so the actual column has to be found again. For a variable that
    // has both n and n__id, slot 0 reads n, not the id.
    for (const std::string& column : {name, name + "__id", name + "__value"}) {
      if (schema_has_column(schema_, column)) return column_ref(alias_, column);
    }
    throw stage4_shape_error(
        fmt::format("Var({}) resolved to slot '{}', but no matching binds column found", slot, name));
  }

  // Returns a reference into the caller's name lists. Nodes and relationships are numbered
  // separately, so slot 0 of one kind says nothing about slot 0 of the other.
  const std::string& var_name(engine::ir::VarKind kind, Slot slot) const {
    const bool edge = kind == engine::ir::VarKind::Edge;
    const auto& list = edge ? names_.edges : names_.nodes;
    if (slot < 0 || static_cast<std::size_t>(slot) >= list.size()) {
      throw internal_error(edge ? "edge var out of bounds" : "node var out of bounds");
    }
    return list[static_cast<std::size_t>(slot)];
  }

  // The quoted id column of a graph variable under the caller's alias.
  std::string id_ref(engine::ir::VarKind kind, Slot slot) {
    const std::string column = id_column_of(var_name(kind, slot));
    // Checked while planning, so a missing column gives an internal error that names it and not a
    // failure when the SQL runs.
    require_bind_column(schema_, column);
    return column_ref(alias_, column);
  }
  std::string node_ref(Slot slot) { return id_ref(engine::ir::VarKind::Node, slot); }
  std::string edge_ref(Slot slot) { return id_ref(engine::ir::VarKind::Edge, slot); }

  std::string end_property_sql(Slot slot, const std::string& key, std::string_view end_column) {
    // End-node properties are looked up from the relationship's id in an expression of their own,
    // so nothing is added to the joins.
    const std::int64_t key_id = stage4_key_id_of(*context_, key);
    return sql::edge_end_property_sql(end_column, std::to_string(key_id), fmt::format("({})", edge_ref(slot)));
  }

  std::string property_sql(const Selector::Prop& prop) {
    const bool edge = prop.kind == engine::ir::VarKind::Edge;
    const std::int64_t key_id = stage4_key_id_of(*context_, prop.key);
    // One join serves all reads of the same property of the same variable. The edge flag is part
    // of the key because node slot 0 and edge slot 0 are different variables.
    const auto key = std::make_tuple(prop.var, edge, key_id);
    if (const auto found = joins_->aliases.find(key); found != joins_->aliases.end()) {
      return found->second + ".value";
    }
    if (!edge && var_name(prop.kind, prop.var) == "__unwind") throw stage4_shape_error("Prop() on __unwind");
    const std::string id = id_ref(prop.kind, prop.var);
    // The number comes from the shared RowJoins, so several expressions lowered for one query get
    // different aliases. Reading key 7 of node n through row alias w first joins node_property as
    // __p0 on w."n__id" and key 7 and returns __p0.value; a second read returns the same text
    // without a new join.
    const std::string alias = fmt::format("__p{}", joins_->next++);
    // A LEFT JOIN keeps the row when the entity lacks the property or its id is NULL, and the
    // value then reads as NULL. An inner join would drop the row and its write.
    joins_->lines.push_back(fmt::format("LEFT JOIN {0} {1} ON {1}.{2} = {3} AND {1}.key_id  = {4}",
                                        edge ? "edge_property" : "node_property", alias,
                                        edge ? "edge_id" : "node_id", id, key_id));
    joins_->aliases.emplace(key, alias);
    return alias + ".value";
  }

  std::string selector_sql(const Selector::NodeId& s) { return node_ref(s.var); }
  std::string selector_sql(const Selector::EdgeId& s) { return edge_ref(s.var); }
  std::string selector_sql(const Selector::StartNodeId& s) { return sql::edge_end_id_sql("from_node", edge_ref(s.var)); }
  std::string selector_sql(const Selector::EndNodeId& s) { return sql::edge_end_id_sql("to_node", edge_ref(s.var)); }
  std::string selector_sql(const Selector::StartNodeProp& s) { return end_property_sql(s.var, s.key, "from_node"); }
  std::string selector_sql(const Selector::EndNodeProp& s) { return end_property_sql(s.var, s.key, "to_node"); }
  std::string selector_sql(const Selector::Prop& s) { return property_sql(s); }
  std::string selector_sql(const Selector::Labels& s) { return sql::node_labels_sql(node_ref(s.var)); }
  std::string selector_sql(const Selector::Keys& s) {
    if (s.kind == engine::ir::VarKind::Edge) return sql::edge_keys_sql(edge_ref(s.var));
    return sql::node_keys_sql(node_ref(s.var));
  }
  std::string selector_sql(const Selector::EdgeType&) {
    throw stage4_shape_error("Stage4 expr lowering does not support EdgeType() yet");
  }
  // Overload resolution prefers the exact overloads above, so this catches only the selectors
  // without one. A newly added selector therefore compiles and is refused during planning.
  template <class Other>
  std::string selector_sql(const Other&) {
    throw stage4_shape_error("Stage4 expr lowering does not support this graph expression yet");
  }

  const WriteNames& names_;
  const BindsSchema& schema_;
  std::string alias_;
  const Stage4Context* context_;
  RowJoins* joins_;
};

}  // namespace write_expr_detail

using namespace write_expr_detail;

std::string RowJoins::sql() const {
  std::string out;
  // Each line starts with a newline, so the result can be placed straight after the table alias,
  // and no joins give an empty string.
  for (const std::string& line : lines) out += "\n" + line;
  return out;
}

std::string binds_write_expr_sql(const WriteNames& names, const BindsSchema& schema, const ResolvedIRExpr& expr) {
  // The alias is fixed, so the caller's query must call its binds table b.
  return WriteExprWriter(names, schema, "b", nullptr, nullptr).sql(expr);
}

// Joins accumulate across calls. Append joins.sql() to the FROM only after the last expression for
// that query has been lowered, or a later one may refer to an alias that was never joined.
std::string row_write_expr_sql(const Stage4Context& context, const WriteNames& names, const BindsSchema& schema,
                               std::string_view alias, RowJoins& joins, const ResolvedIRExpr& expr) {
  return WriteExprWriter(names, schema, alias, &context, &joins).sql(expr);
}

// Expressions for which this is true have to go through row_write_expr_sql, as the binds-only
// lowering throws on graph expressions.
bool needs_row_aware_lowering(const ResolvedIRExpr& expr) { return engine::ir::reads_graph(expr); }

std::string binds_like_table_ddl(std::string_view name, const BindsSchema& schema) {
  // The name is quoted here, so it is passed in bare.
  const std::string table = sql::quote_ident(name);
  // In a WITHOUT ROWID table SQLite does not fill in an INTEGER PRIMARY KEY, so inserts must
  // supply __rn. The other columns are declared BLOB, which applies no conversion: the text '1'
  // and the integer 1 stay distinct.
  std::string columns = sql::quote_ident("__rn") + " INTEGER PRIMARY KEY";
  for (const BindsColumn& column : schema.columns) columns += ",\n" + sql::quote_ident(column.name) + " BLOB";
  return fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n{1}\n) WITHOUT ROWID;\n", table, columns);
}

std::string quoted_binds_columns(const BindsSchema& schema, std::string_view prefix) {
  std::vector<std::string> out;
  // The prefix is inserted as it stands, so "b." gives b."n__id", b."x". The row number is not
  // added here, so a copy into a table made by binds_like_table_ddl has to name __rn itself.
  for (const BindsColumn& column : schema.columns) out.push_back(fmt::format("{}{}", prefix, sql::quote_ident(column.name)));
  return fmt::format("{}", fmt::join(out, ", "));
}

}  // namespace zarn::staged::stage4
