// The captured HTTP response of a record, read as its block streams by.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <zlib.h>

#include "warc/detail.h"

namespace rulewardwarc {
namespace detail {

namespace {

// At most `max` bytes of outside text, anything but printable ASCII as "?".
std::string Printable(std::string_view text, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < max; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.push_back(c >= 0x20 && c < 0x7f && c != '"' ? static_cast<char>(c) : '?');
  }
  if (text.size() > max) out += "...";
  return out;
}
// Most content codings undone in a row; more is taken as a bad encoding.
constexpr std::size_t kMaxCodings = 4;
// Longest chunk-size line (with its extensions).
constexpr std::size_t kMaxChunkLine = 4096;
constexpr std::size_t kWindow = 16384;
}  // namespace

// One content decoder: zlib with the kind of data (gzip, zlib or raw
// deflate, as servers send under "gzip" and "deflate" alike) told from its
// first two bytes.
struct HttpBlock::Stage {
  z_stream z;
  bool open = false;
  bool ended = false;
  unsigned char lead[2];
  int lead_size = 0;

  Stage() { std::memset(&z, 0, sizeof z); }
  ~Stage() {
    if (open) inflateEnd(&z);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Opens the stream once two bytes are known.
  bool Begin() {
    int bits;
    if (lead[0] == 0x1f && lead[1] == 0x8b) {
      bits = 16 + 15;
    } else if ((lead[0] & 0x0f) == 8 && (lead[0] >> 4) <= 7 && ((lead[0] << 8) | lead[1]) % 31 == 0) {
      bits = 15;
    } else {
      bits = -15;
    }
    int rc = inflateInit2(&z, bits);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    open = rc == Z_OK;
    return open;
  }
};

HttpBlock::HttpBlock() = default;
HttpBlock::~HttpBlock() = default;

void HttpBlock::Start(bool keep_body, std::uint64_t max_body, std::uint64_t max_header) {
  phase_ = Phase::kHead;
  keep_ = keep_body;
  max_body_ = max_body;
  max_header_ = max_header;
  head_bytes_ = 0;
  line_.clear();
  first_line_ = true;
  status_ = -1;
  has_location_ = false;
  location_.clear();
  chunked_ = false;
  codings_.clear();
  problem_ = Problem::kNone;
  body_problem_ = Problem::kNone;
  body_problem_text_.clear();
  chunk_ = Chunk::kSize;
  chunk_left_ = 0;
  chunk_digits_ = 0;
  chunk_line_ = 0;
  stages_.clear();
  has_body_ = false;
  cut_ = false;
  full_ = false;
  body_.clear();
}

void HttpBlock::Feed(const char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && phase_ == Phase::kHead) {
    const char* nl = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
    std::size_t take = nl == nullptr ? size - i : static_cast<std::size_t>(nl - (data + i)) + 1;
    head_bytes_ += take;
    if (head_bytes_ > max_header_) {
      problem_ = Problem::kBadHttpHeader;
      phase_ = Phase::kIgnore;
      line_.clear();
      return;
    }
    line_.append(data + i, take);
    i += take;
    if (nl != nullptr) {
      std::string line;
      line.swap(line_);
      line.pop_back();
      HeadLine(line);
    }
  }
  if (i < size && phase_ == Phase::kBody) Dechunk(data + i, size - i);
}

void HttpBlock::HeadLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (first_line_) {
    first_line_ = false;
    // "HTTP/1.1 200 OK", "HTTP/1.0 404", "HTTP/2 200": the version, blanks,
    // three digits, then the end or a blank.
    std::string_view s = Trim(line);
    std::size_t blank = s.find_first_of(" \t");
    bool ok = s.substr(0, 5) == "HTTP/" && blank != std::string_view::npos;
    if (ok) {
      std::string_view rest = s.substr(blank);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      std::size_t code_end = rest.find_first_of(" \t");
      std::string_view code = rest.substr(0, code_end);
      ok = code.size() == 3 && code[0] >= '1' && code[0] <= '9' && code[1] >= '0' &&
           code[1] <= '9' && code[2] >= '0' && code[2] <= '9';
      if (ok) status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    }
    if (!ok) {
      problem_ = Problem::kNoStatusLine;
      phase_ = Phase::kIgnore;
    }
    return;
  }
  if (Trim(line).empty()) {
    EndHead();
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = Trim(line.substr(0, colon));
  std::string_view value = Trim(line.substr(colon + 1));
  if (IEquals(name, "transfer-encoding")) {
    // Only the last coding says whether the message is chunked.
    std::size_t comma = value.rfind(',');
    std::string_view last = Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
    chunked_ = IEquals(last, "chunked");
  } else if (IEquals(name, "content-encoding")) {
    std::size_t q = 0;
    while (q <= value.size()) {
      std::size_t c = value.find(',', q);
      if (c == std::string_view::npos) c = value.size();
      std::string_view one = Trim(value.substr(q, c - q));
      if (!one.empty() && !IEquals(one, "identity")) codings_.emplace_back(one);
      q = c + 1;
    }
  } else if (IEquals(name, "location")) {
    has_location_ = true;
    location_.assign(value);
  }
}

void HttpBlock::EndHead() {
  if (!keep_) {
    phase_ = Phase::kIgnore;
    return;
  }
  phase_ = Phase::kBody;
  has_body_ = true;
  if (codings_.size() > kMaxCodings) {
    FailBody(Problem::kBadEncoding, std::to_string(codings_.size()) +
                                        " content codings: more than " +
                                        std::to_string(kMaxCodings) + " are not undone");
    return;
  }
  for (const std::string& coding : codings_) {
    if (!(IEquals(coding, "gzip") || IEquals(coding, "x-gzip") || IEquals(coding, "deflate"))) {
      FailBody(Problem::kBadEncoding, "content coding \"" + Printable(coding, 40) +
                                          "\" is not one this reader undoes (gzip, deflate)");
      return;
    }
    stages_.push_back(std::make_unique<Stage>());
  }
}

void HttpBlock::FailBody(Problem why, std::string_view text) {
  body_problem_ = why;
  body_problem_text_.assign(text.data(), text.size());
  has_body_ = false;
  body_.clear();
  body_.shrink_to_fit();
  stages_.clear();
  phase_ = Phase::kIgnore;
}

void HttpBlock::Dechunk(const char* data, std::size_t size) {
  if (!chunked_) {
    Push(0, data, size);
    return;
  }
  std::size_t i = 0;
  while (i < size && phase_ == Phase::kBody && !full_) {
    char c = data[i];
    switch (chunk_) {
      case Chunk::kSize: {
        int v = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        ++i;
        if (v >= 0) {
          if (++chunk_digits_ > 15) return FailBody(Problem::kBadChunked, "a chunk size of over 15 digits");
          chunk_left_ = chunk_left_ * 16 + static_cast<std::uint64_t>(v);
        } else if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
          if (chunk_digits_ == 0) return FailBody(Problem::kBadChunked, "a chunk without a size");
          chunk_ = Chunk::kExtension;
          chunk_line_ = 0;
          if (c == '\n') {
            chunk_ = chunk_left_ == 0 ? Chunk::kDone : Chunk::kData;
          }
        } else {
          return FailBody(Problem::kBadChunked, "a chunk size that is not hexadecimal");
        }
        break;
      }
      case Chunk::kExtension: {
        const char* nl = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
        std::size_t skip = nl == nullptr ? size - i : static_cast<std::size_t>(nl - (data + i));
        chunk_line_ += skip;
        if (chunk_line_ > kMaxChunkLine) return FailBody(Problem::kBadChunked, "a chunk line too long");
        i += skip;
        if (nl != nullptr) {
          ++i;
          chunk_ = chunk_left_ == 0 ? Chunk::kDone : Chunk::kData;
        }
        break;
      }
      case Chunk::kData: {
        std::size_t take = size - i;
        if (take > chunk_left_) take = static_cast<std::size_t>(chunk_left_);
        Push(0, data + i, take);
        i += take;
        chunk_left_ -= take;
        if (chunk_left_ == 0) chunk_ = Chunk::kDataEnd;
        break;
      }
      case Chunk::kDataEnd:
        // The line end after a chunk's data.
        ++i;
        if (c == '\n') {
          chunk_ = Chunk::kSize;
          chunk_digits_ = 0;
        } else if (c != '\r') {
          return FailBody(Problem::kBadChunked, "a chunk's data runs past its size");
        }
        break;
      case Chunk::kDone:
        // Trailer fields are not body.
        return;
    }
  }
}

void HttpBlock::Push(std::size_t k, const char* data, std::size_t size) {
  if (phase_ != Phase::kBody || full_ || size == 0) return;
  if (k == stages_.size()) {
    Sink(data, size);
    return;
  }
  // Codings are undone in the reverse of the order they were applied: the
  // last one listed first.
  Stage& stage = *stages_[stages_.size() - 1 - k];
  if (stage.ended) return;
  if (!stage.open) {
    while (stage.lead_size < 2 && size > 0) {
      stage.lead[stage.lead_size++] = static_cast<unsigned char>(*data);
      ++data;
      --size;
    }
    if (stage.lead_size < 2) return;
    if (!stage.Begin()) return FailBody(Problem::kBadEncoding, "the decompressor could not start");
    // The two bytes looked at go first.
    unsigned char lead[2] = {stage.lead[0], stage.lead[1]};
    if (!Inflate(k, stage, lead, 2)) return;
  }
  Inflate(k, stage, reinterpret_cast<const unsigned char*>(data), size);
}

// Runs one decoder over its input, handing each window of output to the
// next stage; false once the body is settled (full, failed or the stream
// ended).
bool HttpBlock::Inflate(std::size_t k, Stage& stage, const unsigned char* data, std::size_t size) {
  if (stage.ended) return false;
  stage.z.next_in = const_cast<Bytef*>(data);
  stage.z.avail_in = static_cast<uInt>(size);
  char out[kWindow];
  for (;;) {
    stage.z.next_out = reinterpret_cast<Bytef*>(out);
    stage.z.avail_out = sizeof out;
    int rc = inflate(&stage.z, Z_NO_FLUSH);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    std::size_t made = sizeof out - stage.z.avail_out;
    if (rc == Z_STREAM_END) stage.ended = true;
    Push(k + 1, out, made);
    if (phase_ != Phase::kBody || full_) return false;
    if (rc == Z_STREAM_END) return false;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      FailBody(Problem::kBadEncoding, std::string("compressed data damaged (content coding ") +
                                          std::to_string(k + 1) + " of " +
                                          std::to_string(stages_.size()) + ")");
      return false;
    }
    // Done when the input is used up and the output window was not filled.
    if (stage.z.avail_in == 0 && stage.z.avail_out != 0) return true;
    if (rc == Z_BUF_ERROR) return true;
  }
}

void HttpBlock::Sink(const char* data, std::size_t size) {
  std::uint64_t room = max_body_ - body_.size();
  if (size > room) {
    body_.append(data, static_cast<std::size_t>(room));
    cut_ = true;
    full_ = true;
    return;
  }
  body_.append(data, size);
}

void HttpBlock::Finish() {
  if (phase_ == Phase::kHead) {
    // The block ended inside the header (a capture cut short): what came is
    // the header, and the body is empty.
    if (!line_.empty()) {
      std::string line;
      line.swap(line_);
      HeadLine(line);
    }
    if (phase_ == Phase::kHead) {
      if (first_line_) {
        problem_ = Problem::kNoStatusLine;
        phase_ = Phase::kIgnore;
      } else {
        EndHead();
      }
    }
  }
  if (phase_ != Phase::kBody) return;
  if (!full_) {
    if (chunked_ && chunk_ != Chunk::kDone) {
      return FailBody(Problem::kBadChunked, "the chunked body ends before its last chunk");
    }
    for (const auto& stage : stages_) {
      // No byte at all decodes to nothing; anything short of the stream's
      // end does not decode.
      if (!stage->ended && (stage->open || stage->lead_size > 0)) {
        return FailBody(Problem::kBadEncoding, "the compressed body ends before its stream does");
      }
    }
  }
  stages_.clear();
  phase_ = Phase::kIgnore;
}

}  // namespace detail
}  // namespace rulewardwarc
