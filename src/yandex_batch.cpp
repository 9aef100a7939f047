// The R face of the Yandex-compatible engine:
//   checked_batch_  (body, crawler, request target) rows, each distinct body
//                   parsed once and every row evaluated on its own;
//   yandex_rows_    the same rows answered through a policy prepared once per
//                   (body, crawler) pair, names and targets read byte-exact;
//   yandex_explain_ one request explained: the groups that applied, the rules
//                   that matched, the decision and why;
//   yandex_info_    what a body holds besides its rules: sitemaps, Clean-param
//                   rules, Crawl-delay lines (read and ignored), diagnostics;
//   yandex_prepare_ a body parsed once and kept, so that rows, explanations
//                   and information about it need no parse of their own
//                   (yandex_prepared_explain_, yandex_prepared_info_, and
//                   yandex_prepared_rows_).
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch_frame.h"
#include "entry.h"
#include "explanations.h"
#include "prepared_body.h"
#include "one_row.h"
#include "r_strings.h"
#include "yandex/yandex.h"

namespace {

namespace yx = rulewardyandex;
using ruleward::BatchFrame;
using ruleward::Words;

// Why a request got its answer: the reason words of yandex_explain_.
const char* ReasonWord(yx::ExplainReason reason) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point at a
  // missing one. A value outside the list falls through to "unknown" instead of failing.
  switch (reason) {
    case yx::ExplainReason::longest_match: return "longest_match";
    case yx::ExplainReason::allow_wins_tie: return "allow_wins_tie";
    case yx::ExplainReason::empty_disallow: return "empty_disallow";
    case yx::ExplainReason::no_matching_rule: return "no_matching_rule";
    case yx::ExplainReason::no_group: return "no_group";
    case yx::ExplainReason::unsupported_crawler: return "unsupported_crawler";
    case yx::ExplainReason::invalid_request_target: return "invalid_request_target";
  }
  return "unknown";
}

// Fills the `code` column of the diagnostics table in InfoTable. R callers see these strings, so
// renaming one changes the package's output.
const char* CodeWord(yx::DiagnosticCode code) {
  switch (code) {
    case yx::DiagnosticCode::invalid_line: return "invalid_line";
    case yx::DiagnosticCode::rule_without_user_agent: return "rule_without_user_agent";
    case yx::DiagnosticCode::empty_user_agent: return "empty_user_agent";
    case yx::DiagnosticCode::invalid_value: return "invalid_value";
    case yx::DiagnosticCode::unsupported_directive: return "unsupported_directive";
    case yx::DiagnosticCode::ignored_directive: return "ignored_directive";
  }
  return "unknown";
}

// The values are positions in kWordText, so both lists must keep the same order: kRuleAllow is 3
// and kWordText[3] is "rule_allow". kWordCount stays last because it gives the array its length.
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

// One text too many does not compile, but one too few leaves a null pointer in the last slot, and
// two swapped texts give wrong answers without an error. Change this list and the enum together.
constexpr const char* kWordText[kWordCount] = {"evaluated",
                                               "invalid_request_target",
                                               "unsupported_crawler",
                                               "rule_allow",
                                               "rule_disallow",
                                               "effective_empty_disallow",
                                               "default_allow",
                                               "allow",
                                               "disallow",
                                               "none",
                                               "unknown"};

// Returns an index and not a text, so the same mapping serves R columns through `word[...]` and
// plain C++ answers through `kWordText[...]`.
Word StatusWord(yx::EvaluationStatus status) {
  switch (status) {
    case yx::EvaluationStatus::evaluated: return kEvaluated;
    case yx::EvaluationStatus::invalid_request_target: return kInvalidRequestTarget;
    case yx::EvaluationStatus::unsupported_crawler: return kUnsupportedCrawler;
  }
  return kUnknown;
}

// Names what settled the decision. It is asked only once a request has been evaluated; a request
// without an evaluation has no source to name.
Word SourceWord(yx::DecisionSource source) {
  switch (source) {
    case yx::DecisionSource::rule_allow: return kRuleAllow;
    case yx::DecisionSource::rule_disallow: return kRuleDisallow;
    case yx::DecisionSource::effective_empty_disallow: return kEffectiveEmptyDisallow;
    case yx::DecisionSource::default_allow: return kDefaultAllow;
  }
  return kUnknown;
}

// Any kind other than allow comes out as "disallow", so a third rule kind would need its own
// branch here.
Word KindWord(yx::AccessRuleKind kind) {
  return kind == yx::AccessRuleKind::allow ? kAllow : kDisallow;
}

// A parsed body keeps a record for every line it reads and the bytes of its
// rules (a body read for verdicts, only for the groups a supported crawler
// can read), and a crawler's prepared policy a record for each rule it
// reads: less than the body's size for ordinary bodies, several times it
// for bodies of many short rules. A body too large for the memory left gets
// that said, with its size and what reads it instead, rather than a bare
// std::bad_alloc, whether it ran out while parsing or while preparing a
// crawler's policy.
template <typename Work>
auto OrSay(std::size_t body_bytes, Work work) -> decltype(work()) {
  // Only std::bad_alloc is reworded. Any other exception from `work` passes through unchanged,
  // including the std::runtime_error of an OrSay nested inside this one.
  try {
    // The return type is exactly that of `work()`, so a callable that returns a reference, as in
    // YandexOneRow, hands on that reference and not a copy.
    return work();
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(
        "A body of " + std::to_string(body_bytes) +
        " bytes is too large for the Yandex reading: it ran out of memory while reading it "
        "(it needs more memory than the body itself, several times as much for bodies of "
        "many short lines). The REP reading (rep_verdicts()) reads such bodies.");
  }
}

yx::ParseResult ParseOrSay(std::string_view bytes) {
  return OrSay(bytes.size(), [&] { return yx::Policy::Parse(bytes); });
}

// A body parsed once, with its own copy of the bytes the lines are cut from.
struct PreparedBody {
  // Members are initialised in the order they are declared, so `bytes` is complete before `parsed`
  // reads it. With the two declarations swapped, the parse would read a string that does not exist
  // yet. The parse runs over the copy and not over the caller's `body`.
  explicit PreparedBody(std::string_view body) : bytes(body), parsed(ParseOrSay(bytes)) {}
  std::string bytes;
  yx::ParseResult parsed;
};

// One object makes the handles (Wrap), opens a single one (Of) and reads a list of them (Given),
// so every entry point here agrees on the tag and on the type behind it.
const ruleward::PreparedPointer<PreparedBody> kPrepared("ruleward_yandex_prepared",
                                                        "a prepared Yandex body");

// Declared ahead because the entry points call these helpers before their definitions. A
// definition whose parameters differ would be a separate overload, and the one declared here would
// stay undefined.
cpp11::r_vector<SEXP> RowsTable(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
                                cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                SEXP want_raw, SEXP policies);
cpp11::r_vector<SEXP> ExplainTable(const yx::ParseResult& parsed, std::string_view body_bytes,
                                   SEXP agent, SEXP target);
cpp11::r_vector<SEXP> InfoTable(const yx::ParseResult& parsed);

}  // namespace

// Evaluates each row straight from the parsed body with EvaluateChecked and prepares no policy per
// crawler, which is where it differs from RowsTable. All columns are created first and then filled
// row by row.
cpp11::r_vector<SEXP> ruleward_checked_batch_(cpp11::r_vector<SEXP> bodies,
                                              cpp11::r_vector<int> body_index,
                                              cpp11::r_vector<cpp11::r_string> crawlers,
                                              cpp11::r_vector<SEXP> targets) {
  // The last argument tells the frame how to turn a body's bytes into a parse. Going through
  // ParseOrSay means a body too large for memory is reported with its size here too.
  BatchFrame<yx::ParseResult> frame(
      std::move(bodies), std::move(body_index), std::move(crawlers), std::move(targets),
      "crawlers and targets must have one element per row",
      [](std::string_view bytes) { return ParseOrSay(bytes); });
  // Holds the texts of kWordText as R strings, looked up with the same Word values.
  const Words word(kWordText);
  ruleward::Table& table = frame.table();
  SEXP const status = table.Add("native_evaluation_status", STRSXP);
  // Logical and integer columns are written through plain pointers. String and list columns keep
  // their SEXP, because R requires their elements to be set through SET_STRING_ELT and
  // SET_VECTOR_ELT.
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
    // The defaults are written before the first `continue`, so a row that stops early is still
    // complete. An invalid target, for instance, leaves decision, source, line and value NA and
    // the rule type "unknown".
    decision[i] = NA_LOGICAL;
    SET_STRING_ELT(source, i, NA_STRING);
    line[i] = NA_INTEGER;
    SET_STRING_ELT(type, i, word[kUnknown]);
    SET_STRING_ELT(value, i, NA_STRING);
    // `evaluation` is empty when the request was not evaluated, so it must be tested before the
    // dereference below.
    if (!checked.evaluation) continue;

    const yx::AccessEvaluation& e = *checked.evaluation;
    decision[i] = e.decision == yx::AccessDecision::allow ? TRUE : FALSE;
    SET_STRING_ELT(source, i, word[SourceWord(e.source)]);
    // Evaluated but with no matched rule: the type becomes "none", which keeps this case apart
    // from the "unknown" of a row that was never evaluated. Line and value stay NA.
    if (!e.matched) {
      SET_STRING_ELT(type, i, word[kNone]);
      continue;
    }
    const yx::MatchedRule& m = *e.matched;
    line[i] = ruleward::r_count(m.line_number);
    SET_STRING_ELT(type, i, word[KindWord(m.kind)]);
    SET_STRING_ELT(value, i, ruleward::text_or_na(m.pattern));
    // The pattern is stored as raw bytes besides the string because an R string cannot hold a zero
    // byte, while a raw vector can hold any byte.
    SET_VECTOR_ELT(value_raw, i, ruleward::raw_vector(m.pattern));
  }
  return frame.Finish();
}

cpp11::r_vector<SEXP> ruleward_yandex_rows_(cpp11::r_vector<SEXP> bodies,
                                            cpp11::r_vector<int> body_index,
                                            cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                            SEXP want_raw) {
  // R_NilValue stands for "no prepared bodies", so RowsTable reads every body it needs from its
  // bytes.
  return RowsTable(std::move(bodies), std::move(body_index), std::move(agents), targets, want_raw,
                   R_NilValue);
}

cpp11::r_vector<SEXP> ruleward_yandex_prepared_rows_(cpp11::r_vector<SEXP> bodies,
                                                     cpp11::r_vector<int> body_index,
                                                     cpp11::r_vector<cpp11::r_string> agents,
                                                     SEXP targets, SEXP want_raw, SEXP policies) {
  // NULL is refused here as well, since its type is not VECSXP. Only the unprepared entry point
  // hands NULL to RowsTable.
  if (TYPEOF(policies) != VECSXP) {
    cpp11::stop("`policies` must be a list with one element per body.");
  }
  return RowsTable(std::move(bodies), std::move(body_index), std::move(agents), targets, want_raw,
                   policies);
}

namespace {

// The rows of a rows call; `policies` holds the caller's prepared bodies
// (one element per body, NULL where none), or is NULL.
cpp11::r_vector<SEXP> RowsTable(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
                                cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                SEXP want_raw, SEXP policies) {
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents), targets,
                               want_raw);
  const R_xlen_t n = in.rows();
  const Words word(kWordText);
  ruleward::Table table(n);
  // `out` is built on `table` and `in`, so both must be declared before it and outlive it. The raw
  // columns are added before the loop writes any row.
  ruleward::RowsColumns out(table, in);
  out.AddRawColumns();

  // Each body the caller did not prepare is read the first time a row names
  // it, keeping only the groups a supported crawler can read, and each
  // (body, crawler) pair prepared the first time a row asks it.
  const std::vector<const PreparedBody*> given = kPrepared.Given(policies, in.body_count());
  // One slot per body, empty until that body is read. A body that the caller prepared, or that no
  // row names, keeps an empty slot and costs no reading.
  std::vector<std::optional<yx::AccessPolicy>> read(in.body_count());
  using Entry = ruleward::PreparedEntry<yx::CrawlerPolicy>;
  ruleward::EntryCache<Entry> cache;
  // Called by the cache for a (body, crawler) pair it does not hold yet. With one body and two
  // crawlers it runs twice, but the second run finds `read[k]` filled and only prepares the second
  // policy.
  auto prepare = [&](std::size_t k, SEXP agent) {
    const std::string_view body = in.Body(k);
    // Reading the body and preparing the crawler's policy both run inside OrSay, so running out of
    // memory in either step gives the same message.
    return OrSay(body.size(), [&] {
      const std::string_view name = ruleward::CharBytes(agent);
      if (given[k] == nullptr && !read[k]) read[k].emplace(yx::AccessPolicy::Read(body));
      yx::CrawlerPolicy p = given[k] != nullptr ? given[k]->parsed.policy.ForCrawler(name)
                                                : read[k]->ForCrawler(name);
      // Taken before the move on the next line. Calling `p.rule_count()` among the arguments
      // beside `std::move(p)` could count the rules of a policy already emptied.
      const std::size_t rules = p.rule_count();
      return Entry(std::move(p), rules);
    });
  };

  // Sets the order in which rows are worked on, which need not be the caller's. Results are
  // written at `i = order[j]`: if `order[0]` is 5, the first answer computed goes to row 5, so the
  // output keeps the caller's order.
  const ruleward::RowOrder order(in);
  for (R_xlen_t j = 0; j < n; ++j) {
    // Takes the step `j` and not the row `i`, so the checks follow the progress of the loop
    // whatever order the rows come in.
    ruleward::CheckInterrupt(j);
    const R_xlen_t i = order[j];
    // The reference is used only within this pass and is fetched again for the next row, so
    // nothing here depends on an entry staying in place across calls to Get.
    Entry& entry = cache.Get(in.BodyOf(i), in.AgentOf(i), prepare);
    const yx::CheckedDecision d = entry.prepared.Decide(in.TargetOf(i));
    if (d.status != yx::EvaluationStatus::evaluated) {
      out.Unevaluated(i, word[StatusWord(d.status)], word[kNone]);
      continue;
    }
    // kNoRule marks a decision that no rule made. In that case `d.rule` is not an index and must
    // not reach `entry.Text` or `entry.Raw`.
    const bool by_rule = d.rule != yx::CheckedDecision::kNoRule;
    out.Evaluated(i, word[kEvaluated], d.decision == yx::AccessDecision::allow,
                  word[SourceWord(d.source)], word[kNone], by_rule);
    if (!by_rule) continue;
    // Text and raw value are passed as callables, so Rule decides whether either is built. Both
    // are asked for by rule index together with the pattern, on the entry that made the decision.
    out.Rule(i, d.line_number, [&] { return entry.Text(d.rule, d.pattern); }, word[KindWord(d.kind)],
             [&] { return entry.Raw(d.rule, d.pattern); });
  }
  return table.Finish();
}

}  // namespace

// Answers a single request in plain C++ values, with no R table. The two unnamed parameters are
// part of the signature but play no role in this reading.
ruleward::OneAnswer ruleward::YandexOneRow(SEXP, std::string_view body, std::string_view agent,
                                           std::string_view, std::string_view target) {
  // Static, so bodies and policies kept by one call are there for the next one, and their memory
  // is held between calls.
  static RecentBodies<yx::AccessPolicy, yx::CrawlerPolicy> recent;
  // The explicit reference return type matters: without it the lambda would return a copy of the
  // whole policy on each call. The reference points into `recent`, so it is used up before any
  // other Get.
  const yx::CrawlerPolicy& policy = OrSay(body.size(), [&]() -> const yx::CrawlerPolicy& {
    return recent.Get(
        body, agent, [](std::string_view b) { return yx::AccessPolicy::Read(b); },
        [](const yx::AccessPolicy& p, std::string_view a) { return p.ForCrawler(a); });
  });
  const yx::CheckedDecision d = policy.Decide(target);
  if (d.status != yx::EvaluationStatus::evaluated) {
    return OneAnswer::Unevaluated(kWordText[StatusWord(d.status)], kWordText[kNone]);
  }
  OneAnswer a = OneAnswer::Evaluated(kWordText[kEvaluated], d.decision == yx::AccessDecision::allow,
                                     kWordText[SourceWord(d.source)], kWordText[kNone]);
  // Rule details are added only when a rule decided; otherwise the answer keeps the "none" it was
  // given by Evaluated.
  if (d.rule != yx::CheckedDecision::kNoRule) {
    a.Rule(ruleward::r_count(d.line_number), d.pattern, kWordText[KindWord(d.kind)]);
  }
  return a;
}

cpp11::r_vector<SEXP> ruleward_yandex_explain_(cpp11::r_vector<unsigned char> body, SEXP agent,
                                               SEXP target) {
  // The question is checked before the body is parsed.
  ruleward::OneTarget(target);
  // The results of both checks are dropped here. ExplainTable asks for them again to get the
  // bytes, because the prepared route reaches it without passing through this function.
  ruleward::OneAgent(agent);
  const std::string_view body_bytes = ruleward::raw_bytes(body.data());
  // The temporary parse lives until the end of this statement, which covers the whole ExplainTable
  // call that refers to it.
  return ExplainTable(ParseOrSay(body_bytes), body_bytes, agent, target);
}

cpp11::r_vector<SEXP> ruleward_yandex_info_(cpp11::r_vector<unsigned char> body) {
  return InfoTable(ParseOrSay(ruleward::raw_bytes(body.data())));
}

cpp11::sexp ruleward_yandex_prepare_(cpp11::r_vector<unsigned char> body) {
  const std::string_view bytes = ruleward::raw_bytes(body.data());
  // OrSay surrounds the copy of the bytes and the allocation as well as the parse, so running out
  // of memory in any of them is reported with the body's size.
  return kPrepared.Wrap(OrSay(bytes.size(), [&] { return std::make_unique<PreparedBody>(bytes); }));
}

cpp11::r_vector<SEXP> ruleward_yandex_prepared_explain_(SEXP prepared, SEXP agent, SEXP target) {
  // The lines shown in the explanation are cut from the handle's own `bytes`, so the caller does
  // not have to supply the body again.
  const PreparedBody& p = kPrepared.Of(prepared);
  return ExplainTable(p.parsed, p.bytes, agent, target);
}

cpp11::r_vector<SEXP> ruleward_yandex_prepared_info_(SEXP prepared) {
  return InfoTable(kPrepared.Of(prepared).parsed);
}

namespace {

cpp11::r_vector<SEXP> ExplainTable(const yx::ParseResult& parsed, std::string_view body_bytes,
                                   SEXP agent, SEXP target) {
  const std::string_view target_bytes = ruleward::OneTarget(target);
  const std::string_view agent_bytes = ruleward::OneAgent(agent);
  const yx::Explanation e = parsed.policy.Explain(agent_bytes, target_bytes);

  const yx::CheckedEvaluation& c = e.evaluation;
  // These pointers look into `e` and give three cases. Both null: not evaluated, so the decision
  // is NA. Only `m` null: decided without a matched rule, so the line is NA and the type "none".
  // Both set: a rule matched.
  const yx::AccessEvaluation* ev = c.evaluation ? &*c.evaluation : nullptr;
  const yx::MatchedRule* m = ev != nullptr && ev->matched ? &*ev->matched : nullptr;
  // A named variable because its address is passed to AddDecision below; it views the pattern held
  // in `e`.
  const std::string_view rule = m != nullptr ? std::string_view(m->pattern) : std::string_view();
  ruleward::Table out(1);
  // NA_LOGICAL is an int, so the conditional for the decision has type int and a true comparison
  // becomes 1. Declaring that value as bool would turn NA into true.
  ruleward::AddDecision(
      out, {kWordText[StatusWord(c.status)],
            ev == nullptr ? NA_LOGICAL : ev->decision == yx::AccessDecision::allow,
            m == nullptr ? NA_INTEGER : ruleward::r_count(m->line_number),
            m == nullptr ? nullptr : &rule,
            kWordText[m == nullptr ? kNone : KindWord(m->kind)],
            ev == nullptr ? nullptr : kWordText[SourceWord(ev->source)], ReasonWord(e.reason)});
  // Group lines and matches are copied into the engine-neutral types that AddDetails takes, in the
  // order Explain gave them.
  std::vector<ruleward::ExplainedAgent> agents;
  for (const yx::Explanation::AgentLine& a : e.agents)
    agents.push_back({a.group, a.line_number, a.value});
  std::vector<ruleward::ExplainedRule> rules;
  for (const yx::Explanation::MatchLine& r : e.matches) {
    rules.push_back(
        {r.line_number, r.kind == yx::AccessRuleKind::allow, r.pattern, r.specificity, r.decides});
  }
  // The lines must come from the same bytes that were parsed, and be cut by this engine's own
  // SplitLines, for the line numbers above to point at the right text.
  ruleward::AddDetails(out, agents, rules, yx::SplitLines(body_bytes));
  return out.Finish();
}

// Builds one table per kind of content, each as long as its own vector, and hangs them on an outer
// table that has no rows. An empty vector gives a table with its columns and zero rows, not a
// missing element.
cpp11::r_vector<SEXP> InfoTable(const yx::ParseResult& parsed) {
  using ruleward::utf8_char;
  ruleward::Table out(0);

  const std::vector<yx::SitemapEntry>& sitemaps = parsed.policy.sitemaps();
  ruleward::Table sitemap_table(static_cast<R_xlen_t>(sitemaps.size()));
  int* const sitemap_line = INTEGER(sitemap_table.Add("line", INTSXP));
  SEXP const url = sitemap_table.Add("url", STRSXP);
  for (std::size_t i = 0; i < sitemaps.size(); ++i) {
    sitemap_line[i] = ruleward::r_count(sitemaps[i].line_number);
    SET_STRING_ELT(url, static_cast<R_xlen_t>(i), ruleward::DisplayChar(sitemaps[i].url));
  }
  out.AddElement("sitemaps", sitemap_table.Finish());

  const std::vector<yx::CleanParamRule>& clean = parsed.policy.clean_params();
  ruleward::Table clean_table(static_cast<R_xlen_t>(clean.size()));
  int* const clean_line = INTEGER(clean_table.Add("line", INTSXP));
  SEXP const parameters = clean_table.Add("parameters", STRSXP);
  SEXP const path = clean_table.Add("path", STRSXP);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const R_xlen_t r = static_cast<R_xlen_t>(i);
    clean_line[i] = ruleward::r_count(clean[i].line_number);
    // Parameter names hold neither '&' nor a blank: joined as written.
    std::string joined;
    // The separator goes in before every name but the first: for "a" and "b", `joined` is empty at
    // "a" and becomes "a", then "&b" is appended to give "a&b".
    for (const std::string& p : clean[i].parameters) joined += (joined.empty() ? "" : "&") + p;
    SET_STRING_ELT(parameters, r, ruleward::DisplayChar(joined));
    // A rule without a path gives NA, which stays distinct from a path that is present but empty.
    SET_STRING_ELT(path, r, clean[i].path ? ruleward::DisplayChar(*clean[i].path) : NA_STRING);
  }
  out.AddElement("clean_params", clean_table.Finish());

  const std::vector<yx::CrawlDelayLine>& delays = parsed.policy.crawl_delays();
  ruleward::Table delay_table(static_cast<R_xlen_t>(delays.size()));
  int* const delay_line = INTEGER(delay_table.Add("line", INTSXP));
  SEXP const delay_value = delay_table.Add("value", STRSXP);
  SEXP const delay_status = delay_table.Add("status", STRSXP);
  for (std::size_t i = 0; i < delays.size(); ++i) {
    const R_xlen_t r = static_cast<R_xlen_t>(i);
    delay_line[i] = ruleward::r_count(delays[i].line_number);
    SET_STRING_ELT(delay_value, r, ruleward::DisplayChar(delays[i].value));
    // The status is the same for every row; it does not depend on the value read.
    SET_STRING_ELT(delay_status, r, utf8_char("ignored"));
  }
  out.AddElement("crawl_delays", delay_table.Finish());

  const std::vector<yx::Diagnostic>& diagnostics = parsed.diagnostics;
  ruleward::Table diagnostic_table(static_cast<R_xlen_t>(diagnostics.size()));
  int* const diagnostic_line = INTEGER(diagnostic_table.Add("line", INTSXP));
  int* const column = INTEGER(diagnostic_table.Add("column", INTSXP));
  SEXP const code = diagnostic_table.Add("code", STRSXP);
  SEXP const severity = diagnostic_table.Add("severity", STRSXP);
  SEXP const message = diagnostic_table.Add("message", STRSXP);
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const yx::Diagnostic& d = diagnostics[i];
    const R_xlen_t r = static_cast<R_xlen_t>(i);
    diagnostic_line[i] = ruleward::r_count(d.line_number);
    column[i] = ruleward::r_count(d.column);
    SET_STRING_ELT(code, r, utf8_char(CodeWord(d.code)));
    // Anything that is not an error is shown as "warning", so a further severity level would need
    // its own word here.
    SET_STRING_ELT(severity, r,
                   utf8_char(d.severity == yx::DiagnosticSeverity::error ? "error" : "warning"));
    SET_STRING_ELT(message, r, utf8_char(d.message));
  }
  out.AddElement("diagnostics", diagnostic_table.Finish());
  return out.Finish();
}

}  // namespace

// Explains many requests in one call, with the same read-on-first-use scheme as RowsTable but with
// full parses and explainers in place of access policies, and with rows visited in the order
// given.
cpp11::r_vector<SEXP> ruleward_yandex_explain_rows_(cpp11::r_vector<SEXP> bodies,
                                                    cpp11::r_vector<int> body_index,
                                                    cpp11::r_vector<cpp11::r_string> agents,
                                                    SEXP targets) {
  // The raw-value switch that the rows calls take from the caller is fixed to FALSE. `cpp11::safe`
  // turns an R error in the call into a C++ exception, so destructors still run.
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents), targets,
                               cpp11::safe[Rf_ScalarLogical](FALSE));
  const R_xlen_t n = in.rows();
  const Words word(kWordText);
  const char* reasons[7];
  // Relies on the reasons being numbered 0 to 6. Their order does not matter, since the lookup
  // below casts the same enum to the same number, but an eighth reason would need both sevens
  // raised or the lookup would run past the table.
  for (int r = 0; r < 7; ++r) reasons[r] = ReasonWord(static_cast<yx::ExplainReason>(r));
  const Words reason(reasons);
  ruleward::ExplainRows out(n, false);
  // Each body is parsed the first time a row names it, and each (body,
  // crawler) pair prepared the first time a row asks it.
  std::vector<std::optional<yx::ParseResult>> parsed(in.body_count());
  ruleward::EntryCache<yx::CrawlerExplainer> cache;
  auto prepare = [&](std::size_t k, SEXP agent) {
    return OrSay(in.Body(k).size(), [&] {
      // The vector has its full length from the start, so a parse stays where it is while other
      // bodies are parsed. A second crawler on the same body reuses it.
      if (!parsed[k]) parsed[k].emplace(yx::Policy::Parse(in.Body(k)));
      return parsed[k]->policy.ExplainerFor(ruleward::CharBytes(agent));
    });
  };
  // One explanation's storage for every row.
  yx::Explanation e;
  for (R_xlen_t i = 0; i < n; ++i) {
    ruleward::CheckInterrupt(i);
    // Explain overwrites `e`, so the pointers `ev` and `m` taken from it below hold only until the
    // next row's call.
    cache.Get(in.BodyOf(i), in.AgentOf(i), prepare).Explain(in.TargetOf(i), &e);
    const yx::CheckedEvaluation& c = e.evaluation;
    const yx::AccessEvaluation* ev = c.evaluation ? &*c.evaluation : nullptr;
    const yx::MatchedRule* m = ev != nullptr && ev->matched ? &*ev->matched : nullptr;
    out.Decision(i, word[StatusWord(c.status)],
                 ev == nullptr ? NA_LOGICAL : ev->decision == yx::AccessDecision::allow,
                 m == nullptr ? NA_INTEGER : ruleward::r_count(m->line_number),
                 m == nullptr ? NA_STRING : ruleward::text_or_na(m->pattern),
                 reason[static_cast<int>(e.reason)]);
    // Each group line and match carries its request's row `i`, because one request can add none,
    // one or several of them.
    for (const yx::Explanation::AgentLine& a : e.agents) out.Group(i, a.line_number, a.value);
    for (const yx::Explanation::MatchLine& r : e.matches) {
      out.Match(i, r.line_number, r.kind == yx::AccessRuleKind::allow, r.pattern, r.pattern,
                r.specificity, r.decides);
    }
  }
  // Each body's lines as this reading cuts them, for the bodies rows named.
  cpp11::sexp lines = ruleward::Allocate(VECSXP, static_cast<R_xlen_t>(in.body_count()));
  for (std::size_t k = 0; k < in.body_count(); ++k) {
    // An empty slot means no row named this body. Its element in `lines` stays NULL, which is what
    // R puts in a new list, so positions still agree with the body index.
    if (!parsed[k]) continue;
    const std::vector<std::string_view> cut = yx::SplitLines(in.Body(k));
    SEXP text = ruleward::Allocate(STRSXP, static_cast<R_xlen_t>(cut.size()));
    // The new vector goes into the protected list before it is filled. Creating its strings can
    // start R's garbage collector, which could otherwise free it.
    SET_VECTOR_ELT(lines, static_cast<R_xlen_t>(k), text);
    for (std::size_t j = 0; j < cut.size(); ++j) {
      SET_STRING_ELT(text, static_cast<R_xlen_t>(j), ruleward::DisplayChar(cut[j]));
    }
  }
  out.AddElement("lines", lines);
  return out.Finish();
}
