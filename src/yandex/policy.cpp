// The policy facade and the engine's identity.

#include <memory>

#include "detail.h"
#include "identity_generated.h"

namespace rulewardyandex {

ParseResult Policy::Parse(std::string_view body) {
  // The scan and the lex die here; only the representation lives on.
  std::optional<detail::ParserIr> ir;
  {
    const detail::PhysicalLineScan scan(body);
    const detail::DirectiveLex lex(scan);
    ir.emplace(lex);
  }
  std::vector<Diagnostic> diagnostics = ir->diagnostics;
  // One allocation for the state and its reference count.
  Policy policy(std::make_shared<const Impl>(std::move(*ir)));
  return ParseResult{std::move(policy), std::move(diagnostics)};
}

Policy::Policy(std::shared_ptr<const Impl> impl) : impl(std::move(impl)) {}

CheckedEvaluation Policy::EvaluateChecked(std::string_view crawler,
                                          std::string_view target) const {
  return detail::EvaluateAccessChecked(impl->ir, crawler, target);
}

AccessEvaluation Policy::Evaluate(std::string_view crawler, std::string_view target) const {
  return detail::EvaluateAccess(impl->ir, crawler, target);
}

const std::vector<SitemapEntry>& Policy::sitemaps() const { return impl->ir.sitemaps; }

const std::vector<CleanParamRule>& Policy::clean_params() const { return impl->ir.clean_params; }

LibraryVersion version() { return LibraryVersion{0, 2, 0, "0.2.0"}; }

CompatibilityProfileIdentity compatibility_profile_identity() {
  return CompatibilityProfileIdentity{"0.2.0", "yandex-0.1.0", RULEWARD_YANDEX_SOURCE_REVISION,
                                      RULEWARD_YANDEX_RELEASE_MANIFEST_SHA256,
                                      RULEWARD_YANDEX_SOURCE_REVISION};
}

}  // namespace rulewardyandex
