// The reader: a gzip layer (members, checksums, damage) over a record layer
// (headers, blocks, record ends, resynchronisation).
#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include <zlib.h>

#include "warc/detail.h"
#include "warc/warc.h"

namespace rulewardwarc {
namespace detail {

namespace {

// Input is taken this many bytes at a time, and inflated output handed on
// a window of this size at a time.
constexpr std::size_t kSlice = 16384;

bool IsVersion(std::string_view line) { return line == "WARC/1.0" || line == "WARC/1.1"; }

constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();

// Line ends passed over where a record is looked for at a known place (a
// member start, the byte after a record's end); past that many, the place
// is not known to be wrong.
constexpr std::size_t kBlankRun = 16;

// Compressed bytes in which a gzip member found by searching must show
// whether it starts a record.
constexpr std::size_t kTrialBytes = 4096;

// Compressed bytes of a member kept to search again after its damage
// (records of robots.txt captures are far smaller); past that many, the
// search goes on from where it went wrong.
constexpr std::size_t kMemberBytes = 1 << 20;

// Places where bad records were to end that are kept (a bad record inside
// a bad record's block, and so on).
constexpr std::size_t kEnds = 64;

// Whether a record starts at text[i], after at most kBlankRun line ends:
// 1 yes (or too many line ends to tell), 0 no, -1 more bytes needed. Only
// what is needed to tell is waited for, so that the answer is the same
// however the input comes in. *version is where the version line is (npos
// when there is none).
int RecordStart(std::string_view text, std::size_t i, std::size_t* version) {
  static const char kVersion[] = "WARC/1.";
  if (version != nullptr) *version = std::string::npos;
  std::size_t k = i;
  while (k < text.size() && k - i < kBlankRun && (text[k] == '\r' || text[k] == '\n')) ++k;
  if (k - i == kBlankRun) return 1;
  for (std::size_t j = 0; j < 9; ++j) {
    if (k + j >= text.size()) return -1;
    char c = text[k + j];
    bool fits = j < 7    ? c == kVersion[j]
                : j == 7 ? (c == '0' || c == '1')
                         : (c == '\r' || c == '\n');
    if (!fits) return 0;
  }
  if (version != nullptr) *version = k;
  return 1;
}

std::uint64_t Footprint(const Record& r) {
  return r.body.size() + r.target.size() + r.redirect.size() + r.type_text.size() +
         r.truncated.size() + 128;
}

}  // namespace

class Machine {
 public:
  explicit Machine(const Options& options) : options_(options) {
    std::memset(&z_, 0, sizeof z_);
  }
  ~Machine() {
    if (z_open_) inflateEnd(&z_);
  }

  void Feed(const char* data, std::size_t size) {
    if (finished_) return;
    while (size > 0) {
      std::size_t take = std::min(size, kSlice);
      FeedSlice(data, take);
      data += take;
      size -= take;
    }
  }

  void Finish() {
    if (finished_) return;
    finished_ = true;
    if (input_ == Input::kDetect && !lead_.empty()) {
      // One byte in all: not gzip.
      input_ = Input::kPlain;
      std::string lead;
      lead.swap(lead_);
      Consume(lead.data(), lead.size());
    }
    // A member found by searching that the input ends before it showed a
    // record is none: the search goes on after its start.
    while (input_ == Input::kMember && trial_ && CanSearchAgain()) {
      std::string rest = raw_.substr(1);
      input_ = Input::kSkip;
      carry_.clear();
      Scan(rest.data(), rest.size(), member_at_ + 1);
    }
    bool cut = input_ == Input::kMember;
    if (cut) {
      // A member cut short: its records cannot be checked, and what they
      // hold was decoded without error, so they are let through.
      Release();
    }
    bool idle = state_ == State::kBetween || state_ == State::kResync;
    EndRecords();
    if (cut && idle) {
      // Cut before it gave a byte of a record: the loss is still told.
      Record lost;
      lost.problem = Problem::kTruncatedFile;
      Emit(std::move(lost));
    }
    Release();
  }

  bool Next(Record* out) {
    if (ready_.empty()) return false;
    *out = std::move(ready_.front());
    ready_.pop_front();
    return true;
  }

  void Want(const std::string& key) { wanted_.insert(key); }
  std::uint64_t records() const { return count_; }
  std::uint64_t ready() const { return ready_.size(); }
  bool gzip() const { return input_ != Input::kPlain && input_ != Input::kDetect; }

 private:
  // ---- gzip layer ---------------------------------------------------------

  enum class Input { kDetect, kPlain, kMember, kBetween, kSkip };

  void FeedSlice(const char* data, std::size_t size) {
    if (input_ == Input::kDetect) {
      lead_.append(data, size);
      if (lead_.size() < 2) return;
      bool gzip = static_cast<unsigned char>(lead_[0]) == 0x1f &&
                  static_cast<unsigned char>(lead_[1]) == 0x8b;
      input_ = gzip ? Input::kBetween : Input::kPlain;
      std::string lead;
      lead.swap(lead_);
      FeedSlice(lead.data(), lead.size());
      return;
    }
    if (input_ == Input::kPlain) {
      Consume(data, size);
      return;
    }
    // Where data[0] is in the input; the bytes worked on always end where
    // the input so far ends.
    std::uint64_t at = fed_;
    fed_ += size;
    // Bytes of a possible member start kept from the last slice.
    if (!carry_.empty()) {
      std::string joined;
      at -= carry_.size();
      joined.swap(carry_);
      joined.append(data, size);
      Scan(joined.data(), joined.size(), at);
      return;
    }
    Scan(data, size, at);
  }

  // The gzip layer over bytes that start `at` in the input.
  void Scan(const char* data, std::size_t size, std::uint64_t at) {
    std::string work;
    std::size_t i = 0;
    while (i < size) {
      switch (input_) {
        case Input::kBetween: {
          // Zero bytes that pad the end of some files are not a member.
          while (i < size && data[i] == '\0') ++i;
          if (i == size) return;
          if (size - i < 2) {
            carry_.assign(data + i, size - i);
            return;
          }
          if (static_cast<unsigned char>(data[i]) == 0x1f &&
              static_cast<unsigned char>(data[i + 1]) == 0x8b) {
            StartMember(at + i, false);
          } else {
            Damaged();
            input_ = Input::kSkip;
          }
          break;
        }
        case Input::kSkip: {
          // The next member header: 1f 8b 08.
          std::size_t k = i;
          for (; k + 2 < size; ++k) {
            if (static_cast<unsigned char>(data[k]) == 0x1f &&
                static_cast<unsigned char>(data[k + 1]) == 0x8b && data[k + 2] == 8) {
              break;
            }
          }
          if (k + 2 >= size) {
            std::size_t keep = std::min<std::size_t>(2, size - i);
            carry_.assign(data + size - keep, keep);
            return;
          }
          i = k;
          // Found by searching: taken for a member once it shows a record.
          StartMember(at + i, true);
          break;
        }
        case Input::kMember: {
          std::size_t from = i;
          i += Inflate(data + i, size - i, at + i);
          if (again_) {
            again_ = false;
            input_ = Input::kSkip;
            if (!CanSearchAgain()) {
              // The search goes on from where the data went wrong, however
              // the input was sliced; only a member that took no byte is
              // stepped over.
              if (member_in_ == 0) i = from + 1;
              break;
            }
            // The search goes on from the byte after the member's start,
            // through the bytes it took.
            std::string next = raw_.substr(1);
            next.append(data + i, size - i);
            at = member_at_ + 1;
            raw_.clear();
            work.swap(next);
            data = work.data();
            size = work.size();
            i = 0;
          }
          break;
        }
        case Input::kDetect:
        case Input::kPlain:
          return;
      }
    }
  }

  void StartMember(std::uint64_t at, bool trial) {
    if (!z_open_) {
      int rc = inflateInit2(&z_, 16 + 15);
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      z_open_ = rc == Z_OK;
      if (!z_open_) throw std::bad_alloc();
    } else {
      inflateReset(&z_);
    }
    member_in_ = 0;
    member_at_ = at;
    raw_.clear();
    raw_whole_ = true;
    trial_ = trial;
    trial_out_.clear();
    input_ = Input::kMember;
  }

  // Whether the member's bytes can be searched again from its second byte:
  // all kept, and no more read again than read once (and max_replay more),
  // so that hostile runs of false starts cost a bounded multiple of the
  // input.
  bool CanSearchAgain() {
    if (raw_.empty() || !raw_whole_) return false;
    if (searched_ + raw_.size() > reached_ + options_.max_replay) return false;
    searched_ += raw_.size();
    return true;
  }

  // Inflates from data; returns the bytes used.
  std::size_t Inflate(const char* data, std::size_t size, std::uint64_t data_at) {
    // A member found by searching shows within kTrialBytes whether it
    // starts a record, however the input comes in. It is given one byte at
    // a time until it shows: given more, zlib takes in bytes well past the
    // ones that decided, and the bytes it took are what a search again
    // costs, so the budget for searching again (and with it which records
    // are found) would depend on how the input was sliced.
    if (trial_) size = std::min<std::size_t>(size, 1);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    std::size_t kept = 0;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(window_);
      z_.avail_out = sizeof window_;
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      std::size_t made = sizeof window_ - z_.avail_out;
      std::size_t used = size - z_.avail_in;
      member_in_ += used - kept;
      reached_ = std::max(reached_, data_at + used);
      if (raw_whole_ && raw_.size() + (used - kept) <= kMemberBytes) {
        raw_.append(data + kept, used - kept);
      } else {
        raw_whole_ = false;
        raw_.clear();
      }
      kept = used;
      if (made > 0) {
        if (!trial_) {
          Consume(window_, made);
        } else if (!Try(window_, made)) {
          // A gzip header inside other data (a stored body, say): no
          // member, and nothing is told.
          again_ = true;
          return used;
        }
      }
      if (rc == Z_STREAM_END) {
        if (trial_) Confirm();
        // The member's checksum and length held: its records are sound,
        // and so is every byte up to here.
        sound_ = base_ + buf_.size();
        bounds_.push_back(sound_);
        Release();
        input_ = Input::kBetween;
        return used;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // Damaged data or a failed checksum: the member's records are
        // marked and the next member is looked for after its start (a
        // damaged member may run on over the start of the next one), or,
        // when its bytes were too many to keep, after the place where it
        // went wrong. A member found by searching that fails before it
        // showed a record was none, and nothing is told.
        if (!trial_) Damaged();
        again_ = true;
        return used;
      }
      if (trial_ && raw_.size() == kTrialBytes) {
        // Too long in showing a record.
        again_ = true;
        return used;
      }
      if (z_.avail_in == 0 && z_.avail_out != 0) return used;
      if (rc == Z_BUF_ERROR) return used;
    }
  }

  // The first bytes of a member found by searching: false once they show
  // it starts no record; held back until they show.
  bool Try(const char* data, std::size_t size) {
    trial_out_.append(data, size);
    int start = RecordStart(trial_out_, 0, nullptr);
    if (start == 0) return false;
    if (start > 0) Confirm();
    return true;
  }

  void Confirm() {
    trial_ = false;
    std::string out;
    out.swap(trial_out_);
    if (!out.empty()) Consume(out.data(), out.size());
  }

  // ---- record layer -------------------------------------------------------

  enum class State { kBetween, kHeader, kBlock, kSeparator, kResync };

  void Consume(const char* data, std::size_t size) {
    buf_.append(data, size);
    Run();
    Compact();
  }

  // Where reading is in the input, counting each byte once however often
  // it is looked at: fresh bytes are those not yet passed by pos_.
  std::uint64_t Reached() const {
    return fresh_done_ + (pos_ > fresh_start_ ? pos_ - fresh_start_ : 0);
  }

  void Compact() {
    // The byte before pos_ stays: it tells whether pos_ starts a line.
    std::size_t drop = pos_ > 0 ? pos_ - 1 : 0;
    if (state_ == State::kHeader) drop = std::min(drop, header_start_);
    if (drop == 0) return;
    if (drop < buf_.size() / 2 && drop < kSlice) return;
    if (drop > fresh_start_) {
      fresh_done_ += drop - fresh_start_;
      fresh_start_ = 0;
    } else {
      fresh_start_ -= drop;
    }
    buf_.erase(0, drop);
    base_ += drop;
    pos_ -= drop;
    if (state_ == State::kHeader) {
      header_start_ -= drop;
      field_at_ = field_at_ > drop ? field_at_ - drop : 0;
    }
    // A member end inside a block kept for a second look may be needed
    // again when the block is read again.
    if (!replay_on_) {
      while (!bounds_.empty() && bounds_.front() < base_) bounds_.pop_front();
      while (!ends_.empty() && ends_.front() + 4 < base_) ends_.pop_front();
    }
    scan_ = scan_ > drop ? scan_ - drop : 0;
    exact_ = exact_ >= drop ? exact_ - drop : std::string::npos;
  }

  void Run() {
    for (;;) {
      switch (state_) {
        case State::kBetween: {
          while (pos_ < buf_.size() && (buf_[pos_] == '\r' || buf_[pos_] == '\n')) ++pos_;
          if (pos_ == buf_.size()) return;
          header_start_ = pos_;
          scan_ = pos_;
          candidate_ = false;
          state_ = State::kHeader;
          break;
        }
        case State::kHeader:
          if (!Header()) return;
          break;
        case State::kBlock:
          if (!Block()) return;
          break;
        case State::kSeparator:
          if (!Separator()) return;
          break;
        case State::kResync:
          if (!Resync()) return;
          break;
      }
    }
  }

  // False when more input is needed.
  bool Header() {
    if (candidate_) {
      int fields = Fields();
      if (fields == 0) {
        // Not a header after all (text in a block that reads like a
        // version line): the search goes on past it, and no record is
        // counted.
        StartResync(header_start_ + 1, std::string::npos);
        return true;
      }
      if (fields < 0) return false;
    }
    std::size_t from = std::max(scan_, header_start_);
    std::size_t end = buf_.find("\r\n\r\n", from);
    if (end == std::string::npos) {
      scan_ = buf_.size() >= 3 ? std::max(buf_.size() - 3, header_start_) : header_start_;
      // An end within max_header would have been seen whole by now.
      if (buf_.size() - header_start_ >= options_.max_header + 4) {
        Record bad;
        bad.problem = Problem::kBadHeader;
        Emit(std::move(bad), base_ + buf_.size());
        StartResync(header_start_ + 1, std::string::npos);
        return true;
      }
      return false;
    }
    std::string_view header(buf_.data() + header_start_, end - header_start_);
    std::size_t eol = header.find("\r\n");
    if (!IsVersion(Trim(header.substr(0, eol))) || header.size() > options_.max_header) {
      Record bad;
      bad.problem = Problem::kBadHeader;
      Emit(std::move(bad), base_ + end + 4);
      StartResync(header_start_ + 1, std::string::npos);
      return true;
    }
    rec_ = Record();
    rec_.number = ++count_;
    bool has_length = false, length_ok = false;
    std::uint64_t length = 0;
    std::string_view content_type;
    std::size_t p = eol == std::string_view::npos ? header.size() : eol + 2;
    while (p < header.size()) {
      std::size_t e = header.find("\r\n", p);
      if (e == std::string_view::npos) e = header.size();
      std::string_view line = header.substr(p, e - p);
      p = e + 2;
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = Trim(line.substr(0, colon));
      std::string_view value = Trim(line.substr(colon + 1));
      if (IEquals(name, "WARC-Type")) {
        rec_.type_text = Safe(value);
        rec_.type = IEquals(value, "response") ? RecordType::kResponse
                    : IEquals(value, "request") ? RecordType::kRequest
                                                : RecordType::kOther;
      } else if (IEquals(name, "WARC-Target-URI")) {
        rec_.target = NormalizeUrl(value);
      } else if (IEquals(name, "WARC-Date")) {
        rec_.date = ParseDate(value);
      } else if (IEquals(name, "WARC-Truncated")) {
        rec_.truncated = Safe(value);
        if (rec_.truncated.empty()) rec_.truncated = "unspecified";
      } else if (IEquals(name, "Content-Type")) {
        content_type = value;
      } else if (IEquals(name, "Content-Length")) {
        has_length = true;
        length_ok = !value.empty() && value.size() <= 18;
        length = 0;
        for (char c : value) {
          if (c < '0' || c > '9') {
            length_ok = false;
            break;
          }
          length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
      }
    }
    rec_.robots = IsRobotsKey(rec_.target);
    std::size_t block_at = end + 4;
    block_start_ = base_ + block_at;
    if (!has_length || !length_ok) {
      rec_.problem = Problem::kBadLength;
      EmitCurrent(base_ + block_at);
      StartResync(block_at, std::string::npos);
      return true;
    }
    http_active_ = false;
    if (rec_.type == RecordType::kResponse) {
      bool http = content_type.empty();
      for (std::size_t k = 0; !http && k + 16 <= content_type.size(); ++k) {
        http = IEquals(content_type.substr(k, 16), "application/http");
      }
      if (http) {
        http_active_ = true;
        bool keep = rec_.robots || wanted_.count(rec_.target) > 0;
        http_.Start(keep, options_.max_body, options_.max_http_header);
      } else {
        // A response that is not an HTTP message (DNS, FTP, ...) is none
        // of a robots.txt reader's business.
        rec_.type = RecordType::kOther;
      }
    }
    pos_ = block_at;
    left_ = length;
    replay_.clear();
    replay_on_ = false;
    replay_full_ = false;
    match_ = 1;  // the block starts a line
    state_ = State::kBlock;
    return true;
  }

  // Whether a line found by searching reads as the start of a header: the
  // version line ends with CR LF and each line after it is a field
  // ("Name: value", or a continuation), up to the header end. 1 when it
  // does (or when max_header passes without a sign, the header's own
  // checks then deciding), 0 when a line shows it does not, -1 when more
  // input is needed. The lines are looked at once each: a version line is
  // no field, so the look never passes the next place the search would
  // try.
  int Fields() {
    std::size_t limit = header_start_ + static_cast<std::size_t>(std::min<std::uint64_t>(
                                            options_.max_header + 4, buf_.max_size() / 2));
    if (field_at_ < header_start_ + 10) {
      if (buf_.size() < header_start_ + 10) return -1;
      if (buf_[header_start_ + 8] != '\r' || buf_[header_start_ + 9] != '\n') return 0;
      field_at_ = header_start_ + 10;
    }
    for (;;) {
      std::size_t e = buf_.find("\r\n", field_at_);
      if (e == std::string::npos || e + 2 > limit) return buf_.size() >= limit ? 1 : -1;
      std::string_view line(buf_.data() + field_at_, e - field_at_);
      if (line.empty()) return 1;
      if (line[0] != ' ' && line[0] != '\t') {
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return 0;
        for (std::size_t k = 0; k < colon; ++k) {
          unsigned char c = static_cast<unsigned char>(line[k]);
          if (c <= 0x20 || c >= 0x7f) return 0;
        }
      }
      field_at_ = e + 2;
    }
  }

  int RecordAt(std::size_t i, std::size_t* version = nullptr) const {
    return RecordStart(buf_, i, version);
  }

  bool Block() {
    std::size_t have = buf_.size() - pos_;
    if (have == 0 && left_ > 0) return false;
    std::size_t take = have < left_ ? have : static_cast<std::size_t>(left_);
    // A gzip member that ends inside the block, followed by a member that
    // starts a record, proves the length wrong: a record's bytes are
    // written as one member, and the next member starts the next record.
    // (Any other member start inside a block, as in a file cut into
    // members at arbitrary places, is passed over.)
    while (!bounds_.empty() && bounds_.front() < block_start_) bounds_.pop_front();
    std::uint64_t here = base_ + pos_;
    if (!bounds_.empty() && bounds_.front() < here + left_) {
      std::uint64_t bound = bounds_.front();
      if (bound == here) {
        // The version line must start inside the block: line ends that
        // close a body, then the next record where the length says, are
        // no sign.
        std::size_t version;
        int next = RecordAt(pos_, &version);
        if (next < 0) return false;
        if (next == 0 || version == std::string::npos || version - pos_ >= left_) {
          bounds_.pop_front();
          return true;
        }
        rec_.problem = Problem::kBadLength;
        EmitCurrent();
        Replay();
        return true;
      }
      take = std::min<std::size_t>(take, static_cast<std::size_t>(bound - here));
    }
    const char* p = buf_.data() + pos_;
    if (http_active_) http_.Feed(p, take);
    Watch(p, take, here);
    pos_ += take;
    left_ -= take;
    // Stopped at a member end with more input at hand: go on from there.
    if (left_ > 0) return pos_ < buf_.size();
    state_ = State::kSeparator;
    return true;
  }

  // Keeps the block from the first line that looks like a record start
  // ("\nWARC/1.") or the first place where a bad record was to end
  // (a record may start there), so that records swallowed by an overlong
  // length can be read again. `at` is where p[0] is in the input.
  void Watch(const char* p, std::size_t n, std::uint64_t at) {
    static const char kPattern[] = "\nWARC/1.";
    constexpr int kLength = 8;
    // Once a block is too long to keep, it is not looked at again (however
    // its bytes come in).
    if (replay_full_) return;
    std::size_t i = 0;
    if (!replay_on_) {
      std::size_t stop = n;
      for (std::uint64_t end : ends_) {
        if (end >= at && end >= block_start_ && end - at < stop) {
          stop = static_cast<std::size_t>(end - at);
        }
      }
      for (; i < stop; ++i) {
        if (match_ == 0) {
          // Outside a match only a line end can start one.
          const void* line_end = std::memchr(p + i, '\n', stop - i);
          if (line_end == nullptr) {
            i = stop;
            break;
          }
          i = static_cast<std::size_t>(static_cast<const char*>(line_end) - p);
        }
        char c = p[i];
        if (c == kPattern[match_]) {
          ++match_;
        } else {
          match_ = c == '\n' ? 1 : 0;
        }
        if (match_ == kLength) {
          replay_on_ = true;
          replay_.assign(kPattern + 1, kLength - 1);
          ++i;
          break;
        }
      }
      if (!replay_on_ && stop < n) {
        // Kept from there, or from the start of a version line that may
        // be running there.
        replay_on_ = true;
        replay_.assign("WARC/1.", match_ > 1 ? static_cast<std::size_t>(match_ - 1) : 0);
        i = stop;
      }
    }
    if (replay_on_ && i < n) {
      std::size_t room = options_.max_replay > replay_.size()
                             ? static_cast<std::size_t>(options_.max_replay - replay_.size())
                             : 0;
      if (n - i > room) {
        // Too far to go back to: the records in it are given up.
        replay_on_ = false;
        replay_full_ = true;
        replay_.clear();
        replay_.shrink_to_fit();
        match_ = 0;
        return;
      }
      replay_.append(p + i, n - i);
    }
  }

  bool Separator() {
    std::size_t have = buf_.size() - pos_;
    static const char kEnd[] = "\r\n\r\n";
    std::size_t check = std::min<std::size_t>(have, 4);
    if (std::memcmp(buf_.data() + pos_, kEnd, check) != 0) {
      // The length does not end the record: it is bad, and the records it
      // swallowed (or that follow a short one) are looked for again from
      // the block on.
      rec_.problem = Problem::kBadLength;
      EmitCurrent();
      Replay();
      return true;
    }
    if (have < 4) return false;
    if (replay_on_) {
      // The block holds what looks like a record start, and the length
      // ends on a record end: the length is taken when a record (or the
      // end of the input) follows, and proven wrong when something else
      // does, as when it ends on a header end inside a later record.
      int next = RecordAt(pos_ + 4);
      if (next < 0) return false;
      if (next == 0 || Swallows()) {
        rec_.problem = Problem::kBadLength;
        EmitCurrent();
        Replay();
        return true;
      }
    }
    pos_ += 4;
    if (http_active_) http_.Finish();
    EmitCurrent();
    state_ = State::kBetween;
    return true;
  }

  // Whether a record found by searching (inside a bad record's block)
  // holds a line that starts a record in its own block: its length is then
  // taken for wrong too, as a record's text in a body more likely made it
  // than a record that holds another; the search goes on inside it.
  bool Swallows() const {
    if (!candidate_ || !replay_on_) return false;
    for (std::size_t k = replay_.find("WARC/1."); k != std::string::npos;
         k = replay_.find("WARC/1.", k + 1)) {
      if ((k == 0 || replay_[k - 1] == '\n') && RecordStart(replay_, k, nullptr) == 1) return true;
    }
    return false;
  }

  // Looks for the next record from the kept part of a bad block on (or
  // from here when none was kept).
  void Replay() {
    // A record may start where this one was to end, whatever the byte
    // before it.
    ends_.push_back(base_ + pos_);
    if (ends_.size() > kEnds) ends_.pop_front();
    if (!replay_on_ && !replay_full_ && match_ > 1) {
      // The block ends inside what may be a version line: its first bytes
      // are read again with what follows.
      replay_.assign("WARC/1.", static_cast<std::size_t>(match_ - 1));
      replay_on_ = true;
    }
    // Bytes are read again at most as many as were read once (and
    // max_replay more): hostile nesting of bad lengths cannot make the work
    // grow faster than the input.
    if (replay_on_ && replayed_ + replay_.size() <= Reached() + options_.max_replay) {
      replayed_ += replay_.size();
      // Bytes after pos_ that were read before (a replay inside a replay)
      // stay not fresh.
      std::size_t ahead = fresh_start_ > pos_ ? fresh_start_ - pos_ : 0;
      fresh_done_ = Reached();
      fresh_start_ = replay_.size() + ahead;
      // The kept bytes are the ones just before pos_: places in the input
      // keep their numbers.
      base_ = base_ + pos_ - replay_.size();
      std::string rest = std::move(replay_);
      rest.append(buf_, pos_, std::string::npos);
      buf_.swap(rest);
      pos_ = 0;
      scan_ = 0;
      StartResync(0, 0);
    } else {
      StartResync(pos_, std::string::npos);
    }
    replay_.clear();
    replay_on_ = false;
  }


  void StartResync(std::size_t from, std::size_t exact) {
    pos_ = std::min(from, buf_.size());
    exact_ = exact;
    state_ = State::kResync;
  }

  // Moves to the next line that starts a record: "WARC/1.0" or "WARC/1.1"
  // and a line end, at the start of a line (or at `exact_`, where a new
  // member or kept block starts).
  bool Resync() {
    for (std::size_t k = pos_;; ++k) {
      k = buf_.find("WARC/1.", k);
      if (k == std::string::npos || k + 8 >= buf_.size()) {
        // Keep the last bytes: the line may straddle two pieces of input.
        std::size_t keep = buf_.size() > 9 ? buf_.size() - 9 : 0;
        pos_ = std::max(pos_, keep);
        if (exact_ != std::string::npos && exact_ < pos_) exact_ = std::string::npos;
        return false;
      }
      bool line_start = k == exact_ || (k > 0 && buf_[k - 1] == '\n') || Anchored(k);
      if (line_start && (buf_[k + 7] == '0' || buf_[k + 7] == '1') &&
          (buf_[k + 8] == '\r' || buf_[k + 8] == '\n')) {
        pos_ = k;
        exact_ = std::string::npos;
        header_start_ = k;
        field_at_ = 0;
        candidate_ = true;
        // No header end lies between the last header start and scan_, so
        // none lies between this later start and scan_ either: every byte
        // is looked at once.
        scan_ = std::max(scan_, k);
        state_ = State::kHeader;
        return true;
      }
    }
  }

  // Whether buf_[k] is a place where a record may start without a line
  // end before it: where the record before it was to end (or up to its
  // four closing bytes later), or at a member start after line ends.
  bool Anchored(std::size_t k) const {
    std::uint64_t at = base_ + k;
    for (std::uint64_t end : ends_) {
      if (at >= end && at - end <= 4) return true;
    }
    for (std::uint64_t bound : bounds_) {
      if (bound > at) break;
      if (bound < base_ || at - bound > kBlankRun) continue;
      std::size_t i = static_cast<std::size_t>(bound - base_);
      while (i < k && (buf_[i] == '\r' || buf_[i] == '\n')) ++i;
      if (i == k) return true;
    }
    return false;
  }

  // The input is over.
  void EndRecords() {
    for (int guard = 0; guard < 1000000; ++guard) {
      switch (state_) {
        case State::kBetween:
        case State::kResync:
          return;
        case State::kHeader: {
          std::string_view rest(buf_.data() + header_start_, buf_.size() - header_start_);
          if (Trim(rest).empty()) return;
          Record bad;
          std::size_t eol = rest.find_first_of("\r\n");
          bool version = eol != std::string_view::npos && IsVersion(rest.substr(0, eol));
          bad.problem = version ? Problem::kTruncatedFile : Problem::kBadHeader;
          Emit(std::move(bad));
          if (version) return;
          StartResync(header_start_ + 1, std::string::npos);
          Run();
          continue;
        }
        case State::kBlock:
          if (replay_on_) {
            rec_.problem = Problem::kBadLength;
            EmitCurrent();
            Replay();
            Run();
            continue;
          }
          rec_.problem = Problem::kTruncatedFile;
          EmitCurrent();
          state_ = State::kBetween;
          return;
        case State::kSeparator: {
          if (Swallows()) {
            rec_.problem = Problem::kBadLength;
            EmitCurrent();
            Replay();
            Run();
            continue;
          }
          // A last record without its closing line ends, or with only part
          // of them, is whole.
          if (http_active_) http_.Finish();
          EmitCurrent();
          state_ = State::kBetween;
          return;
        }
      }
    }
  }

  // The record being read, with what its block gave.
  // `end` is where the record's bytes end (the read position when not
  // given): it decides whether a checksum is still to come for them.
  void EmitCurrent(std::uint64_t end = kNowhere) {
    if (http_active_) {
      if (rec_.problem == Problem::kNone) {
        rec_.problem = http_.problem();
        rec_.http_status = http_.status();
        rec_.body_problem = http_.body_problem();
        rec_.body_problem_text = http_.body_problem_text();
        if (http_.has_body() && rec_.problem == Problem::kNone) {
          rec_.has_body = true;
          rec_.body_cut = http_.body_cut();
          rec_.body.swap(http_.body());
        }
        if (rec_.http_status >= 300 && rec_.http_status <= 399 && rec_.problem == Problem::kNone) {
          if (!http_.has_location()) {
            rec_.redirect_issue = RedirectIssue::kNoLocation;
          } else {
            rec_.redirect = ResolveUrl(rec_.target, http_.location(), &rec_.redirect_issue);
            // The target's body will be wanted when its capture comes.
            if (!rec_.redirect.empty() && !IsRobotsKey(rec_.redirect)) wanted_.insert(rec_.redirect);
          }
        }
      }
      http_active_ = false;
    }
    Emit(std::move(rec_), end);
    rec_ = Record();
  }

  void Emit(Record&& r, std::uint64_t end = kNowhere) {
    if (end == kNowhere) end = base_ + pos_;
    // A run of unreadable headers (junk, or version lines that never end
    // their header) is one problem, not one per line.
    bool bad_header = r.number == 0 && r.problem == Problem::kBadHeader;
    if (bad_header && after_bad_header_) return;
    after_bad_header_ = bad_header;
    if (r.number == 0) r.number = ++count_;
    if (r.type == RecordType::kOther && r.problem == Problem::kNone) return;
    if (r.type == RecordType::kRequest && r.problem == Problem::kNone && !r.robots) return;
    if (gzip() && end <= sound_) {
      // Read again from members that have passed their checksum (after a
      // length proven wrong), or ended by one: nothing later can mark it.
      Release();
      ready_.push_back(std::move(r));
    } else if (gzip()) {
      held_bytes_ += Footprint(r);
      held_.push_back(std::move(r));
      // A file that is one gzip stream cannot hold everything until its
      // end: past max_held, the oldest records go unchecked.
      while (held_bytes_ > options_.max_held && !held_.empty()) {
        held_bytes_ -= Footprint(held_.front());
        ready_.push_back(std::move(held_.front()));
        held_.pop_front();
      }
    } else {
      ready_.push_back(std::move(r));
    }
  }

  void Release() {
    while (!held_.empty()) {
      ready_.push_back(std::move(held_.front()));
      held_.pop_front();
    }
    held_bytes_ = 0;
  }

  // The current member is damaged: its records are marked, the record in
  // progress ends with the damage, and reading goes on at the next member.
  void Damaged() {
    bool marked = !held_.empty();
    for (Record& r : held_) MarkBroken(r);
    Release();
    bool in_record = state_ == State::kBlock || state_ == State::kSeparator ||
                     (state_ == State::kHeader && !Trim(std::string_view(buf_).substr(header_start_)).empty());
    std::uint64_t here = base_ + pos_;
    bool waiting = state_ == State::kBlock && !bounds_.empty() && bounds_.front() == here &&
                   here >= block_start_ && left_ > 0;
    bool ended = state_ == State::kSeparator && buf_.size() - pos_ >= 4 &&
                 std::memcmp(buf_.data() + pos_, "\r\n\r\n", 4) == 0 && here + 4 <= sound_;
    if (waiting) {
      // The record's member ended before its length did, and the member
      // after it broke before showing whether it starts a record: the
      // length is taken as wrong (a record is one member), and the broken
      // member is a record of its own.
      rec_.problem = Problem::kBadLength;
      EmitCurrent();
      Record bad;
      bad.problem = Problem::kBrokenGzip;
      Emit(std::move(bad));
    } else if (ended) {
      // A whole record, with its end where its length says, from sound
      // members; what follows it is broken.
      pos_ += 4;
      if (http_active_) http_.Finish();
      EmitCurrent();
      Record bad;
      bad.problem = Problem::kBrokenGzip;
      Emit(std::move(bad));
    } else if (state_ == State::kBlock || state_ == State::kSeparator) {
      http_active_ = false;
      MarkBroken(rec_);
      Emit(std::move(rec_));
      rec_ = Record();
    } else if (in_record || !marked) {
      Record bad;
      bad.problem = Problem::kBrokenGzip;
      Emit(std::move(bad));
    }
    Release();
    fresh_done_ += buf_.size() > fresh_start_ ? buf_.size() - fresh_start_ : 0;
    fresh_start_ = 0;
    base_ += buf_.size();
    bounds_.clear();
    buf_.clear();
    pos_ = 0;
    scan_ = 0;
    replay_.clear();
    replay_on_ = false;
    StartResync(0, 0);
  }

  static void MarkBroken(Record& r) {
    r.problem = Problem::kBrokenGzip;
    r.has_body = false;
    r.body_cut = false;
    r.body.clear();
    r.body.shrink_to_fit();
    r.http_status = -1;
    r.redirect.clear();
    r.redirect_issue = RedirectIssue::kNone;
    r.body_problem = Problem::kNone;
    r.body_problem_text.clear();
  }

  Options options_;
  bool finished_ = false;
  Input input_ = Input::kDetect;
  std::string lead_;
  std::string carry_;
  z_stream z_;
  bool z_open_ = false;
  std::uint64_t member_in_ = 0;
  std::uint64_t member_at_ = 0;  // where the member started in the input
  std::uint64_t fed_ = 0;        // bytes of input given
  std::uint64_t reached_ = 0;    // the furthest byte of input taken
  std::uint64_t searched_ = 0;   // bytes of members searched again
  std::string raw_;              // the member's bytes, while few enough
  bool raw_whole_ = true;
  bool trial_ = false;           // found by searching, no record seen yet
  std::string trial_out_;        // what it gave until then
  bool again_ = false;           // search again from after its start
  char window_[kSlice];

  State state_ = State::kBetween;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t header_start_ = 0;
  std::size_t scan_ = 0;
  std::size_t exact_ = std::string::npos;
  std::uint64_t left_ = 0;
  Record rec_;
  HttpBlock http_;
  bool http_active_ = false;
  std::string replay_;
  bool replay_on_ = false;
  bool replay_full_ = false;
  int match_ = 0;
  std::uint64_t replayed_ = 0;
  std::size_t fresh_start_ = 0;
  std::uint64_t fresh_done_ = 0;
  bool after_bad_header_ = false;
  // Places in the input, counted in bytes of records from its start (bytes
  // read again after a bad length keep their places): buf_[0] is at base_.
  std::uint64_t base_ = 0;
  std::uint64_t block_start_ = 0;           // the current record's block
  std::uint64_t sound_ = 0;                 // bytes before it passed a checksum
  std::deque<std::uint64_t> bounds_;        // where gzip members ended
  std::deque<std::uint64_t> ends_;          // where the last bad records were to end
  bool candidate_ = false;                  // the header was found by searching
  std::size_t field_at_ = 0;                // the next line of it to look at

  std::uint64_t count_ = 0;
  std::deque<Record> held_;
  std::uint64_t held_bytes_ = 0;
  std::deque<Record> ready_;
  std::unordered_set<std::string> wanted_;
};

}  // namespace detail

Reader::Reader(const Options& options) : machine_(new detail::Machine(options)) {}
Reader::~Reader() = default;
void Reader::Feed(const char* data, std::size_t size) { machine_->Feed(data, size); }
void Reader::Finish() { machine_->Finish(); }
bool Reader::Next(Record* out) { return machine_->Next(out); }
void Reader::Want(const std::string& key) { machine_->Want(key); }
std::uint64_t Reader::records() const { return machine_->records(); }
std::uint64_t Reader::ready() const { return machine_->ready(); }
bool Reader::gzip() const { return machine_->gzip(); }

}  // namespace rulewardwarc
