// Usage preferences of the compiled policy: the two parsers, and the answer
// per crawler and URL, each case compared through a short text dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rep/rep.h"
#include "test_util.h"

namespace {

using rulewardrep::CompiledPolicy;
using rulewardrep::PolicyQuery;
using rulewardrep::UsageAnswer;
using rulewardrep::UsageMember;
using rulewardrep::UsageValue;
using rulewardrep::UsageVocabulary;

char Letter(UsageValue v) {
  switch (v) {
    case UsageValue::None:
      return '-';
    case UsageValue::Yes:
      return 'y';
    case UsageValue::No:
      return 'n';
    case UsageValue::Unknown:
      return '?';
  }
  return '!';
}

std::string DumpMembers(const std::vector<UsageMember>& members) {
  std::string out;
  for (const UsageMember& m : members) {
    if (!out.empty()) out += ' ';
    out += std::string(m.key) + '=' + Letter(m.value);
  }
  return out;
}

// "label=value@line" for every label; "-" alone when no line matched.
std::string DumpAnswer(const UsageAnswer& a) {
  if (a.line == 0) {
    for (const auto& p : a.labels) {
      if (p.value != UsageValue::None || p.line != 0) return "bad: values without a line";
    }
    return "-";
  }
  std::string out;
  for (const auto& p : a.labels) {
    if (!out.empty()) out += ' ';
    out += std::string(p.label) + '=' + Letter(p.value) + '@' + std::to_string(p.line);
  }
  return out;
}

TEST(UsageDictionary, TableOfPreferences) {
  struct Case {
    const char* text;
    bool parses;
    const char* members;
  };
  const Case cases[] = {
      {"train-ai=n", true, "train-ai=n"},
      {"train-ai=y, search=n", true, "train-ai=y search=n"},
      {"train-ai=y,search=n", true, "train-ai=y search=n"},
      {"train-ai=y ,\tsearch=n", true, "train-ai=y search=n"},
      {"", true, ""},
      // Values other than the tokens y and n: the label is kept, unknown.
      {"train-ai=yes", true, "train-ai=?"},
      {"train-ai=Y", true, "train-ai=?"},
      {"train-ai=\"n\"", true, "train-ai=?"},
      {"train-ai=1, search=?0, bots=:AQ==:, x=@1700000000, d=-1.5", true,
       "train-ai=? search=? bots=? x=? d=?"},
      {"train-ai", true, "train-ai=?"},
      {"train-ai=(y n);a=1", true, "train-ai=?"},
      // Parameters are read and ignored.
      {"train-ai=n;q=0.5;why=\"x\", search=y;p", true, "train-ai=n search=y"},
      // A repeated key keeps its place and takes its last value.
      {"train-ai=n, search=y, train-ai=y", true, "train-ai=y search=y"},
      // Labels of earlier and later vocabularies are kept.
      {"genai=n, tdm=y, *x=n", true, "genai=n tdm=y *x=n"},
      // Not a dictionary: nothing is read from the line.
      {"Train-AI=n", false, ""},
      {"train-ai=n,", false, ""},
      {"train-ai=n search=y", false, ""},
      {"train-ai=\"n", false, ""},
      {"train-ai=", false, ""},
      {"=n", false, ""},
      {"1x=n", false, ""},
      {"train-ai=n;", false, ""},
      {"train-ai=(y", false, ""},
      {"train-ai=1234567890123456", false, ""},
      {"train-ai=1.2345", false, ""},
      {"train-ai=%\"caf%C3%A9\"", false, ""},
      {"train-ai=%\"caf%c3%a9\"", true, "train-ai=?"},
      {"train-ai=n, , search=y", false, ""},
  };
  for (const Case& c : cases) {
    ExactBuffer text(c.text);
    std::vector<UsageMember> members;
    EXPECT_EQ(rulewardrep::ParseUsageDictionary(text.view(), &members), c.parses) << c.text;
    EXPECT_EQ(DumpMembers(members), c.members) << c.text;
  }
}

TEST(ContentSignal, TableOfPreferences) {
  const std::pair<const char*, const char*> cases[] = {
      {"search=yes, ai-train=no", "search=y ai-train=n"},
      {"search=yes,ai-input=yes,ai-train=no", "search=y ai-input=y ai-train=n"},
      {" search = yes ,, ai-train=no ,", "search=y ai-train=n"},
      {"search=Yes, ai-train=n", "search=? ai-train=?"},
      {"ai-train", "ai-train=?"},
      {"=yes, ai-train=no, ai-train=yes", "ai-train=y"},
      {"Search=no, future-use=no", "Search=n future-use=n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ExactBuffer text(c.first);
    std::vector<UsageMember> members;
    rulewardrep::ParseContentSignal(text.view(), &members);
    EXPECT_EQ(DumpMembers(members), c.second) << c.first;
  }
}

struct AnswerCase {
  const char* name;
  const char* body;
  const char* agent;
  const char* url;
  UsageVocabulary vocabulary;
  const char* expected;
};

constexpr auto kUsage = UsageVocabulary::ContentUsage;
constexpr auto kSignal = UsageVocabulary::ContentSignal;

// The example the attachment draft gives.
constexpr const char* kDraftExample =
    "User-Agent: *\n"
    "Allow: /\n"
    "Disallow: /never/\n"
    "Content-Usage: train-ai=n\n"
    "Content-Usage: /ai-ok/ train-ai=y\n";

constexpr const char* kGroups =
    "User-agent: examplebot\n"
    "Content-Usage: train-ai=y\n"
    "User-agent: otherbot\n"
    "Disallow: /x\n"
    "\n"
    "User-agent: *\n"
    "Content-Usage: train-ai=n, search=n\n"
    "Allow: /\n"
    "\n"
    "User-agent: examplebot\n"
    "Content-Usage: /deep/ search=n\n";

const AnswerCase kAnswers[] = {
    {"draft example, root line", kDraftExample, "*", "https://a.example/page", kUsage,
     "train-ai=n@4 search=-@4"},
    {"draft example, longer path", kDraftExample, "*", "https://a.example/ai-ok/x", kUsage,
     "train-ai=y@5 search=-@5"},
    // The verdict is the caller's to apply: the preference of the root line
    // still matches /never/x.
    {"draft example, disallowed path", kDraftExample, "*", "https://a.example/never/x", kUsage,
     "train-ai=n@4 search=-@4"},
    {"draft example, other vocabulary", kDraftExample, "*", "/page", kSignal, "-"},
    {"no usage lines", "User-agent: *\nDisallow: /x\n", "*", "/", kUsage, "-"},
    // Equal lengths: n wins over y label by label, whatever the order.
    {"tie, n after y", "User-agent: *\nContent-Usage: train-ai=y\nContent-Usage: train-ai=n\n",
     "*", "/", kUsage, "train-ai=n@3 search=-@2"},
    {"tie, n before y", "User-agent: *\nContent-Usage: train-ai=n\nContent-Usage: train-ai=y\n",
     "*", "/", kUsage, "train-ai=n@2 search=-@2"},
    {"tie, labels combined",
     "User-agent: *\nContent-Usage: /a train-ai=y\nContent-Usage: /a search=n\n", "*", "/a/b",
     kUsage, "train-ai=y@2 search=n@3"},
    {"tie, unknown beats y", "User-agent: *\nContent-Usage: search=y\nContent-Usage: search=maybe\n",
     "*", "/", kUsage, "train-ai=-@2 search=?@3"},
    // A value-less line and "/" are the same length.
    {"no path equals slash", "User-agent: *\nContent-Usage: / train-ai=y\nContent-Usage: train-ai=n\n",
     "*", "/q", kUsage, "train-ai=n@3 search=-@2"},
    // The longest path decides alone, also for labels it does not state.
    {"longest decides all labels",
     "User-agent: *\nContent-Usage: train-ai=n, search=n\nContent-Usage: /open search=y\n", "*",
     "/open/1", kUsage, "train-ai=-@3 search=y@3"},
    {"unknown labels kept",
     "User-agent: *\nContent-Usage: genai=n, train-ai=y, bots=y\n", "*", "/", kUsage,
     "train-ai=y@2 search=-@2 genai=n@2 bots=y@2"},
    {"unparsable line", "User-agent: *\nContent-Usage: Train-AI=n, genai=n\n", "*", "/", kUsage,
     "train-ai=?@2 search=?@2"},
    {"unparsable line among equals",
     "User-agent: *\nContent-Usage: train-ai=y\nContent-Usage: train-ai=n,\n", "*", "/", kUsage,
     "train-ai=?@3 search=?@3"},
    // Groups: the named groups (merged), else "*"; a group of two names.
    {"named groups merged", kGroups, "ExampleBot", "/deep/1", kUsage,
     "train-ai=-@11 search=n@11"},
    {"named group, root", kGroups, "examplebot", "/", kUsage, "train-ai=y@2 search=-@2"},
    {"line between two agents", kGroups, "otherbot", "/", kUsage, "train-ai=y@2 search=-@2"},
    {"star group", kGroups, "thirdbot", "/deep/1", kUsage, "train-ai=n@7 search=n@7"},
    // Only a rule ends a group, for usage lines as for verdicts: the usage
    // line stands in a group that also names the next agent.
    {"usage line ends no group",
     "User-agent: *\nContent-Usage: train-ai=n\nUser-agent: examplebot\nDisallow: /x\n",
     "examplebot", "/", kUsage, "train-ai=n@2 search=-@2"},
    {"outside any group", "Content-Usage: train-ai=n\nUser-agent: *\nDisallow:\n", "*", "/",
     kUsage, "-"},
    // Comments are cut by the parser, and the key ignores ASCII case.
    {"comment and case", "User-agent: *\nCONTENT-usage: train-ai=n # no training\n", "*", "/",
     kUsage, "train-ai=n@2 search=-@2"},
    {"comment right after the path", "User-agent: *\nContent-Usage: /a#train-ai=n\n", "*", "/a",
     kUsage, "train-ai=-@2 search=-@2"},
    // No misspelling is read, nor a line without its colon.
    {"misspelt key", "User-agent: *\nContent-Usages: train-ai=n\nContentUsage: train-ai=n\n", "*",
     "/", kUsage, "-"},
    {"missing colon", "User-agent: *\nContent-Usage train-ai=n\n", "*", "/", kUsage, "-"},
    // Wildcards and anchors as in Allow and Disallow.
    {"wildcard", "User-agent: *\nContent-Usage: /*.pdf$ train-ai=n\n", "*", "/d/x.pdf", kUsage,
     "train-ai=n@2 search=-@2"},
    {"anchor misses", "User-agent: *\nContent-Usage: /*.pdf$ train-ai=n\n", "*", "/d/x.pdf?v=1",
     kUsage, "-"},
    {"tab after the path", "User-agent: *\nContent-Usage: /a\t train-ai=n\n", "*", "/a", kUsage,
     "train-ai=n@2 search=-@2"},
    // Percent-encoding as the verdicts compare: unreserved escapes decoded,
    // others upper-cased, and the compared length is the priority.
    {"escaped path matches plain", "User-agent: *\nContent-Usage: /%7Euser/ train-ai=n\n", "*",
     "/~user/x", kUsage, "train-ai=n@2 search=-@2"},
    {"plain path matches escaped", "User-agent: *\nContent-Usage: /caf\xC3\xA9 train-ai=n\n", "*",
     "/caf%c3%a9", kUsage, "train-ai=n@2 search=-@2"},
    {"escaped slash is not a slash", "User-agent: *\nContent-Usage: /a%2Fb train-ai=n\n", "*",
     "/a/b", kUsage, "-"},
    {"spellings of one path tie",
     "User-agent: *\nContent-Usage: /%62ob train-ai=y\nContent-Usage: /bob train-ai=n\n", "*",
     "/bob", kUsage, "train-ai=n@3 search=-@2"},
    // Content-Signal, kept apart from Content-Usage.
    {"signal", "User-agent: *\nContent-Signal: search=yes, ai-train=no\nContent-Usage: train-ai=y\n",
     "*", "/", kSignal, "search=y@2 ai-input=-@2 ai-train=n@2"},
    {"usage beside signal",
     "User-agent: *\nContent-Signal: search=yes, ai-train=no\nContent-Usage: train-ai=y\n", "*",
     "/", kUsage, "train-ai=y@3 search=-@3"},
    {"signal path and tie",
     "User-agent: *\nContent-signal: ai-input=yes\nContent-Signal: /p/ ai-input=no, later=yes\n"
     "Content-Signal: /p/ ai-input=yes\n",
     "*", "/p/1", kSignal, "search=-@3 ai-input=n@3 ai-train=-@3 later=y@3"},
};

TEST(UsageAnswer, TableOfCases) {
  for (const AnswerCase& c : kAnswers) {
    ExactBuffer body(c.body);
    const CompiledPolicy policy(body.view(), rulewardrep::UrlComparison::Rfc9309);
    PolicyQuery query(policy);
    ExactBuffer url(c.url);
    EXPECT_EQ(DumpAnswer(query.Usage(c.agent, url.view(), c.vocabulary)), c.expected) << c.name;
  }
}

// The one-pass question gives Evaluate's verdict and Usage's answers, on
// every case of the table and on URLs the case's body disallows; a query
// that asked another URL in between answers the same.
TEST(UsageAnswer, OnePassAgreesWithEvaluateAndUsage) {
  auto same = [](const UsageAnswer& a, const UsageAnswer& b) {
    return DumpAnswer(a) == DumpAnswer(b) && a.line == b.line && a.priority == b.priority &&
           a.labels.size() == b.labels.size() &&
           std::equal(a.labels.begin(), a.labels.end(), b.labels.begin(),
                      [](const auto& x, const auto& y) { return x.rule == y.rule; });
  };
  for (const AnswerCase& c : kAnswers) {
    ExactBuffer body(c.body);
    const CompiledPolicy policy(body.view(), rulewardrep::UrlComparison::Rfc9309);
    PolicyQuery one_pass(policy), separate(policy);
    for (const char* url : {c.url, "/never/x", "/private/1", "/robots.txt", "/"}) {
      std::vector<std::uint32_t> usage_hits = {99}, signal_hits = {99};
      ExactBuffer u(url);
      const auto v = one_pass.EvaluateWithUsage(c.agent, u.view(), &usage_hits, &signal_hits);
      const auto expected = separate.Evaluate(c.agent, u.view());
      EXPECT_EQ(v.allowed, expected.allowed) << c.name << " " << url;
      EXPECT_EQ(v.line, expected.line) << c.name << " " << url;
      EXPECT_EQ(v.rule, expected.rule) << c.name << " " << url;
      if (!v.allowed) {
        EXPECT_TRUE(usage_hits.empty() && signal_hits.empty()) << c.name << " " << url;
        continue;
      }
      UsageAnswer got;
      one_pass.UsageOfLines(kUsage, usage_hits, &got);
      EXPECT_TRUE(same(got, separate.Usage(c.agent, u.view(), kUsage))) << c.name << " " << url;
      one_pass.UsageOfLines(kSignal, signal_hits, &got);
      EXPECT_TRUE(same(got, separate.Usage(c.agent, u.view(), kSignal))) << c.name << " " << url;
      one_pass.Evaluate("otherbot", "/elsewhere");
    }
  }
}

// A line's rule is its whole value; the verdict is untouched by usage lines
// even where they stand between User-agent lines.
TEST(UsageAnswer, RuleTextAndVerdictsUnchanged) {
  const std::string with = kGroups;
  std::string without;
  for (const auto line : rulewardrep::SplitLines(with)) {
    if (line.rfind("Content-Usage", 0) == 0) {
      without += "# removed\n";
    } else {
      without += std::string(line) + "\n";
    }
  }
  const CompiledPolicy a(with, rulewardrep::UrlComparison::Rfc9309);
  const CompiledPolicy b(without, rulewardrep::UrlComparison::Rfc9309);
  PolicyQuery qa(a), qb(b);
  for (const char* agent : {"examplebot", "otherbot", "thirdbot"}) {
    for (const char* url : {"/", "/x", "/deep/1"}) {
      const auto va = qa.Evaluate(agent, url), vb = qb.Evaluate(agent, url);
      EXPECT_EQ(va.allowed, vb.allowed) << agent << url;
      EXPECT_EQ(va.line, vb.line) << agent << url;
    }
  }
  const UsageAnswer u = qa.Usage("examplebot", "/deep/", UsageVocabulary::ContentUsage);
  EXPECT_EQ(u.labels[1].rule, "/deep/ search=n");
  EXPECT_EQ(u.priority, 6);
}

TEST(UsageLines, ListsEveryLineWithItsParts) {
  const CompiledPolicy policy(
      "Content-Signal: ai-train=no\nUser-agent: *\nContent-Usage: /a  train-ai=n\n"
      "Content-Usage: Bad=1\n",
      rulewardrep::UrlComparison::Rfc9309);
  const PolicyQuery query(policy);
  const auto lines = query.UsageLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].group, 0);
  EXPECT_EQ(lines[0].vocabulary, UsageVocabulary::ContentSignal);
  EXPECT_FALSE(lines[0].has_path);
  EXPECT_EQ(lines[0].path, "/");
  EXPECT_EQ(DumpMembers(lines[0].members), "ai-train=n");
  EXPECT_EQ(lines[1].group, 1);
  EXPECT_EQ(lines[1].path, "/a");
  EXPECT_EQ(lines[1].preference, "train-ai=n");
  EXPECT_TRUE(lines[1].parsed);
  EXPECT_FALSE(lines[2].parsed);
  EXPECT_EQ(lines[2].line, 4);
}

}  // namespace
