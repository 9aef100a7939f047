// Fuzz target for the Bing engine: Policy::Parse on the body, then Evaluate
// with product tokens and request targets taken from the input.
//
// Input layout: byte 0 picks the product token, the rest is split at NUL
// bytes into body, token and targets. Without a NUL the whole rest is the
// body and the targets are made from its first two lines and two lines the
// input's bytes pick, so plain robots.txt seeds exercise evaluation too.
//
// Checks: a policy exists exactly when the status is parsed; a limit's
// diagnostic is the last one exactly when a limit was hit; every span lies
// inside the body, on the line and at the column it names; a winning rule
// is an Allow or Disallow line of a group selected for the product, and its
// value is that line's value; the one-pass parse classifies every line as
// the line scan and classify_directive do; the parse pass makes the
// diagnostics, sitemaps and crawl delays that are made from the IR's seeds
// and records apart; a ProductPolicy (prepared once
// per token) answers and decides as the per-row Evaluate does, and charges
// the same work units as decide_winner, also from budgets that run out;
// Explain decides as Evaluate and marks at most the deciding rule; the
// token's crawl delays lie in its groups.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bing/detail.h"
#include "picker.h"

using namespace rulewardbing;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bing_fuzz: %s\n", what);
    std::abort();
  }
}

// Offsets where the body's lines start: 0 and after every line feed.
std::vector<std::size_t> line_starts(std::string_view body) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// A span must name a line of the body, start at its column of that line and
// end before the line's line feed.
void check_span(std::string_view body, const std::vector<std::size_t>& starts,
                const SourceSpan& s) {
  check(s.line >= 1 && s.column >= 1, "span line and column are 1-based");
  check(s.offset <= body.size() && s.length <= body.size() - s.offset, "span inside the body");
  check(s.line <= starts.size(), "span line exists");
  check(s.column - 1 <= s.offset && starts[s.line - 1] == s.offset - (s.column - 1),
        "span line and column agree with its offset");
  const std::size_t line_end = s.line < starts.size() ? starts[s.line] - 1 : body.size();
  check(s.offset + s.length <= line_end, "span stays on its line");
}

DiagnosticCode limit_code(ParseStatus s) {
  switch (s) {
    case ParseStatus::body_limit_exceeded: return DiagnosticCode::body_limit_exceeded;
    case ParseStatus::line_length_limit_exceeded: return DiagnosticCode::line_length_limit_exceeded;
    case ParseStatus::record_limit_exceeded: return DiagnosticCode::record_limit_exceeded;
    case ParseStatus::rule_limit_exceeded: return DiagnosticCode::rule_limit_exceeded;
    default: return DiagnosticCode::unrecognized_field;
  }
}

bool is_limit(DiagnosticCode c) { return static_cast<int>(c) >= 12; }

bool same_span(const SourceSpan& a, const SourceSpan& b) {
  return a.line == b.line && a.column == b.column && a.offset == b.offset && a.length == b.length;
}

bool same_record(const detail::ClassifiedRecord& a, const detail::ClassifiedRecord& b) {
  return a.line_number == b.line_number && a.byte_offset == b.byte_offset && a.form == b.form &&
         a.kind == b.kind && a.raw() == b.raw() && a.raw().data() == b.raw().data() &&
         a.content() == b.content() && a.comment() == b.comment() &&
         (a.comment().data() == nullptr) == (b.comment().data() == nullptr) &&
         a.field_name() == b.field_name() && a.value() == b.value() &&
         same_span(a.name_span(), b.name_span()) && same_span(a.value_span(), b.value_span()) &&
         same_span(a.issue_span(), b.issue_span());
}

bool same_diagnostics(const std::vector<Diagnostic>& a, const std::vector<Diagnostic>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].code != b[i].code || a[i].severity != b[i].severity ||
        !same_span(a[i].span, b[i].span) || a[i].message != b[i].message) {
      return false;
    }
  }
  return true;
}

// The sitemaps and crawl delays the parse pass fills, against those
// extracted from the IR afterwards.
void check_metadata(const Policy& policy, const detail::AccessGroupingIr& ir) {
  const std::vector<SitemapEntry> sitemaps = detail::extract_sitemaps(ir);
  check(sitemaps.size() == policy.sitemaps().size(), "sitemap count");
  for (std::size_t i = 0; i < sitemaps.size(); ++i) {
    check(sitemaps[i].url == policy.sitemaps()[i].url &&
              sitemaps[i].line == policy.sitemaps()[i].line,
          "sitemap of the pass");
  }
  std::vector<AgentReference> agents;
  const std::vector<CrawlDelayEntry> delays = detail::extract_crawl_delays(ir, agents);
  check(delays.size() == policy.crawl_delays().size(), "crawl delay count");
  for (std::size_t i = 0; i < delays.size(); ++i) {
    const CrawlDelayEntry& x = delays[i];
    const CrawlDelayEntry& y = policy.crawl_delays()[i];
    check(x.value == y.value && x.seconds == y.seconds && x.status == y.status && x.line == y.line,
          "crawl delay of the pass");
    check(x.agents.size() == y.agents.size(), "crawl delay's agent count");
    for (std::size_t j = 0; j < x.agents.size(); ++j) {
      check(x.agents[j].agent == y.agents[j].agent && x.agents[j].line == y.agents[j].line,
            "crawl delay's agents");
    }
  }
}

bool same_evaluation(const Evaluation& a, const Evaluation& b) {
  if (a.status != b.status || a.decision.has_value() != b.decision.has_value()) return false;
  if (!a.decision) return true;
  const Decision& x = *a.decision;
  const Decision& y = *b.decision;
  if (x.verdict != y.verdict || x.source != y.source) return false;
  if (x.matched_rule.has_value() != y.matched_rule.has_value()) return false;
  return !x.matched_rule || (x.matched_rule->type == y.matched_rule->type &&
                             x.matched_rule->value == y.matched_rule->value &&
                             x.matched_rule->line == y.matched_rule->line);
}

// What one input's product token reads, worked out once per input: the
// prepared policy (with its index and without it), and for a supported
// token the candidate records, the literal rule list and the prepared
// products of the internals.
struct ProductView {
  ProductView(const Policy& policy, const detail::AccessGroupingIr& ir, std::string_view token)
      : prepared(policy.ForProduct(token)), few(policy.ForFewTargets(token)) {
    bingbot = detail::equals_ascii_folded(token, "bingbot");
    supported = bingbot || detail::equals_ascii_folded(token, "adidxbot");
    check(prepared.supported() == supported, "prepared policy knows its product");
    if (!supported) return;
    candidates = detail::select_candidate_access_records(
        bingbot ? detail::bingbot_group_selection_profile()
                : detail::adidxbot_group_selection_profile(),
        ir);
    rules = detail::build_matchable_rules(ir, candidates);
    product = detail::prepare_product(ir, token);
    scanned = detail::prepare_product(ir, token, false);
  }

  ProductPolicy prepared;
  ProductPolicy few;
  bool bingbot = false;
  bool supported = false;
  std::vector<std::uint64_t> candidates;
  std::vector<detail::MatchableRule> rules;
  detail::PreparedProduct product;
  detail::PreparedProduct scanned;
};

// The prepared path against the literal one: the answer, the allocation-free
// decision, and the units charged from a full budget and from one that may
// run out.
void check_prepared(const Policy& policy, const ProductView& view, std::string_view token,
                    std::string_view target, std::uint64_t small_budget) {
  const Evaluation literal = policy.Evaluate(token, target);
  check(same_evaluation(view.prepared.Evaluate(target), literal),
        "prepared evaluation agrees with Evaluate");
  check(same_evaluation(view.few.Evaluate(target), literal),
        "evaluation without the index agrees with Evaluate");
  const DecisionView decided = view.prepared.Decide(target);
  check(same_evaluation(detail::to_evaluation(decided), literal), "decision agrees with Evaluate");
  check((decided.rule != DecisionView::no_rule) ==
            (literal.decision && literal.decision->matched_rule.has_value()),
        "a rule number exactly when a rule won");
  check(decided.rule == DecisionView::no_rule || decided.rule < view.prepared.rule_count(),
        "rule number in range");
  const Explanation explained = policy.Explain(token, target);
  check(same_evaluation(explained.evaluation, literal), "explanation decides as Evaluate");
  // The trie walk lists what matching every rule in turn lists.
  const Explanation scanned = policy.ExplainerFor(token).ExplainEachRule(target);
  check(explained.reason == scanned.reason && explained.matches.size() == scanned.matches.size(),
        "trie walk and scan explain differently");
  for (std::size_t k = 0; k < explained.matches.size() && k < scanned.matches.size(); ++k) {
    check(explained.matches[k].line == scanned.matches[k].line &&
              explained.matches[k].decides == scanned.matches[k].decides,
          "trie walk and scan list other matches");
  }
  std::size_t deciding = 0;
  for (const Explanation::MatchLine& m : explained.matches) {
    deciding += m.decides;
    check(!m.value.empty(), "an inert rule never matches");
    if (m.decides)
      check(literal.decision->matched_rule->line == m.line, "the deciding rule is marked");
  }
  check(deciding == (literal.decision && literal.decision->matched_rule ? 1u : 0u),
        "exactly the deciding rule is marked");
  if (!view.supported) return;
  if (target.empty() || target[0] != '/' || target.find('#') != std::string_view::npos ||
      target.size() > max_request_target_bytes) {
    return;
  }
  for (std::uint64_t units : {evaluation_work_units, small_budget}) {
    detail::WorkBudget literal_budget{units, false};
    detail::WorkBudget cached{units, false};
    const detail::WinnerOutcome w = detail::decide_winner(view.rules, target, literal_budget);
    const DecisionView d = detail::decide_prepared(view.product, target, cached);
    check(literal_budget.remaining == cached.remaining &&
              literal_budget.exhausted == cached.exhausted,
          "prepared evaluation charges the units decide_winner charges");
    check((w.status == detail::MatchStatus::work_limit_exceeded) ==
              (d.status == EvaluationStatus::work_limit_exceeded),
          "both run out of work together");
    detail::WorkBudget scanned{units, false};
    detail::decide_prepared(view.scanned, target, scanned);
    check(literal_budget.remaining == scanned.remaining &&
              literal_budget.exhausted == scanned.exhausted,
          "evaluation without the index charges the units decide_winner charges");
  }
}

void check_evaluation(const Policy& policy, const detail::AccessGroupingIr& ir,
                      const ProductView& view, std::string_view token, std::string_view target) {
  const Evaluation e = policy.Evaluate(token, target);
  check(e.decision.has_value() == (e.status == EvaluationStatus::evaluated),
        "decision iff evaluated");
  if (!view.supported) {
    check(e.status == EvaluationStatus::unsupported_profile, "unsupported token");
    return;
  }
  if (target.empty() || target[0] != '/' || target.find('#') != std::string_view::npos) {
    check(e.status == EvaluationStatus::invalid_request_target, "invalid target");
    return;
  }
  if (e.status != EvaluationStatus::evaluated) {
    check(e.status == EvaluationStatus::work_limit_exceeded ||
              (e.status == EvaluationStatus::request_target_limit_exceeded &&
               target.size() > max_request_target_bytes),
          "only the work or target limit stops a valid request");
    return;
  }
  const Decision& d = *e.decision;
  check(d.matched_rule.has_value() == (d.source == DecisionSource::rule), "rule iff source rule");
  if (!d.matched_rule) {
    check(d.verdict == Verdict::allowed, "default is allowed");
    return;
  }
  const RuleMatch& m = *d.matched_rule;
  check((d.verdict == Verdict::disallowed) == (m.type == RuleType::disallow),
        "verdict follows the rule");
  bool found = false;
  for (std::uint64_t index : view.candidates) {
    const detail::ClassifiedRecord& r = ir.records[index];
    if (r.line_number != m.line) continue;
    found = true;
    check(r.form == detail::RecordForm::directive, "winning line is a directive");
    check(r.kind == (m.type == RuleType::allow ? detail::DirectiveKind::allow
                                               : detail::DirectiveKind::disallow),
          "winning line has the rule's kind");
    check(r.value() == m.value && !m.value.empty(), "winning value is the line's value");
  }
  check(found, "winning line belongs to a selected group");
}

// The crawl delays of the product's groups: in order, in range, each inside
// a group.
void check_crawl_delays(const Policy& policy, const ProductView& view, std::string_view token) {
  const std::vector<std::size_t> mine = policy.CrawlDelaysFor(token);
  check(view.supported || mine.empty(), "an unsupported token has no crawl delay");
  for (std::size_t i = 0; i < mine.size(); ++i) {
    check(mine[i] < policy.crawl_delays().size(), "crawl delay position in range");
    check(i == 0 || mine[i - 1] < mine[i], "crawl delay positions in order");
    check(policy.crawl_delays()[mine[i]].agents.size() > 0, "a selected crawl delay has a group");
  }
}

// A target made from a line of the body: its value when it has a colon,
// with a "/" put in front when it lacks one, so rules and targets share
// bytes.
std::string target_from_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line.empty() || line.front() != '/' ? "/" + std::string(line) : std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() < 5) {
    const std::size_t nul = input.find('\0', start);
    if (nul == std::string_view::npos) {
      parts.push_back(input.substr(start));
      break;
    }
    parts.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  const std::string_view body = parts[0];

  const ParseResult parsed = Policy::Parse(body);
  check(parsed.policy.has_value() == (parsed.status == ParseStatus::parsed), "policy iff parsed");
  const std::vector<std::size_t> starts = line_starts(body);
  for (const Diagnostic& d : parsed.diagnostics) check_span(body, starts, d.span);
  // The policy's one pass against the IR and what is made from it apart.
  const detail::ParseToIrResult ir = detail::parse_to_ir(body);
  check(ir.status == parsed.status && ir.ir.has_value() == parsed.policy.has_value(),
        "the IR stops where the policy does");
  check(same_diagnostics(parsed.diagnostics, detail::make_diagnostics(ir.seeds)),
        "the pass makes the diagnostics of the seeds");
  if (parsed.status == ParseStatus::parsed) {
    for (const Diagnostic& d : parsed.diagnostics)
      check(!is_limit(d.code), "no limit seed when parsed");
  } else {
    check(!parsed.diagnostics.empty() &&
              parsed.diagnostics.back().code == limit_code(parsed.status),
          "the limit's diagnostic comes last");
    for (std::size_t i = 0; i + 1 < parsed.diagnostics.size(); ++i) {
      check(!is_limit(parsed.diagnostics[i].code), "one limit diagnostic");
    }
    if (parsed.status == ParseStatus::line_length_limit_exceeded) {
      // The line scan stops at the same line, at the same byte.
      const detail::LineScanResult scan = detail::scan_physical_lines(body);
      const SourceSpan& at = parsed.diagnostics.back().span;
      check(scan.status == detail::LineScanStatus::line_length_limit_exceeded &&
                scan.stop_line == at.line && scan.stop_column == at.column &&
                scan.stop_offset == at.offset && scan.lines.size() + 1 == at.line,
            "the line scan stops where the parse does");
    }
    return 0;
  }

  const Policy& policy = *parsed.policy;
  for (const SitemapEntry& s : policy.sitemaps()) check(!s.url.empty(), "sitemaps are not empty");
  for (const CrawlDelayEntry& c : policy.crawl_delays()) {
    check(c.seconds.has_value() == (c.status == CrawlDelayValueStatus::valid), "seconds iff valid");
  }
  check_metadata(policy, *ir.ir);

  const detail::LineScanResult scan = detail::scan_physical_lines(body);
  check(scan.lines.size() == ir.ir->records.size(), "one record per scanned line");
  for (std::size_t i = 0; i < scan.lines.size() && i < ir.ir->records.size(); ++i) {
    check(same_record(ir.ir->records[i], detail::classify_directive(scan.lines[i])),
          "the one-pass parse classifies lines as classify_directive");
  }

  static const char* const tokens[] = {"bingbot", "adidxbot", "BingBot", "ADIDXBOT", "otherbot"};
  const std::uint8_t flags = data[0];
  std::string_view token = tokens[flags % 5];
  if (parts.size() > 1 && (flags & 0x80)) token = parts[1];

  const ProductView view(policy, *ir.ir, token);
  check_crawl_delays(policy, view, token);

  std::vector<std::string> targets;
  for (std::size_t i = 2; i < parts.size(); ++i) targets.emplace_back(parts[i]);
  if (targets.empty()) {
    // Targets from the body's first lines, so plain seeds get rules matched,
    // and from lines the input's bytes pick anywhere in the body.
    const std::vector<std::string_view> lines = split_lines(body);
    for (std::size_t i = 0; i < 2 && i < lines.size(); ++i)
      targets.push_back(target_from_line(lines[i]));
    Picker pick(body);
    for (int i = 0; i < 2 && !lines.empty(); ++i)
      targets.push_back(target_from_line(lines[pick.Next(lines.size())]));
    if (targets.empty()) targets.emplace_back("/");
  }
  // A target past the length limit, made from one of the others, is
  // refused before any matching.
  if (flags & 1) {
    std::string& t = targets[(flags >> 1) % targets.size()];
    if (!t.empty()) t.resize(max_request_target_bytes + 1, t.back());
  }
  for (const std::string& target : targets) {
    check_evaluation(policy, *ir.ir, view, token, target);
    check_prepared(policy, view, token, target, static_cast<std::uint64_t>(flags >> 1) * 3);
  }
  return 0;
}
