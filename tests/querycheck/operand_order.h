#pragma once
// The operands of AND and OR in a statement's text, evaluated in a fixed
// order. A route may leave an operand of AND or OR unevaluated when the other
// operand decides the result, in either order, so an operand that fails may
// raise on one route and not on another. Each variant fixes, for every
// parenthesised connective "(P AND Q)" or "(P OR Q)", which operand goes
// first: the first is tested alone in a CASE, and the connective runs only
// when it does not decide:
//   (CASE WHEN NOT (Q) THEN false ELSE (P AND Q) END)
//   (CASE WHEN Q THEN true ELSE (P OR Q) END)
// XOR reads both operands and has no variant; neither has a connective
// outside parentheses (the conjuncts of a WHERE) or one that is the argument
// of a call.

#include <string>
#include <vector>

namespace querycheck {

// Every choice of first operands, or none when the text has no such
// connective or more than kMaxOrderedConnectives of them.
constexpr std::size_t kMaxOrderedConnectives = 6;
std::vector<std::string> operand_order_variants(const std::string& statement);

}  // namespace querycheck
