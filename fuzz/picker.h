// Picks which questions a fuzz target asks of one input. Seeded from the
// input's bytes, so an input always asks the same questions, and the fuzzer,
// by mutating, explores which ones get asked. Asking every question of every
// input made one input cost tens of whole-body evaluations.
#ifndef RULEWARD_FUZZ_PICKER_H
#define RULEWARD_FUZZ_PICKER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

class Picker {
 public:
  explicit Picker(std::string_view input) {
    for (unsigned char c : input) state_ = (state_ ^ c) * 0x100000001b3ULL;  // FNV-1a
  }

  // A number below n (0 when n is 0).
  std::size_t Next(std::size_t n) {
    // splitmix64
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return n == 0 ? 0 : static_cast<std::size_t>(z % n);
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

#endif
