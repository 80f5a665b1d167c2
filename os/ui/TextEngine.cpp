#include "os/ui/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <filesystem>
#include <string>

namespace os::ui::detail {

namespace {

// The pinned font configuration: only the font folders the platform ships with, no hinting, and
// WenQuanYi Micro Hei as the fallback for every family, so text measures the same on every machine
// regardless of the fonts and settings installed there. Noto Color Emoji (fonts-noto-color-emoji) draws
// what no other face has: the emoji of senders' names and messages, a joined sequence (a family) as
// the one picture its font makes of it. It is a colour bitmap face whose pictures come in one size:
// scaled to the size asked for (as the system's own configuration does for bitmap faces), and its
// bitmaps drawn (the outline faces draw no embedded bitmaps). Cairo draws a face's bitmaps only when
// the face is not antialiased (an antialiased face is drawn from outlines, which this one lacks); the
// pictures are smooth colour images all the same.
constexpr const char* kFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/wqy</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <cachedir>@CACHE@</cachedir>
  <config><rescan><int>0</int></rescan></config>
  <match target="pattern">
    <edit name="family" mode="append_last"><string>WenQuanYi Micro Hei</string></edit>
  </match>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="autohint" mode="assign"><bool>false</bool></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="matrix" mode="assign">
      <times>
        <name>matrix</name>
        <matrix><name>pixelsizefixupfactor</name> <double>0</double> <double>0</double> <name>pixelsizefixupfactor</name></matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>true</bool></edit>
    <edit name="antialias" mode="assign"><bool>false</bool></edit>
    <edit name="embolden" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)";

PangoWeight pangoWeight(FontWeight w) {
  switch (w) {
    case FontWeight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
    case FontWeight::thin: return PANGO_WEIGHT_THIN;
    case FontWeight::light: return PANGO_WEIGHT_LIGHT;
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
    case FontWeight::heavy: return PANGO_WEIGHT_HEAVY;
    case FontWeight::black: return PANGO_WEIGHT_ULTRAHEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

}  // namespace

TextEngine& TextEngine::shared() {
  static TextEngine* engine = new TextEngine();  // lives for the whole process
  return *engine;
}

TextEngine::TextEngine() {
  // The font cache goes to the temporary folder (the scan of the two folders is shared between runs).
  std::string conf = kFontsConf;
  std::error_code ec;
  auto cache = std::filesystem::temp_directory_path(ec) / "courier-fontconfig-cache";
  std::filesystem::create_directories(cache, ec);
  conf.replace(conf.find("@CACHE@"), 7, cache.string());
  FcConfig* cfg = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(cfg, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue);
  FcConfigBuildFonts(cfg);
  config_ = cfg;
  fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), cfg);
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap_), 72.0);
  context_ = pango_font_map_create_context(fontMap_);
  configure(context_);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  drawing_ = cairo_create(surface);
  cairo_surface_destroy(surface);
}

void TextEngine::configure(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 72.0);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_context_set_language(context, pango_language_from_string("zh-cn"));
  pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
}

PangoContext* TextEngine::newContext(Drawing& made) {
  PangoContext* context = pango_font_map_create_context(fontMap_);
  configure(context);
  pango_cairo_update_context(drawing_, context);
  made = drawingOf(drawing_);
  return context;
}

TextEngine::Drawing TextEngine::drawingOf(cairo_t* cr) {
  Drawing d;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  d.xx = m.xx;
  d.xy = m.xy;
  d.yx = m.yx;
  d.yy = m.yy;
  if (!scratchOptions_) scratchOptions_ = cairo_font_options_create();
  cairo_surface_t* target = cairo_get_target(cr);
  d.surfaceType = static_cast<int>(cairo_surface_get_type(target));
  cairo_surface_get_font_options(target, scratchOptions_);
  d.surfaceOptions = cairo_font_options_hash(scratchOptions_);
  d.known = true;
  return d;
}

void TextEngine::noteDrawing(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  m.x0 = m.y0 = 0;  // Pango lays out the same whatever the translation
  cairo_set_matrix(drawing_, &m);
}

PangoFontDescription* TextEngine::describe(const Font& font) const {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family().c_str());
  pango_font_description_set_weight(d, pangoWeight(font.weight()));
  pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
  return d;
}

bool TextEngine::addFontFile(const char* path) {
  std::lock_guard lock(mutex_);
  if (!FcConfigAppFontAddFile(static_cast<FcConfig*>(config_), reinterpret_cast<const FcChar8*>(path))) return false;
  pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap_));
  pango_context_changed(context_);
  return true;
}

}  // namespace os::ui::detail
