// R-string helpers shared by the entry points. Every string is made from an
// exact byte range; nothing is re-encoded.
#ifndef RULEWARD_R_STRINGS_H
#define RULEWARD_R_STRINGS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "cpp11/protect.hpp"
#include "utf8.h"

namespace ruleward {

// A CHARSXP for text the package makes itself (column names, fixed words)
// or for text R already translated to UTF-8: marked UTF-8, no test.
SEXP utf8_char(std::string_view bytes);

// A CHARSXP for bytes taken from a robots.txt body: marked UTF-8 when they
// are well-formed UTF-8, marked "bytes" otherwise.
SEXP body_char(std::string_view bytes);

// A fresh raw vector holding the bytes (unprotected: store it at once).
SEXP raw_vector(std::string_view bytes);

// The bytes of a raw vector.
std::string_view raw_bytes(SEXP raw);

// A CHARSXP for a rule's text when R can hold it as text (well-formed UTF-8
// without NUL bytes), marked UTF-8; NA_STRING otherwise, in which case the
// caller hands the exact bytes back in a raw vector.
SEXP text_or_na(std::string_view bytes);

// A count as an R integer: NA when it does not fit, never a wrapped number.
int r_count(std::uint64_t n);

// R's UTF-8 translation of one CHARSXP after another (NA becomes the text
// "NA", as R translates it). Rows usually repeat a few names, so the last
// translation is kept.
class Utf8Translation {
 public:
  std::string_view of(SEXP s);

 private:
  SEXP last_ = nullptr;
  std::string bytes_;
};

}  // namespace ruleward

#endif
