/*
 * Pins down what the robots.txt parser reports, callback by callback. A recording handler turns
 * each callback into a short text, and the tables compare the joined log as one string, so order,
 * line numbers, values and flags are checked together. A directive is reported before the metadata
 * of its line, and a line without a directive gives metadata alone. The tests further down take
 * the parts one by one: the block scan against a plain scan, the escaping of patterns and the
 * classification of keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rep/detail.h"
#include "rep/rep.h"
#include "test_util.h"

namespace {

using rulewardrep::ParseHandler;

// Logs every callback as short text: "ua 1 x", "allow 2 /a", "meta 2 HD".
// Metadata flags: E empty, H has comment, C comment, D directive, T typo,
// L too long, M missing colon.
class RecordingHandler : public ParseHandler {
 public:
  // Entries in the order of the callbacks; a line with a directive adds two of them.
  std::vector<std::string> log;

  void OnStart() override { log.push_back("start"); }
  void OnEnd() override { log.push_back("end"); }
  void OnUserAgent(int line, std::string_view v) override { Add("ua", line, v); }
  void OnAllow(int line, std::string_view v) override { Add("allow", line, v); }
  void OnDisallow(int line, std::string_view v) override { Add("disallow", line, v); }
  void OnSitemap(int line, std::string_view v) override { Add("sitemap", line, v); }
  // Joined with = so that an unknown line stays one entry, as in "unknown 1 Host=x".
  void OnUnknownKey(int line, std::string_view key, std::string_view v) override {
    Add("unknown", line, std::string(key) + "=" + std::string(v));
  }
  // The flags are appended in a fixed order because whole strings are compared: a blank line that
  // was cut reads EL, never LE. Without flags the entry ends at the line number, with no trailing
  // blank.
  void OnLineMetadata(int line, const LineMetadata& m) override {
    std::string flags;
    if (m.is_empty) flags += 'E';
    if (m.has_comment) flags += 'H';
    if (m.is_comment) flags += 'C';
    if (m.has_directive) flags += 'D';
    if (m.is_typo) flags += 'T';
    if (m.line_too_long) flags += 'L';
    if (m.missing_colon) flags += 'M';
    log.push_back("meta " + std::to_string(line) + (flags.empty() ? "" : " " + flags));
  }

 private:
  // Copies the value, so the log does not depend on the parsed buffer. An empty value leaves a
  // trailing blank, as in "disallow 1 ", and the tables have to spell it that way.
  void Add(const char* what, int line, std::string_view v) {
    log.push_back(std::string(what) + " " + std::to_string(line) + " " + std::string(v));
  }
};

const char* detail_end(const ExactBuffer& buffer) {
  return buffer.view().data() + buffer.view().size();
}

// The log between "start" and "end", joined with "; ".
std::string Parse(const std::string& body) {
  ExactBuffer buffer(body);
  RecordingHandler handler;
  rulewardrep::ParseRobotsBody(buffer.view(), &handler);
  EXPECT_EQ(handler.log.front(), "start");
  EXPECT_EQ(handler.log.back(), "end");
  std::string out;
  // Leaves out the first and last entries, checked just above. Writing i + 1 < size() avoids
  // size() - 1, which would wrap around on an empty log.
  for (std::size_t i = 1; i + 1 < handler.log.size(); ++i) {
    if (!out.empty()) out += "; ";
    out += handler.log[i];
  }
  return out;
}

// The body is a std::string so that it can hold a NUL. The row that has one passes its length, 25,
// since a plain literal would end at the NUL.
struct ParseCase {
  const char* name;
  std::string body;
  const char* log;
};

TEST(ParseRobotsBody, Table) {
  // CR LF is one break and other pairs are two, so "a\r\r\n" is a lone CR and a CR LF and gives
  // three lines. Without a colon, a line splits only if it holds a single run of blanks: "Disallow
  // /tmp" is a directive flagged DM, "Disallow /tmp /x" is none.
  const ParseCase cases[] = {
      // Line counting.
      {"empty body", "", "meta 1 E"},
      {"final break opens an empty line", "a\nb\n", "meta 1; meta 2; meta 3 E"},
      {"CR LF is one break", "a\r\nb", "meta 1; meta 2"},
      {"LF CR is two breaks", "a\n\rb", "meta 1; meta 2 E; meta 3"},
      {"CR CR", "a\r\rb", "meta 1; meta 2 E; meta 3"},
      {"CR CR LF ends two lines", "a\r\r\n", "meta 1; meta 2 E; meta 3 E"},
      {"lone CR at the end", "Allow: /a\r", "allow 1 /a; meta 1 D; meta 2 E"},
      // Byte-order mark.
      {"only a BOM", "\xEF\xBB\xBF", "meta 1 E"},
      {"BOM then a directive", "\xEF\xBB\xBF" "Allow: /", "allow 1 /; meta 1 D"},
      {"partial BOM is skipped as far as it matches", "\xEF\xBBx: y", "unknown 1 x=y; meta 1 D"},
      {"BOM only at the start", "a\n\xEF\xBB\xBFx: y",
       "meta 1; unknown 2 \xEF\xBB\xBFx=y; meta 2 D"},
      // Comments and blanks.
      {"comment after a value", "Disallow: /a # note", "disallow 1 /a; meta 1 HD"},
      {"comment line", "# only", "meta 1 HC"},
      {"blank line", "   ", "meta 1 E"},
      {"NUL ends what is read of a line", std::string("Disallow: /a\0bc\nAllow: /b", 25),
       "disallow 1 /a; meta 1 D; allow 2 /b; meta 2 D"},
      // Splitting.
      {"colon-less split", "Disallow /tmp", "disallow 1 /tmp; meta 1 DM"},
      {"colon-less with a run of blanks", "Disallow \t /tmp", "disallow 1 /tmp; meta 1 DM"},
      {"colon-less with two runs", "Disallow /tmp /x", "meta 1"},
      {"key alone", "Disallow", "meta 1"},
      {"empty key", ": /tmp", "meta 1"},
      {"empty value", "Disallow:", "disallow 1 ; meta 1 D"},
      {"first colon splits", "Sitemap: x:y", "sitemap 1 x:y; meta 1 D"},
      {"blanks around key and value", " \tAllow \t:\t /x \v", "allow 1 /x; meta 1 D"},
      // Key classification.
      {"upper-case typo", "USERAGENT: x", "ua 1 x; meta 1 DT"},
      {"spaced typo", "User Agent: x", "ua 1 x; meta 1 DT"},
      {"site-map typo", "Site-Map: x", "sitemap 1 x; meta 1 DT"},
      {"disallow typos", "dissallow: /a\ndissalow: /b\ndisalow: /c\ndiasllow: /d\ndisallaw: /e",
       "disallow 1 /a; meta 1 DT; disallow 2 /b; meta 2 DT; disallow 3 /c; meta 3 DT; "
       "disallow 4 /d; meta 4 DT; disallow 5 /e; meta 5 DT"},
      {"prefix match is no typo", "Disallowed: /x\nAllowance: /y\nSitemaps: s\nUser-agent-x: u",
       "disallow 1 /x; meta 1 D; allow 2 /y; meta 2 D; sitemap 3 s; meta 3 D; ua 4 u; meta 4 D"},
      {"short keys are unknown", "allo: /x", "unknown 1 allo=/x; meta 1 D"},
      {"unknown keys keep their case", "Host: x\nCrawl-delay: 5",
       "unknown 1 Host=x; meta 1 D; unknown 2 Crawl-delay=5; meta 2 D"},
      // Escaping.
      {"high bytes escaped in unknown values", "Noindex: /\xC3\xA9", "unknown 1 Noindex=/%C3%A9; meta 1 D"},
      {"escapes upper-cased", "Allow: /a%2fb", "allow 1 /a%2Fb; meta 1 D"},
      {"invalid escapes unchanged", "Allow: /a%zz\nAllow: /100%\nAllow: /*.php$",
       "allow 1 /a%zz; meta 1 D; allow 2 /100%; meta 2 D; allow 3 /*.php$; meta 3 D"},
      {"user-agent and sitemap not escaped", "User-agent: b\xC3\xA9\nSitemap: /\xFF",
       "ua 1 b\xC3\xA9; meta 1 D; sitemap 2 /\xFF; meta 2 D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.body), c.log) << c.name;
  }
}

TEST(ParseRobotsBody, LineLimit) {
  const std::string head = "Disallow: /";
  // Both helpers take the size of the whole line. The head has 11 bytes, its slash included, so a
  // line of 16663 bytes leaves a value of the slash and 16652 letters.
  auto line_of = [&](std::size_t size) { return head + std::string(size - head.size(), 'a'); };
  auto value_of = [&](std::size_t size) { return "/" + std::string(size - head.size(), 'a'); };

  EXPECT_EQ(Parse(line_of(16663)), "disallow 1 " + value_of(16663) + "; meta 1 D");
  // One byte more than the limit: the value stays that of the 16663-byte line, and L is the only
  // trace of the lost byte.
  EXPECT_EQ(Parse(line_of(16664)), "disallow 1 " + value_of(16663) + "; meta 1 DL");
  // The rest of a long line is dropped; the flag ends with the line.
  EXPECT_EQ(Parse(line_of(20000) + "\r\nAllow: /x"),
            "disallow 1 " + value_of(16663) + "; meta 1 DL; allow 2 /x; meta 2 D");
  // A cut line of blanks counts as empty as well as too long.
  EXPECT_EQ(Parse(std::string(16664, ' ') + "\n"), "meta 1 EL; meta 2 E");
}

// The sixteen-byte scan and the plain scan of a line agree wherever the
// bytes that matter stand, also across and at the end of a block.
TEST(ScanLine, AgreesWithPlainScan) {
  const char specials[] = {':', '#', '\0', '%', '\xE9', ' '};
  // The lengths lie around one and two blocks of sixteen, and 47 is one short of three. As the
  // special byte visits each position, it falls inside blocks, on their edges and in the tail.
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 47}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : specials) {
        std::string text(length, 'a');
        text[at] = c;
        // A second colon gives the scans something to get wrong: after a '#' it lies in the
        // comment, and after a ':' it is the later of two.
        if (at + 3 < length) text[at + 3] = ':';
        ExactBuffer line(text + "\n");
        rulewardrep::detail::LineHints fast;
        const char* begin = line.view().data();
        const char* end = detail_end(line);
        const char* q = rulewardrep::detail::ScanLine(begin, end, &fast);
        // The scan must run on to the line break even when a '#' or a NUL ended the content
        // earlier.
        ASSERT_EQ(q, begin + length);
        const auto plain = rulewardrep::detail::HintsOf(begin, length);
        EXPECT_EQ(fast.content_end, plain.content_end) << length << " " << at;
        EXPECT_EQ(fast.has_comment, plain.has_comment) << length << " " << at;
        EXPECT_EQ(fast.colon, plain.colon) << length << " " << at;
        EXPECT_EQ(fast.may_need_escape, plain.may_need_escape) << length << " " << at;
      }
    }
  }
}

TEST(EscapePattern, LeavesCleanValuesUncopied) {
  std::string out = "untouched";
  // False means that nothing had to change and out was not written, so a caller has to go on with
  // its own input.
  EXPECT_FALSE(rulewardrep::EscapePattern("/a%2F*$?", &out));
  EXPECT_EQ(out, "untouched");
  // Here %e9 is upper-cased, the raw byte becomes %E9, and the lone % at the end stays as it is.
  EXPECT_TRUE(rulewardrep::EscapePattern("/%e9\xE9%", &out));
  EXPECT_EQ(out, "/%E9%E9%");
}

TEST(ClassifyKey, AlwaysWritesTypoFlag) {
  // Starts as true, so that the check after the first key can only pass if false was really
  // written.
  bool is_typo = true;
  EXPECT_EQ(rulewardrep::ClassifyKey("user", &is_typo), rulewardrep::KeyType::Unknown);
  EXPECT_FALSE(is_typo);
  // The hyphen makes this a typo, not the capitals: User-Agent below is none.
  EXPECT_EQ(rulewardrep::ClassifyKey("SITE-MAP", &is_typo), rulewardrep::KeyType::Sitemap);
  EXPECT_TRUE(is_typo);
  EXPECT_EQ(rulewardrep::ClassifyKey("User-Agent", &is_typo), rulewardrep::KeyType::UserAgent);
  EXPECT_FALSE(is_typo);
}

}  // namespace
