// Fuzz target for the REP engine: the parser's calling order, the matcher's
// deciding line, the compiled policy against the matcher, and the keyed
// directive listing against the parser, on any bytes.
//
// Input: the crawler name up to the first LF, the URL up to the second, the
// rest is the body. The whole input is also parsed as a body on its own.
// The compiled policy is asked about that name and URL and about names and
// URLs taken from the body itself, so that its rules get matched.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rep/detail.h"
#include "rep/rep.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// Asserts the order of callbacks: start once; per line at most one
// directive call, then exactly one metadata call; lines 1..n without gaps;
// end once.
class OrderChecker : public rulewardrep::ParseHandler {
 public:
  int lines = 0;

  void OnStart() override {
    Check(!started_, "OnStart twice");
    started_ = true;
  }
  void OnEnd() override {
    Check(started_ && !ended_, "OnEnd out of place");
    Check(!directive_pending_, "directive without metadata");
    ended_ = true;
  }
  void OnUserAgent(int line, std::string_view) override { Directive(line); }
  void OnAllow(int line, std::string_view) override { Directive(line); }
  void OnDisallow(int line, std::string_view) override { Directive(line); }
  void OnSitemap(int line, std::string_view) override { Directive(line); }
  void OnUnknownKey(int line, std::string_view key, std::string_view) override {
    Check(!key.empty(), "empty key reported");
    Directive(line);
  }
  void OnLineMetadata(int line, const LineMetadata& m) override {
    Check(started_ && !ended_, "metadata outside a run");
    Check(line == lines + 1, "line numbers with a gap");
    Check(!directive_pending_ || directive_line_ == line, "directive for another line");
    Check(m.has_directive == directive_pending_, "has_directive without a directive call");
    Check(int(m.is_empty) + int(m.is_comment) + int(m.has_directive) <= 1,
          "empty, comment and directive together");
    Check(!m.is_typo || m.has_directive, "typo without a directive");
    Check(!m.missing_colon || m.has_directive, "missing colon without a directive");
    Check(!m.is_comment || m.has_comment, "comment line without a comment");
    directive_pending_ = false;
    lines = line;
  }

  bool complete() const { return started_ && ended_ && lines >= 1; }

 private:
  void Directive(int line) {
    Check(started_ && !ended_, "directive outside a run");
    Check(!directive_pending_, "two directives on one line");
    Check(line == lines + 1, "directive for an unexpected line");
    directive_pending_ = true;
    directive_line_ = line;
  }

  bool started_ = false;
  bool ended_ = false;
  bool directive_pending_ = false;
  int directive_line_ = 0;
};

// The parser's fast line scan must agree with the plain one on every line.
void CheckLineScan(std::string_view body) {
  const char* p = body.data();
  const char* const end = p + body.size();
  while (true) {
    rulewardrep::detail::LineHints fast;
    const char* q = rulewardrep::detail::ScanLine(p, end, &fast);
    Check(q == end || *q == '\n' || *q == '\r', "line scan stopped inside a line");
    for (const char* b = p; b < q; ++b) Check(*b != '\n' && *b != '\r', "line scan passed a break");
    const auto plain = rulewardrep::detail::HintsOf(p, static_cast<std::size_t>(q - p));
    Check(fast.content_end == plain.content_end && fast.has_comment == plain.has_comment &&
              fast.colon == plain.colon && fast.may_need_escape == plain.may_need_escape,
          "fast and plain line scans disagree");
    if (q == end) break;
    p = q + 1;
  }
}

// The listing's directives are the parser's, and each key, read back from
// its line, is one the parser classifies as the directive's type.
class DirectiveLog : public rulewardrep::ParseHandler {
 public:
  std::vector<rulewardrep::ListedDirective> seen;
  void OnStart() override {}
  void OnEnd() override {}
  void OnUserAgent(int line, std::string_view v) override {
    Add(line, rulewardrep::KeyType::UserAgent, "", v);
  }
  void OnAllow(int line, std::string_view v) override {
    Add(line, rulewardrep::KeyType::Allow, "", v);
  }
  void OnDisallow(int line, std::string_view v) override {
    Add(line, rulewardrep::KeyType::Disallow, "", v);
  }
  void OnSitemap(int line, std::string_view v) override {
    Add(line, rulewardrep::KeyType::Sitemap, "", v);
  }
  void OnUnknownKey(int line, std::string_view k, std::string_view v) override {
    Add(line, rulewardrep::KeyType::Unknown, k, v);
  }

 private:
  void Add(int line, rulewardrep::KeyType type, std::string_view key, std::string_view value) {
    seen.push_back(rulewardrep::ListedDirective{line, type, std::string(key), std::string(value)});
  }
};

void CheckListing(std::string_view body) {
  DirectiveLog log;
  rulewardrep::ParseRobotsBody(body, &log);
  const auto listed = rulewardrep::ListDirectives(body);
  Check(listed.size() == log.seen.size(), "listing and parser count differently");
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto& l = listed[i];
    const auto& p = log.seen[i];
    Check(l.line == p.line && l.type == p.type && l.value == p.value,
          "listing differs from the parser");
    bool typo = false;
    Check(!l.key.empty() && rulewardrep::ClassifyKey(l.key, &typo) == l.type,
          "listed key does not classify as its type");
    Check(l.type != rulewardrep::KeyType::Unknown || l.key == p.key, "unknown key differs");
  }
}

// Names and URLs worth asking: the input's own, variants of it, the product
// tokens and patterns of the body.
void AddQuestions(std::string_view body, const std::string& agent, const std::string& url,
                  std::vector<std::string>* agents, std::vector<std::string>* urls) {
  std::string upper = agent;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  *agents = {agent, upper, agent + "/1.0", "otherbot", ""};
  *urls = {url, "/", "https://h.example" + url};
  for (const auto& d : rulewardrep::ListDirectives(body)) {
    if (d.type == rulewardrep::KeyType::UserAgent && agents->size() < 8) {
      agents->emplace_back(rulewardrep::AccessMatcher::ExtractProductToken(d.value));
    } else if ((d.type == rulewardrep::KeyType::Allow ||
                d.type == rulewardrep::KeyType::Disallow) &&
               urls->size() < 9) {
      std::string bare;
      for (char c : d.value) {
        if (c != '*' && c != '$') bare.push_back(c);
      }
      // Matching costs path length x pattern length, in both paths: short
      // derived URLs keep the target fast on long wildcard lines.
      bare.resize(std::min<std::size_t>(bare.size(), 200));
      urls->push_back(bare);
      urls->push_back(bare + url.substr(0, 50));
    }
  }
}

void CheckPolicy(std::string_view body, const std::string& agent, const std::string& url) {
  std::vector<std::string> agents, urls;
  AddQuestions(body, agent, url, &agents, &urls);
  const rulewardrep::CompiledPolicy policy(body);
  rulewardrep::PolicyQuery query(policy);
  rulewardrep::AccessMatcher matcher;
  // URL-major, so the name changes on every question.
  for (const auto& u : urls) {
    for (const auto& a : agents) {
      const rulewardrep::Verdict v = query.Evaluate(a, u);
      const bool allowed = matcher.AllowedForAgent(body, a, u);
      Check(v.allowed == allowed, "policy and matcher verdicts differ");
      Check(v.line == matcher.matching_line(), "policy and matcher lines differ");
      Check((v.line == 0) == (v.rule_index < 0), "rule index without a line");
      // The explanation tries every rule without the index.
      const rulewardrep::Explanation e = query.Explain(a, u);
      Check(e.verdict.allowed == v.allowed && e.verdict.line == v.line &&
                e.verdict.rule == v.rule && e.verdict.rule_index == v.rule_index &&
                e.verdict.via_index_rule == v.via_index_rule,
            "explanation and policy differ");
      const bool none = e.reason == rulewardrep::ExplainReason::NoGroup ||
                        e.reason == rulewardrep::ExplainReason::NoMatchingRule;
      Check(none == e.matches.empty(), "reason and matches disagree");
      Check(e.reason != rulewardrep::ExplainReason::NoGroup || e.agents.empty(),
            "no group, yet agent lines");
    }
  }
  int last = 0;
  for (const auto& l : query.Info(agent)) {
    Check(l.line > last, "info lines out of order");
    last = l.line;
  }
}

int CountLines(std::string_view body) {
  OrderChecker checker;
  rulewardrep::ParseRobotsBody(body, &checker);
  Check(checker.complete(), "run incomplete");
  return checker.lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckLineScan(input);
  CountLines(input);

  const std::size_t agent_end = input.find('\n');
  if (agent_end == std::string_view::npos) return 0;
  const std::size_t url_end = input.find('\n', agent_end + 1);
  if (url_end == std::string_view::npos) return 0;
  const std::string agent(input.substr(0, agent_end));
  const std::string url(input.substr(agent_end + 1, url_end - agent_end - 1));
  const std::string_view body = input.substr(url_end + 1);
  const int body_lines = CountLines(body);

  rulewardrep::AccessMatcher matcher;
  const bool allowed = matcher.AllowedForAgent(body, agent, url);
  const int line = matcher.matching_line();
  Check(line >= 0 && line <= body_lines, "matching line outside the body");
  Check(line != 0 || allowed, "disallowed without a deciding line");
  Check(allowed == !matcher.disallowed(), "verdict and disallowed() disagree");
  // The same question again gives the same answer: nothing carries over.
  Check(matcher.AllowedForAgent(body, agent, url) == allowed && matcher.matching_line() == line,
        "second evaluation differs");

  CheckListing(body);
  CheckPolicy(body, agent, url);
  return 0;
}
