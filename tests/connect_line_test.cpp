// The connect-back line against a host on loopback: connected, refused,
// accepted and then closed by the host, and hung up by the door.
#include "platform/lines/connect_line.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/line_pump.h"
#include "tests/support/loopback_host.h"
#include "tests/support/patience.h"

namespace {

using platform::ConnectLine;
using testing_support::CountingListener;
using testing_support::LoopbackHost;
using testing_support::PumpUntil;
using testing_support::SendAll;
using testing_support::TakeAll;

// Starts the connection attempt and records a failed expectation with the reason when no line
// comes back. The attempt may still be under way on return, so callers pump the line or wait for
// it before asking about carrier.
std::unique_ptr<ConnectLine> Open(const std::string& host, std::uint16_t port) {
  std::string error;
  auto line = ConnectLine::Open(host, port, error);
  EXPECT_TRUE(line) << error;
  return line;
}

TEST(ConnectLine, HasCarrierOnceTheHostTookTheConnectionAndCarriesEveryByte) {
  LoopbackHost host;
  auto line = Open("127.0.0.1", host.port());
  EXPECT_EQ(line->Destination(), "127.0.0.1 port " + std::to_string(host.port()));
  CountingListener listener;
  line->SetListener(&listener);
  // Settled means only that the attempt is over, whichever way it went, so carrier is checked
  // separately.
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Settled(); }));
  EXPECT_TRUE(line->Connected());
  EXPECT_TRUE(line->Failure().empty()) << line->Failure();
  EXPECT_GT(listener.changes, 0) << "the modem hears the call come in";
  ASSERT_TRUE(host.Accept());
  // 0xFF is the Telnet escape byte. A line speaking that protocol would double or swallow it, so
  // four bytes arriving as four shows that nothing interprets the stream.
  host.Send("\x01\xFF\r\n");
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Available() == 4; }));
  EXPECT_EQ(TakeAll(*line), "\x01\xFF\r\n") << "a plain stream: no protocol";
  SendAll(*line, "Question 1\xFF\r\n");
  line->Flush();
  EXPECT_EQ(host.Read(13), "Question 1\xFF\r\n");
}

TEST(ConnectLine, ARefusedConnectionIsNoCarrierForGood) {
  LoopbackHost host;
  host.StopListening();
  auto line = Open("127.0.0.1", host.port());
  // The result tells whether there is carrier, not whether the wait was long enough: here it is
  // false although the line has settled.
  EXPECT_FALSE(line->WaitUntilSettled(testing_support::kPatienceMs));
  EXPECT_TRUE(line->Settled());
  EXPECT_FALSE(line->Connected());
  EXPECT_EQ(line->Failure(), "Connection refused");
  EXPECT_TRUE(line->CanSend()) << "output to nobody never holds the door up";
  SendAll(*line, "lost");
  EXPECT_EQ(line->Available(), 0u);
}

TEST(ConnectLine, TheHostClosingIsCarrierLossAfterTheLastBytesAreRead) {
  LoopbackHost host;
  auto line = Open("127.0.0.1", host.port());
  ASSERT_TRUE(line->WaitUntilSettled(testing_support::kPatienceMs));
  ASSERT_TRUE(host.Accept());
  host.Send("bye");
  host.CloseCaller();
  // The host has already closed by now, yet carrier must hold while these three bytes are unread.
  // It drops only after they are taken and the line is pumped again.
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->Available() == 3; }));
  EXPECT_TRUE(line->Connected()) << "received bytes come first";
  EXPECT_EQ(TakeAll(*line), "bye");
  ASSERT_TRUE(PumpUntil(*line, [&] { return !line->Connected(); }));
}

TEST(ConnectLine, HangingUpClosesTheConnection) {
  LoopbackHost host;
  auto line = Open("127.0.0.1", host.port());
  ASSERT_TRUE(line->WaitUntilSettled(testing_support::kPatienceMs));
  ASSERT_TRUE(host.Accept());
  line->HangUp();
  EXPECT_FALSE(line->Connected());
  // An empty read stands for the end of the stream, as the door sent nothing before hanging up.
  EXPECT_EQ(host.Read(1), "") << "the host sees the end";
}

TEST(ConnectLine, HangingUpBeforeTheHostAnswersEndsTheAttempt) {
  LoopbackHost host;
  auto line = Open("127.0.0.1", host.port());
  // No pumping or waiting comes first, so the attempt may still be pending. Hanging up must settle
  // it at once, which the zero wait below relies on.
  line->HangUp();
  EXPECT_TRUE(line->Settled());
  EXPECT_FALSE(line->Connected());
  EXPECT_FALSE(line->WaitUntilSettled(0));
}

TEST(ConnectLine, ANameWithSeveralAddressesIsTriedAddressByAddress) {
  // localhost may stand for ::1 before 127.0.0.1; the host listens on the
  // latter alone, so a refusal on the first must lead on to the next.
  LoopbackHost host;
  auto line = Open("localhost", host.port());
  EXPECT_TRUE(line->WaitUntilSettled(testing_support::kPatienceMs)) << line->Failure();
  EXPECT_TRUE(host.Accept());
}

}  // namespace
