// verdicts_one_: the verdict table of one URL, one crawler name and one
// body, made in one call. A crawler asks so of every URL it meets, and the
// general pipeline (pairs, distinct bodies, stacking the readings in R)
// costs many times the answer for a single row. It refuses nothing:
// anything but the plain question gets NULL, and the caller takes the
// pipeline, with its checks and warnings.
#include <cstring>
#include <string_view>
#include <vector>

#include "batch_frame.h"
#include "entry.h"
#include "one_row.h"
#include "r_strings.h"
#include "readings.h"
#include "rep/rep.h"
#include "targets.h"

namespace {

using ruleward::CharBytes;



// A string of length 1 without attributes (names would become row labels
// of the pipeline's table), not NA.
bool PlainString(SEXP x) {
  return TYPEOF(x) == STRSXP && Rf_xlength(x) == 1 && ATTRIB(x) == R_NilValue &&
         STRING_ELT(x, 0) != NA_STRING;
}

// The element of a list called `name` exactly; R_NilValue when there is
// none.
SEXP Element(SEXP list, const char* name) {
  const SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  const R_xlen_t n = Rf_xlength(list);
  for (R_xlen_t i = 0; i < n && i < Rf_xlength(names); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  }
  return R_NilValue;
}

bool SameBytes(SEXP a, SEXP b) {
  if (a == b) return true;
  if (TYPEOF(a) != RAWSXP || TYPEOF(b) != RAWSXP || ATTRIB(a) != R_NilValue ||
      ATTRIB(b) != R_NilValue || Rf_xlength(a) != Rf_xlength(b)) {
    return false;
  }
  return Rf_xlength(a) == 0 || std::memcmp(RAW(a), RAW(b), static_cast<std::size_t>(Rf_xlength(a))) == 0;
}

// The body of `robots` when it is one whose site was read ("ok"): a robots
// object's or a compiled policy's bytes (and the policy's live pointer, when
// it was compiled from those very bytes), or a body given as raw bytes or
// as text that holds a line break (text without one may be meant as a path
// or a URL, which the pipeline says). Null otherwise.
SEXP PlainBody(SEXP robots, SEXP* policy) {
  *policy = R_NilValue;
  if (!OBJECT(robots)) {
    if (TYPEOF(robots) == RAWSXP && ATTRIB(robots) == R_NilValue) return robots;
    if (!PlainString(robots)) return nullptr;
    const SEXP s = STRING_ELT(robots, 0);
    const void* text = CHAR(s);
    const std::size_t size = static_cast<std::size_t>(LENGTH(s));
    if (std::memchr(text, '\n', size) == nullptr && std::memchr(text, '\r', size) == nullptr) {
      return nullptr;
    }
    return robots;
  }
  const bool is_policy = Rf_inherits(robots, "rep_policy");
  if (TYPEOF(robots) != VECSXP || !(is_policy || Rf_inherits(robots, "robots"))) return nullptr;
  const SEXP status = Element(robots, "status");
  if (!PlainString(status) || std::strcmp(CHAR(STRING_ELT(status, 0)), "ok") != 0) return nullptr;
  const SEXP bytes = Element(robots, "bytes");
  if (TYPEOF(bytes) != RAWSXP || ATTRIB(bytes) != R_NilValue) return nullptr;
  if (is_policy) {
    static const SEXP bytes_symbol = Rf_install("bytes");
    static const SEXP pointer_symbol = Rf_install("pointer");
    const SEXP compiled = Element(robots, "compiled");
    // Only the environment rep_compile() makes, enclosed by the empty one.
    if (TYPEOF(compiled) != ENVSXP || compiled == R_EmptyEnv || compiled == R_BaseEnv ||
        ENCLOS(compiled) != R_EmptyEnv) {
      return nullptr;
    }
    if (!SameBytes(Rf_findVarInFrame(compiled, bytes_symbol), bytes)) return nullptr;
    const SEXP pointer = Rf_findVarInFrame(compiled, pointer_symbol);
    if (TYPEOF(pointer) == EXTPTRSXP) *policy = pointer;
  }
  return bytes;
}

// The readings named in `readings`, in order; empty unless it names one to
// three of them.
std::vector<const ruleward::ReadingOps*> AskedReadings(SEXP readings) {
  std::vector<const ruleward::ReadingOps*> out;
  if (TYPEOF(readings) != STRSXP || Rf_xlength(readings) > 3) return out;
  for (R_xlen_t r = 0; r < Rf_xlength(readings); ++r) {
    const SEXP name = STRING_ELT(readings, r);
    const ruleward::ReadingOps* ops = name == NA_STRING ? nullptr : ruleward::find_reading(CHAR(name));
    if (ops == nullptr) return {};
    out.push_back(ops);
  }
  return out;
}

SEXP Word(const char* word) { return word == nullptr ? NA_STRING : ruleward::utf8_char(word); }

}  // namespace

SEXP ruleward_verdicts_one_(SEXP robots, SEXP url, SEXP agent, SEXP readings) {
  const std::vector<const ruleward::ReadingOps*> asked = AskedReadings(readings);
  const R_xlen_t k = static_cast<R_xlen_t>(asked.size());
  if (k == 0) return R_NilValue;
  // The plain question: one URL that needs no guessing, one product token,
  // one body whose site was read.
  if (!PlainString(url) || !PlainString(agent)) return R_NilValue;
  SEXP policy = R_NilValue;
  const SEXP body = PlainBody(robots, &policy);
  if (body == nullptr) return R_NilValue;
  const std::string_view bytes =
      TYPEOF(body) == RAWSXP ? ruleward::raw_bytes(body) : CharBytes(STRING_ELT(body, 0));
  const SEXP url_char = STRING_ELT(url, 0);
  const SEXP agent_char = STRING_ELT(agent, 0);
  const std::string_view u = CharBytes(url_char);
  const std::string_view a = CharBytes(agent_char);
  if (!ruleward::IsProductToken(a) || ruleward::UrlIsGuess(u)) return R_NilValue;

  std::string target_bytes;
  rulewardrep::MatchPathInto(u, &target_bytes);
  const SEXP target = target_bytes == u
                          ? url_char
                          : cpp11::safe[Rf_mkCharLenCE](target_bytes.data(),
                                                        static_cast<int>(target_bytes.size()),
                                                        Rf_getCharCE(url_char));
  cpp11::sexp keep_target(target);

  // Every reading answers first: a column of a reading's own (the Bing
  // reading's parse_status) is made when one of the answers has it.
  std::vector<ruleward::OneAnswer> answers;
  bool own_column = false;
  for (const ruleward::ReadingOps* ops : asked) {
    answers.push_back(ops->one_row(policy, bytes, a, u, target_bytes));
    own_column = own_column || answers.back().parse_status != nullptr;
  }
  ruleward::Table table(k);
  const SEXP url_out = table.Add("url", STRSXP);
  const SEXP target_out = table.Add("target", STRSXP);
  const SEXP agent_out = table.Add("agent", STRSXP);
  const SEXP reading_out = table.Add("reading", STRSXP);
  int* const allowed_out = LOGICAL(table.Add("allowed", LGLSXP));
  int* const line_out = INTEGER(table.Add("line", INTSXP));
  const SEXP rule_out = table.Add("rule", STRSXP);
  const SEXP status_out = table.Add("status", STRSXP);
  const SEXP type_out = table.Add("rule_type", STRSXP);
  const SEXP decided_out = table.Add("decided_by", STRSXP);
  const SEXP parse_out = own_column ? table.Add("parse_status", STRSXP) : R_NilValue;
  for (R_xlen_t r = 0; r < k; ++r) {
    const ruleward::OneAnswer& ans = answers[static_cast<std::size_t>(r)];
    SET_STRING_ELT(url_out, r, url_char);
    SET_STRING_ELT(target_out, r, target);
    SET_STRING_ELT(agent_out, r, agent_char);
    SET_STRING_ELT(reading_out, r, Word(asked[static_cast<std::size_t>(r)]->name));
    allowed_out[r] = ans.allowed;
    line_out[r] = ans.line;
    SET_STRING_ELT(rule_out, r, ans.has_rule ? ruleward::text_or_na(ans.rule) : NA_STRING);
    SET_STRING_ELT(status_out, r, Word(ans.status));
    SET_STRING_ELT(type_out, r, Word(ans.rule_type));
    SET_STRING_ELT(decided_out, r, Word(ans.decided_by));
    if (parse_out != R_NilValue) SET_STRING_ELT(parse_out, r, Word(ans.parse_status));
  }
  return ruleward::DataFrame(table.Finish(), k);
}

// The answers of several readings for the same rows, interleaved so that
// row j of reading r becomes row j * k + r (0-based, k readings): each
// (pair, crawler) keeps its readings together. The columns are those of
// every answer, in the order they first appear; a reading without one gets
// NA there (NULL in a list column).
SEXP ruleward_interleave_rows_(SEXP parts) {
  const char* const message =
      "`parts` must be a list of answers, each a list of named columns of one length.";
  if (TYPEOF(parts) != VECSXP) cpp11::stop(message);
  const R_xlen_t k = Rf_xlength(parts);
  struct Column {
    const char* name;
    SEXPTYPE type;
  };
  std::vector<Column> columns;
  R_xlen_t n = 0;
  bool sized = false;
  for (R_xlen_t r = 0; r < k; ++r) {
    const SEXP part = VECTOR_ELT(parts, r);
    if (TYPEOF(part) != VECSXP) cpp11::stop(message);
    const SEXP names = Rf_getAttrib(part, R_NamesSymbol);
    const R_xlen_t m = Rf_xlength(part);
    if (m > 0 && (TYPEOF(names) != STRSXP || Rf_xlength(names) != m)) cpp11::stop(message);
    for (R_xlen_t c = 0; c < m; ++c) {
      const SEXP column = VECTOR_ELT(part, c);
      const SEXPTYPE type = TYPEOF(column);
      if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP &&
          type != VECSXP) {
        cpp11::stop(message);
      }
      if (sized && Rf_xlength(column) != n) cpp11::stop(message);
      n = Rf_xlength(column);
      sized = true;
      const char* const name = CHAR(STRING_ELT(names, c));
      bool known = false;
      for (const Column& seen : columns) {
        if (std::strcmp(seen.name, name) != 0) continue;
        if (seen.type != type) cpp11::stop(message);
        known = true;
      }
      if (!known) columns.push_back({name, type});
    }
  }
  ruleward::Table table(n * k);
  for (const Column& column : columns) {
    const SEXP out = table.Add(column.name, column.type);
    for (R_xlen_t r = 0; r < k; ++r) {
      const SEXP from = Element(VECTOR_ELT(parts, r), column.name);
      const bool have = from != R_NilValue;
      switch (column.type) {
        case LGLSXP:
        case INTSXP: {
          int* const to = column.type == LGLSXP ? LOGICAL(out) : INTEGER(out);
          const int* const got = have ? (column.type == LGLSXP ? LOGICAL(from) : INTEGER(from))
                                      : nullptr;
          const int na = column.type == LGLSXP ? NA_LOGICAL : NA_INTEGER;
          for (R_xlen_t i = 0; i < n; ++i) to[i * k + r] = have ? got[i] : na;
          break;
        }
        case REALSXP: {
          double* const to = REAL(out);
          for (R_xlen_t i = 0; i < n; ++i) to[i * k + r] = have ? REAL(from)[i] : NA_REAL;
          break;
        }
        case STRSXP:
          for (R_xlen_t i = 0; i < n; ++i) {
            SET_STRING_ELT(out, i * k + r, have ? STRING_ELT(from, i) : NA_STRING);
          }
          break;
        default:
          if (have) {
            for (R_xlen_t i = 0; i < n; ++i) SET_VECTOR_ELT(out, i * k + r, VECTOR_ELT(from, i));
          }
          break;
      }
    }
  }
  return table.Finish();
}
