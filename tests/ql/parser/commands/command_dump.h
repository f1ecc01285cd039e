#pragma once
// The statement-dump form of commands and PRAGMA (used by zarn_parse_dump's
// statement printer, which hands in its expression and projection printers):
//   (CreateIndex [OrReplace] [name] [IfNotExists] pattern (Props v.k ...))
//   (CreateFulltextIndex ... target (Props ...))
//   (CreateVectorIndex ... target (Props ...) [(Options (k v) ...)])
//   (CreateConstraint ... pattern (Require (Props ...) predicate))
//   (CreateConstraint ... pattern (RequireTyped (k type) ...))
//   (Drop Index|Constraint name [IfExists])
//   (Show [(Yield *|item... [(Where e)])] [(Return body)])   Migrate   Vacuum
//   (Pragma name [value])
// Names print as written, parameters as $name. Patterns: (Node v L),
// (Rel v T direction) with 0 left, 1 right, 2 either, 3 both heads; targets
// (Nodes v A...) and (Rels v T...). Option values: "text", 3, true, (Map ...).
// Predicates: (Typed type), NotNull, (Unique [Node|Rel]), (Key [Node|Rel]).
// Types: (Type part...), a part (Part atom-ordinal [(Of type)] [NotNull]
// [(Suffixes 1 0 ...)]).

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ql/parser/compliant/command_tree.h"

namespace zarn::tools::command_dump {

using namespace zarn::ql;

using ExprPrinter = std::function<std::string(const ParseExpr&)>;
using BodyPrinter = std::function<std::string(const ParseProjectionBody&)>;

inline std::string name(const ParseCommandName& n) {
  if (const auto* text = std::get_if<std::string>(&n)) return *text;
  // The dollar sign tells a parameter apart from a literal name.
  return "$" + std::get<ParseNameParameter>(n).name;
}

// Each part starts with a blank, so the result fits right after the command word and is empty when
// nothing is set. With everything set and the name idx it is " OrReplace idx IfNotExists". The
// replace flag is passed separately because it is stored on the create command, not in the
// preamble.
inline std::string preamble(bool or_replace, const ParseIndexPreamble& p) {
  std::string out;
  if (or_replace) out += " OrReplace";
  if (p.name) out += " " + name(*p.name);
  if (p.if_not_exists) out += " IfNotExists";
  return out;
}

inline std::string pattern(const ParseCommandPattern& p) {
  if (const auto* node = std::get_if<ParseCommandNodePattern>(&p)) return "(Node " + node->var + " " + node->label + ")";
  const auto& rel = std::get<ParseCommandRelPattern>(p);
  // Prints the enumerator's number, so reordering that enum changes the dumps without a compile
  // error.
  return "(Rel " + rel.var + " " + rel.rel_type + " " + std::to_string(static_cast<int>(rel.direction)) + ")";
}

inline std::string target(const ParseCommandTarget& t) {
  std::string out = (t.relationship ? "(Rels " : "(Nodes ") + t.var;
  for (const std::string& n : t.names) out += " " + n;
  return out + ")";
}

// The variable is repeated in front of each key, as in (Props n.a n.b). An empty list gives
// (Props).
inline std::string props(const std::vector<ParsePropertyPair>& list) {
  std::string out = "(Props";
  for (const ParsePropertyPair& p : list) out += " " + p.var + "." + p.key;
  return out + ")";
}

// The head names the outermost list, and nested maps use Map. A key k that holds a map with x set
// to 3 prints as (Options (k (Map (x 3)))).
inline std::string option_map(const ParseOptionMap& map, const char* head) {
  std::string out = std::string("(") + head;
  for (const ParseOptionEntry& e : map.entries) {
    out += " (" + e.key + " ";
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            out += "\"" + v + "\"";
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            out += std::to_string(v);
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "true" : "false";
          } else {
            // Takes whichever type is left, which must dereference to a ParseOptionMap. The call
            // recurses once per nesting level.
            out += option_map(*v, "Map");
          }
        },
        e.value.value);
    out += ")";
  }
  return out + ")";
}

inline std::string type(const ParseType& t) {
  std::string out = "(Type";
  for (const ParseTypePart& part : t.parts) {
    // The atom is printed as its enum number, so the dump depends on the order of that enum.
    out += " (Part " + std::to_string(static_cast<int>(part.atom));
    // The first dereference opens the optional, the second reaches the element type, which is
    // printed by this same function.
    if (part.element) out += " (Of " + type(**part.element) + ")";
    if (part.not_null) out += " NotNull";
    if (!part.list_suffixes.empty()) {
      out += " (Suffixes";
      // One digit per suffix, in list order. A part with atom 5, not null and the flags true and
      // false prints (Part 5 NotNull (Suffixes 1 0)).
      for (bool flag : part.list_suffixes) out += flag ? " 1" : " 0";
      out += ")";
    }
    out += ")";
  }
  return out + ")";
}

// The blank is part of the result, so a predicate without an entity closes directly, as (Unique).
inline std::string entity(const std::optional<EntityKind>& kind) {
  if (!kind) return "";
  return *kind == EntityKind::Node ? " Node" : " Rel";
}

inline std::string predicate(const ParseConstraintPredicate& p) {
  if (const auto* typed = std::get_if<ParseTypedPredicate>(&p)) return "(Typed " + type(typed->type) + ")";
  if (std::holds_alternative<ParseNotNullPredicate>(p)) return "NotNull";
  if (const auto* unique = std::get_if<ParseUniquePredicate>(&p)) return "(Unique" + entity(unique->entity) + ")";
  // Key is the alternative left over. If the variant holds something else, std::get throws.
  return "(Key" + entity(std::get<ParseKeyPredicate>(p).entity) + ")";
}

inline std::string create(const ParseCreateCommand& c) {
  // The branch is picked at compile time for each target type. The last one has no type test and
  // takes constraints; it reads t.body, so another target type without that member would not
  // compile here.
  return std::visit(
      [&](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ParsePropertyIndex>) {
          return "(CreateIndex" + preamble(c.or_replace, t.preamble) + " " + pattern(t.pattern) + " " +
                 props(t.properties) + ")";
        } else if constexpr (std::is_same_v<T, ParseFulltextIndex>) {
          return "(CreateFulltextIndex" + preamble(c.or_replace, t.preamble) + " " + target(t.target) + " " +
                 props(t.properties) + ")";
        } else if constexpr (std::is_same_v<T, ParseVectorIndex>) {
          return "(CreateVectorIndex" + preamble(c.or_replace, t.preamble) + " " + target(t.target) + " " +
                 props(t.properties) + (t.options ? " " + option_map(*t.options, "Options") : "") + ")";
        } else {
          std::string out = "(CreateConstraint" + preamble(c.or_replace, t.preamble) + " " + pattern(t.pattern);
          // A keyed body has one predicate for all its properties, while a typed body pairs each
          // property with a type of its own.
          if (const auto* keyed = std::get_if<ParseKeyedConstraintBody>(&t.body)) {
            out += " (Require " + props(keyed->properties) + " " + predicate(keyed->predicate) + ")";
          } else {
            out += " (RequireTyped";
            for (const ParseTypedPropertyItem& item : std::get<ParseTypedConstraintBody>(t.body).items) {
              out += " (" + item.name + " " + type(item.type) + ")";
            }
            out += ")";
          }
          return out + ")";
        }
      },
      c.target);
}

inline std::string show(const ParseShowCommand& s, const ExprPrinter& expr, const BodyPrinter& body) {
  std::string out = "(Show";
  if (s.yield) {
    out += " (Yield";
    // A list of items is printed one by one, a renamed one as (As name alias). The other
    // alternative prints as a star, so an empty list, which gives (Yield), stays distinct from it.
    if (const auto* items = std::get_if<std::vector<ParseYieldItem>>(&s.yield->items)) {
      for (const ParseYieldItem& item : *items) {
        out += item.alias ? " (As " + item.name + " " + *item.alias + ")" : " " + item.name;
      }
    } else {
      out += " *";
    }
    // Stands inside the Yield brackets, so a condition is printed only when there is a yield part.
    if (s.yield->where) out += " (Where " + expr(**s.yield->where) + ")";
    out += ")";
  }
  // Independent of the yield part: without it the output is (Show (Return ...)).
  if (s.projection) out += " (Return " + body(*s.projection) + ")";
  return out + ")";
}

inline std::string command(const ParseCommand& c, const ExprPrinter& expr, const BodyPrinter& body) {
  if (const auto* create_command = std::get_if<ParseCreateCommand>(&c)) return create(*create_command);
  if (const auto* drop = std::get_if<ParseDropCommand>(&c)) {
    return std::string(drop->constraint ? "(Drop Constraint " : "(Drop Index ") + name(drop->name) +
           (drop->if_exists ? " IfExists" : "") + ")";
  }
  if (const auto* s = std::get_if<ParseShowCommand>(&c)) return show(*s, expr, body);
  // These two have no details to print. Whatever is not Migrate ends up as Vacuum, so a new kind
  // of command needs its own test above this line.
  return std::holds_alternative<ParseMigrateDatabase>(c) ? "Migrate" : "Vacuum";
}

inline std::string pragma(const ParsedPragma& p) {
  std::string out = "(Pragma " + p.name;
  if (p.value) {
    switch (p.value->kind) {
      case ParsePragmaValue::Kind::Name:
        out += " " + p.value->text;
        break;
      case ParsePragmaValue::Kind::Integer:
        // Sign and magnitude are stored apart, so a negative 5 is the flag plus the number 5 and
        // prints as " -5".
        out += (p.value->negative ? " -" : " ") + std::to_string(p.value->integer);
        break;
      case ParsePragmaValue::Kind::Text:
        out += " \"" + p.value->text + "\"";
        break;
    }
  }
  return out + ")";
}

}  // namespace zarn::tools::command_dump
