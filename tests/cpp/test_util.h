// Helpers shared by the engine tests.
#ifndef RULEWARD_TEST_UTIL_H
#define RULEWARD_TEST_UTIL_H

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Holds a copy of the text in an allocation of exactly its size, so a read
// past the end of the view trips the address sanitizer.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& text)
      : size_(text.size()), data_(new char[text.empty() ? 1 : text.size()]) {
    if (!text.empty()) std::memcpy(data_.get(), text.data(), text.size());
  }
  std::string_view view() const { return std::string_view(data_.get(), size_); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

#endif
