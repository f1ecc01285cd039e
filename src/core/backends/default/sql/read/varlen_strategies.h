#pragma once
// The special read strategies the read plan emitter tries, in this order,
// before it writes the general SELECT: each returns the whole statement or
// declines (nothing) for a plan outside its shape. All of them give the
// rows the general SELECT gives.
//
// - endpoint shortcut: one variable-length relationship from a constrained
//   end, RETURN DISTINCT of the far node's id or one property: the distinct
//   far ends of the hop chains, without path rows;
// - hop chain: one variable-length relationship of at most five hops from a
//   constrained end, unrolled into one join chain per hop count and
//   orientation;
// - path count: count(*) of an untyped undirected relationship of one or two
//   hops between unconstrained nodes, from node degrees;
// - bounded path: one linear path of fixed relationships and segments of at
//   most two hops, every concrete shape one SELECT;
// - anchored expansion: one relationship from the one filtered end, its
//   relationships expanded once.

#include <optional>
#include <string>

#include "core/backends/default/sql/read/general_read.h"
#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/read_plan.h"

namespace zarn::sql::read {

std::optional<std::string> emit_endpoint_shortcut(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                                  const ReadAnalysis& analysis);
std::optional<std::string> emit_hop_chain_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                               const ReadAnalysis& analysis);
std::optional<std::string> emit_path_count_shortcut(const engine::ir::ReadPlan& plan);
std::optional<std::string> emit_bounded_path_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                                  const ReadAnalysis& analysis);
std::optional<std::string> emit_anchored_expand_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                                     const ReadAnalysis& analysis);

// The strategies in order; nothing when the plan has deferred filters or
// every strategy declines.
std::optional<std::string> emit_read_strategy(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                              const ReadAnalysis& analysis);

}  // namespace zarn::sql::read
