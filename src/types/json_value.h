#pragma once
// A parsed JSON document. Numbers that fit a signed 64-bit integer stay
// integers; larger non-negative integers are kept unsigned; every other number
// is a double ("-0" included; one beyond the double range is an infinity). Object members are kept sorted by key in byte
// order, one per key: a key given twice keeps its last value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "types/expected.h"

namespace zarn::types {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;

struct JsonObject {
  std::vector<JsonMember> members;  // ascending unique keys

  const JsonValue* find(std::string_view key) const;
};

struct JsonValue {
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray,
               JsonObject>
      data;
};

// One object member. A struct rather than a pair so the recursive types stay
// valid while JsonValue is still incomplete.
struct JsonMember {
  JsonMember(std::string key, JsonValue value) : first(std::move(key)), second(std::move(value)) {}

  std::string first;
  JsonValue second;
};

// How an integer written without fraction or exponent but beyond both 64-bit
// forms reads: as a double, or refused with "JSON integer does not fit Cypher
// INTEGER" (host values, where an integer must stay exact).
enum class WideJsonIntegers { AsFloat, Refuse };

// Strict parse of one JSON document: UTF-8 checked, nothing but whitespace
// after it, nesting bounded by kMaxValueNesting. The error is the reader's
// message.
Expected<JsonValue, std::string> parse_json(std::string_view text,
                                            WideJsonIntegers wide = WideJsonIntegers::AsFloat);

// The "__zarn$type" marker text and the integer "identity" of a JSON object
// as parse_json would read them (the last of repeated keys), found without
// building the document. Nothing when the text is no object, either member
// is missing or of another type, or the text is not read cleanly: the
// caller then parses it whole.
struct MarkedIdentity {
  std::string marker;
  std::int64_t identity;
};
std::optional<MarkedIdentity> read_marked_identity(std::string_view text);

// How write_json writes a double that is not finite: it fails (the JSON
// writer); writes null (JSON handed to the host, which has no such numbers);
// or, inside the JSON of a running query, writes an infinity as a number
// beyond the double range (9e999, which reads back as the infinity here and
// in SQLite) and NaN, which JSON cannot hold, as kNanJsonText.
enum class NonFiniteJson { Fail, Null, Overflow };

// The marker that tells entity kinds, temporal values and NaN apart inside
// JSON documents. It never reaches the host.
inline constexpr std::string_view kTypeMarkerKey = "__zarn$type";

// NaN inside the JSON of a running query: a marked object, which parse_json
// reads back as NaN (SQLite's JSON functions would turn a bare NaN into null).
inline constexpr std::string_view kNanJsonText = R"({"__zarn$type":"nan"})";

// Compact text: no whitespace, members in key order, integers in decimal,
// doubles and strings in the JSON writer's forms. Fails only for a
// non-finite double under NonFiniteJson::Fail.
bool write_json(std::string& out, const JsonValue& value, NonFiniteJson non_finite = NonFiniteJson::Fail);

// The text of a non-finite double inside the JSON of a running query:
// "9e999", "-9e999", or kNanJsonText.
std::string_view non_finite_json_number(double value);

// The JSON writer's string form: quote and backslash escaped, \b \t \n \f \r,
// other control characters as \u00xx (lower-case hex), everything else as is.
void append_json_writer_string(std::string& out, std::string_view text);

}  // namespace zarn::types
