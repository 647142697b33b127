// What a file given to the tool is: the commands take a question file or a
// text source by what it holds, not by its name.
#pragma once

#include <string>
#include <string_view>

namespace questions {

enum class FileKind {
  kSource,        // text: no zero byte, or fewer zero bytes than line ends (stray ones the parser names)
  kQuestionFile,  // laid out as question records, or named .DAT and holds a zero byte or nothing
  kUtf16Text,     // starts with a UTF-16 byte order mark, as some editors save text
  kBinary,        // holds zero bytes otherwise: a damaged question file, or no text at all
};

FileKind KindOf(const std::string& path, std::string_view data);

}  // namespace questions
