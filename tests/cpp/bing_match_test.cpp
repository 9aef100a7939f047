// Bing engine: group selection, pattern compilation, budgeted matching and
// the winner decision.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bing_dump.h"

using namespace rulewardbing;
using namespace rulewardbing::detail;
using bingtest::Exact;

namespace {

// Literal text is put in quotes so that a '*' or '$' held as plain text can be told from the bare
// sign of a wildcard or end anchor: "/a$b" prints as one quoted literal, "/a$" as a quoted "/a"
// followed by $. No primitives give an empty string, while one empty literal gives a pair of
// quotes.
std::string dump_pattern(const CompiledPattern& p) {
  std::string out;
  for (const auto& prim : p.primitives) {
    if (!out.empty()) out += " ";
    switch (prim.kind) {
      case PrimitiveKind::literal: out += bingtest::quoted(prim.text); break;
      case PrimitiveKind::wildcard: out += "*"; break;
      case PrimitiveKind::end_anchor: out += "$"; break;
    }
  }
  return out;
}

// "match", "no" or "out", with the units left and "!" when exhausted.
std::string dump_match(const PatternMatchResult& m, const WorkBudget& b) {
  // Running out is tested before matched is read, so a match cut short shows as "out" and not as
  // "no".
  std::string out = m.status == MatchStatus::work_limit_exceeded ? "out" : (m.matched ? "match" : "no");
  return out + " " + std::to_string(b.remaining) + (b.exhausted ? "!" : "");
}

// Starts from a fresh budget with the flag clear and prints what is left of it, so one string
// fixes the result, the units spent and the exhaustion flag together.
std::string run(std::string_view pattern, std::string_view target, std::uint64_t units) {
  WorkBudget budget{units, false};
  const Exact t(target);
  const PatternMatchResult m = match_pattern(compile_pattern(Exact(pattern)), t, budget);
  return dump_match(m, budget);
}

// The matching procedure written out one comparison at a time, as plainly
// as possible: the reference for both the result and the units spent.
struct Reference {
  const CompiledPattern& p;
  std::string_view t;
  // Held by reference, so the caller can read the units left and the flag after match() returns.
  WorkBudget& b;

  // 1 equal, 0 differ, -1 out of work
  int cmp(char x, char y) {
    // The test comes before the subtraction, so spending the last unit is no failure; the flag is
    // set when one more comparison is asked for. It also keeps the unsigned count from wrapping
    // below zero.
    if (b.remaining == 0) {
      b.exhausted = true;
      return -1;
    }
    --b.remaining;
    return x == y ? 1 : 0;
  }

  // Walks the primitives from left to right without going back. pos is the first target byte not
  // yet used, and floating says that a wildcard stands before the next literal. Taking the
  // leftmost place for a floating literal is enough, because an earlier place leaves more of the
  // target for what follows.
  PatternMatchResult match() {
    const auto& ps = p.primitives;
    std::size_t pos = 0;
    bool floating = false;
    // An empty pattern matches without a comparison, so it succeeds even with no units.
    if (ps.empty()) return {MatchStatus::completed, true};
    for (std::size_t i = 0; i < ps.size(); ++i) {
      const bool last = i + 1 == ps.size();
      if (ps[i].kind == PrimitiveKind::wildcard) {
        // A wildcard at the end takes whatever is left, even nothing, so it costs no units: "/a*"
        // matches "/a" for the two bytes of its literal.
        if (last) return {MatchStatus::completed, true};
        floating = true;
        continue;
      }
      if (ps[i].kind == PrimitiveKind::end_anchor) {
        // After a wildcard the gap can stretch to the end of the target. Otherwise the literals
        // must have used it up exactly; for "$" alone pos is still 0, so "/" does not match.
        return {MatchStatus::completed, floating || pos == t.size()};
      }
      const std::string& lit = ps[i].text;
      const std::size_t n = lit.size();
      if (!floating) {
        // The subtraction cannot wrap, since pos moves forward only over bytes already found to
        // lie within the target. The length test comes before the comparisons, so a target that is
        // too short costs nothing here.
        if (t.size() - pos < n) return {MatchStatus::completed, false};
        for (std::size_t j = 0; j < n; ++j) {
          const int c = cmp(lit[j], t[pos + j]);
          if (c < 0) return {MatchStatus::work_limit_exceeded, false};
          if (c == 0) return {MatchStatus::completed, false};
        }
        if (last) return {MatchStatus::completed, true};
        pos += n;
        continue;
      }
      if (t.size() < pos + n) return {MatchStatus::completed, false};
      if (!last && ps[i + 1].kind == PrimitiveKind::end_anchor) {
        for (std::size_t j = 0; j < n; ++j) {
          const int c = cmp(lit[j], t[t.size() - n + j]);
          if (c < 0) return {MatchStatus::work_limit_exceeded, false};
          if (c == 0) return {MatchStatus::completed, false};
        }
        return {MatchStatus::completed, true};
      }
      bool found = false;
      for (std::size_t s = pos; s + n <= t.size() && !found; ++s) {
        std::size_t j = 0;
        for (; j < n; ++j) {
          const int c = cmp(lit[j], t[s + j]);
          if (c < 0) return {MatchStatus::work_limit_exceeded, false};
          if (c == 0) break;
        }
        if (j == n) {
          found = true;
          pos = s + n;
        }
      }
      if (!found) return {MatchStatus::completed, false};
      if (last) return {MatchStatus::completed, true};
      // The wildcard has served this literal; what follows is held to pos again until another
      // wildcard comes.
      floating = false;
    }
    return {MatchStatus::completed, true};
  }
};

// Backtracking matcher over the raw pattern (after the same %-escape
// normalisation): what a match means, independent of the counted procedure.
bool backtrack(const std::vector<PatternPrimitive>& ps, std::size_t i, std::string_view t, std::size_t pos) {
  // With the primitives used up, target bytes may remain: a pattern without '$' is a prefix test.
  if (i == ps.size()) return true;
  switch (ps[i].kind) {
    case PrimitiveKind::end_anchor:
      return pos == t.size();
    case PrimitiveKind::wildcard:
      // The end of the target is itself a valid start, so a wildcard can take everything that is
      // left, as "*$" needs.
      for (std::size_t s = pos; s <= t.size(); ++s) {
        if (backtrack(ps, i + 1, t, s)) return true;
      }
      return false;
    case PrimitiveKind::literal:
      // substr cuts at the end of the target, so a literal that does not fit compares unequal. The
      // recursive call runs after an equal comparison only, which keeps pos within the target and
      // substr from throwing.
      return t.substr(pos, ps[i].text.size()) == ps[i].text && backtrack(ps, i + 1, t, pos + ps[i].text.size());
  }
  return false;
}

// Keeps the body beside its IR, so the text stays alive as long as the records read from it. body
// is declared first and is therefore set before the constructor parses it.
struct Rules {
  std::string body;
  std::optional<AccessGroupingIr> ir;
  // Parses the member and not the parameter, which has been moved from by this point.
  explicit Rules(std::string b) : body(std::move(b)) { ir = std::move(parse_to_ir(body).ir); }
};

// An empty selection prints as "-", any other as line numbers, so the tables can name rules by
// where they stand in the body.
std::string lines_of(const AccessGroupingIr& ir, const std::vector<std::uint64_t>& records) {
  return records.empty() ? "-" : bingtest::join_lines(ir, records);
}

}  // namespace

// A group counts when its agent equals the product token in full, without regard to case, and the
// rules of several such groups are joined. The star groups serve bingbot only when no group names
// it: a bingbot group with just a crawl delay still shuts them out and leaves no candidates.
// adidxbot has no such fallback.
TEST(BingSelection, CandidatesPerProduct) {
  struct Case {
    const char* body;
    const char* bingbot;
    const char* adidxbot;
  };
  const std::vector<Case> cases = {
      {"User-agent: bingbot\nDisallow: /a\nUser-agent: BingBot\nDisallow: /b", "2,4", "-"},
      {"User-agent: bingbot/2.0\nDisallow: /a\nUser-agent: bing\nDisallow: /b\nUser-agent: otherbot\nDisallow: /c",
       "-", "-"},
      {"User-agent: *\nDisallow: /a\nAllow: /b", "2,3", "-"},
      {"User-agent: *\nDisallow: /a\nUser-agent: bingbot\nDisallow: /b", "4", "-"},
      {"User-agent: bingbot\nDisallow: /a\nUser-agent: x\nDisallow: /x\nUser-agent: bingbot\nAllow: /b", "2,6", "-"},
      {"User-agent: otherbot\nUser-agent: bingbot\nUser-agent: BINGBOT\nDisallow: /a", "4", "-"},
      {"User-agent: bingbot\nCrawl-delay: 1\nUser-agent: *\nDisallow: /", "-", "-"},
      {"User-agent: adidxbot\nDisallow: /ads\nUser-agent: *\nDisallow: /", "4", "2"},
      {"User-agent: * \nDisallow: /a\nUser-agent: **\nDisallow: /b", "2", "-"},
      {"Disallow: /", "-", "-"},
      {"", "-", "-"},
  };
  for (const auto& c : cases) {
    const Rules r(c.body);
    // Must stop the test on failure, since the IR is dereferenced next.
    ASSERT_TRUE(r.ir);
    EXPECT_EQ(lines_of(*r.ir, select_candidate_access_records(bingbot_group_selection_profile(), *r.ir)),
              c.bingbot)
        << c.body;
    EXPECT_EQ(lines_of(*r.ir, select_candidate_access_records(adidxbot_group_selection_profile(), *r.ir)),
              c.adidxbot)
        << c.body;
  }
  EXPECT_EQ(bingbot_group_selection_profile().product_token, "bingbot");
  EXPECT_TRUE(bingbot_group_selection_profile().star_fallback);
  EXPECT_EQ(adidxbot_group_selection_profile().product_token, "adidxbot");
  EXPECT_FALSE(adidxbot_group_selection_profile().star_fallback);
}

// '*' turns into a wildcard wherever it stands, '$' into an anchor only as the last byte, and '%'
// with two hex digits gets capital digits. Any other '%' stays as it is: in "/%%41" the first is
// followed by "%4", which is no hex pair, and in "/a%2*" the '*' ends the literal before a second
// digit.
TEST(BingPattern, Compile) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", ""},
      {"/", "\"/\""},
      {"/a$", "\"/a\" $"},
      {"/a$b", "\"/a$b\""},
      {"$", "$"},
      {"/$$", "\"/$\" $"},
      {"*", "*"},
      {"**", "* *"},
      {"*$", "* $"},
      {"/*.gif$", "\"/\" * \".gif\" $"},
      {"/a*b*c", "\"/a\" * \"b\" * \"c\""},
      {"/%2f%aB%Ff", "\"/%2F%AB%FF\""},
      {"/%zz", "\"/%zz\""},
      {"/%4", "\"/%4\""},
      {"/%4f", "\"/%4F\""},
      {"/%%41", "\"/%%41\""},
      {"%2", "\"%2\""},
      {"/a%2*", "\"/a%2\" *"},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(dump_pattern(compile_pattern(Exact(pattern))), expected) << pattern;
  }
  // An ordinary pattern is one literal, with '*', '$' and escapes left as written. An empty one
  // still gives a literal, unlike compile_pattern, which gives no primitives.
  EXPECT_EQ(dump_pattern(compile_ordinary_pattern(Exact("/a*b$%2f"))), "\"/a*b$%2f\"");
  EXPECT_EQ(dump_pattern(compile_ordinary_pattern(Exact(""))), "\"\"");
}

TEST(BingPattern, MatchWithPlentyOfWork) {
  struct Case {
    const char* pattern;
    const char* target;
    bool matched;
  };
  // Escapes are normalised in the pattern but not in the target, so "/%2f" matches "/%2F" and
  // misses "/%2f".
  const std::vector<Case> cases = {
      {"/", "/", true},          {"/", "/anything", true},    {"/", "x", false},
      {"/a", "/a", true},        {"/a", "/ab", true},         {"/a", "/a/b", true},
      {"/a", "/b", false},       {"/a", "/", false},          {"/a$", "/a", true},
      {"/a$", "/ab", false},     {"/a$b", "/a$b", true},      {"/a$b", "/a$bc", true},
      {"/a$b", "/ab", false},    {"/*.gif$", "/x/y.gif", true},
      {"/*.gif$", "/x.gif?z", false},                          {"/*.gif", "/x/y.gif", true},
      {"/*.gif", "/x.gif?z", true},                            {"*", "/", true},
      {"*$", "/x", true},        {"**", "/x", true},          {"/a*b*c", "/aXbYc", true},
      {"/a*b*c", "/abc", true},  {"/a*b*c$", "/abcX", false}, {"/a*b*c$", "/abcXc", true},
      {"/%2f", "/%2F", true},    {"/%2f", "/%2f", false},     {"/%2F", "/%2f", false},
      {"/%zz", "/%zz", true},    {"/%4", "/%4", true},        {"", "/x", true},
      {"/a*", "/a", true},       {"/*a", "/", false},         {"*/a$", "/x/a", true},
      {"/*aab", "/aaab", true},  {"/*a*a$", "/aa", true},     {"/*a*a$", "/a", false},
      {"$", "/", false},         {"/*$", "/", true},
  };
  for (const auto& c : cases) {
    // Compares the leading word and ignores the units left. Running out fails either way, as "out"
    // begins with neither "match" nor "no".
    EXPECT_EQ(run(c.pattern, c.target, evaluation_work_units).substr(0, c.matched ? 5 : 2),
              c.matched ? "match" : "no")
        << c.pattern << " vs " << c.target;
  }
}

TEST(BingPattern, WorkUnitsCountedExactly) {
  struct Case {
    const char* pattern;
    const char* target;
    std::uint64_t units;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // Two units pay for "/" and "a"; the "b" comparison finds none left.
      {"/abc", "/abc", 2, "out 0!"},
      // Reaching zero on the last needed comparison is still a result.
      {"/abc", "/abc", 4, "match 0"},
      {"/abc", "/abc", 3, "out 0!"},
      {"/abc", "/axc", 3, "no 0"},
      {"/abc", "/axc", 2, "out 0!"},
      {"/abc", "/abc", 10, "match 6"},
      {"*", "/", 0, "match 0"},
      {"*$", "/", 0, "match 0"},
      {"/", "/", 0, "out 0!"},
      {"", "/", 0, "match 0"},
      // Length tests are free.
      {"/abcdef$", "/a", 0, "no 0"},
      {"/abc", "/ab", 0, "no 0"},
      {"/*abc", "/ab", 1, "no 0"},
      // A floating literal tries each start, paying up to its first
      // difference; the sums are in the comments.
      {"/*b", "/aab", 4, "match 0"},        // 1 + (a, a, b) = 4
      {"/*b", "/aab", 3, "out 0!"},
      {"/*b", "/aaa", 4, "no 0"},           // 1 + 3 misses
      {"/*b", "/aaa", 3, "out 0!"},
      {"/*aab", "/aaab", 8, "match 1"},     // 1 + (a, a, a!=b) + (a, a, b) = 7
      {"/*aab", "/aaab", 7, "match 0"},
      {"/*aab", "/aaab", 6, "out 0!"},
      // An anchored floating literal is compared with the end of the target only.
      {"/*.gif$", "/x/y.gif", 5, "match 0"},  // 1 + 4
      {"/*.gif$", "/x.gif?z", 2, "no 0"},     // 1 + ('.' vs 'i')
      {"/*.gif$", "/x.gif?z", 1, "out 0!"},
      {"/a*b*c", "/aXbYc", 6, "match 0"},     // 2 + (X, b) + (Y, c)
      {"/a*b*c", "/aXbYc", 5, "out 0!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.pattern, c.target, c.units), c.expected)
        << c.pattern << " vs " << c.target << " with " << c.units;
  }
}

TEST(BingPattern, ExhaustedBudgetStaysExhausted) {
  WorkBudget budget{4, false};
  const CompiledPattern abc = compile_pattern("/abc");
  const Exact target("/abc");
  // dump_match takes the budget by reference and reads it after the match has run, so the order in
  // which the two arguments are evaluated does not matter.
  EXPECT_EQ(dump_match(match_pattern(abc, target, budget), budget), "match 0");
  // The next rule needs a comparison: that is when the budget runs out.
  EXPECT_EQ(dump_match(match_pattern(abc, target, budget), budget), "out 0!");
  // A wildcard needs no comparison, so it matches on a spent budget; the flag stays set, hence the
  // "!".
  EXPECT_EQ(dump_match(match_pattern(compile_pattern("*"), target, budget), budget), "match 0!");
  EXPECT_EQ(dump_match(match_pattern(abc, target, budget), budget), "out 0!");
}

TEST(BingPattern, AgreesWithReferenceAndBacktracking) {
  // The fixed seed and plain remainders, in place of a library distribution, give the same cases
  // on each standard library.
  std::mt19937 rng(20240723);
  // Few distinct bytes make chance matches and near misses common.
  const std::string alphabet = "/ab*$%2f";
  const std::string target_alphabet = "/abf2%$*";
  auto random_string = [&](const std::string& from, std::size_t max_len) {
    std::string s(rng() % (max_len + 1), ' ');
    for (char& c : s) c = from[rng() % from.size()];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string pattern = random_string(alphabet, 8);
    const std::string target = random_string(target_alphabet, 10);
    const std::uint64_t units = rng() % 24;
    const CompiledPattern compiled = compile_pattern(Exact(pattern));
    const Exact t(target);
    // Both budgets start equal, so comparing the dumps also compares the units spent.
    WorkBudget fast{units, false};
    WorkBudget slow{units, false};
    const PatternMatchResult a = match_pattern(compiled, t, fast);
    const PatternMatchResult b = Reference{compiled, t, slow}.match();
    ASSERT_EQ(dump_match(a, fast), dump_match(b, slow)) << bingtest::quoted(pattern) << " vs "
                                                         << bingtest::quoted(target) << " with " << units;
    // Repeated with a large budget, because a match that ran out says nothing about meaning.
    // backtrack gets the compiled primitives, so it checks the matching and not the compilation.
    WorkBudget plenty{evaluation_work_units, false};
    ASSERT_EQ(match_pattern(compiled, t, plenty).matched, backtrack(compiled.primitives, 0, target, 0))
        << bingtest::quoted(pattern) << " vs " << bingtest::quoted(target);
  }
}

TEST(BingPattern, OrdinaryPrefixMatch) {
  const auto ordinary = [](std::string_view pattern, std::string_view target, std::uint64_t units) {
    WorkBudget budget{units, false};
    const Exact t(target);
    return dump_match(match_ordinary(compile_ordinary_pattern(Exact(pattern)), t, budget), budget);
  };
  // '*' and '$' are plain bytes here. A target that is too short is noticed on reaching its end,
  // not beforehand: "/a$" against "/a" pays for two bytes and leaves 8 of 10.
  EXPECT_EQ(ordinary("/a*", "/a*x", 10), "match 7");
  EXPECT_EQ(ordinary("/a*", "/ab", 10), "no 7");
  EXPECT_EQ(ordinary("/a$", "/a", 10), "no 8");
  EXPECT_EQ(ordinary("", "/", 0), "match 0");
  EXPECT_EQ(ordinary("/a", "/a", 2), "match 0");
  EXPECT_EQ(ordinary("/a", "/a", 1), "out 0!");
  // An exhausted target is checked before the budget.
  EXPECT_EQ(ordinary("/a", "/", 1), "no 0");
  EXPECT_EQ(ordinary("/a", "", 0), "no 0");
  // A flag that is already set outweighs the 5 units still recorded, and the count is brought down
  // to 0.
  WorkBudget spent{5, true};
  EXPECT_EQ(dump_match(match_ordinary(compile_ordinary_pattern("/"), Exact("/"), spent), spent), "out 0!");
}

// The longest matching value wins; at equal length allow beats disallow in either order, and
// between two equal disallow rules the first one given wins.
TEST(BingWinner, LongestMatchAllowWinsTies) {
  const auto decide = [](std::vector<MatchableRule> rules, std::string_view target, std::uint64_t units) {
    WorkBudget budget{units, false};
    const WinnerOutcome o = decide_winner(rules, Exact(target), budget);
    if (o.status == MatchStatus::work_limit_exceeded) {
      // Running out yields a fixed outcome: allowed, with rule as its source, yet no matched rule.
      EXPECT_EQ(o.decision.verdict, Verdict::allowed);
      EXPECT_EQ(o.decision.source, DecisionSource::rule);
      EXPECT_FALSE(o.decision.matched_rule);
      return std::string("out");
    }
    if (!o.decision.matched_rule) {
      return std::string(o.decision.verdict == Verdict::allowed ? "allowed" : "disallowed") + " default";
    }
    const RuleMatch& m = *o.decision.matched_rule;
    return std::string(o.decision.verdict == Verdict::allowed ? "allowed" : "disallowed") + " " +
           (m.type == RuleType::allow ? "allow " : "disallow ") + m.value + " " + std::to_string(m.line);
  };
  const MatchableRule dis_root{RuleType::disallow, "/", 2};
  const MatchableRule allow_public{RuleType::allow, "/public", 3};
  const MatchableRule allow_p{RuleType::allow, "/p", 4};
  const MatchableRule dis_p{RuleType::disallow, "/p", 5};
  const MatchableRule gif{RuleType::disallow, "/*.gif", 6};
  const MatchableRule img{RuleType::allow, "/img/", 7};
  const MatchableRule escaped{RuleType::disallow, "/%2f", 8};
  const MatchableRule dis_a2{RuleType::disallow, "/a", 2};
  const MatchableRule dis_a5{RuleType::disallow, "/a", 5};
  const std::uint64_t plenty = evaluation_work_units;

  EXPECT_EQ(decide({}, "/x", plenty), "allowed default");
  EXPECT_EQ(decide({dis_root, allow_public}, "/public/x", plenty), "allowed allow /public 3");
  EXPECT_EQ(decide({allow_p, dis_p}, "/p", plenty), "allowed allow /p 4");
  EXPECT_EQ(decide({dis_p, allow_p}, "/p", plenty), "allowed allow /p 4");
  EXPECT_EQ(decide({dis_a2, dis_a5}, "/a", plenty), "disallowed disallow /a 2");
  EXPECT_EQ(decide({gif, img}, "/img/a.gif", plenty), "disallowed disallow /*.gif 6");
  EXPECT_EQ(decide({img, gif}, "/img/a.png", plenty), "allowed allow /img/ 7");
  // Length is that of the value as written: "/%2f" is 4 bytes and beats "/p".
  EXPECT_EQ(decide({allow_p, escaped}, "/%2F", plenty), "disallowed disallow /%2f 8");
  // Running out voids the decision even though the first rule matched: "/"
  // costs 1 and "/public" needs 7 more.
  EXPECT_EQ(decide({dis_root, allow_public}, "/public", 8), "allowed allow /public 3");
  EXPECT_EQ(decide({dis_root, allow_public}, "/public", 7), "out");
}

// The empty Disallow is a candidate but yields no matchable rule, whereas "x" stays although it
// lacks a leading slash.
TEST(BingWinner, MatchableRulesSkipInertRules) {
  const Rules r("User-agent: *\nDisallow:\nAllow: /a\nUser-agent: b\nDisallow: /b\nUser-agent: *\nDisallow: x");
  ASSERT_TRUE(r.ir);
  const auto candidates = select_candidate_access_records(bingbot_group_selection_profile(), *r.ir);
  EXPECT_EQ(lines_of(*r.ir, candidates), "2,3,7");
  std::string out;
  for (const MatchableRule& m : build_matchable_rules(*r.ir, candidates)) {
    out += std::string(m.type == RuleType::allow ? "allow " : "disallow ") + std::string(m.pattern) + " " +
           std::to_string(m.line) + ";";
  }
  EXPECT_EQ(out, "allow /a 3;disallow x 7;");
  const RuleMatch m = make_rule_match(RuleType::disallow, r.ir->records[6].value(), 7);
  EXPECT_EQ(m.value, "x");
  // The match must own its text, so that it does not depend on the body.
  EXPECT_NE(m.value.data(), r.ir->records[6].value().data());
}
