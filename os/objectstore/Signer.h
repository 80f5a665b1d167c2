#pragma once
// Request signing of an S3-compatible object store: AWS Signature Version 4 with a session token.
//
// Only the signing is ours; digests and HMAC come from os/security. A request is described by what
// goes on the wire: the method, the Host header, the path exactly as sent (already percent-encoded),
// the query, the headers that are signed besides Host, and the hex SHA-256 of the body. Header names
// are signed in lower case, values with surrounding spaces removed and inner runs of spaces folded to
// one, as the store recomputes them.
//
// Pure functions: any thread.
#include <string>
#include <string_view>

#include "os/foundation/Clock.h"
#include "os/net/URLEncoding.h"

namespace os::objectstore {

inline constexpr const char* kAlgorithm = "AWS4-HMAC-SHA256";
inline constexpr const char* kDefaultService = "s3";
// The hex SHA-256 of no bytes.
inline constexpr const char* kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct SigningRequest {
  std::string method = "PUT";
  std::string host;            // as in the Host header: "host" or "host:port"
  std::string path = "/";      // as sent, percent-encoded
  std::string query;           // as sent, without "?"; may be empty
  net::Headers headers;        // signed besides Host (x-amz-date etc. included by signRequest)
  std::string payloadHash;     // hex SHA-256 of the body
};

struct SigningKey {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string region;
  std::string service = kDefaultService;
};

// "yyyyMMdd'T'HHmmss'Z'" in UTC.
std::string amzDate(Date date);
// The canonical request: method, path, canonical query, canonical headers, signed header names and the
// payload hash, one per line.
std::string canonicalRequest(const SigningRequest& request);
// "host;x-amz-date;..." of the request (Host included).
std::string signedHeaderNames(const SigningRequest& request);
// "<yyyyMMdd>/<region>/<service>/aws4_request".
std::string credentialScope(std::string_view amzDateText, const SigningKey& key);
std::string stringToSign(std::string_view canonical, std::string_view amzDateText, std::string_view scope);
// The hex signature of the string to sign with the key derived from the secret, date, region, service.
std::string signature(const SigningKey& key, std::string_view amzDateText, std::string_view stringToSignText);
// The Authorization header's value for the request as it stands (its x-amz-date must equal amzDateText).
std::string authorization(const SigningRequest& request, const SigningKey& key, std::string_view amzDateText);

// Adds "X-Amz-Content-SHA256", "X-Amz-Date" and, when the token is not empty, "X-Amz-Security-Token"
// to the request's headers (replacing earlier ones of those names) and returns the Authorization value.
std::string signRequest(SigningRequest& request, const SigningKey& key, const std::string& sessionToken, Date date);

// An object key as a path of a path-style URL: every byte except A-Z a-z 0-9 - . _ ~ and "/" as %XX.
std::string encodeKeyPath(std::string_view key);

}  // namespace os::objectstore
