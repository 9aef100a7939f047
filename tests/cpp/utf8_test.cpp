/*
 * Runs is_well_formed_utf8 over a table of byte strings and compares each verdict with the
 * expected one. Every case goes through an ExactBuffer, so that a read past the end of a cut
 * sequence can be caught by the address sanitizer.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool well_formed;
};

TEST(IsWellFormedUtf8, Table) {
  // Limits are tested from both sides: E0 A0 80 passes while E0 80 AF is overlong, ED 9F BF passes
  // while ED A0 80 is a surrogate, and F4 8F BF BF passes while F4 90 80 80 is above U+10FFFF. The
  // NUL case gives its length, 3, because a plain literal would end at the NUL.
  const Utf8Case cases[] = {
      {"empty range", "", true},
      {"ascii", "Disallow: /", true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"replacement char", "\xEF\xBF\xBD", true},
      {"lone continuation", "\x80", false},
      {"overlong C0", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"smallest three-byte", "\xE0\xA0\x80", true},
      {"surrogate", "\xED\xA0\x80", false},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"overlong four-byte", "\xF0\x80\x80\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"FF", "a\xFF", false},
      {"cut two-byte", "\xC3", false},
      {"cut three-byte", "\xE2\x82", false},
      {"cut four-byte", "\xF0\x9F\x98", false},
      {"bad continuation", "\xC3\x28", false},
      {"bad third byte", "\xE2\x82\x28", false},
      {"NUL is ASCII", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    ExactBuffer buffer(c.bytes);
    EXPECT_EQ(is_well_formed_utf8(buffer.view().data(), buffer.view().size()), c.well_formed)
        << c.name;
  }
}

}  // namespace
