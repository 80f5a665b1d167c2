#pragma once
// One section of the order detail page, growing as lines are added: each add places its line at
// viewHeight, raises viewHeight and sets the view's height to it; the two buttons are placed without
// changing it. Main thread only; the buttons call the delegate on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/AttributedString.h"
#include "os/ui/Button.h"
#include "os/ui/Color.h"
#include "os/ui/View.h"

class QZOrderDetailListViewDelegate {
 public:
  virtual ~QZOrderDetailListViewDelegate() = default;
  virtual void printWaybillData(os::ui::Button& button) { (void)button; }
  virtual void gotoPunishRolePage() {}
};

struct QZOrderDetailRow {
  std::string title;
  std::string value;
};

class QZOrderDetailListView : public os::ui::View {
 public:
  explicit QZOrderDetailListView(const os::ui::Rect& frame);

  double viewHeight() const { return viewHeight_; }
  std::weak_ptr<QZOrderDetailListViewDelegate> delegate;

  void addTitleView(const std::string& text);
  // A centred 36-point line; a styled text, when given, replaces the plain one.
  void addDigitalView(const std::string& text, const os::ui::Color& color,
                      const std::optional<os::ui::AttributedString>& attributed);
  void addDigitalView(const std::string& text, const os::ui::Color& color) { addDigitalView(text, color, std::nullopt); }
  void addDigitalView(const std::string& text);
  // In 0x555555, always showing the styled text (an absent one leaves the line empty).
  void addDigitalViewAttributed(const std::string& text, const std::optional<os::ui::AttributedString>& attributed);
  void addKeyValues(const std::vector<QZOrderDetailRow>& rows);
  void addTextLabel(const std::string& text, bool isTextAlignCenter);
  void addPrintButton();
  void addPunishRoleButton();
  void addHeight(double h);

 private:
  void grow(double bottom);
  std::shared_ptr<os::ui::Label> digitalLabel(const std::string& text, const os::ui::Color& color);

  double viewHeight_ = 0;
};
