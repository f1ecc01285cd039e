/*
 * Turns a thrown exception into its message and compares parameter values by content, so tests can
 * check both with plain expectations. The comparison first requires both values to hold the same
 * kind of data, then descends through lists, maps and row batches until it reaches scalars.
 * Batches hold values and values may hold batches, so the two comparison functions call each
 * other.
 */
#pragma once
// Helpers shared by the tests of query parameter values: the message of a
// failure and a structural comparison of two values.

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "core/query_params.h"

namespace zarn::testing_support {

inline std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// Declared early because same_batch calls it before its definition.
inline bool same(const ParamValue& a, const ParamValue& b);

inline bool same_batch(const RowBatch& a, const RowBatch& b) {
  if (a.columns != b.columns || a.rows.size() != b.rows.size()) return false;
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    if (a.rows[r].size() != b.rows[r].size()) return false;
    for (std::size_t c = 0; c < a.rows[r].size(); ++c) {
      const auto& x = a.rows[r][c];
      const auto& y = b.rows[r][c];
      // Two absent cells are equal and one absent cell is a difference; values are dereferenced
      // only when both are present.
      if (x.has_value() != y.has_value() || (x && !same(*x, *y))) return false;
    }
  }
  return true;
}

inline bool same(const ParamValue& a, const ParamValue& b) {
  // Equal indexes are what make each std::get on b below valid.
  if (a.data.index() != b.data.index()) return false;
  if (const auto* l = std::get_if<std::vector<ParamValue>>(&a.data)) {
    const auto& r = std::get<std::vector<ParamValue>>(b.data);
    return l->size() == r.size() && std::equal(l->begin(), l->end(), r.begin(), same);
  }
  if (const auto* m = std::get_if<ParamMap>(&a.data)) {
    const auto& n = std::get<ParamMap>(b.data);
    return m->size() == n.size() && std::equal(m->begin(), m->end(), n.begin(), [](const auto& x, const auto& y) {
             return x.first == y.first && same(x.second, y.second);
           });
  }
  // Batches are compared by content, not by pointer, so both pointers must be non-null.
  if (const auto* batch = std::get_if<std::shared_ptr<const RowBatch>>(&a.data))
    return same_batch(**batch, *std::get<std::shared_ptr<const RowBatch>>(b.data));
  // Doubles use ==, so NaN never equals itself. A kind not listed here compares as different.
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return true;
        else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                           std::is_same_v<T, double> || std::is_same_v<T, std::string>)
          return x == std::get<T>(b.data);
        else return false;
      },
      a.data);
}


}  // namespace zarn::testing_support
