/*
 * Turns a name into an SQL alias made of a prefix, a readable rendering and a hash. The np_, ep_
 * and agg_ wrappers all go through hashed_alias, which gives the same raw name to the sanitiser
 * and to a fresh hasher. The hasher must receive its bytes in order and be finished once, since
 * finishing changes its state.
 */
#include "core/backends/default/sql/hashed_alias.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/utf8.h"

namespace zarn::sql {

namespace {

// b must lie between 1 and 63, as a shift by 64 would be undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 (one compression round per block, three finalisation rounds).
class SipHash13 {
 public:
  explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::string_view bytes) {
    for (const char c : bytes) write_byte(static_cast<std::uint8_t>(c));
  }

  void write_byte(std::uint8_t byte) {
    // Bytes fill the block from the low end: the first goes to bits 0-7, the eighth to bits 56-63.
    tail_ |= std::uint64_t{byte} << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }

  std::uint64_t finish() {
    // At most seven bytes are pending, so the top byte is free for the length modulo 256. For "ab"
    // and its 0xff terminator the block is 0x0300000000ff6261.
    compress(tail_ | (std::uint64_t{length_ & 0xff} << 56));
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void compress(std::uint64_t block) {
    v3_ ^= block;
    round();
    v0_ ^= block;
  }

  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t name_hash(std::string_view name) {
  SipHash13 hasher;
  hasher.write(name);
  hasher.write_byte(0xff);  // ends the text, so "ab"+"c" and "a"+"bc" differ as sequences
  return hasher.finish();
}


std::string sanitize_for_hashed_alias(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      out.push_back(ch);
    } else if (!is_utf8_continuation(c)) {
      // Only a character's first byte adds "_", so a two-byte letter becomes one underscore, not
      // two.
      out.push_back('_');
    }
  }
  // "2nd" becomes "_2nd", and an empty name "_".
  if (out.empty() || (out.front() >= '0' && out.front() <= '9')) out.insert(out.begin(), '_');
  return out;
}

}  // namespace

std::string hashed_alias(std::string_view prefix, std::string_view name) {
  return fmt::format("{}{}_{:x}", prefix, sanitize_for_hashed_alias(name), name_hash(name));
}

std::string np_hashed_alias(std::string_view name) { return hashed_alias("np_", name); }

std::string ep_hashed_alias(std::string_view name) { return hashed_alias("ep_", name); }

std::string agg_hashed_alias(std::string_view name) { return hashed_alias("agg_", name); }

}  // namespace zarn::sql
