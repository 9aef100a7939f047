// A ready-made parse handler that keeps one record per line.
#include <string>

#include "rep/rep.h"

namespace rulewardrep {

namespace {

// Directives of other crawler families, recognised so a report can tell them
// from plain unknown keys. Lower case; compared with the lower-cased key.
constexpr std::string_view kUnsupportedTags[] = {
    "clean-param", "content-signal", "content-usage", "crawl-delay",
    "domain",      "host",           "noarchive",     "nofollow",
    "noindex",     "request-rate",   "revisit-after", "visit-time",
};

}  // namespace

// Clears all per-parse state, so a reporter that is used again does not mix the records and counts
// of two bodies. Results must be read before the next start.
void LineReporter::OnStart() {
  line_records_.clear();
  highest_line_ = 0;
  directive_count_ = 0;
  unknown_action_count_ = 0;
}

void LineReporter::OnEnd() {}

void LineReporter::OnUserAgent(int line_num, std::string_view /*value*/) {
  RecordTag(line_num, ReportedLine::TagKind::UserAgent);
}

void LineReporter::OnAllow(int line_num, std::string_view /*value*/) {
  RecordTag(line_num, ReportedLine::TagKind::Allow);
}

void LineReporter::OnDisallow(int line_num, std::string_view /*value*/) {
  RecordTag(line_num, ReportedLine::TagKind::Disallow);
}

void LineReporter::OnSitemap(int line_num, std::string_view /*value*/) {
  RecordTag(line_num, ReportedLine::TagKind::Sitemap);
}

// Lowers only A to Z, byte by byte and without regard to locale, to match the lower-case table.
// `Crawl-Delay` becomes `crawl-delay` and is tagged Unsupported; `foo` is tagged Unknown. Both
// raise unknown_action_count_.
void LineReporter::OnUnknownKey(int line_num, std::string_view action, std::string_view /*value*/) {
  std::string lowered(action);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bool unsupported = false;
  for (std::string_view tag : kUnsupportedTags) unsupported = unsupported || lowered == tag;
  ++unknown_action_count_;
  RecordTag(line_num, unsupported ? ReportedLine::TagKind::Unsupported : ReportedLine::TagKind::Unknown);
}

// Creates the line's record if RecordTag has not done so yet, and leaves `tag` alone, so the two
// may run in either order for a line.
void LineReporter::OnLineMetadata(int line_num, const LineMetadata& metadata) {
  if (line_num > highest_line_) highest_line_ = line_num;
  ReportedLine& record = line_records_[line_num];
  record.line_number = line_num;
  record.is_typo = metadata.is_typo;
  record.metadata = metadata;
}

void LineReporter::RecordTag(int line_num, ReportedLine::TagKind tag) {
  if (line_num > highest_line_) highest_line_ = line_num;
  // Keys outside the four known directives are counted by OnUnknownKey instead, so no call raises
  // both counters.
  if (tag != ReportedLine::TagKind::Unknown && tag != ReportedLine::TagKind::Unsupported) {
    ++directive_count_;
  }
  // A second tag for the same line replaces the first, though the counter has gone up twice.
  ReportedLine& record = line_records_[line_num];
  record.line_number = line_num;
  record.tag = tag;
}

}  // namespace rulewardrep
