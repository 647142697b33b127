/*
 * Runs the telnet line over a real loopback connection, with the test playing the caller and
 * handling raw protocol bytes. The line listens on port 0, so the system picks a free port and
 * LocalPort tells which. Outside the flood test, caller and line share one thread: the caller
 * acts, then PumpUntil or WaitForCaller serves the line until the result shows. The opening offers
 * come first on each connection, so a test that compares later bytes reads them off beforehand.
 */
#include "platform/lines/telnet_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/line_pump.h"
#include "tests/support/text.h"

namespace {

using platform::TelnetLine;
using testing_support::Bytes;
using testing_support::PumpUntil;
using testing_support::SendAll;
using testing_support::TakeAll;

// Gives a connected socket that the caller must close, or -1. The system completes the connection
// from the listen queue, so this returns before the line has answered and can run on the thread
// that serves the line.
int Dial(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A raw telnet client: the test speaks the protocol byte by byte.
class TelnetCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    line = TelnetLine::Listen(TelnetLine::kDefaultAddress, 0, error);
    ASSERT_TRUE(line) << error;
  }
  // A client of -1 means there is nothing to close. A test that closes the socket itself must set
  // it back to -1, or the descriptor would be closed twice.
  void TearDown() override {
    if (client >= 0) close(client);
  }
  // A failed ASSERT leaves only this helper; the test that called it runs on.
  void Answer() {
    client = Dial(line->LocalPort());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(PumpUntil(*line, [&] { return line->Connected(); }));
  }
  // Blocks until `want` bytes have come or the connection ends, and does not serve the line
  // meanwhile. Ask for more than was sent only when the line is closing.
  std::string ClientRead(std::size_t want) {
    std::string s;
    char buffer[4096];
    while (s.size() < want) {
      const ssize_t n = recv(client, buffer, std::min(sizeof buffer, want - s.size()), 0);
      if (n <= 0) break;
      s.append(buffer, static_cast<std::size_t>(n));
    }
    return s;
  }
  void ClientSend(const std::string& s) { ASSERT_EQ(send(client, s.data(), s.size(), 0), ssize_t(s.size())); }

  std::unique_ptr<TelnetLine> line;
  int client = -1;
};

const std::string kOffers = Bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 3, 255, 253, 0});

TEST_F(TelnetCaller, TheModemAnswersWhenTheCallerConnectsAndTheServerMakesItsOffers) {
  testing_support::CountingListener listener;
  line->SetListener(&listener);
  EXPECT_FALSE(line->Connected());
  EXPECT_TRUE(line->Listening());
  Answer();
  EXPECT_GT(listener.changes, 0);
  EXPECT_FALSE(line->Listening());
  EXPECT_EQ(ClientRead(kOffers.size()), kOffers);
}

// Eight bytes make five keys: CR NUL and CR LF each shrink to a CR, and the doubled 255 to one
// byte. The other way, four bytes become five.
TEST_F(TelnetCaller, KeysAndTextCrossTheProtocolUnchanged) {
  Answer();
  ClientRead(kOffers.size());
  ClientSend(Bytes({255, 253, 1, 255, 253, 3, 255, 253, 0, 255, 251, 0, 255, 251, 3}));  // agree to all
  ClientSend(Bytes({255, 253, 24}));                                                     // DO TERMINAL-TYPE
  ClientSend(Bytes({'y', 13, 0, 'n', 13, 10, 255, 255}));
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Available() == 5; }));
  EXPECT_EQ(TakeAll(*line), Bytes({'y', 13, 'n', 13, 255}));
  SendAll(*line, Bytes({'A', 255, 13, 10}));
  // Nothing serves the line during the blocking read that follows, so the output has to leave
  // first.
  line->Flush();
  EXPECT_EQ(ClientRead(3 + 5), Bytes({255, 252, 24, 'A', 255, 255, 13, 10})) << "refusal, then the escaped text";
}

// The connection fails only if the listening socket is gone; while it was open, the system would
// queue the second caller.
TEST_F(TelnetCaller, NobodyElseGetsInOnceTheCallIsAnswered) {
  Answer();
  EXPECT_LT(Dial(line->LocalPort()), 0);
}

TEST_F(TelnetCaller, TheCallerClosingIsCarrierLoss) {
  Answer();
  close(client);
  client = -1;
  ASSERT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); }));
}

TEST_F(TelnetCaller, HangingUpClosesTheConnection) {
  Answer();
  ClientRead(kOffers.size());
  SendAll(*line, "NO MORE TIME\r\n");
  line->HangUp();
  EXPECT_FALSE(line->Connected());
  // Asks for 100 bytes although 14 were sent, so the read returns only once the connection has
  // ended.
  EXPECT_EQ(ClientRead(100), "NO MORE TIME\r\n") << "what was sent still arrives, then the end";
}

TEST_F(TelnetCaller, ANegotiationFloodFromACallerWhoDoesNotReadLosesNoAnswer) {
  // A small receive window on the caller's side, so the answers back up.
  client = socket(AF_INET, SOCK_STREAM, 0);
  // The buffer is set before connecting, because the window is agreed at that point; this is why
  // the test does not use Answer.
  const int small = 4096;
  setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(line->LocalPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Connected(); }));
  ASSERT_EQ(ClientRead(kOffers.size()), kOffers);

  constexpr std::size_t kRequests = 200000;
  // The flood has its own thread, since a blocking send on the main thread would stop the line
  // from being served.
  std::thread flood([fd = client] {
    std::string requests;
    for (std::size_t i = 0; i < kRequests; ++i) requests += Bytes({255, 253, 24});  // each one refused again
    std::size_t sent = 0;
    while (sent < requests.size()) {
      const ssize_t n = send(fd, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  EXPECT_TRUE(PumpUntil(*line, [&] { return !line->CanSend(); }))
      << "the answers filled the send buffer and the line stopped taking more";
  EXPECT_TRUE(line->Connected());

  // The check below runs between rounds of serving the line, so its recv must return at once when
  // nothing has come.
  fcntl(client, F_SETFL, O_NONBLOCK);
  const std::string refusal = Bytes({255, 252, 24});
  std::string pending;
  std::size_t answers = 0;
  bool intact = true;
  ASSERT_TRUE(PumpUntil(
      *line,
      [&] {
        char buffer[65536];
        ssize_t n;
        while ((n = recv(client, buffer, sizeof buffer, 0)) > 0) pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t i = 0;
        // Only whole three-byte answers are compared. Of eight bytes, six are two answers and the
        // last two wait in `pending` for the next read.
        for (; i + 3 <= pending.size(); i += 3) {
          if (pending.compare(i, 3, refusal) != 0) intact = false;
          ++answers;
        }
        pending.erase(0, i);
        return answers >= kRequests;
      },
      60000));
  flood.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(answers, kRequests);
  EXPECT_EQ(line->Available(), 0u);
}

TEST(TelnetListen, WaitingForACallerEndsAtItsTimeLimit) {
  std::string error;
  auto line = TelnetLine::Listen("127.0.0.1", 0, error);
  ASSERT_TRUE(line) << error;
  // Running out of time must leave the line listening, since the same line takes a caller next.
  EXPECT_FALSE(line->WaitForCaller(50));
  const int client = Dial(line->LocalPort());
  ASSERT_GE(client, 0);
  EXPECT_TRUE(line->WaitForCaller(testing_support::kPatienceMs));
  EXPECT_TRUE(line->Connected());
  close(client);
}

TEST(TelnetListen, BadAddressesAndBusyPortsAreReported) {
  std::string error;
  EXPECT_EQ(TelnetLine::Listen("no-such-host.invalid", 0, error), nullptr);
  EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos) << error;

  auto first = TelnetLine::Listen("127.0.0.1", 0, error);
  ASSERT_TRUE(first) << error;
  // Cleared so that the next check cannot pass on the old message. `first` has to stay alive, as
  // it holds the port.
  error.clear();
  EXPECT_EQ(TelnetLine::Listen("127.0.0.1", first->LocalPort(), error), nullptr);
  EXPECT_NE(error.find(std::to_string(first->LocalPort())), std::string::npos) << error;
}

}  // namespace
