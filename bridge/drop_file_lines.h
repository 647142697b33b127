// A host's drop file split into its lines, and its fields read with a message
// that names the file and the line when a field is not what it should be.
//
// Lines end with CR LF or LF alone (files written by hand on Unix); a DOS end
// of file (Ctrl-Z) ends the text, and a UTF-8 byte-order mark before the
// first line is dropped.  Fields are taken with spaces and tabs trimmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

class DropFileLines {
 public:
  // `name` stands for the file in messages.
  DropFileLines(std::string name, std::string_view text);

  int Count() const { return static_cast<int>(lines_.size()); }
  // Line `number` (1-based) without the spaces and tabs around it; empty
  // past the end.
  std::string_view Field(int number) const;
  // False, with a message, when the file has fewer than `count` lines.
  bool Require(int count, std::string& error) const;
  // Line `number` as a decimal number (an optional sign, then digits).
  // False, with a message naming `what`, when it is not one.
  bool Number(int number, std::string_view what, std::int64_t& value, std::string& error) const;
  // Line `number` as a serial port, "COM1" or "COM1:" (any case) or just
  // "1"; 0 (COM0) is the hosts' sign of a local visit.  False, with a
  // message, for anything else or a port past COM4.
  bool ComPort(int number, int& port, std::string& error) const;
  // Line `number` as a node number (1 or more), or 0 when it is missing or
  // none: a host's node number serves only the sysop's journal.
  int NodeNumber(int number) const;
  // "NAME line N: WHAT", for the readers' own checks.
  std::string Problem(int number, std::string_view what) const;

 private:
  std::string name_;
  std::vector<std::string> lines_;
};

// Reads a decimal number from a trimmed field; false when it is none.
bool ParseDecimal(std::string_view text, std::int64_t& value);

// A field's text as it may appear in a message: cut short, and control
// characters and every byte past ASCII shown as "?".
std::string Quoted(std::string_view text);

}  // namespace bridge
