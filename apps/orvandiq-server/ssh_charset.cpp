/*
 * Settles the charset in steps, each reached only when the one before gives no answer: the fixed
 * choice, the locale, the terminal type.
 */
#include "apps/orvandiq-server/ssh_charset.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace server {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool NamesUtf8(const std::string& locale) {
  const std::string lower = Lower(locale);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

bool IsBbsTerminal(const std::string& type) {
  const std::string lower = Lower(type);
  // A match at position 0 is a prefix test, so "ANSI-BBS" passes as "ansi"; "bbs" counts anywhere
  // in the type.
  return lower.rfind("ansi", 0) == 0 || lower.rfind("pcansi", 0) == 0 || lower.rfind("scoansi", 0) == 0 ||
         lower == "syncterm" || lower == "cterm" || lower.find("bbs") != std::string::npos;
}

}  // namespace

net::Charset SshCallerCharset(SshCharsetChoice choice, const platform::SshTerminal& terminal) {
  if (choice == SshCharsetChoice::kUtf8) return net::Charset::kUtf8;
  if (choice == SshCharsetChoice::kCp437) return net::Charset::kCp437;
  // The outer loop runs over the names, so LC_ALL wins whatever order the client sent them in. An
  // empty value is passed over: LC_ALL="" with LANG="en_US.UTF-8" gives UTF-8.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    for (const auto& [variable, value] : terminal.locale) {
      if (variable == name && !value.empty()) return NamesUtf8(value) ? net::Charset::kUtf8 : net::Charset::kCp437;
    }
  }
  return IsBbsTerminal(terminal.type) ? net::Charset::kCp437 : net::Charset::kUtf8;
}

}  // namespace server
