#include "platform/console/terminal_keys.h"

#include <algorithm>
#include <array>
#include <optional>

#include "net/charset/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlAt = 3;     // the PC's extended code for Ctrl-@
constexpr std::uint8_t kShiftTab = 15;  // the PC's extended code for Shift-Tab
constexpr int kMaxParamValue = 9999;

// The keys that come as escape sequences, and their PC scan codes as the
// BIOS reports them alone and with Shift, Ctrl and Alt.
// clang-format off
enum Key { kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
           kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete };

struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};
// clang-format on

// clang-format off
constexpr std::array<ScanCodes, 22> kScanCodes = {{
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {72, 72, 141, 152},  // Up
    {80, 80, 145, 160},  // Down
    {75, 75, 115, 155},  // Left
    {77, 77, 116, 157},  // Right
    {71, 71, 119, 151},  // Home
    {79, 79, 117, 159},  // End
    {73, 73, 132, 153},  // PgUp
    {81, 81, 118, 161},  // PgDn
    {82, 82, 146, 162},  // Ins
    {83, 83, 147, 163},  // Del
}};
// clang-format on

// Modifier bits as xterm counts them in its parameter (parameter - 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

PcKey Extended(std::uint8_t code) { return PcKey{true, code}; }

// Alt wins over Ctrl and Ctrl over Shift, as on the PC.
PcKey WithModifiers(Key key, int modifiers) {
  const ScanCodes& codes = kScanCodes[key];
  if (modifiers & (kAlt | kMeta)) return Extended(codes.alt);
  if (modifiers & kCtrl) return Extended(codes.ctrl);
  if (modifiers & kShift) return Extended(codes.shift);
  return Extended(codes.plain);
}

// xterm's parameter: 1 + modifier bits; absent or 0 means none.
int ModifierBits(int parameter) { return parameter > 1 ? parameter - 1 : 0; }

// The numbers of ESC [ n ~: VT220 editing keys and function keys, the rxvt
// Home/End, and F13-F20, which rxvt and the Linux console send for
// Shift-F3 to Shift-F10.
struct TildeKey {
  int number;
  Key key;
  int modifiers;
};

constexpr std::array<TildeKey, 28> kTildeKeys = {{
    {1, kHome, 0},     {2, kInsert, 0},   {3, kDelete, 0},   {4, kEnd, 0},       {5, kPageUp, 0},   {6, kPageDown, 0},
    {7, kHome, 0},     {8, kEnd, 0},      {11, kF1, 0},      {12, kF2, 0},       {13, kF3, 0},      {14, kF4, 0},
    {15, kF5, 0},      {17, kF6, 0},      {18, kF7, 0},      {19, kF8, 0},       {20, kF9, 0},      {21, kF10, 0},
    {23, kF11, 0},     {24, kF12, 0},     {25, kF3, kShift}, {26, kF4, kShift},  {28, kF5, kShift}, {29, kF6, kShift},
    {31, kF7, kShift}, {32, kF8, kShift}, {33, kF9, kShift}, {34, kF10, kShift},
}};

std::optional<TildeKey> FindTildeKey(int number) {
  for (const TildeKey& k : kTildeKeys) {
    if (k.number == number) return k;
  }
  return std::nullopt;
}

// Final letters shared by ESC [ and ESC O: cursor keys, Home, End, F1-F4.
std::optional<Key> LetterKey(std::uint8_t final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    default:
      return std::nullopt;
  }
}

// rxvt's lower-case cursor letters: ESC [ a is Shift-Up, ESC O a is Ctrl-Up.
std::optional<Key> RxvtCursorKey(std::uint8_t final) {
  switch (final) {
    case 'a':
      return kUp;
    case 'b':
      return kDown;
    case 'c':
      return kRight;
    case 'd':
      return kLeft;
    default:
      return std::nullopt;
  }
}

// The keypad in application mode (ESC O p is 0 ... ESC O y is 9).
std::optional<std::uint8_t> KeypadCharacter(std::uint8_t final) {
  if (final >= 'p' && final <= 'y') return static_cast<std::uint8_t>('0' + (final - 'p'));
  switch (final) {
    case 'M':
      return kEnter;
    case 'X':
      return '=';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return std::nullopt;
  }
}

}  // namespace

bool ShiftF1IsF11(std::string_view term) { return term.substr(0, 4) == "rxvt" || term.substr(0, 5) == "linux"; }

void KeyDecoder::Feed(std::string_view bytes, MicroTime now, std::vector<PcKey>& keys) {
  for (char c : bytes) {
    lastByte_ = now;
    Step(static_cast<std::uint8_t>(c), keys);
  }
}

MicroTime KeyDecoder::Deadline() const { return state_ == State::kGround ? kNever : lastByte_ + kEscapeWait; }

void KeyDecoder::Expire(MicroTime now, std::vector<PcKey>& keys) {
  if (state_ == State::kGround || now < Deadline()) return;
  if (state_ == State::kEscape) keys.push_back(PcKey{false, kEsc});
  state_ = State::kGround;
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  paramCount_ = 0;
  unusual_ = false;
  for (int& p : params_) p = 0;
}

// An empty or zero parameter stands for its default.
int KeyDecoder::Param(int index, int absent) const {
  if (index >= paramCount_ || params_[index] == 0) return absent;
  return params_[index];
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<PcKey>& keys) {
  if (byte == kEsc) {
    StartSequence(State::kEscape);
  } else if (byte == kDel) {
    keys.push_back(PcKey{false, kBackspace});
  } else if (byte == 0) {
    keys.push_back(Extended(kCtrlAt));
  } else if (byte < 0x80) {
    keys.push_back(PcKey{false, byte});
  } else if (utf8_.Take(byte) == net::Utf8Decoder::Step::kWaiting) {
    state_ = State::kUtf8;
  }
  // Any other byte at or above 0x80 is no character of a UTF-8 terminal: dropped.
}

void KeyDecoder::Step(std::uint8_t byte, std::vector<PcKey>& keys) {
  switch (state_) {
    case State::kGround:
      Ground(byte, keys);
      return;

    case State::kEscape:
      if (byte == '[') {
        StartSequence(State::kCsi);
      } else if (byte == 'O') {
        StartSequence(State::kSs3);
      } else {
        // Not a sequence: the Esc key, then the byte on its own (Alt-x and
        // Esc typed just before x look alike).
        keys.push_back(PcKey{false, kEsc});
        state_ = State::kGround;
        Ground(byte, keys);
      }
      return;

    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        keys.push_back(WithModifiers(static_cast<Key>(kF1 + (byte - 'A')), 0));
      } else if (byte < 0x20 || byte >= 0x80) {
        Ground(byte, keys);
      }
      return;

    case State::kCsi:
    case State::kSs3:
      if (byte >= '0' && byte <= '9') {
        if (paramCount_ == 0) paramCount_ = 1;
        int& p = params_[paramCount_ - 1];
        p = std::min(p * 10 + (byte - '0'), kMaxParamValue);
      } else if (byte == ';' || byte == ':') {
        if (byte == ':') unusual_ = true;
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ < kMaxParams) {
          ++paramCount_;
        } else {
          unusual_ = true;
        }
      } else if (byte >= '<' && byte <= '?') {
        unusual_ = true;  // a private marker: a terminal's report, not a key
      } else if (byte == '[' && state_ == State::kCsi && paramCount_ == 0 && !unusual_) {
        state_ = State::kLinuxFunction;
      } else if (byte >= 0x20 && byte <= 0x2F && byte != '$') {
        unusual_ = true;  // an intermediate byte
      } else if (byte == '$' || (byte >= 0x40 && byte <= 0x7E)) {
        const State was = state_;
        state_ = State::kGround;
        if (!unusual_) {
          if (was == State::kCsi) {
            EndCsi(byte, keys);
          } else {
            EndSs3(byte, keys);
          }
        }
      } else {
        // A control character or a high byte cuts the sequence off; the
        // sequence is dropped and the byte counts on its own.
        state_ = State::kGround;
        Ground(byte, keys);
      }
      return;

    case State::kUtf8:
      switch (utf8_.Take(byte)) {
        case net::Utf8Decoder::Step::kWaiting:
          return;
        case net::Utf8Decoder::Step::kCharacter:
          state_ = State::kGround;
          if (const std::optional<std::uint8_t> cp437 = net::UnicodeToCp437(utf8_.CodePoint());
              cp437 && *cp437 >= 0x80) {
            keys.push_back(PcKey{false, *cp437});
          }
          return;
        case net::Utf8Decoder::Step::kMalformed:
        case net::Utf8Decoder::Step::kBroken:
          // The sequence is dropped and the byte counts on its own.
          state_ = State::kGround;
          Ground(byte, keys);
          return;
      }
      return;
  }
}

void KeyDecoder::EndCsi(std::uint8_t final, std::vector<PcKey>& keys) {
  // rxvt marks Shift, Ctrl and Ctrl-Shift by the last byte of ESC [ n ~.
  int suffixModifiers = -1;
  switch (final) {
    case '~':
      suffixModifiers = 0;
      break;
    case '$':
      suffixModifiers = kShift;
      break;
    case '^':
      suffixModifiers = kCtrl;
      break;
    case '@':
      suffixModifiers = kCtrl | kShift;
      break;
    default:
      break;
  }
  if (suffixModifiers >= 0) {
    std::optional<TildeKey> k = FindTildeKey(Param(0, 0));
    if (k && shiftF1IsF11_ && final == '~' && Param(1, 1) == 1 && (k->key == kF11 || k->key == kF12)) {
      k = TildeKey{k->number, k->key == kF11 ? kF1 : kF2, kShift};
    }
    if (k) keys.push_back(WithModifiers(k->key, k->modifiers | suffixModifiers | ModifierBits(Param(1, 1))));
    return;
  }
  if (final == 'Z') {
    keys.push_back(Extended(kShiftTab));
    return;
  }
  if (const std::optional<Key> k = LetterKey(final)) {
    // ESC [ A, or ESC [ 1 ; m A with xterm's modifier.
    if (Param(0, 1) == 1) keys.push_back(WithModifiers(*k, ModifierBits(Param(1, 1))));
    return;
  }
  if (const std::optional<Key> k = RxvtCursorKey(final); k && paramCount_ == 0) {
    keys.push_back(WithModifiers(*k, kShift));
  }
}

void KeyDecoder::EndSs3(std::uint8_t final, std::vector<PcKey>& keys) {
  // Some terminals put a modifier between O and the letter (ESC O 2 P).
  const int modifiers = ModifierBits(Param(paramCount_ > 0 ? paramCount_ - 1 : 0, 1));
  if (const std::optional<Key> k = LetterKey(final)) {
    keys.push_back(WithModifiers(*k, modifiers));
  } else if (const std::optional<Key> k = RxvtCursorKey(final)) {
    keys.push_back(WithModifiers(*k, kCtrl));
  } else if (const std::optional<std::uint8_t> c = KeypadCharacter(final)) {
    keys.push_back(PcKey{false, *c});
  }
}

}  // namespace platform
