/*
 * Turns sightings of words on screen into counts per user. A sighting enters a pending list once
 * per launch, view and words; a disappearance or the end of the app stamps the time it went.
 * Judging then moves ripe entries out of that list into the tallies and a log, which the outcome
 * count later pairs up. Counts therefore lag behind sightings until judging runs.
 */
#include "tools/roads/Tellings.h"

#include <algorithm>

namespace roads {

bool Tellings::said(const std::string& words, const std::string& user, int launch, long long view, double at) {
  std::string key = std::to_string(launch) + "#" + std::to_string(view) + "#" + words;
  // The launch is part of the key, so a view number used again after a relaunch still counts as
  // new.
  if (!views_.emplace(key, true).second) return false;
  Pending p;
  p.telling = Telling{words, user, at, false};
  p.launch = launch;
  p.view = view;
  pending_.push_back(std::move(p));
  return true;
}

void Tellings::gone(const std::string& words, int launch, long long view, double at) {
  // The view that held them; else the oldest telling of those words still up in that process.
  Pending* match = nullptr;
  for (auto& p : pending_) {
    // Entries already stamped are skipped, so a second disappearance cannot overwrite the first
    // time.
    if (p.goneAt >= 0 || p.launch != launch || p.telling.words != words) continue;
    if (p.view == view) {
      match = &p;
      break;
    }
    if (!match) match = &p;
  }
  if (match) match->goneAt = at;
}

void Tellings::ended(int launch, double at) {
  for (auto& p : pending_) {
    if (p.launch == launch && p.goneAt < 0) p.goneAt = at;
  }
}

std::vector<Tellings::Telling> Tellings::judged(double now) {
  std::vector<Telling> out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->goneAt < 0 && now - it->telling.at < kReadAfter) {
      ++it;  // still up, its second not passed
      continue;
    }
    // Up at 10.0 and gone at 10.4 is covered; gone at 11.0 is not.
    bool covered = it->goneAt >= 0 && it->goneAt - it->telling.at < kReadAfter;
    int& open = covered_[it->telling.user][it->telling.words];
    // The retelling of words covered as they were said is the same telling; one covered waits for its own.
    it->telling.read = open == 0;
    // A covered first telling leaves open at 1; its retelling is glimpsed and brings it back to 0.
    // If the retelling is covered too, open returns to 1 and the next one is again a retelling.
    if (!it->telling.read) --open;
    if (covered) ++open;
    ++(it->telling.read ? read_ : glimpsed_)[it->telling.user][it->telling.words];
    judged_.push_back(Judged{it->telling.words, it->telling.user, it->launch, it->telling.at, !covered});
    out.push_back(it->telling);
    it = pending_.erase(it);
  }
  return out;
}

int Tellings::read(const std::string& user, const std::string& words) const {
  auto u = read_.find(user);
  if (u == read_.end()) return 0;
  auto w = u->second.find(words);
  return w == u->second.end() ? 0 : w->second;
}

int Tellings::glimpsed(const std::string& user, const std::string& words) const {
  auto u = glimpsed_.find(user);
  if (u == glimpsed_.end()) return 0;
  auto w = u->second.find(words);
  return w == u->second.end() ? 0 : w->second;
}

int Tellings::outcomesTold(const std::string& user, const std::vector<std::string>& words, double together) const {
  std::vector<const Judged*> of;
  for (const auto& j : judged_) {
    if (j.user == user && std::find(words.begin(), words.end(), j.words) != words.end()) of.push_back(&j);
  }
  // The log is in judging order, which can differ from sighting order; the inner loop's time
  // cut-off needs ascending times.
  std::stable_sort(of.begin(), of.end(), [](const Judged* a, const Judged* b) { return a->at < b->at; });
  std::vector<bool> paired(of.size(), false);
  int told = 0;
  for (std::size_t i = 0; i < of.size(); ++i) {
    if (paired[i]) continue;
    ++told;
    for (std::size_t k = i + 1; k < of.size() && of[k]->at - of[i]->at <= together; ++k) {
      if (paired[k] || of[k]->launch != of[i]->launch || of[k]->words == of[i]->words) continue;
      if (of[k]->upItsSecond && of[i]->upItsSecond) continue;  // each read for its second: two outcomes
      // With together at 2, a toast at 10.0 gone by 10.5 and a different alert at 10.6 give one
      // outcome.
      paired[k] = true;
      break;
    }
  }
  return told;
}

}  // namespace roads
