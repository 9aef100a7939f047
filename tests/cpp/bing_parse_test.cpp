// Bing engine: physical lines, classification, the grouping IR with its
// seeds and limits, diagnostics, sitemaps and crawl delays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bing_dump.h"
#include "corpus_util.h"

using namespace rulewardbing;
using namespace rulewardbing::detail;
using bingtest::Exact;

namespace {

// The names are indexed by the numeric value of the status, so their order must follow the enum.
// The stop position is printed for an incomplete scan only.
std::string dump_scan(const LineScanResult& r) {
  static const char* names[] = {"complete", "body_limit", "line_limit"};
  std::string out = names[static_cast<int>(r.status)];
  for (const auto& l : r.lines) {
    out += " " + std::to_string(l.line_number) + "@" + std::to_string(l.byte_offset) +
           bingtest::quoted(l.text);
  }
  if (r.status != LineScanStatus::complete) {
    out += " stop=" + std::to_string(r.stop_line) + ":" + std::to_string(r.stop_column) + "@" +
           std::to_string(r.stop_offset);
  }
  return out;
}

// The buffer is a named object, so it stays alive until the parse result has been dumped.
std::string dump_parse(std::string_view body) {
  const Exact exact(body);
  return bingtest::dump(parse_to_ir(exact));
}

// Both fields are C strings, so a case cannot hold a zero byte: reading would end there.
struct Case {
  const char* input;
  const char* expected;
};

// Lines of `count` times `line`; a helper for the limit cases.
std::string repeat(std::string_view line, std::size_t count) {
  std::string out;
  out.reserve(line.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(line);
  return out;
}

}  // namespace

// A line feed ends a line, and one CR directly before it is dropped with it; other CRs stay in the
// text, as "a\r\r\n" shows. A final line feed opens no further line. Offsets count the raw bytes,
// line ends included, so in "\r\n\r\n" the second line starts at 2. A byte order mark is kept as
// content.
TEST(BingLines, ScanSplitsOnLineFeedOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "complete"},
      {"\n", "complete 1@0\"\""},
      {"a\nb\n", "complete 1@0\"a\" 2@2\"b\""},
      {"a\nb", "complete 1@0\"a\" 2@2\"b\""},
      {"a\r\n", "complete 1@0\"a\""},
      {"a\rb\n", "complete 1@0\"a\\x0Db\""},
      {"x\r", "complete 1@0\"x\\x0D\""},
      {"a\r\r\n", "complete 1@0\"a\\x0D\""},
      {"\r\n\r\n", "complete 1@0\"\" 2@2\"\""},
      {"\xEF\xBB\xBFUser-agent: *", "complete 1@0\"\\xEF\\xBB\\xBFUser-agent: *\""},
  };
  for (const auto& [body, expected] : cases) {
    const Exact exact(body);
    EXPECT_EQ(dump_scan(scan_physical_lines(exact)), expected) << bingtest::quoted(body);
  }
}

TEST(BingLines, BodyLimitBoundary) {
  // 2048 lines of 1023 bytes plus a line feed: exactly 2 MiB.
  std::string body = repeat(std::string(1023, 'a') + "\n", 2048);
  ASSERT_EQ(body.size(), max_body_bytes);
  {
    const Exact exact(body);
    const LineScanResult r = scan_physical_lines(exact);
    EXPECT_EQ(r.status, LineScanStatus::complete);
    EXPECT_EQ(r.lines.size(), 2048u);
    // The last line begins one full line, 1024 bytes, before the end of the body.
    EXPECT_EQ(r.lines.back().byte_offset, max_body_bytes - 1024);
  }
  // One byte more refuses the whole body: no line is reported, and the stop position is the start
  // of the body, not the place where the limit was passed.
  body.push_back('a');
  const Exact exact(body);
  EXPECT_EQ(dump_scan(scan_physical_lines(exact)), "body_limit stop=1:1@0");
}

TEST(BingLines, LineLimitBoundary) {
  const std::string max(max_line_bytes, 'a');
  const std::string over(max_line_bytes + 1, 'a');
  const std::string head = std::string(49, 'x') + "\n" + std::string(49, 'y') + "\n";  // 100 bytes
  struct LimitCase {
    std::string body;
    LineScanStatus status;
    std::size_t lines;
    std::string stop;
  };
  const std::vector<LimitCase> cases = {
      {max, LineScanStatus::complete, 1, ""},
      {max + "\n", LineScanStatus::complete, 1, ""},
      {max + "\r\n", LineScanStatus::complete, 1, ""},
      {max + "\r\nz", LineScanStatus::complete, 2, ""},
      // A CR that ends the body without a line feed is content.
      {max + "\r", LineScanStatus::line_length_limit_exceeded, 0, "1:65537@65536"},
      {std::string(max_line_bytes - 1, 'a') + "\r", LineScanStatus::complete, 1, ""},
      {over, LineScanStatus::line_length_limit_exceeded, 0, "1:65537@65536"},
      {over + "\r\n", LineScanStatus::line_length_limit_exceeded, 0, "1:65537@65536"},
      {head + over + "\nnext\n", LineScanStatus::line_length_limit_exceeded, 2, "3:65537@65636"},
  };
  for (const auto& c : cases) {
    const Exact exact(c.body);
    const LineScanResult r = scan_physical_lines(exact);
    EXPECT_EQ(r.status, c.status) << c.body.size();
    EXPECT_EQ(r.lines.size(), c.lines) << c.body.size();
    if (c.status != LineScanStatus::complete) {
      EXPECT_EQ(std::to_string(r.stop_line) + ":" + std::to_string(r.stop_column) + "@" +
                    std::to_string(r.stop_offset),
                c.stop);
    } else {
      // The fields are unsigned, so a sum of zero shows that none of them was set.
      EXPECT_EQ(r.stop_line + r.stop_column + r.stop_offset, 0u);
    }
  }
}

// The first '#' starts the comment before a separator is looked for, so the ':' in "Disallow # :
// /x" does not count. Spaces and tabs around name and value are trimmed, those inside are kept.
// Known names are matched without regard to case but need their exact spelling: "crawl_delay" and
// "useragent" are unrecognized.
TEST(BingClassify, OneLineAtATime) {
  // Spans read line:column@offset+length for the name (n), the value (v) and the place of the
  // issue (i). In "  DISALLOW :  /A b  " the name starts at offset 2, so column 3, and the value
  // at offset 14. The issue span is the name's own for a directive, an empty span after the name
  // for a missing separator, and the first offending byte for a non-ASCII name.
  const std::vector<Case> cases = {
      {"User-agent:*", "directive user_agent name=\"User-agent\" value=\"*\" n=1:1@0+10 v=1:12@11+1 i=1:1@0+10"},
      {"  DISALLOW :  /A b  ",
       "directive disallow name=\"DISALLOW\" value=\"/A b\" n=1:3@2+8 v=1:15@14+4 i=1:3@2+8"},
      {"Allow: /a#b", "directive allow name=\"Allow\" value=\"/a\" n=1:1@0+5 v=1:8@7+2 i=1:1@0+5 c=\"#b\""},
      {"Disallow # : /x",
       "missing_separator none name=\"Disallow\" value=\"\" n=1:1@0+8 v=1:9@8+0 i=1:9@8+0 c=\"# : /x\""},
      {":/x", "empty_field_name none name=\"\" value=\"/x\" n=1:1@0+0 v=1:2@1+2 i=1:1@0+0"},
      {"  :", "empty_field_name none name=\"\" value=\"\" n=1:3@2+0 v=1:4@3+0 i=1:3@2+0"},
      {"Disallow /x", "missing_separator none name=\"Disallow /x\" value=\"\" n=1:1@0+11 v=1:12@11+0 i=1:12@11+0"},
      {"", "blank none name=\"\" value=\"\" n=1:1@0+0 v=1:1@0+0 i=1:1@0+0"},
      {" \t ", "blank none name=\"\" value=\"\" n=1:4@3+0 v=1:4@3+0 i=1:4@3+0"},
      {"  # only", "blank none name=\"\" value=\"\" n=1:3@2+0 v=1:3@2+0 i=1:3@2+0 c=\"# only\""},
      {"\xEF\xBB\xBFUser-agent: *",
       "non_ascii_field_name none name=\"\\xEF\\xBB\\xBFUser-agent\" value=\"*\" n=1:1@0+13 v=1:16@15+1 "
       "i=1:1@0+1"},
      {"Dis\xC3\xA9llow: /", "non_ascii_field_name none name=\"Dis\\xC3\\xA9llow\" value=\"/\" n=1:1@0+9 "
                             "v=1:12@11+1 i=1:4@3+1"},
      {"User-agent:   ", "directive user_agent name=\"User-agent\" value=\"\" n=1:1@0+10 v=1:12@11+0 i=1:1@0+10"},
      {"Crawl-delay: 5", "directive crawl_delay name=\"Crawl-delay\" value=\"5\" n=1:1@0+11 v=1:14@13+1 i=1:1@0+11"},
      {"crawl_delay: 5", "directive unrecognized name=\"crawl_delay\" value=\"5\" n=1:1@0+11 v=1:14@13+1 i=1:1@0+11"},
      {"user agent: x", "directive unrecognized name=\"user agent\" value=\"x\" n=1:1@0+10 v=1:13@12+1 i=1:1@0+10"},
      {"useragent: x", "directive unrecognized name=\"useragent\" value=\"x\" n=1:1@0+9 v=1:12@11+1 i=1:1@0+9"},
      {"Host: x", "directive unrecognized name=\"Host\" value=\"x\" n=1:1@0+4 v=1:7@6+1 i=1:1@0+4"},
      {"SITEMAP: http://h/a:b", "directive sitemap name=\"SITEMAP\" value=\"http://h/a:b\" n=1:1@0+7 v=1:10@9+12 i=1:1@0+7"},
      {"Disallow:\t/x\t# c", "directive disallow name=\"Disallow\" value=\"/x\" n=1:1@0+8 v=1:11@10+2 i=1:1@0+8 c=\"# c\""},
      // A lone CR is content, not blank space.
      {"Allow: /x\r", "directive allow name=\"Allow\" value=\"/x\\x0D\" n=1:1@0+5 v=1:8@7+3 i=1:1@0+5"},
  };
  for (const auto& c : cases) {
    const Exact exact(c.input);
    EXPECT_EQ(bingtest::dump(classify_directive(PhysicalLine{exact, 1, 0})), c.expected)
        << bingtest::quoted(c.input);
  }
}

// Offsets are shifted by the start of the line while columns stay relative to it: the name, 2
// bytes into a line that begins at 100, is at column 3 and offset 102.
TEST(BingClassify, SpansCarryLineAndOffset) {
  const Exact exact("  Allow : /x");
  EXPECT_EQ(bingtest::dump(classify_directive(PhysicalLine{exact, 3, 100})),
            "directive allow name=\"Allow\" value=\"/x\" n=3:3@102+5 v=3:11@110+2 i=3:3@102+5");
  const ClassifiedRecord none = classify_directive(PhysicalLine{exact, 3, 100});
  // A line without '#' gives a null view, not an empty one that points into the line.
  EXPECT_EQ(none.comment().data(), nullptr);
}

// The one-pass parse finds a line's end, first '#' and first ':' sixteen
// bytes at a time for a while and then by other means: its records must be
// those of classify_directive on the scanned lines, wherever the marks fall
// and however long the line, with or without a line feed at the end.
TEST(BingClassify, OnePassMarksAsTheLineScan) {
  // The places lie on and beside multiples of 16 and 64, where reading in blocks moves to the next
  // block. Together with the '#' places below they also put the ':' before, on and after a '#', as
  // with 199 and 201 around 200.
  const std::vector<std::size_t> places = {0,  1,   15,  16,  17,  31,  32,  63,  64,  65, 80,
                                           95, 127, 128, 190, 191, 192, 193, 199, 201, 250};
  std::vector<std::string> lines;
  for (std::size_t length :
       {0, 1, 15, 16, 17, 63, 64, 65, 100, 191, 192, 193, 194, 208, 260, 300}) {
    for (std::size_t colon : places) {
      // npos is never below the length, so it stands for a line without '#'.
      for (std::size_t hash : {std::size_t{0}, std::size_t{16}, std::size_t{70}, std::size_t{200},
                               std::string::npos}) {
        std::string line = "Disallow" + std::string(length, 'x');
        // Cuts the line to exactly the wanted length; below 8 a part of "Disallow" is left, so a
        // length of 1 gives "D".
        line.resize(length);
        if (colon < length) line[colon] = ':';
        // Written after the colon, so where both fall on one place the '#' is what remains.
        if (hash < length) line[hash] = '#';
        lines.push_back(line);
      }
    }
  }
  std::string body;
  // Every third line ends in CR and LF, so the dropped CR is tried at many lengths.
  for (std::size_t i = 0; i < lines.size(); ++i) body += lines[i] + (i % 3 == 0 ? "\r\n" : "\n");
  std::vector<std::string> bodies = {body};
  // The last line of a body, with no line feed, ends near the end of the
  // bytes, where sixteen of them may not be left.
  for (std::size_t i = 0; i < lines.size(); i += 7) bodies.push_back("Allow: /\n" + lines[i]);
  for (const std::string& b : bodies) {
    const Exact exact(b);
    const ParseToIrResult parsed = parse_to_ir(exact);
    const LineScanResult scan = scan_physical_lines(exact);
    // The records are read next, so a missing IR has to end the test here.
    ASSERT_TRUE(parsed.ir);
    ASSERT_EQ(parsed.ir->records.size(), scan.lines.size());
    for (std::size_t i = 0; i < scan.lines.size(); ++i) {
      const ClassifiedRecord& got = parsed.ir->records[i];
      const ClassifiedRecord want = classify_directive(scan.lines[i]);
      // The line number and offset of the record go in front because the dump does not print those
      // two fields.
      ASSERT_EQ(std::to_string(got.line_number) + "@" + std::to_string(got.byte_offset) + " " +
                    bingtest::dump(got),
                std::to_string(want.line_number) + "@" + std::to_string(want.byte_offset) + " " +
                    bingtest::dump(want))
          << bingtest::quoted(scan.lines[i].text);
    }
  }
}

// Consecutive agents share a group until a rule, crawl delay, sitemap or unrecognized field comes;
// the next agent then opens a new one. An empty agent opens no group, so a rule after it is
// detached. Seeds follow the order of the lines, and where one rule gives two, the detached seed
// precedes the one about its path.
TEST(BingGrouping, IrAndSeeds) {
  // Groups list the line numbers of their agents and rules. "g0" names the group a rule or crawl
  // delay belongs to and "-" means none; a sitemap shows "-" even inside a group.
  const std::vector<Case> cases = {
      {"", "parsed\n"},
      {"Disallow: /x", "parsed\nrule 1 - valid\nseed detached_access_rule 1:1@0+8\n"},
      {"Disallow:", "parsed\nrule 1 - empty\nseed detached_access_rule 1:1@0+8\nseed empty_access_path 1:10@9+0\n"},
      {"User-agent:\nDisallow: /x",
       "parsed\nrule 2 - valid\nseed empty_user_agent 1:12@11+0\nseed detached_access_rule 2:1@12+8\n"},
      {"User-agent: a\nUser-agent: b\nDisallow: /", "parsed\ngroup 0 agents=1,2 rules=3\nrule 3 g0 valid\n"},
      {"User-agent: a\nDisallow: /a\nUser-agent: b\nDisallow: /b",
       "parsed\ngroup 0 agents=1 rules=2\ngroup 1 agents=3 rules=4\nrule 2 g0 valid\nrule 4 g1 valid\n"},
      {"User-agent: a\nCrawl-delay: 5\nUser-agent: b\nDisallow: /",
       "parsed\ngroup 0 agents=1 rules=\ngroup 1 agents=3 rules=4\nrule 4 g1 valid\nmeta 2 crawl_delay g0\n"},
      {"User-agent: a\nDisallow: /a\nSitemap: /s\nAllow: /b",
       "parsed\ngroup 0 agents=1 rules=2,4\nrule 2 g0 valid\nrule 4 g0 valid\nmeta 3 sitemap -\n"},
      {"User-agent: a\nSitemap: /s\nUser-agent: b\nAllow: /b",
       "parsed\ngroup 0 agents=1 rules=\ngroup 1 agents=3 rules=4\nrule 4 g1 valid\nmeta 2 sitemap -\n"},
      {"User-agent: a\nHost: h\nUser-agent: b\nAllow: /b",
       "parsed\ngroup 0 agents=1 rules=\ngroup 1 agents=3 rules=4\nrule 4 g1 valid\n"
       "seed unrecognized_field 2:1@14+4\n"},
      // Blank, comment, malformed and empty user-agent lines neither end nor split a group.
      {"User-agent: a\n\n# c\nUser-agent\nUser-agent:\nUser-agent: b\nDisallow: /",
       "parsed\ngroup 0 agents=1,6 rules=7\nrule 7 g0 valid\nseed missing_separator 4:11@29+0\n"
       "seed empty_user_agent 5:12@41+0\n"},
      // Once a group is open, later rules stay attached after metadata lines.
      {"User-agent: a\nDisallow: /a\nCrawl-delay: 1\nHost: h\nAllow: /b\nUser-agent: b",
       "parsed\ngroup 0 agents=1 rules=2,5\ngroup 1 agents=6 rules=\nrule 2 g0 valid\nrule 5 g0 valid\n"
       "meta 3 crawl_delay g0\nseed unrecognized_field 4:1@42+4\n"},
      {"User-agent: a\nDisallow:", "parsed\ngroup 0 agents=1 rules=2\nrule 2 g0 empty\nseed empty_access_path 2:10@23+0\n"},
      {"User-agent: a\nDisallow: *.gif",
       "parsed\ngroup 0 agents=1 rules=2\nrule 2 g0 no_slash\nseed access_path_without_slash 2:11@24+5\n"},
      {"Allow: x\nUser-agent: a",
       "parsed\ngroup 0 agents=2 rules=\nrule 1 - no_slash\nseed detached_access_rule 1:1@0+5\n"
       "seed access_path_without_slash 1:8@7+1\n"},
      {"Crawl-delay: 3\nSitemap:\nCrawl-delay:\nCrawl-delay: 1.5\nCrawl-delay: 99999999999x\n:x\n\xC3\xA9: 1",
       "parsed\nmeta 1 crawl_delay -\nmeta 2 sitemap -\nmeta 3 crawl_delay -\nmeta 4 crawl_delay -\n"
       "meta 5 crawl_delay -\nseed empty_sitemap 2:9@23+0\nseed empty_crawl_delay 3:13@36+0\n"
       "seed invalid_crawl_delay 4:14@50+3\nseed crawl_delay_out_of_range 5:14@67+12\n"
       "seed empty_field_name 6:1@80+0\nseed non_ascii_field_name 7:1@83+1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_parse(c.input), c.expected) << bingtest::quoted(c.input);
  }
}

TEST(BingGrouping, ParseLimitsAndTheirOrder) {
  const std::string agent = "User-agent: x\n";  // 14 bytes, non-blank, no seed
  // 65,536 non-blank records parse, with blank and comment lines in between
  // that do not count; the next non-blank record stops the parse at its
  // field name.
  std::string body = "\n# c\n" + repeat(agent, max_records) + "\n  \n";
  {
    const ParseToIrResult r = parse_to_ir(Exact(body));
    ASSERT_EQ(r.status, ParseStatus::parsed);
    EXPECT_EQ(r.ir->non_blank_records, max_records);
    // Blank and comment lines have records too, though they are not counted against the limit: two
    // stand before the agents and two after.
    EXPECT_EQ(r.ir->records.size(), max_records + 4);
    EXPECT_TRUE(r.seeds.empty());
  }
  body += "  Host: x\n";
  // The line added is the one after max_records + 4 others, hence 65541. It has 10 bytes with its
  // line feed and its name starts 2 bytes in, so the seed lies 8 bytes before the end.
  EXPECT_EQ(dump_parse(body),
            "record_limit_exceeded\nseed record_limit_exceeded 65541:3@" +
                std::to_string(body.size() - 8) + "+4\n");

  // 16,384 access rules parse, empty and detached ones counted too; the next
  // stops the parse.
  std::string rules = "Disallow:\n" + agent + repeat("Allow: /x\n", max_access_rules - 1);
  {
    const ParseToIrResult r = parse_to_ir(Exact(rules));
    ASSERT_EQ(r.status, ParseStatus::parsed);
    EXPECT_EQ(r.ir->access_rules.size(), max_access_rules);
    // The empty, detached first line is the only one with seeds; the rules after it belong to the
    // group of "x".
    EXPECT_EQ(bingtest::dump_seeds(r.seeds),
              "seed detached_access_rule 1:1@0+8\nseed empty_access_path 1:10@9+0\n");
  }
  // Adds 19 bytes, 8 for the Host line and 11 for the rule, which explains the offsets counted
  // back from the end. Host still gives its seed, but the rule that breaks the limit gives the
  // limit's seed alone, not one for its missing slash.
  rules += "Host: h\nDisallow: *";
  EXPECT_EQ(dump_parse(rules),
            "rule_limit_exceeded\nseed detached_access_rule 1:1@0+8\nseed empty_access_path 1:10@9+0\n"
            "seed unrecognized_field 16386:1@" + std::to_string(rules.size() - 19) + "+4\n"
            "seed rule_limit_exceeded 16387:1@" + std::to_string(rules.size() - 11) + "+8\n");

  // A record that breaks both limits reports the record limit.
  std::string both = agent + repeat("Allow: /x\n", max_access_rules) + repeat(agent, max_records - 1 - max_access_rules);
  {
    // Exactly at both limits: one agent, the full number of rules, and agents for the remaining
    // records.
    const ParseToIrResult r = parse_to_ir(Exact(both));
    ASSERT_EQ(r.status, ParseStatus::parsed);
  }
  both += "Allow: /y\n";
  EXPECT_EQ(parse_to_ir(Exact(both)).status, ParseStatus::record_limit_exceeded);

  // The lines before a long line give their seeds first, then the line
  // limit's seed; a limit met before the long line wins.
  const std::string long_line(70000, 'a');
  // The long line begins at offset 8, so its first byte too many is at 8 + 65536 = 65544. The
  // empty Disallow after it gives no seed, because parsing has stopped.
  EXPECT_EQ(dump_parse("Host: x\n" + long_line + "\nDisallow:\n"),
            "line_length_limit_exceeded\nseed unrecognized_field 1:1@0+4\n"
            "seed line_length_limit_exceeded 2:65537@65544+0\n");
  // The first 20 characters are the status line with its line feed, which is enough to tell which
  // limit was reported.
  EXPECT_EQ(dump_parse(rules + "\n" + long_line).substr(0, 20), "rule_limit_exceeded\n");

  // Over the body limit nothing is looked at.
  std::string huge = repeat("#" + std::string(62, 'c') + "\n", max_body_bytes / 64);
  EXPECT_EQ(parse_to_ir(Exact(huge)).status, ParseStatus::parsed);
  huge += "\n";
  EXPECT_EQ(dump_parse(huge), "body_limit_exceeded\nseed body_limit_exceeded 1:1@0+0\n");
}

// Only plain digits that fit in 32 bits are valid; leading zeros are accepted, a sign or a
// fraction is not. Too many digits outweigh a bad byte after them, so "99999999999x" is out of
// range while "5s" is invalid. A bad byte in front makes the value invalid whatever follows.
TEST(BingGrouping, CrawlDelayValues) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"5", "valid 5"},         {"0", "valid 0"},         {"0005", "valid 5"},
      {"4294967295", "valid 4294967295"},                 {"4294967296", "out_of_range"},
      {"42949672950", "out_of_range"},                    {"1.5", "invalid"},
      {"-1", "invalid"},        {"+5", "invalid"},        {"5s", "invalid"},
      {"5 6", "invalid"},       {"99999999999x", "out_of_range"},
      {"x99999999999", "invalid"},                        {"", "empty"},
  };
  // Indexed by the status value, so the order must stay that of the enum.
  static const char* names[] = {"valid", "empty", "invalid", "out_of_range"};
  for (const auto& [value, expected] : cases) {
    const Exact exact(value);
    const CrawlDelayClassification c = classify_crawl_delay_value(exact);
    std::string got = names[static_cast<int>(c.status)];
    if (c.seconds) got += " " + std::to_string(*c.seconds);
    EXPECT_EQ(got, expected) << value;
    // Seconds are present for a valid value and absent otherwise, so zero seconds cannot be
    // confused with no value.
    EXPECT_EQ(c.seconds.has_value(), c.status == CrawlDelayValueStatus::valid);
  }
}

// The position of a message in the list is the numeric value of its code. Inserting or reordering
// a code therefore shifts the pairs and fails here.
TEST(BingDiagnostics, FixedMessagesAndSeverities) {
  const std::vector<std::string> messages = {
      "Unrecognized directive field name; the line is retained but not classified as a known directive.",
      "Directive line has no ':' field separator, so no field name and value could be split.",
      "Directive field name is empty before the ':' separator.",
      "Directive field name contains non-ASCII bytes.",
      "User-agent directive has an empty value.",
      "Access rule appears with no preceding User-agent line and is not attached to any group.",
      "Access rule has an empty path value.",
      "Access rule path value does not begin with '/'.",
      "Sitemap directive has an empty value.",
      "Crawl-delay directive has an empty value.",
      "Crawl-delay value is not a valid non-negative number.",
      "Crawl-delay value exceeds the representable numeric range.",
      "Body exceeds the maximum parsed byte length; parsing stopped at the limit.",
      "A line exceeds the maximum parsed line length; parsing stopped at the limit.",
      "The maximum number of parsed records was exceeded; parsing stopped at the limit.",
      "The maximum number of access rules was exceeded; parsing stopped at the limit.",
  };
  std::vector<DiagnosticSeed> seeds;
  for (int code = 0; code < 16; ++code) {
    // The span has four different numbers, so a mix-up between its fields would show in the
    // comparison below.
    seeds.push_back(DiagnosticSeed{static_cast<DiagnosticCode>(code), SourceSpan{2, 3, 40, 5}});
  }
  // Lies beyond the 16 known codes, to fix what a value without a message turns into.
  seeds.push_back(DiagnosticSeed{static_cast<DiagnosticCode>(99), SourceSpan{7, 1, 0, 0}});
  const std::vector<Diagnostic> out = make_diagnostics(seeds);
  ASSERT_EQ(out.size(), 17u);
  for (int code = 0; code < 16; ++code) {
    EXPECT_EQ(static_cast<int>(out[code].code), code);
    // Code 0, the unrecognized field, is the one warning; the other 15 are errors.
    EXPECT_EQ(out[code].severity, code == 0 ? DiagnosticSeverity::warning : DiagnosticSeverity::error);
    EXPECT_EQ(out[code].message, messages[code]);
    EXPECT_EQ(bingtest::span(out[code].span), "2:3@40+5");
  }
  // A value outside the table reads as the one warning.
  EXPECT_EQ(out[16].code, DiagnosticCode::unrecognized_field);
  // The code, severity and message all fall back to those of the first entry, while the span stays
  // the seed's own.
  EXPECT_EQ(out[16].severity, DiagnosticSeverity::warning);
  EXPECT_EQ(out[16].message, messages[0]);
  EXPECT_EQ(bingtest::span(out[16].span), "7:1@0+0");
  EXPECT_TRUE(make_diagnostics({}).empty());
}

// An empty sitemap gives no entry, but an empty or malformed crawl delay is listed with its
// status. Repeated lines are kept, in the order of the body. A '#' in a sitemap address starts a
// comment, so "#frag" is cut off.
TEST(BingMetadata, SitemapsAndCrawlDelays) {
  const auto dump = [](std::string_view body) {
    // The buffer passed in is gone after this statement, so the entries read below must not depend
    // on it.
    const ParseResult r = Policy::Parse(Exact(body));
    std::string out;
    for (const SitemapEntry& s : r.policy->sitemaps()) {
      out += "sitemap " + std::to_string(s.line) + " " + bingtest::quoted(s.url) + "\n";
    }
    static const char* names[] = {"valid", "empty", "invalid", "out_of_range"};
    for (const CrawlDelayEntry& d : r.policy->crawl_delays()) {
      out += "delay " + std::to_string(d.line) + " " + names[static_cast<int>(d.status)] + " " +
             bingtest::quoted(d.value) + " " + (d.seconds ? std::to_string(*d.seconds) : "-") + " agents=";
      // The agents are those of the delay's whole group, each with its own line; a delay before
      // any group lists none.
      for (const AgentReference& a : d.agents) out += std::string(a.agent) + "@" + std::to_string(a.line) + ";";
      out += "\n";
    }
    return out;
  };
  // In the fourth case a rule stands between agent and delay, and the delay still belongs to that
  // group.
  const std::vector<Case> cases = {
      {"Crawl-delay:\nSitemap:", "delay 1 empty \"\" - agents=\n"},
      {"User-agent: a\nUser-agent: b\nCrawl-delay: 10", "delay 3 valid \"10\" 10 agents=a@1;b@2;\n"},
      {"Crawl-delay: x\nUser-agent: a", "delay 1 invalid \"x\" - agents=\n"},
      {"User-agent: a\nDisallow: /\nCrawl-delay: 3\nUser-agent: b\nCrawl-delay: 4",
       "delay 3 valid \"3\" 3 agents=a@1;\ndelay 5 valid \"4\" 4 agents=b@4;\n"},
      {"User-agent: a\nCrawl-delay: 1\nCrawl-delay: 1", "delay 2 valid \"1\" 1 agents=a@1;\ndelay 3 valid \"1\" 1 agents=a@1;\n"},
      {"Sitemap: http://h/s.xml#frag\nUser-agent: a\nSitemap: http://h/s.xml#frag",
       "sitemap 1 \"http://h/s.xml\"\nsitemap 3 \"http://h/s.xml\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.input), c.expected) << bingtest::quoted(c.input);
}

namespace {

const char* delay_status_name(CrawlDelayValueStatus s) {
  // Indexed by the status value, so the order must follow the enum.
  static const char* names[] = {"valid", "empty", "invalid", "out_of_range"};
  return names[static_cast<int>(s)];
}

// Diagnostics, sitemaps and crawl delays as text, in the order given.
std::string dump_reports(ParseStatus status, const std::vector<Diagnostic>& diagnostics,
                         const std::vector<SitemapEntry>& sitemaps,
                         const std::vector<CrawlDelayEntry>& delays) {
  // The status comes first, so two reports that differ in how parsing ended are unequal even if
  // both are otherwise empty.
  std::string out = std::string(bingtest::name(status)) + "\n";
  for (const Diagnostic& d : diagnostics) {
    out += std::string("diagnostic ") + bingtest::name(d.code) + " " +
           (d.severity == DiagnosticSeverity::warning ? "warning " : "error ") +
           bingtest::span(d.span) + " " + std::string(d.message) + "\n";
  }
  for (const SitemapEntry& s : sitemaps) {
    out += "sitemap " + std::to_string(s.line) + " " + bingtest::quoted(s.url) + "\n";
  }
  for (const CrawlDelayEntry& d : delays) {
    // A missing number prints as "-", which sets it apart from a valid 0.
    out += "delay " + std::to_string(d.line) + " " + delay_status_name(d.status) + " " +
           bingtest::quoted(d.value) + " " + (d.seconds ? std::to_string(*d.seconds) : "-") +
           " agents=";
    for (const AgentReference& a : d.agents) {
      out += bingtest::quoted(a.agent) + "@" + std::to_string(a.line) + ";";
    }
    out += "\n";
  }
  return out;
}

// What Policy::Parse reports, made the slow way: the seeds of parse_to_ir
// turned into diagnostics, and the sitemaps and crawl delays read back from
// its records.
std::string reference_reports(std::string_view body) {
  const ParseToIrResult p = parse_to_ir(body);
  // Lives until dump_reports has read the entries that extract_crawl_delays makes with it; do not
  // move it into a narrower scope.
  std::vector<AgentReference> agents;
  // When a limit stops the parse there is no IR, so the diagnostics are all there is to report.
  if (!p.ir) return dump_reports(p.status, make_diagnostics(p.seeds), {}, {});
  return dump_reports(p.status, make_diagnostics(p.seeds), extract_sitemaps(*p.ir),
                      extract_crawl_delays(*p.ir, agents));
}

// Policy::Parse against the reference, on a body in a buffer of its own
// that is gone before the reports are read: every view must be into the
// policy's copy. A crawl delay's value is classified once, for its entry
// and its diagnostic, so the two must say the same.
void check_reports(std::string_view body) {
  // Declared outside the block so that the result outlives the buffer it was parsed from.
  ParseResult parsed;
  {
    const Exact exact(body);
    parsed = Policy::Parse(exact);
    // Without a policy there are no entries to check, so status and diagnostics are compared and
    // the function ends here.
    if (!parsed.policy) {
      EXPECT_EQ(dump_reports(parsed.status, parsed.diagnostics, {}, {}), reference_reports(exact));
      return;
    }
    const char* const begin = exact.view().data();
    const auto outside = [&](std::string_view v) {
      // A view passes if it is null, ends at or before the first byte of the buffer, or starts at
      // or after its end. A view that overlaps the buffer by a single byte fails.
      return v.data() == nullptr || v.data() + v.size() <= begin || v.data() >= begin + body.size();
    };
    for (const SitemapEntry& s : parsed.policy->sitemaps()) EXPECT_TRUE(outside(s.url));
    for (const CrawlDelayEntry& d : parsed.policy->crawl_delays()) {
      EXPECT_TRUE(outside(d.value));
      for (const AgentReference& a : d.agents) EXPECT_TRUE(outside(a.agent));
    }
  }
  // From here on the input buffer has been destroyed, so the comparison reads the text the policy
  // holds. The reference is built from the caller's body, which is still alive.
  const Policy& policy = *parsed.policy;
  EXPECT_EQ(
      dump_reports(parsed.status, parsed.diagnostics, policy.sitemaps(), policy.crawl_delays()),
      reference_reports(body))
      << bingtest::quoted(body.substr(0, 200));
  for (const CrawlDelayEntry& d : policy.crawl_delays()) {
    // A valid delay has no diagnostic of its own, so this stays unless one of the three crawl
    // delay codes is found on the same line.
    std::string said = "valid";
    for (const Diagnostic& diag : parsed.diagnostics) {
      // The line number links the two, which works because a line holds at most one crawl delay.
      // Other diagnostics on it leave the answer as it is.
      if (diag.span.line != d.line) continue;
      if (diag.code == DiagnosticCode::empty_crawl_delay) said = "empty";
      if (diag.code == DiagnosticCode::invalid_crawl_delay) said = "invalid";
      if (diag.code == DiagnosticCode::crawl_delay_out_of_range) said = "out_of_range";
    }
    EXPECT_EQ(said, delay_status_name(d.status)) << "line " << d.line;
  }
}

// Bodies of the lines that give problems, sitemaps and crawl delays, in and
// out of groups, with both line ends.
std::string report_body(testcorpus::Random& r) {
  // Mixes sound and broken lines, so that random order opens, splits and extends groups and leaves
  // some rules and delays outside them. Static, so the list is built once and not for each body.
  static const std::vector<std::string> lines = {
      "User-agent: bingbot",
      "User-agent: *",
      "User-agent:",
      "user-AGENT: adidxbot",
      "Disallow: /a",
      "Allow: /b # note",
      "Disallow:",
      "Allow: x",
      "Sitemap: https://h/s.xml",
      "Sitemap:",
      "SITEMAP: http://h/#f",
      "Crawl-delay: 5",
      "Crawl-delay:",
      "Crawl-delay: 1.5",
      "crawl-delay: 0007",
      "Crawl-delay: 99999999999",
      "Crawl-delay: 4294967295 # max",
      "Host: h",
      "Disalow: /typo",
      "no separator",
      ": empty name",
      "Dis\xC3\xA9llow: /",
      "",
      "# comment",
      "  \t",
  };
  // A body may come out empty, and the same line may occur several times, which the entries must
  // reflect.
  std::string out;
  const std::uint32_t count = r.Below(30);
  for (std::uint32_t i = 0; i < count; ++i)
    out += r.Pick(lines) + (r.Below(4) == 0 ? "\r\n" : "\n");
  if (r.Below(3) == 0) out += r.Pick(lines);  // a last line without a line feed
  return out;
}

}  // namespace

TEST(BingMetadata, OnePassReportsAsTheRecordsSay) {
  // These are built by hand for what random bodies rarely or never reach: a long run of groups and
  // the two bodies that pass a limit. In the second body the delays stand before the first group,
  // inside groups, and after a rule. The last body puts one rule more than max_access_rules in its
  // group.
  const std::vector<std::string> bodies = {
      "",
      "Crawl-delay: 2\nUser-agent: a\nCrawl-delay: x\nUser-agent: b\nUser-agent: c\nDisallow: /\n"
      "Crawl-delay: 99999999999\nSitemap: http://h/s\nCrawl-delay:\nUser-agent: d\nCrawl-delay: 7",
      // Agents kept by the first group's delay while later groups grow.
      "User-agent: a\nUser-agent:\nUser-agent: b\nCrawl-delay: 1\nUser-agent: c\nCrawl-delay: 2\n" +
          repeat("User-agent: x\nCrawl-delay: 3\n", 40),
      // A limit stops the parse after delays and sitemaps were seen.
      "Crawl-delay: 1\nSitemap: /s\nHost: h\n" + std::string(max_line_bytes + 1, 'a'),
      "User-agent: a\nCrawl-delay: 1\n" + repeat("Disallow: /x\n", max_access_rules) + "Allow: /",
  };
  for (const std::string& body : bodies) check_reports(body);
  // Made once, outside the loop, so its state moves on from body to body; created inside, it would
  // start from 21 each time.
  testcorpus::Random r(21);
  for (int i = 0; i < 300; ++i) check_reports(report_body(r));
}

// Uses the same comparison on the files of a folder that may be absent.
TEST(BingMetadata, OnePassReportsAsTheRecordsSayOnTheCorpus) {
  const std::string folder = testcorpus::Folder();
  // The skip leaves the test at once, so the files are not asked for without a folder.
  if (folder.empty()) GTEST_SKIP() << "the shared robots.txt corpus is not here";
  for (const std::string& body : testcorpus::Files(folder)) check_reports(body);
}
