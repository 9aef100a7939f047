// Record starts spread over a WARC file, so that its byte ranges can be read
// apart (one range per worker) and together give every record once.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "warc/warc.h"

namespace rulewardwarc {
namespace detail {
namespace {

// The longest WARC header looked at when a place is checked; one that runs
// longer is not taken for a record start (the range is only made longer).
constexpr std::size_t kMaxHeader = 64u << 10;
// Bytes read at a time while looking for a place.
constexpr std::size_t kWindow = 1u << 20;

class File {
 public:
  explicit File(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}
  ~File() {
    if (f_ != nullptr) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return f_ != nullptr; }
  // Up to n bytes from `offset`; fewer at the end of the file.
  std::string Read(std::uint64_t offset, std::size_t n) {
    std::string out;
    if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) return out;
    out.resize(n);
    std::size_t got = std::fread(&out[0], 1, n, f_);
    out.resize(got);
    return out;
  }
  std::uint64_t Size() {
    if (fseeko(f_, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(f_);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
  }

 private:
  std::FILE* f_;
};

bool IsVersionLine(const char* p, std::size_t n) {
  return n >= 10 && std::memcmp(p, "WARC/1.", 7) == 0 && (p[7] == '0' || p[7] == '1') &&
         p[8] == '\r' && p[9] == '\n';
}

// The value of Content-Length in a header, or -1.
long long ContentLength(const std::string& header) {
  static const char kName[] = "content-length:";
  const std::size_t name = sizeof(kName) - 1;
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find("\r\n", at);
    if (end == std::string::npos) end = header.size();
    if (end - at > name) {
      bool same = true;
      for (std::size_t i = 0; i < name && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(header[at + i])) == kName[i];
      }
      if (same) {
        std::size_t i = at + name;
        while (i < end && (header[i] == ' ' || header[i] == '\t')) ++i;
        if (i == end) return -1;
        long long value = 0;
        for (; i < end && std::isdigit(static_cast<unsigned char>(header[i])); ++i) {
          if (value > (1LL << 50)) return -1;
          value = value * 10 + (header[i] - '0');
        }
        while (i < end && (header[i] == ' ' || header[i] == '\t')) ++i;
        return i == end ? value : -1;
      }
    }
    at = end + 2;
  }
  return -1;
}

// Whether an uncompressed record starts at `offset`: a version line, a
// header with its end within kMaxHeader, and after the length it gives the
// record end followed by the end of the file or another version line. Text
// in a body that only looks like a version line fails the length test.
bool PlainStart(File& file, std::uint64_t offset, std::uint64_t size) {
  std::string head = file.Read(offset, kMaxHeader);
  if (!IsVersionLine(head.data(), head.size())) return false;
  std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  long long length = ContentLength(head.substr(0, end + 2));
  if (length < 0) return false;
  std::uint64_t block_end = offset + end + 4 + static_cast<std::uint64_t>(length);
  std::string tail = file.Read(block_end, 14);
  if (tail.size() < 4 || tail.compare(0, 4, "\r\n\r\n") != 0) return false;
  if (block_end + 4 == size) return true;
  return IsVersionLine(tail.data() + 4, tail.size() - 4);
}

// Whether a gzip member that starts a record begins at `offset`: a gzip
// header whose data inflates to a version line.
bool GzipStart(File& file, std::uint64_t offset) {
  std::string in = file.Read(offset, 64u << 10);
  if (in.size() < 18) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(in.data());
  if (b[0] != 0x1f || b[1] != 0x8b || b[2] != 8 || (b[3] & 0xe0) != 0) return false;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, 16 + 15) != Z_OK) return false;
  char out[10];
  z.next_in = reinterpret_cast<Bytef*>(&in[0]);
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = sizeof out;
  int rc = Z_OK;
  while (z.avail_out > 0 && rc == Z_OK) rc = inflate(&z, Z_NO_FLUSH);
  std::size_t got = sizeof out - z.avail_out;
  inflateEnd(&z);
  return (rc == Z_OK || rc == Z_STREAM_END) && IsVersionLine(out, got);
}

// The first place at or after `from` where a record starts, or `size`.
std::uint64_t NextStart(File& file, std::uint64_t from, std::uint64_t size, bool gzip) {
  // A plain record start follows the end of the one before ("\r\n\r\n"),
  // so the search begins four bytes early to see it.
  std::uint64_t at = gzip || from < 4 ? from : from - 4;
  while (at < size) {
    std::string window = file.Read(at, kWindow);
    if (window.empty()) break;
    std::size_t i = 0;
    while (true) {
      std::size_t hit = gzip ? window.find('\x1f', i) : window.find("\r\n\r\nWARC/1.", i);
      if (hit == std::string::npos) break;
      std::uint64_t start = at + hit + (gzip ? 0 : 4);
      bool header = !gzip || (hit + 2 < window.size() &&
                              static_cast<unsigned char>(window[hit + 1]) == 0x8b &&
                              window[hit + 2] == 8);
      if (start >= from && header) {
        bool ok = gzip ? GzipStart(file, start) : PlainStart(file, start, size);
        if (ok) return start;
      }
      i = hit + 1;
    }
    // The next window overlaps this one by what a match needs.
    if (window.size() < kWindow) break;
    at += window.size() - 13;
  }
  return size;
}

}  // namespace
}  // namespace detail

ChunkPlan PlanChunks(const std::string& path, std::uint64_t step) {
  ChunkPlan plan;
  detail::File file(path);
  if (!file.ok()) {
    plan.error = "cannot be opened";
    return plan;
  }
  plan.size = file.Size();
  plan.starts.push_back(0);
  std::string first = file.Read(0, 2);
  plan.gzip = first.size() == 2 && static_cast<unsigned char>(first[0]) == 0x1f &&
              static_cast<unsigned char>(first[1]) == 0x8b;
  // A file that does not start as a record is read whole, as it always is.
  bool starts = plan.gzip ? detail::GzipStart(file, 0) : detail::PlainStart(file, 0, plan.size);
  if (!starts || step == 0) return plan;
  std::uint64_t target = step;
  while (target < plan.size) {
    std::uint64_t next = detail::NextStart(file, target, plan.size, plan.gzip);
    if (next >= plan.size) break;
    plan.starts.push_back(next);
    target = next + step;
  }
  return plan;
}

}  // namespace rulewardwarc
