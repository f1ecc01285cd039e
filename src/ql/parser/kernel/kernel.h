#pragma once
// The parsing kernel: everything a grammar file includes.
//
// A rule is a function template over Mode returning Result<M, T>: in emit
// mode std::optional<T> (the output or failure), in check mode bool. One body
// serves both modes, so they accept, move and record identically:
//
//   template <Mode M>
//   Result<M, ParseExpr> list_literal(Cursor& in) {
//     return in_context(in, GrammarRule::ListLiteral, [](Cursor& c) -> Result<M, ParseExpr> {
//       const std::size_t start = c.pos();
//       auto open = expect_open_group(c, PunctKind::LBracket);          // group id
//       if (!open) return fail<M, ParseExpr>();
//       auto items = separated(c, LoopSpec{}, expect_comma, expression<M>);
//       if (!items || !expect_close_group(c, PunctKind::RBracket, *open)) return fail<M, ParseExpr>();
//       return succeed<M, ParseExpr>([&](auto list) { return make_list(std::move(list), start, c.pos()); },
//                                    items);
//     });
//   }
//
// Pieces:
//   cursor.h        Cursor (the parser input), SavePoint, ContextRef, ParseRun, ParseLimits
//   parse_error.h   ParseError and its variants, the alternative slot and its merge rule
//   result.h        Mode, Result, fail, succeed, map_result, Spanned
//                   (succeed/map_result take `auto` lambdas: their bodies then exist
//                   only in emit mode, where the results hold values)
//   combinators.h   choice, maybe, maybe_spanned, ahead, expect_end, isolated, in_context,
//                   replacing, repeat, separated (LoopSpec, LoopState), nested,
//                   with_context_value, slice_of
//   depth_guard.h   DepthGuard and recurse(): every entry into a recursive rule
//   packrat.h       memoised(): a rule's outcome per position, for rules re-parsed
//                   by many alternatives
//   matchers.h      single-token matchers (expect_kw_*, expect_comma, ..., value matchers)
//   token_filters.h selectors, predicates, reject filters, extension words, group delimiters
//   recovery.h      emit_then_check, slice_then_check, recovering_then_check, skip_tokens,
//                   split_first_item
//   parse_run.h     run_parse(): the whole-parse driver
//
// Conventions the grammar relies on:
//   - A failing rule always leaves an error in the slot (matchers do; so do the
//     wrappers). A failed step leaves the cursor where it stopped; choice,
//     maybe, repeat and separated rewind. Sequences are plain code.
//   - Recursive rules are entered through recurse() (or hold a DepthGuard).
//   - Positions are indices into the current input's tokens; inside nested()
//     they count from the group's first inner token.

#include "ql/parser/kernel/combinators.h"
#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/depth_guard.h"
#include "ql/parser/kernel/matchers.h"
#include "ql/parser/kernel/packrat.h"
#include "ql/parser/kernel/parse_error.h"
#include "ql/parser/kernel/parse_run.h"
#include "ql/parser/kernel/recovery.h"
#include "ql/parser/kernel/result.h"
#include "ql/parser/kernel/token_filters.h"
