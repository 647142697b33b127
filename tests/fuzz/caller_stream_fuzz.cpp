// The caller stream on any bytes, in every protocol and charset: the keys and
// answers of a read never pass the bounds a line's and a login's buffers are
// sized by (MaxKeys, MaxReply), and the door's output never takes more than
// MaxEncoded bytes a byte.
//
// The first byte picks the protocol and charset, and whether the terminal is
// asked about; then come chunks, each a header byte and up to 64 bytes: a
// header with its top bit set encodes the chunk as door output, otherwise the
// chunk is received.  The low six bits are the chunk's length less one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/stream/caller_stream.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct StringSink : net::ByteSink {
  std::string bytes;
  void Put(std::uint8_t b) override { bytes.push_back(static_cast<char>(b)); }
};

constexpr net::Protocol kProtocols[] = {net::Protocol::kRaw, net::Protocol::kTelnet, net::Protocol::kRlogin,
                                        net::Protocol::kWebSocket};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const net::Protocol protocol = kProtocols[data[0] & 3];
  const net::Charset charset = data[0] & 4 ? net::Charset::kUtf8 : net::Charset::kCp437;
  net::CallerStream stream(protocol, charset);
  StringSink opening;
  stream.Open(opening, (data[0] & 8) != 0);
  std::size_t at = 1;
  while (at < size) {
    const std::uint8_t header = data[at++];
    const std::size_t n = std::min<std::size_t>((header & 0x3F) + 1, size - at);
    if (header & 0x80) {
      for (std::size_t i = 0; i < n; ++i) {
        StringSink wire;
        stream.Encode(data[at + i], wire);
        FUZZ_CHECK(protocol == net::Protocol::kWebSocket || wire.bytes.size() <= stream.MaxEncoded());
      }
    } else {
      StringSink keys;
      StringSink reply;
      stream.Decode(data + at, n, keys, reply);
      FUZZ_CHECK(keys.bytes.size() <= stream.MaxKeys(n));
      FUZZ_CHECK(reply.bytes.size() <= stream.MaxReply(n));
    }
    at += n;
  }
  return 0;
}
