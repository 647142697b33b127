// Web callers of the built door server, played by browser-less WebSocket
// clients on loopback: the page, the name prompt and a game inside the
// frames, a page closed mid-game, two hundred browsers at once, the Origin
// check and a full server's word to the browser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/orvandiq-server/server_options.h"
#include "tests/server_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/topten_fixture.h"
#include "tests/support/websocket_client.h"

namespace {

using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kNamePrompt;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::WebSocketClient;

class WebCallers : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Write("BWORVAND.DAT", testing_support::QuestionsAllRightIsOne(30));
    // Last month's list, which games that end early leave as it was.
    std::vector<std::string> entries = testing_support::DefaultEntries();
    entries[0] = " 91% " + std::string(testing_support::kDefault.size() - 17, '.') + "ADA LOVELACE";
    bulletin = testing_support::PlainList(entries);
    folder.Write("BWORVAND.BBS", bulletin);
  }
  std::unique_ptr<ServerProcess> Start(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "--web=127.0.0.1:0");
    auto server = std::make_unique<ServerProcess>(folder.path(), std::move(options));
    EXPECT_TRUE(server->Started()) << server->Journal();
    port = static_cast<std::uint16_t>(server->Port("web"));
    return server;
  }
  std::unique_ptr<WebSocketClient> Browser(std::string_view headers = "") {
    auto browser = std::make_unique<WebSocketClient>(WebSocketClient::Dial(port));
    EXPECT_TRUE(browser->Open(headers));
    return browser;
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
    EXPECT_EQ(page.ReadToEnd().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  }
  auto browser = Browser();
  ASSERT_TRUE(browser->ReadTextUntil(kNamePrompt)) << browser->Text();
  ASSERT_TRUE(browser->SendText("Grace Hopp"));
  ASSERT_TRUE(browser->SendText("er\r"));
  ASSERT_TRUE(browser->ReadTextUntil(kAnsiQuestion)) << browser->Text();
  std::string top = "\u2554";
  for (int i = 0; i < 45; ++i) top += "\u2550";
  EXPECT_NE(browser->Text().find(top + "\u2557"), std::string::npos) << "the banner's box, as UTF-8";
  ASSERT_TRUE(browser->SendText("y"));
  ASSERT_TRUE(browser->ReadTextUntil(kAnswerPrompt)) << browser->Text();
  ASSERT_TRUE(browser->SendText("1"));
  ASSERT_TRUE(browser->ReadTextUntil("You are right!")) << browser->Text();
  ASSERT_TRUE(browser->ReadTextUntil(kAnswerPrompt, 2));
  ASSERT_TRUE(browser->SendText("2"));
  ASSERT_TRUE(browser->ReadTextUntil("Sorry, you are wrong!")) << browser->Text();
  browser->Close();  // the tab is closed mid-game
  ASSERT_TRUE(server->WaitForJournal("node 1 end: exit 0, carrier lost")) << server->Journal();
  EXPECT_NE(server->Journal().find("login: Grace Hopper, web from 127.0.0.1, terminal xterm"), std::string::npos);
  EXPECT_EQ(folder.Read("BWORVAND.BBS"), bulletin);
}

TEST_F(WebCallers, TwoHundredBrowsersAtOnceAreEachNamedAndGetTheirGame) {
  constexpr int kBrowsers = 200;
  auto server = Start({"--nodes=" + std::to_string(kBrowsers + 10), "--per-address=0"});
  std::vector<std::unique_ptr<WebSocketClient>> browsers;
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
  browsers.clear();
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return server->CountInJournal("end: exit 0, carrier lost") == kBrowsers; }))
      << server->CountInJournal("end: exit 0");
  EXPECT_EQ(server->CountInJournal("login: Caller "), kBrowsers);
}

TEST_F(WebCallers, OnlyThePageAtTheGivenOriginMayOpenTheWebSocket) {
  auto server = Start({"--web-origin=https://bbs.example"});
  WebSocketClient stranger(WebSocketClient::Dial(port));
  ASSERT_TRUE(stranger.SendRaw(testing_support::UpgradeRequest("Origin: https://elsewhere.example\r\n")));
  EXPECT_EQ(stranger.ReadResponseHead().substr(0, 22), "HTTP/1.1 403 Forbidden");
  auto browser = Browser("Origin: https://bbs.example\r\n");
  EXPECT_TRUE(browser->ReadTextUntil(kNamePrompt)) << browser->Text();
}

TEST_F(WebCallers, AFullServerTellsTheBrowserSoAndClosesTheWebSocket) {
  auto server = Start({"--nodes=1"});
  auto first = Browser();
  ASSERT_TRUE(first->ReadTextUntil(kNamePrompt));
  ASSERT_TRUE(first->SendText("Ada\r"));
  ASSERT_TRUE(first->ReadTextUntil(kAnsiQuestion)) << "the one node is taken at the login";
  auto second = Browser();
  EXPECT_EQ(second->ReadCloseCode(), platform::websocket_close::kNormal);
  EXPECT_NE(second->Text().find("All lines are busy"), std::string::npos) << second->Text();
  EXPECT_TRUE(server->WaitForJournal("refused: web from 127.0.0.1: all 1 lines are busy")) << server->Journal();
}

TEST_F(WebCallers, ABrowserThatBreaksTheProtocolAtTheNamePromptIsClosedWith1002) {
  auto server = Start();
  auto browser = Browser();
  ASSERT_TRUE(browser->ReadTextUntil(kNamePrompt));
  ASSERT_TRUE(browser->SendFrame(platform::WebSocketOpcode::kText, "A", true, false));  // unmasked
  EXPECT_EQ(browser->ReadCloseCode(), platform::websocket_close::kProtocolError);
  EXPECT_TRUE(server->WaitForJournal("login ended: web from 127.0.0.1: the browser broke the WebSocket's rules"))
      << server->Journal();
}

TEST_F(WebCallers, AMessageTooLongAtTheNamePromptIsClosedWith1009AndTheCloseArrives) {
  auto server = Start();
  auto browser = Browser();
  ASSERT_TRUE(browser->ReadTextUntil(kNamePrompt));
  browser->SendText(std::string(70000, 'x'));
  EXPECT_EQ(browser->ReadCloseCode(), platform::websocket_close::kTooBig);
  EXPECT_EQ(browser->ReadToEnd(), "");
  EXPECT_FALSE(browser->WasReset()) << "the close frame must not be overtaken by a reset";
  EXPECT_TRUE(server->WaitForJournal("login ended: web from 127.0.0.1: the browser broke the WebSocket's rules (close 1009)"))
      << server->Journal();
}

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

INSTANTIATE_TEST_SUITE_P(
    Cases, WebServerOptions,
    ::testing::Values(WebOptionCase{"off by default", {}, true, "", 0},
                      WebOptionCase{"a port alone listens on the loopback", {"--web=8080"}, true, "127.0.0.1", 8080},
                      WebOptionCase{"every interface when written out", {"--web=0.0.0.0:80"}, true, "0.0.0.0", 80},
                      WebOptionCase{"the web alone", {"--telnet=off", "--web=8080"}, true, "127.0.0.1", 8080},
                      WebOptionCase{"off again", {"--web=8080", "--web=off"}, true, "", 0},
                      WebOptionCase{"an origin", {"--web=8080", "--web-origin=https://bbs.example:8443"}, true,
                                    "127.0.0.1", 8080},
                      WebOptionCase{"an origin without a scheme", {"--web-origin=bbs.example"}, false, "", 0},
                      WebOptionCase{"an origin with a path", {"--web-origin=https://bbs.example/"}, false, "", 0},
                      WebOptionCase{"a port too large", {"--web=65536"}, false, "", 0}),
    testing_support::NameByWhat());

}  // namespace
