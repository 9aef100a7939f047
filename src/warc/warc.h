// rulewardwarc: robots.txt captures read out of web archive (WARC 1.0 and
// 1.1) streams.
//
//   rulewardwarc::Reader reader(options);
//   while (more bytes) {
//     reader.Feed(bytes, n);                 // any slicing, compressed or not
//     rulewardwarc::Record r;
//     while (reader.Next(&r)) { ... }        // records as they are done
//   }
//   reader.Finish();                         // end of input
//   while (reader.Next(&r)) { ... }
//
// The reader is pushed bytes and hands records back, so one reader serves a
// file read in pieces and an HTTP stream alike, and its memory does not grow
// with the input: it holds one record's header, the bodies it was asked to
// keep (each capped) and the records done but not yet taken.
//
// Input is uncompressed, one gzip member per record (".warc.gz", the usual
// form) or one gzip stream for the whole file; the first two bytes decide.
// For a gzip input a record is handed back only once the gzip member that
// ends it has passed its checksum; a member that fails it (or whose data is
// damaged) marks its records kBrokenGzip. A file compressed as one stream
// can only be checked at its end, so records are held back up to
// Options::max_held bytes and released unchecked past that.
//
// What is reported: every "response" and "request" record and every record
// that could not be read; other records (warcinfo, metadata, revisit, ...)
// are only counted. Text fields are made safe: bytes outside printable ASCII
// are written as %XX, so no field holds a byte that is not text.
//
// A record that cannot be read gets a Problem and costs no other record:
// the reader goes on at the next record, including one inside the bad
// record's block (an overlong Content-Length swallows no record after it).
// It looks for one only where a length is shown wrong: the bytes after it
// are not a record end and a record start, a gzip member ends inside the
// block and the next member starts a record, or a record found by
// searching holds a record start in its own block. The next record is the
// earliest place that reads as one: a line "WARC/1.0" or "WARC/1.1" at a
// line start (or where the bad record was to end) followed by header
// fields, or a gzip member whose first bytes start a record (searched from
// the byte after a damaged member's start: damaged data may run on over
// the next member). So text in a body that reads like a record, or a gzip
// header in it, splits nothing. Not seen: in an uncompressed input, a
// length that ends exactly on a later record's end. Every scan is linear
// in the input, with bounded searching again.
//
// Bodies are kept only for robots.txt URLs (http or https, path
// "/robots.txt", no query) and for URLs that an earlier redirect record of
// the same reader pointed at (or that Want() names); they are decoded
// (chunked transfer, then the content codings gzip, x-gzip and deflate in
// reverse order) as they stream, and cut at Options::max_body bytes. No
// decoding layer holds more than a fixed window.
//
// Nothing throws for any input; only running out of memory propagates (as
// std::bad_alloc). Nothing here knows of R: the HTTP status code is reported
// as the number it is, for the caller to give it a meaning.
#ifndef RULEWARD_WARC_WARC_H
#define RULEWARD_WARC_WARC_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rulewardwarc {

// Why a record could not be used. The values are fixed.
enum class Problem : int {
  kNone = 0,
  kBadHeader = 1,      // no version line, no header end, or a header over max_header
  kBadLength = 2,      // Content-Length missing or not a number, or the record end
                       // ("\r\n\r\n") is not where the length says
  kTruncatedFile = 3,  // the input ends inside the record
  kBrokenGzip = 4,     // the record's compressed data is damaged or fails its checksum
  kNoStatusLine = 5,   // a response block without an "HTTP/x NNN" status line
  kBadHttpHeader = 6,  // the HTTP header is longer than max_http_header
  kBadChunked = 7,     // chunk sizes that cannot be read or do not add up
  kBadEncoding = 8,    // a content coding that is unknown or does not decode
};

// The problem's word: "", "bad_header", "bad_length", "truncated_file",
// "broken_gzip", "no_status_line", "bad_http_header", "bad_chunked",
// "bad_encoding".
const char* ProblemName(Problem problem);

// The kind of record, from WARC-Type (ASCII case ignored).
enum class RecordType : int {
  kOther = 0,     // any other type, or none
  kResponse = 1,  // "response"
  kRequest = 2,   // "request"
};

// Why a redirect's Location gave no target. The values are fixed.
enum class RedirectIssue : int {
  kNone = 0,
  kNoLocation = 1,  // a 3xx response without a Location field
  kEmpty = 2,       // an empty Location
  kNotHttp = 3,     // the target is not an http or https URL
  kBadHost = 4,     // the target's host name or port cannot be
  kControl = 5,     // the Location holds control bytes
};

// "", "no_location", "empty_location", "not_http", "bad_host",
// "control_bytes".
const char* RedirectIssueName(RedirectIssue issue);

struct Options {
  std::uint64_t max_body = 8u << 20;          // decoded body bytes kept; more is cut
  std::uint64_t max_header = 1u << 20;        // bytes of a WARC header
  std::uint64_t max_http_header = 256u << 10; // bytes of a captured HTTP header
  std::uint64_t max_held = 16u << 20;         // bytes of records held for a checksum
  std::uint64_t max_replay = 16u << 20;       // bytes of a block kept to look for records in
};

struct Record {
  std::uint64_t number = 0;  // 1, 2, ...: the record's place among all records read
  RecordType type = RecordType::kOther;
  std::string type_text;     // WARC-Type as written (made safe), "" when absent
  // WARC-Target-URI as a key: an http(s) URL with scheme and host in lower
  // case, the default port dropped, dot segments removed, the fragment
  // dropped and unsafe bytes as %XX, so that two spellings of one URL give
  // one key; any other URI only made safe. "" when absent.
  std::string target;
  bool robots = false;       // target is an http(s) robots.txt URL
  double date = std::numeric_limits<double>::quiet_NaN();  // WARC-Date in seconds since 1970 (UTC); NaN when absent or unreadable
  std::string truncated;     // WARC-Truncated as written (made safe), "" when absent
  int http_status = -1;      // the captured response's status code, -1 without one
  // For a 3xx response: its Location resolved against the target, as a key
  // ("" when it gives none, with the reason in redirect_issue).
  std::string redirect;
  RedirectIssue redirect_issue = RedirectIssue::kNone;
  bool has_body = false;     // the body was kept (see the header comment)
  bool body_cut = false;     // ... and cut at max_body
  std::string body;
  // Why the record as a whole cannot be used (kBadChunked and kBadEncoding
  // never appear here).
  Problem problem = Problem::kNone;
  // Why a body that was to be kept could not be decoded: kBadChunked or
  // kBadEncoding (has_body is then false). A fact of the capture, not of the
  // record: whether it matters depends on the status code.
  Problem body_problem = Problem::kNone;
  // The same in words, for people: what was wrong with the coding or the
  // chunks ("5 content codings, more than 4 are not undone", "unknown
  // content coding \"br\"", ...). Printable ASCII; empty when body_problem
  // is kNone.
  std::string body_problem_text;
};

namespace detail {
class Machine;
}

class Reader {
 public:
  explicit Reader(const Options& options = Options());
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads more of the input. After Finish() it does nothing.
  void Feed(const char* data, std::size_t size);
  void Feed(std::string_view data) { Feed(data.data(), data.size()); }
  // Ends the input: a record left open becomes kTruncatedFile.
  void Finish();
  // Moves the next finished record into *out; false when none is ready.
  bool Next(Record* out);
  // Keeps the bodies of responses for this URL key too.
  void Want(const std::string& key);

  std::uint64_t records() const;  // records seen, of every type
  std::uint64_t ready() const;    // records finished and not yet taken
  bool gzip() const;              // the input is gzip

 private:
  std::unique_ptr<detail::Machine> machine_;
};

// URL keys as Record::target gives them, for the caller's own URLs:
// NormalizeUrl("HTTP://Site.Example:80/a/../robots.txt") is
// "http://site.example/robots.txt".
std::string NormalizeUrl(std::string_view url);
// `reference` resolved against the key `base` (RFC 3986), as a key; "" when
// it gives no http(s) URL, with the reason in *issue.
std::string ResolveUrl(std::string_view base, std::string_view reference, RedirectIssue* issue);
// True for an http(s) key whose path is "/robots.txt" and that has no query.
bool IsRobotsKey(std::string_view key);
// A WARC-Date (W3C date and time: 2025-01-31T12:00:00Z, with or without
// fractions of a second, or only its leading parts) in seconds since 1970;
// NaN when it is not one.
double ParseDate(std::string_view text);

// Where a file's records can be read apart: `starts` holds 0 and then, for
// every `step` bytes of the file, the first record start at or after that
// place (a gzip member whose data begins with a version line, or in an
// uncompressed file a version line after a record end, whose header gives
// a length that ends the record and is followed by the next version line
// or the file's end). Reading the bytes between two starts gives whole
// records, those of the file in order. A file that does not begin with a
// record, one compressed as a single stream and a step of 0 give {0}.
// `error` is set when the file cannot be opened.
struct ChunkPlan {
  std::vector<std::uint64_t> starts;
  std::uint64_t size = 0;
  bool gzip = false;
  std::string error;
};
ChunkPlan PlanChunks(const std::string& path, std::uint64_t step);

}  // namespace rulewardwarc

#endif
