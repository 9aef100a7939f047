// Seeds become user-facing diagnostics: a severity and a fixed message.
#include "detail.h"

namespace rulewardbing {
namespace detail {

// Holds the fixed message texts and turns a collected list of seeds into diagnostics. Each seed
// gives exactly one diagnostic, in the same order, through make_diagnostic. The parse pass behind
// parse_policy calls make_diagnostic itself for each problem it meets, so it needs no seed list.
constexpr std::string_view diagnostic_messages[16] = {
    "Unrecognized directive field name; the line is retained but not classified as a known "
    "directive.",
    "Directive line has no ':' field separator, so no field name and value could be split.",
    "Directive field name is empty before the ':' separator.",
    "Directive field name contains non-ASCII bytes.",
    "User-agent directive has an empty value.",
    "Access rule appears with no preceding User-agent line and is not attached to any group.",
    "Access rule has an empty path value.",
    "Access rule path value does not begin with '/'.",
    "Sitemap directive has an empty value.",
    "Crawl-delay directive has an empty value.",
    "Crawl-delay value is not a valid non-negative number.",
    "Crawl-delay value exceeds the representable numeric range.",
    "Body exceeds the maximum parsed byte length; parsing stopped at the limit.",
    "A line exceeds the maximum parsed line length; parsing stopped at the limit.",
    "The maximum number of parsed records was exceeded; parsing stopped at the limit.",
    "The maximum number of access rules was exceeded; parsing stopped at the limit.",
};
// The size is fixed at 16, so dropping a message would leave the last slot an empty view and stop
// the build here, while a seventeenth would not fit the array.
static_assert(!diagnostic_messages[15].empty(), "one message per code");

std::vector<Diagnostic> make_diagnostics(const std::vector<DiagnosticSeed>& seeds) {
  std::vector<Diagnostic> out;
  out.reserve(seeds.size());
  for (const DiagnosticSeed& s : seeds) out.push_back(make_diagnostic(s));
  return out;
}

}  // namespace detail
}  // namespace rulewardbing
