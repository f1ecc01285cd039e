#pragma once
// Builds a visitor from lambdas: std::visit(Overload{[](A){}, [](B){}}, v).
// List every alternative; no catch-all, so a new alternative fails to compile
// where it is not handled.

namespace zarn::types {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace zarn::types
