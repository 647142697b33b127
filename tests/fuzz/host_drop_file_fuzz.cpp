// The host drop-file readers on any bytes, and the BWDOORS.DAT written from
// whatever they accept: no crash, and always twenty lines that nothing in a
// host's file can break or lengthen.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/bwdoors_writer.h"
#include "bridge/drop_file_lines.h"
#include "bridge/drop_file_readers.h"

namespace {

void CheckBwdoors(const bridge::CallerFacts& facts) {
  const std::string text = bridge::BwdoorsText(facts);
  int lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') std::abort();
      ++lines;
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      std::abort();
    }
  }
  if (lines != 20) std::abort();
  const std::size_t nameEnd = text.find("\r\n", 3);
  if (nameEnd - 3 > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bridge::DropFileLines lines("fuzz", std::string_view(reinterpret_cast<const char*>(data), size));
  using Reader = bool (*)(const bridge::DropFileLines&, bridge::HostDropFile&, std::string&);
  for (Reader read : {Reader{bridge::ReadDoor32Sys}, Reader{bridge::ReadDoorSys}, Reader{bridge::ReadDorinfoDef}}) {
    bridge::HostDropFile file;
    std::string error;
    if (read(lines, file, error)) {
      if (file.facts.comPort < 1 || file.facts.comPort > 4) std::abort();
      CheckBwdoors(file.facts);
    } else if (error.empty() || error.find('\n') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
