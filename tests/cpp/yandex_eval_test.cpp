// Crawler profiles, rule selection, matching and the policy facade of the
// Yandex-compatible engine.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"
#include "yandex/detail.h"

namespace {

using namespace rulewardyandex;
using namespace rulewardyandex::detail;

const char* Name(DecisionSource s) {
  switch (s) {
    case DecisionSource::rule_allow: return "rule_allow";
    case DecisionSource::rule_disallow: return "rule_disallow";
    case DecisionSource::effective_empty_disallow: return "effective_empty_disallow";
    case DecisionSource::default_allow: return "default_allow";
  }
  return "?";
}

// "allow rule_allow 3 allow "/a"" or "allow default_allow".
std::string Dump(const AccessEvaluation& e) {
  // Decision and source are printed independently, because they can point different ways: an
  // effective empty disallow reads "allow effective_empty_disallow 2 disallow """.
  std::string out = e.decision == AccessDecision::allow ? "allow " : "disallow ";
  out += Name(e.source);
  if (e.matched) {
    out += " " + std::to_string(e.matched->line_number) +
           (e.matched->kind == AccessRuleKind::allow ? " allow" : " disallow") + " \"" +
           e.matched->pattern + "\"";
  }
  return out;
}

// Also checks that status and evaluation fit together. An expected "invalid_request_target" passes
// only if no evaluation came with it, as the other combination prints a different text.
std::string Dump(const CheckedEvaluation& c) {
  switch (c.status) {
    case EvaluationStatus::evaluated:
      return c.evaluation ? Dump(*c.evaluation) : "evaluated without evaluation";
    case EvaluationStatus::invalid_request_target:
      return c.evaluation ? "invalid_request_target with evaluation" : "invalid_request_target";
    case EvaluationStatus::unsupported_crawler:
      return c.evaluation ? "unsupported_crawler with evaluation" : "unsupported_crawler";
  }
  return "?";
}

// The name must be a whole profile name: surrounding spaces, a version suffix or a longer name
// such as "YandexBot" give no profile, and neither does "*".
TEST(YandexProfile, AcceptsOnlyTheTwoNamesIgnoringAsciiCase) {
  struct Row {
    const char* name;
    std::optional<CrawlerProfile> expected;
  };
  const std::vector<Row> rows = {
      {"Yandex", CrawlerProfile::yandex},
      {"yandex", CrawlerProfile::yandex},
      {"YANDEX", CrawlerProfile::yandex},
      {"YandexAdditionalBot", CrawlerProfile::yandex_additional_bot},
      {"yandexadditionalbot", CrawlerProfile::yandex_additional_bot},
      {" Yandex", std::nullopt},
      {"Yandex ", std::nullopt},
      {"YandexBot", std::nullopt},
      {"Yandex/2.0", std::nullopt},
      {"", std::nullopt},
      {"*", std::nullopt},
      {"Y\xC1ndex", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ExactBuffer name(r.name);
    EXPECT_EQ(ParseCrawlerProfile(name.view()), r.expected);
  }
  // Only the letters fold. '@' and '`' differ by 0x20 just as 'A' and 'a' do, so a comparison that
  // merely ignored that bit would wrongly take them as equal. The bytes \xC0 and \xE0 below are
  // the same distance apart.
  EXPECT_TRUE(EqualsIgnoreAsciiCase("A-Z@[", "a-z@["));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("@", "`"));  // neighbours of A and a
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC0", "\xE0"));  // Latin-1 case pair
}

// A pattern matches from the start of the target and may stop early, unless a final '$' ties it to
// the end. '*' stands for any run of bytes, including none. The empty pattern matches nothing,
// while "*" matches even an empty target. Bytes are compared as they are, with no case folding or
// percent decoding.
TEST(YandexMatch, PatternsAnchorsAndPieces) {
  struct Row {
    const char* pattern;
    const char* target;
    bool expected;
  };
  const std::vector<Row> rows = {
      {"", "/", false},
      {"", "", false},
      {"/", "/anything", true},
      {"/a", "/a", true},
      {"/a", "/ab", true},
      {"/a", "/", false},
      {"/a$", "/a", true},
      {"/a$", "/ab", false},
      {"$", "", true},
      {"$", "/", false},
      {"/a$b", "/a$bc", true},  // '$' in the middle is a plain byte
      {"/a$b", "/ab", false},
      {"/*.php$", "/index.php", true},
      {"/*.php$", "/index.php?x=1", false},
      {"/*.php", "/index.php?x=1", true},
      {"/a*b$", "/ab", true},
      {"/a*b$", "/axxb", true},
      {"/a*b$", "/abx", false},
      {"/a*b$", "/abxb", true},
      {"*$", "/anything", true},
      {"*$", "", true},
      {"*", "", true},
      {"**", "/x", true},
      {"/a*/a$", "/a", false},  // the suffix may not overlap the prefix
      {"/a*/a$", "/a/a", true},
      {"*/a$", "/a", true},
      {"*a*b*c", "/xaybzc", true},
      {"*a*b*c", "/xcybza", false},
      {"/*ab*ab", "/aab_aab", true},
      {"/*aab", "/aaab", true},  // a restart in the middle of a partial match
      {"/*abab", "/ababab", true},
      {"/*abac", "/ababac", true},
      {"/*x*$", "/x", true},
      {"/a**b", "/ab", true},
      {"/Photos", "/photos", false},
      {"/%7E", "/~", false},
      {"/*b*", "/a", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " vs " + r.target);
    // Pattern and target get separate exact-size buffers, so running past the end of either one
    // leaves its allocation.
    ExactBuffer pattern(r.pattern);
    ExactBuffer target(r.target);
    EXPECT_EQ(AccessPatternMatches(pattern.view(), target.view()), r.expected);
  }
}

TEST(YandexMatch, LongPiecesStayCorrect) {
  // Pieces longer than the stack table go through the heap table.
  const std::string piece(100, 'a');
  // The piece after the star is 101 bytes long: a hundred 'a' and a final 'b'.
  const std::string pattern = "/*" + piece + "b";
  // After 100 matching 'a' the search meets another 'a' where it wants 'b'. It has to fall back by
  // one byte, 50 times over, before the piece fits at the end.
  EXPECT_TRUE(AccessPatternMatches(pattern, "/" + std::string(150, 'a') + "b"));
  EXPECT_FALSE(AccessPatternMatches(pattern, "/" + std::string(150, 'a')));
  // Only 99 'a' stand before the 'b', one short of the piece, so a fallback that lost count would
  // show up here.
  EXPECT_FALSE(AccessPatternMatches(pattern, "/" + piece.substr(1) + "b"));
}

TEST(YandexMatch, Specificity) {
  struct Row {
    const char* pattern;
    std::uint64_t expected;
  };
  const std::vector<Row> rows = {
      {"", 0}, {"/", 1}, {"*", 0}, {"$", 0}, {"/a$", 2}, {"/*a", 2},
      {"/a$b", 4}, {"/a$$", 3}, {"**/x*$", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pattern);
    EXPECT_EQ(AccessRuleSpecificity(r.pattern), r.expected);
  }
}

// One robots.txt body, one request and the expected Dump text. The body is a std::string because
// some rows join a shared constant with more lines.
struct EvalCase {
  const char* name;
  std::string body;
  const char* crawler;
  const char* target;
  const char* expected;
};

// Parses each body afresh and compares the whole decision as text, so a row fixes the deciding
// rule's line, side and pattern as well as the outcome. The trace carries the row's name into any
// failure.
void RunEvalCases(const std::vector<EvalCase>& cases) {
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer body(c.body);
    ExactBuffer crawler(c.crawler);
    ExactBuffer target(c.target);
    const ParseResult parsed = Policy::Parse(body.view());
    const CheckedEvaluation checked = parsed.policy.EvaluateChecked(crawler.view(), target.view());
    EXPECT_EQ(Dump(checked), c.expected);
    // The unchecked form agrees whenever the checked one evaluated, and
    // allows by default otherwise.
    const AccessEvaluation plain = parsed.policy.Evaluate(crawler.view(), target.view());
    // An unsupported crawler or an invalid target has no checked evaluation, so the expected text
    // for the plain call falls back to the default allow.
    EXPECT_EQ(Dump(plain), checked.evaluation ? Dump(*checked.evaluation) : "allow default_allow");
  }
}

const std::string kStarAndYandex = "User-agent: *\nDisallow: /\n\nUser-agent: Yandex\nAllow: /\n";
const std::string kStarOnly = "User-agent: *\nDisallow: /\n";

// Yandex uses the groups that name it and falls back to the star group only when there are none.
// The additional bot has no such fallback. A group that names the crawler but holds no rules still
// counts as named, so the star rules stay out and the default allow applies.
TEST(YandexEvaluate, SelectsGroupsPerCrawler) {
  // Rules from separate groups naming the same crawler are pooled. For "/a/b" the later "/a/b"
  // rule outranks "/a" by 4 to 2; for "/a/x" only the earlier "/a" matches, so that one decides.
  RunEvalCases({
      {"named group wins over star", kStarAndYandex, "Yandex", "/a", "allow rule_allow 5 allow \"/\""},
      {"star fallback for yandex", kStarOnly, "yandex", "/a", "disallow rule_disallow 2 disallow \"/\""},
      {"no star fallback for the additional bot", kStarOnly, "YandexAdditionalBot", "/a",
       "allow default_allow"},
      {"additional bot has no rules in a yandex group", kStarAndYandex, "YandexAdditionalBot", "/a",
       "allow default_allow"},
      {"a named group without rules keeps star out", kStarOnly + "User-agent: Yandex\n", "Yandex",
       "/a", "allow default_allow"},
      {"yandex then star in one group",
       "User-agent: Yandex\nUser-agent: *\nDisallow: /\n", "Yandex", "/a",
       "disallow rule_disallow 3 disallow \"/\""},
      {"groups naming the crawler merge",
       "User-agent: YandexAdditionalBot\nDisallow: /a\n"
       "User-agent: Other\nDisallow: /\n"
       "User-agent: yandexadditionalbot\nAllow: /a/b\n",
       "YandexAdditionalBot", "/a/b", "allow rule_allow 6 allow \"/a/b\""},
      {"merged groups, earlier group decides",
       "User-agent: YandexAdditionalBot\nDisallow: /a\n"
       "User-agent: Other\nDisallow: /\n"
       "User-agent: YandexAdditionalBot\nAllow: /a/b\n",
       "YandexAdditionalBot", "/a/x", "disallow rule_disallow 2 disallow \"/a\""},
      {"a versioned token does not name the crawler",
       "User-agent: Yandex/2.0\nDisallow: /\nUser-agent: *\nDisallow: /s\n", "Yandex", "/s",
       "disallow rule_disallow 4 disallow \"/s\""},
      {"other groups are ignored", "User-agent: Examplebot\nDisallow: /\n", "Yandex", "/a",
       "allow default_allow"},
  });
}

// Among the matching rules the highest specificity wins, then allow over disallow, then the
// earlier line. Order in the file matters only for that last tie.
TEST(YandexEvaluate, DecidesBySpecificityThenSideThenLine) {
  // For "/private/open/x" both rules match, and the allow wins with 13 against 8. For "/private/x"
  // the disallow is the only match.
  const std::string open = "User-agent: Yandex\nDisallow: /private\nAllow: /private/open\n";
  RunEvalCases({
      {"longer allow wins", open, "Yandex", "/private/open/x",
       "allow rule_allow 3 allow \"/private/open\""},
      {"only the disallow matches", open, "Yandex", "/private/x",
       "disallow rule_disallow 2 disallow \"/private\""},
      {"tie goes to allow, allow last", "User-agent: Yandex\nDisallow: /a\nAllow: /a\n", "Yandex",
       "/a/b", "allow rule_allow 3 allow \"/a\""},
      {"tie goes to allow, allow first", "User-agent: Yandex\nAllow: /a\nDisallow: /a\n", "Yandex",
       "/a/b", "allow rule_allow 2 allow \"/a\""},
      {"further tie goes to the earlier line",
       "User-agent: Yandex\n\nDisallow: /a\n\nDisallow: /*a\n", "Yandex", "/a",
       "disallow rule_disallow 3 disallow \"/a\""},
      {"wildcards do not count", "User-agent: Yandex\nAllow: /*****\nDisallow: /a\n", "Yandex", "/a",
       "disallow rule_disallow 3 disallow \"/a\""},
      {"final dollar does not count", "User-agent: Yandex\nDisallow: /a$\nAllow: /a\n", "Yandex", "/a",
       "allow rule_allow 3 allow \"/a\""},
      {"no rule matches", open, "Yandex", "/public", "allow default_allow"},
      {"matching is case sensitive", "User-agent: Yandex\nDisallow: /Photos\n", "Yandex", "/photos",
       "allow default_allow"},
      {"no percent decoding", "User-agent: Yandex\nDisallow: /%7E\n", "Yandex", "/~",
       "allow default_allow"},
  });
}

// An empty Disallow takes part although its pattern matches nothing by itself. In these rows it
// ranks like "Allow: /" with specificity 1: it beats "Disallow: /", loses to "Disallow: /x" with
// 2, and against a real "Allow: /" the earlier line decides. An empty Allow has no effect.
TEST(YandexEvaluate, EmptyRules) {
  RunEvalCases({
      {"empty disallow alone", "User-agent: Yandex\nDisallow:\n", "Yandex", "/x",
       "allow effective_empty_disallow 2 disallow \"\""},
      {"empty disallow beats disallow slash", "User-agent: Yandex\nDisallow: /\nDisallow:\n", "Yandex",
       "/x", "allow effective_empty_disallow 3 disallow \"\""},
      {"a longer disallow beats the empty one", "User-agent: Yandex\nDisallow:\nDisallow: /x\n",
       "Yandex", "/x/y", "disallow rule_disallow 3 disallow \"/x\""},
      {"empty disallow against allow slash: earlier line",
       "User-agent: Yandex\nAllow: /\nDisallow:\n", "Yandex", "/x", "allow rule_allow 2 allow \"/\""},
      {"empty allow decides nothing", "User-agent: Yandex\nAllow:\n", "Yandex", "/x",
       "allow default_allow"},
      {"empty body", "", "Yandex", "/", "allow default_allow"},
  });
}

// The crawler is checked before the target, so an unknown name with an empty target reports the
// crawler. A target must begin with '/', which rules out relative paths and absolute URLs. These
// states are kept apart from a default allow.
TEST(YandexEvaluate, Statuses) {
  RunEvalCases({
      {"empty target", kStarOnly, "Yandex", "", "invalid_request_target"},
      {"relative target", kStarOnly, "Yandex", "x/y", "invalid_request_target"},
      {"absolute URL is not a target", kStarOnly, "Yandex", "http://x/", "invalid_request_target"},
      {"crawler checked first", kStarOnly, "OtherBot", "", "unsupported_crawler"},
      {"unsupported crawler", kStarOnly, "OtherBot", "/a", "unsupported_crawler"},
      {"crawler is not trimmed", kStarOnly, " Yandex", "/a", "unsupported_crawler"},
  });
}

TEST(YandexSelect, ViewsInGroupOrder) {
  // The IR views the scanned text, which must outlive it.
  const PhysicalLineScan scan(
      "User-agent: *\nDisallow: /s\nUser-agent: Yandex\nAllow: /a\nDisallow: /b\n"
      "User-agent: x\nDisallow: /x\nUser-agent: YANDEX\nDisallow:\n");
  // Built from the scan and declared after it, so it is destroyed first and its views do not
  // dangle.
  const ParserIr ir{DirectiveLex(scan)};
  std::string got;
  for (const AccessRuleView& v : SelectAccessRules(ir.groups, CrawlerProfile::yandex)) {
    got += std::to_string(v.line_number) + (v.kind == AccessRuleKind::allow ? " allow " : " disallow ") +
           std::string(v.pattern) + ";";
  }
  EXPECT_EQ(got, "4 allow /a;5 disallow /b;9 disallow ;");
  // The star group is not handed to the additional bot at this stage either, so the selection is
  // empty.
  EXPECT_TRUE(SelectAccessRules(ir.groups, CrawlerProfile::yandex_additional_bot).empty());
}

TEST(YandexPolicy, CopyOutlivesItsParseResult) {
  // An optional lets the variable exist before there is a policy to put in it; emplace then
  // copy-constructs one from the parse result.
  std::optional<Policy> kept;
  {
    ParseResult parsed = Policy::Parse(
        "User-agent: Yandex\nDisallow: /x\nSitemap: https://a.test/s.xml\nClean-param: sid /c/\n");
    EXPECT_TRUE(parsed.diagnostics.empty());
    // Copied, not moved, so the original policy is still complete when the scope ends and destroys
    // it. The checks after the block then show that the copy does not depend on it.
    kept.emplace(parsed.policy);
  }
  EXPECT_EQ(Dump(kept->EvaluateChecked("Yandex", "/x")), "disallow rule_disallow 2 disallow \"/x\"");
  // ASSERT stops the test here if the list has another size, so the [0] below cannot index an
  // empty list.
  ASSERT_EQ(kept->sitemaps().size(), 1u);
  EXPECT_EQ(kept->sitemaps()[0].url, "https://a.test/s.xml");
  EXPECT_EQ(kept->sitemaps()[0].line_number, 3u);
  ASSERT_EQ(kept->clean_params().size(), 1u);
  EXPECT_EQ(kept->clean_params()[0].path, std::optional<std::string>("/c/"));

  // Copies share one state; assignment to itself changes nothing.
  Policy copy = *kept;
  // Equal addresses show that both policies refer to the same stored list; a deep copy would have
  // equal contents at another address.
  EXPECT_EQ(&copy.sitemaps(), &kept->sitemaps());
  // The reference makes the next line a self-assignment without spelling it as one, a form some
  // compilers warn about.
  Policy& alias = copy;
  copy = alias;
  EXPECT_EQ(&copy.sitemaps(), &kept->sitemaps());
  // The source is not used again after the move; the check is that the new policy still refers to
  // the same state.
  Policy moved = std::move(copy);
  EXPECT_EQ(&moved.sitemaps(), &kept->sitemaps());
}

TEST(YandexPolicy, DiagnosticsAreCopiedIntoTheResult) {
  const ParseResult parsed = Policy::Parse("Host: x\nUser-agent: a\nDisallow: y\n");
  ASSERT_EQ(parsed.diagnostics.size(), 2u);
  EXPECT_EQ(parsed.diagnostics[0].line_number, 1u);
  EXPECT_EQ(parsed.diagnostics[1].message, "access rule must be empty or begin with '/' or '*'");
  // An empty body is valid input: no diagnostics, and a policy whose lists can be read and are
  // empty.
  const ParseResult empty = Policy::Parse("");
  EXPECT_TRUE(empty.diagnostics.empty());
  EXPECT_TRUE(empty.policy.sitemaps().empty());
  EXPECT_TRUE(empty.policy.clean_params().empty());
}

// An empty string passes too, since there is nothing to reject, so the callers check the length as
// well.
bool IsLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// These values are written out literally, so a new library version has to be entered here too, in
// the three numbers and in both texts.
TEST(YandexIdentity, VersionAndProfile) {
  const LibraryVersion v = version();
  EXPECT_EQ(v.major, 0u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.patch, 0u);
  EXPECT_EQ(v.text, "0.2.0");
  const CompatibilityProfileIdentity id = compatibility_profile_identity();
  EXPECT_EQ(id.library_version, "0.2.0");
  // The profile carries a version of its own, which differs from the library's.
  EXPECT_EQ(id.profile_id, "yandex-0.1.0");
  EXPECT_EQ(id.source_revision.size(), 40u);
  EXPECT_TRUE(IsLowerHex(id.source_revision));
  // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits.
  EXPECT_EQ(id.release_manifest_sha256.size(), 64u);
  EXPECT_TRUE(IsLowerHex(id.release_manifest_sha256));
  // Both revisions must name the same source state, so they have to be updated together.
  EXPECT_EQ(id.parser_revision, id.source_revision);
}

}  // namespace
