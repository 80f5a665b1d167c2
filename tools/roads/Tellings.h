#pragma once
// Check 4's tellings (docs/roads.md): words of an outcome that came into sight, counted as the courier
// could read them. Words up for less than a second, gone because another page came over theirs or the
// app ended (killed, relaunched), were never read: the app puts them back (or its keeper never let them
// go) and tells them again on the next page showing their thing, after the relaunch too. So a
// telling gone within a second and told again afterwards is one telling with its retelling: the
// retelling is not counted again ("glimpsed"), whichever of them he read. Two tellings both up a second
// or more are two. (Words gone within a second and never told again count once: he moved on himself.)
//
// Fed in the order the screen was looked at: each sighting and each going out of sight, with the
// phone's clock then; a telling is judged once its second has passed, it went, or its app ended.
// Threads: one thread (the tester's).
#include <map>
#include <string>
#include <vector>

namespace roads {

class Tellings {
 public:
  // How long words must stay up to be read (the app's own rule for words covered as they are said).
  static constexpr double kReadAfter = 1.0;
  // How far apart one outcome's two sets of words come (the grab's toast on the list as its order's page
  // slides in over it, and that page's alert once it has read the order).
  static constexpr double kSaidTogether = 2.0;

  struct Telling {
    std::string words, user;
    double at = 0;      // when they came into sight
    bool read = false;  // counted; else the retelling of words covered within a second (glimpsed)
  };

  // Words came into sight in one view (`view`: names that view within one app process, `launch`),
  // told to `user`. A view seen again (covered and uncovered) is the one telling: false, not counted.
  bool said(const std::string& words, const std::string& user, int launch, long long view, double at);
  // Words went out of sight at `at` (the view that held them, when known).
  void gone(const std::string& words, int launch, long long view, double at);
  // The app's process ended at `at` (killed): what it had up is judged by then (words up less than a
  // second were never seen: the relaunched app tells them again, the same telling).
  void ended(int launch, double at);
  // The tellings judged by `now` (each given once, in the order they came): counted, or glimpsed.
  std::vector<Telling> judged(double now);

  // How many of `user`'s tellings of `words` were counted, and glimpsed, so far (judged ones only).
  int read(const std::string& user, const std::string& words) const;
  int glimpsed(const std::string& user, const std::string& words) const;

  // How many outcomes `user`'s judged tellings of any of `words` (counted and glimpsed) told, for a kind
  // told with more than one set of words: tellings of two different words of the list said within
  // `together` seconds of each other in one app process, one of them gone within its second, are one
  // outcome said twice at once (the grab's toast on the list as the page the grab opens slides over it,
  // and that page's alert), each telling paired once. Two both up their second are two outcomes.
  int outcomesTold(const std::string& user, const std::vector<std::string>& words, double together) const;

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
  struct Judged {
    std::string words, user;
    int launch = 0;
    double at = 0;
    bool upItsSecond = false;  // not gone within kReadAfter of coming
  };
  std::vector<Judged> judged_;  // every telling judged, in the order they were
  // Per user and words: tellings gone within a second (covered) not yet told again.
  std::map<std::string, std::map<std::string, int>> covered_;
};

}  // namespace roads
