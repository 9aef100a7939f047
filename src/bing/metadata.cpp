// Sitemaps and crawl delays, extracted once when a policy is parsed. Every
// string is copied so the entries outlive the body.
#include <utility>

#include "detail.h"

namespace rulewardbing {
namespace detail {

std::vector<SitemapEntry> extract_sitemaps(const AccessGroupingIr& ir) {
  std::vector<SitemapEntry> out;
  std::size_t count = 0;
  for (const MetadataRecordReference& ref : ir.metadata) {
    count += ir.records[ref.record_index].kind == DirectiveKind::sitemap;
  }
  out.reserve(count);
  for (const MetadataRecordReference& ref : ir.metadata) {
    const ClassifiedRecord& r = ir.records[ref.record_index];
    if (r.kind != DirectiveKind::sitemap || r.value().empty()) continue;
    out.push_back(SitemapEntry{std::string(r.value()), r.line_number});
  }
  return out;
}

std::vector<CrawlDelayEntry> extract_crawl_delays(const AccessGroupingIr& ir) {
  std::vector<CrawlDelayEntry> out;
  std::size_t count = 0;
  for (const MetadataRecordReference& ref : ir.metadata) {
    count += ir.records[ref.record_index].kind == DirectiveKind::crawl_delay;
  }
  out.reserve(count);
  for (const MetadataRecordReference& ref : ir.metadata) {
    const ClassifiedRecord& r = ir.records[ref.record_index];
    if (r.kind != DirectiveKind::crawl_delay) continue;
    const CrawlDelayClassification c = classify_crawl_delay_value(r.value());
    CrawlDelayEntry entry;
    entry.value = std::string(r.value());
    entry.seconds = c.seconds;
    entry.status = c.status;
    entry.line = r.line_number;
    if (ref.has_group) {
      const AccessGroup& group = ir.groups[ref.group_index];
      entry.agents.reserve(group.agent_records.size());
      for (std::uint64_t a : group.agent_records) {
        const ClassifiedRecord& agent = ir.records[a];
        entry.agents.push_back(AgentReference{std::string(agent.value()), agent.line_number});
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace detail
}  // namespace rulewardbing
