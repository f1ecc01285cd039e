#pragma once
// Durations from decimal text fields, computed exactly: every digit is kept in
// integer arithmetic (fractions to 18 places) and the time part is rounded to
// nanoseconds half to even once, at the end. Text read this way reads back to
// the same value however often it is stored and formatted.

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/temporal/duration.h"
#include "types/temporal/temporal_values.h"

namespace zarn::types {

// A decimal number as whole units plus a fraction in units of 1e-18; both
// carry the number's sign. Digits past the 18th fraction place are dropped.
struct DecimalField {
  __int128 whole = 0;
  std::int64_t frac18 = 0;
};

// An optional sign, then digits with at most one '.' and at least one digit.
// Nothing when the text is not of that form; throws "duration field outside
// supported range" when the whole part has more than 30 digits.
std::optional<DecimalField> parse_decimal_field(std::string_view text);

// Like duration_from_float_fields: a fraction of a year spills into months, of
// a month into days (30.436875 per month), of a day into the time part.
DurationValue duration_from_decimal_fields(const DurationFields<DecimalField>& fields);

}  // namespace zarn::types
