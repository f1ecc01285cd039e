/*
 * Appends values to a byte key so that unsigned bytewise comparison orders keys as the values
 * order. Numbers start with 00 if negative, 01 if zero and 02 if positive; nonzero ones add
 * exponent and mantissa, high byte first. Integers and floats share this form, so 1 and 1.0 get
 * identical bytes.
 */
#include "types/sort_key_blocks.h"

#include <bit>
#include <cmath>

namespace zarn::types {

namespace {

constexpr int kExponentBias = 1074;

// value = mantissa / 2^63 * 2^exponent, mantissa with its top bit set. The
// block is built on the stack and appended once.
void append_block(std::string& key, bool negative, std::uint16_t exponent, std::uint64_t mantissa) {
  // Among negatives the larger magnitude is the smaller number, so inverting both fields puts -2
  // before -1.
  if (negative) {
    exponent = static_cast<std::uint16_t>(~exponent);
    mantissa = ~mantissa;
  }
  char block[11];
  block[0] = negative ? '\x00' : '\x02';
  block[1] = static_cast<char>(exponent >> 8);
  block[2] = static_cast<char>(exponent);
  for (int i = 0; i < 8; ++i) block[3 + i] = static_cast<char>(mantissa >> (56 - 8 * i));
  key.append(block, sizeof block);
}

void append_nonzero(std::string& key, bool negative, int exponent, std::uint64_t mantissa) {
  append_block(key, negative, static_cast<std::uint16_t>(exponent + kExponentBias), mantissa);
}

// The infinities: the largest exponent and mantissa, inverted for -inf.
void append_infinity(std::string& key, bool negative) {
  append_block(key, negative, 0xFFFF, ~std::uint64_t{0});
}

}  // namespace

void append_sort_u64(std::string& key, std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (56 - 8 * i));
  key.append(bytes, 8);
}

void append_sort_int(std::string& key, std::int64_t value) {
  if (value == 0) {
    key.push_back('\x01');
    return;
  }
  const std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  // For 5, s is 61 and the exponent 2. Zero has returned above; its count of 64 would make the
  // shift undefined.
  const int s = std::countl_zero(magnitude);
  append_nonzero(key, value < 0, 63 - s, magnitude << s);
}

void append_sort_float(std::string& key, double value) {
  if (value == 0) {
    key.push_back('\x01');
    return;
  }
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return append_infinity(key, negative);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int stored_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (stored_exponent != 0) {
    append_nonzero(key, negative, stored_exponent - 1023, (fraction << 11) | (std::uint64_t{1} << 63));
  } else {
    // Subnormals lack the implicit leading 1. The smallest, fraction 1, has s = 63 and exponent
    // -1074, which the bias turns into 0.
    const int s = std::countl_zero(fraction);
    append_nonzero(key, negative, -s - 1011, fraction << s);
  }
}

void append_sort_escaped(std::string& key, std::string_view bytes) {
  const std::size_t start = key.size();
  // "ab" becomes 01 61 01 62 00. The final 00 sorts below 01, so a prefix precedes longer strings,
  // even when the data holds zero bytes.
  key.resize(start + 2 * bytes.size() + 1);
  char* out = key.data() + start;
  for (char b : bytes) {
    *out++ = '\x01';
    *out++ = b;
  }
  *out = '\0';
}

}  // namespace zarn::types
