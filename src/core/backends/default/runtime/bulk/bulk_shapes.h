#pragma once
// The parts of a row-driven write that the bulk scripts understand, picked
// out of the syntax tree: values read from a row (a column, a constant, a `+`
// chain of both), SET items on one variable, and the node a MATCH finds for a
// row (by its id in a column, or by labels and a key property). Every
// recogniser answers a shape it does not understand with none; the statement
// then takes the ordinary route.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/ast/syntax_tree.h"
#include "types/stored_cell.h"

namespace zarn::runtime::bulk {

// How an expression reads the current row: the UNWIND variable's property
// row.key (or row['key']), or a bare alias of a leading `WITH row.key AS a`.
struct RowContext {
  std::string unwind_var;
  std::map<std::string, std::string> aliases;  // alias -> row key
};

// The row key an expression reads, none for anything else.
std::optional<std::string> row_column_of(const ql::Expression& e, const RowContext& rows);

struct BulkColumn {
  std::string name;
};
// The `+` of its parts in order (Cypher addition: numbers add, texts join).
struct BulkConcat {
  std::vector<std::variant<types::StoredCell, BulkColumn>> parts;
};
// SET v.k = coalesce(v.k, row.c): written only where the node has no k.
struct BulkKeepExisting {
  BulkColumn column;
};
using BulkValue = std::variant<types::StoredCell, BulkColumn, BulkConcat, BulkKeepExisting>;

// The stored cell of a constant expression (constant arithmetic folded),
// none when it is not constant or cannot be stored (a non-finite float).
std::optional<types::StoredCell> constant_cell(const ql::Expression& e);

// A column, a constant, or a `+` chain whose every operand is one of them.
std::optional<BulkValue> bulk_value_of(const ql::Expression& e, const RowContext& rows);

// Whether the value is the constant NULL.
bool is_null_constant(const BulkValue& value);

// The row columns a value reads, appended to `columns` without repeats.
void add_value_columns(const BulkValue& value, std::vector<std::string>& columns);

struct BulkSetItem {
  std::string key;
  BulkValue value;
};

// The items of one SET clause that all assign var.key = <bulk value>
// (coalesce(var.key, <row column>) too when allowed), in order; none when an
// item has another form.
std::optional<std::vector<BulkSetItem>> set_clause_items(const ql::SetClause& set, const RowContext& rows,
                                                         const std::string& var, bool allow_keep_existing);

// The same over a run of SET clauses, from `first` to the end; none when a
// clause is not SET.
std::optional<std::vector<BulkSetItem>> bulk_set_items(const std::vector<ql::Clause>& clauses, std::size_t first,
                                                       const RowContext& rows, const std::string& var,
                                                       bool allow_keep_existing);

// Whether no key occurs twice among the names.
bool keys_distinct(const std::vector<std::string>& keys);

// Whether SET items can be applied one item at a time: their keys distinct
// from each other and from the `taken` keys (two items on one key interact
// row by row), and one of them writes a value (a list of NULLs is a
// removal).
bool set_items_separable(const std::vector<BulkSetItem>& items, std::vector<std::string> taken);

// How a row finds its node: by the node id held in a column, or by a key
// property equal to a column among the nodes carrying every label, further
// constant properties filtering them.
struct BulkNodeById {
  std::string column;
};
struct BulkNodeFilter {
  std::string key;
  types::StoredCell value;  // never NULL
};
struct BulkNodeByKey {
  std::vector<std::string> labels;  // distinct, written order
  std::string key;
  std::string column;
  std::vector<BulkNodeFilter> filters;
};
struct BulkNodeEndpoint {
  std::string var;
  std::variant<BulkNodeById, BulkNodeByKey> find;
};

// The endpoints of a MATCH whose every pattern is one node with its own
// variable, in pattern order: a bare node bound by WHERE id(var) = <row
// column> (the WHERE an AND of such bindings, one per bound node), or a
// node with inline properties, exactly one row column among them (the
// others constants).
std::optional<std::vector<BulkNodeEndpoint>> bulk_node_endpoints(const ql::MatchClause& match,
                                                                 const RowContext& rows);

// The two node endpoints, in written order, of a MATCH of exactly one path
// of three atoms (node, relationship, node), bound as above; the atom
// between them is not looked at.
std::optional<std::vector<BulkNodeEndpoint>> bulk_path_node_endpoints(const ql::MatchClause& match,
                                                                      const RowContext& rows);

// The same for a MATCH of exactly one node pattern.
std::optional<BulkNodeEndpoint> bulk_node_endpoint(const ql::MatchClause& match, const RowContext& rows);

// The row columns the endpoint reads, appended without repeats.
void add_endpoint_columns(const BulkNodeEndpoint& endpoint, std::vector<std::string>& columns);

// The distinct labels of a pattern in written order.
std::vector<std::string> distinct_labels(const std::vector<std::string>& labels);

}  // namespace zarn::runtime::bulk
