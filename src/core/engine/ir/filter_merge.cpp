/*
 * Joins filter trees under And or Or, tells whether a tree holds only those and predicates, and
 * expands a tree into disjunctive normal form. Both merges go through one helper, told which list
 * node to flatten. The expansion works bottom-up: a predicate is one conjunction, Or concatenates
 * its children's forms and And multiplies them. The size count does the same arithmetic on numbers
 * alone and saturates just past its cap.
 */
#include "core/engine/ir/filter_merge.h"

#include <algorithm>

#include "core/engine/ir/ir_depth.h"

namespace zarn::engine::ir {

namespace {

// Combinator is the And or the Or node. A node of the other kind is not opened but becomes one
// child: Or[a, b] merged with c under And gives And[Or[a, b], c].
template <class V, class Combinator>
WhereIRT<V> merge_flat(std::optional<WhereIRT<V>> accumulated, WhereIRT<V> next) {
  // The first filter comes back as it is, not wrapped in a list of one.
  if (!accumulated) return next;
  std::vector<Box<WhereIRT<V>>> children;
  if (auto* list = accumulated->template get_if<Combinator>()) {
    children = std::move(list->value);
  } else {
    children.emplace_back(std::move(*accumulated));
  }
  // The children of next go behind the accumulated ones: And[a, b] with And[c, d] gives And[a, b,
  // c, d].
  if (auto* list = next.template get_if<Combinator>()) {
    for (auto& child : list->value) children.push_back(std::move(child));
  } else {
    children.emplace_back(std::move(next));
  }
  return Combinator{std::move(children)};
}

template <class V>
bool plain(const WhereIRT<V>& filter, std::size_t depth) {
  using W = WhereIRT<V>;
  // Running too deep is an answer here, not an error as in the two walks below.
  if (depth >= kMaxIrDepth) return false;  // nothing lowering builds; not plain
  if (filter.template get_if<typename W::Pred>() != nullptr) return true;
  const std::vector<Box<W>>* children = nullptr;
  if (const auto* all = filter.template get_if<typename W::And>()) children = &all->value;
  if (const auto* any = filter.template get_if<typename W::Or>()) children = &any->value;
  if (children == nullptr) return false;  // Not and the existence tests
  for (const auto& child : *children) {
    if (!plain(*child, depth + 1)) return false;
  }
  return true;
}

template <class V>
class DnfBuilder {
 public:
  using W = WhereIRT<V>;
  using Form = std::vector<Conjunction<V>>;

  Form build(const W& filter) {
    DepthGuard guard(depth_, ErrorKind::Internal);
    return std::visit(
        [this](const auto& alternative) -> Form {
          using T = std::decay_t<decltype(alternative)>;
          if constexpr (std::is_same_v<T, typename W::Pred>) {
            return Form{Conjunction<V>{alternative.value}};
          } else if constexpr (std::is_same_v<T, typename W::Or>) {
            Form out;
            for (const auto& child : alternative.value) {
              Form part = build(*child);
              // Checked before the append, so out never grows past the limit.
              check_size(out.size() + part.size());
              for (auto& conjunction : part) out.push_back(std::move(conjunction));
            }
            return out;
          } else if constexpr (std::is_same_v<T, typename W::And>) {
            // One empty conjunction is the neutral start of the product; an empty list would make
            // every product empty.
            Form out{Conjunction<V>{}};
            // And[Or[a, b], Or[c, d]] goes from [[]] to [[a], [b]] to [[a, c], [a, d], [b, c], [b,
            // d]]. After an Or[] child the product stays empty, but later children are still built
            // and can still throw.
            for (const auto& child : alternative.value) out = product(out, build(*child));
            return out;
          } else if constexpr (std::is_same_v<T, typename W::Not>) {
            throw internal_error("to_dnf: NOT filter encountered; caller must avoid DNF on formulas with NOT");
          } else {
            throw internal_error(
                "to_dnf: existential filter encountered; caller must avoid DNF on existential filters");
          }
        },
        filter.node);
  }

 private:
  static void check_size(std::size_t conjunctions) {
    if (conjunctions > kMaxDnfConjunctions) {
      throw invalid_query("filter is too complex: its disjunctive normal form has more than " +
                          std::to_string(kMaxDnfConjunctions) + " conjunctions");
    }
  }
  static Form product(const Form& left, const Form& right) {
    // Dividing keeps the test free of overflow and puts it ahead of the reserve. With 100
    // conjunctions on the left, 4096 / 100 is 40, so 41 on the right are refused. An empty left
    // must skip the division.
    if (!left.empty() && right.size() > kMaxDnfConjunctions / left.size()) {
      check_size(kMaxDnfConjunctions + 1);
    }
    Form out;
    out.reserve(left.size() * right.size());
    for (const auto& a : left) {
      for (const auto& d : right) {
        Conjunction<V> both = a;
        both.insert(both.end(), d.begin(), d.end());
        out.push_back(std::move(both));
      }
    }
    return out;
  }

  std::size_t depth_ = 0;
};

// The result lies between 0 and cap + 1; depth is one counter shared by the whole recursion.
template <class V>
std::size_t capped_size(const WhereIRT<V>& filter, std::size_t cap, std::size_t& depth) {
  using W = WhereIRT<V>;
  DepthGuard guard(depth, ErrorKind::Internal);
  if (const auto* any = filter.template get_if<typename W::Or>()) {
    std::size_t sum = 0;
    for (const auto& child : any->value) sum = std::min(sum + capped_size(*child, cap, depth), cap + 1);
    return sum;
  }
  if (const auto* all = filter.template get_if<typename W::And>()) {
    std::size_t product = 1;
    for (const auto& child : all->value) {
      const std::size_t part = capped_size(*child, cap, depth);
      // A zero part is tested first because it would be a divisor. With cap 10, parts 4 and 3 give
      // 11, since 4 exceeds 10 / 3; a further part of 1 keeps 11, and a part of 0 brings the
      // product down to 0.
      product = part == 0 ? 0 : product > cap / part ? cap + 1 : std::min(product * part, cap + 1);
    }
    return product;
  }
  return 1;
}

}  // namespace

template <class V>
WhereIRT<V> merge_filters_and(std::optional<WhereIRT<V>> accumulated, WhereIRT<V> next) {
  return merge_flat<V, typename WhereIRT<V>::And>(std::move(accumulated), std::move(next));
}

template <class V>
WhereIRT<V> merge_filters_or(std::optional<WhereIRT<V>> accumulated, WhereIRT<V> next) {
  return merge_flat<V, typename WhereIRT<V>::Or>(std::move(accumulated), std::move(next));
}

template <class V>
bool is_plain_and_or_filter(const WhereIRT<V>& filter) {
  return plain(filter, 0);
}

template <class V>
std::vector<Conjunction<V>> to_dnf(const WhereIRT<V>& filter) {
  return DnfBuilder<V>().build(filter);
}

template <class V>
std::size_t dnf_size_capped(const WhereIRT<V>& filter, std::size_t cap) {
  std::size_t depth = 0;
  return capped_size(filter, cap, depth);
}

// The template bodies are visible in this source file only, so another variable type needs its own
// line below to link.
#define ZARN_FILTER_MERGE_FORM(V)                                                       \
  template WhereIRT<V> merge_filters_and(std::optional<WhereIRT<V>>, WhereIRT<V>);      \
  template WhereIRT<V> merge_filters_or(std::optional<WhereIRT<V>>, WhereIRT<V>);       \
  template bool is_plain_and_or_filter(const WhereIRT<V>&);                             \
  template std::vector<Conjunction<V>> to_dnf(const WhereIRT<V>&);                      \
  template std::size_t dnf_size_capped(const WhereIRT<V>&, std::size_t);
ZARN_FILTER_MERGE_FORM(SymbolicVar)
ZARN_FILTER_MERGE_FORM(ResolvedVar)
#undef ZARN_FILTER_MERGE_FORM

}  // namespace zarn::engine::ir
