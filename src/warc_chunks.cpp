// Record starts of a WARC file on disk, for reading its byte ranges on
// separate workers. The work is in src/warc/chunks.cpp; this file only
// converts.
#include <stdexcept>
#include <string>

#include "cpp11/doubles.hpp"
#include "cpp11/list.hpp"
#include "cpp11/logicals.hpp"

#include "entry.h"
#include "warc/warc.h"

// list(starts = <double offsets from 0>, size = <bytes>, gzip = <logical>),
// or an error naming the file when it cannot be opened.
SEXP ruleward_warc_chunk_starts_(SEXP path, SEXP step) {
  if (TYPEOF(path) != STRSXP || Rf_xlength(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
    throw std::invalid_argument("`path` must be one file path");
  }
  if ((TYPEOF(step) != INTSXP && TYPEOF(step) != REALSXP) || Rf_xlength(step) != 1 ||
      !(Rf_asReal(step) >= 0) || Rf_asReal(step) > 9e15) {
    throw std::invalid_argument("`step` must be one number of bytes from 0 on");
  }
  std::string file = Rf_translateCharUTF8(STRING_ELT(path, 0));
  rulewardwarc::ChunkPlan plan =
      rulewardwarc::PlanChunks(file, static_cast<std::uint64_t>(Rf_asReal(step)));
  if (!plan.error.empty()) throw std::runtime_error(file + " " + plan.error);
  cpp11::writable::doubles starts(static_cast<R_xlen_t>(plan.starts.size()));
  for (std::size_t i = 0; i < plan.starts.size(); ++i) {
    starts[static_cast<R_xlen_t>(i)] = static_cast<double>(plan.starts[i]);
  }
  cpp11::writable::list out({starts, cpp11::as_sexp(static_cast<double>(plan.size)),
                             cpp11::as_sexp(plan.gzip)});
  out.names() = {"starts", "size", "gzip"};
  return out;
}
