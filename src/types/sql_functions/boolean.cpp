// Cypher's three-valued AND, OR, XOR and NOT over stored booleans. Anything
// that is not X'00' or X'01' (NULL, integers, other blobs) is unknown, so
// these never fail.

#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"

namespace zarn::types::sql_functions {

namespace {

template <KleeneOp Op>
std::optional<bool> kleene(std::optional<bool> a, std::optional<bool> b) {
  if constexpr (Op == KleeneOp::And) {
    if (a == false || b == false) return false;
    if (!a || !b) return std::nullopt;
    return true;
  } else if constexpr (Op == KleeneOp::Or) {
    if (a == true || b == true) return true;
    if (!a || !b) return std::nullopt;
    return false;
  } else {
    if (!a || !b) return std::nullopt;
    return *a != *b;
  }
}

}  // namespace

template <KleeneOp Op>
StoredCell cypher_bool(sqlite3_context*, FunctionArgs args) {
  return bool_result(kleene<Op>(stored_bool_of(args[0]), stored_bool_of(args[1])));
}

template StoredCell cypher_bool<KleeneOp::And>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_bool<KleeneOp::Or>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_bool<KleeneOp::Xor>(sqlite3_context*, FunctionArgs);

StoredCell cypher_bool_not(sqlite3_context*, FunctionArgs args) {
  const std::optional<bool> value = stored_bool_of(args[0]);
  if (!value) return std::monostate{};
  return bool_result(!*value);
}

}  // namespace zarn::types::sql_functions
