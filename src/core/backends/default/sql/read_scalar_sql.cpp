/*
 * Renders IR scalar expressions as SQL text for a read query by giving the shared ScalarSqlWriter
 * traversal its name lookups. Each free function at the end builds a short-lived ReadScalarWriter
 * over the caller's context and runs one entry method on it. The traversal calls back into var_sql
 * and runtime_ref_sql, which turn a name into a slot and the slot into a table alias or a path
 * expression. Node aliases come from the allocator in the context, which outlives the writer, so
 * successive calls with the same context share it.
 */
#include "core/backends/default/sql/read_scalar_sql.h"

#include <fmt/format.h>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read_scalar_writer.h"
#include "core/backends/default/sql/tagged_values.h"

namespace zarn::sql {

namespace read_scalar_detail {

// The position of the first entry equal to name; anonymous entries never match.
std::optional<Slot> position_of(std::span<const std::string> names, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Slot>(i);
  return std::nullopt;
}

}  // namespace read_scalar_detail

using namespace read_scalar_detail;
using engine::ir::IRExprKind;

// The context is kept by reference, not copied, so the writer must not outlive it.
ReadScalarWriter::ReadScalarWriter(const ReadScalarContext& context)
    : ScalarSqlWriter({.pattern_count_refusal = "scalar_expr_sql_inner: pattern counts need the pattern predicate SQL",
                       .list_comprehension_refusal =
                           "scalar_expr_sql_inner: list comprehensions should be routed to the staged pipeline"}),
      context_(context) {
  // Checked once here because node_id_sql and var_sql dereference the allocator without a test of
  // their own.
  if (context.node_alias_allocator == nullptr) fail_expectation("read scalar SQL needs the node alias allocator");
}

std::optional<Slot> ReadScalarWriter::node_id(const std::string& name) const {
  return position_of(context_.node_var_names, name);
}
std::optional<Slot> ReadScalarWriter::edge_id(const std::string& name) const {
  return position_of(context_.edge_var_names, name);
}
std::optional<Slot> ReadScalarWriter::path_id(const std::string& name) const {
  // A null map means there are no path variables to find, so the name is simply not a path and the
  // caller decides whether that is an error.
  if (context_.path_var_ids == nullptr) return std::nullopt;
  const auto found = context_.path_var_ids->find(name);
  if (found == context_.path_var_ids->end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> ReadScalarWriter::node_id_sql(const std::string& name) {
  const auto id = node_id(name);
  // The name is resolved before the allocator is touched, so an unknown name never asks for an
  // alias.
  if (!id) return std::nullopt;
  return context_.node_alias_allocator->alias(*id) + ".node_id";
}

PathSources ReadScalarWriter::path_sources() const {
  return PathSources{context_.path_bindings, context_.varlens, context_.node_alias_allocator,
                     context_.correlated_entities};
}

std::string ReadScalarWriter::var_sql(const std::string& name) {
  // The order decides which meaning wins when a name occurs in more than one table: node, then
  // relationship, then path, then segment.
  if (auto node = node_id_sql(name)) return *node;
  if (const auto edge = edge_id(name)) return fmt::format("e{}.id", *edge);
  if (const auto path = path_id(name)) return path_json_sql(*path, path_sources());
  // The segment SQL is given only the start node's id and no segment position, so a name is read
  // this way only when the query has exactly one segment. With two or more, the name fails as
  // unresolved.
  if (context_.varlens.size() == 1 && context_.varlens.front().name == name) {
    const Slot start = context_.varlens.front().left;
    return varlen_segment_rels_sql(context_.node_alias_allocator->alias(start) + ".node_id");
  }
  fail_expectation(fmt::format("scalar_expr_sql_inner: unresolved variable {}", name));
}

std::string ReadScalarWriter::runtime_ref_sql(IRExprKind kind, const std::string& var) {
  switch (kind) {
    case IRExprKind::RuntimeNodeRef: {
      const auto node = node_id_sql(var);
      if (!node) fail_expectation(fmt::format("node reference to unknown node variable {}", var));
      return runtime_node_ref_sql(*node);
    }
    case IRExprKind::RuntimeEdgeRef: {
      const auto edge = edge_id(var);
      if (!edge) fail_expectation(fmt::format("relationship reference to unknown edge variable {}", var));
      return runtime_edge_ref_sql(fmt::format("e{}.id", *edge));
    }
    // Every kind but the first two is taken as a path. The traversal passes only the three runtime
    // reference kinds.
    default: {
      const auto path = path_id(var);
      if (!path) fail_expectation(fmt::format("path reference to unknown path variable {}", var));
      return runtime_path_ref_sql(std::to_string(*path));
    }
  }
}

std::string scalar_expr_sql_inner(const engine::ir::IRExpr& expr, const ReadScalarContext& context) {
  return ReadScalarWriter(context).sql(expr);
}

std::string graph_selector_sql(const engine::ir::GraphSelector& selector, const ReadScalarContext& context) {
  return ReadScalarWriter(context).graph_sql(selector);
}

std::string json_element_sql(const engine::ir::IRExpr& expr, const ReadScalarContext& context) {
  return ReadScalarWriter(context).element_sql(expr);
}

}  // namespace zarn::sql
