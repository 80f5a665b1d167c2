// Script patch archives as the hot patch takes them: the zip unpacked within the download's bounds,
// then the check that decides whether anything of it may run (the "sign" over the MD5 of "KEY" under
// the patch key, and every script's MD5 as "KEY" lists it). The key here is a test key whose private
// half signed exactly one "KEY" (the seed's): no other archive may pass, and what passes holds only
// scripts whose bytes have the MD5 that KEY lists.
// Links: courier_session
#include <filesystem>
#include <fstream>
#include <string>

#include "QZCUser/ConfigCenter/QZXHotpatchUtils.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/AppHome.h"
#include "os/security/Digest.h"
#include "os/storage/Zip.h"

namespace {

constexpr const char* kTestPatchKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAuZ0jy7cLJz/xHKDbWRBZ\n"
    "Ah5G1bjUIs3T4rwuFfqLW26RyLop9bG7wiZ+lSkg5SrKjC2y2vlKfbhroi9oJcSi\n"
    "UGzINhTP0tvSsEI227q4l0afAGITCtFCohcxuwEfAUNG20FomK6Rvzq0LeWID5LY\n"
    "XeeAN+dqALtuYYlbaeCXfhB6osGuItkZWEcJWWXzCPmqp5f7x73Mxrf6eoT+P4vG\n"
    "zaAvV+BjZ86WhlHxkPXJFdTka8GvIdfum8uGqGAYpyqVO1hEA1VNcR0BgLwJ2m37\n"
    "/rTPbpSTqOh9O6nqhNs6xfh4V841l43PScsjM4ZjjlcggSasRoKFZTd1AsWR8jFi\n"
    "owIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
// The MD5 of the one KEY text the test key signed (corpus/patch_archive/signed.zip).
constexpr const char* kSignedKeyMd5 = "579549664e56c48d0667e5c4f5295124";

const std::filesystem::path& work() {
  static const std::filesystem::path dir = [] {
    fuzz::privateHome();
    auto settings = fuzz::scratchFolder("settings");
    std::ofstream(settings / "hotpatch.json")
        << os::jsonText(os::Value{{"publicKey", kTestPatchKey}});
    ::setenv("COURIER_SETTINGS_DIR", settings.c_str(), 1);
    return fuzz::scratchFolder("patch");
  }();
  return dir;
}

}  // namespace

FUZZ_TARGET(patch_archive) {
  namespace fs = std::filesystem;
  const fs::path& dir = work();
  fs::path zip = dir / "patch.zip", folder = dir / "unzip";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  os::AppHome::writeFileAtomically(zip, input, nullptr, 0600);
  os::storage::ZipLimits limits;
  limits.maxEntries = QZXHotpatchUtils::kMaxArchiveEntries;
  limits.maxTotalBytes = QZXHotpatchUtils::kMaxUnpackedBytes;
  if (os::storage::Zip::unpack(zip, folder, true, limits)) return;  // refused archives never reach the check
  auto patch = QZXHotpatchService::verifyPatch(folder);
  if (!patch) return;
  auto key = os::AppHome::readFile(folder / "KEY");
  FUZZ_CHECK(key && os::security::md5Hex(*key) == kSignedKeyMd5);
  FUZZ_CHECK(patch->scripts.count("main.js") == 1);
  for (const auto& [path, bytes] : patch->scripts) {
    const os::Value& listed = os::valueForKey(patch->keyMap, fs::path(path).filename().string());
    FUZZ_CHECK(listed.is_string() && listed.get<std::string>() == os::security::md5Hex(bytes));
  }
}
