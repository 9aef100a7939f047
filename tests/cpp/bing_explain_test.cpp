// Policy::Explain, CrawlDelaysFor and split_lines of the Bing engine: table
// cases through a short text dump, and the explanation's decision against
// Evaluate on generated bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bing_dump.h"
#include "corpus_util.h"

using namespace rulewardbing;
using bingtest::Exact;

namespace {

// Checks explanations by flattening them to one line of text and comparing strings, so reason,
// groups, matches, their order and the deciding mark are all covered at once. The table cases fix
// that text by hand, while the generated bodies hold Explain to two independent answers: the
// decision from Evaluate, and the list from ExplainEachRule. The last test covers crawl delay
// selection and line splitting, which do not use the dump.
const char* reason_name(ExplainReason r) {
  // Indexed by the enumerator's numeric value with no bounds check, so the strings must stay in
  // the order of ExplainReason, and a new reason needs an entry here.
  static const char* names[] = {"longest_match",
                                "allow_wins_tie",
                                "no_matching_rule",
                                "no_group",
                                "unsupported_profile",
                                "invalid_request_target",
                                "request_target_limit_exceeded",
                                "work_limit_exceeded"};
  return names[static_cast<int>(r)];
}

// "<reason> | g<group>@<line>=<value> ... | <line><a|d>=<value>[*] ..."
std::string dump(const Explanation& e) {
  std::string out = reason_name(e.reason);
  // Both bars are written even when a list is empty, and each entry brings its own leading space,
  // hence "no_group | |".
  out += " |";
  for (const Explanation::AgentLine& a : e.agents) {
    out +=
        " g" + std::to_string(a.group) + "@" + std::to_string(a.line) + "=" + std::string(a.value);
  }
  out += " |";
  for (const Explanation::MatchLine& m : e.matches) {
    out += " " + std::to_string(m.line) + (m.type == RuleType::allow ? "a=" : "d=") +
           std::string(m.value) + (m.decides ? "*" : "");
  }
  return out;
}

}  // namespace

TEST(BingExplain, ReasonsGroupsAndMatches) {
  struct Case {
    const char* body;
    const char* token;
    const char* target;
    const char* expected;
  };
  const char* both =
      "User-agent: *\nDisallow: /\n\nUser-agent: bingbot\nAllow: /a\nDisallow: /a/b\n";
  const std::vector<Case> cases = {
      {both, "bingbot", "/a/b/c", "longest_match | g2@4=bingbot | 5a=/a 6d=/a/b*"},
      {both, "adidxbot", "/a", "no_group | |"},
      {"User-agent: *\nDisallow: /p\n", "BingBot", "/p", "longest_match | g1@1=* | 2d=/p*"},
      {both, "bingbot", "/b", "no_matching_rule | g2@4=bingbot |"},
      {"User-agent: bingbot\nDisallow: /x\nAllow: /x\n", "bingbot", "/x",
       "allow_wins_tie | g1@1=bingbot | 2d=/x 3a=/x*"},
      {"User-agent: bingbot\nDisallow:\n", "bingbot", "/x", "no_matching_rule | g1@1=bingbot |"},
      {"User-agent: bingbot\nUser-agent: adidxbot\nDisallow: /*.gif\nAllow: /img/\n", "adidxbot",
       "/img/a.gif", "longest_match | g1@1=bingbot g1@2=adidxbot | 3d=/*.gif* 4a=/img/"},
      {both, "otherbot", "/a", "unsupported_profile | |"},
      {both, "bingbot", "/a#b", "invalid_request_target | |"},
  };
  for (const Case& c : cases) {
    const ParseResult parsed = Policy::Parse(c.body);
    EXPECT_EQ(dump(parsed.policy->Explain(c.token, c.target)), c.expected)
        << c.body << " " << c.target;
  }
}

TEST(BingExplain, WorkLimitStopsTheList) {
  std::string body = "User-agent: bingbot\nDisallow: /\n";
  for (int i = 0; i < 16000; ++i) body += "Disallow: /*" + std::string(15, 'a') + "b\n";
  const ParseResult parsed = Policy::Parse(body);
  const Explanation e = parsed.policy->Explain("bingbot", "/" + std::string(65535, 'a'));
  EXPECT_EQ(e.reason, ExplainReason::work_limit_exceeded);
  EXPECT_EQ(e.evaluation.status, EvaluationStatus::work_limit_exceeded);
  ASSERT_FALSE(e.matches.empty());
  EXPECT_EQ(e.matches[0].line, 2u);
  EXPECT_FALSE(e.matches[0].decides);
}

TEST(BingExplain, AgreesWithEvaluateOnGeneratedBodies) {
  testcorpus::Random r(9);
  const std::vector<std::string> agents = {"bingbot", "adidxbot", "*", "otherbot"};
  for (int body_case = 0; body_case < 400; ++body_case) {
    const std::string body = testcorpus::Body(r, agents);
    SCOPED_TRACE(body);
    const ParseResult parsed = Policy::Parse(body);
    for (int t = 0; t < 8; ++t) {
      const std::string target = testcorpus::Path(r, false);
      for (const char* token : {"bingbot", "adidxbot"}) {
        const Explanation e = parsed.policy->Explain(token, target);
        const Evaluation v = parsed.policy->Evaluate(token, target);
        ASSERT_EQ(e.evaluation.status, v.status);
        ASSERT_TRUE(v.decision);
        // A decision can exist without a matched rule, when no rule matches or no group applies;
        // then no line may carry the mark.
        const bool decided = v.decision->matched_rule.has_value();
        int deciding = 0;
        for (const Explanation::MatchLine& m : e.matches) {
          deciding += m.decides;
          if (m.decides) {
            EXPECT_EQ(m.line, v.decision->matched_rule->line);
          }
        }
        // Counting the marks also catches a second marked line, which the line comparison alone
        // would miss if both named the same line.
        EXPECT_EQ(deciding, decided ? 1 : 0);
      }
    }
  }
}

// The trie walk lists what matching every rule in turn lists, for each
// token and target.
void expect_walk_is_scan(const Policy& policy, const std::vector<std::string>& targets) {
  for (const char* token : {"bingbot", "adidxbot", "otherbot"}) {
    const ProductExplainer explainer = policy.ExplainerFor(token);
    // Kept across targets on purpose: entries left over from the previous target would show up in
    // the next dump.
    Explanation reused;
    for (const std::string& target : targets) {
      const Exact t(target);
      const std::string scanned = dump(explainer.ExplainEachRule(t));
      ASSERT_EQ(dump(explainer.Explain(t)), scanned) << token << " " << target;
      explainer.Explain(t, &reused);
      ASSERT_EQ(dump(reused), scanned) << token << " " << target << " (storage reused)";
    }
  }
}

TEST(BingExplain, TrieWalkListsWhatTheScanLists) {
  testcorpus::Random r(17);
  const std::vector<std::string> agents = {"bingbot", "adidxbot", "*", "otherbot"};
  for (int body_case = 0; body_case < 600; ++body_case) {
    const std::string body = testcorpus::Body(r, agents);
    SCOPED_TRACE(body);
    const ParseResult parsed = Policy::Parse(body);
    ASSERT_TRUE(parsed.policy);
    // Includes targets that are refused before matching, such as "/a#b", so both ways must also
    // agree on the reason and on empty lists.
    std::vector<std::string> targets = {"", "x", "/", "//", "/a", "/a#b", "/%2F"};
    for (int i = 0; i < 12; ++i) targets.push_back(testcorpus::Path(r, false));
    for (const std::string& v : testcorpus::RuleValues(body, 8)) targets.push_back(v);
    expect_walk_is_scan(*parsed.policy, targets);
  }
  // Stretches of the trie with one child (a target ending inside one,
  // parting from one, passing one), rules ending along them, and literals
  // longer than the trie is deep.
  const std::string deep = "/" + std::string(40, 'q');
  const std::string body = "User-agent: bingbot\nDisallow: /private\nAllow: /private*\n"
                           "Allow: /privatestuff/more\nDisallow: /pri*$\nAllow: /privately$\n"
                           "Disallow: " + deep + "*\nAllow: " + deep + "r*$\nDisallow: " + deep +
                           "rs\nDisallow: /*.gif$\n";
  const ParseResult parsed = Policy::Parse(body);
  expect_walk_is_scan(*parsed.policy,
                      {"/p", "/pri", "/private", "/privatestuff/more/x", "/privately",
                       "/privatx.gif", deep, deep.substr(0, 36) + "z", deep + "r", deep + "rs",
                       deep + "rsx.gif"});
  const std::string folder = testcorpus::Folder();
  // The corpus is optional; the comparisons above have already run, so the test ends here without
  // being reported as skipped.
  if (folder.empty()) return;
  for (const std::string& file : testcorpus::Files(folder)) {
    const ParseResult corpus = Policy::Parse(file);
    if (!corpus.policy) continue;
    std::vector<std::string> targets = {"/", "/search?q=a", "/wp-admin/"};
    for (const std::string& v : testcorpus::RuleValues(file, 40)) targets.push_back(v);
    for (int i = 0; i < 4; ++i) targets.push_back(testcorpus::Path(r, false));
    expect_walk_is_scan(*corpus.policy, targets);
  }
}

TEST(BingInfo, CrawlDelaysPerProduct) {
  const ParseResult parsed = Policy::Parse(
      "Crawl-delay: 1\n"
      "User-agent: *\nCrawl-delay: 2\n"
      "User-agent: bingbot\nDisallow: /\nCrawl-delay: 3\n"
      "User-agent: adidxbot\nCrawl-delay: x\n");
  // The delay before any group and the malformed "x" are both kept, so the indices run from 0 to 3
  // in file order.
  ASSERT_EQ(parsed.policy->crawl_delays().size(), 4u);
  // The result holds indices into crawl_delays(), not delay values: "Crawl-delay: 3" is entry 2. A
  // product with its own group does not also get the "*" entry.
  EXPECT_EQ(parsed.policy->CrawlDelaysFor("bingbot"), (std::vector<std::size_t>{2}));
  EXPECT_EQ(parsed.policy->CrawlDelaysFor("ADIDXBOT"), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(parsed.policy->CrawlDelaysFor("otherbot").empty());
  // Without a bingbot group, bingbot reads the "*" group's delay.
  const ParseResult star =
      Policy::Parse("User-agent: *\nCrawl-delay: 2\nUser-agent: adidxbot\nCrawl-delay: 4\n");
  EXPECT_EQ(star.policy->CrawlDelaysFor("bingbot"), (std::vector<std::size_t>{0}));

  // The buffer ends right after the last \r, so looking for a following \n without a length check
  // would read past the allocation.
  const Exact body(std::string_view("a\r\n\nb\r"));
  const std::vector<std::string_view> lines = split_lines(body);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "");
  // A \r is dropped only as part of \r\n; a lone one at the end of the input stays in the line.
  EXPECT_EQ(lines[2], "b\r");
}
