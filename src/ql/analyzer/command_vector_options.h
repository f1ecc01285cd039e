#pragma once
// The OPTIONS of CREATE VECTOR INDEX resolved into the index record's
// fields, defaults filled in. Keys match ASCII-case-insensitively; entries
// of an "indexConfig" map count as if written right after it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/ast/statement.h"
#include "ql/parser/compliant/command_tree.h"

namespace zarn::ql {

// The entries in written order, each "indexConfig" map's entries (one level)
// right after it. Empty without OPTIONS.
std::vector<const ParseOptionEntry*> flatten_vector_options(const std::optional<ParseOptionMap>& options);

// The first entry whose key equals one of the aliases decides: its text, or
// nothing when its value is no text.
std::optional<std::string> find_text_option(const std::vector<const ParseOptionEntry*>& entries,
                                            std::initializer_list<std::string_view> aliases);
// As find_text_option, for an integer of 0 or more.
std::optional<std::int64_t> find_integer_option(const std::vector<const ParseOptionEntry*>& entries,
                                                std::initializer_list<std::string_view> aliases);

// Fills metric, scalar kind, engines, cache fields, embedder, dimensions and
// sidecar options of `index` from the options.
void resolve_vector_options(const std::optional<ParseOptionMap>& options, CreateVectorIndex& index);

}  // namespace zarn::ql
