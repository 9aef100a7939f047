// A body parsed once by an engine and kept outside R's memory, for callers
// that ask several kinds of question of the same bytes (verdicts, one
// explanation, the diagnostics) and should not pay for a parse each time.
// R holds it as an external pointer tagged with the engine's own symbol, so
// that one engine's pointer is never read as another's.
#ifndef RULEWARD_PREPARED_BODY_H
#define RULEWARD_PREPARED_BODY_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp11/protect.hpp"
#include "cpp11/sexp.hpp"

namespace ruleward {

template <typename Prepared>
class PreparedPointer {
 public:
  // `tag` names the engine ("ruleward_yandex_prepared"); `what` is how
  // errors name the object ("a prepared Yandex body").
  PreparedPointer(const char* tag, const char* what) : tag_(tag), what_(what) {}

  cpp11::sexp Wrap(std::unique_ptr<Prepared> prepared) const {
    // Nothing is held until the finalizer is in place, so no path leaves
    // the object without an owner.
    cpp11::sexp pointer(cpp11::safe[R_MakeExternalPtr](nullptr, Tag(), R_NilValue));
    cpp11::safe[R_RegisterCFinalizerEx](pointer, Finalize, TRUE);
    R_SetExternalPtrAddr(pointer, prepared.release());
    return pointer;
  }

  bool Is(SEXP x) const { return TYPEOF(x) == EXTPTRSXP && R_ExternalPtrTag(x) == Tag(); }

  const Prepared& Of(SEXP x) const {
    if (!Is(x)) throw std::invalid_argument(std::string("expected ") + what_);
    const auto* p = static_cast<const Prepared*>(R_ExternalPtrAddr(x));
    // saveRDS()/readRDS() and other processes keep the pointer object but
    // not what it pointed to.
    if (p == nullptr) {
      throw std::invalid_argument(std::string(what_) +
                                  " is gone (restored from a file or another process): prepare "
                                  "the body again");
    }
    return *p;
  }

  // The caller's prepared bodies of a rows call, checked before any row:
  // `policies` holds one element per body (NULL where none was prepared);
  // R_NilValue stands for a call that brought none. Element k is nullptr
  // where the body must be read from its bytes.
  std::vector<const Prepared*> Given(SEXP policies, std::size_t bodies) const {
    std::vector<const Prepared*> out(bodies, nullptr);
    if (policies == R_NilValue) return out;
    if (TYPEOF(policies) != VECSXP || static_cast<std::size_t>(Rf_xlength(policies)) != bodies) {
      throw std::invalid_argument("`policies` must be a list with one element per body.");
    }
    for (std::size_t k = 0; k < bodies; ++k) {
      SEXP p = VECTOR_ELT(policies, static_cast<R_xlen_t>(k));
      if (p != R_NilValue) out[k] = &Of(p);
    }
    return out;
  }

 private:
  SEXP Tag() const { return cpp11::safe[Rf_install](tag_); }
  static void Finalize(SEXP pointer) {
    delete static_cast<Prepared*>(R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
  }

  const char* tag_;
  const char* what_;
};

}  // namespace ruleward

#endif
