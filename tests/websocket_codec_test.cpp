// The WebSocket hand-shake and frames as text and bytes: what a browser's
// request is answered with, and what the frame reader makes of a client's
// bytes, well-formed or not, in whatever pieces they arrive.
#include "net/web/websocket_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/web/websocket_handshake.h"
#include "tests/support/case_names.h"

namespace {

using net::AppendFrame;
using net::WebSocketFrameReader;
using net::WebSocketOpcode;
namespace close_code = net::websocket_close;

// Fixed, so the frames are the same on each run. The four bytes differ, so a reader that lost its
// place in the mask would give wrong text.
const std::uint8_t kMask[4] = {0x37, 0xFA, 0x21, 0x3D};

TEST(WebSocketHandshake, TheAcceptKeyIsTheOneTheRfcGivesForItsSampleKey) {
  // The key is used as text, not decoded first. The answer is the base64 of a 20-byte SHA-1
  // digest, hence always 28 characters.
  EXPECT_EQ(net::WebSocketAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // A key of sixteen other bytes.
  EXPECT_EQ(net::WebSocketAcceptKey("x3JJHMbDL1EzLkh9GBhXDw=="), "HSmrc0sMlYUkAGmm5OPpG2HaGWk=");
}

// Each header has to bring its own line end, because only the one that makes the blank line is
// added here. Headers without a last line end would leave the head unfinished.
std::string Request(std::string_view headers, std::string_view requestLine = "GET /ws HTTP/1.1") {
  return std::string(requestLine) + "\r\n" + std::string(headers) + "\r\n";
}

// The Origin is the page at the Host, so these headers pass with an empty list of origins. A case
// changes one thing in them, so its status can come only from that.
constexpr std::string_view kGoodHeaders =
    "Host: 127.0.0.1:8080\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:8080\r\n";

struct HandshakeCase {
  const char* what;
  std::string request;
  // Empty for the default rule, by which the Origin is compared with the Host.
  std::vector<std::string> allowedOrigins;
  // 101 when the upgrade is accepted, otherwise the HTTP status of the refusal.
  int status;
};

// The name must be in kGoodHeaders, with its colon: if it isn't found, erase throws. The colon
// also keeps "Upgrade:" from matching the token in the Connection line.
std::string Without(std::string_view header) {
  std::string text(kGoodHeaders);
  const std::size_t at = text.find(header);
  // Erases up to and including the line end. For "Host:" the line starts at 0 and its end is found
  // at 20, so 20 + 2 - 0 = 22 characters go.
  text.erase(at, text.find("\r\n", at) + 2 - at);
  return text;
}

// The new line goes to the end, not to the old place, and is given without its line end. The cases
// therefore must not depend on the order of the headers.
std::string Replaced(std::string_view header, std::string_view line) {
  std::string text = Without(header);
  text += line;
  text += "\r\n";
  return text;
}

class UpgradeRequests : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(UpgradeRequests, AreAnsweredWithTheirStatus) {
  const HandshakeCase& c = GetParam();
  net::HttpRequest request;
  const std::size_t length = net::RequestHeadLength(c.request);
  // Also holds for the malformed requests: finding the end of the head needs only the blank line,
  // and the parser judges the rest.
  ASSERT_EQ(length, c.request.size());
  // A request that can't be parsed never reaches the upgrade check, so only a case that expects
  // 400 may end here. Other 400 cases do parse and are refused below.
  if (!net::ParseHttpRequest(c.request, request)) {
    EXPECT_EQ(c.status, 400) << "not even a request";
    return;
  }
  const net::UpgradeVerdict verdict = net::CheckWebSocketUpgrade(request, c.allowedOrigins);
  EXPECT_EQ(verdict.status, c.status) << verdict.reason;
  if (c.status == 101) {
    // One answer serves all accepted cases, because each carries the same sample key.
    EXPECT_EQ(verdict.acceptKey, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  } else {
    EXPECT_FALSE(verdict.reason.empty());
  }
}

// A missing or foreign Upgrade and a wrong or missing version give 426, a Connection without the
// token 400. The keys differ from the sample only at the end: without "ZQ==" 20 characters are
// left, which is 15 bytes. In "ZR==" the last group holds one byte, so four bits of its second
// letter are unused; 'Q' is 16 and leaves them zero, 'R' is 17 and sets one, so the key is refused
// though it decodes to 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeRequests,
    ::testing::Values(
        HandshakeCase{"a browser's request", Request(kGoodHeaders), {}, 101},
        HandshakeCase{"header names and tokens in any case",
                      Request("HOST: x\r\nupgrade: WebSocket\r\nCONNECTION: upgrade\r\n"
                              "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-Websocket-Version:13\r\n"),
                      {},
                      101},
        HandshakeCase{"the allowed origin", Request(kGoodHeaders), {"http://127.0.0.1:8080"}, 101},
        HandshakeCase{"one of several allowed origins",
                      Request(kGoodHeaders),
                      {"https://bbs.example", "http://127.0.0.1:8080"},
                      101},
        HandshakeCase{"by default, the page at the Host asked for", Request(kGoodHeaders), {}, 101},
        HandshakeCase{"by default, not another site's page",
                      Request(Replaced("Origin:", "Origin: https://elsewhere.example")),
                      {},
                      403},
        HandshakeCase{"by default, not the same host on another port",
                      Request(Replaced("Origin:", "Origin: http://127.0.0.1:9090")),
                      {},
                      403},
        HandshakeCase{"by default, not a sandboxed page", Request(Replaced("Origin:", "Origin: null")), {}, 403},
        HandshakeCase{"by default, a client that is no browser", Request(Without("Origin:")), {}, 101},
        HandshakeCase{"no Upgrade header", Request(Without("Upgrade:")), {}, 426},
        HandshakeCase{"an upgrade to something else", Request(Replaced("Upgrade:", "Upgrade: h2c")), {}, 426},
        HandshakeCase{
            "Connection without Upgrade", Request(Replaced("Connection:", "Connection: keep-alive")), {}, 400},
        HandshakeCase{"version 8", Request(Replaced("Sec-WebSocket-Version:", "Sec-WebSocket-Version: 8")), {}, 426},
        HandshakeCase{"no version", Request(Without("Sec-WebSocket-Version:")), {}, 426},
        HandshakeCase{"no key", Request(Without("Sec-WebSocket-Key:")), {}, 400},
        HandshakeCase{"a key of 15 bytes",
                      Request(Replaced("Sec-WebSocket-Key:", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j")),
                      {},
                      400},
        HandshakeCase{"a key that is not base64",
                      Request(Replaced("Sec-WebSocket-Key:", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub2!jZQ==")),
                      {},
                      400},
        HandshakeCase{"a key with stray low bits",
                      Request(Replaced("Sec-WebSocket-Key:", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZR==")),
                      {},
                      400},
        HandshakeCase{"another origin", Request(kGoodHeaders), {"https://bbs.example"}, 403},
        HandshakeCase{"no origin where one is required", Request(Without("Origin:")), {"https://bbs.example"}, 403},
        HandshakeCase{"no Host", Request(Without("Host:")), {}, 400},
        HandshakeCase{"POST", Request(kGoodHeaders, "POST /ws HTTP/1.1"), {}, 405},
        HandshakeCase{"HTTP/1.0", Request(kGoodHeaders, "GET /ws HTTP/1.0"), {}, 400},
        HandshakeCase{"a request line without a version", Request(kGoodHeaders, "GET /ws"), {}, 400},
        HandshakeCase{"a header line without a colon", Request(std::string(kGoodHeaders) + "Junk\r\n"), {}, 400},
        HandshakeCase{
            "a control character in a value", Request(std::string(kGoodHeaders) + "X-A: a\x01\r\n"), {}, 400}),
    testing_support::NameByWhat());

TEST(HttpRequestHead, EndsAtTheBlankLineAndKeepsWhatFollows) {
  // Two bytes of a frame sent right behind the request. They must not count as head, or the frame
  // reader would miss its start.
  const std::string bytes = Request(kGoodHeaders) + "\x81\x85";
  EXPECT_EQ(net::RequestHeadLength(bytes), bytes.size() - 2);
  // 18 bytes of request line and 22 of the Host line make 40, so the cut falls just after a line
  // end. Without the blank line the answer is still 0, meaning not complete.
  EXPECT_EQ(net::RequestHeadLength(Request(kGoodHeaders).substr(0, 40)), 0u);
  net::HttpRequest request;
  ASSERT_TRUE(net::ParseHttpRequest(Request("Host: a\r\n", "GET /xterm.css?v=2 HTTP/1.1"), request));
  // The path ends before the question mark, so a query does not change which page is meant; target
  // keeps it.
  EXPECT_EQ(request.Path(), "/xterm.css");
  EXPECT_EQ(request.target, "/xterm.css?v=2");
}

TEST(HttpAnswers, SayTheirLengthAndTheUpgradeRequiredOneNamesTheVersion) {
  const std::string refused = net::ErrorResponse(426, "only version 13");
  // The status line is 29 characters, and the 30th, the carriage return, shows that nothing
  // follows the reason phrase.
  EXPECT_EQ(refused.substr(0, 30), "HTTP/1.1 426 Upgrade Required\r");
  EXPECT_NE(refused.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
  // The reason has 15 characters, so the body is expected to be one byte longer than the text
  // passed in.
  EXPECT_NE(refused.find("Content-Length: 16\r\n"), std::string::npos);
  // Two line ends in a row: the accept header is the last, and what follows belongs to the frames.
  EXPECT_NE(net::UpgradeResponse("abc").find("Sec-WebSocket-Accept: abc\r\n\r\n"), std::string::npos);
}

// What the reader told its sink, as text.
struct Recorder : net::WebSocketFrameSink {
  // Holds the pieces of a message until its last one. A message broken off by a fault stays here
  // and never shows up in events.
  std::string data;
  std::vector<std::string> events;
  // How many pieces a message comes in depends on the reads, so they are joined before they are
  // compared. An empty message must still bring a call with last set, or "text:" would be missing.
  void MessageData(bool text, const std::uint8_t* bytes, std::size_t n, bool last) override {
    data.append(reinterpret_cast<const char*>(bytes), n);
    if (last) {
      events.push_back(std::string(text ? "text:" : "binary:") + data);
      data.clear();
    }
  }
  // Leaves data alone, so a ping between two fragments is noted before the message and does not
  // disturb it.
  void Ping(std::string_view payload) override { events.push_back("ping:" + std::string(payload)); }
  void Pong(std::string_view payload) override { events.push_back("pong:" + std::string(payload)); }
  // A close frame without a code is expected as 1005, a number that may not itself be sent in a
  // frame.
  void Close(std::uint16_t code, std::string_view reason) override {
    events.push_back("close:" + std::to_string(code) + ":" + std::string(reason));
  }
};

// With fin false the frame is a fragment that a continuation must finish. The frame is built by
// AppendFrame, so these cases also check that writer against the reader.
std::string Masked(WebSocketOpcode opcode, std::string_view payload, bool fin = true) {
  std::string frame;
  AppendFrame(frame, opcode, payload, fin, kMask);
  return frame;
}

// Lays down the bytes exactly as listed, for frames that AppendFrame is not asked to make. Zero
// bytes are kept, where a string made from a plain literal would end at the first one.
std::string Raw(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += static_cast<char>(b);
  return s;
}

struct FrameCase {
  const char* what;
  std::string bytes;
  // What the sink must have heard, in order; for a faulty frame that is nothing at all.
  std::vector<std::string> events;
  // The close code the reader must hold at the end, or 0 if the bytes were well-formed. A close
  // sent by the client is an event and not a fault.
  std::uint16_t fault;
};

class ClientFrames : public ::testing::TestWithParam<FrameCase> {};

// Each case is read whole, and again one byte at a time: the reader keeps
// its place between pieces.
TEST_P(ClientFrames, GiveTheirMessagesOrTheCloseCodeOfTheirFault) {
  const FrameCase& c = GetParam();
  for (const bool bytewise : {false, true}) {
    SCOPED_TRACE(bytewise ? "byte by byte" : "whole");
    // The bound is 65536 bytes of payload for a whole message, not for each frame.
    WebSocketFrameReader reader(1 << 16);
    Recorder sink;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    if (bytewise) {
      // The loop goes on after a close or a fault, so the reader must ignore further bytes instead
      // of starting on them as a new frame.
      for (std::size_t i = 0; i < c.bytes.size(); ++i) reader.Read(bytes + i, 1, sink);
    } else {
      reader.Read(bytes, c.bytes.size(), sink);
    }
    // The same events are expected from both ways of reading, so the cut between reads may not
    // show.
    EXPECT_EQ(sink.events, c.events);
    EXPECT_EQ(reader.Fault(), c.fault);
  }
}

// A length must use its shortest form: 1 in the 16-bit form and 65535 in the 64-bit form are both
// faults. The fragments of 40000 and 30000 bytes each fit the bound of 65536 but add up to 70000,
// so the sum is what counts. Close codes are two bytes, high one first: 03 E8 is 1000, while 03 E7
// (999) and 03 ED (1005) are refused. A ping may not be fragmented or reach 126 bytes, but may
// come between the fragments of a message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientFrames,
    ::testing::Values(
        FrameCase{"a key", Masked(WebSocketOpcode::kText, "1"), {"text:1"}, 0},
        FrameCase{"two messages in one read",
                  Masked(WebSocketOpcode::kText, "ab") + Masked(WebSocketOpcode::kText, "\xc3\xa9"),
                  {"text:ab", "text:\xc3\xa9"},
                  0},
        FrameCase{"an empty message", Masked(WebSocketOpcode::kText, ""), {"text:"}, 0},
        FrameCase{"a paste of 300 keys (a 16-bit length)",
                  Masked(WebSocketOpcode::kText, std::string(300, 'x')),
                  {"text:" + std::string(300, 'x')},
                  0},
        FrameCase{"a fragmented message with a ping between its pieces",
                  Masked(WebSocketOpcode::kText, "abc", false) + Masked(WebSocketOpcode::kPing, "p1") +
                      Masked(WebSocketOpcode::kContinuation, "def", false) +
                      Masked(WebSocketOpcode::kContinuation, "", true),
                  {"ping:p1", "text:abcdef"},
                  0},
        FrameCase{"a pong nobody asked for", Masked(WebSocketOpcode::kPong, "x"), {"pong:x"}, 0},
        FrameCase{"a close with a code and a reason",
                  Masked(WebSocketOpcode::kClose, Raw({0x03, 0xE8}) + "bye"),
                  {"close:1000:bye"},
                  0},
        FrameCase{"a close without a code", Masked(WebSocketOpcode::kClose, ""), {"close:1005:"}, 0},
        FrameCase{"nothing is read after a close",
                  Masked(WebSocketOpcode::kClose, Raw({0x03, 0xE9})) + Masked(WebSocketOpcode::kText, "1"),
                  {"close:1001:"},
                  0},
        FrameCase{"an unmasked frame", Raw({0x81, 0x01, '1'}), {}, close_code::kProtocolError},
        FrameCase{"an extension bit", Raw({0xC1, 0x81, 1, 2, 3, 4, '1'}), {}, close_code::kProtocolError},
        FrameCase{"opcode 3", Raw({0x83, 0x80, 1, 2, 3, 4}), {}, close_code::kProtocolError},
        FrameCase{"opcode 11", Raw({0x8B, 0x80, 1, 2, 3, 4}), {}, close_code::kProtocolError},
        FrameCase{"a fragmented ping", Masked(WebSocketOpcode::kPing, "p", false), {}, close_code::kProtocolError},
        FrameCase{"a ping of 126 bytes",
                  Masked(WebSocketOpcode::kPing, std::string(126, 'p')),
                  {},
                  close_code::kProtocolError},
        FrameCase{"a continuation with no message",
                  Masked(WebSocketOpcode::kContinuation, "x"),
                  {},
                  close_code::kProtocolError},
        FrameCase{"a new message inside a fragmented one",
                  Masked(WebSocketOpcode::kText, "a", false) + Masked(WebSocketOpcode::kText, "b"),
                  {},
                  close_code::kProtocolError},
        FrameCase{"a close of one byte", Masked(WebSocketOpcode::kClose, "x"), {}, close_code::kProtocolError},
        FrameCase{"a close with code 1005",
                  Masked(WebSocketOpcode::kClose, Raw({0x03, 0xED})),
                  {},
                  close_code::kProtocolError},
        FrameCase{"a close with code 999",
                  Masked(WebSocketOpcode::kClose, Raw({0x03, 0xE7})),
                  {},
                  close_code::kProtocolError},
        FrameCase{"a 64-bit length with its top bit set",
                  Raw({0x81, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4}),
                  {},
                  close_code::kProtocolError},
        FrameCase{"a 16-bit length for a short frame",
                  Raw({0x81, 0xFE, 0, 1, 1, 2, 3, 4, '1' ^ 1}),
                  {},
                  close_code::kProtocolError},
        FrameCase{"a 64-bit length for a frame a 16-bit one holds",
                  Raw({0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}),
                  {},
                  close_code::kProtocolError},
        // Refused on its header: none of the 16 MiB is waited for.
        FrameCase{
            "a frame of 16 MiB", Raw({0x81, 0xFF, 0, 0, 0, 0, 0x01, 0, 0, 0, 1, 2, 3, 4}), {}, close_code::kTooBig},
        FrameCase{"a message whose pieces add up past the bound",
                  Masked(WebSocketOpcode::kText, std::string(40000, 'a'), false) +
                      Masked(WebSocketOpcode::kContinuation, std::string(30000, 'b')),
                  {},
                  close_code::kTooBig}),
    testing_support::NameByWhat());

TEST(ServerFrames, HaveTheShortestLengthFormAndNoMask) {
  // Filled afresh by each call below, so the checks after a call speak of that header only.
  std::uint8_t header[net::kMaxFrameHeader];
  // 125 is the largest length that fits in the second byte itself, so the header is two bytes.
  EXPECT_EQ(net::EncodeFrameHeader(WebSocketOpcode::kText, 125, header), 2u);
  // 0x80 marks the final frame and 1 is text.
  EXPECT_EQ(header[0], 0x81);
  // Equal to the plain length, so the mask bit, 0x80, is not set in this byte.
  EXPECT_EQ(header[1], 125);
  EXPECT_EQ(net::EncodeFrameHeader(WebSocketOpcode::kText, 126, header), 4u);
  // Here 126 is the marker for a 16-bit length and not the length, which follows high byte first
  // and so ends in header[3].
  EXPECT_EQ(header[1], 126);
  EXPECT_EQ(header[3], 126);
  // 65536 is one more than 16 bits hold, so eight length bytes follow the first two. The size of a
  // control frame is not checked here.
  EXPECT_EQ(net::EncodeFrameHeader(WebSocketOpcode::kClose, 65536, header), 10u);
  EXPECT_EQ(header[0], 0x88);
  // The length lies in header[2] to header[9], high byte first. 65536 is 01 00 00 in hex, so the 1
  // stands third from the end.
  EXPECT_EQ(header[7], 1);
  EXPECT_EQ(header[8], 0);
  // The code takes two bytes, so a long reason is cut to what is left; a close frame over the
  // limit for control frames would be a protocol error.
  EXPECT_EQ(net::ClosePayload(1009, std::string(200, 'r')).size(), net::kMaxControlPayload);
}

}  // namespace
