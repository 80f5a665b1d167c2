#pragma once
// Label: read-only text, plain (text, font, colour, alignment) or attributed, in one or more lines,
// vertically centred in the bounds like the phone's labels.
#include "os/ui/AttributedString.h"
#include "os/ui/TextLayout.h"
#include "os/ui/View.h"

namespace os::ui {

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);

  // Plain text: styled by font, textColor and textAlignment. Setting it replaces attributed text.
  std::string text() const { return attributed_.string(); }
  void setText(const std::string& text);
  // Attributed text: runs without a font or colour use the label's.
  const AttributedString& attributedText() const { return attributed_; }
  void setAttributedText(const AttributedString& text);

  Font font() const { return font_; }  // system font 17 by default
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }  // black by default
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  int numberOfLines() const { return numberOfLines_; }  // 1 by default; 0 = as many as needed
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }  // truncating tail by default
  void setLineBreakMode(LineBreakMode m);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> c);

  // Shrink to fit (one-line labels): the font shrinks down to minimumScaleFactor x its size so
  // the text fits the width.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a);
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double f);
  // The scale the text is drawn at now (1 unless shrunk to fit).
  double actualScaleFactor() const;
  // The width multi-line text wraps at for its content size (0: the current width).
  double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(double w);

  // Where the text goes within `bounds` for at most `lines` lines (0: no limit).
  virtual Rect textRectForBounds(const Rect& bounds, int lines) const;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void draw(Canvas& canvas, const Rect& rect) override;
  Rect drawnExtent() const override;
  std::string displayText() const override { return text(); }

 protected:
  TextDrawOptions drawOptions(double scale = 1) const;

 private:
  AttributedString attributed_;
  Font font_;
  Color textColor_ = Color::black();
  std::optional<Color> highlightedTextColor_;
  TextAlignment alignment_ = TextAlignment::natural;
  LineBreakMode lineBreakMode_ = LineBreakMode::byTruncatingTail;
  int numberOfLines_ = 1;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  double preferredMaxLayoutWidth_ = 0;
  bool plain_ = true;  // text set as plain text: restyle it when the font or colour changes
  void restyle();
  void changed();
};

}  // namespace os::ui
