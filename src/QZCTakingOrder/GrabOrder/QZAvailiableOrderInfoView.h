#pragma once
// The address block of a single-order row: the sender's address, the receiver's area and address.
// Built from the nib "QZAvailiableOrderInfoView". Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Label.h"
#include "ui/QZNibLoadView.h"

class QZAvailiableOrderInfoView : public QZNibLoadView {
 public:
  // Outlets of the nib.
  std::weak_ptr<os::ui::Label> senderAddress;
  std::weak_ptr<os::ui::Label> recvArea;
  std::weak_ptr<os::ui::Label> recvAdress;

  const std::optional<std::string>& senderDetailAddress() const { return senderDetailAddress_; }
  void setSenderDetailAddress(std::optional<std::string> text);
  // The area goes to recvAdress and the detail address to recvArea: the labels are named crosswise.
  const std::optional<std::string>& receiverArea() const { return receiverArea_; }
  void setReceiverArea(std::optional<std::string> text);
  const std::optional<std::string>& receiverDetailAddress() const { return receiverDetailAddress_; }
  void setReceiverDetailAddress(std::optional<std::string> text);

  void setUIStyle() override;
  std::string nibName() const override { return "QZAvailiableOrderInfoView"; }

 private:
  std::optional<std::string> senderDetailAddress_;
  std::optional<std::string> receiverArea_;
  std::optional<std::string> receiverDetailAddress_;
};
