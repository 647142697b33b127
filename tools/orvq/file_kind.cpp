#include "tools/orvq/file_kind.h"

#include <algorithm>
#include <cctype>

#include "tools/orvq/question_file.h"

namespace questions {
namespace {

bool HasDatName(const std::string& path) {
  const std::string ending = ".dat";
  if (path.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const char c = path[path.size() - ending.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) return false;
  }
  return true;
}

}  // namespace

FileKind KindOf(const std::string& path, std::string_view data) {
  if (data.empty()) return HasDatName(path) ? FileKind::kQuestionFile : FileKind::kSource;
  // A question file's first byte is a length of at most 60, never the start of a byte order mark.
  if (data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF") return FileKind::kUtf16Text;
  if (HasQuestionFileLayout(data)) return FileKind::kQuestionFile;
  // A question file's slots are padded with zero bytes and it has few line
  // ends, if any; a text with a zero byte slipped in has lines around it.
  const auto zeros = std::count(data.begin(), data.end(), '\0');
  if (zeros == 0 || zeros < std::count(data.begin(), data.end(), '\n')) return FileKind::kSource;
  return HasDatName(path) ? FileKind::kQuestionFile : FileKind::kBinary;
}

}  // namespace questions
