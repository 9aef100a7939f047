/*
 * Builds R strings and raw vectors from byte ranges and reads raw vectors back as views. Where
 * bytes may not be text, a UTF-8 test picks the result. R calls that can raise an error go through
 * cpp11::safe, so C++ destructors still run.
 */
#include "r_strings.h"

#include <climits>
#include <cstring>

namespace ruleward {

namespace {
SEXP make_char(std::string_view bytes, cetype_t mark) {
  return cpp11::safe[Rf_mkCharLenCE](bytes.data(), static_cast<int>(bytes.size()), mark);
}
}  // namespace

SEXP utf8_char(std::string_view bytes) { return make_char(bytes, CE_UTF8); }

SEXP body_char(std::string_view bytes) {
  return make_char(bytes, is_well_formed_utf8(bytes.data(), bytes.size()) ? CE_UTF8 : CE_BYTES);
}

SEXP raw_vector(std::string_view bytes) {
  SEXP out = cpp11::safe[Rf_allocVector](RAWSXP, static_cast<R_xlen_t>(bytes.size()));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(RAW(out), bytes.data(), bytes.size());
  return out;
}

std::string_view raw_bytes(SEXP raw) {
  const R_xlen_t n = Rf_xlength(raw);
  // RAW() of an empty vector need not be a pointer to anything.
  return n == 0 ? std::string_view()
                : std::string_view(reinterpret_cast<const char*>(RAW(raw)),
                                   static_cast<std::size_t>(n));
}

SEXP text_or_na(std::string_view bytes) {
  if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr ||
      !is_well_formed_utf8(bytes.data(), bytes.size())) {
    return NA_STRING;
  }
  return utf8_char(bytes);
}

int r_count(std::uint64_t n) {
  return n <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(n) : NA_INTEGER;
}

// The view points into bytes_, so it is good only until a call with another string. last_ is set
// after the translation, so an R error leaves the old pair intact.
std::string_view Utf8Translation::of(SEXP s) {
  if (s != last_) {
    bytes_ = cpp11::safe[Rf_translateCharUTF8](s);
    last_ = s;
  }
  return bytes_;
}

}  // namespace ruleward
