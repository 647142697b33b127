// A small door on the emulated PC with real lines behind its COM port: it
// opens the port through the driver, greets the caller and echoes keys; "q"
// drops DTR, which makes the modem hang up.  Runs on the real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "apps/bworvand/wiring.h"
#include "apps/orvandiq-pc/front_end.h"
#include "base/records.h"
#include "door/door.h"
#include "host/host.h"
#include "platform/lines/socket_line.h"
#include "platform/lines/telnet_line.h"
#include "platform/pc/cpu.h"
#include "platform/pc/crt.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "serial/serial.h"
#include "term/term.h"
#include "tests/support/pty_program.h"
#include "tests/support/telnet_client.h"

namespace {

using front_end::FrontEnd;
using front_end::FrontEndOptions;
using front_end::PortPlug;
using testing_support::kTelnetMissing;
using testing_support::PtyProgram;
using testing_support::StartTelnetClient;
using testing_support::TelnetInstalled;

// Indexed by COM number minus one, so COM2 is kComBase[1], 0x2F8. Adding 6 gives a port's modem
// status register and adding 5 its line status register.
constexpr std::uint16_t kComBase[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// Bit 7 of the modem status register, set while the modem reports a carrier.
constexpr std::uint8_t kDcd = 0x80;

// EchoProgram and FloodProgram take no arguments, so the port reaches them through this global.
// Each test that runs one sets it before starting the door's thread.
int g_callerPort = 1;
// Counted on the door's thread and read by the test after it has joined that thread.
std::atomic<int> g_otherPortsWithCarrier{0};

void ShutDownPort() { ComShutdown(); }

// Common start of both programs. The port number and rate go into CallerInfo before
// StartSerialPort, which takes no arguments.
void OpenCallersPort() {
  LoadProgram();
  ComInit();
  CallerInfo.comPortNumber = static_cast<std::uint8_t>(g_callerPort);
  CallerInfo.portRate = 38400;
  StartSerialPort();
  RemoteActive = true;
  // Registered once the port is open, so the port is also shut down when the program is ended from
  // inside CarrierOk and never returns.
  platform::SetExitProc(ShutDownPort);
}

// Has no return of its own: both loops run until CarrierOk ends the program, so every exit code of
// 0 here comes from carrier loss.
void EchoProgram() {
  OpenCallersPort();
  g_otherPortsWithCarrier = 0;
  for (int com = 1; com <= 4; ++com) {
    // With the caller on COM3 this reads 0x3FE, 0x2FE and 0x2EE, and a carrier on any of them is
    // counted.
    if (com != g_callerPort && (platform::PortIn(kComBase[com - 1] + 6) & kDcd)) ++g_otherPortsWithCarrier;
  }
  RemoteWrite("Hello from COM" + std::to_string(g_callerPort) + "\r\n");
  for (;;) {
    CarrierOk();  // carrier loss ends the program with code 0
    const char key = GetKey();
    if (key == 'q') {
      RemoteWrite("Bye\r\n");
      ComSetDtr(0);
      // The hang-up takes effect some time after DTR falls, so the program keeps polling the
      // carrier. Keys are no longer read or echoed here.
      for (;;) {
        CarrierOk();
        platform::IdleUntilEvent();
      }
    }
    // A zero from GetKey is taken as no key waiting. The loop then sleeps until something happens
    // instead of spinning on the real clock.
    if (key != 0) {
      RemoteWrite(std::string(1, key));
    } else {
      platform::IdleUntilEvent();
    }
  }
}

// Runs the system's telnet client on a pseudo-terminal against a front end that listens on the
// loopback address, with EchoProgram on a second thread.
class FrontEndTelnet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TelnetInstalled()) << kTelnetMissing;
    g_callerPort = 2;
    // The ports array counts from zero, so index 1 is COM2 and has to match g_callerPort.
    options.ports[1].kind = PortPlug::Kind::kTelnet;
    options.ports[1].address = "127.0.0.1";
    // Port 0 lets the system choose a free port. LocalPort gives the chosen number, which the
    // client needs to connect.
    options.ports[1].port = 0;
    std::string error;
    frontEnd = FrontEnd::Open(options, error);
    ASSERT_TRUE(frontEnd) << error;
    const std::uint16_t port = frontEnd->Telnet(1)->LocalPort();
    // Started before WaitForCallers, so that there is a caller for that wait to find.
    client = StartTelnetClient(port);
    std::string messages;
    ASSERT_TRUE(frontEnd->WaitForCallers([&](const std::string& line) { messages += line + "\n"; }));
    EXPECT_NE(messages.find("COM2: waiting for a telnet caller on 127.0.0.1 port " + std::to_string(port)),
              std::string::npos)
        << messages;
    door = std::thread([this] { code = frontEnd->Run(EchoProgram); });
  }
  void TearDown() override {
    // A test that joined the door itself leaves nothing to join. Destroying a thread that is still
    // joinable would terminate the whole test program.
    if (door.joinable()) door.join();
  }

  FrontEndOptions options;
  std::unique_ptr<FrontEnd> frontEnd;
  std::unique_ptr<PtyProgram> client;
  std::thread door;
  // Written by the door's thread, so it is meaningful only after the join. The -1 shows that Run
  // has not returned.
  int code = -1;
};

TEST_F(FrontEndTelnet, TheCallerSeesTheDriversTextTypesKeysAndTheHangUpClosesTheConnection) {
  ASSERT_TRUE(client->WaitFor("Hello from COM2\r\n")) << client->Output();
  client->Type("xyz");
  // The text spans the greeting and the echo, so the keys must come back in order with nothing in
  // between.
  EXPECT_TRUE(client->WaitFor("Hello from COM2\r\nxyz")) << client->Output() << " (keys from ComReadChar, echoed)";
  client->Type("q");
  EXPECT_TRUE(client->WaitFor("Bye\r\n")) << client->Output();
  EXPECT_TRUE(client->WaitFor("Connection closed by foreign host")) << client->Output();
  door.join();
  EXPECT_EQ(code, 0);
}

TEST_F(FrontEndTelnet, TheCallerQuittingIsCarrierLossForTheDoor) {
  ASSERT_TRUE(client->WaitFor("Hello from COM2\r\n")) << client->Output();
  // 0x1D is Ctrl-], telnet's escape character. It opens the client's own prompt, so the "quit"
  // that follows is a command to the client and not keys for the door.
  client->Type("\x1d");
  ASSERT_TRUE(client->WaitFor("telnet>"));
  client->Type("quit\r");
  door.join();
  EXPECT_EQ(code, 0);
}

// The test itself plays the caller on one end of a socket pair, while the other end is handed to
// the front end as an already open descriptor.
class CallerOnASocket : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    doorSide = pair[0];
    caller = pair[1];
  }
  void TearDown() override {
    if (caller >= 0) close(caller);
    // F_GETFD fails on a closed descriptor, so this closes the door's end only if it is still open
    // after the front end is gone.
    if (fcntl(doorSide, F_GETFD) >= 0) close(doorSide);
  }
  // Blocks until the text has arrived or the connection ends, and returns everything read.
  // Comparing the whole result therefore also catches unexpected bytes before the text.
  std::string CallerRead(const std::string& until) {
    std::string got;
    char buffer[4096];
    while (got.find(until) == std::string::npos) {
      const ssize_t n = recv(caller, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  int doorSide = -1;
  int caller = -1;
};

TEST_F(CallerOnASocket, AnInheritedSocketCarriesTheVisitAndItsClosingIsCarrierLoss) {
  g_callerPort = 1;
  FrontEndOptions options;
  options.ports[0].kind = PortPlug::Kind::kSocket;
  options.ports[0].socketFd = doorSide;
  std::string error;
  auto frontEnd = FrontEnd::Open(options, error);
  ASSERT_TRUE(frontEnd) << error;
  int code = -1;
  std::thread door([&] { code = frontEnd->Run(EchoProgram); });
  EXPECT_EQ(CallerRead("\r\n"), "Hello from COM1\r\n");
  // 0xFF is telnet's command byte, which a telnet layer would not pass on as plain data.
  ASSERT_EQ(send(caller, "\xFF\r", 2, 0), 2);
  EXPECT_EQ(CallerRead("\r"), "\xFF\r") << "no protocol on a plain socket: every byte as it is";
  close(caller);
  // Keeps TearDown from closing the same descriptor again.
  caller = -1;
  door.join();
  EXPECT_EQ(code, 0);
}

// A flood of 1 MB while the door does not read: RTS drops at the ring's high
// water, the modem stops taking from the line, the socket fills and the
// caller's sends block; nothing is lost.
std::size_t g_flood = 0;
std::size_t g_floodReceived = 0;
// Index of the first byte that differs from the pattern. A value equal to g_flood means that none
// did.
std::size_t g_floodFirstWrong = 0;
bool g_ringHeldBack = false;

void FloodProgram() {
  OpenCallersPort();
  RemoteWrite("ready\r\n");
  platform::crt::Delay(300);  // not reading while the caller floods
  // Sampled before the first read: the ring must have reached its high water and RTS, bit 1 of the
  // modem control register, must be down.
  g_ringHeldBack = ComPort.rxCount >= kRxHighWater && !(platform::PortIn(ComPort.mcr) & 0x02);
  g_floodReceived = 0;
  g_floodFirstWrong = g_flood;
  while (g_floodReceived < g_flood) {
    CarrierOk();
    if (!ComCharWaiting()) {
      platform::IdleUntilEvent();
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(ComReadChar());
    // Byte i is i * 13 % 251, so byte 20 is 260 % 251 = 9. The pattern repeats every 251 bytes, so
    // even a lost block of 256 would shift it and show. Only the first mismatch is kept.
    if (byte != static_cast<std::uint8_t>(g_floodReceived * 13 % 251) && g_floodFirstWrong == g_flood) {
      g_floodFirstWrong = g_floodReceived;
    }
    ++g_floodReceived;
  }
  RemoteWrite("done\r\n");
}

TEST_F(CallerOnASocket, AMegabyteFloodWhileTheDoorDoesNotReadLosesNothing) {
  g_callerPort = 1;
  g_flood = 1 << 20;
  FrontEndOptions options;
  options.ports[0].kind = PortPlug::Kind::kSocket;
  options.ports[0].socketFd = doorSide;
  std::string error;
  auto frontEnd = FrontEnd::Open(options, error);
  ASSERT_TRUE(frontEnd) << error;
  int code = -1;
  std::thread door([&] { code = frontEnd->Run(FloodProgram); });
  // Waiting for "ready" makes the flood start only once the port is open and the door is about to
  // pause.
  ASSERT_EQ(CallerRead("\r\n"), "ready\r\n");
  std::string data(g_flood, '\0');
  for (std::size_t i = 0; i < g_flood; ++i) data[i] = static_cast<char>(i * 13 % 251);
  std::size_t sent = 0;
  while (sent < data.size()) {
    // A send may take only part of the data, hence the running offset. MSG_NOSIGNAL turns a closed
    // peer into an error return instead of a signal that would kill the test.
    const ssize_t n = send(caller, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(CallerRead("done\r\n"), "done\r\n");
  door.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(g_ringHeldBack) << "RTS down with the ring at its high water while the door did not read";
  EXPECT_EQ(g_floodReceived, g_flood);
  EXPECT_EQ(g_floodFirstWrong, g_flood) << "first byte out of order";
}

// The door executable's wiring: the caller on standard input/output.
class DefaultWiring : public ::testing::Test {
 protected:
  // Each pipe runs one way: the host writes what the door reads, and reads what the door writes.
  void SetUp() override {
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    doorIn = in[0];
    hostWrites = in[1];
    hostReads = out[0];
    doorOut = out[1];
  }
  void TearDown() override {
    for (int fd : {doorIn, doorOut, hostWrites, hostReads}) {
      if (fd >= 0) close(fd);
    }
  }
  std::string HostRead(const std::string& until) {
    std::string got;
    char buffer[4096];
    while (got.find(until) == std::string::npos) {
      const ssize_t n = read(hostReads, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  int doorIn = -1, doorOut = -1, hostWrites = -1, hostReads = -1;
};

TEST_F(DefaultWiring, PipesAreTheCallerOnThePortTheDoorOpensAndTheirEndIsCarrierLoss) {
  // Writing to a pipe whose reader has gone then returns an error instead of ending the test
  // program.
  signal(SIGPIPE, SIG_IGN);
  g_callerPort = 3;
  auto machine = platform::Machine::Real();
  auto wiring = bworvand::WireDoorDefaults(*machine, doorIn, doorOut);
  ASSERT_TRUE(wiring->CallerOnStandardIo());
  int code = -1;
  std::thread door([&] { code = platform::RunProgram(*machine, EchoProgram, {}); });
  EXPECT_EQ(HostRead("\r\n"), "Hello from COM3\r\n");
  ASSERT_EQ(write(hostWrites, "ok", 2), 2);
  EXPECT_EQ(HostRead("ok"), "ok");
  // This is the pipe's last write end, so the door's side now reads end of file.
  close(hostWrites);
  hostWrites = -1;
  door.join();
  EXPECT_EQ(code, 0) << "end of input is carrier loss";
  // The wiring was never told the port number, so it can only have learned 3 from the port the
  // door opened.
  EXPECT_EQ(wiring->CallerPort(), 3);
  EXPECT_EQ(g_otherPortsWithCarrier, 0) << "only the caller's port has carrier";
}

TEST_F(DefaultWiring, ATerminalOnStandardInputMeansEveryPortIsEmpty) {
  int master = -1, slave = -1;
  // The slave end is a real terminal, unlike the pipes of the test above.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  auto machine = platform::Machine::ForTest(".");
  auto wiring = bworvand::WireDoorDefaults(*machine, slave, slave);
  EXPECT_FALSE(wiring->CallerOnStandardIo());
  platform::ScopedMachine current(*machine);
  for (std::uint16_t base : kComBase) EXPECT_EQ(platform::PortIn(base + 6) & kDcd, 0) << std::hex << base;
  // Reads COM1's line status register. An address with no device behind it would read as 0xFF.
  EXPECT_NE(platform::PortIn(0x3F8 + 5), 0xFF) << "the UARTs are there, with nothing plugged in";
  close(master);
  close(slave);
}

}  // namespace
