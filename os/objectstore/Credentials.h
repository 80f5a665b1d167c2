#pragma once
// Temporary credentials of the object store and the provider that fetches and keeps them.
//
// The provider's getter is the application's (it asks its service for a short-lived credential). It
// is called on an object-store worker thread, never on the main thread, and may block that thread
// until the answer has come. The provider keeps what the getter returned until fewer than
// kRefreshMargin seconds of it remain (by os::Date::now()); callers that ask meanwhile get the kept one.
// One fetch at a time: concurrent callers wait for the same fetch.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "os/foundation/Clock.h"

namespace os::objectstore {

inline constexpr double kRefreshMargin = 30.0;

struct Credentials {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string sessionToken;
  // The end of validity, "yyyy-MM-dd'T'HH:mm:ssZ" with the zone as "Z", "+hhmm" or "+hh:mm".
  std::string expiration;

  // All three key parts present.
  bool isComplete() const { return !accessKeyId.empty() && !secretAccessKey.empty() && !sessionToken.empty(); }
};

// The end of validity of an expiration text; absent when the text is not of that form.
std::optional<Date> parseExpiration(const std::string& text);

class CredentialProvider {
 public:
  // Returns the credential or absent; called on a worker thread (see above).
  using Getter = std::function<std::optional<Credentials>()>;
  explicit CredentialProvider(Getter getter);

  // The kept credential while more than kRefreshMargin seconds of it remain, else a fresh one from the
  // getter (kept when its expiration can be read). Absent when the getter gave none or an incomplete
  // one. Any thread but the main one.
  std::optional<Credentials> credentials();
  // Forgets the kept credential (the store refused it), so the next call fetches again.
  void invalidate();

 private:
  Getter getter_;
  std::mutex mutex_;
  std::optional<Credentials> kept_;
  Date keptUntil_;
};

}  // namespace os::objectstore
