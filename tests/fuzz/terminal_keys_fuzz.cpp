// The terminal key decoder on anything a terminal (or a paste, or a stray
// report) may send, with pauses between the pieces: it gives at most one key
// per byte, settles what it holds back once its deadline passes, and passes
// text without escape sequences through as the keys it stands for.
//
// The first byte picks the rxvt/Linux-console reading of F11 and F12 (bit
// 0).  Then come pieces, each a pause byte (tens of milliseconds before the
// piece arrives), a length byte and that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/terminal_keys.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using platform::KeyDecoder;
using platform::MicroTime;
using platform::PcKey;

// The keys a fresh decoder must give for text that holds no ESC and no byte
// above 7Fh: DEL is Backspace, NUL is the extended Ctrl-@, the rest as it is.
std::vector<PcKey> PlainKeys(std::string_view text) {
  std::vector<PcKey> keys;
  for (char c : text) {
    const std::uint8_t b = static_cast<std::uint8_t>(c);
    if (b == 0x7F) {
      keys.push_back(PcKey{false, 8});
    } else if (b == 0) {
      keys.push_back(PcKey{true, 3});
    } else {
      keys.push_back(PcKey{false, b});
    }
  }
  return keys;
}

bool IsPlain(std::string_view text) {
  for (char c : text) {
    const std::uint8_t b = static_cast<std::uint8_t>(c);
    if (b == 0x1B || b >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  KeyDecoder decoder((data[0] & 1) != 0);
  std::vector<PcKey> keys;
  std::string fed;
  MicroTime now = 0;
  std::size_t at = 1;
  while (at + 2 <= size) {
    now += static_cast<MicroTime>(data[at]) * 10'000;
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    at += 2;
    // What was held back is settled when its time has come, as the console does.
    if (decoder.Deadline() <= now) decoder.Expire(now, keys);
    FUZZ_CHECK(decoder.Deadline() > now);
    const std::string_view piece(reinterpret_cast<const char*>(data + at), length);
    decoder.Feed(piece, now, keys);
    fed += piece;
    at += length;
    const MicroTime deadline = decoder.Deadline();
    FUZZ_CHECK(deadline == platform::kNever || (length > 0 && deadline == now + KeyDecoder::kEscapeWait) ||
               (length == 0 && deadline > now));
    FUZZ_CHECK(keys.size() <= fed.size());
  }
  // Nothing is held back for ever.
  if (decoder.Deadline() != platform::kNever) decoder.Expire(decoder.Deadline(), keys);
  FUZZ_CHECK(decoder.Deadline() == platform::kNever);
  FUZZ_CHECK(keys.size() <= fed.size());
  for (const PcKey& key : keys) FUZZ_CHECK(!key.extended || key.code != 0);
  if (IsPlain(fed)) FUZZ_CHECK(keys == PlainKeys(fed));
  return 0;
}
