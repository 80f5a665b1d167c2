/*
 * Passes text to and from a replaceable store, and counts the writes made through this object.
 */
#include "os/ui/Pasteboard.h"

#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
class MemoryStore : public PasteboardStore {
 public:
  std::optional<std::string> text() override { return text_; }
  void setText(const std::string& text) override { text_ = text; }

 private:
  std::optional<std::string> text_;
};
}  // namespace

Pasteboard::Pasteboard() : store_(std::make_shared<MemoryStore>()) {}

Pasteboard& Pasteboard::generalPasteboard() {
  // Never deleted, so it outlives static destruction at exit.
  static Pasteboard* pasteboard = new Pasteboard();
  return *pasteboard;
}

std::optional<std::string> Pasteboard::string() const {
  OS_DCHECK_MAIN_THREAD();
  return store_->text();
}

void Pasteboard::setString(const std::string& text) {
  OS_DCHECK_MAIN_THREAD();
  store_->setText(text);
  // Counts even when the text is unchanged; writes made directly to the store are not seen.
  ++changeCount_;
}

void Pasteboard::setStore(std::shared_ptr<PasteboardStore> store) {
  OS_DCHECK_MAIN_THREAD();
  // The old store's text is not carried over, and the count stays.
  store_ = store ? std::move(store) : std::make_shared<MemoryStore>();
}

void Pasteboard::reset() {
  store_ = std::make_shared<MemoryStore>();
  changeCount_ = 0;
}

}  // namespace os::ui
