#include "ql/analyzer/list_literal_analysis.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ql/analyzer/expression_analysis.h"
#include "ql/ast/parse_construction.h"

namespace zarn::ql {

namespace {

// The values of the items read so far while all are constants of one scalar
// kind; the typed list's vector, or none before the first item.
class ListConstantRun {
 public:
  // Takes the item's value when it continues the run.
  bool add(Expression& item) {
    auto* prim = std::get_if<PrimV>(&item.node);
    if (prim == nullptr) return false;
    return std::visit(
        [this](auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                        std::is_same_v<T, std::string>) {
            if (std::holds_alternative<std::monostate>(values_)) values_ = std::vector<T>{};
            auto* run = std::get_if<std::vector<T>>(&values_);
            if (run == nullptr) return false;
            run->push_back(std::move(value));
            return true;
          } else {
            return false;
          }
        },
        *prim);
  }

  // The run as one constant; an empty list when nothing was added.
  Expression constant() && {
    return std::visit(
        [](auto& values) -> Expression {
          using T = std::decay_t<decltype(values)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return ListV{};
          } else {
            return Expression(PrimV(std::move(values)));
          }
        },
        values_);
  }

  // The run as the constants it was read from, one per item.
  std::vector<Expression> items() && {
    std::vector<Expression> out;
    std::visit(
        [&out](auto& values) {
          using T = std::decay_t<decltype(values)>;
          if constexpr (!std::is_same_v<T, std::monostate>) {
            out.reserve(values.size());
            for (auto&& value : values) out.emplace_back(PrimV(typename T::value_type(std::move(value))));
          }
        },
        values_);
    return out;
  }

 private:
  std::variant<std::monostate, std::vector<bool>, std::vector<std::int64_t>, std::vector<double>,
               std::vector<std::string>>
      values_;
};

Analysis<Expression> analyze_list_item(AnalysisContext& ctx, const ParseListItem& item) {
  if (const auto* node = std::get_if<SharedBox<ParseExpr>>(&item)) return analyze_expression_value(ctx, **node);
  return analyze_expression_value(ctx, list_item_expression(item));
}

}  // namespace

Analysis<Expression> analyze_list_literal(AnalysisContext& ctx, const ParseListLiteral& list) {
  ListConstantRun run;
  std::vector<Expression> items;  // once the run has ended
  bool folding = true;
  for (const ParseListItem& item : list.items) {
    ZARN_ANALYZE(analyzed, analyze_list_item(ctx, item));
    if (folding) {
      if (run.add(analyzed)) continue;
      items = std::move(run).items();
      items.reserve(list.items.size());
      folding = false;
    }
    items.push_back(std::move(analyzed));
  }
  if (folding) return std::move(run).constant();
  return Expression(ListV{std::move(items)});
}

}  // namespace zarn::ql
