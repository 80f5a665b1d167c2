#pragma once
// A one-line tag: optional leading icon and text on a stretchable background picture, sized to its
// text (order rows and order detail pages). Its content comes from the nib "QZSimpleTagView". Make it
// with QZNibLoadView::make<QZSimpleTagView>() or with (font, colour). Main thread only.
#include <memory>
#include <string>

#include "os/ui/Font.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/LayoutConstraint.h"
#include "ui/QZNibLoadView.h"

class QZSimpleTagView : public QZNibLoadView {
 public:
  QZSimpleTagView();  // 12-point system font, red text
  QZSimpleTagView(const os::ui::Font& font, const os::ui::Color& textColor);

  // Outlets set by the nib.
  std::weak_ptr<os::ui::ImageView> iconView;
  std::weak_ptr<os::ui::Label> tagText;
  std::weak_ptr<os::ui::ImageView> backgroundImg;
  std::weak_ptr<os::ui::LayoutConstraint> constraintTagLeading;

  os::ui::Font textFont;
  os::ui::Color textColor;
  long maxWidth = 0;  // 0: no limit

  void setOrigin(os::ui::Point origin);
  // Sizes the tag to the text: width = text width + 11 (+ icon width + 5 with an icon, at most
  // maxWidth when set), height = the background's height or 15.
  void setText(const std::string& text, os::ui::ImageRef icon, os::ui::ImageRef background);
};
