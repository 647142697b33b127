/*
 * Runs SocketLine over a real connected pair of sockets, where doorFd is the end the line adopts
 * and host plays the caller. Arriving bytes reach the line while it is pumped, so the tests wait
 * with PumpUntil before they look. HangUp closes the descriptor, while Finish followed by
 * destruction leaves it open for the host, and the fixture's cleanup copes with both. A table at
 * the end feeds Adopt descriptors it must refuse and checks the error text.
 */
#include "platform/lines/socket_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/case_names.h"
#include "tests/support/line_pump.h"

namespace {

using platform::SocketLine;
using testing_support::PumpUntil;
using testing_support::SendAll;
using testing_support::TakeAll;

class InheritedSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    doorFd = pair[0];
    host = pair[1];
  }
  // A test that closes host sets it to -1. For doorFd the fcntl call asks the system whether the
  // number is still open, since the line may have closed it.
  void TearDown() override {
    if (host >= 0) close(host);
    if (doorFd >= 0 && fcntl(doorFd, F_GETFD) >= 0) close(doorFd);
  }
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the null pointer still goes back to the test.
  std::unique_ptr<SocketLine> Adopt() {
    std::string error;
    auto line = SocketLine::Adopt(doorFd, error);
    EXPECT_TRUE(line) << error;
    return line;
  }
  // recv may deliver fewer bytes than asked, hence the loop. It blocks, so asking for more than
  // was sent waits until the other end closes.
  std::string HostRead(std::size_t want) {
    std::string s;
    char buffer[4096];
    while (s.size() < want) {
      const ssize_t n = recv(host, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      s.append(buffer, static_cast<std::size_t>(n));
    }
    return s;
  }

  int doorFd = -1;
  int host = -1;
};

TEST_F(InheritedSocket, CarriesBytesBothWays) {
  auto line = Adopt();
  ASSERT_TRUE(line->Connected());
  // 0xFF is a command byte in telnet and CR LF is a usual target of translation, so these bytes
  // would show any protocol handling on the way.
  ASSERT_EQ(send(host, "\x01\xFF\r\n", 4, 0), 4);
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Available() == 4; }));
  EXPECT_EQ(TakeAll(*line), "\x01\xFF\r\n") << "a plain socket passes every byte unchanged";
  SendAll(*line, "Question 1\xFF\r\n");
  line->Flush();
  EXPECT_EQ(HostRead(13), "Question 1\xFF\r\n");
}

TEST_F(InheritedSocket, TheCallerGoingAwayIsCarrierLoss) {
  auto line = Adopt();
  testing_support::CountingListener listener;
  line->SetListener(&listener);
  close(host);
  host = -1;
  ASSERT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); }));
  EXPECT_GT(listener.changes, 0);
}

TEST_F(InheritedSocket, HangingUpShutsTheConnectionDown) {
  auto line = Adopt();
  line->HangUp();
  EXPECT_FALSE(line->Connected());
  char c;
  // A result of 0 is the orderly end of the stream; an open but silent connection would block
  // here.
  EXPECT_EQ(recv(host, &c, 1, 0), 0);
  EXPECT_LT(fcntl(doorFd, F_GETFD), 0) << "the door's copy is closed";
  doorFd = -1;
}

TEST_F(InheritedSocket, EndingTheDoorLeavesTheCallerConnectedForTheHost) {
  const int flags = fcntl(doorFd, F_GETFL);
  {
    auto line = Adopt();
    SendAll(*line, "bye\r\n");
    // Finish runs first and the destructor follows at the closing brace. The checks below use
    // doorFd itself, so they fail if either of them closed it or shut the connection down.
    line->Finish();
  }
  EXPECT_EQ(HostRead(5), "bye\r\n");
  EXPECT_EQ(fcntl(doorFd, F_GETFL), flags) << "blocking mode as the host left it";
  ASSERT_EQ(send(doorFd, "k", 1, 0), 1) << "the connection is still up";
  EXPECT_EQ(HostRead(1), "k");
}

TEST_F(InheritedSocket, AFloodWhileTheDoorDoesNotReadLosesNothing) {
  auto line = Adopt();
  constexpr std::size_t kFlood = 1 << 20;
  // The sender needs its own thread: once the system's socket buffers are full, send blocks until
  // the line reads again.
  std::thread caller([fd = host] {
    std::string data(kFlood, '\0');
    // One lost byte shifts each later value by 7, so the receiver notices it at once. Position 37,
    // for example, holds 259 % 256 = 3.
    for (std::size_t i = 0; i < kFlood; ++i) data[i] = static_cast<char>((i * 7) % 256);
    std::size_t done = 0;
    while (done < kFlood) {
      const ssize_t n = send(fd, data.data() + done, kFlood - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Available() >= platform::LineBuffers{}.receive; }));
  EXPECT_EQ(line->Available(), platform::LineBuffers{}.receive) << "memory stays bounded";
  std::size_t received = 0;
  // kFlood is one past the last position, so it stands for "no bad byte found".
  std::size_t firstBad = kFlood;
  ASSERT_TRUE(PumpUntil(*line, [&] {
    while (line->Available() > 0) {
      if (line->Take() != (received * 7) % 256 && firstBad == kFlood) firstBad = received;
      ++received;
    }
    return received == kFlood;
  }));
  caller.join();
  EXPECT_EQ(firstBad, kFlood);
}

struct AdoptCase {
  const char* what;
  int (*make)();
  const char* message;
};

// Returns a number that was valid a moment ago. The next open may reuse it, so the test must hand
// it to Adopt straight away.
int ClosedDescriptor() {
  const int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}
int PipeEnd() {
  int p[2];
  if (pipe(p) != 0) return -1;
  close(p[1]);
  return p[0];
}
// The type is right, a TCP stream, but connect was never called.
int UnconnectedSocket() { return socket(AF_INET, SOCK_STREAM, 0); }
int DatagramSocket() {
  int p[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, p) != 0) return -1;
  close(p[1]);
  return p[0];
}

class AdoptRefuses : public ::testing::TestWithParam<AdoptCase> {};

TEST_P(AdoptRefuses, WithAMessageThatSaysWhy) {
  const int fd = GetParam().make();
  std::string error;
  EXPECT_EQ(SocketLine::Adopt(fd, error), nullptr);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_NE(error.find("descriptor " + std::to_string(fd)), std::string::npos) << error;
  // The closed case has nothing left to close, so the descriptor is tested first.
  if (fcntl(fd, F_GETFD) >= 0) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Table, AdoptRefuses,
                         ::testing::Values(AdoptCase{"Closed", ClosedDescriptor, "not open"},
                                           AdoptCase{"Pipe", PipeEnd, "not a socket"},
                                           AdoptCase{"Unconnected", UnconnectedSocket, "not connected"},
                                           AdoptCase{"Datagram", DatagramSocket, "not a stream socket"}),
                         testing_support::NameByWhat());

}  // namespace
