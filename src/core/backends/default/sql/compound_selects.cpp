/*
 * Joins SELECT texts by position into compound statements, starting a new one after every 500, so
 * 1200 selects give groups of 500, 500 and 200.
 */
#include "core/backends/default/sql/compound_selects.h"

#include <algorithm>

namespace zarn::sql {

std::vector<std::string> union_all_groups(const std::vector<std::string>& selects) {
  constexpr std::size_t kMaxCompoundTerms = 500;
  std::vector<std::string> groups;
  for (std::size_t at = 0; at < selects.size(); at += kMaxCompoundTerms) {
    std::string group;
    for (std::size_t i = at; i < std::min(selects.size(), at + kMaxCompoundTerms); ++i) {
      group += (i == at ? "" : "\nUNION ALL\n") + selects[i];
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace zarn::sql
