// Door terminal I/O: every character to the caller and the local screen, the
// keys from both sides with the sysop's hot keys, the carrier check, the
// modem hang-up and the byte-by-byte transmit with CTS flow control.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/records.h"

// --- door output ---
void ColorWrite(std::string_view text, ColorCode color, bool flash);
void ColorWriteLn(std::string_view text, ColorCode color, bool flash);
void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
void DoorNewLine();
void CheckStopKey();
void LocalPutChar(char ch);
void RemotePutChar(char ch);

// --- keys, modem input and carrier ---
inline constexpr std::uint8_t kShiftF1 = 84;
inline constexpr std::uint8_t kShiftF9 = 92;
char GetKey();
char WaitKey();
char PollModem();
// Whether a key waits at the local keyboard or, with a caller on line, in the
// receive ring; a timed key wait sleeps only while none does, until a key or
// another event comes or the seconds count has changed `ticks` times (the
// changes the wait has left before its time runs out).
bool KeyWaiting();
void IdleUnlessKeyWaiting(std::int32_t ticks = 1);
void FlushInput();
bool CarrierDetect();
bool CarrierOk();

// --- hang-up ---
void HangUp();
bool TimeUp(double start, std::int16_t limit);
void WaitSeconds(double seconds);
void ModemSend(std::string_view text);
void ModemSendLn(std::string_view text);

// --- remote transmit ---
void RemoteWrite(std::string_view text);
void CtsStall();
