// The built-in entries of the function registry. Most scalar entries only
// check the argument count before the ordinary lowering takes the call, or
// merely make the name known; the rest build projection items for graph
// variables directly.
#include <array>

#include "core/engine/ir/aggregate_args.h"
#include "core/engine/ir/syntax_operators.h"
#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/path_length.h"

namespace zarn::engine::ir {

namespace {

using types::unexpected;

// Tests only whether an alias is present, so an alias that is an empty string is kept as it is.
std::string alias_or(const std::optional<std::string>& alias, std::string_view fallback) {
  return alias ? *alias : std::string(fallback);
}

// A hook has three results: an error, a success holding a value, and a success holding an empty
// optional. These helpers build them. The empty success means the hook declines and the caller
// should lower the call the ordinary way, so it must not be confused with an error.
HookResult<ReturnItem> item(ReturnItem value) { return std::optional<ReturnItem>(std::move(value)); }
HookResult<ReturnItem> declined_item() { return std::optional<ReturnItem>(); }
HookResult<ql::Expression> declined_operand() { return std::optional<ql::Expression>(); }
template <class T>
HookResult<T> failure(std::string message) {
  return unexpected(std::move(message));
}

// An entry whose hooks only check the argument count, or nothing at all.
class CountedFunction final : public CypherFunction {
 public:
  // The name and message are kept as views, so the text passed in must outlive the object; the
  // entries below pass string literals. Both bounds are inclusive.
  constexpr CountedFunction(std::string_view name, std::size_t min_args, std::size_t max_args,
                            std::string_view count_message)
      : name_(name), min_(min_args), max_(max_args), count_message_(count_message) {}
  std::string_view name() const noexcept override { return name_; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext&,
                                     const std::optional<std::string>&) const override {
    // A good count still yields no item: this hook can reject a call or decline it, but does not
    // build anything.
    if (bad_count(args)) return failure<ReturnItem>(std::string(count_message_));
    return declined_item();
  }
  HookResult<ql::Expression> where_operand(const CallArgs& args,
                                           const FunctionCallContext&) const override {
    if (bad_count(args)) return failure<ql::Expression>(std::string(count_message_));
    return declined_operand();
  }

 private:
  bool bad_count(const CallArgs& args) const {
    // The empty message is what turns the check off, not the bounds. For substring with bounds 2
    // and 3, one argument gives 1 < 2 and is rejected; ceil has bounds 0 and 0 but an empty
    // message, so any count passes.
    return !count_message_.empty() && (args.size() < min_ || args.size() > max_);
  }
  std::string_view name_;
  std::size_t min_;
  std::size_t max_;
  std::string_view count_message_;  // empty: no check
};

// Turns id(v) into a slot lookup for a node or edge variable. Only the RETURN hook is overridden
// here, so other uses get whatever the base class does.
class IdFunction final : public CypherFunction {
 public:
  std::string_view name() const noexcept override { return "id"; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext& ctx,
                                     const std::optional<std::string>& alias) const override {
    // The count has to be checked before args[0] is read, since id() without arguments would index
    // past the end. The other hooks that read args[0] rely on the same order.
    if (args.size() != 1) return failure<ReturnItem>("id() expects exactly 1 argument");
    // Any other argument but a literal (a value that holds an entity) is
    // the ordinary lowering's.
    if (const auto* literal = std::get_if<ql::PrimV>(&args[0].node);
        literal != nullptr && !std::holds_alternative<ql::NullV>(*literal)) {
      return failure<ReturnItem>("id() arg must be a variable");
    }
    const std::string* var = var_name(args[0]);
    if (var == nullptr) return declined_item();
    // Node variables are searched before edge variables. Without an alias the column is named
    // plain "id", not after the text of the call.
    if (const auto node = slot_in(ctx.node_vars, *var)) return item(ReturnItem::NodeId{*node, alias_or(alias, "id")});
    if (const auto edge = slot_in(ctx.edge_vars, *var)) return item(ReturnItem::EdgeId{*edge, alias_or(alias, "id")});
    return declined_item();
  }
};

// Separates three cases: an edge variable gives its type, a node or path variable is an error, and
// any other name is declined because it may stand for a value that the ordinary lowering can
// handle.
class TypeFunction final : public CypherFunction {
 public:
  std::string_view name() const noexcept override { return "type"; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext& ctx,
                                     const std::optional<std::string>& alias) const override {
    if (args.size() != 1) return failure<ReturnItem>("type() expects exactly 1 argument");
    const std::string* var = var_name(args[0]);
    if (var == nullptr) return declined_item();
    if (const auto edge = slot_in(ctx.edge_vars, *var)) {
      return item(ReturnItem::EdgeType{*edge, alias_or(alias, "type")});
    }
    // Reached only when the name is not an edge variable. Declining here would lose this specific
    // message, as the caller would go on to lower the call in the general way.
    if (ctx.node_vars.contains(*var) || ctx.path_vars.contains(*var)) {
      return failure<ReturnItem>("type(): " + *var + " is not an edge variable");
    }
    return declined_item();
  }
};

// length(p) of a path variable; any other argument (a string) is declined
// to the ordinary lowering.
class LengthFunction final : public CypherFunction {
 public:
  std::string_view name() const noexcept override { return "length"; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext& ctx,
                                     const std::optional<std::string>& alias) const override {
    if (args.size() != 1) return failure<ReturnItem>("length() expects exactly 1 argument");
    const auto path = path_slot(args, ctx);
    if (!path) return declined_item();
    // Only the slot and the column name go into the item; the number of hops is not worked out
    // here, unlike in where_operand.
    return item(ReturnItem::PathLength{path->second, alias_or(alias, "length")});
  }
  // A path's length is known from its pattern: the literal takes the call's place.
  HookResult<ql::Expression> where_operand(const CallArgs& args,
                                           const FunctionCallContext& ctx) const override {
    if (args.size() != 1) return failure<ql::Expression>("length() expects exactly 1 argument");
    const auto path = path_slot(args, ctx);
    if (!path) return declined_operand();
    // The path variable gives a slot, and the pattern is found by comparing that slot with each
    // binding's variable, so the cast has to bring both to the same type.
    for (const PathBinding& binding : ctx.path_bindings) {
      if (static_cast<Slot>(binding.var) != path->second) continue;
      const auto hops = fixed_path_length(binding);
      // A pattern without a fixed length has no literal to offer, so the call is kept for the
      // ordinary lowering.
      if (!hops) return declined_operand();
      // When the fixed length is 2, a condition such as length(p) = 2 goes on as 2 = 2.
      return std::optional<ql::Expression>(ql::Expression(ql::PrimV(*hops)));
    }
    // Reached when path_vars knows the name but no binding has its slot, which means the two
    // tables in the context disagree.
    return failure<ql::Expression>("length(): internal: missing binding for " + path->first);
  }

 private:
  // The path variable the one argument names, if it names one.
  static std::optional<std::pair<std::string, Slot>> path_slot(const CallArgs& args, const FunctionCallContext& ctx) {
    // Reads args[0] unchecked, so both hooks must have verified the argument count before calling
    // this.
    const std::string* var = var_name(args[0]);
    if (var == nullptr) return std::nullopt;
    const auto path = slot_in(ctx.path_vars, *var);
    if (!path) return std::nullopt;
    return std::pair{*var, *path};
  }
};

// nodes(p) and relationships(p) of a path variable.
template <ReturnItemKind K>
class PathListFunction final : public CypherFunction {
 public:
  // Any kind other than PathNodes would be named "relationships", so this template is meant for
  // the two path list kinds only; a third one needs its own name here.
  static constexpr std::string_view kName = K == ReturnItemKind::PathNodes ? "nodes" : "relationships";
  std::string_view name() const noexcept override { return kName; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext& ctx,
                                     const std::optional<std::string>& alias) const override {
    // Copied into a std::string so that the messages below can be joined with +.
    const std::string display(kName);
    if (args.size() != 1) return failure<ReturnItem>(display + "() expects exactly 1 argument");
    const std::string* var = var_name(args[0]);
    if (var == nullptr) return declined_item();
    if (const auto path = slot_in(ctx.path_vars, *var)) {
      // The kind is carried by the item's type, so nodes(p) and relationships(p) share this code
      // and differ only in K and the default column name.
      return item(ReturnItem::SlotAlias<K>{*path, alias_or(alias, kName)});
    }
    // The variable is known but is no path, which is an error; a name unknown to all three tables
    // is declined below.
    if (ctx.node_vars.contains(*var) || ctx.edge_vars.contains(*var)) {
      return failure<ReturnItem>(display + "() arg must be a path variable");
    }
    return declined_item();
  }
};

// In RETURN this only insists on at least one argument, while as an operand of a condition it can
// replace the call by one of its own literals.
class CoalesceFunction final : public CypherFunction {
 public:
  std::string_view name() const noexcept override { return "coalesce"; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext&,
                                     const std::optional<std::string>&) const override {
    if (args.empty()) return failure<ReturnItem>(kEmpty);
    return declined_item();
  }
  // All literals: the first that is not null stands for the call.
  HookResult<ql::Expression> where_operand(const CallArgs& args,
                                           const FunctionCallContext&) const override {
    if (args.empty()) return failure<ql::Expression>(kEmpty);
    const ql::Expression* first_value = nullptr;
    // The loop runs to the end even after a value is found, because every argument must be a
    // literal. coalesce(null, 2, 3) gives 2, but coalesce(1, n.x) is declined although its first
    // argument would already decide it.
    for (const auto& arg : args) {
      const auto* literal = std::get_if<ql::PrimV>(&arg.node);
      if (literal == nullptr) return declined_operand();
      // Points into args and is copied only at the return, which is fine as the caller's list
      // lives throughout the call.
      if (first_value == nullptr && !std::holds_alternative<ql::NullV>(*literal)) first_value = &arg;
    }
    // With nothing but null literals no value was recorded, and a default-constructed expression
    // is returned in place of the call.
    return std::optional<ql::Expression>(first_value != nullptr ? *first_value : ql::Expression());
  }

 private:
  static constexpr const char* kEmpty = "coalesce() expects at least 1 argument";
};

// Builds a graph expression for a node variable, rejects edge and path variables, and declines
// other names.
class LabelsFunction final : public CypherFunction {
 public:
  std::string_view name() const noexcept override { return "labels"; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext& ctx,
                                     const std::optional<std::string>& alias) const override {
    if (args.size() != 1) return failure<ReturnItem>("labels() expects exactly 1 argument");
    const std::string* var = var_name(args[0]);
    if (var == nullptr) return declined_item();
    if (ctx.node_vars.contains(*var)) {
      // The selector refers to the variable by name rather than by slot, unlike the id and type
      // items. PreAgg marks the scalar as computed before aggregation.
      return item(ReturnItem::Scalar{IRExpr::Graph{GraphSelector::Labels{*var}}, alias_or(alias, "labels"),
                                     AggPhase::PreAgg});
    }
    if (ctx.edge_vars.contains(*var) || ctx.path_vars.contains(*var)) {
      return failure<ReturnItem>("labels(): " + *var + " is not a node variable");
    }
    return declined_item();
  }
};

// properties(v) and keys(v) of a node or relationship variable; any other
// argument (a value that holds an entity, a map) is the ordinary lowering's.
template <GraphSelectorKind K>
class EntityMapFunction final : public CypherFunction {
 public:
  // Any kind but Properties is treated as keys, which affects both the name and the path check
  // below.
  static constexpr bool kProperties = K == GraphSelectorKind::Properties;
  static constexpr std::string_view kName = kProperties ? "properties" : "keys";
  std::string_view name() const noexcept override { return kName; }
  HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext& ctx,
                                     const std::optional<std::string>& alias) const override {
    if (args.size() != 1) return failure<ReturnItem>(std::string(kName) + "() expects exactly 1 argument");
    const std::string* var = var_name(args[0]);
    if (var == nullptr) return declined_item();
    const auto kind = var_kind_of(ctx.node_vars, ctx.edge_vars, *var);
    if (!kind) {
      // Only properties() rejects a path variable here; keys() of a path is declined and meets its
      // answer in the ordinary lowering.
      if (kProperties && ctx.path_vars.contains(*var)) {
        return failure<ReturnItem>("properties() requires a graph variable, got '" + *var + "'");
      }
      return declined_item();
    }
    // The typename and template keywords are required because KindVar depends on K. The selector
    // records whether the variable is a node or an edge along with its name.
    IRExpr expr = IRExpr::Graph{typename GraphSelector::template KindVar<K>{*kind, *var}};
    return item(ReturnItem::Scalar{std::move(expr), alias_or(alias, kName), AggPhase::PreAgg});
  }
};

// ---- aggregates -------------------------------------------------------------------------

class CountAggregate final : public CypherAggregate {
 public:
  std::string_view name() const noexcept override { return "count"; }
  types::Expected<AggItem, std::string> lower_aggregate(const CallArgs& args, bool distinct,
                                                        const std::optional<std::string>& alias,
                                                        const FunctionCallContext& ctx) const override {
    // No argument is valid here, unlike for the other aggregates, and means the same as a star.
    if (args.size() > 1) return unexpected(std::string("count() expects 0 or 1 argument"));
    std::optional<AggArg> arg;
    if (args.empty()) {
      arg = AggArg::Star{};
    } else if (const std::string* var = var_name(args[0])) {
      // A star can also arrive as a variable named "*", so count(*) and count() end in the same
      // item. Any other variable leaves arg empty and is lowered below.
      if (*var == "*") arg = AggArg::Star{};
    }
    // An empty arg implies that there is exactly one argument, as the call without arguments has
    // set Star already, so args[0] can be read.
    if (!arg) {
      auto lowered = lower_agg_arg(args[0], ctx);  // a path variable gives Path
      if (!lowered) return unexpected(std::move(lowered.error()));
      arg = std::move(lowered->first);
    }
    // The label that comes with the lowered argument is not used: the default column is "count"
    // whatever is counted.
    return AggItem{AggKind::Count, std::move(*arg), std::nullopt, distinct, alias_or(alias, "count")};
  }
};

// sum, avg, min, max and collect: one argument; default alias name_label.
class SimpleAggregate final : public CypherAggregate {
 public:
  constexpr SimpleAggregate(std::string_view name, AggKind kind) : name_(name), kind_(kind) {}
  std::string_view name() const noexcept override { return name_; }
  types::Expected<AggItem, std::string> lower_aggregate(const CallArgs& args, bool distinct,
                                                        const std::optional<std::string>& alias,
                                                        const FunctionCallContext& ctx) const override {
    const std::string display(name_);
    if (args.size() != 1) return unexpected(display + "() expects 1 argument");
    auto lowered = lower_agg_arg(args[0], ctx);
    if (!lowered) return unexpected(std::move(lowered.error()));
    // Binds by reference into lowered, so the move below takes the argument out of it without a
    // copy, while the label remains readable.
    auto& [arg, label] = *lowered;
    // With the label "age" and no alias, sum gives the column "sum_age". DISTINCT is passed on
    // unchanged.
    return AggItem{kind_, std::move(arg), std::nullopt, distinct, alias ? *alias : display + "_" + label};
  }

 private:
  std::string_view name_;
  AggKind kind_;
};

// Leaves the checks and the lowering to lower_percentile_arg, passing the name along with the
// kind; the two percentile functions differ in nothing else here.
class PercentileAggregate final : public CypherAggregate {
 public:
  constexpr PercentileAggregate(std::string_view name, AggKind kind) : name_(name), kind_(kind) {}
  std::string_view name() const noexcept override { return name_; }
  types::Expected<AggItem, std::string> lower_aggregate(const CallArgs& args, bool distinct,
                                                        const std::optional<std::string>& alias,
                                                        const FunctionCallContext& ctx) const override {
    return lower_percentile_arg(kind_, name_, args, distinct, alias, ctx);
  }

 private:
  std::string_view name_;
  AggKind kind_;
};

// A placeholder for bounds that are not read; it works only together with an empty message. With a
// message, zero would be a real bound.
constexpr std::size_t kNoCheck = 0;

}  // namespace

// The entries are function-local statics, built on the first call and alive until the program
// ends, so the returned pointers stay valid and are the same on each call. The caller does not own
// them. A new function needs both its static object and its address in the returned list; without
// the latter it is not handed out.
std::vector<const CypherFunction*> builtin_scalar_functions() {
  static const IdFunction id;
  static const TypeFunction type;
  static const LengthFunction length;
  static const PathListFunction<ReturnItemKind::PathNodes> nodes;
  static const PathListFunction<ReturnItemKind::PathRels> relationships;
  static const CoalesceFunction coalesce;
  // Entries with an empty message make the name known without checking the count, so a wrong count
  // is left to the ordinary lowering.
  static const CountedFunction ceil("ceil", kNoCheck, kNoCheck, "");
  static const CountedFunction round("round", kNoCheck, kNoCheck, "");
  static const CountedFunction to_integer("toInteger", kNoCheck, kNoCheck, "");
  static const CountedFunction to_float("toFloat", kNoCheck, kNoCheck, "");
  static const CountedFunction to_boolean("toBoolean", kNoCheck, kNoCheck, "");
  static const CountedFunction to_string("toString", kNoCheck, kNoCheck, "");
  static const CountedFunction lower("lower", kNoCheck, kNoCheck, "");
  static const CountedFunction trim("trim", kNoCheck, kNoCheck, "");
  static const CountedFunction substring("substring", 2, 3, "substring() expects 2 or 3 arguments");
  static const CountedFunction rand("rand", kNoCheck, kNoCheck, "");
  static const CountedFunction sqrt("sqrt", 1, 1, "sqrt() expects exactly 1 argument");
  static const CountedFunction cosine("vector.similarity.cosine", 2, 2,
                                      "vector.similarity.cosine() expects exactly 2 arguments");
  static const CountedFunction head("head", 1, 1, "head() expects exactly 1 argument");
  static const CountedFunction last("last", 1, 1, "last() expects exactly 1 argument");
  static const CountedFunction tail("tail", 1, 1, "tail() expects exactly 1 argument");
  static const CountedFunction reverse("reverse", 1, 1, "reverse() expects exactly 1 argument");
  static const LabelsFunction labels;
  static const EntityMapFunction<GraphSelectorKind::Properties> properties;
  static const EntityMapFunction<GraphSelectorKind::Keys> keys;
  return {&id,     &type,  &length,    &nodes, &relationships, &coalesce, &ceil,   &round, &to_integer,
          &to_float, &to_boolean, &to_string, &lower, &trim, &substring, &rand, &sqrt, &cosine,
          &head,   &last,  &tail,      &reverse, &labels, &properties, &keys};
}

// The same lifetime and ownership hold as for the scalar entries. Name and kind are given side by
// side and nothing compares them, so a mismatched pair would compile and compute the wrong
// aggregate.
std::vector<const CypherAggregate*> builtin_aggregates() {
  static const CountAggregate count;
  static const SimpleAggregate sum("sum", AggKind::Sum);
  static const SimpleAggregate avg("avg", AggKind::Avg);
  static const SimpleAggregate min("min", AggKind::Min);
  static const SimpleAggregate max("max", AggKind::Max);
  static const SimpleAggregate collect("collect", AggKind::Collect);
  static const PercentileAggregate percentile_disc("percentileDisc", AggKind::PercentileDisc);
  static const PercentileAggregate percentile_cont("percentileCont", AggKind::PercentileCont);
  return {&count, &sum, &avg, &min, &max, &collect, &percentile_disc, &percentile_cont};
}

}  // namespace zarn::engine::ir
