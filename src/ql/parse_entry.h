#pragma once
// The parse entry: the one door into the Cypher front end. A request text is
// lexed, the token pass turns it into parser tokens, and the compliant parser
// reads one statement per ";"-separated part. When it refuses the text, the
// diagnostic parser reads it again and says what is wrong in the user's terms;
// when that finds nothing to say, the compliant parser's own errors stand.
// Problems come back as error records, rendered into one message by parse().
//
// Keeps no state between calls; every call owns what it builds and releases
// it before returning. Safe to call from any number of threads at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/lexer/lex_diagnostic.h"
#include "ql/lexer/source_span.h"
#include "ql/lexer/token.h"
#include "ql/parser/compliant/query_grammar.h"
#include "ql/parser/kernel/parse_error.h"
#include "ql/parser/kernel/query_error_kind.h"
#include "ql/report/error_record.h"
#include "types/expected.h"

namespace zarn::ql {

struct ParsedItems {
  std::vector<ParsedStatement> statements;
  SourceSpanLut spans;  // where each token lies: analysis locates its findings here
};
struct ErrorReport {
  std::vector<ErrorRecord> records;  // never empty
};
// Faults of the front end itself, never the user's.
struct InternalFaults {
  std::vector<QueryErrorKind> kinds;  // never empty
};
using FrontEndOutcome = std::variant<ParsedItems, ErrorReport, InternalFaults>;

// The statements of the text, or the one message that explains why there
// are none: the rendered error report, or "parser is unsound: [Kind, ...]"
// for a fault of the front end. Never fails in any other way.
types::Expected<std::vector<ParsedStatement>, std::string> parse(std::string_view text);

// The whole road without rendering: lexing, the token pass, the compliant
// parse.
FrontEndOutcome parse_query_text(std::string_view text);

// Runs the compliant parser over the tokens of `text`, converting its errors.
// The spans move into the outcome.
FrontEndOutcome parse_compliant(std::span<const Token> tokens, std::string_view text, SourceSpanLut spans);

// One parser error as a record, or the front-end fault that prevents it (an
// internal error the grammar raised, a span outside the table).
std::variant<ErrorRecord, QueryErrorKind> convert_compliant_error(const parser::ParseError& error,
                                                                  std::string_view text, const SourceSpanLut& spans);

// The text of the byte range for messages: the first 20 characters, then
// "..." when there are more. None for an empty range or one that is not on
// character boundaries inside the text.
std::optional<std::string> source_excerpt(std::string_view text, std::uint64_t start, std::uint64_t end);

}  // namespace zarn::ql
