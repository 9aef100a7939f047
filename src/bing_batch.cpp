// Bing batch evaluation and contract information: the R face of the
// Bing-compatible engine. Only Policy::Parse, Policy::Evaluate and
// contract_info() are used.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bing/bing.h"
#include "entry.h"
#include "r_strings.h"

namespace {

using rulewardbing::EvaluationStatus;
using rulewardbing::ParseResult;
using rulewardbing::ParseStatus;
using rulewardbing::Policy;

constexpr const char* column_names[] = {
    "native_parse_status",   "native_evaluation_status", "url_decision",
    "decision_source",       "matched_line",             "matched_rule_type",
    "matched_rule_value",    "matched_rule_value_raw",   "matcher_input_bytes",
    "matcher_body_truncated", "matcher_request_target_raw", "n_parse_calls"};
constexpr int n_columns = 11;

// Every fixed word of the result, made once per call and kept protected in
// one character vector; rows only point at its elements.
enum Word {
  w_parsed, w_body_limit, w_line_limit, w_record_limit, w_rule_limit,
  w_evaluated, w_invalid_target, w_unsupported, w_target_limit, w_work_limit,
  w_rule, w_default_allow,
  w_allow, w_disallow, w_none, w_unknown,
  n_words
};
constexpr const char* words[n_words] = {
    "parsed", "body_limit_exceeded", "line_length_limit_exceeded", "record_limit_exceeded",
    "rule_limit_exceeded",
    "evaluated", "invalid_request_target", "unsupported_profile", "request_target_limit_exceeded",
    "work_limit_exceeded",
    "rule", "default_allow",
    "allow", "disallow", "none", "unknown"};

Word parse_word(ParseStatus s) {
  switch (s) {
    case ParseStatus::body_limit_exceeded: return w_body_limit;
    case ParseStatus::line_length_limit_exceeded: return w_line_limit;
    case ParseStatus::record_limit_exceeded: return w_record_limit;
    case ParseStatus::rule_limit_exceeded: return w_rule_limit;
    default: return w_parsed;
  }
}

Word evaluation_word(EvaluationStatus s) {
  switch (s) {
    case EvaluationStatus::invalid_request_target: return w_invalid_target;
    case EvaluationStatus::unsupported_profile: return w_unsupported;
    case EvaluationStatus::request_target_limit_exceeded: return w_target_limit;
    case EvaluationStatus::work_limit_exceeded: return w_work_limit;
    default: return w_evaluated;
  }
}

// A fresh R vector kept protected for the call.
cpp11::sexp allocate(SEXPTYPE type, R_xlen_t n) { return cpp11::safe[Rf_allocVector](type, n); }

struct ParsedBody {
  ParseResult result;
  int input_bytes;  // NA_INTEGER when R's integer cannot hold the length
};

}  // namespace

cpp11::r_vector<SEXP> ruleward_bing_eval_batch_(cpp11::r_vector<SEXP> bodies,
                                                cpp11::r_vector<int> body_index,
                                                cpp11::r_vector<cpp11::r_string> product_tokens,
                                                cpp11::r_vector<SEXP> targets) {
  const R_xlen_t n = body_index.size();
  if (product_tokens.size() != n || targets.size() != n) {
    cpp11::stop("product tokens and targets must have one element per row");
  }

  // Every body once, before any row. Parse copies the bytes, so a view of the
  // raw vector (protected by the argument list) is all it needs.
  const R_xlen_t n_bodies = bodies.size();
  std::vector<ParsedBody> parsed;
  parsed.reserve(static_cast<std::size_t>(n_bodies));
  for (R_xlen_t k = 0; k < n_bodies; ++k) {
    SEXP body = bodies[k];
    if (TYPEOF(body) != RAWSXP) cpp11::stop("expected a raw vector");
    const std::string_view bytes = ruleward::raw_bytes(body);
    parsed.push_back(ParsedBody{Policy::Parse(bytes), ruleward::r_count(bytes.size())});
  }

  cpp11::sexp fixed = allocate(STRSXP, n_words);
  for (int w = 0; w < n_words; ++w) SET_STRING_ELT(fixed, w, ruleward::utf8_char(words[w]));
  const auto word = [&](Word w) { return STRING_ELT(fixed, w); };

  cpp11::sexp parse_status = allocate(STRSXP, n);
  cpp11::sexp evaluation_status = allocate(STRSXP, n);
  cpp11::sexp url_decision = allocate(LGLSXP, n);
  cpp11::sexp decision_source = allocate(STRSXP, n);
  cpp11::sexp matched_line = allocate(INTSXP, n);
  cpp11::sexp matched_rule_type = allocate(STRSXP, n);
  cpp11::sexp matched_rule_value = allocate(STRSXP, n);
  cpp11::sexp matched_rule_value_raw = allocate(VECSXP, n);  // NULL until a rule wins
  cpp11::sexp input_bytes = allocate(INTSXP, n);
  cpp11::sexp body_truncated = allocate(LGLSXP, n);
  cpp11::sexp target_raw = allocate(VECSXP, n);
  int* decision_p = LOGICAL(url_decision);
  int* line_p = INTEGER(matched_line);
  int* bytes_p = INTEGER(input_bytes);
  int* truncated_p = LOGICAL(body_truncated);

  ruleward::Utf8Translation token_names;

  for (R_xlen_t i = 0; i < n; ++i) {
    const int k = body_index[i];
    if (k == NA_INTEGER || k < 1 || k > n_bodies) cpp11::stop("body index out of range");
    const ParsedBody& body = parsed[static_cast<std::size_t>(k - 1)];

    const std::string_view token = token_names.of(STRING_ELT(product_tokens, i));

    SEXP target = targets[i];
    if (TYPEOF(target) != RAWSXP) cpp11::stop("expected a raw vector");
    const std::string_view target_bytes = ruleward::raw_bytes(target);

    bytes_p[i] = body.input_bytes;
    truncated_p[i] = FALSE;
    SET_VECTOR_ELT(target_raw, i, ruleward::raw_vector(target_bytes));
    SET_STRING_ELT(parse_status, i, word(parse_word(body.result.status)));

    // Until a decision says otherwise, the row is undecided.
    SET_STRING_ELT(evaluation_status, i, NA_STRING);
    decision_p[i] = NA_LOGICAL;
    SET_STRING_ELT(decision_source, i, NA_STRING);
    line_p[i] = NA_INTEGER;
    SET_STRING_ELT(matched_rule_type, i, word(w_unknown));
    SET_STRING_ELT(matched_rule_value, i, NA_STRING);
    if (!body.result.policy) continue;

    const rulewardbing::Evaluation e = body.result.policy->Evaluate(token, target_bytes);
    SET_STRING_ELT(evaluation_status, i, word(evaluation_word(e.status)));
    if (e.status != EvaluationStatus::evaluated || !e.decision) continue;

    const rulewardbing::Decision& d = *e.decision;
    decision_p[i] = d.verdict == rulewardbing::Verdict::allowed ? TRUE : FALSE;
    SET_STRING_ELT(decision_source, i,
                   word(d.source == rulewardbing::DecisionSource::rule ? w_rule : w_default_allow));
    if (!d.matched_rule) {
      SET_STRING_ELT(matched_rule_type, i, word(w_none));
      continue;
    }
    const rulewardbing::RuleMatch& m = *d.matched_rule;
    // Rule lines of a parsed body stay far below INT_MAX (the body limit).
    line_p[i] = static_cast<int>(m.line);
    SET_STRING_ELT(matched_rule_type, i, word(m.type == rulewardbing::RuleType::allow ? w_allow : w_disallow));
    SET_STRING_ELT(matched_rule_value, i, ruleward::text_or_na(m.value));
    SET_VECTOR_ELT(matched_rule_value_raw, i, ruleward::raw_vector(m.value));
  }

  cpp11::sexp n_parse_calls = allocate(INTSXP, 1);
  INTEGER(n_parse_calls)[0] = static_cast<int>(n_bodies);

  const SEXP columns[] = {parse_status,      evaluation_status,      url_decision, decision_source,
                          matched_line,      matched_rule_type,      matched_rule_value,
                          matched_rule_value_raw, input_bytes,       body_truncated,
                          target_raw,        n_parse_calls};
  cpp11::sexp out = allocate(VECSXP, n_columns + 1);
  cpp11::sexp names = allocate(STRSXP, n_columns + 1);
  for (int c = 0; c <= n_columns; ++c) {
    SET_VECTOR_ELT(out, c, columns[c]);
    SET_STRING_ELT(names, c, ruleward::utf8_char(column_names[c]));
  }
  cpp11::safe[Rf_setAttrib](out, R_NamesSymbol, names);
  return cpp11::r_vector<SEXP>(static_cast<SEXP>(out));
}

cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_contract_info_() {
  const rulewardbing::ContractInfo& info = rulewardbing::contract_info();
  // Each value a protected character vector of one UTF-8 string; the
  // temporaries live until the list below has copied them.
  const auto value = [](std::string_view text) {
    cpp11::sexp out = allocate(STRSXP, 1);
    SET_STRING_ELT(out, 0, ruleward::utf8_char(text));
    return out;
  };
  return cpp11::writable::r_vector<cpp11::r_string>({
      cpp11::named_arg("library_version") = static_cast<SEXP>(value(info.library_version)),
      cpp11::named_arg("contract_id") = static_cast<SEXP>(value(info.contract_id)),
      cpp11::named_arg("contract_revision") = static_cast<SEXP>(value(info.contract_revision)),
      cpp11::named_arg("parser_revision") = static_cast<SEXP>(value(info.parser_revision)),
      cpp11::named_arg("bingbot_profile_revision") = static_cast<SEXP>(value(info.bingbot_profile_revision)),
      cpp11::named_arg("adidxbot_profile_revision") = static_cast<SEXP>(value(info.adidxbot_profile_revision)),
      cpp11::named_arg("release_manifest_sha256") = static_cast<SEXP>(value(info.release_manifest_sha256)),
  });
}
