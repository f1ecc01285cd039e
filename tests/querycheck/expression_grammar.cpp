/*
 * Builds random Cypher expressions as text, each for a wanted type and over the variables in
 * scope_. value() hands the type to a builder, which gathers weighted closures and lets choose()
 * run one; the closure usually asks value() for its operands at a greater depth, and at kMaxDepth
 * the builders fall back on leaf(). item(), aggregate_item() and unwind_list() start this
 * recursion and report what they built. The builders share scope_, which comprehension() changes
 * and restores, and the counter of fresh_local(). Lookups that find nothing return an empty
 * string, which must be tested before use.
 */
#include "expression_grammar.h"

#include <functional>

#include "grammar_choice.h"
#include "graph_vocabulary.h"
#include "ordered_concat.h"

namespace querycheck {
namespace {

ValueKind kind_of_type(Type type) {
  switch (type) {
    case Type::Int: return ValueKind::Int;
    case Type::Float: return ValueKind::Float;
    case Type::Text: return ValueKind::Text;
    case Type::Bool: return ValueKind::Bool;
    case Type::NumberList: return ValueKind::NumberList;
    case Type::TextList: return ValueKind::TextList;
    case Type::Date: return ValueKind::Date;
    case Type::DateTime: return ValueKind::DateTime;
    case Type::LocalDateTime: return ValueKind::LocalDateTime;
    case Type::LocalTime: return ValueKind::LocalTime;
    case Type::Duration: return ValueKind::Duration;
    // Types without a literal pool of their own share the mixed kind.
    default: return ValueKind::Mixed;
  }
}

// The components each temporal kind answers; `with_text` adds the ones of
// text value (zone and offset), which integer contexts cannot take.
using AccessorTable = std::vector<std::pair<Type, std::vector<std::string>>>;
const AccessorTable& temporal_accessors(bool with_text) {
  static const AccessorTable integers = {
      {Type::Date, {"year", "month", "day", "quarter", "week", "weekDay", "ordinalDay", "weekYear", "dayOfQuarter"}},
      {Type::DateTime, {"year", "month", "day", "hour", "minute", "second", "millisecond", "weekDay", "epochSeconds",
                        "epochMillis", "offsetMinutes", "offsetSeconds"}},
      {Type::LocalDateTime, {"year", "month", "day", "hour", "minute", "second", "millisecond", "week", "ordinalDay"}},
      {Type::LocalTime, {"hour", "minute", "second", "millisecond", "microsecond", "nanosecond"}},
      {Type::Duration, {"years", "quarters", "months", "weeks", "days", "hours", "minutes", "seconds", "milliseconds",
                        "nanoseconds", "monthsOfYear", "daysOfWeek", "minutesOfHour", "nanosecondsOfSecond"}}};
  // Copied from `integers`, so that table must be initialised first. Both tables are built once
  // and handed out by reference.
  static const AccessorTable all = [] {
    AccessorTable table = integers;
    for (auto& [type, names] : table) {
      if (type == Type::DateTime) names.insert(names.end(), {"timezone", "offset"});
    }
    return table;
  }();
  return with_text ? all : integers;
}

}  // namespace

// Picks an entry in proportion to its weight and runs only that entry's closure. With weights 6, 2
// and 1 the roll is from 1 to 9; a roll of 7 leaves 1 after the first entry and -1 after the
// second, so the second runs. The list must not be empty.
std::string choose(RandomSource& random, const Choices& choices) {
  int total = 0;
  for (const auto& choice : choices) total += choice.first;
  int roll = random.between(1, total);
  for (const auto& choice : choices) {
    if ((roll -= choice.first) <= 0) return choice.second();
  }
  return choices.back().second();
}

// A space is taken as the sign of an operator: "a + b" becomes "(a + b)", while "n.i" stays as it
// is. A text literal with a space gets parentheses too, which do not change its value.
std::string operand(const std::string& text) {
  return text.find(' ') == std::string::npos ? text : "(" + text + ")";
}

// The engine's SQL repeats a list operand several times per list operator,
// so nested list operators grow the SQL geometrically: operands of list
// operators are kept shallow, so that every query stays fast.
std::string ExpressionGrammar::list_operand(Type type) { return value(type, kMaxDepth - 1); }

// The counter moves on with each call, so nested comprehensions get different names, such as y0
// and y1, and do not hide each other's element.
std::string ExpressionGrammar::fresh_local() { return "y" + std::to_string(locals_++); }

Type ExpressionGrammar::random_type() {
  // Repeated entries are weights: Int, Text and Any each hold 2 of the 16 places. NodeList and
  // PathList are not drawn here; they come from callers that ask for them by name.
  static const std::vector<Type> types = {Type::Int,    Type::Int,        Type::Float,    Type::Text,
                                          Type::Text,   Type::Bool,       Type::NumberList, Type::TextList,
                                          Type::Date,   Type::DateTime,   Type::LocalDateTime, Type::LocalTime,
                                          Type::Duration,
                                          Type::Map,    Type::Any,        Type::Any};
  return random_.pick(types);
}

Type ExpressionGrammar::comparable_type() {
  // The argument types for min() and max(). Maps, durations and lists of text are not among them,
  // though Any can still lead to other values.
  static const std::vector<Type> types = {Type::Int,       Type::Int,           Type::Float,     Type::Text,
                                          Type::Text,      Type::Bool,          Type::Date,      Type::DateTime,
                                          Type::LocalDateTime, Type::LocalTime, Type::NumberList, Type::Any};
  return random_.pick(types);
}

// Only literals from a pool are marked. The fixed map and the empty list come back bare, and a
// caller that wants plain text has to strip the marks itself.
std::string ExpressionGrammar::literal(Type type) {
  // Any is settled first, since the pool and the way the literal is picked both depend on a
  // concrete kind.
  if (type == Type::Any) type = random_.pick(std::vector<Type>{Type::Int, Type::Float, Type::Text});
  if (type == Type::Map) return "{a: 1}";
  if (type == Type::NodeList || type == Type::PathList) return "[]";
  const ValueKind kind = kind_of_type(type);
  return mark_literal(pick_literal(random_, literal_pool(kind), kind, kQueryBoundPercent));
}

// Returns "" when no variable of the kind fits. Passing false for allow_nullable leaves out
// variables that may be null, as unwind_list() does for its list of nodes.
std::string ExpressionGrammar::entity_of(VarKind kind, bool allow_nullable) {
  std::vector<std::string> names;
  for (const Variable& v : scope_) {
    if (v.kind == kind && (allow_nullable || !v.nullable)) names.push_back(v.name);
  }
  return names.empty() ? "" : random_.pick(names);
}

// Asked for Any, it takes a value of any type except maps, node lists and path lists. Those three
// are found only when asked for by their own type.
std::string ExpressionGrammar::variable_of(Type type) {
  std::vector<std::string> names;
  for (const Variable& v : scope_) {
    if (v.kind == VarKind::Value && (v.type == type || (type == Type::Any && v.type != Type::Map &&
                                                        v.type != Type::NodeList && v.type != Type::PathList)))
      names.push_back(v.name);
  }
  return names.empty() ? "" : random_.pick(names);
}

// Collects every fitting pair of variable and key before drawing one, so an entity with more
// fitting keys is drawn more often. Returns "" when nothing fits, and leaf() then moves on to its
// next source.
std::string ExpressionGrammar::property(Type type) {
  const ValueKind kind = kind_of_type(type);
  // (variable, key) pairs: the variable may be read out of a value.
  std::vector<std::pair<std::string, std::string>> candidates;
  for (const Variable& v : scope_) {
    if (v.kind != VarKind::Node && v.kind != VarKind::Relationship) continue;
    for (const PropertyKey& key : v.kind == VarKind::Node ? node_keys() : relationship_keys()) {
      // For Any, a key of another kind also gets in now and then, at a separate roll per key.
      if (key.kind == kind || (type == Type::Any && random_.chance(10))) candidates.emplace_back(v.name, key.key);
    }
    if (type == Type::Text && v.kind == VarKind::Node) candidates.emplace_back(v.name, "name");
    // Gives Any at least one candidate for each entity in scope, even when every roll above fails.
    if (type == Type::Any) candidates.emplace_back(v.name, "missing");
  }
  if (candidates.empty()) return "";
  const auto& [name, key] = random_.pick(candidates);
  return ref(name) + "." + key;
}

// Ends the recursion: nothing here calls value(). It tries a property, then a variable, then a
// constant, and a source that finds nothing passes on to the next, so the result is not empty.
std::string ExpressionGrammar::leaf(Type type) {
  if (random_.chance(70)) {
    if (std::string p = property(type); !p.empty()) return p;
  }
  if (random_.chance(50)) {
    if (std::string v = variable_of(type); !v.empty()) return v;
  }
  switch (type) {
    case Type::Map: return "{a: 1, b: 'x'}";
    // With no node in scope an empty list stands in, so the type still holds.
    case Type::NodeList: {
      const std::string n = entity_of(VarKind::Node);
      return n.empty() ? "[]" : "[" + n + "]";
    }
    case Type::PathList: {
      const std::string p = entity_of(VarKind::Path);
      return p.empty() ? "[]" : "[" + p + "]";
    }
    case Type::Bool: return random_.pick({"true", "false"});
    // The marks come off here, so a constant used as a leaf is not offered to probes that look for
    // marked literals.
    default: return strip_marks(literal(type));
  }
}

std::string ExpressionGrammar::int_value(int depth) {
  const int d = depth + 1;
  // The closures capture by reference and run inside this call, while d and depth are still alive.
  // The texts are joined with seq() because C++ evaluates the elements of a braced list from left
  // to right, which keeps the nested random draws in a fixed order; the operands of + have no such
  // order.
  Choices choices = {
      {6, [&] { return leaf(Type::Int); }},
      {2, [&] { return seq({"(", value(Type::Int, d), random_.pick({" + ", " - ", " * "}), value(Type::Int, d), ")"}); }},
      {1, [&] { return seq({"(", value(Type::Int, d), " % ", random_.pick({"2", "3"}), ")"}); }},
      // A divisor that is zero on some rows only (an integer's remainder by 2
      // often is): an item that fails on those rows and no others.
      {1, [&] { return seq({"(", value(Type::Int, d), " / (", value(Type::Int, d), " % 2))"}); }},
      {1, [&] { return seq({"size(", value(Type::NumberList, d), ")"}); }},
      {1, [&] { return seq({"size(", value(Type::Text, d), ")"}); }},
      {1, [&] { return seq({"abs(", value(Type::Int, d), ")"}); }},
      {1, [&] { return seq({"toInteger(", value(random_.pick(std::vector<Type>{Type::Float, Type::Text}), d), ")"}); }},
      {1, [&] { return seq({"coalesce(", value(Type::Int, d), ", ", value(Type::Int, d), ")"}); }},
      {1, [&] { return seq({"CASE WHEN ", predicate(d), " THEN ", value(Type::Int, d), " ELSE ", value(Type::Int, d), " END"}); }},
      {1, [&] { return seq({"size([", fresh_local(), " IN ", list_operand(Type::NumberList), " WHERE ", random_.pick({"true", "false"}), "])"}); }},
      {2, [&] {
         // The kind is drawn first, so that the value and the component read from it belong
         // together. Only components with integer values are used, because the result stands where
         // an integer is expected.
         const auto& accessor = random_.pick(temporal_accessors(false));
         const std::string base = value(accessor.first, d);
         // An expression with a space goes in parentheses; otherwise the accessor would bind to
         // its last operand only.
         return seq({base.find_first_of(" ") != std::string::npos ? "(" + base + ")" : base, ".", random_.pick(accessor.second)});
       }},
  };
  if (const std::string n = entity_of(random_.chance(70) ? VarKind::Node : VarKind::Relationship); !n.empty()) {
    // n is captured by value because it ends with this if, while the closure runs later in
    // choose(). The same holds for the other names found this way below.
    choices.push_back({1, [n] { return "id(" + n + ")"; }});
  }
  if (const std::string p = path_value(); !p.empty()) {
    choices.push_back({3, [p, this] {
                         const std::string function = random_.pick({"length(", "size(nodes(", "size(relationships("});
                         // The number of closing parentheses follows the function: "length("
                         // opened one, the two size() forms opened two.
                         return function + p + (function == "length(" ? ")" : "))");
                       }});
  }
  // Offered in only some of the calls, so length() over a list stays rarer than length() over a
  // path.
  if (random_.chance(10)) choices.push_back({1, [this] { return length_of_list(); }});
  add_function_choices(Type::Int, depth, choices);
  if (const std::string r = entity_of(VarKind::RelationshipList); !r.empty()) {
    choices.push_back({2, [r] { return "size(" + r + ")"; }});
  }
  if (const std::string n = entity_of(VarKind::Node); !n.empty()) {
    choices.push_back({1, [&, n] { return seq({"size(", pattern_comprehension(n), ")"}); }});
  }
  // The depth is tested only after the choices are gathered, unlike in the other builders.
  // Gathering them already draws random numbers, so moving this test up would change the draws
  // that follow.
  if (depth >= kMaxDepth) return leaf(Type::Int);
  return choose(random_, choices);
}

std::string ExpressionGrammar::float_value(int depth) {
  if (depth >= kMaxDepth) return leaf(Type::Float);
  const int d = depth + 1;
  // The divisors are constants other than zero, so unlike the integer division in int_value() this
  // one adds no division by zero of its own. Int operands are mixed in so that arithmetic across
  // the two number types comes up.
  Choices choices = {
      {6, [&] { return leaf(Type::Float); }},
      {2, [&] { return seq({"(", value(Type::Float, d), random_.pick({" + ", " - ", " * "}), value(random_.pick(std::vector<Type>{Type::Int, Type::Float}), d), ")"}); }},
      {1, [&] { return seq({"(", value(Type::Float, d), " / ", random_.pick({"2.0", "4", "0.5"}), ")"}); }},
      {1, [&] { return seq({"toFloat(", value(Type::Int, d), ")"}); }},
      {1, [&] { return seq({random_.pick({"round(", "floor(", "ceil(", "abs("}), value(Type::Float, d), ")"}); }},
      {1, [&] { return seq({"coalesce(", value(Type::Float, d), ", 0.0)"}); }},
  };
  add_function_choices(Type::Float, depth, choices);
  return choose(random_, choices);
}

std::string ExpressionGrammar::text_value(int depth) {
  if (depth >= kMaxDepth) return leaf(Type::Text);
  const int d = depth + 1;
  // The leaf holds 8 of the first 14 weights, which keeps most texts short. Entries added below
  // lower that share.
  Choices choices = {
      {8, [&] { return leaf(Type::Text); }},
      {1, [&] { return seq({random_.pick({"toUpper(", "toLower(", "trim(", "reverse("}), value(Type::Text, d), ")"}); }},
      {1, [&] { return seq({"(", value(Type::Text, d), " + ", value(Type::Text, d), ")"}); }},
      {1, [&] { return seq({"substring(", value(Type::Text, d), ", ", random_.pick({"0", "1"}), ", ", random_.pick({"1", "2"}), ")"}); }},
      {1, [&] { return seq({"toString(", value(random_.pick(std::vector<Type>{Type::Int, Type::Float, Type::Bool, Type::Date}), d), ")"}); }},
      {1, [&] { return seq({"replace(", value(Type::Text, d), ", 'a', 'x')"}); }},
      {1, [&] { return seq({"coalesce(", value(Type::Text, d), ", 'none')"}); }},
  };
  if (const std::string r = entity_of(VarKind::Relationship); !r.empty()) choices.push_back({2, [r, this] { return "type(" + ref(r) + ")"; }});
  // labels() gives a list, so head() is needed to get a single text.
  if (const std::string n = entity_of(VarKind::Node); !n.empty()) choices.push_back({1, [n, this] { return "head(labels(" + ref(n) + "))"; }});
  add_function_choices(Type::Text, depth, choices);
  return choose(random_, choices);
}

// Builds "[y0 IN list WHERE ... | ...]". The list is drawn before the local enters the scope,
// because a comprehension's element is not visible in its own list.
std::string ExpressionGrammar::comprehension(Type element, Type result, int depth) {
  const std::string list = list_operand(element == Type::Text ? Type::TextList : Type::NumberList);
  // Sometimes the element takes the name of a graph variable, which it
  // hides inside the comprehension.
  std::string local = random_.chance(15) ? entity_of(random_.pick(std::vector<VarKind>{VarKind::Node, VarKind::Relationship, VarKind::Path})) : "";
  // Also covers the case where the chosen kind has no variable in scope.
  if (local.empty()) local = fresh_local();
  // A full copy, since both the removal and the addition below have to be undone.
  const Scope outer = scope_;
  // Inside the brackets the name means the element. If the outer entry stayed, a builder could
  // still treat it as a node and write labels() of a number.
  std::erase_if(scope_, [&local](const Variable& v) { return v.name == local; });
  // The element is entered as nullable, and numbers are entered as Int although the list may also
  // hold floats.
  scope_.push_back({local, VarKind::Value, element == Type::Text ? Type::Text : Type::Int, true});
  const bool filtered = random_.chance(60);
  const std::string where = filtered ? " WHERE " + predicate(depth) : "";
  const std::string projection = result == Type::TextList ? value(Type::Text, depth) : value(random_.pick(std::vector<Type>{Type::Int, Type::Float}), depth);
  // Has to happen before returning: a later expression could otherwise use the local outside its
  // brackets, where it has no meaning.
  scope_ = outer;
  return seq({"[", local, " IN ", list, where, " | ", projection, "]"});
}

std::string ExpressionGrammar::number_list(int depth) {
  if (depth >= kMaxDepth) return leaf(Type::NumberList);
  const int d = depth + 1;
  // list_operand() restarts at kMaxDepth - 1 however deep the caller is, so list operators at that
  // level can nest without going deeper. What ends such a chain is the weight of the leaf, 6 of
  // the first 14; lowering it makes longer chains likelier.
  Choices choices = {
      {6, [&] { return leaf(Type::NumberList); }},
      {2, [&] { return seq({"[", value(Type::Int, d), ", ", value(Type::Float, d), "]"}); }},
      {1, [&] { return seq({"range(", random_.pick({"0", "1"}), ", ", random_.pick({"2", "3"}), ")"}); }},
      {2, [&] { return comprehension(Type::Int, Type::NumberList, d); }},
      {1, [&] { return seq({"(", list_operand(Type::NumberList), " + ", list_operand(Type::NumberList), ")"}); }},
      {1, [&] { return seq({list_operand(Type::NumberList), "[", random_.pick({"0..2", "1..", "..1", "-2.."}), "]"}); }},
      {1, [&] { return seq({random_.pick({"reverse(", "tail("}), list_operand(Type::NumberList), ")"}); }},
  };
  if (const std::string p = path_value(); !p.empty()) {
    // Nodes are read through i and relationships through w, and a fresh local names the element. p
    // was drawn while gathering, so the closure uses the path already found to exist.
    choices.push_back({2, [&, p] {
                         const std::string y = fresh_local();
                         return random_.chance(50) ? seq({"[", y, " IN nodes(", p, ") | ", y, ".i]"})
                                                   : seq({"[", y, " IN relationships(", p, ") | ", y, ".w]"});
                       }});
  }
  if (const std::string r = entity_of(VarKind::RelationshipList); !r.empty()) {
    // Reads w from each relationship in the list, which gives the list of numbers this builder
    // owes its caller.
    choices.push_back({2, [&, r] {
                         // Now and then a property of the list itself: a
                         // type error wherever the list is there.
                         if (random_.chance(10)) return r + ".w";
                         const std::string y = fresh_local();
                         return seq({"[", y, " IN ", r, " | ", y, ".w]"});
                       }});
  }
  add_function_choices(Type::NumberList, depth, choices);
  return choose(random_, choices);
}

std::string ExpressionGrammar::text_list(int depth) {
  if (depth >= kMaxDepth) return leaf(Type::TextList);
  const int d = depth + 1;
  // The comprehension runs over another list of text, so its element is entered in the scope as
  // Text and can be used by the filter and the projection.
  Choices choices = {
      {5, [&] { return leaf(Type::TextList); }},
      {2, [&] { return seq({"[", value(Type::Text, d), ", ", value(Type::Text, d), "]"}); }},
      {1, [&] { return comprehension(Type::Text, Type::TextList, d); }},
  };
  if (const std::string n = entity_of(VarKind::Node); !n.empty()) {
    // Both functions return a list of text, and ref() may read the node out of a value first.
    choices.push_back({3, [n, this] { return random_.pick({"labels(", "keys("}) + ref(n) + ")"; }});
  }
  if (const std::string p = path_value(); !p.empty()) {
    choices.push_back({2, [&, p] {
                         const std::string y = fresh_local();
                         return seq({"[", y, " IN nodes(", p, ") | ", y, ".name]"});
                       }});
  }
  add_function_choices(Type::TextList, depth, choices);
  return choose(random_, choices);
}

// Expects one of the five temporal types that value() sends here; whatever is not named in the
// switch is built as a duration.
std::string ExpressionGrammar::temporal_value(Type type, int depth) {
  if (depth >= kMaxDepth) return leaf(type);
  const int d = depth + 1;
  switch (type) {
    case Type::Date: {
      // The days stop at 28, which every month has, so each drawn month and day form a valid date.
      // Adding a month to the results can still meet shorter months.
      Choices choices = {
          {6, [&] { return leaf(Type::Date); }},
          {1, [&] { return seq({"date({year: 2020, month: ", random_.pick({"1", "2", "12"}), ", day: ", random_.pick({"1", "15", "28"}), "})"}); }},
          {2, [&] { return seq({"(", value(Type::Date, d), random_.pick({" + ", " - "}), random_.pick({"duration('P1D')", "duration('P1M')", "duration({days: 3})"}), ")"}); }},
          {1, [&] { return seq({"date(", value(Type::DateTime, d), ")"}); }},
      };
      add_function_choices(Type::Date, depth, choices);
      return choose(random_, choices);
    }
    case Type::DateTime:
      // An hour of 23 followed by the added hour moves the value into the next day. The two zones
      // let the same clock reading stand for different instants.
      return choose(random_, {
          {6, [&] { return leaf(Type::DateTime); }},
          {1, [&] { return seq({"datetime({year: 2020, month: 1, day: ", random_.pick({"1", "2"}), ", hour: ", random_.pick({"10", "23"}), ", timezone: ", random_.pick({"'Z'", "'+01:00'"}), "})"}); }},
          {1, [&] { return seq({"(", value(Type::DateTime, d), " + duration('PT1H'))"}); }},
      });
    case Type::LocalDateTime:
      // Converting from a zoned value is offered too, so a local value can come from one with an
      // offset.
      return choose(random_, {
          {6, [&] { return leaf(Type::LocalDateTime); }},
          {1, [&] { return seq({"localdatetime({year: 2020, month: 1, day: 1, hour: ", random_.pick({"10", "23"}), "})"}); }},
          {1, [&] { return seq({"(", value(Type::LocalDateTime, d), " + duration('PT1H'))"}); }},
          {1, [&] { return seq({"localdatetime(", value(Type::DateTime, d), ")"}); }},
      });
    case Type::LocalTime:
      return choose(random_, {
          {6, [&] { return leaf(Type::LocalTime); }},
          {1, [&] { return seq({"localtime({hour: ", random_.pick({"1", "12"}), ", minute: ", random_.pick({"0", "30"}), "})"}); }},
          {1, [&] { return seq({"(", value(Type::LocalTime, d), " + duration('PT30M'))"}); }},
      });
    default: {
      // The days may come from any integer expression, so a duration can be negative, zero or null
      // as well as positive.
      Choices choices = {
          {5, [&] { return leaf(Type::Duration); }},
          {2, [&] { return seq({"duration.between(", value(Type::Date, d), ", ", value(Type::Date, d), ")"}); }},
          {1, [&] { return seq({"duration({days: ", value(Type::Int, d), "})"}); }},
      };
      add_function_choices(Type::Duration, depth, choices);
      return choose(random_, choices);
    }
  }
}

std::string ExpressionGrammar::any_value(int depth) {
  if (depth >= kMaxDepth) return leaf(Type::Any);
  const int d = depth + 1;
  // Values whose type depends on the data or on the key: elements of lists, fields of a map and a
  // plain null. Index 1 can lie past the end of a short list, and -1 counts from its end.
  Choices choices = {
      {5, [&] { return leaf(Type::Any); }},
      {2, [&] { return seq({random_.pick({"head(", "last("}), list_operand(Type::NumberList), ")"}); }},
      {1, [&] { return seq({list_operand(Type::NumberList), "[", random_.pick({"0", "1", "-1"}), "]"}); }},
      {1, [&] { return seq({"{a: ", value(Type::Int, d), ", b: ", value(Type::Text, d), "}.", random_.pick({"a", "b"})}); }},
      {1, [] { return std::string("null"); }},
  };
  if (const std::string n = entity_of(VarKind::Node); !n.empty()) {
    choices.push_back({1, [n, this] { return seq({"properties(", ref(n), ").", random_.pick({"i", "x", "name", "d"})}); }});
  }
  if (const std::string p = path_value(); !p.empty()) {
    // nodes() is closed inside the text: with the path p this gives "last(nodes(p)).name".
    choices.push_back({2, [p, this] { return seq({random_.pick({"last(nodes(", "head(nodes("}), p, ")).", random_.pick({"name", "i"})}); }});
  }
  // The text is complete when it is gathered, so the closure only hands it back; an empty one is
  // not offered.
  if (const std::string read = path_property(); !read.empty()) choices.push_back({1, [read] { return read; }});
  if (const std::string r = entity_of(VarKind::Relationship); !r.empty()) {
    choices.push_back({2, [r, this] { return seq({random_.pick({"startNode(", "endNode("}), ref(r), ").", random_.pick({"name", "i"})}); }});
  }
  return choose(random_, choices);
}

// The single entry for nested operands. Callers pass the depth of the new expression, not their
// own, so a call that passes its depth on unchanged would weaken the bound on nesting.
std::string ExpressionGrammar::value(Type type, int depth) {
  switch (type) {
    case Type::Int: return int_value(depth);
    case Type::Float: return float_value(depth);
    case Type::Text: return text_value(depth);
    case Type::Bool: return predicate(depth);
    case Type::NumberList: return number_list(depth);
    case Type::TextList: return text_list(depth);
    case Type::Date:
    case Type::DateTime:
    case Type::LocalDateTime:
    case Type::LocalTime:
    case Type::Duration: return temporal_value(type, depth);
    case Type::Map:
      // At the depth limit no new map is written, since its fields would call value() again. The
      // fallbacks below it do not recurse.
      if (depth < kMaxDepth && random_.chance(60)) {
        const int d = depth + 1;
        return seq({"{a: ", value(random_type() == Type::Map ? Type::Int : Type::Date, d), ", b: ", value(Type::Text, d), "}"});
      }
      if (const std::string n = entity_of(random_.chance(70) ? VarKind::Node : VarKind::Relationship); !n.empty()) {
        return "properties(" + ref(n) + ")";
      }
      return leaf(Type::Map);
    case Type::NodeList: {
      // The path is looked up before the roll, so the draws inside path_value() are made whichever
      // way the roll goes.
      if (const std::string p = path_value(); !p.empty() && random_.chance(60)) return "nodes(" + p + ")";
      return leaf(Type::NodeList);
    }
    case Type::PathList: return leaf(Type::PathList);
    case Type::Any: return any_value(depth);
  }
  return "null";
}

// Tries the special forms in order, each behind its own roll. One that finds nothing in scope
// falls through to the next, and the plain value at the end works for an empty scope too.
ProjectionItem ExpressionGrammar::item(int depth) {
  ProjectionItem item;
  // Entities and paths as they are.
  if (random_.chance(15)) {
    // The pointers lead into scope_, so the scope must not change before the chosen one is read.
    std::vector<const Variable*> entities;
    for (const Variable& v : scope_) {
      if (v.kind != VarKind::Value) entities.push_back(&v);
    }
    if (!entities.empty()) {
      const Variable* v = random_.pick(entities);
      item.expression = v->name;
      // The kind travels with the name, so the projected column can be entered as the same sort of
      // variable.
      item.kind = v->kind;
      return item;
    }
  }
  // A path function over a path, maybe one held in a value.
  if (random_.chance(10)) {
    if (const std::string p = path_value(); !p.empty()) {
      const std::string function = random_.pick({"length(", "size(nodes(", "size(relationships(", "nodes("});
      // "length(" and "nodes(" opened one parenthesis, the two size() forms two.
      item.expression = function + p + (function == "length(" || function == "nodes(" ? ")" : "))");
      item.type = function == "nodes(" ? Type::NodeList : Type::Int;
      return item;
    }
  }
  // Entities and paths inside a list or map.
  if (random_.chance(6)) {
    if (ProjectionItem container = graph_container(); !container.expression.empty()) return container;
  }
  // An accessor applied to a value: the oracles bind the value and apply the
  // accessor after the binding.
  if (random_.chance(25)) {
    if (random_.chance(60)) {
      // Here the components with text values are allowed too, because nothing around the item
      // demands an integer.
      const auto& accessor = random_.pick(temporal_accessors(true));
      item.accessed = value(accessor.first, depth + 1);
      item.accessor = "." + random_.pick(accessor.second);
    } else {
      item.accessed = value(Type::Map, depth + 1);
      // a and b are the fields of the maps written out by this grammar; the others are properties
      // that properties() of an entity may hold. A key the map lacks is a case worth having as
      // well.
      item.accessor = "." + random_.pick({"a", "b", "i", "name", "d"});
    }
    // Only a name or a property read counts as bare: "n.d" becomes "n.d.year", while a call such
    // as date(x) becomes "(date(x)).year".
    const bool bare = item.accessed.find_first_of(" ({[") == std::string::npos;
    item.expression = (bare ? item.accessed : "(" + item.accessed + ")") + item.accessor;
    return item;
  }
  // The type is recorded before building, so the item is labelled with what was asked for.
  item.type = random_type();
  item.expression = value(item.type, depth);
  return item;
}

ProjectionItem ExpressionGrammar::aggregate_item() {
  ProjectionItem item;
  item.aggregate = true;
  // Arguments start one level down, since the aggregate itself is already one level of nesting.
  const int d = 1;
  // Now and then a sum over several rows that passes the 64-bit bounds.
  if (random_.chance(3)) {
    item.expression = seq({random_.pick({"sum(", "sum(DISTINCT "}), bound_operand(d), ")"});
    item.type = Type::Int;
    return item;
  }
  switch (random_.between(0, 9)) {
    case 0: item.expression = "count(*)"; item.type = Type::Int; break;
    case 1: item.expression = seq({"count(", random_.chance(30) ? "DISTINCT " : "", value(random_type(), d), ")"}); item.type = Type::Int; break;
    case 2: item.expression = seq({random_.pick({"sum(", "avg("}), value(random_.pick(std::vector<Type>{Type::Int, Type::Float}), d), ")"}); item.type = Type::Float; break;
    // Two numbers share this case, so min() and max() come up twice as often as a case with one.
    // The result is typed Any because the argument type varies.
    case 3:
    case 4: item.expression = seq({random_.pick({"min(", "max("}), value(comparable_type(), d), ")"}); item.type = Type::Any; break;
    case 5: item.expression = seq({"collect(", random_.chance(30) ? "DISTINCT " : "", value(random_type(), d), ")"}); item.type = Type::NumberList; break;
    case 6: {
      const std::string n = entity_of(VarKind::Node);
      // Falls back on count(*) when there is no node to collect, and the type follows the same
      // test so that the two agree.
      item.expression = n.empty() ? "count(*)" : "collect(" + n + ")";
      item.type = n.empty() ? Type::Int : Type::NodeList;
      // A container of graph values can replace the choice above, and then sets both the
      // expression and the type again.
      if (const ProjectionItem container = graph_container(); !container.expression.empty() && random_.chance(30)) {
        item.expression = "collect(" + container.expression + ")";
        item.type = Type::NodeList;
      }
      break;
    }
    case 7: item.expression = seq({"count(", value(Type::Any, d), ")"}); item.type = Type::Int; break;
    case 8:
      // The fractions stay within 0.0 and 1.0, the range the percentile functions accept, with
      // both ends included.
      item.expression = seq({random_.pick({"percentileDisc(", "percentileCont("}), value(random_.pick(std::vector<Type>{Type::Int, Type::Float}), d),
                             ", ", random_.pick({"0.0", "0.5", "0.25", "1.0"}), ")"});
      item.type = Type::Float;
      break;
    default:
      item.expression = seq({random_.pick({"sum(DISTINCT ", "avg(DISTINCT ", "max(DISTINCT ", "min(DISTINCT "}),
                             value(random_.pick(std::vector<Type>{Type::Int, Type::Float}), d), ")"});
      item.type = Type::Float;
      break;
  }
  return item;
}

// Returns a list expression and describes one element of it through the outputs. element_kind is
// set to Value first; branches that unwind graph values change the kind and leave `element` as the
// caller set it.
std::string ExpressionGrammar::unwind_list(Type& element, VarKind& element_kind) {
  element_kind = VarKind::Value;
  switch (random_.between(0, 7)) {
    case 0: element = Type::Any; return value(Type::NumberList, 1);
    case 1: element = Type::Text; return value(Type::TextList, 1);
    case 2:
      element = Type::Int;
      if (random_.chance(10)) {
        // Elements at the 64-bit bounds: 4611686018427387904 is 2^62, so summing the two copies
        // gives 2^63, one more than the largest integer.
        return random_.pick({"[9223372036854775807, 1]", "[4611686018427387904, 4611686018427387904]",
                             "[-9223372036854775808, -1, 1]", "range(9223372036854775805, 9223372036854775807)"});
      }
      // The empty list gives no rows at all, and the repeated 1 gives rows that DISTINCT and
      // grouping can fold.
      return random_.pick({"[1, 2, 3]", "range(1, 3)", "[0]", "[]", "[1, 1, 2]"});
    // The first date keeps its literal marks, while the one from value() may be any date
    // expression.
    case 3: element = Type::Date; return seq({"[", literal(Type::Date), ", ", value(Type::Date, 1), "]"});
    case 4: element = Type::Map; return seq({"[{a: ", value(Type::Int, 1), ", b: ", value(Type::Text, 1), "}, {a: ", strip_marks(literal(Type::Int)), ", b: 'x'}]"});
    case 5:
      if (const std::string p = path_value(); !p.empty()) {
        switch (random_.between(0, 2)) {
          case 0: element_kind = VarKind::Node; return seq({"nodes(", p, ")"});
          case 1: element_kind = VarKind::Relationship; return seq({"relationships(", p, ")"});
          default:
            // A path is one value, not the list of its entities: UNWIND of
            // it gives one row.
            element_kind = VarKind::Path;
            switch (random_.between(0, 2)) {
              case 0: return "[" + p + "]";
              case 1: return seq({"[", p, ", ", p, "]"});
              default: return p;
            }
        }
      }
      for (const Variable& v : scope_) {
        if (v.kind == VarKind::Value && v.type == Type::PathList && random_.chance(70)) {
          element_kind = VarKind::Path;
          return v.name;
        }
      }
      [[fallthrough]];
    case 6:
      // Nullable nodes are left out. Once n is found, m is found too, because both are drawn from
      // the same variables; they can be the same node.
      if (const std::string n = entity_of(VarKind::Node, false); !n.empty()) {
        element_kind = VarKind::Node;
        const std::string m = entity_of(VarKind::Node, false);
        return seq({"[", n, ", ", m, "]"});
      }
      [[fallthrough]];
    // Also the last resort of the two cases above when the scope has no path or node for them. The
    // closing null makes sure that one row has no value.
    default: element = Type::Any; return seq({"[", value(Type::Any, 1), ", ", strip_marks(literal(Type::Any)), ", null]"});
  }
}

}  // namespace querycheck
