// Bing engine: the policy facade, evaluation of requests and the contract
// information.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "bing_dump.h"

using namespace rulewardbing;
using bingtest::Exact;

namespace {

// The enumerator's integer value is the index into the table, so the strings have to stay in the
// enum's numeric order, starting with "evaluated" at 0. A status added to the enum needs its
// string at the same position here.
const char* status_name(EvaluationStatus s) {
  static const char* names[] = {"evaluated", "invalid_request_target", "unsupported_profile",
                                "request_target_limit_exceeded", "work_limit_exceeded"};
  return names[static_cast<int>(s)];
}

// "<status>" or "allowed|disallowed default|<type> <value> <line>"
std::string dump(const Evaluation& e) {
  // Any status other than evaluated has to come without a decision, and each refused request in
  // the tests passes through this check. It is an EXPECT because the fatal ASSERT form cannot be
  // used in a function that returns a value.
  if (e.status != EvaluationStatus::evaluated) {
    EXPECT_FALSE(e.decision);
    return status_name(e.status);
  }
  const Decision& d = *e.decision;
  std::string out = d.verdict == Verdict::allowed ? "allowed" : "disallowed";
  // The verdict is printed from the decision even here, so a default that wrongly disallowed would
  // show up as "disallowed default" and fail the comparison.
  if (d.source == DecisionSource::default_allow) {
    EXPECT_FALSE(d.matched_rule);
    return out + " default";
  }
  // Quoting keeps non-ASCII values comparable as plain text: the bytes C3 A9 appear as \xC3\xA9.
  // Lines count from 1, so a rule right after a first User-agent line reports 2.
  const RuleMatch& m = *d.matched_rule;
  return out + " " + (m.type == RuleType::allow ? "allow " : "disallow ") + bingtest::quoted(m.value) + " " +
         std::to_string(m.line);
}

// The two wrappers are named locals, not temporaries inside the call, so token and target stay
// alive until dump has built its string.
std::string evaluate(const Policy& policy, std::string_view token, std::string_view target) {
  const Exact t(token);
  const Exact g(target);
  return dump(policy.Evaluate(t, g));
}

// Use this only for bodies that stay within the parser's limits: a failed EXPECT does not stop the
// function, and the policy is dereferenced regardless. Tests of refused bodies call Policy::Parse
// directly. The wrapped body is already destroyed when the policy is returned.
Policy parse(std::string_view body) {
  ParseResult r = Policy::Parse(Exact(body));
  EXPECT_EQ(r.status, ParseStatus::parsed);
  return *r.policy;
}

}  // namespace

TEST(BingEvaluate, Decisions) {
  struct Case {
    const char* body;
    const char* token;
    const char* target;
    const char* expected;
  };
  // The only group is "*", which bingbot falls back to and adidxbot does not, so the same body
  // gives the two tokens different answers.
  const char* star = "User-agent: *\nDisallow: /private\n";
  const std::vector<Case> cases = {
      {"", "bingbot", "/", "allowed default"},
      {"User-agent: otherbot\nDisallow: /", "bingbot", "/x", "allowed default"},
      {"User-agent: bingbot\nDisallow:", "bingbot", "/x", "allowed default"},
      {star, "bingbot", "/private/a", "disallowed disallow \"/private\" 2"},
      {star, "BINGBOT", "/private/a", "disallowed disallow \"/private\" 2"},
      {star, "adidxbot", "/private/a", "allowed default"},
      {star, "bingbot", "/Private/a", "allowed default"},
      {star, "bingbot", "/%70rivate", "allowed default"},
      {"User-agent: bingbot\nDisallow: /\nAllow: /public", "bingbot", "/public/x", "allowed allow \"/public\" 3"},
      {"User-agent: bingbot\nAllow: /p\nDisallow: /p", "bingbot", "/p", "allowed allow \"/p\" 2"},
      {"User-agent: bingbot\nDisallow: /p\nAllow: /p", "bingbot", "/p", "allowed allow \"/p\" 3"},
      {"User-agent: bingbot\nDisallow: /a\n\n\nDisallow: /a", "bingbot", "/a", "disallowed disallow \"/a\" 2"},
      {"User-agent: bingbot\nDisallow: /*.gif\nAllow: /img/", "bingbot", "/img/a.gif",
       "disallowed disallow \"/*.gif\" 2"},
      {"User-agent: adidxbot\nDisallow: /ads$\nUser-agent: *\nDisallow: /", "adidxbot", "/ads",
       "disallowed disallow \"/ads$\" 2"},
      {"User-agent: adidxbot\nDisallow: /ads$\nUser-agent: *\nDisallow: /", "adidxbot", "/ads?x", "allowed default"},
      // The query is part of the target; nothing is decoded.
      {"User-agent: *\nDisallow: /*?sid=", "bingbot", "/a?sid=1", "disallowed disallow \"/*?sid=\" 2"},
      {"User-agent: *\nDisallow: /a%2fb", "bingbot", "/a%2Fb", "disallowed disallow \"/a%2fb\" 2"},
      {"User-agent: *\nDisallow: /a%2fb", "bingbot", "/a/b", "allowed default"},
      {"User-agent: *\nDisallow: /caf\xC3\xA9", "bingbot", "/caf\xC3\xA9/x", "disallowed disallow \"/caf\\xC3\\xA9\" 2"},
      // Rules of a detached line never apply.
      {"Disallow: /\nUser-agent: *\nAllow: /x", "bingbot", "/a", "allowed default"},
      // Checks in order: product token, then target, then its length.
      {star, "Bingbot/2.0", "/private", "unsupported_profile"},
      {star, "otherbot", "page", "unsupported_profile"},
      {star, " bingbot", "/", "unsupported_profile"},
      {star, "", "/", "unsupported_profile"},
      {star, "bingbot", "", "invalid_request_target"},
      {star, "bingbot", "page", "invalid_request_target"},
      {star, "bingbot", "/a#b", "invalid_request_target"},
      {star, "adidxbot", "#", "invalid_request_target"},
  };
  for (const auto& c : cases) {
    const Policy p = parse(c.body);
    EXPECT_EQ(evaluate(p, c.token, c.target), c.expected) << c.body << " | " << c.token << " | " << c.target;
  }
}

TEST(BingEvaluate, RequestTargetLimit) {
  const Policy p = parse("User-agent: *\nDisallow: /a");
  // The slash plus max - 1 letters is exactly the maximum length, which is still accepted. The
  // push_back below makes it one byte too long.
  std::string target = "/" + std::string(max_request_target_bytes - 1, 'a');
  EXPECT_EQ(evaluate(p, "bingbot", target), "disallowed disallow \"/a\" 2");
  target.push_back('a');
  EXPECT_EQ(evaluate(p, "bingbot", target), "request_target_limit_exceeded");
  // At 70,000 bytes this target is over the limit, so the two lines after the next show which
  // error is reported first: a '#' hides the length error, and an unknown token hides it as well.
  const std::string long_target = "/" + std::string(69999, 'a');
  EXPECT_EQ(evaluate(p, "bingbot", long_target), "request_target_limit_exceeded");
  EXPECT_EQ(evaluate(p, "bingbot", long_target + "#"), "invalid_request_target");
  EXPECT_EQ(evaluate(p, "nobot", long_target), "unsupported_profile");
}

TEST(BingEvaluate, WorkLimit) {
  // Each floating rule tries ~64,500 starts of ~1,001 comparisons against a
  // target of 65,536 'a's: two of them need more than the whole budget,
  // even though "Disallow: /" matched first.
  const std::string floating = "/*" + std::string(1000, 'a') + "b";
  // A matching "Disallow: /" cannot end the search, because a longer Allow could still win. One
  // floating rule costs about 64,500 x 1,001, or 64.6 million comparisons, and the duplicate
  // raises that to about 129 million.
  const Policy p = parse("User-agent: *\nDisallow: /\nAllow: " + floating + "\nAllow: " + floating);
  const std::string target = "/" + std::string(max_request_target_bytes - 1, 'a');
  EXPECT_EQ(evaluate(p, "bingbot", target), "work_limit_exceeded");
  // One such rule fits, and each evaluation gets a fresh budget.
  const Policy one = parse("User-agent: *\nDisallow: /\nAllow: " + floating);
  EXPECT_EQ(evaluate(one, "bingbot", target), "disallowed disallow \"/\" 2");
  // Repeating the call matters: both evaluations together cost as much as the two-rule policy
  // above, so a budget carried over between calls would run out here.
  EXPECT_EQ(evaluate(one, "bingbot", target), "disallowed disallow \"/\" 2");
  // Rules of products the token does not select cost nothing.
  EXPECT_EQ(evaluate(p, "adidxbot", target), "allowed default");
}

TEST(BingPolicy, ParseResults) {
  {
    const ParseResult r = Policy::Parse(Exact(""));
    EXPECT_EQ(r.status, ParseStatus::parsed);
    ASSERT_TRUE(r.policy);
    EXPECT_TRUE(r.diagnostics.empty());
    EXPECT_TRUE(r.policy->sitemaps().empty());
    EXPECT_TRUE(r.policy->crawl_delays().empty());
    EXPECT_EQ(evaluate(*r.policy, "adidxbot", "/x"), "allowed default");
  }
  {
    // One byte over the limit is enough to refuse the body. Bare newlines produce no diagnostics
    // of their own, so the single entry must be the limit itself.
    const ParseResult r = Policy::Parse(Exact(std::string(max_body_bytes + 1, '\n')));
    EXPECT_EQ(r.status, ParseStatus::body_limit_exceeded);
    EXPECT_FALSE(r.policy);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, DiagnosticCode::body_limit_exceeded);
    EXPECT_EQ(bingtest::span(r.diagnostics[0].span), "1:1@0+0");
  }
  {
    // Malformed lines are diagnostics; the policy still exists.
    const ParseResult r = Policy::Parse(Exact("Host: x\nDisallow:\nUser-agent\nUser-agent: *\nDisallow: /x"));
    EXPECT_EQ(r.status, ParseStatus::parsed);
    ASSERT_TRUE(r.policy);
    std::string codes;
    // Joining the codes as integers checks their order and also fixes the numeric values of the
    // enum. Each code is followed by a space, hence the trailing one in the expected string.
    for (const Diagnostic& d : r.diagnostics) codes += std::to_string(static_cast<int>(d.code)) + " ";
    EXPECT_EQ(codes, "0 5 6 1 ");
    EXPECT_EQ(evaluate(*r.policy, "bingbot", "/x"), "disallowed disallow \"/x\" 5");
  }
  {
    // Unlike a malformed line, an overlong one leaves no policy. The diagnostic for "Host: x"
    // survives, which puts the limit's entry at index 1.
    const ParseResult r = Policy::Parse(Exact("Host: x\n" + std::string(max_line_bytes + 1, 'a')));
    EXPECT_EQ(r.status, ParseStatus::line_length_limit_exceeded);
    EXPECT_FALSE(r.policy);
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[1].code, DiagnosticCode::line_length_limit_exceeded);
    EXPECT_EQ(r.diagnostics[1].message, "A line exceeds the maximum parsed line length; parsing stopped at the limit.");
  }
}

TEST(BingPolicy, CopiesOutliveResultAndBody) {
  std::optional<Policy> kept;
  {
    std::string body = "User-agent: bingbot\nDisallow: /x\nSitemap: http://h/s\n";
    ParseResult r = Policy::Parse(body);
    // The copy has to be taken before the next statement, which moves the policy out of the
    // result.
    kept = r.policy;                       // copy
    Policy moved = std::move(*r.policy);   // move out of the result
    // The body is overwritten with '#' at the same length, so a policy that still pointed into
    // this text would no longer find "/x".
    body.assign(body.size(), '#');
    EXPECT_EQ(evaluate(moved, "bingbot", "/x"), "disallowed disallow \"/x\" 2");
    // Starting from an empty policy means the rule found below can only have come through the
    // assignment.
    Policy assigned = parse("");
    assigned = moved;
    EXPECT_EQ(evaluate(assigned, "bingbot", "/x"), "disallowed disallow \"/x\" 2");
  }
  // The body, the result and the other two policies are destroyed by now, so the copy has to hold
  // its rules and sitemap itself.
  EXPECT_EQ(evaluate(*kept, "bingbot", "/x/y"), "disallowed disallow \"/x\" 2");
  ASSERT_EQ(kept->sitemaps().size(), 1u);
  EXPECT_EQ(kept->sitemaps()[0].url, "http://h/s");
}

TEST(BingPolicy, ContractInfo) {
  const ContractInfo& info = contract_info();
  // Equal addresses show that both calls refer to one object, not to a fresh one per call.
  EXPECT_EQ(&info, &contract_info());
  EXPECT_EQ(info.library_version, "0.1.0");
  EXPECT_EQ(info.contract_id, "rulewardbing-v2");
  EXPECT_EQ(info.contract_revision, "0.1.0");
  EXPECT_EQ(info.parser_revision, "0.1.0");
  EXPECT_EQ(info.bingbot_profile_revision, "bingbot-2026-07-23.1");
  EXPECT_EQ(info.adidxbot_profile_revision, "adidxbot-2026-07-23.1");
  ASSERT_EQ(info.release_manifest_sha256.size(), 64u);
  // Only the form is checked, 64 lower-case hex digits for 256 bits; upper-case digits fail.
  for (char c : info.release_manifest_sha256) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  }
  EXPECT_EQ(detail::linked_library_anchor(), 0);
}
