// checked_batch_: (body, crawler, request target) rows evaluated under the
// Yandex reading, each distinct body parsed once.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "entry.h"
#include "r_strings.h"
#include "yandex/yandex.h"

namespace {

namespace yx = rulewardyandex;

struct BodyRecord {
  yx::ParseResult parsed;
  int input_bytes;  // NA when R's integer cannot hold the length
  bool truncated;   // the engine reads every body whole
};

// The fixed words of the result, made once per call and kept alive by the
// vector that holds them.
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
    "evaluated",   "invalid_request_target",   "unsupported_crawler", "rule_allow",
    "rule_disallow", "effective_empty_disallow", "default_allow",       "allow",
    "disallow",    "none",                      "unknown"};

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

}  // namespace

cpp11::r_vector<SEXP> ruleward_checked_batch_(cpp11::r_vector<SEXP> bodies,
                                              cpp11::r_vector<int> body_index,
                                              cpp11::r_vector<cpp11::r_string> crawlers,
                                              cpp11::r_vector<SEXP> targets) {
  using namespace cpp11::literals;
  const R_xlen_t n = body_index.size();
  if (crawlers.size() != n || targets.size() != n) {
    cpp11::stop("crawlers and targets must have one element per row");
  }

  // Every body is parsed once, in list order, before any row is read.
  const R_xlen_t n_bodies = bodies.size();
  std::vector<BodyRecord> records;
  records.reserve(static_cast<std::size_t>(n_bodies));
  for (R_xlen_t b = 0; b < n_bodies; ++b) {
    SEXP body = bodies[b];
    if (TYPEOF(body) != RAWSXP) cpp11::stop("expected a raw vector");
    const std::string_view bytes = ruleward::raw_bytes(body);
    records.push_back(BodyRecord{yx::Policy::Parse(bytes), ruleward::r_count(bytes.size()), false});
  }

  cpp11::writable::strings words(static_cast<R_xlen_t>(kWordCount));
  for (int w = 0; w < kWordCount; ++w) {
    SET_STRING_ELT(words.data(), w, ruleward::utf8_char(kWordText[w]));
  }
  SEXP const word_vec = words.data();
  auto word = [word_vec](Word w) { return STRING_ELT(word_vec, w); };

  cpp11::writable::strings status_col(n);
  cpp11::writable::logicals decision_col(n);
  cpp11::writable::strings source_col(n);
  cpp11::writable::integers line_col(n);
  cpp11::writable::strings type_col(n);
  cpp11::writable::strings value_col(n);
  cpp11::writable::list value_raw_col(n);
  cpp11::writable::integers input_bytes_col(n);
  cpp11::writable::logicals truncated_col(n);
  cpp11::writable::list target_raw_col(n);

  SEXP const status_s = status_col.data();
  SEXP const source_s = source_col.data();
  SEXP const type_s = type_col.data();
  SEXP const value_s = value_col.data();
  SEXP const value_raw_s = value_raw_col.data();
  SEXP const target_raw_s = target_raw_col.data();
  int* const decision = LOGICAL(decision_col.data());
  int* const line = INTEGER(line_col.data());
  int* const input_bytes = INTEGER(input_bytes_col.data());
  int* const truncated = LOGICAL(truncated_col.data());
  SEXP const crawler_s = crawlers.data();
  SEXP const target_list = targets.data();

  ruleward::Utf8Translation crawler_names;
  for (R_xlen_t i = 0; i < n; ++i) {
    const int k = body_index[i];
    if (k == NA_INTEGER || k < 1 || static_cast<R_xlen_t>(k) > n_bodies) {
      cpp11::stop("body index out of range");
    }
    const BodyRecord& record = records[static_cast<std::size_t>(k - 1)];
    const std::string_view crawler = crawler_names.of(STRING_ELT(crawler_s, i));
    SEXP target_sexp = VECTOR_ELT(target_list, i);
    if (TYPEOF(target_sexp) != RAWSXP) cpp11::stop("expected a raw vector");
    const std::string_view target = ruleward::raw_bytes(target_sexp);

    input_bytes[i] = record.input_bytes;
    truncated[i] = record.truncated ? TRUE : FALSE;
    SET_VECTOR_ELT(target_raw_s, i, ruleward::raw_vector(target));

    const yx::CheckedEvaluation checked = record.parsed.policy.EvaluateChecked(crawler, target);
    SET_STRING_ELT(status_s, i, word(StatusWord(checked.status)));
    if (!checked.evaluation) {
      decision[i] = NA_LOGICAL;
      SET_STRING_ELT(source_s, i, NA_STRING);
      line[i] = NA_INTEGER;
      SET_STRING_ELT(type_s, i, word(kUnknown));
      SET_STRING_ELT(value_s, i, NA_STRING);
      continue;
    }
    const yx::AccessEvaluation& e = *checked.evaluation;
    decision[i] = e.decision == yx::AccessDecision::allow ? TRUE : FALSE;
    SET_STRING_ELT(source_s, i, word(SourceWord(e.source)));
    if (!e.matched) {
      line[i] = NA_INTEGER;
      SET_STRING_ELT(type_s, i, word(kNone));
      SET_STRING_ELT(value_s, i, NA_STRING);
      continue;
    }
    const yx::MatchedRule& m = *e.matched;
    line[i] = ruleward::r_count(m.line_number);
    SET_STRING_ELT(type_s, i, word(m.kind == yx::AccessRuleKind::allow ? kAllow : kDisallow));
    SET_STRING_ELT(value_s, i, ruleward::text_or_na(m.pattern));
    SET_VECTOR_ELT(value_raw_s, i, ruleward::raw_vector(m.pattern));
  }

  cpp11::writable::integers n_parse_calls(1);
  n_parse_calls[0] = static_cast<int>(records.size());
  return cpp11::writable::list({
      "native_evaluation_status"_nm = status_col,
      "url_decision"_nm = decision_col,
      "decision_source"_nm = source_col,
      "matched_line"_nm = line_col,
      "matched_rule_type"_nm = type_col,
      "matched_rule_value"_nm = value_col,
      "matched_rule_value_raw"_nm = value_raw_col,
      "matcher_input_bytes"_nm = input_bytes_col,
      "matcher_body_truncated"_nm = truncated_col,
      "matcher_request_target_raw"_nm = target_raw_col,
      "n_parse_calls"_nm = n_parse_calls,
  });
}
