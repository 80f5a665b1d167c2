#pragma once
// Internal to os/ui: the Pango text engine over the pinned font configuration. Not for app code.
#include <mutex>

#include <pango/pangocairo.h>

#include "os/ui/Font.h"

namespace os::ui::detail {

class TextEngine {
 public:
  static TextEngine& shared();
  // The lock every use of the context and font map holds (Pango objects are not thread-safe).
  std::recursive_mutex& mutex() { return mutex_; }
  PangoContext* context() const { return context_; }
  PangoFontMap* fontMap() const { return fontMap_; }
  // A new description for the font (the caller frees it).
  PangoFontDescription* describe(const Font& font) const;
  // Adds an application font file to the configuration; false when it cannot be read.
  bool addFontFile(const char* path);

 private:
  TextEngine();
  std::recursive_mutex mutex_;
  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
  void* config_ = nullptr;  // FcConfig*
};

}  // namespace os::ui::detail
