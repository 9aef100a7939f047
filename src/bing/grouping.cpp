// The parser: classified lines become the grouping IR under the record and
// rule limits, with one diagnostic seed per problem.
#include <utility>

#include "detail.h"

namespace rulewardbing {
namespace detail {

namespace {

bool is_access_kind(DirectiveKind kind) noexcept {
  return kind == DirectiveKind::allow || kind == DirectiveKind::disallow;
}

bool is_access_rule(const ClassifiedRecord& r) noexcept {
  return r.form == RecordForm::directive && is_access_kind(r.kind);
}

void seed(std::vector<DiagnosticSeed>& seeds, DiagnosticCode code, const SourceSpan& span) {
  seeds.push_back(DiagnosticSeed{code, span});
}

// The seeds one record gives on its own; `seen_user_agent` carries the only
// context the seeds need.
void emit_seeds(const ClassifiedRecord& r, bool& seen_user_agent,
                std::vector<DiagnosticSeed>& seeds) {
  switch (r.form) {
    case RecordForm::blank:
      return;
    case RecordForm::missing_separator:
      seed(seeds, DiagnosticCode::missing_separator, r.issue_span);
      return;
    case RecordForm::empty_field_name:
      seed(seeds, DiagnosticCode::empty_field_name, r.issue_span);
      return;
    case RecordForm::non_ascii_field_name:
      seed(seeds, DiagnosticCode::non_ascii_field_name, r.issue_span);
      return;
    case RecordForm::directive:
      break;
  }
  switch (r.kind) {
    case DirectiveKind::unrecognized:
      seed(seeds, DiagnosticCode::unrecognized_field, r.name_span);
      break;
    case DirectiveKind::user_agent:
      if (r.value.empty()) {
        seed(seeds, DiagnosticCode::empty_user_agent, r.value_span);
      } else {
        seen_user_agent = true;
      }
      break;
    case DirectiveKind::allow:
    case DirectiveKind::disallow:
      if (!seen_user_agent) seed(seeds, DiagnosticCode::detached_access_rule, r.name_span);
      if (r.value.empty()) {
        seed(seeds, DiagnosticCode::empty_access_path, r.value_span);
      } else if (r.value.front() != '/') {
        seed(seeds, DiagnosticCode::access_path_without_slash, r.value_span);
      }
      break;
    case DirectiveKind::sitemap:
      if (r.value.empty()) seed(seeds, DiagnosticCode::empty_sitemap, r.value_span);
      break;
    case DirectiveKind::crawl_delay:
      switch (classify_crawl_delay_value(r.value).status) {
        case CrawlDelayValueStatus::empty:
          seed(seeds, DiagnosticCode::empty_crawl_delay, r.value_span);
          break;
        case CrawlDelayValueStatus::invalid:
          seed(seeds, DiagnosticCode::invalid_crawl_delay, r.value_span);
          break;
        case CrawlDelayValueStatus::out_of_range:
          seed(seeds, DiagnosticCode::crawl_delay_out_of_range, r.value_span);
          break;
        case CrawlDelayValueStatus::valid:
          break;
      }
      break;
    case DirectiveKind::no_directive:
      break;
  }
}

AccessPathStatus path_status_of(std::string_view value) noexcept {
  if (value.empty()) return AccessPathStatus::empty;
  return value.front() == '/' ? AccessPathStatus::valid : AccessPathStatus::missing_leading_slash;
}

}  // namespace

ParseToIrResult parse_to_ir(std::string_view body) {
  ParseToIrResult out;
  LineScanResult scan = scan_physical_lines(body);
  if (scan.status == LineScanStatus::body_limit_exceeded) {
    out.status = ParseStatus::body_limit_exceeded;
    seed(out.seeds, DiagnosticCode::body_limit_exceeded, SourceSpan{1, 1, 0, 0});
    return out;
  }

  std::vector<ClassifiedRecord> records;
  records.reserve(scan.lines.size());
  std::uint64_t non_blank_count = 0;
  std::uint64_t rule_count = 0;
  bool seen_user_agent = false;
  for (const PhysicalLine& line : scan.lines) {
    const ClassifiedRecord r = classify_directive(line);
    const bool non_blank = r.form != RecordForm::blank;
    const bool access = is_access_rule(r);
    // The limits are tested before the record's own seeds, so the limit's
    // seed is always the last one.
    if (non_blank && non_blank_count == max_records) {
      seed(out.seeds, DiagnosticCode::record_limit_exceeded, r.name_span);
      out.status = ParseStatus::record_limit_exceeded;
      return out;
    }
    if (access && rule_count == max_access_rules) {
      seed(out.seeds, DiagnosticCode::rule_limit_exceeded, r.name_span);
      out.status = ParseStatus::rule_limit_exceeded;
      return out;
    }
    emit_seeds(r, seen_user_agent, out.seeds);
    records.push_back(r);
    if (non_blank) ++non_blank_count;
    if (access) ++rule_count;
  }

  if (scan.status == LineScanStatus::line_length_limit_exceeded) {
    seed(out.seeds, DiagnosticCode::line_length_limit_exceeded,
         SourceSpan{scan.stop_line, scan.stop_column, scan.stop_offset, 0});
    out.status = ParseStatus::line_length_limit_exceeded;
    return out;
  }
  out.status = ParseStatus::parsed;
  out.ir.emplace(build_access_grouping_ir(std::move(records)));
  return out;
}

AccessGroupingIr build_access_grouping_ir(std::vector<ClassifiedRecord> records) {
  AccessGroupingIr ir;
  ir.records = std::move(records);
  bool group_open = false;
  std::uint64_t current_group = 0;
  bool group_has_rule = false;
  bool group_interrupted = false;

  for (std::uint64_t i = 0; i < ir.records.size(); ++i) {
    const ClassifiedRecord& r = ir.records[i];
    if (r.form == RecordForm::blank) continue;
    ++ir.non_blank_records;
    if (r.form != RecordForm::directive) continue;
    switch (r.kind) {
      case DirectiveKind::user_agent:
        if (r.value.empty()) break;
        if (!group_open || group_interrupted || group_has_rule) {
          current_group = ir.groups.size();
          ir.groups.push_back(AccessGroup{current_group, {}, {}});
        }
        ir.groups[current_group].agent_records.push_back(i);
        group_open = true;
        group_has_rule = false;
        group_interrupted = false;
        break;
      case DirectiveKind::allow:
      case DirectiveKind::disallow:
        ir.access_rules.push_back(AccessRuleReference{
            i, group_open ? current_group : 0, group_open,
            group_open ? AccessAttachment::attached : AccessAttachment::detached,
            path_status_of(r.value)});
        if (group_open) {
          ir.groups[current_group].rule_records.push_back(i);
          group_has_rule = true;
        }
        break;
      case DirectiveKind::sitemap:
        ir.metadata.push_back(MetadataRecordReference{i, 0, false});
        if (group_open && !group_has_rule) group_interrupted = true;
        break;
      case DirectiveKind::crawl_delay:
        ir.metadata.push_back(MetadataRecordReference{i, group_open ? current_group : 0, group_open});
        if (group_open && !group_has_rule) group_interrupted = true;
        break;
      case DirectiveKind::unrecognized:
        if (group_open && !group_has_rule) group_interrupted = true;
        break;
      case DirectiveKind::no_directive:
        break;
    }
  }
  return ir;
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

bool is_inert_access_record(const ClassifiedRecord& record) noexcept { return record.value.empty(); }

}  // namespace detail
}  // namespace rulewardbing
