#pragma once
// The read-query member of the scalar SQL family; read_scalar_sql.h is the
// interface, this header is shared by its source files.

#include <optional>
#include <string>

#include "core/backends/default/sql/read_scalar_sql.h"
#include "core/backends/default/sql/scalar_sql_writer.h"

namespace zarn::sql {

class ReadScalarWriter final : public ScalarSqlWriter<engine::ir::SymbolicVar> {
 public:
  explicit ReadScalarWriter(const ReadScalarContext& context);

  std::string graph_sql(const Selector& selector) override;
  std::string element_sql(const Expr& item) override;

 protected:
  std::string var_sql(const std::string& name) override;
  std::string runtime_ref_sql(engine::ir::IRExprKind kind, const std::string& var) override;

 private:
  std::optional<Slot> node_id(const std::string& name) const;
  std::optional<Slot> edge_id(const std::string& name) const;
  std::optional<Slot> path_id(const std::string& name) const;
  // "<alias>.node_id" of a node variable; nothing for another name.
  std::optional<std::string> node_id_sql(const std::string& name);
  PathSources path_sources() const;

  const ReadScalarContext& context_;
};

}  // namespace zarn::sql
