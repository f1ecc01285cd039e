// Analysis of commands, EXPLAIN and PRAGMA: the records the engine consumes,
// their defaults, and the messages of what is refused.

#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/command_analysis.h"
#include "ql/analyzer/statement_analysis.h"
#include "ql/lexer/token_pass.h"
#include "ql/parser/compliant/query_grammar.h"
#include "tools/parse_dump/statement_dump.h"

namespace zarn::ql {
namespace {

// The analysed statement, or the messages of why there is none ("located "
// marks a message with a place in the text).
struct Analysed {
  // Stays empty when analysis fails, and also when the text does not parse to exactly one
  // statement.
  std::optional<Statement> statement;
  // Every message of a failed analysis, in the order of its records.
  std::vector<std::string> errors;
  // Filled only on success; the warnings of a failed analysis are not copied here.
  std::vector<std::string> warnings;
};

// Takes one statement through the token pass, the parser and analysis, and flattens the outcome
// into plain strings. The spans of the token pass are handed to analysis along with the parsed
// statement, so both must come from the same text.
Analysed analyse(std::string_view text) {
  Analysed out;
  const TokenPassOutput tokens = tokenize(text);
  // EXPECT is needed here rather than ASSERT: a fatal gtest assertion returns without a value,
  // which does not compile in a function that returns one.
  EXPECT_EQ(tokens.status, TokenPassStatus::TokensReady) << text;
  auto parsed = parser::parse_statement_list(tokens.tokens);
  EXPECT_TRUE(parsed.ok()) << text;
  // Guards front() below against an empty list. A text with two statements also leaves here, with
  // no statement and no message, so callers must pass exactly one.
  if (!parsed.ok() || parsed.output->size() != 1) return out;
  AnalysisOutcome outcome = analyze_statement(parsed.output->front(), tokens.spans);
  if (auto* ok = std::get_if<AnalyzedStatement>(&outcome)) {
    out.statement = std::move(ok->statement);
    for (const auto& w : ok->warnings) out.warnings.push_back(w.message);
  } else if (auto* failed = std::get_if<AnalysisFailure>(&outcome)) {
    for (const ErrorRecord& r : failed->errors) {
      // Throws if the record is of another kind, which gtest reports as a failure of the running
      // test. The cases here therefore rely on analysis errors being message records.
      const auto& m = std::get<MessageRecord>(r);
      out.errors.push_back((m.located ? "located " : "") + m.message);
    }
  } else {
    out.errors.push_back("internal fault");
  }
  return out;
}

// Analyses the text and unwraps the result down to the command type the test names. Asking for a
// type other than the one the text produces throws from std::get, so the test fails rather than
// comparing the wrong record.
template <class T>
T command_of(std::string_view text) {
  Analysed a = analyse(text);
  EXPECT_TRUE(a.statement.has_value()) << text << (a.errors.empty() ? "" : ": " + a.errors.front());
  // The failure is already recorded above; returning a default value keeps the optional from being
  // dereferenced while empty.
  if (!a.statement) return T{};
  const Command& command = std::get<Command>(*a.statement);
  // DROP and SHOW sit directly in Command, while the other types are looked up in the body of a
  // CreateCommand. The choice must be made at compile time, since std::get by type compiles only
  // for a type that the variant holds exactly once.
  if constexpr (std::is_same_v<T, DropCommand> || std::is_same_v<T, ShowCommand>) {
    return std::get<T>(command);
  } else {
    // Only the body is returned, so the or_replace flag is lost here; a test that needs it has to
    // unwrap the statement itself.
    return std::get<T>(std::get<CreateCommand>(command).body);
  }
}

// These strings must stay above kRefusedCommands, which copies them while it is initialised:
// within one source file, such globals are initialised in the order of their definitions. The
// vector index cases expect this same text, even though it speaks of 'CREATE INDEX ...'.
const std::string kMismatchIndex =
    "The name of the node / relationship variable in command 'CREATE INDEX ...' differs between definition and when "
    "used for property lookup";
const std::string kMismatchConstraint =
    "The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' differs between definition and "
    "when used for property lookup";
const std::string kCachePolicy =
    "CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector indexes use the indexed "
    "property as the durable rebuild source";

// ---- property, full-text and vector indexes ------------------------------------------

TEST(CommandAnalysis, PropertyIndexes) {
  // The fields are label, property, optional name, IF NOT EXISTS and whether the index is on
  // relationships. The variable n is not kept: it only has to match between the pattern and the
  // property lookup.
  EXPECT_EQ(command_of<CreateIndex>("CREATE INDEX IF NOT EXISTS FOR (n:L) ON n.p"),
            (CreateIndex{"L", "p", std::nullopt, true, false}));
  // The first `for` is taken as the index name and the second as the keyword, so the name keeps
  // its lower-case spelling.
  EXPECT_EQ(command_of<CreateIndex>("CREATE INDEX for FOR (n:L) ON n.p"), (CreateIndex{"L", "p", "for", false, false}));
  EXPECT_EQ(command_of<CreateIndex>("CREATE INDEX r FOR ()-[x:T]->() ON (x.w)"), (CreateIndex{"T", "w", "r", false, true}));
  // Unwrapped by hand because OR REPLACE is stored on the CreateCommand around the index, which
  // command_of drops.
  Analysed replaced = analyse("CREATE OR REPLACE INDEX i FOR (n:L) ON n.p");
  ASSERT_TRUE(replaced.statement);
  EXPECT_TRUE(std::get<CreateCommand>(std::get<Command>(*replaced.statement)).or_replace);
}

struct RefusedCase {
  std::string_view input;
  // The complete list expected, in order, including the "located " prefix that analyse adds.
  std::vector<std::string> errors;
};

// A parameter in place of a name gives a located message, while the other refusals carry no place.
// In the policy case with three properties, m.a and k.c each add a mismatch and n.b adds none,
// which makes two before the policy message. 'None' is refused although 'none' is accepted further
// down, so the policy value is compared with its case.
const RefusedCase kRefusedCommands[] = {
    {"CREATE INDEX FOR (n:L) ON m.p", {kMismatchIndex}},
    {"CREATE INDEX FOR (n:L) ON (n.a, n.b)", {"Not supported yet"}},
    {"CREATE INDEX $x FOR (n:L) ON n.p", {"located Not supported yet"}},
    {"DROP INDEX $x", {"located Not supported yet"}},
    {"DROP CONSTRAINT $c IF EXISTS", {"located Not supported yet"}},
    {"CREATE FULLTEXT INDEX FOR (n:L) ON EACH [n.a]", {"Not supported yet"}},
    {"CREATE VECTOR INDEX FOR (n:L) ON (n.a)", {"Not supported yet"}},
    // Collected in order: each differing property, then the cache policy.
    {"CREATE VECTOR INDEX v FOR (n:L) ON EACH [m.a, n.b, k.c] OPTIONS {cache_policy: 'required'}",
     {kMismatchIndex, kMismatchIndex, kCachePolicy}},
    {"CREATE VECTOR INDEX v FOR (n:L) ON (n.a) OPTIONS {cachePolicy: 'None'}", {kCachePolicy}},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE m.a IS UNIQUE", {kMismatchConstraint}},
    {"CREATE CONSTRAINT IF NOT EXISTS FOR (n:P) REQUIRE m.a IS UNIQUE", {kMismatchConstraint}},
};

TEST(CommandAnalysis, RefusedCommands) {
  for (const RefusedCase& c : kRefusedCommands) {
    const Analysed a = analyse(c.input);
    EXPECT_FALSE(a.statement.has_value()) << c.input;
    // Comparing whole vectors also catches an extra, missing or reordered message, not just a
    // wrong one.
    EXPECT_EQ(a.errors, c.errors) << c.input;
  }
}

TEST(CommandAnalysis, FulltextIndex) {
  // "standard" does not occur in the statement, so it is the value filled in when no option is
  // written. Both labels and both properties keep their written order.
  CreateFulltextIndex expected{"f", {"CITES", "LINKS"}, {"t", "u"}, "standard", true, true};
  EXPECT_EQ(command_of<CreateFulltextIndex>("CREATE FULLTEXT INDEX f IF NOT EXISTS FOR ()-[r:CITES|LINKS]-() "
                                            "ON EACH [r.t, r.u]"),
            expected);
  EXPECT_EQ(command_of<CreateFulltextIndex>("CREATE FULLTEXT INDEX g FOR (n:Doc|Page) ON EACH [n.body]").labels,
            (std::vector<std::string>{"Doc", "Page"}));
}

// The record expected for an index v on Doc.e with no options at all. Tests start from it and
// change only what their text sets, so a new default has to be added here as well.
CreateVectorIndex vector_defaults() {
  CreateVectorIndex v;
  v.name = "v";
  v.labels = {"Doc"};
  v.properties = {"e"};
  v.metric = "cosine";
  v.scalar_kind = "f32";
  v.sidecar_engine = "usearch";
  v.sidecar_options_json = "{}";
  // Holds only while no embedder is given; with one, the default becomes "required", as
  // VectorIndexOptions checks.
  v.cache_policy = "none";
  v.cache_engine = "row_blob_v1";
  v.cache_options_json = "{}";
  // Zero is what the record holds when no usable dimension was written.
  v.dimensions = 0;
  v.cache_schema_version = 1;
  return v;
}

// The options text must bring its own braces. It is turned into a std::string first because a
// string_view cannot be appended to one with operator+ in C++20.
CreateVectorIndex vector_with(std::string_view options) {
  return command_of<CreateVectorIndex>("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS " + std::string(options));
}

TEST(CommandAnalysis, VectorIndexDefaults) {
  CreateVectorIndex expected = vector_defaults();
  expected.dimensions = 3;
  // A dotted key means the same with and without backquotes, so the bare form has to be read as
  // one key and not as a property access.
  EXPECT_EQ(vector_with("{indexConfig: {vector.dimensions: 3}}"), expected);
  EXPECT_EQ(vector_with("{indexConfig: {`vector.dimensions`: 3}}"), expected);
  // Leaving out OPTIONS gives the plain defaults, and the bracketed EACH form yields the same
  // property list as the parenthesised form.
  EXPECT_EQ(command_of<CreateVectorIndex>("CREATE VECTOR INDEX v FOR (n:Doc) ON EACH [n.e]"), vector_defaults());
  // Only the flags and labels are checked, since the remaining fields are covered by the
  // comparisons above.
  CreateVectorIndex on_relationships =
      command_of<CreateVectorIndex>("CREATE VECTOR INDEX v IF NOT EXISTS FOR ()-[r:T|U]-() ON EACH [r.e]");
  EXPECT_TRUE(on_relationships.relationship);
  EXPECT_TRUE(on_relationships.if_not_exists);
  EXPECT_EQ(on_relationships.labels, (std::vector<std::string>{"T", "U"}));
}

TEST(CommandAnalysis, VectorIndexOptions) {
  // HNSW options become the sidecar options unless other sidecar options are given.
  EXPECT_EQ(vector_with("{indexConfig: {vector.hnsw.m: 16, vector.hnsw.ef_search: 40}}").sidecar_options_json,
            "{\"vector.hnsw.m\":16,\"vector.hnsw.ef_search\":40}");
  // The keys come out in a fixed order, not as written: ef_search is given first but follows
  // ef_construction in the result. The text ' {} ' counts as no sidecar options once its outer
  // blanks are ignored, so the HNSW keys still apply.
  EXPECT_EQ(vector_with("{`vector.hnsw.ef_search`: 40, `vector.hnsw.ef_construction`: 7, sidecar_options_json: ' {} '}")
                .sidecar_options_json,
            "{\"vector.hnsw.ef_construction\":7,\"vector.hnsw.ef_search\":40}");
  // Any other sidecar text replaces the HNSW options completely instead of being merged with them,
  // and it is kept exactly, including the leading blank.
  EXPECT_EQ(vector_with("{vector.hnsw.m: 16, sidecarOptionsJson: ' {\"x\": 1}'}").sidecar_options_json,
            " {\"x\": 1}");
  // The text is passed on without being checked as JSON, so 'raw' arrives unchanged.
  EXPECT_EQ(vector_with("{sidecar_options_json: 'raw'}").sidecar_options_json, "raw");
  // Metrics.
  const std::pair<std::string_view, std::string_view> metrics[] = {
      {"Euclidean", "l2"}, {"L2", "l2"}, {"MAX_INNER_PRODUCT", "dot"}, {"inner_product", "dot"},
      {"dot", "dot"},      {"COSINE", "cosine"}, {"hamming", "hamming"}};
  // Several spellings collapse into one stored name whatever their case: 'Euclidean' and 'L2' both
  // become "l2", and 'MAX_INNER_PRODUCT' becomes "dot".
  for (const auto& [written, metric] : metrics) {
    EXPECT_EQ(vector_with("{similarity_function: '" + std::string(written) + "'}").metric, metric) << written;
  }
  // A value that is not a string is ignored rather than refused, which leaves the default metric.
  EXPECT_EQ(vector_with("{metric: 5}").metric, "cosine");
  // Keys in any case; the first entry of the flat list decides.
  EXPECT_EQ(vector_with("{DIMENSIONS: 8}").dimensions, 8);
  // The entries of indexConfig join the flat list at the place where the map stands. Here the list
  // reads 4, 8 and the first wins; in the next case the map comes first, the list reads 8, 4 and
  // the result is 8.
  EXPECT_EQ(vector_with("{dimensions: 4, indexConfig: {dimensions: 8}}").dimensions, 4);
  EXPECT_EQ(vector_with("{indexConfig: {dimensions: 8}, dimensions: 4}").dimensions, 8);
  // Strings are not converted to numbers: '3' is treated as if no dimension were given.
  EXPECT_EQ(vector_with("{dimensions: '3'}").dimensions, 0);
  // A boolean is not read as 1 either.
  EXPECT_EQ(vector_with("{dimensions: TRUE}").dimensions, 0);
  // A value of the wrong type falls back to the default version, 1, and does not fail the
  // statement.
  EXPECT_EQ(vector_with("{cacheSchemaVersion: 'x'}").cache_schema_version, 1);
  EXPECT_EQ(vector_with("{cache_schema_version: 2}").cache_schema_version, 2);
  // Only an indexConfig map is opened, one level deep.
  EXPECT_EQ(vector_with("{other: {dimensions: 8}}").dimensions, 0);
  // The dimension sits two maps down here, beyond the one level that is opened, so it stays 0.
  EXPECT_EQ(vector_with("{indexConfig: {inner: {dimensions: 8}}}").dimensions, 0);
  // Embedder and cache fields.
  CreateVectorIndex embedded = vector_with(
      "{embedder: 'e5', `zarn.embedder_fingerprint`: 'fp', scalarKind: 'f16', sidecarEngine: 'x', "
      "cacheEngine: 'ce', cacheOptionsJson: '{\"a\":1}'}");
  // The embedder is given by its short key and the fingerprint by its `zarn.` key; the
  // `zarn.embedder` case below shows that the embedder also has a prefixed form.
  EXPECT_EQ(embedded.embedder, std::optional<std::string>("e5"));
  EXPECT_EQ(embedded.embedder_fingerprint, std::optional<std::string>("fp"));
  // No policy is written in these options: the embedder alone raises the default from "none" to
  // "required".
  EXPECT_EQ(embedded.cache_policy, "required");
  EXPECT_EQ(embedded.scalar_kind, "f16");
  EXPECT_EQ(embedded.sidecar_engine, "x");
  EXPECT_EQ(embedded.cache_engine, "ce");
  EXPECT_EQ(embedded.cache_options_json, "{\"a\":1}");
  // A written policy takes precedence over the "required" that an embedder would bring.
  EXPECT_EQ(vector_with("{`zarn.embedder`: 'e', cache_policy: 'lazy'}").cache_policy, "lazy");
  // Without an embedder this is the one written policy that passes; 'None' and 'required' are
  // among the refused commands.
  EXPECT_EQ(vector_with("{cache_policy: 'none'}").cache_policy, "none");
}

// ---- constraints ------------------------------------------------------------------------

TEST(CommandAnalysis, Constraints) {
  using P = PropertyConstraintItem;
  using C = CompositeConstraintItem;
  // Returns the items alone, so these cases say nothing about the name or the target, which are
  // checked at the end of the test.
  const auto items = [](std::string_view text) { return command_of<CreateConstraint>(text).items; };
  // UNIQUE and KEY cover their properties jointly, so two properties give one composite item that
  // lists both in order. A single property takes the same form with a list of one.
  EXPECT_EQ(items("CREATE CONSTRAINT c FOR (n:P) REQUIRE (n.a, n.b) IS UNIQUE"),
            (std::vector<ConstraintItem>{C{CompositeConstraintKind::Unique, {"a", "b"}}}));
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE n.a IS KEY"),
            (std::vector<ConstraintItem>{C{CompositeConstraintKind::Key, {"a"}}}));
  // NOT NULL applies to each property separately, so the pair is split into two items. The middle
  // field is empty because no type was written.
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE (n.a, n.b) IS NOT NULL"),
            (std::vector<ConstraintItem>{P{"a", std::nullopt, true}, P{"b", std::nullopt, true}}));
  // The type and NOT NULL share one item: the second field is the type and the third is true when
  // null is excluded.
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE n.a IS :: BOOL NOT NULL"),
            (std::vector<ConstraintItem>{P{"a", PropertyTypeCode::Boolean, true}}));
  // One written type is repeated for each property in the parentheses.
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE (n.a, n.b) IS TYPED FLOAT"),
            (std::vector<ConstraintItem>{P{"a", PropertyTypeCode::Float, false}, P{"b", PropertyTypeCode::Float, false}}));
  // `!` after a type has the effect of NOT NULL, and only for its own property: a excludes null, b
  // does not.
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE a :: INT!, b :: STRING"),
            (std::vector<ConstraintItem>{P{"a", PropertyTypeCode::Integer, true}, P{"b", PropertyTypeCode::String, false}}));
  const CreateConstraint named = command_of<CreateConstraint>("CREATE CONSTRAINT c FOR ()<-[r:T]-() REQUIRE r.a IS UNIQUE");
  EXPECT_EQ(named.name, std::optional<std::string>("c"));
  // The target keeps the variable next to the label or type, unlike the index records, which drop
  // it.
  EXPECT_EQ(named.target, ConstraintTarget(ConstraintRelationshipTarget{"r", "T", 0}));
  EXPECT_EQ(command_of<CreateConstraint>("CREATE CONSTRAINT FOR (n:P) REQUIRE n.a IS UNIQUE").target,
            ConstraintTarget(ConstraintNodeTarget{"n", "P"}));
}

// Constraints are refused when they run, so every spelling the grammar takes
// analyses: IF NOT EXISTS and an element word (which repeats the target)
// change nothing, and a type beyond the four scalar ones is Other.
TEST(CommandAnalysis, ConstraintsOfEverySpelling) {
  using P = PropertyConstraintItem;
  using C = CompositeConstraintItem;
  const auto items = [](std::string_view text) { return command_of<CreateConstraint>(text).items; };
  EXPECT_EQ(command_of<CreateConstraint>("CREATE CONSTRAINT c IF NOT EXISTS FOR (n:P) REQUIRE n.a IS UNIQUE"),
            command_of<CreateConstraint>("CREATE CONSTRAINT c FOR (n:P) REQUIRE n.a IS UNIQUE"));
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE n.a IS NODE UNIQUE"),
            (std::vector<ConstraintItem>{C{CompositeConstraintKind::Unique, {"a"}}}));
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE n.a IS REL KEY"),
            (std::vector<ConstraintItem>{C{CompositeConstraintKind::Key, {"a"}}}));
  // The one result expected for all the types below: the details of a list, union or date type are
  // not kept.
  const std::vector<ConstraintItem> other{P{"a", PropertyTypeCode::Other, false}};
  for (const char* type : {"INTEGER | FLOAT", "INTEGER LIST", "LIST<INTEGER>", "VARCHAR", "DATE"}) {
    EXPECT_EQ(items(std::string("CREATE CONSTRAINT FOR (n:P) REQUIRE n.a :: ") + type), other) << type;
  }
  // NOT NULL is still recorded when the type itself is reduced to Other.
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE n.a :: LIST<INTEGER> NOT NULL"),
            (std::vector<ConstraintItem>{P{"a", PropertyTypeCode::Other, true}}));
  // INT maps to Integer in the previous test, but SIGNED INTEGER does not. Each property is
  // classified separately, so a keeps its String type beside an Other.
  EXPECT_EQ(items("CREATE CONSTRAINT FOR (n:P) REQUIRE a :: STRING, b :: SIGNED INTEGER"),
            (std::vector<ConstraintItem>{P{"a", PropertyTypeCode::String, false},
                                         P{"b", PropertyTypeCode::Other, false}}));
}

// ---- DROP, SHOW, MIGRATE, VACUUM, EXPLAIN ------------------------------------------------

TEST(CommandAnalysis, DropShowAndMaintenance) {
  // The fields are the kind, the name and whether IF EXISTS was written.
  EXPECT_EQ(command_of<DropCommand>("DROP CONSTRAINT c IF EXISTS"), (DropCommand{DropKind::Constraint, "c", true}));
  // The backquotes are removed, so the name is stored with its blank and no quoting.
  EXPECT_EQ(command_of<DropCommand>("DROP INDEX `my index`"), (DropCommand{DropKind::Index, "my index", false}));

  // Leaving out YIELD is recorded as NoYield, which is distinct from YIELD * and from a list of
  // columns.
  EXPECT_EQ(command_of<ShowCommand>("SHOW CURRENT GRAPH shape"), (ShowCommand{std::nullopt, NoYield{}, std::nullopt}));
  const ShowCommand all = command_of<ShowCommand>(
      "SHOW CURRENT GRAPH SHAPE YIELD * WHERE status = 'ok' RETURN surface, present_count ORDER BY surface LIMIT 3");
  EXPECT_EQ(all.yield_, ShowYield(YieldAll{}));
  EXPECT_TRUE(all.where_.has_value());
  // Has to be fatal, because the lines below dereference the projection.
  ASSERT_TRUE(all.projection.has_value());
  EXPECT_EQ(all.projection->exprs.size(), 2u);
  EXPECT_EQ(all.projection->order_by.size(), 1u);
  EXPECT_TRUE(all.projection->limit.has_value());
  // YIELD * leaves every column visible to WHERE, so `status` is found and nothing is reported.
  // The listed case below yields only two columns, and there the same condition gives a warning.
  EXPECT_TRUE(analyse("SHOW CURRENT GRAPH SHAPE YIELD * WHERE status = 'ok'").warnings.empty());

  const Analysed listed = analyse("SHOW CURRENT GRAPH SHAPE YIELD element_name AS name, surface WHERE status = 'ok'");
  ASSERT_TRUE(listed.statement);
  // This reference points into `listed`, which therefore has to outlive it.
  const ShowCommand& show = std::get<ShowCommand>(std::get<Command>(*listed.statement));
  EXPECT_EQ(show.yield_, ShowYield(std::vector<YieldItem>{{"element_name", "name"}, {"surface", std::nullopt}}));
  // An unknown name is only a warning: the statement is still produced, as the assertion above
  // requires.
  EXPECT_EQ(listed.warnings, (std::vector<std::string>{"No such variable: 'status'"}));

  for (std::string_view text : {"MIGRATE DATABASE", "migrate database"}) {
    const Analysed a = analyse(text);
    ASSERT_TRUE(a.statement) << text;
    EXPECT_EQ(*a.statement, Statement(Command(MigrateCommand{})));
  }
  const Analysed vacuum = analyse("VACUUM DATABASE");
  ASSERT_TRUE(vacuum.statement);
  EXPECT_EQ(*vacuum.statement, Statement(Command(VacuumCommand{})));

  const Analysed explain = analyse("explain analyze MATCH (n) RETURN n");
  ASSERT_TRUE(explain.statement);
  const auto& e = std::get<ExplainStatement>(*explain.statement);
  EXPECT_TRUE(e.analyze);
  // The two entries are the MATCH and RETURN clauses; EXPLAIN keeps the clauses of its query
  // directly.
  EXPECT_EQ(e.query.size(), 2u);
  EXPECT_FALSE(std::get<ExplainStatement>(*analyse("EXPLAIN RETURN 1").statement).analyze);
}

// ---- PRAGMA -------------------------------------------------------------------------------

TEST(CommandAnalysis, PragmaAccepted) {
  // The equals sign, parentheses and a bare blank all introduce the same argument. Its kind
  // follows the spelling: number, plain word or quoted text. A schema prefix stays in the name as
  // one dotted string. The smallest integer works only if the sign is joined to the digits before
  // the range check, because 9223372036854775808 alone is too large.
  const std::pair<std::string_view, PragmaStatement> cases[] = {
      {"PRAGMA user_version = 9", {"user_version", PragmaArg(std::int64_t{9})}},
      {"PRAGMA main.journal_mode(WAL)", {"main.journal_mode", PragmaArg(PragmaWord{"WAL"})}},
      {"PRAGMA journal_mode WAL", {"journal_mode", PragmaArg(PragmaWord{"WAL"})}},
      {"pragma x = 'it\\'s; DROP'", {"x", PragmaArg(PragmaText{"it's; DROP"})}},
      {"PRAGMA integrity_check", {"integrity_check", std::nullopt}},
      {"PRAGMA `user_version`", {"user_version", std::nullopt}},
      {"PRAGMA _x1 (0)", {"_x1", PragmaArg(std::int64_t{0})}},
      {"PRAGMA cache_size = -2000", {"cache_size", PragmaArg(std::int64_t{-2000})}},
      {"PRAGMA cache_size = +2000", {"cache_size", PragmaArg(std::int64_t{2000})}},
      {"PRAGMA x = -9223372036854775808", {"x", PragmaArg(std::numeric_limits<std::int64_t>::min())}},
      {"PRAGMA x = -0", {"x", PragmaArg(std::int64_t{0})}},
  };
  for (const auto& [text, expected] : cases) {
    const Analysed a = analyse(text);
    ASSERT_TRUE(a.statement) << text << (a.errors.empty() ? "" : ": " + a.errors.front());
    EXPECT_EQ(std::get<PragmaStatement>(*a.statement), expected) << text;
  }
}

// The name rule applies to what stands between the backquotes, not to the quoting itself, since
// `user_version` in backquotes is accepted in the test above.
TEST(CommandAnalysis, PragmaRefusesWhatWouldChangeTheSql) {
  const std::string bad_name =
      "located Invalid PRAGMA name: expected a plain identifier (letters, digits and '_'), optionally with a schema "
      "prefix";
  const std::string bad_value =
      "located Invalid PRAGMA value: expected an integer, a plain identifier (letters, digits and '_') or a string "
      "literal";
  // At most one schema prefix is allowed, so a.b.c fails, and letters mean ASCII letters, so é
  // fails. The same rule covers unquoted and backquoted values, whereas a string literal may hold
  // any of these characters. The two numbers lie just outside the range at either end.
  const std::pair<std::string_view, std::string> cases[] = {
      {"PRAGMA `user_version=0; DROP TABLE node; --`", bad_name},
      {"PRAGMA `a b`", bad_name},
      {"PRAGMA a.b.c 5", bad_name},
      {"PRAGMA `main`.`x;y`", bad_name},
      {"PRAGMA `1abc`", bad_name},
      {"PRAGMA `é`", bad_name},
      {"PRAGMA journal_mode = `WAL; DROP TABLE node`", bad_value},
      {"PRAGMA journal_mode(`x)`)", bad_value},
      {"PRAGMA x = -9223372036854775809", "located IntegerOverflow: Integer is larger than i64::MAX"},
      {"PRAGMA x = 9223372036854775808", "located IntegerOverflow: Integer is larger than i64::MAX"},
  };
  for (const auto& [text, message] : cases) {
    const Analysed a = analyse(text);
    EXPECT_FALSE(a.statement.has_value()) << text;
    EXPECT_EQ(a.errors, std::vector<std::string>{message}) << text;
  }
  // Checks the rule directly for an empty name, which must not count as an identifier, and for a
  // leading digit.
  EXPECT_TRUE(is_plain_identifier("user_version"));
  EXPECT_FALSE(is_plain_identifier(""));
  EXPECT_FALSE(is_plain_identifier("9x"));
}

// ---- the whole road through the parse entry ------------------------------------------------

struct AnalysisDumpCase {
  std::string_view input;
  std::string_view dump;
};

// Expected dumps after the complete road. They start with "OK " and join several statements with "
// ; ". The first two pairs show that an unnamed index and one named `for` remain distinguishable.
const AnalysisDumpCase kThroughTheEntry[] = {
    {"CREATE INDEX IF NOT EXISTS FOR (n:L) ON n.p", "OK (CreateIndex IfNotExists (Node n L) (Props n.p))"},
    {"CREATE INDEX for FOR (n:L) ON n.p", "OK (CreateIndex for (Node n L) (Props n.p))"},
    {"CREATE VECTOR INDEX v FOR (n:Doc|Page) ON EACH [n.e] OPTIONS {indexConfig: {vector.dimensions: 3}}",
     "OK (CreateVectorIndex v (Nodes n Doc Page) (Props n.e) (Options (indexConfig (Map (vector.dimensions 3)))))"},
    {"CREATE FULLTEXT INDEX f FOR ()-[r:CITES|LINKS]-() ON EACH [r.t]",
     "OK (CreateFulltextIndex f (Rels r CITES LINKS) (Props r.t))"},
    {"SHOW CURRENT GRAPH SHAPE YIELD * RETURN surface", "OK (Show (Yield *) (Return surface))"},
    {"explain analyze MATCH (n) RETURN n", "OK (ExplainAnalyze (Query (Match (Part (Chain (Node n)))) (Return n)))"},
    {"VACUUM DATABASE; MIGRATE DATABASE; PRAGMA user_version = 9", "OK Vacuum ; Migrate ; (Pragma user_version 9)"},
};

TEST(CommandAnalysis, ThroughTheParseEntry) {
  for (const AnalysisDumpCase& c : kThroughTheEntry) EXPECT_EQ(tools::dump_statement_list(c.input), c.dump) << c.input;
  for (std::string_view refused : {"DROP INDEX $x", "PRAGMA `user_version=0; DROP TABLE node; --`",
                                   "CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS {a: null}"}) {
    // Only the prefix is compared, so these cases do not depend on the exact layout of the report.
    const std::string line = tools::dump_statement_list(refused);
    EXPECT_TRUE(line.starts_with("ERR Error: ")) << line;
  }
  // Looks for the reason as well, because the prefix alone would also match a refusal on other
  // grounds.
  EXPECT_NE(tools::dump_statement_list("DROP INDEX $x").find("Not supported yet"), std::string::npos);
  EXPECT_NE(tools::dump_statement_list("PRAGMA `user_version=0; DROP TABLE node; --`").find("Invalid PRAGMA name"),
            std::string::npos);
}

}  // namespace
}  // namespace zarn::ql
