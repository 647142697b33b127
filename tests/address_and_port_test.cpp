// "[ADDR:]PORT" as every executable's options read it: the loopback
// address unless one is written, IPv6 only in brackets, a port of 0 to
// 65535, and a message naming the option for anything else.
#include <gtest/gtest.h>

#include <string>

#include "apps/common/address_and_port.h"
#include "tests/support/case_names.h"

namespace {

using testing_support::NameByWhat;

// Feeds a table of option texts to ParseAddressAndPort under the option name "--telnet". A row
// with an address must be read and give exactly that address and port. A row whose address is null
// must be refused, and only then is its "says" text compared, so its port is just a filler 0.
struct AddressCase {
  const char* what;
  const char* text;
  const char* address;  // nullptr: refused
  std::uint16_t port = 0;
  const char* says = "";
};

class AddressAndPort : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressAndPort, IsReadOrRefusedWithAMessage) {
  const AddressCase& c = GetParam();
  apps::AddressAndPort where;
  std::string error;
  const bool read = apps::ParseAddressAndPort(c.text, "--telnet", where, error);
  if (!c.address) {
    EXPECT_FALSE(read);
    // The whole message is compared, and the option's name is put in front here so that the rows
    // hold only what follows it. For "65536" the full text is "--telnet: wants a TCP port number
    // from 0 to 65535, not '65536'".
    EXPECT_EQ(error, std::string("--telnet: ") + c.says);
    return;
  }
  // Stops the row on a refusal, because the address and port below mean something only after a
  // successful read.
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(where.address, c.address);
  EXPECT_EQ(where.port, c.port);
}

// Ports are tried at both ends, 0 and 65535, and one past the top.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressAndPort,
    ::testing::Values(
        AddressCase{"a port alone", "2323", "127.0.0.1", 2323}, AddressCase{"port 0", "0", "127.0.0.1", 0},
        AddressCase{"an IPv4 address", "0.0.0.0:23", "0.0.0.0", 23},
        AddressCase{"a host name", "bbs.example:6000", "bbs.example", 6000},
        AddressCase{"IPv6 in brackets", "[::1]:65535", "::1", 65535},
        AddressCase{"IPv6 without brackets", "::1:23", nullptr, 0, "an IPv6 address goes in brackets, as [::1]:2323"},
        AddressCase{"no colon after the brackets", "[::1]23", nullptr, 0, "wants [ADDRESS]:PORT, not '[::1]23'"},
        AddressCase{"unclosed brackets", "[::1:23", nullptr, 0, "wants [ADDRESS]:PORT, not '[::1:23'"},
        AddressCase{"empty brackets", "[]:23", nullptr, 0, "the address before the port is empty"},
        AddressCase{"an empty address", ":23", nullptr, 0, "the address before the port is empty"},
        AddressCase{"a port too large", "65536", nullptr, 0, "wants a TCP port number from 0 to 65535, not '65536'"},
        AddressCase{"no port", "bbs.example:", nullptr, 0, "wants a TCP port number from 0 to 65535, not ''"},
        AddressCase{"a signed port", "+23", nullptr, 0, "wants a TCP port number from 0 to 65535, not '+23'"}),
    NameByWhat{});

}  // namespace
