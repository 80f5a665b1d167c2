#pragma once
// The topic layout and payloads of the push protocol (docs/push-protocol.md). Every variable part of
// a topic is one topic level, percent-encoded so that any text fits in it.
#include <optional>
#include <string>
#include <vector>

namespace os::push::topics {

inline constexpr const char* kRoot = "push/v1";

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case hexadecimal).
std::string encodeLevel(const std::string& text);
// The inverse; absent when a % is not followed by two hexadecimal digits.
std::optional<std::string> decodeLevel(const std::string& level);

// push/v1/{app}/down/device/{device}/{service}/+ and .../down/user/{user}/{service}/+
std::string deviceFilter(const std::string& appKey, const std::string& deviceId, const std::string& serviceId);
std::string userFilter(const std::string& appKey, const std::string& userId, const std::string& serviceId);
// push/v1/{app}/up/{service}/{device}/{user}/{request}; the user level is empty when there is none.
std::string upstream(const std::string& appKey, const std::string& serviceId, const std::string& deviceId,
                     const std::string& userId, const std::string& requestId);
// push/v1/{app}/state/{device}/app and .../user (retained records; empty payload = unbound).
std::string appState(const std::string& appKey, const std::string& deviceId);
std::string userState(const std::string& appKey, const std::string& deviceId);

// A downstream topic taken apart.
struct Downstream {
  bool toUser = false;                // user topic (else device topic)
  std::string recipient;              // the user id or device id, decoded
  std::string serviceId;              // decoded
  std::optional<std::string> dataId;  // decoded; absent when the level is not decodable
};
// Absent when the topic is not a downstream topic of the app or its recipient or service level
// cannot be decoded.
std::optional<Downstream> parseDownstream(const std::string& topic, const std::string& appKey);

// Lower-case hexadecimal of bytes.
std::string hex(const std::string& bytes);

}  // namespace os::push::topics
