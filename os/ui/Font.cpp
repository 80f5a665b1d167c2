/*
 * Resolves face names to font families through one registry for the whole process, and measures
 * line heights by laying out sample text. A Font carries its own copy of family, weight and slant,
 * so later changes to the registry do not reach it. Metrics are measured through the text engine
 * on first use and then cached. The registry, the cache and the engine have separate mutexes, and
 * the code here takes them one at a time, which keeps their order from mattering.
 */
#include "os/ui/Font.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

#include "os/ui/TextEngine.h"

namespace os::ui {

namespace {

constexpr const char* kChinese = "WenQuanYi Micro Hei";
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kSerif = "DejaVu Serif";
constexpr const char* kMono = "DejaVu Sans Mono";

struct Face {
  std::string family;
  FontWeight weight;
  bool italic;
};

struct Registry {
  std::mutex mutex;
  // The map's ordering is what makes availableNames return sorted names.
  std::map<std::string, Face> faces;

  Registry() {
    using W = FontWeight;
    // The Chinese UI faces: one installed face draws every weight; semibold and heavier get a
    // synthetic bold.
    for (const char* prefix : {"PingFangSC-", "PingFang-SC-"}) {
      // Both spellings of the prefix lead to the same set of faces.
      std::string p = prefix;
      faces[p + "Ultralight"] = {kChinese, W::ultraLight, false};
      faces[p + "Thin"] = {kChinese, W::thin, false};
      faces[p + "Light"] = {kChinese, W::light, false};
      faces[p + "Regular"] = {kChinese, W::regular, false};
      faces[p + "Medium"] = {kChinese, W::medium, false};
      faces[p + "Semibold"] = {kChinese, W::bold, false};
    }
    faces["STHeitiSC-Light"] = {kChinese, W::light, false};
    faces["STHeitiSC-Medium"] = {kChinese, W::medium, false};
    faces["HiraginoSansGB-W3"] = {kChinese, W::regular, false};
    faces["HiraginoSansGB-W6"] = {kChinese, W::bold, false};
    // Latin faces.
    faces["Helvetica"] = {kSans, W::regular, false};
    faces["Helvetica-Bold"] = {kSans, W::bold, false};
    faces["Helvetica-Oblique"] = {kSans, W::regular, true};
    faces["Helvetica-BoldOblique"] = {kSans, W::bold, true};
    faces["Helvetica-Light"] = {kSans, W::light, false};
    faces["HelveticaNeue"] = {kSans, W::regular, false};
    faces["HelveticaNeue-Bold"] = {kSans, W::bold, false};
    faces["HelveticaNeue-Medium"] = {kSans, W::medium, false};
    faces["HelveticaNeue-Light"] = {kSans, W::light, false};
    faces["ArialMT"] = {kSans, W::regular, false};
    faces["Arial-BoldMT"] = {kSans, W::bold, false};
    faces["TimesNewRomanPSMT"] = {kSerif, W::regular, false};
    faces["Georgia"] = {kSerif, W::regular, false};
    // The countdown digits: a bold condensed face of the same kind (fonts-dejavu-extra).
    faces["DINAlternate-Bold"] = {"DejaVu Sans Condensed", W::bold, false};
    faces["Courier"] = {kMono, W::regular, false};
    faces["CourierNewPSMT"] = {kMono, W::regular, false};
    faces["Menlo-Regular"] = {kMono, W::regular, false};
  }
};

Registry& registry() {
  // Built on first use, which the language makes thread-safe, so fonts can be requested during
  // static initialisation elsewhere.
  static Registry r;
  return r;
}

std::string systemName(FontWeight w, bool italic) {
  // Italic wins over weight, so an italic font has this name whatever weight is passed.
  if (italic) return "System-Italic";
  switch (w) {
    case FontWeight::ultraLight: return "System-UltraLight";
    case FontWeight::thin: return "System-Thin";
    case FontWeight::light: return "System-Light";
    case FontWeight::regular: return "System";
    case FontWeight::medium: return "System-Medium";
    case FontWeight::semibold: return "System-Semibold";
    case FontWeight::bold: return "System-Bold";
    case FontWeight::heavy: return "System-Heavy";
    case FontWeight::black: return "System-Black";
  }
  // Reached only by a value outside the enumeration.
  return "System";
}

}  // namespace

std::optional<Font> Font::named(const std::string& name, double size) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The match is exact, including case; no similar face is substituted.
  auto it = r.faces.find(name);
  if (it == r.faces.end()) return std::nullopt;
  // The entry is copied into the Font before the lock is released, so registerFace may replace it
  // afterwards.
  return Font(name, it->second.family, it->second.weight, it->second.italic, size);
}

Font Font::systemFont(double size, FontWeight weight) {
  // Semibold draws as (synthetic) bold: the installed face has one weight only.
  FontWeight drawn = weight == FontWeight::semibold ? FontWeight::bold : weight;
  // The name keeps the requested weight while weight() reports the drawn one: semibold gives
  // "System-Semibold" with bold. It therefore compares unequal to the bold system font, though
  // both are drawn from the same family and weight.
  return Font(systemName(weight, false), kChinese, drawn, false, size);
}

Font Font::italicSystemFont(double size) { return Font(systemName(FontWeight::regular, true), kChinese, FontWeight::regular, true, size); }

std::vector<std::string> Font::availableNames() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (auto& [n, f] : r.faces) names.push_back(n);
  return names;
}

void Font::registerFace(const std::string& name, const std::string& family, FontWeight weight, bool italic) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.faces[name] = {family, weight, italic};
}

std::optional<std::string> Font::registerFontFile(const std::filesystem::path& file) {
  int count = 0;
  // Index 0 reads the first face of the file; a null pattern means that it could not be read as a
  // font.
  FcPattern* pat = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!pat) return std::nullopt;
  FcChar8* ps = nullptr;
  FcChar8* fam = nullptr;
  std::optional<std::string> result;
  // The family is checked first, so a file without one is never added to the engine. Both
  // conditions must hold before a name is registered.
  if (FcPatternGetString(pat, FC_FAMILY, 0, &fam) == FcResultMatch &&
      detail::TextEngine::shared().addFontFile(file.c_str())) {
    std::string family = reinterpret_cast<const char*>(fam);
    // The family name stands in when the file has no PostScript name.
    std::string psName = family;
    if (FcPatternGetString(pat, FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch) psName = reinterpret_cast<const char*>(ps);
    registerFace(psName, family, FontWeight::regular, false);
    result = psName;
  }
  // fam and ps point into the pattern, which is why they were copied into strings before this.
  FcPatternDestroy(pat);
  return result;
}

Font Font::withSize(double size) const {
  // The copy keeps the resolved family, so no registry lookup is needed and the call cannot fail.
  Font f = *this;
  f.size_ = size;
  return f;
}

namespace {
// Ascent and descent of the lines the text engine draws in this font: measured on a layout, as
// drawing does (the font's nominal metrics can be smaller than the lines Pango lays out), once per
// face and size.
struct LineMetrics {
  double ascent = 0;
  double descent = 0;
};

LineMetrics measureLine(const Font& f) {
  auto& engine = detail::TextEngine::shared();
  // The layout is built on the engine's context, so the lock is held until all measuring is done.
  std::lock_guard lock(engine.mutex());
  PangoLayout* layout = pango_layout_new(engine.context());
  PangoFontDescription* d = engine.describe(f);
  pango_layout_set_font_description(layout, d);
  // The layout keeps its own copy of the description, so this one can be freed at once.
  pango_font_description_free(d);
  // Latin and Chinese: the line of either script, as labels show both.
  pango_layout_set_text(layout, "Ag\xE4\xB8\xAD", -1);
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  PangoRectangle logical;
  pango_layout_iter_get_line_extents(it, nullptr, &logical);
  int baseline = pango_layout_iter_get_baseline(it);
  pango_layout_iter_free(it);
  g_object_unref(layout);
  LineMetrics m;
  // Pango counts in 1/1024 of a unit, with y growing downwards. A line at y = 0 with height 20480
  // and baseline 15360 has an ascent of 15 and a descent of 5.
  m.ascent = (baseline - logical.y) / double(PANGO_SCALE);
  m.descent = (logical.y + logical.height - baseline) / double(PANGO_SCALE);
  return m;
}

LineMetrics metrics(const Font& f) {
  struct Cache {
    std::mutex mutex;
    std::map<std::tuple<std::string, int, bool, double>, LineMetrics> entries;
  };
  static auto* cache = new Cache();  // never destroyed: views may measure while the process ends
  // The face name is left out: names that share family, weight, slant and size share one
  // measurement.
  auto key = std::make_tuple(f.family(), static_cast<int>(f.weight()), f.isItalic(), f.pointSize());
  {
    // The lock is dropped before measuring, so a slow layout does not block other lookups. Two
    // threads may then measure the same font, and the second simply stores its result over the
    // first.
    std::lock_guard lock(cache->mutex);
    auto it = cache->entries.find(key);
    if (it != cache->entries.end()) return it->second;
  }
  LineMetrics m = measureLine(f);
  std::lock_guard lock(cache->mutex);
  // The whole cache is dropped once it holds 513 entries; fonts still in use are measured again
  // when next asked for.
  if (cache->entries.size() > 512) cache->entries.clear();  // sizes from outside cannot grow it for ever
  cache->entries[key] = m;
  return m;
}
}  // namespace

double Font::ascender() const { return metrics(*this).ascent; }

double Font::descender() const { return metrics(*this).descent; }

double Font::lineHeight() const {
  // One lookup serves both parts, where calling ascender() and descender() would take two.
  LineMetrics m = metrics(*this);
  return m.ascent + m.descent;
}

}  // namespace os::ui
