#pragma once
// The simulator's window over SDL2. SDL runs on a thread of its own (its events are waited for there,
// never polled); what it hears is handed to the main run loop through the callbacks, and frames are
// handed to it with present(), which any thread may call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Snapshot.h"

namespace os::simulator {

struct WindowEvents {
  // Called on the main run loop. Points are window pixels divided by the scale.
  std::function<void(int phase, double x, double y)> touch;  // phase 0 down, 1 move, 2 up
  std::function<void(const std::string& text)> text;
  std::function<void(const std::string& key)> key;           // "return", "backspace", "back"
  std::function<void(double x, double y, double dy)> wheel;  // dy > 0: content moves down
  std::function<void(const std::string& file)> drop;         // a file dropped on the window
  std::function<void()> close;
  // The window system went away under the window (the X connection was lost): nothing more comes
  // from the window, and the run should end. The reason is already on standard error.
  std::function<void()> lost;
};

class WindowDisplay {
 public:
  WindowDisplay();
  ~WindowDisplay();  // closes the window and joins its thread

  // Opens the window (width x height pixels) and starts its thread; false (with the reason) when SDL
  // cannot open one.
  bool open(const std::string& title, int width, int height, double scale, WindowEvents events, std::string* error);
  // Shows a frame of the window's size in the drawing's own format (Cairo's ARGB32: premultiplied
  // ARGB as native-endian 32-bit words, rows `stride` bytes apart; the frame is opaque), of which only
  // `part` differs from the frame shown before (the whole frame the first time). Only that part is
  // copied, into a buffer the window keeps, and sent to the window system.
  void present(const uint8_t* argb, int stride, int width, int height, ui::PixelRect part);
  // Also after the window system went away: the window's thread is then left to the process's end.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace os::simulator
