/*
 * Runs StdioLine over two real pipes, with the test playing the host at their far ends. Input
 * reaches the line's buffer while it is pumped, and output leaves when a burst is full or on
 * Flush. The end of the input, a host that stops reading and HangUp each turn Connected() false,
 * while Finish followed by destruction leaves the descriptors open in the mode they had.
 */
#include "platform/lines/stdio_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/line_pump.h"

namespace {

using platform::StdioLine;
using testing_support::PumpUntil;
using testing_support::SendAll;
using testing_support::TakeAll;

// A door's standard input and output as two pipes: the host writes `input`
// and reads `output`.
class StdioPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    doorIn = in[0];
    hostWrites = in[1];
    hostReads = out[0];
    doorOut = out[1];
    // Lets HostRead return when the pipe is empty. A blocking read would wait for good, because
    // the door's end is still open.
    fcntl(hostReads, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    for (int fd : {doorIn, doorOut, hostWrites, hostReads}) {
      if (fd >= 0) close(fd);
    }
  }
  // This is the only write end, so closing it gives the door its end of file. The -1 keeps
  // TearDown from closing the number twice.
  void CloseHostWriter() {
    close(hostWrites);
    hostWrites = -1;
  }
  std::string HostRead() {
    std::string s;
    char buffer[65536];
    ssize_t n;
    while ((n = read(hostReads, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<std::size_t>(n));
    return s;
  }
  // Compares device numbers, so any descriptor opened on the null device matches. A closed
  // descriptor fails fstat and gives false, so true also means that the number is still in use.
  bool IsDevNull(int fd) {
    struct stat info {
    }, null{};
    return fstat(fd, &info) == 0 && stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev &&
           S_ISCHR(info.st_mode);
  }

  // Writing to a pipe without a reader raises SIGPIPE, which ends the process by default;
  // HangingUpClosesBothSides does so on purpose and expects the EPIPE error instead.
  testing_support::IgnoreSigpipe sigpipe;
  int doorIn = -1, doorOut = -1, hostWrites = -1, hostReads = -1;
};

TEST_F(StdioPipes, InputArrivesAndItsEndIsCarrierLossOnceTheLastByteIsTaken) {
  StdioLine line(doorIn, doorOut);
  testing_support::CountingListener listener;
  line.SetListener(&listener);
  ASSERT_TRUE(line.Connected());
  ASSERT_EQ(write(hostWrites, "Yes\r", 4), 4);
  CloseHostWriter();
  ASSERT_TRUE(PumpUntil(line, [&] { return line.Available() == 4; }));
  EXPECT_TRUE(line.Connected()) << "bytes before the end are still the caller's";
  EXPECT_GT(listener.changes, 0);
  EXPECT_EQ(TakeAll(line), "Yes\r");
  // Counted after the bytes are taken, so a later rise can come only from the loss of carrier.
  const int before = listener.changes;
  ASSERT_TRUE(PumpUntil(line, [&] { return !line.Connected(); }));
  EXPECT_GT(listener.changes, before) << "the modem must hear that the carrier went";
  EXPECT_TRUE(IsDevNull(doorIn)) << "the input is closed and its number kept from reuse";
}

TEST_F(StdioPipes, EmptyInputThatEndsAtOnceIsNoCarrier) {
  CloseHostWriter();
  StdioLine line(doorIn, doorOut);
  ASSERT_TRUE(PumpUntil(line, [&] { return !line.Connected(); }));
  EXPECT_EQ(line.Available(), 0u);
}

TEST_F(StdioPipes, OutputWaitsForAFlushOrAFullBurst) {
  StdioLine line(doorIn, doorOut);
  SendAll(line, std::string(700, 'q'));
  EXPECT_EQ(HostRead(), "") << "a screen stays in the buffer until the door waits";
  line.Flush();
  EXPECT_EQ(HostRead(), std::string(700, 'q'));

  std::string burst;
  for (int i = 0; i < 5000; ++i) burst.push_back(static_cast<char>('a' + i % 26));
  SendAll(line, burst);
  const std::string early = HostRead();
  // Exactly one burst may be out at this point, with the rest still held. The 5000 bytes therefore
  // suit a burst size above 2500 and up to 5000, and need changing if the default leaves that
  // range.
  EXPECT_EQ(early, burst.substr(0, platform::LineBuffers{}.burst)) << "a full burst goes without a flush";
  line.Flush();
  EXPECT_EQ(early + HostRead(), burst);
}

TEST_F(StdioPipes, AReaderThatNeverReadsFillsTheBufferAndTurnsCanSendOffUntilItReads) {
  StdioLine line(doorIn, doorOut);
  testing_support::CountingListener listener;
  line.SetListener(&listener);
  std::size_t sent = 0;
  // The limit of 1 << 24, or 16777216 bytes, ends the loop for a line that never refuses, and the
  // assertion below then fails.
  while (line.CanSend() && sent < (1u << 24)) {
    line.Send(static_cast<std::uint8_t>(sent % 251));
    ++sent;
  }
  ASSERT_FALSE(line.CanSend());
  // The pipe itself is full, so a flush has nowhere to put the bytes and must not open any room.
  line.Flush();
  EXPECT_FALSE(line.CanSend());
  const int before = listener.changes;
  std::string got = HostRead();
  ASSERT_TRUE(PumpUntil(line, [&] {
    // Each turn empties the pipe again, which gives the line space to move more of its own buffer
    // out.
    got += HostRead();
    return line.CanSend();
  }));
  EXPECT_GT(listener.changes, before) << "room opening must reach the modem (CTS up again)";
  line.Flush();
  got += HostRead();
  // Every byte sent while CanSend() was true must come out, even though the pipe was full for part
  // of the time.
  ASSERT_EQ(got.size(), sent);
  for (std::size_t i = 0; i < sent; ++i) ASSERT_EQ(static_cast<std::uint8_t>(got[i]), i % 251) << i;
}

TEST_F(StdioPipes, AFloodIsHeldInTheSystemAndArrivesWholeAndInOrder) {
  StdioLine line(doorIn, doorOut);
  constexpr std::size_t kFlood = 1 << 20;
  // The writer needs its own thread because write blocks once the pipe is full, which is the state
  // this test wants.
  std::thread host([fd = hostWrites] {
    std::string chunk(kFlood, '\0');
    for (std::size_t i = 0; i < kFlood; ++i) chunk[i] = static_cast<char>(i % 253);
    std::size_t done = 0;
    while (done < kFlood) {
      const ssize_t n = write(fd, chunk.data() + done, kFlood - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });
  // Nobody takes: the line fills its buffer and reads no further.
  ASSERT_TRUE(PumpUntil(line, [&] { return line.Available() >= platform::LineBuffers{}.receive; }));
  EXPECT_EQ(line.Available(), platform::LineBuffers{}.receive);
  std::size_t received = 0;
  bool inOrder = true;
  ASSERT_TRUE(PumpUntil(line, [&] {
    // Taking bytes makes room in the line's buffer, so the next pump can read on and the blocked
    // writer continues.
    while (line.Available() > 0) {
      if (line.Take() != received % 253) inOrder = false;
      ++received;
    }
    return received == kFlood;
  }));
  host.join();
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(line.Connected());
}

TEST_F(StdioPipes, AHostThatStopsReadingOutputIsCarrierLoss) {
  StdioLine line(doorIn, doorOut);
  close(hostReads);
  hostReads = -1;
  // Nothing has been sent yet, so pumping alone has to discover that the reader is gone.
  ASSERT_TRUE(PumpUntil(line, [&] { return !line.Connected(); }));
  SendAll(line, "nobody hears this");
  line.Flush();
  EXPECT_FALSE(line.Connected());
}

TEST_F(StdioPipes, HangingUpClosesBothSides) {
  StdioLine line(doorIn, doorOut);
  line.HangUp();
  EXPECT_FALSE(line.Connected());
  char c;
  // A read gives 0 only when no write end is left open; otherwise this non-blocking read would
  // return -1.
  EXPECT_EQ(read(hostReads, &c, 1), 0) << "the host sees the end of the door's output";
  EXPECT_EQ(write(hostWrites, "x", 1), -1) << "and nobody reads what it sends";
  EXPECT_EQ(errno, EPIPE);
  EXPECT_TRUE(IsDevNull(doorIn));
  EXPECT_TRUE(IsDevNull(doorOut));
}

TEST_F(StdioPipes, EndingTheProgramHandsOverOutputAndLeavesTheDescriptorsAsFound) {
  // Read before the line exists, as the state to compare with afterwards.
  const int flagsBefore = fcntl(doorOut, F_GETFL);
  {
    StdioLine line(doorIn, doorOut);
    SendAll(line, "goodbye");
    line.Finish();
  }
  EXPECT_EQ(HostRead(), "goodbye");
  EXPECT_EQ(fcntl(doorOut, F_GETFL), flagsBefore);
  EXPECT_EQ(fcntl(doorIn, F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
