/*
 * Holds one process-wide device description and one cached app identifier, and makes random UUIDs.
 * The functions that read or change this state take one mutex first; loadIdentifier expects it to
 * be held already, because std::mutex must not be locked twice by the same thread. An identifier
 * comes from memory, else from a file in the app home, else from a new UUID that is written back.
 * The UUID helpers and the kernel query touch none of this state and take no lock.
 */
#include "os/foundation/Device.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>

#include "os/foundation/AppHome.h"
#include "os/foundation/Encoding.h"

namespace os {

namespace {

std::mutex& deviceMutex() {
  static std::mutex m;
  return m;
}
DeviceInfo& currentInfo() {
  static DeviceInfo info;
  return info;
}
std::optional<std::string>& cachedIdentifier() {
  static std::optional<std::string> id;
  return id;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
// continues from `got` until the buffer is full. Any other failure leaves the loop for the
// fallback.
bool secureRandom(unsigned char* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = ::getrandom(buf + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got == len) return true;
  // Kernels without getrandom: the random device gives the same quality.
  std::ifstream in("/dev/urandom", std::ios::binary);
  // Refills the buffer from its start, whatever getrandom had delivered. A short read counts as
  // failure.
  in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(len));
  return in.gcount() == static_cast<std::streamsize>(len);
}

std::string identifierFile() { return (AppHome::libraryDirectory() / "identifierForVendor").string(); }

// Called with deviceMutex held.
std::string loadIdentifier() {
  if (cachedIdentifier()) return *cachedIdentifier();
  std::string path = identifierFile();
  if (auto bytes = AppHome::readFile(path)) {
    std::string text = *bytes;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // A file with other content falls through to a new identifier, which overwrites it.
    // Upper-casing changes the returned and cached text, not the file.
    if (isUUIDString(text)) {
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      cachedIdentifier() = text;
      return text;
    }
  }
  std::string id = makeUUIDString();
  AppHome::writeFileAtomically(path, id + "\n");  // when this fails the identifier lasts for this run
  cachedIdentifier() = id;
  return id;
}

}  // namespace

std::string makeUUIDString() {
  std::array<unsigned char, 16> b{};
  if (!secureRandom(b.data(), b.size())) {
    std::random_device rd;  // the library's own non-deterministic source, as a last resort
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // The masks keep the random low bits and fix the high ones: 0xFF becomes 0x4F here and 0xBF in
  // byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string s;
  s.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where isUUIDString
    // expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    appendHex(s, b[i], HexCase::Upper);
  }
  return s;
}

bool isUUIDString(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string identifierForVendor() {
  std::lock_guard<std::mutex> l(deviceMutex());
  return loadIdentifier();
}

DeviceInfo device() {
  std::lock_guard<std::mutex> l(deviceMutex());
  DeviceInfo info = currentInfo();
  // Fills the copy, not the shared description, so deviceDescription still shows the field empty.
  if (info.identifierForVendor.empty()) info.identifierForVendor = loadIdentifier();
  return info;
}

DeviceInfo deviceDescription() {
  std::lock_guard<std::mutex> l(deviceMutex());
  return currentInfo();
}

void setDevice(DeviceInfo info) {
  std::lock_guard<std::mutex> l(deviceMutex());
  currentInfo() = std::move(info);
}

void resetDevice() {
  std::lock_guard<std::mutex> l(deviceMutex());
  currentInfo() = DeviceInfo{};
  cachedIdentifier().reset();
}

std::optional<KernelIdentification> kernelIdentification() {
  struct utsname info {};
  if (::uname(&info) != 0) return std::nullopt;
  return KernelIdentification{info.sysname, info.release};
}

}  // namespace os
