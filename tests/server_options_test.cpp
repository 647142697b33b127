// The server's command line: its defaults, listeners on the loopback address
// unless another is written out, and clear refusals of what it cannot take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/orvandiq-server/server_options.h"

namespace {

using server::ParseServerOptions;
using server::ServerOptions;

// An empty argument list has to parse and leave a usable server behind. The ASSERT on
// options.telnet ends the test before the lines that reach through it, as a missing listener could
// not be read.
TEST(ServerOptions, DefaultsListenForTelnetOnTheLoopbackOnly) {
  ServerOptions options;
  std::string error;
  ASSERT_TRUE(ParseServerOptions({}, options, error)) << error;
  ASSERT_TRUE(options.telnet);
  EXPECT_EQ(options.telnet->address, "127.0.0.1");
  EXPECT_EQ(options.telnet->port, 2323);
  EXPECT_FALSE(options.rlogin);
  EXPECT_EQ(options.nodes, 32);
  EXPECT_EQ(options.perAddress, 4);
  // The limit for each address is kept twice, once for the whole command line and once in the
  // listener, and the default of 4 has to reach both.
  EXPECT_EQ(options.telnet->perAddress, 4);
  // The pool is not simply twice the 32 nodes: with --nodes=500 a later test expects 500, not
  // 1000.
  EXPECT_EQ(options.logins, 64);
  EXPECT_TRUE(options.trusted.empty());
  EXPECT_EQ(options.loginSeconds, 30);
  EXPECT_EQ(options.loginIdleSeconds, 15);
  EXPECT_EQ(options.drainSeconds, 60);
}

TEST(ServerOptions, ListenersTheirCharsetsAndTheDoorsArguments) {
  ServerOptions options;
  std::string error;
  // The bare "--" ends the server's own options. The --nodes=1 after it belongs to the door, so
  // nodes stays 200 and both later words arrive in doorArguments unread and in order.
  ASSERT_TRUE(ParseServerOptions(
      {"--telnet=0.0.0.0:23", "--rlogin=5513", "--rlogin-charset=utf8", "--nodes=200", "--", "/D15", "--nodes=1"},
      options, error))
      << error;
  EXPECT_EQ(options.telnet->address, "0.0.0.0") << "every interface only when written out";
  EXPECT_EQ(options.telnet->port, 23);
  ASSERT_TRUE(options.rlogin);
  EXPECT_EQ(options.rlogin->address, "127.0.0.1");
  EXPECT_EQ(options.rlogin->port, 5513);
  EXPECT_EQ(options.rlogin->charset, net::Charset::kUtf8);
  EXPECT_EQ(options.telnet->charset, net::Charset::kCp437);
  EXPECT_EQ(options.nodes, 200);
  EXPECT_EQ(options.doorArguments, (std::vector<std::string>{"/D15", "--nodes=1"}));
}

TEST(ServerOptions, TheSysopsCommands) {
  // Each command line gets a ServerOptions of its own, so a value left by one parse cannot pass
  // for one the next should have set.
  ServerOptions status;
  std::string error;
  ASSERT_TRUE(ParseServerOptions({"status", "--folder=/srv/door"}, status, error)) << error;
  EXPECT_EQ(status.command, ServerOptions::Command::kStatus);
  EXPECT_EQ(status.folder, "/srv/door");
  ServerOptions version;
  ASSERT_TRUE(ParseServerOptions({"--version"}, version, error)) << error;
  EXPECT_EQ(version.command, ServerOptions::Command::kVersion);
  ServerOptions spy;
  // The node number is a separate word here, not a --name=value option; "spy" alone is refused
  // further down.
  ASSERT_TRUE(ParseServerOptions({"spy", "3"}, spy, error)) << error;
  EXPECT_EQ(spy.command, ServerOptions::Command::kSpy);
  EXPECT_EQ(spy.spyNode, 3);
}

TEST(ServerOptions, LimitsPerListenerTheLoginPoolAndTheTrusted) {
  ServerOptions options;
  std::string error;
  // Telnet is not named, so its default listener takes the general limit of 2, while rlogin and
  // web have limits of their own. The rlogin limit deliberately comes before --rlogin itself, as
  // the order must not matter.
  ASSERT_TRUE(ParseServerOptions(
      {"--rlogin-per-address=0", "--per-address=2", "--rlogin=5513", "--web=8080", "--web-per-address=8", "--nodes=500",
       "--trusted=192.0.2.7,2001:db8::/48", "--login-timeout=20"},
      options, error))
      << error;
  EXPECT_EQ(options.telnet->perAddress, 2);
  EXPECT_EQ(options.rlogin->perAddress, 0) << "set before its listener, kept";
  EXPECT_EQ(options.web->perAddress, 8);
  EXPECT_EQ(options.logins, 500) << "as many as there are nodes";
  // The list is split at commas, and a whole network such as 2001:db8::/48 is one entry.
  EXPECT_EQ(options.trusted.size(), 2u);
  EXPECT_EQ(options.loginSeconds, 20);
  // The default of 15 fits within a login of 20 seconds and stays; with 5 seconds below it is cut
  // to 5.
  EXPECT_EQ(options.loginIdleSeconds, 15);
  ServerOptions shortLogin;
  ASSERT_TRUE(ParseServerOptions({"--login-timeout=5", "--logins=3"}, shortLogin, error)) << error;
  EXPECT_EQ(shortLogin.loginIdleSeconds, 5) << "the idle time is never longer than the whole";
  EXPECT_EQ(shortLogin.logins, 3);
}

// One refused command line. The label becomes part of the test's name, so it must be unique and
// made of letters and digits; "says" is a fragment the message has to contain.
struct BadLine {
  const char* label;
  std::vector<std::string> arguments;
  const char* says;
};

class ServerOptionsRefused : public ::testing::TestWithParam<BadLine> {};

TEST_P(ServerOptionsRefused, WithAMessage) {
  ServerOptions options;
  std::string error;
  EXPECT_FALSE(ParseServerOptions(GetParam().arguments, options, error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// Values sit just past a limit where there is one: 65536 is one above the highest port, 0 one
// below the fewest nodes. An idle time written out as 20 against a login of 10 is refused, whereas
// the default idle time is quietly shortened.
INSTANTIATE_TEST_SUITE_P(
    Lines, ServerOptionsRefused,
    ::testing::Values(BadLine{"PortTooHigh", {"--telnet=65536"}, "port number from 0 to 65535"},
                      BadLine{"EmptyAddress", {"--telnet=:23"}, "address before the port is empty"},
                      BadLine{"BareIpv6", {"--rlogin=::1:513"}, "IPv6 address goes in brackets"},
                      BadLine{"NoNodes", {"--nodes=0"}, "--nodes wants a number from 1"},
                      BadLine{"Charset", {"--telnet-charset=latin1"}, "cp437 or utf8"},
                      BadLine{"NothingToListenOn", {"--telnet=off"}, "nothing to listen on"},
                      BadLine{"SpyWithoutNode", {"spy"}, "spy wants a node number"},
                      BadLine{"Unknown", {"--colour=yes"}, "unknown option"},
                      BadLine{"TrustedName", {"--trusted=bbs.example"}, "--trusted wants addresses"},
                      BadLine{"NoLogins", {"--logins=0"}, "--logins wants a number from 1"},
                      BadLine{"IdleLongerThanTheLogin",
                              {"--login-timeout=10", "--login-idle=20"},
                              "--login-idle is at most --login-timeout"},
                      BadLine{"Stray", {"serve"}, "unknown argument"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
