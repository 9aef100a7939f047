// Fuzz target for the Yandex-compatible engine: parses the input as a body,
// then evaluates crawler names and request targets taken from the same
// input (a few targets per name, which the input's bytes pick). Checks, with code independent of
// the engine's own:
//   * every diagnostic points at a line of the body, one line at most once;
//   * Evaluate agrees with EvaluateChecked whenever the latter evaluated,
//     and allows by default otherwise;
//   * a matched rule's line holds an Allow or Disallow of that kind whose
//     value is the matched pattern;
//   * the pattern matcher agrees with a plain dynamic-programming matcher;
//   * a CrawlerPolicy (prepared once per name) answers every target as the
//     per-row EvaluateChecked does, and decides as it does, whether prepared
//     from the Policy or from the body read for access alone (AccessPolicy);
//   * the one-pass read of Policy::Parse sees the same groups, rules,
//     sitemaps, Clean-param rules, Crawl-delay lines and diagnostics as the
//     scan and lex, and the policy keeps what it saw;
//   * SplitLines cuts lines as a plain loop does;
//   * Explain decides as EvaluateChecked, marks exactly the deciding rule,
//     lists only rules that match, and lists what matching every rule in
//     turn lists.
// Builds with -fsanitize=fuzzer, or with fuzz/replay_main.cpp as a plain
// executable that replays a corpus.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "picker.h"
#include "yandex/detail.h"

namespace {

namespace yx = rulewardyandex;

#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

constexpr std::size_t kMaxInput = 1 << 16;
// Questions per input: each crawler is asked this many targets, and each
// target is matched against this many of the body's patterns.
constexpr std::size_t kTargetsPerCrawler = 3;
constexpr std::size_t kPatternsPerTarget = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lines cut at line feeds, a carriage return right before one dropped.
std::vector<std::string_view> Lines(std::string_view body) {
  std::vector<std::string_view> out;
  std::size_t p = 0;
  while (p < body.size()) {
    std::size_t q = body.find('\n', p);
    if (q == std::string_view::npos) {
      out.push_back(body.substr(p));
      break;
    }
    std::size_t e = q;
    if (e > p && body[e - 1] == '\r') --e;
    out.push_back(body.substr(p, e - p));
    p = q + 1;
  }
  return out;
}

// The value after the first colon: comment cut, blanks trimmed.
std::string_view ValueOf(std::string_view line) {
  line = line.substr(0, line.find('#'));
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view v = line.substr(colon + 1);
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

// True when the line, after leading blanks, names `field` (ASCII case
// ignored) directly followed by a colon.
bool Names(std::string_view line, std::string_view field) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  if (line.size() <= field.size() || line[field.size()] != ':') return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (Lower(line[i]) != Lower(field[i])) return false;
  }
  return true;
}

// Reference matcher: '*' any run, final '$' anchors; row-by-row DP over the
// pattern against prefixes of the target.
bool ReferenceMatch(std::string_view pattern, std::string_view target) {
  if (pattern.empty()) return false;
  bool anchored = pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  const std::size_t n = target.size();
  // row[j]: the pattern read so far matches target[0, j).
  std::vector<char> row(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  row[0] = 1;
  for (char pc : pattern) {
    next[0] = 0;
    if (pc == '*') {
      char any = 0;
      for (std::size_t j = 0; j <= n; ++j) {
        any = static_cast<char>(any | row[j]);
        next[j] = any;
      }
    } else {
      for (std::size_t j = 1; j <= n; ++j)
        next[j] = static_cast<char>(row[j - 1] && target[j - 1] == pc);
    }
    row.swap(next);
  }
  if (anchored) return row[n] != 0;
  for (char r : row) {
    if (r) return true;
  }
  return false;
}

void CheckEvaluation(const yx::AccessEvaluation& e) {
  FUZZ_CHECK(e.matched.has_value() == (e.source != yx::DecisionSource::default_allow));
  FUZZ_CHECK((e.decision == yx::AccessDecision::disallow) ==
             (e.source == yx::DecisionSource::rule_disallow));
  if (e.source == yx::DecisionSource::effective_empty_disallow) {
    FUZZ_CHECK(e.matched->kind == yx::AccessRuleKind::disallow && e.matched->pattern.empty());
  }
  if (e.source == yx::DecisionSource::rule_allow)
    FUZZ_CHECK(e.matched->kind == yx::AccessRuleKind::allow);
  if (e.source == yx::DecisionSource::rule_disallow) {
    FUZZ_CHECK(e.matched->kind == yx::AccessRuleKind::disallow);
  }
}

// The lines kept beside the rules, as text.
std::string DumpLines(const std::vector<yx::SitemapEntry>& sitemaps,
                      const std::vector<yx::CleanParamRule>& clean_params,
                      const std::vector<yx::CrawlDelayLine>& crawl_delays) {
  std::string out;
  for (const yx::SitemapEntry& e : sitemaps)
    out += "s" + std::to_string(e.line_number) + "=" + e.url + "\n";
  for (const yx::CleanParamRule& c : clean_params) {
    out += "c" + std::to_string(c.line_number);
    for (const std::string& p : c.parameters) out += "=" + p;
    out += c.path ? "@" + *c.path : std::string("@-");
    out += "\n";
  }
  for (const yx::CrawlDelayLine& d : crawl_delays)
    out += "d" + std::to_string(d.line_number) + "=" + d.value + "\n";
  return out;
}

// The IR as text, for comparing two ways of building it.
std::string DumpIr(const yx::detail::ParserIr& ir, const std::vector<yx::Diagnostic>& diagnostics) {
  std::string out;
  for (const yx::detail::Group& g : ir.groups) {
    out += "g" + std::to_string(g.line_number) + ":" + std::to_string(g.column);
    for (const yx::detail::CrawlerToken& t : g.tokens) {
      out += " t" + std::to_string(t.line_number) + ":" + std::to_string(t.column) + "=" +
             std::string(t.value) + "|";
    }
    for (const yx::detail::AccessRule& r : g.rules) {
      out += " r" + std::to_string(r.line_number) + ":" + std::to_string(r.column) +
             (r.kind == yx::AccessRuleKind::allow ? "a=" : "d=") + std::string(r.pattern) + "|";
    }
    out += "\n";
  }
  out += DumpLines(ir.sitemaps, ir.clean_params, ir.crawl_delays);
  for (const yx::Diagnostic& d : diagnostics) {
    out += "x" + std::to_string(d.line_number) + ":" + std::to_string(d.column) + ":" +
           std::to_string(static_cast<int>(d.code)) + std::string(d.message) + "\n";
  }
  return out;
}

bool SameEvaluation(const yx::AccessEvaluation& a, const yx::AccessEvaluation& b) {
  if (a.decision != b.decision || a.source != b.source) return false;
  if (a.matched.has_value() != b.matched.has_value()) return false;
  if (!a.matched) return true;
  return a.matched->line_number == b.matched->line_number && a.matched->kind == b.matched->kind &&
         a.matched->pattern == b.matched->pattern;
}

// One question asked every way: the checked and plain evaluations, the
// prepared crawler's, its decision and the explanation.
void CheckQuestion(const yx::Policy& policy, const yx::CrawlerPolicy& prepared,
                   const yx::CrawlerPolicy& lean, const std::vector<std::string_view>& lines,
                   std::string_view crawler, std::string_view target) {
  const yx::CheckedEvaluation checked = policy.EvaluateChecked(crawler, target);
  for (const yx::CrawlerPolicy* p : {&prepared, &lean}) {
    const yx::CheckedEvaluation cached = p->EvaluateChecked(target);
    FUZZ_CHECK(cached.status == checked.status);
    FUZZ_CHECK(cached.evaluation.has_value() == checked.evaluation.has_value());
    if (checked.evaluation) FUZZ_CHECK(SameEvaluation(*cached.evaluation, *checked.evaluation));
  }
  FUZZ_CHECK(lean.Decide(target).rule == prepared.Decide(target).rule);
  const yx::Explanation explained = policy.Explain(crawler, target);
  FUZZ_CHECK(explained.evaluation.status == checked.status);
  std::size_t deciding = 0;
  for (const yx::Explanation::MatchLine& m : explained.matches) {
    deciding += m.decides;
    FUZZ_CHECK(m.pattern.empty() ? m.kind == yx::AccessRuleKind::disallow
                                 : ReferenceMatch(m.pattern, target));
    if (m.decides) FUZZ_CHECK(checked.evaluation->matched->line_number == m.line_number);
  }
  FUZZ_CHECK(deciding == (checked.evaluation && checked.evaluation->matched ? 1u : 0u));
  // Matching every rule in turn lists the same rules.
  const yx::Explanation scanned = policy.ExplainerFor(crawler).ExplainEachRule(target);
  FUZZ_CHECK(scanned.reason == explained.reason && scanned.matches.size() == explained.matches.size());
  for (std::size_t k = 0; k < scanned.matches.size() && k < explained.matches.size(); ++k) {
    FUZZ_CHECK(scanned.matches[k].line_number == explained.matches[k].line_number);
  }
  const yx::CheckedDecision decided = prepared.Decide(target);
  FUZZ_CHECK((decided.rule != yx::CheckedDecision::kNoRule) ==
             (checked.evaluation && checked.evaluation->matched.has_value()));
  FUZZ_CHECK(decided.rule == yx::CheckedDecision::kNoRule || decided.rule < prepared.rule_count());
  FUZZ_CHECK(decided.status == checked.status);
  if (checked.evaluation) {
    const yx::AccessEvaluation& e = *checked.evaluation;
    FUZZ_CHECK(decided.decision == e.decision && decided.source == e.source);
    FUZZ_CHECK(decided.line_number == (e.matched ? e.matched->line_number : 0u));
    if (e.matched)
      FUZZ_CHECK(decided.kind == e.matched->kind && decided.pattern == e.matched->pattern);
  }
  FUZZ_CHECK(prepared.supported() == (checked.status != yx::EvaluationStatus::unsupported_crawler));
  const yx::AccessEvaluation plain = policy.Evaluate(crawler, target);
  CheckEvaluation(plain);
  FUZZ_CHECK(SameEvaluation(prepared.Evaluate(target), plain));
  FUZZ_CHECK(checked.evaluation.has_value() == (checked.status == yx::EvaluationStatus::evaluated));
  if (!checked.evaluation) {
    FUZZ_CHECK(plain.source == yx::DecisionSource::default_allow);
    return;
  }
  FUZZ_CHECK(SameEvaluation(*checked.evaluation, plain));
  if (plain.matched) {
    const yx::MatchedRule& m = *plain.matched;
    FUZZ_CHECK(m.line_number >= 1 && m.line_number <= lines.size());
    const std::string_view line = lines[m.line_number - 1];
    FUZZ_CHECK(Names(line, m.kind == yx::AccessRuleKind::allow ? "allow" : "disallow"));
    FUZZ_CHECK(ValueOf(line) == m.pattern);
    if (!m.pattern.empty()) FUZZ_CHECK(ReferenceMatch(m.pattern, target));
  }
}

// A target for a question: "/" or "", or a line of the body or its value.
std::string_view PickTarget(const std::vector<std::string_view>& lines, Picker* pick) {
  const std::size_t i = pick->Next(2 + 2 * lines.size());
  if (i < 2) return i == 0 ? std::string_view("/") : std::string_view();
  const std::string_view line = lines[(i - 2) / 2];
  return (i - 2) % 2 == 0 ? line : ValueOf(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const yx::ParseResult parsed = yx::Policy::Parse(body);
  const std::vector<std::string_view> lines = Lines(body);

  std::uint64_t previous = 0;
  for (const yx::Diagnostic& d : parsed.diagnostics) {
    FUZZ_CHECK(d.line_number > previous && d.line_number <= lines.size());
    FUZZ_CHECK(d.column >= 1 && d.column <= lines[d.line_number - 1].size() + 1);
    FUZZ_CHECK(!d.message.empty());
    previous = d.line_number;
  }
  for (const yx::SitemapEntry& s : parsed.policy.sitemaps()) {
    FUZZ_CHECK(s.line_number >= 1 && s.line_number <= lines.size() && !s.url.empty());
  }

  {
    const yx::detail::ParserIr walked = yx::detail::ReadBody(body);
    const yx::detail::PhysicalLineScan scan(body);
    const yx::detail::ParserIr scanned{yx::detail::DirectiveLex(scan)};
    FUZZ_CHECK(DumpIr(walked, walked.diagnostics) == DumpIr(scanned, scanned.diagnostics));
    FUZZ_CHECK(DumpIr(walked, parsed.diagnostics) == DumpIr(scanned, scanned.diagnostics));
    FUZZ_CHECK(DumpLines(parsed.policy.sitemaps(), parsed.policy.clean_params(),
                         parsed.policy.crawl_delays()) ==
               DumpLines(walked.sitemaps, walked.clean_params, walked.crawl_delays));
  }
  for (const yx::CrawlDelayLine& d : parsed.policy.crawl_delays()) {
    FUZZ_CHECK(d.line_number >= 1 && d.line_number <= lines.size());
    FUZZ_CHECK(Names(lines[d.line_number - 1], "crawl-delay"));
  }
  // The engine's own line cutting is the plain one above.
  FUZZ_CHECK(yx::SplitLines(body) == lines);

  // Every crawler is asked a few targets picked from the lines of the whole
  // body, and each question is checked every way; the reference matcher
  // checks a few of the body's patterns against each target.
  const std::string_view crawlers[] = {"Yandex", "YandexAdditionalBot", "yANDEX", "",
                                       lines.empty() ? std::string_view() : lines[0].substr(0, 64)};
  Picker pick(body);
  const yx::AccessPolicy access = yx::AccessPolicy::Read(body);
  for (std::string_view crawler : crawlers) {
    const yx::CrawlerPolicy prepared = parsed.policy.ForCrawler(crawler);
    const yx::CrawlerPolicy lean = access.ForCrawler(crawler);
    for (std::size_t q = 0; q < kTargetsPerCrawler; ++q) {
      const std::string_view target = PickTarget(lines, &pick);
      CheckQuestion(parsed.policy, prepared, lean, lines, crawler, target);
      for (std::size_t p = 0; p < kPatternsPerTarget && !lines.empty(); ++p) {
        const std::string_view pattern = ValueOf(lines[pick.Next(lines.size())]);
        // The reference is quadratic.
        if (pattern.size() * (target.size() + 1) > (1u << 14)) continue;
        FUZZ_CHECK(yx::detail::AccessPatternMatches(pattern, target) ==
                   ReferenceMatch(pattern, target));
      }
    }
  }
  return 0;
}
