/*
 * Checks CallerStream in both directions for raw, telnet, RLogin and WebSocket callers. Decode
 * takes the caller's bytes and yields keys in CP437 plus replies for the protocol; Encode takes
 * the door's CP437 one byte at a time and yields what goes on the wire. A stream keeps its place
 * between calls, so the first test breaks the input at each position and moves the state to a
 * second object at the break. The last test covers the sizes a reader relies on: how many bytes it
 * may read without overrunning its room for keys or for replies.
 */
#include "net/stream/caller_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/text.h"

namespace {

using net::CallerStream;
using net::Charset;
using net::Protocol;
using testing_support::Bytes;

// Grows with each byte put in, so one test can compare the whole output and another can measure
// how much a single call added.
struct StringSink : net::ByteSink {
  std::string bytes;
  void Put(std::uint8_t b) override { bytes.push_back(static_cast<char>(b)); }
};

// Frames from a client must be masked. The four mask bytes repeat over the payload and are
// combined by exclusive or, so the 'A' (0x41) that starts a frame travels as 0x41 ^ 9 = 0x48.
std::string Masked(std::string_view text) {
  std::string frame;
  const std::uint8_t mask[4] = {9, 8, 7, 6};
  net::AppendFrame(frame, net::WebSocketOpcode::kText, text, true, mask);
  return frame;
}

// The length is given because the text starts with a NUL; without it the string would be empty.
// The count is 1 + 3 + 1 + 3 + 1 + 11 + 1 = 21, the closing NUL included.
const std::string kHandshake = std::string("\0ada\0ada\0xterm/38400\0", 21);

struct SplitCase {
  const char* label;
  Protocol protocol;
  Charset charset;
  std::string wire;  // what the caller sends
  std::string keys;  // what the door gets, in CP437
};

// The caller's bytes cut in two at every place, the first part read by one
// stream (a login's) and the rest by a copy of it made as a node gets it, a
// record's bytes: the keys are the same wherever the cut falls -- inside a
// character, a telnet command, a frame or the hand-shake.
class CallerStreamSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CallerStreamSplit, GivesTheSameKeysWhereverTheReadsAreCut) {
  const SplitCase& c = GetParam();
  // Runs up to and including the full size, so both an empty first part and an empty second part
  // are tried. The seven bytes of the raw UTF-8 row give eight cuts; the one after 2 leaves C3 to
  // the first stream and A9 to the second.
  for (std::size_t cut = 0; cut <= c.wire.size(); ++cut) {
    CallerStream login(c.protocol, c.charset);
    StringSink opening;
    // Opened before the first byte is decoded. What it sends goes to a sink of its own and is not
    // compared.
    login.Open(opening, true);
    StringSink keys;
    StringSink reply;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.wire.data());
    login.Decode(bytes, cut, keys, reply);
    CallerStream node;
    // Copies the bare bytes, so a half-read character, command or frame has to be kept inside the
    // object itself, not in memory it points to. The cast to void* tells the compiler that
    // overwriting a class object this way is meant.
    std::memcpy(static_cast<void*>(&node), &login, sizeof node);
    // Writes to the same sinks as the first part, so the keys of both are compared as one run.
    node.Decode(bytes + cut, c.wire.size() - cut, keys, reply);
    EXPECT_EQ(keys.bytes, c.keys) << "cut after " << cut << " bytes";
  }
}

// In telnet a doubled 255 is one data byte, and CR NUL or CR LF is one Enter key. The window
// report gives 80 by 25 and must leave no key behind. The WebSocket row also turns 0x7F into a
// backspace and carries on over two frames.
INSTANTIATE_TEST_SUITE_P(
    Table, CallerStreamSplit,
    ::testing::Values(
        SplitCase{"raw CP437", Protocol::kRaw, Charset::kCp437, "A\x82\xff\r", "A\x82\xff\r"},
        SplitCase{"raw UTF-8", Protocol::kRaw, Charset::kUtf8, "A\xC3\xA9\xE2\x96\x88\r", "A\x82\xdb\r"},
        SplitCase{"raw UTF-8, a letter the code page lacks", Protocol::kRaw, Charset::kUtf8, "\xE2\x82\xAC!", "?!"},
        SplitCase{"telnet CP437", Protocol::kTelnet, Charset::kCp437, Bytes({'A', 0x82, 255, 255, 13, 0}),
                  Bytes({'A', 0x82, 255, 13})},
        // A command inside a character is telnet's: the character is whole.
        SplitCase{"telnet UTF-8", Protocol::kTelnet, Charset::kUtf8, Bytes({'A', 0xC3, 255, 241, 0xA9, 13, 10}),
                  Bytes({'A', 0x82, 13})},
        SplitCase{"telnet UTF-8, the window reported inside a character", Protocol::kTelnet, Charset::kUtf8,
                  Bytes({0xE2, 255, 250, 31, 0, 80, 0, 25, 255, 240, 0x96, 0x88}), Bytes({0xdb})},
        SplitCase{"RLogin CP437", Protocol::kRlogin, Charset::kCp437, kHandshake + "A\x82", "A\x82"},
        SplitCase{"RLogin UTF-8", Protocol::kRlogin, Charset::kUtf8, kHandshake + "A\xC3\xA9", "A\x82"},
        SplitCase{"WebSocket", Protocol::kWebSocket, Charset::kUtf8, Masked("A\xC3\xA9\x7f") + Masked("\r"),
                  "A\x82\b\r"}),
    [](const auto& info) { return testing_support::CaseName(info.param.label); });

struct EncodeCase {
  const char* label;
  Protocol protocol;
  Charset charset;
  std::string cp437;
  std::string wire;
};

class CallerStreamEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(CallerStreamEncode, SendsTheDoorsTextInTheCallersCharsetAndProtocol) {
  const EncodeCase& c = GetParam();
  CallerStream stream(c.protocol, c.charset);
  StringSink wire;
  std::size_t longest = 0;
  for (const char byte : c.cp437) {
    const std::size_t before = wire.bytes.size();
    stream.Encode(static_cast<std::uint8_t>(byte), wire);
    // Measured per byte, since MaxEncoded is a promise about one Encode call. In the raw UTF-8 row
    // 0xDB alone adds three bytes, E2 96 88.
    longest = std::max(longest, wire.bytes.size() - before);
  }
  EXPECT_EQ(wire.bytes, c.wire);
  EXPECT_LE(longest, stream.MaxEncoded());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallerStreamEncode,
    ::testing::Values(EncodeCase{"raw CP437", Protocol::kRaw, Charset::kCp437, "\x82\xff", "\x82\xff"},
                      EncodeCase{"raw UTF-8", Protocol::kRaw, Charset::kUtf8, "\x82\xdb\r", "\xC3\xA9\xE2\x96\x88\r"},
                      EncodeCase{"telnet CP437", Protocol::kTelnet, Charset::kCp437, Bytes({13, 255}),
                                 Bytes({13, 0, 255, 255})},
                      // A bare CR's NUL goes before the letter's UTF-8, never inside it.
                      EncodeCase{"telnet UTF-8", Protocol::kTelnet, Charset::kUtf8, Bytes({13, 0xdb}),
                                 Bytes({13, 0, 0xE2, 0x96, 0x88})},
                      EncodeCase{"RLogin UTF-8", Protocol::kRlogin, Charset::kUtf8, "\x82", "\xC3\xA9"}),
    [](const auto& info) { return testing_support::CaseName(info.param.label); });

TEST(CallerStream, ReadRoomKeepsKeysAndAnswersInTheirRooms) {
  for (const Protocol protocol : {Protocol::kRaw, Protocol::kTelnet, Protocol::kRlogin, Protocol::kWebSocket}) {
    for (const Charset charset : {Charset::kCp437, Charset::kUtf8}) {
      const CallerStream stream(protocol, charset);
      for (const std::size_t keyRoom : {0u, 1u, 7u, 64u, 4096u}) {
        for (const std::size_t replyRoom : {0u, 5u, 300u, 16384u}) {
          // Tried over 4 protocols, 2 charsets, 5 key rooms and 4 reply rooms, 160 combinations in
          // total, with rooms of 0 among them.
          const std::size_t n = stream.ReadRoom(keyRoom, replyRoom);
          // The limits are asked only of a read that takes place; with 0 nothing is read.
          if (n > 0) {
            EXPECT_LE(stream.MaxKeys(n), keyRoom);
            EXPECT_LE(stream.MaxReply(n), replyRoom);
          }
          // One byte more has to break at least one of the two limits. With the checks above this
          // pins the answer from both sides, so a ReadRoom that was merely cautious and returned
          // too little would fail as well.
          EXPECT_FALSE(stream.MaxKeys(n + 1) <= keyRoom && stream.MaxReply(n + 1) <= replyRoom)
              << "room for one byte more is left unread";
        }
      }
    }
  }
}

}  // namespace
