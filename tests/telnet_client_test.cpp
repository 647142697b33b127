// The Debian telnet client against the telnet line, on a real terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/lines/telnet_line.h"
#include "tests/support/line_pump.h"
#include "tests/support/pty_program.h"
#include "tests/support/telnet_client.h"

namespace {

using platform::TelnetLine;
using testing_support::kTelnetMissing;
using testing_support::PtyProgram;
using testing_support::PumpUntil;
using testing_support::SendAll;
using testing_support::StartTelnetClient;
using testing_support::TelnetInstalled;

class DebianTelnet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TelnetInstalled()) << kTelnetMissing;
    std::string error;
    line = TelnetLine::Listen(TelnetLine::kDefaultAddress, 0, error);
    ASSERT_TRUE(line) << error;
    client = StartTelnetClient(line->LocalPort());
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
  // Types `keys` and then a marker key, and gives what the door received
  // before the marker: all that the client made of `keys`, nothing left over.
  std::string TypeAndReceive(const std::string& keys) {
    client->Type(keys);
    client->Type(std::string(1, kMarker));
    std::string got;
    PumpUntil(*line, [&] {
      client->Poll();
      while (line->Available() > 0) got.push_back(static_cast<char>(line->Take()));
      return got.find(kMarker) != std::string::npos;
    });
    return got.substr(0, got.find(kMarker));
  }
  static constexpr char kMarker = '.';

  std::unique_ptr<TelnetLine> line;
  std::unique_ptr<PtyProgram> client;
};

TEST_F(DebianTelnet, SeesTheDoorsTextAndTypesKeysThatArriveOneByOneWithoutLocalEcho) {
  SendAll(*line, "Welcome to Orvandiq\r\nYour answer: ");
  ASSERT_TRUE(ScreenShows("Your answer: ")) << client->Output();
  const std::size_t shown = client->Output().size();

  EXPECT_EQ(TypeAndReceive("b"), "b") << "character at a time: no Enter needed";
  EXPECT_EQ(TypeAndReceive("\r"), "\r") << "Enter is one CR, whatever the client adds to it";
  EXPECT_EQ(TypeAndReceive("\xFF"), "\xFF") << "an FFh byte crosses the IAC escaping intact";

  // The door's own echo comes after every key the client sent: a local echo
  // would stand on the screen before it.
  SendAll(*line, "b\r\n");
  EXPECT_TRUE(ScreenShows("answer: b\r\n")) << client->Output();
  const std::string after = client->Output().substr(shown);
  EXPECT_EQ(after.find(kMarker), std::string::npos) << "the client must leave the echo to the door: " << after;
  EXPECT_EQ(std::count(after.begin(), after.end(), 'b'), 1) << after;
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
