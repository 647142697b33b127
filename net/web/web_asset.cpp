/*
 * Builds the response head and picks the body for a built-in asset. AnswerAsset first settles
 * whether the gzip form is sent, because the ETag depends on that choice, and then compares the
 * ETag with the request's If-None-Match to decide between 304 and 200. The body in the answer is a
 * view of the asset's bytes, so those must outlive the answer.
 */
#include "net/web/web_asset.h"

#include <algorithm>

namespace net {

namespace {

constexpr std::string_view kSecurityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A weight ("q=0.5") is zero when all its digits are.
bool ZeroWeight(std::string_view parameters) {
  std::string_view rest = parameters;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view parameter = Trim(rest.substr(0, semicolon));
    if (parameter.size() >= 2 && Lower(parameter[0]) == 'q' && parameter[1] == '=') {
      const std::string_view weight = parameter.substr(2);
      // The first q parameter decides: "0.000" is zero, "0.5" is not because of its 5, and an
      // empty weight counts as zero.
      return std::all_of(weight.begin(), weight.end(), [](char c) { return c == '0' || c == '.'; });
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return false;
}

std::string Quoted(std::string_view tag, bool gzipped) {
  std::string etag(1, '"');
  etag.append(tag);
  // The two forms differ in their bytes, so a strong ETag must differ too: tag "abc" gives "abc"
  // or "abc-gzip", each within quotes.
  if (gzipped) etag.append("-gzip");
  etag.push_back('"');
  return etag;
}

}  // namespace

bool AcceptsGzip(const HttpRequest& request) {
  int gzip = -1;  // -1 unnamed, 0 refused, 1 taken
  int any = -1;
  for (const std::string_view element : request.HeaderList("accept-encoding")) {
    const std::size_t semicolon = element.find(';');
    std::string coding(Trim(element.substr(0, semicolon)));
    std::transform(coding.begin(), coding.end(), coding.begin(), Lower);
    const int taken = semicolon != std::string_view::npos && ZeroWeight(element.substr(semicolon + 1)) ? 0 : 1;
    if (coding == "gzip" || coding == "x-gzip") gzip = taken;
    if (coding == "*") any = taken;
  }
  // An explicit gzip entry outranks the wildcard: "gzip;q=0, *" is refused, while "br, *" is
  // accepted through the "*". Without the header both stay -1 and the plain form is sent.
  return gzip == 1 || (gzip < 0 && any == 1);
}

bool NoneMatchNames(const HttpRequest& request, std::string_view etag) {
  bool named = false;
  // Weak comparison ignores the W/ prefix on both sides, so W/"abc" in the request matches the tag
  // "abc". The quotes remain part of what is compared.
  const std::string_view opaque = etag.substr(etag.rfind("W/", 0) == 0 ? 2 : 0);
  for (std::string_view element : request.HeaderList("if-none-match")) {
    if (element == "*") named = true;
    if (element.rfind("W/", 0) == 0) element.remove_prefix(2);
    if (element == opaque) named = true;
  }
  return named;
}

AssetAnswer AnswerAsset(const WebAsset& asset, const HttpRequest& request) {
  AssetAnswer answer;
  const bool gzipped = !asset.gzipped.empty() && AcceptsGzip(request);
  const std::string etag = asset.tag.empty() ? "" : Quoted(asset.tag, gzipped);
  std::string validators;
  if (!etag.empty()) validators += "ETag: " + etag + "\r\n";
  validators +=
      asset.immutable ? "Cache-Control: public, max-age=31536000, immutable\r\n" : "Cache-Control: no-cache\r\n";
  // Vary goes out even with the plain form, so that a shared cache does not hand one form to a
  // browser that asked for the other.
  if (!asset.gzipped.empty()) validators += "Vary: Accept-Encoding\r\n";
  // The test for an empty etag keeps an asset without a tag from being answered 304 when the
  // request sends "*".
  if (!etag.empty() && NoneMatchNames(request, etag)) {
    answer.status = 304;
    answer.head = "HTTP/1.1 304 Not Modified\r\n" + validators + "Connection: close\r\n\r\n";
    return answer;
  }
  const std::string_view body = gzipped ? asset.gzipped : asset.body;
  answer.head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(asset.contentType) + "\r\n";
  if (gzipped) answer.head += "Content-Encoding: gzip\r\n";
  answer.head += "Content-Length: " + std::to_string(body.size()) + "\r\n" + validators;
  answer.head += kSecurityHeaders;
  answer.head += "Connection: close\r\n\r\n";
  // HEAD still gets the Content-Length of the body that a GET would receive.
  if (request.method != "HEAD") answer.body = body;
  return answer;
}

}  // namespace net
