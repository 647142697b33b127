// A real serial port of the host, plugged into a COM port in place of the
// modem model: the real modem (or cable) behind it does the modem's work.
//
// The UART's divisor and line control set the device's speed and framing,
// its DTR and RTS drive the real lines, and the real DCD, CTS, DSR and RI are
// read back a few times a second while the door holds DTR up.  The device is
// in raw mode; data goes through the same bounded, burst-flushed buffers as
// the other lines.  A device without modem-control lines (a pty, a three-wire
// adapter) is taken as a cable with CTS, DSR and DCD always on.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hw/event_source.h"
#include "platform/hw/serial_peer.h"
#include "platform/lines/fd_line.h"

namespace platform {

class SerialDevice final : public SerialPeer, public EventSource, private LineListener {
 public:
  // How often the modem-status lines are read while DTR is up.
  static constexpr MicroTime kStatusInterval = 100'000;

  // Opens the terminal device at `path`; nullptr and a message in `error` on failure.
  static std::unique_ptr<SerialDevice> Open(const std::string& path, std::string& error,
                                            const LineBuffers& buffers = {});
  // Puts the device's settings back as they were found.
  ~SerialDevice() override;

  // Sets speed and framing in `settings` as the UART's rate and line control
  // register give them (a rate of 0 keeps the speed).  Returns the standard
  // rate chosen, or 0.
  static std::uint32_t Frame(termios& settings, std::uint32_t bitsPerSecond, std::uint8_t lineControl);

  bool HasModemControl() const { return modemControl_; }
  // The standard speed the device was last set to, in bits per second.
  std::uint32_t Speed() const { return speed_; }

  // --- SerialPeer ---
  void Connect(SerialPort* port) override;
  StatusLines Lines() const override { return lines_; }
  void ControlLinesChanged(bool dtr, bool rts) override;
  void LineSettingsChanged(std::uint32_t bitsPerSecond, std::uint8_t lineControl) override;
  bool ReadyToTransmit() const override;
  void Transmit(std::uint8_t byte) override;
  void ReceiverHasRoom() override;

  // --- EventSource ---
  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;
  MicroTime NextDeadline() override;
  void OnTime(MicroTime now) override;
  void Flush() override;
  void Finish() override;

 private:
  class Data;

  SerialDevice(int fd, const termios& found, const LineBuffers& buffers);
  void LineChanged() override;
  // Hands the UART what it has room for.
  void Deliver();
  // Reads DCD, CTS, DSR and RI; tells the UART when they changed.
  void ReadStatus();
  void SetStatus(StatusLines lines);

  int fd_;
  termios found_;
  std::unique_ptr<Data> data_;
  SerialPort* port_ = nullptr;
  bool modemControl_ = true;
  bool dtr_ = false;
  bool rts_ = false;
  bool controlKnown_ = false;  // DTR and RTS have been set on the device once
  bool breakOn_ = false;
  std::uint32_t speed_ = 0;
  bool wasReady_ = true;
  bool statusDue_ = true;
  MicroTime nextStatus_ = 0;
  StatusLines lines_{};
};

}  // namespace platform
