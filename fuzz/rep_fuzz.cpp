// Fuzz target for the REP engine: the parser's calling order, the matcher's
// deciding line, the compiled policy (indexed, and scanned as when built for
// a few URLs) and its explanation against the matcher, the policy's RFC 9309
// comparison against the matcher asked about
// a body and URL brought to the compared form by a plain reference, and the
// keyed directive listing and the line reporter against the parser, on any
// bytes.
//
// Input: the crawler name up to the first LF, the URL up to the second, the
// rest is the body. The whole input is also parsed as a body on its own.
// The compiled policy is asked about that name and URL and about a few names
// and URLs taken from the body itself, so that its rules get matched; the
// input's bytes pick which, so that one input stays cheap and the corpus
// covers the choices.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "picker.h"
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
// its line, is one the parser classifies as the directive's type. The log
// checks the calling order of the same parse run, and hands every call on
// to a LineReporter, whose records are then checked against the listing.
class DirectiveLog : public OrderChecker {
 public:
  std::vector<rulewardrep::ListedDirective> seen;
  rulewardrep::LineReporter reporter;
  void OnStart() override {
    OrderChecker::OnStart();
    reporter.OnStart();
  }
  void OnEnd() override {
    OrderChecker::OnEnd();
    reporter.OnEnd();
  }
  void OnLineMetadata(int line, const LineMetadata& m) override {
    OrderChecker::OnLineMetadata(line, m);
    reporter.OnLineMetadata(line, m);
  }
  void OnUserAgent(int line, std::string_view v) override {
    OrderChecker::OnUserAgent(line, v);
    reporter.OnUserAgent(line, v);
    Add(line, rulewardrep::KeyType::UserAgent, "", v);
  }
  void OnAllow(int line, std::string_view v) override {
    OrderChecker::OnAllow(line, v);
    reporter.OnAllow(line, v);
    Add(line, rulewardrep::KeyType::Allow, "", v);
  }
  void OnDisallow(int line, std::string_view v) override {
    OrderChecker::OnDisallow(line, v);
    reporter.OnDisallow(line, v);
    Add(line, rulewardrep::KeyType::Disallow, "", v);
  }
  void OnSitemap(int line, std::string_view v) override {
    OrderChecker::OnSitemap(line, v);
    reporter.OnSitemap(line, v);
    Add(line, rulewardrep::KeyType::Sitemap, "", v);
  }
  void OnUnknownKey(int line, std::string_view k, std::string_view v) override {
    OrderChecker::OnUnknownKey(line, k, v);
    reporter.OnUnknownKey(line, k, v);
    Add(line, rulewardrep::KeyType::Unknown, k, v);
  }

 private:
  void Add(int line, rulewardrep::KeyType type, std::string_view key, std::string_view value) {
    seen.push_back(rulewardrep::ListedDirective{line, type, std::string(key), std::string(value)});
  }
};

// The reporter keeps one record per line, tagged as the listing says.
// Returns the lines the parser repaired.
int CheckReport(const rulewardrep::LineReporter& reporter,
                const std::vector<rulewardrep::ListedDirective>& listed, int lines) {
  using Tag = rulewardrep::ReportedLine::TagKind;
  Check(reporter.highest_line() == lines, "reporter's last line");
  Check(reporter.line_records().size() == static_cast<std::size_t>(lines),
        "reporter's record count");
  int unknown = 0;
  int repaired = 0;
  auto next = listed.begin();
  for (const auto& [line, record] : reporter.line_records()) {
    Check(record.line_number == line, "record under another line");
    Check(record.is_typo == record.metadata.is_typo, "typo flag copied");
    const auto& m = record.metadata;
    repaired += m.is_typo || m.missing_colon || m.line_too_long;
    if (next == listed.end() || next->line != line) {
      Check(record.tag == Tag::Unknown && !record.metadata.has_directive,
            "a tag on a line without a directive");
      continue;
    }
    Check(record.metadata.has_directive, "a directive line without the flag");
    switch (next->type) {
      case rulewardrep::KeyType::UserAgent: Check(record.tag == Tag::UserAgent, "tag"); break;
      case rulewardrep::KeyType::Allow: Check(record.tag == Tag::Allow, "tag"); break;
      case rulewardrep::KeyType::Disallow: Check(record.tag == Tag::Disallow, "tag"); break;
      case rulewardrep::KeyType::Sitemap: Check(record.tag == Tag::Sitemap, "tag"); break;
      default:
        Check(record.tag == Tag::Unknown || record.tag == Tag::Unsupported, "unknown key's tag");
        ++unknown;
    }
    ++next;
  }
  Check(next == listed.end(), "listed lines the reporter lacks");
  Check(reporter.unknown_action_count() == unknown, "reporter's unknown count");
  Check(reporter.directive_count() == static_cast<int>(listed.size()) - unknown,
        "reporter's directive count");
  return repaired;
}

// Returns the listing, and through *lines and *repaired the body's line
// count and the lines the parser repaired.
std::vector<rulewardrep::ListedDirective> CheckListing(std::string_view body, int* lines,
                                                       int* repaired) {
  DirectiveLog log;
  rulewardrep::ParseRobotsBody(body, &log);
  Check(log.complete(), "run incomplete");
  *lines = log.lines;
  auto listed = rulewardrep::ListDirectives(body);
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
    Check(i == 0 || listed[i - 1].line < l.line, "listing out of line order");
  }
  *repaired = CheckReport(log.reporter, listed, log.lines);
  return listed;
}

// Questions asked per input beside the input's own; each costs the matcher a
// whole parse.
constexpr int kPickedQuestions = 4;

// Names and URLs worth asking: the input's own, variants of it, the product
// tokens and patterns anywhere in the body.
class Questions {
 public:
  Questions(const std::vector<rulewardrep::ListedDirective>& listed, const std::string& agent,
            const std::string& url)
      : url_(url) {
    std::string upper = agent;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    agents_ = {agent, upper, agent + "/1.0", "otherbot", ""};
    for (const auto& d : listed) {
      if (d.type == rulewardrep::KeyType::UserAgent) {
        tokens_.push_back(&d);
      } else if (d.type == rulewardrep::KeyType::Allow ||
                 d.type == rulewardrep::KeyType::Disallow) {
        patterns_.push_back(&d);
      }
    }
  }

  std::string Agent(Picker* pick) const {
    const std::size_t i = pick->Next(agents_.size() + tokens_.size());
    if (i < agents_.size()) return agents_[i];
    return std::string(
        rulewardrep::AccessMatcher::ExtractProductToken(tokens_[i - agents_.size()]->value));
  }

  std::string Url(Picker* pick) const {
    const std::size_t i = pick->Next(3 + 2 * patterns_.size());
    if (i == 0) return url_;
    if (i == 1) return "/";
    if (i == 2) return "https://h.example" + url_;
    std::string bare;
    for (char c : patterns_[(i - 3) / 2]->value) {
      if (c != '*' && c != '$') bare.push_back(c);
    }
    // Matching costs path length x pattern length, in both paths: short
    // derived URLs keep the target fast on long wildcard lines.
    bare.resize(std::min<std::size_t>(bare.size(), 200));
    if ((i - 3) % 2 == 1) bare += url_.substr(0, 50);
    return bare;
  }

 private:
  std::string url_;
  std::vector<std::string> agents_;
  std::vector<const rulewardrep::ListedDirective*> tokens_;
  std::vector<const rulewardrep::ListedDirective*> patterns_;
};

// The deciding line, looked up in the listing, is an Allow or Disallow line
// whose value is the verdict's rule, of the kind the verdict follows.
void CheckDecidingLine(const std::vector<rulewardrep::ListedDirective>& listed,
                       const rulewardrep::Verdict& v) {
  if (v.line == 0) {
    Check(v.rule.empty(), "a rule without a deciding line");
    return;
  }
  const auto it = std::lower_bound(
      listed.begin(), listed.end(), v.line,
      [](const rulewardrep::ListedDirective& d, int line) { return d.line < line; });
  Check(it != listed.end() && it->line == v.line, "deciding line holds no directive");
  Check(it->value == v.rule, "verdict's rule is not its line's value");
  if (it->type == rulewardrep::KeyType::Allow) {
    Check(v.allowed, "an Allow line disallowed");
  } else {
    Check(it->type == rulewardrep::KeyType::Disallow, "deciding line is no rule");
    Check(!v.allowed || v.rule.empty(), "a non-empty Disallow line allowed");
  }
  Check(!v.via_index_rule || it->type == rulewardrep::KeyType::Allow,
        "index-page rule from a Disallow");
}

// One question asked of the matcher, of the compiled policy and of its
// explanation. The matcher is reused from question to question, as callers
// do; `again` asks it the same question twice.
void CheckQuestion(std::string_view body, int body_lines,
                   const std::vector<rulewardrep::ListedDirective>& listed,
                   rulewardrep::PolicyQuery* query, rulewardrep::AccessMatcher* matcher,
                   const std::string& a, const std::string& u, bool again) {
  const bool allowed = matcher->AllowedForAgent(body, a, u);
  const int line = matcher->matching_line();
  Check(line >= 0 && line <= body_lines, "matching line outside the body");
  Check(line != 0 || allowed, "disallowed without a deciding line");
  Check(allowed == !matcher->disallowed(), "verdict and disallowed() disagree");
  // Nothing carries over from one evaluation to the next.
  if (again) {
    Check(matcher->AllowedForAgent(body, a, u) == allowed && matcher->matching_line() == line,
          "second evaluation differs");
  }
  const rulewardrep::Verdict v = query->Evaluate(a, u);
  Check(v.allowed == allowed, "policy and matcher verdicts differ");
  Check(v.line == line, "policy and matcher lines differ");
  Check((v.line == 0) == (v.rule_index < 0), "rule index without a line");
  CheckDecidingLine(listed, v);
  // The explanation walks the index; trying every rule without it lists
  // the same matches.
  const rulewardrep::Explanation e = query->Explain(a, u);
  const rulewardrep::Explanation scanned = query->ExplainEachRule(a, u);
  Check(e.matches.size() == scanned.matches.size() && e.reason == scanned.reason &&
            e.agents.size() == scanned.agents.size(),
        "index walk and scan explain differently");
  for (std::size_t k = 0; k < e.matches.size() && k < scanned.matches.size(); ++k) {
    Check(e.matches[k].line == scanned.matches[k].line &&
              e.matches[k].pattern == scanned.matches[k].pattern &&
              e.matches[k].via_index_rule == scanned.matches[k].via_index_rule,
          "index walk and scan list other matches");
  }
  Check(e.verdict.allowed == v.allowed && e.verdict.line == v.line && e.verdict.rule == v.rule &&
            e.verdict.rule_index == v.rule_index && e.verdict.via_index_rule == v.via_index_rule,
        "explanation and policy differ");
  // The matcher hands its path on as C text, so it ends at a NUL byte.
  const std::string path = rulewardrep::ExtractMatchPath(u);
  Check(e.path == path.substr(0, path.find('\0')), "explanation matched another path");
  Check(e.specific == matcher->saw_specific_group(), "explanation and matcher scopes differ");
  Check(matcher->disallowed_by_specific() == (e.specific && !allowed),
        "disallowed by specific groups outside them");
  const bool none = e.reason == rulewardrep::ExplainReason::NoGroup ||
                    e.reason == rulewardrep::ExplainReason::NoMatchingRule;
  Check(none == e.matches.empty(), "reason and matches disagree");
  Check(e.reason != rulewardrep::ExplainReason::NoGroup || e.agents.empty(),
        "no group, yet agent lines");
  int last = 0;
  for (const auto& m : e.matches) {
    Check(m.line >= last, "matches out of body order");
    last = m.line;
  }
}

// The RFC 9309 form written the plain way, one byte or escape at a time.
std::string ReferenceForm(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  static const std::string kUnreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    int octet = -1;
    if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      octet = hex(s[i + 1]) * 16 + hex(s[i + 2]);
      i += 2;
    } else if (c >= 0x80) {
      octet = c;
    }
    if (octet < 0) {
      out += static_cast<char>(c);
    } else if (kUnreserved.find(static_cast<char>(octet)) != std::string::npos && octet != 0) {
      out += static_cast<char>(octet);
    } else {
      out += '%';
      out += kDigits[octet >> 4];
      out += kDigits[octet & 15];
    }
  }
  return out;
}

// The body the matcher reads in place of the policy's, in the RFC 9309
// comparison: every directive on its own line number, each pattern in the
// reference form. Empty when the rewritten body would not parse back to
// those directives (a line longer than the parser keeps, or a form the
// parser would escape again): then *ok is false.
std::string ReferenceBody(const std::vector<rulewardrep::ListedDirective>& listed, bool* ok) {
  *ok = false;
  std::string body;
  std::vector<rulewardrep::ListedDirective> expected;
  int line = 1;
  for (const auto& d : listed) {
    const bool rule =
        d.type == rulewardrep::KeyType::Allow || d.type == rulewardrep::KeyType::Disallow;
    if (!rule && d.type != rulewardrep::KeyType::UserAgent) continue;
    for (; line < d.line; ++line) body += '\n';
    const char* key = d.type == rulewardrep::KeyType::UserAgent ? "user-agent"
                      : d.type == rulewardrep::KeyType::Allow    ? "allow"
                                                                 : "disallow";
    const std::string value = rule ? ReferenceForm(d.value) : d.value;
    body += std::string(key) + ":" + value;
    expected.push_back({d.line, d.type, key, value});
  }
  const auto back = rulewardrep::ListDirectives(body);
  if (back.size() != expected.size()) return std::string();
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (back[i].line != expected[i].line || back[i].type != expected[i].type ||
        back[i].value != expected[i].value) {
      return std::string();
    }
  }
  *ok = true;
  return body;
}

// A URL with every other letter and digit written as an escape with
// lower-case hex digits, which the compared form decodes again.
std::string EscapeSome(const std::string& url) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  bool flip = false;
  for (char c : url) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum && (flip = !flip)) {
      out += '%';
      out += kDigits[static_cast<unsigned char>(c) >> 4];
      out += kDigits[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// One question asked of the policy in the RFC 9309 comparison: the matcher's
// answer for the reference body and the path in the reference form, but for
// the robots.txt file, which no line decides.
void CheckRfcQuestion(const std::string& reference_body,
                      const std::vector<rulewardrep::ListedDirective>& listed,
                      rulewardrep::PolicyQuery* query, rulewardrep::AccessMatcher* matcher,
                      const std::string& a, const std::string& u) {
  std::string path = ReferenceForm(rulewardrep::ExtractMatchPath(u));
  path = path.substr(0, path.find('\0'));
  const bool robots_txt = path == "/robots.txt" || path.rfind("/robots.txt?", 0) == 0;
  // A host in front, so that a path starting "//" stays a path.
  bool allowed = matcher->AllowedForAgent(reference_body, a, "http://h" + path);
  int line = matcher->matching_line();
  if (robots_txt) allowed = true, line = 0;
  const rulewardrep::Verdict v = query->Evaluate(a, u);
  Check(v.robots_txt == robots_txt, "RFC 9309 comparison misread the robots.txt path");
  Check(v.allowed == allowed, "RFC 9309 comparison and reference verdicts differ");
  Check(v.line == line, "RFC 9309 comparison and reference lines differ");
  CheckDecidingLine(listed, v);
  const rulewardrep::Explanation e = query->Explain(a, u);
  Check(e.verdict.allowed == v.allowed && e.verdict.line == v.line && e.verdict.rule == v.rule &&
            e.verdict.rule_index == v.rule_index && e.verdict.via_index_rule == v.via_index_rule,
        "RFC 9309 explanation and policy differ");
  Check(e.path == path, "RFC 9309 explanation matched another path");
  Check(robots_txt == (e.reason == rulewardrep::ExplainReason::RobotsTxt),
        "robots.txt reason without the robots.txt path");
  for (const auto& m : e.matches) {
    Check(m.priority == static_cast<int>(m.pattern.size()), "priority is not the compared length");
    Check(m.via_index_rule || m.pattern == ReferenceForm(m.value),
          "compared pattern is not its value's form");
  }
}

void CheckInfo(rulewardrep::PolicyQuery* query, const std::string& agent) {
  int last = 0;
  for (const auto& l : query->Info(agent)) {
    Check(l.line > last, "info lines out of order");
    last = l.line;
  }
}

// The policy's counts, from the listing: a group is a run of User-agent
// lines and the rules up to the next User-agent line that follows a rule;
// rules before the first User-agent line belong to none.
void CheckCounts(const rulewardrep::CompiledPolicy& policy, std::string_view body, int body_lines,
                 int repaired, const std::vector<rulewardrep::ListedDirective>& listed) {
  int groups = 0;
  int rules = 0;
  bool after_rule = true;
  for (const auto& d : listed) {
    if (d.type == rulewardrep::KeyType::UserAgent) {
      groups += after_rule;
      after_rule = false;
    } else if (groups > 0 && (d.type == rulewardrep::KeyType::Allow ||
                              d.type == rulewardrep::KeyType::Disallow)) {
      ++rules;
      after_rule = true;
    }
  }
  Check(policy.body_bytes() == body.size(), "policy's body size");
  Check(policy.line_count() == body_lines, "policy's line count");
  Check(policy.group_count() == groups, "policy's group count");
  Check(policy.rule_count() == rules, "policy's rule count");
  Check(policy.repaired_line_count() == repaired, "policy's repaired lines");
  Check(policy.memory_bytes() > 0, "policy's memory");
}

int UsageRankOf(rulewardrep::UsageValue v) {
  switch (v) {
    case rulewardrep::UsageValue::None:
      return 0;
    case rulewardrep::UsageValue::Yes:
      return 1;
    case rulewardrep::UsageValue::Unknown:
      return 2;
    case rulewardrep::UsageValue::No:
      return 3;
  }
  return -1;
}

// The usage answer against one worked out from every usage line: the groups
// that count and the compared path as the explanation gives them, each
// line's path brought to the policy's form, the longest match and the
// label-by-label combination done again by hand.
void CheckUsage(rulewardrep::PolicyQuery* query, bool rfc, const std::string& agent,
                const std::string& url) {
  const rulewardrep::Explanation e = query->Explain(agent, url);
  std::vector<int> groups;
  for (const auto& a : e.agents) groups.push_back(a.group);
  const auto lines = query->UsageLines();
  // The one-pass question: Evaluate's verdict and, where it allows, the
  // lines whose answer is Usage's (checked below); nothing where it does not.
  std::vector<std::uint32_t> one_pass_hits[2];
  const rulewardrep::Verdict one_pass =
      query->EvaluateWithUsage(agent, url, &one_pass_hits[0], &one_pass_hits[1]);
  const rulewardrep::Verdict verdict = query->Evaluate(agent, url);
  Check(one_pass.allowed == verdict.allowed && one_pass.line == verdict.line &&
            one_pass.rule_index == verdict.rule_index,
        "one-pass verdict");
  Check(verdict.allowed || (one_pass_hits[0].empty() && one_pass_hits[1].empty()),
        "usage lines of a disallowed URL");
  for (auto vocabulary :
       {rulewardrep::UsageVocabulary::ContentUsage, rulewardrep::UsageVocabulary::ContentSignal}) {
    const rulewardrep::UsageAnswer got = query->Usage(agent, url, vocabulary);
    if (verdict.allowed) {
      rulewardrep::UsageAnswer of_lines;
      query->UsageOfLines(vocabulary, one_pass_hits[static_cast<int>(vocabulary)], &of_lines);
      bool same = of_lines.line == got.line && of_lines.priority == got.priority &&
                  of_lines.labels.size() == got.labels.size();
      for (std::size_t k = 0; same && k < got.labels.size(); ++k) {
        const auto &a = of_lines.labels[k], &b = got.labels[k];
        same = a.label == b.label && a.value == b.value && a.line == b.line && a.rule == b.rule;
      }
      Check(same, "one-pass usage answer");
    }
    rulewardrep::UsageAnswer reused;
    query->Usage(agent, url, vocabulary, &reused);
    Check(reused.line == got.line && reused.labels.size() == got.labels.size(),
          "usage answers differ between the two calls");
    int best = -1;
    std::vector<const rulewardrep::UsageLineInfo*> hits;
    for (const auto& l : lines) {
      if (l.vocabulary != vocabulary ||
          std::find(groups.begin(), groups.end(), l.group) == groups.end()) {
        continue;
      }
      std::string form;
      const std::string pattern =
          rfc && rulewardrep::RfcComparableForm(l.path, &form) ? form : std::string(l.path);
      if (!rulewardrep::MatchStrategy::Matches(e.path, pattern)) continue;
      const int length = static_cast<int>(pattern.size());
      if (length < best) continue;
      if (length > best) hits.clear(), best = length;
      hits.push_back(&l);
    }
    Check(got.priority == best, "usage priority");
    Check(got.line == (hits.empty() ? 0 : hits.front()->line), "usage deciding line");
    const auto& defined = rulewardrep::UsageLabels(vocabulary);
    Check(got.labels.size() >= defined.size(), "usage labels missing");
    for (std::size_t k = 0; k < got.labels.size(); ++k) {
      const auto& p = got.labels[k];
      if (k < defined.size()) Check(p.label == defined[k], "usage label order");
      rulewardrep::UsageValue want = rulewardrep::UsageValue::None;
      bool stated = false;
      for (const auto* h : hits) {
        rulewardrep::UsageValue v = rulewardrep::UsageValue::None;
        if (!h->parsed) {
          if (k < defined.size()) v = rulewardrep::UsageValue::Unknown;
        } else {
          for (const auto& m : h->members) {
            if (m.key == p.label) v = m.value, stated = true;
          }
        }
        if (UsageRankOf(v) > UsageRankOf(want)) want = v;
      }
      Check(p.value == want, "usage value");
      Check(k < defined.size() || stated, "usage label nobody stated");
      Check(p.line != 0 || hits.empty(), "usage label without its line");
    }
  }
}

// The policy built for a few URLs (no index: it scans the rules) answers
// and explains as the indexed one, field by field.
void CheckScanned(rulewardrep::PolicyQuery* indexed, rulewardrep::PolicyQuery* scanned,
                  const std::string& a, const std::string& u) {
  const rulewardrep::Verdict v = indexed->Evaluate(a, u);
  const rulewardrep::Verdict s = scanned->Evaluate(a, u);
  Check(s.allowed == v.allowed && s.line == v.line && s.rule == v.rule &&
            s.rule_index == v.rule_index && s.via_index_rule == v.via_index_rule &&
            s.allow_rule == v.allow_rule && s.robots_txt == v.robots_txt,
        "scanned and indexed policies differ");
  const rulewardrep::Explanation ei = indexed->Explain(a, u);
  const rulewardrep::Explanation es = scanned->Explain(a, u);
  Check(es.reason == ei.reason && es.specific == ei.specific && es.path == ei.path &&
            es.agents.size() == ei.agents.size() && es.matches.size() == ei.matches.size() &&
            es.verdict.line == ei.verdict.line && es.verdict.rule_index == ei.verdict.rule_index,
        "scanned and indexed explanations differ");
  for (std::size_t k = 0; k < es.matches.size(); ++k) {
    Check(es.matches[k].line == ei.matches[k].line &&
              es.matches[k].via_index_rule == ei.matches[k].via_index_rule &&
              es.matches[k].pattern == ei.matches[k].pattern,
          "scanned and indexed explanations match other rules");
  }
}

void CheckPolicy(std::string_view input, std::string_view body, int body_lines, int repaired,
                 const std::vector<rulewardrep::ListedDirective>& listed, const std::string& agent,
                 const std::string& url) {
  const Questions questions(listed, agent, url);
  Picker pick(input);
  const rulewardrep::CompiledPolicy policy(body);
  CheckCounts(policy, body, body_lines, repaired, listed);
  rulewardrep::PolicyQuery query(policy);
  const rulewardrep::CompiledPolicy few(body, rulewardrep::UrlComparison::Literal, nullptr,
                                        rulewardrep::PolicyUse::FewUrls);
  rulewardrep::PolicyQuery few_query(few);
  rulewardrep::AccessMatcher matcher;
  CheckQuestion(body, body_lines, listed, &query, &matcher, agent, url, true);
  CheckScanned(&query, &few_query, agent, url);
  CheckInfo(&query, agent);
  for (int i = 0; i < kPickedQuestions; ++i) {
    // A name may repeat, so the query's kept groups are both reused and
    // replaced.
    const std::string a = questions.Agent(&pick);
    const std::string u = questions.Url(&pick);
    CheckQuestion(body, body_lines, listed, &query, &matcher, a, u, false);
    CheckScanned(&query, &few_query, a, u);
    if (i == 0) CheckInfo(&query, a);
    if (i == 0) CheckUsage(&query, false, a, u);
  }
  CheckUsage(&query, false, agent, url);

  bool readable = false;
  const std::string reference_body = ReferenceBody(listed, &readable);
  if (!readable) return;
  const rulewardrep::CompiledPolicy rfc(body, rulewardrep::UrlComparison::Rfc9309);
  rulewardrep::PolicyQuery rfc_query(rfc);
  const rulewardrep::CompiledPolicy rfc_few(body, rulewardrep::UrlComparison::Rfc9309, nullptr,
                                            rulewardrep::PolicyUse::FewUrls);
  rulewardrep::PolicyQuery rfc_few_query(rfc_few);
  CheckRfcQuestion(reference_body, listed, &rfc_query, &matcher, agent, url);
  CheckScanned(&rfc_query, &rfc_few_query, agent, url);
  CheckUsage(&rfc_query, true, agent, url);
  for (int i = 0; i < kPickedQuestions; ++i) {
    const std::string a = questions.Agent(&pick);
    const std::string u = questions.Url(&pick);
    CheckRfcQuestion(reference_body, listed, &rfc_query, &matcher, a, u);
    CheckScanned(&rfc_query, &rfc_few_query, a, u);
    if (i == 0) CheckRfcQuestion(reference_body, listed, &rfc_query, &matcher, a, EscapeSome(u));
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

  int body_lines = 0;
  int repaired = 0;
  const auto listed = CheckListing(body, &body_lines, &repaired);
  CheckPolicy(input, body, body_lines, repaired, listed, agent, url);
  return 0;
}
