// Registration of the package's .Call routines and the frame they share.
//
// Nine of the routines are a fixed reference interface: their names,
// arities, argument kinds, messages and results do not change. Their
// wrappers live apart, in fixed_routines.cpp, and they are marked "fixed" in
// the table below: allowed_text_, bing_contract_info_,
// bing_eval_batch_, bing_extract_request_target_, checked_batch_,
// collect_directives_, extract_request_target_, matching_line_text_ and
// validation_parse_. The package's own R functions do not go through them;
// they use the routines beside them (rows, explanations, compiled policies,
// raw-byte listings), which read strings byte for byte. New routines join
// the table in name order, before the closing zero row.
//
// Every wrapper converts its arguments from the last to the first, one
// statement each: the order of conversions written inside one call
// expression is up to the compiler, and the error reported for several wrong
// arguments must be the one for the last of them.

#include <utility>

#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "entry.h"
#include "fixed_routines.h"
#include "guarded.h"

using ruleward_wrappers::as_text;
using ruleward_wrappers::guarded;

extern "C" {

// Only `body` is converted here. `agent` and `target` go on as the SEXPs that .Call received, so a
// check on them can only happen in the routine, after the body has passed: with a character `body`
// and a wrong `agent`, the error is the one about the body.
SEXP _ruleward_ruleward_bing_explain_(SEXP body, SEXP agent, SEXP target) {
  // Capturing by reference is fine because guarded() runs the lambda before this frame returns.
  // Native objects made for the call have to be declared inside the lambda: one placed in the
  // wrapper's own frame would still be alive when guarded() raises the R error, and the longjmp
  // would skip its destructor.
  return guarded([&]() -> SEXP {
    // This accepts a raw vector and nothing else, and wraps it without copying. raw(0) passes, so
    // the routine has to cope with an empty body; "User-agent: *" or NULL is a type error.
    cpp11::r_vector<unsigned char> body_(body);
    // The conversion to an R value stays inside the lambda because it may allocate, and a failure
    // there has to reach guarded() as a cpp11 exception. Once the cpp11 objects are destroyed
    // nothing protects the result, so no R allocation may be added between this return and the
    // return to R.
    return cpp11::as_sexp(ruleward_bing_explain_(std::move(body_), agent, target));
  });
}

// Three of the four arguments are checked here, `agents` first and `bodies` last. With agents = 1
// and bodies = "x" both wrong, the caller reads the error for `agents`. `targets` is passed on
// unwrapped, so it can be judged only after these three.
SEXP _ruleward_ruleward_bing_explain_rows_(SEXP bodies, SEXP body_index, SEXP agents, SEXP targets) {
  return guarded([&]() -> SEXP {
    // The check is on the vector type alone: the elements stay R strings in whatever encoding they
    // carry, and NA elements get through. A factor is refused, since R stores it as integers.
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    // Nothing is coerced: c(1L, 1L, 2L) passes, while c(1, 1, 2) is a double vector and a type
    // error. The R side has to hand over integers. Range and NA are not looked at here.
    cpp11::r_vector<int> body_index_(body_index);
    // The wrapper tests that this is a list, not what the list holds. An element that is NULL or a
    // string reaches the routine, which meets the elements one by one.
    cpp11::r_vector<SEXP> bodies_(bodies);
    // The locals are given away by these moves, so no statement that reads them may follow.
    // `targets` stays a plain SEXP, which .Call keeps protected for the length of the call.
    return cpp11::as_sexp(ruleward_bing_explain_rows_(std::move(bodies_), std::move(body_index_),
                                              std::move(agents_), targets));
  });
}

// `agent` must be a character vector here, unlike in the explain wrapper above, which passes it
// unchecked. Its length is not tested, so character(0) and several names both go through to the
// routine.
SEXP _ruleward_ruleward_bing_info_(SEXP body, SEXP agent) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agent_(agent);
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_bing_info_(std::move(body_), std::move(agent_)));
  });
}

SEXP _ruleward_ruleward_bing_prepare_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    // The routine's result is returned without as_sexp, so it has to be a SEXP or convert to one
    // by itself. The lambda's declared return type makes that conversion happen while guarded()
    // can still catch a failure.
    return ruleward_bing_prepare_(std::move(body_));
  });
}

// No argument is converted: `prepared` travels as an opaque SEXP, so a change to its form concerns
// the routines that make and read it and leaves this wrapper alone.
SEXP _ruleward_ruleward_bing_prepared_explain_(SEXP prepared, SEXP agent, SEXP target) {
  return guarded([&]() -> SEXP {
    return cpp11::as_sexp(ruleward_bing_prepared_explain_(prepared, agent, target));
  });
}

// `agent` is checked before the routine sees `prepared`. If both are wrong, the error is the one
// for `agent`.
SEXP _ruleward_ruleward_bing_prepared_info_(SEXP prepared, SEXP agent) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agent_(agent);
    return cpp11::as_sexp(ruleward_bing_prepared_info_(prepared, std::move(agent_)));
  });
}

// The arguments, their order and their conversions are the same as for the bing_rows_ wrapper, so
// one argument list fits either. Keep the two in step when one of them changes.
SEXP _ruleward_ruleward_bing_few_rows_(SEXP bodies, SEXP body_index, SEXP agents, SEXP targets,
                                      SEXP want_raw) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    // `want_raw` is not tested here as a single TRUE or FALSE. A caller who gets `bodies` and
    // `want_raw` wrong hears about `bodies` first.
    return cpp11::as_sexp(ruleward_bing_few_rows_(std::move(bodies_), std::move(body_index_),
                                                  std::move(agents_), targets, want_raw));
  });
}

SEXP _ruleward_ruleward_bing_rows_(SEXP bodies, SEXP body_index, SEXP agents, SEXP targets,
                                  SEXP want_raw) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_bing_rows_(std::move(bodies_), std::move(body_index_),
                                              std::move(agents_), targets, want_raw));
  });
}

// A single raw vector is refused, because the argument has to be a list even for one body:
// list(body), not body.
SEXP _ruleward_ruleward_body_kinds_(SEXP bodies) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_body_kinds_(std::move(bodies_)));
  });
}

// The order shows when both arguments are wrong: with body = "x" and reading = c("a", "b"), the
// error is "Expected string vector of length 1", from `reading`, and the body's type is never
// tested.
SEXP _ruleward_ruleward_body_lines_(SEXP body, SEXP reading) {
  return guarded([&]() -> SEXP {
    // The text is copied into a native string, so it no longer depends on the R object. Whether
    // the word names a known reading is not decided here; as_text() settles only the kind and the
    // length.
    std::string reading_ = as_text(reading);
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_body_lines_(std::move(body_), std::move(reading_)));
  });
}

// With plain SEXPs in and out, the wrapper adds just the error frame. Type and length checks, if
// the routine needs them, have to be in the routine.
SEXP _ruleward_ruleward_codes_fit_(SEXP code, SEXP n) {
  return guarded([&]() -> SEXP { return ruleward_codes_fit_(code, n); });
}

SEXP _ruleward_ruleward_codes_join_(SEXP codes, SEXP at, SEXP offsets) {
  return guarded([&]() -> SEXP { return ruleward_codes_join_(codes, at, offsets); });
}

// The list type is checked here, in contrast to distinct_strings_ below, which gets its vector as
// it came. A wrong `x` there is therefore reported in the routine's words, not as a cpp11 type
// error.
SEXP _ruleward_ruleward_distinct_bodies_(SEXP bodies) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_distinct_bodies_(std::move(bodies_)));
  });
}

SEXP _ruleward_ruleward_distinct_strings_(SEXP x) {
  return guarded([&]() -> SEXP { return ruleward_distinct_strings_(x); });
}

SEXP _ruleward_ruleward_explanation_refs_(SEXP x) {
  return guarded([&]() -> SEXP { return ruleward_explanation_refs_(x); });
}

SEXP _ruleward_ruleward_explanation_stubs_(SEXP result, SEXP n) {
  return guarded([&]() -> SEXP { return ruleward_explanation_stubs_(result, n); });
}

// Seven arguments of one type follow each other, so the compiler cannot notice two that are
// swapped. Their order has to agree in three places: the R call, this signature and the call
// below.
SEXP _ruleward_ruleward_explanations_(SEXP verdict, SEXP groups, SEXP rules, SEXP lines,
                                      SEXP line_index, SEXP notes, SEXP extra) {
  return guarded([&]() -> SEXP {
    return ruleward_explanations_(verdict, groups, rules, lines, line_index, notes, extra);
  });
}

SEXP _ruleward_ruleward_probe_paths_(SEXP bodies, SEXP extra) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<SEXP> bodies_(bodies);
    cpp11::r_vector<cpp11::r_string> extra_(extra);
    return cpp11::as_sexp(ruleward_probe_paths_(std::move(bodies_), std::move(extra_)));
  });
}

// The body must be a raw vector, so text has to be turned into bytes, as charToRaw() does, before
// the call.
SEXP _ruleward_ruleward_rep_directives_raw_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_rep_directives_raw_(std::move(body_)));
  });
}

// `policies` is passed through beside the bodies without a check of its type or of its length
// against `bodies`. This layer makes no promise that the two line up.
SEXP _ruleward_ruleward_rep_explain_rows_(SEXP bodies, SEXP body_index, SEXP agents,
                                          SEXP targets, SEXP policies) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_rep_explain_rows_(std::move(bodies_), std::move(body_index_),
                                                     std::move(agents_), targets, policies));
  });
}

// as_sexp lets the routine return a native value: a C++ bool, for instance, becomes a logical
// vector of length 1, and a result that is already a SEXP passes unchanged.
SEXP _ruleward_ruleward_rep_policy_alive_(SEXP policy) {
  return guarded([&]() -> SEXP { return cpp11::as_sexp(ruleward_rep_policy_alive_(policy)); });
}

SEXP _ruleward_ruleward_rep_prepare_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_rep_prepare_(std::move(body_)));
  });
}

// It takes the same raw body as the rep_prepare_ wrapper above, but its result is handed to R
// directly. If the routine were to return a native type, as_sexp would have to be added here.
SEXP _ruleward_ruleward_rep_policy_compile_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return ruleward_rep_policy_compile_(std::move(body_));
  });
}

// The argument order is policy, url, agent, while the wrappers that start from a body take the
// agent before the target. Since each is a SEXP, mixing up the two orders still compiles.
SEXP _ruleward_ruleward_rep_policy_explain_(SEXP policy, SEXP url, SEXP agent) {
  return guarded(
      [&]() -> SEXP { return cpp11::as_sexp(ruleward_rep_policy_explain_(policy, url, agent)); });
}

SEXP _ruleward_ruleward_rep_policy_info_(SEXP policy, SEXP agent) {
  return guarded(
      [&]() -> SEXP { return cpp11::as_sexp(ruleward_rep_policy_info_(policy, agent)); });
}

// `agents` is the one argument checked here, so policy = NULL together with agents = 1 gives the
// type error for `agents`. The routine then meets `policy` and `urls` as they came.
SEXP _ruleward_ruleward_rep_policy_query_(SEXP policy, SEXP urls, SEXP agents) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    return cpp11::as_sexp(ruleward_rep_policy_query_(policy, urls, std::move(agents_)));
  });
}

// `policies` is not wrapped as a list, unlike `bodies` elsewhere, so this wrapper does not insist
// on the list type. The routine decides what it accepts.
SEXP _ruleward_ruleward_rep_policy_selections_(SEXP policies, SEXP agents) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    return cpp11::as_sexp(ruleward_rep_policy_selections_(policies, std::move(agents_)));
  });
}

// `questions` goes on unchecked; a wrong `bodies` is reported before the routine can look at it.
SEXP _ruleward_ruleward_rep_survey_compile_(SEXP bodies, SEXP questions) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_rep_survey_compile_(std::move(bodies_), questions));
  });
}

SEXP _ruleward_ruleward_rep_policy_stats_(SEXP policy) {
  return guarded([&]() -> SEXP { return cpp11::as_sexp(ruleward_rep_policy_stats_(policy)); });
}

// These are the five arguments of the bing_rows_ wrapper with `policies` added at the end. The
// extra argument is also why the table below gives 6 for this routine and 5 for that one.
SEXP _ruleward_ruleward_rep_rows_(SEXP bodies, SEXP body_index, SEXP agents, SEXP targets,
                                 SEXP want_raw, SEXP policies) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_rep_rows_(std::move(bodies_), std::move(body_index_),
                                             std::move(agents_), targets, want_raw, policies));
  });
}

// Four of the seven arguments, from `targets` to `n_rows` in the signature, reach the routine as
// they came. `n_rows` in particular may still be a double, an NA or a vector of another length at
// this point.
SEXP _ruleward_ruleward_rep_usage_rows_(SEXP bodies, SEXP body_index, SEXP agents, SEXP targets,
                                       SEXP policies, SEXP asked, SEXP n_rows) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_rep_usage_rows_(std::move(bodies_), std::move(body_index_),
                                                   std::move(agents_), targets, policies, asked,
                                                   n_rows));
  });
}

// The routine is tied to the load step: ruleward_register_repeated_strings() runs in
// R_init_ruleward, so that registration is done before R code can make this call.
SEXP _ruleward_ruleward_repeated_strings_(SEXP base, SEXP index) {
  return guarded([&]() -> SEXP { return ruleward_repeated_strings_(base, index); });
}

SEXP _ruleward_ruleward_rep_policy_usage_lines_(SEXP policy) {
  return guarded(
      [&]() -> SEXP { return cpp11::as_sexp(ruleward_rep_policy_usage_lines_(policy)); });
}

SEXP _ruleward_ruleward_rep_validation_raw_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_rep_validation_raw_(std::move(body_)));
  });
}

// `parts` and `at` arrive unchecked, so a mismatch between them can be noticed only in the
// routine.
SEXP _ruleward_ruleward_survey_gather_(SEXP parts, SEXP at) {
  return guarded([&]() -> SEXP { return ruleward_survey_gather_(parts, at); });
}

// `n_cells` stays an R value here. Turning it into a native count, with its NA and range cases, is
// left to the routine.
SEXP _ruleward_ruleward_survey_tally_(SEXP counts, SEXP answers, SEXP n_cells) {
  return guarded(
      [&]() -> SEXP { return cpp11::as_sexp(ruleward_survey_tally_(counts, answers, n_cells)); });
}

SEXP _ruleward_ruleward_survey_verdicts_(SEXP answers, SEXP n_paths) {
  return guarded(
      [&]() -> SEXP { return cpp11::as_sexp(ruleward_survey_verdicts_(answers, n_paths)); });
}

// Neither vector is wrapped, so differing lengths of `urls` and `origins` pass this layer without
// an error.
SEXP _ruleward_ruleward_url_sites_(SEXP urls, SEXP origins) {
  return guarded([&]() -> SEXP { return ruleward_url_sites_(urls, origins); });
}

SEXP _ruleward_ruleward_request_targets_(SEXP urls) {
  return guarded([&]() -> SEXP { return ruleward_request_targets_(urls); });
}

SEXP _ruleward_ruleward_url_guesses_(SEXP urls) {
  return guarded([&]() -> SEXP { return ruleward_url_guesses_(urls); });
}

// The result goes through as_sexp, unlike those of the three URL wrappers above it, which return
// what their routines give. Copying one of them as a pattern means checking the routine's return
// type first.
SEXP _ruleward_ruleward_url_origins_(SEXP urls, SEXP bare_hosts) {
  return guarded([&]() -> SEXP { return cpp11::as_sexp(ruleward_url_origins_(urls, bare_hosts)); });
}

// It has the signature and checks of the bing_explain_ wrapper: the body is tested here, the agent
// and the target are not.
SEXP _ruleward_ruleward_yandex_explain_(SEXP body, SEXP agent, SEXP target) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_yandex_explain_(std::move(body_), agent, target));
  });
}

SEXP _ruleward_ruleward_yandex_explain_rows_(SEXP bodies, SEXP body_index, SEXP agents, SEXP targets) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_yandex_explain_rows_(std::move(bodies_), std::move(body_index_),
                                              std::move(agents_), targets));
  });
}

// There is no `agent` argument, in contrast to bing_info_, which takes one. The table below
// therefore has 1 here and 2 there.
SEXP _ruleward_ruleward_yandex_info_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return cpp11::as_sexp(ruleward_yandex_info_(std::move(body_)));
  });
}

SEXP _ruleward_ruleward_yandex_prepare_(SEXP body) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<unsigned char> body_(body);
    return ruleward_yandex_prepare_(std::move(body_));
  });
}

SEXP _ruleward_ruleward_yandex_prepared_explain_(SEXP prepared, SEXP agent, SEXP target) {
  return guarded([&]() -> SEXP {
    return cpp11::as_sexp(ruleward_yandex_prepared_explain_(prepared, agent, target));
  });
}

// A single argument, again unlike the Bing counterpart. Code that treats the readings alike cannot
// call the two with the same argument list.
SEXP _ruleward_ruleward_yandex_prepared_info_(SEXP prepared) {
  return guarded([&]() -> SEXP {
    return cpp11::as_sexp(ruleward_yandex_prepared_info_(prepared));
  });
}

// It matches the bing_rows_ wrapper argument for argument, so a change to the shared shape has to
// be made in both, in their table rows and in the R calls.
SEXP _ruleward_ruleward_yandex_rows_(SEXP bodies, SEXP body_index, SEXP agents, SEXP targets,
                                    SEXP want_raw) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    return cpp11::as_sexp(ruleward_yandex_rows_(std::move(bodies_), std::move(body_index_),
                                                std::move(agents_), targets, want_raw));
  });
}

// The WARC reader's routines check their own arguments (warc.cpp).
SEXP _ruleward_ruleward_warc_chunk_starts_(SEXP path, SEXP step) {
  return guarded([&]() -> SEXP { return ruleward_warc_chunk_starts_(path, step); });
}

SEXP _ruleward_ruleward_warc_close_(SEXP reader) {
  return guarded([&]() -> SEXP { return ruleward_warc_close_(reader); });
}

// `final` is an ordinary parameter name here: C++ gives the word a special meaning only in class
// heads and after the declarator of a virtual function.
SEXP _ruleward_ruleward_warc_feed_(SEXP reader, SEXP bytes, SEXP final) {
  return guarded([&]() -> SEXP { return ruleward_warc_feed_(reader, bytes, final); });
}

SEXP _ruleward_ruleward_warc_open_(SEXP max_bytes) {
  return guarded([&]() -> SEXP { return ruleward_warc_open_(max_bytes); });
}

SEXP _ruleward_ruleward_reading_crawlers_(SEXP reading) {
  return guarded([&]() -> SEXP {
    std::string reading_ = as_text(reading);
    return cpp11::as_sexp(ruleward_reading_crawlers_(std::move(reading_)));
  });
}

// `reading` is the first argument and so the last one converted. With reading = 1 and body_index =
// c(1, 2), the error is about `body_index`, because a double vector fails before `reading` is
// looked at.
SEXP _ruleward_ruleward_reading_rows_(SEXP reading, SEXP bodies, SEXP body_index, SEXP agents,
                                     SEXP targets, SEXP detail, SEXP policies) {
  return guarded([&]() -> SEXP {
    cpp11::r_vector<cpp11::r_string> agents_(agents);
    cpp11::r_vector<int> body_index_(body_index);
    cpp11::r_vector<SEXP> bodies_(bodies);
    // Unlike the three vectors above it, this is a copy of the text, and moving it into the call
    // below avoids a second one.
    std::string reading_ = as_text(reading);
    return cpp11::as_sexp(ruleward_reading_rows_(std::move(reading_), std::move(bodies_),
                                                 std::move(body_index_), std::move(agents_),
                                                 targets, detail, policies));
  });
}

// The order is policy, url, agent, as in rep_policy_explain_. Nothing is converted, which also
// means that nothing is checked before the routine runs.
SEXP _ruleward_ruleward_rep_allowed_one_(SEXP policy, SEXP url, SEXP agent) {
  return guarded([&]() -> SEXP { return ruleward_rep_allowed_one_(policy, url, agent); });
}

SEXP _ruleward_ruleward_interleave_rows_(SEXP parts) {
  return guarded([&]() -> SEXP { return ruleward_interleave_rows_(parts); });
}

// Each call gives a new, empty table behind an external pointer. A finalizer deletes the native
// map when R collects the pointer or when the session ends, so the R side has no close call to
// make.
SEXP _ruleward_ruleward_key_table_new_() {
  return guarded([&]() -> SEXP { return ruleward_key_table_new_(); });
}

// The routine changes the table in place. On a new table, keys c("a", "b", "a") with add = TRUE
// give 1, 2, 1; then c("b", "z") with add = FALSE gives 2, NA. It tests `table` first, then
// `keys`, then `add`, and its exceptions become R errors in guarded(). A pointer restored from a
// saved session has a null address and is refused.
SEXP _ruleward_ruleward_key_table_match_(SEXP table, SEXP keys, SEXP add) {
  return guarded([&]() -> SEXP { return ruleward_key_table_match_(table, keys, add); });
}

SEXP _ruleward_ruleward_records_(SEXP columns, SEXP cls) {
  return guarded([&]() -> SEXP { return ruleward_records_(columns, cls); });
}

// Four unchecked SEXPs go in and the routine's own SEXP comes back; the frame contributes only the
// error handling.
SEXP _ruleward_ruleward_verdicts_one_(SEXP robots, SEXP url, SEXP agent, SEXP readings) {
  return guarded([&]() -> SEXP { return ruleward_verdicts_one_(robots, url, agent, readings); });
}

SEXP _ruleward_ruleward_warc_want_(SEXP reader, SEXP keys) {
  return guarded([&]() -> SEXP { return ruleward_warc_want_(reader, keys); });
}

// Each row holds the name R looks up, the function and its number of arguments. The DL_FUNC cast
// hides the signature from the compiler, so the number has to be kept right by hand: reading_rows_
// takes seven SEXPs and has 7. R compares it with the arguments of a .Call and refuses a mismatch;
// a wrong number here would let a call through with missing or surplus arguments. The closing
// row's NULL name is where R stops reading.
static const R_CallMethodDef call_entries[] = {
    {"_ruleward_ruleward_allowed_text_", (DL_FUNC)&_ruleward_ruleward_allowed_text_, 3},  // fixed
    {"_ruleward_ruleward_bing_contract_info_", (DL_FUNC)&_ruleward_ruleward_bing_contract_info_, 0},  // fixed
    {"_ruleward_ruleward_bing_eval_batch_", (DL_FUNC)&_ruleward_ruleward_bing_eval_batch_, 4},  // fixed
    {"_ruleward_ruleward_bing_explain_", (DL_FUNC)&_ruleward_ruleward_bing_explain_, 3},
    {"_ruleward_ruleward_bing_explain_rows_", (DL_FUNC)&_ruleward_ruleward_bing_explain_rows_, 4},
    {"_ruleward_ruleward_bing_extract_request_target_", (DL_FUNC)&_ruleward_ruleward_bing_extract_request_target_, 1},  // fixed
    {"_ruleward_ruleward_bing_few_rows_", (DL_FUNC)&_ruleward_ruleward_bing_few_rows_, 5},
    {"_ruleward_ruleward_bing_info_", (DL_FUNC)&_ruleward_ruleward_bing_info_, 2},
    {"_ruleward_ruleward_bing_prepare_", (DL_FUNC)&_ruleward_ruleward_bing_prepare_, 1},
    {"_ruleward_ruleward_bing_prepared_explain_", (DL_FUNC)&_ruleward_ruleward_bing_prepared_explain_, 3},
    {"_ruleward_ruleward_bing_prepared_info_", (DL_FUNC)&_ruleward_ruleward_bing_prepared_info_, 2},
    {"_ruleward_ruleward_bing_rows_", (DL_FUNC)&_ruleward_ruleward_bing_rows_, 5},
    {"_ruleward_ruleward_body_kinds_", (DL_FUNC)&_ruleward_ruleward_body_kinds_, 1},
    {"_ruleward_ruleward_body_lines_", (DL_FUNC)&_ruleward_ruleward_body_lines_, 2},
    {"_ruleward_ruleward_checked_batch_", (DL_FUNC)&_ruleward_ruleward_checked_batch_, 4},  // fixed
    {"_ruleward_ruleward_codes_fit_", (DL_FUNC)&_ruleward_ruleward_codes_fit_, 2},
    {"_ruleward_ruleward_codes_join_", (DL_FUNC)&_ruleward_ruleward_codes_join_, 3},
    {"_ruleward_ruleward_collect_directives_", (DL_FUNC)&_ruleward_ruleward_collect_directives_, 1},  // fixed
    {"_ruleward_ruleward_distinct_bodies_", (DL_FUNC)&_ruleward_ruleward_distinct_bodies_, 1},
    {"_ruleward_ruleward_distinct_strings_", (DL_FUNC)&_ruleward_ruleward_distinct_strings_, 1},
    {"_ruleward_ruleward_explanation_refs_", (DL_FUNC)&_ruleward_ruleward_explanation_refs_, 1},
    {"_ruleward_ruleward_explanation_stubs_", (DL_FUNC)&_ruleward_ruleward_explanation_stubs_, 2},
    {"_ruleward_ruleward_explanations_", (DL_FUNC)&_ruleward_ruleward_explanations_, 7},
    {"_ruleward_ruleward_extract_request_target_", (DL_FUNC)&_ruleward_ruleward_extract_request_target_, 1},  // fixed
    {"_ruleward_ruleward_interleave_rows_", (DL_FUNC)&_ruleward_ruleward_interleave_rows_, 1},
    {"_ruleward_ruleward_key_table_match_", (DL_FUNC)&_ruleward_ruleward_key_table_match_, 3},
    {"_ruleward_ruleward_key_table_new_", (DL_FUNC)&_ruleward_ruleward_key_table_new_, 0},
    {"_ruleward_ruleward_matching_line_text_", (DL_FUNC)&_ruleward_ruleward_matching_line_text_, 3},  // fixed
    {"_ruleward_ruleward_probe_paths_", (DL_FUNC)&_ruleward_ruleward_probe_paths_, 2},
    {"_ruleward_ruleward_reading_crawlers_", (DL_FUNC)&_ruleward_ruleward_reading_crawlers_, 1},
    {"_ruleward_ruleward_reading_rows_", (DL_FUNC)&_ruleward_ruleward_reading_rows_, 7},
    {"_ruleward_ruleward_records_", (DL_FUNC)&_ruleward_ruleward_records_, 2},
    {"_ruleward_ruleward_rep_allowed_one_", (DL_FUNC)&_ruleward_ruleward_rep_allowed_one_, 3},
    {"_ruleward_ruleward_rep_directives_raw_", (DL_FUNC)&_ruleward_ruleward_rep_directives_raw_, 1},
    {"_ruleward_ruleward_rep_explain_rows_", (DL_FUNC)&_ruleward_ruleward_rep_explain_rows_, 5},
    {"_ruleward_ruleward_rep_policy_alive_", (DL_FUNC)&_ruleward_ruleward_rep_policy_alive_, 1},
    {"_ruleward_ruleward_rep_policy_compile_", (DL_FUNC)&_ruleward_ruleward_rep_policy_compile_, 1},
    {"_ruleward_ruleward_rep_policy_explain_", (DL_FUNC)&_ruleward_ruleward_rep_policy_explain_, 3},
    {"_ruleward_ruleward_rep_policy_info_", (DL_FUNC)&_ruleward_ruleward_rep_policy_info_, 2},
    {"_ruleward_ruleward_rep_policy_query_", (DL_FUNC)&_ruleward_ruleward_rep_policy_query_, 3},
    {"_ruleward_ruleward_rep_policy_selections_", (DL_FUNC)&_ruleward_ruleward_rep_policy_selections_, 2},
    {"_ruleward_ruleward_rep_policy_stats_", (DL_FUNC)&_ruleward_ruleward_rep_policy_stats_, 1},
    {"_ruleward_ruleward_rep_policy_usage_lines_", (DL_FUNC)&_ruleward_ruleward_rep_policy_usage_lines_, 1},
    {"_ruleward_ruleward_rep_prepare_", (DL_FUNC)&_ruleward_ruleward_rep_prepare_, 1},
    {"_ruleward_ruleward_rep_rows_", (DL_FUNC)&_ruleward_ruleward_rep_rows_, 6},
    {"_ruleward_ruleward_rep_survey_compile_", (DL_FUNC)&_ruleward_ruleward_rep_survey_compile_, 2},
    {"_ruleward_ruleward_rep_usage_rows_", (DL_FUNC)&_ruleward_ruleward_rep_usage_rows_, 7},
    {"_ruleward_ruleward_rep_validation_raw_", (DL_FUNC)&_ruleward_ruleward_rep_validation_raw_, 1},
    {"_ruleward_ruleward_repeated_strings_", (DL_FUNC)&_ruleward_ruleward_repeated_strings_, 2},
    {"_ruleward_ruleward_request_targets_", (DL_FUNC)&_ruleward_ruleward_request_targets_, 1},
    {"_ruleward_ruleward_survey_gather_", (DL_FUNC)&_ruleward_ruleward_survey_gather_, 2},
    {"_ruleward_ruleward_survey_tally_", (DL_FUNC)&_ruleward_ruleward_survey_tally_, 3},
    {"_ruleward_ruleward_survey_verdicts_", (DL_FUNC)&_ruleward_ruleward_survey_verdicts_, 2},
    {"_ruleward_ruleward_url_guesses_", (DL_FUNC)&_ruleward_ruleward_url_guesses_, 1},
    {"_ruleward_ruleward_url_origins_", (DL_FUNC)&_ruleward_ruleward_url_origins_, 2},
    {"_ruleward_ruleward_url_sites_", (DL_FUNC)&_ruleward_ruleward_url_sites_, 2},
    {"_ruleward_ruleward_validation_parse_", (DL_FUNC)&_ruleward_ruleward_validation_parse_, 1},  // fixed
    {"_ruleward_ruleward_verdicts_one_", (DL_FUNC)&_ruleward_ruleward_verdicts_one_, 4},
    {"_ruleward_ruleward_warc_chunk_starts_", (DL_FUNC)&_ruleward_ruleward_warc_chunk_starts_, 2},
    {"_ruleward_ruleward_warc_close_", (DL_FUNC)&_ruleward_ruleward_warc_close_, 1},
    {"_ruleward_ruleward_warc_feed_", (DL_FUNC)&_ruleward_ruleward_warc_feed_, 3},
    {"_ruleward_ruleward_warc_open_", (DL_FUNC)&_ruleward_ruleward_warc_open_, 1},
    {"_ruleward_ruleward_warc_want_", (DL_FUNC)&_ruleward_ruleward_warc_want_, 2},
    {"_ruleward_ruleward_yandex_explain_", (DL_FUNC)&_ruleward_ruleward_yandex_explain_, 3},
    {"_ruleward_ruleward_yandex_explain_rows_", (DL_FUNC)&_ruleward_ruleward_yandex_explain_rows_, 4},
    {"_ruleward_ruleward_yandex_info_", (DL_FUNC)&_ruleward_ruleward_yandex_info_, 1},
    {"_ruleward_ruleward_yandex_prepare_", (DL_FUNC)&_ruleward_ruleward_yandex_prepare_, 1},
    {"_ruleward_ruleward_yandex_prepared_explain_", (DL_FUNC)&_ruleward_ruleward_yandex_prepared_explain_, 3},
    {"_ruleward_ruleward_yandex_prepared_info_", (DL_FUNC)&_ruleward_ruleward_yandex_prepared_info_, 1},
    {"_ruleward_ruleward_yandex_rows_", (DL_FUNC)&_ruleward_ruleward_yandex_rows_, 5},
    {NULL, NULL, 0}};

// R finds this function by its name, R_init_ followed by the library's name, and calls it once the
// library is loaded. It has to stay visible and unmangled, even if the other symbols are built
// hidden. It runs outside guarded(), so no C++ exception may leave it.
attribute_visible void R_init_ruleward(DllInfo* dll) {
  // The four table slots are for .C, .Call, .Fortran and .External, in that order. Only the second
  // is filled, so the other interfaces have no registered routine.
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  // Lookup is limited to the table above. A wrapper without a row there cannot be called from R,
  // even if the library exports its symbol.
  R_useDynamicSymbols(dll, FALSE);
  // .Call must now be given the registered symbol object: a call that names the routine in a
  // character string fails.
  R_forceSymbols(dll, TRUE);
  // This needs the DllInfo, which R passes to this function at load time, so the call belongs here
  // and not in a wrapper.
  ruleward_register_repeated_strings(dll);
}

}  // extern "C"
