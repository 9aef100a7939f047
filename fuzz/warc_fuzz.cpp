// Fuzz target for the WARC reader: any bytes, fed whole and fed in slices
// whose sizes the input picks, must give the same records; every text field
// is printable ASCII; kept bodies respect the cap; and URL keys are stable
// under normalising again.
//
// Input: the first byte picks the slice size and the caps, the rest is the
// archive (plain, or gzip when it starts so).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "warc/warc.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool Printable(const std::string& s) {
  for (char c : s) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

std::string Dump(const rulewardwarc::Record& r) {
  std::string out = std::to_string(r.number) + " " + std::to_string(static_cast<int>(r.type)) +
                    " " + r.type_text + " " + r.target + " " + std::to_string(r.http_status) + " " +
                    r.redirect + " " + rulewardwarc::ProblemName(r.problem) + " " +
                    rulewardwarc::ProblemName(r.body_problem) + " " + r.truncated + " " +
                    (r.has_body ? "body:" + r.body : "-") + (r.body_cut ? " cut" : "");
  return out;
}

std::vector<std::string> Read(std::string_view input, std::size_t slice,
                              const rulewardwarc::Options& options) {
  rulewardwarc::Reader reader(options);
  std::vector<std::string> out;
  std::uint64_t last = 0;
  auto drain = [&] {
    rulewardwarc::Record r;
    while (reader.Next(&r)) {
      Check(r.number > last, "record numbers out of order");
      last = r.number;
      Check(Printable(r.type_text) && Printable(r.target) && Printable(r.redirect) &&
                Printable(r.truncated),
            "a text field that is not printable ASCII");
      Check(r.body.size() <= options.max_body, "body over the cap");
      Check(r.has_body || r.body.empty(), "body without has_body");
      Check(!r.body_cut || r.body.size() == options.max_body, "cut body not at the cap");
      Check(r.problem == rulewardwarc::Problem::kNone || !r.has_body, "body of a bad record");
      Check(r.robots == rulewardwarc::IsRobotsKey(r.target), "robots flag");
      std::string again = rulewardwarc::NormalizeUrl(r.target);
      Check(rulewardwarc::NormalizeUrl(again) == again, "normalising a key twice changed it");
      if (!r.redirect.empty()) {
        Check(rulewardwarc::NormalizeUrl(r.redirect) == r.redirect,
              "a redirect key that is not its own key");
      }
      out.push_back(Dump(r));
    }
  };
  for (std::size_t at = 0; at < input.size(); at += slice) {
    reader.Feed(input.substr(at, slice));
    drain();
  }
  reader.Finish();
  drain();
  Check(reader.records() >= last, "records() below the last number");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  unsigned pick = data[0];
  rulewardwarc::Options options;
  options.max_body = 1 + (pick & 7) * 97;
  options.max_header = 256 + ((pick >> 3) & 3) * 512;
  options.max_http_header = 128 + ((pick >> 3) & 3) * 256;
  options.max_held = 512;
  options.max_replay = 4096;
  // Byte by byte now and then; mostly pieces that fall anywhere in a record.
  static const std::size_t kSlices[] = {1, 3, 17, 64, 129, 256, 511, 1000};
  std::size_t slice = kSlices[pick >> 5];
  std::vector<std::string> whole = Read(input, input.size() + 1, options);
  std::vector<std::string> sliced = Read(input, slice, options);
  Check(whole == sliced, "slicing changed the records");
  return 0;
}
