// The WARC reader's routines: a reader held by R as an external pointer,
// bytes pushed in from R (a file or an HTTP stream read in pieces), and the
// records that are done handed back as columns. Everything about archives
// is in src/warc/; this file only converts.
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp11/doubles.hpp"
#include "cpp11/integers.hpp"
#include "cpp11/list.hpp"
#include "cpp11/logicals.hpp"
#include "cpp11/strings.hpp"

#include "entry.h"
#include "warc/warc.h"

namespace {

// Bytes are pushed this many at a time, with a look for an interrupt
// between pieces: a piece of compressed zeros decodes in well under a
// second.
constexpr R_xlen_t kPiece = 1 << 18;

SEXP ReaderTag() {
  static SEXP tag = Rf_install("ruleward_warc_reader");
  return tag;
}

void FinalizeReader(SEXP pointer) {
  delete static_cast<rulewardwarc::Reader*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

rulewardwarc::Reader& ReaderOf(SEXP x) {
  if (TYPEOF(x) != EXTPTRSXP || R_ExternalPtrTag(x) != ReaderTag() ||
      R_ExternalPtrAddr(x) == nullptr) {
    throw std::invalid_argument("expected an open WARC reader");
  }
  return *static_cast<rulewardwarc::Reader*>(R_ExternalPtrAddr(x));
}

// The engine's text fields are printable ASCII; "" is NA.
SEXP TextOrNa(const std::string& s) {
  if (s.empty()) return NA_STRING;
  return cpp11::safe[Rf_mkCharLenCE](s.data(), static_cast<int>(s.size()), CE_UTF8);
}

SEXP WordOrNa(const char* word) { return word[0] == '\0' ? NA_STRING : Rf_mkChar(word); }

const char* TypeWord(rulewardwarc::RecordType type) {
  switch (type) {
    case rulewardwarc::RecordType::kResponse: return "response";
    case rulewardwarc::RecordType::kRequest: return "request";
    case rulewardwarc::RecordType::kOther: return "other";
  }
  return "other";
}

}  // namespace

// A reader whose bodies are kept up to `max_bytes` bytes.
SEXP ruleward_warc_open_(SEXP max_bytes) {
  if ((TYPEOF(max_bytes) != INTSXP && TYPEOF(max_bytes) != REALSXP) || Rf_xlength(max_bytes) != 1 ||
      Rf_inherits(max_bytes, "factor") || !(Rf_asReal(max_bytes) >= 1)) {
    throw std::invalid_argument("`max_bytes` must be one number from 1 on");
  }
  rulewardwarc::Options options;
  double cap = std::floor(Rf_asReal(max_bytes));
  // R cannot hold a raw vector longer than this anyway.
  options.max_body = cap > 4503599627370496.0 ? 4503599627370496u : static_cast<std::uint64_t>(cap);
  auto reader = std::make_unique<rulewardwarc::Reader>(options);
  SEXP pointer = PROTECT(R_MakeExternalPtr(reader.get(), ReaderTag(), R_NilValue));
  reader.release();
  R_RegisterCFinalizerEx(pointer, FinalizeReader, TRUE);
  UNPROTECT(1);
  return pointer;
}

// Keeps the bodies of responses for these URL keys too.
SEXP ruleward_warc_want_(SEXP reader, SEXP keys) {
  rulewardwarc::Reader& r = ReaderOf(reader);
  if (TYPEOF(keys) != STRSXP) throw std::invalid_argument("`keys` must be a character vector");
  for (R_xlen_t i = 0; i < Rf_xlength(keys); ++i) {
    SEXP key = STRING_ELT(keys, i);
    if (key != NA_STRING) r.Want(std::string(CHAR(key), static_cast<std::size_t>(LENGTH(key))));
  }
  return R_NilValue;
}

// Pushes `bytes` (a raw vector) in, ends the input when `final` is TRUE, and
// gives the records done so far as columns, with the number of records
// seen as the attribute "records". Text fields are ASCII (bytes outside it
// written as %XX); bodies are raw vectors, NULL where none was kept.
SEXP ruleward_warc_feed_(SEXP reader, SEXP bytes, SEXP final) {
  rulewardwarc::Reader& r = ReaderOf(reader);
  if (TYPEOF(bytes) != RAWSXP) throw std::invalid_argument("`bytes` must be a raw vector");
  if (TYPEOF(final) != LGLSXP || Rf_xlength(final) != 1 || LOGICAL(final)[0] == NA_LOGICAL) {
    throw std::invalid_argument("`final` must be TRUE or FALSE");
  }
  R_xlen_t n = Rf_xlength(bytes);
  for (R_xlen_t at = 0; at < n; at += kPiece) {
    if (at > 0) cpp11::safe[R_CheckUserInterrupt]();
    R_xlen_t take = n - at < kPiece ? n - at : kPiece;
    r.Feed(reinterpret_cast<const char*>(RAW(bytes)) + at, static_cast<std::size_t>(take));
  }
  if (LOGICAL(final)[0]) r.Finish();

  std::vector<rulewardwarc::Record> records;
  records.reserve(static_cast<std::size_t>(r.ready()));
  rulewardwarc::Record rec;
  while (r.Next(&rec)) records.push_back(std::move(rec));

  R_xlen_t m = static_cast<R_xlen_t>(records.size());
  cpp11::writable::doubles number(m), date(m);
  cpp11::writable::strings type(m), type_text(m), target(m), truncated(m), redirect(m),
      redirect_issue(m), problem(m), body_problem(m), body_problem_text(m);
  cpp11::writable::logicals robots(m), body_cut(m);
  cpp11::writable::integers http_status(m);
  cpp11::writable::list body(m);
  for (R_xlen_t i = 0; i < m; ++i) {
    rulewardwarc::Record& x = records[static_cast<std::size_t>(i)];
    number[i] = static_cast<double>(x.number);
    date[i] = std::isnan(x.date) ? NA_REAL : x.date;
    SET_STRING_ELT(type, i, Rf_mkChar(TypeWord(x.type)));
    SET_STRING_ELT(type_text, i, TextOrNa(x.type_text));
    SET_STRING_ELT(target, i, TextOrNa(x.target));
    SET_STRING_ELT(truncated, i, TextOrNa(x.truncated));
    SET_STRING_ELT(redirect, i, TextOrNa(x.redirect));
    SET_STRING_ELT(redirect_issue, i, WordOrNa(rulewardwarc::RedirectIssueName(x.redirect_issue)));
    SET_STRING_ELT(problem, i, WordOrNa(rulewardwarc::ProblemName(x.problem)));
    SET_STRING_ELT(body_problem, i, WordOrNa(rulewardwarc::ProblemName(x.body_problem)));
    SET_STRING_ELT(body_problem_text, i, TextOrNa(x.body_problem_text));
    robots[i] = x.robots ? TRUE : FALSE;
    body_cut[i] = x.body_cut ? TRUE : FALSE;
    http_status[i] = x.http_status < 0 ? NA_INTEGER : x.http_status;
    if (x.has_body) {
      SEXP raw = PROTECT(cpp11::safe[Rf_allocVector](RAWSXP, static_cast<R_xlen_t>(x.body.size())));
      if (!x.body.empty()) std::memcpy(RAW(raw), x.body.data(), x.body.size());
      SET_VECTOR_ELT(body, i, raw);
      UNPROTECT(1);
    }
    std::string().swap(x.body);
  }
  using namespace cpp11::literals;
  cpp11::writable::list out({"number"_nm = number, "type"_nm = type, "type_text"_nm = type_text,
                             "target"_nm = target, "robots"_nm = robots, "date"_nm = date,
                             "truncated"_nm = truncated, "http_status"_nm = http_status,
                             "redirect"_nm = redirect, "redirect_issue"_nm = redirect_issue,
                             "body"_nm = body, "body_cut"_nm = body_cut, "problem"_nm = problem,
                             "body_problem"_nm = body_problem,
                             "body_problem_text"_nm = body_problem_text});
  out.attr("records") = static_cast<double>(r.records());
  return out;
}

SEXP ruleward_warc_close_(SEXP reader) {
  if (TYPEOF(reader) == EXTPTRSXP && R_ExternalPtrTag(reader) == ReaderTag()) {
    FinalizeReader(reader);
  }
  return R_NilValue;
}
