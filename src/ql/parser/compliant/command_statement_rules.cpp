// The command choice (CREATE, DROP, SHOW, MIGRATE, VACUUM) and the two
// extension statements EXPLAIN and PRAGMA.

#include <utility>

#include "ql/parser/compliant/command_rules.h"
#include "ql/parser/compliant/query_rules.h"

namespace zarn::ql::parser {

namespace {

const PseudoToken kIfExists = PseudoToken::plain(PseudoTokenKind::IfExists);
const PseudoToken kPragmaValue = PseudoToken::plain(PseudoTokenKind::PragmaValue);

// ---- DROP ----------------------------------------------------------------------------

// INDEX (or CONSTRAINT) name [IF EXISTS]
template <Mode M>
Result<M, ParseDropCommand> drop_body(Cursor& in, const KeywordMatcher& what, bool constraint) {
  // The keyword matcher and the constraint flag have to agree. The flag is copied into the result
  // as given and is never derived from the keyword that matched.
  if (!what(in)) return fail<M, ParseDropCommand>();
  auto name = in_context(in, GrammarRule::SymbolicNameOrStringParameter, command_name_rule<M>);
  if (!name) return fail<M, ParseDropCommand>();
  // IF and EXISTS count only together. After DROP INDEX i IF, the IF is given back and the command
  // succeeds with if_exists false.
  const bool if_exists = maybe(in, [](Cursor& c) {
    return replacing(c, kIfExists, [](Cursor& d) { return expect_kw_if(d) && expect_kw_exists(d); });
  });
  return map_result<M, ParseDropCommand>(std::move(name), [&](auto n) {
    return ParseDropCommand{constraint, std::move(n), if_exists};
  });
}

template <Mode M>
Result<M, ParseDropCommand> drop_command(Cursor& in) {
  if (!expect_kw_drop(in)) return fail<M, ParseDropCommand>();
  // DROP is read once, so both alternatives begin at the keyword that tells them apart. Each runs
  // in its own context, which keeps their errors separate.
  return choice(
      in,
      [](Cursor& c) {
        return in_context(c, GrammarRule::DropIndex, [](Cursor& d) { return drop_body<M>(d, expect_kw_index, false); });
      },
      [](Cursor& c) {
        return in_context(c, GrammarRule::DropConstraint,
                          [](Cursor& d) { return drop_body<M>(d, expect_kw_constraint, true); });
      });
}

// ---- SHOW ----------------------------------------------------------------------------

// name [AS alias]; a missing alias leaves the item before AS.
template <Mode M>
Result<M, ParseYieldItem> show_yield_item(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, std::string> name = symbolic_name<M>(in);
  if (!name) return fail<M, ParseYieldItem>();
  // The span ends here even when an alias follows, as for the YIELD items of a procedure call.
  const std::uint64_t name_end = in.pos();
  // AS and the alias are tried as one unit. In name AS with nothing valid after it, AS is given
  // back and the item is just name.
  Result<M, std::string> alias = maybe(in, [](Cursor& c) -> Result<M, std::string> {
    if (!expect_kw_as(c)) return fail<M, std::string>();
    return symbolic_name<M>(c);
  });
  if constexpr (emits<M>) {
    return ParseYieldItem{std::move(*name), std::move(alias), TokenSpan{start, name_end}};
  } else {
    (void)alias;
    return true;
  }
}

// YIELD * | item, ...  [WHERE expression]
template <Mode M>
Result<M, ParseShowYield> show_yield(Cursor& in) {
  using Items = std::variant<ParseYieldStar, std::vector<ParseYieldItem>>;
  if (!expect_kw_yield(in)) return fail<M, ParseShowYield>();
  // The star and the item list exclude each other, so a star followed by further items stops after
  // the star. WHERE is tried after either form.
  Result<M, Items> items = choice(
      in,
      [](Cursor& c) -> Result<M, Items> {
        if (!expect_asterisk(c)) return fail<M, Items>();
        return succeed<M, Items>([] { return Items(ParseYieldStar{}); });
      },
      [](Cursor& c) {
        return map_result<M, Items>(separated(c, LoopSpec{1}, expect_comma, show_yield_item<M>),
                                    [](auto list) { return Items(std::move(list)); });
      });
  if (!items) return fail<M, ParseShowYield>();
  Result<M, ParseExpr> where =
      maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::Where, where_predicate_rule<M>); });
  if constexpr (emits<M>) {
    return ParseShowYield{std::move(*items), box_optional(std::move(where))};
  } else {
    return true;
  }
}

// ---- VACUUM and MIGRATE ---------------------------------------------------------------

template <Mode M, class Value>
Result<M, ParseCommand> word_database(Cursor& in, const WordMatcher& word) {
  // The first word is an identifier compared by its text, while DATABASE is a real keyword.
  // Nothing else is read, so the resulting value carries no data from the input.
  if (!word(in) || !expect_kw_database(in)) return fail<M, ParseCommand>();
  return succeed<M, ParseCommand>([] { return ParseCommand(Value{}); });
}

template <Mode M, class R>
Result<M, ParseCommand> as_command(R r) {
  // The alternatives of choice must share one result type, and each command has its own. This
  // wraps the value and passes a failure through unchanged.
  return map_result<M, ParseCommand>(std::move(r), [](auto value) { return ParseCommand(std::move(value)); });
}

// ---- PRAGMA ------------------------------------------------------------------------------

template <Mode M>
Result<M, ParsePragmaValue> pragma_value(Cursor& in) {
  const std::uint64_t start = in.pos();
  std::optional<RawPragmaValue> raw = expect_pragma_value(in);
  if constexpr (emits<M>) {
    if (!raw) return std::nullopt;
    using Kind = ParsePragmaValue::Kind;
    // Every raw kind other than Word and Integer becomes Text. The kind is worked out before the
    // text is moved from raw on the return line.
    const Kind kind = raw->kind == RawPragmaValue::Kind::Word      ? Kind::Name
                      : raw->kind == RawPragmaValue::Kind::Integer ? Kind::Integer
                                                                   : Kind::Text;
    // All the raw fields are copied whatever the kind is, so a reader must check kind before using
    // one. The sign stays in its own flag and is not applied to the integer here.
    return ParsePragmaValue{kind, std::move(raw->text), raw->integer, raw->negative, TokenSpan{start, in.pos()}};
  } else {
    return raw.has_value();
  }
}

// = value, ( value ), or the value alone. A missing value after = or inside
// the parentheses is reported as PragmaValue.
template <Mode M>
Result<M, ParsePragmaValue> pragma_arg(Cursor& in) {
  return choice(
      in,
      [](Cursor& c) -> Result<M, ParsePragmaValue> {
        if (!expect_equal(c)) return fail<M, ParsePragmaValue>();
        return replacing(c, kPragmaValue, pragma_value<M>);
      },
      [](Cursor& c) {
        return delimited(c, PunctKind::LParen, PunctKind::RParen,
                         [](Cursor& g) { return replacing(g, kPragmaValue, pragma_value<M>); });
      },
      pragma_value<M>);
}

// prefix.prefix.name: the parts, each prefix directly followed by a dot.
template <Mode M>
Result<M, std::vector<std::string>> pragma_name(Cursor& in) {
  // Takes just the names that have a dot after them, which leaves the last name for the next line.
  // For a.b.c the prefix is a and b and the last name is c. The prefix is not tested, since a name
  // without one is normal, and a successful result therefore has at least one part.
  auto prefix = dotted_prefix<M>(in);
  Result<M, std::string> last = symbolic_name<M>(in);
  if (!last) return fail<M, std::vector<std::string>>();
  return succeed<M, std::vector<std::string>>(
      [](auto parts, auto final_part) {
        parts.push_back(std::move(final_part));
        return parts;
      },
      prefix, last);
}

}  // namespace

template <Mode M>
Result<M, ParseShowCommand> show_command_rule(Cursor& in) {
  // The words are matched from left to right and the chain stops at the first one missing.
  if (!expect_kw_show(in) || !expect_kw_current(in) || !expect_kw_graph(in) || !word_shape(in)) {
    return fail<M, ParseShowCommand>();
  }
  Result<M, ParseShowYield> yield = maybe(in, show_yield<M>);
  // Without YIELD the command is complete and RETURN is not even tried, so a RETURN directly after
  // SHAPE stays unread.
  if (!yield) return succeed<M, ParseShowCommand>([] { return ParseShowCommand{}; });
  // Reached only after a valid YIELD. RETURN and its body are given back together when the body
  // fails.
  Result<M, ParseProjectionBody> projection = maybe(in, [](Cursor& c) {
    return in_context(c, GrammarRule::Return, [](Cursor& d) -> Result<M, ParseProjectionBody> {
      if (!expect_kw_return(d)) return fail<M, ParseProjectionBody>();
      return return_body_rule<M>(d);
    });
  });
  if constexpr (emits<M>) {
    return ParseShowCommand{std::move(*yield), std::move(projection)};
  } else {
    (void)projection;
    return true;
  }
}

template <Mode M>
Result<M, ParseCommand> command_rule(Cursor& in) {
  // Each alternative begins with a different word, so at most one gets beyond its first token. The
  // first three carry a context label; MIGRATE and VACUUM are run without one.
  return choice(
      in, [](Cursor& c) { return as_command<M>(in_context(c, GrammarRule::CreateCommand, create_command_rule<M>)); },
      [](Cursor& c) { return as_command<M>(in_context(c, GrammarRule::DropCommand, drop_command<M>)); },
      [](Cursor& c) { return as_command<M>(in_context(c, GrammarRule::ShowCommand, show_command_rule<M>)); },
      migrate_database_rule<M>, vacuum_database_rule<M>);
}

template <Mode M>
Result<M, ParseCommand> vacuum_database_rule(Cursor& in) {
  return word_database<M, ParseVacuumDatabase>(in, word_vacuum);
}

template <Mode M>
Result<M, ParseCommand> migrate_database_rule(Cursor& in) {
  return word_database<M, ParseMigrateDatabase>(in, word_migrate);
}

template <Mode M>
Result<M, ParsedExplain> explain_rule(Cursor& in) {
  if (!word_explain(in)) return fail<M, ParsedExplain>();
  // Must be tried before the query, as ANALYZE is an ordinary identifier and not part of the
  // query. Its absence only leaves the flag false.
  const bool analyze = maybe(in, word_analyze).has_value();
  // The query is mandatory: EXPLAIN or EXPLAIN ANALYZE alone fails.
  Result<M, ParseQuery> query = in_context(in, GrammarRule::Query, query_rule<M>);
  return map_result<M, ParsedExplain>(std::move(query),
                                      [analyze](auto q) { return ParsedExplain{std::move(q), analyze}; });
}

template <Mode M>
Result<M, ParsedPragma> pragma_rule(Cursor& in) {
  if (!word_pragma(in)) return fail<M, ParsedPragma>();
  const std::uint64_t name_start = in.pos();
  Result<M, std::vector<std::string>> parts = in_context(in, GrammarRule::FunctionName, pragma_name<M>);
  if (!parts) return fail<M, ParsedPragma>();
  const std::uint64_t name_end = in.pos();
  Result<M, ParsePragmaValue> value =
      maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::PragmaArg, pragma_arg<M>); });
  if constexpr (emits<M>) {
    ParsedPragma out;
    // Joins the parts with dots: for a and b, the first pass adds a and the second adds .b. This
    // has to happen before the next line moves the parts away.
    for (std::size_t i = 0; i < parts->size(); ++i) out.name += (i == 0 ? "" : ".") + (*parts)[i];
    out.parts = std::move(*parts);
    out.name_span = TokenSpan{name_start, name_end};
    out.value = std::move(value);
    return out;
  } else {
    (void)value;
    return true;
  }
}

// The VACUUM and MIGRATE rules are listed although command_rule already uses them here, because
// the header offers them to other source files too.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(command_rule, ParseCommand)
ZARN_INSTANTIATE(explain_rule, ParsedExplain)
ZARN_INSTANTIATE(pragma_rule, ParsedPragma)
ZARN_INSTANTIATE(show_command_rule, ParseShowCommand)
ZARN_INSTANTIATE(vacuum_database_rule, ParseCommand)
ZARN_INSTANTIATE(migrate_database_rule, ParseCommand)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
