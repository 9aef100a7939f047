// The R face of the Bing-compatible engine:
//   bing_eval_batch_     (body, product token, request target) rows, each
//                        distinct body parsed once and every row evaluated
//                        on its own;
//   bing_rows_           the same rows answered through a policy prepared
//                        once per (body, token) pair, tokens and targets
//                        read byte-exact;
//   bing_contract_info_  the engine's contract information.
#include <optional>
#include <string_view>
#include <vector>

#include "batch_frame.h"
#include "bing/bing.h"
#include "entry.h"
#include "r_strings.h"

namespace {

namespace bg = rulewardbing;
using ruleward::BatchFrame;
using ruleward::Words;

enum Word {
  kParsed,
  kBodyLimit,
  kLineLimit,
  kRecordLimit,
  kRuleLimit,
  kEvaluated,
  kInvalidTarget,
  kUnsupported,
  kTargetLimit,
  kWorkLimit,
  kRule,
  kDefaultAllow,
  kAllow,
  kDisallow,
  kNone,
  kUnknown,
  kWordCount
};

constexpr const char* kWordText[kWordCount] = {
    "parsed",
    "body_limit_exceeded",
    "line_length_limit_exceeded",
    "record_limit_exceeded",
    "rule_limit_exceeded",
    "evaluated",
    "invalid_request_target",
    "unsupported_profile",
    "request_target_limit_exceeded",
    "work_limit_exceeded",
    "rule",
    "default_allow",
    "allow",
    "disallow",
    "none",
    "unknown"};

Word ParseWord(bg::ParseStatus s) {
  switch (s) {
    case bg::ParseStatus::body_limit_exceeded: return kBodyLimit;
    case bg::ParseStatus::line_length_limit_exceeded: return kLineLimit;
    case bg::ParseStatus::record_limit_exceeded: return kRecordLimit;
    case bg::ParseStatus::rule_limit_exceeded: return kRuleLimit;
    default: return kParsed;
  }
}

Word EvaluationWord(bg::EvaluationStatus s) {
  switch (s) {
    case bg::EvaluationStatus::invalid_request_target: return kInvalidTarget;
    case bg::EvaluationStatus::unsupported_profile: return kUnsupported;
    case bg::EvaluationStatus::request_target_limit_exceeded: return kTargetLimit;
    case bg::EvaluationStatus::work_limit_exceeded: return kWorkLimit;
    default: return kEvaluated;
  }
}

Word SourceWord(bg::DecisionSource s) { return s == bg::DecisionSource::rule ? kRule : kDefaultAllow; }

Word TypeWord(bg::RuleType t) { return t == bg::RuleType::allow ? kAllow : kDisallow; }

}  // namespace

cpp11::r_vector<SEXP> ruleward_bing_eval_batch_(cpp11::r_vector<SEXP> bodies,
                                                cpp11::r_vector<int> body_index,
                                                cpp11::r_vector<cpp11::r_string> product_tokens,
                                                cpp11::r_vector<SEXP> targets) {
  BatchFrame<bg::ParseResult> frame(
      std::move(bodies), std::move(body_index), std::move(product_tokens), std::move(targets),
      "product tokens and targets must have one element per row",
      [](std::string_view bytes) { return bg::Policy::Parse(bytes); });
  const Words word(kWordText);
  ruleward::Table& table = frame.table();
  SEXP const parse_status = table.Add("native_parse_status", STRSXP);
  SEXP const evaluation_status = table.Add("native_evaluation_status", STRSXP);
  int* const decision = LOGICAL(table.Add("url_decision", LGLSXP));
  SEXP const source = table.Add("decision_source", STRSXP);
  int* const line = INTEGER(table.Add("matched_line", INTSXP));
  SEXP const type = table.Add("matched_rule_type", STRSXP);
  SEXP const value = table.Add("matched_rule_value", STRSXP);
  SEXP const value_raw = table.Add("matched_rule_value_raw", VECSXP);  // NULL until a rule wins

  for (R_xlen_t i = 0; i < frame.rows(); ++i) {
    const auto row = frame.Next(i);
    SET_STRING_ELT(parse_status, i, word[ParseWord(row.body.status)]);
    // Until a decision says otherwise, the row is undecided.
    SET_STRING_ELT(evaluation_status, i, NA_STRING);
    decision[i] = NA_LOGICAL;
    SET_STRING_ELT(source, i, NA_STRING);
    line[i] = NA_INTEGER;
    SET_STRING_ELT(type, i, word[kUnknown]);
    SET_STRING_ELT(value, i, NA_STRING);
    if (!row.body.policy) continue;

    const bg::Evaluation e = row.body.policy->Evaluate(row.agent, row.target);
    SET_STRING_ELT(evaluation_status, i, word[EvaluationWord(e.status)]);
    if (e.status != bg::EvaluationStatus::evaluated || !e.decision) continue;

    const bg::Decision& d = *e.decision;
    decision[i] = d.verdict == bg::Verdict::allowed ? TRUE : FALSE;
    SET_STRING_ELT(source, i, word[SourceWord(d.source)]);
    if (!d.matched_rule) {
      SET_STRING_ELT(type, i, word[kNone]);
      continue;
    }
    const bg::RuleMatch& m = *d.matched_rule;
    // Rule lines of a parsed body stay far below INT_MAX (the body limit).
    line[i] = static_cast<int>(m.line);
    SET_STRING_ELT(type, i, word[TypeWord(m.type)]);
    SET_STRING_ELT(value, i, ruleward::text_or_na(m.value));
    SET_VECTOR_ELT(value_raw, i, ruleward::raw_vector(m.value));
  }
  return frame.Finish();
}

cpp11::r_vector<SEXP> ruleward_bing_rows_(cpp11::r_vector<SEXP> bodies,
                                          cpp11::r_vector<int> body_index,
                                          cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                          SEXP want_raw) {
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents), targets,
                               want_raw);
  const R_xlen_t n = in.rows();
  const Words word(kWordText);
  ruleward::Table table(n);
  ruleward::RowsColumns out(table, in);
  SEXP const parse_status = table.Add("parse_status", STRSXP);
  out.AddRawColumns();

  // Each body is parsed the first time a row names it, and each (body,
  // token) pair prepared the first time a row asks it. A body over a parse
  // limit has no policy: its rows carry the limit as their status.
  struct Parsed {
    bg::ParseStatus status;
    std::optional<bg::Policy> policy;
  };
  std::vector<std::optional<Parsed>> parsed(in.body_count());
  struct Prepared {
    bg::ParseStatus status;
    std::optional<bg::ProductPolicy> product;
  };
  using Entry = ruleward::PreparedEntry<Prepared>;
  ruleward::EntryCache<Entry> cache;
  auto prepare = [&](std::size_t k, SEXP agent) {
    if (!parsed[k]) {
      bg::ParseResult r = bg::Policy::Parse(in.Body(k));
      parsed[k].emplace(Parsed{r.status, std::move(r.policy)});
    }
    Prepared p{parsed[k]->status, std::nullopt};
    if (parsed[k]->policy) p.product.emplace(parsed[k]->policy->ForProduct(ruleward::CharBytes(agent)));
    const std::size_t rules = p.product ? p.product->rule_count() : 0;
    return Entry(std::move(p), rules);
  };

  for (R_xlen_t i = 0; i < n; ++i) {
    ruleward::CheckInterrupt(i);
    Entry& entry = cache.Get(in.BodyOf(i), in.AgentOf(i), prepare);
    SET_STRING_ELT(parse_status, i, word[ParseWord(entry.prepared.status)]);
    if (!entry.prepared.product) {
      out.Unevaluated(i, word[ParseWord(entry.prepared.status)], word[kUnknown]);
      continue;
    }
    const bg::DecisionView d = entry.prepared.product->Decide(in.TargetOf(i));
    if (d.status != bg::EvaluationStatus::evaluated) {
      out.Unevaluated(i, word[EvaluationWord(d.status)], word[kUnknown]);
      continue;
    }
    out.Evaluated(i, word[kEvaluated], d.verdict == bg::Verdict::allowed, word[SourceWord(d.source)],
                  word[kNone]);
    if (d.rule == bg::DecisionView::no_rule) continue;
    out.Rule(i, d.line, entry.Text(d.rule, d.value), word[TypeWord(d.type)],
             [&] { return entry.Raw(d.rule, d.value); });
  }
  return table.Finish();
}

cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_contract_info_() {
  const bg::ContractInfo& info = bg::contract_info();
  // Each value a protected character vector of one UTF-8 string; the
  // temporaries live until the vector below has copied them.
  const auto value = [](std::string_view text) {
    cpp11::sexp out = ruleward::Allocate(STRSXP, 1);
    SET_STRING_ELT(out, 0, ruleward::utf8_char(text));
    return out;
  };
  return cpp11::writable::r_vector<cpp11::r_string>({
      cpp11::named_arg("library_version") = static_cast<SEXP>(value(info.library_version)),
      cpp11::named_arg("contract_id") = static_cast<SEXP>(value(info.contract_id)),
      cpp11::named_arg("contract_revision") = static_cast<SEXP>(value(info.contract_revision)),
      cpp11::named_arg("parser_revision") = static_cast<SEXP>(value(info.parser_revision)),
      cpp11::named_arg("bingbot_profile_revision") =
          static_cast<SEXP>(value(info.bingbot_profile_revision)),
      cpp11::named_arg("adidxbot_profile_revision") =
          static_cast<SEXP>(value(info.adidxbot_profile_revision)),
      cpp11::named_arg("release_manifest_sha256") =
          static_cast<SEXP>(value(info.release_manifest_sha256)),
  });
}
