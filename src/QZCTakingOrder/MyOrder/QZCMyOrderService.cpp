/*
 * Turns the replies of two paged list calls into order models. For grouped orders, nestedArray
 * digs the group arrays out of the reply and the two static parsers convert each group and its
 * tasks through rowsOfGroup, one keeping the groups and the other flattening them. For full
 * records, getMyOrders converts each element itself and attaches the nested parties with recordOf.
 * An element that does not convert is skipped, so one bad entry does not fail the page.
 */
#include "QZCTakingOrder/MyOrder/QZCMyOrderService.h"

#include "base/QZXDictionaryCategory.h"
#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"

OS_RECORD_REGISTER(QZCMyOrder)
OS_RECORD_REGISTER(QZCMyOrderListModel)

namespace {

// The array under key then inner key ("task_list" then "task_dto"); anything else counts as empty.
const os::Value& nestedArray(const os::Value& dict, const char* key, const char* inner) {
  // The function returns a reference, so the fallback has to outlive the call; a plain local array
  // would dangle.
  static const os::Value empty = os::Value::array();
  const os::Value& v = os::valueForKey(os::valueForKey(dict, key), inner);
  return v.is_array() ? v : empty;
}

// The rows of one group dictionary, each with the group's address and sender name and its window.
std::vector<QZCMyOrder> rowsOfGroup(const os::Value& groupJSON, const QZCMyOrderListModel& group) {
  std::vector<QZCMyOrder> rows;
  for (const auto& task : nestedArray(groupJSON, "task_list", "task_dto")) {
    auto row = QZXJSONModel::modelWithJSON<QZCMyOrder>(task);
    if (!row) continue;
    row->senderAddress = group.groupAddr;
    row->senderName = group.groupSenderName;
    // The window is built from the row's own fields, so this must come before the row is moved
    // into the list.
    row->bookingOrder = QZCBookingOrder::fromRecord(*row);
    rows.push_back(std::move(*row));
  }
  return rows;
}

template <class R>
std::optional<R> recordOf(const os::Value& dict, const char* key) {
  // A conversion that yields nothing becomes an absent optional, so callers can tell a missing
  // record from one with empty fields.
  auto r = QZXJSONModel::modelWithJSON<R>(os::valueForKey(dict, key));
  return r ? std::optional<R>(std::move(*r)) : std::nullopt;
}

const os::Value& groupsArray(const os::Value& groups) {
  static const os::Value empty = os::Value::array();
  return groups.is_array() ? groups : empty;
}

}  // namespace

QZCMyOrderService::QZCMyOrderService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

std::vector<QZCMyOrderListModel> QZCMyOrderService::unCompleteOrderDataSource(const os::Value& groups) {
  std::vector<QZCMyOrderListModel> out;
  for (const auto& dict : groupsArray(groups)) {
    auto group = QZXJSONModel::modelWithJSON<QZCMyOrderListModel>(dict);
    if (!group) continue;
    // rowsOfGroup reads the address and sender name from the converted group, so this runs after
    // the conversion and before the move. A group without tasks is kept, with no rows.
    group->myOrders = rowsOfGroup(dict, *group);
    out.push_back(std::move(*group));
  }
  return out;
}

std::vector<QZCMyOrder> QZCMyOrderService::completeOrderDataSource(const os::Value& groups) {
  std::vector<QZCMyOrder> out;
  for (const auto& dict : groupsArray(groups)) {
    auto group = QZXJSONModel::modelWithJSON<QZCMyOrderListModel>(dict);
    if (!group) continue;
    // The groups are dissolved here: groups of 2 and 3 rows give 5 rows in reply order, and a
    // group without rows leaves no trace.
    for (auto& row : rowsOfGroup(dict, *group)) out.push_back(std::move(row));
  }
  return out;
}

os::net::HttpTaskRef QZCMyOrderService::getMyOrderList(int64_t pageIndex, int64_t pageSize, ListSuccess success,
                                                        Failure failure) {
  os::Value params = os::Value::object();
  qzx_setObject(params, os::Value(pageIndex), std::string("pageindex"));
  qzx_setObject(params, os::Value(pageSize), std::string("pagesize"));
  // The blocks capture only the callbacks, not this, so a pending request neither touches the
  // service object nor keeps it alive.
  return sessionManager_->GETWithAPI(
      kMyGroupOrdersAPI, params,
      [success](const os::Value& data) {
        bool isEnd = os::boolValue(os::valueForKey(data, "is_end"));
        int64_t nextStartId = os::longLongValue(os::valueForKey(data, "next_start_id"));
        // The two outer keys differ but share the inner key. A missing list arrives as an empty
        // vector and the call still counts as a success.
        auto unComplete = unCompleteOrderDataSource(nestedArray(data, "un_complete_task_group_list", "task_group_dto"));
        auto complete = completeOrderDataSource(nestedArray(data, "complete_task_list", "task_group_dto"));
        if (success) success(isEnd, nextStartId, std::move(unComplete), std::move(complete));
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("getMyOrderList failed. error=%@", error);
        if (failure) failure(error);
      });
}

os::net::HttpTaskRef QZCMyOrderService::getMyOrders(const os::Value& pageIndex, const os::Value& pageSize,
                                                     OrdersCompletion complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, pageIndex, std::string("pageindex"));
  qzx_setObject(params, pageSize, std::string("pagesize"));
  return sessionManager_->GETWithAPI(
      kMyOrdersAPI, params,
      [complete](const os::Value& data) {
        // The end flag and the orders lie one level deeper here, under "list_result", while
        // getMyOrderList reads its flag at the top level of the reply.
        const os::Value& listResult = os::valueForKey(data, "list_result");
        bool isEnd = os::boolValue(os::valueForKey(listResult, "is_end"));
        std::vector<QZOrder> orders;
        for (const auto& element : nestedArray(listResult, "list", "order_info")) {
          auto order = QZXJSONModel::modelWithJSON<QZOrder>(element);
          if (!order) continue;
          // The parties and the service come from their own dictionaries (none when not a dictionary).
          order->sender = recordOf<QZCustom>(element, "sender");
          order->receiver = recordOf<QZCustom>(element, "receiver");
          order->orderServiceInfo = recordOf<QZOrderServiceInfo>(element, "order_service_info");
          orders.push_back(std::move(*order));
        }
        if (complete) complete(std::move(orders), isEnd);
      },
      [complete](const os::ErrorRef& error) {
        QZLogError("getMyOrdersWithPageindex failed. error=%@", error);
        // Success and failure share one callback: an absent vector means the call failed, while an
        // empty page arrives as a present but empty vector.
        if (complete) complete(std::nullopt, false);
      });
}
