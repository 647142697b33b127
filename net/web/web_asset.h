// A file of the web page and how a browser's GET or HEAD of it is answered:
// compressed when the browser takes gzip and the file has a compressed form
// (made when the program was built), "304 Not Modified" when the browser's
// copy is the current one (a strong ETag, the hash of the file's bytes), and
// cached for a year when the file's name carries that hash, since a new
// build gives a new name.  Every answer carries the page's security policy:
// it fetches and connects only to where it came from, and no other site may
// frame it.
#pragma once

#include <string>
#include <string_view>

#include "net/web/http_request.h"

namespace net {

// The bytes are the program's own (built in), so nothing is read from disk
// while a caller waits.
struct WebAsset {
  std::string_view path;         // "/" for the page itself
  std::string_view contentType;  // "text/html; charset=utf-8", ...
  std::string_view body;
  std::string_view gzipped = {};  // the body compressed with gzip; empty when that gains nothing
  std::string_view tag = {};      // the hash of the body, for the ETag; empty for none
  bool immutable = false;         // the path names the hash: the browser may keep it a year unasked
};

struct AssetAnswer {
  int status = 200;  // 200, or 304 for a copy the browser has
  std::string head;
  std::string_view body;  // empty for HEAD and 304
};

AssetAnswer AnswerAsset(const WebAsset& asset, const HttpRequest& request);

// True when the request's Accept-Encoding takes gzip (by name or "*", with a
// weight above 0).
bool AcceptsGzip(const HttpRequest& request);

// True when If-None-Match names `etag` (weak comparison, as RFC 9110 asks of
// it) or is "*".
bool NoneMatchNames(const HttpRequest& request, std::string_view etag);

}  // namespace net
