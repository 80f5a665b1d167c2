/*
 * Holds the sign-in secrets as separate keychain entries under one service. Token and expiry are
 * written as a pair and judged as a pair, while the proof has its own setter and goes with them in
 * removeToken. Nothing is cached, so each question reads the keychain anew.
 */
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"

#include <charconv>

#include "os/security/Keychain.h"

bool DWKAuthTokenStore::setToken(const std::string& token, std::optional<long long> expireTimeMs) {
  auto keychain = os::security::Keychain::standard();
  if (!keychain.set(kService, kTokenAccount, token)) return false;
  // With no expiry given, the old entry has to go, or the new token would be judged by its
  // predecessor's time.
  bool stored = expireTimeMs ? keychain.set(kService, kExpireTimeAccount, std::to_string(*expireTimeMs))
                             : (keychain.remove(kService, kExpireTimeAccount), true);
  if (!stored) {
    // A token without the expiry it came with would outlive it.
    keychain.remove(kService, kTokenAccount);
    return false;
  }
  return true;
}

std::optional<std::string> DWKAuthTokenStore::token() {
  return os::security::Keychain::standard().get(kService, kTokenAccount);
}

std::optional<long long> DWKAuthTokenStore::expireTime() {
  auto text = os::security::Keychain::standard().get(kService, kExpireTimeAccount);
  if (!text) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a number: "1700x" stops at the x and yields nothing, as does a value
  // too large for long long.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

bool DWKAuthTokenStore::hasValidToken(long long nowMs) {
  auto t = token();
  if (!t || t->empty()) return false;
  // Looks at the raw entry, since expireTime() answers nullopt for a missing expiry and an
  // unreadable one alike, and only the missing one means no limit.
  if (!os::security::Keychain::standard().get(kService, kExpireTimeAccount)) return true;
  auto expiry = expireTime();
  return expiry && *expiry > nowMs;  // an unreadable expiry counts as expired
}

void DWKAuthTokenStore::removeToken() {
  auto keychain = os::security::Keychain::standard();
  keychain.remove(kService, kTokenAccount);
  keychain.remove(kService, kExpireTimeAccount);
  keychain.remove(kService, kLoginProofAccount);
}

bool DWKAuthTokenStore::setLoginProof(const std::string& proof) {
  auto keychain = os::security::Keychain::standard();
  if (proof.empty()) return keychain.remove(kService, kLoginProofAccount), true;
  return keychain.set(kService, kLoginProofAccount, proof);
}

std::optional<std::string> DWKAuthTokenStore::loginProof() {
  return os::security::Keychain::standard().get(kService, kLoginProofAccount);
}
