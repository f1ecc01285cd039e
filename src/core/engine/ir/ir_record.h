#pragma once
// The shape every IR record and variant alternative declares, so that one
// generic writer renders all of them (ir_debug.h):
//   kName     the name the debug text shows;
//   kFields   field names of a record ("Name { a: .., b: .. }"), or none for a
//             positional payload ("Name(.., ..)") or no payload ("Name");
//   members() the payload, in declaration order, as a tuple of references.
// Variant wrappers (IRExprT, WhereIRT, ...) hold `node`, a std::variant of
// such alternatives, in the fixed variant order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::engine::ir {

template <std::size_t N>
using FieldNames = std::array<std::string_view, N>;
inline constexpr FieldNames<0> kPositional{};

// The slot of a resolved variable: its index in the block's list of
// variables of its kind.
using Slot = std::int64_t;

// The two forms of a variable reference: by name (what lowering builds) and
// by slot (what the stages read).
using SymbolicVar = std::string;
using ResolvedVar = Slot;

// Deepest IR tree that lowering builds and the IR walks accept. Every walk
// over an IR tree recurses once per level, so this bounds the stack they use.
inline constexpr std::size_t kMaxIrDepth = 2000;

}  // namespace zarn::engine::ir
