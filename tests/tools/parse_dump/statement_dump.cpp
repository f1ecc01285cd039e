/*
 * Turns one input into a single line of nested parenthesised text, choosing between the expression
 * or pattern printer and the statement printer by a leading marker and a default flag. For
 * statements, the text is parsed and a printer walks the resulting variants from statement to
 * query, clause and item, returning strings that the callers join. Expressions and pattern parts
 * are handed to the printers in dump_format.h, with the same options throughout. The plain
 * statement route then runs parsing with analysis on the same text, so a printed tree can still be
 * replaced by an error.
 */
#include "tools/parse_dump/statement_dump.h"

#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "ql/analyzer/analyzed_parse.h"
#include "ql/parse_entry.h"
#include "ql/parser/commands/command_dump.h"

namespace zarn::tools {

namespace {

using namespace zarn::ql;

// Clauses are flat lists; only expressions nest, and their printer keeps
// depth off the machine stack.
class StatementPrinter {
 public:
  // Keeps a reference to the options, so the caller's DumpOptions must outlive the printer.
  explicit StatementPrinter(const DumpOptions& options) : options_(options) {}

  // Tests the alternatives one by one and leaves queries for last, where std::get throws if the
  // node holds anything else.
  std::string statement(const ParsedStatement& s) {
    if (std::holds_alternative<ParsedAnalyze>(s.node)) return "Analyze";
    if (const auto* command = std::get_if<ParseCommand>(&s.node)) {
      // The command printer gets callbacks for expressions and projection bodies, so those nested
      // in a command print with this printer's options, the same as in queries.
      return command_dump::command(
          *command, [this](const ParseExpr& e) { return expr(e); },
          [this](const ParseProjectionBody& b) { return body(b); });
    }
    if (const auto* pragma = std::get_if<ParsedPragma>(&s.node)) return command_dump::pragma(*pragma);
    // EXPLAIN wraps its query in a fresh ParsedStatement and calls back into this method, so the
    // inner text is exactly what the query prints on its own. The recursion goes one level deep,
    // because the wrapped node is a query.
    if (const auto* explain = std::get_if<ParsedExplain>(&s.node)) {
      return std::string(explain->analyze ? "(ExplainAnalyze " : "(Explain ") +
             statement(ParsedStatement{explain->query}) + ")";
    }
    const ParseQuery& query = std::get<ParseQuery>(s.node);
    if (const auto* call = std::get_if<ParseStandaloneCall>(&query)) return standalone_call(*call);
    const ParseRegularQuery& regular = std::get<ParseRegularQueryWithSpan>(query).query;
    std::string out = single_query(regular.first);
    // Each union part carries its own ALL flag, so a chain that mixes both forms keeps the
    // separator of every step.
    for (const ParseUnionPart& part : regular.unions) {
      out += part.all ? " UNION ALL " : " UNION ";
      out += single_query(part.query);
    }
    return out;
  }

 private:
  std::string expr(const ParseExpr& e) const { return dump_expression(e, options_); }

  // Every namespace part is followed by a dot, so {"a", "b"} with "c" gives "a.b.c" and an empty
  // namespace gives just "c".
  static std::string name(const std::vector<std::string>& namespace_, const std::string& last) {
    std::string out;
    for (const std::string& part : namespace_) out += part + ".";
    return out + last;
  }

  // An empty list still prints "(Args)". Callers skip this method when the optional list is
  // absent, so a call with empty parentheses and one without any stay distinguishable.
  std::string args(const std::vector<ParseExpr>& list) const {
    std::string out = "(Args";
    for (const ParseExpr& e : list) out += " " + expr(e);
    return out + ")";
  }

  // Returns its own leading space, or an empty string when there is no predicate, so callers
  // append the result without a check. The pattern, labels and set_items methods follow the same
  // convention.
  std::string where(const std::optional<SharedBox<ParseExpr>>& w) const {
    return w ? " (Where " + expr(**w) + ")" : "";
  }

  std::string yield_items(const ParseYieldItems& yield) const {
    std::string out = "(Yield";
    for (const ParseYieldItem& item : yield.items) {
      out += item.alias ? " (As " + item.name + " " + *item.alias + ")" : " " + item.name;
    }
    return out + where(yield.where) + ")";
  }

  std::string standalone_call(const ParseStandaloneCall& call) const {
    std::string out = "(Call " + name(call.invocation.namespace_, call.invocation.name);
    if (call.invocation.args) out += " " + args(*call.invocation.args);
    if (call.yield) {
      // The yield is an optional around a variant: explicit items print one by one, and the other
      // alternative is the star form.
      if (const auto* items = std::get_if<ParseYieldItems>(&*call.yield)) {
        out += " " + yield_items(*items);
      } else {
        out += " (Yield *)";
      }
    }
    return out + ")";
  }

  // Flattens a query into one clause list. A multi-part query contributes the clauses of each part
  // followed by its With, and then its final part is handled just like a single-part query. MATCH,
  // WITH, RETURN therefore gives one "(Query ...)" holding three clauses side by side.
  std::string single_query(const ParseSingleQuery& q) {
    std::vector<std::string> clauses;
    const auto add_part = [&](const std::vector<ParseReadingClause>& reading,
                              const std::vector<ParseUpdatingClause>& updating) {
      for (const ParseReadingClause& c : reading) clauses.push_back(reading_clause(c));
      for (const ParseUpdatingClause& c : updating) clauses.push_back(updating_clause(c));
    };
    // Null for a multi-part query until the branch below points it at that query's final part; it
    // must be set before add_part reads it.
    const ParseSinglePartQuery* last = std::get_if<ParseSinglePartQuery>(&q);
    if (const auto* multi = std::get_if<ParseMultiPartQuery>(&q)) {
      for (const ParseQueryPart& part : multi->parts) {
        add_part(part.reading, part.updating);
        clauses.push_back("(With " + body(part.with.body) + where(part.with.where) + ")");
      }
      last = &multi->last;
    }
    add_part(last->reading, last->updating);
    // The return body is optional, so a query that ends in updating clauses prints no Return.
    if (last->return_body) clauses.push_back("(Return " + body(*last->return_body) + ")");
    std::string out = "(Query";
    for (const std::string& c : clauses) out += " " + c;
    return out + ")";
  }

  std::string pattern(const std::vector<ParsePatternPart>& parts) const {
    std::string out;
    for (const ParsePatternPart& part : parts) out += " " + dump_pattern_part(part, options_);
    return out;
  }

  std::string reading_clause(const ParseReadingClause& clause) const {
    if (const auto* match = std::get_if<ParseMatch>(&clause)) {
      return std::string("(Match") + (match->optional ? " Optional" : "") + pattern(match->body.pattern) +
             where(match->body.where) + ")";
    }
    // The list expression comes before the variable. The variable is written as a plain name, not
    // through expr, so it gets no span even when spans are on.
    if (const auto* unwind = std::get_if<ParseUnwind>(&clause)) {
      return "(Unwind " + expr(*unwind->expression) + " " + unwind->variable.name + ")";
    }
    const auto& call = std::get<ParseInQueryCall>(clause);
    std::string out = "(InQueryCall " + name(call.invocation.namespace_, call.invocation.name);
    if (call.invocation.args) out += " " + args(*call.invocation.args);
    if (call.yield) out += " " + yield_items(*call.yield);
    return out + ")";
  }

  // Dispatches on the decayed type because the visitor receives a const reference, which would
  // match none of the is_same_v tests. The last branch takes whatever alternative is left, here
  // the label form, so a new kind of item needs its own branch before it.
  std::string set_item(const ParseSetItem& item) const {
    return std::visit(
        [&](const auto& i) -> std::string {
          using T = std::decay_t<decltype(i)>;
          if constexpr (std::is_same_v<T, ParseSetProperty>) {
            return "(SetProp " + expr(*i.target) + " " + expr(*i.value) + ")";
          } else if constexpr (std::is_same_v<T, ParseSetVariable>) {
            return "(SetVar " + i.name.name + " " + expr(*i.value) + ")";
          } else if constexpr (std::is_same_v<T, ParseAppendVariable>) {
            return "(AppendVar " + i.name.name + " " + expr(*i.value) + ")";
          } else {
            return "(SetLabels " + i.name.name + labels(i.labels) + ")";
          }
        },
        item);
  }

  static std::string labels(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& label : list) out += " " + label;
    return out;
  }

  std::string set_items(const std::vector<ParseSetItem>& items) const {
    std::string out;
    for (const ParseSetItem& item : items) out += " " + set_item(item);
    return out;
  }

  std::string updating_clause(const ParseUpdatingClause& clause) const {
    return std::visit(
        [&](const auto& c) -> std::string {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, ParseCreate>) {
            return "(Create" + pattern(c.pattern) + ")";
          } else if constexpr (std::is_same_v<T, ParseMerge>) {
            std::string out = "(Merge " + dump_pattern_part(c.pattern, options_);
            for (const ParseMergeAction& action : c.actions) {
              // Actions print in list order, and repeated ones are not merged. Any kind other than
              // OnMatch is labelled OnCreate.
              out += action.kind == MergeActionKind::OnMatch ? " (OnMatch" : " (OnCreate";
              out += set_items(action.items) + ")";
            }
            return out + ")";
          } else if constexpr (std::is_same_v<T, ParseDelete>) {
            std::string out = c.detach ? "(Delete Detach" : "(Delete";
            for (const ParseExpr& e : c.expressions) out += " " + expr(e);
            return out + ")";
          } else if constexpr (std::is_same_v<T, ParseSet>) {
            return "(Set" + set_items(c.items) + ")";
          } else {
            std::string out = "(Remove";
            for (const ParseRemoveItem& item : c.items) {
              if (const auto* l = std::get_if<ParseRemoveLabels>(&item)) {
                out += " (RemoveLabels " + l->name.name + labels(l->labels) + ")";
              } else {
                out += " (RemoveProp " + expr(*std::get<ParseRemoveProperty>(item).property) + ")";
              }
            }
            return out + ")";
          }
        },
        clause);
  }

  // Collects the pieces first and joins them at the end, so the optional ones leave no stray
  // spaces. A star together with an extra item, a limit and DISTINCT gives "Distinct * x (Limit
  // 5)".
  std::string body(const ParseProjectionBody& b) const {
    std::vector<std::string> parts;
    if (b.distinct) parts.emplace_back("Distinct");
    if (b.items.star) parts.emplace_back("*");
    for (const ParseProjectionItem& item : b.items.items) {
      parts.push_back(item.alias ? "(As " + expr(*item.expr) + " " + item.alias->name + ")" : expr(*item.expr));
    }
    if (b.order) {
      std::string order = "(OrderBy";
      for (const ParseSortItem& sort : *b.order) {
        // An unspecified direction stays a bare expression instead of becoming Asc, so the dump
        // shows whether the direction was written out.
        switch (sort.direction) {
          case ParseSortDirection::Unspecified:
            order += " " + expr(*sort.expr);
            break;
          case ParseSortDirection::Ascending:
            order += " (Asc " + expr(*sort.expr) + ")";
            break;
          case ParseSortDirection::Descending:
            order += " (Desc " + expr(*sort.expr) + ")";
            break;
        }
      }
      parts.push_back(order + ")");
    }
    if (b.skip) parts.push_back("(Skip " + expr(**b.skip) + ")");
    if (b.limit) parts.push_back("(Limit " + expr(**b.limit) + ")");
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
  }

  const DumpOptions& options_;
};

// The input after `marker` and the whitespace that ends it, if it starts so.
std::optional<std::string_view> after_marker(std::string_view input, std::string_view marker) {
  // Leading whitespace before the marker is skipped. The marker must then be followed by
  // whitespace or the end of input: "#expr 1" gives " 1", with the space kept, "#expr" alone gives
  // an empty view, and "#expression" does not match.
  const std::size_t first = input.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || !input.substr(first).starts_with(marker)) return std::nullopt;
  const std::string_view rest = input.substr(first + marker.size());
  if (!rest.empty() && rest.find_first_of(" \t\r\n") != 0) return std::nullopt;
  return rest;
}

}  // namespace

std::string dump_tool_input(std::string_view input, const DumpOptions& options, bool expressions_by_default) {
  // The "#expr" marker is stripped here, while a "#pattern" input goes on whole because dump_input
  // recognises that marker itself. Markers are checked ahead of the statement route, so they work
  // with either default.
  if (const auto expression = after_marker(input, "#expr")) return dump_input(*expression, options);
  if (expressions_by_default || after_marker(input, "#pattern")) return dump_input(input, options);
  return dump_statement_list(input, options);
}

std::string dump_statement_list(std::string_view input, const DumpOptions& options) {
  std::string line = dump_parsed_statements(input, options);
  // A parse failure is returned as it stands, without running analysis. An empty list also starts
  // with "OK " and so does go through analysis.
  if (!line.starts_with("OK ")) return line;
  // Whole statements also go through analysis; its failure is the input's.
  if (auto analysed = parse_and_analyze(input); !analysed) return "ERR " + analysed.error();
  return line;
}

std::string dump_parsed_statements(std::string_view input, const DumpOptions& options) {
  auto parsed = parse(input);
  if (!parsed) return "ERR " + parsed.error();
  std::string out = "OK ";
  // One printer serves the whole list; it holds nothing but the options, so no statement affects
  // the next.
  StatementPrinter printer(options);
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    if (i > 0) out += " ; ";
    out += printer.statement((*parsed)[i]);
  }
  return out;
}

}  // namespace zarn::tools
