/*
 * Reads either kind of index search call through one set of accessors and writes its debug text.
 * The accessors visit the variant with generic lambdas, so both structs must keep members named
 * node_var, score_var and relationships.
 */
#include "core/engine/ir/procedure_call_plan.h"

#include "core/engine/ir/property_value_debug.h"
#include "types/overload.h"

namespace zarn::engine::ir {

std::string_view procedure_name(bool vector, bool relationships) noexcept {
  if (vector) return relationships ? "db.index.vector.queryRelationships" : "db.index.vector.queryNodes";
  return relationships ? "db.index.fulltext.queryRelationships" : "db.index.fulltext.queryNodes";
}

// Only the alternative held and its relationships flag decide the name: a FulltextQuery with
// relationships set gives "db.index.fulltext.queryRelationships".
std::string_view procedure_name(const ProcedureCallPlan& call) noexcept {
  return procedure_name(std::holds_alternative<VectorQuery>(call), procedure_reads_relationships(call));
}

// The reference points into `call`, so it holds only while that plan lives and is not assigned
// another value.
const std::string& procedure_hit_var(const ProcedureCallPlan& call) noexcept {
  return std::visit([](const auto& c) -> const std::string& { return c.node_var; }, call);
}

const std::string& procedure_score_var(const ProcedureCallPlan& call) noexcept {
  return std::visit([](const auto& c) -> const std::string& { return c.score_var; }, call);
}

bool procedure_reads_relationships(const ProcedureCallPlan& call) noexcept {
  return std::visit([](const auto& c) { return c.relationships; }, call);
}

std::string debug_procedure_call(const ProcedureCallPlan& call) {
  std::string out;
  // Writes the ending both kinds share, closing brace included, so each branch below must call it
  // last.
  const auto tail = [&out](const auto& c) {
    out += ", node: ";
    append_ir_quoted(out, c.node_var);
    out += ", score: ";
    append_ir_quoted(out, c.score_var);
    out += c.relationships ? ", relationships: true }" : ", relationships: false }";
  };
  std::visit(types::Overload{
                 [&](const VectorQuery& c) {
                   out += "VectorQuery { index: ";
                   append_ir_quoted(out, c.index_name);
                   out += ", k: " + std::to_string(c.k) + ", query: ";
                   append_property_value_debug(out, c.query);
                   tail(c);
                 },
                 [&](const FulltextQuery& c) {
                   // The limit is written even when it is the default, so a call without one shows
                   // "limit: 1000" after its query.
                   out += "FulltextQuery { index: ";
                   append_ir_quoted(out, c.index_name);
                   out += ", query: ";
                   append_ir_quoted(out, c.query);
                   out += ", limit: " + std::to_string(c.limit);
                   tail(c);
                 },
             },
             call);
  return out;
}

}  // namespace zarn::engine::ir
