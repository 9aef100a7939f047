// Internals of the REP parser, shared with its tests and fuzz target.
#ifndef RULEWARD_REP_DETAIL_H
#define RULEWARD_REP_DETAIL_H

#include <cstddef>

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

}  // namespace detail
}  // namespace rulewardrep

#endif
