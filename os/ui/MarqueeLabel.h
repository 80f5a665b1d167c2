#pragma once
// MarqueeLabel: a one-line label whose text scrolls sideways when it is wider than the label.
//
// Continuous scrolling: the text moves to the left, followed by a second copy `trailingBuffer`
// points behind it, until the copy stands where the text started; then it waits `animationDelay`
// seconds and runs again, for as long as the label lives. One run covers text width + trailing
// buffer at `scrollRate` points a second along `animationCurve` (ease-in-out by default). Text that
// fits is shown still, aligned by `textAlignment`, like a plain label. While the text scrolls, the
// last `fadeLength` points of the label fade it out, and the first ones too while it is away from its
// home position.
//
//   auto marquee = std::make_shared<MarqueeLabel>(Rect(14, 0, 321, 45));
//   marquee->setScrollRate(50);
//   marquee->setFadeLength(10);
//   marquee->setText("本周完成 30 单奖励 100 元");
//
// The position is a function of the clock (a run starts when the text or the layout changes, or on
// restartLabel), and the label draws it on every frame: no timer runs and nothing else changes while
// the text scrolls. Main thread only.
#include <string>

#include "os/foundation/Clock.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"
#include "os/ui/TextLayout.h"
#include "os/ui/View.h"

namespace os::ui {

class MarqueeLabel : public View {
 public:
  MarqueeLabel();
  explicit MarqueeLabel(const Rect& frame);

  std::string text() const { return text_; }
  // A new text starts a new run from the home position.
  void setText(const std::string& text);
  Font font() const { return font_; }  // system font 17 by default
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }  // black by default
  void setTextColor(const Color& color);
  // Where text that fits stands (left by default).
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);

  // Points a second (30 by default; 0 or less keeps the text still).
  double scrollRate() const { return rate_; }
  void setScrollRate(double pointsPerSecond);
  // The curve of one run: AnimationOption::curveEaseInOut (default), curveEaseIn, curveEaseOut or
  // curveLinear.
  AnimationOptions animationCurve() const { return curve_; }
  void setAnimationCurve(AnimationOptions curve);
  // The faded width at both ends while the text scrolls (0 by default, at most half the width).
  double fadeLength() const { return fadeLength_; }
  void setFadeLength(double points);
  // The gap between the text and its copy (20 points by default).
  double trailingBuffer() const { return trailingBuffer_; }
  void setTrailingBuffer(double points);
  // The wait at the home position before each run (1 s by default).
  double animationDelay() const { return delay_; }
  void setAnimationDelay(double seconds);
  // Shown as a plain label (never scrolls) while set.
  bool labelize() const { return labelize_; }
  void setLabelize(bool labelize);
  // The text stays at home while set; clearing it starts a new run.
  bool holdScrolling() const { return hold_; }
  void setHoldScrolling(bool hold);

  // Starts a new run from the home position now.
  void restartLabel();

  // The text's width on one line.
  double textWidth() const;
  // Whether the text moves: wider than the label, a positive rate, not labelized or held.
  bool isScrolling() const;
  // How far the text stands left of its home position now (0 at home, up to textWidth +
  // trailingBuffer at the end of a run).
  double scrollOffset() const;
  // One run's length (scrolling only): the delay plus the travel time.
  double cycleDuration() const;
  // When the text next stands elsewhere than it stands now: now while it travels, the end of the
  // wait while it waits at its home position, Date::distantFuture() when it does not scroll. A
  // frame drawn at the home position stays right until then.
  Date nextMoveDate() const;

  void draw(Canvas& canvas, const Rect& rect) override;
  Rect drawnExtent() const override;
  // The text; the moving position stays out of descriptions, so a tree dump does not change while
  // the text scrolls.
  std::string displayText() const override { return text_; }

 protected:
  void boundsDidChange(const Rect& oldBounds) override;

 private:
  std::string text_;
  Font font_;
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::left;
  double rate_ = 30;
  AnimationOptions curve_ = AnimationOption::curveEaseInOut;
  double fadeLength_ = 0;
  double trailingBuffer_ = 20;
  double delay_ = 1;
  bool labelize_ = false;
  bool hold_ = false;
  Date runStart_;
  mutable double measuredWidth_ = -1;  // the text's width, measured once per text and font
  void changed(bool restart);
};

}  // namespace os::ui
