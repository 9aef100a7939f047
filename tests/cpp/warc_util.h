// Archive fixtures for the WARC reader's tests: records written as WARC 1.1
// writes them, gzip members, chunked bodies, and a canonical dump of what
// the reader gives back.
#ifndef RULEWARD_TESTS_WARC_UTIL_H
#define RULEWARD_TESTS_WARC_UTIL_H

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_util.h"
#include "warc/warc.h"

namespace warctest {

// Header strings come without their line ends, which are added here. No Content-Length is
// supplied, so a test that wants one passes it. The blank line is written even with no headers, as
// it separates the head from the body.
inline std::string Http(int status, const std::string& body,
                        const std::vector<std::string>& headers = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const std::string& h : headers) out += h + "\r\n";
  return out + "\r\n" + body;
}

// Writes the fields in a fixed order, with the caller's own lines inserted unchanged. A nonempty
// length replaces the real block size as text, which lets a test declare a length that is wrong or
// not even a number.
inline std::string RecordOf(const std::string& type, const std::string& uri,
                            const std::string& block,
                            const std::vector<std::string>& fields = {},
                            const std::string& length = "") {
  std::string out = "WARC/1.1\r\nWARC-Type: " + type + "\r\n";
  // An empty URI leaves the field out altogether, rather than writing it with no value.
  if (!uri.empty()) out += "WARC-Target-URI: " + uri + "\r\n";
  bool dated = false;
  // rfind with position 0 can match only at the start, so this is a prefix test, and it is case
  // sensitive. A caller's "WARC-Date: junk" therefore replaces the default date instead of
  // standing beside it.
  for (const std::string& f : fields) dated = dated || f.rfind("WARC-Date", 0) == 0;
  if (!dated) out += "WARC-Date: 2025-01-01T00:00:00Z\r\n";
  for (const std::string& f : fields) out += f + "\r\n";
  // Only responses get a content type here; for other types the caller puts one in the fields if
  // it is needed.
  if (type == "response") out += "Content-Type: application/http; msgtype=response\r\n";
  out += "Content-Length: " + (length.empty() ? std::to_string(block.size()) : length) + "\r\n";
  // The two line ends after the block close the record and are not part of the Content-Length.
  return out + "\r\n" + block + "\r\n\r\n";
}

// Two header levels meet here: the headers go inside the HTTP block and count towards the record's
// length, while the fields go into the WARC header around it.
inline std::string Response(const std::string& uri, int status, const std::string& body,
                            const std::vector<std::string>& headers = {},
                            const std::vector<std::string>& fields = {}) {
  return RecordOf("response", uri, Http(status, body, headers), fields);
}

// A gzip member; level 0 stores the data, so that a changed byte changes
// the output and only the checksum tells.
inline std::string Gzip(const std::string& data, int level = 6) {
  // Zeroing the struct leaves the allocator hooks null, which makes zlib use its own; deflateInit2
  // reads them, so this must come first.
  z_stream z{};
  // Window bits of 15 give the largest window, and adding 16 asks for a gzip header and trailer in
  // place of the zlib ones.
  deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream, since the bound depends on its settings. With that
  // much room, the single Z_FINISH call below can write the whole member.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  // zlib declares next_in without const by default, but deflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // avail_out now holds the unused bytes, so the difference is the member's true length.
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Gives every record a gzip member of its own, and the members follow each other directly.
// Gzip(Join(records)) would instead put all the records into one member.
inline std::string GzipEach(const std::vector<std::string>& records, int level = 6) {
  std::string out;
  for (const std::string& r : records) out += Gzip(r, level);
  return out;
}

inline std::string Join(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) out += r;
  return out;
}

// With the default size, a 10-byte body becomes chunks of 7 and 3 bytes and then the zero chunk.
// An empty body gives just the zero chunk. The size must not be 0, or the loop would not advance.
inline std::string Chunked(const std::string& body, std::size_t size = 7) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += size) {
    std::string piece = body.substr(at, size);
    char head[32];
    // Chunk sizes are hexadecimal, so 16 bytes are announced as "10".
    std::snprintf(head, sizeof head, "%zx\r\n", piece.size());
    out += head + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// One record as a short line: target, type, status, problem, body problem,
// redirect, truncation and the body (or "-" when none was kept).
inline std::string Dump(const rulewardwarc::Record& r) {
  std::string type = r.type == rulewardwarc::RecordType::kResponse  ? "response"
                     : r.type == rulewardwarc::RecordType::kRequest ? "request"
                                                                    : "other";
  std::string out = (r.target.empty() ? "?" : r.target) + " " + type + " " +
                    std::to_string(r.http_status);
  // ProblemName is found through the namespace of its argument, so it needs no qualifier here.
  if (r.problem != rulewardwarc::Problem::kNone) out += std::string(" !") + ProblemName(r.problem);
  if (r.body_problem != rulewardwarc::Problem::kNone) {
    out += std::string(" body!") + ProblemName(r.body_problem);
  }
  if (!r.redirect.empty()) out += " -> " + r.redirect;
  if (r.redirect_issue != rulewardwarc::RedirectIssue::kNone) {
    out += std::string(" redirect!") + RedirectIssueName(r.redirect_issue);
  }
  if (!r.truncated.empty()) out += " truncated:" + r.truncated;
  // An empty body that was kept prints as "[]", which stays distinct from "-" for no body at all.
  out += r.has_body ? " [" + r.body + "]" : " -";
  if (r.body_cut) out += " cut";
  return out;
}

// Reads the archive fed `slice` bytes at a time, each piece copied into an
// allocation of exactly its size.
inline std::vector<rulewardwarc::Record> ReadAll(const std::string& input, std::size_t slice,
                                                 const rulewardwarc::Options& options = {},
                                                 std::uint64_t* records = nullptr) {
  rulewardwarc::Reader reader(options);
  std::vector<rulewardwarc::Record> out;
  // One record is reused for every call and left moved-from after each push, so the results rely
  // on Next setting all of its fields.
  rulewardwarc::Record r;
  // The slice must be at least 1 for the loop to advance. Empty input skips the loop and goes
  // straight to Finish.
  for (std::size_t at = 0; at < input.size(); at += slice) {
    // The piece is freed at the end of each turn, so a reader that kept a view into an earlier
    // piece would be touching freed memory.
    ExactBuffer piece(input.substr(at, slice));
    reader.Feed(piece.view());
    while (reader.Next(&r)) out.push_back(std::move(r));
  }
  // Finish marks the end of input. A last record may become available only then, which is why Next
  // is drained a second time.
  reader.Finish();
  while (reader.Next(&r)) out.push_back(std::move(r));
  if (records != nullptr) *records = reader.records();
  return out;
}

// The dump of every record, the same whatever the slicing (checked).
inline std::vector<std::string> Lines(const std::string& input,
                                      const rulewardwarc::Options& options = {}) {
  std::vector<std::string> whole;
  // A slice one larger than the input feeds it in a single piece and stays above zero when the
  // input is empty.
  for (const auto& r : ReadAll(input, input.size() + 1, options)) whole.push_back(Dump(r));
  // Slices of one byte put a break at every position, for example between the CR and LF of a line
  // end.
  for (std::size_t slice : {1, 3, 4096}) {
    std::vector<std::string> sliced;
    for (const auto& r : ReadAll(input, slice, options)) sliced.push_back(Dump(r));
    // The mismatch comes back as a single line, so a caller comparing with its expected records
    // fails and shows the slice size.
    if (sliced != whole) return {"slicing by " + std::to_string(slice) + " changed the records"};
  }
  return whole;
}

}  // namespace warctest

#endif
