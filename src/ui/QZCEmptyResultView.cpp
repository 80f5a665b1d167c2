/*
 * Shows a picture with one line of text under it, both chosen by the view type. The create method
 * attaches the two lazily made subviews and fills them, and layoutSubviews then places them by
 * hand from the screen width, the device class and the stored type.
 */
#include "ui/QZCEmptyResultView.h"

#include "base/QZXDeviceCategory.h"
#include "os/ui/Screen.h"

QZCEmptyResultView::QZCEmptyResultView(long viewType) : viewType_(viewType) {
  setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
}

// The constructor sets only the type and background, so a view made without this method has
// neither subview attached nor content chosen.
std::shared_ptr<QZCEmptyResultView> QZCEmptyResultView::create(long viewType) {
  auto v = std::make_shared<QZCEmptyResultView>(viewType);
  v->addSubview(v->imageView());
  v->addSubview(v->contentLabel());
  v->initViewForType(viewType);
  return v;
}

std::shared_ptr<os::ui::ImageView> QZCEmptyResultView::imageView() {
  if (!imageView_) imageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect());
  return imageView_;
}

std::shared_ptr<os::ui::Label> QZCEmptyResultView::contentLabel() {
  if (!contentLabel_) {
    contentLabel_ = std::make_shared<os::ui::Label>();
    auto font = os::ui::Font::named("PingFang-SC-Regular", 17);
    // The named font may be unavailable, in which case the system font of the same size stands in.
    contentLabel_->setFont(font ? *font : os::ui::Font::systemFont(17));
    contentLabel_->setTextColor(os::ui::Color::rgb(0x666666));
    contentLabel_->setTextAlignment(os::ui::TextAlignment::center);
    contentLabel_->setNumberOfLines(1);
    contentLabel_->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
  }
  return contentLabel_;
}

// Types other than 0 and 1 leave picture and text unset. Only the content follows this argument;
// the layout reads viewType_, which stays as constructed.
void QZCEmptyResultView::initViewForType(long viewType) {
  if (viewType == 0) initForGrabOrder();
  else if (viewType == 1) initForMyOrderList();
}

void QZCEmptyResultView::initForGrabOrder() {
  imageView()->setImage(os::ui::Image::named("qz_no_order_empty_img"));
  contentLabel()->setText("订单已被抢光啦!");
}

void QZCEmptyResultView::initForMyOrderList() {
  imageView()->setImage(os::ui::Image::named("qz_no_order_empty_img"));
  contentLabel()->setText("当前没有订单");
}

void QZCEmptyResultView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  double screenWidth = os::ui::Screen::main().bounds.width();
  auto image = imageView();
  os::ui::Size size = image->image() ? image->image()->size() : os::ui::Size{};
  // Starting again from y 0 on each pass keeps repeated layouts from adding up. Without a picture
  // the size is zero and the label moves up accordingly.
  image->setFrame(os::ui::Rect(0, 0, size.width, size.height));
  image->setCenter({screenWidth / 2, image->center().y});
  // The picture's top by list type and screen class (480, 568 or 667, 736 points high).
  static const double tops[2][3] = {{13, 73, 143}, {58, 118, 188}};
  unsigned long pixelType = qz_devicePixelType();
  int column = pixelType == QZDevicePixelType480 ? 0
               : (pixelType == QZDevicePixelType568 || pixelType == QZDevicePixelType667) ? 1
               : pixelType == QZDevicePixelType736 ? 2 : -1;
  // Column -1 stands for a screen class outside the table and leaves the picture at y 0. Both
  // tests also keep the indexes within bounds. Type 1 on a 568-point screen takes tops[1][1],
  // which is 118; a picture 100 high then puts the label at 118 + 100 + 4 = 222.
  if ((viewType_ == 0 || viewType_ == 1) && column >= 0) {
    os::ui::Rect f = image->frame();
    f.origin.y = tops[viewType_][column];
    image->setFrame(f);
  }
  contentLabel()->setFrame(os::ui::Rect(0, image->frame().maxY() + 4, screenWidth, 21));
}
