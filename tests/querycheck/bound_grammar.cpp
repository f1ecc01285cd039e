// The forms of ExpressionGrammar around integers at the 64-bit bounds:
// operations that overflow at them (+, -, *, negation, abs, / -1, % -1,
// range() stepping past them), their conversions to text and float and
// back, rounding, and comparisons with floats near 2^63.

#include "expression_grammar.h"

#include "grammar_choice.h"
#include "graph_vocabulary.h"
#include "ordered_concat.h"

namespace querycheck {

// Half the draws take an integer from the bounds pool; the others build an ordinary integer
// expression at the given depth, so bounds also meet computed values.
std::string ExpressionGrammar::bound_operand(int depth) {
  return random_.chance(50) ? random_.pick(bound_integers()) : operand(value(Type::Int, depth));
}

// Appends one choice for each type handled here and leaves the list alone for other types. The
// choices outlive this call, so the lambdas copy d; a reference to it would dangle.
void ExpressionGrammar::add_bound_choices(Type type, int depth, Choices& choices) {
  const int d = depth + 1;
  switch (type) {
    case Type::Int:
      choices.push_back({1, [&, d] {
                           // A lambda rather than a value, so that each use draws anew and only
                           // the form picked consumes random numbers. Braced lists evaluate left
                           // to right, which keeps the order of the draws fixed.
                           const auto x = [&] { return bound_operand(d); };
                           switch (random_.between(0, 9)) {
                             // Either sign can cross either bound: 9223372036854775807 overflows
                             // with + 1 and also with - -1.
                             case 0: return seq({"(", x(), random_.pick({" + ", " - "}), random_.pick({"1", "-1"}), ")"});
                             case 1: return seq({"(", x(), random_.pick({" + ", " - ", " * "}), bound_operand(d), ")"});
                             case 2: return seq({"(", x(), " * ", random_.pick({"2", "-2", "-1"}), ")"});
                             // Negation overflows for one value only, -9223372036854775808, whose
                             // positive counterpart is one past the maximum; abs below has the
                             // same edge.
                             case 3: return seq({"-(", x(), ")"});
                             case 4: return seq({"abs(", x(), ")"});
                             // The minimum divided by -1 is 2^63, which does not fit. The
                             // remainder is 0 mathematically, yet computing it natively can fail
                             // on that same quotient.
                             case 5: return seq({"(", x(), random_.pick({" / ", " % "}), "-1)"});
                             // The picked piece opens a second parenthesis, hence the double
                             // close. Through text the integer survives exactly, but
                             // 9223372036854775807 as a float rounds up to 2^63, outside the
                             // integer range.
                             case 6: return seq({"toInteger(", random_.pick({"toString(", "toFloat("}), x(), "))"});
                             // The two strings lie one past the maximum and one below the minimum,
                             // and 9.3e18 is above 2^63, about 9.22e18.
                             case 7: return seq({"toInteger(", random_.pick({"'9223372036854775808'", "'-9223372036854775809'", "9.3e18"}), ")"});
                             case 8: return seq({"sign(", x(), ")"});
                             default: return seq({"(", x(), random_.pick({" / ", " % "}), random_.pick({"2", "-2", "3"}), ")"});
                           }
                         }});
      break;
    case Type::Float:
      choices.push_back({1, [&, d] {
                           const auto x = [&] { return bound_operand(d); };
                           switch (random_.between(0, 2)) {
                             case 0: return seq({random_.pick({"toFloat(", "round(", "ceil(", "floor("}), x(), ")"});
                             case 1: return seq({"(", x(), random_.pick({" + ", " * ", " / "}), random_.pick({"0.5", "1.0", "2.0"}), ")"});
                             default: return seq({"(", x(), " ^ ", random_.pick({"1", "2"}), ")"});
                           }
                         }});
      break;
    case Type::Text:
      choices.push_back({1, [&, d] { return seq({"toString(", bound_operand(d), ")"}); }});
      break;
    case Type::Bool:
      choices.push_back({1, [&, d] {
                           const std::string x = bound_operand(d);
                           const std::string op = random_.pick({" = ", " <> ", " < ", " <= ", " > ", " >= "});
                           // Near the bounds neighbouring integers share a float:
                           // toFloat(9223372036854775807) is 2^63, so the comparison comes out
                           // equal or less depending on whether the integer is converted first.
                           const std::string y = random_.chance(50) ? "toFloat(" + bound_operand(d) + ")"
                                                                    : random_.pick({"9.223372036854776e18", "-9.223372036854776e18",
                                                                                    "9223372036854775807.0", "4.611686018427388e18"});
                           return seq({x, op, y});
                         }});
      break;
    case Type::NumberList:
      choices.push_back({1, [&, d] {
                           switch (random_.between(0, 3)) {
                             case 0:
                               // Each of these has three elements and ends on the bound itself, so
                               // a loop that steps once more before testing for the end overflows.
                               return random_.pick({"range(9223372036854775805, 9223372036854775807)",
                                                    "range(9223372036854775807, 9223372036854775805, -1)",
                                                    "range(-9223372036854775808, -9223372036854775806)",
                                                    "range(-9223372036854775806, -9223372036854775808, -1)"});
                             case 1:
                               // Large steps overflow after one to three elements: 0, then
                               // 4611686018427387904, and the next would be 2^63.
                               return random_.pick({"range(0, 9223372036854775807, 4611686018427387904)",
                                                    "range(0, -9223372036854775808, -4611686018427387904)",
                                                    "range(9223372036854775806, 9223372036854775807, 9223372036854775807)",
                                                    "range(-9223372036854775807, -9223372036854775808, -9223372036854775807)"});
                             case 2: {
                               // The same text serves as both ends, which keeps the list to three
                               // elements at most. Two separate draws could ask for nearly the
                               // whole 64-bit range.
                               const std::string x = bound_operand(d);
                               return seq({"range(", x, ", ", x, random_.pick({" + 1", " - 1", " + 2"}), random_.pick({")", ", -1)"})});
                             }
                             default: return seq({"[", bound_operand(d), ", ", bound_operand(d), "]"});
                           }
                         }});
      break;
    default: break;
  }
}

}  // namespace querycheck
