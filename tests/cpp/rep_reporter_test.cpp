/*
 * Parses small robots.txt bodies with a LineReporter attached and checks what it recorded.
 * ParseRobotsBody drives the reporter, and the tests then read its per-line records and its
 * counters. Dump flattens the records into one string, so a single comparison covers line numbers,
 * tags and typo flags in order.
 */
#include <gtest/gtest.h>

#include <string>

#include "rep/rep.h"

namespace {

using rulewardrep::LineReporter;
using Tag = rulewardrep::ReportedLine::TagKind;

// "tag[typo]" per line, in line order, e.g. "1 UserAgent, 2 Disallow typo".
std::string Dump(const LineReporter& reporter) {
  // Indexed by the numeric value of TagKind, so the order must follow the enum; a reordered or
  // longer enum would print wrong names or read past the array.
  static const char* names[] = {"Unknown", "UserAgent", "Allow", "Disallow", "Sitemap", "Unsupported"};
  std::string out;
  for (const auto& entry : reporter.line_records()) {
    if (!out.empty()) out += ", ";
    out += std::to_string(entry.first) + " " + names[static_cast<int>(entry.second.tag)];
    if (entry.second.is_typo) out += " typo";
    EXPECT_EQ(entry.first, entry.second.line_number);
  }
  return out;
}

TEST(LineReporter, TagsAndCounters) {
  LineReporter reporter;
  rulewardrep::ParseRobotsBody(
      "User-agent: *\nDissallow: /x\nCrawl-Delay: 5\ncrawl_delay: 5\nfoo: bar\n# c\n\n"
      "Sitemap: s\nNOINDEX: /\n\xC3\x89tranger: x",
      &reporter);
  EXPECT_EQ(Dump(reporter),
            "1 UserAgent, 2 Disallow typo, 3 Unsupported, 4 Unknown, 5 Unknown, 6 Unknown, "
            "7 Unknown, 8 Sitemap, 9 Unsupported, 10 Unknown");
  EXPECT_EQ(reporter.highest_line(), 10);
  EXPECT_EQ(reporter.directive_count(), 3);
  EXPECT_EQ(reporter.unknown_action_count(), 5);
  EXPECT_TRUE(reporter.line_records().at(6).metadata.is_comment);
  EXPECT_TRUE(reporter.line_records().at(7).metadata.is_empty);
}

TEST(LineReporter, EmptyBodyAndReuse) {
  LineReporter reporter;
  rulewardrep::ParseRobotsBody("Disallow: /\nAllow: /\nHost: h", &reporter);
  EXPECT_EQ(reporter.highest_line(), 3);
  // A second body replaces the first entirely.
  rulewardrep::ParseRobotsBody("", &reporter);
  EXPECT_EQ(Dump(reporter), "1 Unknown");
  EXPECT_EQ(reporter.highest_line(), 1);
  EXPECT_EQ(reporter.directive_count(), 0);
  EXPECT_EQ(reporter.unknown_action_count(), 0);
}

TEST(LineReporter, NonAsciiCapitalsAreNotLowered) {
  LineReporter reporter;
  // "HOST" with a Cyrillic capital O (0xD0 0x9E): not lowered, so not a known tag.
  rulewardrep::ParseRobotsBody("H\xD0\x9EST: x\nHOST: x", &reporter);
  EXPECT_EQ(reporter.line_records().at(1).tag, Tag::Unknown);
  EXPECT_EQ(reporter.line_records().at(2).tag, Tag::Unsupported);
}

}  // namespace
