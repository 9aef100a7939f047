// ProductPolicy (a policy prepared once per product token, with its index
// and without it) against the literal per-row evaluation, Policy::Evaluate:
// same status, verdict, source and winning rule for every (body, token,
// target), and the same work units charged, budget by budget, as
// decide_winner over the same rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bing_dump.h"
#include "corpus_util.h"

using namespace rulewardbing;
using bingtest::Exact;

namespace {

// Enum values are written as bare integers, which is enough because the strings are only compared
// with each other and not with fixed text. Without a decision the status stands alone, so two
// refusals compare equal only if they give the same reason.
std::string dump(const Evaluation& e) {
  std::string out = std::to_string(static_cast<int>(e.status));
  if (!e.decision) return out;
  const Decision& d = *e.decision;
  out += d.verdict == Verdict::allowed ? " allowed " : " disallowed ";
  out += std::to_string(static_cast<int>(d.source));
  if (d.matched_rule) {
    out += " " + std::to_string(d.matched_rule->line) +
           (d.matched_rule->type == RuleType::allow ? " allow " : " disallow ") +
           bingtest::quoted(d.matched_rule->value);
  }
  return out;
}

// Both forms of a product: with the index (ForProduct) and without it
// (ForFewTargets).
std::vector<ProductPolicy> both_forms(const Policy& policy, const std::string& token) {
  return {policy.ForProduct(token), policy.ForFewTargets(token)};
}

void expect_same(const Policy& policy, const std::string& token, const std::string& target) {
  const Exact t(target);
  const Evaluation literal = policy.Evaluate(token, t);
  for (const ProductPolicy& prepared : both_forms(policy, token)) {
    ASSERT_EQ(dump(prepared.Evaluate(t)), dump(literal))
        << "token " << token << " target " << target;
    const DecisionView d = prepared.Decide(t);
    EXPECT_EQ(prepared.supported(), literal.status != EvaluationStatus::unsupported_profile);
    if (literal.decision && literal.decision->matched_rule) {
      ASSERT_LT(d.rule, prepared.rule_count());
      EXPECT_EQ(d.line, literal.decision->matched_rule->line);
    } else {
      EXPECT_EQ(d.rule, DecisionView::no_rule);
    }
  }
}

// decide_winner over the literal rule list and decide_prepared over the
// prepared product, both from the same budget: same outcome, same units.
void expect_same_units(const detail::AccessGroupingIr& ir, const std::string& token,
                       const std::string& target, std::uint64_t budget_units) {
  using namespace detail;
  const Exact t(target);
  const bool bingbot = equals_ascii_folded(token, "bingbot");
  const std::vector<MatchableRule> rules = build_matchable_rules(
      ir,
      select_candidate_access_records(
          bingbot ? bingbot_group_selection_profile() : adidxbot_group_selection_profile(), ir));
  WorkBudget literal_budget{budget_units, false};
  const WinnerOutcome literal = decide_winner(rules, t, literal_budget);

  for (const bool indexed : {true, false}) {
    const PreparedProduct product = prepare_product(ir, token, indexed);
    WorkBudget prepared_budget{budget_units, false};
    const DecisionView d = decide_prepared(product, t, prepared_budget);

    SCOPED_TRACE("token " + token + " target " + target + " budget " +
                 std::to_string(budget_units) + (indexed ? " indexed" : " scanned"));
    EXPECT_EQ(prepared_budget.remaining, literal_budget.remaining);
    EXPECT_EQ(prepared_budget.exhausted, literal_budget.exhausted);
    if (literal.status == MatchStatus::work_limit_exceeded) {
      EXPECT_EQ(d.status, EvaluationStatus::work_limit_exceeded);
      continue;
    }
    ASSERT_EQ(d.status, EvaluationStatus::evaluated);
    EXPECT_EQ(d.source, literal.decision.source);
    EXPECT_EQ(d.verdict, literal.decision.verdict);
    EXPECT_EQ(d.line, literal.decision.matched_rule ? literal.decision.matched_rule->line : 0u);
  }
}

// The unit comparison calls the deciding functions directly, without the target checks of
// Policy::Evaluate, so targets which that would refuse, such as "", "x" and "/a#b", have to be
// filtered out first.
bool valid_target(const std::string& t) {
  return !t.empty() && t[0] == '/' && t.find('#') == std::string::npos &&
         t.size() <= max_request_target_bytes;
}

// Both products appear in two letter cases. The last three tokens are unsupported, so both paths
// must refuse them alike.
const std::vector<std::string> tokens = {"bingbot",  "BingBot",     "adidxbot", "ADIDXBOT",
                                         "otherbot", "bingbot/2.0", ""};

// The tokens the engine says it reads robots.txt for are exactly those its
// policies evaluate, in any ASCII case and nothing else.
TEST(BingProducts, SupportedTokensAreThoseEvaluated) {
  const std::vector<std::string_view> tokens = supported_products();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], "bingbot");
  EXPECT_EQ(tokens[1], "adidxbot");
  const ParseResult parsed = Policy::Parse("User-agent: *\nDisallow: /x\n");
  ASSERT_TRUE(parsed.policy.has_value());
  for (const std::string token : {"bingbot", "BingBot", "ADIDXBOT", "adidxbot", "bingbot/2.0",
                                  "otherbot", " bingbot", "", "*", "Yandex"}) {
    const bool evaluated =
        parsed.policy->Evaluate(token, Exact("/x")).status != EvaluationStatus::unsupported_profile;
    EXPECT_EQ(supports_product(token), evaluated) << token;
  }
}

}  // namespace

TEST(BingPrepared, AgreesWithLiteralOnGeneratedBodies) {
  testcorpus::Random r(5);
  const std::vector<std::string> agents = {"bingbot", "BINGBOT",  "adidxbot",   "*",
                                           "*",       "otherbot", "bingbot/2.0"};
  for (int body_case = 0; body_case < 600; ++body_case) {
    const std::string body = testcorpus::Body(r, agents);
    SCOPED_TRACE(body);
    const ParseResult parsed = Policy::Parse(body);
    ASSERT_TRUE(parsed.policy);
    // The fixed targets include ones that must be refused ("", "x", "/a#b") and a pair that
    // differs only in the case of a hex digit.
    std::vector<std::string> targets = {"", "x", "/", "//", "/a", "/a#b", "/%2F", "/%2f"};
    for (int i = 0; i < 12; ++i) targets.push_back(testcorpus::Path(r, false));
    // Using the body's own rule values as targets makes real matches likely, which random paths
    // alone would seldom give.
    for (const std::string& v : testcorpus::RuleValues(body, 8)) targets.push_back(v);
    for (const std::string& token : tokens) {
      for (const std::string& target : targets) expect_same(*parsed.policy, token, target);
    }

    // Budgets from none to more than enough, so that running out is met at
    // every point of the rule list.
    const detail::ParseToIrResult ir = detail::parse_to_ir(body);
    for (const char* token : {"bingbot", "adidxbot"}) {
      for (const std::string& target : targets) {
        if (!valid_target(target)) continue;
        for (std::uint64_t units : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 40u, 100u}) {
          expect_same_units(*ir.ir, token, target, units);
        }
        // A random budget falls between the fixed steps, for example between 40 and 100. The full
        // evaluation allowance follows, so the normal case is compared too.
        expect_same_units(*ir.ir, token, target, r.Below(200));
        expect_same_units(*ir.ir, token, target, evaluation_work_units);
      }
    }
  }
}

TEST(BingPrepared, TheIndexChargesWhatItSkips) {
  // Rules keyed by their second byte (matching and not), rules no target
  // can begin with, rules open to every target, escapes that change the
  // second byte, and literals longer than the target.
  const std::string body =
      "User-agent: bingbot\n"
      "Disallow: /a\n"
      "Disallow: /b/c/d/e/f/g\n"
      "Allow: relative\n"
      "Allow: x\n"
      "Disallow: /\n"
      "Disallow: /*a\n"
      "Disallow: *b$\n"
      "Allow: /%2f\n"
      "Allow: /%zz\n"
      "Disallow: $\n"
      "Disallow: /$\n"
      "Allow: /abcdefghijklmnopqrstuvwxyz\n";
  const ParseResult parsed = Policy::Parse(body);
  const detail::ParseToIrResult ir = detail::parse_to_ir(body);
  // The targets are paired with the rules: "/b" and "/ab" are shorter than literals they begin,
  // and "/%2F" and "/%2f" must both meet the rule "/%2f".
  for (const char* target :
       {"/", "/a", "/b", "/b/c/d/e/f/g/h", "/x", "/%2F", "/%2f", "/%zz", "/ab", "/r"}) {
    expect_same(*parsed.policy, "bingbot", target);
    // Stepping one unit at a time from 0 to 59 puts the cutoff at each point in that range, so a
    // skipped rule charged one unit too few or too many shows up as a different remainder.
    for (std::uint64_t units = 0; units < 60; ++units)
      expect_same_units(*ir.ir, "bingbot", target, units);
  }
}

TEST(BingPrepared, WorkLimitAndHostilePatterns) {
  // 16,384 floating literals against a long target run out of budget on
  // both paths; "/" + 30 x "*a" + "b" is decided on both.
  std::string body = "User-agent: bingbot\n";
  // Each literal is 15 letters plus 'b', 16 bytes. With about 65,520 starts per rule, 16,384 rules
  // come to roughly 17 billion comparisons.
  for (int i = 0; i < 16384; ++i) body += "Disallow: /*" + std::string(15, 'a') + "b\n";
  const ParseResult heavy = Policy::Parse(body);
  ASSERT_TRUE(heavy.policy);
  const std::string long_target = "/" + std::string(65535, 'a');
  expect_same(*heavy.policy, "bingbot", long_target);
  // The check above proves only that both paths agree. This one fixes the outcome, so the test
  // cannot pass with both of them finishing.
  EXPECT_EQ(heavy.policy->ForProduct("bingbot").Decide(long_target).status,
            EvaluationStatus::work_limit_exceeded);

  std::string hostile = "/";
  for (int i = 0; i < 30; ++i) hostile += "*a";
  hostile += "b";
  const ParseResult parsed = Policy::Parse("User-agent: *\nDisallow: " + hostile + "\n");
  // Both targets are 3,000 bytes long. The first has no 'b' and cannot match; the second ends in
  // "ab", which the last piece of the pattern needs, and has plenty of letters before it for the
  // other 29 pieces.
  for (const std::string& target :
       {"/" + std::string(2999, 'a'), "/" + std::string(2998, 'a') + "b"}) {
    expect_same(*parsed.policy, "bingbot", target);
  }
}

TEST(BingPrepared, OutlivesThePolicyItCameFrom) {
  std::optional<ProductPolicy> kept;
  {
    const ParseResult parsed = Policy::Parse("User-agent: *\nDisallow: /private\n");
    // The prepared product is built from a policy that is destroyed at the end of this block, so
    // the later Decide, including the value it returns, has to rest on data that kept keeps alive.
    kept.emplace(parsed.policy->ForProduct("bingbot"));
  }
  const DecisionView d = kept->Decide("/private/x");
  EXPECT_EQ(d.verdict, Verdict::disallowed);
  EXPECT_EQ(d.value, "/private");
  EXPECT_EQ(d.line, 2u);
}

// Products held at the same time, for tokens that read the same groups
// (one group names both; no group names either and there is no "*" group)
// and for tokens that do not: each answers as Policy::Evaluate does with
// its own token, and one kept after the policy and the other product are
// gone still answers.
TEST(BingPrepared, TokensThatReadTheSameGroups) {
  const std::vector<std::string> bodies = {
      "User-agent: bingbot\nUser-agent: adidxbot\nDisallow: /x\nAllow: /x/y\n",
      "User-agent: Examplebot\nDisallow: /\n",
      "User-agent: *\nDisallow: /x\n\nUser-agent: adidxbot\nDisallow: /y\n",
      "User-agent: *\nDisallow: /x\n",
      ""};
  const std::vector<std::string> targets = {"/", "/x", "/x/y", "/y", "/z"};
  for (const std::string& body : bodies) {
    std::optional<ProductPolicy> kept;
    {
      const ParseResult parsed = Policy::Parse(body);
      ASSERT_TRUE(parsed.policy.has_value());
      const ProductPolicy bing = parsed.policy->ForProduct("bingbot");
      const ProductPolicy adidx = parsed.policy->ForProduct("AdIdxBot");
      const ProductPolicy again = parsed.policy->ForProduct("BINGBOT");
      // A product without the index, held beside those with it.
      const ProductPolicy few = parsed.policy->ForFewTargets("bingbot");
      for (const std::string& target : targets) {
        ASSERT_EQ(dump(few.Evaluate(target)), dump(bing.Evaluate(target))) << body << target;
        ASSERT_EQ(dump(bing.Evaluate(target)), dump(parsed.policy->Evaluate("bingbot", target)))
            << body << target;
        ASSERT_EQ(dump(adidx.Evaluate(target)), dump(parsed.policy->Evaluate("adidxbot", target)))
            << body << target;
        ASSERT_EQ(dump(again.Evaluate(target)), dump(bing.Evaluate(target))) << body << target;
      }
      kept.emplace(adidx);
    }
    const ParseResult fresh = Policy::Parse(body);
    for (const std::string& target : targets) {
      ASSERT_EQ(dump(kept->Evaluate(target)), dump(fresh.policy->Evaluate("adidxbot", target)))
          << body << target;
    }
  }
}

TEST(BingPrepared, AgreesWithLiteralOnTheCorpus) {
  const std::string folder = testcorpus::Folder();
  if (folder.empty()) GTEST_SKIP() << "the shared robots.txt corpus is not here";
  testcorpus::Random r(13);
  const std::vector<std::string> files = testcorpus::Files(folder);
  ASSERT_GT(files.size(), 1000u);
  for (const std::string& body : files) {
    const ParseResult parsed = Policy::Parse(body);
    if (!parsed.policy) continue;
    std::vector<std::string> targets = {"/", "/search?q=a", "/wp-admin/", ""};
    for (const std::string& v : testcorpus::RuleValues(body, 40)) targets.push_back(v);
    for (int i = 0; i < 4; ++i) targets.push_back(testcorpus::Path(r, false));
    for (const char* token : {"bingbot", "adidxbot", "Examplebot"}) {
      for (const ProductPolicy& prepared : both_forms(*parsed.policy, token)) {
        for (const std::string& target : targets) {
          ASSERT_EQ(dump(prepared.Evaluate(target)), dump(parsed.policy->Evaluate(token, target)))
              << "token " << token << " target " << target;
        }
      }
    }
  }
}

TEST(BingPrepared, ChainsOfOneChildAndTrailingWildcards) {
  // Long stretches with no branch (where a target ends inside one, parts
  // from one, or passes one), rules ending partway along a stretch, and
  // literals followed by wildcards or a wildcard and an anchor, some longer
  // than the index is deep.
  const std::string deep = "/" + std::string(40, 'q');
  std::string body =
      "User-agent: bingbot\n"
      "Disallow: /private\n"
      "Allow: /private*\n"
      "Allow: /privatestuff/more\n"
      "Disallow: /pri*$\n"
      "Disallow: /priv**\n"
      "Allow: /privately$\n"
      "Disallow: /search/results/page\n"
      "Allow: /search/results*/x\n";
  body += "Disallow: " + deep + "*\n";
  body += "Allow: " + deep + "r*$\n";
  body += "Disallow: " + deep + "rs\n";
  const ParseResult parsed = Policy::Parse(body);
  const detail::ParseToIrResult ir = detail::parse_to_ir(body);
  const std::vector<std::string> targets = {"/p",
                                            "/pri",
                                            "/priva",
                                            "/private",
                                            "/privatestuff",
                                            "/privatestuff/more/x",
                                            "/privately",
                                            "/privatelyx",
                                            "/privatx",
                                            "/search/res",
                                            "/search/results/page",
                                            "/search/resultsX/x",
                                            "/search/resulxs",
                                            deep,
                                            deep.substr(0, 36) + "z",
                                            deep + "r",
                                            deep + "rs",
                                            deep + "rsx"};
  for (const std::string& target : targets) {
    expect_same(*parsed.policy, "bingbot", target);
    for (std::uint64_t units = 0; units < 400; ++units)
      expect_same_units(*ir.ir, "bingbot", target, units);
  }
}
