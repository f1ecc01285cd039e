// More of the functions and operators ExpressionGrammar draws on, by the
// type they give: simple CASE, integer division, powers, signs, square
// roots, left/right/ltrim/rtrim/split, the ...OrNull conversions, text and
// list concatenation with a scalar, temporal truncation and the duration
// functions.

#include "expression_grammar.h"

#include "grammar_choice.h"
#include "ordered_concat.h"

namespace querycheck {

// Each case pushes producers that run only when one is drawn, after this method has returned; that
// is why they copy d, a local, while random_ and value() are reached through the object. Operands
// are asked for at depth + 1, so nesting moves toward the depth bound. The parts stand in a braced
// list, which C++ evaluates left to right, so the random draws inside one producer happen in a
// fixed order and a seed gives one text.
void ExpressionGrammar::add_function_choices(Type type, int depth, Choices& choices) {
  const int d = depth + 1;
  switch (type) {
    case Type::Int:
      choices.push_back({1, [&, d] { return seq({"sign(", value(Type::Int, d), ")"}); }});
      // The divisor is a nonzero constant, so the division itself cannot fail on zero; with
      // integers on both sides 7 / 2 is 3.
      choices.push_back({1, [&, d] { return seq({"(", value(Type::Int, d), " / ", random_.pick({"2", "3", "-2"}), ")"}); }});
      choices.push_back({1, [&, d] { return seq({"-(", value(Type::Int, d), ")"}); }});
      // About three times in ten there is no ELSE, and the CASE is then null when neither WHEN
      // matches.
      choices.push_back({1, [&, d] {
                           return seq({"CASE ", operand(value(Type::Int, d)), " WHEN ", random_.pick({"0", "1", "2"}), " THEN ",
                                       value(Type::Int, d), " WHEN ", random_.pick({"3", "-1"}), " THEN ", value(Type::Int, d),
                                       random_.chance(70) ? " ELSE " + value(Type::Int, d) : "", " END"});
                         }});
      choices.push_back({1, [&, d] { return seq({"toIntegerOrNull(", value(Type::Text, d), ")"}); }});
      // Counts the pieces, not the matches: 'banana' splits at 'a' into 'b', 'n', 'n' and '',
      // which gives 4.
      choices.push_back({1, [&, d] { return seq({"size(split(", value(Type::Text, d), ", 'a'))"}); }});
      break;
    case Type::Float:
      // abs keeps negative operands away from the square root.
      choices.push_back({1, [&, d] { return seq({"sqrt(abs(", value(Type::Float, d), "))"}); }});
      choices.push_back({1, [&, d] { return seq({"(", value(Type::Float, d), " ^ ", random_.pick({"2", "0.5", "-1"}), ")"}); }});
      choices.push_back({1, [&, d] { return seq({"toFloatOrNull(", value(random_.pick(std::vector<Type>{Type::Text, Type::Int}), d), ")"}); }});
      choices.push_back({1, [&, d] { return seq({random_.pick({"sin(", "cos(", "atan("}), value(Type::Float, d), ")"}); }});
      break;
    case Type::Text:
      choices.push_back({1, [&, d] { return seq({random_.pick({"left(", "right("}), value(Type::Text, d), ", ", random_.pick({"0", "1", "2"}), ")"}); }});
      choices.push_back({1, [&, d] { return seq({random_.pick({"ltrim(", "rtrim("}), value(Type::Text, d), ")"}); }});
      choices.push_back({1, [&, d] { return seq({"head(split(", value(Type::Text, d), ", ' '))"}); }});
      choices.push_back({1, [&, d] { return seq({"(", value(Type::Text, d), " + ", value(random_.pick(std::vector<Type>{Type::Int, Type::Float}), d), ")"}); }});
      choices.push_back({1, [&, d] { return seq({"toStringOrNull(", value(random_type(), d), ")"}); }});
      // If the drawn literal is 'a' as well, the first WHEN still wins and gives 'x'.
      choices.push_back({1, [&, d] {
                           return seq({"CASE ", operand(value(Type::Text, d)), " WHEN 'a' THEN 'x' WHEN ",
                                       strip_marks(literal(Type::Text)), " THEN ", value(Type::Text, d), " ELSE 'z' END"});
                         }});
      break;
    case Type::TextList:
      choices.push_back({1, [&, d] { return seq({"split(", value(Type::Text, d), ", ", random_.pick({"'a'", "' '", "''", "'ab'"}), ")"}); }});
      break;
    case Type::NumberList:
      choices.push_back({1, [&, d] { return seq({"(", list_operand(Type::NumberList), " + ", value(Type::Int, d), ")"}); }});
      // Start, end and step are drawn apart, so the step may point away from the end: range(0, 6,
      // 2) is [0, 2, 4, 6], range(5, 1, -2) is [5, 3, 1] and range(0, 6, -2) is empty.
      choices.push_back({1, [&] { return seq({"range(", random_.pick({"0", "5"}), ", ", random_.pick({"6", "1"}), ", ", random_.pick({"2", "-2"}), ")"}); }});
      break;
    case Type::Bool:
      choices.push_back({1, [&] { return seq({random_.pick({"toBoolean(", "toBooleanOrNull("}), random_.pick({"'true'", "'false'", "'x'"}), ")"}); }});
      break;
    case Type::Date:
      choices.push_back({1, [&, d] { return seq({"date.truncate(", random_.pick({"'month'", "'year'", "'week'"}), ", ", value(Type::Date, d), ", {})"}); }});
      break;
    case Type::Duration:
      // Both dates are drawn freely, so the second may precede the first and the duration be
      // negative.
      choices.push_back({2, [&, d] {
                           return seq({random_.pick({"duration.inDays(", "duration.inMonths(", "duration.inSeconds("}),
                                       value(Type::Date, d), ", ", value(Type::Date, d), ")"});
                         }});
      break;
    default: break;
  }
  // Outside the switch, so types without a case above reach it too.
  add_bound_choices(type, depth, choices);
}

}  // namespace querycheck
