// The telnet codec on any session: whatever a client sends, decoding stays
// within its bounds and answers only in whole negotiations; whatever the door
// writes, encoding keeps the bound the line's buffers are sized by, doubles
// every FFh and never leaves a CR bare outside binary mode.
//
// The input is a list of chunks, each a header byte and up to 64 bytes: a
// header with its top bit set encodes the chunk as door output, one byte at
// a time; otherwise the chunk is received from the client.  The low six bits
// are the chunk's length less one.  The client's chunks turn binary mode on
// and off, so the door's output is encoded in both.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/telnet/telnet_codec.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace tn = net::telnet;
using net::TelnetCodec;

struct StringSink : net::ByteSink {
  std::string bytes;
  void Put(std::uint8_t b) override { bytes.push_back(static_cast<char>(b)); }
};

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// Answers are whole IAC verb option triples with a negotiation verb.
void RequireWholeAnswers(const std::string& reply) {
  FUZZ_CHECK(reply.size() % 3 == 0);
  for (std::size_t i = 0; i < reply.size(); i += 3) {
    FUZZ_CHECK(static_cast<std::uint8_t>(reply[i]) == tn::kIac);
    const std::uint8_t verb = static_cast<std::uint8_t>(reply[i + 1]);
    FUZZ_CHECK(verb >= tn::kWill && verb <= tn::kDont);
  }
}

class Session {
 public:
  Session() {
    StringSink opening;
    codec_.Open(opening);
    RequireWholeAnswers(opening.bytes);
  }

  void Receive(const std::uint8_t* bytes, std::size_t n) {
    StringSink data;
    StringSink reply;
    codec_.Decode(bytes, n, data, reply);
    FUZZ_CHECK(data.bytes.size() <= n);
    FUZZ_CHECK(reply.bytes.size() <= TelnetCodec::MaxReply(n));
    RequireWholeAnswers(reply.bytes);
  }

  void Send(std::uint8_t byte) {
    StringSink wire;
    codec_.Encode(byte, wire);
    FUZZ_CHECK(!wire.bytes.empty());
    FUZZ_CHECK(wire.bytes.size() <= TelnetCodec::kMaxEncoded);
    // A CR sent outside binary mode must be followed by LF or NUL on the wire.
    if (crMustBeFollowed_) {
      const std::uint8_t next = static_cast<std::uint8_t>(wire.bytes[0]);
      FUZZ_CHECK(next == kLf || next == 0);
    }
    const std::size_t iacs = CountIacs(wire.bytes);
    FUZZ_CHECK(byte == tn::kIac ? iacs == 2 : iacs == 0);
    crMustBeFollowed_ = static_cast<std::uint8_t>(wire.bytes.back()) == kCr && !codec_.LocalEnabled(tn::kBinary);
  }

 private:
  static std::size_t CountIacs(const std::string& bytes) {
    std::size_t n = 0;
    for (char c : bytes) n += static_cast<std::uint8_t>(c) == tn::kIac;
    return n;
  }

  TelnetCodec codec_;
  bool crMustBeFollowed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Session session;
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t header = data[at++];
    const std::size_t length = std::min<std::size_t>((header & 0x3F) + 1u, size - at);
    if (header & 0x80) {
      for (std::size_t i = 0; i < length; ++i) session.Send(data[at + i]);
    } else {
      session.Receive(data + at, length);
    }
    at += length;
  }
  return 0;
}
