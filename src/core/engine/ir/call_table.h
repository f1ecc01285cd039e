#pragma once
// The function-call tables of the expression lowerers. Each lowerer (plain,
// write, clause, RETURN, WHERE) keeps its own table, since the contexts know
// different names and word their errors differently; the entry, the lookup
// and the builders that every context shares live here.
//
// A lowerer type L provides `IRExpr lower(const ql::Expression&)`; some
// builders need more of it, as they say.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/cypher_text.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

using CallArgs = std::vector<ql::Expression>;

// `whole` is the call itself, for messages.
template <class L>
using CallBuild = IRExpr (*)(L& self, const CallArgs& args, const ql::Expression& whole);

inline constexpr std::size_t kAnyArgCount = std::numeric_limits<std::size_t>::max();

template <class L>
struct CallEntry {
  std::string_view name;  // lower case
  std::size_t min_args;
  std::size_t max_args;
  std::string_view count_message;  // what a wrong argument count reports; contexts read it their way
  CallBuild<L> build;
};

// The entry named `name` (ASCII case ignored), or null.
template <class L>
const CallEntry<L>* find_call(std::span<const CallEntry<L>> table, std::string_view name) {
  for (const CallEntry<L>& entry : table) {
    if (ascii_iequals(name, entry.name)) return &entry;
  }
  return nullptr;
}

template <class L, std::size_t N>
const CallEntry<L>* find_call(const CallEntry<L> (&table)[N], std::string_view name) {
  return find_call(std::span<const CallEntry<L>>(table), name);
}

// One table of both tables' entries, `first`'s before `second`'s.
template <class L, std::size_t N, std::size_t M>
constexpr std::array<CallEntry<L>, N + M> join_calls(const CallEntry<L> (&first)[N], const CallEntry<L> (&second)[M]) {
  std::array<CallEntry<L>, N + M> out{};
  std::copy(first, first + N, out.begin());
  std::copy(second, second + M, out.begin() + N);
  return out;
}

// The same with a table already joined first.
template <class L, std::size_t N, std::size_t M>
constexpr std::array<CallEntry<L>, N + M> join_calls(const std::array<CallEntry<L>, N>& first,
                                                     const CallEntry<L> (&second)[M]) {
  std::array<CallEntry<L>, N + M> out{};
  std::copy(first.begin(), first.end(), out.begin());
  std::copy(second, second + M, out.begin() + N);
  return out;
}

template <class L>
bool call_count_fits(const CallEntry<L>& entry, std::size_t count) noexcept {
  return count >= entry.min_args && count <= entry.max_args;
}

// The error of a wrong argument count in tables that word it as a whole
// sentence: the entry's text, or for range(), which has none, the count.
template <class L>
EngineError call_count_error(const CallEntry<L>& entry, std::size_t count) {
  if (entry.count_message.empty()) return invalid_query("range() expects 2 or 3 args, got " + std::to_string(count));
  return invalid_query(std::string(entry.count_message));
}

// The call's IR. coalesce nests one IfNull per argument after the first, so
// a call takes that many levels of `depth`.
template <class L>
IRExpr build_call(const CallEntry<L>& entry, L& self, const CallArgs& args, const ql::Expression& whole,
                  std::size_t& depth) {
  DepthGuard chain(depth, ErrorKind::InvalidQuery, args.size() > 1 ? args.size() - 1 : 0);
  return entry.build(self, args, whole);
}

namespace call_builders {

template <class L>
std::optional<Box<IRExpr>> optional_arg(L& self, const CallArgs& args, std::size_t i) {
  if (args.size() <= i) return std::nullopt;
  return Box<IRExpr>(self.lower(args[i]));
}

template <class Alt, class L>
IRExpr unary(L& self, const CallArgs& args, const ql::Expression&) {
  return Alt{self.lower(args[0])};
}

// For lowerers with `lower_graph_arg`, which passes graph variables as
// runtime references.
template <class Alt, class L>
IRExpr unary_graph_arg(L& self, const CallArgs& args, const ql::Expression&) {
  return Alt{self.lower_graph_arg(args[0])};
}

template <class Alt, class L>
IRExpr pair(L& self, const CallArgs& args, const ql::Expression&) {
  IRExpr first = self.lower(args[0]);
  return Alt{std::move(first), self.lower(args[1])};
}

template <class L>
IRExpr substring(L& self, const CallArgs& args, const ql::Expression&) {
  IRExpr value = self.lower(args[0]);
  IRExpr start = self.lower(args[1]);
  return IRExpr::Substring{std::move(value), std::move(start), optional_arg(self, args, 2)};
}

template <class L>
IRExpr round(L& self, const CallArgs& args, const ql::Expression&) {
  IRExpr value = self.lower(args[0]);
  return IRExpr::Round{std::move(value), optional_arg(self, args, 1)};
}

// A bound or step written as a constant must be an integer (or null): a
// string, float, boolean, list or map would otherwise be coerced to a number.
// The failure reads as the check of a computed argument does at run time.
inline void check_range_argument(const ql::Expression& arg, std::size_t position) {
  const bool container = std::holds_alternative<ql::ListV>(arg.node) || std::holds_alternative<ql::MapE>(arg.node);
  const std::optional<ql::PrimV> value = container ? std::nullopt : fold_arith_or_const(arg);
  if (!container && (!value || std::holds_alternative<std::int64_t>(*value) ||
                     std::holds_alternative<ql::NullV>(*value))) {
    return;
  }
  static constexpr const char* kPositions[] = {"start", "end", "step"};
  throw EngineError(ErrorKind::TypeError,
                    std::string("range() ") + kPositions[position] + " argument must be an integer");
}

template <class L>
IRExpr range(L& self, const CallArgs& args, const ql::Expression&) {
  for (std::size_t i = 0; i < args.size(); ++i) check_range_argument(args[i], i);
  IRExpr start = self.lower(args[0]);
  IRExpr end = self.lower(args[1]);
  IRExpr step = args.size() == 3 ? self.lower(args[2]) : IRExpr(IRExpr::Const{ql::PrimV(std::int64_t{1})});
  return IRExpr::Range{std::move(start), std::move(end), std::move(step)};
}

// The arguments lowered in written order.
template <class L>
IRExpr coalesce(L& self, const CallArgs& args, const ql::Expression&) {
  std::vector<IRExpr> lowered;
  lowered.reserve(args.size());
  for (const auto& arg : args) lowered.push_back(self.lower(arg));
  return lower_coalesce(std::move(lowered));
}

template <class L>
IRExpr rand(L&, const CallArgs&, const ql::Expression&) {
  return IRExpr::Rand{};
}

// A call, not the CASE it means: the CASE would hold three copies of x, and
// nested signs would multiply them.
template <class L>
IRExpr sign(L& self, const CallArgs& args, const ql::Expression&) {
  IRExpr::Call call{ScalarFunction::Sign, {}};
  call.args.emplace_back(self.lower(args[0]));
  return call;
}

template <class L>
IRExpr tail(L& self, const CallArgs& args, const ql::Expression&) {
  return make_tail_slice(self.lower(args[0]));
}

// The graph accessors, for lowerers with `kind_of(expression)` (the graph
// kind of a bare variable, or none). Their errors say "requires" unless a
// context passes its own wording.

inline std::string id_arg_not_variable(const ql::Expression&) { return "id() arg must be a variable"; }

inline std::string properties_requires_graph_variable(const std::string& name) {
  return "properties() requires a graph variable, got '" + name + "'";
}

// `name` is a graph variable of the other kind than the call wants.
template <VarKind Want>
std::string requires_kind(const std::string& name) {
  if constexpr (Want == VarKind::Edge) return "type() requires a relationship variable, got node '" + name + "'";
  return "labels() requires a node variable, got relationship '" + name + "'";
}

// id() of a graph variable reads its id; of a value variable (a node
// unwound from a list) or a computed value (a list item), the id the value
// holds. A literal other than null holds none.
template <class L, std::string (*NotVariable)(const ql::Expression& arg) = id_arg_not_variable>
IRExpr id(L& self, const CallArgs& args, const ql::Expression&) {
  const std::string* name = var_name(args[0]);
  if (name == nullptr) {
    const auto* literal = std::get_if<ql::PrimV>(&args[0].node);
    if (literal != nullptr && !std::holds_alternative<ql::NullV>(*literal)) throw invalid_query(NotVariable(args[0]));
  } else if (const auto kind = self.kind_of(args[0])) {
    return make_graph_id_expr(*name, *kind == VarKind::Edge);
  }
  IRExpr::Call call{ScalarFunction::EntityId, {}};
  call.args.emplace_back(self.lower(args[0]));
  return call;
}

// type() of a relationship variable, labels() of a node variable; a path
// variable (for lowerers with `is_path(name)`) is refused; other arguments
// are lowered as values.
template <VarKind Want, class L, std::string (*WrongKind)(const std::string& name) = requires_kind<Want>>
IRExpr kind_call(L& self, const CallArgs& args, const ql::Expression&) {
  constexpr bool kType = Want == VarKind::Edge;
  if (const auto kind = self.kind_of(args[0])) {
    const std::string& name = *var_name(args[0]);
    if (*kind != Want) throw invalid_query(WrongKind(name));
    if constexpr (kType) return IRExpr::Graph{GraphSelector::EdgeType{name}};
    return IRExpr::Graph{GraphSelector::Labels{name}};
  }
  if constexpr (requires { self.is_path(std::string()); }) {
    if (const std::string* name = var_name(args[0]); name != nullptr && self.is_path(*name)) {
      throw invalid_query(std::string(kType ? "type() requires a relationship variable, got path '"
                                            : "labels() requires a node variable, got path '") +
                          *name + "'");
    }
  }
  if constexpr (kType) return IRExpr::Type{self.lower(args[0])};
  return IRExpr::Labels{self.lower(args[0])};
}

template <class L>
IRExpr keys(L& self, const CallArgs& args, const ql::Expression&) {
  if (const auto kind = self.kind_of(args[0])) return IRExpr::Graph{GraphSelector::Keys{*kind, *var_name(args[0])}};
  return IRExpr::Keys{self.lower(args[0])};
}

template <class L, std::string (*NotGraph)(const std::string& name) = properties_requires_graph_variable>
IRExpr properties(L& self, const CallArgs& args, const ql::Expression&) {
  const ql::Expression& arg = args[0];
  if (const auto* literal = std::get_if<ql::PrimV>(&arg.node);
      literal != nullptr && std::holds_alternative<ql::NullV>(*literal)) {
    return IRExpr::Const{*literal};
  }
  if (std::holds_alternative<ql::PrimV>(arg.node)) {
    throw invalid_query("properties() expects a graph variable, map, or null, got " + ql::cypher_excerpt(arg));
  }
  // A graph variable, itself or picked out of a literal ([n][0]), is read
  // from its row. A path variable has no properties; a path picked out of a
  // literal is a value like any other, which fails only on a row that
  // holds one.
  if (const std::string* name = held_variable(arg)) {
    if (const auto kind = self.classify()(*name)) return IRExpr::Graph{GraphSelector::Properties{*kind, *name}};
    if (var_name(arg) != nullptr && self.is_path(*name)) throw invalid_query(NotGraph(*name));
  }
  if (std::holds_alternative<ql::MapE>(arg.node)) return self.lower(arg);
  // A value that holds an entity (an unwound list element, a list item) or
  // a map: which one is known only when the statement runs.
  IRExpr::Call call{ScalarFunction::EntityProperties, {}};
  call.args.emplace_back(self.lower(arg));
  return call;
}

}  // namespace call_builders

}  // namespace zarn::engine::ir
