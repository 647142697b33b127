// ParseNumber on any text: it must not crash, and what it accepts must be the
// number a plain reading of the digits gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/host.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int32_t value = 0;
  if (!ParseNumber(text, value)) return 0;
  std::size_t i = text.find_first_not_of(' ');
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const bool hex = text[i] == '$';
  const std::string digits(text.substr(hex ? i + 1 : i));
  const long long magnitude = std::strtoll(digits.c_str(), nullptr, hex ? 16 : 10);
  const std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  const std::int32_t expected = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  FUZZ_CHECK(value == expected);
  return 0;
}
