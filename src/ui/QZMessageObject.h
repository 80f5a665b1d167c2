#pragma once
// A message queued on the confirmation bar: its text, the two button titles stored with it (the bar
// shows neither) and the block a tap on the bar runs (on the main thread).
#include <functional>
#include <string>

class QZMessageObject {
 public:
  std::string message;
  std::string confirmString;
  std::string cancelString;
  std::function<void()> confirmationBlock;
};
