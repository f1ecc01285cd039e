// Flat merging of filters, the plain-filter test and the normal form.
#include "core/engine/ir/filter_merge.h"

#include <gtest/gtest.h>

#include "core/engine/ir/ir_debug.h"

namespace zarn::engine::ir {
namespace {

using W = ResolvedWhereIR;

// A predicate told apart by its key: p("a") tests property a of node 0.
W p(const std::string& key) {
  // IsNull takes no right-hand side, hence the nullopt.
  return W::Pred{ResolvedIRPredicate{ResolvedPredAccess::Prop{VarKind::Node, 0, key}, PropOp::IsNull,
                                     std::nullopt}};
}
// Elements of an initializer_list are const, so each filter is copied into its box, not moved.
std::vector<Box<W>> list(std::initializer_list<W> items) {
  std::vector<Box<W>> out;
  for (const auto& item : items) out.emplace_back(item);
  return out;
}
// An empty list is allowed and matters below: all({}) is the And that holds for everything,
// any({}) the Or that holds for nothing.
W all(std::initializer_list<W> items) { return W::And{list(items)}; }
W any(std::initializer_list<W> items) { return W::Or{list(items)}; }
W negate(W inner) { return W::Not{Box<W>(std::move(inner))}; }

// [[a, c], [a, d]] as the keys of the predicates.
std::string keys(const std::vector<Conjunction<ResolvedVar>>& form) {
  // An empty form prints as "[]" and a form with one empty conjunction as "[[]]", so false and
  // true stay distinct. Each left side must be a Prop access, as p() builds; std::get throws on
  // anything else.
  std::string out = "[";
  for (std::size_t i = 0; i < form.size(); ++i) {
    out += i > 0 ? ", [" : "[";
    for (std::size_t j = 0; j < form[i].size(); ++j) {
      if (j > 0) out += ", ";
      out += std::get<ResolvedPredAccess::Prop>(form[i][j].lhs.node).key;
    }
    out += "]";
  }
  return out + "]";
}

TEST(FilterMerge, KeepsListsFlat) {
  std::optional<W> folded;
  // Folds from an empty filter, one predicate at a time. The result must be one And of three; a
  // nested And of (p1 AND p2) and p3 would not compare equal.
  for (const char* key : {"p1", "p2", "p3"}) folded = merge_filters_and(std::move(folded), p(key));
  EXPECT_EQ(*folded, all({p("p1"), p("p2"), p("p3")}));
  EXPECT_EQ(merge_filters_and<ResolvedVar>(all({p("p1"), p("p2")}), all({p("p3")})),
            all({p("p1"), p("p2"), p("p3")}));
  EXPECT_EQ(merge_filters_and<ResolvedVar>(p("p0"), all({p("p1")})), all({p("p0"), p("p1")}));
  // Only lists of the same connective are joined: the Or stays whole as one element of the And.
  EXPECT_EQ(merge_filters_and<ResolvedVar>(all({p("p0")}), any({p("p1"), p("p2")})),
            all({p("p0"), any({p("p1"), p("p2")})}));
  // With nothing on the left the right filter comes back as it is, without an And around it.
  EXPECT_EQ(merge_filters_and<ResolvedVar>(std::nullopt, any({p("p1"), p("p2")})), any({p("p1"), p("p2")}));
  EXPECT_EQ(merge_filters_or<ResolvedVar>(any({p("p1")}), p("p2")), any({p("p1"), p("p2")}));
}

TEST(FilterMerge, PlainFilters) {
  // The NOT sits two levels down, under an And and an Or, so the check has to walk the whole tree.
  EXPECT_FALSE(is_plain_and_or_filter(all({p("a"), any({p("b"), negate(p("c"))})})));
  EXPECT_TRUE(is_plain_and_or_filter(any({})));
  EXPECT_TRUE(is_plain_and_or_filter(all({p("a"), any({p("b"), p("c")})})));
}

TEST(FilterMerge, NormalForm) {
  // An And multiplies the conjunctions of its parts and an Or adds them up: (a OR b) AND (c OR d)
  // gives 2 * 2 = 4. The empty And gives one empty conjunction, the empty Or none, and p("a") AND
  // an empty Or gives 1 * 0 = 0.
  const std::pair<W, std::string_view> cases[] = {
      {all({any({p("a"), p("b")}), any({p("c"), p("d")})}), "[[a, c], [a, d], [b, c], [b, d]]"},
      {all({}), "[[]]"},
      {any({}), "[]"},
      {all({p("a"), any({})}), "[]"},
      {any({p("a"), all({p("b"), p("c")})}), "[[a], [b, c]]"},
  };
  for (const auto& [filter, expected] : cases) EXPECT_EQ(keys(to_dnf(filter)), expected) << debug_text(filter);
}

TEST(FilterMerge, NormalFormRefusals) {
  const auto message_of = [](const W& filter) {
    try {
      to_dnf(filter);
    } catch (const EngineError& e) {
      return std::pair{e.kind(), e.message()};
    }
    // ParseError is neither of the kinds expected below, so a filter that is accepted can't match
    // by chance.
    return std::pair{ErrorKind::ParseError, std::string("no error")};
  };
  EXPECT_EQ(message_of(all({p("a"), negate(p("b"))})),
            std::pair(ErrorKind::Internal,
                      std::string("to_dnf: NOT filter encountered; caller must avoid DNF on formulas with NOT")));
  // 2^13 conjunctions: past the cap, refused before it is built.
  std::vector<Box<W>> pairs;
  // Each pair doubles the count. Twelve pairs would give exactly 4096, which is not more than the
  // limit in the message; thirteen give 8192.
  for (int i = 0; i < 13; ++i) pairs.emplace_back(any({p("x"), p("y")}));
  EXPECT_EQ(message_of(W::And{std::move(pairs)}),
            std::pair(ErrorKind::InvalidQuery,
                      std::string("filter is too complex: its disjunctive normal form has more than 4096 conjunctions")));
}

}  // namespace
}  // namespace zarn::engine::ir
