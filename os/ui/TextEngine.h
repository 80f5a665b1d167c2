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
  // A new context (the caller unrefs it) with the engine's settings, made for the drawing last noted:
  // a kept layout has one of its own, so that drawing it again the same way does not lay it out
  // again (a context shared by all layouts changes with every drawing that differs, in scale or
  // surface, from the one before, and every layout on it is then laid out anew).
  // `made` tells what it was made for.
  struct Drawing {
    double xx = 0, xy = 0, yx = 0, yy = 0;  // the drawing's matrix without its translation
    int surfaceType = -1;                   // the target surface's kind
    unsigned long surfaceOptions = 0;       // the hash of its font options
    bool known = false;
  };
  PangoContext* newContext(Drawing& made);
  // Notes a drawing's scale (for the contexts made from now on).
  void noteDrawing(cairo_t* cr);
  // What a context updated for `cr` would be made for; whether that is `d`.
  Drawing drawingOf(cairo_t* cr);
  bool drawsLike(cairo_t* cr, const Drawing& d) {
    Drawing now = drawingOf(cr);
    return d.known && now.xx == d.xx && now.xy == d.xy && now.yx == d.yx && now.yy == d.yy &&
           now.surfaceType == d.surfaceType && now.surfaceOptions == d.surfaceOptions;
  }

 private:
  TextEngine();
  static void configure(PangoContext* context);
  std::recursive_mutex mutex_;
  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
  cairo_t* drawing_ = nullptr;  // on a 1x1 image surface, with the scale of the last drawing noted
  cairo_font_options_t* scratchOptions_ = nullptr;
  void* config_ = nullptr;  // FcConfig*
};

}  // namespace os::ui::detail
