// CrawlerPolicy (a policy prepared once per crawler name, from a Policy or
// from an AccessPolicy) against the literal per-row evaluation,
// Policy::EvaluateChecked: same status, decision, source and deciding rule
// for every (body, name, target).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_util.h"
#include "test_util.h"
#include "yandex/detail.h"

namespace {

using namespace rulewardyandex;

// Writes the status number, then the decision, the source number and the deciding rule's line,
// kind and pattern. Equal strings therefore mean equality in all of these, and a failed comparison
// shows which part differs.
std::string Dump(const CheckedEvaluation& c) {
  std::string out = std::to_string(static_cast<int>(c.status));
  // Without an evaluation the status stands alone, and returning here keeps the dereference below
  // valid.
  if (!c.evaluation) return out;
  const AccessEvaluation& e = *c.evaluation;
  out += e.decision == AccessDecision::allow ? " allow " : " disallow ";
  out += std::to_string(static_cast<int>(e.source));
  // A decision reached without a rule ends after the source number.
  if (e.matched) {
    out += " " + std::to_string(e.matched->line_number) +
           (e.matched->kind == AccessRuleKind::allow ? " allow " : " disallow ") +
           e.matched->pattern;
  }
  return out;
}

// Every path of the prepared policy agrees with the literal one, and the
// decision names a rule of the crawler's selection; the policy prepared from
// the body read for access alone decides by the same rule.
void ExpectSame(const Policy& policy, const AccessPolicy& access, const std::string& crawler,
                const std::string& target) {
  // One policy is prepared from the full parse and one from the access reading. Both must match
  // the literal evaluation, which looks up the crawler on each call.
  const CrawlerPolicy prepared = policy.ForCrawler(crawler);
  const CrawlerPolicy lean = access.ForCrawler(crawler);
  ExactBuffer t(target);
  const CheckedEvaluation literal = policy.EvaluateChecked(crawler, t.view());
  ASSERT_EQ(Dump(prepared.EvaluateChecked(t.view())), Dump(literal))
      << "crawler " << crawler << " target " << target;
  // Evaluate returns no status, so both results are wrapped with the same one to fit Dump. No
  // condition guards this comparison: the two must agree for unsupported names and invalid targets
  // as well.
  const AccessEvaluation plain = prepared.Evaluate(t.view());
  EXPECT_EQ(
      Dump(CheckedEvaluation{EvaluationStatus::evaluated, plain}),
      Dump(CheckedEvaluation{EvaluationStatus::evaluated, policy.Evaluate(crawler, t.view())}));
  const CheckedDecision d = prepared.Decide(t.view());
  ASSERT_EQ(Dump(lean.EvaluateChecked(t.view())), Dump(literal))
      << "read for access; crawler " << crawler << " target " << target;
  // The rule is a position in the crawler's selection, so equal numbers here need both policies to
  // hold their rules in the same order, not just to find the same rule.
  EXPECT_EQ(lean.Decide(t.view()).rule, d.rule);
  EXPECT_EQ(lean.rule_count(), prepared.rule_count());
  EXPECT_EQ(d.status, literal.status);
  // supported() takes no target, so the name has to be judged first: an unsupported name with an
  // invalid target must report unsupported_crawler, and a supported name must not report it for
  // any target.
  EXPECT_EQ(prepared.supported(), literal.status != EvaluationStatus::unsupported_crawler);
  if (literal.evaluation && literal.evaluation->matched) {
    // A matched rule needs a position below the count; otherwise the position must be kNoRule.
    ASSERT_LT(d.rule, prepared.rule_count());
    EXPECT_EQ(d.line_number, literal.evaluation->matched->line_number);
  } else {
    EXPECT_EQ(d.rule, CheckedDecision::kNoRule);
  }
}

// The first four are the two supported names in different case. The last three are unsupported and
// must get the same status from the prepared and the literal path.
const std::vector<std::string> kCrawlers = {
    "Yandex", "yandex", "YandexAdditionalBot", "YANDEXADDITIONALBOT", "OtherBot", "Yandex/2.0", ""};

TEST(YandexPrepared, AgreesWithLiteralOnGeneratedBodies) {
  testcorpus::Random r(7);
  // OtherBot and Yandex/2.0 also appear as group names, so a body can hold a group for exactly the
  // name asked about while that name remains unsupported.
  const std::vector<std::string> agents = {"Yandex", "yandex",   "YandexAdditionalBot", "*",
                                           "*",      "OtherBot", "Yandex/2.0"};
  for (int body_case = 0; body_case < 600; ++body_case) {
    const std::string body = testcorpus::Body(r, agents);
    SCOPED_TRACE(body);
    const ParseResult parsed = Policy::Parse(body);
    const AccessPolicy access = AccessPolicy::Read(body);
    // In "/a$" the dollar is a plain character of the target, whereas at the end of a pattern it
    // is an anchor.
    std::vector<std::string> targets = {"", "x", "/", "//", "/a", "/a$"};
    for (int i = 0; i < 12; ++i) targets.push_back(testcorpus::Path(r, false));
    for (const std::string& v : testcorpus::RuleValues(body, 8)) targets.push_back(v);
    for (const std::string& crawler : kCrawlers) {
      for (const std::string& target : targets) ExpectSame(parsed.policy, access, crawler, target);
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
  const AccessPolicy access = AccessPolicy::Read(body);
  for (const char* target :
       {"/", "/a", "/ab", "/abc", "/b/x/c", "/b//c", "/x", "/xa", "/$", "/a$"}) {
    for (const std::string& crawler : kCrawlers) {
      ExpectSame(parsed.policy, access, crawler, target);
    }
  }
}

// Read for access, a body keeps only the groups a supported crawler can
// read, whatever surrounds them, and nothing but groups.
TEST(YandexPrepared, ReadForAccessKeepsOnlySelectableGroups) {
  const std::string body =
      "Sitemap: https://example.com/s.xml\n"
      "Disallow: /orphan\n"
      "User-agent: OtherBot\n"
      "Disallow: /other\n"
      "User-agent: otherbot\n"
      "User-agent: YANDEX\n"
      "Disallow: /y\n"
      "Crawl-delay: 3\n"
      "User-agent:\n"
      "Disallow: /after-empty\n"
      "User-agent: examplebot\n"
      "User-agent: *\n"
      "Allow: /s\n"
      "Clean-param: ref\n"
      "junk\n"
      "User-agent: yandexadditionalbot\n"
      "User-agent: examplebot\n";
  const detail::ParserIr ir = detail::ReadAccess(body);
  std::string kept;
  // Writes a group as its line, its agent names and its patterns, closed by a semicolon.
  for (const detail::Group& g : ir.groups) {
    kept += std::to_string(g.line_number) + ":";
    for (const detail::CrawlerToken& t : g.tokens) kept += " " + std::string(t.value);
    for (const detail::AccessRule& rule : g.rules) kept += " " + std::string(rule.pattern);
    kept += ";";
  }
  // Line numbers count the skipped lines too. A kept group retains its unsupported names, such as
  // otherbot, and the last group is kept although it has no rules.
  EXPECT_EQ(kept,
            "5: otherbot YANDEX /y;11: examplebot * /s;16: yandexadditionalbot examplebot;");
  // These totals cover the whole result, so they show that dropped groups leave no names or rules
  // behind: six names and two rules remain.
  EXPECT_EQ(ir.tokens.size(), 6u);
  EXPECT_EQ(ir.rules.size(), 2u);
  // The text is the kept names followed by the kept patterns, in body order and without
  // separators.
  EXPECT_EQ(ir.text, "otherbotYANDEXexamplebot*yandexadditionalbotexamplebot/y/s");
  EXPECT_TRUE(ir.diagnostics.empty() && ir.sitemaps.empty() && ir.clean_params.empty() &&
              ir.crawl_delays.empty());

  // With no selectable group even the text stays empty.
  const detail::ParserIr none = detail::ReadAccess("User-agent: a\nDisallow: /\nUser-agent: b\n");
  EXPECT_TRUE(none.groups.empty() && none.tokens.empty() && none.rules.empty() &&
              none.text.empty());
}

TEST(YandexPrepared, OutlivesThePolicyItCameFrom) {
  // The optional lets the policy be built inside the inner scope and used after it.
  std::optional<CrawlerPolicy> kept;
  {
    const ParseResult parsed = Policy::Parse("User-agent: Yandex\nDisallow: /private\n");
    kept.emplace(parsed.policy.ForCrawler("Yandex"));
  }
  // parsed is destroyed by now, so the pattern and line number must come from what the prepared
  // policy keeps alive itself.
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
  // A folder that is found but holds too few files fails here instead of passing on a handful of
  // bodies.
  ASSERT_GT(files.size(), 1000u);
  for (const std::string& body : files) {
    const ParseResult parsed = Policy::Parse(body);
    const AccessPolicy access = AccessPolicy::Read(body);
    std::vector<std::string> targets = {"/", "/search?q=a", "/wp-admin/", ""};
    for (const std::string& v : testcorpus::RuleValues(body, 40)) targets.push_back(v);
    for (int i = 0; i < 4; ++i) targets.push_back(testcorpus::Path(r, false));
    for (const char* crawler : {"Yandex", "YandexAdditionalBot", "yandex", "Examplebot"}) {
      // Here one prepared policy serves all targets of a crawler, while ExpectSame prepares new
      // ones for each target. An answer that depended on an earlier call would show up in this
      // loop.
      const CrawlerPolicy prepared = parsed.policy.ForCrawler(crawler);
      const CrawlerPolicy lean = access.ForCrawler(crawler);
      for (const std::string& target : targets) {
        const std::string literal = Dump(parsed.policy.EvaluateChecked(crawler, target));
        ASSERT_EQ(Dump(prepared.EvaluateChecked(target)), literal)
            << "crawler " << crawler << " target " << target;
        ASSERT_EQ(Dump(lean.EvaluateChecked(target)), literal)
            << "read for access; crawler " << crawler << " target " << target;
      }
    }
  }
}

// The names the engine says it reads robots.txt for are exactly those its
// policies evaluate, in any ASCII case and nothing else.
TEST(YandexCrawlers, SupportedNamesAreThoseEvaluated) {
  const std::vector<std::string_view> names = SupportedCrawlers();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "Yandex");
  EXPECT_EQ(names[1], "YandexAdditionalBot");
  // With only a star group YandexAdditionalBot has no group to read, yet it still counts as
  // evaluated, because the status is what is compared.
  const ParseResult parsed = Policy::Parse("User-agent: *\nDisallow: /x\n");
  // The near misses show that the whole name must match: a version, a longer name, a leading space
  // and the star itself are refused.
  for (const std::string name : {"Yandex", "yandex", "YANDEXADDITIONALBOT", "YandexAdditionalBot",
                                 "Yandex/1.0", "YandexBot", " Yandex", "", "*", "bingbot"}) {
    const bool evaluated =
        parsed.policy.ForCrawler(name).EvaluateChecked("/x").status !=
        EvaluationStatus::unsupported_crawler;
    EXPECT_EQ(SupportsCrawler(name), evaluated) << name;
  }
}

}  // namespace
