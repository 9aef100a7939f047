// The policy facade: one parse per body into shared immutable state, and the
// contract information.
#include <algorithm>
#include <utility>

#include "detail.h"
#include "identity_generated.h"

namespace rulewardbing {

ParseResult Policy::Parse(std::string_view body) {
  using namespace detail;
  if (body.size() > max_body_bytes) {
    // Rejected before any line is looked at and never kept, so there is
    // nothing to copy: a huge body is not duplicated just to be dropped.
    ParseResult out;
    out.status = ParseStatus::body_limit_exceeded;
    out.diagnostics = make_diagnostics(parse_to_ir(body).seeds);
    return out;
  }
  // make_shared: the state and its count in one allocation. The IR keeps
  // the copy of the body its views point into.
  auto impl = std::make_shared<Impl>();
  ParseResult out;
  out.status = parse_policy(body, *impl, out.diagnostics);
  if (out.status == ParseStatus::parsed) {
    out.policy.emplace(std::shared_ptr<const Impl>(std::move(impl)));
  }
  return out;
}

std::vector<std::size_t> Policy::CrawlDelaysFor(std::string_view product_token) const {
  using namespace detail;
  std::vector<std::size_t> out;
  const std::optional<GroupSelectionProfile> profile = profile_of(product_token);
  if (!profile) return out;
  const AccessGroupingIr& ir = impl_->grouping_ir;
  const std::vector<std::uint64_t> groups = select_groups(*profile, ir);
  // crawl_delays() holds one entry per Crawl-delay reference, in order.
  std::size_t position = 0;
  for (const MetadataRecordReference& ref : ir.metadata) {
    if (ir.records[ref.record_index].kind != DirectiveKind::crawl_delay) continue;
    if (ref.has_group && std::find(groups.begin(), groups.end(), ref.group_index) != groups.end()) {
      out.push_back(position);
    }
    ++position;
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view body) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start < body.size();) {
    const detail::LineMarks m = detail::find_line_marks(body, start);
    out.push_back(m.text);
    start = m.next;
  }
  return out;
}

const std::vector<SitemapEntry>& Policy::sitemaps() const { return impl_->sitemaps; }
const std::vector<CrawlDelayEntry>& Policy::crawl_delays() const { return impl_->crawl_delays; }

Policy::Policy(std::shared_ptr<const Impl> impl) noexcept : impl_(std::move(impl)) {}
Policy::Policy(const Policy&) noexcept = default;
Policy::Policy(Policy&&) noexcept = default;
Policy& Policy::operator=(const Policy&) noexcept = default;
Policy& Policy::operator=(Policy&&) noexcept = default;
Policy::~Policy() = default;

const ContractInfo& contract_info() noexcept {
  static constexpr ContractInfo info{
      "0.1.0",
      "rulewardbing-v2",
      "0.1.0",
      "0.1.0",
      "bingbot-2026-07-23.1",
      "adidxbot-2026-07-23.1",
      RULEWARD_BING_RELEASE_MANIFEST_SHA256,
  };
  return info;
}

namespace detail {
int linked_library_anchor() noexcept { return 0; }
}  // namespace detail

}  // namespace rulewardbing
