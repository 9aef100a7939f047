// R-string helpers shared by the entry points. Every string is made from an
// exact byte range; nothing is re-encoded.
#ifndef RULEWARD_R_STRINGS_H
#define RULEWARD_R_STRINGS_H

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

}  // namespace ruleward

#endif
