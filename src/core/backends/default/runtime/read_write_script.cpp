#include "core/backends/default/runtime/read_write_script.h"

#include "base/engine_error.h"
#include "core/engine/segment.h"

namespace zarn::runtime {

engine::StatementPlan plan_read_write_script(const backend::Store&, const std::vector<ql::Clause>& clauses) {
  engine::segment_statement(clauses);
  throw invalid_query("query execution is not supported yet");
}

}  // namespace zarn::runtime
