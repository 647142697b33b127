// Web callers of the built door server, played by browser-less WebSocket
// clients on loopback: the page, the name prompt and a game inside the
// frames, a page closed mid-game, two hundred browsers at once, the Origin
// check and a full server's word to the browser; the page's files compressed
// and revalidated; callers behind a trusted proxy known by the address it
// names; and idle or dawdling connections from one address that keep no
// other address's browser waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "apps/orvandiq-server/server_options.h"
#include "platform/lines/websocket_http.h"
#include "tests/server_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/topten_fixture.h"
#include "tests/support/websocket_client.h"
#include "web/web_page.h"

namespace {

using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kNamePrompt;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::WebSocketClient;

// Each test gets a fresh folder and no server: a test calls Start first, because Browser and Fetch
// dial the port that Start stores, which is 0 until then. The test holds the returned
// ServerProcess for as long as it needs the server.
class WebCallers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first test relies on this file: "1" answers each question rightly and "2" wrongly, so it
    // can steer the game without reading the questions.
    folder.Write("BWORVAND.DAT", testing_support::QuestionsAllRightIsOne(30));
    // Last month's list, which games that end early leave as it was.
    std::vector<std::string> entries = testing_support::DefaultEntries();
    // The 5 characters of " 91% " and the 12 of "ADA LOVELACE" make 17, so filling up with size -
    // 17 dots gives a row exactly as long as the default one.
    entries[0] = " 91% " + std::string(testing_support::kDefault.size() - 17, '.') + "ADA LOVELACE";
    bulletin = testing_support::PlainList(entries);
    // The same text stays in `bulletin`, so a test can compare the file with it byte for byte
    // after a game.
    folder.Write("BWORVAND.BBS", bulletin);
  }
  // The checks here are EXPECT, not ASSERT, since gtest's ASSERT macros return without a value and
  // so don't compile in a function that returns one. A server that failed to start is still handed
  // back, and the test goes on with it.
  std::unique_ptr<ServerProcess> Start(std::vector<std::string> options = {}) {
    // Port 0 lets the system pick a free port, so tests can run side by side; the real number is
    // asked of the server below. The option goes in front of the test's own ones.
    options.insert(options.begin(), "--web=127.0.0.1:0");
    auto server = std::make_unique<ServerProcess>(folder.path(), std::move(options));
    EXPECT_TRUE(server->Started()) << server->Journal();
    port = static_cast<std::uint16_t>(server->Port("web"));
    return server;
  }
  // Dials and upgrades in one step, with `headers` added to the upgrade request and `from` as the
  // address to call from. A failed upgrade is recorded but the client is returned all the same. A
  // test that expects a refusal over HTTP has to dial for itself, as the Origin test does.
  std::unique_ptr<WebSocketClient> Browser(std::string_view headers = "", const char* from = nullptr) {
    auto browser = std::make_unique<WebSocketClient>(WebSocketClient::Dial(port, from));
    EXPECT_TRUE(browser->Open(headers));
    return browser;
  }
  // The answer to one plain request, head and body.
  std::string Fetch(std::string_view request, const char* from = nullptr) {
    WebSocketClient page(WebSocketClient::Dial(port, from));
    // A failed send comes back as an empty answer, which the callers' checks for a status line
    // then report.
    if (!page.SendRaw(request)) return "";
    return page.ReadToEnd();
  }

  TempDir folder;
  std::string bulletin;
  std::uint16_t port = 0;
};

TEST_F(WebCallers, ABrowserIsNamedPlaysAndClosingThePageMidGameIsCarrierLoss) {
  auto server = Start();
  {
    WebSocketClient page(WebSocketClient::Dial(port));
    ASSERT_TRUE(page.SendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // rfind with position 0 can only match at the very start, so this is a prefix test that
    // doesn't search the whole page.
    EXPECT_EQ(page.ReadToEnd().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  }
  auto browser = Browser();
  ASSERT_TRUE(browser->ReadTextUntil(kNamePrompt)) << browser->Text();
  // The name is cut over two messages on purpose: the server must join them up to the carriage
  // return, and the journal check for "Grace Hopper" below shows whether it did.
  ASSERT_TRUE(browser->SendText("Grace Hopp"));
  ASSERT_TRUE(browser->SendText("er\r"));
  ASSERT_TRUE(browser->ReadTextUntil(kAnsiQuestion)) << browser->Text();
  // The banner's top edge is one corner, 45 bars and the other corner: 47 characters, at three
  // bytes each in UTF-8.
  std::string top = "\u2554";
  for (int i = 0; i < 45; ++i) top += "\u2550";
  EXPECT_NE(browser->Text().find(top + "\u2557"), std::string::npos) << "the banner's box, as UTF-8";
  ASSERT_TRUE(browser->SendText("y"));
  ASSERT_TRUE(browser->ReadTextUntil(kAnswerPrompt)) << browser->Text();
  ASSERT_TRUE(browser->SendText("1"));
  ASSERT_TRUE(browser->ReadTextUntil("You are right!")) << browser->Text();
  // The first prompt is already in the text gathered so far, so waiting for it again would succeed
  // at once; the 2 asks for its second appearance, that of the next question.
  ASSERT_TRUE(browser->ReadTextUntil(kAnswerPrompt, 2));
  ASSERT_TRUE(browser->SendText("2"));
  ASSERT_TRUE(browser->ReadTextUntil("Sorry, you are wrong!")) << browser->Text();
  browser->Close();  // the tab is closed mid-game
  // This wait has to come before the two checks below: only once the node has ended is the
  // bulletin file sure to be as the game left it.
  ASSERT_TRUE(server->WaitForJournal("node 1 end: exit 0, carrier lost")) << server->Journal();
  EXPECT_NE(server->Journal().find("login: Grace Hopper, web from 127.0.0.1, terminal xterm"), std::string::npos);
  EXPECT_EQ(folder.Read("BWORVAND.BBS"), bulletin);
}

TEST_F(WebCallers, TwoHundredBrowsersAtOnceAreEachNamedAndGetTheirGame) {
  constexpr int kBrowsers = 200;
  // All the browsers call from one address, so the limit per address is lifted with 0; 210 nodes
  // leave ten to spare over the 200 callers.
  auto server = Start({"--nodes=" + std::to_string(kBrowsers + 10), "--per-address=0"});
  std::vector<std::unique_ptr<WebSocketClient>> browsers;
  // Each Browser() finishes its Open before the next one dials, so the connections don't crowd the
  // few places one address has before the upgrade. None is read until all are open, which keeps
  // the 200 connected together.
  for (int i = 0; i < kBrowsers; ++i) browsers.push_back(Browser());
  for (int i = 0; i < kBrowsers; ++i) {
    ASSERT_TRUE(browsers[static_cast<std::size_t>(i)]->ReadTextUntil(kNamePrompt)) << i;
  }
  for (int i = 0; i < kBrowsers; ++i) {
    ASSERT_TRUE(browsers[static_cast<std::size_t>(i)]->SendText("Caller " + std::to_string(i) + "\r"));
  }
  for (int i = 0; i < kBrowsers; ++i) {
    ASSERT_TRUE(browsers[static_cast<std::size_t>(i)]->ReadTextUntil(kAnsiQuestion))
        << i << browsers[static_cast<std::size_t>(i)]->Text();
  }
  // Destroying the clients drops all the connections mid-game, and each must end as a lost
  // carrier.
  browsers.clear();
  // On a timeout the message counts the shorter text, without "carrier lost", so it shows whether
  // games ended in some other way or not at all.
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    return server->CountInJournal("end: exit 0, carrier lost") == kBrowsers;
  })) << server->CountInJournal("end: exit 0");
  EXPECT_EQ(server->CountInJournal("login: Caller "), kBrowsers);
}

TEST_F(WebCallers, OnlyThePageAtTheGivenOriginMayOpenTheWebSocket) {
  auto server = Start({"--web-origin=https://bbs.example"});
  WebSocketClient stranger(WebSocketClient::Dial(port));
  // Sent raw because Browser() would count the refused upgrade as a failure. The refusal must come
  // as an HTTP answer, before there is any WebSocket.
  ASSERT_TRUE(stranger.SendRaw(testing_support::UpgradeRequest("Origin: https://elsewhere.example\r\n")));
  EXPECT_EQ(stranger.ReadResponseHead().substr(0, 22), "HTTP/1.1 403 Forbidden");
  auto browser = Browser("Origin: https://bbs.example\r\n");
  EXPECT_TRUE(browser->ReadTextUntil(kNamePrompt)) << browser->Text();
}

TEST_F(WebCallers, AFullServerTellsTheBrowserSoAndClosesTheWebSocket) {
  auto server = Start({"--nodes=1"});
  auto first = Browser();
  ASSERT_TRUE(first->ReadTextUntil(kNamePrompt));
  // The second browser may dial only after this login has gone through: a connection still at the
  // name prompt takes no node, and the second would then not be refused.
  ASSERT_TRUE(first->SendText("Ada\r"));
  ASSERT_TRUE(first->ReadTextUntil(kAnsiQuestion)) << "the one node is taken at the login";
  auto second = Browser();
  // The refusal comes inside an opened WebSocket, not as an HTTP status, so the page has words to
  // show. Reading on to the close code also gathers the text sent before it, which the next check
  // looks at.
  EXPECT_EQ(second->ReadCloseCode(), net::websocket_close::kTryAgainLater);
  EXPECT_NE(second->Text().find("All lines are busy"), std::string::npos) << second->Text();
  EXPECT_TRUE(server->WaitForJournal("refused: web from 127.0.0.1: the one line is busy")) << server->Journal();
}

TEST_F(WebCallers, ABrowserThatBreaksTheProtocolAtTheNamePromptIsClosedWith1002) {
  auto server = Start();
  auto browser = Browser();
  ASSERT_TRUE(browser->ReadTextUntil(kNamePrompt));
  // The WebSocket standard requires a client to mask its frames and a server to close on one that
  // isn't; 1002 is its code for a protocol error.
  ASSERT_TRUE(browser->SendFrame(net::WebSocketOpcode::kText, "A", true, false));  // unmasked
  EXPECT_EQ(browser->ReadCloseCode(), net::websocket_close::kProtocolError);
  EXPECT_TRUE(server->WaitForJournal("login ended: web from 127.0.0.1: the browser broke the WebSocket's rules"))
      << server->Journal();
}

TEST_F(WebCallers, AMessageTooLongAtTheNamePromptIsClosedWith1009AndTheCloseArrives) {
  auto server = Start();
  auto browser = Browser();
  ASSERT_TRUE(browser->ReadTextUntil(kNamePrompt));
  // The result is left unchecked because the server may give up on the message before it has taken
  // all 70000 bytes, and then the send can fail.
  browser->SendText(std::string(70000, 'x'));
  EXPECT_EQ(browser->ReadCloseCode(), net::websocket_close::kTooBig);
  // Nothing may follow the close frame.
  EXPECT_EQ(browser->ReadToEnd(), "");
  // Closing a TCP socket with unread bytes in it makes the system send a reset, which can throw
  // away data the peer hasn't read yet. The rest of the long message is just such data.
  EXPECT_FALSE(browser->WasReset()) << "the close frame must not be overtaken by a reset";
  EXPECT_TRUE(
      server->WaitForJournal("login ended: web from 127.0.0.1: the browser broke the WebSocket's rules (close 1009)"))
      << server->Journal();
}

TEST_F(WebCallers, ThePageIsServedCompressedAndABrowsersCopyIsRevalidated) {
  if (web::WebPageAssets().empty()) GTEST_SKIP() << "built without the web page (ORVANDIQ_WEB=OFF)";
  auto server = Start();
  const std::string first = Fetch("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, br\r\n\r\n");
  ASSERT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first.substr(0, 300) << "\n" << server->Journal();
  EXPECT_NE(first.find("Content-Encoding: gzip\r\n"), std::string::npos);
  EXPECT_NE(first.find("Cache-Control: no-cache\r\n"), std::string::npos);
  std::smatch etag;
  // Only the head is searched, without the compressed body. It needs a variable of its own, since
  // `etag` holds iterators into it and is read again for the second request.
  const std::string head = first.substr(0, first.find("\r\n\r\n"));
  // The quotes are inside the captured group, because If-None-Match must repeat the tag with them.
  ASSERT_TRUE(std::regex_search(head, etag, std::regex("ETag: (\"[0-9a-f]{16}-gzip\")")));
  const std::string again = Fetch(
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\nIf-None-Match: " + etag[1].str() + "\r\n\r\n");
  EXPECT_EQ(again.rfind("HTTP/1.1 304 Not Modified\r\n", 0), 0u) << again;
  EXPECT_EQ(again.substr(again.find("\r\n\r\n") + 4), "") << "a 304 has no body";
  // The files the page names are kept a year: their names change with them.
  for (const net::WebAsset& asset : web::WebPageAssets()) {
    // "/" is the page itself, which keeps its name when it changes and so is sent with no-cache,
    // as checked above.
    if (asset.path == "/") continue;
    const std::string answer = Fetch("HEAD " + std::string(asset.path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(answer.find("Cache-Control: public, max-age=31536000, immutable\r\n"), std::string::npos) << asset.path;
  }
}

TEST_F(WebCallers, BehindATrustedProxyTheCallerIsTheAddressItNamesForJournalStatusAndLimit) {
  // One connection for each address, so that a second one shows which address the server counts.
  auto server = Start({"--trusted-proxy=127.0.0.1", "--per-address=1"});
  // What a proxy that appends sends: the client's own claim, then what the proxy saw.
  auto ada = Browser("X-Forwarded-For: 192.0.2.1, 203.0.113.5\r\n");
  ASSERT_TRUE(ada->ReadTextUntil(kNamePrompt)) << ada->Text();
  // In a Forwarded header an IPv6 address stands in brackets and quotes, here with a port; the
  // journal must show the bare 2001:db8::6.
  auto grace = Browser("Forwarded: for=\"[2001:db8::6]:4711\";proto=https\r\n");
  ASSERT_TRUE(grace->ReadTextUntil(kNamePrompt)) << grace->Text();
  // The limit counts the player, not the proxy.
  auto again = Browser("X-Forwarded-For: 203.0.113.5\r\n");
  EXPECT_EQ(again->ReadCloseCode(), net::websocket_close::kTooManyFromAddress) << again->Text();
  // A peer that is no trusted proxy is what it is, whatever it writes.
  auto stranger = Browser("X-Forwarded-For: 203.0.113.99\r\n", "127.0.0.2");
  ASSERT_TRUE(stranger->ReadTextUntil(kNamePrompt)) << stranger->Text();
  ASSERT_TRUE(ada->SendText("Ada\r"));
  ASSERT_TRUE(ada->ReadTextUntil(testing_support::kAnsiQuestion)) << ada->Text();
  const std::string journal = server->Journal();
  EXPECT_NE(journal.find("connect: web from 203.0.113.5 (through the proxy 127.0.0.1)"), std::string::npos) << journal;
  EXPECT_NE(journal.find("connect: web from 2001:db8::6 (through the proxy 127.0.0.1)"), std::string::npos) << journal;
  EXPECT_NE(journal.find("refused: web from 203.0.113.5: 1 connection from the address already"), std::string::npos);
  // The line break right after the address shows that no "through the proxy" follows it.
  EXPECT_NE(journal.find("connect: web from 127.0.0.2\n"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("192.0.2.1"), std::string::npos) << "what a client says of itself is never taken";
  EXPECT_EQ(journal.find("203.0.113.99"), std::string::npos);
  ASSERT_TRUE(server->WaitForJournal("node 1 start: Ada (web from 203.0.113.5)")) << server->Journal();
  const auto status = testing_support::RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()});
  EXPECT_TRUE(std::regex_search(status.output, std::regex("\\n +1 +Ada +web +203\\.0\\.113\\.5 "))) << status.output;
}

// Connections that send nothing, or a request that never ends, from one
// address hold only that address's few places before the upgrade, and only
// for the short time a request head has: another address's browser loads
// the page and opens its WebSocket at once, while they still hang there.
TEST_F(WebCallers, SlowAndIdleConnectionsFromOneAddressDelayNoOtherAddressesPageLoad) {
  auto server = Start();
  // More than all the places together, so without a share for each address these would fill them
  // and shut out 127.0.0.2.
  constexpr int kHeld = 200;  // more than the 128 places the server has for page loads
  std::vector<std::unique_ptr<WebSocketClient>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<WebSocketClient>(WebSocketClient::Dial(port, "127.0.0.1")));
    ASSERT_GE(held.back()->fd(), 0);
    // Half of them dawdle over a request head that never ends.
    if (i % 2 == 1) {
      ASSERT_TRUE(held.back()->SendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a"));
    }
  }
  // Those past the address's share are refused at once.
  const int beyond = kHeld - platform::kPageConnectionsPerAddress;
  // Waiting for the refusals first matters: a connection not yet answered would look quiet below
  // and pass for a held one.
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    return server->CountInJournal("refused: web from 127.0.0.1: 16 page connections from the address already") ==
           beyond;
  })) << server->Journal();
  int refused = 0;
  for (auto& connection : held) {
    // A quiet connection has been sent nothing, so it is one of those held; reading from it here
    // would block until its time is up.
    if (connection->Quiet()) continue;
    EXPECT_EQ(connection->ReadResponseHead().substr(0, 30), "HTTP/1.1 429 Too Many Requests");
    ++refused;
  }
  EXPECT_EQ(refused, beyond);

  const auto start = std::chrono::steady_clock::now();
  const std::string page = Fetch("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.2");
  auto caller = Browser("", "127.0.0.2");
  ASSERT_TRUE(caller->ReadTextUntil(kNamePrompt)) << caller->Text();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page.substr(0, 200);
  int stillHeld = 0;
  for (auto& connection : held) stillHeld += connection->Quiet() ? 1 : 0;
  EXPECT_EQ(stillHeld, platform::kPageConnectionsPerAddress)
      << "127.0.0.2 waited for 127.0.0.1's connections to time out";
  std::printf(
      "127.0.0.2 loaded the page and got the name prompt in %lld ms while 127.0.0.1 held %d connections "
      "and had %d refused\n",
      static_cast<long long>(took.count()), stillHeld, refused);
  // The held ones are let go once the request head's time is up.
  for (auto& connection : held) {
    if (!connection->Quiet()) continue;
    EXPECT_EQ(connection->ReadResponseHead().substr(0, 28), "HTTP/1.1 408 Request Timeout");
  }
}

TEST(WebServerOriginsAndProxies, AreListsOfOriginsAndAddresses) {
  server::ServerOptions options;
  std::string error;
  ASSERT_TRUE(server::ParseServerOptions({"--web=8080", "--web-origin=HTTPS://BBS.example:443,http://bbs.example:8080",
                                          "--web-origin=https://www.bbs.example", "--trusted-proxy=127.0.0.1,::1"},
                                         options, error))
      << error;
  EXPECT_EQ(options.webOrigins,
            (std::vector<std::string>{"https://bbs.example", "http://bbs.example:8080", "https://www.bbs.example"}));
  EXPECT_EQ(options.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
  // The comma at the end leaves an empty entry, which refuses the whole option.
  EXPECT_FALSE(server::ParseServerOptions({"--web-origin=https://bbs.example,"}, options, error));
  // A proxy is given by address; a host name is refused.
  EXPECT_FALSE(server::ParseServerOptions({"--trusted-proxy=proxy.example"}, options, error));
}

// An empty `address` means that no web listener is expected, and `port` is then not compared.
// `what` describes the case and gives the test its name.
struct WebOptionCase {
  const char* what;
  std::vector<std::string> arguments;
  bool taken;
  std::string address;  // of the web listener, when there is one
  std::uint16_t port;
};

class WebServerOptions : public ::testing::TestWithParam<WebOptionCase> {};

TEST_P(WebServerOptions, AreReadOrRefused) {
  const WebOptionCase& c = GetParam();
  server::ServerOptions options;
  std::string error;
  EXPECT_EQ(server::ParseServerOptions(c.arguments, options, error), c.taken) << error;
  // A refusal must say why; the options are not looked at after one.
  if (!c.taken) {
    EXPECT_FALSE(error.empty());
    return;
  }
  ASSERT_EQ(options.web.has_value(), !c.address.empty());
  if (options.web) {
    EXPECT_EQ(options.web->address, c.address);
    EXPECT_EQ(options.web->port, c.port);
    EXPECT_EQ(options.web->kind, server::CallerKind::kWeb);
  }
}

// "off again" shows that the later of two --web options wins, and 65536 is one more than a 16-bit
// port can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebServerOptions,
    ::testing::Values(
        WebOptionCase{"off by default", {}, true, "", 0},
        WebOptionCase{"a port alone listens on the loopback", {"--web=8080"}, true, "127.0.0.1", 8080},
        WebOptionCase{"every interface when written out", {"--web=0.0.0.0:80"}, true, "0.0.0.0", 80},
        WebOptionCase{"the web alone", {"--telnet=off", "--web=8080"}, true, "127.0.0.1", 8080},
        WebOptionCase{"off again", {"--web=8080", "--web=off"}, true, "", 0},
        WebOptionCase{"an origin", {"--web=8080", "--web-origin=https://bbs.example:8443"}, true, "127.0.0.1", 8080},
        WebOptionCase{"an origin without a scheme", {"--web-origin=bbs.example"}, false, "", 0},
        WebOptionCase{"an origin with a path", {"--web-origin=https://bbs.example/"}, false, "", 0},
        WebOptionCase{"a port too large", {"--web=65536"}, false, "", 0}),
    testing_support::NameByWhat());

}  // namespace
