// Policy::Explain, crawl_delays() and SplitLines of the Yandex-compatible
// engine: table cases through a short text dump, and the explanation's
// decision against EvaluateChecked on generated bodies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_util.h"
#include "test_util.h"
#include "yandex/yandex.h"

namespace {

using namespace rulewardyandex;

// The reason's integer value is the index into the table, so the names must stand in the order of
// the enumerators. A reason added to the enum needs its name at the same place here, or the lookup
// gives a wrong name or reads past the end.
const char* Name(ExplainReason r) {
  static const char* names[] = {"longest_match",         "allow_wins_tie", "empty_disallow",
                                "no_matching_rule",      "no_group",       "unsupported_crawler",
                                "invalid_request_target"};
  return names[static_cast<int>(r)];
}

// "<reason> | g<group>@<line>=<value> ... | <line><a|d>=<pattern>/<length>[*] ..."
// where * marks the deciding rule.
std::string Dump(const Explanation& e) {
  std::string out = Name(e.reason);
  // Both bars are written even when the lists behind them are empty, so a result without groups
  // and matches ends in "| |".
  out += " |";
  for (const Explanation::AgentLine& a : e.agents) {
    out += " g" + std::to_string(a.group) + "@" + std::to_string(a.line_number) + "=" +
           std::string(a.value);
  }
  out += " |";
  for (const Explanation::MatchLine& m : e.matches) {
    // A slash parts the pattern from its length: "5a=/a/2" is pattern /a with length 2, and
    // "2d=/1*" is an empty pattern with length 1, not the pattern "/".
    out += " " + std::to_string(m.line_number) + (m.kind == AccessRuleKind::allow ? "a=" : "d=") +
           std::string(m.pattern) + "/" + std::to_string(m.specificity) + (m.decides ? "*" : "");
  }
  return out;
}

struct Case {
  const char* name;
  std::string body;
  std::string crawler;
  std::string target;
  std::string expected;
};

TEST(YandexExplain, ReasonsGroupsAndMatches) {
  const std::string two =
      "User-agent: *\nDisallow: /\n\nUser-agent: Yandex\nAllow: /a\nDisallow: /a/b\n";
  const std::vector<Case> cases = {
      {"named group, longest match", two, "Yandex", "/a/b/c",
       "longest_match | g2@4=Yandex | 5a=/a/2 6d=/a/b/4*"},
      {"star group for Yandex only", "User-agent: *\nDisallow: /p\n", "Yandex", "/p",
       "longest_match | g1@1=* | 2d=/p/2*"},
      {"no group for the additional bot", "User-agent: *\nDisallow: /p\n", "YandexAdditionalBot",
       "/p", "no_group | |"},
      {"groups apply, nothing matches", two, "Yandex", "/b", "no_matching_rule | g2@4=Yandex |"},
      {"allow wins a tie", "User-agent: Yandex\nDisallow: /x\nAllow: /x\n", "Yandex", "/x/1",
       "allow_wins_tie | g1@1=Yandex | 2d=/x/2 3a=/x/2*"},
      {"wildcards do not count", "User-agent: Yandex\nDisallow: /*x*\nAllow: /x\n", "Yandex", "/x",
       "allow_wins_tie | g1@1=Yandex | 2d=/*x*/2 3a=/x/2*"},
      {"empty disallow", "User-agent: Yandex\nDisallow:\nAllow:\n", "Yandex", "/q",
       "empty_disallow | g1@1=Yandex | 2d=/1*"},
      {"merged groups",
       "User-agent: Yandex\nDisallow: /a\nUser-agent: x\nDisallow: /\nUser-agent: yandex\nAllow: "
       "/a/b\n",
       "Yandex", "/a/b", "longest_match | g1@1=Yandex g3@5=yandex | 2d=/a/2 6a=/a/b/4*"},
      {"unsupported crawler", two, "Yandex/2.0", "/a", "unsupported_crawler | |"},
      {"invalid target", two, "Yandex", "a", "invalid_request_target | |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseResult parsed = Policy::Parse(c.body);
    EXPECT_EQ(Dump(parsed.policy.Explain(c.crawler, c.target)), c.expected);
  }
}

// The explanation decides as EvaluateChecked, marks exactly the deciding
// rule, and lists only rules that match.
TEST(YandexExplain, AgreesWithEvaluateOnGeneratedBodies) {
  testcorpus::Random r(3);
  const std::vector<std::string> agents = {"Yandex", "YandexAdditionalBot", "*", "OtherBot"};
  for (int body_case = 0; body_case < 400; ++body_case) {
    const std::string body = testcorpus::Body(r, agents);
    SCOPED_TRACE(body);
    const ParseResult parsed = Policy::Parse(body);
    for (int t = 0; t < 8; ++t) {
      const std::string target = testcorpus::Path(r, false);
      for (const char* crawler : {"Yandex", "YandexAdditionalBot"}) {
        const Explanation e = parsed.policy.Explain(crawler, target);
        const CheckedEvaluation c = parsed.policy.EvaluateChecked(crawler, target);
        ASSERT_EQ(e.evaluation.status, c.status);
        // Both names are supported and the generated targets must be valid, so an evaluation has
        // to exist. The ASSERT stops the test before the next line dereferences it.
        ASSERT_TRUE(c.evaluation);
        const bool decided = c.evaluation->matched.has_value();
        int deciding = 0;
        for (const Explanation::MatchLine& m : e.matches) {
          // The flag adds 0 or 1, so the count also catches two rules marked as deciding, which a
          // search for the first one would miss.
          deciding += m.decides;
          if (m.decides) {
            EXPECT_EQ(m.line_number, c.evaluation->matched->line_number);
          }
        }
        EXPECT_EQ(deciding, decided ? 1 : 0);
        // These two reasons must go with the absence of a matched rule, and the others with its
        // presence. An empty Disallow counts as decided, since a rule did match.
        EXPECT_EQ(
            e.reason == ExplainReason::no_group || e.reason == ExplainReason::no_matching_rule,
            !decided);
      }
    }
  }
}

// The indexed path lists what matching every rule in turn lists, for each
// crawler and target.
void ExpectIndexIsScan(const Policy& policy, const std::vector<std::string>& targets) {
  // OtherBot is not a supported name, so both paths must also agree when there is nothing to
  // evaluate.
  for (const char* crawler : {"Yandex", "YandexAdditionalBot", "OtherBot"}) {
    const CrawlerExplainer explainer = policy.ExplainerFor(crawler);
    // Declared outside the target loop, so the filling call finds the previous target's lists in
    // it. An entry or reason left over from that target would show in the dump.
    Explanation reused;
    for (const std::string& target : targets) {
      const std::string scanned = Dump(explainer.ExplainEachRule(target));
      // A failed ASSERT leaves only this helper: the body's remaining targets and crawlers are
      // skipped, but the caller goes on to its next body.
      ASSERT_EQ(Dump(explainer.Explain(target)), scanned) << crawler << " " << target;
      explainer.Explain(target, &reused);
      ASSERT_EQ(Dump(reused), scanned) << crawler << " " << target << " (storage reused)";
    }
  }
}

TEST(YandexExplain, IndexListsWhatTheScanLists) {
  testcorpus::Random r(19);
  const std::vector<std::string> agents = {"Yandex", "YandexAdditionalBot", "*", "OtherBot"};
  for (int body_case = 0; body_case < 600; ++body_case) {
    const std::string body = testcorpus::Body(r, agents);
    SCOPED_TRACE(body);
    // The empty target and "x" do not begin with a slash, so the two paths must agree on invalid
    // targets as well.
    std::vector<std::string> targets = {"", "x", "/", "//", "/a", "/ab", "/abcdefghij"};
    for (int i = 0; i < 12; ++i) targets.push_back(testcorpus::Path(r, false));
    // The body's own rule values serve as targets, which brings the paths close to the patterns
    // they are matched against.
    for (const std::string& v : testcorpus::RuleValues(body, 8)) targets.push_back(v);
    ExpectIndexIsScan(Policy::Parse(body).policy, targets);
  }
  // Fixed parts longer and shorter than the eight first bytes compared at
  // once, a target shorter than them, NUL bytes, and rules no target can
  // begin with.
  const std::string body = std::string("User-agent: Yandex\nDisallow: /abcdefgh\nAllow: /abcdefghi*\n"
                                       "Disallow: /abc*$\nAllow: /a\0b\nDisallow: x/*\nDisallow:\n"
                                       "Allow: *\nDisallow: /*z$\n", 135);
  // The 135 above is the byte count of the whole literal. Without it the string would end at the
  // NUL inside /a\0b, so a change to the rules must change the count too. The same holds for the
  // lengths 4 and 3 here; the 3-byte target stops one byte short of that pattern.
  ExpectIndexIsScan(Policy::Parse(body).policy,
                    {"/abc", "/abcdefg", "/abcdefgh", "/abcdefghi", "/abcdefghiz",
                     std::string("/a\0b", 4), std::string("/a\0", 3), "x/y", "/z"});
  const std::string folder = testcorpus::Folder();
  // Without the corpus the test ends here and still passes on the bodies above.
  if (folder.empty()) return;
  for (const std::string& file : testcorpus::Files(folder)) {
    std::vector<std::string> targets = {"/", "/search?q=a", "/wp-admin/"};
    for (const std::string& v : testcorpus::RuleValues(file, 40)) targets.push_back(v);
    for (int i = 0; i < 4; ++i) targets.push_back(testcorpus::Path(r, false));
    ExpectIndexIsScan(Policy::Parse(file).policy, targets);
  }
}

TEST(YandexInfo, CrawlDelaysAndLines) {
  const ParseResult parsed =
      Policy::Parse("User-agent: *\r\nCrawl-delay: 2.5 # slow\nCrawl-delay:\nHost: x\n");
  // The delay without a value is kept as an empty string, which makes two entries. The first one
  // loses its trailing comment and the space before it.
  ASSERT_EQ(parsed.policy.crawl_delays().size(), 2u);
  EXPECT_EQ(parsed.policy.crawl_delays()[0].line_number, 2u);
  EXPECT_EQ(parsed.policy.crawl_delays()[0].value, "2.5");
  EXPECT_EQ(parsed.policy.crawl_delays()[1].value, "");

  // Lines end at LF, and a CR directly before it goes too, so "\r\n" gives an empty line. The CRs
  // between b and c have no LF after them and stay in the text.
  ExactBuffer body(std::string("a\n\r\nb\r\rc"));
  std::vector<std::string_view> got = SplitLines(body.view());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "a");
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(got[2], "b\r\rc");
  // Empty text has no lines, and a final line end does not open another, empty one.
  EXPECT_TRUE(SplitLines("").empty());
  EXPECT_EQ(SplitLines("x\n").size(), 1u);
}

}  // namespace
