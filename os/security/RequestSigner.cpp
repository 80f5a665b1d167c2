/*
 * Turns a JSON settings file into a table of app keys, each with its secret and method, and signs
 * texts from that table. The process-wide signer is created on demand under a mutex, and a failed
 * load leaves it empty so that a later call tries again. The table is filled only while loading;
 * signing just reads it.
 */
#include "os/security/RequestSigner.h"

#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

#include "os/foundation/AppHome.h"
#include "os/security/Digest.h"
#include "os/security/Encoding.h"

namespace os::security {

namespace {

// A function-local static is built on first use, so callers running during static initialisation
// find it ready.
std::mutex& signerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<RequestSigner>& signerInstance() {
  static std::shared_ptr<RequestSigner> instance;
  return instance;
}

}  // namespace

std::shared_ptr<RequestSigner> RequestSigner::shared() {
  std::lock_guard lock(signerMutex());
  auto& instance = signerInstance();
  if (!instance) {
    const char* file = std::getenv(kSettingsVariable);
    if (file && *file) instance = fromFile(file);
  }
  return instance;
}

void RequestSigner::resetShared() {
  std::lock_guard lock(signerMutex());
  // Only this reference is dropped; callers still holding the old signer keep it alive and can go
  // on using it.
  signerInstance().reset();
}

std::shared_ptr<RequestSigner> RequestSigner::fromFile(const std::filesystem::path& file) {
  auto text = os::AppHome::readFile(file);
  if (!text) return nullptr;
  Value settings = os::parseJSON(*text);
  if (!settings.is_object()) return nullptr;
  auto apps = settings.find("apps");
  if (apps == settings.end() || !apps->is_object()) return nullptr;

  auto signer = std::make_shared<RequestSigner>();
  for (const auto& [appKey, entry] : apps->items()) {
    if (!entry.is_object()) continue;
    auto secret = entry.find("secret");
    if (secret == entry.end() || !secret->is_string() || secret->get_ref<const std::string&>().empty()) continue;
    Method method = Method::MD5;
    if (auto m = entry.find("method"); m != entry.end()) {
      // A method that is not a string equals neither name, so its entry is skipped too while the
      // others still load.
      if (*m == "md5") method = Method::MD5;
      else if (*m == "hmac-sha256") method = Method::HMACSHA256;
      else continue;
    }
    signer->entries_.emplace(appKey, Entry{secret->get<std::string>(), method});
  }
  return signer;
}

std::optional<std::string> RequestSigner::sign(std::string_view appKey, std::string_view signText) const {
  auto it = entries_.find(appKey);
  if (it == entries_.end()) return std::nullopt;
  const Entry& entry = it->second;
  switch (entry.method) {
    case Method::MD5: {
      // With secret "k" and sign text "ab" the hashed bytes are "kabk".
      Digest d(DigestAlgorithm::MD5);
      d.update(entry.secret);
      d.update(signText);
      d.update(entry.secret);
      return hexEncode(d.finish(), HexCase::Upper);
    }
    case Method::HMACSHA256:
      return hexEncode(hmacSha256(entry.secret, signText), HexCase::Upper);
  }
  return std::nullopt;
}

}  // namespace os::security
