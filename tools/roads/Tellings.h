#pragma once
// Check 4's tellings (docs/roads.md): words of an outcome that came into sight, counted once a person
// could read them. Words up for less than a second, gone because another page came over theirs, were
// never read: the app puts them back and tells them again on the next page showing their thing, so
// such a telling is only glimpsed. A glimpse counts for "never lost" (he was shown them), never for
// "told twice" (the telling he could read is the one that counts).
//
// Fed in the order the screen was looked at: each sighting and each going out of sight, with the
// phone's clock then; a telling is judged once its second has passed (or its app ended).
// Threads: one thread (the tester's).
#include <map>
#include <string>
#include <vector>

namespace roads {

class Tellings {
 public:
  // How long words must stay up to be read (the app's own rule for words covered as they are said).
  static constexpr double kReadAfter = 1.0;

  struct Telling {
    std::string words, user;
    double at = 0;      // when they came into sight
    bool read = false;  // up long enough to be read; else glimpsed
  };

  // Words came into sight in one view (`view`: names that view within one app process, `launch`),
  // told to `user`. A view seen again (covered and uncovered) is the one telling: false, not counted.
  bool said(const std::string& words, const std::string& user, int launch, long long view, double at);
  // Words went out of sight at `at` (the view that held them, when known).
  void gone(const std::string& words, int launch, long long view, double at);
  // The app's process ended at `at` (killed): what it had up is judged by then.
  void ended(int launch, double at);
  // The tellings judged by `now` (each given once, oldest first): read, or glimpsed.
  std::vector<Telling> judged(double now);

  // How many of `user`'s tellings of `words` were read, and glimpsed, so far (judged ones only).
  int read(const std::string& user, const std::string& words) const;
  int glimpsed(const std::string& user, const std::string& words) const;

 private:
  struct Pending {
    Telling telling;
    int launch = 0;
    long long view = 0;
    double goneAt = -1;  // when it went out of sight (-1: still up)
  };
  std::vector<Pending> pending_;
  std::map<std::string, bool> views_;  // "launch#view#words" seen
  std::map<std::string, std::map<std::string, int>> read_, glimpsed_;
};

}  // namespace roads
