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
#include <memory>
#include <mutex>
#include <optional>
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

// match_pattern for a pattern that matches the targets that begin with
// one literal (see PreparedRule::prefix_only), with the same charge:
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
  return r.prefix_only ? match_literal(r.pattern.primitives[0].text, target, budget)
                       : match_pattern(r.pattern, target, budget);
}

// decide_winner's choice among the rules that match, whatever the order
// they are met in, as one number to maximise: the longer value, then an
// Allow over a Disallow, then the earlier rule. (Values are shorter than a
// line, rule numbers below max_access_rules.)
std::uint64_t rank_of(const MatchableRule& rule, std::uint32_t i) {
  return static_cast<std::uint64_t>(rule.pattern.size()) << 33 |
         (rule.type == RuleType::allow ? std::uint64_t{1} << 32 : 0) | (0xFFFFFFFFu - i);
}

std::uint32_t rule_of_rank(std::uint64_t rank) {
  return 0xFFFFFFFFu - static_cast<std::uint32_t>(rank & 0xFFFFFFFFu);
}

// Whether match_pattern, given these primitives, matches the targets that
// begin with the first, a literal, and nothing else, spending what matching
// that literal alone spends: the literal's bytes are compared from the
// target's start, and a wildcard after them matches whatever follows, as
// does an anchor after a wildcard. (Matchable rules have a value, so there
// is a first primitive.)
bool prefix_only(const std::vector<PatternPrimitive>& prims) {
  if (prims.empty() || prims[0].kind != PrimitiveKind::literal) return false;
  for (std::size_t i = 1; i < prims.size(); ++i) {
    if (prims[i].kind == PrimitiveKind::wildcard) continue;
    if (prims[i].kind == PrimitiveKind::end_anchor && i + 1 == prims.size() && i >= 2) continue;
    return false;
  }
  return true;
}

// A rule whose pattern begins with a literal, as the trie files it: the
// literal's first prefix_depth bytes, its whole length, and the rule.
struct TrieLiteral {
  std::string_view key;
  std::uint32_t length;
  std::uint32_t rule;
};

// The trie of the rules `lits[lo, hi)`, which share their first `depth`
// bytes and are sorted by key then rule: one node, then its children in
// byte order, each array appended to in place (a node's lengths after its
// children's). Returns the node's number. `reached` says whether the walk
// can arrive at the node from its parent: when the parent has several
// children (and at the root).
std::uint32_t add_node(PreparedProduct& out, const std::vector<TrieLiteral>& lits, std::size_t lo,
                       std::size_t hi, std::uint32_t depth, bool reached,
                       std::vector<std::uint32_t>& scratch) {
  const std::uint32_t id = static_cast<std::uint32_t>(out.nodes.size());
  out.nodes.emplace_back();
  // The rules that stop here sort first (their key is the shared prefix);
  // those that end here and those longer than the trie keep rule order.
  std::size_t mid = lo;
  while (mid < hi && lits[mid].key.size() == depth) ++mid;
  PrefixNode node;
  node.depth = depth;
  node.first_end = static_cast<std::uint32_t>(out.rule_lists.size());
  for (int prefix = 1; prefix >= 0; --prefix) {
    for (std::size_t k = lo; k < mid; ++k) {
      const std::uint32_t rule = lits[k].rule;
      if (lits[k].length != depth || out.rules[rule].prefix_only != (prefix == 1)) continue;
      out.rule_lists.push_back(rule);
      if (prefix == 1) ++node.prefix_ends;
    }
  }
  node.end_count = static_cast<std::uint32_t>(out.rule_lists.size()) - node.first_end;
  node.first_deep = static_cast<std::uint32_t>(out.rule_lists.size());
  for (std::size_t k = lo; k < mid; ++k) {
    if (lits[k].length != depth) out.rule_lists.push_back(lits[k].rule);
  }
  node.deep_count = static_cast<std::uint32_t>(out.rule_lists.size()) - node.first_deep;

  // The children: runs of the same next byte, in byte order.
  node.first_child = static_cast<std::uint32_t>(out.child_bytes.size());
  for (std::size_t k = mid; k < hi; ++k) {
    const unsigned char c = static_cast<unsigned char>(lits[k].key[depth]);
    if (k == mid || c != static_cast<unsigned char>(lits[k - 1].key[depth])) {
      out.child_bytes.push_back(c);
      out.child_nodes.push_back(0);
    }
  }
  node.child_count = static_cast<std::uint32_t>(out.child_bytes.size()) - node.first_child;

  // The chain the walk crosses in one comparison from here. Along a node
  // with one child and no rule ending at the node below, every rule through
  // the node goes on, so the step charges nothing and leaves the count of
  // rules the target is long enough for as it was: only the bytes need
  // comparing. The keys below share their bytes down to where the chain
  // ends (no key is shorter than what they share), and its nodes are made
  // one after another. The walk arrives only where the parent branches or
  // a chain ends, so only those nodes start one: the chains share no node.
  if (mid < hi && depth < prefix_depth && (reached || node.end_count > 0)) {
    const std::string_view first = lits[mid].key, last = lits[hi - 1].key;
    std::size_t shared = depth;
    const std::size_t n = std::min(first.size(), last.size());
    while (shared < n && first[shared] == last[shared]) ++shared;
    if (shared > depth) {
      node.first_run = static_cast<std::uint32_t>(out.run_bytes.size());
      node.run_length = static_cast<std::uint32_t>(shared - depth);
      node.run_node = id + node.run_length;
      out.run_bytes.append(first.substr(depth, shared - depth));
    }
  }
  std::uint32_t slot = node.first_child;
  for (std::size_t k = mid; k < hi;) {
    const char c = lits[k].key[depth];
    std::size_t end = k + 1;
    while (end < hi && lits[end].key[depth] == c) ++end;
    const std::uint32_t child =
        add_node(out, lits, k, end, depth + 1, node.child_count > 1, scratch);
    out.child_nodes[slot++] = child;
    k = end;
  }

  // The lengths of the rules through the node, sorted: those that stop
  // here (as long as the node is deep, but at prefix_depth), then each
  // child's, merged in. A node with one child (most of them) copies its
  // child's run as it is.
  std::vector<std::uint32_t>& lengths = out.lengths;  // reserved: never moves
  const std::size_t start = lengths.size();
  for (std::size_t k = lo; k < mid; ++k) lengths.push_back(lits[k].length);
  if (depth == prefix_depth) std::sort(lengths.begin() + start, lengths.end());
  for (std::uint32_t c = 0; c < node.child_count; ++c) {
    const PrefixNode& child = out.nodes[out.child_nodes[node.first_child + c]];
    const std::size_t before = lengths.size();
    for (std::uint32_t j = 0; j < child.subtree; ++j) {
      lengths.push_back(lengths[child.first_length + j]);
    }
    if (before > start && lengths[before - 1] > lengths[before]) {
      scratch.resize(lengths.size() - start);
      std::merge(lengths.begin() + start, lengths.begin() + before, lengths.begin() + before,
                 lengths.end(), scratch.begin());
      std::copy(scratch.begin(), scratch.end(), lengths.begin() + start);
    }
  }
  node.subtree = static_cast<std::uint32_t>(lengths.size() - start);
  node.max_length = node.subtree == 0 ? 0 : lengths.back();
  node.first_length = static_cast<std::uint32_t>(start);
  // A binary search per node on the way down costs more than the walk;
  // where many rules pass, short targets read the count from a table.
  // (No more than max_access_rules rules pass a node: 16 bits hold it.)
  if (node.subtree > 16) {
    node.first_count = static_cast<std::uint32_t>(out.counts.size());
    std::size_t at = start;
    for (std::uint32_t n = 0; n < count_table_size; ++n) {
      while (at < lengths.size() && lengths[at] <= n) ++at;
      out.counts.push_back(static_cast<std::uint16_t>(at - start));
    }
  }
  out.nodes[id] = node;
  return id;
}

void build_trie(PreparedProduct& out) {
  std::vector<TrieLiteral> lits;
  lits.reserve(out.rules.size());
  for (std::uint32_t i = 0; i < out.rules.size(); ++i) {
    const std::vector<PatternPrimitive>& prims = out.rules[i].pattern.primitives;
    if (prims[0].kind != PrimitiveKind::literal) {
      out.open.push_back(i);
      continue;
    }
    const std::string_view literal = prims[0].text;
    lits.push_back({literal.substr(0, prefix_depth), static_cast<std::uint32_t>(literal.size()), i});
  }
  std::sort(lits.begin(), lits.end(), [](const TrieLiteral& a, const TrieLiteral& b) {
    const int c = a.key.compare(b.key);
    return c != 0 ? c < 0 : a.rule < b.rule;
  });
  // Every array at its final size from the start: a node per distinct
  // prefix, each rule's length once per node it passes.
  std::size_t nodes = 1, lengths = 0;
  for (std::size_t k = 0; k < lits.size(); ++k) {
    std::size_t shared = 0;
    if (k > 0) {
      const std::string_view a = lits[k - 1].key, b = lits[k].key;
      const std::size_t n = std::min(a.size(), b.size());
      while (shared < n && a[shared] == b[shared]) ++shared;
    }
    nodes += lits[k].key.size() - shared;
    lengths += lits[k].key.size() + 1;
  }
  out.nodes.reserve(nodes);
  out.child_bytes.reserve(nodes - 1 + 16);
  out.child_nodes.reserve(nodes - 1);
  out.rule_lists.reserve(lits.size());
  out.lengths.reserve(lengths);
  std::vector<std::uint32_t> scratch;
  scratch.reserve(lits.size());
  out.run_bytes.reserve(nodes);
  add_node(out, lits, 0, lits.size(), 0, true, scratch);
  out.child_bytes.resize(out.child_bytes.size() + 16, 0);  // see child_of
}

// How many rules whose literal passes through the node are at most n long.
inline std::uint64_t count_at_most(const PreparedProduct& p, const PrefixNode& node,
                                   std::size_t n) {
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

// The decision of a target whose rules were all matched, `best` the rank
// of the winner (0 when none matched).
DecisionView decided(const PreparedProduct& product, std::uint64_t best, DecisionView d) noexcept {
  d.status = EvaluationStatus::evaluated;
  if (best == 0) {
    d.verdict = Verdict::allowed;
    d.source = DecisionSource::default_allow;
    return d;
  }
  const std::uint32_t winner = rule_of_rank(best);
  const MatchableRule& rule = product.rules[winner].rule;
  d.verdict = rule.type == RuleType::disallow ? Verdict::disallowed : Verdict::allowed;
  d.source = DecisionSource::rule;
  d.rule = winner;
  d.type = rule.type;
  d.value = rule.pattern;
  d.line = rule.line;
  return d;
}

}  // namespace

PreparedProduct prepare_groups(const AccessGroupingIr& ir, const std::vector<std::uint64_t>& groups,
                               bool indexed) {
  PreparedProduct out;
  out.supported = true;
  out.indexed = indexed;
  std::vector<std::uint64_t> records;
  for (std::uint64_t g : groups) {
    const AccessGroup& group = ir.groups[g];
    records.insert(records.end(), group.rule_records.begin(), group.rule_records.end());
  }
  const std::vector<MatchableRule> rules = build_matchable_rules(ir, records);
  out.rules.reserve(rules.size());
  out.ranks.reserve(rules.size());
  for (const MatchableRule& rule : rules) {
    PreparedRule r{rule, compile_pattern(rule.pattern), false};
    r.prefix_only = prefix_only(r.pattern.primitives);
    out.ranks.push_back(rank_of(r.rule, static_cast<std::uint32_t>(out.rules.size())));
    out.rules.push_back(std::move(r));
  }
  if (indexed) build_trie(out);
  return out;
}

PreparedProduct prepare_product(const AccessGroupingIr& ir, std::string_view product_token,
                                bool indexed) {
  const std::optional<GroupSelectionProfile> profile = profile_of(product_token);
  if (!profile) return PreparedProduct();
  return prepare_groups(ir, select_groups(*profile, ir), indexed);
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

  // The best rule matched so far, by rank_of; 0 while none has matched.
  std::uint64_t best = 0;
  auto consider = [&](std::uint32_t i) { best = std::max(best, product.ranks[i]); };
  auto match = [&](std::uint32_t i) {
    const PatternMatchResult m = match_rule(product.rules[i], target, budget);
    if (m.status == MatchStatus::work_limit_exceeded) return false;
    if (m.matched) consider(i);
    return true;
  };

  if (!product.indexed) {
    for (std::uint32_t i = 0; i < product.rules.size(); ++i) {
      if (!match(i)) return out_of_work();
    }
    return decided(product, best, d);
  }

  // Down the trie along the target: the rules whose literal ends on the
  // path are matched; the rules that part from it are charged.
  const std::size_t size = target.size();
  const PrefixNode* node = &product.nodes[0];
  // The rules through `node` whose literal the target is long enough for;
  // the child's count becomes this count one step down.
  std::uint64_t through = count_at_most(product, *node, size);
  for (;;) {
    const std::size_t depth = node->depth;
    // The walk has compared the whole literal of the prefix_only rules
    // ending here with the target: they match, at the cost of its length.
    if (!charge(std::uint64_t{node->prefix_ends} * depth)) return out_of_work();
    const std::uint32_t* ends = product.rule_lists.data() + node->first_end;
    for (std::uint32_t e = 0; e < node->prefix_ends; ++e) consider(ends[e]);
    for (std::uint32_t e = node->prefix_ends; e < node->end_count; ++e) {
      if (!match(ends[e])) return out_of_work();
    }
    if (depth == prefix_depth) {
      const std::uint32_t* deep = product.rule_lists.data() + node->first_deep;
      for (std::uint32_t e = 0; e < node->deep_count; ++e) {
        if (!match(deep[e])) return out_of_work();
      }
      break;
    }
    if (depth == size) break;  // every literal below is longer than the target
    if (node->run_length != 0) {
      // Down a chain (see add_node): the rules ending here drop out of the
      // count on the first step and nothing else changes until the chain
      // ends, or until the target parts from it, where every rule still
      // counted is charged as one step down would charge it.
      const std::size_t room = std::min<std::size_t>(node->run_length, size - depth);
      const std::size_t same =
          common_prefix(product.run_bytes.data() + node->first_run, target.data() + depth, room);
      if (same == node->run_length) {
        through -= node->end_count;
        node = &product.nodes[node->run_node];
        continue;
      }
      if (depth + same == size) break;
      if (!charge((through - node->end_count) * (depth + same + 1))) return out_of_work();
      break;
    }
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
  return decided(product, best, d);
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
  return detail::decide_prepared(*impl_->prepared, request_target, budget);
}

Evaluation ProductPolicy::Evaluate(std::string_view request_target) const {
  return detail::to_evaluation(Decide(request_target));
}

bool ProductPolicy::supported() const noexcept { return impl_->prepared->supported; }

std::size_t ProductPolicy::rule_count() const noexcept { return impl_->prepared->rules.size(); }

namespace {

// The policy's product for a token, shared with every other token that
// reads the same groups while either is in use; `indexed` says whether it
// has its trie (each kind is kept apart).
ProductPolicy product_for(const std::shared_ptr<const Policy::Impl>& impl,
                          std::string_view product_token, bool indexed) {
  static const std::shared_ptr<const detail::PreparedProduct> unsupported =
      std::make_shared<const detail::PreparedProduct>();
  const std::optional<detail::GroupSelectionProfile> profile = detail::profile_of(product_token);
  std::shared_ptr<const detail::PreparedProduct> prepared;
  if (!profile) {
    prepared = unsupported;
  } else {
    // Two tokens that read the same groups read the same rules: the one
    // product prepared from them serves both while either is in use.
    std::vector<std::uint64_t> groups = detail::select_groups(*profile, impl->grouping_ir);
    std::lock_guard<std::mutex> lock(impl->products_mutex);
    auto& products = indexed ? impl->products : impl->scanned_products;
    auto same = std::find_if(products.begin(), products.end(),
                             [&](const auto& p) { return p.first == groups; });
    if (same != products.end()) prepared = same->second.lock();
    if (!prepared) {
      prepared = std::make_shared<const detail::PreparedProduct>(
          detail::prepare_groups(impl->grouping_ir, groups, indexed));
      if (same != products.end()) {
        same->second = prepared;
      } else {
        products.emplace_back(std::move(groups), prepared);
      }
    }
  }
  return ProductPolicy(std::make_shared<const ProductPolicy::Impl>(
      ProductPolicy::Impl{impl, std::move(prepared)}));
}

}  // namespace

ProductPolicy Policy::ForProduct(std::string_view product_token) const {
  return product_for(impl_, product_token, true);
}

ProductPolicy Policy::ForFewTargets(std::string_view product_token) const {
  return product_for(impl_, product_token, false);
}

}  // namespace rulewardbing
