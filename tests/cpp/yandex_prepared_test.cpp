// CrawlerPolicy (a policy prepared once per crawler name) against the
// literal per-row evaluation, Policy::EvaluateChecked: same status, decision,
// source and deciding rule for every (body, name, target).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_util.h"
#include "test_util.h"
#include "yandex/detail.h"

namespace {

using namespace rulewardyandex;

std::string Dump(const CheckedEvaluation& c) {
  std::string out = std::to_string(static_cast<int>(c.status));
  if (!c.evaluation) return out;
  const AccessEvaluation& e = *c.evaluation;
  out += e.decision == AccessDecision::allow ? " allow " : " disallow ";
  out += std::to_string(static_cast<int>(e.source));
  if (e.matched) {
    out += " " + std::to_string(e.matched->line_number) +
           (e.matched->kind == AccessRuleKind::allow ? " allow " : " disallow ") +
           e.matched->pattern;
  }
  return out;
}

// Every path of the prepared policy agrees with the literal one, and the
// decision names a rule of the crawler's selection.
void ExpectSame(const Policy& policy, const std::string& crawler, const std::string& target) {
  const CrawlerPolicy prepared = policy.ForCrawler(crawler);
  ExactBuffer t(target);
  const CheckedEvaluation literal = policy.EvaluateChecked(crawler, t.view());
  ASSERT_EQ(Dump(prepared.EvaluateChecked(t.view())), Dump(literal))
      << "crawler " << crawler << " target " << target;
  const AccessEvaluation plain = prepared.Evaluate(t.view());
  EXPECT_EQ(
      Dump(CheckedEvaluation{EvaluationStatus::evaluated, plain}),
      Dump(CheckedEvaluation{EvaluationStatus::evaluated, policy.Evaluate(crawler, t.view())}));
  const CheckedDecision d = prepared.Decide(t.view());
  EXPECT_EQ(d.status, literal.status);
  EXPECT_EQ(prepared.supported(), literal.status != EvaluationStatus::unsupported_crawler);
  if (literal.evaluation && literal.evaluation->matched) {
    ASSERT_LT(d.rule, prepared.rule_count());
    EXPECT_EQ(d.line_number, literal.evaluation->matched->line_number);
  } else {
    EXPECT_EQ(d.rule, CheckedDecision::kNoRule);
  }
}

const std::vector<std::string> kCrawlers = {
    "Yandex", "yandex", "YandexAdditionalBot", "YANDEXADDITIONALBOT", "OtherBot", "Yandex/2.0", ""};

TEST(YandexPrepared, AgreesWithLiteralOnGeneratedBodies) {
  testcorpus::Random r(7);
  const std::vector<std::string> agents = {"Yandex", "yandex",   "YandexAdditionalBot", "*",
                                           "*",      "OtherBot", "Yandex/2.0"};
  for (int body_case = 0; body_case < 600; ++body_case) {
    const std::string body = testcorpus::Body(r, agents);
    SCOPED_TRACE(body);
    const ParseResult parsed = Policy::Parse(body);
    std::vector<std::string> targets = {"", "x", "/", "//", "/a", "/a$"};
    for (int i = 0; i < 12; ++i) targets.push_back(testcorpus::Path(r, false));
    for (const std::string& v : testcorpus::RuleValues(body, 8)) targets.push_back(v);
    for (const std::string& crawler : kCrawlers) {
      for (const std::string& target : targets) ExpectSame(parsed.policy, crawler, target);
    }
  }
}

TEST(YandexPrepared, PrecedenceTiesAndTheIndex) {
  // Rules chosen to meet in the index: the same second byte, no fixed
  // second byte, a prefix that cannot begin a target, empty rules, anchors.
  const std::string body =
      "User-agent: Yandex\n"
      "Disallow: /a\n"
      "Allow: /*a\n"
      "Disallow: *\n"
      "Allow: /a$\n"
      "Disallow:\n"
      "Allow:\n"
      "Disallow: /\n"
      "Disallow: *x*\n"
      "Allow: /ab*$\n"
      "Disallow: /b/*/c$\n"
      "Disallow: $\n";
  const ParseResult parsed = Policy::Parse(body);
  for (const char* target :
       {"/", "/a", "/ab", "/abc", "/b/x/c", "/b//c", "/x", "/xa", "/$", "/a$"}) {
    for (const std::string& crawler : kCrawlers) ExpectSame(parsed.policy, crawler, target);
  }
}

TEST(YandexPrepared, OutlivesThePolicyItCameFrom) {
  std::optional<CrawlerPolicy> kept;
  {
    const ParseResult parsed = Policy::Parse("User-agent: Yandex\nDisallow: /private\n");
    kept.emplace(parsed.policy.ForCrawler("Yandex"));
  }
  const CheckedDecision d = kept->Decide("/private/x");
  EXPECT_EQ(d.source, DecisionSource::rule_disallow);
  EXPECT_EQ(d.pattern, "/private");
  EXPECT_EQ(d.line_number, 2u);
}

TEST(YandexPrepared, AgreesWithLiteralOnTheCorpus) {
  const std::string folder = testcorpus::Folder();
  if (folder.empty()) GTEST_SKIP() << "the shared robots.txt corpus is not here";
  testcorpus::Random r(11);
  const std::vector<std::string> files = testcorpus::Files(folder);
  ASSERT_GT(files.size(), 1000u);
  for (const std::string& body : files) {
    const ParseResult parsed = Policy::Parse(body);
    std::vector<std::string> targets = {"/", "/search?q=a", "/wp-admin/", ""};
    for (const std::string& v : testcorpus::RuleValues(body, 40)) targets.push_back(v);
    for (int i = 0; i < 4; ++i) targets.push_back(testcorpus::Path(r, false));
    for (const char* crawler : {"Yandex", "YandexAdditionalBot", "yandex", "Examplebot"}) {
      const CrawlerPolicy prepared = parsed.policy.ForCrawler(crawler);
      for (const std::string& target : targets) {
        ASSERT_EQ(Dump(prepared.EvaluateChecked(target)),
                  Dump(parsed.policy.EvaluateChecked(crawler, target)))
            << "crawler " << crawler << " target " << target;
      }
    }
  }
}

}  // namespace
