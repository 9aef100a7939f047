// The R face of the Bing-compatible engine:
//   bing_eval_batch_     (body, product token, request target) rows, each
//                        distinct body parsed once and every row evaluated
//                        on its own;
//   bing_rows_           the same rows answered through a policy prepared
//                        once per (body, token) pair, tokens and targets
//                        read byte-exact;
//   bing_few_rows_       the same for rows that ask each pair a few targets
//                        (a survey's), prepared without the index that
//                        pays for itself only over many targets;
//   bing_explain_        one request explained: the groups that applied,
//                        the rules that matched, the decision and why;
//   bing_info_           what a body holds besides its rules: sitemaps,
//                        crawl delays (and which apply to a product),
//                        diagnostics;
//   bing_prepare_        a body parsed once and kept, so that rows,
//                        explanations and information about it need no
//                        parse of their own (bing_prepared_explain_,
//                        bing_prepared_info_, and the `policies` of
//                        bing_rows_);
//   bing_contract_info_  the engine's contract information.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_frame.h"
#include "bing/bing.h"
#include "entry.h"
#include "explanations.h"
#include "prepared_body.h"
#include "one_row.h"
#include "r_strings.h"

namespace {

namespace bg = rulewardbing;
using ruleward::BatchFrame;
using ruleward::Words;

// The numbers serve as positions in `kWordText`, so a new word goes at the same place in both
// lists and before `kWordCount`, which gives the length.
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
  kUnsupportedCrawler,
  kWordCount
};

// The texts stand in the order of `Word`. The fixed bound makes the compiler reject a surplus
// text, but a forgotten one would leave a null pointer at the end and shift the words after the
// gap.
constexpr const char* kWordText[kWordCount] = {"parsed",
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
                                               "unknown",
                                               "unsupported_crawler"};

// The four limits have words of their own, and whatever else the parser reports reads as "parsed".
// A new failing status therefore needs a case here, or its rows would claim a successful parse.
Word ParseWord(bg::ParseStatus s) {
  switch (s) {
    case bg::ParseStatus::body_limit_exceeded: return kBodyLimit;
    case bg::ParseStatus::line_length_limit_exceeded: return kLineLimit;
    case bg::ParseStatus::record_limit_exceeded: return kRecordLimit;
    case bg::ParseStatus::rule_limit_exceeded: return kRuleLimit;
    default: return kParsed;
  }
}

// As with `ParseWord`, a status without a case falls through to the good outcome, "evaluated", so
// a new failure must be added here as well.
Word EvaluationWord(bg::EvaluationStatus s) {
  switch (s) {
    case bg::EvaluationStatus::invalid_request_target: return kInvalidTarget;
    case bg::EvaluationStatus::unsupported_profile: return kUnsupported;
    case bg::EvaluationStatus::request_target_limit_exceeded: return kTargetLimit;
    case bg::EvaluationStatus::work_limit_exceeded: return kWorkLimit;
    default: return kEvaluated;
  }
}

// The switch has no default, which lets a compiler warn about a reason left out. A value outside
// the enumeration drops through to "unknown". `ruleward_bing_explain_rows_` builds its table of
// reasons by calling this with the numbers 0 to 7.
const char* ReasonWord(bg::ExplainReason reason) {
  switch (reason) {
    case bg::ExplainReason::longest_match: return "longest_match";
    case bg::ExplainReason::allow_wins_tie: return "allow_wins_tie";
    case bg::ExplainReason::no_matching_rule: return "no_matching_rule";
    case bg::ExplainReason::no_group: return "no_group";
    case bg::ExplainReason::unsupported_profile: return "unsupported_profile";
    case bg::ExplainReason::invalid_request_target: return "invalid_request_target";
    case bg::ExplainReason::request_target_limit_exceeded: return "request_target_limit_exceeded";
    case bg::ExplainReason::work_limit_exceeded: return "work_limit_exceeded";
  }
  return "unknown";
}

// The diagnostic codes by their numbers.
constexpr const char* kCodeWord[] = {
    "unrecognized_field",   "missing_separator",          "empty_field_name",
    "non_ascii_field_name", "empty_user_agent",           "detached_access_rule",
    "empty_access_path",    "access_path_without_slash",  "empty_sitemap",
    "empty_crawl_delay",    "invalid_crawl_delay",        "crawl_delay_out_of_range",
    "body_limit_exceeded",  "line_length_limit_exceeded", "record_limit_exceeded",
    "rule_limit_exceeded"};

// Read by the numeric value of a delay's status, so the order here has to follow that enumeration:
// status 0 reads "valid", status 3 "out_of_range".
constexpr const char* kDelayStatusWord[] = {"valid", "empty", "invalid", "out_of_range"};

Word SourceWord(bg::DecisionSource s) {
  return s == bg::DecisionSource::rule ? kRule : kDefaultAllow;
}

Word TypeWord(bg::RuleType t) { return t == bg::RuleType::allow ? kAllow : kDisallow; }

// A body parsed once, with its own copy of the bytes the lines are cut from.
struct PreparedBody {
  // Members are initialised in the order they are declared, so `bytes` must stay above `parsed`:
  // the parse then reads the copy held here and not the caller's `body`, which may be gone while
  // the prepared body lives on.
  explicit PreparedBody(std::string_view body) : bytes(body), parsed(bg::Policy::Parse(bytes)) {}
  std::string bytes;
  bg::ParseResult parsed;
};

// The one handle through which prepared bodies are wrapped for R, unwrapped again and looked up in
// a `policies` list, so these uses agree on the tag and on the wording of what is expected.
const ruleward::PreparedPointer<PreparedBody> kPrepared("ruleward_bing_prepared",
                                                        "a prepared Bing body");

// Declared ahead because the exported functions call it before its definition further down. The
// default for `few_targets` stands here alone, as C++ does not allow it to be repeated at the
// definition.
cpp11::r_vector<SEXP> RowsTable(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
                                cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                SEXP want_raw, SEXP policies, bool few_targets = false);
cpp11::r_vector<SEXP> ExplainTable(const bg::ParseResult& parsed, std::string_view body_bytes,
                                   SEXP agent, SEXP target);
cpp11::r_vector<SEXP> InfoTable(const bg::ParseResult& parsed,
                                cpp11::r_vector<cpp11::r_string> agent);

// A row that was not evaluated speaks the package's word for a name the
// reading does not read.
Word RowStatusWord(bg::EvaluationStatus s) {
  // Used by the rows and by `BingOneRow`. The batch evaluation and the explanations go through
  // `EvaluationWord` directly and so say "unsupported_profile" for the same status.
  return s == bg::EvaluationStatus::unsupported_profile ? kUnsupportedCrawler : EvaluationWord(s);
}

// A body as the rows read it: parsed (or over a parse limit, without a
// policy), and prepared for one token.
struct Parsed {
  bg::ParseStatus status;
  std::optional<bg::Policy> policy;
};
struct Prepared {
  bg::ParseStatus status;
  std::optional<bg::ProductPolicy> product;
};

Parsed ParseBody(std::string_view body) {
  bg::ParseResult r = bg::Policy::Parse(body);
  // The policy is moved out and the rest of the parse result, its diagnostics included, is
  // dropped, since rows report nothing but the status and the decision.
  return Parsed{r.status, std::move(r.policy)};
}

Prepared PrepareFor(const Parsed& parsed, std::string_view token) {
  Prepared p{parsed.status, std::nullopt};
  // `product` is filled exactly when the body has a policy, so callers test `product` alone and
  // read `status` for the limit that was passed.
  if (parsed.policy) p.product.emplace(parsed.policy->ForProduct(token));
  return p;
}

// The same for rows that ask each (body, token) a few targets.
Prepared PrepareForFew(const Parsed& parsed, std::string_view token) {
  Prepared p{parsed.status, std::nullopt};
  // Differs from `PrepareFor` in this call only. The two keep the same signature because
  // `RowsTable` chooses between them with a conditional expression.
  if (parsed.policy) p.product.emplace(parsed.policy->ForFewTargets(token));
  return p;
}

}  // namespace

cpp11::r_vector<SEXP> ruleward_bing_eval_batch_(cpp11::r_vector<SEXP> bodies,
                                                cpp11::r_vector<int> body_index,
                                                cpp11::r_vector<cpp11::r_string> product_tokens,
                                                cpp11::r_vector<SEXP> targets) {
  // The frame takes over the four inputs, and the lambda is how it turns a body's bytes into a
  // parse result. The text is its complaint about columns of unequal length.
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

  // A row first gets the values of an undecided one, and each later step overwrites what it has
  // learned. The early `continue`s can then leave the row as it stands, with no column unset.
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
    // A body over a parse limit ends here: `native_parse_status` names the limit, while
    // `native_evaluation_status` stays NA because no evaluation took place.
    if (!row.body.policy) continue;

    const bg::Evaluation e = row.body.policy->Evaluate(row.agent, row.target);
    SET_STRING_ELT(evaluation_status, i, word[EvaluationWord(e.status)]);
    // The status is already written, so a row with a refused target shows, for example,
    // "invalid_request_target" next to an NA decision and the rule type "unknown".
    if (e.status != bg::EvaluationStatus::evaluated || !e.decision) continue;

    const bg::Decision& d = *e.decision;
    decision[i] = d.verdict == bg::Verdict::allowed ? TRUE : FALSE;
    SET_STRING_ELT(source, i, word[SourceWord(d.source)]);
    // A decision without a rule changes the type from "unknown" to "none": the engine did answer,
    // and no rule line stood behind the answer. Line and value remain NA.
    if (!d.matched_rule) {
      SET_STRING_ELT(type, i, word[kNone]);
      continue;
    }
    const bg::RuleMatch& m = *d.matched_rule;
    // Rule lines of a parsed body stay far below INT_MAX (the body limit).
    line[i] = static_cast<int>(m.line);
    SET_STRING_ELT(type, i, word[TypeWord(m.type)]);
    // The value goes out twice: as text, which may be NA, and as a raw vector of its bytes, so the
    // rule can be recovered even where the text column has none.
    SET_STRING_ELT(value, i, ruleward::text_or_na(m.value));
    SET_VECTOR_ELT(value_raw, i, ruleward::raw_vector(m.value));
  }
  return frame.Finish();
}

cpp11::r_vector<SEXP> ruleward_bing_rows_(cpp11::r_vector<SEXP> bodies,
                                          cpp11::r_vector<int> body_index,
                                          cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                          SEXP want_raw) {
  // `R_NilValue` for the policies means that no body comes prepared, so `RowsTable` parses the
  // ones its rows name.
  return RowsTable(std::move(bodies), std::move(body_index), std::move(agents), targets, want_raw,
                   R_NilValue);
}

cpp11::r_vector<SEXP> ruleward_bing_prepared_rows_(cpp11::r_vector<SEXP> bodies,
                                                   cpp11::r_vector<int> body_index,
                                                   cpp11::r_vector<cpp11::r_string> agents,
                                                   SEXP targets, SEXP want_raw, SEXP policies) {
  // Checked here because `RowsTable` takes NULL to mean that nothing was prepared. A caller of
  // this entry has to pass a list, with NULL elements for the bodies still to be parsed.
  if (TYPEOF(policies) != VECSXP) {
    cpp11::stop("`policies` must be a list with one element per body.");
  }
  return RowsTable(std::move(bodies), std::move(body_index), std::move(agents), targets, want_raw,
                   policies);
}

cpp11::r_vector<SEXP> ruleward_bing_few_rows_(cpp11::r_vector<SEXP> bodies,
                                              cpp11::r_vector<int> body_index,
                                              cpp11::r_vector<cpp11::r_string> agents,
                                              SEXP targets, SEXP want_raw) {
  // The final `true` selects `PrepareForFew`. The columns and the loop that fills them are those
  // of `ruleward_bing_rows_`.
  return RowsTable(std::move(bodies), std::move(body_index), std::move(agents), targets, want_raw,
                   R_NilValue, true);
}

namespace {

// The rows of a rows call; `policies` holds the caller's prepared bodies
// (one element per body, NULL where none), or is NULL.
cpp11::r_vector<SEXP> RowsTable(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
                                cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                SEXP want_raw, SEXP policies, bool few_targets) {
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents), targets,
                               want_raw);
  const R_xlen_t n = in.rows();
  const Words word(kWordText);
  ruleward::Table table(n);
  ruleward::RowsColumns out(table, in);
  // In the brief form the column is left out and `parse_status` holds `R_NilValue`, which the loop
  // tests before writing. It is added ahead of the raw columns, so moving this line would change
  // the order of the columns.
  SEXP const parse_status = in.brief() ? R_NilValue : table.Add("parse_status", STRSXP);
  out.AddRawColumns();

  // Each body the caller did not prepare is parsed the first time a row
  // names it, and each (body, token) pair prepared the first time a row
  // asks it. A body over a parse limit has no policy: its rows carry the
  // limit as their status.
  const std::vector<const PreparedBody*> given = kPrepared.Given(policies, in.body_count());
  // One slot per body, empty until a row needs that body. Two tokens asked of the same body share
  // the slot: two entries are prepared, but the body is parsed once.
  std::vector<std::optional<Parsed>> parsed(in.body_count());
  using Entry = ruleward::PreparedEntry<Prepared>;
  ruleward::EntryCache<Entry> cache;
  // Called by the cache for a pair it does not hold yet. `k` is the body's position and serves for
  // `parsed`, `given` and `in.Body` alike.
  auto prepare = [&](std::size_t k, SEXP agent) {
    if (!parsed[k]) {
      if (given[k] != nullptr) {
        // Status and policy are copied, not moved, since the prepared body belongs to the caller's
        // R object and must answer later calls too.
        parsed[k].emplace(Parsed{given[k]->parsed.status, given[k]->parsed.policy});
      } else {
        parsed[k].emplace(ParseBody(in.Body(k)));
      }
    }
    // The token is read as the bytes of the R string, without translation to another encoding
    // here.
    Prepared p = (few_targets ? PrepareForFew : PrepareFor)(*parsed[k], ruleward::CharBytes(agent));
    // The entry is told how many rules the product has, and `Text` and `Raw` below are asked by
    // rule number. Zero fits a body without a policy, whose rows never get that far.
    const std::size_t rules = p.product ? p.product->rule_count() : 0;
    return Entry(std::move(p), rules);
  };

  const ruleward::RowOrder order(in);
  // `j` counts the steps and `i` is the row handled at that step. Output is written at `i`, so the
  // result keeps the caller's row order whatever order the rows are visited in.
  for (R_xlen_t j = 0; j < n; ++j) {
    ruleward::CheckInterrupt(j);
    const R_xlen_t i = order[j];
    Entry& entry = cache.Get(in.BodyOf(i), in.AgentOf(i), prepare);
    if (parse_status != R_NilValue) {
      SET_STRING_ELT(parse_status, i, word[ParseWord(entry.prepared.status)]);
    }
    // Here the limit is the row's status as well: a body that is too long gives
    // "body_limit_exceeded" in both columns, where the brief form has just the one.
    if (!entry.prepared.product) {
      out.Unevaluated(i, word[ParseWord(entry.prepared.status)], word[kNone]);
      continue;
    }
    const bg::DecisionView d = entry.prepared.product->Decide(in.TargetOf(i));
    // The body parsed, but this question could not be answered. `RowStatusWord` turns an
    // unsupported product into "unsupported_crawler" and leaves the other statuses as
    // `EvaluationWord` has them.
    if (d.status != bg::EvaluationStatus::evaluated) {
      out.Unevaluated(i, word[RowStatusWord(d.status)], word[kNone]);
      continue;
    }
    // `no_rule` is a marker and not a rule number, so this test has to come before `d.rule` is
    // handed to the entry.
    const bool by_rule = d.rule != bg::DecisionView::no_rule;
    out.Evaluated(i, word[kEvaluated], d.verdict == bg::Verdict::allowed,
                  word[SourceWord(d.source)], word[kNone], by_rule);
    if (!by_rule) continue;
    // Text and raw value are passed as callables, so they are built when `Rule` asks for them and
    // not before. Both capture `entry` and `d` by reference and are meant for use within this
    // call.
    out.Rule(i, d.line, [&] { return entry.Text(d.rule, d.value); }, word[TypeWord(d.type)],
             [&] { return entry.Raw(d.rule, d.value); });
  }
  return table.Finish();
}

}  // namespace

// One row without any R table. It follows the same steps as the loop of `RowsTable` and must keep
// giving the same words; the two unnamed parameters are not used.
ruleward::OneAnswer ruleward::BingOneRow(SEXP, std::string_view body, std::string_view agent,
                                         std::string_view, std::string_view target) {
  // Static, so parsed bodies and prepared tokens carry over from one call to the next, and a run
  // of single questions about one body need not parse it each time.
  static RecentBodies<Parsed, Prepared> recent;
  const Prepared& p = recent.Get(body, agent, ParseBody, PrepareFor);
  const char* const none = kWordText[kNone];
  const char* const parse_status = kWordText[ParseWord(p.status)];
  // Starts as the answer for a body over a limit, with the limit as its status. If there is a
  // product, one of the two branches below replaces it.
  OneAnswer a = OneAnswer::Unevaluated(parse_status, none);
  if (p.product) {
    const bg::DecisionView d = p.product->Decide(target);
    if (d.status != bg::EvaluationStatus::evaluated) {
      a = OneAnswer::Unevaluated(kWordText[RowStatusWord(d.status)], none);
    } else {
      a = OneAnswer::Evaluated(kWordText[kEvaluated], d.verdict == bg::Verdict::allowed,
                               kWordText[SourceWord(d.source)], none);
      if (d.rule != bg::DecisionView::no_rule) {
        a.Rule(ruleward::r_count(d.line), d.value, kWordText[TypeWord(d.type)]);
      }
    }
  }
  // Set last because the assignments to `a` above replace the whole answer and would lose a parse
  // status written earlier.
  a.parse_status = parse_status;
  return a;
}

cpp11::r_vector<SEXP> ruleward_bing_explain_(cpp11::r_vector<unsigned char> body, SEXP agent,
                                             SEXP target) {
  // The question is checked before the body is parsed.
  ruleward::OneTarget(target);
  ruleward::OneAgent(agent);
  const std::string_view body_bytes = ruleward::raw_bytes(body.data());
  // The parse result is a temporary that lasts until `ExplainTable` returns, which is long enough
  // because the table is finished inside that call.
  return ExplainTable(bg::Policy::Parse(body_bytes), body_bytes, agent, target);
}

cpp11::r_vector<SEXP> ruleward_bing_info_(cpp11::r_vector<unsigned char> body,
                                          cpp11::r_vector<cpp11::r_string> agent) {
  // Zero strings are allowed and mean that no product is asked about; the `applies` column is then
  // NA throughout.
  if (agent.size() > 1) cpp11::stop("`agent` must be one string, or none.");
  return InfoTable(bg::Policy::Parse(ruleward::raw_bytes(body.data())), std::move(agent));
}

cpp11::sexp ruleward_bing_prepare_(cpp11::r_vector<unsigned char> body) {
  // `PreparedBody` copies the bytes, so the handle does not depend on the raw vector `body` after
  // this call. Ownership passes to the wrapped pointer.
  return kPrepared.Wrap(std::make_unique<PreparedBody>(ruleward::raw_bytes(body.data())));
}

cpp11::r_vector<SEXP> ruleward_bing_prepared_explain_(SEXP prepared, SEXP agent, SEXP target) {
  const PreparedBody& p = kPrepared.Of(prepared);
  // The lines shown are cut from the copy inside `p`, the same bytes the policy was parsed from,
  // so the line numbers of the rules fit them.
  return ExplainTable(p.parsed, p.bytes, agent, target);
}

cpp11::r_vector<SEXP> ruleward_bing_prepared_info_(SEXP prepared,
                                                   cpp11::r_vector<cpp11::r_string> agent) {
  if (agent.size() > 1) cpp11::stop("`agent` must be one string, or none.");
  return InfoTable(kPrepared.Of(prepared).parsed, std::move(agent));
}

namespace {

cpp11::r_vector<SEXP> ExplainTable(const bg::ParseResult& parsed, std::string_view body_bytes,
                                   SEXP agent, SEXP target) {
  const std::string_view target_bytes = ruleward::OneTarget(target);
  const std::string_view agent_bytes = ruleward::OneAgent(agent);
  // A body over a parse limit has no policy: its limit is the status and
  // the reason, and nothing else is known.
  std::optional<bg::Explanation> e;
  // An explanation exists exactly when there is a policy. It stays in `e` for the rest of the
  // function, because the pointers below reach into it.
  if (parsed.policy) e.emplace(parsed.policy->Explain(agent_bytes, target_bytes));
  // `ev`, `d` and `m` narrow step by step, and each is null if the one before it is. A decision by
  // default therefore has `d` but no `m`, and a refused target has `ev` alone.
  const bg::Evaluation* ev = e ? &e->evaluation : nullptr;
  const bg::Decision* d = ev != nullptr && ev->decision ? &*ev->decision : nullptr;
  const bg::RuleMatch* m = d != nullptr && d->matched_rule ? &*d->matched_rule : nullptr;
  const char* const status =
      ev == nullptr ? kWordText[ParseWord(parsed.status)] : kWordText[EvaluationWord(ev->status)];

  // Kept in a variable of its own because its address is passed below. The null pointer given when
  // `m` is null tells "no rule" apart from a rule with an empty value.
  const std::string_view rule = m != nullptr ? std::string_view(m->value) : std::string_view();
  ruleward::Table out(1);
  // For a body with too many rules this gives "rule_limit_exceeded" as status and as reason, with
  // NA for the verdict and the line, "none" for the type and no source.
  ruleward::AddDecision(
      out, {status, d == nullptr ? NA_LOGICAL : d->verdict == bg::Verdict::allowed,
            m == nullptr ? NA_INTEGER : ruleward::r_count(m->line), m == nullptr ? nullptr : &rule,
            kWordText[m == nullptr ? kNone : TypeWord(m->type)],
            d == nullptr ? nullptr : kWordText[SourceWord(d->source)],
            e ? ReasonWord(e->reason) : status});
  out.AddElement("parse_status", ruleward::OneWord(kWordText[ParseWord(parsed.status)]));
  std::vector<ruleward::ExplainedAgent> agents;
  std::vector<ruleward::ExplainedRule> rules;
  // Without an explanation both lists stay empty, yet `AddDetails` still runs, so the result has
  // the same elements in either case.
  if (e) {
    for (const bg::Explanation::AgentLine& a : e->agents)
      agents.push_back({a.group, a.line, a.value});
    for (const bg::Explanation::MatchLine& r : e->matches) {
      rules.push_back({r.line, r.type == bg::RuleType::allow, r.value, r.value.size(), r.decides});
    }
  }
  // The lines come from the bytes and not from the policy, so they are passed on even for a body
  // over a parse limit.
  ruleward::AddDetails(out, agents, rules, bg::split_lines(body_bytes));
  return out.Finish();
}

cpp11::r_vector<SEXP> InfoTable(const bg::ParseResult& parsed,
                                cpp11::r_vector<cpp11::r_string> agent) {
  using ruleward::utf8_char;
  // An NA string counts as no product, just like an empty vector. A name that no delay applies to
  // is different: it gives FALSE and not NA.
  const bool for_product = agent.size() == 1 && STRING_ELT(agent.data(), 0) != NA_STRING;
  ruleward::Table out(0);
  out.AddElement("parse_status", ruleward::OneWord(kWordText[ParseWord(parsed.status)]));

  // A body over a parse limit has no policy, so no sitemaps or delays.
  const std::vector<bg::SitemapEntry> no_sitemaps;
  // Named empty vectors give the references something to refer to that lasts as long as the
  // function, so the loops need no case for a missing policy.
  const std::vector<bg::CrawlDelayEntry> no_delays;
  const std::vector<bg::SitemapEntry>& sitemaps =
      parsed.policy ? parsed.policy->sitemaps() : no_sitemaps;
  ruleward::Table sitemap_table(static_cast<R_xlen_t>(sitemaps.size()));
  int* const sitemap_line = INTEGER(sitemap_table.Add("line", INTSXP));
  SEXP const url = sitemap_table.Add("url", STRSXP);
  for (std::size_t i = 0; i < sitemaps.size(); ++i) {
    sitemap_line[i] = ruleward::r_count(sitemaps[i].line);
    SET_STRING_ELT(url, static_cast<R_xlen_t>(i), ruleward::DisplayChar(sitemaps[i].url));
  }
  out.AddElement("sitemaps", sitemap_table.Finish());

  const std::vector<bg::CrawlDelayEntry>& delays =
      parsed.policy ? parsed.policy->crawl_delays() : no_delays;
  // `CrawlDelaysFor` answers with positions in `delays`, turned here into one flag per delay: of
  // three delays, the positions 0 and 2 become true, false, true.
  std::vector<bool> applies(delays.size(), false);
  if (for_product && parsed.policy) {
    for (std::size_t k :
         parsed.policy->CrawlDelaysFor(ruleward::CharBytes(STRING_ELT(agent.data(), 0)))) {
      applies[k] = true;
    }
  }
  ruleward::Table delay_table(static_cast<R_xlen_t>(delays.size()));
  int* const delay_line = INTEGER(delay_table.Add("line", INTSXP));
  SEXP const delay_value = delay_table.Add("value", STRSXP);
  double* const seconds = REAL(delay_table.Add("seconds", REALSXP));
  SEXP const delay_status = delay_table.Add("status", STRSXP);
  SEXP const agents = delay_table.Add("agents", VECSXP);
  int* const applies_col = LOGICAL(delay_table.Add("applies", LGLSXP));
  for (std::size_t i = 0; i < delays.size(); ++i) {
    const bg::CrawlDelayEntry& c = delays[i];
    const R_xlen_t r = static_cast<R_xlen_t>(i);
    delay_line[i] = ruleward::r_count(c.line);
    SET_STRING_ELT(delay_value, r, ruleward::DisplayChar(c.value));
    // A delay without a usable number keeps its row, with NA here, while `value` shows what was
    // written and `status` says why.
    seconds[i] = c.seconds ? static_cast<double>(*c.seconds) : NA_REAL;
    SET_STRING_ELT(delay_status, r, utf8_char(kDelayStatusWord[static_cast<int>(c.status)]));
    // `names` is held by a `cpp11::sexp`, which protects it from R's garbage collector while the
    // strings put into it are being allocated.
    cpp11::sexp names = ruleward::Allocate(STRSXP, static_cast<R_xlen_t>(c.agents.size()));
    for (std::size_t a = 0; a < c.agents.size(); ++a) {
      SET_STRING_ELT(names, static_cast<R_xlen_t>(a), ruleward::DisplayChar(c.agents[a].agent));
    }
    SET_VECTOR_ELT(agents, r, names);
    // Three outcomes: TRUE or FALSE if a product was asked about, NA if not.
    applies_col[i] = for_product ? (applies[i] ? TRUE : FALSE) : NA_LOGICAL;
  }
  out.AddElement("crawl_delays", delay_table.Finish());

  // Diagnostics belong to the parse result and not to the policy, so a body over a limit still
  // reports them.
  const std::vector<bg::Diagnostic>& diagnostics = parsed.diagnostics;
  ruleward::Table diagnostic_table(static_cast<R_xlen_t>(diagnostics.size()));
  int* const diagnostic_line = INTEGER(diagnostic_table.Add("line", INTSXP));
  int* const column = INTEGER(diagnostic_table.Add("column", INTSXP));
  // The offset goes out as a double, which holds whole numbers exactly far beyond the range of R's
  // integers. Line, column and length stay integers.
  double* const offset = REAL(diagnostic_table.Add("offset", REALSXP));
  int* const span_length = INTEGER(diagnostic_table.Add("length", INTSXP));
  SEXP const code = diagnostic_table.Add("code", STRSXP);
  SEXP const severity = diagnostic_table.Add("severity", STRSXP);
  SEXP const message = diagnostic_table.Add("message", STRSXP);
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const bg::Diagnostic& d = diagnostics[i];
    const R_xlen_t r = static_cast<R_xlen_t>(i);
    diagnostic_line[i] = ruleward::r_count(d.span.line);
    column[i] = ruleward::r_count(d.span.column);
    offset[i] = static_cast<double>(d.span.offset);
    span_length[i] = ruleward::r_count(d.span.length);
    // The code's number is the position in `kCodeWord`. That list has 16 words, so a code added to
    // the engine needs its word there, at the same position.
    SET_STRING_ELT(code, r, utf8_char(kCodeWord[static_cast<int>(d.code)]));
    SET_STRING_ELT(severity, r,
                   utf8_char(d.severity == bg::DiagnosticSeverity::error ? "error" : "warning"));
    SET_STRING_ELT(message, r, utf8_char(d.message));
  }
  out.AddElement("diagnostics", diagnostic_table.Finish());
  return out.Finish();
}

}  // namespace

cpp11::writable::r_vector<cpp11::r_string> ruleward_bing_contract_info_() {
  const bg::ContractInfo& info = bg::contract_info();
  // Each value a protected character vector of one UTF-8 string; the
  // temporaries live until the vector below has copied them.
  const auto value = [](std::string_view text) {
    cpp11::sexp out = ruleward::Allocate(STRSXP, 1);
    SET_STRING_ELT(out, 0, ruleward::utf8_char(text));
    return out;
  };
  // The names given here become the names of the resulting character vector, so callers in R can
  // pick a value by name.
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

cpp11::r_vector<SEXP> ruleward_bing_explain_rows_(cpp11::r_vector<SEXP> bodies,
                                                  cpp11::r_vector<int> body_index,
                                                  cpp11::r_vector<cpp11::r_string> agents,
                                                  SEXP targets) {
  // Raw values are not wanted for explanations, hence the FALSE. `cpp11::safe` turns an R error
  // during the allocation into a C++ exception, so destructors still run.
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents), targets,
                               cpp11::safe[Rf_ScalarLogical](FALSE));
  const R_xlen_t n = in.rows();
  const Words word(kWordText);
  // Eight is the number of cases in `ReasonWord`. The array is later indexed by the reason's
  // number, so a ninth reason means raising both the size and the loop bound.
  const char* reasons[8];
  for (int r = 0; r < 8; ++r) reasons[r] = ReasonWord(static_cast<bg::ExplainReason>(r));
  const Words reason(reasons);
  ruleward::ExplainRows out(n, false);
  // Each body is parsed the first time a row names it, and each (body,
  // token) pair prepared the first time a row asks it. A body over a parse
  // limit has no policy: its limit is the status and the reason of its
  // rows, and nothing else is known.
  std::vector<std::optional<bg::ParseResult>> parsed(in.body_count());
  struct Entry {
    bg::ParseStatus status;
    std::optional<bg::ProductExplainer> explainer;
  };
  ruleward::EntryCache<Entry> cache;
  auto prepare = [&](std::size_t k, SEXP agent) {
    // The whole parse result is kept for the length of the call, and the vector is not resized, so
    // a policy stays in place while explainers made from it are in use. A filled slot also marks
    // the body as named by some row.
    if (!parsed[k]) parsed[k].emplace(bg::Policy::Parse(in.Body(k)));
    Entry entry{parsed[k]->status, std::nullopt};
    if (parsed[k]->policy) {
      entry.explainer.emplace(parsed[k]->policy->ExplainerFor(ruleward::CharBytes(agent)));
    }
    return entry;
  };
  // One explanation's storage for every row.
  bg::Explanation e;
  // Rows are taken in the order given, without the reordering `RowsTable` does. The cache still
  // spares a repeated pair its preparation.
  for (R_xlen_t i = 0; i < n; ++i) {
    ruleward::CheckInterrupt(i);
    const Entry& entry = cache.Get(in.BodyOf(i), in.AgentOf(i), prepare);
    if (!entry.explainer) {
      const SEXP limit = word[ParseWord(entry.status)];
      out.Decision(i, limit, NA_LOGICAL, NA_INTEGER, NA_STRING, limit);
      continue;
    }
    // `e` is filled anew for this row. `d` and `m` point into it, so nothing taken from them may
    // be used after the next row's `Explain`.
    entry.explainer->Explain(in.TargetOf(i), &e);
    const bg::Evaluation& ev = e.evaluation;
    const bg::Decision* d = ev.decision ? &*ev.decision : nullptr;
    const bg::RuleMatch* m = d != nullptr && d->matched_rule ? &*d->matched_rule : nullptr;
    // The status word is the engine's own, so an unsupported product reads "unsupported_profile"
    // here and not "unsupported_crawler" as in `RowsTable`.
    out.Decision(i, word[EvaluationWord(ev.status)],
                 d == nullptr ? NA_LOGICAL : d->verdict == bg::Verdict::allowed,
                 m == nullptr ? NA_INTEGER : ruleward::r_count(m->line),
                 m == nullptr ? NA_STRING : ruleward::text_or_na(m->value),
                 reason[static_cast<int>(e.reason)]);
    // Agent lines and matches are filed under the row's number. A row that has none adds nothing
    // here and still has its decision.
    for (const bg::Explanation::AgentLine& a : e.agents) out.Group(i, a.line, a.value);
    for (const bg::Explanation::MatchLine& r : e.matches) {
      out.Match(i, r.line, r.type == bg::RuleType::allow, r.value, r.value, r.value.size(),
                r.decides);
    }
  }
  // Each body's lines as this reading cuts them, for the bodies rows named.
  cpp11::sexp lines = ruleward::Allocate(VECSXP, static_cast<R_xlen_t>(in.body_count()));
  for (std::size_t k = 0; k < in.body_count(); ++k) {
    // A body no row named was not parsed and keeps the NULL a new R list starts with, so the
    // positions in `lines` still agree with `body_index`.
    if (!parsed[k]) continue;
    const std::vector<std::string_view> cut = bg::split_lines(in.Body(k));
    SEXP text = ruleward::Allocate(STRSXP, static_cast<R_xlen_t>(cut.size()));
    // The vector is stored in `lines` before it is filled. `text` is a bare pointer, and being
    // reachable from the protected list keeps it alive while the strings are allocated.
    SET_VECTOR_ELT(lines, static_cast<R_xlen_t>(k), text);
    for (std::size_t j = 0; j < cut.size(); ++j) {
      SET_STRING_ELT(text, static_cast<R_xlen_t>(j), ruleward::DisplayChar(cut[j]));
    }
  }
  out.AddElement("lines", lines);
  return out.Finish();
}
