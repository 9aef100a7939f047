// Which groups of a body apply to each of the two crawler products.
#include "detail.h"

namespace rulewardbing {
namespace detail {

namespace {

// The groups that have an agent `names` accepts, each once.
template <typename Names>
void append_groups(const AccessGroupingIr& ir, Names names, std::vector<std::uint64_t>& out) {
  // Groups are visited in their order in `ir`, so `out` keeps that order too.
  for (const AccessGroup& group : ir.groups) {
    for (std::uint64_t a : group.agent_records) {
      // `agent_records` holds positions in `ir.records`, and the value found there is the name to
      // test.
      if (names(ir.records[a].value())) {
        out.push_back(group.index);
        // One accepted name settles the group. Without the break, a group with the agents
        // "bingbot" and "BingBot" would be appended twice and its rules repeated among the
        // candidates.
        break;
      }
    }
  }
}

}  // namespace

GroupSelectionProfile bingbot_group_selection_profile() noexcept {
  return GroupSelectionProfile{"bingbot", true};
}

GroupSelectionProfile adidxbot_group_selection_profile() noexcept {
  return GroupSelectionProfile{"adidxbot", false};
}

std::vector<std::uint64_t> select_groups(const GroupSelectionProfile& profile,
                                         const AccessGroupingIr& ir) {
  std::vector<std::uint64_t> out;
  append_groups(
      ir, [&](std::string_view v) { return equals_ascii_folded(v, profile.product_token); }, out);
  // The star groups count only when no group names the product: with one group for "*" and one for
  // "bingbot", bingbot gets the second alone. For adidxbot `star_fallback` is false, so without a
  // group of its own the result stays empty.
  if (out.empty() && profile.star_fallback) {
    append_groups(
        ir, [](std::string_view v) { return v == "*"; }, out);
  }
  return out;
}

std::vector<std::uint64_t> select_candidate_access_records(const GroupSelectionProfile& profile,
                                                           const AccessGroupingIr& ir) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t g : select_groups(profile, ir)) {
    // `g` was taken from `group.index`, so this lookup relies on a group's index being its
    // position in `ir.groups`.
    const AccessGroup& group = ir.groups[g];
    out.insert(out.end(), group.rule_records.begin(), group.rule_records.end());
  }
  return out;
}

std::optional<GroupSelectionProfile> profile_of(std::string_view product_token) noexcept {
  if (equals_ascii_folded(product_token, "bingbot")) return bingbot_group_selection_profile();
  if (equals_ascii_folded(product_token, "adidxbot")) return adidxbot_group_selection_profile();
  return std::nullopt;
}

}  // namespace detail

std::vector<std::string_view> supported_products() {
  return {detail::bingbot_group_selection_profile().product_token,
          detail::adidxbot_group_selection_profile().product_token};
}

bool supports_product(std::string_view product_token) noexcept {
  return detail::equals_ascii_folded(product_token,
                                     detail::bingbot_group_selection_profile().product_token) ||
         detail::equals_ascii_folded(product_token,
                                     detail::adidxbot_group_selection_profile().product_token);
}

}  // namespace rulewardbing
