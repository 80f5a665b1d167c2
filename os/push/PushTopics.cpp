/*
 * Builds the topics of the push protocol and takes incoming ones apart. The builders encode each
 * variable part into a single level, so a slash, plus or hash inside an id can neither add a level
 * nor act as a wildcard. parseDownstream goes the other way: it splits at the slashes first and
 * decodes afterwards, which keeps an encoded slash inside its level. Nothing here holds state.
 */
#include "os/push/PushTopics.h"

#include "os/foundation/Text.h"

namespace os::push::topics {

namespace {

// Gives -1 for a character that is no hexadecimal digit. Both letter cases are read, though
// encodeLevel writes upper case.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps empty levels, so the count is one more than the number of slashes: "a//b" gives "a", ""
// and "b", and an empty topic gives one empty level.
std::vector<std::string> split(const std::string& topic) {
  std::vector<std::string> levels;
  std::string::size_type start = 0;
  while (true) {
    auto slash = topic.find('/', start);
    levels.push_back(topic.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return levels;
}

std::string app(const std::string& appKey) { return std::string(kRoot) + "/" + encodeLevel(appKey); }

}  // namespace

std::string encodeLevel(const std::string& text) {
  // One topic level: every byte but the unreserved ASCII characters as %XX.
  return text::percentEncodeQueryComponent(text);
}

std::optional<std::string> decodeLevel(const std::string& level) {
  std::string out;
  out.reserve(level.size());
  for (std::string::size_type i = 0; i < level.size(); ++i) {
    if (level[i] != '%') {
      out.push_back(level[i]);
      continue;
    }
    // Both digits must lie inside the level. "%4" has size 2, so 0 + 2 >= 2 and the result is
    // absent; "%41" has size 3 and gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= level.size()) return std::nullopt;
    int hi = hexDigit(level[i + 1]), lo = hexDigit(level[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string deviceFilter(const std::string& appKey, const std::string& deviceId, const std::string& serviceId) {
  return app(appKey) + "/down/device/" + encodeLevel(deviceId) + "/" + encodeLevel(serviceId) + "/+";
}

std::string userFilter(const std::string& appKey, const std::string& userId, const std::string& serviceId) {
  return app(appKey) + "/down/user/" + encodeLevel(userId) + "/" + encodeLevel(serviceId) + "/+";
}

std::string upstream(const std::string& appKey, const std::string& serviceId, const std::string& deviceId,
                     const std::string& userId, const std::string& requestId) {
  return app(appKey) + "/up/" + encodeLevel(serviceId) + "/" + encodeLevel(deviceId) + "/" + encodeLevel(userId) +
         "/" + encodeLevel(requestId);
}

std::string appState(const std::string& appKey, const std::string& deviceId) {
  return app(appKey) + "/state/" + encodeLevel(deviceId) + "/app";
}

std::string userState(const std::string& appKey, const std::string& deviceId) {
  return app(appKey) + "/state/" + encodeLevel(deviceId) + "/user";
}

std::optional<Downstream> parseDownstream(const std::string& topic, const std::string& appKey) {
  // push / v1 / {app} / down / device|user / {recipient} / {service} / {data id}
  auto levels = split(topic);
  // The size is tested first, which keeps the indexing after it in range. kRoot itself contains a
  // slash, so it is compared with two levels joined. The app key is compared in its encoded form.
  if (levels.size() != 8 || levels[0] + "/" + levels[1] != kRoot || levels[2] != encodeLevel(appKey) ||
      levels[3] != "down" || (levels[4] != "device" && levels[4] != "user")) {
    return std::nullopt;
  }
  auto recipient = decodeLevel(levels[5]);
  auto service = decodeLevel(levels[6]);
  if (!recipient || !service) return std::nullopt;
  Downstream d;
  d.toUser = levels[4] == "user";
  d.recipient = *recipient;
  d.serviceId = *service;
  // An undecodable data id does not reject the topic: the caller still learns whom the delivery
  // was for.
  d.dataId = decodeLevel(levels[7]);
  return d;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, because a negative char would shift to a negative index into digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace os::push::topics
