#pragma once
// One directed relationship whose endpoints are chosen by lists of text
// values: `MATCH (a:L)-[r:T]->(b:M) WHERE a.k IN ['x', 'y'] AND b.j IN ['z']
// RETURN a.k, r.since, b.j` (or count(*) AS c). The value lists and the
// endpoint nodes that match them are copied into four temporary tables;
// one SELECT then walks the edge indexes from those tables. With OR between
// the two lists it unions a walk from each side, skipping on the second the
// relationships the first already gave.
//
// Answers nothing (not its shape), throws, or gives BeginDeferred, Exec
// (the tables), YieldSelect, Commit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// `v.key IN [text literals]`: the values sorted by bytes, without repeats.
struct EndpointPredicate {
  std::string var;
  std::string key;
  std::vector<std::string> values;
};

// The resolved condition of one endpoint.
struct LiteralEndpointSpec {
  std::vector<std::int64_t> group_ids;  // empty for any label
  std::vector<std::string> values;
  std::optional<std::string> text_index;  // a text-equality index on the key
  std::int64_t key_id = 0;
  bool any_label = true;
  friend bool operator==(const LiteralEndpointSpec&, const LiteralEndpointSpec&) = default;
};

// Both sides hold at least this many values (and no type is named): the
// relationships are scanned once instead of walked from every source.
inline constexpr std::size_t kEdgeDrivenMinValues = 64;

std::optional<EndpointPredicate> endpoint_value_list_predicate(const ql::Expression& expr);

// Nothing when the label is not in the catalog or in no group, or the key
// is not in the dictionary. Throws the catalog's EngineError.
std::optional<LiteralEndpointSpec> resolve_literal_endpoint(const backend::Store& db,
                                                            const std::optional<std::string>& label,
                                                            const EndpointPredicate& predicate);

std::optional<engine::StatementPlan> try_literal_edge_read(const backend::Store& db,
                                                           const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
