#pragma once
// DWKPickerView: a bottom sheet with a toolbar ("取消", the title, "完成") over a wheel picker. Its
// delegate serves the wheel and hears the two toolbar buttons. Built hidden; show() slides it up from
// below its superview's bottom edge, hide() slides it down and hides it (0.3 s each, on the clock).
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/PickerView.h"
#include "os/ui/Toolbar.h"
#include "os/ui/View.h"

class DWKPickerView;

// Serves the sheet's wheel and hears its toolbar.
class DWKPickerDelegate : public os::ui::PickerViewDataSource, public os::ui::PickerViewDelegate {
 public:
  virtual void cancelPickerView(DWKPickerView& pickerView) { (void)pickerView; }
  virtual void selectedPickerView(DWKPickerView& pickerView) { (void)pickerView; }
};

class DWKPickerView : public os::ui::View {
 public:
  static constexpr double kToolbarHeight = 50;
  static constexpr double kShownHeight = 266;
  static constexpr double kAnimationSeconds = 0.3;

  // The sheet with its toolbar and wheel (initWithFrame:withTitle:).
  static std::shared_ptr<DWKPickerView> create(const os::ui::Rect& frame, const std::optional<std::string>& title);
  explicit DWKPickerView(const os::ui::Rect& frame);  // bare; create() builds the content
  // 0, 0, 320 × 266.
  static std::shared_ptr<DWKPickerView> pickerViewWithTitle(const std::optional<std::string>& title);

  std::shared_ptr<os::ui::PickerView> pickerView() const { return pickerView_; }
  std::shared_ptr<os::ui::Toolbar> toolbar() const { return toolbar_; }
  std::shared_ptr<os::ui::Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<os::ui::Button> finishButton() const { return finishButton_; }
  std::shared_ptr<DWKPickerDelegate> delegate() const { return delegate_.lock(); }
  // Also the wheel's data source and delegate (nullptr clears them).
  void setDelegate(const std::shared_ptr<DWKPickerDelegate>& delegate);

  void show();
  void hide();
  void reload();
  void _cancel();
  void _finish();

 private:
  void build(const std::optional<std::string>& title);
  std::weak_ptr<DWKPickerDelegate> delegate_;
  std::shared_ptr<os::ui::PickerView> pickerView_;
  std::shared_ptr<os::ui::Toolbar> toolbar_;
  std::shared_ptr<os::ui::Button> cancelButton_, finishButton_;
};
