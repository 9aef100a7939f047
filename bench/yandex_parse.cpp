// Parse throughput of the Yandex-compatible engine, beside a plain memchr
// line walk over the same bytes in the same run (the floor of any parser that
// looks at every line).
//
//   cmake -S bench -B build/bench && cmake --build build/bench --target yandex_parse
//   build/bench/yandex_parse [folder of real robots.txt files]
//
// The folder defaults to $RULEWARD_CORPUS, else the shared corpus beside the
// repository; its files are read in
// place and skipped when it does not exist.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_util.h"
#include "yandex/yandex.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::size_t sink;

std::string SyntheticBody(std::size_t size) {
  static const char* const kBlocks[] = {
      "# section for the main crawler\n"
      "User-agent: Yandex\n"
      "Disallow: /cart/\n"
      "Disallow: /search?*&sort=\n"
      "Allow: /search/help\n"
      "Disallow: /*.json$\n"
      "Clean-param: utm_source&utm_medium&utm_campaign /catalog/\n"
      "Crawl-delay: 2\n"
      "\n",
      "User-agent: YandexAdditionalBot\r\n"
      "User-agent: *\r\n"
      "Disallow: /private/   # staff only\r\n"
      "Allow: /private/press-kit/\r\n"
      "Disallow:\r\n"
      "Host: shop.example\r\n"
      "\r\n",
      "User-agent: SomeBot\n"
      "Disalow: /typo\n"
      "Disallow /no-colon\n"
      "Allow: relative/path\n"
      "Sitemap: https://shop.example/sitemaps/products-0001.xml\n"
      "\n",
  };
  std::string body;
  body.reserve(size + 256);
  for (std::size_t i = 0; body.size() < size; ++i) {
    body += kBlocks[i % 3];
    body += "Disallow: /catalog/" + std::to_string(i) + "/*/filter=" + std::to_string(i * 7) + "\n";
  }
  body.resize(size);
  return body;
}

std::size_t ParseAll(const std::vector<std::string>& bodies) {
  std::size_t n = 0;
  for (const std::string& b : bodies) {
    const rulewardyandex::ParseResult r = rulewardyandex::Policy::Parse(b);
    n += r.diagnostics.size() + r.policy.sitemaps().size();
  }
  return n;
}

std::size_t WalkAll(const std::vector<std::string>& bodies) {
  std::size_t lines = 0;
  for (const std::string& b : bodies) {
    const char* p = b.data();
    const char* const end = p + b.size();
    while (p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      ++lines;
      if (nl == nullptr) break;
      p = static_cast<const char*>(nl) + 1;
    }
  }
  return lines;
}

struct Timing {
  double best;  // fastest single call, seconds
  double mean;  // all calls together, seconds per call
};

// Calls `fn` for at least a second (and at least 5 times). Fresh memory is
// slow to fault in on some machines, and a 2 MiB body allocates several MB
// per parse, so the fastest call and the mean are both reported.
template <typename Fn>
Timing Time(Fn fn) {
  Timing t{1e300, 0};
  int calls = 0;
  const Clock::time_point start = Clock::now();
  double total = 0;
  while (calls < 5 || total < 1.0) {
    const Clock::time_point a = Clock::now();
    sink = sink + fn();
    const Clock::time_point b = Clock::now();
    t.best = std::min(t.best, std::chrono::duration<double>(b - a).count());
    ++calls;
    total = std::chrono::duration<double>(b - start).count();
  }
  t.mean = total / calls;
  return t;
}

void Report(const char* label, const std::vector<std::string>& bodies) {
  std::size_t bytes = 0;
  for (const std::string& b : bodies) bytes += b.size();
  const Timing parse = Time([&] { return ParseAll(bodies); });
  const Timing walk = Time([&] { return WalkAll(bodies); });
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%s: %zu bodies, %.2f MB\n", label, bodies.size(), mb);
  std::printf("                     best call      mean\n");
  std::printf("  Policy::Parse     %8.1f MB/s %8.1f MB/s\n", mb / parse.best, mb / parse.mean);
  std::printf("  memchr line walk  %8.1f MB/s %8.1f MB/s\n", mb / walk.best, mb / walk.mean);
  std::printf("  walk / parse      %8.1fx     %8.1fx   (times faster than the parse)\n",
              parse.best / walk.best, parse.mean / walk.mean);
}

// "/" + 30 x "*a" + "b" against a 3,000-byte target, through the per-row
// evaluation and through a policy prepared for the crawler: the time of one
// evaluation, which must stay far below a millisecond.
void Hostile() {
  std::string pattern = "/";
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  const rulewardyandex::ParseResult parsed =
      rulewardyandex::Policy::Parse("User-agent: Yandex\nDisallow: " + pattern + "\n");
  const rulewardyandex::CrawlerPolicy prepared = parsed.policy.ForCrawler("Yandex");
  for (const std::string& target :
       {"/" + std::string(2999, 'a'), "/" + std::string(2998, 'a') + "b"}) {
    const int n = 2000;
    const Timing literal = Time([&] {
      std::size_t k = 0;
      for (int i = 0; i < n; ++i)
        k += parsed.policy.EvaluateChecked("Yandex", target).evaluation->matched.has_value();
      return k;
    });
    const Timing cached = Time([&] {
      std::size_t k = 0;
      for (int i = 0; i < n; ++i) k += prepared.Decide(target).rule;
      return k;
    });
    std::printf(
        "hostile pattern, 3,000-byte target ending in '%c': per-row %.2f us, prepared %.2f us"
        " per evaluation\n",
        target.back(), literal.best / n * 1e6, cached.best / n * 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Hostile();
  Report("synthetic 2 MiB body", {SyntheticBody(2u << 20)});

  const std::filesystem::path folder = bench::CorpusFolder(argc, argv);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::printf("%s: not found, real files skipped\n", folder.c_str());
    return 0;
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt")
      paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> bodies;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    bodies.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Report(("real files in " + folder.string()).c_str(), bodies);
  return 0;
}
