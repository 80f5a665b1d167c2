#pragma once
// The text of an alert box (AlertView, AlertController): the title over the message, laid out from the
// top of the box. A box never grows past the screen: when the whole does not fit, the message shows
// in a scroll view of the room that is left (a finger drags it), so that the title above it and the
// fields and buttons below it stay on the screen. A message that fits shows whole, exactly where a
// plain label would stand.
//
//   AlertText text = makeAlertText(box);                       // the views, added to the box
//   double y = layoutAlertText(text, {inner, 20, roomForText}); // then fields and buttons from y
// Threads: main thread only, like the views.
#include <memory>

#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

namespace os::ui {

// Above and below an alert box, at least: the box's largest height is the screen's less twice this.
inline constexpr double kAlertScreenMargin = 30;

struct AlertText {
  std::shared_ptr<Label> title, message;
  std::shared_ptr<ScrollView> messageScroll;  // holds the message label
};

// New title and message labels (centred, any number of lines) and the message's scroll view, added to
// `box`; the caller sets their fonts, colours and texts.
AlertText makeAlertText(View& box);

struct AlertTextMetrics {
  double width = 0;       // of the text (the box less its side margins of 16)
  double bottomGap = 20;  // below the text, when there is any
  double room = 1e9;      // the most the text may take, gaps included (what the box leaves it)
};

// Places the title and the message (hiding the empty ones) and answers the y below the text and its
// bottom gap (0 without text). The message scrolls when the text would take more than `room`; the
// title is cut only when it alone does not fit.
double layoutAlertText(const AlertText& text, const AlertTextMetrics& metrics);

}  // namespace os::ui
