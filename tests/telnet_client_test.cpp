// The Debian telnet client against the telnet line, on a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/telnet_line.h"
#include "tests/support/line_pump.h"
#include "tests/support/pty_program.h"

namespace {

using linetest::PumpUntil;
using linetest::SendAll;
using platform::TelnetLine;
using testsupport::PtyProgram;

bool TelnetInstalled() { return access("/usr/bin/telnet", X_OK) == 0; }

class DebianTelnet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TelnetInstalled()) << "the telnet client is missing: apt-get install -y telnet";
    std::string error;
    line = TelnetLine::Listen(TelnetLine::kDefaultAddress, 0, error);
    ASSERT_TRUE(line) << error;
    client = std::make_unique<PtyProgram>(
        std::vector<std::string>{"telnet", "127.0.0.1", std::to_string(line->LocalPort())});
    ASSERT_TRUE(client->Started());
    ASSERT_TRUE(PumpUntil(*line, [&] { return line->Connected(); }));
  }
  // Serves the line while waiting for the client's screen to show `text`.
  bool ScreenShows(const std::string& text) {
    return PumpUntil(*line, [&] {
      client->Poll();
      return client->Output().find(text) != std::string::npos;
    });
  }
  std::string Received(std::size_t count) {
    std::string got;
    PumpUntil(*line, [&] {
      client->Poll();
      while (line->Available() > 0) got.push_back(static_cast<char>(line->Take()));
      return got.size() >= count;
    });
    // Anything more that arrives shortly is part of the same keys.
    PumpUntil(*line, [&] {
      while (line->Available() > 0) got.push_back(static_cast<char>(line->Take()));
      return false;
    }, 200);
    return got;
  }

  std::unique_ptr<TelnetLine> line;
  std::unique_ptr<PtyProgram> client;
};

TEST_F(DebianTelnet, SeesTheDoorsTextAndTypesKeysThatArriveOneByOneWithoutLocalEcho) {
  SendAll(*line, "Welcome to Orvandiq\r\nYour answer: ");
  ASSERT_TRUE(ScreenShows("Your answer: ")) << client->Output();
  const std::size_t shown = client->Output().size();

  client->Type("b");
  EXPECT_EQ(Received(1), "b") << "character at a time: no Enter needed";
  client->Type("\r");
  EXPECT_EQ(Received(1), "\r") << "Enter is one CR, whatever the client adds to it";
  client->Type("\xFF");
  EXPECT_EQ(Received(1), "\xFF") << "an FFh byte crosses the IAC escaping intact";
  PumpUntil(*line, [] { return false; }, 100);
  client->Poll();
  EXPECT_EQ(client->Output().find('b', shown), std::string::npos) << "the client must leave the echo to the door";

  SendAll(*line, "b\r\n");
  EXPECT_TRUE(ScreenShows("answer: b\r\n")) << client->Output();
}

TEST_F(DebianTelnet, TheCallerQuittingIsCarrierLoss) {
  SendAll(*line, "Hello\r\n");
  ASSERT_TRUE(ScreenShows("Hello"));
  client->Type("\x1d");  // the client's escape character, Ctrl-]
  ASSERT_TRUE(ScreenShows("telnet>")) << client->Output();
  client->Type("quit\r");
  EXPECT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); })) << client->Output();
  EXPECT_TRUE(client->WaitExit());
}

TEST_F(DebianTelnet, HangingUpClosesTheClientsConnection) {
  SendAll(*line, "Out of time.\r\n");
  line->HangUp();
  EXPECT_TRUE(client->WaitFor("Connection closed by foreign host")) << client->Output();
  EXPECT_NE(client->Output().find("Out of time."), std::string::npos);
  EXPECT_TRUE(client->WaitExit());
}

}  // namespace
