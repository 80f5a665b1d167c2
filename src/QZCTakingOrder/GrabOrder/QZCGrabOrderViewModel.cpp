/*
 * Flattens each task group of a gateway reply into one row view model and hands the result back as
 * a fresh list. A load goes from queryAvailableOrdersWithSuccess through this list's own grab
 * service to rowsFromResult, whose rows initWithOrders wraps for the success handler. Per-task
 * values travel as parallel arrays that share one index, and the sample list keeps to the same
 * layout. Duty and courier-information calls touch no rows and go straight to the two services
 * created with each list.
 */
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"

#include "os/foundation/Format.h"

QZCGrabOrderViewModel::QZCGrabOrderViewModel(std::optional<Rows> orders)
    : orders_(std::move(orders)),
      grabOrderService_(std::make_shared<QZCGrabOrderService>()),
      postmanInfoService_(std::make_shared<QZCPersonelService>()) {}

std::shared_ptr<QZCGrabOrderViewModel> QZCGrabOrderViewModel::initWithOrders(std::optional<Rows> orders) {
  // Shared ownership is needed from the start: queryAvailableOrdersWithSuccess calls
  // shared_from_this, which works only on an object a shared_ptr already owns.
  return std::make_shared<QZCGrabOrderViewModel>(std::move(orders));
}

// An absent vector, not an empty one: count() is 0 for both, but orders() still tells the start
// list from a loaded list without rows.
std::shared_ptr<QZCGrabOrderViewModel> QZCGrabOrderViewModel::emptyViewModel() { return initWithOrders(std::nullopt); }

// A null result, or one missing either nested list level, gives no rows instead of an error.
QZCGrabOrderViewModel::Rows QZCGrabOrderViewModel::rowsFromResult(const QZCGrabOrderResultTrellisModel* result) {
  Rows rows;
  if (!result || !result->taskGroupList || !result->taskGroupList->taskGroupDispatchRecordDto) return rows;
  for (const auto& group : *result->taskGroupList->taskGroupDispatchRecordDto) {
    // This check also protects front() below, which must not be called on an empty task list.
    if (!group.taskList || !group.taskList->taskDto || group.taskList->taskDto->empty()) continue;
    const auto& tasks = *group.taskList->taskDto;
    // The row shows one sender, position and pick-up window for the whole group, taken from its
    // first task; the reward comes from the group itself. A group of three tasks thus shows the
    // address of task 0 only.
    const auto& first = tasks.front();
    auto row = std::make_shared<QZCGrabOrderCellViewModel>();
    row->setGroupId(group.taskGroupId);
    row->setSenderAddress(first.senderAddress);
    row->setReward(group.reward);
    row->setSenderLatitude(first.senderLatitude);
    row->setSenderLongitude(first.senderLongitude);
    row->setBookingOrder(QZCBookingOrder::fromRecord(first));
    // These arrays and ids stay the same length: each task adds exactly one entry to all four,
    // with an empty text for a missing value. Skipping a missing value would shift later entries,
    // so index 2 in one array would no longer mean the same task as index 2 in another.
    std::vector<std::string> receivers, goods, sources;
    os::Value ids = os::Value::array();
    for (const auto& task : tasks) {
      receivers.push_back(task.receiverProvince.value_or(""));
      goods.push_back(task.packageType.value_or(""));
      sources.push_back(task.orderSourceDesc.value_or(""));
      // The id keeps the type it has in the task; only a missing one becomes an empty text, so
      // readers of this array must accept that placeholder.
      ids.push_back(task.orderId ? os::Value(*task.orderId) : os::Value(""));
    }
    row->setReceiverAddresses(std::move(receivers));
    row->setGoodsTypes(std::move(goods));
    row->setOrderSources(std::move(sources));
    row->setOrderIds(std::move(ids));
    rows.push_back(std::move(row));
  }
  return rows;
}

os::net::HttpTaskRef QZCGrabOrderViewModel::queryAvailableOrdersWithSuccess(ListSuccess success,
                                                                            QZCGrabOrderService::ErrorFailure failure) {
  // The request holds this list (and so its service) until it is answered, even when the screen has
  // already put a newer list in its place.
  auto self = std::static_pointer_cast<QZCGrabOrderViewModel>(shared_from_this());
  // The captured self is what keeps the list alive; the handlers would otherwise hold no reference
  // to it.
  return grabOrderService_->queryAvailableOrdersWithSuccess(
      [self, success](std::shared_ptr<QZCGrabOrderResultTrellisModel> result) {
        // A null result still counts as success here: rowsFromResult turns it into a present but
        // empty vector, so the handler gets a list with count 0.
        if (success) success(initWithOrders(rowsFromResult(result.get())));
      },
      [self, failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
}

// Unlike the list load, the forwarding calls from here to getInfo capture no reference to this
// list, so a caller must not count on them to keep it alive.
void QZCGrabOrderViewModel::onlineUpdateWithStatus(const std::optional<std::string>& status,
                                                   QZCGrabOrderService::DutyCompletion complete) {
  grabOrderService_->onlineUpdateWithStatus(status, std::move(complete));
}

void QZCGrabOrderViewModel::switchOnline(const std::optional<std::string>& status,
                                         QZCGrabOrderService::DutyAnswer complete) {
  grabOrderService_->switchOnline(status, std::move(complete));
}

void QZCGrabOrderViewModel::queryOnlineStatusCompletion(QZCGrabOrderService::DutyCompletion completion) {
  grabOrderService_->queryOnlineStatusCompletion(std::move(completion));
}

void QZCGrabOrderViewModel::getInfo(QZCPersonelService::InfoSuccess success, QZCPersonelService::Failed failed) {
  postmanInfoService_->getInfo(std::move(success), std::move(failed));
}

void QZCGrabOrderViewModel::grabOrderWithGroupId(const std::optional<std::string>&, const std::optional<std::string>&,
                                                 const std::optional<std::string>&, QZCGrabOrderService::DataSuccess,
                                                 QZCGrabOrderService::ErrorFailure) {}

std::shared_ptr<QZCGrabOrderViewModel> QZCGrabOrderViewModel::mockViewModel() {
  struct Sample {
    const char *address, *reward, *latitude, *longitude;
    std::vector<std::string> provinces, goods, sources;
    std::shared_ptr<QZCBookingOrder> window;
  };
  const Sample samples[] = {
      {"杭州市西湖区文三路478号华星时代广场", "5.00", "30.279312", "120.130611", {"上海市"}, {"文件"}, {"官方"},
       QZCBookingOrder::mock_bookingOrderOf30Minutes()},
      {"杭州市西湖区教工路88号", "0", "30.283960", "120.142715", {"北京市", "广东省"}, {"日用品", "服饰"},
       {"官方", "Grovo"}, QZCBookingOrder::mock_bookingOrderOf4Hours()},
      {"杭州市上城区延安路258号", "6.50", "30.259870", "120.168402", {"江苏省"}, {"数码产品"}, {"官方"},
       QZCBookingOrder::mock_bookingOrderOfTodayMorning()},
      {"杭州市拱墅区湖墅南路111号", "2", "30.291475", "120.149560", {"浙江省"}, {"其他"}, {"Grovo"},
       QZCBookingOrder::mock_bookingOrderOfYestodayMorning()},
      {"杭州市西湖区曙光路122号", "3.5", "30.270018", "120.146551", {"四川省", "上海市", "北京市"},
       {"文件", "文件", "服饰"}, {"官方", "官方", "官方"}, QZCBookingOrder::mock_bookingOrderOfTomorrowAfternoon()},
      {"杭州市滨江区江南大道3850号", "8", "30.208453", "120.210835", {"广东省"}, {"日用品"}, {"官方"},
       QZCBookingOrder::mock_bookingOrderOfTheDayAfterTomorrwoMorning()},
  };
  Rows rows;
  long long orderId = 8000001;
  int group = 1;
  for (const auto& s : samples) {
    auto row = std::make_shared<QZCGrabOrderCellViewModel>();
    // Numbers the groups in sample order, MOCK1 to MOCK6.
    row->setGroupId(os::format("MOCK%d", group++));
    row->setSenderAddress(std::string(s.address));
    row->setReward(std::string(s.reward));
    row->setSenderLatitude(std::string(s.latitude));
    row->setSenderLongitude(std::string(s.longitude));
    row->setBookingOrder(s.window);
    row->setReceiverAddresses(s.provinces);
    row->setGoodsTypes(s.goods);
    row->setOrderSources(s.sources);
    os::Value ids = os::Value::array();
    // One id per province, counted on across the groups: the first group gets 8000001, the second,
    // with two provinces, 8000002 and 8000003, and the last 8000009. A sample therefore needs
    // equally long provinces, goods and sources.
    for (std::size_t i = 0; i < s.provinces.size(); ++i) ids.push_back(orderId++);
    row->setOrderIds(std::move(ids));
    rows.push_back(std::move(row));
  }
  auto list = initWithOrders(std::move(rows));
  // Set after construction because every list starts as not a sample; without it the list would
  // pass for a loaded one.
  list->setMock(true);
  return list;
}
