/*
 * Turns JSON text into an owned JsonValue tree and writes such a tree back as compact text.
 * parse_json wraps the text in an array and hands its one element to read_value, which recurses
 * through read_array and read_object and leaves numbers to read_number. The on-demand reader moves
 * forward through a padded copy of the text, so each value is taken in document order and strings
 * are copied out before the buffers are used again. read_marked_identity walks only the top level
 * of an object for two members, under the same number rules. write_json relies on the key order
 * that read_object sets up.
 */
#include "types/json_value.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "types/float_text.h"
#include "types/json_string.h"
#include "types/overload.h"
#include "types/value_limits.h"

namespace zarn::types {

namespace od = simdjson::ondemand;

// Binary search, so members must already be in ascending byte order. The pointer refers into
// members and is good only until that vector changes or goes away.
const JsonValue* JsonObject::find(std::string_view key) const {
  const auto it = std::lower_bound(members.begin(), members.end(), key,
                                   [](const JsonMember& m, std::string_view k) { return m.first < k; });
  // lower_bound gives the first key not less than the wanted one, which may be a different key:
  // looking for "b" among "a" and "c" lands on "c" and yields null.
  return it != members.end() && it->first == key ? &it->second : nullptr;
}

namespace {

using Parsed = Expected<JsonValue, std::string>;

// Texts up to 1 MiB (1048576 bytes) use the thread's kept buffers. Above that, parse_json takes
// local ones and read_marked_identity declines.
constexpr std::size_t kReusableJsonBytes = std::size_t{1} << 20;

std::string reader_message(simdjson::error_code code) { return simdjson::error_message(code); }

Parsed read_value(od::value& v, std::size_t depth, WideJsonIntegers wide);

// The length of the JSON number at the start of raw (0 when there is none):
// an optional '-', digits without a leading zero, an optional fraction and
// an optional exponent.
std::size_t json_number_length(std::string_view raw) {
  std::size_t i = raw.starts_with('-') ? 1 : 0;
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') ++i;
    return i - first;
  };
  // Taken after the sign, so the leading-zero test below looks at the first digit: "-01" is
  // refused just like "01", while "0" and "-0.5" pass.
  const std::size_t first = i;
  const std::size_t whole = digits();
  if (whole == 0 || (raw[first] == '0' && whole > 1)) return 0;
  if (i < raw.size() && raw[i] == '.') {
    ++i;
    // A point must be followed by a digit, so "1." has length 0 rather than 1.
    if (digits() == 0) return 0;
  }
  if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
    ++i;
    if (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i;
}

// Numbers the reader gives up on: integers too long for 64 bits and numbers
// beyond the double range. Nothing when raw is not one number.
std::optional<double> read_wide_number(std::string_view raw) {
  const std::size_t length = json_number_length(raw);
  // A raw token can carry the whitespace that follows it, so that much is allowed after the
  // number; anything else means raw is not one number.
  if (length == 0 || raw.substr(length).find_first_not_of(" \t\n\r") != std::string_view::npos) return std::nullopt;
  const std::string_view number = raw.substr(0, length);
  double d = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), d);
  // from_chars leaves d unchanged when the value is out of range, so the result is built here from
  // the text: "1e400" gives infinity and "-1e-400" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    // Too small a magnitude reads as zero, too large as infinity.
    const std::size_t e = number.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    const double magnitude = underflow ? 0.0 : HUGE_VAL;
    return number.starts_with('-') ? -magnitude : magnitude;
  }
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return d;
}

// A number token without fraction or exponent.
bool is_integer_token(std::string_view raw) {
  // Only the number at the start counts, so whitespace behind it in the raw token does no harm.
  // "12" qualifies; "12.0" and "1e3" do not.
  const std::size_t length = json_number_length(raw);
  return length != 0 && raw.substr(0, length).find_first_of(".eE") == std::string_view::npos;
}

// Tries the narrowest form first: signed, then unsigned, then double. 9223372036854775807 stays
// signed, 9223372036854775808 becomes unsigned, and 18446744073709551616 is either refused or read
// as a double, depending on wide.
Parsed read_number(od::value& v, WideJsonIntegers wide) {
  const std::string_view raw = v.raw_json_token();
  od::number_type type;
  // A number whose type can't be told is treated as a double, so the checks further down decide
  // between refusal, a value and an error.
  if (v.get_number_type().get(type)) type = od::number_type::floating_point_number;
  // Integers that overflow their type fail here and are read as doubles below.
  if (type == od::number_type::signed_integer) {
    std::int64_t i;
    if (!v.get_int64().get(i)) {
      if (i == 0 && raw.starts_with('-')) return JsonValue{-0.0};  // "-0" is a float
      return JsonValue{i};
    }
  } else if (type == od::number_type::unsigned_integer) {
    std::uint64_t u;
    if (!v.get_uint64().get(u)) return JsonValue{u};
  }
  // This must come after both integer attempts, since a token that fits has already returned.
  // Numbers such as 1e30 pass, because they are not written as integers.
  if (wide == WideJsonIntegers::Refuse && is_integer_token(raw))
    return unexpected(std::string("JSON integer does not fit Cypher INTEGER"));
  double d;
  if (auto e = v.get_double().get(d)) {
    // get_double also fails for well-formed numbers outside the double range. The raw text gets a
    // second reading, and the reader's own error is returned only if that fails too.
    const std::optional<double> outside = read_wide_number(raw);
    if (!outside) return unexpected(reader_message(e));
    d = *outside;
  }
  return JsonValue{d};
}

// Each element is read completely, nested content included, before the loop moves to the next, as
// the forward-only reader needs. The first error ends the walk and drops the items gathered so
// far.
Parsed read_array(od::value& v, std::size_t depth, WideJsonIntegers wide) {
  od::array array;
  if (auto e = v.get_array().get(array)) return unexpected(reader_message(e));
  JsonArray items;
  for (auto element : array) {
    od::value item;
    if (auto e = element.get(item)) return unexpected(reader_message(e));
    auto parsed = read_value(item, depth + 1, wide);
    if (!parsed) return parsed;
    items.push_back(std::move(*parsed));
  }
  return JsonValue{std::move(items)};
}

// Gathers the members in input order, sorts them and merges repeated keys, which gives the
// ascending unique keys that JsonObject::find needs.
Parsed read_object(od::value& v, std::size_t depth, WideJsonIntegers wide) {
  od::object object;
  if (auto e = v.get_object().get(object)) return unexpected(reader_message(e));
  std::vector<JsonMember> members;
  for (auto field : object) {
    std::string_view key;
    if (auto e = field.unescaped_key().get(key)) return unexpected(reader_message(e));
    std::string owned_key(key);  // the unescaped key lives in the parser's scratch space
    od::value item;
    if (auto e = field.value().get(item)) return unexpected(reader_message(e));
    auto parsed = read_value(item, depth + 1, wide);
    if (!parsed) return parsed;
    members.emplace_back(std::move(owned_key), std::move(*parsed));
  }
  // Sort by key keeping input order among equals, then keep the last of each key.
  std::stable_sort(members.begin(), members.end(),
                   [](const JsonMember& a, const JsonMember& b) { return a.first < b.first; });
  // With {"b":1,"a":2,"b":3} the stable sort gives a:2, b:1, b:3. The second b then overwrites the
  // value of the first, leaving a:2, b:3.
  std::vector<JsonMember> unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().first == m.first)
      unique.back().second = std::move(m.second);
    else
      unique.push_back(std::move(m));
  }
  // Tested after merging, so a repeated marker counts once with its last value. An object with
  // further members, or with a marker other than "nan", stays an object.
  if (unique.size() == 1 && unique[0].first == kTypeMarkerKey) {
    const auto* kind = std::get_if<std::string>(&unique[0].second.data);
    if (kind != nullptr && *kind == "nan") return JsonValue{std::numeric_limits<double>::quiet_NaN()};
  }
  return JsonValue{JsonObject{std::move(unique)}};
}

// depth is the level of this value, scalars included: the document's own value is at 1 and an
// element of its array at 2. Checking before the recursion bounds the stack that nested input can
// use.
Parsed read_value(od::value& v, std::size_t depth, WideJsonIntegers wide) {
  if (depth > kMaxValueNesting)
    return unexpected("JSON nesting exceeds " + std::to_string(kMaxValueNesting) + " levels");
  od::json_type type;
  if (auto e = v.type().get(type)) return unexpected(reader_message(e));
  switch (type) {
    case od::json_type::array: return read_array(v, depth, wide);
    case od::json_type::object: return read_object(v, depth, wide);
    case od::json_type::number: return read_number(v, wide);
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s)) return unexpected(reader_message(e));
      return JsonValue{std::string(s)};
    }
    case od::json_type::boolean: {
      bool b;
      if (auto e = v.get_bool().get(b)) return unexpected(reader_message(e));
      return JsonValue{b};
    }
    case od::json_type::null: {
      bool is_null;
      // The type is judged from the start of the token, so the whole word still has to be
      // confirmed as null.
      if (auto e = v.is_null().get(is_null)) return unexpected(reader_message(e));
      if (!is_null) return unexpected(reader_message(simdjson::INCORRECT_TYPE));
      return JsonValue{};
    }
  }
  return unexpected(reader_message(simdjson::TAPE_ERROR));
}

}  // namespace

Expected<JsonValue, std::string> parse_json(std::string_view text, WideJsonIntegers wide) {
  // One parser and one padded copy per thread: parsing small documents
  // allocates only for what the result keeps. Large documents get buffers of
  // their own, so the thread's stay small.
  thread_local od::parser reused_parser;
  // The result owns its strings, so the next call on this thread may overwrite this buffer and the
  // parser's state.
  thread_local std::string reused_padded;
  const bool large = text.size() > kReusableJsonBytes;
  od::parser local_parser;
  std::string local_padded;
  od::parser& parser = large ? local_parser : reused_parser;
  std::string& padded = large ? local_padded : reused_padded;
  // The text is read as the only element of an enclosing array, so scalars
  // need no separate root handling.
  padded.reserve(text.size() + 2 + simdjson::SIMDJSON_PADDING);
  // The reserve before this leaves room for both brackets and the padding. The reader may look
  // past the end of the text, and iterate is told the capacity so it can check that.
  padded.assign("[");
  padded.append(text);
  padded.push_back(']');
  od::document doc;
  // The document refers to both parser and padded, so neither may be touched or reused until the
  // walk below is over.
  if (auto e = parser.iterate(padded.data(), padded.size(), padded.capacity()).get(doc))
    return unexpected(reader_message(e));
  od::array outer;
  if (auto e = doc.get_array().get(outer)) return unexpected(reader_message(e));
  std::optional<JsonValue> result;
  for (auto element : outer) {
    // The text "1,2" becomes [1,2], so a second element means more than one document was given.
    if (result) return unexpected(reader_message(simdjson::TRAILING_CONTENT));
    od::value item;
    if (auto e = element.get(item)) return unexpected(reader_message(e));
    auto parsed = read_value(item, 1, wide);
    if (!parsed) return parsed;
    result = std::move(*parsed);
  }
  // An empty or all-whitespace text becomes an array without elements, which ends up here.
  if (!result) return unexpected(reader_message(simdjson::EMPTY));
  // Anything left after the enclosing array ("1] [2" closes it early).
  if (!doc.current_location().error()) return unexpected(reader_message(simdjson::TRAILING_CONTENT));
  return std::move(*result);
}

// Uses a parser and buffer of its own, apart from those of parse_json. Nothing here is an error to
// report: each doubtful case returns nullopt.
std::optional<MarkedIdentity> read_marked_identity(std::string_view text) {
  if (text.size() > kReusableJsonBytes) return std::nullopt;
  thread_local od::parser parser;
  thread_local std::string padded;
  padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(text);
  od::document doc;
  od::object object;
  if (parser.iterate(padded.data(), padded.size(), padded.capacity()).get(doc) || doc.get_object().get(object)) {
    return std::nullopt;
  }
  std::optional<std::string> marker;
  std::optional<std::int64_t> identity;
  // The loop does not stop once both members are found, because a later repeat of either key must
  // replace the earlier value.
  for (auto field : object) {
    std::string_view key;
    od::value item;
    if (field.unescaped_key().get(key) || field.value().get(item)) return std::nullopt;
    if (key == kTypeMarkerKey) {
      std::string_view kind;
      if (item.get_string().get(kind)) return std::nullopt;
      // The view points into the parser's memory, so the marker is copied before the walk goes on.
      marker = std::string(kind);
    } else if (key == "identity") {
      od::number_type type;
      std::int64_t id;
      // Accepts just what read_number would keep as a signed integer: 5 passes, while 5.0, "5", -0
      // and 9223372036854775808 do not.
      if (item.get_number_type().get(type) || type != od::number_type::signed_integer || item.get_int64().get(id) ||
          (id == 0 && item.raw_json_token().starts_with('-'))) {
        return std::nullopt;
      }
      identity = id;
    }
  }
  // current_location reports an error once the document is used up, so success here means text is
  // left after the object.
  if (!marker || !identity || !doc.current_location().error()) return std::nullopt;
  return MarkedIdentity{std::move(*marker), *identity};
}

void append_json_writer_string(std::string& out, std::string_view text) {
  append_json_quoted(out, text, HexCase::Lower);
}

std::string_view non_finite_json_number(double value) {
  // NaN has to be tested first: it compares false with 0 and would otherwise come out as "9e999".
  if (std::isnan(value)) return kNanJsonText;
  return value < 0 ? "-9e999" : "9e999";
}

// Appends as it goes, so after a false return out still holds the part written before the failing
// double, and the caller must not use it as JSON.
bool write_json(std::string& out, const JsonValue& value, NonFiniteJson non_finite) {
  return std::visit(Overload{
                        [&](std::monostate) {
                          out.append("null");
                          return true;
                        },
                        [&](bool b) {
                          out.append(b ? "true" : "false");
                          return true;
                        },
                        [&](std::int64_t i) {
                          out.append(std::to_string(i));
                          return true;
                        },
                        [&](std::uint64_t u) {
                          out.append(std::to_string(u));
                          return true;
                        },
                        [&](double d) {
                          if (std::isfinite(d)) {
                            append_json_writer_float(out, d);
                          } else if (non_finite == NonFiniteJson::Null) {
                            out.append("null");
                          } else if (non_finite == NonFiniteJson::Overflow) {
                            out.append(non_finite_json_number(d));
                          } else {
                            return false;
                          }
                          return true;
                        },
                        [&](const std::string& s) {
                          append_json_writer_string(out, s);
                          return true;
                        },
                        [&](const JsonArray& items) {
                          out.push_back('[');
                          for (std::size_t i = 0; i < items.size(); ++i) {
                            if (i) out.push_back(',');
                            if (!write_json(out, items[i], non_finite)) return false;
                          }
                          out.push_back(']');
                          return true;
                        },
                        [&](const JsonObject& object) {
                          // Members are written in their stored order without sorting, so the key
                          // order of the output depends on the object having been built sorted.
                          out.push_back('{');
                          for (std::size_t i = 0; i < object.members.size(); ++i) {
                            if (i) out.push_back(',');
                            append_json_writer_string(out, object.members[i].first);
                            out.push_back(':');
                            if (!write_json(out, object.members[i].second, non_finite)) return false;
                          }
                          out.push_back('}');
                          return true;
                        },
                    },
                    value.data);
}

}  // namespace zarn::types
