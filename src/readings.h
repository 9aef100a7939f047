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

namespace ruleward {

struct ReadingOps {
  const char* name;
  // A body's lines as the reading cuts and numbers them (line n is element
  // n - 1).
  std::vector<std::string_view> (*lines)(std::string_view body);
  // The crawler names the reading reads robots.txt for; empty when it reads
  // it for any name.
  std::vector<std::string_view> (*crawlers)();
};

// The entry of `reading`; stops with the names of the readings for any
// other word (`arg` names the argument).
const ReadingOps& reading_ops(const std::string& reading, const char* arg = "reading");

}  // namespace ruleward

#endif
