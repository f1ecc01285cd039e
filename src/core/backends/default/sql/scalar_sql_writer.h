#pragma once
// The one dispatch over IR scalar expressions that every expression-to-SQL
// emitter shares. The emitters (routes) differ only in what a variable, a row
// field or a graph value names, in which variants they refuse and in a few
// operator forms: each is a subclass that answers those hooks, and gives the
// refusals and spellings that are mere data as a ScalarRoute. Everything else
// (the operators, function calls, list and JSON access, temporal
// constructors) is written here once.
//
// Refusals end the statement, as internal errors unless the route's
// `refusal` hook makes them another kind. The recursion is bounded by
// kMaxIrDepth, and a text past kMaxScalarSqlBytes is refused. A form that
// names an operand more than once gets it bound once (see
// operand_binding.h), so the text grows linearly with the expression.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::sql {

// The operator's SQL over rendered operands; comparisons, IN and the string
// predicates wrapped as stored booleans.
std::string binary_operator_sql(engine::ir::IRBinOp op, std::string_view l, std::string_view r);

inline constexpr std::size_t kMaxScalarSqlBytes = std::size_t{8} << 20;
// x IN a list literal of at most this many elements is written as one
// comparison per element (x is bound once).
inline constexpr std::size_t kMaxInListComparisons = 32;

// "b." followed by quote_ident of "<alias>__<field>": a column of the binds table.
std::string binds_col_ref_sql(std::string_view alias, std::string_view field);

// How a route spells IS NULL / IS NOT NULL of x.
enum class NullTestSpelling {
  BoolBlob,   // the truth of "(x) IS NULL" as a stored boolean
  CaseBlob,   // "(CASE WHEN (x) IS NULL THEN X'01' ELSE X'00' END)"
  ParenBlob,  // the truth of "((x) IS NULL)" as a stored boolean
};

// The refusal of runtime references by the routes outside the staged pipeline.
inline constexpr std::string_view kRuntimeRefsStagedOnly =
    "runtime refs are only supported in the staged hybrid pipeline";

// The data of a route: the internal errors it refuses forms with (empty
// where it writes the form, that is overrides its hook) and its spellings.
struct ScalarRoute {
  std::string_view pattern_count_refusal = {};
  std::string_view list_comprehension_refusal = {};
  // Runtime references and NaN; empty: NaN is the tag byte and references
  // are the route's own.
  std::string_view runtime_ref_refusal = {};
  std::string_view coalesce = "coalesce";
  NullTestSpelling null_test = NullTestSpelling::BoolBlob;
  // Each binary operator over its operands' own SQL (a + b + c nests, no
  // operand is bound); else '+' chains flatten and repeated operands are
  // bound once.
  bool nest_operators = false;
};

template <class V>
class ScalarSqlWriter {
 public:
  using Expr = engine::ir::IRExprT<V>;
  using Selector = engine::ir::GraphSelectorT<V>;

  std::string sql(const Expr& expr);

 protected:
  explicit ScalarSqlWriter(ScalarRoute route = {}) : route_(route) {}
  ~ScalarSqlWriter() = default;
  ScalarSqlWriter(const ScalarSqlWriter&) = delete;
  ScalarSqlWriter& operator=(const ScalarSqlWriter&) = delete;

  // Throws for a form the route does not write at all; sql() asks before
  // it writes any form. Default: none.
  virtual void check_form(const Expr&) {}
  virtual std::string var_sql(const V& var) = 0;
  virtual std::string row_field_sql(const std::string& alias, const std::string& field);
  virtual std::string graph_sql(const Selector& selector) = 0;
  // The error a refusal of the route's data throws; default: internal.
  virtual EngineError refusal(std::string_view message) const;
  // RuntimeNodeRef, RuntimeEdgeRef or RuntimePathRef of var; default: the
  // route's refusal.
  virtual std::string runtime_ref_sql(engine::ir::IRExprKind kind, const V& var);
  virtual std::string runtime_nan_sql();
  // Default: the constant's stored literal (lists as their canonical blob).
  virtual std::string const_sql(const ql::PrimV& constant);
  // Defaults: the route's refusals.
  virtual std::string pattern_count_sql(const engine::ir::IRExistsPatternT<V>& pattern);
  virtual std::string list_comprehension_sql(const typename Expr::ListComprehension& comprehension);
  // size() of a comprehension: the count of the elements that pass its
  // condition, when the emitter counts them without building the list;
  // none (the default) builds the list and takes its size.
  virtual std::optional<std::string> comprehension_count_sql(const typename Expr::ListComprehension&) {
    return std::nullopt;
  }
  // An item of a list literal or a value of a map literal as a JSON element;
  // default: computed_element_sql.
  virtual std::string element_sql(const Expr& item);
  // json_array of a list literal or json_object of a map literal, each part
  // through element_sql; none for any other expression.
  std::optional<std::string> json_container_sql(const Expr& item);
  // A computed item as a JSON element: one that may hold a node,
  // relationship or path keeps its kind (marked_json_element_sql, references
  // made objects by `object_by_id`); any other is its JSON text.
  std::string computed_element_sql(const Expr& item, EntityObjectSql object_by_id = tagged_entity_json_by_id_sql);
  // The object of a referenced node or relationship, where an operand of '+'
  // needs it; default: tagged_entity_json_by_id_sql.
  virtual EntityObjectSql entity_object_by_id() const { return tagged_entity_json_by_id_sql; }
  // Default: as the route's nest_operators says, every operator as the
  // operator SQL writes it.
  virtual std::string binary_sql(const typename Expr::Binary& binary);
  // The operand of nodes(), relationships() or length(): a value that may
  // stand for a path. Default: operand_sql.
  virtual std::string path_operand_sql(const Expr& value) { return operand_sql(value); }
  // The path variable the operand of nodes(), relationships() or length()
  // names, when graph_sql reads those parts of it from the path's rows:
  // they, and size(nodes(p)), are read so and the path's value is never
  // built for them. Default: none, the part is taken of the operand's value.
  virtual std::optional<V> path_read_by_parts(const Expr&) { return std::nullopt; }
  // The table property keys are looked up in by name (x[k], keys(x)):
  // key_dict, or a copy of it with the same id and name columns.
  virtual std::string key_names_table() const { return "key_dict"; }
  // type() of a relationship value `x`; default: the name from edge_type.
  virtual std::string relationship_type_of_value_sql(std::string_view x);
  // startNode(r) or endNode(r) from the id of that end; default: the node's
  // payload, built as a bound node's value is.
  virtual std::string end_node_value_sql(engine::ir::ScalarFunction end, std::string_view id);

  // The operands of the whole '+' tree, left to right.
  std::vector<const Expr*> plus_chain_operands(const typename Expr::Binary& binary) const;
  std::string flattened_binary_sql(const typename Expr::Binary& binary);

  // The SQL of a direct operand of the expression being written, evaluated
  // where that expression is: its text when it may be repeated, else a
  // placeholder that sql() resolves once the form is complete.
  std::string operand_sql(const Expr& expr);

  // Recursion depth of sql(), for hooks that recurse on their own.
  std::size_t depth_ = 0;

 private:
  ScalarRoute route_;
  // Per sql() call in progress, the complex operands its form refers to.
  std::vector<std::vector<std::string>> operand_frames_;

  std::string dispatch(const Expr& expr);
  // An operand of '+' from its SQL: one that may be an entity reference
  // carries the entity's object instead (entity_reference_addend_sql).
  std::string addend_sql(const Expr& operand, std::string rendered);
  std::string if_null_sql(std::string_view a, std::string_view b) const;
  std::string null_test_sql(std::string_view x, bool is_null) const;
  std::string temporal_sql(const engine::ir::IRTemporalConstructorT<V>& constructor);
  std::string case_sql(const typename Expr::Case& expr);
  std::string property_access_of(const Expr& value, std::string_view key_sql);
  // The part of a path reference `path` as graph_sql reads it; none when
  // `path` is no such reference or the route does not read path parts.
  std::optional<std::string> path_part_sql(const Expr& path, engine::ir::GraphSelectorKind part);
  // size() of nodes(p) or relationships(p) of a path reference, from its
  // length; none for any other argument.
  std::optional<std::string> path_part_size_sql(const Expr& arg);
};

// x[key] where x is the SQL of value_expr: the node or relationship property
// read by id when value_expr is the id of a graph variable, else the dynamic
// access that decides at run time.
template <class V>
std::string property_access_sql(const engine::ir::IRExprT<V>& value_expr, std::string_view value_sql,
                                std::string_view key_sql, std::string_view key_table = "key_dict");

extern template class ScalarSqlWriter<engine::ir::SymbolicVar>;
extern template class ScalarSqlWriter<engine::ir::ResolvedVar>;

}  // namespace zarn::sql
