#include "os/ui/AlertTextLayout.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/ThreadChecker.h"
#include "os/ui/TextLayout.h"

namespace os::ui {

namespace {
constexpr double kTopGap = 20;          // above the first text
constexpr double kBetweenGap = 4;       // between the title and the message
constexpr double kSideMargin = 16;

std::shared_ptr<Label> makeLabel() {
  auto label = std::make_shared<Label>();
  label->setNumberOfLines(0);
  label->setTextAlignment(TextAlignment::center);
  return label;
}

double textHeight(const Label& label, double width) {
  if (label.text().empty()) return 0;
  return std::ceil(boundingSize(label.text(), label.font(), {width, 10000}, 0).height);
}
}  // namespace

AlertText makeAlertText(View& box) {
  OS_DCHECK_MAIN_THREAD();
  AlertText text;
  text.title = makeLabel();
  text.message = makeLabel();
  text.messageScroll = std::make_shared<ScrollView>();
  text.messageScroll->setShowsHorizontalScrollIndicator(false);
  text.messageScroll->addSubview(text.message);
  box.addSubview(text.title);
  box.addSubview(text.messageScroll);
  return text;
}

double layoutAlertText(const AlertText& text, const AlertTextMetrics& metrics) {
  OS_DCHECK_MAIN_THREAD();
  bool hasTitle = !text.title->text().empty(), hasMessage = !text.message->text().empty();
  text.title->setHidden(!hasTitle);
  text.messageScroll->setHidden(!hasMessage);
  if (!hasTitle && !hasMessage) return 0;
  double width = metrics.width;
  double titleHeight = textHeight(*text.title, width), messageHeight = textHeight(*text.message, width);
  double gaps = kTopGap + (hasTitle && hasMessage ? kBetweenGap : 0) + metrics.bottomGap;
  double room = std::max(0.0, metrics.room - gaps);
  // The title keeps its lines while it can; the message takes what is left and scrolls in it.
  double shownTitle = std::min(titleHeight, room);
  double shownMessage = std::max(0.0, std::min(messageHeight, room - shownTitle));
  double y = kTopGap;
  if (hasTitle) {
    text.title->setClipsToBounds(shownTitle < titleHeight);
    text.title->setFrame(Rect(kSideMargin, y, width, shownTitle));
    y += shownTitle;
    if (hasMessage) y += kBetweenGap;
  }
  if (hasMessage) {
    auto& scroll = *text.messageScroll;
    scroll.setFrame(Rect(kSideMargin, y, width, shownMessage));
    scroll.setContentSize(Size{width, messageHeight});
    text.message->setFrame(Rect(0, 0, width, messageHeight));
    // Where the finger left it, unless the text got shorter than that (a finger still on it, or the
    // settling after it, ends in range by itself).
    Point offset = scroll.contentOffset();
    double most = std::max(0.0, messageHeight - shownMessage);
    if (offset.y > most && !scroll.isTracking() && !scroll.isDragging() && !scroll.isDecelerating()) {
      scroll.setContentOffset(Point{offset.x, most});
    }
    y += shownMessage;
  }
  return y + metrics.bottomGap;
}

}  // namespace os::ui
