// Well-formed UTF-8 test shared by every entry point that hands body bytes
// back to R. Kept free of R headers so the engine tests can exercise it.
#ifndef RULEWARD_UTF8_H
#define RULEWARD_UTF8_H

#include <cstddef>

// True exactly when [data, data + length) is a sequence of well-formed UTF-8
// characters (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short by the end of the range. The empty range is
// well-formed.
bool is_well_formed_utf8(const char* data, std::size_t length);

#endif
