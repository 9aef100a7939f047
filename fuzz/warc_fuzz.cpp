// Fuzz target for the WARC reader: any bytes, fed whole and fed in slices
// whose sizes the input picks, must give the same records; every text field
// is printable ASCII; kept bodies respect the cap; and URL keys are stable
// under normalising again. And damaging one record of a sound archive never
// costs another record.
//
// Input: the first byte picks the slice size and the caps, the rest is the
// archive (plain, or gzip when it starts so). The same bytes also build a
// sound archive (see Neighbours) with one record damaged.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/cpp/warc_util.h"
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
                    rulewardwarc::ProblemName(r.body_problem) + " " + r.body_problem_text + " " +
                    r.truncated + " " +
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

// A few records, each a robots.txt capture of its own site with a body
// taken from the input (so bodies hold whatever the dictionary suggests:
// version lines, header ends, gzip headers), plain or one gzip member per
// record; one of them has its Content-Length or some of its bytes changed.
// Every other record's site must still be among the records read, however
// the archive is sliced.
//
// Damages no reader can see past are left out: in a plain archive, a
// length that ends exactly on a record end followed (after blank lines) by
// a record start or the end of the input (where its closing line ends may
// be cut short) reads as right; a gzip member whose changed bytes make it
// take every member after it as its data, to the end of the input, is read
// as a cut member; and when a damaged member stores its data as it is and
// its body holds a whole gzip member of a record, that member is as good a
// next member as the real one (whether that member's data starts with the
// version line or with line ends before it: the reader takes a record
// after up to 16 of them at a member start, so it cannot tell the two
// apart; nor can it tell such a member that runs on to the end of the input
// from the last member of a file cut short).
// Whether the bytes hold a gzip member that starts a record.
bool HoldsRecordMember(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1f\x8b\x08"); at != std::string::npos;
       at = bytes.find("\x1f\x8b\x08", at + 1)) {
    z_stream z{};
    if (inflateInit2(&z, 16 + 15) != Z_OK) return false;
    unsigned char out[32];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(bytes.size() - at);
    z.next_out = out;
    z.avail_out = sizeof out;
    inflate(&z, Z_NO_FLUSH);
    std::size_t made = sizeof out - z.avail_out;
    inflateEnd(&z);
    std::size_t k = 0;
    while (k < made && k < 16 && (out[k] == '\r' || out[k] == '\n')) ++k;
    if (k == 16 || (made >= k + 7 && std::memcmp(out + k, "WARC/1.", 7) == 0)) return true;
  }
  return false;
}

// Whether a gzip member starting the bytes neither ends nor fails in them.
bool RunsOn(const std::string& member) {
  z_stream z{};
  if (inflateInit2(&z, 16 + 15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  z.avail_in = static_cast<uInt>(member.size());
  unsigned char out[4096];
  int rc;
  do {
    z.next_out = out;
    z.avail_out = sizeof out;
    rc = inflate(&z, Z_NO_FLUSH);
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return rc == Z_OK || rc == Z_BUF_ERROR;
}

void Neighbours(std::string_view input, std::size_t slice) {
  if (input.size() < 4) return;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(input[k]); };
  std::size_t n = 2 + byte(0) % 4;
  bool gzip = (byte(0) >> 2) & 1;
  int level = (byte(0) >> 3) & 1 ? 0 : 6;
  bool length = (byte(0) >> 4) & 1;
  std::size_t damaged = byte(1) % n;
  std::size_t value = byte(2) | static_cast<std::size_t>(byte(3)) << 8;
  std::string_view rest = input.substr(4);
  std::vector<std::string> sites, blocks;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t part = rest.size() / n;
    sites.push_back("https://s" + std::to_string(k) + ".example/robots.txt");
    blocks.push_back(warctest::Http(200, std::string(rest.substr(k * part, part))));
  }
  std::size_t after = 0;  // block bytes after the damaged record's block
  for (std::size_t k = damaged + 1; k < n; ++k) after += blocks[k].size() + 200;
  std::vector<std::string> records;
  for (std::size_t k = 0; k < n; ++k) {
    std::string told;
    if (length && k == damaged) told = std::to_string(value % (blocks[k].size() + after + 64));
    records.push_back(warctest::RecordOf("response", sites[k], blocks[k], {}, told));
  }
  std::string archive, damaged_piece;
  std::size_t block_at = 0, block_size = 0, member_at = 0;
  for (std::size_t k = 0; k < n; ++k) {
    std::string piece = gzip ? warctest::Gzip(records[k], level) : records[k];
    if (k == damaged) {
      member_at = archive.size();
      block_at = archive.size() + records[k].find("\r\n\r\n") + 4;
      block_size = blocks[k].size();
      if (!length) {
        // Bytes of the block (plain) or of the compressed data after the
        // member's fixed header (gzip), changed.
        std::size_t from = gzip ? 10 : block_at - archive.size();
        std::size_t span = gzip ? piece.size() - 10 : block_size;
        if (span == 0) return;
        std::size_t at = from + value % span;
        std::size_t run = 1 + byte(3) % 8;
        for (std::size_t j = 0; j < run && at + j < piece.size(); ++j) {
          piece[at + j] = static_cast<char>(piece[at + j] ^ (byte(2) | 1));
        }
      }
    }
    if (k == damaged) damaged_piece = piece;
    archive += piece;
  }
  if (gzip && !length && RunsOn(archive.substr(member_at))) return;
  if (gzip && level == 0 && HoldsRecordMember(damaged_piece.substr(1))) return;
  if (!gzip && length) {
    std::size_t told = std::stoul(records[damaged].substr(records[damaged].find("Content-Length: ") + 16));
    std::size_t end = block_at + told;
    std::size_t closing = end <= archive.size() ? std::min<std::size_t>(4, archive.size() - end) : 0;
    std::size_t next = end + 4, blank = 0;
    while (next < archive.size() && blank < 16 && (archive[next] == '\r' || archive[next] == '\n')) {
      ++next;
      ++blank;
    }
    if (end <= archive.size() && archive.compare(end, closing, "\r\n\r\n", closing) == 0 &&
        (next >= archive.size() || blank == 16 || archive.compare(next, 7, "WARC/1.") == 0)) {
      return;
    }
  }
  std::vector<std::string> seen, sliced;
  for (const auto& r : warctest::ReadAll(archive, archive.size() + 1)) seen.push_back(r.target);
  for (const auto& r : warctest::ReadAll(archive, slice)) sliced.push_back(r.target);
  Check(seen == sliced, "slicing changed the records of a damaged archive");
  for (std::size_t k = 0; k < n; ++k) {
    if (k == damaged) continue;
    bool found = false;
    for (const std::string& t : seen) found = found || t == sites[k];
    Check(found, "damaging one record cost another");
  }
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
  Neighbours(input, slice);
  return 0;
}
