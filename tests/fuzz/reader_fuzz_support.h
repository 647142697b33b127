// One test machine per fuzzing process, in a directory of its own, on which
// the door's file readers run against the bytes the fuzzer gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "door/door.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/temp_dir.h"

namespace fuzzing {

inline testing_support::TempDir& Directory() {
  static testing_support::TempDir dir;
  return dir;
}

// Writes the file, runs `reader` as a program on a fresh machine, and gives
// its exit code.
inline int RunReader(const char* fileName, const std::uint8_t* data, std::size_t size, platform::ProgramEntry reader) {
  {
    std::ofstream out(Directory().File(fileName), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto machine = platform::Machine::ForTest(Directory().path());
  return platform::RunProgram(*machine, reader, {});
}

}  // namespace fuzzing
