// Fuzz target for the REP engine: the parser's calling order, and the
// matcher's deciding line, on any bytes.
//
// Input: the crawler name up to the first LF, the URL up to the second, the
// rest is the body. The whole input is also parsed as a body on its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
  return 0;
}
