#pragma once
// Collision-free aliases of the read path's property and aggregate joins:
// prefix, the sanitised name, "_" and a fixed hash of the name. The hash keeps
// two names that sanitise alike ("a b", "a_b") apart; the sanitised part keeps
// the SQL readable. The text depends only on prefix and name, so every emitter
// naming the same item writes the same alias.

#include <string>
#include <string_view>

namespace zarn::sql {

// "<prefix><sanitised>_<hash>": sanitised replaces every character other than
// an ASCII letter or digit by "_" and gets a leading "_" when it is empty or
// starts with a digit; hash is SipHash-1-3 with both keys zero over the name's
// bytes followed by one 0xFF byte, in lower-case hex without leading zeros.
std::string hashed_alias(std::string_view prefix, std::string_view name);

std::string np_hashed_alias(std::string_view name);   // node_property join of a projection
std::string ep_hashed_alias(std::string_view name);   // edge_property join of a projection
std::string agg_hashed_alias(std::string_view name);  // property join of an aggregate argument

}  // namespace zarn::sql
