/*
 * Writes analysis types as readable text for debugging and tells whether a type carries a known
 * scalar value. The append functions all write to the end of one string passed by reference, the
 * type writer calling the atomic writer, which in turn calls the helpers for optional values and
 * quoted text. Lists and maps are written by their bare names, without anything about their
 * contents.
 */
#include "ql/analyzer/analysis_type.h"

#include <fmt/format.h>

#include "types/overload.h"

namespace zarn::ql {
namespace {

// Only quotes and backslashes are escaped, so a"b becomes "a\"b"; a line break goes out unchanged.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// write is called only when a value is present, so the callers' lambdas need not handle an absent
// one.
template <class T, class Fn>
void append_optional(std::string& out, const std::optional<T>& value, Fn&& write) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  write(*value);
  out += ')';
}

void append_atomic(std::string& out, const AtomicType& atomic) {
  // Each alternative has its own handler and there is no catch-all, so a new atomic type does not
  // compile until it is handled here.
  std::visit(types::Overload{
                 [&](const IntegerType& t) {
                   out += "Integer(";
                   append_optional(out, t.value, [&](std::int64_t v) { out += fmt::format("{}", v); });
                   out += ')';
                 },
                 [&](const RealType& t) {
                   out += "Real(";
                   // The value carries a Real tag of its own inside the Some: 1.5 gives
                   // Real(Some(Real(1.5))), whereas the integer 5 gives Integer(Some(5)).
                   append_optional(out, t.value, [&](double v) { out += fmt::format("Real({})", v); });
                   out += ')';
                 },
                 [&](const StringType& t) {
                   out += "String(";
                   append_optional(out, t.value, [&](const std::string& v) { append_quoted(out, v); });
                   out += ')';
                 },
                 [&](const BoolType& t) {
                   out += "Bool(";
                   append_optional(out, t.value, [&](bool v) { out += v ? "true" : "false"; });
                   out += ')';
                 },
                 [&](const NullType&) { out += "Null"; },
             },
             atomic);
}

void append_type(std::string& out, const AnalysisType& t) {
  std::visit(types::Overload{
                 [&](const AtomicType& a) {
                   // The wrapper shows which variant level a type came from: an integer known to
                   // be 5 reads Atomic(Integer(Some(5))), an unknown one Atomic(Integer(None)).
                   out += "Atomic(";
                   append_atomic(out, a);
                   out += ')';
                 },
                 [&](const NodeType&) { out += "Node"; },
                 [&](const EdgeType&) { out += "Edge"; },
                 [&](const PathType&) { out += "Path"; },
                 [&](const DynVarType&) { out += "Dyn"; },
                 [&](const ListType&) { out += "List"; },
                 [&](const MapType&) { out += "Map"; },
                 [&](const VarType& v) {
                   out += "Var(";
                   append_quoted(out, v.name);
                   out += ')';
                 },
                 [&](const VoidType&) { out += "Void"; },
             },
             t);
}

}  // namespace

std::string debug_analysis_type(const AnalysisType& t) {
  std::string out;
  append_type(out, t);
  return out;
}

std::string debug_analysis_types(const std::vector<AnalysisType>& types) {
  std::string out = "[";
  for (std::size_t i = 0; i < types.size(); ++i) {
    // The separator goes before every element but the first, so no trailing comma arises and an
    // empty vector gives "[]".
    if (i > 0) out += ", ";
    append_type(out, types[i]);
  }
  out += ']';
  return out;
}

// True for an integer known to be 5, false for an integer of unknown value and for types that are
// not atomic.
bool is_known_scalar(const AnalysisType& t) noexcept {
  const auto* atomic = std::get_if<AtomicType>(&t);
  if (atomic == nullptr) return false;
  // For NullType the exact non-template handler wins over the generic one, so null never counts as
  // a known scalar.
  return std::visit(types::Overload{[](const NullType&) { return false; },
                                    [](const auto& scalar) { return scalar.value.has_value(); }},
                    *atomic);
}

}  // namespace zarn::ql
