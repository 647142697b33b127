#include "platform/pc/dos.h"
#include "shfile/shfile.h"

namespace {

struct ShareModes {
  std::uint8_t dos3;
  std::uint8_t dos2;  // DOS 2 knows only the access bits
};

constexpr ShareModes kShareModes[] = {
    {0x20, 0x00},  // ReadOnlyDenyWrite
    {0x11, 0x01},  // WriteOnlyDenyAll
    {0x02, 0x02},  // ReadWriteCompat
    {0x40, 0x00},  // ReadOnlyDenyNone
    {0x41, 0x01},  // WriteOnlyDenyNone
    {0x42, 0x02},  // ReadWriteDenyNone
};

// Compatibility mode, read and write: what DOS itself opens with.
constexpr std::uint8_t kCompatibilityMode = 0x02;

}  // namespace

std::uint8_t OpenMode = kCompatibilityMode;
std::uint16_t LastDosError = 0;

void ClearSharedFileLayer() {
  OpenMode = kCompatibilityMode;
  LastDosError = 0;
}

void SetShareMode(std::uint8_t kind) {
  const std::uint8_t major = platform::dos::VersionMajor();
  if (kind == ReadWriteCompat) {
    OpenMode = kCompatibilityMode;
  } else if (kind < std::size(kShareModes)) {
    OpenMode = major >= 3 ? kShareModes[kind].dos3 : kShareModes[kind].dos2;
  }
}

void AssignShared(SharedFile& file, std::string_view path) {
  file.handle = kNoHandle;
  file.state = SharedState::Closed;
  const std::size_t n = std::min(path.size(), kSharedPathLimit);
  std::memcpy(file.path, path.data(), n);
  file.path[n] = '\0';
}
