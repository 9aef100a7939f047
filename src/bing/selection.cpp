// Which groups of a body apply to each of the two crawler products.
#include "detail.h"

namespace rulewardbing {
namespace detail {

namespace {

// Adds each group's rules at most once, at the first agent that qualifies.
template <typename Names>
bool append_groups(const AccessGroupingIr& ir, Names names, std::vector<std::uint64_t>& out) {
  bool any = false;
  for (const AccessGroup& group : ir.groups) {
    for (std::uint64_t a : group.agent_records) {
      if (names(ir.records[a].value())) {
        out.insert(out.end(), group.rule_records.begin(), group.rule_records.end());
        any = true;
        break;
      }
    }
  }
  return any;
}

}  // namespace

GroupSelectionProfile bingbot_group_selection_profile() noexcept {
  return GroupSelectionProfile{"bingbot", true};
}

GroupSelectionProfile adidxbot_group_selection_profile() noexcept {
  return GroupSelectionProfile{"adidxbot", false};
}

std::vector<std::uint64_t> select_candidate_access_records(const GroupSelectionProfile& profile,
                                                           const AccessGroupingIr& ir) {
  std::vector<std::uint64_t> out;
  const bool named = append_groups(
      ir, [&](std::string_view v) { return equals_ascii_folded(v, profile.product_token); }, out);
  if (!named && profile.star_fallback) {
    append_groups(ir, [](std::string_view v) { return v == "*"; }, out);
  }
  return out;
}

}  // namespace detail
}  // namespace rulewardbing
