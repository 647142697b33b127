// One test machine per fuzzing process, in a directory of its own, on which
// the door's file readers run against the bytes the fuzzer gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "door/door.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline TempDir& FuzzDirectory() {
  static TempDir dir;
  return dir;
}

// Writes the file, runs `reader` as a program on a fresh machine, and gives
// its exit code.
inline int RunReader(const char* fileName, const std::uint8_t* data, std::size_t size, platform::ProgramEntry reader) {
  FuzzDirectory().Write(fileName, std::string_view(reinterpret_cast<const char*>(data), size));
  auto machine = platform::Machine::ForTest(FuzzDirectory().path());
  return platform::RunProgram(*machine, reader, {});
}

}  // namespace testing_support
