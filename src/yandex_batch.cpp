// The R face of the Yandex-compatible engine:
//   checked_batch_  (body, crawler, request target) rows, each distinct body
//                   parsed once and every row evaluated on its own;
//   yandex_rows_    the same rows answered through a policy prepared once per
//                   (body, crawler) pair, names and targets read byte-exact.
#include <optional>
#include <string_view>
#include <vector>

#include "batch_frame.h"
#include "entry.h"
#include "r_strings.h"
#include "yandex/yandex.h"

namespace {

namespace yx = rulewardyandex;
using ruleward::BatchFrame;
using ruleward::Words;

enum Word {
  kEvaluated,
  kInvalidRequestTarget,
  kUnsupportedCrawler,
  kRuleAllow,
  kRuleDisallow,
  kEffectiveEmptyDisallow,
  kDefaultAllow,
  kAllow,
  kDisallow,
  kNone,
  kUnknown,
  kWordCount
};

constexpr const char* kWordText[kWordCount] = {
    "evaluated",     "invalid_request_target",   "unsupported_crawler", "rule_allow",
    "rule_disallow", "effective_empty_disallow", "default_allow",       "allow",
    "disallow",      "none",                     "unknown"};

Word StatusWord(yx::EvaluationStatus status) {
  switch (status) {
    case yx::EvaluationStatus::evaluated: return kEvaluated;
    case yx::EvaluationStatus::invalid_request_target: return kInvalidRequestTarget;
    case yx::EvaluationStatus::unsupported_crawler: return kUnsupportedCrawler;
  }
  return kUnknown;
}

Word SourceWord(yx::DecisionSource source) {
  switch (source) {
    case yx::DecisionSource::rule_allow: return kRuleAllow;
    case yx::DecisionSource::rule_disallow: return kRuleDisallow;
    case yx::DecisionSource::effective_empty_disallow: return kEffectiveEmptyDisallow;
    case yx::DecisionSource::default_allow: return kDefaultAllow;
  }
  return kUnknown;
}

Word KindWord(yx::AccessRuleKind kind) { return kind == yx::AccessRuleKind::allow ? kAllow : kDisallow; }

}  // namespace

cpp11::r_vector<SEXP> ruleward_checked_batch_(cpp11::r_vector<SEXP> bodies,
                                              cpp11::r_vector<int> body_index,
                                              cpp11::r_vector<cpp11::r_string> crawlers,
                                              cpp11::r_vector<SEXP> targets) {
  BatchFrame<yx::ParseResult> frame(std::move(bodies), std::move(body_index), std::move(crawlers),
                                    std::move(targets),
                                    "crawlers and targets must have one element per row",
                                    [](std::string_view bytes) { return yx::Policy::Parse(bytes); });
  const Words word(kWordText);
  ruleward::Table& table = frame.table();
  SEXP const status = table.Add("native_evaluation_status", STRSXP);
  int* const decision = LOGICAL(table.Add("url_decision", LGLSXP));
  SEXP const source = table.Add("decision_source", STRSXP);
  int* const line = INTEGER(table.Add("matched_line", INTSXP));
  SEXP const type = table.Add("matched_rule_type", STRSXP);
  SEXP const value = table.Add("matched_rule_value", STRSXP);
  SEXP const value_raw = table.Add("matched_rule_value_raw", VECSXP);  // NULL until a rule decides

  for (R_xlen_t i = 0; i < frame.rows(); ++i) {
    const auto row = frame.Next(i);
    const yx::CheckedEvaluation checked = row.body.policy.EvaluateChecked(row.agent, row.target);
    SET_STRING_ELT(status, i, word[StatusWord(checked.status)]);
    decision[i] = NA_LOGICAL;
    SET_STRING_ELT(source, i, NA_STRING);
    line[i] = NA_INTEGER;
    SET_STRING_ELT(type, i, word[kUnknown]);
    SET_STRING_ELT(value, i, NA_STRING);
    if (!checked.evaluation) continue;

    const yx::AccessEvaluation& e = *checked.evaluation;
    decision[i] = e.decision == yx::AccessDecision::allow ? TRUE : FALSE;
    SET_STRING_ELT(source, i, word[SourceWord(e.source)]);
    if (!e.matched) {
      SET_STRING_ELT(type, i, word[kNone]);
      continue;
    }
    const yx::MatchedRule& m = *e.matched;
    line[i] = ruleward::r_count(m.line_number);
    SET_STRING_ELT(type, i, word[KindWord(m.kind)]);
    SET_STRING_ELT(value, i, ruleward::text_or_na(m.pattern));
    SET_VECTOR_ELT(value_raw, i, ruleward::raw_vector(m.pattern));
  }
  return frame.Finish();
}

cpp11::r_vector<SEXP> ruleward_yandex_rows_(cpp11::r_vector<SEXP> bodies,
                                            cpp11::r_vector<int> body_index,
                                            cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                            SEXP want_raw) {
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents), targets,
                               want_raw);
  const R_xlen_t n = in.rows();
  const Words word(kWordText);
  ruleward::Table table(n);
  ruleward::RowsColumns out(table, in);
  out.AddRawColumns();

  // Each body is parsed the first time a row names it, and each (body,
  // crawler) pair prepared the first time a row asks it.
  std::vector<std::optional<yx::Policy>> policies(in.body_count());
  using Entry = ruleward::PreparedEntry<yx::CrawlerPolicy>;
  ruleward::EntryCache<Entry> cache;
  auto prepare = [&](std::size_t k, SEXP agent) {
    if (!policies[k]) policies[k].emplace(yx::Policy::Parse(in.Body(k)).policy);
    yx::CrawlerPolicy p = policies[k]->ForCrawler(ruleward::CharBytes(agent));
    const std::size_t rules = p.rule_count();
    return Entry(std::move(p), rules);
  };

  for (R_xlen_t i = 0; i < n; ++i) {
    ruleward::CheckInterrupt(i);
    Entry& entry = cache.Get(in.BodyOf(i), in.AgentOf(i), prepare);
    const yx::CheckedDecision d = entry.prepared.Decide(in.TargetOf(i));
    if (d.status != yx::EvaluationStatus::evaluated) {
      out.Unevaluated(i, word[StatusWord(d.status)], word[kUnknown]);
      continue;
    }
    out.Evaluated(i, word[kEvaluated], d.decision == yx::AccessDecision::allow,
                  word[SourceWord(d.source)], word[kNone]);
    if (d.rule == yx::CheckedDecision::kNoRule) continue;
    out.Rule(i, d.line_number, entry.Text(d.rule, d.pattern), word[KindWord(d.kind)],
             [&] { return entry.Raw(d.rule, d.pattern); });
  }
  return table.Finish();
}
