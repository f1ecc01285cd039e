#pragma once
// Errors of the storage codec (decoding and encoding) and of the layers on top
// of it (rendering, sort keys). Each error's message() is the text users see;
// the texts are part of the system's contract.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace zarn::types {

// A failure to read a stored cell as a property value.
struct CodecError {
  enum class Kind : std::uint8_t {
    EmptyInput,           // "empty input"
    UnknownTag,           // "unknown tag 0x{tag:02x}"
    InvalidUtf8,          // "invalid UTF-8"
    InvalidJson,          // "invalid JSON: {detail}"
    InvalidTemporal,      // "invalid temporal value: {detail}"
    InvalidSpatial,       // "invalid spatial value: {detail}"
    InvalidList,          // "invalid list value: {detail}"
    InvalidVector,        // "invalid vector value: {detail}"
    InvalidStorageClass,  // "invalid storage class: {detail}"
    UnexpectedTag,        // "unexpected tag 0x{tag:02x}, expected {detail}"
    Truncated,            // "truncated input"
    NonCanonical,         // "non-canonical encoding: {detail}"
  };

  Kind kind;
  std::string detail;    // message text, or what was expected for UnexpectedTag
  std::uint8_t tag = 0;  // the offending byte of UnknownTag and UnexpectedTag

  std::string message() const;
  friend bool operator==(const CodecError&, const CodecError&) = default;

  static CodecError empty_input() { return {Kind::EmptyInput, {}}; }
  static CodecError truncated() { return {Kind::Truncated, {}}; }
  static CodecError invalid_utf8() { return {Kind::InvalidUtf8, {}}; }
  static CodecError unexpected_tag(std::string expected, std::uint8_t actual) {
    return {Kind::UnexpectedTag, std::move(expected), actual};
  }
  static CodecError of(Kind kind, std::string detail) { return {kind, std::move(detail)}; }
};

// A failure to turn a property value into a stored cell.
struct EncodeError {
  enum class Kind : std::uint8_t {
    InvalidTemporal,    // "invalid temporal value: {detail}"
    InvalidSpatial,     // "invalid spatial value: {detail}"
    InvalidList,        // "invalid list value: {detail}"
    InvalidVector,      // "invalid vector value: {detail}"
    NonCanonicalValue,  // "non-canonical value: {detail}"
  };

  Kind kind;
  std::string detail;

  std::string message() const;
  friend bool operator==(const EncodeError&, const EncodeError&) = default;

  static EncodeError of(Kind kind, std::string detail) { return {kind, std::move(detail)}; }
};

// Rendering refused a value that has no text form: "non-canonical value: {detail}".
struct NonCanonicalText {
  std::string detail;
  friend bool operator==(const NonCanonicalText&, const NonCanonicalText&) = default;
};

// A JSON payload that could not be read; shown as the reader's own message.
struct JsonReadError {
  std::string text;
  friend bool operator==(const JsonReadError&, const JsonReadError&) = default;
};

// Bytes that are not UTF-8; shown as the UTF-8 checker's message.
struct Utf8ReadError {
  std::string text;
  friend bool operator==(const Utf8ReadError&, const Utf8ReadError&) = default;
};

// The failure of JSON or display rendering.
using RenderError = std::variant<CodecError, EncodeError, NonCanonicalText>;

// The failure of a cell-level operation (sort keys, SQL function bodies).
using ValueCodecError = std::variant<CodecError, EncodeError, JsonReadError, Utf8ReadError>;

std::string message(const RenderError& error);
std::string message(const ValueCodecError& error);

// "non-finite floats are not canonical": shared by every path that refuses NaN or an infinity.
inline constexpr const char* kNonFiniteFloat = "non-finite floats are not canonical";
// The same as the message of a value that has no stored or text form.
inline constexpr const char* kNonFiniteValue = "non-canonical value: non-finite floats are not canonical";

}  // namespace zarn::types
