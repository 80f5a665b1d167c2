#pragma once
// QZFrozenAccountView: the panel the grab list lays over its whole view while the courier's account is
// frozen and he may not grab: the title, the frozen picture, why and until when (or that it is for
// good), and the "我的处罚明细" button that asks the delegate to open the penalty page. The texts
// follow the state and score given last; the unfreeze date is read from the courier information in
// the shared cache at that moment.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZFrozenAccountView;

class QZFrozenAccountViewDelegate {
 public:
  virtual ~QZFrozenAccountViewDelegate() = default;
  // Optional: the detail button was pressed (once per press).
  virtual void frozenAccountViewDidPressDetailButton(QZFrozenAccountView& view, os::ui::Button& button) {
    (void)view;
    (void)button;
  }
};

class QZFrozenAccountView : public os::ui::View {
 public:
  // Background 0xF4F4F4; title, picture, description and button added in that order; then the state
  // "frozen until a date" with the score of the cached courier information (0 when none is cached).
  static std::shared_ptr<QZFrozenAccountView> initWithFrame(const os::ui::Rect& frame);
  explicit QZFrozenAccountView(const os::ui::Rect& frame);

  std::shared_ptr<QZFrozenAccountViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QZFrozenAccountViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Each made on first use.
  std::shared_ptr<os::ui::Label> textLabel();
  std::shared_ptr<os::ui::ImageView> iconImageView();
  std::shared_ptr<os::ui::Label> discriptionLabel();
  std::shared_ptr<os::ui::Button> punishButton();

  // 2: frozen until a date (with the score and the cached date); 3: frozen for good; any other state
  // leaves the texts as they are.
  void refreshFrozenAccountViewState(long state, int32_t score);

 private:
  std::weak_ptr<QZFrozenAccountViewDelegate> delegate_;
  std::shared_ptr<os::ui::Label> textLabel_;
  std::shared_ptr<os::ui::ImageView> iconImageView_;
  std::shared_ptr<os::ui::Label> discriptionLabel_;
  std::shared_ptr<os::ui::Button> punishButton_;
};
