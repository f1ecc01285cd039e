// Updating clauses: CREATE, MERGE with its ON MATCH / ON CREATE actions,
// [DETACH] DELETE, SET with its items, REMOVE with its items.

#include <utility>
#include <vector>

#include "ql/ast/parse_construction.h"
#include "ql/parser/compliant/query_rules.h"

namespace zarn::ql::parser {

namespace {

// Names the memo entry under which updating_clause_rule keeps its result.
constexpr MemoCell kUpdatingClauseCell{"updating_clause"};

// ---- property expressions -----------------------------------------------------------------

struct Lookup {
  std::string key;
  TokenSpan span;  // the dot and the name
};

// . name; a dot without a name reads as a missing SymbolicNameString.
template <Mode M>
Result<M, Lookup> property_lookup(Cursor& in) {
  // Taken before the dot is consumed so that the span covers it: with the dot at 4 and the cursor
  // at 6 after the name, the span is {4, 6}.
  const std::uint64_t start = in.pos();
  if (!expect_dot(in)) return fail<M, Lookup>();
  Result<M, std::string> key = symbolic_name<M>(in);
  // The split must happen at compile time. In Check mode a result carries only success or failure,
  // so there is no key to dereference, and the string result is returned as the Lookup result.
  if constexpr (emits<M>) {
    if (!key) return std::nullopt;
    return Lookup{std::move(*key), TokenSpan{start, in.pos()}};
  } else {
    return key;
  }
}

ParseExpr add_lookup(ParseExpr subject, Lookup lookup) {
  // Must be read before subject is moved into the box below. The node keeps this span beside the
  // whole one, which reaches from the subject to the end of the name.
  const TokenSpan subject_span = span_of(subject);
  const TokenSpan whole = cover(subject_span, lookup.span);
  return PostfixOperation{SharedBox<ParseExpr>(std::move(subject)), whole, subject_span, lookup.span,
                          Postfix(PropertyLookup{std::move(lookup.key)})};
}

// ---- SET items --------------------------------------------------------------------------

template <Mode M>
Result<M, ParseExpr> property_expression_in_context(Cursor& in) {
  return in_context(in, GrammarRule::PropertyExpression, property_expression_rule<M>);
}

// a.b = value
template <Mode M>
Result<M, ParseSetItem> set_property_item(Cursor& in) {
  // The target and the = are tested before the value is read. On failure nothing here moves the
  // cursor back; that is left to the choice in set_item_rule.
  Result<M, ParseExpr> target = property_expression_in_context<M>(in);
  if (!target || !expect_equal(in)) return fail<M, ParseSetItem>();
  Result<M, ParseExpr> value = expression_rule<M>(in);
  if constexpr (emits<M>) {
    if (!value) return std::nullopt;
    return ParseSetItem(
        ParseSetProperty{SharedBox<ParseExpr>(std::move(*target)), SharedBox<ParseExpr>(std::move(*value))});
  } else {
    return value;
  }
}

// name = value, or name += value: Item is ParseSetVariable or ParseAppendVariable.
template <Mode M, class Item, const PunctMatcher& Operator>
Result<M, ParseSetItem> variable_item(Cursor& in) {
  // Takes a bare name only: in a.b = 1 the operator test meets the dot and the item fails.
  // Operator is a template argument, so one body serves both = and +=.
  Result<M, ParseName> name = spanned_name<M>(in);
  if (!name || !Operator(in)) return fail<M, ParseSetItem>();
  Result<M, ParseExpr> value = expression_rule<M>(in);
  if constexpr (emits<M>) {
    if (!value) return std::nullopt;
    return ParseSetItem(Item{std::move(*name), SharedBox<ParseExpr>(std::move(*value))});
  } else {
    return value;
  }
}

// name:A:B, as a SET item (Item = ParseSetLabels) or a REMOVE item.
template <Mode M, class Item>
Result<M, Item> labels_item(Cursor& in) {
  // The name is parsed with its span and stays in the item, so both the SET and the REMOVE form
  // can point back at the variable whose labels change.
  Result<M, ParseName> name = spanned_name<M>(in);
  if (!name) return fail<M, Item>();
  Result<M, LabelList> labels = node_labels_rule<M>(in);
  if constexpr (emits<M>) {
    if (!labels) return std::nullopt;
    return Item{std::move(*name), std::move(labels->labels)};
  } else {
    return labels;
  }
}

// labels_item yields the concrete struct because REMOVE shares it; this wrapper lifts the SET form
// into ParseSetItem, so that all the alternatives of set_item_rule have one result type.
template <Mode M>
Result<M, ParseSetItem> set_labels_item(Cursor& in) {
  return map_result<M, ParseSetItem>(labels_item<M, ParseSetLabels>(in),
                                     [](ParseSetLabels item) { return ParseSetItem(std::move(item)); });
}

// SET item, ...
template <Mode M>
Result<M, std::vector<ParseSetItem>> set_clause(Cursor& in) {
  // Reads the keyword as well as the items, and returns the bare list: set_update wraps it as a
  // clause, merge_action as the body of an ON action.
  if (!expect_kw_set(in)) return fail<M, std::vector<ParseSetItem>>();
  return separated(in, LoopSpec{.at_least = 1}, expect_comma, set_item_rule<M>);
}

// ---- REMOVE items -------------------------------------------------------------------------

template <Mode M>
Result<M, ParseRemoveItem> remove_item(Cursor& in) {
  // Both forms can start with the same name. In n:A the first alternative takes it; in n.a no
  // label follows n, so the property form reads the name again from the start.
  return choice(
      in,
      [](Cursor& c) {
        return map_result<M, ParseRemoveItem>(labels_item<M, ParseRemoveLabels>(c),
                                              [](ParseRemoveLabels item) { return ParseRemoveItem(std::move(item)); });
      },
      [](Cursor& c) {
        return map_result<M, ParseRemoveItem>(property_expression_in_context<M>(c), [](ParseExpr property) {
          return ParseRemoveItem(ParseRemoveProperty{SharedBox<ParseExpr>(std::move(property))});
        });
      });
}

// ---- MERGE actions ------------------------------------------------------------------------

// ON MATCH SET ... or ON CREATE SET ...
template <Mode M>
Result<M, ParseMergeAction> merge_action(Cursor& in) {
  if (!expect_kw_on_space_after(in)) return fail<M, ParseMergeAction>();
  // Saved after ON, so both kinds are tried from the same token.
  const SavePoint before_kind = in.save();
  MergeActionKind kind = MergeActionKind::OnMatch;
  if (!expect_kw_match_space_both(in)) {
    // A failed try at MATCH may have moved the cursor; without the rewind CREATE would be looked
    // for in the wrong place.
    in.rewind(before_kind);
    if (!expect_kw_create_space_both(in)) return fail<M, ParseMergeAction>();
    kind = MergeActionKind::OnCreate;
  }
  // set_clause expects the SET keyword itself, so ON MATCH must be followed by a complete SET with
  // at least one item.
  Result<M, std::vector<ParseSetItem>> items = in_context(in, GrammarRule::Set, set_clause<M>);
  if constexpr (emits<M>) {
    if (!items) return std::nullopt;
    return ParseMergeAction{kind, std::move(*items)};
  } else {
    return items;
  }
}

// ---- the clauses --------------------------------------------------------------------------

template <Mode M>
Result<M, ParseCreate> create_clause(Cursor& in) {
  if (!expect_kw_create(in)) return fail<M, ParseCreate>();
  // The keyword is already consumed here, so the Pattern context covers the pattern parts alone.
  auto pattern = in_context(in, GrammarRule::Pattern, pattern_part_list_rule<M>);
  return map_result<M, ParseCreate>(std::move(pattern),
                                    [](std::vector<ParsePatternPart> parts) { return ParseCreate{std::move(parts)}; });
}

template <Mode M>
Result<M, ParseMerge> merge_clause(Cursor& in) {
  if (!expect_kw_merge(in)) return fail<M, ParseMerge>();
  Result<M, ParsePatternPart> part = in_context(in, GrammarRule::PatternPart, pattern_part_rule<M>);
  // Returning here lets the code below dereference part without another test.
  if (!part) return fail<M, ParseMerge>();
  // No minimum is set, so MERGE without any ON action is accepted with an empty list. The
  // dereference of actions below relies on such a loop not failing.
  auto actions = repeat(in, LoopSpec{}, merge_action<M>);
  if constexpr (emits<M>) {
    return ParseMerge{std::move(*part), std::move(*actions)};
  } else {
    // Both ways to fail have returned above, so Check mode has nothing left to report but success.
    return true;
  }
}

template <Mode M>
Result<M, ParseDelete> delete_clause(Cursor& in) {
  // DETACH is optional and only sets the flag, which the lambda below copies into the node. DETACH
  // with no DELETE after it still fails the clause on the next line.
  const bool detach = maybe(in, [](Cursor& c) { return match_token(c, is_keyword_detach_spaced_after); });
  if (!expect_kw_delete(in)) return fail<M, ParseDelete>();
  auto expressions = separated(in, LoopSpec{.at_least = 1}, expect_comma, expression_rule<M>);
  return map_result<M, ParseDelete>(std::move(expressions), [detach](std::vector<ParseExpr> list) {
    return ParseDelete{detach, std::move(list)};
  });
}

// Gives the item list of set_clause its own node type, so that a SET clause is distinct from the
// SET inside a MERGE action.
template <Mode M>
Result<M, ParseSet> set_update(Cursor& in) {
  return map_result<M, ParseSet>(set_clause<M>(in), [](std::vector<ParseSetItem> items) {
    return ParseSet{std::move(items)};
  });
}

template <Mode M>
Result<M, ParseRemove> remove_clause(Cursor& in) {
  if (!expect_kw_remove(in)) return fail<M, ParseRemove>();
  // Each item is parsed in its own RemoveItem context, and the minimum of one makes a lone REMOVE
  // fail.
  auto items = separated(in, LoopSpec{.at_least = 1}, expect_comma,
                         [](Cursor& c) { return in_context(c, GrammarRule::RemoveItem, remove_item<M>); });
  return map_result<M, ParseRemove>(std::move(items), [](std::vector<ParseRemoveItem> list) {
    return ParseRemove{std::move(list)};
  });
}

template <Mode M>
Result<M, ParseUpdatingClause> updating_clause_choice(Cursor& in) {
  // Adapts a clause rule to the common ParseUpdatingClause result that choice needs. The inner
  // lambda captures label and rule by value because it runs after as_clause has returned.
  const auto as_clause = [](GrammarRule label, auto rule) {
    return [label, rule](Cursor& c) -> Result<M, ParseUpdatingClause> {
      auto clause = in_context(c, label, rule);
      if constexpr (emits<M>) {
        if (!clause) return std::nullopt;
        return ParseUpdatingClause(std::move(*clause));
      } else {
        return clause;
      }
    };
  };
  // The clauses start with different keywords, DELETE also with DETACH, so at most one alternative
  // gets past its first words and their order does not decide which clause is read.
  return choice(in, as_clause(GrammarRule::Create, create_clause<M>), as_clause(GrammarRule::Merge, merge_clause<M>),
                as_clause(GrammarRule::Delete, delete_clause<M>), as_clause(GrammarRule::Set, set_update<M>),
                as_clause(GrammarRule::Remove, remove_clause<M>));
}

}  // namespace

template <Mode M>
Result<M, ParseExpr> property_expression_rule(Cursor& in) {
  Result<M, ParseAtom> atom = atom_rule<M>(in);
  if (!atom) return fail<M, ParseExpr>();
  // At least one lookup is required: a bare n is an atom but no property expression, which is what
  // lets set_item_rule go on to the variable forms for n = 1.
  auto lookups = repeat(in, LoopSpec{.at_least = 1}, property_lookup<M>);
  if constexpr (emits<M>) {
    if (!lookups) return std::nullopt;
    ParseExpr out = box_atom_with_span(std::move(*atom)).second;
    // Folds from the left: a.b.c first becomes a with .b, then that result with .c, so the
    // outermost node holds the last lookup.
    for (Lookup& lookup : *lookups) out = add_lookup(std::move(out), std::move(lookup));
    return out;
  } else {
    return lookups;
  }
}

template <Mode M>
Result<M, ParseSetItem> set_item_rule(Cursor& in) {
  // The forms share their first name and are told apart by what follows it. For n += m the
  // property form fails for want of a dot, the second for want of =, and the third matches; n:A
  // falls through to the labels.
  return choice(in, set_property_item<M>, variable_item<M, ParseSetVariable, expect_equal>,
                variable_item<M, ParseAppendVariable, expect_plus_equal>, set_labels_item<M>);
}

template <Mode M>
Result<M, ParseUpdatingClause> updating_clause_rule(Cursor& in) {
  // Going through the memo cell lets a second request at the same position reuse the result
  // instead of trying the five clauses again.
  return memoised(in, kUpdatingClauseCell, updating_clause_choice<M>);
}

// The templates are defined in this source file, so other translation units can link only to the
// instantiations listed here. A further rule used from outside needs its own line, or linking
// fails.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(property_expression_rule, ParseExpr)
ZARN_INSTANTIATE(set_item_rule, ParseSetItem)
ZARN_INSTANTIATE(updating_clause_rule, ParseUpdatingClause)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
