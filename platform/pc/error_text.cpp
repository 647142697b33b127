/*
 * Builds the journal's wording for an error number: the range picks the prefix, then a scan of a
 * small table adds a meaning.
 */
#include "platform/pc/error_text.h"

#include <string_view>

namespace platform {

namespace {

constexpr std::uint16_t kFirstRuntimeError = 100;

struct ErrorName {
  std::uint16_t code;
  std::string_view meaning;
};

constexpr ErrorName kErrorNames[] = {
    {1, "invalid function"},
    {2, "file not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "access denied"},
    {6, "invalid handle"},
    {8, "not enough memory"},
    {12, "invalid access code"},
    {15, "invalid drive"},
    {18, "no more files"},
    {29, "write fault"},
    {30, "read fault"},
    {32, "sharing violation"},
    {33, "lock violation"},
    {80, "file exists"},
    {100, "disk read error"},
    {101, "disk write error"},
    {102, "file not assigned"},
    {103, "file not open"},
    {104, "file not open for input"},
    {105, "file not open for output"},
    {106, "invalid numeric format"},
};

}  // namespace

std::string ErrorText(std::uint16_t code) {
  // 32 becomes "DOS error 32 (sharing violation)", while 103 is past the limit and becomes "I/O
  // error 103 (file not open)".
  std::string text = code < kFirstRuntimeError ? "DOS error " : "I/O error ";
  text += std::to_string(code);
  for (const ErrorName& name : kErrorNames) {
    if (name.code == code) return text + " (" + std::string(name.meaning) + ")";
  }
  // Codes missing from the table, such as 7, end up here as plain "DOS error 7".
  return text;
}

}  // namespace platform
