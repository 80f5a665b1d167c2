/*
 * Lays out attributed text with Pango and keeps the result, so that measuring and drawing use the
 * same lines. The public functions and Canvas::drawText go through laidOut, which asks one
 * process-wide LayoutCache and builds a LaidOutText on a miss. Its constructor splits the text
 * into paragraphs, styles them, cuts them to the line and height limits and records sizes and
 * positions for size() and draw(). LaidOutText does its Pango work under the TextEngine mutex,
 * while the cache guards its entries with a mutex of its own.
 */
#include "os/ui/TextLayout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "os/foundation/UTF8.h"
#include "os/ui/Canvas.h"
#include "os/ui/TextEngine.h"

namespace os::ui {

namespace detail {

namespace {

// A width or height limit of this size or more counts as no limit, just as zero or less does.
constexpr double kUnbounded = 1e7;

// Counts layouts that Pango had to lay out again while drawing, not their first layout. Relaxed
// access is enough because no other data depends on the number.
std::atomic<std::uint64_t> relayouts{0};

// UTF-8 byte offset of every UTF-16 index of well-formed UTF-8 (size: UTF-16 length + 1).
std::vector<size_t> byteOffsets(const std::string& s) {
  // For "a", "é" and an emoji, of 1, 2 and 4 bytes, the table is 0, 1, 3, 3, 7: five entries for
  // four UTF-16 units plus the end.
  std::vector<size_t> out;
  out.reserve(s.size() + 1);
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length; a byte that fits no pattern counts as one,
    // so the loop always advances.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) n = s.size() - i;
    out.push_back(i);
    if (n == 4) out.push_back(i);  // a surrogate pair: both halves start at the character
    i += n;
  }
  // The extra entry lets a range that stops at the end of the text be looked up like any other.
  out.push_back(s.size());
  return out;
}

PangoAlignment pangoAlignment(TextAlignment a) {
  switch (a) {
    case TextAlignment::center: return PANGO_ALIGN_CENTER;
    case TextAlignment::right: return PANGO_ALIGN_RIGHT;
    // Justified text also lands here; its stretching is switched on separately with
    // pango_layout_set_justify.
    default: return PANGO_ALIGN_LEFT;
  }
}

// Clamped before scaling, since a component above 1 would not fit in 16 bits: 1.5 gives 65535, and
// 0.5 gives 32768.
guint16 c16(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

struct Paragraph {
  // Holds one reference, released by ~LaidOutText once the paragraph has been stored.
  PangoLayout* layout = nullptr;
  int lines = 0;         // lines shown
  double width = 0;      // widest shown line
  double height = 0;     // of the shown lines
  double spacingBefore = 0;
  double spacingAfter = 0;
  // Holds the paragraph's head indent, which draw() adds to every line; a different first-line
  // indent is set in the Pango layout itself.
  double indentFirst = 0;
};

}  // namespace

// Laid-out text: paragraphs of Pango layouts, cut to the line limit and the height.
class LaidOutText {
 public:
  LaidOutText(const AttributedString& text, Size maxSize, const TextDrawOptions& o) {
    auto& engine = TextEngine::shared();
    std::lock_guard lock(engine.mutex());
    // -1 stands for no limit here and for maxH, so lineSize can pass {0, 0} to get unwrapped
    // lines.
    double maxW = maxSize.width > 0 && maxSize.width < kUnbounded ? maxSize.width : -1;
    double maxH = maxSize.height > 0 && maxSize.height < kUnbounded ? maxSize.height : -1;
    // Text from outside may hold ill-formed UTF-8: it is laid out as U+FFFD, read the same way as the
    // UTF-16 indexes of the runs count it, so the byte table and the UTF-16 text agree in length.
    const std::string s = os::text::validUTF8(text.string());
    const auto offsets = byteOffsets(s);
    Font defaultFont = o.defaultFont.value_or(Font::systemFont(12));
    Color defaultColor = o.defaultColor.value_or(Color::black());
    // Lines still allowed across all paragraphs, or -1 for no limit. With a limit of 3, a first
    // paragraph of 2 lines leaves 1 for the next.
    int remaining = o.numberOfLines > 0 ? o.numberOfLines : -1;
    double y = 0;
    size_t start = 0;  // UTF-16 index of the paragraph
    const std::u16string u16 = os::text::toUTF16(s);
    // Every index below stays within both tables, whatever the attributed text claims its length is.
    const size_t length = std::min({text.length(), u16.size(), offsets.size() - 1});
    // The comparison includes length so that a final line break still opens an empty last
    // paragraph: "a\n" yields two paragraphs, the second starting at 2.
    while (start <= length) {
      // The paragraph runs to the next line break.
      size_t end = start;
      while (end < length && u16[end] != u'\n' && u16[end] != u'\r' && u16[end] != 0x2029) ++end;
      size_t next = end;
      // A carriage return with its line feed is one break: in "a\r\nb" the next paragraph starts
      // at 3, not 2.
      if (end < length) next = (u16[end] == u'\r' && end + 1 < length && u16[end + 1] == u'\n') ? end + 2 : end + 1;

      // The attributes at its start decide the paragraph's style. An empty last paragraph has no
      // unit of its own and borrows from the one before.
      TextAttributes first = text.attributesAt(start < length ? start : (start > 0 ? start - 1 : 0));
      ParagraphStyle ps = first.paragraphStyle.value_or(ParagraphStyle{});
      // A mode or alignment given in the options wins over the paragraph style.
      LineBreakMode mode = o.lineBreakMode.value_or(ps.lineBreakMode);
      TextAlignment align = o.alignment.value_or(ps.alignment);

      size_t b0 = offsets[start], b1 = offsets[end];
      std::string ptext = s.substr(b0, b1 - b0);
      if (!context_) context_ = engine.newContext(drawnFor_);
      PangoLayout* layout = pango_layout_new(context_);
      pango_layout_set_text(layout, ptext.c_str(), static_cast<int>(ptext.size()));
      PangoAttrList* list = pango_attr_list_new();
      // Base font for the empty paragraph's line height.
      {
        Font f = (first.font ? *first.font : defaultFont);
        f = f.withSize(f.pointSize() * o.fontScale);
        PangoFontDescription* d = engine.describe(f);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
      }
      for (auto& run : text.runs()) {
        // Cuts the run to this paragraph: a run over 2 to 6 in a paragraph over 4 to 9 covers 4 to
        // 6. Pango wants byte positions within its own text, hence the subtraction of b0 below.
        size_t rb = std::max(run.range.location, start), re = std::min(run.range.end(), end);
        if (rb >= re) continue;
        guint bs = static_cast<guint>(offsets[rb] - b0), be = static_cast<guint>(offsets[re] - b0);
        auto put = [&](PangoAttribute* a) {
          a->start_index = bs;
          a->end_index = be;
          // The list takes ownership of the attribute, so nothing here frees it. Its range must be
          // set first, because the list is kept ordered by start index.
          pango_attr_list_insert(list, a);
        };
        const TextAttributes& at = run.attributes;
        Font f = at.font ? *at.font : defaultFont;
        f = f.withSize(f.pointSize() * o.fontScale);
        PangoFontDescription* d = engine.describe(f);
        put(pango_attr_font_desc_new(d));
        // The attribute made its own copy of the description, so this one must be freed for each
        // run.
        pango_font_description_free(d);
        Color c = at.foregroundColor.value_or(defaultColor);
        put(pango_attr_foreground_new(c16(c.r), c16(c.g), c16(c.b)));
        put(pango_attr_foreground_alpha_new(c16(c.a)));
        if (at.backgroundColor && at.backgroundColor->a > 0) {
          put(pango_attr_background_new(c16(at.backgroundColor->r), c16(at.backgroundColor->g), c16(at.backgroundColor->b)));
          put(pango_attr_background_alpha_new(c16(at.backgroundColor->a)));
        }
        if (at.kern && *at.kern != 0) put(pango_attr_letter_spacing_new(static_cast<int>(std::lround(*at.kern * PANGO_SCALE))));
        if (at.underlineStyle && *at.underlineStyle != UnderlineStyle::none)
          put(pango_attr_underline_new(*at.underlineStyle == UnderlineStyle::double_ ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE));
        if (at.strikethroughStyle && *at.strikethroughStyle != UnderlineStyle::none) put(pango_attr_strikethrough_new(TRUE));
        if (at.baselineOffset && *at.baselineOffset != 0)
          put(pango_attr_rise_new(static_cast<int>(std::lround(*at.baselineOffset * PANGO_SCALE))));
      }
      pango_layout_set_attributes(layout, list);
      pango_attr_list_unref(list);
      if (ps.lineSpacing > 0) pango_layout_set_spacing(layout, static_cast<int>(std::lround(ps.lineSpacing * PANGO_SCALE)));
      if (ps.firstLineHeadIndent != 0)
        pango_layout_set_indent(layout, static_cast<int>(std::lround((ps.firstLineHeadIndent - ps.headIndent) * PANGO_SCALE)));
      // draw() moves each line right by the head indent, so the wrapping width shrinks by the same
      // amount to keep the lines inside maxW.
      double width = maxW > 0 ? maxW - ps.headIndent : -1;
      if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
        // The default breaks between words and splits a word only when it does not fit on a line
        // by itself.
        pango_layout_set_wrap(layout, mode == LineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
      }
      pango_layout_set_alignment(layout, pangoAlignment(align));
      pango_layout_set_justify(layout, align == TextAlignment::justified);

      Paragraph p;
      p.layout = layout;
      p.spacingBefore = paragraphs_.empty() ? 0 : ps.paragraphSpacingBefore;
      p.spacingAfter = ps.paragraphSpacing;
      p.indentFirst = ps.headIndent;
      // The gap between paragraphs is the earlier one's spacing after plus this one's spacing
      // before: 6 and 4 move y down by 10. The first paragraph starts at 0.
      y += p.spacingBefore + (paragraphs_.empty() ? 0 : paragraphs_.back().spacingAfter);
      int total = pango_layout_get_line_count(layout);
      int shown = total;
      if (remaining >= 0) shown = std::min(shown, remaining);
      if (maxH > 0) {
        // Only lines whose bottom fits in the height are shown (the very first line always).
        int fit = 0;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
          int y0, y1;
          pango_layout_iter_get_line_yrange(it, &y0, &y1);
          if (fit >= shown) break;
          if (y + y1 / double(PANGO_SCALE) > maxH + 1e-6 && !(paragraphs_.empty() && fit == 0)) break;
          ++fit;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        shown = std::min(shown, fit);
      }
      if (shown < total && shown > 0 && width > 0) {
        PangoEllipsizeMode e = PANGO_ELLIPSIZE_NONE;
        if (mode == LineBreakMode::byTruncatingTail) e = PANGO_ELLIPSIZE_END;
        if (mode == LineBreakMode::byTruncatingHead) e = PANGO_ELLIPSIZE_START;
        if (mode == LineBreakMode::byTruncatingMiddle) e = PANGO_ELLIPSIZE_MIDDLE;
        if (e != PANGO_ELLIPSIZE_NONE) {
          pango_layout_set_ellipsize(layout, e);
          // A negative height tells Pango how many lines to keep before it ellipsizes. For the
          // other modes the layout keeps all its lines, and draw() stops after the ones shown.
          pango_layout_set_height(layout, -shown);
        }
      }
      // Must follow the ellipsis settings, since they change the lines and their widths.
      measure(p, shown);
      if (shown > 0) {
        paragraphs_.push_back(p);
        ys_.push_back(y);
        y += p.height;
        width_ = std::max(width_, p.width + ps.headIndent);
      } else {
        // A paragraph with no visible line is not stored, so the destructor would never release
        // its layout.
        g_object_unref(layout);
      }
      if (remaining >= 0) remaining -= shown;
      bool stop = shown < total || remaining == 0 || (maxH > 0 && shown == 0);
      // Leaving at the end also prevents an endless loop: in an empty last paragraph next equals
      // start.
      if (stop || end >= length) break;
      start = next;
    }
    height_ = y;
    if (length == 0) height_ = 0;
  }

  // Takes the engine mutex, so the last reference must not be dropped by a thread that already
  // holds it.
  ~LaidOutText() {
    auto& engine = TextEngine::shared();
    std::lock_guard lock(engine.mutex());
    for (auto& p : paragraphs_) g_object_unref(p.layout);
    if (context_) g_object_unref(context_);
  }

  Size size() const { return {width_, height_}; }

  // Draws the lines with their tops at `origin.y` and their boxes `width` wide from `origin.x`.
  void draw(cairo_t* cr, Point origin) const {
    auto& engine = TextEngine::shared();
    std::lock_guard lock(engine.mutex());
    if (paragraphs_.empty()) return;
    engine.noteDrawing(cr);
    // Pango lays a layout out again at every update of its context, even one that changes nothing:
    // the context follows the drawing only when its scale or surface differs from the last one's.
    if (!engine.drawsLike(cr, drawnFor_)) {
      for (const Paragraph& p : paragraphs_) {
        // Pango changes the serial when it discards a layout's lines, so comparing it counts only
        // real relayouts.
        guint serial = pango_layout_get_serial(p.layout);
        pango_cairo_update_layout(cr, p.layout);
        if (pango_layout_get_serial(p.layout) != serial) relayouts.fetch_add(1, std::memory_order_relaxed);
      }
      // Changed in a const method because cached objects are shared as const; the engine mutex
      // held here guards the write.
      drawnFor_ = engine.drawingOf(cr);
    }
    for (size_t i = 0; i < paragraphs_.size(); ++i) {
      const Paragraph& p = paragraphs_[i];
      PangoLayoutIter* it = pango_layout_get_iter(p.layout);
      int n = 0;
      do {
        // Lines beyond the limit may still exist in the layout, so the count from measure() ends
        // the drawing.
        if (n >= p.lines) break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        int baseline = pango_layout_iter_get_baseline(it);
        // logical.x already holds the alignment offset and first-line indent. With origin 10, head
        // indent 5 and logical.x 2048, which is 2 units at Pango's scale of 1024, x is 17.
        double x = origin.x + p.indentFirst + logical.x / double(PANGO_SCALE);
        double y = origin.y + ys_[i] + baseline / double(PANGO_SCALE);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout_line(cr, line);
        ++n;
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
    }
  }

 private:
  void measure(Paragraph& p, int shown) {
    p.lines = shown;
    if (shown <= 0) return;
    PangoLayoutIter* it = pango_layout_get_iter(p.layout);
    int n = 0;
    double bottom = 0;
    do {
      if (n >= shown) break;
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      int y0, y1;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      // Line widths without the alignment offset.
      p.width = std::max(p.width, logical.width / double(PANGO_SCALE));
      // Measured from the top of the paragraph, so the value left by the last shown line becomes
      // the height.
      bottom = y1 / double(PANGO_SCALE);
      ++n;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    // The spacing Pango adds below a line is not part of the paragraph's last line.
    int spacing = pango_layout_get_spacing(p.layout);
    if (n > 0 && n < pango_layout_get_line_count(p.layout)) bottom -= spacing / double(PANGO_SCALE);
    p.height = bottom;
  }

  PangoContext* context_ = nullptr;  // this text's own (see TextEngine::newContext)
  mutable TextEngine::Drawing drawnFor_;  // what the context was last made for
  std::vector<Paragraph> paragraphs_;
  // Top of each paragraph relative to the drawing origin, under the same index as paragraphs_.
  std::vector<double> ys_;
  double width_ = 0;
  double height_ = 0;
};

}  // namespace detail

namespace {

// Tells cached layouts apart, so an option that affects layout must be compared here, or the cache
// would return text laid out for other settings.
bool sameOptions(const TextDrawOptions& a, const TextDrawOptions& b) {
  return a.numberOfLines == b.numberOfLines && a.lineBreakMode == b.lineBreakMode && a.alignment == b.alignment &&
         a.defaultFont == b.defaultFont && a.defaultColor == b.defaultColor && a.fontScale == b.fontScale;
}

// Laid-out texts by text (with its attributes), size limit and options: a label or button draws and
// measures the same text again and again, and laying it out is the costly part. Bounded, most
// recently used kept.
class LayoutCache {
 public:
  static constexpr std::size_t kLimit = 512;

  std::shared_ptr<const detail::LaidOutText> get(const AttributedString& text, Size maxSize,
                                                 const TextDrawOptions& options) {
    // Only the plain string, the size and the line count are mixed in. Texts that differ in colour
    // or font share a hash and are told apart by the full comparison below.
    const std::size_t hash = std::hash<std::string>()(text.string()) ^
                             (std::hash<double>()(maxSize.width) * 31) ^ (std::hash<double>()(maxSize.height) * 131) ^
                             (static_cast<std::size_t>(options.numberOfLines) * 1031);
    {
      std::lock_guard lock(mutex_);
      auto range = index_.equal_range(hash);
      for (auto it = range.first; it != range.second; ++it) {
        Entry& e = *it->second;
        if (e.maxSize.width == maxSize.width && e.maxSize.height == maxSize.height && sameOptions(e.options, options) &&
            e.text == text) {
          // Moves the entry to the front without copying it; the iterators stored in index_ stay
          // valid.
          entries_.splice(entries_.begin(), entries_, it->second);
          return e.laid;
        }
      }
    }
    // Built without holding mutex_, so other threads can use the cache meanwhile. Two threads that
    // miss together may each store an equal entry; one answers later lookups and the other ages
    // out.
    auto laid = std::make_shared<const detail::LaidOutText>(text, maxSize, options);
    std::lock_guard lock(mutex_);
    entries_.push_front(Entry{hash, text, maxSize, options, laid});
    index_.emplace(hash, entries_.begin());
    while (entries_.size() > kLimit) {
      auto last = std::prev(entries_.end());
      auto range = index_.equal_range(last->hash);
      for (auto it = range.first; it != range.second; ++it) {
        // Several entries can share a hash, so only the one that points to the evicted node is
        // erased. This must happen before pop_back, which invalidates that iterator.
        if (it->second == last) {
          index_.erase(it);
          break;
        }
      }
      // If nobody else holds the layout, its destructor takes the engine mutex here while mutex_
      // is held. Code that holds the engine mutex must therefore not call into the cache.
      entries_.pop_back();
    }
    return laid;
  }

 private:
  struct Entry {
    // Kept so that eviction can find the index entry without hashing the text again.
    std::size_t hash;
    AttributedString text;
    Size maxSize;
    TextDrawOptions options;
    std::shared_ptr<const detail::LaidOutText> laid;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_multimap<std::size_t, std::list<Entry>::iterator> index_;
};

std::shared_ptr<const detail::LaidOutText> laidOut(const AttributedString& text, Size maxSize,
                                                   const TextDrawOptions& options) {
  static auto* cache = new LayoutCache();  // never destroyed: views may draw while the process ends
  return cache->get(text, maxSize, options);
}

}  // namespace

std::uint64_t textRelayoutCount() { return detail::relayouts.load(std::memory_order_relaxed); }

Size boundingSize(const AttributedString& text, Size maxSize, const TextDrawOptions& options) {
  if (text.empty()) return {};
  return laidOut(text, maxSize, options)->size();
}

Size boundingSize(const std::string& text, const Font& font, Size maxSize, int numberOfLines) {
  TextAttributes a;
  a.font = font;
  TextDrawOptions o;
  o.numberOfLines = numberOfLines;
  return boundingSize(AttributedString(text, a), maxSize, o);
}

Size lineSize(const AttributedString& text, const TextDrawOptions& options) {
  if (text.empty()) return {};
  TextDrawOptions o = options;
  // With no line or size limit nothing wraps or is cut, but line breaks in the text still count:
  // "a\nb" measures two lines high and as wide as the wider one.
  o.numberOfLines = 0;
  return laidOut(text, {0, 0}, o)->size();
}

Size lineSize(const std::string& text, const Font& font) {
  TextAttributes a;
  a.font = font;
  return lineSize(AttributedString(text, a));
}

void Canvas::drawText(const AttributedString& text, const Rect& r, const TextDrawOptions& options) {
  if (text.empty()) return;
  // The rectangle's size is part of the cache key, so text measured under a different height limit
  // is laid out once more for drawing.
  auto laid = laidOut(text, r.size, options);
  // Translucent text is first drawn opaque into a group and then painted once with alpha_, so
  // overlapping glyphs, underlines and backgrounds do not show through each other.
  if (alpha_ < 1) cairo_push_group(cr_);
  laid->draw(cr_, r.origin);
  if (alpha_ < 1) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha_);
  }
}

}  // namespace os::ui
