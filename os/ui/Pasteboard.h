#pragma once
// The general pasteboard: the text the user copied last, shared by every view of the app.
//
// Where the text lives is a store: memory by default (headless runs and tests), and the desktop shell
// connects the system clipboard (os/simulator) so a copy reaches other programs and a paste takes what
// they copied. Main thread only.
#include <memory>
#include <optional>
#include <string>

namespace os::ui {

class PasteboardStore {
 public:
  virtual ~PasteboardStore() = default;
  // The text held; absent when there is none.
  virtual std::optional<std::string> text() = 0;
  virtual void setText(const std::string& text) = 0;
};

class Pasteboard {
 public:
  static Pasteboard& generalPasteboard();

  // The text on the pasteboard; absent when it holds none.
  std::optional<std::string> string() const;
  // Replaces what the pasteboard holds (an empty text too) and counts a change.
  void setString(const std::string& text);
  // Grows by one with each setString.
  long changeCount() const { return changeCount_; }

  // The store behind the pasteboard; nullptr returns to memory.
  void setStore(std::shared_ptr<PasteboardStore> store);
  // Back to an empty memory store (between tests).
  void reset();

 private:
  Pasteboard();
  std::shared_ptr<PasteboardStore> store_;
  long changeCount_ = 0;
};

}  // namespace os::ui
