// Who may come in, and for how long they may take to give a name.
//
// Callers who have not logged in yet are a pool of their own (--logins): a
// node is taken only at login, so callers who linger at the name prompt
// never hold the lines of those who play.  Each listener has its own limit
// of connections at once from one address, at the prompt and in games
// (--per-address, or --telnet-per-address and the others), and addresses
// named --trusted (a board that links all its callers from one address)
// have none.  An IPv6 caller's address counts by its /64, the block one
// household or server is given, so that it cannot sidestep the limit by
// taking a new address for each connection.
//
// A login ends when the caller has given no key for the idle time, counted
// from the connect and from each key, or when the whole login time since the
// connect has run out, whatever it sends.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// An address, or a block of them, as --trusted names it: "192.0.2.7",
// "2001:db8::/48", "198.51.100.0/24".
struct AddressBlock {
  in6_addr address{};  // an IPv4 one as ::ffff:a.b.c.d
  int bits = 128;
};

std::optional<AddressBlock> ParseAddressBlock(std::string_view text);
// "ADDR[/BITS][,ADDR[/BITS]...]"; nothing when any of them is no address.
std::optional<std::vector<AddressBlock>> ParseAddressBlocks(std::string_view text);

// What an address counts as for the per-address limit: an IPv4 address
// itself, an IPv6 address's /64 ("2001:db8:1:2::/64").
std::string AddressKey(const std::string& address);

class Admission {
 public:
  enum class Verdict { kTaken, kLoginsFull, kNodesFull, kTooManyFromAddress };

  // `perAddress`: the limit of each listener (by its index), 0 for none.
  Admission(int logins, int nodes, std::vector<int> perAddress, std::vector<AddressBlock> trusted);

  // A caller connects to listener `listener` from `address`, while `atLogin`
  // callers are at the prompt and `inUse` nodes play; kTaken counts it
  // against its address until Leave.
  Verdict Arrive(std::size_t listener, const std::string& address, std::size_t atLogin, std::size_t inUse);
  void Leave(std::size_t listener, const std::string& address);
  bool Trusted(const std::string& address) const;
  // The connections counted now for the address on the listener.
  int From(std::size_t listener, const std::string& address) const;
  int logins() const { return logins_; }
  int nodes() const { return nodes_; }
  int perAddress(std::size_t listener) const { return perAddress_[listener]; }

 private:
  int logins_;
  int nodes_;
  std::vector<int> perAddress_;
  std::vector<AddressBlock> trusted_;
  std::map<std::pair<std::size_t, std::string>, int> counts_;
};

struct LoginTimes {
  using Clock = std::chrono::steady_clock;
  Clock::time_point connected;
  Clock::time_point lastKey;
};

// When the login ends if nothing more happens: the idle time after the
// last key (or the connect), or the whole time after the connect.
LoginTimes::Clock::time_point LoginDeadline(const LoginTimes& times, std::chrono::seconds idle,
                                            std::chrono::seconds whole);

}  // namespace server
