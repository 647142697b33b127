/*
 * Decides whether a new connection is let in, and computes when its login runs out. Addresses are
 * brought to one IPv6 form first, so block matching and counting treat IPv4 and IPv6 alike. Arrive
 * and Leave share a count per listener and address key: a Leave belongs to each kTaken, with the
 * same listener and address, and to no refusal.
 */
#include "apps/orvandiq-server/admission.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "apps/common/option_number.h"

namespace server {

namespace {

// The address as IPv6, an IPv4 one mapped; nothing when it is no address.
std::optional<in6_addr> AsIpv6(std::string text) {
  const std::size_t zone = text.find('%');  // a link-local address's interface
  if (zone != std::string::npos) text.erase(zone);
  in6_addr six{};
  if (inet_pton(AF_INET6, text.c_str(), &six) == 1) return six;
  in_addr four{};
  if (inet_pton(AF_INET, text.c_str(), &four) != 1) return std::nullopt;
  six.s6_addr[10] = 0xFF;
  six.s6_addr[11] = 0xFF;
  std::memcpy(&six.s6_addr[12], &four, 4);
  return six;
}

bool IsMappedIpv4(const in6_addr& address) {
  static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(address.s6_addr, prefix, sizeof prefix) == 0;
}

bool InBlock(const in6_addr& address, const AddressBlock& block) {
  // Bits are compared from the highest down and those past the prefix are ignored; a prefix of 0
  // matches every address.
  for (int bit = 0; bit < block.bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address.s6_addr[bit / 8] & mask) != (block.address.s6_addr[bit / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

std::optional<AddressBlock> ParseAddressBlock(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::optional<in6_addr> address = AsIpv6(std::string(text.substr(0, slash)));
  if (!address) return std::nullopt;
  AddressBlock block{*address, 128};
  const bool four = IsMappedIpv4(*address) && text.substr(0, slash).find(':') == std::string_view::npos;
  if (slash != std::string_view::npos) {
    long bits = 0;
    if (!apps::ParseOptionNumber(text.substr(slash + 1), 0, four ? 32 : 128, bits)) return std::nullopt;
    // A /24 on an IPv4 address becomes 120, as the mapped prefix fills the first 96 bits.
    block.bits = static_cast<int>(four ? bits + 96 : bits);
  }
  return block;
}

std::optional<std::vector<AddressBlock>> ParseAddressBlocks(std::string_view text) {
  std::vector<AddressBlock> blocks;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::optional<AddressBlock> block = ParseAddressBlock(text.substr(0, comma));
    if (!block) return std::nullopt;
    blocks.push_back(*block);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return std::nullopt;  // a comma with nothing after it
  }
  if (blocks.empty()) return std::nullopt;
  return blocks;
}

std::string AddressKey(const std::string& address) {
  std::optional<in6_addr> six = AsIpv6(address);
  if (!six) return address;
  if (IsMappedIpv4(*six)) {
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &six->s6_addr[12], text, sizeof text) ? text : address;
  }
  // Clearing the low eight bytes gives neighbours one key: 2001:db8:1:2::5 and 2001:db8:1:2::9
  // both become 2001:db8:1:2::/64.
  std::fill(six->s6_addr + 8, six->s6_addr + 16, 0);
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, &*six, text, sizeof text) ? std::string(text) + "/64" : address;
}

Admission::Admission(int logins, int nodes, std::vector<int> perAddress, std::vector<AddressBlock> trusted)
    : logins_(logins), nodes_(nodes), perAddress_(std::move(perAddress)), trusted_(std::move(trusted)) {}

bool Admission::Trusted(const std::string& address) const {
  const std::optional<in6_addr> six = AsIpv6(address);
  return six &&
         std::any_of(trusted_.begin(), trusted_.end(), [&](const AddressBlock& block) { return InBlock(*six, block); });
}

int Admission::From(std::size_t listener, const std::string& address) const {
  // Looks up without adding an entry; a trusted address gives 0, as it is never counted.
  const auto found = counts_.find({listener, AddressKey(address)});
  return found == counts_.end() ? 0 : found->second;
}

Admission::Verdict Admission::Arrive(std::size_t listener, const std::string& address, std::size_t atLogin,
                                     std::size_t inUse) {
  // With every node in use a caller would give a name for nothing.
  if (inUse >= static_cast<std::size_t>(nodes_)) return Verdict::kNodesFull;
  if (atLogin >= static_cast<std::size_t>(logins_)) return Verdict::kLoginsFull;
  // Trusted callers pass the address limit uncounted, but the node and login limits above still
  // hold for them.
  if (Trusted(address)) return Verdict::kTaken;
  const int limit = perAddress_[listener];
  // Counted even when the limit is 0, so Leave finds an entry to take down. A refusal leaves no
  // empty entry, since it needs a count of at least 1.
  int& count = counts_[{listener, AddressKey(address)}];
  if (limit > 0 && count >= limit) return Verdict::kTooManyFromAddress;
  ++count;
  return Verdict::kTaken;
}

void Admission::Leave(std::size_t listener, const std::string& address) {
  if (Trusted(address)) return;
  const auto found = counts_.find({listener, AddressKey(address)});
  // The entry goes with its last connection, so the map doesn't grow with every address seen.
  if (found != counts_.end() && --found->second <= 0) counts_.erase(found);
}

LoginTimes::Clock::time_point LoginDeadline(const LoginTimes& times, std::chrono::seconds idle,
                                            std::chrono::seconds whole) {
  // With idle 60 s and whole 300 s, a last key at 280 s gives 300, not 340; before any key, the
  // connect time counts.
  return std::min(std::max(times.connected, times.lastKey) + idle, times.connected + whole);
}

}  // namespace server
