// The policy facade and the engine's identity.

#include <memory>

#include "detail.h"
#include "identity_generated.h"

namespace rulewardyandex {

// Connects the public handles to the parsing and matching functions in detail. A body is read once
// into a shared constant state; policies, crawler policies and explainers are thin handles on such
// states. Those made for one crawler hold both the policy's state and the data prepared from it,
// so the views inside the prepared data stay valid after the policy handle is gone. Evaluation
// calls pass straight through, and unevaluated requests become a default allow only in the
// unchecked forms.
ParseResult Policy::Parse(std::string_view body) {
  // One allocation for the state and its reference count.
  auto impl = std::make_shared<Impl>(detail::ReadBody(body));
  // No operation of a policy reads the diagnostics: they move to the result.
  std::vector<Diagnostic> diagnostics = std::move(impl->ir.diagnostics);
  // A moved-from vector is only promised to be in a valid state, so it is cleared to make it
  // surely empty. This must happen before the state becomes const in the next step.
  impl->ir.diagnostics.clear();
  return ParseResult{Policy(std::shared_ptr<const Impl>(std::move(impl))), std::move(diagnostics)};
}

Policy::Policy(std::shared_ptr<const Impl> impl) : impl(std::move(impl)) {}

CheckedEvaluation Policy::EvaluateChecked(std::string_view crawler, std::string_view target) const {
  return detail::EvaluateAccessChecked(impl->ir, crawler, target);
}

AccessEvaluation Policy::Evaluate(std::string_view crawler, std::string_view target) const {
  return detail::EvaluateAccess(impl->ir, crawler, target);
}

namespace {

// Shared by Policy and AccessPolicy, so both prepare rules in the same way. Storing impl beside
// the prepared rules keeps the patterns they view alive.
CrawlerPolicy Prepare(const std::shared_ptr<const Policy::Impl>& impl, std::string_view crawler) {
  return CrawlerPolicy(std::make_shared<const CrawlerPolicy::Impl>(
      CrawlerPolicy::Impl{impl, detail::PrepareCrawler(impl->ir, crawler)}));
}

}  // namespace

CrawlerPolicy Policy::ForCrawler(std::string_view crawler) const { return Prepare(impl, crawler); }

AccessPolicy AccessPolicy::Read(std::string_view body) {
  return AccessPolicy(std::make_shared<const Policy::Impl>(detail::ReadAccess(body)));
}

AccessPolicy::AccessPolicy(std::shared_ptr<const Policy::Impl> impl) : impl_(std::move(impl)) {}

CrawlerPolicy AccessPolicy::ForCrawler(std::string_view crawler) const {
  return Prepare(impl_, crawler);
}

// Prepares the crawler again on each call and drops the explainer afterwards. The views in the
// result rely on the policy's state, not on that explainer.
Explanation Policy::Explain(std::string_view crawler, std::string_view target) const {
  return ExplainerFor(crawler).Explain(target);
}

CrawlerExplainer Policy::ExplainerFor(std::string_view crawler) const {
  return CrawlerExplainer(std::make_shared<const CrawlerExplainer::Impl>(
      CrawlerExplainer::Impl{impl, detail::PrepareExplainer(impl->ir, crawler)}));
}

CrawlerExplainer::CrawlerExplainer(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

Explanation CrawlerExplainer::Explain(std::string_view target) const {
  Explanation out;
  Explain(target, &out);
  return out;
}

void CrawlerExplainer::Explain(std::string_view target, Explanation* out) const {
  detail::ExplainPrepared(impl_->prepared, target, out);
}

Explanation CrawlerExplainer::ExplainEachRule(std::string_view target) const {
  return detail::ExplainEachRule(impl_->prepared, target);
}

const std::vector<CrawlDelayLine>& Policy::crawl_delays() const { return impl->ir.crawl_delays; }

std::vector<std::string_view> SplitLines(std::string_view body) {
  std::vector<std::string_view> out;
  // Each step resumes at m.next, past the line ending. A body that ends in a line feed therefore
  // stops the loop without adding an empty line, and an empty body gives no lines. The views point
  // into body.
  for (std::size_t p = 0; p < body.size();) {
    const detail::LineMarks m = detail::FindLineMarks(body, p);
    out.push_back(body.substr(p, m.end - p));
    p = m.next;
  }
  return out;
}

const std::vector<SitemapEntry>& Policy::sitemaps() const { return impl->ir.sitemaps; }

const std::vector<CleanParamRule>& Policy::clean_params() const { return impl->ir.clean_params; }

CrawlerPolicy::CrawlerPolicy(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

CheckedDecision CrawlerPolicy::Decide(std::string_view target) const noexcept {
  return detail::DecidePrepared(impl_->prepared, target);
}

CheckedEvaluation CrawlerPolicy::EvaluateChecked(std::string_view target) const {
  return detail::ToCheckedEvaluation(Decide(target));
}

AccessEvaluation CrawlerPolicy::Evaluate(std::string_view target) const {
  CheckedEvaluation checked = EvaluateChecked(target);
  // A missing evaluation means an unsupported crawler or an unusable target; call EvaluateChecked
  // to tell these from a real default allow.
  if (checked.evaluation) return std::move(*checked.evaluation);
  return AccessEvaluation{AccessDecision::allow, DecisionSource::default_allow, std::nullopt};
}

bool CrawlerPolicy::supported() const noexcept { return impl_->prepared.profile.has_value(); }

std::size_t CrawlerPolicy::rule_count() const noexcept { return impl_->prepared.rule_count; }

LibraryVersion version() { return LibraryVersion{0, 2, 0, "0.2.0"}; }

CompatibilityProfileIdentity compatibility_profile_identity() {
  // The library version is also written in version(), so the two must be changed together. The
  // source revision is passed twice because it serves as the parser revision too.
  return CompatibilityProfileIdentity{"0.2.0", "yandex-0.1.0", RULEWARD_YANDEX_SOURCE_REVISION,
                                      RULEWARD_YANDEX_RELEASE_MANIFEST_SHA256,
                                      RULEWARD_YANDEX_SOURCE_REVISION};
}

}  // namespace rulewardyandex
