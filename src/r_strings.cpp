#include "r_strings.h"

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
  if (!bytes.empty()) std::memcpy(RAW(out), bytes.data(), bytes.size());
  return out;
}

}  // namespace ruleward
