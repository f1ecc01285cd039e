/*
 * Walks an expression tree and replaces, in place, the row-field reads of path variables by reads
 * on the variable's value. The reader carries the names bound by the list comprehensions around
 * the current node, so that a shadowed name is left as it is. Projection items go through the same
 * walk.
 */
#include "core/engine/ir/path_property_reads.h"

#include <cstddef>
#include <set>

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/row_fields.h"

namespace zarn::engine::ir {

namespace {

class PathFieldReader {
 public:
  explicit PathFieldReader(const PathMembership& is_path) : is_path_(is_path) {}

  void read(IRExpr& expr) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* field = expr.get_if<IRExpr::RowField>()) {
      if (!is_path_(field->alias) || shadowed_.contains(field->alias)) return;
      IRExpr value = IRExpr::Var{field->alias};
      if (is_whole_row_field(field->field)) {
        expr = std::move(value);
      } else {
        // The new node is built whole before it is assigned, because field points into the expr
        // that the assignment replaces.
        expr = IRExpr::DynamicPropertyAccess{Box<IRExpr>(std::move(value)), field->field};
      }
      return;
    }
    if (auto* comprehension = expr.get_if<IRExpr::ListComprehension>()) return read_comprehension(*comprehension);
    for_each_child(expr, [this](IRExpr& child) { read(child); });
  }

 private:
  // The iterator is bound in condition and transform only.
  void read_comprehension(IRExpr::ListComprehension& comprehension) {
    // Read before the iterator is added: in [p IN nodes(p) | p.k] the source's p is still the
    // path, while p.k belongs to the iterator.
    read(*comprehension.source);
    const bool added = shadowed_.insert(comprehension.iterator_alias).second;
    if (comprehension.condition) read(**comprehension.condition);
    if (comprehension.transform) read(**comprehension.transform);
    // A nested comprehension reusing the name finds it already present and must not remove it, or
    // the rest of the outer one would lose its shadowing.
    if (added) shadowed_.erase(comprehension.iterator_alias);
  }

  const PathMembership& is_path_;
  std::set<std::string> shadowed_;
  std::size_t depth_ = 0;
};

}  // namespace

void read_path_fields_as_values(IRExpr& expr, const PathMembership& is_path) {
  PathFieldReader(is_path).read(expr);
}

void read_path_fields_as_values(ReturnItem& item, const PathMembership& is_path) {
  if (auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) {
    read_path_fields_as_values(scalar->expr, is_path);
  } else if (auto* agg = std::get_if<ReturnItem::Agg>(&item.node)) {
    if (auto* arg = std::get_if<AggArg::Expr>(&agg->item.arg.node)) read_path_fields_as_values(arg->expr, is_path);
  }
}

}  // namespace zarn::engine::ir
