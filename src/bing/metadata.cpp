// Sitemaps and crawl delays read back from the records of an IR. Policy::Parse
// gathers the same entries while it parses (parse_policy), without a walk
// of its own; this one is what the engine tests hold that pass against. The
// entries view the IR's body, so extraction allocates per kind of entry,
// never per entry.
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
    out.push_back(SitemapEntry{r.value(), r.line_number});
  }
  return out;
}

std::vector<CrawlDelayEntry> extract_crawl_delays(const AccessGroupingIr& ir,
                                                  std::vector<AgentReference>& agents) {
  std::vector<CrawlDelayEntry> out;
  std::size_t count = 0;
  std::size_t agent_count = 0;
  for (const MetadataRecordReference& ref : ir.metadata) {
    if (ir.records[ref.record_index].kind != DirectiveKind::crawl_delay) continue;
    ++count;
    if (ref.has_group) agent_count += ir.groups[ref.group_index].agent_records.size();
  }
  out.reserve(count);
  // Reserved whole, so the runs the entries point at never move.
  agents.clear();
  agents.reserve(agent_count);
  for (const MetadataRecordReference& ref : ir.metadata) {
    const ClassifiedRecord& r = ir.records[ref.record_index];
    if (r.kind != DirectiveKind::crawl_delay) continue;
    const CrawlDelayClassification c = classify_crawl_delay_value(r.value());
    CrawlDelayEntry entry;
    entry.value = r.value();
    entry.seconds = c.seconds;
    entry.status = c.status;
    entry.line = r.line_number;
    if (ref.has_group) {
      const AccessGroup& group = ir.groups[ref.group_index];
      const std::size_t first = agents.size();
      for (std::uint64_t a : group.agent_records) {
        const ClassifiedRecord& agent = ir.records[a];
        agents.push_back(AgentReference{agent.value(), agent.line_number});
      }
      entry.agents = AgentReferences(agents.data() + first, group.agent_records.size());
    }
    out.push_back(entry);
  }
  return out;
}

}  // namespace detail
}  // namespace rulewardbing
