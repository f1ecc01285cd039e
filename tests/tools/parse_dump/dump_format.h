#pragma once
// The text form of zarn_parse_dump: one line per input, "OK " and the parse
// output as an S-expression, or "ERR " and the errors. Tests call it
// in-process; the tool wraps it with file handling.
//
// An input is one expression, or, when it starts with the marker "#pattern"
// (then whitespace), a pattern: comma-separated pattern parts.
//
// S-expressions (children separated by one space):
//   infix           (Or a b) Xor And Eq Ne Lt Gt Le Ge StartsWith EndsWith
//                   Contains In Add Sub Mul Div Mod Pow
//   prefix          (Not x) (Plus x) (Minus x)
//   null test       (IsNull x) (IsNotNull x)
//   accessors       (Prop x key) (Index x i) (Slice x lower upper), _ for an
//                   absent bound
//   label test      (Labels x A B)
//   atoms           literals as written canonically (1, 0x1f, 0o17, 1.5,
//                   "text", true, false, null); variables bare (`odd name`
//                   in backquotes); $param; (List ...); (Map (k v) ...);
//                   (Case [test] (When w t)... [(Else e)]); CountStar;
//                   (ListComp x list [(Where p)] [(Proj e)]);
//                   (PatternComp [p=] chain [(Where p)] (Proj e));
//                   (All|Any|None|Single x list [(Where p)]);
//                   (PatternPred chain); (Paren e);
//                   (Call [ns.]name [Distinct] args...);
//                   (Exists (Match part... [(Where p)])) or (Exists Query)
//   patterns        (Pattern part...); (Part [p=] element);
//                   (Parenthesized element); (Chain node rel node ...);
//                   (Node [var] [:A :B] [(Map ...) | $p]);
//                   (Rel direction [(Detail [var] [(Types A B)] [range] [props])])
//                   with direction 0 left, 1 right, 2 either, 3 both heads,
//                   and range *, *2, *1..3, *..3, *2..
// With spans on, every expression node and atom head gets @start..end.
//
// Errors: "; "-separated, each "expected X, found Y at s..e",
// "in Rule s..e: inner", "expected PseudoToken at s..e", "internal fault
// Kind", or the nesting message; lexical problems as "lexical error: Kind at
// byte s..e".

#include <string>
#include <string_view>
#include <vector>

namespace zarn::ql {
struct ParseExpr;
struct ParsePatternPart;
}  // namespace zarn::ql

namespace zarn::tools {

struct DumpOptions {
  bool spans = false;
};

// The dump line of one input, without a line break.
std::string dump_input(std::string_view input, const DumpOptions& options = {});

// One expression or one pattern part in the form above, without "OK ".
std::string dump_expression(const ql::ParseExpr& expr, const DumpOptions& options = {});
std::string dump_pattern_part(const ql::ParsePatternPart& part, const DumpOptions& options = {});

// The inputs of a file: separated by lines holding only "----".
std::vector<std::string> split_inputs(std::string_view text);

}  // namespace zarn::tools
