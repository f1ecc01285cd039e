/*
 * Writes doubles as text in several layouts. shortest_digits reduces a magnitude to its digits and
 * a decimal point position, and the two layout functions place point, zeros and exponent from
 * these alone. The public functions choose a layout and its limits, and those that accept NaN and
 * infinities handle them before any digits are made.
 */
#include "types/float_text.h"

#include <charconv>
#include <cmath>

namespace zarn::types {

namespace {

// value = 0.d1..dn x 10^k, digits without sign, leading or trailing zeros
// (zero itself is the single digit 0 with k = 1).
struct ShortestDigits {
  // Ample, since a double needs at most 17 significant digits to round-trip.
  char digits[24];
  int n = 0;
  int k = 0;
};

// Expects a finite value without sign; callers write the sign themselves. 250.0 prints as 2.5e+02,
// giving digits 25, n = 2 and k = 3.
ShortestDigits shortest_digits(double magnitude) {
  char buf[40];
  // Scientific form without precision is the shortest round-trip: d[.ddd]e±XX.
  const auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  ShortestDigits d;
  const char* p = buf;
  for (; p != result.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.n++] = *p;
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus is skipped along with the e.
  if (p != result.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);
  d.k = exponent + 1;
  return d;
}

void append_zeros(std::string& out, int count) {
  if (count > 0) out.append(static_cast<std::size_t>(count), '0');
}

// Positional layout; integral values end with ".0" when forced.
void append_positional(std::string& out, double value, bool force_decimal) {
  // signbit also sees the sign of -0.0, which a comparison with zero would miss.
  if (std::signbit(value)) out.push_back('-');
  const ShortestDigits d = shortest_digits(std::fabs(value));
  // With k at or past the last digit the value is integral: 250 has digits 25 and k = 3, so one
  // zero is added.
  if (d.k >= d.n) {
    out.append(d.digits, static_cast<std::size_t>(d.n));
    append_zeros(out, d.k - d.n);
    if (force_decimal) out.append(".0");
  } else if (d.k > 0) {
    // The point falls inside the digits: 12.5 has digits 125 and k = 2.
    out.append(d.digits, static_cast<std::size_t>(d.k));
    out.push_back('.');
    out.append(d.digits + d.k, static_cast<std::size_t>(d.n - d.k));
  } else {
    // 0.0015 has digits 15 and k = -2, so two zeros follow the point.
    out.append("0.");
    append_zeros(out, -d.k);
    out.append(d.digits, static_cast<std::size_t>(d.n));
  }
}

// Positional for 10^(min_k - 1) <= |x| < 1e16 with ".0" on integral values,
// exponent form without padding outside (1e16, 1.5e-7).
void append_positional_or_exponent(std::string& out, double value, int min_k) {
  if (std::signbit(value)) out.push_back('-');
  const ShortestDigits d = shortest_digits(std::fabs(value));
  const auto n = static_cast<std::size_t>(d.n);
  // k is the number of integer digits, so 1e16 with k = 17 takes the exponent form.
  if (d.n <= d.k && d.k <= 16) {
    out.append(d.digits, n);
    append_zeros(out, d.k - d.n);
    out.append(".0");
  } else if (0 < d.k && d.k < d.n && d.k <= 16) {
    out.append(d.digits, static_cast<std::size_t>(d.k));
    out.push_back('.');
    out.append(d.digits + d.k, n - static_cast<std::size_t>(d.k));
  } else if (min_k <= d.k && d.k <= 0) {
    out.append("0.");
    append_zeros(out, -d.k);
    out.append(d.digits, n);
  } else {
    out.push_back(d.digits[0]);
    if (d.n > 1) {
      out.push_back('.');
      out.append(d.digits + 1, n - 1);
    }
    out.push_back('e');
    char exp[8];
    // The exponent counts from the first digit, one less than k: 1.5e-7 has k = -6.
    const auto r = std::to_chars(exp, exp + sizeof exp, d.k - 1);
    out.append(exp, r.ptr);
  }
}

}  // namespace

void append_sql_float(std::string& out, double value) { append_positional(out, value, true); }

void append_display_float(std::string& out, double value) { append_positional(out, value, false); }

// 1e-5 has k = -4 and stays positional; 1e-6 has k = -5 and does not.
void append_json_writer_float(std::string& out, double value) { append_positional_or_exponent(out, value, -4); }

void append_debug_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The limit of -3 keeps 1e-4 positional and sends 1.5e-5, with k = -4, to the exponent form.
  append_positional_or_exponent(out, value, -3);
}

std::string float_sql_literal(double value) {
  if (std::isnan(value)) return "X'83'";
  if (std::isinf(value)) return value > 0 ? "9e999" : "-9e999";
  std::string out;
  append_sql_float(out, value);
  return out;
}

std::string numeric_literal_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  append_display_float(out, value);
  return out;
}

}  // namespace zarn::types
