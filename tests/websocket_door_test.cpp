// The door behind the PC front end's web port, played by a browser-less
// WebSocket client: the page is served, the caller's game is the door's game
// in UTF-8, and a caller who closes the page mid-game is loss of carrier.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/orvandiq-pc/front_end_options.h"
#include "platform/lines/tcp_listen.h"
#include "platform/lines/websocket_listener.h"
#include "tests/support/case_names.h"
#include "tests/support/door_texts.h"
#include "tests/support/drop_file.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"
#include "tests/support/topten_fixture.h"
#include "tests/support/websocket_client.h"

namespace {

using testing_support::DropFileText;
using testing_support::TempDir;
using testing_support::WebSocketClient;

// A port nobody listens on just now.
std::uint16_t FreePort() {
  std::uint16_t port = 0;
  std::string error;
  const int fd = platform::ListenTcp("127.0.0.1", 0, 1, port, error);
  close(fd);
  return port;
}

// orvandiq-pc with its COM1 on a web port, in a folder of its own.
class WebDoor {
 public:
  WebDoor(const std::string& directory, std::uint16_t port) : port_(port) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      const int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
      const std::string com1 = "--com1=web:127.0.0.1:" + std::to_string(port);
      execl(ORVANDIQ_FRONT_END, ORVANDIQ_FRONT_END, com1.c_str(), "--console=headless", nullptr);
      _exit(127);
    }
  }
  ~WebDoor() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A connection to the listener, once it listens.
  int Dial() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = WebSocketClient::Dial(port_);
      if (fd >= 0) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // The exit code (-1 on a signal, -2 when it does not end in time).
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class DoorOnTheWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir_.File("BWORVAND.DAT"));
    dir_.Write("BWDOORS.DAT", DropFileText({{2, "GRACE HOPPER"}, {6, "1"}, {10, "TRUE"}}));
    // Last month's list, which a visit that ends early must leave as it was.
    std::vector<std::string> entries = testing_support::DefaultEntries();
    entries[0] = " 91% " + std::string(testing_support::kDefault.size() - 17, '.') + "ADA LOVELACE";
    bulletin_ = testing_support::PlainList(entries);
    dir_.Write("BWORVAND.TOP", bulletin_);
  }
  TempDir dir_;
  std::string bulletin_;
  const std::uint16_t port_ = FreePort();
};

TEST_F(DoorOnTheWeb, ThePageIsServedThenTheCallerPlaysAndClosingThePageMidGameIsCarrierLoss) {
  WebDoor door(dir_.path(), port_);
  {
    WebSocketClient browser(door.Dial());
    ASSERT_TRUE(browser.SendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string page = browser.ReadToEnd();
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page.substr(0, 200);
    EXPECT_NE(page.find("<script src=\"xterm."), std::string::npos);
  }
  WebSocketClient caller(door.Dial());
  ASSERT_TRUE(caller.Open());
  ASSERT_TRUE(caller.ReadTextUntil(testing_support::kAnsiQuestion)) << caller.Text();
  // The banner's box, in the glyphs the page's font draws.
  std::string top = "\u2554";
  for (int i = 0; i < 45; ++i) top += "\u2550";
  EXPECT_NE(caller.Text().find(top + "\u2557"), std::string::npos) << caller.Text().substr(0, 400);
  EXPECT_NE(caller.Text().find("ADA LOVELACE"), std::string::npos);
  ASSERT_TRUE(caller.SendText("y"));
  ASSERT_TRUE(caller.ReadTextUntil(testing_support::kAnswerPrompt)) << caller.Text();
  ASSERT_TRUE(caller.SendText("1"));
  ASSERT_TRUE(caller.ReadTextUntil(testing_support::kAnswerPrompt, 2)) << caller.Text();
  ASSERT_TRUE(caller.SendText("2"));
  ASSERT_TRUE(caller.ReadTextUntil(testing_support::kAnswerPrompt, 3)) << caller.Text();
  const auto count = [&](const std::string& text) {
    int n = 0;
    for (std::size_t at = caller.Text().find(text); at != std::string::npos; at = caller.Text().find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("You are right!") + count("Sorry, you are wrong!"), 2);

  caller.Close();  // the tab is closed mid-game, with no close frame
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(dir_.Read("BWORVAND.TOP"), bulletin_);
  EXPECT_EQ(caller.Text().find(testing_support::kThanks), std::string::npos);
}

// Idle connections from one address hold a few of the listener's places at
// most: past them it answers 429 at once, and a browser at another address
// still becomes the caller.
TEST_F(DoorOnTheWeb, IdleConnectionsFromOneAddressKeepNoOtherCallerOut) {
  WebDoor door(dir_.path(), port_);
  WebSocketClient first(door.Dial());
  std::vector<std::unique_ptr<WebSocketClient>> idle;
  for (int i = 1; i < platform::kPageConnectionsPerAddress + 8; ++i) {
    idle.push_back(std::make_unique<WebSocketClient>(WebSocketClient::Dial(port_, "127.0.0.1")));
  }
  // They are refused as they are taken, in order: once the last has its
  // answer, the others past the share have theirs.
  EXPECT_EQ(idle.back()->ReadResponseHead().substr(0, 30), "HTTP/1.1 429 Too Many Requests");
  int refused = 1;
  for (auto& connection : idle) {
    if (connection == idle.back() || connection->Quiet()) continue;
    EXPECT_EQ(connection->ReadResponseHead().substr(0, 30), "HTTP/1.1 429 Too Many Requests");
    ++refused;
  }
  EXPECT_EQ(refused, 8);
  WebSocketClient caller(WebSocketClient::Dial(port_, "127.0.0.2"));
  ASSERT_TRUE(caller.Open());
  EXPECT_TRUE(caller.ReadTextUntil(testing_support::kAnsiQuestion)) << caller.Text();
}

TEST_F(DoorOnTheWeb, ACloseFrameMidGameIsCarrierLossToo) {
  WebDoor door(dir_.path(), port_);
  WebSocketClient caller(door.Dial());
  ASSERT_TRUE(caller.Open());
  ASSERT_TRUE(caller.ReadTextUntil(testing_support::kAnsiQuestion)) << caller.Text();
  ASSERT_TRUE(caller.SendText("n"));
  ASSERT_TRUE(caller.ReadTextUntil(testing_support::kAnswerPrompt)) << caller.Text();
  ASSERT_TRUE(caller.SendFrame(net::WebSocketOpcode::kClose, net::ClosePayload(net::websocket_close::kGoingAway, "")));
  EXPECT_EQ(caller.ReadCloseCode(), net::websocket_close::kGoingAway);
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(dir_.Read("BWORVAND.TOP"), bulletin_);
}

}  // namespace

namespace {

struct WebPlugCase {
  const char* what;
  std::string wiring;
  std::string address;  // empty: refused
  std::uint16_t port;
};

class WebPlugOption : public ::testing::TestWithParam<WebPlugCase> {};

TEST_P(WebPlugOption, IsReadAsAListenerAddress) {
  const WebPlugCase& c = GetParam();
  front_end::FrontEndOptions options;
  std::string error;
  const bool taken = front_end::ParseFrontEndOptions({"--com2=" + c.wiring}, options, error);
  if (c.address.empty()) {
    EXPECT_FALSE(taken);
    EXPECT_EQ(error.rfind("web: ", 0), 0u) << error;
    return;
  }
  ASSERT_TRUE(taken) << error;
  EXPECT_EQ(options.ports[1].kind, front_end::PortPlug::Kind::kWeb);
  EXPECT_EQ(options.ports[1].address, c.address);
  EXPECT_EQ(options.ports[1].port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebPlugOption,
                         ::testing::Values(WebPlugCase{"a port alone", "web:8080", "127.0.0.1", 8080},
                                           WebPlugCase{"every interface", "web:0.0.0.0:80", "0.0.0.0", 80},
                                           WebPlugCase{"IPv6 in brackets", "web:[::1]:8443", "::1", 8443},
                                           WebPlugCase{"no port", "web:", "", 0},
                                           WebPlugCase{"a port too large", "web:70000", "", 0},
                                           WebPlugCase{"IPv6 without brackets", "web:::1:80", "", 0}),
                         testing_support::NameByWhat());

}  // namespace
