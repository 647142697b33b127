// Turning what a terminal sends into the keys of a PC keyboard.
//
// Printable characters come through as themselves (UTF-8 is converted to the
// CP437 byte; a character the code page lacks, or one of the glyphs of its
// control range, is dropped), Enter as 13,
// Backspace (DEL or ^H) as 8, other control characters as themselves, Ctrl-@
// as the extended key 3.  The escape sequences of xterm-compatible terminals,
// the Linux console, VT220, rxvt and screen/tmux become extended keys with the
// PC's scan codes: F1-F12, the cursor keys, Home, End, PgUp, PgDn, Ins, Del,
// Shift-Tab, each with Shift, Ctrl and Alt as the PC gives them.
//
// An ESC opens a sequence; when nothing completes it within kEscapeWait it
// was the Esc key.  A sequence cut off by that wait, one with an unknown
// final byte, or a terminal report (private marker, intermediates) is dropped
// whole, so its bytes never reach the door as keys.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "net/charset/utf8.h"
#include "platform/hw/clock.h"

namespace platform {

struct PcKey {
  bool extended = false;  // an extended key: 0, then `code`
  std::uint8_t code = 0;
  bool operator==(const PcKey&) const = default;
};

// rxvt and the Linux console send for Shift-F1 and Shift-F2 what other
// terminals send for F11 and F12 (ESC [ 23 ~, ESC [ 24 ~); on them the two
// keys cannot be told apart, and the decoder takes them as Shift-F1 and
// Shift-F2, so the sysop's Shift-F1 works there.
bool ShiftF1IsF11(std::string_view term);

class KeyDecoder {
 public:
  static constexpr MicroTime kEscapeWait = 100'000;

  explicit KeyDecoder(bool shiftF1IsF11 = false) : shiftF1IsF11_(shiftF1IsF11) {}

  // Takes the bytes that arrived at `now` and appends the keys they complete.
  void Feed(std::string_view bytes, MicroTime now, std::vector<PcKey>& keys);
  // When the bytes held back must be settled; kNever when none are.
  MicroTime Deadline() const;
  // Settles the held-back bytes once `now` has reached the deadline: a lone
  // ESC is the Esc key, a started sequence is dropped.
  void Expire(MicroTime now, std::vector<PcKey>& keys);

 private:
  enum class State { kGround, kEscape, kCsi, kLinuxFunction, kSs3, kUtf8 };
  static constexpr int kMaxParams = 4;

  void Ground(std::uint8_t byte, std::vector<PcKey>& keys);
  void Step(std::uint8_t byte, std::vector<PcKey>& keys);
  void StartSequence(State state);
  void EndCsi(std::uint8_t final, std::vector<PcKey>& keys);
  void EndSs3(std::uint8_t final, std::vector<PcKey>& keys);
  int Param(int index, int absent) const;

  bool shiftF1IsF11_;
  State state_ = State::kGround;
  MicroTime lastByte_ = 0;
  int params_[kMaxParams] = {};
  int paramCount_ = 0;    // parameters started so far
  bool unusual_ = false;  // private marker, intermediate or sub-parameter seen
  net::Utf8Decoder utf8_;
};

}  // namespace platform
