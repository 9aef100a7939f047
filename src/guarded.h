// The frame every .Call wrapper runs its routine in, and the argument kind
// the wrappers share. Included by the registration file and by the file of
// the fixed routines' wrappers.
#ifndef RULEWARD_GUARDED_H
#define RULEWARD_GUARDED_H

#include <cstring>
#include <exception>
#include <string>

#include "cpp11/as.hpp"
#include "cpp11/protect.hpp"

namespace ruleward_wrappers {

// Runs one routine body and turns every failure into an R error without a
// call. Only a message buffer and a token live in this frame, so the longjmp
// of Rf_errorcall / R_ContinueUnwind skips no destructor: every native object
// of the call is gone when the try block is left.
template <typename Body>
inline SEXP guarded(Body&& body) {
  char buf[8192] = "";
  SEXP token = R_NilValue;
  try {
    return body();
  } catch (cpp11::unwind_exception& e) {
    token = e.token;
  } catch (std::exception& e) {
    std::strncpy(buf, e.what(), sizeof(buf) - 1);
  } catch (...) {
    std::strncpy(buf, "C++ error (unknown cause)", sizeof(buf) - 1);
  }
  if (buf[0] != '\0') {
    Rf_errorcall(R_NilValue, "%s", buf);
  } else if (token != R_NilValue) {
    R_ContinueUnwind(token);
  }
  return R_NilValue;
}

// Argument kinds. Text: a character vector of length exactly 1, translated to
// UTF-8 ("Expected string vector of length 1" otherwise). The vector kinds
// check the exact R type and throw cpp11::type_error.
inline std::string as_text(SEXP x) { return cpp11::as_cpp<std::string>(x); }

}  // namespace ruleward_wrappers

#endif
