#pragma once
// The grab list: one row view model per task group of the last reply. A list view model is built once
// and read afterwards; a reload answers with a new one, which the screen puts in place of the old.
// It also hands the screen's duty calls and the courier-information call to their services.
//
// Main thread; handlers are called on the main queue (see the services).
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderCellViewModel.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderResultTrellisModel.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCUser/Personel/QZCPersonelService.h"
#include "os/foundation/Object.h"

class QZCGrabOrderViewModel : public os::Object {
 public:
  using Rows = std::vector<std::shared_ptr<QZCGrabOrderCellViewModel>>;
  using ListSuccess = std::function<void(std::shared_ptr<QZCGrabOrderViewModel> list)>;

  // The rows (absent for the empty start list); new services of its own; not a sample list.
  explicit QZCGrabOrderViewModel(std::optional<Rows> orders);
  static std::shared_ptr<QZCGrabOrderViewModel> initWithOrders(std::optional<Rows> orders);
  // The list the screen starts with: no rows.
  static std::shared_ptr<QZCGrabOrderViewModel> emptyViewModel();
  // A sample list of six rows for previews (isMock): the screen never asks the server with it.
  static std::shared_ptr<QZCGrabOrderViewModel> mockViewModel();

  const std::optional<Rows>& orders() const { return orders_; }
  // Rows, counting an absent list as empty.
  std::size_t count() const { return orders_ ? orders_->size() : 0; }
  std::shared_ptr<QZCGrabOrderService> grabOrderService() const { return grabOrderService_; }
  std::shared_ptr<QZCPersonelService> postmanInfoService() const { return postmanInfoService_; }
  bool isMock() const { return mock_; }
  void setMock(bool mock) { mock_ = mock; }

  // Asks for the task groups; success gets a new list view model of their rows (this one is left as it
  // is), failure the error object unchanged.
  // Returns the task sent; none (and no handler is called) without a gateway context.
  os::net::HttpTaskRef queryAvailableOrdersWithSuccess(ListSuccess success, QZCGrabOrderService::ErrorFailure failure);
  // The rows of a task-list reply: one per group with at least one task, in the reply's order.
  static Rows rowsFromResult(const QZCGrabOrderResultTrellisModel* result);

  // Handed on unchanged to the grab service and the courier-information service.
  void onlineUpdateWithStatus(const std::optional<std::string>& status, QZCGrabOrderService::DutyCompletion complete);
  void switchOnline(const std::optional<std::string>& status, QZCGrabOrderService::DutyAnswer complete);
  void queryOnlineStatusCompletion(QZCGrabOrderService::DutyCompletion completion);
  void getInfo(QZCPersonelService::InfoSuccess success, QZCPersonelService::Failed failed);

  // Sends nothing and calls neither handler: grabbing goes through the row view model.
  void grabOrderWithGroupId(const std::optional<std::string>& groupId, const std::optional<std::string>& groupSize,
                            const std::optional<std::string>& cpCode, QZCGrabOrderService::DataSuccess success,
                            QZCGrabOrderService::ErrorFailure failure);

 private:
  std::optional<Rows> orders_;
  std::shared_ptr<QZCGrabOrderService> grabOrderService_;
  std::shared_ptr<QZCPersonelService> postmanInfoService_;
  bool mock_ = false;
};
