// The fuzz targets' assertion: a broken promise names itself on standard
// error and aborts, which libFuzzer reports as a fault with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : testing_support::FuzzCheckFailed(#condition, __FILE__, __LINE__))

namespace testing_support {

[[noreturn]] inline void FuzzCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace testing_support
