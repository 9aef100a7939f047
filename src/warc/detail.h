// Internals of the WARC reader: the streaming HTTP block reader and its
// decoding stages, shared by reader.cpp and the tests.
#ifndef RULEWARD_WARC_DETAIL_H
#define RULEWARD_WARC_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "warc/warc.h"

namespace rulewardwarc {
namespace detail {

// The text with every byte outside printable ASCII (blanks included)
// written as %XX.
std::string Safe(std::string_view text);

bool IEquals(std::string_view a, std::string_view b);
std::string_view Trim(std::string_view s);

// A captured HTTP response read as its block streams by: status line,
// header fields, and the body (when wanted) through the chunked decoder and
// the content decoders into a capped buffer. Every stage works on what it
// is given and keeps a fixed window at most.
class HttpBlock {
 public:
  HttpBlock();
  ~HttpBlock();
  HttpBlock(const HttpBlock&) = delete;
  HttpBlock& operator=(const HttpBlock&) = delete;

  void Start(bool keep_body, std::uint64_t max_body, std::uint64_t max_header);
  void Feed(const char* data, std::size_t size);
  // The block is over: settles the body and its problem.
  void Finish();

  int status() const { return status_; }
  bool has_location() const { return has_location_; }
  const std::string& location() const { return location_; }
  Problem problem() const { return problem_; }          // kNoStatusLine, kBadHttpHeader
  Problem body_problem() const { return body_problem_; }  // kBadChunked, kBadEncoding
  const std::string& body_problem_text() const { return body_problem_text_; }
  bool has_body() const { return has_body_; }
  bool body_cut() const { return cut_; }
  std::string& body() { return body_; }

 private:
  enum class Phase { kHead, kBody, kIgnore };
  struct Stage;

  void HeadLine(std::string_view line);
  void EndHead();
  void Dechunk(const char* data, std::size_t size);
  void Push(std::size_t stage, const char* data, std::size_t size);
  bool Inflate(std::size_t k, Stage& stage, const unsigned char* data, std::size_t size);
  void Sink(const char* data, std::size_t size);
  void FailBody(Problem why, std::string_view text);

  Phase phase_ = Phase::kIgnore;
  bool keep_ = false;
  std::uint64_t max_body_ = 0;
  std::uint64_t max_header_ = 0;
  std::uint64_t head_bytes_ = 0;
  std::string line_;
  bool first_line_ = true;

  int status_ = -1;
  bool has_location_ = false;
  std::string location_;
  bool chunked_ = false;
  std::vector<std::string> codings_;
  Problem problem_ = Problem::kNone;
  Problem body_problem_ = Problem::kNone;
  std::string body_problem_text_;

  // Chunked transfer decoding.
  enum class Chunk { kSize, kExtension, kData, kDataEnd, kDone };
  Chunk chunk_ = Chunk::kSize;
  std::uint64_t chunk_left_ = 0;
  int chunk_digits_ = 0;
  std::size_t chunk_line_ = 0;

  std::vector<std::unique_ptr<Stage>> stages_;
  bool has_body_ = false;
  bool cut_ = false;
  bool full_ = false;
  std::string body_;
};

}  // namespace detail
}  // namespace rulewardwarc

#endif
