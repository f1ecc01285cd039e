#pragma once
// The one-line debug text of every IR value, which messages embed:
//   Binary(Eq, Var("a"), Const(IntV(1)))
//   Graph(Prop { kind: Node, var: "n", key: "age" })
// A variant without payload renders as its name, a positional payload in
// parentheses, a record as Name { field: value, ... } in field order; texts
// quoted with escapes, integers in decimal, lists in brackets, pairs in
// parentheses, optional parts as None or Some(...), boxes leave no trace.
// Literals and stored values render by their own debug forms. Never fails;
// a tree deeper than kMaxIrDepth (which lowering never builds) is cut off
// with "...".

#include <concepts>
#include <string>
#include <tuple>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/ir_projection.h"

namespace zarn::engine::ir {

namespace detail {

template <class T>
concept IrRecord = requires(const T& t) {
  T::kName;
  T::kFields;
  t.members();
};
template <class T>
concept IrVariant = requires(const T& t) { t.node.index(); };

class IrDebugWriter {
 public:
  void write(const std::string& text);
  void write(std::int64_t value);
  void write(std::uint64_t value);
  void write(bool value);
  void write(const ql::PrimV& value);
  void write(const types::PropertyValue& value);
  void write(const ql::Clause& clause);

  template <class E>
    requires std::is_enum_v<E>
  void write(E value) {
    out_ += ir_name(value);
  }
  template <class T>
  void write(const Box<T>& boxed) {
    write(*boxed);
  }
  template <class T>
  void write(const std::optional<T>& value) {
    if (!value) {
      out_ += "None";
      return;
    }
    out_ += "Some(";
    write(*value);
    out_ += ')';
  }
  template <class T>
  void write(const std::vector<T>& items) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ", ";
      write(items[i]);
    }
    out_ += ']';
  }
  template <class A, class B>
  void write(const std::pair<A, B>& pair) {
    out_ += '(';
    write(pair.first);
    out_ += ", ";
    write(pair.second);
    out_ += ')';
  }
  template <IrVariant T>
  void write(const T& value) {
    if (depth_ >= kMaxIrDepth) {
      out_ += "...";
      return;
    }
    ++depth_;
    std::visit([&](const auto& alternative) { write(alternative); }, value.node);
    --depth_;
  }
  template <IrRecord T>
  void write(const T& record) {
    out_ += T::kName;
    const auto members = record.members();
    constexpr std::size_t kCount = std::tuple_size_v<decltype(members)>;
    if constexpr (kCount == 0) {
      return;
    } else if constexpr (T::kFields.size() == 0) {
      out_ += '(';
      write_members(members, std::make_index_sequence<kCount>{}, nullptr);
      out_ += ')';
    } else {
      static_assert(T::kFields.size() == kCount);
      out_ += " { ";
      write_members(members, std::make_index_sequence<kCount>{}, T::kFields.data());
      out_ += " }";
    }
  }

  std::string take() { return std::move(out_); }

 private:
  // names: the field names of a record, or null for a positional payload.
  template <class Tuple, std::size_t... I>
  void write_members(const Tuple& members, std::index_sequence<I...>,
                     const std::string_view* names) {
    const auto one = [&](std::size_t i, const auto& member) {
      if (i > 0) out_ += ", ";
      if (names != nullptr) {
        out_ += names[i];
        out_ += ": ";
      }
      write(member);
    };
    (one(I, std::get<I>(members)), ...);
  }

  std::string out_;
  std::size_t depth_ = 0;
};

}  // namespace detail

template <class T>
std::string debug_text(const T& value) {
  detail::IrDebugWriter writer;
  writer.write(value);
  return writer.take();
}

}  // namespace zarn::engine::ir
