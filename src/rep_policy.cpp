// Compiled REP policies for R: compile a body once into an external pointer,
// then ask it about many (URL, crawler name) rows; and the directive listing
// with keys, from raw bytes. Every string argument is read byte for byte
// (CHAR and LENGTH of each element), never translated.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch_frame.h"
#include "entry.h"
#include "explanations.h"
#include "one_row.h"
#include "r_strings.h"
#include "rep/rep.h"
#include "targets.h"
#include "usage_rows.h"
#include "validation.h"

namespace {

using rulewardrep::CompiledPolicy;

// The fixed words of rep_rows_, in the order of their indices.
constexpr const char* kRowWords[] = {"evaluated", "rule",  "default_allow", "allow",
                                     "disallow",  "none", "robots_txt"};
enum RowWord {
  kEvaluatedWord,
  kRuleWord,
  kDefaultAllowWord,
  kAllowWord,
  kDisallowWord,
  kNoneWord,
  kRobotsTxtWord
};

// Every policy the package compiles compares as RFC 9309 does (escapes of
// unreserved characters decoded on both sides, the robots.txt path always
// allowed); only the fixed routines, which use AccessMatcher, compare byte
// for byte.
constexpr rulewardrep::UrlComparison kComparison = rulewardrep::UrlComparison::Rfc9309;

// Marks the package's policy pointers, so that another package's external
// pointer is refused rather than read as a policy. Symbols are never
// collected, so the one looked up first is kept.
SEXP PolicyTag() {
  static SEXP tag = cpp11::safe[Rf_install]("ruleward_rep_policy");
  return tag;
}

// Run by the garbage collector, or at the end of the session. Deleting a null address does
// nothing, so a pointer that never received its policy can be finalized too. Clearing the address
// afterwards leaves null, not a dangling pointer.
void FinalizePolicy(SEXP pointer) {
  delete static_cast<CompiledPolicy*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

// A compiled policy handed to R. The pointer holds nothing until the
// finalizer is in place, so no path leaves a policy without an owner.
cpp11::sexp PolicyPointer(std::unique_ptr<CompiledPolicy> policy) {
  cpp11::sexp pointer(cpp11::safe[R_MakeExternalPtr](nullptr, PolicyTag(), R_NilValue));
  cpp11::safe[R_RegisterCFinalizerEx](pointer, FinalizePolicy, TRUE);
  R_SetExternalPtrAddr(pointer, policy.release());
  return pointer;
}

// The type is tested first because only an external pointer has a tag to read. Symbols are unique
// within a session, so comparing the tag by identity is enough. True does not mean that a policy
// is still behind the pointer; PolicyOf and ruleward_rep_policy_alive_ test that separately.
bool IsPolicyPointer(SEXP x) {
  return TYPEOF(x) == EXTPTRSXP && R_ExternalPtrTag(x) == PolicyTag();
}

// Returns a borrowed reference: the external pointer owns the policy, so `x` has to stay reachable
// for as long as the reference is used. Throws for a foreign object and for an emptied pointer,
// with different messages, since only the second is cured by compiling again.
const CompiledPolicy& PolicyOf(SEXP x) {
  if (!IsPolicyPointer(x)) {
    throw std::invalid_argument("expected a compiled REP policy (from rep_policy_compile_)");
  }
  const auto* policy = static_cast<const CompiledPolicy*>(R_ExternalPtrAddr(x));
  // saveRDS()/readRDS() and sending to another process keep the pointer
  // object but not what it pointed to.
  if (policy == nullptr) {
    throw std::invalid_argument(
        "the compiled REP policy is gone (restored from a file or another process): compile "
        "the body again");
  }
  return *policy;
}

using ruleward::CharBytes;

// A single string or raw vector argument, byte for byte.
std::string_view OneBytes(SEXP x, const char* what) {
  // A raw vector is taken at any length, including zero, while a character vector must hold
  // exactly one element that is not NA. The view borrows from `x`, and `what` only names the
  // argument in the error.
  if (TYPEOF(x) == RAWSXP) return ruleward::raw_bytes(x);
  if (TYPEOF(x) == STRSXP && Rf_xlength(x) == 1 && STRING_ELT(x, 0) != NA_STRING) {
    return CharBytes(STRING_ELT(x, 0));
  }
  throw std::invalid_argument(std::string(what) +
                              " must be a single string (not NA) or a raw vector");
}

const char* ReasonWord(rulewardrep::ExplainReason reason) {
  switch (reason) {
    case rulewardrep::ExplainReason::NoGroup:
      return "no_group";
    case rulewardrep::ExplainReason::NoMatchingRule:
      return "no_matching_rule";
    case rulewardrep::ExplainReason::LongestMatch:
      return "longest_match";
    case rulewardrep::ExplainReason::AllowWinsTie:
      return "allow_wins_tie";
    case rulewardrep::ExplainReason::EmptyAllow:
      return "empty_allow";
    case rulewardrep::ExplainReason::EmptyDisallow:
      return "empty_disallow";
    case rulewardrep::ExplainReason::RobotsTxt:
      return "robots_txt";
  }
  return "unknown";
}

const char* ScopeWord(rulewardrep::InfoLine::Scope scope) {
  switch (scope) {
    case rulewardrep::InfoLine::Scope::File:
      return "file";
    case rulewardrep::InfoLine::Scope::Specific:
      return "specific";
    case rulewardrep::InfoLine::Scope::Global:
      return "global";
    case rulewardrep::InfoLine::Scope::NoGroup:
      return "no_group";
  }
  return "unknown";
}

// The Unknown case breaks out to the final return, so it shares its word with values outside the
// enumeration.
const char* KindWord(rulewardrep::InfoLine::Kind kind) {
  switch (kind) {
    case rulewardrep::InfoLine::Kind::Sitemap:
      return "sitemap";
    case rulewardrep::InfoLine::Kind::CrawlDelay:
      return "crawl-delay";
    case rulewardrep::InfoLine::Kind::Unknown:
      break;
  }
  return "unknown";
}

// A character vector of n copies of one fixed word.
cpp11::writable::strings Words(R_xlen_t n, const char* word) {
  cpp11::writable::strings out(n);
  if (n > 0) {
    // The CHARSXP is made once and shared by all n elements. Nothing allocates between making it
    // and storing it, and from then on the vector keeps it alive. For n = 0 it is not made at all.
    const SEXP w = ruleward::utf8_char(word);
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(out.data(), i, w);
  }
  return out;
}

const char* TypeWord(rulewardrep::KeyType type) {
  switch (type) {
    case rulewardrep::KeyType::UserAgent:
      return "user-agent";
    case rulewardrep::KeyType::Allow:
      return "allow";
    case rulewardrep::KeyType::Disallow:
      return "disallow";
    case rulewardrep::KeyType::Sitemap:
      return "sitemap";
    case rulewardrep::KeyType::Unknown:
      break;
  }
  return "unknown";
}

// The compiled policy of each body of a rows call: the caller's, when it
// brought one (checked before any row), else compiled the first time a row
// names the body.
class BodyPolicies {
 public:
  BodyPolicies(const ruleward::RowsInput& in, SEXP policies) : in_(in), given_(policies) {
    if (TYPEOF(policies) != VECSXP ||
        static_cast<std::size_t>(Rf_xlength(policies)) != in.body_count()) {
      cpp11::stop("`policies` must be a list with one element per body.");
    }
    for (std::size_t k = 0; k < in.body_count(); ++k) {
      SEXP p = VECTOR_ELT(policies, static_cast<R_xlen_t>(k));
      if (p != R_NilValue) PolicyOf(p);  // refuses a stranger's or a restored pointer now
    }
    compiled_.resize(in.body_count());
  }

  const CompiledPolicy& Get(std::size_t k) {
    SEXP given = VECTOR_ELT(given_, static_cast<R_xlen_t>(k));
    if (given != R_NilValue) return PolicyOf(given);
    if (!compiled_[k]) compiled_[k] = std::make_unique<CompiledPolicy>(in_.Body(k), kComparison);
    return *compiled_[k];
  }

 private:
  const ruleward::RowsInput& in_;
  SEXP given_;
  std::vector<std::unique_ptr<CompiledPolicy>> compiled_;
};

using ruleward::kUsageWords;
using ruleward::UsageWordOf;

// What decided a REP verdict, in the words of its row: the source
// (decided_by) and, when a rule decided, its kind.
struct RowWords {
  RowWord source;
  RowWord type;
};

RowWords WordsOf(const rulewardrep::Verdict& v) {
  if (v.rule_index < 0) return {v.robots_txt ? kRobotsTxtWord : kDefaultAllowWord, kNoneWord};
  return {kRuleWord, v.allow_rule ? kAllowWord : kDisallowWord};
}

// A body's query for one crawler name at a time, with room for the texts
// of its rules as rows name them.
using QueryEntry = ruleward::PreparedEntry<std::unique_ptr<rulewardrep::PolicyQuery>>;

// Whether a body asked about this many URLs is better off without the
// index (NA: no one knows, so it is indexed).
bool FewQuestions(int questions) {
  return questions != NA_INTEGER && questions <= rulewardrep::kFewUrls;
}

QueryEntry PreparedQuery(const CompiledPolicy& policy) {
  return QueryEntry(std::make_unique<rulewardrep::PolicyQuery>(policy),
                    static_cast<std::size_t>(policy.rule_count()));
}

}  // namespace

cpp11::sexp ruleward_rep_policy_compile_(cpp11::r_vector<unsigned char> body) {
  return PolicyPointer(std::unique_ptr<CompiledPolicy>(
      new CompiledPolicy(ruleward::raw_bytes(body), kComparison)));
}

cpp11::writable::r_vector<cpp11::r_bool> ruleward_rep_policy_alive_(SEXP policy) {
  cpp11::writable::r_vector<cpp11::r_bool> out(1);
  // Gives FALSE where PolicyOf would throw, both for a foreign object and for a restored pointer.
  // The `&&` matters: the address is read only once `x` is known to be one of our external
  // pointers.
  out[0] = IsPolicyPointer(policy) && R_ExternalPtrAddr(policy) != nullptr;
  return out;
}

cpp11::r_vector<SEXP> ruleward_rep_policy_stats_(SEXP policy) {
  using namespace cpp11::literals;
  const CompiledPolicy& p = PolicyOf(policy);
  return cpp11::writable::list({"body_bytes"_nm = static_cast<double>(p.body_bytes()),
                                "lines"_nm = p.line_count(), "groups"_nm = p.group_count(),
                                "rules"_nm = p.rule_count(),
                                "repaired_lines"_nm = p.repaired_line_count(),
                                "usage_lines"_nm = p.usage_line_count(),
                                "memory_bytes"_nm = static_cast<double>(p.memory_bytes())});
}

// Bodies compiled in one call, for a survey: each body's policy, the lines
// its parse repaired and its usage lines. `questions` says, per body, about
// how many questions the survey asks it: a body asked few goes without the
// index, which would cost more to build than it saves.
cpp11::writable::list ruleward_rep_survey_compile_(cpp11::r_vector<SEXP> bodies, SEXP questions) {
  using namespace cpp11::literals;
  const R_xlen_t n = bodies.size();
  if (TYPEOF(questions) != INTSXP || (Rf_xlength(questions) != 1 && Rf_xlength(questions) != n)) {
    cpp11::stop("`questions` must be an integer vector of counts, one per body or one for all.");
  }
  const int* const asked = INTEGER(questions);
  const bool one_for_all = Rf_xlength(questions) == 1;
  cpp11::writable::list pointers(n);
  cpp11::writable::integers repaired(n), usage(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (TYPEOF(bodies[i]) != RAWSXP) {
      cpp11::stop("`bodies[[%.0f]]` must be a raw vector, not %s.", static_cast<double>(i + 1),
                  Rf_type2char(TYPEOF(bodies[i])));
    }
    std::unique_ptr<CompiledPolicy> policy(
        new CompiledPolicy(ruleward::raw_bytes(bodies[i]), kComparison, nullptr,
                           FewQuestions(asked[one_for_all ? 0 : i])
                               ? rulewardrep::PolicyUse::FewUrls
                               : rulewardrep::PolicyUse::ManyUrls));
    repaired[i] = policy->repaired_line_count();
    usage[i] = policy->usage_line_count();
    pointers[i] = PolicyPointer(std::move(policy));
  }
  return cpp11::writable::list(
      {"pointers"_nm = pointers, "repaired"_nm = repaired, "usage_lines"_nm = usage});
}

// For each policy (a list of them) and crawler name, the first of the names
// that reads the same groups: a matrix with a column per policy, 1-based
// positions among `agents`.
cpp11::writable::integers ruleward_rep_policy_selections_(SEXP policies,
                                                          cpp11::r_vector<cpp11::r_string> agents) {
  if (TYPEOF(policies) != VECSXP) cpp11::stop("`policies` must be a list of compiled policies.");
  const R_xlen_t n = Rf_xlength(policies);
  const R_xlen_t k = agents.size();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(k));
  for (R_xlen_t a = 0; a < k; ++a) names.emplace_back(ruleward::CharBytes(agents[a]));
  cpp11::writable::integers out(n * k);
  std::vector<int> selection(static_cast<std::size_t>(k));
  for (R_xlen_t i = 0; i < n; ++i) {
    const CompiledPolicy& policy = PolicyOf(VECTOR_ELT(policies, i));
    for (R_xlen_t a = 0; a < k; ++a) {
      const int s = policy.GroupSelection(names[static_cast<std::size_t>(a)]);
      selection[static_cast<std::size_t>(a)] = s;
      R_xlen_t first = a;
      for (R_xlen_t b = 0; b < a; ++b) {
        if (selection[static_cast<std::size_t>(b)] == s) {
          first = b;
          break;
        }
      }
      out[i * k + a] = static_cast<int>(first + 1);
    }
  }
  out.attr("dim") = cpp11::writable::integers({static_cast<int>(k), static_cast<int>(n)});
  return out;
}

cpp11::r_vector<SEXP> ruleward_rep_policy_query_(SEXP policy, SEXP urls,
                                                 cpp11::r_vector<cpp11::r_string> agents) {
  using namespace cpp11::literals;
  // Checked from the last argument to the first, as the wrappers convert.
  const bool raw_urls = TYPEOF(urls) == VECSXP;
  if (!raw_urls && TYPEOF(urls) != STRSXP) {
    throw std::invalid_argument("urls must be a character vector or a list of raw vectors");
  }
  // Resolved before the length check and before any result is allocated, so an unusable policy is
  // reported ahead of a wrong number of agents.
  const CompiledPolicy& compiled = PolicyOf(policy);
  const R_xlen_t n = Rf_xlength(urls);
  const R_xlen_t n_agents = agents.size();
  // A single agent is reused for all URLs; otherwise row i pairs URL i with agent i. There is no
  // other recycling: 2 agents for 4 URLs are refused. With no URLs, zero agents or one agent pass
  // and the columns come back empty.
  if (n_agents != 1 && n_agents != n) {
    throw std::invalid_argument("agents must have length 1 or one element per URL");
  }

  cpp11::writable::logicals allowed(n);
  cpp11::writable::integers line(n);
  cpp11::writable::strings rule(n);
  // Direct access to the result vectors, fetched once, spares the loop a cpp11 proxy per element.
  // The pointers stay valid because the vectors are not resized afterwards.
  int* const allowed_out = LOGICAL(allowed.data());
  int* const line_out = INTEGER(line.data());
  const SEXP rule_out = rule.data();
  const SEXP agent_strings = agents.data();

  // One CHARSXP per deciding rule, made when first needed; the result vector
  // keeps each one alive.
  std::vector<SEXP> rule_chars(static_cast<std::size_t>(compiled.rule_count()), nullptr);
  rulewardrep::PolicyQuery query(compiled);
  for (R_xlen_t i = 0; i < n; ++i) {
    // First true at i = 99999, then once per 100000 rows, so shorter inputs never pay for the
    // check. An interrupt arrives as a C++ exception, which lets the query and the vectors be
    // released.
    if (i % 100000 == 99999) cpp11::safe[R_CheckUserInterrupt]();
    const SEXP agent = STRING_ELT(agent_strings, n_agents == 1 ? 0 : i);
    std::string_view url;
    bool missing = agent == NA_STRING;
    if (raw_urls) {
      const SEXP element = VECTOR_ELT(urls, i);
      // Elements are checked as they are reached, even if the agent is NA. One wrong element, NULL
      // included, ends the whole call and discards the rows already answered.
      if (TYPEOF(element) != RAWSXP) throw std::invalid_argument("expected a raw vector");
      url = ruleward::raw_bytes(element);
    } else {
      const SEXP element = STRING_ELT(urls, i);
      missing = missing || element == NA_STRING;
      if (!missing) url = CharBytes(element);
    }
    // An NA agent or an NA URL makes all three columns NA, and the query is not asked. A raw URL
    // has no NA form, so there only the agent counts.
    if (missing) {
      allowed_out[i] = NA_LOGICAL;
      line_out[i] = NA_INTEGER;
      SET_STRING_ELT(rule_out, i, NA_STRING);
      continue;
    }
    const rulewardrep::Verdict v = query.Evaluate(CharBytes(agent), url);
    allowed_out[i] = v.allowed ? TRUE : FALSE;
    line_out[i] = v.line;
    // A negative index means that no rule decided. `allowed` and `line` keep what the verdict
    // gave; only the rule text is NA. The test must precede the cast below, which would turn -1
    // into a huge index.
    if (v.rule_index < 0) {
      SET_STRING_ELT(rule_out, i, NA_STRING);
      continue;
    }
    SEXP& cached = rule_chars[static_cast<std::size_t>(v.rule_index)];
    // If one rule decides 10000 rows, its text is converted once and the other 9999 rows reuse it.
    // The bare pointer is enough because it is stored in `rule` right away and each row's slot is
    // written only once.
    if (cached == nullptr) cached = ruleward::body_char(v.rule);
    SET_STRING_ELT(rule_out, i, cached);
  }
  return cpp11::writable::list({"allowed"_nm = allowed, "line"_nm = line, "rule"_nm = rule});
}

// One crawler name and one URL against a compiled policy, as cheaply as a
// crawler asking about each URL it meets needs: TRUE or FALSE, or NA when
// the question is not the plain one (not a live policy of this package, a
// URL that is NA or must be guessed at, a name that is not a product token),
// which the caller then asks the whole pipeline, with its warnings.
SEXP ruleward_rep_allowed_one_(SEXP policy, SEXP url, SEXP agent) {
  if (!IsPolicyPointer(policy) || R_ExternalPtrAddr(policy) == nullptr ||
      TYPEOF(url) != STRSXP || Rf_xlength(url) != 1 || STRING_ELT(url, 0) == NA_STRING ||
      TYPEOF(agent) != STRSXP || Rf_xlength(agent) != 1 || STRING_ELT(agent, 0) == NA_STRING) {
    return Rf_ScalarLogical(NA_LOGICAL);
  }
  const std::string_view u = CharBytes(STRING_ELT(url, 0));
  const std::string_view a = CharBytes(STRING_ELT(agent, 0));
  if (!ruleward::IsProductToken(a) || ruleward::UrlIsGuess(u)) return Rf_ScalarLogical(NA_LOGICAL);
  rulewardrep::PolicyQuery query(*static_cast<const CompiledPolicy*>(R_ExternalPtrAddr(policy)));
  return Rf_ScalarLogical(query.Evaluate(a, u).allowed ? TRUE : FALSE);
}

cpp11::r_vector<SEXP> ruleward_rep_rows_(cpp11::r_vector<SEXP> bodies,
                                         cpp11::r_vector<int> body_index,
                                         cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                         SEXP want_raw, SEXP policies) {
  // The REP reading reads whole URLs: they come as the frame's targets.
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents),
                               targets, want_raw);
  BodyPolicies policies_of(in, policies);
  const R_xlen_t n = in.rows();
  const ruleward::Words word(kRowWords);
  ruleward::Table table(n);
  ruleward::RowsColumns out(table, in);
  out.AddRawColumns();

  ruleward::EntryCache<QueryEntry> cache;
  auto prepare = [&](std::size_t k, SEXP) { return PreparedQuery(policies_of.Get(k)); };

  const ruleward::RowOrder order(in);
  for (R_xlen_t j = 0; j < n; ++j) {
    ruleward::CheckInterrupt(j);
    const R_xlen_t i = order[j];
    const SEXP agent = in.AgentOf(i);
    QueryEntry& entry = cache.Get(in.BodyOf(i), agent, prepare);
    const rulewardrep::Verdict v = entry.prepared->Evaluate(CharBytes(agent), in.TargetOf(i));
    const RowWords w = WordsOf(v);
    out.Evaluated(i, word[kEvaluatedWord], v.allowed, word[w.source], word[kNoneWord],
                  v.rule_index >= 0);
    if (v.rule_index < 0) continue;
    const auto rule = static_cast<std::uint32_t>(v.rule_index);
    out.Rule(i, static_cast<std::uint64_t>(v.line), [&] { return entry.Text(rule, v.rule); },
             word[w.type], [&] { return entry.Raw(rule, v.rule); });
  }
  return table.Finish();
}

ruleward::OneAnswer ruleward::RepOneRow(SEXP policy, std::string_view body, std::string_view agent,
                                        std::string_view url, std::string_view) {
  // A policy the caller holds is asked through a query of its own; a body
  // is compiled once and kept with its query for the calls that follow.
  static RecentBodies<std::unique_ptr<CompiledPolicy>, std::unique_ptr<rulewardrep::PolicyQuery>>
      recent;
  std::unique_ptr<rulewardrep::PolicyQuery> own;
  rulewardrep::PolicyQuery* query = nullptr;
  if (IsPolicyPointer(policy) && R_ExternalPtrAddr(policy) != nullptr) {
    own = std::make_unique<rulewardrep::PolicyQuery>(PolicyOf(policy));
    query = own.get();
  } else {
    query = recent
                .Get(
                    body, std::string_view(),
                    [](std::string_view b) { return std::make_unique<CompiledPolicy>(b, kComparison); },
                    [](const std::unique_ptr<CompiledPolicy>& p, std::string_view) {
                      return std::make_unique<rulewardrep::PolicyQuery>(*p);
                    })
                .get();
  }
  const rulewardrep::Verdict v = query->Evaluate(agent, url);
  const RowWords w = WordsOf(v);
  OneAnswer a = OneAnswer::Evaluated(kRowWords[kEvaluatedWord], v.allowed, kRowWords[w.source],
                                     kRowWords[kNoneWord]);
  if (v.rule_index >= 0) {
    a.Rule(ruleward::r_count(static_cast<std::uint64_t>(v.line)), v.rule, kRowWords[w.type]);
  }
  return a;
}

namespace {

// The directive listing as R gets it: line, type, key, value.
cpp11::r_vector<SEXP> DirectivesTable(const std::vector<rulewardrep::ListedDirective>& listed) {
  using namespace cpp11::literals;
  const auto n = static_cast<R_xlen_t>(listed.size());
  cpp11::writable::integers line(n);
  cpp11::writable::strings type(n);
  cpp11::writable::strings key(n);
  cpp11::writable::strings value(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const auto& d = listed[static_cast<std::size_t>(i)];
    line[i] = d.line;
    SET_STRING_ELT(type.data(), i, ruleward::utf8_char(TypeWord(d.type)));
    SET_STRING_ELT(key.data(), i, ruleward::body_char(d.key));
    SET_STRING_ELT(value.data(), i, ruleward::body_char(d.value));
  }
  return cpp11::writable::list(
      {"line"_nm = line, "type"_nm = type, "key"_nm = key, "value"_nm = value});
}

}  // namespace

cpp11::r_vector<SEXP> ruleward_rep_directives_raw_(cpp11::r_vector<unsigned char> body) {
  return DirectivesTable(rulewardrep::ListDirectives(ruleward::raw_bytes(body)));
}

// A body compiled for every question a caller will ask of it, with the
// directive listing and the line account taken from the same parse: the
// policy (as rep_policy_compile_ makes it), `directives` (as
// rep_directives_raw_ gives them) and `validation` (as rep_validation_raw_).
cpp11::r_vector<SEXP> ruleward_rep_prepare_(cpp11::r_vector<unsigned char> body) {
  using namespace cpp11::literals;
  const std::string_view bytes = ruleward::raw_bytes(body);
  std::vector<rulewardrep::ListedDirective> listed;
  const std::unique_ptr<rulewardrep::ParseHandler> lister =
      rulewardrep::NewDirectiveLister(bytes, &listed);
  ruleward::ValidationAccount account(bytes);
  rulewardrep::ParseFanout both({lister.get(), account.handler()});
  cpp11::sexp pointer = PolicyPointer(
      std::unique_ptr<CompiledPolicy>(new CompiledPolicy(bytes, kComparison, &both)));
  return cpp11::writable::list({"policy"_nm = pointer, "directives"_nm = DirectivesTable(listed),
                                "validation"_nm = account.Table()});
}

cpp11::r_vector<SEXP> ruleward_rep_policy_explain_(SEXP policy, SEXP url, SEXP agent) {
  using namespace cpp11::literals;
  const std::string_view agent_bytes = OneBytes(agent, "agent");
  const std::string_view url_bytes = OneBytes(url, "url");
  const CompiledPolicy& compiled = PolicyOf(policy);
  rulewardrep::PolicyQuery query(compiled);
  const rulewardrep::Explanation e = query.Explain(agent_bytes, url_bytes);
  const bool no_group = e.reason == rulewardrep::ExplainReason::NoGroup;
  const char* scope = no_group ? nullptr : e.specific ? "specific" : "global";

  const auto n_agents = static_cast<R_xlen_t>(e.agents.size());
  cpp11::writable::integers agent_group(n_agents), agent_line(n_agents);
  cpp11::writable::strings agent_value(n_agents);
  for (R_xlen_t i = 0; i < n_agents; ++i) {
    const auto& a = e.agents[static_cast<std::size_t>(i)];
    agent_group[i] = a.group;
    agent_line[i] = a.line;
    SET_STRING_ELT(agent_value.data(), i, ruleward::body_char(a.value));
  }

  const auto n_matches = static_cast<R_xlen_t>(e.matches.size());
  cpp11::writable::integers match_group(n_matches), match_line(n_matches), priority(n_matches);
  cpp11::writable::strings type(n_matches), pattern(n_matches), value(n_matches);
  cpp11::writable::logicals via_index(n_matches), decides(n_matches);
  for (R_xlen_t i = 0; i < n_matches; ++i) {
    const auto& m = e.matches[static_cast<std::size_t>(i)];
    match_group[i] = m.group;
    match_line[i] = m.line;
    priority[i] = m.priority;
    SET_STRING_ELT(type.data(), i, ruleward::utf8_char(m.allow ? "allow" : "disallow"));
    SET_STRING_ELT(pattern.data(), i, ruleward::body_char(m.pattern));
    SET_STRING_ELT(value.data(), i, ruleward::body_char(m.value));
    via_index[i] = m.via_index_rule;
    // One directive per line, and a directory rule only stands in for its
    // Allow: the deciding line names one match.
    decides[i] = m.line == e.verdict.line;
  }

  cpp11::writable::strings rule(1);
  SET_STRING_ELT(rule.data(), 0,
                 e.verdict.line == 0 ? NA_STRING : ruleward::body_char(e.verdict.rule));
  cpp11::writable::strings path(1);
  SET_STRING_ELT(path.data(), 0, ruleward::body_char(e.path));
  cpp11::writable::strings scope_word(1);
  SET_STRING_ELT(scope_word.data(), 0, scope == nullptr ? NA_STRING : ruleward::utf8_char(scope));

  cpp11::writable::list agents({"group"_nm = agent_group, "line"_nm = agent_line,
                                "value"_nm = agent_value,
                                "scope"_nm = Words(n_agents, scope ? scope : "")});
  cpp11::writable::list matches({"group"_nm = match_group, "line"_nm = match_line, "type"_nm = type,
                                 "pattern"_nm = pattern, "value"_nm = value,
                                 "priority"_nm = priority,
                                 "scope"_nm = Words(n_matches, scope ? scope : ""),
                                 "via_index_rule"_nm = via_index, "decides"_nm = decides});
  return cpp11::writable::list({"allowed"_nm = cpp11::safe[Rf_ScalarLogical](e.verdict.allowed),
                                "line"_nm = cpp11::safe[Rf_ScalarInteger](e.verdict.line),
                                "rule"_nm = rule, "reason"_nm = Words(1, ReasonWord(e.reason)),
                                "scope"_nm = scope_word, "path"_nm = path, "agents"_nm = agents,
                                "matches"_nm = matches});
}

cpp11::r_vector<SEXP> ruleward_rep_explain_rows_(cpp11::r_vector<SEXP> bodies,
                                                 cpp11::r_vector<int> body_index,
                                                 cpp11::r_vector<cpp11::r_string> agents,
                                                 SEXP targets, SEXP policies) {
  // The REP reading reads whole URLs: they come as the frame's targets.
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents),
                               targets, cpp11::safe[Rf_ScalarLogical](FALSE));
  BodyPolicies policies_of(in, policies);
  const R_xlen_t n = in.rows();
  // The reasons by their numbers, then the status of every row.
  const char* words[8];
  for (int r = 0; r < 7; ++r) words[r] = ReasonWord(static_cast<rulewardrep::ExplainReason>(r));
  words[7] = "evaluated";
  const ruleward::Words word(words);
  ruleward::ExplainRows out(n, true);
  // The deciding rule's text, once per rule of a body's policy.
  std::unordered_map<const char*, SEXP> rule_chars;
  ruleward::EntryCache<QueryEntry> cache;
  auto prepare = [&](std::size_t k, SEXP) { return PreparedQuery(policies_of.Get(k)); };
  // One explanation's storage for every row.
  rulewardrep::Explanation e;
  for (R_xlen_t i = 0; i < n; ++i) {
    ruleward::CheckInterrupt(i);
    const SEXP agent = in.AgentOf(i);
    QueryEntry& entry = cache.Get(in.BodyOf(i), agent, prepare);
    entry.prepared->Explain(CharBytes(agent), in.TargetOf(i), &e);
    SEXP rule = NA_STRING;
    if (e.verdict.line != 0) {
      SEXP& c = rule_chars[e.verdict.rule.data()];
      if (c == nullptr) c = ruleward::body_char(e.verdict.rule);
      rule = c;
    }
    out.Decision(i, word[7], e.verdict.allowed ? TRUE : FALSE,
                 e.verdict.line == 0 ? NA_INTEGER : e.verdict.line, rule,
                 word[static_cast<int>(e.reason)]);
    out.Path(i, ruleward::body_char(e.path));
    for (const auto& a : e.agents) out.Group(i, static_cast<std::uint64_t>(a.line), a.value);
    for (const auto& m : e.matches) {
      // One directive per line, and a directory rule only stands in for
      // its Allow: the deciding line names one match.
      out.Match(i, static_cast<std::uint64_t>(m.line), m.allow, m.pattern, m.value,
                static_cast<std::uint64_t>(m.priority), m.line == e.verdict.line);
    }
  }
  return out.Finish();
}

cpp11::r_vector<SEXP> ruleward_rep_policy_info_(SEXP policy, SEXP agent) {
  using namespace cpp11::literals;
  const std::string_view agent_bytes = OneBytes(agent, "agent");
  const CompiledPolicy& compiled = PolicyOf(policy);
  // Built for this one call and dropped at its end; the compiled policy stays with the R pointer
  // and can be used again.
  rulewardrep::PolicyQuery query(compiled);
  const std::vector<rulewardrep::InfoLine> info = query.Info(agent_bytes);
  const auto n = static_cast<R_xlen_t>(info.size());
  cpp11::writable::integers line(n), group(n);
  cpp11::writable::strings type(n), key(n), value(n), scope(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const auto& l = info[static_cast<std::size_t>(i)];
    line[i] = l.line;
    // Group 0 stands for a line that belongs to no group and is shown as NA, so that R code cannot
    // take it for a group number.
    group[i] = l.group == 0 ? NA_INTEGER : l.group;
    SET_STRING_ELT(type.data(), i, ruleward::utf8_char(KindWord(l.kind)));
    // A sitemap line has its key withheld as NA. For the other kinds the key is passed on; for an
    // unknown one it is what tells the lines apart, since `type` says just `unknown`.
    SET_STRING_ELT(
        key.data(), i,
        l.kind == rulewardrep::InfoLine::Kind::Sitemap ? NA_STRING : ruleward::body_char(l.key));
    SET_STRING_ELT(value.data(), i, ruleward::body_char(l.value));
    SET_STRING_ELT(scope.data(), i, ruleward::utf8_char(ScopeWord(l.scope)));
  }
  return cpp11::writable::list({"line"_nm = line, "type"_nm = type, "key"_nm = key,
                                "value"_nm = value, "scope"_nm = scope, "group"_nm = group});
}

cpp11::r_vector<SEXP> ruleward_rep_usage_rows_(cpp11::r_vector<SEXP> bodies,
                                               cpp11::r_vector<int> body_index,
                                               cpp11::r_vector<cpp11::r_string> agents,
                                               SEXP targets, SEXP policies, SEXP asked,
                                               SEXP n_rows) {
  const ruleward::RowsInput in(std::move(bodies), std::move(body_index), std::move(agents),
                               targets, cpp11::safe[Rf_ScalarLogical](FALSE));
  // `asked` numbers the rows of the question the inputs describe, in
  // increasing order among 1..n_rows; the other rows state nothing.
  if (TYPEOF(n_rows) != INTSXP || Rf_xlength(n_rows) != 1 || INTEGER(n_rows)[0] < 0) {
    cpp11::stop("`n_rows` must be a count.");
  }
  const R_xlen_t n = INTEGER(n_rows)[0];
  if (TYPEOF(asked) != INTSXP || Rf_xlength(asked) != in.rows()) {
    cpp11::stop("`asked` must be an integer vector with one element per input row.");
  }
  const int* const asked_rows = INTEGER(asked);
  for (R_xlen_t j = 0; j < in.rows(); ++j) {
    if (asked_rows[j] < 1 || asked_rows[j] > n || (j > 0 && asked_rows[j] <= asked_rows[j - 1])) {
      cpp11::stop("`asked` must be increasing row numbers within `n_rows`.");
    }
  }
  BodyPolicies policies_of(in, policies);
  return ruleward::UsageRows(in, asked_rows, n,
                             [&](std::size_t k) -> const CompiledPolicy& { return policies_of.Get(k); });
}

cpp11::r_vector<SEXP> ruleward_rep_policy_usage_lines_(SEXP policy) {
  using namespace cpp11::literals;
  const CompiledPolicy& compiled = PolicyOf(policy);
  const rulewardrep::PolicyQuery query(compiled);
  const std::vector<rulewardrep::UsageLineInfo> lines = query.UsageLines();
  const auto n = static_cast<R_xlen_t>(lines.size());
  const ruleward::Words word(kUsageWords);
  cpp11::writable::integers line(n), group(n);
  cpp11::writable::strings vocabulary(n), value(n), path(n), preference(n);
  cpp11::writable::logicals has_path(n), parsed(n);
  R_xlen_t n_members = 0;
  for (const auto& l : lines) n_members += static_cast<R_xlen_t>(l.members.size());
  cpp11::writable::integers member_line(n_members);
  cpp11::writable::strings member_vocabulary(n_members), label(n_members),
      member_value(n_members);
  R_xlen_t j = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const auto& l = lines[static_cast<std::size_t>(i)];
    const SEXP vocab = word[ruleward::VocabularyWordOf(l.vocabulary)];
    line[i] = l.line;
    group[i] = l.group == 0 ? NA_INTEGER : l.group;
    SET_STRING_ELT(vocabulary.data(), i, vocab);
    SET_STRING_ELT(value.data(), i, ruleward::body_char(l.value));
    SET_STRING_ELT(path.data(), i, ruleward::body_char(l.path));
    SET_STRING_ELT(preference.data(), i, ruleward::body_char(l.preference));
    has_path[i] = l.has_path;
    parsed[i] = l.parsed;
    for (const auto& m : l.members) {
      member_line[j] = l.line;
      SET_STRING_ELT(member_vocabulary.data(), j, vocab);
      SET_STRING_ELT(label.data(), j, ruleward::body_char(m.key));
      SET_STRING_ELT(member_value.data(), j, word[UsageWordOf(m.value)]);
      ++j;
    }
  }
  cpp11::writable::list members({"line"_nm = member_line, "vocabulary"_nm = member_vocabulary,
                                 "label"_nm = label, "value"_nm = member_value});
  cpp11::writable::integers agent_line;
  cpp11::writable::strings agent_name;
  for (const auto& l : lines) {
    for (std::string_view a : l.group_agents) {
      agent_line.push_back(l.line);
      agent_name.push_back(ruleward::body_char(a));
    }
  }
  cpp11::writable::list agents({"line"_nm = agent_line, "name"_nm = agent_name});
  cpp11::writable::strings defined_vocabulary, defined_label;
  for (auto v : {rulewardrep::UsageVocabulary::ContentUsage,
                 rulewardrep::UsageVocabulary::ContentSignal}) {
    for (std::string_view d : rulewardrep::UsageLabels(v)) {
      defined_vocabulary.push_back(word[ruleward::VocabularyWordOf(v)]);
      defined_label.push_back(ruleward::utf8_char(d));
    }
  }
  cpp11::writable::list defined({"vocabulary"_nm = defined_vocabulary,
                                 "label"_nm = defined_label});
  return cpp11::writable::list({"line"_nm = line, "group"_nm = group,
                                "vocabulary"_nm = vocabulary, "value"_nm = value,
                                "path"_nm = path, "preference"_nm = preference,
                                "has_path"_nm = has_path, "parsed"_nm = parsed,
                                "members"_nm = members, "agents"_nm = agents,
                                "labels"_nm = defined});
}
