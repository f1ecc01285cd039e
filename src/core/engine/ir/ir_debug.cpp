#include "core/engine/ir/ir_debug.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "core/engine/ir/property_value_debug.h"
#include "ql/ast/debug_text.h"
#include "ql/lexer/unicode_classes.h"

namespace zarn::engine::ir {

namespace {

// Characters that stand in the text as they are: printable ones, other than
// those that extend a grapheme cluster (a combining mark would join the
// quote or the previous character).
bool prints_as_is(char32_t c) {
  // Space is itself a space separator, so without this early return the switch below would have it
  // escaped.
  if (c == U' ') return true;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_code_point_escape(std::string& out, std::uint32_t c) {
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
  out += escaped;
}

}  // namespace

void append_ir_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t length = ql::decode_utf8(text, pos, c);
    if (length == 0) {  // not UTF-8: show the byte
      append_code_point_escape(out, static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (prints_as_is(c)) {
          out.append(text.substr(pos, length));
        } else {
          append_code_point_escape(out, static_cast<std::uint32_t>(c));
        }
    }
    pos += length;
  }
  out += '"';
}

namespace detail {

void IrDebugWriter::write(const std::string& text) { append_ir_quoted(out_, text); }
void IrDebugWriter::write(std::int64_t value) { out_ += std::to_string(value); }
void IrDebugWriter::write(std::uint64_t value) { out_ += std::to_string(value); }
void IrDebugWriter::write(bool value) { out_ += value ? "true" : "false"; }
void IrDebugWriter::write(const ql::PrimV& value) { out_ += ql::debug_prim_v(value); }
void IrDebugWriter::write(const types::PropertyValue& value) {
  append_property_value_debug(out_, value);
}
void IrDebugWriter::write(const ql::Clause& clause) { out_ += ql::debug_clause(clause); }

}  // namespace detail

}  // namespace zarn::engine::ir
