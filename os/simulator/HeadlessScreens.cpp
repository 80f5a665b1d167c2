/*
 * Writes a numbered PNG when the view tree has changed, after two tests: a cheap stamp, then the
 * tree's full text. Frame calls and the final flush share that path, but only frame calls wait out
 * the interval. The stamp last examined also decides whether another look is due.
 */
#include "os/simulator/HeadlessScreens.h"

#include <cstdio>

#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/ui/Snapshot.h"

namespace os::simulator {

namespace {
constexpr double kHeadlessScale = 2;
}

HeadlessScreens::HeadlessScreens(std::filesystem::path runDirectory, double interval)
    : runDirectory_(std::move(runDirectory)), interval_(interval) {}

bool HeadlessScreens::screenMayHaveChanged(const ui::View& screen) {
  // Within the interval nothing is looked at: even the tree's description costs something on a
  // screen that changes every frame.
  double now = Date::now().timeIntervalSince1970();
  // Returns before looked_ is touched, so the change stays pending: after a write at 10.0 with
  // interval 0.5, a call at 10.3 stops here, one at 10.5 goes on.
  if (wroteOnce_ && now - lastWrite_ < interval_) return false;
  return writeIfChanged(screen);
}

Date HeadlessScreens::nextLookDate(const ui::View& screen) const {
  if (!wroteOnce_) return Date::now();
  if (ui::treeStamp(screen) == looked_) return Date::distantFuture();  // nothing waits
  return Date(lastWrite_ + interval_);
}

bool HeadlessScreens::flush(const ui::View& screen) { return writeIfChanged(screen); }

bool HeadlessScreens::writeIfChanged(const ui::View& screen) {
  // Describing the whole tree costs far more than asking whether anything in it changed.
  ui::TreeStamp stamp = ui::treeStamp(screen);
  if (wroteOnce_ && stamp == looked_) return false;
  // Stored even if the text proves equal; otherwise nextLookDate() would keep reporting a waiting
  // change.
  looked_ = stamp;
  ++described_;
  std::string tree = ui::dumpTree(screen);
  if (wroteOnce_ && tree == shownTree_) return false;
  shownTree_ = std::move(tree);
  wroteOnce_ = true;
  lastWrite_ = Date::now().timeIntervalSince1970();
  char name[32];
  // Numbers start at 1; four digits are a minimum, so 10000 gives screen-10000.png.
  std::snprintf(name, sizeof name, "screen-%04d.png", ++written_);
  lastPath_ = runDirectory_ / name;
  writePNG(screen, lastPath_, "screen");
  return true;
}

bool HeadlessScreens::writePNG(const ui::View& view, const std::filesystem::path& path, const char* label) {
  std::string png = ui::snapshot(view, kHeadlessScale);
  ErrorRef error;
  if (!AppHome::writeFileAtomically(path, png, &error, 0644)) {
    std::fprintf(stderr, "courier: could not write %s: %s\n", path.c_str(), error ? error->description().c_str() : "");
    return false;
  }
  std::printf("%s: %s\n", label, path.c_str());
  // Piped output is buffered, so a reader would otherwise get the path late.
  std::fflush(stdout);
  return true;
}

}  // namespace os::simulator
