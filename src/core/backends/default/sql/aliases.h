#pragma once
// Names of generated property and aggregate columns. The leading "a" makes
// every alias start with a letter whatever the name starts with.

#include <string>
#include <string_view>

namespace zarn::sql {

// "a" followed by the name with every character other than an ASCII letter,
// digit or "_" replaced by one "_" (one per character, however many bytes it
// takes): "é-x" -> "a__x".
std::string sanitize_alias(std::string_view name);

std::string node_prop_alias(std::string_view key);  // "np_" + sanitize_alias(key)
std::string edge_prop_alias(std::string_view key);  // "ep_" + sanitize_alias(key)
std::string agg_alias(std::string_view name);       // "agg_" + sanitize_alias(name)

}  // namespace zarn::sql
