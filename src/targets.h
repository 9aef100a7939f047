// The one rule for URL inputs, as the other binding files need it.
#ifndef RULEWARD_TARGETS_H
#define RULEWARD_TARGETS_H

#include <string_view>

namespace ruleward {

// Whether the rule has to guess about an input: it is neither a path (a
// leading "/") nor a URL with a scheme ("letters://"). Such inputs are read
// as host and path, with a warning.
bool UrlIsGuess(std::string_view url);

// Whether a crawler name is a product token (letters, digits, "-" and "_")
// or "*": names that are not get a warning, since no group can name them.
bool IsProductToken(std::string_view name);

}  // namespace ruleward

#endif
