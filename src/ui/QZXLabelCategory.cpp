/*
 * Measures a label's attributed text through one shared helper, and builds labels with common
 * settings. Both measurements take the width from the label as it is now, so it must be set
 * beforehand.
 */
#include "ui/QZXLabelCategory.h"

#include <cfloat>

#include "os/ui/TextLayout.h"

using namespace os::ui;

namespace {
Size measure(const Label& label, Size within, bool withParagraph) {
  TextDrawOptions o;
  o.defaultFont = label.font();
  // When this is false, the line-break mode and alignment stay at the option defaults, whatever
  // the label uses.
  if (withParagraph) {
    o.lineBreakMode = label.lineBreakMode();
    o.alignment = label.textAlignment();
  }
  return boundingSize(label.attributedText(), within, o);
}
}  // namespace

Size sizeWithText(const Label& label) { return measure(label, {label.bounds().width(), 8000}, false); }

Size contentSize(const Label& label) { return measure(label, {label.frame().width(), FLT_MAX}, true); }

std::shared_ptr<Label> qz_commonLabelWithFont(int fontSize, const Color& color) {
  auto label = std::make_shared<Label>();
  label->setLineBreakMode(LineBreakMode::byCharWrapping);
  label->setNumberOfLines(0);
  label->setFont(Font::named("PingFang-SC-Light", fontSize).value_or(Font::systemFont(fontSize)));
  label->setTextColor(color);
  label->setTextAlignment(TextAlignment::left);
  return label;
}

std::shared_ptr<Label> qz_commonOneLineLabelWithFont(int fontSize, const Color& color) {
  // The overrides below must follow this call, which sets unlimited lines and character wrapping.
  auto label = qz_commonLabelWithFont(fontSize, color);
  label->setNumberOfLines(1);
  label->setLineBreakMode(LineBreakMode::byTruncatingMiddle);
  return label;
}
