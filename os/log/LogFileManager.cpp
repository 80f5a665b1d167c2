/*
 * Names, recognises, creates and prunes the log files of one directory, with the file names as the
 * only record of age, number and tag. One parser, sortKey, decides for listing, tag lookup and
 * numbering whether a name belongs to this prefix, so the names built here and that parser must
 * change together. Creating a file scans for names with the same stamp, takes the next number,
 * then prunes by the sorted list with the new file held back. Local wall time orders the files, so
 * after the clock is set back a newer file can sort as older.
 */
#include "os/log/LogFileManager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/DateFormatter.h"

namespace os::log {

namespace {

constexpr size_t kStampLength = 24;  // "yyyy-MM-dd--HH-mm-ss-SSS"
constexpr const char* kStampShape = "dddd-dd-dd--dd-dd-dd-ddd";
constexpr const char* kExtension = ".log";

// The stamp is the phone's wall time, in the device's zone as the lines inside the file are (not the
// host's zone from TZ or /etc/localtime): a file's name and its first line tell the same time.
std::string stampFor(os::Date date) {
  double t = date.timeIntervalSince1970();
  double whole = std::floor(t);
  int millis = static_cast<int>((t - whole) * 1000.0);
  // Truncation turns 12.3456 into 345 millis. For a time a hair below zero, such as -1e-20, the
  // fraction rounds to 1.0, and the resulting 1000 would break the three-digit stamp.
  if (millis > 999) millis = 999;
  os::DateComponents parts = os::Calendar::current().components(os::Date(whole));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d--%02d-%02d-%02d-%03d", parts.year, parts.month, parts.day, parts.hour,
                parts.minute, parts.second, millis);
  return buf;
}

bool hasStampShape(std::string_view s) {
  if (s.size() != kStampLength) return false;
  for (size_t i = 0; i < kStampLength; ++i) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    if (kStampShape[i] == 'd' ? !digit : s[i] != '-') return false;
  }
  return true;
}

std::string defaultPrefix() {
  auto id = os::Bundle::mainBundle().bundleIdentifier();
  return id && !id->empty() ? *id : std::string("courier");
}

}  // namespace

LogFileManager::LogFileManager(std::filesystem::path logsDirectory, std::string prefix)
    : dir_(std::move(logsDirectory)), prefix_(prefix.empty() ? defaultPrefix() : std::move(prefix)) {}

std::string LogFileManager::newLogFileName(os::Date date, const std::string& tag) const {
  return prefix_ + " " + stampFor(date) + (tag.empty() ? "" : " " + tag) + kExtension;
}

// A digits-only tag such as "42" is refused because in a file name it would read as the uniquing
// number; "42-" passes, since any permitted non-digit counts.
bool LogFileManager::isValidTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 100) return false;
  bool letter = false;
  for (char c : tag) {
    bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '_' && c != '-') return false;
    letter = letter || !digit;
  }
  return letter;
}

std::optional<LogFileManager::SortKey> LogFileManager::sortKey(const std::string& fileName) const {
  std::string_view name(fileName);
  std::string_view head = prefix_;
  std::string_view ext = kExtension;
  // The shortest log name is prefix, space, stamp and extension; checking that first keeps the
  // index and the substr calls below in range.
  if (name.size() < head.size() + 1 + kStampLength + ext.size()) return std::nullopt;
  if (name.substr(0, head.size()) != head || name[head.size()] != ' ') return std::nullopt;
  if (name.substr(name.size() - ext.size()) != ext) return std::nullopt;
  std::string_view middle = name.substr(head.size() + 1, name.size() - head.size() - 1 - ext.size());
  std::string_view stamp = middle.substr(0, kStampLength);
  if (!hasStampShape(stamp)) return std::nullopt;
  SortKey key{std::string(stamp), 1, {}};
  std::string_view rest = middle.substr(kStampLength);
  // " <n>" (the uniquing number, digits only), then " <tag>" (never digits only); each may be missing.
  std::vector<std::string_view> words;
  while (!rest.empty()) {
    if (rest[0] != ' ' || words.size() == 2) return std::nullopt;
    size_t end = rest.find(' ', 1);
    words.push_back(rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    rest.remove_prefix(1 + words.back().size());
    if (words.back().empty()) return std::nullopt;
  }
  // The last word is tried as a tag first: " 2 anna" yields the tag anna and leaves 2 as the
  // number, while a lone " 2" fails isValidTag and stays a number.
  if (!words.empty() && isValidTag(words.back())) {
    key.tag = std::string(words.back());
    words.pop_back();
  }
  if (words.size() > 1) return std::nullopt;
  if (!words.empty()) {
    // Nine digits reach at most 999,999,999, which fits even a 32-bit unsigned long.
    if (words[0].size() > 9) return std::nullopt;
    unsigned long n = 0;
    for (char c : words[0]) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    // The first file of a millisecond carries no number, so a written 1 is not one of ours.
    if (n < 2) return std::nullopt;
    key.number = n;
  }
  return key;
}

bool LogFileManager::isLogFile(const std::string& fileName) const { return sortKey(fileName).has_value(); }

std::optional<std::string> LogFileManager::tagOfLogFile(const std::string& fileName) const {
  auto key = sortKey(fileName);
  if (!key) return std::nullopt;
  return key->tag;
}

std::vector<std::filesystem::path> LogFileManager::sortedLogFilePaths() const {
  std::vector<std::pair<SortKey, std::filesystem::path>> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (auto key = sortKey(it->path().filename().string())) found.emplace_back(std::move(*key), it->path());
  }
  // Stamps have fixed width with the year first, so comparing them as text compares times; numbers
  // are compared as integers, which puts 10 ahead of 9.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first.stamp != b.first.stamp) return a.first.stamp > b.first.stamp;
    return a.first.number > b.first.number;
  });
  std::vector<std::filesystem::path> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::optional<std::filesystem::path> LogFileManager::createNewLogFile(os::Date date, const std::string& tag) {
  if (!tag.empty() && !isValidTag(tag)) return std::nullopt;
  // A log holds what the courier did: the folder (0700) and each file (0600) are the owner's alone.
  if (!os::AppHome::createDirectory(dir_)) return std::nullopt;
  std::error_code ec;
  std::string stamp = stampFor(date);
  std::string base = prefix_ + " " + stamp;
  const std::string tail = (tag.empty() ? "" : " " + tag) + kExtension;
  // A file made in the same millisecond as existing ones numbers itself after all of them (even
  // when older ones of that millisecond were deleted), so names keep the order of creation.
  unsigned long first = 1;
  // With numbers 1 and 3 present the new file gets 4, not the free 2; tagged files count too.
  for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    auto key = sortKey(it->path().filename().string());
    if (key && key->stamp == stamp) first = std::max(first, key->number + 1);
  }
  for (unsigned long n = first; n < first + 100000; ++n) {
    std::filesystem::path p = dir_ / (n == 1 ? base + tail : base + " " + std::to_string(n) + tail);
    // O_EXCL makes creation fail with EEXIST when the name is taken, so an existing log is never
    // reused and the loop tries the next number.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      deleteOldLogFiles(p);
      return p;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void LogFileManager::deleteOldLogFiles(const std::filesystem::path& keep) {
  unsigned max = maxFiles_;
  if (max == 0) return;
  std::vector<std::filesystem::path> files = sortedLogFilePaths();
  // A listed `keep` takes one place wherever it sorts: with a maximum of 5, the four newest others
  // stay. The early return for 0 keeps max - 1 from wrapping.
  bool keepListed = !keep.empty() && std::find(files.begin(), files.end(), keep) != files.end();
  size_t room = keepListed ? max - 1 : max;
  size_t kept = 0;
  for (const auto& p : files) {
    if (keepListed && p == keep) continue;
    if (kept < room) {
      ++kept;
      continue;
    }
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
}

}  // namespace os::log
