// Internals of the REP parser and matcher, shared with the compiled policy,
// the tests and the fuzz target.
#ifndef RULEWARD_REP_DETAIL_H
#define RULEWARD_REP_DETAIL_H

#include <cstddef>
#include <string_view>

#include "rep/rep.h"

namespace rulewardrep {
namespace detail {

// What ParseLine needs to know of a line before it splits it. Offsets are
// from the start of the line.
struct LineHints {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t content_end = 0;   // the first "#" or NUL byte, else the line's length
  bool has_comment = false;      // content_end is at a "#"
  std::size_t colon = kNone;     // the first ":" before content_end
  bool may_need_escape = false;  // the line holds a "%" or a byte of 0x80 and above
};

// Scans the line that starts at p for its end (the next LF or CR, or `end`)
// and fills the hints on the way. Returns the end of the line.
const char* ScanLine(const char* p, const char* end, LineHints* hints);

// The same hints, found the plain way in a line of `length` bytes.
LineHints HintsOf(const char* line, std::size_t length);

// Trims blanks (HT, LF, VT, FF, CR, space) at both ends of [*begin, *end).
void TrimBlanks(const char** begin, const char** end);

// Parses one line, described by its hints, and reports its directive, if
// any, and its metadata. Nothing past hints.content_end is read.
void ParseLine(int line_num, const char* line, const LineHints& hints, bool line_too_long,
               ParseHandler* handler);

// MatchStrategy::Matches from path position `start` on: the pattern's
// literal prefix has already been matched up to there, and `pattern` is
// what is left of it. `pos` is scratch of at least path.size() + 1 entries,
// so a caller asking many questions can reuse one.
bool MatchesFrom(std::string_view path, std::size_t start, std::string_view pattern,
                 std::size_t* pos);

}  // namespace detail
}  // namespace rulewardrep

#endif
