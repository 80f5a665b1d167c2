#pragma once
// What a headless run writes of the screen: a PNG ("screen-0001.png", ...) in the run folder each time
// the view tree changes, its path printed on standard output ("screen: PATH"). A screen that keeps
// changing (a countdown, badges that tick) is written at most once per interval (half a second by
// default): a change within the interval waits for its end, and the state the screen settles in is
// always written, at the latest when flush() is called. Times come from the installed clock
// (Date::now()). Main thread only, like the view tree.
#include <filesystem>
#include <string>

#include "os/foundation/Clock.h"
#include "os/ui/Snapshot.h"
#include "os/ui/View.h"

namespace os::simulator {

class HeadlessScreens {
 public:
  static constexpr double kDefaultInterval = 0.5;  // seconds

  explicit HeadlessScreens(std::filesystem::path runDirectory, double interval = kDefaultInterval);

  // Called once a frame: writes the screen when it changed since the last one written and the last
  // write is at least the interval ago; true when it wrote.
  bool screenMayHaveChanged(const ui::View& screen);
  // Writes the screen now when it differs from the last one written (the end of a run); true when it
  // wrote.
  bool flush(const ui::View& screen);

  // When screenMayHaveChanged() should be called next though nothing else happens: the end of the
  // interval while a change waits for its turn; Date::distantFuture() when nothing waits.
  Date nextLookDate(const ui::View& screen) const;

  int screensWritten() const { return written_; }
  // How many times the tree was described to compare it with the screen last written (dumpTree):
  // only when something in it may have changed (ui::treeStamp).
  int treesDescribed() const { return described_; }
  std::filesystem::path lastWritten() const { return lastPath_; }

  // `view` drawn at the headless scale as a PNG at `path`, printed as "LABEL: PATH"; false (with the
  // reason on standard error) when it could not be written.
  static bool writePNG(const ui::View& view, const std::filesystem::path& path, const char* label);

 private:
  bool writeIfChanged(const ui::View& screen);

  std::filesystem::path runDirectory_;
  double interval_;
  std::string shownTree_;
  ui::TreeStamp looked_;  // the tree's stamp when it was last described
  int described_ = 0;
  double lastWrite_ = 0;
  bool wroteOnce_ = false;
  int written_ = 0;
  std::filesystem::path lastPath_;
};

}  // namespace os::simulator
