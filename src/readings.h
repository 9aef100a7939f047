// The readings as the binding knows them: one table of operations per
// engine, so that a routine asked about "a reading" looks its operations up
// here and never branches on the reading's name. A fourth reading is one
// more entry (and its engine); the routines that loop over the table do not
// change.
#ifndef RULEWARD_READINGS_H
#define RULEWARD_READINGS_H

#include <string>
#include <string_view>
#include <vector>

#include "cpp11/list.hpp"
#include "cpp11/integers.hpp"
#include "cpp11/strings.hpp"
#include "one_row.h"

namespace ruleward {

// A reading's rows routine: its verdicts for rows of (body, crawler, input),
// as the rows routines of entry.h give them; `policies` is for a reading
// that compiles bodies ahead, and the others ignore it.
using RowsOp = cpp11::r_vector<SEXP> (*)(cpp11::r_vector<SEXP> bodies,
                                         cpp11::r_vector<int> body_index,
                                         cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                         SEXP detail, SEXP policies);

struct ReadingOps {
  const char* name;
  RowsOp rows;
  // A body's lines as the reading cuts and numbers them (line n is element
  // n - 1).
  std::vector<std::string_view> (*lines)(std::string_view body);
  // The crawler names the reading reads robots.txt for; empty when it reads
  // it for any name.
  std::vector<std::string_view> (*crawlers)();
  // The reading's answer for one row (see one_row.h).
  OneRowOp one_row;
};

// The entry of `reading`; stops with the names of the readings for any
// other word (`arg` names the argument).
const ReadingOps& reading_ops(const std::string& reading, const char* arg = "reading");
// The entry of `reading`, or null.
const ReadingOps* find_reading(std::string_view reading);

}  // namespace ruleward

#endif
