#pragma once
// A chat-style list of printer-link events, in memory only: who speaks ("MSG_NAME_USER" or
// "MSG_NAME_PRINTER"), a text or an image, and when. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

namespace os::ui {
class Image;
}

class PTDispatchLog {
 public:
  struct Entry {
    std::string name;  // "MSG_NAME_USER" or "MSG_NAME_PRINTER"
    std::string text;  // "MSG_CONTENT_TEXT" (empty for an image entry)
    std::shared_ptr<const os::ui::Image> image;  // "MSG_CONTENT_IMAGE"
    double timestamp = 0;  // "MSG_TIMESTAMP", seconds since 1970
  };

  static PTDispatchLog& share();

  void addPrinterDispatchLog(const std::string& text);
  void addUserDispatchLog(const std::string& text);
  void addUserDispatchLogImage(std::shared_ptr<const os::ui::Image> image);
  // Replaces the first entry with the introduction; on an empty log it becomes the first entry.
  void selfIntroductionWithName(const std::string& name, const std::string& commandType,
                                const std::string& printerType, const std::string& linkType);

  const std::vector<Entry>& dispatchLogArray() const { return entries_; }
  void reset() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};
