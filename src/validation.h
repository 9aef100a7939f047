// The REP parser's line-by-line account of a body (the table of
// rep_validation_raw_), kept by a handler that a caller can hand to a parse
// it runs for other reasons too, so that the account costs no parse of its
// own.
#ifndef RULEWARD_VALIDATION_H
#define RULEWARD_VALIDATION_H

#include <memory>
#include <string_view>

#include "cpp11/list.hpp"
#include "rep/rep.h"

namespace ruleward {

struct ValidationState;

class ValidationAccount {
 public:
  // `body` is the body that will be parsed; it must outlive the account.
  explicit ValidationAccount(std::string_view body);
  ~ValidationAccount();
  ValidationAccount(const ValidationAccount&) = delete;
  ValidationAccount& operator=(const ValidationAccount&) = delete;

  // The handler to tell the parse to.
  rulewardrep::ParseHandler* handler();
  // The table of the parse it was told.
  cpp11::r_vector<SEXP> Table() const;

 private:
  std::unique_ptr<ValidationState> state_;
};

}  // namespace ruleward

#endif
