/*
 * Moves the conditions on one variable into its binding and works out which labels a filter
 * demands. For a node, split_label_tests separates required label tests from the rest, and
 * attach_binding_filter merges both into the binding; filter_label_alternatives reads labels from
 * the normal form without changing the filter. Both paths rely on label_of_predicate, so they
 * agree on what counts as a label test.
 */
#include "core/engine/ir/binding_filters.h"

#include <algorithm>

#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/ir_depth.h"

namespace zarn::engine::ir {

namespace {

// std::unique drops only adjacent duplicates, hence the sort first: [B, A, B] becomes [A, B].
void sort_unique_labels(std::vector<std::string>& labels) {
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
}

std::optional<std::string> label_of_predicate(Slot slot, const ResolvedIRPredicate& pred) {
  if (pred.op != PropOp::Eq || !pred.rhs) return std::nullopt;
  const auto* test = std::get_if<ResolvedPredAccess::Label>(&pred.lhs.node);
  const auto* value = std::get_if<ResolvedPredAccess::Const>(&pred.rhs->node);
  if (test == nullptr || test->var != slot || value == nullptr) return std::nullopt;
  const auto* flag = std::get_if<bool>(&value->value);
  // A test against false demands the label's absence, so it must stay an ordinary predicate.
  if (flag == nullptr || !*flag) return std::nullopt;
  return test->label;
}

// Consumes `filter`, moving each part to one of the two outputs. Only And is opened, because a
// label inside an Or is not required: n:A AND (n.x = 1 AND n:B) gives labels [A, B] and the rest
// [n.x = 1].
void split_into(Slot slot, ResolvedWhereIR filter, LabelSplit& out,
                std::vector<Box<ResolvedWhereIR>>& rest, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (auto* conj = filter.get_if<ResolvedWhereIR::And>()) {
    for (auto& child : conj->value) split_into(slot, std::move(*child), out, rest, depth);
    return;
  }
  if (auto label = pred_label_for_var(slot, filter)) {
    out.labels.push_back(std::move(*label));
    return;
  }
  rest.emplace_back(std::move(filter));
}

}  // namespace

std::optional<std::string> pred_label_for_var(Slot slot, const ResolvedWhereIR& filter) {
  const auto* pred = filter.get_if<ResolvedWhereIR::Pred>();
  if (pred == nullptr) return std::nullopt;
  return label_of_predicate(slot, pred->value);
}

LabelSplit split_label_tests(Slot slot, ResolvedWhereIR filter) {
  LabelSplit out;
  std::vector<Box<ResolvedWhereIR>> rest;
  std::size_t depth = 0;
  split_into(slot, std::move(filter), out, rest, depth);
  // A single remaining part stands alone instead of in an And of one; with none, `rest` stays
  // empty, meaning nothing is left to filter.
  if (rest.size() == 1) {
    out.rest = std::move(*rest.front());
  } else if (!rest.empty()) {
    out.rest = ResolvedWhereIR(ResolvedWhereIR::And{std::move(rest)});
  }
  return out;
}

void attach_binding_filter(Slot slot, ResolvedWhereIR filter, std::vector<NodeBinding>& nodes,
                           std::vector<EdgeBinding>& edges, bool is_node) {
  if (is_node) {
    LabelSplit split = split_label_tests(slot, std::move(filter));
    auto found = std::find_if(nodes.begin(), nodes.end(),
                              [slot](const NodeBinding& node) { return node.slot == slot; });
    if (found == nodes.end()) {
      sort_unique_labels(split.labels);
      nodes.push_back(NodeBinding{std::move(split.labels), std::move(split.rest), slot});
      return;
    }
    found->labels.insert(found->labels.end(), split.labels.begin(), split.labels.end());
    sort_unique_labels(found->labels);
    // When the filter was label tests only, the binding's existing filter stays as it is.
    if (split.rest) found->filter = merge_filters_and(std::move(found->filter), std::move(*split.rest));
    return;
  }
  auto found = std::find_if(edges.begin(), edges.end(),
                            [slot](const EdgeBinding& edge) { return edge.slot == slot; });
  if (found == edges.end()) {
    // Only the filter matters here: the patterns bind this relationship
    // elsewhere with its endpoints.
    EdgeBinding edge;
    edge.filter = std::move(filter);
    edge.slot = slot;
    edges.push_back(std::move(edge));
    return;
  }
  found->filter = merge_filters_and(std::move(found->filter), std::move(filter));
}

std::optional<std::vector<std::string>> filter_label_alternatives(Slot slot,
                                                                  const ResolvedWhereIR& filter) {
  // Too many conjunctions to list: no label is known to be required, which
  // only forgoes narrowing the scan.
  if (!is_plain_and_or_filter(filter) || dnf_size_capped(filter, kMaxDnfConjunctions) > kMaxDnfConjunctions) {
    return std::nullopt;
  }
  // The size is checked before this call because the expansion multiplies: ten two-way ORs joined
  // by AND give 2^10 = 1024 conjunctions.
  const std::vector<Conjunction<ResolvedVar>> conjunctions = to_dnf(filter);
  // An empty list would otherwise pass the loop and come back as a list of no labels, which
  // differs from "nothing known".
  if (conjunctions.empty()) return std::nullopt;
  std::vector<std::string> labels;
  for (const auto& conjunction : conjunctions) {
    bool tested = false;
    for (const ResolvedIRPredicate& pred : conjunction) {
      // A conjunction testing two labels adds both: n:A AND n:B gives [A, B], still true as
      // "carries one of".
      if (auto label = label_of_predicate(slot, pred)) {
        labels.push_back(std::move(*label));
        tested = true;
      }
    }
    // In n:A OR n.x = 1 a node without A can match through the second part, so no label list would
    // hold.
    if (!tested) return std::nullopt;
  }
  sort_unique_labels(labels);
  return labels;
}

}  // namespace zarn::engine::ir
