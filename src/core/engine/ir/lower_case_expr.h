#pragma once
// CASE lowering shared by the expression lowerers of every clause context:
// they differ only in how they lower the operands.

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/ir_expr.h"
#include "ql/ast/syntax_tree.h"
#include "types/overload.h"

namespace zarn::engine::ir {

// `lower` maps a syntax-tree expression to an IRExpr (and throws as the
// calling lowerer does).
template <typename Lower>
IRExpr lower_case_expr(const ql::CaseExpr& case_expr, Lower&& lower) {
  const auto arms_of = [&lower](const std::vector<ql::When>& whens) {
    std::vector<std::pair<Box<IRExpr>, Box<IRExpr>>> arms;
    arms.reserve(whens.size());
    for (const auto& when : whens) {
      IRExpr condition = lower(*when.predicate_or_value);
      arms.emplace_back(std::move(condition), lower(*when.result));
    }
    return arms;
  };
  return std::visit(types::Overload{
                        [&](const ql::SCase& c) -> IRExpr {
                          std::optional<Box<IRExpr>> test(lower(*c.test));
                          auto arms = arms_of(c.when);
                          return IRExpr::Case{std::move(test), std::move(arms), lower(*c.else_)};
                        },
                        [&](const ql::GCase& c) -> IRExpr {
                          auto arms = arms_of(c.when);
                          return IRExpr::Case{std::nullopt, std::move(arms), lower(*c.else_)};
                        },
                    },
                    case_expr);
}

}  // namespace zarn::engine::ir
