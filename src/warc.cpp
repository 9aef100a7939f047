// Streaming reader of WARC files (1.0 and 1.1): uncompressed, one gzip
// member per record, or the whole file as one gzip stream. R opens a reader,
// asks for the next records a batch at a time and closes it, so memory holds
// one batch and one input buffer whatever the size of the file.
//
// For every record the reader gives its type, target URI, date and
// truncation field; for a response record also the HTTP status, Location
// and the body with Transfer-Encoding chunked and the Content-Encoding
// (gzip, deflate) undone, up to a byte cap. A record that cannot be read as
// WARC or HTTP gets a problem word instead of stopping the read:
//   bad_header         no "WARC/1.0" or "WARC/1.1" version line, a header
//                      without its blank line, or a header longer than 1 MiB
//   bad_length         Content-Length missing, not a number, or not followed
//                      by the two CRLFs that end a record
//   truncated_file     the file ends inside the record
//   broken_gzip        the compressed data of the record is damaged; the
//                      reader goes on at the next gzip member
//   no_status_line     a response whose block has no HTTP status line
//   bad_chunked        a chunked body whose chunk sizes do not add up
//   bad_encoding       a Content-Encoding that is unknown or does not decode
//   too_large          the decoded body is longer than the cap
// After a bad record the reader looks for the next line "WARC/1.0" or
// "WARC/1.1" and goes on from there.
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "cpp11/list.hpp"
#include "cpp11/integers.hpp"
#include "cpp11/logicals.hpp"
#include "cpp11/raws.hpp"
#include "cpp11/strings.hpp"
#include "cpp11/doubles.hpp"

#include "entry.h"

namespace {

constexpr size_t kBlock = 1 << 16;
constexpr size_t kMaxHeader = 1 << 20;
// Records longer than this are passed over without being kept whole.
constexpr double kMaxKept = 256.0 * 1024 * 1024;

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Decompressed bytes of a file, with the places where damaged gzip data was
// skipped ("gaps"). Plain files pass through.
class Source {
 public:
  explicit Source(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot open the file");
    unsigned char magic[2] = {0, 0};
    size_t got = std::fread(magic, 1, 2, file_);
    gzip_ = got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    in_.assign(reinterpret_cast<char*>(magic), got);
    if (gzip_) {
      std::memset(&z_, 0, sizeof z_);
      if (inflateInit2(&z_, 15 + 16) != Z_OK) throw std::runtime_error("zlib failed to start");
      z_open_ = true;
    }
  }
  ~Source() {
    if (z_open_) inflateEnd(&z_);
    if (file_ != nullptr) std::fclose(file_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Appends some bytes to `out`; false at the end of the file. `gap` is set
  // when damaged data was skipped before the bytes appended.
  bool read(std::string& out, bool& gap) {
    gap = false;
    if (!gzip_) {
      if (!in_.empty()) {
        out += in_;
        in_.clear();
        return true;
      }
      char buf[kBlock];
      size_t got = std::fread(buf, 1, sizeof buf, file_);
      out.append(buf, got);
      return got > 0;
    }
    for (;;) {
      if (in_pos_ >= in_.size()) {
        if (!refill()) {
          // A member cut short at the end of the file.
          if (in_member_) gap = true;
          in_member_ = false;
          return false;
        }
      }
      char buf[kBlock];
      z_.next_in = reinterpret_cast<Bytef*>(&in_[in_pos_]);
      z_.avail_in = static_cast<uInt>(in_.size() - in_pos_);
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      in_member_ = true;
      int rc = inflate(&z_, Z_NO_FLUSH);
      in_pos_ = in_.size() - z_.avail_in;
      size_t made = sizeof buf - z_.avail_out;
      out.append(buf, made);
      if (rc == Z_STREAM_END) {
        inflateReset(&z_);
        in_member_ = false;
        // Zero bytes that pad the end of some files are not a member.
        skip_padding();
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        inflateReset(&z_);
        in_member_ = false;
        gap = true;
        ++in_pos_;
        next_member();
        return true;
      }
      if (made > 0 || gap) return true;
    }
  }

  bool gzip() const { return gzip_; }

 private:
  bool refill() {
    if (in_pos_ > 0) {
      in_.erase(0, in_pos_);
      in_pos_ = 0;
    }
    char buf[kBlock];
    size_t got = std::fread(buf, 1, sizeof buf, file_);
    in_.append(buf, got);
    return got > 0 || !in_.empty();
  }
  void skip_padding() {
    for (;;) {
      while (in_pos_ < in_.size() && in_[in_pos_] == '\0') ++in_pos_;
      if (in_pos_ < in_.size() || !refill()) return;
    }
  }
  // Looks for the next gzip member header (1f 8b 08) in the compressed data.
  void next_member() {
    for (;;) {
      for (; in_pos_ + 2 < in_.size(); ++in_pos_) {
        if (static_cast<unsigned char>(in_[in_pos_]) == 0x1f &&
            static_cast<unsigned char>(in_[in_pos_ + 1]) == 0x8b && in_[in_pos_ + 2] == 8) {
          return;
        }
      }
      size_t keep = in_.size() - in_pos_;
      if (!refill() || in_.size() - in_pos_ == keep) {
        in_pos_ = in_.size();
        return;
      }
    }
  }

  std::FILE* file_;
  bool gzip_ = false;
  bool z_open_ = false;
  bool in_member_ = false;
  z_stream z_;
  std::string in_;
  size_t in_pos_ = 0;
};

struct Record {
  std::string type, target, date, truncated, location, problem;
  int http_status = NA_INTEGER;
  double length = NA_REAL;
  bool has_body = false;
  std::string body;
};

// Inflates gzip or zlib data (or raw deflate, which some servers send as
// "deflate"), stopping past `cap` bytes. Returns false when it does not
// decode.
bool inflate_all(const std::string& in, double cap, std::string& out, bool& over) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, attempt == 0 ? 15 + 32 : -15) != Z_OK) return false;
    out.clear();
    over = false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    char buf[kBlock];
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
      if (static_cast<double>(out.size()) > cap) {
        over = true;
        break;
      }
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (over || rc == Z_STREAM_END) return true;
    // Empty input decodes to nothing.
    if (in.empty()) return true;
  }
  return false;
}

bool dechunk(std::string_view in, std::string& out) {
  out.clear();
  size_t p = 0;
  for (;;) {
    size_t eol = in.find('\n', p);
    if (eol == std::string_view::npos) return false;
    std::string_view line = trim(in.substr(p, eol - p));
    size_t semi = line.find(';');
    if (semi != std::string_view::npos) line = trim(line.substr(0, semi));
    if (line.empty() || line.size() > 15) return false;
    size_t size = 0;
    for (char c : line) {
      int v = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) return false;
      size = size * 16 + v;
    }
    p = eol + 1;
    if (size == 0) return true;  // trailers, if any, are not body
    if (p + size > in.size()) return false;
    out.append(in.data() + p, size);
    p += size;
    if (p < in.size() && in[p] == '\r') ++p;
    if (p < in.size() && in[p] == '\n') ++p;
  }
}

// Reads the HTTP message of a response record's block into `r`.
void read_http(std::string_view block, double cap, Record& r) {
  size_t eol = block.find('\n');
  std::string_view status_line = trim(block.substr(0, eol));
  // "HTTP/1.1 200 OK", "HTTP/1.0 404", "HTTP/2 200": the version, a blank,
  // three digits, then the end or a blank.
  size_t blank = status_line.find(' ');
  if (status_line.substr(0, 5) != "HTTP/" || blank == std::string_view::npos) {
    r.problem = "no_status_line";
    return;
  }
  std::string_view code = status_line.substr(blank + 1, 3);
  bool ends = status_line.size() == blank + 4 || status_line[blank + 4] == ' ';
  if (code.size() != 3 || !ends || code[0] < '1' || code[0] > '5' || code[1] < '0' ||
      code[1] > '9' || code[2] < '0' || code[2] > '9') {
    r.problem = "no_status_line";
    return;
  }
  r.http_status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  bool chunked = false;
  std::vector<std::string> encodings;
  size_t p = eol == std::string_view::npos ? block.size() : eol + 1;
  size_t body_at = block.size();
  while (p < block.size()) {
    size_t e = block.find('\n', p);
    std::string_view line = block.substr(p, e == std::string_view::npos ? block.size() - p : e - p);
    p = e == std::string_view::npos ? block.size() : e + 1;
    if (trim(line).empty()) {
      body_at = p;
      break;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (ieq(name, "transfer-encoding")) {
      if (value.size() >= 7 && ieq(value.substr(value.size() - 7), "chunked")) chunked = true;
    } else if (ieq(name, "content-encoding")) {
      size_t q = 0;
      while (q <= value.size()) {
        size_t c = value.find(',', q);
        if (c == std::string_view::npos) c = value.size();
        std::string_view one = trim(value.substr(q, c - q));
        if (!one.empty() && !ieq(one, "identity")) encodings.emplace_back(one);
        q = c + 1;
      }
    } else if (ieq(name, "location")) {
      r.location.assign(value);
    }
  }
  r.has_body = true;
  std::string body(block.substr(body_at));
  if (chunked) {
    std::string plain;
    if (!dechunk(body, plain)) {
      r.problem = "bad_chunked";
      r.has_body = false;
      return;
    }
    body.swap(plain);
  }
  // Codings are undone in the reverse of the order they were applied.
  for (size_t k = encodings.size(); k-- > 0;) {
    const std::string& coding = encodings[k];
    if (!(ieq(coding, "gzip") || ieq(coding, "x-gzip") || ieq(coding, "deflate"))) {
      r.problem = "bad_encoding";
      r.has_body = false;
      return;
    }
    std::string plain;
    bool over = false;
    if (!inflate_all(body, k == 0 ? cap : cap * 64 + kBlock, plain, over)) {
      r.problem = "bad_encoding";
      r.has_body = false;
      return;
    }
    body.swap(plain);
    if (over) break;
  }
  if (static_cast<double>(body.size()) > cap) {
    r.problem = "too_large";
    r.has_body = false;
    return;
  }
  r.body.swap(body);
}

class Reader {
 public:
  explicit Reader(const std::string& path) : source_(path) {}

  // The next record, or false at the end of the file.
  bool next(double cap, Record& r) {
    r = Record();
    // Bytes before the record are done with: dropped once they are many,
    // so the buffer holds about one record.
    if (pos_ >= kBlock * 4) compact();
    for (;;) {
      // Skip blank bytes between records (some writers add more than two
      // CRLFs).
      while (true) {
        while (pos_ < buf_.size() && (buf_[pos_] == '\r' || buf_[pos_] == '\n')) ++pos_;
        if (pos_ < buf_.size()) break;
        compact();
        if (!fill()) {
          // Compressed data cut short at the end of the file.
          if (!gap_pending()) return false;
          gap_at_ = std::string::npos;
          r.problem = "truncated_file";
          return true;
        }
      }
      // Damaged compressed data that ended just before this record: the
      // record it held is reported on its own.
      if (gap_at_ != std::string::npos && gap_at_ <= pos_) {
        gap_at_ = std::string::npos;
        r.problem = "broken_gzip";
        return true;
      }
      size_t header_end = find_header_end();
      if (header_end == std::string::npos) {
        r.problem = gap_pending() ? "broken_gzip" : "bad_header";
        if (at_eof_) r.problem = "truncated_file";
        resync(pos_ + 1);
        return true;
      }
      std::string_view header(buf_.data() + pos_, header_end - pos_);
      size_t first_eol = header.find('\n');
      std::string_view version = trim(header.substr(0, first_eol));
      if (version != "WARC/1.0" && version != "WARC/1.1") {
        r.problem = gap_pending() ? "broken_gzip" : "bad_header";
        resync(pos_ + 1);
        return true;
      }
      double length = -1;
      std::string content_type;
      size_t p = first_eol + 1;
      while (p < header.size()) {
        size_t e = header.find('\n', p);
        if (e == std::string_view::npos) e = header.size();
        std::string_view line = header.substr(p, e - p);
        p = e + 1;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = trim(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        if (ieq(name, "WARC-Type")) {
          r.type.assign(value);
        } else if (ieq(name, "WARC-Target-URI")) {
          // WARC 1.0 writers put the URI in angle brackets.
          if (value.size() >= 2 && value.front() == '<' && value.back() == '>') {
            value = value.substr(1, value.size() - 2);
          }
          r.target.assign(value);
        } else if (ieq(name, "WARC-Date")) {
          r.date.assign(value);
        } else if (ieq(name, "WARC-Truncated")) {
          r.truncated.assign(value);
        } else if (ieq(name, "Content-Type")) {
          content_type.assign(value);
        } else if (ieq(name, "Content-Length")) {
          length = parse_length(value);
        }
      }
      size_t block_at = header_end + 4;
      if (length < 0) {
        r.problem = "bad_length";
        resync(block_at);
        return true;
      }
      r.length = length;
      if (length > kMaxKept) {
        // Passed over without being kept; the separator after it decides.
        pos_ = block_at;
        double left = length;
        while (left > 0) {
          size_t have = buf_.size() - pos_;
          if (have == 0) {
            compact();
            if (!fill()) {
              r.problem = "truncated_file";
              return true;
            }
            continue;
          }
          size_t take = static_cast<double>(have) < left ? have : static_cast<size_t>(left);
          pos_ += take;
          left -= take;
        }
        if (!expect_separator()) r.problem = "bad_length";
        if (r.problem.empty() && ieq(r.type, "response")) r.problem = "too_large";
        return true;
      }
      size_t block_end = block_at + static_cast<size_t>(length);
      while (buf_.size() < block_end + 4 && fill()) {
      }
      if (gap_before(block_end + 4)) {
        r.problem = "broken_gzip";
        resync(gap_at_);
        return true;
      }
      if (buf_.size() < block_end) {
        r.problem = "truncated_file";
        pos_ = buf_.size();
        return true;
      }
      if (buf_.compare(block_end, 4, "\r\n\r\n") != 0) {
        r.problem = buf_.size() < block_end + 4 ? "truncated_file" : "bad_length";
        // The length may be short or long: the next record is looked for
        // from the start of the block.
        if (r.problem == "bad_length") {
          resync(block_at);
        } else {
          pos_ = buf_.size();
        }
        return true;
      }
      if (ieq(r.type, "response") &&
          (content_type.empty() || content_type.find("application/http") != std::string::npos)) {
        read_http(std::string_view(buf_.data() + block_at, block_end - block_at), cap, r);
      }
      pos_ = block_end + 4;
      return true;
    }
  }

 private:
  static double parse_length(std::string_view v) {
    if (v.empty() || v.size() > 15) return -1;
    double n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }

  bool fill() {
    if (at_eof_) return false;
    bool gap = false;
    size_t before = buf_.size();
    bool more = source_.read(buf_, gap);
    if (gap && gap_at_ == std::string::npos) gap_at_ = before;
    if (!more) at_eof_ = true;
    return more || gap || buf_.size() > before;
  }

  void compact() {
    if (pos_ == 0) return;
    buf_.erase(0, pos_);
    if (gap_at_ != std::string::npos) gap_at_ = gap_at_ >= pos_ ? gap_at_ - pos_ : 0;
    pos_ = 0;
  }

  bool gap_pending() const { return gap_at_ != std::string::npos; }
  bool gap_before(size_t end) const { return gap_at_ != std::string::npos && gap_at_ < end; }

  // Position of the CRLF CRLF that ends the header starting at pos_.
  size_t find_header_end() {
    size_t from = pos_;
    for (;;) {
      size_t e = buf_.find("\r\n\r\n", from);
      if (e != std::string::npos) {
        if (gap_before(e)) return std::string::npos;
        return e;
      }
      if (buf_.size() - pos_ > kMaxHeader) return std::string::npos;
      from = buf_.size() >= 3 ? buf_.size() - 3 : 0;
      if (from < pos_) from = pos_;
      if (!fill()) return std::string::npos;
    }
  }

  bool expect_separator() {
    while (buf_.size() < pos_ + 4 && fill()) {
    }
    if (buf_.compare(pos_, 4, "\r\n\r\n") != 0) {
      resync(pos_);
      return false;
    }
    pos_ += 4;
    return true;
  }

  // Moves to the next line that starts a WARC record, from `from` on.
  void resync(size_t from) {
    // After damaged compressed data the next member starts a record, so a
    // version line right at the gap counts even without a line end before
    // it.
    size_t exact = std::string::npos;
    if (gap_at_ != std::string::npos) {
      if (gap_at_ >= from || gap_at_ > pos_) from = exact = gap_at_;
      gap_at_ = std::string::npos;
    }
    for (;;) {
      for (size_t k = from; (k = buf_.find("WARC/1.", k)) != std::string::npos; ++k) {
        if (k + 8 >= buf_.size()) break;
        if ((k == 0 || k == exact || buf_[k - 1] == '\n') &&
            (buf_[k + 7] == '0' || buf_[k + 7] == '1') &&
            (buf_[k + 8] == '\r' || buf_[k + 8] == '\n')) {
          pos_ = k;
          return;
        }
      }
      exact = std::string::npos;
      // Keep a few bytes: the version line may straddle two reads.
      size_t keep = buf_.size() > 9 ? buf_.size() - 9 : 0;
      pos_ = keep > from ? keep : from;
      if (pos_ > buf_.size()) pos_ = buf_.size();
      compact();
      from = 0;
      if (!fill()) {
        pos_ = buf_.size();
        return;
      }
    }
  }

  Source source_;
  std::string buf_;
  size_t pos_ = 0;
  size_t gap_at_ = std::string::npos;
  bool at_eof_ = false;
};

SEXP ReaderTag() {
  static SEXP tag = Rf_install("ruleward_warc_reader");
  return tag;
}

void FinalizeReader(SEXP pointer) {
  delete static_cast<Reader*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

Reader& ReaderOf(SEXP x) {
  if (TYPEOF(x) != EXTPTRSXP || R_ExternalPtrTag(x) != ReaderTag() ||
      R_ExternalPtrAddr(x) == nullptr) {
    throw std::invalid_argument("expected an open WARC reader");
  }
  return *static_cast<Reader*>(R_ExternalPtrAddr(x));
}

// A field as an R string; an R string cannot hold a NUL byte, so a damaged
// field is cut at its first one.
SEXP as_text_or_na(const std::string& s, bool na_if_empty = true) {
  if (na_if_empty && s.empty()) return NA_STRING;
  size_t n = s.find('\0');
  if (n == std::string::npos) n = s.size();
  return cpp11::safe[Rf_mkCharLenCE](s.data(), static_cast<int>(n), CE_BYTES);
}

}  // namespace

// Opens a reader on the file at `path` (a native path as R gives it).
SEXP ruleward_warc_open_(SEXP path) {
  if (TYPEOF(path) != STRSXP || Rf_xlength(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
    throw std::invalid_argument("expected one file path");
  }
  auto reader = std::make_unique<Reader>(std::string(R_ExpandFileName(
      Rf_translateChar(STRING_ELT(path, 0)))));
  SEXP pointer = PROTECT(R_MakeExternalPtr(reader.get(), ReaderTag(), R_NilValue));
  reader.release();
  R_RegisterCFinalizerEx(pointer, FinalizeReader, TRUE);
  UNPROTECT(1);
  return pointer;
}

// The next `n` records at most (none at the end of the file), as columns.
// Text fields are byte strings; bodies are raw vectors, NULL where there is
// none.
SEXP ruleward_warc_next_(SEXP reader, SEXP n, SEXP cap) {
  Reader& r = ReaderOf(reader);
  if ((TYPEOF(n) != INTSXP && TYPEOF(n) != REALSXP) || Rf_xlength(n) != 1 ||
      Rf_inherits(n, "factor") || !(Rf_asReal(n) >= 1) || Rf_asReal(n) > 1e9) {
    throw std::invalid_argument("`n` must be one whole number from 1 on");
  }
  if ((TYPEOF(cap) != INTSXP && TYPEOF(cap) != REALSXP) || Rf_xlength(cap) != 1 ||
      Rf_inherits(cap, "factor") || !(Rf_asReal(cap) > 0)) {
    throw std::invalid_argument("`cap` must be one positive number");
  }
  int want = static_cast<int>(Rf_asReal(n));
  double cap_ = Rf_asReal(cap);
  std::vector<Record> records;
  Record rec;
  // A batch also ends after 8 MiB of bodies, so large bodies do not make
  // a large batch.
  double bytes = 0;
  while (static_cast<int>(records.size()) < want && bytes < 8.0 * 1024 * 1024 &&
         r.next(cap_, rec)) {
    bytes += static_cast<double>(rec.body.size());
    records.push_back(std::move(rec));
  }
  R_xlen_t m = static_cast<R_xlen_t>(records.size());
  cpp11::writable::strings type(m), target(m), date(m), truncated(m), location(m), problem(m);
  cpp11::writable::integers http_status(m);
  cpp11::writable::doubles length(m);
  cpp11::writable::list body(m);
  for (R_xlen_t i = 0; i < m; ++i) {
    const Record& x = records[i];
    SET_STRING_ELT(type, i, as_text_or_na(x.type));
    SET_STRING_ELT(target, i, as_text_or_na(x.target));
    SET_STRING_ELT(date, i, as_text_or_na(x.date));
    SET_STRING_ELT(truncated, i, as_text_or_na(x.truncated));
    SET_STRING_ELT(location, i, as_text_or_na(x.location));
    SET_STRING_ELT(problem, i, as_text_or_na(x.problem));
    http_status[i] = x.http_status;
    length[i] = x.length;
    if (x.has_body) {
      SEXP raw = PROTECT(cpp11::safe[Rf_allocVector](RAWSXP, static_cast<R_xlen_t>(x.body.size())));
      if (!x.body.empty()) std::memcpy(RAW(raw), x.body.data(), x.body.size());
      SET_VECTOR_ELT(body, i, raw);
      UNPROTECT(1);
    }
  }
  using namespace cpp11::literals;
  return cpp11::writable::list({"type"_nm = type, "target"_nm = target, "date"_nm = date,
                                "truncated"_nm = truncated, "http_status"_nm = http_status,
                                "location"_nm = location, "length"_nm = length,
                                "body"_nm = body, "problem"_nm = problem});
}

SEXP ruleward_warc_close_(SEXP reader) {
  if (TYPEOF(reader) == EXTPTRSXP && R_ExternalPtrTag(reader) == ReaderTag()) {
    FinalizeReader(reader);
  }
  return R_NilValue;
}

