#pragma once
// An append-only journal: one JSON object per line, each stamped with the time it was recorded
// ("time", seconds since 1970 by os::Date::now()). The tracking client and the crash reporter keep
// what they record in journals under the app home, where tools and tests can read it back.
//
// Lines are written on the journal's own serial queue, in the order they were appended, so the
// caller never waits for the disk; appendNow() is for a process that is about to end. Every line is
// one write to a file opened for appending, so lines from both paths never mix.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"

namespace os::analytics {

class Journal {
 public:
  // `location` names the file; it is asked on every append, so a change of the app home (a new
  // COURIER_HOME) moves the journal with it. The folder is made (0700) on the first write.
  Journal(std::string label, std::function<std::filesystem::path()> location);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Stamps `record` (a dictionary) with "time" now and queues its line.
  void append(Value record);
  // Writes the line on the calling thread before returning, without waiting for the queue (which
  // may hold lines not yet written): a crashing process cannot count on other threads.
  void appendNow(Value record);
  // Waits until every line appended so far is written.
  void flush();
  // Removes the file once every line appended so far is written (on the writer queue: the caller does
  // not wait); lines appended later start a new file.
  void erase();

  std::filesystem::path path() const { return location_(); }
  // Everything in the journal file, after a flush.
  std::vector<Value> records();

 private:
  std::function<std::filesystem::path()> location_;
  os::Queue queue_;
};

// The records of a journal file, one per line; lines that are not JSON objects are skipped.
// Empty when the file does not exist.
std::vector<Value> readJournal(const std::filesystem::path& path);

}  // namespace os::analytics
