// What the fuzz targets (*_fuzz.cc, built with KANATUNE_FUZZ) share.
//
// A target's seeds are made by the target itself from the project's own
// material: run with KANATUNE_WRITE_SEEDS=DIR in the environment, it writes
// them into DIR and ends instead of fuzzing (scripts/fuzz --seeds does this
// for every target, into fuzzdata/NAME/ beside it).
#ifndef KANATUNE_TESTING_FUZZ_SUPPORT_H_
#define KANATUNE_TESTING_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Called from LLVMFuzzerInitialize with the target's seeds.
void write_seeds_when_asked(const std::vector<std::string>& seeds);

// A property that every input must keep is broken: reports it and aborts,
// which the fuzzer keeps as a finding.
[[noreturn]] void fuzz_finding(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : fuzz_finding(#condition, __FILE__, __LINE__))

// A directory of the target's own for the files it works on, in memory
// where the host has such a place; removed at exit.
const std::string& fuzz_scratch_dir();

// The input as bytes, for targets that cut it into parts.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  size_t left() const { return size_ - pos_; }
  uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  std::string bytes(size_t count) {
    const size_t n = count < left() ? count : left();
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string rest() { return bytes(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

#endif  // KANATUNE_TESTING_FUZZ_SUPPORT_H_
