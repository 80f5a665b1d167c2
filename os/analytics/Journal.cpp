#include "os/analytics/Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"

namespace os::analytics {

namespace {

// One write() per line with O_APPEND, so a line is never interleaved with another writer's.
void writeLine(const std::filesystem::path& path, const std::string& line) {
  if (!AppHome::createDirectory(path.parent_path())) {
    std::fprintf(stderr, "journal: cannot create %s\n", path.parent_path().c_str());
    return;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "journal: cannot open %s (errno %d)\n", path.c_str(), errno);
    return;
  }
  if (!writeAll(fd, line)) std::fprintf(stderr, "journal: cannot write %s (errno %d)\n", path.c_str(), errno);
  ::close(fd);
}

// The record as one line, stamped with the time it was made.
std::string lineFor(Value record) {
  record["time"] = Date::now().timeIntervalSince1970();
  return jsonText(record) + "\n";
}

}  // namespace

Journal::Journal(std::string label, std::function<std::filesystem::path()> location)
    : location_(std::move(location)), queue_(std::move(label)) {}

void Journal::append(Value record) {
  if (!record.is_object()) return;
  // The file's place (and making its folder) is the writer queue's work, not the caller's.
  queue_.async([this, line = lineFor(std::move(record))] { writeLine(location_(), line); });
}

void Journal::appendNow(Value record) {
  if (!record.is_object()) return;
  writeLine(location_(), lineFor(std::move(record)));
}

void Journal::flush() { queue_.barrier(); }

void Journal::erase() {
  queue_.async([this] {
    std::error_code ec;
    std::filesystem::remove(location_(), ec);
    if (ec) std::fprintf(stderr, "journal: cannot remove %s (%s)\n", location_().c_str(), ec.message().c_str());
  });
}

std::vector<Value> Journal::records() {
  flush();
  return readJournal(path());
}

std::vector<Value> readJournal(const std::filesystem::path& path) {
  std::vector<Value> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    bool ok = false;
    Value v = parseJSON(line, &ok);
    if (ok && v.is_object()) out.push_back(std::move(v));
  }
  return out;
}

}  // namespace os::analytics
