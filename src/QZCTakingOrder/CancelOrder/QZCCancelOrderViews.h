#pragma once
// The views of the cancellation screen: the form with the order summary and the server's reasons as a
// radio list, the refusal with the server's message, and the hint bar (built, shown by nothing).
// Main thread only; blocks and delegates are called on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZCTakingOrder/CollectOrder/Service/QZCOrderCancelReasonModel.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/RadioButton.h"
#include "os/ui/ScrollView.h"

class QZCOrderCanCancelView : public os::ui::View {
 public:
  using SubmitBlock = std::function<void(QZCOrderCanCancelView& view, os::ui::Button& submit, os::ui::RadioButton* selected)>;

  // Screen width by screen height - 64. Build with build() once it is owned.
  static std::shared_ptr<QZCOrderCanCancelView> initWitOrder(const QZOrder& order,
                                                            const std::vector<QZCOrderCancelReasonModel>& reasons);
  QZCOrderCanCancelView();

  std::shared_ptr<os::ui::ScrollView> contentScrollView;
  std::shared_ptr<os::ui::View> orderDetailView, cancelReasonView;
  std::shared_ptr<os::ui::Label> orderDetailLabel;
  std::shared_ptr<os::ui::Button> submitButton;
  std::vector<std::shared_ptr<os::ui::RadioButton>> reasonButtons;
  std::shared_ptr<os::ui::RadioButton> selectedButton;
  SubmitBlock submitBlock;

  void layoutSubviews() override;

 private:
  void build(const QZOrder& order, const std::vector<QZCOrderCancelReasonModel>& reasons);
};

class QZCOrderCanNotCancelView : public os::ui::View {
 public:
  // The server's message, may be empty.
  static std::shared_ptr<QZCOrderCanNotCancelView> initWithContentAttributeString(const std::string& message);
  QZCOrderCanNotCancelView();

  std::shared_ptr<os::ui::ImageView> errorImageView;
  std::shared_ptr<os::ui::Label> titleLabel, contentLabel;
  // "抢单后，要尽快处理订单。" + the message + "。有问题，请联系Pobblet人工客服。" (without the message: the two
  // sentences only).
  static std::string refusalText(const std::string& message);
};

class QZCCourierCanCancelView;
class QZCCourierCanCancelViewDelegate {
 public:
  virtual ~QZCCourierCanCancelViewDelegate() = default;
  virtual void courierCanCancelViewActionButtonClick(os::ui::Button& button) { (void)button; }
};

class QZCCourierCanCancelView : public os::ui::View {
 public:
  static std::shared_ptr<QZCCourierCanCancelView> make(const os::ui::Rect& frame);
  explicit QZCCourierCanCancelView(const os::ui::Rect& frame);
  std::weak_ptr<QZCCourierCanCancelViewDelegate> delegate;
  std::shared_ptr<os::ui::Button> actionButton;
};
