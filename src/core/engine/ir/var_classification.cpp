/*
 * Builds and reads the tables that tie variable names to slots, kinds, aliases and positions. A
 * slot is an index into a name list, so the functions that fill a map take their numbers from list
 * positions. The lookups leave their tables unchanged and fall back to a default when a name is
 * absent.
 */
#include "core/engine/ir/var_classification.h"

#include <limits>

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {

std::optional<VarKind> var_kind_with_local_map(const std::unordered_map<std::string, VarKind>& local,
                                               const VarClassifier& outer, const std::string& name) {
  // A local entry shadows the outer classifier, which is called only when there is none; outer
  // must hold a callable, since calling an empty std::function throws.
  if (const auto it = local.find(name); it != local.end()) return it->second;
  return outer(name);
}

NameSlots index_named_vars(const std::vector<std::string>& names) {
  return index_named_vars_skip_anon(names, {});
}

NameSlots index_named_vars_skip_anon(const std::vector<std::string>& names,
                                     std::string_view anonymous_prefix) {
  NameSlots index;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty()) continue;
    // The emptiness test is needed because every string starts with an empty prefix, and
    // index_named_vars passes one to switch the filter off.
    if (!anonymous_prefix.empty() && name.starts_with(anonymous_prefix)) continue;
    // Assignment overwrites, so {a, "", a} maps a to 2; skipped entries still count towards the
    // position.
    index[name] = static_cast<Slot>(i);
  }
  return index;
}

void register_visible_var(NameSlots& index, std::vector<std::string>& names, const std::string& name) {
  if (name.empty() || !keeps_var_name(name) || index.contains(name)) return;
  // The slot must be read before the append, while the list's size is still the new name's
  // position.
  index.emplace(name, static_cast<Slot>(names.size()));
  names.push_back(name);
}

std::string alias_or_self(const std::unordered_map<std::string, std::string>& renames,
                          const std::string& name) {
  const auto it = renames.find(name);
  return it == renames.end() ? name : it->second;
}

void collect_id_column_vars(const std::vector<std::string>& columns, NameSet& vars) {
  constexpr std::string_view kSuffix = "__id";
  for (const std::string& column : columns) {
    // The strict comparison leaves out a column named just "__id", which would yield an empty
    // variable; "n__id" yields n.
    if (column.size() > kSuffix.size() && column.ends_with(kSuffix)) {
      vars.insert(column.substr(0, column.size() - kSuffix.size()));
    }
  }
}

std::uint64_t lookup_alias_index(const std::unordered_map<std::string, std::uint64_t>& positions,
                                 const ReturnItem& item) {
  const auto it = positions.find(projection_alias(item));
  return it == positions.end() ? std::numeric_limits<std::uint64_t>::max() : it->second;
}

void grow_name_list(std::vector<std::string>& names, std::size_t index) {
  // Grows but never shrinks: index 3 on a list of two gives four entries. The index must be below
  // the largest size_t, or index + 1 wraps to 0 and the list is emptied.
  if (names.size() <= index) names.resize(index + 1);
}

}  // namespace zarn::engine::ir
