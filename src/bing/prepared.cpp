// A policy prepared for one product: the candidate rules selected and their
// patterns compiled once, and an index that leaves out the rules a target
// cannot match while still charging the work budget for them.
//
// Why the charge can be counted without the work: decide_winner matches
// every rule against the target, one budget for all, and gives
// work_limit_exceeded as soon as a comparison is due with nothing left.
// Matching one rule spends the same units whatever the rules before it did,
// as long as the budget lasts; so the budget runs out exactly when the sum
// of what every rule would spend exceeds it, and otherwise ends at the same
// remainder, in whatever order the rules are taken. A rule whose first
// literal parts from the target after d equal bytes spends d + 1 units (none
// when the target is shorter than the literal) and cannot match: the prefix
// trie counts those by the thousand; the others are matched as decide_winner
// matches them.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "detail.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define RULEWARD_BING_SSE2 1
#else
#define RULEWARD_BING_SSE2 0
#endif

namespace rulewardbing {
namespace detail {

namespace {

constexpr bool little_endian() noexcept {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
  return false;
#endif
}

// The number of leading bytes a and b share, of the first n; eight at a
// time.
inline std::size_t common_prefix(const char* a, const char* b, std::size_t n) noexcept {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) {
#if defined(__GNUC__) || defined(__clang__)
      if (little_endian()) return k + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
#endif
      break;
    }
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// match_pattern for a pattern that is one literal, with the same charge:
// the bytes compared up to and including the first difference, all of
// them when they agree, nothing when the target is too short.
inline PatternMatchResult match_literal(const std::string& literal, std::string_view target,
                                        WorkBudget& budget) noexcept {
  const std::size_t n = literal.size();
  if (target.size() < n) return PatternMatchResult{MatchStatus::completed, false};
  const std::size_t same = common_prefix(literal.data(), target.data(), n);
  const std::uint64_t cost = same < n ? same + 1 : n;
  if (cost > budget.remaining) {
    budget.remaining = 0;
    budget.exhausted = true;
    return PatternMatchResult{MatchStatus::work_limit_exceeded, false};
  }
  budget.remaining -= cost;
  return PatternMatchResult{MatchStatus::completed, same == n};
}

PatternMatchResult match_rule(const PreparedRule& r, std::string_view target,
                              WorkBudget& budget) noexcept {
  return r.single_literal ? match_literal(r.pattern.primitives[0].text, target, budget)
                          : match_pattern(r.pattern, target, budget);
}

// The trie while it is built: children by byte, and the rules by where
// their literal ends.
struct BuildNode {
  std::map<unsigned char, std::uint32_t> children;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint32_t> deep;
  std::vector<std::uint32_t> lengths;
};

void build_trie(PreparedProduct& out) {
  std::vector<BuildNode> build(1);
  std::vector<std::uint32_t> depth(1, 0);
  for (std::uint32_t i = 0; i < out.rules.size(); ++i) {
    const std::vector<PatternPrimitive>& prims = out.rules[i].pattern.primitives;
    if (prims[0].kind != PrimitiveKind::literal) {
      out.open.push_back(i);
      continue;
    }
    const std::string& literal = prims[0].text;
    const std::uint32_t n = static_cast<std::uint32_t>(literal.size());
    std::uint32_t node = 0;
    build[0].lengths.push_back(n);
    for (std::uint32_t d = 0; d < n && d < prefix_depth; ++d) {
      const unsigned char c = static_cast<unsigned char>(literal[d]);
      auto found = build[node].children.find(c);
      if (found == build[node].children.end()) {
        found = build[node].children.emplace(c, static_cast<std::uint32_t>(build.size())).first;
        build.emplace_back();
        depth.push_back(d + 1);
      }
      node = found->second;
      build[node].lengths.push_back(n);
    }
    (n == depth[node] ? build[node].ends : build[node].deep).push_back(i);
  }

  out.nodes.resize(build.size());
  for (std::uint32_t k = 0; k < build.size(); ++k) {
    BuildNode& b = build[k];
    PrefixNode& node = out.nodes[k];
    node.depth = depth[k];
    node.first_child = static_cast<std::uint32_t>(out.child_bytes.size());
    node.child_count = static_cast<std::uint32_t>(b.children.size());
    for (const auto& [byte, child] : b.children) {
      out.child_bytes.push_back(byte);
      out.child_nodes.push_back(child);
    }
    node.first_end = static_cast<std::uint32_t>(out.rule_lists.size());
    node.end_count = static_cast<std::uint32_t>(b.ends.size());
    out.rule_lists.insert(out.rule_lists.end(), b.ends.begin(), b.ends.end());
    node.first_deep = static_cast<std::uint32_t>(out.rule_lists.size());
    node.deep_count = static_cast<std::uint32_t>(b.deep.size());
    out.rule_lists.insert(out.rule_lists.end(), b.deep.begin(), b.deep.end());
    std::sort(b.lengths.begin(), b.lengths.end());
    node.subtree = static_cast<std::uint32_t>(b.lengths.size());
    node.max_length = b.lengths.empty() ? 0 : b.lengths.back();
    node.first_length = static_cast<std::uint32_t>(out.lengths.size());
    out.lengths.insert(out.lengths.end(), b.lengths.begin(), b.lengths.end());
    // A binary search per node on the way down costs more than the walk;
    // where many rules pass, short targets read the count from a table.
    // (No more than max_access_rules rules pass a node: 16 bits hold it.)
    if (b.lengths.size() > 16) {
      node.first_count = static_cast<std::uint32_t>(out.counts.size());
      std::size_t at = 0;
      for (std::uint32_t n = 0; n < count_table_size; ++n) {
        while (at < b.lengths.size() && b.lengths[at] <= n) ++at;
        out.counts.push_back(static_cast<std::uint16_t>(at));
      }
    }
  }
  out.child_bytes.resize(out.child_bytes.size() + 16, 0);  // see child_of
}

// How many rules whose literal passes through the node are at most n long.
std::uint64_t count_at_most(const PreparedProduct& p, const PrefixNode& node, std::size_t n) {
  if (node.max_length <= n) return node.subtree;
  if (node.first_count != PrefixNode::no_counts && n < count_table_size) {
    return p.counts[node.first_count + n];
  }
  const std::uint32_t* begin = p.lengths.data() + node.first_length;
  return static_cast<std::uint64_t>(std::upper_bound(begin, begin + node.subtree, n) - begin);
}

const PrefixNode* child_of(const PreparedProduct& p, const PrefixNode& node, unsigned char c) {
  const unsigned char* bytes = p.child_bytes.data() + node.first_child;
  std::uint32_t at = node.child_count;
  if (node.child_count <= 16) {
    // Most nodes have a few children: one look at sixteen bytes (the byte
    // list is padded so that this never reads past it).
#if RULEWARD_BING_SSE2
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
                              _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))))) &
                          ((1u << node.child_count) - 1);
    if (hits != 0) at = static_cast<std::uint32_t>(__builtin_ctz(hits));
#else
    for (std::uint32_t k = 0; k < node.child_count; ++k) {
      if (bytes[k] == c) {
        at = k;
        break;
      }
    }
#endif
  } else {
    const unsigned char* end = bytes + node.child_count;
    const unsigned char* found = std::lower_bound(bytes, end, c);
    if (found != end && *found == c) at = static_cast<std::uint32_t>(found - bytes);
  }
  if (at == node.child_count) return nullptr;
  return &p.nodes[p.child_nodes[node.first_child + at]];
}

}  // namespace

PreparedProduct prepare_product(const AccessGroupingIr& ir, std::string_view product_token) {
  PreparedProduct out;
  const bool bingbot = equals_ascii_folded(product_token, "bingbot");
  out.supported = bingbot || equals_ascii_folded(product_token, "adidxbot");
  if (!out.supported) return out;
  const GroupSelectionProfile profile =
      bingbot ? bingbot_group_selection_profile() : adidxbot_group_selection_profile();
  const std::vector<MatchableRule> rules =
      build_matchable_rules(ir, select_candidate_access_records(profile, ir));
  out.rules.reserve(rules.size());
  for (const MatchableRule& rule : rules) {
    PreparedRule r{rule, compile_pattern(rule.pattern), false};
    // Matchable rules have a value, so the pattern has a primitive.
    r.single_literal =
        r.pattern.primitives.size() == 1 && r.pattern.primitives[0].kind == PrimitiveKind::literal;
    out.rules.push_back(std::move(r));
  }
  build_trie(out);
  return out;
}

DecisionView decide_prepared(const PreparedProduct& product, std::string_view target,
                             WorkBudget& budget) noexcept {
  DecisionView d;
  // The checks of Policy::Evaluate, in its order.
  if (!product.supported) {
    d.status = EvaluationStatus::unsupported_profile;
    return d;
  }
  if (target.empty() || target.front() != '/' ||
      std::memchr(target.data(), '#', target.size()) != nullptr) {
    d.status = EvaluationStatus::invalid_request_target;
    return d;
  }
  if (target.size() > max_request_target_bytes) {
    d.status = EvaluationStatus::request_target_limit_exceeded;
    return d;
  }
  auto out_of_work = [&d, &budget]() {
    budget.remaining = 0;
    budget.exhausted = true;
    d.status = EvaluationStatus::work_limit_exceeded;
    return d;
  };
  auto charge = [&budget](std::uint64_t units) {
    if (units > budget.remaining) return false;
    budget.remaining -= units;
    return true;
  };

  // decide_winner's choice among the rules that match, whatever the order
  // they are met in: the longer value, an Allow over a Disallow of the same
  // length, else the earlier rule.
  const PreparedRule* best = nullptr;
  std::uint32_t best_index = 0;
  auto consider = [&](std::uint32_t i) {
    const PreparedRule& r = product.rules[i];
    bool better = best == nullptr;
    if (!better) {
      const std::size_t length = r.rule.pattern.size();
      const std::size_t best_length = best->rule.pattern.size();
      const bool allow = r.rule.type == RuleType::allow;
      const bool best_allow = best->rule.type == RuleType::allow;
      if (length != best_length) {
        better = length > best_length;
      } else if (allow != best_allow) {
        better = allow;
      } else {
        better = i < best_index;
      }
    }
    if (better) {
      best = &r;
      best_index = i;
    }
  };
  auto match = [&](std::uint32_t i) {
    const PatternMatchResult m = match_rule(product.rules[i], target, budget);
    if (m.status == MatchStatus::work_limit_exceeded) return false;
    if (m.matched) consider(i);
    return true;
  };

  // Down the trie along the target: the rules whose literal ends on the
  // path are matched; the rules that part from it are charged.
  const std::size_t size = target.size();
  const PrefixNode* node = &product.nodes[0];
  // The rules through `node` whose literal the target is long enough for;
  // the child's count becomes this count one step down.
  std::uint64_t through = count_at_most(product, *node, size);
  for (;;) {
    const std::size_t depth = node->depth;
    const std::uint32_t* ends = product.rule_lists.data() + node->first_end;
    for (std::uint32_t e = 0; e < node->end_count; ++e) {
      const std::uint32_t i = ends[e];
      if (product.rules[i].single_literal) {
        // The walk has compared the whole literal with the target: it
        // matches, at the cost of its length.
        if (!charge(depth)) return out_of_work();
        consider(i);
      } else if (!match(i)) {
        return out_of_work();
      }
    }
    if (depth == prefix_depth) {
      const std::uint32_t* deep = product.rule_lists.data() + node->first_deep;
      for (std::uint32_t e = 0; e < node->deep_count; ++e) {
        if (!match(deep[e])) return out_of_work();
      }
      break;
    }
    if (depth == size) break;  // every literal below is longer than the target
    const PrefixNode* child = child_of(product, *node, static_cast<unsigned char>(target[depth]));
    const std::uint64_t below = child != nullptr ? count_at_most(product, *child, size) : 0;
    if (!charge((through - node->end_count - below) * (depth + 1))) return out_of_work();
    if (child == nullptr) break;
    node = child;
    through = below;
  }
  for (std::uint32_t i : product.open) {
    if (!match(i)) return out_of_work();
  }

  d.status = EvaluationStatus::evaluated;
  if (best == nullptr) {
    d.verdict = Verdict::allowed;
    d.source = DecisionSource::default_allow;
    return d;
  }
  d.verdict = best->rule.type == RuleType::disallow ? Verdict::disallowed : Verdict::allowed;
  d.source = DecisionSource::rule;
  d.rule = best_index;
  d.type = best->rule.type;
  d.value = best->rule.pattern;
  d.line = best->rule.line;
  return d;
}

Evaluation to_evaluation(const DecisionView& view) {
  if (view.status != EvaluationStatus::evaluated) return Evaluation{view.status, std::nullopt};
  Decision decision{view.verdict, view.source, std::nullopt};
  if (view.rule != DecisionView::no_rule) {
    decision.matched_rule = make_rule_match(view.type, view.value, view.line);
  }
  return Evaluation{EvaluationStatus::evaluated, std::move(decision)};
}

}  // namespace detail

ProductPolicy::ProductPolicy(std::shared_ptr<const Impl> impl) noexcept : impl_(std::move(impl)) {}

DecisionView ProductPolicy::Decide(std::string_view request_target) const noexcept {
  detail::WorkBudget budget{evaluation_work_units, false};
  return detail::decide_prepared(impl_->prepared, request_target, budget);
}

Evaluation ProductPolicy::Evaluate(std::string_view request_target) const {
  return detail::to_evaluation(Decide(request_target));
}

bool ProductPolicy::supported() const noexcept { return impl_->prepared.supported; }

std::size_t ProductPolicy::rule_count() const noexcept { return impl_->prepared.rules.size(); }

ProductPolicy Policy::ForProduct(std::string_view product_token) const {
  return ProductPolicy(std::make_shared<const ProductPolicy::Impl>(
      ProductPolicy::Impl{impl_, detail::prepare_product(impl_->grouping_ir, product_token)}));
}

}  // namespace rulewardbing
