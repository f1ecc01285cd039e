/*
 * Analyses the administrative commands: creating and dropping indexes and constraints, SHOW, and
 * the two database maintenance commands. analyze_command first refuses shapes that the grammar
 * should not yield, then lets analyze_command_body pick the analysis for the command. Two kinds of
 * trouble travel separately: fatal errors return through Analysis and end the work, while other
 * findings are pushed into the context and let it go on. finish_findings receives both at the end,
 * and its answer decides whether the command is handed out.
 */
#include "ql/analyzer/command_analysis.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "ql/analyzer/command_vector_options.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/projection.h"
#include "types/overload.h"

namespace zarn::ql {

namespace {

// The columns SHOW CURRENT GRAPH SHAPE yields, in order.
constexpr std::array<std::string_view, 18> kShapeColumns{
    "surface",       "element_kind",  "element_name",  "source_label", "target_label", "property_name",
    "declared_type", "observed_type", "required",      "unique",       "key",          "owner_count",
    "present_count", "missing_count", "status",        "detail",       "storage_class", "tag"};

// The span is optional because just the rejection of a parameter used as a name has a location to
// pass; the other refusals come without one.
types::Unexpected<FatalAnalysisError> command_not_supported(std::optional<TokenSpan> span = std::nullopt) {
  return fatal(FatalAnalysisErrorKind::NotSupportedYet, span);
}

// Each property's variable must be the target's; one error per property
// that differs. The keys come back in written order either way.
std::vector<std::string> checked_keys(AnalysisContext& ctx, const std::vector<ParsePropertyPair>& properties,
                                      const std::string& variable, SemanticErrorKind mismatch) {
  std::vector<std::string> keys;
  for (const ParsePropertyPair& p : properties) {
    // The mismatch is recorded, not returned, so the caller carries on and can collect more
    // findings. With target n, the properties n.a and m.b give one error and still the keys a and
    // b.
    if (p.var != variable) push_error(ctx, mismatch);
    keys.push_back(p.key);
  }
  return keys;
}

Analysis<std::optional<std::string>> optional_name(const std::optional<ParseCommandName>& name) {
  // A missing name is a success with an empty optional. Failure is kept for a name that is present
  // but cannot be used, such as a parameter.
  if (!name) return std::optional<std::string>();
  ZARN_ANALYZE(text, analyze_command_name(*name));
  return std::optional<std::string>(std::move(text));
}

Analysis<CreateBody> analyze_create_index(AnalysisContext& ctx, const ParsePropertyIndex& body) {
  ZARN_ANALYZE(name, optional_name(body.preamble.name));
  // This also refuses an empty list when the body is analysed without grammar_fault having run, so
  // exactly one key exists when keys.front() is read below.
  if (body.properties.size() != 1) return command_not_supported();  // composite indexes
  const CommandPatternInfo target = analyze_command_pattern(body.pattern);
  std::vector<std::string> keys =
      checked_keys(ctx, body.properties, target.variable, SemanticErrorKind::IndexVariableMismatch);
  CreateIndex index;
  index.label = target.label;
  index.property = std::move(keys.front());
  index.name = std::move(name);
  index.if_not_exists = body.preamble.if_not_exists;
  index.relationship = target.relationship;
  return CreateBody(std::move(index));
}

// The name a full-text or vector index requires.
Analysis<std::string> required_name(const ParseIndexPreamble& preamble) {
  // Without a name the analysis ends here as not supported, whereas property indexes and
  // constraints go through optional_name and may be unnamed.
  if (!preamble.name) return command_not_supported();
  return analyze_command_name(*preamble.name);
}

Analysis<CreateBody> analyze_create_fulltext_index(AnalysisContext& ctx, const ParseFulltextIndex& body) {
  ZARN_ANALYZE(name, required_name(body.preamble));
  CreateFulltextIndex index;
  index.name = std::move(name);
  index.labels = body.target.names;
  index.relationship = body.target.relationship;
  index.properties =
      checked_keys(ctx, body.properties, body.target.var, SemanticErrorKind::IndexVariableMismatch);
  // The same analyzer name is set for each full-text index built here.
  index.analyzer = "standard";
  index.if_not_exists = body.preamble.if_not_exists;
  return CreateBody(std::move(index));
}

Analysis<CreateBody> analyze_create_vector_index(AnalysisContext& ctx, const ParseVectorIndex& body) {
  ZARN_ANALYZE(name, required_name(body.preamble));
  CreateVectorIndex index;
  index.name = std::move(name);
  index.labels = body.target.names;
  index.relationship = body.target.relationship;
  index.properties =
      checked_keys(ctx, body.properties, body.target.var, SemanticErrorKind::IndexVariableMismatch);
  // The options must be resolved before the next check, which reads embedder and cache_policy from
  // the index. A cache policy other than "none" without an embedder is recorded as an error, and
  // the rest of the index is still filled in.
  resolve_vector_options(body.options, index);
  if (!index.embedder && index.cache_policy != "none") push_error(ctx, SemanticErrorKind::VectorCachePolicyNeedsEmbedder);
  index.if_not_exists = body.preamble.if_not_exists;
  return CreateBody(std::move(index));
}

std::vector<ConstraintItem> keyed_constraint_items(AnalysisContext& ctx, const ParseKeyedConstraintBody& body,
                                                   const std::string& variable) {
  std::vector<std::string> keys =
      checked_keys(ctx, body.properties, variable, SemanticErrorKind::ConstraintVariableMismatch);
  std::vector<ConstraintItem> items;
  // Makes one item per property, all with the same type and requirement: (n.a, n.b) IS NOT NULL
  // becomes two items. The composite lambda below instead puts both keys into a single item, since
  // uniqueness and keys hold for the combination. Both move the keys out, so only one of them may
  // run, and only once.
  const auto per_property = [&](std::optional<PropertyTypeCode> type, bool required) {
    for (std::string& key : keys) items.emplace_back(PropertyConstraintItem{std::move(key), type, required});
  };
  // An element word (IS NODE UNIQUE, IS REL KEY) names what the target
  // already says; constraints are refused when they run, whatever it says.
  const auto composite = [&](CompositeConstraintKind kind) {
    items.emplace_back(CompositeConstraintItem{kind, std::move(keys)});
  };
  std::visit(types::Overload{
                 [&](const ParseNotNullPredicate&) { per_property(std::nullopt, true); },
                 [&](const ParseUniquePredicate&) { composite(CompositeConstraintKind::Unique); },
                 [&](const ParseKeyPredicate&) { composite(CompositeConstraintKind::Key); },
                 [&](const ParseTypedPredicate& p) {
                   // The type is worked out once and shared by all listed properties; whether they
                   // are required follows from the NOT NULL in the type.
                   const PropertyTypeInfo type = analyze_property_type(p.type);
                   per_property(type.code, type.not_null);
                 },
             },
             body.predicate);
  return items;
}

// Needs no context, because these items carry a bare property name and there is no variable to
// compare with the target's. The written order is kept.
std::vector<ConstraintItem> typed_constraint_items(const ParseTypedConstraintBody& body) {
  std::vector<ConstraintItem> items;
  for (const ParseTypedPropertyItem& item : body.items) {
    const PropertyTypeInfo type = analyze_property_type(item.type);
    items.emplace_back(PropertyConstraintItem{item.name, type.code, type.not_null});
  }
  return items;
}

Analysis<CreateBody> analyze_create_constraint(AnalysisContext& ctx, const ParseCreateConstraint& body) {
  // The name comes first, so a parameter in its place ends the analysis before any variable
  // mismatch is recorded.
  ZARN_ANALYZE(name, optional_name(body.preamble.name));
  const CommandPatternInfo target = analyze_command_pattern(body.pattern);
  // Constraints are refused when they run, IF NOT EXISTS or not.
  CreateConstraint constraint;
  if (const auto* keyed = std::get_if<ParseKeyedConstraintBody>(&body.body)) {
    constraint.items = keyed_constraint_items(ctx, *keyed, target.variable);
  } else {
    constraint.items = typed_constraint_items(std::get<ParseTypedConstraintBody>(body.body));
  }
  constraint.name = std::move(name);
  // Only a relationship has a direction to carry over; the one that analyze_command_pattern gives
  // for a node is just a filler and is dropped here.
  if (target.relationship) {
    constraint.target = ConstraintRelationshipTarget{target.variable, target.label, target.direction};
  } else {
    constraint.target = ConstraintNodeTarget{target.variable, target.label};
  }
  return CreateBody(std::move(constraint));
}

Analysis<Command> analyze_create(AnalysisContext& ctx, const ParseCreateCommand& create) {
  // Each overload returns the same Analysis<CreateBody>, as std::visit requires, so the error is
  // passed on and OR REPLACE is added in one place for all four targets.
  Analysis<CreateBody> body = std::visit(
      types::Overload{
          [&](const ParsePropertyIndex& b) { return analyze_create_index(ctx, b); },
          [&](const ParseFulltextIndex& b) { return analyze_create_fulltext_index(ctx, b); },
          [&](const ParseVectorIndex& b) { return analyze_create_vector_index(ctx, b); },
          [&](const ParseCreateConstraint& b) { return analyze_create_constraint(ctx, b); },
      },
      create.target);
  if (!body) return types::unexpected(std::move(body).error());
  return Command(CreateCommand{std::move(body).value(), create.or_replace});
}

// Takes no context since it pushes no findings; the name is the one thing that can fail.
Analysis<Command> analyze_drop(const ParseDropCommand& drop) {
  ZARN_ANALYZE(name, analyze_command_name(drop.name));
  return Command(DropCommand{drop.constraint ? DropKind::Constraint : DropKind::Index, std::move(name), drop.if_exists});
}

// The order matters: the yielded columns are declared in the context first, so that the WHERE
// condition and then the projection are analysed with those variables in place. WHERE belongs to
// the YIELD and is read only when there is one.
Analysis<Command> analyze_show(AnalysisContext& ctx, const ParseShowCommand& show) {
  ShowCommand out;
  out.yield_ = NoYield{};
  if (show.yield) {
    if (std::holds_alternative<ParseYieldStar>(show.yield->items)) {
      for (std::string_view column : kShapeColumns) {
        // The columns of YIELD * have no text of their own in the query, so they are declared
        // without a span. Their type is unknown to analysis, like that of columns listed by name.
        declare_variable(ctx, std::string(column), std::nullopt, DynVarType{});
      }
      out.yield_ = YieldAll{};
    } else {
      std::vector<YieldItem> items;
      for (const ParseYieldItem& item : std::get<std::vector<ParseYieldItem>>(show.yield->items)) {
        // An alias replaces the column name as the variable: YIELD status AS s declares s and not
        // status. The item stored below keeps both.
        declare_variable(ctx, item.alias ? *item.alias : item.name, item.span, DynVarType{});
        items.push_back(YieldItem{item.name, item.alias});
      }
      out.yield_ = std::move(items);
    }
    if (show.yield->where) {
      ZARN_ANALYZE(where, analyze_expression_value(ctx, **show.yield->where));
      out.where_ = std::move(where);
    }
  }
  if (show.projection) {
    ZARN_ANALYZE(body, analyze_projection_body(ctx, *show.projection, true));
    out.projection = ShowProjection{std::move(body.items), body.distinct, std::move(body.order_by),
                                    std::move(body.skip), std::move(body.limit)};
  }
  return Command(std::move(out));
}

// Shapes the grammar never yields, checked before analysis so that they
// surface as faults of the front end rather than as user errors.
std::optional<QueryErrorKind> grammar_fault(const ParseCommand& command) {
  const auto* create = std::get_if<ParseCreateCommand>(&command);
  // Only CREATE commands have shapes to check.
  if (create == nullptr) return std::nullopt;
  const auto empty_union = [](const ParseType& t) { return t.parts.empty(); };
  return std::visit(
      types::Overload{
          [](const auto& index) -> std::optional<QueryErrorKind> {
            // The generic lambda serves all three index bodies, which have a properties member in
            // common. Constraints go to the other overload, because a non-template function wins
            // over a template when both match equally well.
            if (index.properties.empty()) return QueryErrorKind::CreateIndexEmptyPropertyList;
            return std::nullopt;
          },
          [&](const ParseCreateConstraint& c) -> std::optional<QueryErrorKind> {
            if (const auto* keyed = std::get_if<ParseKeyedConstraintBody>(&c.body)) {
              // An empty property list in a constraint is reported with the same kind as one in an
              // index.
              if (keyed->properties.empty()) return QueryErrorKind::CreateIndexEmptyPropertyList;
              const auto* typed = std::get_if<ParseTypedPredicate>(&keyed->predicate);
              if (typed != nullptr && empty_union(typed->type)) return QueryErrorKind::CreateIndexEmptyTypeUnion;
              return std::nullopt;
            }
            // Each item has its own type, so each is checked; the first empty union decides the
            // result.
            for (const ParseTypedPropertyItem& item : std::get<ParseTypedConstraintBody>(c.body).items) {
              if (empty_union(item.type)) return QueryErrorKind::CreateIndexEmptyTypeUnion;
            }
            return std::nullopt;
          },
      },
      create->target);
}

}  // namespace

Analysis<std::string> analyze_command_name(const ParseCommandName& name) {
  // A parameter has no text during analysis, so it is refused, with its span to point at the
  // place.
  if (const auto* parameter = std::get_if<ParseNameParameter>(&name)) return command_not_supported(parameter->span);
  return std::get<std::string>(name);
}

CommandPatternInfo analyze_command_pattern(const ParseCommandPattern& pattern) {
  // Nodes get direction 0, which says nothing by itself. Readers must test the relationship flag
  // before they use the direction.
  if (const auto* node = std::get_if<ParseCommandNodePattern>(&pattern)) return {false, node->var, node->label, 0};
  const auto& rel = std::get<ParseCommandRelPattern>(pattern);
  return {true, rel.var, rel.rel_type, static_cast<std::uint8_t>(rel.direction)};
}

PropertyTypeInfo analyze_property_type(const ParseType& type) {
  // A part is NOT NULL as its outermost LIST suffix says, else as its atom does.
  const auto part_not_null = [](const ParseTypePart& part) {
    // The last suffix is the outermost one and hides those before it: a NOT NULL atom inside a
    // nullable list makes a nullable part.
    return part.list_suffixes.empty() ? part.not_null : part.list_suffixes.back();
  };
  const auto code = [&type] {
    // Unions and lists have no code of their own, so STRING | INTEGER and a list of strings both
    // give Other. The size test comes first, which keeps front() from being called on an empty
    // union.
    if (type.parts.size() != 1 || !type.parts.front().list_suffixes.empty()) return PropertyTypeCode::Other;
    switch (type.parts.front().atom) {
      case TypeAtomKind::String: return PropertyTypeCode::String;
      case TypeAtomKind::Integer: return PropertyTypeCode::Integer;
      case TypeAtomKind::Float: return PropertyTypeCode::Float;
      case TypeAtomKind::Boolean: return PropertyTypeCode::Boolean;
      default: return PropertyTypeCode::Other;
    }
  };
  // A union is NOT NULL only if all its parts are: INTEGER NOT NULL | FLOAT is nullable. For an
  // empty union all_of would return true, but analyze_command turns such types away beforehand.
  return PropertyTypeInfo{code(), std::all_of(type.parts.begin(), type.parts.end(), part_not_null)};
}

Analysis<Command> analyze_command_body(AnalysisContext& ctx, const ParseCommand& command) {
  // The two maintenance commands carry no data and cannot fail. Their lambdas spell out the return
  // type because std::visit needs the same one from every alternative.
  return std::visit(types::Overload{
                        [&](const ParseCreateCommand& c) { return analyze_create(ctx, c); },
                        [](const ParseDropCommand& c) { return analyze_drop(c); },
                        [&](const ParseShowCommand& c) { return analyze_show(ctx, c); },
                        [](const ParseMigrateDatabase&) -> Analysis<Command> { return Command(MigrateCommand{}); },
                        [](const ParseVacuumDatabase&) -> Analysis<Command> { return Command(VacuumCommand{}); },
                    },
                    command);
}

AnalysisOutcome analyze_command(const ParseCommand& command, const SourceSpanLut& spans) {
  // Runs before a context exists, so a malformed command yields just this fault and no findings.
  if (const std::optional<QueryErrorKind> fault = grammar_fault(command)) return *fault;
  AnalysisContext ctx;
  Analysis<Command> result = analyze_command_body(ctx, command);
  std::optional<FatalAnalysisError> fatal_error;
  if (!result) fatal_error = result.error();
  // Called on success as well, since the context may hold errors or warnings even when a command
  // was built. With a fatal error it must not answer with the warnings alternative, as the code
  // below would then take a value from a failed result.
  auto finished = finish_findings(ctx, fatal_error, spans);
  if (auto* failure = std::get_if<AnalysisFailure>(&finished)) return std::move(*failure);
  if (auto* fault = std::get_if<QueryErrorKind>(&finished)) return *fault;
  return AnalyzedStatement{Statement(std::move(result).value()),
                           std::move(std::get<std::vector<WarningRecord>>(finished))};
}

}  // namespace zarn::ql
