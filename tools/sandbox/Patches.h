#pragma once
// The configuration centre's server side beyond the query: changing a major key's configuration,
// archives the gateway serves over https (<state>/files, path /files/NAME), and signed script patches.
//
// Patches are signed with the sandbox's own 2048-bit RSA key (<state>/patch-key.pem, 0600, made on
// first use); its public half is what `app-settings` writes into the app's settings/hotpatch.json.
// A published patch folder gets a "KEY" file (every ".js" file's name → the lowercase hex MD5 of its
// bytes) and a "sign" file (the private-key PKCS#1 v1.5 type-1 block of the MD5 text of "KEY"), is
// zipped into <state>/files/patch-<version>.zip and offered under "kHostPatchConfig".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

inline constexpr const char* kFilesPath = "/files/";
inline constexpr const char* kHotPatchMajorKey = "kHostPatchConfig";

// The files the gateway serves, and the file of a served name (absent for a name that is not a plain
// file name of [A-Za-z0-9._-]).
std::filesystem::path filesDir(const std::filesystem::path& stateDir);
std::optional<std::filesystem::path> servedFile(const std::filesystem::path& stateDir, const std::string& name);

// Stores the configuration of a major key (an object; its "version" becomes `version`), which the next
// query of a lower version is answered with.
bool setConfig(SandboxState& state, const std::string& majorKey, std::int64_t version, os::Value data,
               std::string* error);
// The configuration stored for a major key.
std::optional<ConfigEntry> configEntry(SandboxState& state, const std::string& majorKey);

// The PEM text of the patch key's public half; the key pair is made when missing.
std::optional<std::string> ensurePatchKey(const std::filesystem::path& stateDir, std::string* error);

enum class PatchSigning { Signed, Unsigned, BadPadding };

struct PublishedPatch {
  std::int64_t version = 0;
  std::string url;
  std::filesystem::path archive;
};

// Signs the folder (writes "KEY" and "sign", or removes "sign" when unsigned), zips it and offers it
// as `version` (0: one above the version on offer) at `baseURL` ("https://localhost:PORT").
std::optional<PublishedPatch> publishPatch(const std::filesystem::path& stateDir, SandboxState& state,
                                           const std::filesystem::path& folder, PatchSigning signing,
                                           std::int64_t version, const std::string& baseURL, std::string* error);

}  // namespace sandbox
