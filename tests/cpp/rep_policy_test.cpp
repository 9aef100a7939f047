// The compiled policy against the matcher it must agree with: a table of the
// cases where the two could part, random bodies built from the awkward
// pieces, and (when it is there) every real robots.txt of the shared corpus.
#include "corpus_util.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rep/policy_detail.h"
#include "rep/rep.h"
#include "test_util.h"

namespace {

using rulewardrep::AccessMatcher;
using rulewardrep::CompiledPolicy;
using rulewardrep::ExplainReason;
using rulewardrep::Explanation;
using rulewardrep::InfoLine;
using rulewardrep::KeyType;
using rulewardrep::PolicyQuery;
using rulewardrep::Verdict;

// What the matcher is asked instead of a policy's own body and URLs: for
// the literal comparison the same ones; for the RFC 9309 comparison the body
// with every pattern and the URLs already in the compared form, written out
// by hand (robots_txt marks the URLs that are the robots.txt file).
struct Reference {
  // The body handed to the matcher. It must have the same number of lines, in the same order, as
  // the body given to the policy, because deciding line numbers are compared directly.
  std::string body;
  // Runs parallel to the urls argument of CountDisagreements: urls[u] there and urls[u] here are
  // the same target in two spellings, so both lists need the same length and order.
  std::vector<std::string> urls;
  // Also indexed by the URL's position. A true entry overrides the matcher's own answer, since the
  // matcher applies the rules to /robots.txt as to other paths.
  std::vector<bool> robots_txt;
};

// Joins the verdict's fields into one text, so that two verdicts can be compared with a single
// string comparison and printed when they differ. A field added to Verdict takes part in those
// comparisons once it is added here.
std::string Dump(const Verdict& v) {
  return std::to_string(v.allowed) + " " + std::to_string(v.line) + " " + std::string(v.rule) +
         " " + std::to_string(v.rule_index) + " " + std::to_string(v.via_index_rule) + " " +
         std::to_string(v.allow_rule) + " " + std::to_string(v.robots_txt);
}

// Each number is preceded by a space, so {1, 2} gives " 1 2" and an empty list gives an empty
// text. The order is kept, so the same hits in another order count as a difference.
std::string Dump(const std::vector<std::uint32_t>& hits) {
  std::string out;
  for (std::uint32_t h : hits) out += " " + std::to_string(h);
  return out;
}

// Declared ahead of its definition because CountDisagreements calls it, and neither overload above
// accepts an Explanation.
std::string Dump(const Explanation& e);

// Compares the policy with a fresh parse by the matcher for every name and
// URL, and the policy built for a few URLs (which scans the rules instead
// of indexing them) with the indexed one, verdict, usage lines and
// explanation alike; returns the number of disagreements (each one
// reported).
int CountDisagreements(const std::string& body, const std::vector<std::string>& agents,
                       const std::vector<std::string>& urls, const std::string& label,
                       const Reference* reference = nullptr) {
  // Declared before the policies and queries, so it is destroyed after them and the bytes they
  // were built from stay valid throughout.
  ExactBuffer buffer(body);
  // The reference pointer doubles as the mode switch: without one the policy compares bytes
  // literally and the matcher gets the same input, with one the policy uses the RFC 9309 form and
  // the matcher gets the rewritten input.
  const auto comparison =
      reference ? rulewardrep::UrlComparison::Rfc9309 : rulewardrep::UrlComparison::Literal;
  const CompiledPolicy policy(buffer.view(), comparison);
  const CompiledPolicy few(buffer.view(), comparison, nullptr, rulewardrep::PolicyUse::FewUrls);
  // One query per policy serves every name and URL in turn, so anything a query keeps from an
  // earlier call and wrongly reuses shows up as a disagreement with the matcher or with the other
  // query.
  PolicyQuery query(policy);
  PolicyQuery few_query(few);
  AccessMatcher matcher;
  // Counts failed checks, not failed pairs: one name and URL can add several. The checks below
  // share it, so at most five messages are printed per call, however many disagreements the
  // returned number holds.
  int bad = 0;
  std::vector<std::uint32_t> usage, signal, scanned_usage, scanned_signal;
  for (const auto& agent : agents) {
    for (std::size_t u = 0; u < urls.size(); ++u) {
      const std::string& url = urls[u];
      ExactBuffer exact_url(url);
      const Verdict v = query.Evaluate(agent, exact_url.view());
      const Verdict s = few_query.Evaluate(agent, exact_url.view());
      const std::string with_usage =
          Dump(query.EvaluateWithUsage(agent, exact_url.view(), &usage, &signal)) + Dump(usage) +
          " |" + Dump(signal);
      const std::string scanned_with_usage =
          Dump(few_query.EvaluateWithUsage(agent, exact_url.view(), &scanned_usage,
                                           &scanned_signal)) +
          Dump(scanned_usage) + " |" + Dump(scanned_signal);
      // Three comparisons, one count: plain verdict, verdict with usage, and explanation. The
      // message prints only the usage texts, so when just the explanations differ its two halves
      // can look the same.
      if (Dump(s) != Dump(v) || scanned_with_usage != with_usage ||
          Dump(few_query.Explain(agent, exact_url.view())) !=
              Dump(query.Explain(agent, exact_url.view()))) {
        if (++bad <= 5) {
          ADD_FAILURE() << label << ": agent \"" << agent << "\" url \"" << url
                        << "\": indexed (" << with_usage << "), scanned (" << scanned_with_usage
                        << ")";
        }
      }
      // The null test comes first and guards the index into robots_txt. For the literal comparison
      // this is false for every URL, /robots.txt included.
      const bool robots_txt = reference && reference->robots_txt[u];
      // The matcher has no RFC 9309 mode here. It gets a body and URL already in the compared
      // form, so its byte-for-byte answer is what the policy must reach from the raw spelling.
      bool allowed = reference ? matcher.AllowedForAgent(reference->body, agent, reference->urls[u])
                               : matcher.AllowedForAgent(buffer.view(), agent, url);
      // Read straight after AllowedForAgent, because it belongs to that call; the matcher object
      // is reused for the next pair.
      int line = matcher.matching_line();
      if (robots_txt) allowed = true, line = 0;
      // Checked in both modes. In the literal mode the expected value is false, so a policy that
      // gave /robots.txt its special treatment there would be reported.
      if (v.robots_txt != robots_txt) {
        if (++bad <= 5) ADD_FAILURE() << label << ": robots.txt path misread for " << url;
      }
      // The explanation walks the index; the scan tries every rule of the
      // groups that count without it. Both give the verdict's answer, and
      // the same groups, matches and reason.
      const Explanation walked = query.Explain(agent, exact_url.view());
      const Explanation scanned = query.ExplainEachRule(agent, exact_url.view());
      // Both ways of explaining must repeat the verdict that Evaluate gave, down to the rule's
      // index and kind. The robots_txt flag is left to the check above and is not among these
      // fields.
      for (const Explanation* x : {&walked, &scanned}) {
        const Verdict& e = x->verdict;
        if (e.allowed != v.allowed || e.line != v.line || e.rule != v.rule ||
            e.rule_index != v.rule_index || e.via_index_rule != v.via_index_rule ||
            e.allow_rule != v.allow_rule) {
          if (++bad <= 5)
            ADD_FAILURE() << label << ": explanation differs for " << agent << " " << url;
        }
      }
      // The path is compared on its own because the text form of an Explanation does not contain
      // it. Both explanations come from the indexed policy, so a difference here lies between the
      // walk and the scan.
      if (walked.path != scanned.path || Dump(walked) != Dump(scanned)) {
        if (++bad <= 5) {
          ADD_FAILURE() << label << ": index walk and scan differ for " << agent << " " << url
                        << ": " << Dump(walked) << " against " << Dump(scanned);
        }
      }
      // The comparison with the matcher covers the allowed flag and the line, the two things taken
      // from it. The other verdict fields are held to agreement between the policy's own
      // evaluation paths.
      if (v.allowed != allowed || v.line != line) {
        if (++bad <= 5) {
          ADD_FAILURE() << label << ": agent \"" << agent << "\" url \"" << url << "\": policy ("
                        << v.allowed << ", " << v.line << "), matcher (" << allowed << ", " << line
                        << ")";
        }
      }
    }
  }
  // The failures were already added without ending the test, so callers only check that this is 0
  // or use it to stop early.
  return bad;
}

// One row of the table. The expected values are written by hand, so they hold the engine to a
// fixed answer even if policy and matcher should change together.
struct PolicyCase {
  const char* name;
  // A std::string and not a char pointer, so that rows can carry a NUL inside the body or the URL.
  std::string body;
  std::string agent;
  std::string url;
  bool allowed;
  // 0 when no rule decided. That is different from an empty Disallow, which allows the URL but
  // still gives its own line.
  int line;
  // The value as the parser delivers it, not as the body spells it: "Disallow: /%c3%a9" is
  // expected as "/%C3%A9", and an overlong line as its cut value.
  std::string rule;
  // True when the directory rule implied by an index-page Allow decided, as for /d/ with "Allow:
  // /d/index.html". It stays false when that same line matched the page itself.
  bool via_index;
};

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the terminating NUL, so N - 1 is the literal's own length. Building a string from the
  // bare pointer would stop at the first inner NUL: "/a\0b" would give two bytes and not four.
  return std::string(literal, N - 1);
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(CompiledPolicy, TrickyCases) {
  // 20001 bytes, well past what the parser keeps of a line, so the rows using it exercise the cut.
  const std::string long_value = "/" + Repeat('a', 20000);
  // What the parser keeps of the long line: its first 16663 bytes, less the key.
  const std::string cut_value = long_value.substr(0, 16663 - std::string("Disallow: ").size());
  // Thirty "*a" pieces and a final "b", 62 bytes in all. Against 3000 times "a" with no "b", a
  // matcher that backtracks over every way to place the stars would need far too long; the two
  // rows using it demand the right answer both without and with the closing "b".
  const std::string hostile = [] {
    std::string p = "/";
    for (int i = 0; i < 30; ++i) p += "*a";
    return p + "b";
  }();
  const PolicyCase cases[] = {
      {"rules before any group are ignored", "Disallow: /\nUser-agent: x", "x", "/a", true, 0, "",
       false},
      {"star group", "User-agent: *\nDisallow: /", "any", "/a", false, 2, "/", false},
      {"named group, case folded", "User-agent: FooBot\nDisallow: /\nUser-agent: *\nAllow: /",
       "foobot", "/a", false, 2, "/", false},
      {"other name takes the star group",
       "User-agent: FooBot\nDisallow: /\nUser-agent: *\nAllow: /", "bar", "/a", true, 4, "/",
       false},
      {"named group hides the star group without a match",
       "User-agent: *\nDisallow: /\nUser-agent: foo\nAllow: /bar", "foo", "/x", true, 0, "", false},
      {"named group without rules still hides the star group",
       "User-agent: *\nDisallow: /\nUser-agent: foo", "foo", "/x", true, 0, "", false},
      {"allow wins a tie", "User-agent: *\nAllow: /a\nDisallow: /a", "x", "/a", true, 2, "/a",
       false},
      {"tie of wildcards, allow first", "User-agent: *\nDisallow: /*b\nAllow: /a*", "x", "/ab",
       true, 3, "/a*", false},
      {"longer allow wins", "User-agent: *\nDisallow: /a\nAllow: /ab", "x", "/abc", true, 3, "/ab",
       false},
      {"longer disallow wins", "User-agent: *\nAllow: /a\nDisallow: /ab", "x", "/abc", false, 3,
       "/ab", false},
      {"first of equal priorities keeps the line", "User-agent: *\nDisallow: /a\nDisallow: /a", "x",
       "/a", false, 2, "/a", false},
      {"first of equal priorities across groups",
       "User-agent: *\nDisallow: /b*\nUser-agent: *\nDisallow: /*c", "x", "/bc", false, 2, "/b*",
       false},
      {"equal priority, later prefix shorter", "User-agent: *\nDisallow: /abc\nDisallow: /*bc", "x",
       "/abc", false, 2, "/abc", false},
      {"equal priority, earlier prefix shorter", "User-agent: *\nDisallow: /*bc\nDisallow: /abc",
       "x", "/abc", false, 2, "/*bc", false},
      {"anchored wildcard", "User-agent: *\nDisallow: /*.php$", "x", "/x.php", false, 2, "/*.php$",
       false},
      {"anchor misses a query", "User-agent: *\nDisallow: /*.php$", "x", "/x.php?a", true, 0, "",
       false},
      {"inner $ is literal", "User-agent: *\nDisallow: /a$b", "x", "/a$bc", false, 2, "/a$b",
       false},
      {"inner $ does not anchor", "User-agent: *\nDisallow: /a$b", "x", "/ab", true, 0, "", false},
      {"exact literal", "User-agent: *\nDisallow: /a$", "x", "/a", false, 2, "/a$", false},
      {"exact literal, longer path", "User-agent: *\nDisallow: /a$", "x", "/ab", true, 0, "",
       false},
      {"lone $ never matches a path", "User-agent: *\nDisallow: $", "x", "/", true, 0, "", false},
      {"lone * matches", "User-agent: *\nDisallow: *", "x", "/q", false, 2, "*", false},
      {"star then $ matches", "User-agent: *\nDisallow: /a*$", "x", "/a/b", false, 2, "/a*$",
       false},
      {"star, $, $: the first $ is literal", "User-agent: *\nDisallow: /a*$$", "x", "/ab", true, 0,
       "", false},
      {"star, $, $ with a dollar", "User-agent: *\nDisallow: /a*$$", "x", "/ab$", false, 2, "/a*$$",
       false},
      {"index page allows its directory", "User-agent: *\nDisallow: /d/\nAllow: /d/index.html", "x",
       "/d/", true, 3, "/d/index.html", true},
      {"index page rule is exact", "User-agent: *\nDisallow: /d/\nAllow: /d/index.html", "x",
       "/d/x", false, 2, "/d/", false},
      {"index page itself", "User-agent: *\nDisallow: /d/\nAllow: /d/index.html", "x",
       "/d/index.html", true, 3, "/d/index.html", false},
      {"index.htm prefix suffices", "User-agent: *\nDisallow: /\nAllow: /index.htmx", "x", "/",
       true, 3, "/index.htmx", true},
      {"index page under a wildcard", "User-agent: *\nDisallow: /\nAllow: /*/index.html", "x",
       "/q/", true, 3, "/*/index.html", true},
      {"index rule only when the page rule misses",
       "User-agent: *\nDisallow: /\nAllow: /*/index.html", "x", "/q/index.html/", true, 3,
       "/*/index.html", false},
      {"index rule ties an equal disallow and wins",
       "User-agent: *\nDisallow: /d/$\nAllow: /d/index.html", "x", "/d/", true, 3, "/d/index.html",
       true},
      {"index rule loses to a longer disallow",
       "User-agent: *\nDisallow: /d/*$\nAllow: /d/index.html", "x", "/d/", false, 2, "/d/*$",
       false},
      {"too short for the index rule", "User-agent: *\nDisallow: /\nAllow: /d/index.ht", "x", "/d/",
       false, 2, "/", false},
      {"empty disallow allows, yet gives its line", "User-agent: *\nDisallow:", "x", "/a", true, 2,
       "", false},
      {"empty allow never decides", "User-agent: *\nDisallow: /\nAllow:", "x", "/a", false, 2, "/",
       false},
      {"empty allow and disallow tie to the allow", "User-agent: *\nDisallow:\nAllow:", "x", "/a",
       true, 3, "", false},
      {"consecutive agents share a group", "User-agent: a\nUser-agent: b\nDisallow: /", "b", "/x",
       false, 3, "/", false},
      {"sitemap does not close a group", "User-agent: a\nSitemap: s\nUser-agent: b\nDisallow: /",
       "a", "/x", false, 4, "/", false},
      {"unknown keys do not close a group",
       "User-agent: a\nCrawl-delay: 5\nUser-agent: b\nDisallow: /", "a", "/x", false, 4, "/",
       false},
      {"a rule closes the group", "User-agent: a\nDisallow: /x\nUser-agent: b\nDisallow: /y", "a",
       "/y", true, 0, "", false},
      {"a rule of another group closes it too",
       "User-agent: b\nDisallow: /x\nUser-agent: a\nDisallow: /y", "a", "/x", true, 0, "", false},
      {"groups naming the crawler add up",
       "User-agent: a\nDisallow: /x\nUser-agent: b\nAllow: /\nUser-agent: a\nDisallow: /y", "a",
       "/y", false, 6, "/y", false},
      {"star and name in one group: specific for the name",
       "User-agent: *\nUser-agent: a\nDisallow: /x\nUser-agent: *\nDisallow: /y", "A", "/y", true,
       0, "", false},
      {"star and name in one group: global for others",
       "User-agent: *\nUser-agent: a\nDisallow: /x\nUser-agent: *\nDisallow: /y", "b", "/x", false,
       3, "/x", false},
      {"versioned agent line names the product", "User-agent: Examplebot/2.1\nDisallow: /",
       "examplebot", "/x", false, 2, "/", false},
      {"versioned name sees only the star group",
       "User-agent: examplebot\nDisallow: /\nUser-agent: *\nDisallow: /p", "Examplebot/2.1", "/x",
       true, 0, "", false},
      {"versioned name and the star rules",
       "User-agent: examplebot\nDisallow: /\nUser-agent: *\nDisallow: /p", "examplebot/1.0", "/p",
       false, 4, "/p", false},
      {"star followed by a word is a star group", "User-agent: * foo\nDisallow: /", "x", "/a",
       false, 2, "/", false},
      {"star glued to a word is not", "User-agent: *foo\nDisallow: /", "x", "/a", true, 0, "",
       false},
      {"star glued to a word names the empty name", "User-agent: *foo\nDisallow: /", "", "/a",
       false, 2, "/", false},
      {"empty agent value names the empty name", "User-agent:\nDisallow: /", "", "/a", false, 2,
       "/", false},
      {"digits end the token", "User-agent: bot9\nDisallow: /", "bot", "/a", false, 2, "/", false},
      {"name with a digit never matches", "User-agent: bot9\nDisallow: /", "bot9", "/a", true, 0,
       "", false},
      {"paths are case sensitive", "User-agent: *\nDisallow: /Admin", "x", "/admin", true, 0, "",
       false},
      {"pattern escapes are upper-cased", "User-agent: *\nDisallow: /%c3%a9", "x", "/%C3%A9", false,
       2, "/%C3%A9", false},
      {"high bytes of a pattern are escaped", "User-agent: *\nDisallow: /\xC3\xA9", "x",
       "/\xC3\xA9", true, 0, "", false},
      {"escaped high bytes match an escaped path", "User-agent: *\nDisallow: /\xC3\xA9", "x",
       "/%C3%A9", false, 2, "/%C3%A9", false},
      {"url taken from its path", "User-agent: *\nDisallow: /p", "x", "https://h.example/p?q",
       false, 2, "/p", false},
      {"fragment cut from the path", "User-agent: *\nDisallow: /p$", "x", "https://h/p#x", false, 2,
       "/p$", false},
      {"query without a path", "User-agent: *\nDisallow: /?", "x", "https://h?q", false, 2, "/?",
       false},
      {"typos", "useragent: a\ndissallow: /x", "a", "/x", false, 2, "/x", false},
      {"missing colons", "User-agent a\nDisallow /x", "a", "/x/y", false, 2, "/x", false},
      {"byte-order mark", "\xEF\xBB\xBFUser-agent: *\nDisallow: /a", "x", "/a", false, 2, "/a",
       false},
      {"partial byte-order mark", "\xEF\xBBUser-agent: *\nDisallow: /a", "x", "/a", false, 2, "/a",
       false},
      {"CR LF line ends", "User-agent: *\r\nDisallow: /a\r\n", "x", "/a", false, 2, "/a", false},
      {"CR line ends", "User-agent: *\rDisallow: /a\r", "x", "/a", false, 2, "/a", false},
      {"CR CR LF is two lines", "User-agent: *\r\r\nDisallow: /a", "x", "/a", false, 3, "/a",
       false},
      {"LF CR is two lines", "User-agent: *\n\rDisallow: /a", "x", "/a", false, 3, "/a", false},
      {"comment cut from a rule", "User-agent: *\nDisallow: /a # not /b", "x", "/a", false, 2, "/a",
       false},
      {"NUL ends a line's content", Bytes("User-agent: *\nDisallow: /a\0bc"), "x", "/abc", false, 2,
       "/a", false},
      {"NUL ends the path", "User-agent: *\nDisallow: /a$", "x", Bytes("/a\0b"), false, 2, "/a$",
       false},
      {"cut line keeps its first bytes", "User-agent: *\nDisallow: " + long_value, "x", long_value,
       false, 2, cut_value, false},
      {"cut line, shorter path", "User-agent: *\nDisallow: " + long_value, "x", "/aaa", true, 0, "",
       false},
      {"line after a cut line", "User-agent: *\nDisallow: " + long_value + "\nDisallow: /b", "x",
       "/b", false, 3, "/b", false},
      {"hostile wildcard", "User-agent: *\nDisallow: " + hostile, "x", "/" + Repeat('a', 3000),
       true, 0, "", false},
      {"hostile wildcard matching", "User-agent: *\nDisallow: " + hostile, "x",
       "/" + Repeat('a', 3000) + "b", false, 2, hostile, false},
      {"piece-keyed rules: the longer of two wins",
       "User-agent: *\nDisallow: *BOE-A-1991-24806$\nAllow: /*BOE-A-1991*", "x",
       "/d/BOE-A-1991-24806", false, 2, "*BOE-A-1991-24806$", false},
      {"piece-keyed rule, piece twice in the path", "User-agent: *\nDisallow: /*abc*abc$", "x",
       "/abcabcabc", false, 2, "/*abc*abc$", false},
      {"piece-keyed rule missing its second piece", "User-agent: *\nDisallow: /*abc*xyz", "x",
       "/abcabc", true, 0, "", false},
      {"piece-keyed rule with a one-byte prefix other than /", "User-agent: *\nDisallow: a*bcd",
       "x", "/abcd", true, 0, "", false},
      {"empty body", "", "x", "/a", true, 0, "", false},
  };
  // Each row is checked twice: the indexed policy against the hand-written values, then all
  // evaluation paths against each other and the matcher.
  for (const auto& c : cases) {
    ExactBuffer body(c.body);
    const CompiledPolicy policy(body.view());
    PolicyQuery query(policy);
    const Verdict v = query.Evaluate(c.agent, c.url);
    EXPECT_EQ(v.allowed, c.allowed) << c.name;
    EXPECT_EQ(v.line, c.line) << c.name;
    EXPECT_EQ(v.rule, c.rule) << c.name;
    EXPECT_EQ(v.via_index_rule, c.via_index) << c.name;
    EXPECT_EQ(v.rule_index < 0, c.line == 0) << c.name;
    // Passes no reference, so the row runs under the literal comparison. Its name becomes the
    // label of any message.
    EXPECT_EQ(CountDisagreements(c.body, {c.agent}, {c.url}, c.name), 0);
  }
}

// Lines whose metadata says the parser repaired them, counted by a handler
// of its own.
int RepairedLines(const std::string& body) {
  // The interface's callbacks are all overridden, most of them with empty bodies; the count comes
  // from the line metadata alone.
  struct Counter : rulewardrep::ParseHandler {
    int n = 0;
    void OnStart() override {}
    void OnEnd() override {}
    void OnUserAgent(int, std::string_view) override {}
    void OnAllow(int, std::string_view) override {}
    void OnDisallow(int, std::string_view) override {}
    void OnSitemap(int, std::string_view) override {}
    void OnUnknownKey(int, std::string_view, std::string_view) override {}
    void OnLineMetadata(int, const LineMetadata& m) override {
      // The three flags are joined with || before the addition, so a line repaired in two ways
      // adds 1 and not 2. The policy's repaired_line_count must follow the same rule.
      n += m.is_typo || m.missing_colon || m.line_too_long;
    }
  } counter;
  // Parsing has finished when this call returns, so the count can be read right after it.
  rulewardrep::ParseRobotsBody(body, &counter);
  return counter.n;
}

// Only a policy built for a few URLs goes without the index, also for a
// body of no rules and for one of many (the index is a trie and, for the
// wildcard rules without a prefix, their three-byte pieces). Every form
// answers as the indexed one.
TEST(CompiledPolicy, FewUrlsGoesWithoutTheIndex) {
  std::string many = "User-agent: a\nUser-agent: b\n";
  for (int i = 0; i < 300; ++i) many += "Disallow: /p" + std::to_string(i) + "*/x\n";
  // The star group, read by name c, adds what the first group lacks: an index-page rule, an
  // anchored wildcard, and a pattern that starts with a star.
  many += "User-agent: *\nAllow: /d/index.html\nDisallow: /*.pdf$\nDisallow: *abc\n";
  for (const std::string& body : {std::string(), std::string("User-agent: *\nDisallow: /"), many}) {
    // The default form is indexed even when the body is empty; the choice follows the requested
    // use and not the number of rules.
    EXPECT_TRUE(CompiledPolicy(body).indexed());
    EXPECT_FALSE(CompiledPolicy(body, rulewardrep::UrlComparison::Literal, nullptr,
                                rulewardrep::PolicyUse::FewUrls)
                     .indexed());
    // Builds both forms again inside and compares their answers. The label is the first 20 bytes
    // of the body, and cutting an empty body at position 0 is valid.
    EXPECT_EQ(CountDisagreements(body, {"a", "b", "c"},
                                 {"/", "/p1", "/p1/x", "/p12/y/x", "/d/", "/d/q.pdf", "/xabc", "/ab"},
                                 body.substr(0, 20)),
              0);
  }
}

TEST(CompiledPolicy, Counts) {
  const std::string body =
      "Disallow: /outside\nUser-agent: a\nUser-agent: b\nDisallow: /x\nAllow: /d/index.html\n"
      "Sitemap: s\nUser-agent: *\nDisallow:\n";
  const CompiledPolicy policy(body);
  EXPECT_EQ(policy.body_bytes(), body.size());
  // Eight lines of text, and a ninth that is the empty rest after the final newline.
  EXPECT_EQ(policy.line_count(), 9);
  EXPECT_EQ(policy.group_count(), 2);
  EXPECT_EQ(policy.rule_count(), 3);
  // A lower bound on the reported memory: it must come to more than the body's own size.
  EXPECT_GT(policy.memory_bytes(), body.size());

  const CompiledPolicy empty("");
  // An empty body still has one, empty, line. SplitLines follows the same convention, and the last
  // test of line counts depends on the two agreeing.
  EXPECT_EQ(empty.line_count(), 1);
  EXPECT_EQ(empty.group_count(), 0);
  EXPECT_EQ(empty.rule_count(), 0);
  EXPECT_EQ(empty.repaired_line_count(), 0);
  EXPECT_EQ(policy.repaired_line_count(), 0);

  // A misspelt key, a missing colon and a line past the cut.
  const std::string repaired = "User-agent: *\nDisalow: /a\nDisallow /b\nAllow: /" +
                               std::string(20000, 'x') + "\n# fine\n";
  EXPECT_EQ(CompiledPolicy(repaired).repaired_line_count(), RepairedLines(repaired));
  // Fixes the parser's side at a number counted by hand, so the equality above cannot hold merely
  // because both counts missed the same line.
  EXPECT_EQ(RepairedLines(repaired), 3);
}

TEST(CompiledPolicy, RuleIndexCountsRulesInGroups) {
  const std::string body = "Disallow: /z\nUser-agent: *\nAllow: /d/index.html\nDisallow: /a\n";
  const CompiledPolicy policy(body);
  PolicyQuery query(policy);
  EXPECT_EQ(query.Evaluate("x", "/a").rule_index, 1);
  // Here the implied directory rule decides, and it reports the index of the Allow line it comes
  // from instead of an index of its own.
  EXPECT_EQ(query.Evaluate("x", "/d/").rule_index, 0);
  // Only the line outside any group names /z, so nothing matches and the index is -1.
  EXPECT_EQ(query.Evaluate("x", "/z").rule_index, -1);
}

// The kind of the deciding line, which the verdict alone does not give: an
// empty Disallow decides the line of an allowed URL.
TEST(CompiledPolicy, DecidingLineKind) {
  const std::string body =
      "User-agent: *\nDisallow:\nDisallow: /a\nAllow: /a/b\nDisallow: /a/c\nAllow: /a/c\n"
      "Allow: /d/index.html\n";
  const CompiledPolicy policy(body);
  PolicyQuery query(policy);
  struct Case {
    const char* url;
    bool allowed;
    int line;
    // The kind of the deciding line, which need not follow from allowed: the first row is allowed
    // and yet decided by a Disallow.
    bool allow_rule;
  };
  const Case cases[] = {
      {"/x", true, 2, false},     // only the empty Disallow matched
      {"/a/x", false, 3, false},  // longest match, a Disallow
      {"/a/b", true, 4, true},    // longest match, an Allow
      {"/a/c", true, 6, true},    // a tie: the Allow wins
      {"/d/", true, 7, true},     // the directory rule an index-page Allow implies
  };
  for (const Case& c : cases) {
    const Verdict v = query.Evaluate("x", c.url);
    EXPECT_EQ(v.allowed, c.allowed) << c.url;
    EXPECT_EQ(v.line, c.line) << c.url;
    EXPECT_EQ(v.allow_rule, c.allow_rule) << c.url;
  }
  // With no deciding rule the kind must come out as false, not as whatever an allowed verdict
  // might suggest.
  EXPECT_FALSE(PolicyQuery(CompiledPolicy("")).Evaluate("x", "/").allow_rule);
}

// Names change from row to row; the groups kept for the last name must never
// leak into the next.
TEST(CompiledPolicy, AlternatingNames) {
  // Each group refuses a different path, so reading the wrong group changes the answer for at
  // least one URL: a is refused /a, b is refused /b, and names with no group of their own are
  // refused /s.
  const std::string body =
      "User-agent: a\nDisallow: /a\nUser-agent: b\nDisallow: /b\nUser-agent: *\nDisallow: /s\n";
  const CompiledPolicy policy(body);
  PolicyQuery query(policy);
  // The order matters: A followed by a selects the same group twice in different case, the empty
  // name follows a named one, and "b/1" takes the star group, not the one of b, because a name
  // with a version equals no product token.
  const char* names[] = {"a", "b", "c", "A", "a", "", "b/1"};
  const char* urls[] = {"/a", "/b", "/s"};
  AccessMatcher matcher;
  // Repeating the list also covers the step from its last name back to its first, and evaluation
  // with groups already selected before.
  for (int round = 0; round < 3; ++round) {
    for (const char* name : names) {
      for (const char* url : urls) {
        // The same query object runs through all rounds. A new one per name would hide any state
        // carried over from the name before.
        const Verdict v = query.Evaluate(name, url);
        EXPECT_EQ(v.allowed, matcher.AllowedForAgent(body, name, url)) << name << " " << url;
        EXPECT_EQ(v.line, matcher.matching_line()) << name << " " << url;
      }
    }
  }
}

TEST(CompiledPolicy, Detail) {
  using rulewardrep::detail::FormOf;
  using rulewardrep::detail::RuleForm;
  // The prefix is the number of literal bytes before the first star, or before a closing "$". In
  // "/a$*" the "$" is not last, so it is literal and the prefix is 3; in "/a**$" the stars already
  // take any rest, so the form is open-ended with prefix 2; in "/a*$$" the first "$" is a literal
  // after the star, which makes it a real wildcard.
  const struct {
    const char* pattern;
    RuleForm form;
    std::uint32_t prefix;
  } forms[] = {
      {"", RuleForm::kLiteral, 0},       {"/a", RuleForm::kLiteral, 2},
      {"/a$b", RuleForm::kLiteral, 4},   {"/a$", RuleForm::kExact, 2},
      {"$", RuleForm::kExact, 0},        {"/a*", RuleForm::kOpenTail, 2},
      {"/a**$", RuleForm::kOpenTail, 2}, {"*", RuleForm::kOpenTail, 0},
      {"/a*$$", RuleForm::kWildcard, 2}, {"/a*b", RuleForm::kWildcard, 2},
      {"/a$*", RuleForm::kOpenTail, 3},
  };
  for (const auto& f : forms) {
    // Starts at a value that no row expects, so a form for which FormOf leaves the prefix
    // unwritten fails the second check.
    std::uint32_t prefix = 99;
    EXPECT_EQ(FormOf(f.pattern, &prefix), f.form) << f.pattern;
    EXPECT_EQ(prefix, f.prefix) << f.pattern;
  }
  // The path extraction into a reused buffer gives the matcher's path.
  std::string out = "stale";
  // The output string is not cleared between URLs and holds other text at the start, so the
  // function has to replace its content and not append to it.
  for (const char* url :
       {"scheme://host", "scheme://host/a/b?x=1#f", "scheme://host?q", "scheme://host;p", "host/a",
        "//host/a", "/a/b", "scheme://host#a/b", "a?b://c/d", "", "//", "a#b/c", "scheme://h/p#"}) {
    rulewardrep::detail::ExtractMatchPathTo(url, &out);
    EXPECT_EQ(out, rulewardrep::ExtractMatchPath(url)) << url;
  }
  // Every string of up to six bytes over the bytes that steer the cut, and
  // what the one-pass cut notes about the path it gives.
  const std::string alphabet = std::string("a/:?;#%") + '\0' + '\xe9';
  // Shared by all levels of the recursion below: at any moment it holds the string being tested,
  // and each level must leave it as it found it.
  std::string url;
  // A std::function because a lambda cannot call itself by its own name. With nine bytes in the
  // alphabet and lengths 0 to 6 it tests (9^7 - 1) / 8 = 597871 strings, each once.
  std::function<void(std::size_t)> each = [&](std::size_t left) {
    const rulewardrep::detail::PathBytes seen =
        rulewardrep::detail::ExtractMatchPathNoting(url, &out);
    // An ASSERT inside the lambda leaves only the current call. The caller still removes its byte
    // from the string and goes on with the next one.
    ASSERT_EQ(out, rulewardrep::ExtractMatchPath(url)) << url;
    // The flags describe the path that came out, not the whole URL, so the expected values are
    // computed from the output: for "/#%" the path is "/" and neither flag may be set.
    EXPECT_EQ(seen.nul, out.find('\0') != std::string::npos) << url;
    // 0xE9 is the only byte above ASCII in the alphabet, so looking for it and for "%" is enough
    // here.
    EXPECT_EQ(seen.escapes_or_high,
              out.find_first_of(std::string("%\xe9")) != std::string::npos) << url;
    // The cuts that give views: the same path, of the URL's own bytes
    // whenever it starts with "/" there, and the plain one only for a path
    // that needs nothing done to it.
    std::string buffer;
    // The buffer is new for each string, so whether it is still empty afterwards tells if the
    // function had to build the path there.
    const std::string_view of = rulewardrep::MatchPathOf(url, &buffer);
    EXPECT_EQ(of, out) << url;
    std::string_view plain;
    const bool is_plain = rulewardrep::detail::PlainMatchPath(url, &plain);
    // True when the view points into the URL itself. The upper end is included so that an empty
    // view placed just past the last byte would also count.
    const bool own_bytes = of.data() >= url.data() && of.data() <= url.data() + url.size();
    // Exactly one of the two holds the path: either the view lies in the URL and the buffer is
    // untouched, or the buffer was filled. A caller that keeps the view has to keep that owner
    // alive.
    EXPECT_EQ(own_bytes, buffer.empty()) << url;
    // Checked in both directions: the plain cut must succeed for each path that lies in the URL
    // and has no NUL, "%" or high byte, and must refuse the others.
    EXPECT_EQ(is_plain, own_bytes && !seen.nul && !seen.escapes_or_high) << url;
    // The plain view is read only after success. It must then be the very same bytes as the
    // general cut's view, not merely equal ones.
    if (is_plain) {
      EXPECT_EQ(plain, out) << url;
      EXPECT_EQ(plain.data(), of.data()) << url;
    }
    // Placed after the checks, so shorter strings are tested on the way down and not only those of
    // full length.
    if (left == 0) return;
    for (char c : alphabet) {
      // The byte is added, the longer strings are tested, and the byte is removed again. Without
      // the removal the next letter would be appended to the previous one.
      url.push_back(c);
      each(left - 1);
      url.pop_back();
    }
  };
  each(6);
}

// The form both sides are compared in: one pass, unreserved characters
// decoded, other escapes upper-cased, high bytes escaped.
TEST(RfcComparableForm, OnePassOverTheBytes) {
  // Put into the output before each call. When nothing has to change, the function must return
  // false and leave the output alone, so this text must still be there; it stands for "same as the
  // input" in the table.
  const std::string kSame = "(unchanged)";
  // In "/%%341" the first "%" is followed by "%3", which is no hex pair, so it stays; "%34"
  // becomes "4" and the "1" follows, giving "/%41". "/%2541" stays whole because "%25" stands for
  // "%", which is not an unreserved character. The last two rows check that a NUL neither ends the
  // input nor hides an escape after it.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"/foo/bar/%62%61%7A", "/foo/bar/baz"},
      {"/foo/bar/%62%61%7a", "/foo/bar/baz"},
      {"/%7Euser/%7euser", "/~user/~user"},
      {"/%41%5A%61%7A%30%39%2D%2E%5F%7E", "/AZaz09-._~"},
      {"/foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84"},
      {"/foo/bar/%e3%83%84", "/foo/bar/%E3%83%84"},
      {"/foo/bar/%E3%83%84", kSame},
      {"/foo/bar?baz=quz", kSame},
      {"/a%2Fb%3F%23%25%2A%24%20", kSame},
      {"/a%2fb%3f", "/a%2Fb%3F"},
      {"/%4", kSame},
      {"/%zz", kSame},
      {"/100%", kSame},
      {"/%%341", "/%41"},  // one pass: the escape made of "%" and "41" is not decoded again
      {"/%2541", kSame},
      {"/%", kSame},
      {"%61", "a"},
      {"*%61$", "*a$"},
      {"", kSame},
      {Bytes("/a\0%6"), kSame},
      {Bytes("/a\0%62"), Bytes("/a\0b")},
  };
  for (const auto& c : cases) {
    ExactBuffer in(c.in);
    std::string out = kSame;
    // The result is tested apart from the output text, because a caller that sees false must go on
    // using its input.
    const bool changed = rulewardrep::RfcComparableForm(in.view(), &out);
    EXPECT_EQ(changed, c.out != kSame) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  // The path itself, alone or followed by "?" and anything after it.
  for (const char* path : {"/robots.txt", "/robots.txt?", "/robots.txt?a=b"}) {
    EXPECT_TRUE(rulewardrep::IsRobotsTxtPath(path)) << path;
  }
  // The near misses: another byte after the name, other letter case, a directory before it, a
  // missing leading slash or last letter, and the empty path.
  for (const char* path : {"/robots.txt/", "/robots.txt;x", "/ROBOTS.TXT", "/robots.txtx",
                           "/a/robots.txt", "robots.txt", "/robots.tx", ""}) {
    EXPECT_FALSE(rulewardrep::IsRobotsTxtPath(path)) << path;
  }
}

// The URL forms of RFC 9309 section 2.2.2 and around them, as the package's
// reading answers them; beside each, what the byte-for-byte comparison says.
TEST(CompiledPolicy, RfcComparison) {
  // clang-format off
  const struct {
    // The name asked for is always "x", which no body mentions, so the star group applies in each
    // row.
    const char* body;
    const char* url;
    // The verdict under the RFC 9309 comparison. It can differ from the literal one either way:
    // "/foo/bar/%62%61%7A" becomes refused by "/foo/bar/baz", while /robots.txt under "Disallow:
    // /" becomes allowed.
    bool allowed;
    int line;          // deciding line, 0 for none
    const char* rule;  // its value as the parser delivered it
    bool literal;      // the literal comparison's verdict
  } cases[] = {
      // The RFC's own examples, both ways round.
      {"User-agent: *\nDisallow: /foo/bar/baz", "/foo/bar/%62%61%7A", false, 2, "/foo/bar/baz", true},
      {"User-agent: *\nDisallow: /foo/bar/%62%61%7A", "/foo/bar/baz", false, 2, "/foo/bar/%62%61%7A", true},
      {"User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84", false, 2, "/foo/bar/%E3%83%84", false},
      {"User-agent: *\nDisallow: /foo/bar/%E3%83%84", "/foo/bar/\xE3\x83\x84", false, 2, "/foo/bar/%E3%83%84", true},
      {"User-agent: *\nDisallow: /foo/bar?baz=quz", "https://h/foo/bar?baz=quz", false, 2, "/foo/bar?baz=quz", false},
      // Unreserved characters, either case of hex digits.
      {"User-agent: *\nDisallow: /~user/", "/%7Euser/x", false, 2, "/~user/", true},
      {"User-agent: *\nDisallow: /~user/", "/%7euser/x", false, 2, "/~user/", true},
      {"User-agent: *\nDisallow: /%7euser/", "/~user/x", false, 2, "/%7Euser/", true},
      {"User-agent: *\nDisallow: /A", "/%41", false, 2, "/A", true},
      {"User-agent: *\nDisallow: /%41", "/A", false, 2, "/%41", true},
      {"User-agent: *\nDisallow: /%41", "/a", true, 0, "", true},
      // Reserved and other escapes stay: %2F is never "/".
      {"User-agent: *\nDisallow: /a/b", "/a%2Fb", true, 0, "", true},
      {"User-agent: *\nDisallow: /a%2Fb", "/a/b", true, 0, "", true},
      {"User-agent: *\nDisallow: /a%2Fb", "/a%2fb", false, 2, "/a%2Fb", true},
      {"User-agent: *\nDisallow: /a%2fb", "/a%2Fb", false, 2, "/a%2Fb", false},
      {"User-agent: *\nDisallow: /a%3Fb", "/a?b", true, 0, "", true},
      // Wildcards and anchors with escapes around them.
      {"User-agent: *\nDisallow: /*%2E%70df$", "/x/y.pdf", false, 2, "/*%2E%70df$", true},
      {"User-agent: *\nDisallow: /*.pdf$", "/x/y%2Epdf", false, 2, "/*.pdf$", true},
      {"User-agent: *\nDisallow: /%61*$", "/abc", false, 2, "/%61*$", true},
      {"User-agent: *\nDisallow: /a%2A", "/a*", true, 0, "", true},
      // Malformed escapes are ordinary bytes on both sides.
      {"User-agent: *\nDisallow: /%4", "/%4", false, 2, "/%4", false},
      {"User-agent: *\nDisallow: /%zz", "/%zz", false, 2, "/%zz", false},
      {"User-agent: *\nDisallow: /100%", "/100%25", false, 2, "/100%", false},
      {"User-agent: *\nDisallow: /100%25", "/100%", true, 0, "", true},
      // The robots.txt file is always allowed, with or without a query.
      {"User-agent: *\nDisallow: /", "/robots.txt", true, 0, "", false},
      {"User-agent: *\nDisallow: /", "https://h/robots.txt?x=1", true, 0, "", false},
      {"User-agent: *\nDisallow: /", "/%72obots.txt", true, 0, "", false},
      {"User-agent: *\nDisallow: /", "/robots.txt/x", false, 2, "/", false},
      {"User-agent: *\nDisallow: /", "/ROBOTS.TXT", false, 2, "/", false},
      // One rule written two ways is one length: the Allow wins the tie.
      {"User-agent: *\nDisallow: /foo/bar/baz\nAllow: /foo/bar/%62%61%7A", "/foo/bar/baz", true, 3, "/foo/bar/%62%61%7A", false},
      {"User-agent: *\nAllow: /foo/bar/%62%61%7A\nDisallow: /foo/bar/baz", "/foo/bar/%62az", true, 2, "/foo/bar/%62%61%7A", true},
      // The longer compared form wins, not the longer text.
      {"User-agent: *\nAllow: /%61%62\nDisallow: /abc", "/abc", false, 3, "/abc", false},
      // The index-page rule comes from the compared pattern.
      {"User-agent: *\nDisallow: /d/\nAllow: /d/%69ndex.html", "/d/", true, 3, "/d/%69ndex.html", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    const CompiledPolicy policy(c.body, rulewardrep::UrlComparison::Rfc9309);
    EXPECT_EQ(policy.comparison(), rulewardrep::UrlComparison::Rfc9309);
    PolicyQuery query(policy);
    const Verdict v = query.Evaluate("x", c.url);
    EXPECT_EQ(v.allowed, c.allowed) << c.body << " ~ " << c.url;
    EXPECT_EQ(v.line, c.line) << c.body << " ~ " << c.url;
    // The policy reports the line's value and not the form it compared: a rule "/%61*$" matches as
    // "/a*$" but is still given as "/%61*$".
    EXPECT_EQ(v.rule, c.rule) << c.body << " ~ " << c.url;
    // The explanation must reach the same verdict under this comparison too, including the flag
    // for the robots.txt file.
    const Verdict e = query.Explain("x", c.url).verdict;
    EXPECT_TRUE(e.allowed == v.allowed && e.line == v.line && e.rule == v.rule &&
                e.robots_txt == v.robots_txt)
        << c.body << " ~ " << c.url;
    // The literal comparison is the matcher's.
    const CompiledPolicy literal(c.body);
    // Ties the table's last column to two sources, the default policy and the matcher, so a row
    // shows what the choice of comparison alone changes.
    PolicyQuery literal_query(literal);
    AccessMatcher matcher;
    EXPECT_EQ(literal_query.Evaluate("x", c.url).allowed, c.literal) << c.body << " ~ " << c.url;
    EXPECT_EQ(matcher.AllowedForAgent(c.body, "x", c.url), c.literal) << c.body << " ~ " << c.url;
  }
}

// Random bodies from the awkward pieces, every name against every URL.
TEST(CompiledPolicy, RandomBodiesAgreeWithTheMatcher) {
  // clang-format off
  const std::vector<std::string> agent_lines = {
      "User-agent: *", "User-agent: a", "User-agent: A/1.0", "user agent: b", "User-agent: * x",
      "User-agent: *x", "User-agent:", "useragent: B-c_d", "User-agent: a b"};
  // Mostly lines that leave the open group open, among them an empty one. "Disallow /m" is a rule
  // in spite of its missing colon, whereas "Allow /m n" has a second word after the value; the
  // listing test expects a line of that shape to give no directive.
  const std::vector<std::string> others = {
      "Sitemap: /s", "Crawl-delay: 1", "# c", "", "junk", "Disallow /m", "Allow /m n"};
  // Literal, anchored, open-ended and wildcard patterns; index pages; pieces
  // of three bytes and more after a "*" (the piece-keyed rules); escapes,
  // each with its form as RFC 9309 compares it where that differs.
  const std::vector<std::pair<std::string, std::string>> patterns = {
      {"", ""}, {"/", ""}, {"/a", ""}, {"/a/", ""}, {"/a*", ""}, {"/a$", ""}, {"/*b", ""},
      {"/a/index.html", ""}, {"/*/index.htm", ""}, {"*", ""}, {"$", ""}, {"/a*b$", ""},
      {"/a$b", ""}, {"/%aa", "/%AA"}, {"/ab*c*d", ""}, {"/a/b", ""}, {"/ab", ""}, {"/b*$", ""},
      {"/*", ""}, {"/a*$$", ""}, {"/%C3%A9", ""}, {"/\xC3\xA9", "/%C3%A9"}, {"/a?", ""},
      {"/a;b", ""}, {"/index.html", ""}, {"/a/b/index.htmx", ""}, {"*abc", ""}, {"/*bcd$", ""},
      {"*a/b*cd", ""}, {"/*.php$", ""}, {"*index.html", ""}, {"*abc*abc", ""}, {"/*b/c", ""},
      {"x*abc", ""}, {"*$abc$", ""}, {"/%61", "/a"}, {"/%61%62*%63", "/ab*c"},
      {"/%7euser/", "/~user/"}, {"/a%2Fb", ""}, {"/a%2fb", "/a%2Fb"}, {"/%41$", "/A$"},
      {"/x/%69ndex.html", "/x/index.html"}, {"/%4", ""}, {"/100%", ""}, {"/%zz", ""},
      {"/robots.txt", ""}, {"/%2A", ""}};
  // Chosen anew for each line, so one body mixes them. A "\r" followed by an empty line that ends
  // in "\n" joins into a single line end, which moves the later line numbers.
  const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
  // Includes names that can match no group as written, such as "a/1.0", "*" and "a b", beside the
  // empty name and two spellings of the same letter.
  const std::vector<std::string> agents = {"a", "A", "b", "x", "", "a/1.0", "*", "b-c_d", "a b"};
  // The second member is the URL in its RFC 9309 form, empty when it equals the first. A URL whose
  // form differs needs it filled in, or the matcher is asked the wrong question.
  const std::vector<std::pair<std::string, std::string>> urls = {
      {"/", ""}, {"/a", ""}, {"/a/", ""}, {"/ab", ""}, {"/a/b", ""}, {"/a$b", ""},
      {"/x/index.html", ""}, {"/x/", ""}, {"http://h/a?b", ""}, {"//h/a", ""}, {"a", ""},
      {"/%AA", ""}, {"/%aa", "/%AA"}, {"/a/bcd", ""}, {"/abxcyd", ""}, {"/b$", ""},
      {"/a/index.html", ""}, {"https://h", ""}, {"/?a", ""}, {"/a;b", ""}, {"/%C3%A9", ""},
      {"/a/b/", ""}, {"/index.html", ""}, {"/xabcabc", ""}, {"/abcd", ""}, {"/zbcd", ""},
      {"/a/b/cd", ""}, {"/q.php", ""}, {"/q.php?x", ""}, {"/abc/abc/abc", ""}, {"/b/c", ""},
      {"/$abc$", ""}, {"/x/index.html/abc", ""}, {"/\xC3\xA9", "/%C3%A9"}, {"/%61b", "/ab"},
      {"/%41", "/A"}, {"/~user/x", ""}, {"/%7Euser/x", "/~user/x"}, {"/a%2Fb", ""},
      {"/a%2fb", "/a%2Fb"}, {"/x/%69ndex.html", "/x/index.html"}, {"/%4", ""}, {"/100%", ""},
      {"/%zz", ""}, {"/%2A", ""}, {"/*", ""}, {"/robots.txt", ""}, {"/robots.txt?x=1", ""},
      {"http://h/%72obots.txt", "/robots.txt"}, {"/robots.txt/x", ""}, {"/robots.txt;x", ""},
      {"/ROBOTS.TXT", ""}, {"/robots.txt#x", ""}};
  // clang-format on
  Reference reference;
  // Filled in the same loop as the two lists of the reference, which keeps the three parallel.
  std::vector<std::string> as_given;
  for (const auto& [url, compared] : urls) {
    as_given.push_back(url);
    reference.urls.push_back(compared.empty() ? url : compared);
    // Taken from the compared spelling, so "/%72obots.txt" counts as the robots.txt file. A
    // fragment is already gone at this point, which is why "/robots.txt#x" counts too.
    const std::string path = rulewardrep::ExtractMatchPath(reference.urls.back());
    // rfind with position 0 tests for a prefix. The condition is spelled out and does not call
    // IsRobotsTxtPath, so the expectation does not depend on the function the tests above examine.
    reference.robots_txt.push_back(path == "/robots.txt" || path.rfind("/robots.txt?", 0) == 0);
  }
  // The seed is fixed and numbers are reduced with "%", not with a distribution, whose results may
  // differ between standard libraries. A body's number in a failure message therefore names the
  // same body in each run.
  std::mt19937 rng(20240611);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  int bad = 0;
  // Stops after the first body with a disagreement. Both comparisons still run for that body, so
  // one can see whether one mode or both are affected.
  for (int b = 0; b < 3000 && bad == 0; ++b) {
    std::string body;
    // Only the body is rebuilt each time; the reference's URLs and flags stay valid for all of
    // them.
    reference.body.clear();
    const int lines = 1 + static_cast<int>(rng() % 12);
    for (int l = 0; l < lines; ++l) {
      // Of ten values three give an agent line, one gives another line and six give a rule, so
      // that groups usually hold several rules that compete.
      const unsigned kind = rng() % 10;
      std::string line, compared;
      if (kind < 3) {
        line = compared = pick(agent_lines);
      } else if (kind < 4) {
        line = compared = pick(others);
      } else {
        const std::string key = rng() % 2 ? "Allow: " : "Disallow: ";
        const auto& pattern = patterns[rng() % patterns.size()];
        line = key + pattern.first;
        // The two bodies differ only in the pattern's spelling. Key and position are shared, which
        // is what lets the matcher's line number be compared with the policy's.
        compared = key + (pattern.second.empty() ? pattern.first : pattern.second);
      }
      // Drawn once and added to both bodies. Two separate draws could merge lines in one body and
      // not in the other.
      const std::string end = pick(ends);
      body += line + end;
      reference.body += compared + end;
    }
    const std::string label = "random body " + std::to_string(b);
    bad += CountDisagreements(body, agents, as_given, label);
    // The policy still gets the body and URLs as given and has to find the compared form itself;
    // only the matcher sees the forms written out by hand.
    bad += CountDisagreements(body, agents, as_given, label + " (RFC 9309)", &reference);
  }
  EXPECT_EQ(bad, 0);
}

// An explanation as short text: "S|G" (specific or global), the agent lines
// "g:line:value", the matches "g:line:A|D:pattern:priority[:index]", and the
// reason number.
// A match whose line's value differs from what was compared adds
// "=value" after the pattern.
std::string Dump(const Explanation& e) {
  // The verdict and the path are not part of this text, so callers that care about them compare
  // them separately.
  std::string out = e.specific ? "S" : "G";
  for (const auto& a : e.agents) {
    out +=
        " " + std::to_string(a.group) + ":" + std::to_string(a.line) + ":" + std::string(a.value);
  }
  out += " |";
  for (const auto& m : e.matches) {
    out += " " + std::to_string(m.group) + ":" + std::to_string(m.line) + ":" +
           (m.allow ? "A" : "D") + ":" + std::string(m.pattern) +
           (m.value == m.pattern ? "" : "=" + std::string(m.value)) +
           ":" + std::to_string(m.priority) + (m.via_index_rule ? ":index" : "");
  }
  // The reason is written as its number, so reordering the values of ExplainReason breaks the
  // expected texts below.
  return out + " | " + std::to_string(static_cast<int>(e.reason));
}

// Turns the explanation into an owned text while policy and query still exist, so nothing in the
// result refers to them.
std::string Explained(const std::string& body, const std::string& agent, const std::string& url) {
  const CompiledPolicy policy(body);
  PolicyQuery query(policy);
  return Dump(query.Explain(agent, url));
}

TEST(CompiledPolicy, Explanations) {
  // clang-format off
  const struct {
    const char* body;
    const char* agent;
    const char* url;
    const char* expected;
  } cases[] = {
      {"", "x", "/a", "G | | 0"},
      {"User-agent: a\nDisallow: /", "x", "/a", "G | | 0"},
      {"User-agent: *\nDisallow: /b", "x", "/a", "G 1:1:* | | 1"},
      {"User-agent: *\nDisallow: /a\nAllow: /ab", "x", "/abc",
       "G 1:1:* | 1:2:D:/a:2 1:3:A:/ab:3 | 2"},
      {"User-agent: *\nAllow: /a\nDisallow: /a", "x", "/a", "G 1:1:* | 1:2:A:/a:2 1:3:D:/a:2 | 3"},
      {"User-agent: *\nDisallow:", "x", "/a", "G 1:1:* | 1:2:D::0 | 5"},
      {"User-agent: *\nAllow:\nDisallow:", "x", "/a", "G 1:1:* | 1:2:A::0 1:3:D::0 | 4"},
      {"User-agent: *\nDisallow: /d/\nAllow: /d/index.html", "x", "/d/",
       "G 1:1:* | 1:2:D:/d/:3 1:3:A:/d/$=/d/index.html:4:index | 2"},
      // The directory rule is not tried when the page rule matched.
      {"User-agent: *\nAllow: /*/index.html", "x", "/q/index.html/",
       "G 1:1:* | 1:2:A:/*/index.html:13 | 2"},
      // The named groups count, the "*" group does not.
      {"User-agent: *\nDisallow: /\nUser-agent: b\nUser-agent: A/2\nAllow: /x\n"
       "User-agent: a\nDisallow: /x/y", "a", "/x/y",
       "S 2:3:b 2:4:A/2 3:6:a | 2:5:A:/x:2 3:7:D:/x/y:4 | 2"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Explained(c.body, c.agent, c.url), c.expected) << c.body;

  // Compared as RFC 9309 does: the path and each pattern in the compared
  // form (the line's value after "="), lengths of that form; the robots.txt
  // file allowed by no line, the rules it sets aside still listed.
  // clang-format off
  const struct {
    const char* body;
    const char* url;
    // Starts with the path in its compared form. "/foo/%62ar/baz" is listed as "/foo/bar/baz",
    // both rules then have length 12, and the Allow wins the tie for reason 3. Reason 6 marks the
    // robots.txt file, for which the matching "Disallow: /" is listed but does not decide.
    const char* expected;
  } rfc[] = {
      {"User-agent: *\nDisallow: /foo/bar/baz\nAllow: /foo/bar/%62%61%7A", "/foo/%62ar/baz",
       "/foo/bar/baz G 1:1:* | 1:2:D:/foo/bar/baz:12 1:3:A:/foo/bar/baz=/foo/bar/%62%61%7A:12 | 3"},
      {"User-agent: *\nDisallow: /d/\nAllow: /d/%69ndex.html", "/d/",
       "/d/ G 1:1:* | 1:2:D:/d/:3 1:3:A:/d/$=/d/%69ndex.html:4:index | 2"},
      {"User-agent: *\nDisallow: /", "/robots.txt?x", "/robots.txt?x G 1:1:* | 1:2:D:/:1 | 6"},
  };
  // clang-format on
  for (const auto& c : rfc) {
    const CompiledPolicy policy(c.body, rulewardrep::UrlComparison::Rfc9309);
    PolicyQuery query(policy);
    const Explanation e = query.Explain("x", c.url);
    // The path is put in front by hand because Dump leaves it out.
    EXPECT_EQ(e.path + " " + Dump(e), c.expected) << c.body;
  }

  const CompiledPolicy policy("User-agent: *\nDisallow: /p\n");
  PolicyQuery query(policy);
  // The path ends at the NUL, ahead of the fragment. The URL needs Bytes, or the test would pass a
  // URL that simply stops there.
  EXPECT_EQ(query.Explain("x", Bytes("https://h/p\0q#f")).path, "/p");
}

TEST(CompiledPolicy, Info) {
  const std::string body =
      "Host: h\nSitemap: /s1\nUser-agent: *\nCrawl-delay: 5\nDisallow: /\nUser-agent: a\n"
      "CRAWL-DELAY: 1\nClean-param: x\nSitemap: /s2\nAllow: /\nUser-agent: b\nCrawl-delay: 9\n";
  const CompiledPolicy policy(body);
  PolicyQuery query(policy);
  auto dump = [&](const char* agent) {
    std::string out;
    for (const InfoLine& l : query.Info(agent)) {
      out += std::to_string(l.line) + ":" + std::to_string(static_cast<int>(l.kind)) +
             std::to_string(static_cast<int>(l.scope)) + ":" + std::to_string(l.group) + ":" +
             std::string(l.key) + "=" + std::string(l.value) + " ";
    }
    return out;
  };
  EXPECT_EQ(dump("a"),
            "1:23:0:Host=h 2:00:0:=/s1 7:11:2:CRAWL-DELAY=1 8:21:2:Clean-param=x 9:00:2:=/s2 ");
  EXPECT_EQ(dump("x"), "1:23:0:Host=h 2:00:0:=/s1 4:12:1:Crawl-delay=5 9:00:2:=/s2 ");
  EXPECT_EQ(dump("b"), "1:23:0:Host=h 2:00:0:=/s1 9:00:2:=/s2 12:11:3:Crawl-delay=9 ");
}

// ---------------------------------------------------------------------------
// The real corpus
// ---------------------------------------------------------------------------

std::filesystem::path CorpusDir() { return testcorpus::Folder(); }

// Binary mode keeps CR LF as it is in the file; a translated line end would change the bytes under
// test. A file that cannot be opened gives an empty string and no error.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Changes ASCII letters only, independent of the locale, and leaves other bytes as they are.
std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// Names: some the file does not mention, the product tokens it does (plain,
// upper-cased, with a version).
std::vector<std::string> NamesFor(const std::vector<rulewardrep::ListedDirective>& directives,
                                  std::mt19937& rng) {
  // The set drops repeated tokens and gives a sorted start, so the shuffle below depends on the
  // tokens and the generator, not on their order in the file. Tokens that differ only in case stay
  // separate.
  std::set<std::string> tokens;
  for (const auto& d : directives) {
    if (d.type == KeyType::UserAgent) {
      const std::string token(AccessMatcher::ExtractProductToken(d.value));
      // A User-agent value without a product token adds no name.
      if (!token.empty()) tokens.insert(token);
    }
  }
  std::vector<std::string> all(tokens.begin(), tokens.end());
  std::shuffle(all.begin(), all.end(), rng);
  std::vector<std::string> names = {"otherbot", "examplebot/1.0"};
  // At most four tokens, the first two in three forms each. With the two fixed names that makes up
  // to 10 names, which bounds the work per file.
  for (std::size_t i = 0; i < all.size() && i < 4; ++i) {
    names.push_back(all[i]);
    if (i < 2) {
      names.push_back(Upper(all[i]));
      names.push_back(all[i] + "/1.0");
    }
  }
  return names;
}

// URLs from the file's own patterns (wildcards and anchors dropped, then
// cut or extended) and a few that no rule was written for.
std::vector<std::string> UrlsFor(const std::vector<rulewardrep::ListedDirective>& directives,
                                 std::size_t max_patterns, std::mt19937& rng) {
  std::vector<std::string> patterns;
  for (const auto& d : directives) {
    if (d.type == KeyType::Allow || d.type == KeyType::Disallow) patterns.push_back(d.value);
  }
  std::shuffle(patterns.begin(), patterns.end(), rng);
  // The cut follows the shuffle, so a large file contributes a sample from all over and not just
  // its first rules.
  if (patterns.size() > max_patterns) patterns.resize(max_patterns);
  std::vector<std::string> urls = {"/",
                                   "https://site.example/",
                                   "/random/path?q=1",
                                   "https://site.example/wp-admin/x#f",
                                   "/index.html",
                                   "/%E9t%C3%A9"};
  // The "% 6" below is the number of entries here; change both together.
  const char* suffixes[] = {"", "x", "/", ".html", "?a=1", "/index.html"};
  for (const auto& p : patterns) {
    // "/a*b$" becomes "/ab", which the rule still matches because a star may stand for nothing. A
    // literal "$" inside a pattern is dropped as well, so not each target matches its source,
    // which is fine for a comparison.
    std::string bare;
    for (char c : p) {
      if (c != '*' && c != '$') bare.push_back(c);
    }
    // Gives each target a leading slash, also for patterns such as "*.pdf" and for the empty value
    // of "Disallow:".
    if (bare.empty() || bare[0] != '/') bare.insert(bare.begin(), '/');
    urls.push_back("https://site.example" + bare + suffixes[rng() % 6]);
    urls.push_back(bare + suffixes[rng() % 6]);
    // A shortened target that the rule itself often misses: "/abcdef" has 7 bytes and is cut to 1
    // + 3 = 4, "/abc". The 1 keeps at least the leading slash.
    urls.push_back(bare.substr(0, 1 + bare.size() / 2));
  }
  return urls;
}

TEST(CompiledPolicy, EveryCorpusFileAgreesWithTheMatcher) {
  const std::filesystem::path dir = CorpusDir();
  // With no corpus folder the path is empty, which is no directory, so the test is skipped and
  // does not fail.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".txt") files.push_back(e.path());
  }
  // A directory is iterated in no particular order. One generator runs through all files, so
  // without the sort a file's names and URLs could change from machine to machine.
  std::sort(files.begin(), files.end());
  // Guards against a nearly empty folder, with which the test would pass without having compared
  // much.
  ASSERT_GT(files.size(), 1000u);
  // Not restarted per file: adding or removing a file changes the sample of those after it, so a
  // failure may need the whole folder to reproduce.
  std::mt19937 rng(7);
  // A file that fails both checks below is counted twice; the number matters only as zero or not
  // zero.
  int bad_files = 0;
  std::size_t evaluations = 0;
  for (const auto& path : files) {
    const std::string body = ReadFile(path);
    const auto directives = rulewardrep::ListDirectives(body);
    const auto names = NamesFor(directives, rng);
    // The matcher parses the whole body per URL: fewer URLs for big files.
    const std::size_t max_patterns = body.size() > 200000 ? 4 : body.size() > 20000 ? 15 : 40;
    const auto urls = UrlsFor(directives, max_patterns, rng);
    // Counts name and URL pairs. A small file reaches at most 10 names times 6 + 3 * 40 = 126
    // URLs, or 1260 pairs, each of them evaluated in several ways.
    evaluations += names.size() * urls.size();
    if (CountDisagreements(body, names, urls, path.filename().string()) != 0) ++bad_files;
    // Compares the policy's count with the parser's own flags on real files; the hand-written case
    // in Counts covers one line of each kind.
    if (CompiledPolicy(body).repaired_line_count() != RepairedLines(body)) {
      ADD_FAILURE() << path.filename() << ": repaired lines differ from the parser's flags";
      ++bad_files;
    }
  }
  EXPECT_EQ(bad_files, 0);
  std::printf("corpus: %zu files, %zu evaluations compared\n", files.size(), evaluations);
}

TEST(CompiledPolicy, LargestCorpusFileStaysSmall) {
  // Without a corpus folder this is the bare file name in the working directory, so the existence
  // check below also covers that case.
  const std::filesystem::path path = CorpusDir() / "1636.txt";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus file " << path;
  const std::string body = ReadFile(path);
  const CompiledPolicy policy(body);
  std::printf("1636.txt: %zu body bytes, %zu bytes compiled (%.2fx), %d rules\n", body.size(),
              policy.memory_bytes(), double(policy.memory_bytes()) / double(body.size()),
              policy.rule_count());
  // The bound is relative to the body, so it allows the index and rule tables to grow with the
  // file but not faster than about twice its size on top of one copy.
  EXPECT_LE(policy.memory_bytes(), 3 * body.size());
}

// ---------------------------------------------------------------------------
// Directive listing with keys
// ---------------------------------------------------------------------------

std::string Listing(const std::string& body) {
  // Lists each directive as its line, type number, key and value, joined by "; ". In the rows
  // below 0 is User-agent, 1 Sitemap, 2 Allow, 3 Disallow and 128 any other key.
  ExactBuffer buffer(body);
  std::string out;
  for (const auto& d : rulewardrep::ListDirectives(buffer.view())) {
    if (!out.empty()) out += "; ";
    out += std::to_string(d.line) + " " + std::to_string(static_cast<int>(d.type)) + " [" + d.key +
           "] [" + d.value + "]";
  }
  return out;
}

TEST(ListDirectives, KeysAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"User-agent: a\nDisallow: /x\n# c\nAllow: /y",
       "1 0 [User-agent] [a]; 2 3 [Disallow] [/x]; 4 2 [Allow] [/y]"},
      {"Crawl-delay: 10", "1 128 [Crawl-delay] [10]"},
      {"useragent: b\nSite-map: s", "1 0 [useragent] [b]; 2 1 [Site-map] [s]"},
      {"  User Agent  : x", "1 0 [User Agent] [x]"},
      {"\tDisallow /x", "1 3 [Disallow] [/x]"},
      {"Disallow\v /x", "1 3 [Disallow] [/x]"},
      {"Disallow /x /y\nHost: h", "2 128 [Host] [h]"},
      {"a\r\nb: 1\r\rc: 2\n\rd: 3", "2 128 [b] [1]; 4 128 [c] [2]; 6 128 [d] [3]"},
      {"\xEF\xBB\xBFKey: v", "1 128 [Key] [v]"},
      {"\xEF\xBBKey: v", "1 128 [Key] [v]"},
      {"Disallowed: /a%2f\xC3\xA9", "1 3 [Disallowed] [/a%2F%C3%A9]"},
      {"Sitemap: x:y # z", "1 1 [Sitemap] [x:y]"},
      {Bytes("Allow: /a\0:b"), "1 2 [Allow] [/a]"},
      {Bytes("Allow /a\0 b c"), "1 2 [Allow] [/a]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Listing(c.first), c.second) << c.first;

  // A cut line: the key and value come from its first bytes.
  const std::string long_line = "Noindex: /" + std::string(20000, 'z');
  const auto listed = rulewardrep::ListDirectives("User-agent: *\n" + long_line + "\nX: y");
  // Fatal, because the checks after it index into the list.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].key, "Noindex");
  // The parser keeps 16663 bytes of the line, and "Noindex: " takes 9 of them.
  EXPECT_EQ(listed[1].value.size(), 16663u - 9u);
  EXPECT_EQ(listed[2].line, 3);
  EXPECT_EQ(listed[2].key, "X");
}

}  // namespace

// The lines the parser numbers, cut out of the body: as many as the policy
// counts, each the text of its line.
TEST(SplitLines, CutsLinesAsTheParserNumbersThem) {
  using rulewardrep::SplitLines;
  using V = std::vector<std::string_view>;
  // An empty body is one empty line, and a closing newline leaves an empty line after it; both
  // match the policy's line_count.
  EXPECT_EQ(SplitLines(""), V({""}));
  EXPECT_EQ(SplitLines("a"), V({"a"}));
  EXPECT_EQ(SplitLines("a\n"), V({"a", ""}));
  // The byte-order mark is left out of the first line. The literal is written in two parts because
  // the "a" would otherwise be read as a further hex digit of the escape before it.
  EXPECT_EQ(SplitLines("\xEF\xBB\xBF" "a\rb\r\nc\n\nd"), V({"a", "b", "c", "", "d"}));
  // A partial byte-order mark is dropped too. The first CR ends the line "x", CR LF ends an empty
  // second line, and the empty rest is the third.
  EXPECT_EQ(SplitLines("\xEF\xBBx\r\r\n"), V({"x", "", ""}));
  const std::string long_line(20000, 'x');
  // Unlike the parser's directives, the pieces are not cut at the line limit: the text of an
  // overlong line is given whole.
  EXPECT_EQ(SplitLines("a\n" + long_line + "\nb")[1].size(), long_line.size());
  std::mt19937 rng(11);
  // The bytes of the byte-order mark are separate entries, so bodies start with parts of it in
  // right and wrong order as well as with mixed line ends.
  const char pieces[] = {'a', '\r', '\n', ' ', '\xEF', '\xBB', '\xBF', ':'};
  for (int round = 0; round < 500; ++round) {
    std::string body;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) body.push_back(pieces[rng() % sizeof(pieces)]);
    ExactBuffer buffer(body);
    // The policy counts lines while parsing and SplitLines cuts them separately. If the counts
    // differ, line numbers from a verdict would point at the wrong text.
    EXPECT_EQ(static_cast<int>(SplitLines(buffer.view()).size()),
              CompiledPolicy(buffer.view()).line_count())
        << "body of " << body.size() << " bytes";
  }
}

// Names that GroupSelection numbers alike read the same groups, so every
// URL gets the same verdict and working for them; names it tells apart
// are named by different groups, or one of them by none. A table of the
// cases that could fool it (case, a group naming several names, a name a
// group spells with a version, a rule before any group, no group at all),
// then names and URLs of every corpus file.
TEST(CompiledPolicy, GroupSelectionNumbersNamesThatReadTheSameGroups) {
  struct Case {
    std::string body;
    // Pairs in same must get equal numbers and pairs in apart different ones. The lists may be
    // empty: the body with "Examplebot/1.0" is checked only through the cross comparison of names
    // further down.
    std::vector<std::pair<std::string, std::string>> same, apart;
  };
  const std::vector<Case> cases = {
      {"User-agent: *\nDisallow: /a\n", {{"otherbot", "GPTBot"}, {"a", ""}}, {}},
      {"User-agent: GPTBot\nUser-agent: CCBot\nDisallow: /\n\nUser-agent: *\nAllow: /\n",
       {{"GPTBot", "gptbot"}, {"otherbot", "Examplebot"}},
       {{"GPTBot", "otherbot"}, {"CCBot", "otherbot"}}},
      {"User-agent: gptbot\nDisallow: /x\n\nUser-agent: GPTBot\nAllow: /x/y\n",
       {{"GPTBOT", "gptbot"}}, {{"gptbot", "otherbot"}}},
      {"User-agent: Examplebot/1.0\nDisallow: /\n", {}, {}},
      {"Disallow: /orphan\nUser-agent: a\nDisallow: /b\n", {{"x", "y"}}, {{"a", "x"}}},
      {"", {{"x", "y"}}, {}}};
  // Chosen to hit the rules of the bodies above, including /orphan, whose rule stands before any
  // group and so must affect no name.
  const std::vector<std::string> urls = {"http://e.example/", "http://e.example/a",
                                         "http://e.example/x/y", "http://e.example/orphan",
                                         "http://e.example/b"};
  // Uses one query for both names and compares verdict, deciding line, group kind and number of
  // agent lines. The ASSERT checks leave only this lambda, so the remaining pairs are still tried.
  auto expect_alike = [&](const std::string& body, const std::string& a, const std::string& b) {
    const CompiledPolicy policy(body);
    PolicyQuery q(policy);
    for (const std::string& url : urls) {
      const Explanation x = q.Explain(a, url);
      const Explanation y = q.Explain(b, url);
      ASSERT_EQ(x.verdict.allowed, y.verdict.allowed) << body << a << b << url;
      ASSERT_EQ(x.verdict.line, y.verdict.line) << body << a << b << url;
      ASSERT_EQ(x.specific, y.specific) << body << a << b << url;
      ASSERT_EQ(x.agents.size(), y.agents.size()) << body << a << b << url;
    }
  };
  const std::vector<std::string> names = {"otherbot", "GPTBot", "gptbot",         "CCBot",
                                          "a",        "x",      "Examplebot/1.0", ""};
  for (const Case& c : cases) {
    const CompiledPolicy policy(c.body);
    for (const auto& [a, b] : c.same) EXPECT_EQ(policy.GroupSelection(a), policy.GroupSelection(b));
    // Needed beside the equality checks: numbering all names alike would satisfy the same lists,
    // and this is what requires names of different groups to be told apart.
    for (const auto& [a, b] : c.apart) EXPECT_NE(policy.GroupSelection(a), policy.GroupSelection(b));
    for (const std::string& a : names) {
      for (const std::string& b : names) {
        // Checks the promise a caller relies on when it reuses one name's answers for another:
        // equal numbers must mean equal results. Unequal numbers claim nothing here.
        if (policy.GroupSelection(a) == policy.GroupSelection(b)) expect_alike(c.body, a, b);
      }
    }
  }

  const std::filesystem::path dir = CorpusDir();
  // The table has been checked by this point; without a corpus only the part below is left out.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::mt19937 rng(11);
  // Files come in the directory's own order, and the generator runs on from file to file, so the
  // sample drawn for a file depends on those visited before it.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".txt") continue;
    const std::string body = ReadFile(e.path());
    const auto directives = rulewardrep::ListDirectives(body);
    std::vector<std::string> some = NamesFor(directives, rng);
    some.push_back("otherbot");
    const auto corpus_urls = UrlsFor(directives, 6, rng);
    const CompiledPolicy policy(body);
    PolicyQuery q(policy);
    for (std::size_t i = 0; i < some.size(); ++i) {
      // j stays below i, so each pair of names is compared once and no entry is compared with
      // itself.
      for (std::size_t j = 0; j < i; ++j) {
        // Only names with equal numbers are held to equal answers; for real files the test does
        // not demand that other names differ.
        if (policy.GroupSelection(some[i]) != policy.GroupSelection(some[j])) continue;
        for (const std::string& url : corpus_urls) {
          const Verdict x = q.Evaluate(some[i], url);
          const Verdict y = q.Evaluate(some[j], url);
          // Here the ASSERT stands in the test body itself, so the first difference ends the whole
          // test, with the file, both names and the URL in the message.
          ASSERT_EQ(x.allowed, y.allowed) << e.path() << some[i] << some[j] << url;
          ASSERT_EQ(x.line, y.line) << e.path() << some[i] << some[j] << url;
        }
      }
    }
  }
}
