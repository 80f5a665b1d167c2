#pragma once
// The shell's access token and its expiry, kept in the keychain under fixed names (never in the user
// defaults, and the expiry never under the token's own text). The sign-in screens store both after a
// registration or session login; the automatic login reads them; log-out removes both.
//
// Beside them the sign-in proof: what the app login (or the partner sign-in) answered for the account,
// which every later request of the sign-in about that account carries ("login_token"): the service
// acts for no account on its id alone. Log-out removes it with the token.
#include <optional>
#include <string>

class DWKAuthTokenStore {
 public:
  static constexpr const char* kService = "DWKAuth";
  static constexpr const char* kTokenAccount = "DWKAuthAppAccessTokenKey";
  static constexpr const char* kExpireTimeAccount = "DWKAuthAppAccessTokenExpireTimeKey";
  static constexpr const char* kLoginProofAccount = "DWKAuthLoginProofKey";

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
  // Removes token, expiry and the sign-in proof.
  static void removeToken();

  // Stores the sign-in proof (an empty one removes it); false when the keychain cannot be written.
  static bool setLoginProof(const std::string& proof);
  // The stored sign-in proof; absent when there is none.
  static std::optional<std::string> loginProof();
};
