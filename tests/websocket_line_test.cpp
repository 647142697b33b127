// The web listener's connections and the caller's WebSocket line on real
// sockets: what a browser's requests are answered with, what the door's bytes
// look like in frames, what keys the door gets, and how each broken rule of
// the protocol ends the call.
#include "platform/lines/websocket_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/lines/websocket_http.h"
#include "tests/support/case_names.h"
#include "tests/support/line_pump.h"
#include "tests/support/websocket_client.h"

namespace {

using net::WebSocketOpcode;
using platform::WebHttpConnection;
using platform::WebSocketLine;
using testing_support::PumpUntil;
using testing_support::UpgradeRequest;
using testing_support::WebSocketClient;
namespace close_code = net::websocket_close;

platform::WebSite SmallSite(std::string origin = "") {
  platform::WebSite site;
  site.assets = {{"/", "text/html; charset=utf-8", "<p>the page</p>"}, {"/a.js", "text/javascript", "x=1"}};
  if (!origin.empty()) site.origins = {std::move(origin)};
  return site;
}

// One request and what it must be answered with. The status line is compared whole. The body is
// compared only as the answer's ending, so an empty one leaves the body unchecked.
struct RequestCase {
  const char* what;
  std::string request;
  std::string allowedOrigin;
  std::string statusLine;
  std::string body;  // what the answer ends with
};

class BrowserRequests : public ::testing::TestWithParam<RequestCase> {};

// Plays one request over a socket pair. The browser writes first, then the connection is pumped to
// an end state, and only then does the browser read, so an answer has to fit in the socket's
// buffer for the pump to finish. An upgrade leaves the socket open for its next owner; every other
// answer ends with the connection closed.
TEST_P(BrowserRequests, GetTheirAnswerAndAllButTheUpgradeAreClosed) {
  const RequestCase& c = GetParam();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  const platform::WebSite site = SmallSite(c.allowedOrigin);
  WebHttpConnection connection(pair[0], site, testing_support::NowMicros());
  WebSocketClient browser(pair[1]);
  ASSERT_TRUE(browser.SendRaw(c.request));
  ASSERT_TRUE(PumpUntil(connection, [&] {
    // Reading and answering are the states still in progress. What remains is kUpgraded or
    // kClosed, and the checks below tell those apart.
    return connection.state() != WebHttpConnection::State::kReading &&
           connection.state() != WebHttpConnection::State::kAnswering;
  }));
  const std::string head = browser.ReadResponseHead();
  EXPECT_EQ(head.substr(0, head.find("\r\n")), c.statusLine);
  if (c.statusLine == "HTTP/1.1 101 Switching Protocols") {
    EXPECT_EQ(connection.state(), WebHttpConnection::State::kUpgraded);
    // The accept value is computed from the request's key, and this one belongs to the key
    // dGhlIHNhbXBsZSBub25jZQ==. If the key in UpgradeRequest changes, this line has to change with
    // it.
    EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    std::string early;
    // TakeSocket gives up the descriptor together with the bytes read past the end of the request.
    // From here on the test owns the descriptor, which is why it closes it.
    const int fd = connection.TakeSocket(early);
    EXPECT_EQ(fd, pair[0]);
    // These two bytes open a text frame: 0x81 is a final text frame, 0x80 the mask bit with length
    // 0. Were they dropped at the hand-over, the WebSocket line would start reading in the middle
    // of a frame.
    EXPECT_EQ(early, "\x81\x80");  // what the browser sent after its request
    close(fd);
    return;
  }
  EXPECT_EQ(connection.state(), WebHttpConnection::State::kClosed);
  const std::string body = browser.ReadToEnd();
  // The min keeps the subtraction from wrapping below zero when the answer is shorter than the
  // expected ending. A three-byte answer against the 15 bytes of the page is then compared whole,
  // and fails as a plain mismatch.
  EXPECT_EQ(body.substr(body.size() - std::min(body.size(), c.body.size())), c.body);
}

// Each case that expects 101 must put \x81\x80 behind its request, because the upgrade branch of
// the test checks for exactly those early bytes. The two POST /ws cases exist because a browser
// does not show a script the HTTP status of a failed WebSocket; the page can ask again by POST and
// learn from 204 or 403 whether its origin was the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserRequests,
    ::testing::Values(
        RequestCase{"the page", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "", "HTTP/1.1 200 OK", "<p>the page</p>"},
        RequestCase{"an asset with a query", "GET /a.js?v=1 HTTP/1.1\r\nHost: a\r\n\r\n", "", "HTTP/1.1 200 OK", "x=1"},
        RequestCase{"HEAD of the page", "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n", "", "HTTP/1.1 200 OK", ""},
        RequestCase{"a page that is not there", "GET /etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", "",
                    "HTTP/1.1 404 Not Found", "no such page\n"},
        RequestCase{"POST", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", "",
                    "HTTP/1.1 405 Method Not Allowed", ""},
        RequestCase{"not HTTP", "HELLO\r\n\r\n", "", "HTTP/1.1 400 Bad Request", ""},
        RequestCase{"a head past the bound", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", "",
                    "HTTP/1.1 431 Request Header Fields Too Large", ""},
        RequestCase{"the upgrade, a frame right behind it", UpgradeRequest() + "\x81\x80", "",
                    "HTTP/1.1 101 Switching Protocols", ""},
        RequestCase{"the upgrade from the allowed page", UpgradeRequest("Origin: https://bbs.example\r\n") + "\x81\x80",
                    "https://bbs.example", "HTTP/1.1 101 Switching Protocols", ""},
        RequestCase{"the endpoint without Upgrade", "GET /ws HTTP/1.1\r\nHost: a\r\n\r\n", "",
                    "HTTP/1.1 426 Upgrade Required", ""},
        RequestCase{"version 8",
                    "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n",
                    "", "HTTP/1.1 426 Upgrade Required", ""},
        RequestCase{"no key",
                    "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n",
                    "", "HTTP/1.1 400 Bad Request", ""},
        RequestCase{"a bad key",
                    "GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: short\r\nSec-WebSocket-Version: 13\r\n\r\n",
                    "", "HTTP/1.1 400 Bad Request", ""},
        RequestCase{"another page's origin", UpgradeRequest("Origin: https://elsewhere.example\r\n"),
                    "https://bbs.example", "HTTP/1.1 403 Forbidden", ""},
        RequestCase{"by default, another site's page", UpgradeRequest("Origin: https://elsewhere.example\r\n"), "",
                    "HTTP/1.1 403 Forbidden", "this page's address is not allowed to play here\n"},
        RequestCase{"by default, the page at the Host", UpgradeRequest("Origin: http://127.0.0.1\r\n") + "\x81\x80", "",
                    "HTTP/1.1 101 Switching Protocols", ""},
        RequestCase{"the page asks why its WebSocket did not open, and may",
                    "POST /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\nContent-Length: 0\r\n\r\n", "",
                    "HTTP/1.1 204 No Content", ""},
        RequestCase{"the page asks why its WebSocket did not open, and may not",
                    "POST /ws HTTP/1.1\r\nHost: a\r\nOrigin: https://elsewhere.example\r\n\r\n", "",
                    "HTTP/1.1 403 Forbidden", "this page's address is not allowed to play here\n"}),
    testing_support::NameByWhat());

// How a file of the page is answered, by what the browser says it takes
// and already has.
struct AssetCase {
  // Names the case, and also picks the method: the case called exactly "HEAD" is sent as HEAD, the
  // others as GET. Renaming it would turn it into a GET.
  const char* what;
  // Whole header lines, each with its own CR LF, since the test adds only the blank line that ends
  // the head.
  std::string headers;
  int status;
  std::string_view body;
  std::vector<std::string> lines;   // that the answer's head has
  std::vector<std::string> absent;  // that it has not
};

class AssetAnswers : public ::testing::TestWithParam<AssetCase> {};

// The two bodies differ in text and in length, 26 and 24 bytes, so both the body and
// Content-Length show which form was chosen. The packed one need not be real gzip, as the test
// only compares it and never unpacks it.
constexpr std::string_view kPlain = "console.log('the script');";
constexpr std::string_view kPacked = "(the script, compressed)";

// Runs the parser and AnswerAsset directly, with no socket or connection between them, so a
// failure here lies in how the request is read or how the answer is chosen.
TEST_P(AssetAnswers, AreCompressedAndRevalidatedAsTheBrowserAsks) {
  const AssetCase& c = GetParam();
  const net::WebAsset script{"/s.0123456789abcdef.js", "text/javascript", kPlain, kPacked, "0123456789abcdef", true};
  net::HttpRequest request;
  const std::string method = c.what == std::string_view("HEAD") ? "HEAD" : "GET";
  ASSERT_TRUE(
      net::ParseHttpRequest(method + " /s.0123456789abcdef.js HTTP/1.1\r\nHost: a\r\n" + c.headers + "\r\n", request));
  const net::AssetAnswer answer = net::AnswerAsset(script, request);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.body);
  // A wanted line is searched for with its CR LF, so "Content-Length: 24" cannot match a length of
  // 240. An unwanted one is searched for as bare text, so a header's name alone rules it out
  // whatever its value.
  for (const std::string& line : c.lines) EXPECT_NE(answer.head.find(line + "\r\n"), std::string::npos) << line;
  for (const std::string& line : c.absent) EXPECT_EQ(answer.head.find(line), std::string::npos) << line;
}

// Each form has a tag of its own. With one tag for both, a browser holding the plain copy would be
// told 304 when the answer it asks for is the compressed one.
const std::string kGzipTag = "ETag: \"0123456789abcdef-gzip\"";
const std::string kPlainTag = "ETag: \"0123456789abcdef\"";
const std::string kGzipped = "Content-Encoding: gzip";
// 31536000 seconds are 365 days. So long a life suits a file whose name carries its hash, because
// changed contents come under a new name.
const std::string kYear = "Cache-Control: public, max-age=31536000, immutable";

// The form is chosen from Accept-Encoding first, and If-None-Match is then held against that
// form's tag: a browser that takes gzip but has the plain copy gets 200 with the packed body. A
// weight of zero refuses gzip even beside "*", while 0.001 still accepts it. The W/ prefix does
// not hinder a match. HEAD reports the 24 bytes it would have sent, with an empty body.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetAnswers,
    ::testing::Values(
        AssetCase{"a browser that takes gzip",
                  "Accept-Encoding: gzip, deflate, br\r\n",
                  200,
                  kPacked,
                  {kGzipped, kGzipTag, kYear, "Vary: Accept-Encoding", "Content-Length: 24",
                   "Content-Security-Policy: default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'; "
                   "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
                  {}},
        AssetCase{"one that takes nothing compressed", "", 200, kPlain, {kPlainTag, "Content-Length: 26"}, {kGzipped}},
        AssetCase{
            "gzip refused by its weight", "Accept-Encoding: br, gzip;q=0\r\n", 200, kPlain, {kPlainTag}, {kGzipped}},
        AssetCase{"gzip refused, though anything else goes",
                  "Accept-Encoding: *, gzip; q=0.000\r\n",
                  200,
                  kPlain,
                  {},
                  {kGzipped}},
        AssetCase{"anything goes", "Accept-Encoding: *\r\n", 200, kPacked, {kGzipped}, {}},
        AssetCase{"a small weight is still a yes", "Accept-Encoding: gzip;q=0.001\r\n", 200, kPacked, {kGzipped}, {}},
        AssetCase{"the copy the browser has",
                  "If-None-Match: \"0123456789abcdef\"\r\n",
                  304,
                  "",
                  {"HTTP/1.1 304 Not Modified", kPlainTag, kYear},
                  {"Content-Length"}},
        AssetCase{"the compressed copy, among others, weakly",
                  "Accept-Encoding: gzip\r\nIf-None-Match: \"x\", W/\"0123456789abcdef-gzip\"\r\n",
                  304,
                  "",
                  {kGzipTag},
                  {}},
        AssetCase{"the plain copy, when the compressed one is asked for",
                  "Accept-Encoding: gzip\r\nIf-None-Match: \"0123456789abcdef\"\r\n",
                  200,
                  kPacked,
                  {kGzipTag},
                  {}},
        AssetCase{"any copy at all", "If-None-Match: *\r\n", 304, "", {}, {}},
        AssetCase{"an older copy", "If-None-Match: \"fedcba9876543210\"\r\n", 200, kPlain, {}, {}},
        AssetCase{"HEAD", "Accept-Encoding: gzip\r\n", 200, "", {kGzipped, "Content-Length: 24"}, {}}),
    testing_support::NameByWhat());

TEST(PageAnswer, ThePageItselfIsAskedForAnewEachVisit) {
  // The empty fourth field means there is no compressed form, and the final false that the page is
  // not immutable. Its name "/" stays the same when its contents change, so the browser has to
  // check its copy on each visit.
  const net::WebAsset page{"/", "text/html; charset=utf-8", "<p>the page</p>", {}, "00112233aabbccdd", false};
  net::HttpRequest request;
  ASSERT_TRUE(net::ParseHttpRequest("GET / HTTP/1.1\r\nHost: a\r\nAccept-Encoding: gzip\r\n\r\n", request));
  const net::AssetAnswer answer = net::AnswerAsset(page, request);
  EXPECT_NE(answer.head.find("Cache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_NE(answer.head.find("ETag: \"00112233aabbccdd\"\r\n"), std::string::npos);
  EXPECT_EQ(answer.head.find("Content-Encoding"), std::string::npos) << "it has no compressed form";
  // With a single form the answer does not depend on Accept-Encoding, so there is nothing for a
  // cache to vary on.
  EXPECT_EQ(answer.head.find("Vary"), std::string::npos);
  EXPECT_EQ(answer.body, "<p>the page</p>");
}

TEST(BrowserRequestTime, ARequestThatDoesNotArriveInTimeIsAnswered408AndClosed) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  const platform::WebSite site = SmallSite();
  // Time is passed in by the test, to the constructor and to OnTime, so the limit runs out without
  // any waiting.
  const platform::MicroTime start = 1000;
  WebHttpConnection connection(pair[0], site, start);
  WebSocketClient browser(pair[1]);
  ASSERT_TRUE(browser.SendRaw("GET / HTTP/1.1\r\nHost:"));
  connection.OnReady(pair[0], POLLIN);
  // The deadline still counts from the start after part of the head has been read.
  EXPECT_EQ(connection.NextDeadline(), start + site.requestLimit);
  // One tick before the deadline the request may still arrive; at the deadline itself it is too
  // late. A change from "at" to "after" in the comparison would fail here.
  connection.OnTime(start + site.requestLimit - 1);
  EXPECT_EQ(connection.state(), WebHttpConnection::State::kReading);
  connection.OnTime(start + site.requestLimit);
  EXPECT_EQ(connection.status(), 408);
  EXPECT_EQ(browser.ReadResponseHead().substr(0, 30), "HTTP/1.1 408 Request Timeout\r\n");
}

// A caller's line on one end of a socket pair, the browser on the other.
class CallerOnAWebSocket : public ::testing::Test {
 protected:
  // Also called again inside EndingTheCallSendsTheLastOutputThenTheCloseThatSaysHow to get a fresh
  // pair, so it must go on replacing both line and browser. The empty string given to Adopt says
  // that no bytes were read past the upgrade request.
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    line = WebSocketLine::Adopt(pair[0], "");
    browser = std::make_unique<WebSocketClient>(pair[1]);
    line->SetListener(&listener);
  }
  // Queues the bytes one by one as the door does and flushes once after the last, which is what
  // lets a short output travel as a single frame.
  void Send(std::string_view bytes) {
    for (const char c : bytes) line->Send(static_cast<std::uint8_t>(c));
    line->Flush();
  }
  // Waits for at least the wanted number of keys but takes all there are, so a surplus key shows
  // up in the caller's comparison instead of being left behind.
  std::string Keys(std::size_t want) {
    std::string keys;
    EXPECT_TRUE(PumpUntil(*line, [&] { return line->Available() >= want; })) << line->Available();
    while (line->Available() > 0) keys += static_cast<char>(line->Take());
    return keys;
  }
  // The browser's bytes broke a rule: the close code it is told, and the
  // carrier goes.
  std::uint16_t CloseCodeAfter(std::string_view bytes) {
    EXPECT_TRUE(browser->SendRaw(bytes));
    // The line is pumped until the carrier drops before the browser reads. Nothing pumps it
    // afterwards, so the close frame must already be in the socket by then.
    EXPECT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); }));
    return browser->ReadCloseCode();
  }

  // Declared before line and so destroyed after it, since line is given a pointer to it.
  testing_support::CountingListener listener;
  std::unique_ptr<WebSocketLine> line;
  std::unique_ptr<WebSocketClient> browser;
};

TEST_F(CallerOnAWebSocket, TheDoorsCp437GoesOutAsUtf8TextInOneFrameAndControlsStayControls) {
  // Box corners and edges, a shade, an accented letter, ESC's colour
  // sequence and CR LF.
  Send("\xC9\xCD\xBB\xB0\x94\x1b[31mA\r\n");
  // 0xC9 becomes U+2554 and 0x94 becomes U+00F6, but 0x1B, CR and LF go out as they are. CP437 has
  // glyphs at those places too, and sending the glyphs would break colours and line ends on the
  // caller's terminal.
  ASSERT_TRUE(browser->ReadTextUntil("\r\n"));
  EXPECT_EQ(browser->Text(), "\u2554\u2550\u2557\u2591\u00F6\x1b[31mA\r\n");
  EXPECT_EQ(browser->TextFrames(), 1);
}

TEST_F(CallerOnAWebSocket, ALongScreenIsSentInFramesThatEachHoldWholeCharacters) {
  std::string screen;
  // 2000 cells, an 80 by 25 screen, make 6000 bytes of UTF-8, more than one frame is expected to
  // carry. With only three-byte characters, a cut between whole characters falls at a multiple of
  // three.
  for (int i = 0; i < 2000; ++i) screen += '\xDB';  // a full block: three bytes of UTF-8 each
  Send(screen);
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "\u2588";
  ASSERT_TRUE(browser->ReadTextUntil(expected));
  EXPECT_EQ(browser->Text(), expected);
  EXPECT_GE(browser->TextFrames(), 2);
}

TEST_F(CallerOnAWebSocket, KeysAreCp437AndWhatTheCodePageLacksIsAQuestionMark) {
  // é split across two frames of one message, the browser's Backspace (DEL),
  // Enter, a euro sign, a broken sequence, and the arrow glyph that CP437
  // has at ESC's place, which must not become ESC.
  ASSERT_TRUE(browser->SendFrame(WebSocketOpcode::kText, "1\xC3", false));
  // The decoder has to keep 0xC3 from the frame before until 0xA9 arrives here. Treating each
  // frame as text of its own would give two question marks in place of 0x82.
  ASSERT_TRUE(browser->SendFrame(WebSocketOpcode::kContinuation, "\xA9\x7f\r"));
  ASSERT_TRUE(browser->SendText("\xE2\x82\xAC\xC3x\xE2\x86\x90"));
  // Eight keys in order: '1', 0x82 for é, 0x08 for DEL, CR, '?' for the euro sign, '?' for the
  // lone 0xC3, the 'x' that cut it short, and '?' for the arrow U+2190. The 'x' must survive, so a
  // broken sequence may cost only its own bytes.
  EXPECT_EQ(Keys(8), "1\x82\x08\r??x?");
  EXPECT_GT(listener.changes, 0);
}

// Control frames may come between the fragments of a message. The ping must neither end the
// message nor add its payload to the keys.
TEST_F(CallerOnAWebSocket, APingBetweenTheFragmentsOfAMessageIsAnsweredAndTheKeysArrive) {
  ASSERT_TRUE(browser->SendFrame(WebSocketOpcode::kText, "12", false));
  ASSERT_TRUE(browser->SendFrame(WebSocketOpcode::kPing, "are you there"));
  ASSERT_TRUE(browser->SendFrame(WebSocketOpcode::kContinuation, "34"));
  EXPECT_EQ(Keys(4), "1234");
  // Puts out any reply still queued, because nothing pumps the line while the browser waits for
  // its pong.
  line->Flush();
  const std::optional<testing_support::ServerFrame> pong = browser->ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->opcode, WebSocketOpcode::kPong);
  EXPECT_EQ(pong->payload, "are you there");
  EXPECT_TRUE(line->Connected());
}

TEST_F(CallerOnAWebSocket, AnUnmaskedFrameIsAProtocolErrorThatEndsTheCall) {
  // 0x81 is a final text frame and 0x01 a length of one without the mask bit 0x80, which frames
  // from a browser must have. The literal is in two pieces because "\x011" would be read as one
  // longer hex escape.
  EXPECT_EQ(CloseCodeAfter("\x81\x01"
                           "1"),
            close_code::kProtocolError);
  // The payload of the refused frame must not reach the door as a key.
  EXPECT_EQ(line->Available(), 0u);
  EXPECT_EQ(browser->ReadToEnd(), "");  // and the connection closes after the close frame
}

TEST_F(CallerOnAWebSocket, AFrameOf16MiBIsRefusedOnItsHeaderWithTooBig) {
  // 0xFF is the mask bit plus 127, which announces an eight-byte length. The bytes that follow
  // spell 0x01000000, or 16777216. They are given with an explicit count of 8, since the string
  // would otherwise end at its first zero byte; "abcd" is the mask key.
  std::string header = "\x81\xFF";
  header += std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8);
  header += "abcd";
  header += std::string(4096, 'x');  // the start of the payload; the rest is never waited for
  EXPECT_EQ(CloseCodeAfter(header), close_code::kTooBig);
}

TEST_F(CallerOnAWebSocket, ABinaryMessageIsRefusedAsDataTheDoorCannotTake) {
  std::string frame;
  // The frame is masked and otherwise well formed, so its binary opcode is the only thing left to
  // refuse.
  const std::uint8_t mask[4] = {1, 2, 3, 4};
  net::AppendFrame(frame, WebSocketOpcode::kBinary, "1", true, mask);
  EXPECT_EQ(CloseCodeAfter(frame), close_code::kUnsupportedData);
}

// Both frames are in the socket before the line is first pumped, so the close may be read together
// with the key. The key has to stay available even so.
TEST_F(CallerOnAWebSocket, TheBrowsersCloseIsEchoedAndKeysBeforeItStillReachTheDoor) {
  ASSERT_TRUE(browser->SendText("3"));
  std::string close;
  const std::uint8_t mask[4] = {9, 8, 7, 6};
  net::AppendFrame(close, WebSocketOpcode::kClose, net::ClosePayload(close_code::kGoingAway, "tab closed"), true, mask);
  ASSERT_TRUE(browser->SendRaw(close));
  EXPECT_EQ(Keys(1), "3");
  EXPECT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); }));
  EXPECT_EQ(browser->ReadCloseCode(), close_code::kGoingAway);
}

// Each way this side ends the call closes with the code the page tells the
// player by: the door hanging up, the server stopping, the game's end.
TEST_F(CallerOnAWebSocket, EndingTheCallSendsTheLastOutputThenTheCloseThatSaysHow) {
  struct Ending {
    const char* what;
    std::function<void(WebSocketLine&)> end;
    std::uint16_t code;
  };
  const std::vector<Ending> endings = {
      {"the door hangs up", [](WebSocketLine& l) { l.HangUp(); }, close_code::kDoorHungUp},
      {"the server stops", [](WebSocketLine& l) { l.HangUpWith(close_code::kGoingAway, "the server is stopping"); },
       close_code::kGoingAway},
      {"the game ends", [](WebSocketLine& l) { l.Finish(); }, close_code::kNormal},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    // Each ending needs a line that is still open, so every round starts on a new socket pair.
    SetUp();
    // Sent without the fixture's Send, which would flush. The text is still unflushed when the
    // ending is called.
    for (const char c : std::string("Bye\r\n")) line->Send(static_cast<std::uint8_t>(c));
    // Nothing pumps the line after this, so the call itself has to write out the waiting text and
    // then the close frame, in that order.
    ending.end(*line);
    EXPECT_EQ(browser->ReadCloseCode(), ending.code);
    EXPECT_EQ(browser->Text(), "Bye\r\n");
    EXPECT_EQ(line->SentCloseCode(), ending.code);
  }
}

TEST_F(CallerOnAWebSocket, TheBrowserVanishingIsLossOfCarrier) {
  // The socket just ends, without a close frame, and that alone must count as the carrier going.
  browser->Close();
  EXPECT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); }));
}

}  // namespace

namespace {

// A login reads the start of the caller's frames; the node it hands the
// socket and the stream's state to reads the rest as if nothing had passed.
TEST(WebSocketHandOver, ALineTakesUpTheStreamWhereALoginLeftItMidFrame) {
  std::string frames;
  const std::uint8_t mask[4] = {3, 1, 4, 1};
  net::AppendFrame(frames, WebSocketOpcode::kText, "ANNA\r", true, mask);
  net::AppendFrame(frames, WebSocketOpcode::kText, "y\xC3\xA9", true, mask);
  const std::size_t cut = frames.size() - 3;  // inside the second frame, inside the é
  net::WebSocketStream stream;
  net::ByteRing keys(64);
  net::ByteRing reply(256);
  // The first frame is 11 bytes long (2 of header, 4 of mask, 5 of text) and the second 9, so the
  // cut is at byte 17 of 20. The stream has then read the second frame's header and mask but none
  // of its payload, and must carry the mask and the three bytes still due over to the line.
  stream.Decode(reinterpret_cast<const std::uint8_t*>(frames.data()), cut, keys, reply);
  std::string loginKeys;
  while (!keys.Empty()) loginKeys += static_cast<char>(keys.Take());
  EXPECT_EQ(loginKeys, "ANNA\r");
  EXPECT_TRUE(reply.Empty());

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  WebSocketClient browser(pair[1]);
  // One byte comes as already read and the rest through the socket. The line has to decode the
  // early byte first, or the unmasking would be out of step for all that follows.
  auto line = WebSocketLine::Adopt(pair[0], std::string_view(frames).substr(cut, 1), {}, stream);
  ASSERT_TRUE(browser.SendRaw(frames.substr(cut + 1)));
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Available() >= 2; }));
  EXPECT_EQ(line->Take(), 'y');
  EXPECT_EQ(line->Take(), 0x82);
}

TEST(WebSocketHandOver, WhatALoginSaysIsOneTextFrameInUtf8) {
  net::ByteRing out(64);
  net::WebSocketStream::AppendTextFrame("Name: \x84", out);
  std::string frame;
  while (!out.Empty()) frame += static_cast<char>(out.Take());
  // 0x81 is a final text frame and 0x08 its length, without a mask bit because a server's frames
  // are not masked. The length counts UTF-8 bytes: six for "Name: " and two for 0x84, which
  // becomes ä.
  EXPECT_EQ(frame, "\x81\x08Name: \xC3\xA4");
}

TEST(WebSocketHandOver, AStreamClosedByTheLoginEndsTheLineAtOnce) {
  net::WebSocketStream stream;
  net::ByteRing reply(256);
  // The close frame lands in reply, which is never sent here. The browser neither writes nor
  // closes, so the closed state inside the stream is the only thing that can end the line.
  stream.Close(close_code::kGoingAway, "server stopping", reply);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  WebSocketClient browser(pair[1]);
  auto line = WebSocketLine::Adopt(pair[0], "", {}, stream);
  EXPECT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); }));
}

}  // namespace
