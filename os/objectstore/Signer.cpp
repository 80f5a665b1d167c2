/*
 * Builds the Authorization value of a request in steps: the request is written in canonical form,
 * its hash goes into a string to sign, and a key derived from the secret signs that string.
 * signRequest is the entry for a request about to be sent: it sets the signing headers first and
 * then calls authorization, which runs the other steps. One time stamp must serve the header, the
 * scope and the key, or the store computes another signature. No state is kept between calls.
 */
#include "os/objectstore/Signer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>

#include "os/security/Digest.h"

namespace os::objectstore {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // may have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Surrounding white space removed, inner runs folded to one space.
std::string foldValue(std::string_view v) {
  std::string out;
  bool pendingSpace = false;
  for (char c : v) {
    if (isSpace(c)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing ones vanish: "  a   b " gives "a b".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return out;
}

// Lower-case name -> values in the order given; Host taken from the request unless a header gives it.
std::map<std::string, std::vector<std::string>> headersToSign(const SigningRequest& request) {
  // The map sorts by name, the order the signature needs. canonicalRequest and signedHeaderNames
  // both walk it, so the header lines and the list of names always agree.
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [name, value] : request.headers) out[lower(name)].push_back(value);
  if (!out.contains("host")) out["host"].push_back(request.host);
  return out;
}

std::string canonicalQuery(std::string_view query) {
  if (query.empty()) return {};
  std::vector<std::string> pairs;
  std::size_t start = 0;
  // The bound includes query.size() so that the text after the last "&" is handled as well; empty
  // pieces are dropped. "b=2&a&&c=" gives "a=&b=2&c=", where "a" has gained its "=".
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string pair(query.substr(start, end - start));
    if (!pair.empty()) {
      if (pair.find('=') == std::string::npos) pair += "=";
      pairs.push_back(std::move(pair));
    }
    start = end + 1;
  }
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& p : pairs) {
    if (!out.empty()) out += "&";
    out += p;
  }
  return out;
}

}  // namespace

std::string amzDate(Date date) {
  // Rounding down, not towards zero, keeps times before 1970 in the right second.
  auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // The stamp takes 16 characters and a closing null. Its first eight are the day, which
  // credentialScope and signature cut out.
  char text[20];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string signedHeaderNames(const SigningRequest& request) {
  std::string out;
  for (const auto& [name, values] : headersToSign(request)) {
    if (!out.empty()) out += ";";
    out += name;
  }
  return out;
}

std::string canonicalRequest(const SigningRequest& request) {
  std::string out = lower(request.method);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out += "\n";
  out += request.path.empty() ? "/" : request.path;
  out += "\n";
  out += canonicalQuery(request.query);
  out += "\n";
  for (const auto& [name, values] : headersToSign(request)) {
    out += name;
    out += ":";
    // A header given twice becomes one line with its values joined by commas, in the order given.
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ",";
      out += foldValue(values[i]);
    }
    out += "\n";
  }
  // Each header line has already ended its own line, so this adds the empty line that separates
  // the headers from the list of names.
  out += "\n";
  out += signedHeaderNames(request);
  out += "\n";
  out += request.payloadHash;
  return out;
}

std::string credentialScope(std::string_view amzDateText, const SigningKey& key) {
  return std::string(amzDateText.substr(0, 8)) + "/" + key.region + "/" + key.service + "/aws4_request";
}

std::string stringToSign(std::string_view canonical, std::string_view amzDateText, std::string_view scope) {
  std::string out = kAlgorithm;
  out += "\n";
  out += amzDateText;
  out += "\n";
  out += scope;
  out += "\n";
  out += hexEncode(security::sha256(canonical));
  return out;
}

std::string signature(const SigningKey& key, std::string_view amzDateText, std::string_view stringToSignText) {
  // Each HMAC result is the key of the next: day, region, service, then a fixed ending. The steps
  // pass raw bytes and only the last result is hex. The derived key thus holds for one day, region
  // and service, the same parts as in the scope.
  Bytes k = security::hmacSha256("AWS4" + key.secretAccessKey, amzDateText.substr(0, 8));
  k = security::hmacSha256(k, key.region);
  k = security::hmacSha256(k, key.service);
  k = security::hmacSha256(k, "aws4_request");
  return hexEncode(security::hmacSha256(k, stringToSignText));
}

std::string authorization(const SigningRequest& request, const SigningKey& key, std::string_view amzDateText) {
  std::string scope = credentialScope(amzDateText, key);
  std::string toSign = stringToSign(canonicalRequest(request), amzDateText, scope);
  std::string out = kAlgorithm;
  out += " Credential=";
  out += key.accessKeyId;
  out += "/";
  out += scope;
  out += ", SignedHeaders=";
  out += signedHeaderNames(request);
  out += ", Signature=";
  out += signature(key, amzDateText, toSign);
  return out;
}

// The request is changed in place, and the caller must send the headers it holds afterwards.
// payloadHash must be set before the call, as it is copied into a header.
std::string signRequest(SigningRequest& request, const SigningKey& key, const std::string& sessionToken, Date date) {
  std::string stamp = amzDate(date);
  auto drop = [&](std::string_view name) {
    // The header's name is lowered before comparing, so the names passed to drop must be in lower
    // case.
    std::erase_if(request.headers, [&](const auto& h) { return lower(h.first) == name; });
  };
  drop("authorization");
  drop("x-amz-date");
  drop("x-amz-security-token");
  drop("x-amz-content-sha256");
  request.headers.emplace_back("X-Amz-Date", stamp);
  if (!sessionToken.empty()) request.headers.emplace_back("X-Amz-Security-Token", sessionToken);
  request.headers.emplace_back("X-Amz-Content-SHA256", request.payloadHash);
  // Must come last, so that the headers just added are among the signed ones.
  return authorization(request, key, stamp);
}

std::string encodeKeyPath(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that the shift gives an index from 0 to 15. A space becomes
  // "%20", and the UTF-8 byte 0xC3 gives 12 and 3, so "%C3". "%" is encoded too, so a key must not
  // be encoded beforehand.
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace os::objectstore
