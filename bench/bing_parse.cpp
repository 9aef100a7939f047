// Parse throughput of the Bing-compatible engine beside a plain memchr line
// walk over the same bytes in the same run, and the worst case that the work
// budget bounds.
//
//   cmake -S bench -B build/bench && cmake --build build/bench --target bing_parse
//   build/bench/bing_parse [folder of real robots.txt files]
//
// The folder defaults to $RULEWARD_CORPUS, else the shared corpus beside the
// repository; its files are read in
// place and skipped when it does not exist. Each parse ratio is printed
// twice: as every benchmark here measures it (wall time, the best of 7
// rounds of each), and with the two sides taking turns on CPU time, which
// other jobs on a shared machine move less.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include "bing/bing.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 2 MiB body that stays inside every parse limit, so the whole of it is
// parsed: 4,096 blocks of 512 bytes, each a group of two agents and four
// rules (16,384 rules in all, the most allowed) with metadata, unknown and
// misspelt fields (12 records per block, 49,152 in all), filled up with a
// comment line. Mixed line ends, wildcards, anchors, end-of-line comments.
std::string SyntheticBody() {
  std::string body;
  body.reserve(rulewardbing::max_body_bytes);
  for (unsigned i = 0; i < 4096; ++i) {
    const std::string id = std::to_string(i);
    std::string block = "User-agent: crawler-" + id + "\n";
    block += i % 2 ? "User-agent: bingbot\n" : "User-agent: *\r\n";
    block += "Disallow: /private/" + id + "/\n";
    block += "Allow: /private/" + id + "/public/*.html$\n";
    block += "Disallow: /*?session=" + id + "\r\n";
    block += "Disallow: /search/" + id + "/*/page   # paging\n";
    block += "Crawl-delay: " + std::to_string(i % 10) + "\n";
    block += "Sitemap: https://example.com/sitemap-" + id + ".xml\n";
    block += "Host: example.com\n";
    block += "Clean-param: ref&utm_source /\n";
    block += "Disalow: /typo/" + id + "\n";
    block += "Request-rate: 1/5\n";
    block += "# ";
    while (block.size() < 511) block += static_cast<char>('a' + block.size() % 26);
    block += "\n";
    body += block;
  }
  return body;
}

const char* status_name(rulewardbing::ParseStatus s) {
  static const char* const names[] = {"parsed", "body_limit_exceeded", "line_length_limit_exceeded",
                                      "record_limit_exceeded", "rule_limit_exceeded"};
  return names[static_cast<int>(s)];
}

// CPU time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// bench::Compare's ratio again, measured so that other jobs on the machine
// move it less: the parse and the memchr walk take turns round by round,
// so a busy spell slows both, and each round is timed in the thread's CPU
// time, so time spent waiting for a core is charged to neither (a long
// round waits more often than a short one).
template <typename Fn>
void CompareTakingTurns(const char* name, const std::vector<std::string>& bodies, int rounds,
                        Fn parse) {
  volatile std::size_t sink = 0;
  double base = 1e30, took = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = ThreadSeconds();
    for (const std::string& b : bodies) sink += bench::MemchrLines(b);
    const double t1 = ThreadSeconds();
    for (const std::string& b : bodies) parse(b);
    const double t2 = ThreadSeconds();
    base = std::min(base, t1 - t0);
    took = std::min(took, t2 - t1);
  }
  const double mb = bench::TotalBytes(bodies) / 1e6;
  std::printf(
      "%-34s %8.1f MB/s   memchr line walk %8.1f MB/s   ratio %.3f   (CPU time, in turns)\n", name,
      mb / took, mb / base, base / took);
}

void ParseReport(const char* name, const std::vector<std::string>& bodies) {
  std::map<std::string, int> statuses;
  for (const std::string& b : bodies)
    ++statuses[status_name(rulewardbing::Policy::Parse(b).status)];
  volatile std::size_t sink = 0;
  const auto parse = [&](const std::string& b) {
    sink += rulewardbing::Policy::Parse(b).diagnostics.size();
  };
  bench::Compare(name, bodies, 7, parse);
  CompareTakingTurns(name, bodies, 15, parse);
  std::printf("  parse statuses:");
  for (const auto& [status, n] : statuses) std::printf(" %s %d", status.c_str(), n);
  std::printf("\n");
}

// One evaluation of 16,384 floating-literal rules ("/*aa...ab") against a
// 65,536-byte target of 'a's: the time until the budget runs out. Every
// start position of a literal agrees up to its last byte, so each costs the
// literal's length; a 1-byte literal is the memchr-skipping case. The
// longest literal still lets 16,384 rules fit in a 2 MiB body.
void WorstCase(std::size_t literal_bytes) {
  std::string body = "User-agent: bingbot\n";
  const std::string rule = "Disallow: /*" + std::string(literal_bytes - 1, 'a') + "b\n";
  for (std::size_t i = 0; i < rulewardbing::max_access_rules; ++i) body += rule;
  const rulewardbing::ParseResult parsed = rulewardbing::Policy::Parse(body);
  if (!parsed.policy) {
    std::printf("  literal of %3zu bytes: body not parsed (%s)\n", literal_bytes,
                status_name(parsed.status));
    return;
  }
  const std::string target = "/" + std::string(rulewardbing::max_request_target_bytes - 1, 'a');
  double best = 1e30;
  rulewardbing::EvaluationStatus status = rulewardbing::EvaluationStatus::evaluated;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    status = parsed.policy->Evaluate("bingbot", target).status;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("  literal of %3zu bytes: %8.2f ms per evaluation (%s)\n", literal_bytes, best * 1e3,
              status == rulewardbing::EvaluationStatus::work_limit_exceeded
                  ? "work_limit_exceeded"
                  : "NOT work_limit_exceeded");
}

// "/" + 30 x "*a" + "b" against a 3,000-byte target, through the per-row
// Evaluate and through a policy prepared for the product: the time of one
// evaluation, which must stay far below a millisecond.
void Hostile() {
  std::string pattern = "/";
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  const rulewardbing::ParseResult parsed =
      rulewardbing::Policy::Parse("User-agent: bingbot\nDisallow: " + pattern + "\n");
  const rulewardbing::ProductPolicy prepared = parsed.policy->ForProduct("bingbot");
  for (const std::string& target :
       {"/" + std::string(2999, 'a'), "/" + std::string(2998, 'a') + "b"}) {
    const int n = 2000;
    double literal = 1e30, cached = 1e30;
    volatile std::size_t sink = 0;
    for (int round = 0; round < 5; ++round) {
      auto start = Clock::now();
      for (int i = 0; i < n; ++i)
        sink += parsed.policy->Evaluate("bingbot", target).decision.has_value();
      literal = std::min(literal, std::chrono::duration<double>(Clock::now() - start).count());
      start = Clock::now();
      for (int i = 0; i < n; ++i) sink += prepared.Decide(target).rule;
      cached = std::min(cached, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf(
        "hostile pattern, 3,000-byte target ending in '%c': per-row %.2f us, prepared %.2f us"
        " per evaluation\n",
        target.back(), literal / n * 1e6, cached / n * 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Hostile();
  const std::string synthetic = SyntheticBody();
  const rulewardbing::ParseResult check = rulewardbing::Policy::Parse(synthetic);
  std::printf("synthetic body: %zu bytes, %s, %zu diagnostics\n", synthetic.size(),
              status_name(check.status), check.diagnostics.size());
  ParseReport("Policy::Parse, synthetic 2 MiB", {synthetic});

  const std::string folder = bench::CorpusFolder(argc, argv);
  const std::vector<std::string> real = bench::CorpusFiles(folder);
  if (real.empty()) {
    std::printf("%s: no files, real corpus skipped\n", folder.c_str());
  } else {
    ParseReport("Policy::Parse, real files", real);
  }

  std::printf("worst case bounded by the work budget (%llu comparisons), 16,384 rules\n",
              static_cast<unsigned long long>(rulewardbing::evaluation_work_units));
  for (std::size_t n : {1, 2, 16, 114}) WorstCase(n);
  return 0;
}
