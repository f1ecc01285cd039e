#pragma once
// The compliant grammar of the statements beside queries: CREATE [OR
// REPLACE] INDEX / VECTOR INDEX / FULLTEXT INDEX / CONSTRAINT, DROP INDEX /
// CONSTRAINT, SHOW CURRENT GRAPH SHAPE, VACUUM DATABASE, MIGRATE DATABASE,
// EXPLAIN [ANALYZE] and PRAGMA. Each rule is one template over the mode
// (Emit builds the value of command_tree.h, Check only recognises); both
// consume the same tokens and record the same errors.
//
// VACUUM, MIGRATE, SHAPE, EXPLAIN, ANALYZE and PRAGMA are no keywords: they
// are identifiers accepted by their upper-cased text, a mismatch recorded as
// IdentAsKeyword carrying the word.

#include <string>
#include <vector>

#include "ql/parser/compliant/command_tree.h"
#include "ql/parser/compliant/rule_support.h"

namespace zarn::ql::parser {

// ---- statements (command_statement_rules.cpp) ---------------------------------

// CREATE (context CreateCommand), DROP (DropCommand), SHOW (ShowCommand),
// MIGRATE DATABASE, VACUUM DATABASE: the first that matches.
template <Mode M> Result<M, ParseCommand> command_rule(Cursor& in);
// EXPLAIN [ANALYZE] query; a failing query is reported in context Query.
template <Mode M> Result<M, ParsedExplain> explain_rule(Cursor& in);
// PRAGMA name[.name...] [= value | value | (value)].
template <Mode M> Result<M, ParsedPragma> pragma_rule(Cursor& in);
// SHOW CURRENT GRAPH SHAPE [YIELD ... [WHERE ...] [RETURN ...]]
template <Mode M> Result<M, ParseShowCommand> show_command_rule(Cursor& in);
// The word VACUUM (MIGRATE), then DATABASE.
template <Mode M> Result<M, ParseCommand> vacuum_database_rule(Cursor& in);
template <Mode M> Result<M, ParseCommand> migrate_database_rule(Cursor& in);

// ---- CREATE (command_create_rules.cpp) -----------------------------------------

template <Mode M> Result<M, ParseCreateCommand> create_command_rule(Cursor& in);
// {key: value, ...}: a value is a string, an integer, TRUE, FALSE or a nested
// map (entered through the depth guard); keys may be dotted (vector.dimensions).
template <Mode M> Result<M, ParseOptionMap> options_map_rule(Cursor& in);

// ---- targets, names, property lists (command_target_rules.cpp) -----------------

// ()-[r:T]-() with its direction (context CommandRelPattern), else (n:L)
// (context CommandNodePattern).
template <Mode M> Result<M, ParseCommandPattern> command_pattern_rule(Cursor& in);
// ()-[r:A|B]-() (no arrow heads), else (n:A|B) or (n).
template <Mode M> Result<M, ParseCommandTarget> command_label_pattern_rule(Cursor& in);
// [name] [IF NOT EXISTS] FOR, the four forms tried in that order.
template <Mode M> Result<M, ParseIndexPreamble> index_preamble_rule(Cursor& in);
// A name (identifier, or keyword by its text), else $parameter.
template <Mode M> Result<M, ParseCommandName> command_name_rule(Cursor& in);
// var.key, else ( var.key, ... ): the property of an index or constraint.
template <Mode M> Result<M, std::vector<ParsePropertyPair>> command_properties_rule(Cursor& in);
// opener var.key|var.*, ... closer, at least one.
template <Mode M>
Result<M, std::vector<ParsePropertyPair>> property_lookup_list_rule(Cursor& in, PunctKind opener, PunctKind closer);

// ---- constraints and types (command_constraint_rules.cpp, command_type_rules.cpp)

// CONSTRAINT preamble pattern REQUIRE body.
template <Mode M> Result<M, ParseCreateConstraint> create_constraint_rule(Cursor& in);
// A union of type parts separated by |, each part in context TypePart.
template <Mode M> Result<M, ParseType> type_rule(Cursor& in);

}  // namespace zarn::ql::parser
