// Shortening a text for a message never splits a character and never
// exceeds the bound.

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zarn {
namespace {

TEST(ShortenedText, KeepsShortTextsAndCutsLongOnesAtCharacterBoundaries) {
  const std::string ellipsis = "\xE2\x80\xA6";
  EXPECT_EQ(shortened_text("abc", 3), "abc");
  EXPECT_EQ(shortened_text("abcdef", 5), "ab" + ellipsis);
  // "é" is two bytes: the cut moves back before it rather than split it.
  EXPECT_EQ(shortened_text("ab\xC3\xA9xyz!", 6), "ab" + ellipsis);
  EXPECT_EQ(shortened_text("ab\xC3\xA9xyz!", 7), "ab\xC3\xA9" + ellipsis);
  const std::string huge(100000, '\xE2');  // not UTF-8 at all: still bounded
  EXPECT_LE(shortened_text(huge, 8000).size(), 8000u);
  const std::string wide(30000, 'x');
  const std::string cut = shortened_text(wide, 8000);
  EXPECT_EQ(cut.size(), 8000u);
  EXPECT_TRUE(is_utf8(cut));
}

}  // namespace
}  // namespace zarn
