#pragma once
// Settings of the network layer.
//
// Extra trusted CA: a PEM file whose certificates are trusted in addition to the system's authorities
// (this is how the local sandbox's own CA is trusted). The first of these that names a file wins:
//   1. the environment variable COURIER_CA_FILE (an empty value counts as unset);
//   2. the settings file <app home>/Library/net.json, key "caFile" (a path relative to the file's
//      own folder when not absolute), for example {"caFile": "/srv/sandbox/ca.pem"}.
// The environment is read on the thread that starts a request, when it starts it. The settings file
// and the CA file's certificates are read once (the first request that needs them, on the network
// worker, so that starting a request never waits for the disk) and kept until reloadSettings() says
// that they changed; a different app home is a different settings file and is read afresh.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace os::net {

// <app home>/Library/net.json.
std::filesystem::path settingsFilePath();

// The extra CA file, absent when none is configured. The file itself is not checked here: a request
// to an https URL fails with secureConnectionFailed when a configured file cannot be read.
std::optional<std::filesystem::path> extraCAFile();
// The two sources on their own: the environment variable, and the settings file (as last read).
std::optional<std::filesystem::path> extraCAFileFromEnvironment();
std::optional<std::filesystem::path> extraCAFileFromSettingsFile();

// The settings file or a CA file it names changed on disk: the next request reads them again.
// Thread-safe.
void reloadSettings();
// Counts reloadSettings() calls; a reader compares it with the value it read under.
std::uint64_t settingsGeneration();

}  // namespace os::net
