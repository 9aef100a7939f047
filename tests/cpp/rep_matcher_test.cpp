/*
 * Checks the robots.txt matcher from the outside: whole bodies go through one AccessMatcher,
 * single patterns through MatchStrategy, and agent lines and URLs through the helpers that cut out
 * a product token or a path. Verdicts are compared both as a yes or no and as the number of the
 * line that decided. The matcher's accessors describe its latest AllowedForAgent or
 * AllowedForAgents call, so they are read right after the call they belong to. The expected values
 * are written by hand, not computed by a second implementation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rep/rep.h"
#include "test_util.h"

namespace {

using rulewardrep::AccessMatcher;
using rulewardrep::MatchStrategy;

struct VerdictCase {
  const char* name;
  const char* body;
  const char* agent;
  const char* url;
  bool allowed;
  int line;
};

TEST(AccessMatcher, Verdicts) {
  const VerdictCase cases[] = {
      {"rules before any group are ignored", "Disallow: /\nUser-agent: x", "x", "/a", true, 0},
      {"star group", "User-agent: *\nDisallow: /", "any", "/a", false, 2},
      {"named group, case folded", "User-agent: FooBot\nDisallow: /\nUser-agent: *\nAllow: /",
       "foobot", "/a", false, 2},
      {"other crawler takes the star group",
       "User-agent: FooBot\nDisallow: /\nUser-agent: *\nAllow: /", "bar", "/a", true, 4},
      {"named group hides the star group, even without a match",
       "User-agent: *\nDisallow: /\nUser-agent: foo\nAllow: /bar", "foo", "/x", true, 0},
      {"allow wins a tie", "User-agent: *\nAllow: /a\nDisallow: /a", "x", "/a", true, 2},
      {"longer allow wins", "User-agent: *\nDisallow: /a\nAllow: /ab", "x", "/abc", true, 3},
      {"longer disallow wins", "User-agent: *\nAllow: /a\nDisallow: /ab", "x", "/abc", false, 3},
      {"first of equal patterns keeps the line", "User-agent: *\nDisallow: /a\nDisallow: /a",
       "x", "/a", false, 2},
      {"anchored wildcard", "User-agent: *\nDisallow: /*.php$", "x", "/x.php", false, 2},
      {"anchor misses a query", "User-agent: *\nDisallow: /*.php$", "x", "/x.php?a", true, 0},
      {"inner $ is literal", "User-agent: *\nDisallow: /a$b", "x", "/a$bc", false, 2},
      {"inner $ does not anchor", "User-agent: *\nDisallow: /a$b", "x", "/ab", true, 0},
      {"index page allows its directory",
       "User-agent: *\nDisallow: /d/\nAllow: /d/index.html", "x", "/d/", true, 3},
      {"index page rule is exact", "User-agent: *\nDisallow: /d/\nAllow: /d/index.html", "x",
       "/d/x", false, 2},
      {"index.htm prefix suffices", "User-agent: *\nDisallow: /\nAllow: /index.htmx", "x", "/",
       true, 3},
      {"empty disallow allows, yet gives its line", "User-agent: *\nDisallow:", "x", "/a", true, 2},
      {"empty allow never decides", "User-agent: *\nDisallow: /\nAllow:", "x", "/a", false, 2},
      {"consecutive agents share a group", "User-agent: a\nUser-agent: b\nDisallow: /", "b", "/x",
       false, 3},
      {"sitemap does not close a group", "User-agent: a\nSitemap: s\nUser-agent: b\nDisallow: /",
       "a", "/x", false, 4},
      {"a rule closes the group", "User-agent: a\nDisallow: /x\nUser-agent: b\nDisallow: /y", "a",
       "/y", true, 0},
      {"versioned agent line names the product",
       "User-agent: Examplebot/2.1\nDisallow: /", "examplebot", "/x", false, 2},
      {"versioned crawler name sees only the star group",
       "User-agent: examplebot\nDisallow: /\nUser-agent: *\nDisallow: /p", "Examplebot/2.1",
       "/x", true, 0},
      {"star followed by a word is a star group", "User-agent: * foo\nDisallow: /", "x", "/a",
       false, 2},
      {"star glued to a word is not", "User-agent: *foo\nDisallow: /", "x", "/a", true, 0},
      {"paths are case sensitive", "User-agent: *\nDisallow: /Admin", "x", "/admin", true, 0},
      {"pattern escapes are upper-cased", "User-agent: *\nDisallow: /%c3%a9", "x", "/%C3%A9",
       false, 2},
      {"url taken from its path", "User-agent: *\nDisallow: /p", "x", "https://h.example/p?q",
       false, 2},
      {"empty body", "", "x", "/a", true, 0},
  };
  AccessMatcher matcher;  // one matcher for all cases: nothing may carry over
  for (const auto& c : cases) {
    ExactBuffer body(c.body);
    // The answer must be asked for first: matching_line() below would otherwise still hold the
    // line of the previous case.
    EXPECT_EQ(matcher.AllowedForAgent(body.view(), c.agent, c.url), c.allowed) << c.name;
    EXPECT_EQ(matcher.matching_line(), c.line) << c.name;
  }
}

TEST(AccessMatcher, SpecificAndGlobalAccessors) {
  AccessMatcher matcher;
  const std::string body = "User-agent: *\nDisallow: /\nUser-agent: bot\nAllow: /open\n";
  // BOT finds the group of bot despite its case, and that group hides the star group. Its only
  // rule does not match /closed, so the URL is allowed and no specific rule blocks it.
  EXPECT_TRUE(matcher.AllowedForAgent(body, "BOT", "/closed"));
  EXPECT_TRUE(matcher.saw_specific_group());
  EXPECT_FALSE(matcher.disallowed_by_specific());
  EXPECT_FALSE(matcher.AllowedForAgent(body, "other", "/open"));
  EXPECT_FALSE(matcher.saw_specific_group());
  EXPECT_FALSE(matcher.disallowed_by_specific());
  EXPECT_TRUE(matcher.disallowed());

  const std::vector<std::string> names{"other", "bot"};
  EXPECT_TRUE(matcher.AllowedForAgents(body, &names, "/open/x"));
  EXPECT_EQ(matcher.matching_line(), 4);
}

TEST(MatchStrategy, Matches) {
  // A pattern matches from the start of the path and may leave a tail over unless a final $
  // forbids it: /a matches /ab, /a$ does not.
  struct Case {
    const char* path;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"/anything", "", true},        {"/a", "/a", true},         {"/ab", "/a", true},
      {"/b", "/a", false},            {"/a", "/a$", true},        {"/ab", "/a$", false},
      {"/a/b/c.gif", "/*.gif$", true}, {"/a.gif?x", "/*.gif$", false}, {"/abc", "/a*c", true},
      {"/ac", "/a*c", true},          {"/a", "*", true},          {"", "$", true},
      {"/", "$", false},              {"/a$b", "/a$b", true},     {"/a", "/a**", true},
      {"/xay", "/*a*y$", true},       {"/xayz", "/*a*y$", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchStrategy::Matches(c.path, c.pattern), c.matches)
        << c.path << " ~ " << c.pattern;
  }
  // Stays polynomial where backtracking would not.
  std::string pattern = "/";
  // Thirty stars against 3000 times the same letter, with a final b that the path lacks: trying
  // each placement of the stars would not end in useful time.
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(MatchStrategy::Matches("/" + std::string(3000, 'a'), pattern));
}

TEST(AccessMatcher, ProductTokens) {
  // The token is the leading run of letters, - and _. A slash or a digit ends it, so Foo-Bar_Baz9
  // gives Foo-Bar_Baz, and a leading star gives an empty token. A name is valid only if the whole
  // of it is such a run and not empty.
  EXPECT_EQ(AccessMatcher::ExtractProductToken("Examplebot/2.1 (+info)"), "Examplebot");
  EXPECT_EQ(AccessMatcher::ExtractProductToken("Foo-Bar_Baz9"), "Foo-Bar_Baz");
  EXPECT_EQ(AccessMatcher::ExtractProductToken("*x"), "");
  EXPECT_TRUE(AccessMatcher::IsValidProductToken("Foo-Bar_baz"));
  EXPECT_FALSE(AccessMatcher::IsValidProductToken(""));
  EXPECT_FALSE(AccessMatcher::IsValidProductToken("bot/1.0"));
  EXPECT_FALSE(AccessMatcher::IsValidProductToken("bot9"));
}

TEST(ExtractMatchPath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"scheme://host", "/"},
      {"scheme://host/a/b?x=1#f", "/a/b?x=1"},
      {"scheme://host?q", "/?q"},
      {"scheme://host;p", "/;p"},
      {"host/a", "/a"},
      {"//host/a", "/a"},
      {"/a/b", "/a/b"},
      {"scheme://host#a/b", "/"},
      {"a?b://c/d", "/?b://c/d"},
      {"", "/"},
      {"NA", "/"},
      {"scheme://host/%7e/%zz//./x", "/%7e/%zz//./x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rulewardrep::ExtractMatchPath(c.first), c.second) << c.first;
  }
}

}  // namespace
