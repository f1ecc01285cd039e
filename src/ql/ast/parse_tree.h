#pragma once
// The parse-level tree: what the compliant parser's rules build, before
// analysis turns it into the syntax tree of syntax_tree.h. Every construct is
// kept as written, with the token spans of its pieces so that analysis
// errors can point at the text.
//
// Spans are token positions into the token list the parser consumed, start
// inclusive, end exclusive: a single token at p spans (p, p + 1).
//
// Nodes live in SharedBox slots: a copy shares the children of its source
// instead of copying them, which costs one count per child, and behaves as a
// deep copy because a shared node is never changed in place. ParseExpr's
// copy, comparison and destruction do not recurse on the machine stack, so
// a left-deep operator chain of any length (which the grammar folds in a
// loop, not by nesting) is safe.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ql/ast/shared_box.h"
#include "ql/ast/syntax_tree.h"
#include "ql/lexer/token.h"

namespace zarn::ql {

struct TokenSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

struct ParseExpr;
struct ParseAtom;

// ---- operations ------------------------------------------------------------------

// Numbered as the grammar's operator codes.
enum class InfixOperator : std::uint8_t {
  Or, Xor, And, Equal, NotEqual, LessThan, GreaterThan, LessThanOrEqual, GreaterThanOrEqual,
  StartsWith, EndsWith, Contains, In, Plus, Minus, Multiply, Divide, Modulo, Power,
};
enum class PrefixOperator : std::uint8_t { Not = 0, Plus = 1, Minus = 2 };

struct InfixOperation {
  SharedBox<ParseExpr> left;
  SharedBox<ParseExpr> right;
  TokenSpan span;  // the whole operation
  TokenSpan left_span;
  TokenSpan right_span;
  TokenSpan operator_span;
  InfixOperator op = InfixOperator::Or;
  friend bool operator==(const InfixOperation&, const InfixOperation&) = default;
};

struct PrefixOperation {
  SharedBox<ParseExpr> operand;
  TokenSpan span;  // from the operator to the end of the operand
  TokenSpan operator_span;
  TokenSpan operand_span;
  PrefixOperator op = PrefixOperator::Not;
  friend bool operator==(const PrefixOperation&, const PrefixOperation&) = default;
};

// x IS NULL, x IS NOT NULL.
struct NullCheck {
  SharedBox<ParseExpr> operand;
  TokenSpan span;
  TokenSpan operand_span;
  TokenSpan check_span;  // IS [NOT] NULL
  bool negated = false;  // IS NOT NULL
  friend bool operator==(const NullCheck&, const NullCheck&) = default;
};

struct ParseListIndex {
  SharedBox<ParseExpr> index;
  friend bool operator==(const ParseListIndex&, const ParseListIndex&) = default;
};
struct ParseListSlice {  // [lower..upper], each bound optional
  std::optional<SharedBox<ParseExpr>> lower;
  std::optional<SharedBox<ParseExpr>> upper;
  friend bool operator==(const ParseListSlice&, const ParseListSlice&) = default;
};
struct PropertyLookup {  // .key
  std::string key;       // as written
  friend bool operator==(const PropertyLookup&, const PropertyLookup&) = default;
};
using Postfix = std::variant<ParseListIndex, ParseListSlice, PropertyLookup>;

struct PostfixOperation {
  SharedBox<ParseExpr> subject;
  TokenSpan span;
  TokenSpan subject_span;
  TokenSpan postfix_span;  // the brackets or the dot and key
  Postfix postfix;
  friend bool operator==(const PostfixOperation&, const PostfixOperation&) = default;
};

// subject:Label1:Label2
struct LabelPredicate {
  std::vector<std::string> labels;  // written order, never empty
  SharedBox<ParseExpr> subject;
  TokenSpan span;
  TokenSpan labels_span;
  TokenSpan subject_span;
  friend bool operator==(const LabelPredicate&, const LabelPredicate&) = default;
};

// ---- ParseExpr ------------------------------------------------------------------

enum class ParseExprKind : std::uint8_t {
  InfixOperation, PrefixOperation, NullCheck, PostfixOperation, LabelPredicate, Atom,
};

struct ParseExpr {
  using Variant = std::variant<InfixOperation, PrefixOperation, NullCheck, PostfixOperation,
                               LabelPredicate, SharedBox<ParseAtom>>;
  Variant node;

  template <class T>
    requires IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  ParseExpr(T&& alternative) : node(std::forward<T>(alternative)) {}
  explicit ParseExpr(ParseAtom atom);

  ParseExpr(const ParseExpr& other);
  ParseExpr(ParseExpr&& other) noexcept = default;
  ParseExpr& operator=(const ParseExpr& other);
  ParseExpr& operator=(ParseExpr&& other) noexcept;
  ~ParseExpr();

  ParseExprKind kind() const noexcept { return static_cast<ParseExprKind>(node.index()); }
  // The atom of an Atom node, else null.
  const ParseAtom* atom() const noexcept;

  friend bool operator==(const ParseExpr& a, const ParseExpr& b);
};

// ---- patterns ---------------------------------------------------------------------

struct ParseName {  // a name with the span of its token
  std::string name;
  TokenSpan span;
  friend bool operator==(const ParseName&, const ParseName&) = default;
};

struct ParseMapEntry {
  std::string key;  // as written; keywords are accepted as keys
  ParseExpr value;
  TokenSpan key_span;
  friend bool operator==(const ParseMapEntry&, const ParseMapEntry&) = default;
};

// {k: v, ...} in a node or relationship pattern.
struct ParsePropertyMap {
  std::vector<ParseMapEntry> entries;
  TokenSpan span;  // from { to }
  friend bool operator==(const ParsePropertyMap&, const ParsePropertyMap&) = default;
};
// $name in place of the map.
struct ParsePropertyParameter {
  std::string name;
  TokenSpan span;  // the $ and the name
  friend bool operator==(const ParsePropertyParameter&, const ParsePropertyParameter&) = default;
};
using ParseProperties = std::variant<ParsePropertyMap, ParsePropertyParameter>;

struct ParseNodePattern {
  std::optional<ParseName> var;
  std::optional<std::vector<std::string>> labels;  // absent when none; never empty
  std::optional<ParseProperties> properties;
  TokenSpan span;
  friend bool operator==(const ParseNodePattern&, const ParseNodePattern&) = default;
};

// An integer written in a range, as the token holds it.
struct ParseRangeBound {
  std::uint64_t value = 0;
  TokenSpan span;
  friend bool operator==(const ParseRangeBound&, const ParseRangeBound&) = default;
};
// *, *n, *n.., *..m, *n..m
struct ParseRange {
  std::optional<ParseRangeBound> start;
  bool dots = false;
  std::optional<ParseRangeBound> end;  // only with dots
  TokenSpan span;
  friend bool operator==(const ParseRange&, const ParseRange&) = default;
};

// The bracketed part of a relationship: [var:T1|T2*1..2 {props}].
struct ParseRelationshipDetail {
  std::optional<std::string> var;
  std::optional<std::vector<std::string>> types;  // never empty when present
  std::optional<ParseRange> range;
  std::optional<ParseProperties> properties;
  friend bool operator==(const ParseRelationshipDetail&, const ParseRelationshipDetail&) = default;
};

struct ParseRelationshipPattern {
  std::optional<ParseRelationshipDetail> detail;  // absent for --> and the like
  Direction direction = Direction::AnyD;           // UNDEFINED for <-->
  TokenSpan span;
  friend bool operator==(const ParseRelationshipPattern&, const ParseRelationshipPattern&) = default;
};

struct ParseChainLink {
  ParseRelationshipPattern relationship;
  ParseNodePattern node;  // the node after the relationship
  friend bool operator==(const ParseChainLink&, const ParseChainLink&) = default;
};

// A node followed by links, as in (a)-[r]->(b)<--(c).
struct ParsePatternChain {
  ParseNodePattern first;
  std::vector<ParseChainLink> links;
  friend bool operator==(const ParsePatternChain&, const ParsePatternChain&) = default;
};

// A chain, or an element written inside parentheses.
struct ParsePatternElement {
  std::variant<SharedBox<ParsePatternElement>, ParsePatternChain> node;
  friend bool operator==(const ParsePatternElement&, const ParsePatternElement&) = default;
};

// One comma-separated part of a pattern: [var =] element.
struct ParsePatternPart {
  std::optional<ParseName> var;
  ParsePatternElement element;
  TokenSpan span;
  friend bool operator==(const ParsePatternPart&, const ParsePatternPart&) = default;
};

// ---- atoms --------------------------------------------------------------------------

// An item of a list literal that is a literal, or a literal with one + or -
// before it, kept as its value and position instead of as expression nodes:
// a long data list is mostly such items. list_item_expression()
// (parse_construction.h) gives the nodes the grammar read for it.
struct ParseLiteralItem {
  LiteralValue value;
  std::uint64_t position = 0;  // the item's first token: the sign, else the literal
  std::optional<PrefixOperator> sign;
  friend bool operator==(const ParseLiteralItem&, const ParseLiteralItem&) = default;
};
// Every item that can be a ParseLiteralItem is one (list_item_of), so equal
// lists have equal items.
using ParseListItem = std::variant<ParseLiteralItem, SharedBox<ParseExpr>>;

struct ParseListLiteral {
  std::vector<ParseListItem> items;
  friend bool operator==(const ParseListLiteral&, const ParseListLiteral&) = default;
};
struct ParseMapLiteral {
  std::vector<ParseMapEntry> entries;
  friend bool operator==(const ParseMapLiteral&, const ParseMapLiteral&) = default;
};
struct ParseParameter {
  std::string name;  // without the $
  friend bool operator==(const ParseParameter&, const ParseParameter&) = default;
};
struct ParseWhenThen {
  SharedBox<ParseExpr> when;
  SharedBox<ParseExpr> then;
  friend bool operator==(const ParseWhenThen&, const ParseWhenThen&) = default;
};
struct ParseCase {
  std::optional<SharedBox<ParseExpr>> test;  // present for the simple form
  std::vector<ParseWhenThen> alternatives;
  std::optional<SharedBox<ParseExpr>> else_;
  friend bool operator==(const ParseCase&, const ParseCase&) = default;
};
struct ParseCountStar {
  friend bool operator==(ParseCountStar, ParseCountStar) noexcept { return true; }
};
// var IN list [WHERE predicate]
struct ParseFilter {
  std::string var;
  SharedBox<ParseExpr> list;
  std::optional<SharedBox<ParseExpr>> where;
  friend bool operator==(const ParseFilter&, const ParseFilter&) = default;
};
struct ParseListComprehension {
  ParseFilter filter;
  std::optional<SharedBox<ParseExpr>> projection;
  friend bool operator==(const ParseListComprehension&, const ParseListComprehension&) = default;
};
struct ParsePatternComprehension {
  std::optional<std::string> var;
  ParsePatternChain pattern;
  std::optional<SharedBox<ParseExpr>> where;
  SharedBox<ParseExpr> projection;
  friend bool operator==(const ParsePatternComprehension&, const ParsePatternComprehension&) = default;
};
enum class QuantifierKind : std::uint8_t { All = 0, Any = 1, None = 2, Single = 3 };
struct ParseQuantifier {
  ParseFilter filter;
  QuantifierKind kind = QuantifierKind::All;
  friend bool operator==(const ParseQuantifier&, const ParseQuantifier&) = default;
};
struct ParsePatternPredicate {
  ParsePatternChain pattern;
  friend bool operator==(const ParsePatternPredicate&, const ParsePatternPredicate&) = default;
};
struct ParseParenthesized {
  SharedBox<ParseExpr> inner;
  friend bool operator==(const ParseParenthesized&, const ParseParenthesized&) = default;
};
struct ParseFunctionInvocation {
  std::vector<std::string> namespace_;  // the parts before the name: a.b.f -> {a, b}
  std::string name;
  std::vector<ParseExpr> args;
  bool distinct = false;
  friend bool operator==(const ParseFunctionInvocation&, const ParseFunctionInvocation&) = default;
};
// The pattern form of EXISTS, also the body of MATCH.
struct ParseMatchBody {
  std::vector<ParsePatternPart> pattern;
  std::optional<SharedBox<ParseExpr>> where;
  friend bool operator==(const ParseMatchBody&, const ParseMatchBody&) = default;
};
struct ParseRegularQuery;
struct ParseExistentialSubquery {
  std::variant<SharedBox<ParseRegularQuery>, ParseMatchBody> body;
  friend bool operator==(const ParseExistentialSubquery&, const ParseExistentialSubquery&) = default;
};
struct ParseVariable {
  std::string name;  // as written
  friend bool operator==(const ParseVariable&, const ParseVariable&) = default;
};

enum class ParseAtomKind : std::uint8_t {
  Literal, ListLiteral, MapLiteral, Parameter, CaseExpression, CountStar, ListComprehension,
  PatternComprehension, QuantifiedFilterExpression, PatternPredicate, Parenthesized,
  FunctionInvocation, ExistentialSubquery, Variable,
};

struct ParseAtom {
  std::variant<LiteralValue, ParseListLiteral, ParseMapLiteral, ParseParameter, ParseCase,
               ParseCountStar, ParseListComprehension, ParsePatternComprehension, ParseQuantifier,
               ParsePatternPredicate, ParseParenthesized, ParseFunctionInvocation,
               ParseExistentialSubquery, ParseVariable>
      node;
  TokenSpan span;  // the whole atom, parentheses included

  ParseAtomKind kind() const noexcept { return static_cast<ParseAtomKind>(node.index()); }
  friend bool operator==(const ParseAtom&, const ParseAtom&) = default;
};

// ---- queries and clauses ------------------------------------------------------------

struct ParseProcedureInvocation {
  std::vector<std::string> namespace_;
  std::string name;
  std::optional<std::vector<ParseExpr>> args;  // absent for a call without parentheses
  TokenSpan span;
  friend bool operator==(const ParseProcedureInvocation&, const ParseProcedureInvocation&) = default;
};
struct ParseYieldItem {
  std::string name;
  std::optional<std::string> alias;
  TokenSpan span;  // from the item's start to the end of its name
  friend bool operator==(const ParseYieldItem&, const ParseYieldItem&) = default;
};
struct ParseYieldItems {
  std::vector<ParseYieldItem> items;
  std::optional<SharedBox<ParseExpr>> where;
  friend bool operator==(const ParseYieldItems&, const ParseYieldItems&) = default;
};
struct ParseYieldStar {
  friend bool operator==(ParseYieldStar, ParseYieldStar) noexcept { return true; }
};

struct ParseMatch {
  bool optional = false;
  ParseMatchBody body;
  TokenSpan span;
  friend bool operator==(const ParseMatch&, const ParseMatch&) = default;
};
struct ParseUnwind {
  SharedBox<ParseExpr> expression;
  ParseName variable;
  friend bool operator==(const ParseUnwind&, const ParseUnwind&) = default;
};
struct ParseInQueryCall {
  ParseProcedureInvocation invocation;
  std::optional<ParseYieldItems> yield;
  TokenSpan span;
  friend bool operator==(const ParseInQueryCall&, const ParseInQueryCall&) = default;
};
using ParseReadingClause = std::variant<ParseMatch, ParseUnwind, ParseInQueryCall>;

struct ParseSetProperty {  // a.b = value
  SharedBox<ParseExpr> target;   // an atom followed by one or more property lookups
  SharedBox<ParseExpr> value;
  friend bool operator==(const ParseSetProperty&, const ParseSetProperty&) = default;
};
struct ParseSetVariable {  // n = value
  ParseName name;
  SharedBox<ParseExpr> value;
  friend bool operator==(const ParseSetVariable&, const ParseSetVariable&) = default;
};
struct ParseAppendVariable {  // n += value
  ParseName name;
  SharedBox<ParseExpr> value;
  friend bool operator==(const ParseAppendVariable&, const ParseAppendVariable&) = default;
};
struct ParseSetLabels {  // n:A:B
  ParseName name;
  std::vector<std::string> labels;
  friend bool operator==(const ParseSetLabels&, const ParseSetLabels&) = default;
};
using ParseSetItem = std::variant<ParseSetProperty, ParseSetVariable, ParseAppendVariable, ParseSetLabels>;

struct ParseRemoveLabels {
  ParseName name;
  std::vector<std::string> labels;
  friend bool operator==(const ParseRemoveLabels&, const ParseRemoveLabels&) = default;
};
struct ParseRemoveProperty {
  SharedBox<ParseExpr> property;
  friend bool operator==(const ParseRemoveProperty&, const ParseRemoveProperty&) = default;
};
using ParseRemoveItem = std::variant<ParseRemoveLabels, ParseRemoveProperty>;

enum class MergeActionKind : std::uint8_t { OnMatch = 0, OnCreate = 1 };
struct ParseMergeAction {
  MergeActionKind kind = MergeActionKind::OnMatch;
  std::vector<ParseSetItem> items;
  friend bool operator==(const ParseMergeAction&, const ParseMergeAction&) = default;
};

struct ParseCreate {
  std::vector<ParsePatternPart> pattern;
  friend bool operator==(const ParseCreate&, const ParseCreate&) = default;
};
struct ParseMerge {
  ParsePatternPart pattern;
  std::vector<ParseMergeAction> actions;
  friend bool operator==(const ParseMerge&, const ParseMerge&) = default;
};
struct ParseDelete {
  bool detach = false;
  std::vector<ParseExpr> expressions;
  friend bool operator==(const ParseDelete&, const ParseDelete&) = default;
};
struct ParseSet {
  std::vector<ParseSetItem> items;
  friend bool operator==(const ParseSet&, const ParseSet&) = default;
};
struct ParseRemove {
  std::vector<ParseRemoveItem> items;
  friend bool operator==(const ParseRemove&, const ParseRemove&) = default;
};
using ParseUpdatingClause = std::variant<ParseCreate, ParseMerge, ParseDelete, ParseSet, ParseRemove>;

enum class ParseSortDirection : std::uint8_t { Unspecified, Ascending, Descending };
struct ParseSortItem {
  SharedBox<ParseExpr> expr;
  ParseSortDirection direction = ParseSortDirection::Unspecified;
  friend bool operator==(const ParseSortItem&, const ParseSortItem&) = default;
};
struct ParseProjectionItem {
  SharedBox<ParseExpr> expr;
  std::optional<ParseName> alias;
  friend bool operator==(const ParseProjectionItem&, const ParseProjectionItem&) = default;
};
struct ParseProjectionItems {
  bool star = false;
  std::vector<ParseProjectionItem> items;  // empty only with star
  friend bool operator==(const ParseProjectionItems&, const ParseProjectionItems&) = default;
};
struct ParseProjectionBody {
  bool distinct = false;
  ParseProjectionItems items;
  std::optional<std::vector<ParseSortItem>> order;  // never empty when present
  std::optional<SharedBox<ParseExpr>> skip;
  std::optional<SharedBox<ParseExpr>> limit;
  friend bool operator==(const ParseProjectionBody&, const ParseProjectionBody&) = default;
};
struct ParseWith {
  ParseProjectionBody body;
  std::optional<SharedBox<ParseExpr>> where;
  friend bool operator==(const ParseWith&, const ParseWith&) = default;
};

// Reading clauses, then updating clauses, then RETURN. Either the updating
// list is not empty or the RETURN is present.
struct ParseSinglePartQuery {
  std::vector<ParseReadingClause> reading;
  std::vector<ParseUpdatingClause> updating;
  std::optional<ParseProjectionBody> return_body;
  friend bool operator==(const ParseSinglePartQuery&, const ParseSinglePartQuery&) = default;
};
struct ParseQueryPart {  // a part that ends with WITH
  std::vector<ParseReadingClause> reading;
  std::vector<ParseUpdatingClause> updating;
  ParseWith with;
  friend bool operator==(const ParseQueryPart&, const ParseQueryPart&) = default;
};
struct ParseMultiPartQuery {
  std::vector<ParseQueryPart> parts;  // at least one
  ParseSinglePartQuery last;
  friend bool operator==(const ParseMultiPartQuery&, const ParseMultiPartQuery&) = default;
};
using ParseSingleQuery = std::variant<ParseMultiPartQuery, ParseSinglePartQuery>;

struct ParseUnionPart {
  bool all = false;  // UNION ALL
  ParseSingleQuery query;
  friend bool operator==(const ParseUnionPart&, const ParseUnionPart&) = default;
};
struct ParseRegularQuery {
  ParseSingleQuery first;
  std::vector<ParseUnionPart> unions;
  friend bool operator==(const ParseRegularQuery&, const ParseRegularQuery&) = default;
};

struct ParseStandaloneCall {
  ParseProcedureInvocation invocation;
  std::optional<std::variant<ParseYieldItems, ParseYieldStar>> yield;
  TokenSpan span;
  friend bool operator==(const ParseStandaloneCall&, const ParseStandaloneCall&) = default;
};
struct ParseRegularQueryWithSpan {
  ParseRegularQuery query;
  TokenSpan span;  // the whole query
  friend bool operator==(const ParseRegularQueryWithSpan&, const ParseRegularQueryWithSpan&) = default;
};
using ParseQuery = std::variant<ParseRegularQueryWithSpan, ParseStandaloneCall>;

}  // namespace zarn::ql
