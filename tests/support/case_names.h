// Names for the cases of parameterised tests, so that a test list shows the
// case a reader knows it by ("NoFileLocal", "16550A") instead of its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "platform/hw/uart.h"

namespace testing_support {

// A label as GoogleTest accepts a name (letters, digits and '_'): every word
// starts with a capital and the characters between words are dropped, an
// apostrophe within a word too; an underscore keeps two numbers apart.
// "no file, local" gives "NoFileLocal", "Shift-F1" "ShiftF1", "the PC's
// keys" "ThePCsKeys", "2400 8N1" "2400_8N1".
inline std::string CaseName(std::string_view label) {
  std::string name;
  bool wordStart = true;
  for (const char c : label) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\'') continue;
    if (!std::isalnum(u)) {
      wordStart = true;
      continue;
    }
    if (wordStart && std::isdigit(u) && !name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) {
      name.push_back('_');
    }
    name.push_back(wordStart ? static_cast<char>(std::toupper(u)) : c);
    wordStart = false;
  }
  return name;
}

// Names each case of a table by its `what` label.
struct NameByWhat {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseName(info.param.what);
  }
};

// Names each case by the UART kind it runs on: the parameter itself, or the
// case's `kind`.
struct NameByUartKind {
  std::string operator()(const ::testing::TestParamInfo<platform::UartKind>& info) const {
    return platform::UartKindName(info.param);
  }
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return platform::UartKindName(info.param.kind);
  }
};

}  // namespace testing_support
