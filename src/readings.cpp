// The readings' operation tables (see readings.h) and the routines that ask
// them.
#include "readings.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bing/bing.h"
#include "entry.h"
#include "r_strings.h"
#include "rep/rep.h"
#include "yandex/yandex.h"

namespace ruleward {
namespace {

// Routes each question about a robots.txt body to the engine of the reading it names, through a
// static table of function pointers. The entry points for body lines, rows and crawler names look
// the reading up with reading_ops, which stops on an unknown name, then call the operation found
// there. Two small adapters give the Yandex and Bing rows routines the table's common signature
// and choose between prepared bodies and raw bytes.
std::vector<std::string_view> AnyName() { return {}; }

// The Yandex and Bing readings compile nothing ahead for a question: their
// policies are the bodies a caller prepared (yandex_prepare_,
// bing_prepare_), one per body, when it brought any.
bool Brought(SEXP policies) { return TYPEOF(policies) == VECSXP && Rf_xlength(policies) > 0; }

// A NULL or empty `policies` takes the route that reads the bytes. That routine has no `policies`
// parameter, so this wrapper is what makes it fit RowsOp.
cpp11::r_vector<SEXP> YandexRows(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
                                 cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                                 SEXP detail, SEXP policies) {
  if (Brought(policies)) {
    return ruleward_yandex_prepared_rows_(std::move(bodies), std::move(body_index),
                                          std::move(agents), targets, detail, policies);
  }
  return ruleward_yandex_rows_(std::move(bodies), std::move(body_index), std::move(agents),
                               targets, detail);
}

cpp11::r_vector<SEXP> BingRows(cpp11::r_vector<SEXP> bodies, cpp11::r_vector<int> body_index,
                               cpp11::r_vector<cpp11::r_string> agents, SEXP targets,
                               SEXP detail, SEXP policies) {
  if (Brought(policies)) {
    return ruleward_bing_prepared_rows_(std::move(bodies), std::move(body_index),
                                        std::move(agents), targets, detail, policies);
  }
  return ruleward_bing_rows_(std::move(bodies), std::move(body_index), std::move(agents), targets,
                             detail);
}

// Entries are filled by position, in the field order of ReadingOps. The rep rows routine already
// takes `policies`, so it needs no adapter. The order here is also the order of names in the error
// message.
const ReadingOps kReadings[] = {
    {"rep", ruleward_rep_rows_, rulewardrep::SplitLines, AnyName, RepOneRow},
    {"yandex", YandexRows, rulewardyandex::SplitLines, rulewardyandex::SupportedCrawlers,
     YandexOneRow},
    {"bing", BingRows, rulewardbing::split_lines, rulewardbing::supported_products, BingOneRow},
};

// "\"rep\", \"yandex\" or \"bing\"".
std::string ReadingList() {
  std::string out;
  const std::size_t n = sizeof(kReadings) / sizeof(kReadings[0]);
  for (std::size_t i = 0; i < n; ++i) {
    // With three entries, i = 1 adds a comma and i = 2, the last, adds " or ".
    if (i > 0) out += i + 1 == n ? " or " : ", ";
    out += '"';
    out += kReadings[i].name;
    out += '"';
  }
  return out;
}

}  // namespace

// The match is exact, case included. The pointer leads into the static table, so callers must not
// free it.
const ReadingOps* find_reading(std::string_view reading) {
  for (const ReadingOps& ops : kReadings) {
    if (reading == ops.name) return &ops;
  }
  return nullptr;
}

const ReadingOps& reading_ops(const std::string& reading, const char* arg) {
  for (const ReadingOps& ops : kReadings) {
    if (reading == ops.name) return ops;
  }
  // This call does not return, so the function needs no value after the loop.
  cpp11::stop("`%s` must be %s.", arg, ReadingList().c_str());
}

}  // namespace ruleward

// The lines of a body as one reading cuts and numbers them (line n is
// element n), for showing the line that decided. NUL bytes, which no R
// string holds, are left out of the text.
cpp11::writable::strings ruleward_body_lines_(cpp11::r_vector<unsigned char> body,
                                             std::string reading) {
  const std::string_view bytes = ruleward::raw_bytes(body.data());
  // For "rep", an empty body still gives one empty line, and "a\r\nb" gives two lines, since a CR
  // LF pair is one break.
  const std::vector<std::string_view> lines = ruleward::reading_ops(reading).lines(bytes);
  cpp11::writable::strings out(static_cast<R_xlen_t>(lines.size()));
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Only a line that holds a NUL is copied: "a\0b" becomes "ab".
    if (line.find('\0') != std::string_view::npos) {
      text.clear();
      for (char c : line) {
        if (c != '\0') text.push_back(c);
      }
      // The view now points into `text`, which stays unchanged until a later line clears it, after
      // this string has been made.
      line = text;
    }
    // Stored at once, because a new CHARSXP has no protection until `out` holds it.
    SET_STRING_ELT(out.data(), static_cast<R_xlen_t>(i), ruleward::body_char(line));
  }
  return out;
}

cpp11::r_vector<SEXP> ruleward_reading_rows_(std::string reading, cpp11::r_vector<SEXP> bodies,
                                             cpp11::r_vector<int> body_index,
                                             cpp11::r_vector<cpp11::r_string> agents,
                                             SEXP targets, SEXP detail, SEXP policies) {
  return ruleward::reading_ops(reading).rows(std::move(bodies), std::move(body_index),
                                             std::move(agents), targets, detail, policies);
}

// For "rep" the result has length zero, which means that any name is accepted, not that none is.
cpp11::writable::strings ruleward_reading_crawlers_(std::string reading) {
  const std::vector<std::string_view> names = ruleward::reading_ops(reading).crawlers();
  cpp11::writable::strings out(static_cast<R_xlen_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SET_STRING_ELT(out.data(), static_cast<R_xlen_t>(i), ruleward::utf8_char(names[i]));
  }
  return out;
}
