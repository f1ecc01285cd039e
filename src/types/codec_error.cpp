/*
 * Builds the text users see for errors of the codec layers. CodecError and EncodeError switch on
 * their kind and join a fixed phrase with the stored detail or tag. The free message() functions
 * visit a variant and reach the same code through MessageOf, so an error reads alike alone or
 * inside a variant.
 */
#include "types/codec_error.h"

#include <fmt/format.h>

namespace zarn::types {

std::string CodecError::message() const {
  switch (kind) {
    case Kind::EmptyInput: return "empty input";
    // The byte is padded to two hex digits, so tag 5 reads 0x05.
    case Kind::UnknownTag: return fmt::format("unknown tag 0x{:02x}", tag);
    case Kind::InvalidUtf8: return "invalid UTF-8";
    case Kind::InvalidJson: return "invalid JSON: " + detail;
    case Kind::InvalidTemporal: return "invalid temporal value: " + detail;
    case Kind::InvalidSpatial: return "invalid spatial value: " + detail;
    case Kind::InvalidList: return "invalid list value: " + detail;
    case Kind::InvalidVector: return "invalid vector value: " + detail;
    case Kind::InvalidStorageClass: return "invalid storage class: " + detail;
    case Kind::UnexpectedTag: return fmt::format("unexpected tag 0x{:02x}, expected {}", tag, detail);
    case Kind::Truncated: return "truncated input";
    case Kind::NonCanonical: return "non-canonical encoding: " + detail;
  }
  // Every enumerator returns inside the switch, so only a kind outside the enum gets here.
  return detail;
}

std::string EncodeError::message() const {
  switch (kind) {
    case Kind::InvalidTemporal: return "invalid temporal value: " + detail;
    case Kind::InvalidSpatial: return "invalid spatial value: " + detail;
    case Kind::InvalidList: return "invalid list value: " + detail;
    case Kind::InvalidVector: return "invalid vector value: " + detail;
    case Kind::NonCanonicalValue: return "non-canonical value: " + detail;
  }
  return detail;
}

namespace {
// One overload per alternative of both variants. std::visit needs them all, so a new alternative
// without its overload fails to compile.
struct MessageOf {
  std::string operator()(const CodecError& e) const { return e.message(); }
  std::string operator()(const EncodeError& e) const { return e.message(); }
  std::string operator()(const NonCanonicalText& e) const { return "non-canonical value: " + e.detail; }
  std::string operator()(const JsonReadError& e) const { return e.text; }
  std::string operator()(const Utf8ReadError& e) const { return e.text; }
};
}  // namespace

std::string message(const RenderError& error) { return std::visit(MessageOf{}, error); }
std::string message(const ValueCodecError& error) { return std::visit(MessageOf{}, error); }

}  // namespace zarn::types
