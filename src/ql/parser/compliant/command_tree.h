#pragma once
// The parse-level values of the statements beside queries: the schema and
// maintenance commands, EXPLAIN and PRAGMA. Analysis (analyzer/command_*)
// turns them into the Command and statement records of ast/statement.h.
// Plain owned data like the rest of the parse tree; spans are token spans.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/ast/parse_tree.h"

namespace zarn::ql {

// ---- names, targets, property lists --------------------------------------------

// $name used where an index or constraint name goes.
struct ParseNameParameter {
  std::string name;
  TokenSpan span;  // the $ and the name
  friend bool operator==(const ParseNameParameter&, const ParseNameParameter&) = default;
};
// A name as written (identifier, or keyword by its text), or a parameter.
using ParseCommandName = std::variant<std::string, ParseNameParameter>;

// [name] [IF NOT EXISTS] FOR
struct ParseIndexPreamble {
  std::optional<ParseCommandName> name;
  bool if_not_exists = false;
  friend bool operator==(const ParseIndexPreamble&, const ParseIndexPreamble&) = default;
};

// (n:Label)
struct ParseCommandNodePattern {
  std::string var;
  std::string label;
  friend bool operator==(const ParseCommandNodePattern&, const ParseCommandNodePattern&) = default;
};
// ()-[r:TYPE]-(), with arrow heads on either side or both.
struct ParseCommandRelPattern {
  std::string var;
  std::string rel_type;
  Direction direction = Direction::AnyD;  // UNDEFINED for both heads
  friend bool operator==(const ParseCommandRelPattern&, const ParseCommandRelPattern&) = default;
};
// The pattern of a property index or constraint.
using ParseCommandPattern = std::variant<ParseCommandRelPattern, ParseCommandNodePattern>;

// The target of a vector or full-text index: (n:A|B) or ()-[r:T|U]-().
struct ParseCommandTarget {
  std::string var;
  std::vector<std::string> names;  // labels or types, written order, may be empty
  bool relationship = false;
  friend bool operator==(const ParseCommandTarget&, const ParseCommandTarget&) = default;
};

// var.key ("*" for var.* in the bracketed index lists).
struct ParsePropertyPair {
  std::string var;
  std::string key;
  friend bool operator==(const ParsePropertyPair&, const ParsePropertyPair&) = default;
};

// ---- OPTIONS ----------------------------------------------------------------------

struct ParseOptionMap;
// A string, an integer, TRUE or FALSE, or a nested map. Never NULL or real.
struct ParseOptionValue {
  std::variant<std::string, std::uint64_t, bool, types::Box<ParseOptionMap>> value;
  friend bool operator==(const ParseOptionValue&, const ParseOptionValue&) = default;
};
struct ParseOptionEntry {
  std::string key;  // as written; dotted keys keep their dots
  ParseOptionValue value;
  friend bool operator==(const ParseOptionEntry&, const ParseOptionEntry&) = default;
};
struct ParseOptionMap {
  std::vector<ParseOptionEntry> entries;  // written order
  friend bool operator==(const ParseOptionMap&, const ParseOptionMap&) = default;
};

// ---- property types ----------------------------------------------------------------

// Ordinals fixed: the grammar returns them and analysis tests them.
enum class TypeAtomKind : std::uint8_t {
  Nothing, Null, Boolean, Varchar, String, Integer, SignedInteger, Float, Date, LocalTime, LocalDateTime,
  ZonedTime, ZonedDateTime, TimeWithTimeZone, TimeWithoutTimeZone, TimestampWithTimeZone,
  TimestampWithoutTimeZone, Duration, Point, Node, Vertex, Relationship, Edge, Map, List, Path, Paths,
  PropertyValue, AnyNode, AnyVertex, AnyRelationship, AnyEdge, AnyMap, AnyPropertyValue, AnyValue, Any,
};

struct ParseType;
// An atom with its nullability and postfix LIST/ARRAY suffixes.
struct ParseTypePart {
  TypeAtomKind atom = TypeAtomKind::Any;
  std::optional<types::Box<ParseType>> element;  // List; AnyValue and Any when written with <T>
  bool not_null = false;
  std::vector<bool> list_suffixes;  // one per suffix: true when NOT NULL or ! follows it
  friend bool operator==(const ParseTypePart&, const ParseTypePart&) = default;
};
// A union of parts separated by |, at least one.
struct ParseType {
  std::vector<ParseTypePart> parts;
  friend bool operator==(const ParseType&, const ParseType&) = default;
};

// ---- CREATE ------------------------------------------------------------------------

struct ParsePropertyIndex {
  ParseIndexPreamble preamble;
  ParseCommandPattern pattern;
  std::vector<ParsePropertyPair> properties;  // var.key, or a parenthesised list
  friend bool operator==(const ParsePropertyIndex&, const ParsePropertyIndex&) = default;
};
struct ParseFulltextIndex {
  ParseIndexPreamble preamble;
  ParseCommandTarget target;
  std::vector<ParsePropertyPair> properties;
  friend bool operator==(const ParseFulltextIndex&, const ParseFulltextIndex&) = default;
};
struct ParseVectorIndex {
  ParseIndexPreamble preamble;
  ParseCommandTarget target;
  std::vector<ParsePropertyPair> properties;
  std::optional<ParseOptionMap> options;
  friend bool operator==(const ParseVectorIndex&, const ParseVectorIndex&) = default;
};

// EntityKind (syntax_tree.h): Node 0, Relationship 1.
struct ParseTypedPredicate {  // :: T, IS :: T, IS TYPED T
  ParseType type;
  friend bool operator==(const ParseTypedPredicate&, const ParseTypedPredicate&) = default;
};
struct ParseNotNullPredicate {
  friend bool operator==(ParseNotNullPredicate, ParseNotNullPredicate) noexcept { return true; }
};
struct ParseUniquePredicate {  // IS [NODE | REL | RELATIONSHIP] UNIQUE
  std::optional<EntityKind> entity;
  friend bool operator==(const ParseUniquePredicate&, const ParseUniquePredicate&) = default;
};
struct ParseKeyPredicate {  // IS [NODE | REL | RELATIONSHIP] KEY
  std::optional<EntityKind> entity;
  friend bool operator==(const ParseKeyPredicate&, const ParseKeyPredicate&) = default;
};
using ParseConstraintPredicate =
    std::variant<ParseTypedPredicate, ParseNotNullPredicate, ParseUniquePredicate, ParseKeyPredicate>;

// REQUIRE n.p predicate, or REQUIRE (n.a, n.b) predicate.
struct ParseKeyedConstraintBody {
  std::vector<ParsePropertyPair> properties;
  ParseConstraintPredicate predicate;
  friend bool operator==(const ParseKeyedConstraintBody&, const ParseKeyedConstraintBody&) = default;
};
struct ParseTypedPropertyItem {  // key :: T
  std::string name;
  ParseType type;
  friend bool operator==(const ParseTypedPropertyItem&, const ParseTypedPropertyItem&) = default;
};
// REQUIRE a :: T, b :: U
struct ParseTypedConstraintBody {
  std::vector<ParseTypedPropertyItem> items;  // at least one
  friend bool operator==(const ParseTypedConstraintBody&, const ParseTypedConstraintBody&) = default;
};
struct ParseCreateConstraint {
  ParseIndexPreamble preamble;
  ParseCommandPattern pattern;
  std::variant<ParseKeyedConstraintBody, ParseTypedConstraintBody> body;
  friend bool operator==(const ParseCreateConstraint&, const ParseCreateConstraint&) = default;
};

using ParseCreateTarget = std::variant<ParsePropertyIndex, ParseFulltextIndex, ParseVectorIndex, ParseCreateConstraint>;
struct ParseCreateCommand {
  bool or_replace = false;
  ParseCreateTarget target;
  friend bool operator==(const ParseCreateCommand&, const ParseCreateCommand&) = default;
};

// ---- DROP, SHOW, MIGRATE, VACUUM -------------------------------------------------

struct ParseDropCommand {
  bool constraint = false;  // DROP CONSTRAINT, else DROP INDEX
  ParseCommandName name;
  bool if_exists = false;
  friend bool operator==(const ParseDropCommand&, const ParseDropCommand&) = default;
};

struct ParseShowYield {
  std::variant<ParseYieldStar, std::vector<ParseYieldItem>> items;
  std::optional<SharedBox<ParseExpr>> where;
  friend bool operator==(const ParseShowYield&, const ParseShowYield&) = default;
};
// SHOW CURRENT GRAPH SHAPE [YIELD ... [WHERE ...] [RETURN ...]]
struct ParseShowCommand {
  std::optional<ParseShowYield> yield;
  std::optional<ParseProjectionBody> projection;  // only after a YIELD
  friend bool operator==(const ParseShowCommand&, const ParseShowCommand&) = default;
};

struct ParseMigrateDatabase {
  friend bool operator==(ParseMigrateDatabase, ParseMigrateDatabase) noexcept { return true; }
};
struct ParseVacuumDatabase {
  friend bool operator==(ParseVacuumDatabase, ParseVacuumDatabase) noexcept { return true; }
};

using ParseCommand =
    std::variant<ParseCreateCommand, ParseDropCommand, ParseShowCommand, ParseMigrateDatabase, ParseVacuumDatabase>;

// ---- EXPLAIN and PRAGMA -------------------------------------------------------------

struct ParsedExplain {
  ParseQuery query;
  bool analyze = false;
  friend bool operator==(const ParsedExplain&, const ParsedExplain&) = default;
};

// One PRAGMA value: a token, or a sign and the integer right after it.
struct ParsePragmaValue {
  enum class Kind : std::uint8_t { Name = 0, Integer = 1, Text = 2 };
  Kind kind = Kind::Name;
  std::string text;           // Name, Text
  std::uint64_t integer = 0;  // Integer: the magnitude
  bool negative = false;      // Integer written with "-"
  TokenSpan span;
  friend bool operator==(const ParsePragmaValue&, const ParsePragmaValue&) = default;
};
struct ParsedPragma {
  std::string name;                   // the parts joined by "."
  std::vector<std::string> parts;     // as written
  TokenSpan name_span;
  std::optional<ParsePragmaValue> value;
  friend bool operator==(const ParsedPragma&, const ParsedPragma&) = default;
};

}  // namespace zarn::ql
