#pragma once
// The shell's access token and its expiry, kept in the keychain under fixed names (never in the user
// defaults, and the expiry never under the token's own text). The sign-in screens store both after a
// registration or session login; the automatic login reads them; log-out removes both.
#include <optional>
#include <string>

class DWKAuthTokenStore {
 public:
  static constexpr const char* kService = "DWKAuth";
  static constexpr const char* kTokenAccount = "DWKAuthAppAccessTokenKey";
  static constexpr const char* kExpireTimeAccount = "DWKAuthAppAccessTokenExpireTimeKey";

  // Stores the token and its expiry (milliseconds since 1970; absent: no expiry is kept). False when
  // the keychain cannot be written (nothing half-stored is left: the token is removed again).
  static bool setToken(const std::string& token, std::optional<long long> expireTimeMs);
  // The stored token; absent when there is none.
  static std::optional<std::string> token();
  // The stored expiry in milliseconds since 1970; absent when none is kept.
  static std::optional<long long> expireTime();
  // Whether a non-empty token is stored that has not expired at `nowMs` (a token stored without an
  // expiry counts as not expired).
  static bool hasValidToken(long long nowMs);
  // Removes token and expiry.
  static void removeToken();
};
