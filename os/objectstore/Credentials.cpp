/*
 * Reads expiration texts and hands out credentials, reusing one until it nears its end.
 * credentials() tries the kept copy under the mutex before it runs the getter, and
 * parseExpiration() decides whether the new one can be kept. invalidate() drops the kept copy.
 */
#include "os/objectstore/Credentials.h"

#include <cstdio>
#include <ctime>

#include "os/foundation/RunLoop.h"

namespace os::objectstore {

std::optional<Date> parseExpiration(const std::string& text) {
  int y, mo, d, h, mi, s, consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6) return std::nullopt;
  // %2d also accepts a single digit; requiring 19 characters refuses a text such as
  // "2024-1-5T10:00:00Z".
  if (consumed != 19) return std::nullopt;
  std::string rest = text.substr(19);
  // Fractions of a second are allowed and dropped.
  if (!rest.empty() && rest[0] == '.') {
    std::size_t i = 1;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    if (i == 1) return std::nullopt;
    rest = rest.substr(i);
  }
  long offset = 0;
  if (rest == "Z") {
    offset = 0;
  } else if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
    int oh = 0, om = 0;
    std::string digits = rest.substr(1);
    if (digits.size() == 5 && digits[2] == ':') digits.erase(2, 1);
    if (digits.size() != 4 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    oh = std::stoi(digits.substr(0, 2));
    om = std::stoi(digits.substr(2, 2));
    // Seconds east of UTC, subtracted at the end: "+02:00" gives 7200, so 12:00 there becomes
    // 10:00 UTC.
    offset = (oh * 3600L + om * 60L) * (rest[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  std::time_t t = ::timegm(&tm);
  return Date(static_cast<double>(t - offset));
}

CredentialProvider::CredentialProvider(Getter getter) : getter_(std::move(getter)) {}

std::optional<Credentials> CredentialProvider::credentials() {
  // The getter waits for a reply the main thread delivers: asked there it could never end.
  if (RunLoop::isMainThread()) return std::nullopt;
  // Held while the getter runs, so invalidate() also waits for a fetch in progress, and the getter
  // must not call back into this provider.
  std::lock_guard lock(mutex_);
  if (kept_ && keptUntil_.timeIntervalSince(Date::now()) > kRefreshMargin) return kept_;
  kept_.reset();
  std::optional<Credentials> fresh = getter_ ? getter_() : std::nullopt;
  if (!fresh || !fresh->isComplete()) return std::nullopt;
  // A credential with an unreadable expiration is still returned but not kept, so the next call
  // fetches again.
  if (auto until = parseExpiration(fresh->expiration)) {
    kept_ = fresh;
    keptUntil_ = *until;
  }
  return fresh;
}

void CredentialProvider::invalidate() {
  std::lock_guard lock(mutex_);
  kept_.reset();
}

}  // namespace os::objectstore
