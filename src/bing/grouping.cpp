// The parser: classified lines become the grouping IR under the record and
// rule limits, with one report per problem: a seed for parse_to_ir, a
// diagnostic for Policy::Parse, which also takes its sitemaps and crawl
// delays from the same pass.
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "line_classify.h"

namespace rulewardbing {
namespace detail {

namespace {

bool is_access_kind(DirectiveKind kind) noexcept {
  return kind == DirectiveKind::allow || kind == DirectiveKind::disallow;
}

bool is_access_rule(const ClassifiedRecord& r) noexcept {
  return r.form == RecordForm::directive && is_access_kind(r.kind);
}

// The parse loop reports each problem to a sink: SeedSink keeps the seeds
// of parse_to_ir, PolicySink makes them the diagnostics of Policy::Parse.
struct SeedSink {
  std::vector<DiagnosticSeed>& seeds;

  void reserve(std::size_t n) { seeds.reserve(n); }
  void problem(DiagnosticCode code, const SourceSpan& span) {
    seeds.push_back(DiagnosticSeed{code, span});
  }
  // The IR holds the metadata records; nothing more is kept of them here.
  void sitemap(const ClassifiedRecord&) {}
  void crawl_delay(const AccessGroupingIr&, const Slice<std::uint64_t>&, const ClassifiedRecord&,
                   const CrawlDelayClassification&) {}
};

// The seeds one record gives on its own; `seen_user_agent` carries the only
// context the seeds need, and `delay` is the record's crawl-delay value as
// the caller classified it (for other records it is not looked at).
template <typename Sink>
void emit_seeds(const ClassifiedRecord& r, const CrawlDelayClassification& delay,
                bool& seen_user_agent, Sink& sink) {
  switch (r.form) {
    case RecordForm::blank: return;
    case RecordForm::missing_separator:
      sink.problem(DiagnosticCode::missing_separator, r.issue_span());
      return;
    case RecordForm::empty_field_name:
      sink.problem(DiagnosticCode::empty_field_name, r.issue_span());
      return;
    case RecordForm::non_ascii_field_name:
      sink.problem(DiagnosticCode::non_ascii_field_name, r.issue_span());
      return;
    case RecordForm::directive: break;
  }
  switch (r.kind) {
    case DirectiveKind::unrecognized:
      sink.problem(DiagnosticCode::unrecognized_field, r.name_span());
      break;
    case DirectiveKind::user_agent:
      if (r.value().empty()) {
        sink.problem(DiagnosticCode::empty_user_agent, r.value_span());
      } else {
        seen_user_agent = true;
      }
      break;
    case DirectiveKind::allow:
    case DirectiveKind::disallow:
      if (!seen_user_agent) sink.problem(DiagnosticCode::detached_access_rule, r.name_span());
      if (r.value().empty()) {
        sink.problem(DiagnosticCode::empty_access_path, r.value_span());
      } else if (r.value().front() != '/') {
        sink.problem(DiagnosticCode::access_path_without_slash, r.value_span());
      }
      break;
    case DirectiveKind::sitemap:
      if (r.value().empty()) sink.problem(DiagnosticCode::empty_sitemap, r.value_span());
      break;
    case DirectiveKind::crawl_delay:
      switch (delay.status) {
        case CrawlDelayValueStatus::empty:
          sink.problem(DiagnosticCode::empty_crawl_delay, r.value_span());
          break;
        case CrawlDelayValueStatus::invalid:
          sink.problem(DiagnosticCode::invalid_crawl_delay, r.value_span());
          break;
        case CrawlDelayValueStatus::out_of_range:
          sink.problem(DiagnosticCode::crawl_delay_out_of_range, r.value_span());
          break;
        case CrawlDelayValueStatus::valid: break;
      }
      break;
    case DirectiveKind::no_directive: break;
  }
}

AccessPathStatus path_status_of(std::string_view value) noexcept {
  if (value.empty()) return AccessPathStatus::empty;
  return value.front() == '/' ? AccessPathStatus::valid : AccessPathStatus::missing_leading_slash;
}

}  // namespace

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

std::size_t round_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// One block for `records` records followed by `text_bytes` bytes. A parse
// then leaves one large allocation, which the allocator hands to the next
// parse whole; with the records and the copy apart, a heap allocator that
// sizes its reuse by the largest block freed can instead give the memory
// back after every parse and fault it in again for the next (20 times
// slower on the synthetic benchmark body, measured).
unsigned char* allocate_block(AccessGroupingIr& ir, std::size_t records, std::size_t text_bytes) {
  const std::size_t total = round_up(records * sizeof(ClassifiedRecord)) + text_bytes;
  if (total == 0) return nullptr;
  ir.storage.reset(new std::max_align_t[round_up(total) / kAlign]);
  return reinterpret_cast<unsigned char*>(ir.storage.get());
}

// What Policy::Parse keeps besides the IR, gathered by the pass that
// builds it rather than by passes over the records afterwards: the
// diagnostics, the sitemaps and the crawl delays (each value classified
// once, for its diagnostic and its entry alike).
struct PolicySink {
  Policy::Impl& state;
  std::vector<Diagnostic>& diagnostics;

  void reserve(std::size_t n) { diagnostics.reserve(n); }
  void problem(DiagnosticCode code, const SourceSpan& span) {
    diagnostics.push_back(make_diagnostic(DiagnosticSeed{code, span}));
  }
  void sitemap(const ClassifiedRecord& r) {
    if (!r.value().empty()) state.sitemaps.push_back(SitemapEntry{r.value(), r.line_number});
  }
  // `agents` are the User-agent records of the record's group, empty
  // outside a group. The group is complete: a User-agent line after a
  // Crawl-delay line always opens a new one.
  void crawl_delay(const AccessGroupingIr& ir, const Slice<std::uint64_t>& agents,
                   const ClassifiedRecord& r, const CrawlDelayClassification& c) {
    for (std::uint64_t a : agents) {
      const ClassifiedRecord& agent = ir.records[a];
      state.crawl_delay_agents.push_back(AgentReference{agent.value(), agent.line_number});
    }
    CrawlDelayEntry entry;
    entry.value = r.value();
    entry.seconds = c.seconds;
    entry.status = c.status;
    // Pointed at its run by finish(), once the runs stop moving.
    entry.agents = AgentReferences(nullptr, agents.size());
    entry.line = r.line_number;
    state.crawl_delays.push_back(entry);
  }
  void finish() {
    const AgentReference* run = state.crawl_delay_agents.data();
    for (CrawlDelayEntry& entry : state.crawl_delays) {
      entry.agents = AgentReferences(run, entry.agents.size());
      run += entry.agents.size();
    }
  }
};

// One pass over the body: each line is found, classified, checked against
// the limits, reported and grouped before the next is looked at. The
// records go to `ir`; the status says whether a limit stopped the pass.
template <typename Sink>
RULEWARD_BING_FLATTEN ParseStatus parse_into(std::string_view body, bool keep_copy,
                                             AccessGroupingIr& ir, Sink& sink) {
  if (body.size() > max_body_bytes) {
    sink.problem(DiagnosticCode::body_limit_exceeded, SourceSpan{1, 1, 0, 0});
    return ParseStatus::body_limit_exceeded;
  }

  // The records are sized once, from a count of the line feeds.
  const std::size_t line_count = count_physical_lines(body);
  unsigned char* const block = allocate_block(ir, line_count, keep_copy ? body.size() : 0);
  ClassifiedRecord* const records = reinterpret_cast<ClassifiedRecord*>(block);
  if (keep_copy && !body.empty()) {
    char* const copy =
        reinterpret_cast<char*>(block + round_up(line_count * sizeof(ClassifiedRecord)));
    std::memcpy(copy, body.data(), body.size());
    body = std::string_view(copy, body.size());
    ir.text = body;
  }
  // Every line becomes a record, in order; until the pass ends, those past
  // the current line are not made yet.
  ir.records = Slice<ClassifiedRecord>(records, line_count);

  // Room for the usual share of rules, metadata and problems among the
  // lines, so that the vectors rarely grow while the lines are read.
  {
    const std::size_t bounded = line_count < max_records ? line_count : max_records;
    const std::size_t rules = bounded < max_access_rules ? bounded : max_access_rules;
    ir.access_rules.reserve(rules);
    ir.rule_records.reserve(rules);
    ir.agent_records.reserve(bounded / 4);
    ir.metadata.reserve(bounded / 4);
    ir.groups.reserve(bounded / 8);
    sink.reserve(bounded / 2);
  }

  AccessGrouper grouper;
  std::uint64_t non_blank_count = 0;
  std::uint64_t rule_count = 0;
  bool seen_user_agent = false;
  std::uint64_t n = 1;
  for (std::size_t start = 0; start < body.size(); ++n) {
    const LineMarks m = mark_line(body, start);
    if (m.text.size() > max_line_bytes) {
      // The lines before are classified and reported first; the long line
      // stops the parse unless a limit already did.
      sink.problem(DiagnosticCode::line_length_limit_exceeded,
                   SourceSpan{n, max_line_bytes + 1, start + max_line_bytes, 0});
      return ParseStatus::line_length_limit_exceeded;
    }
    const ClassifiedRecord& r =
        *new (records + (n - 1)) ClassifiedRecord(PhysicalLine{m.text, n, start}, m.hash, m.colon);
    const bool non_blank = r.form != RecordForm::blank;
    const bool access = is_access_rule(r);
    // The limits are tested before the record's own problems, so the
    // limit's is always the last one.
    if (non_blank && non_blank_count == max_records) {
      sink.problem(DiagnosticCode::record_limit_exceeded, r.name_span());
      return ParseStatus::record_limit_exceeded;
    }
    if (access && rule_count == max_access_rules) {
      sink.problem(DiagnosticCode::rule_limit_exceeded, r.name_span());
      return ParseStatus::rule_limit_exceeded;
    }
    if (r.form == RecordForm::directive && r.kind == DirectiveKind::crawl_delay) {
      // One classification for the problem and the entry; before add(),
      // the record's group is the one open now.
      const CrawlDelayClassification delay = classify_crawl_delay_value(r.value());
      emit_seeds(r, delay, seen_user_agent, sink);
      sink.crawl_delay(ir, grouper.open_group_agents(ir), r, delay);
    } else {
      emit_seeds(r, CrawlDelayClassification{}, seen_user_agent, sink);
      if (r.form == RecordForm::directive && r.kind == DirectiveKind::sitemap) sink.sitemap(r);
    }
    grouper.add(ir, n - 1, r);
    if (non_blank) ++non_blank_count;
    if (access) ++rule_count;
    start = m.next;
  }

  grouper.finish(ir);
  return ParseStatus::parsed;
}

}  // namespace

ParseToIrResult parse_to_ir(std::string_view body, bool keep_copy) {
  ParseToIrResult out;
  SeedSink sink{out.seeds};
  AccessGroupingIr ir;
  out.status = parse_into(body, keep_copy, ir, sink);
  if (out.status == ParseStatus::parsed) out.ir.emplace(std::move(ir));
  return out;
}

ParseStatus parse_policy(std::string_view body, Policy::Impl& state,
                         std::vector<Diagnostic>& diagnostics) {
  PolicySink sink{state, diagnostics};
  const ParseStatus status = parse_into(body, /*keep_copy=*/true, state.grouping_ir, sink);
  if (status != ParseStatus::parsed) return status;
  sink.finish();
  state.body = state.grouping_ir.text;
  return status;
}

void AccessGrouper::add(AccessGroupingIr& ir, std::uint64_t i, const ClassifiedRecord& r) {
  if (r.form == RecordForm::blank) return;
  ++ir.non_blank_records;
  if (r.form != RecordForm::directive) return;
  switch (r.kind) {
    case DirectiveKind::user_agent:
      if (r.value().empty()) break;
      if (!group_open_ || group_interrupted_ || group_has_rule_) {
        current_group_ = ir.groups.size();
        ir.groups.push_back(AccessGroup{current_group_, {}, {}});
        starts_.push_back(Start{ir.agent_records.size(), ir.rule_records.size()});
      }
      ir.agent_records.push_back(i);
      group_open_ = true;
      group_has_rule_ = false;
      group_interrupted_ = false;
      break;
    case DirectiveKind::allow:
    case DirectiveKind::disallow:
      ir.access_rules.push_back(
          AccessRuleReference{i, group_open_ ? current_group_ : 0, group_open_,
                              group_open_ ? AccessAttachment::attached : AccessAttachment::detached,
                              path_status_of(r.value())});
      if (group_open_) {
        ir.rule_records.push_back(i);
        group_has_rule_ = true;
      }
      break;
    case DirectiveKind::sitemap:
      ir.metadata.push_back(MetadataRecordReference{i, 0, false});
      if (group_open_ && !group_has_rule_) group_interrupted_ = true;
      break;
    case DirectiveKind::crawl_delay:
      ir.metadata.push_back(
          MetadataRecordReference{i, group_open_ ? current_group_ : 0, group_open_});
      if (group_open_ && !group_has_rule_) group_interrupted_ = true;
      break;
    case DirectiveKind::unrecognized:
      if (group_open_ && !group_has_rule_) group_interrupted_ = true;
      break;
    case DirectiveKind::no_directive: break;
  }
}

void AccessGrouper::finish(AccessGroupingIr& ir) {
  const std::size_t count = ir.groups.size();
  for (std::size_t g = 0; g < count; ++g) {
    const bool last = g + 1 == count;
    const std::size_t agents_end = last ? ir.agent_records.size() : starts_[g + 1].first_agent;
    const std::size_t rules_end = last ? ir.rule_records.size() : starts_[g + 1].first_rule;
    ir.groups[g].agent_records = Slice<std::uint64_t>(
        ir.agent_records.data() + starts_[g].first_agent, agents_end - starts_[g].first_agent);
    ir.groups[g].rule_records = Slice<std::uint64_t>(ir.rule_records.data() + starts_[g].first_rule,
                                                     rules_end - starts_[g].first_rule);
  }
}

CrawlDelayClassification classify_crawl_delay_value(std::string_view value) noexcept {
  CrawlDelayClassification out;
  if (value.empty()) {
    out.status = CrawlDelayValueStatus::empty;
    return out;
  }
  std::uint32_t acc = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9') {
      out.status = CrawlDelayValueStatus::invalid;
      return out;
    }
    const std::uint32_t d = static_cast<std::uint32_t>(ch - '0');
    if (acc > (UINT32_MAX - d) / 10) {
      out.status = CrawlDelayValueStatus::out_of_range;
      return out;
    }
    acc = acc * 10 + d;
  }
  out.status = CrawlDelayValueStatus::valid;
  out.seconds = acc;
  return out;
}

bool is_inert_access_record(const ClassifiedRecord& record) noexcept {
  return record.value().empty();
}

}  // namespace detail
}  // namespace rulewardbing
