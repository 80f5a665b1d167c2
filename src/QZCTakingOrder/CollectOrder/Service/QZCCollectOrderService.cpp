/*
 * Turns calls about an order into gateway requests and their replies into typed results. A method
 * gathers its parameters in an os::Value, hands them to the one session manager with two blocks,
 * and returns; the success block parses the reply, the failure block passes on the error or its
 * text. Replies that carry an order go through orderFromReply, so the detail reads and the package
 * and waybill actions build it the same way. For those actions a null error means the server
 * answered, so their failure paths must deliver a non-null one. Requests refused for their
 * parameters skip the gateway and fail through later().
 */
#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXError.h"
#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"

namespace {

// Read anew for each request, so an action carries the id of the profile held when it is sent;
// without a profile there is no value.
std::optional<std::string> courierSession() {
  auto profile = QZCAuthService::sharedInstance().userInfo();
  return profile ? profile->qzUserId : std::nullopt;
}

// Null becomes an absent text, which is how takePackageByCode can tell that the reply brought no
// message and use its own.
std::optional<std::string> collectTextOf(const os::Value& data, const char* key) {
  const os::Value& v = os::valueForKey(data, key);
  if (v.is_null()) return std::nullopt;
  return os::stringValue(v);
}

// Moves the parsed record into an optional held by value, so the order owns its parties and
// service info outright. A failed parse gives an absent record and does not fail the order.
template <class R>
std::optional<R> collectRecordOf(const os::Value& dict, const char* key) {
  auto r = QZXJSONModel::modelWithJSON<R>(os::valueForKey(dict, key));
  return r ? std::optional<R>(std::move(*r)) : std::nullopt;
}

// The text is present even when the error is null or has no message: it is then empty, so failure
// completions built with it get a string and not an absent one.
std::string messageOf(const os::ErrorRef& error) { return error ? message(error).value_or("") : std::string(); }

// A request refused here, before it could leave the phone.
os::ErrorRef localRefusal() {
  // Also stands in when the gateway fails with a null error: an ActionCompletion reads a null
  // error as an answer from the server, so passing it on would turn a failure into a reply.
  return os::makeError("QZCCollectOrderService", -1, QZCCollectOrderService::kInvalidParameter);
}
// The same code and text for the Failure blocks of the cancellation calls, built by the error
// helper and not under this service's own domain.
os::ErrorRef invalidParameter() { return qzx_errorWithCode(-1, std::string(QZCCollectOrderService::kInvalidParameter)); }

// A local refusal still reaches its block in a later turn, as every answer does.
void later(std::function<void()> work) { os::RunLoop::main().async(std::move(work)); }

}  // namespace

QZCCollectOrderService::QZCCollectOrderService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZCCollectOrderService::reworkOrder(QZOrder& order) { order.bookingOrder = QZCBookingOrder::fromRecord(order); }

// Checks the whole text before converting, so a partly numeric id is refused and not cut short.
// "-42" skips its sign and passes on two digits; "-" alone, "12a" and "" give nothing. The limit
// of 18 digits keeps the result within int64_t, whose largest value has 19, so the conversion
// cannot overflow.
std::optional<int64_t> QZCCollectOrderService::numericId(const QZOrderText& text) {
  if (!text || text->empty()) return std::nullopt;
  size_t i = (*text)[0] == '-' || (*text)[0] == '+' ? 1 : 0;
  if (i == text->size() || text->size() - i > 18) return std::nullopt;
  for (size_t k = i; k < text->size(); ++k) {
    if ((*text)[k] < '0' || (*text)[k] > '9') return std::nullopt;
  }
  return os::longLongValue(std::string_view(*text));
}

QZOrderRef QZCCollectOrderService::orderFromReply(const os::Value& data) {
  const os::Value& info = os::valueForKey(data, "order_info");
  auto order = QZXJSONModel::modelWithJSON<QZOrder>(info);
  // Leave before the parts are filled in: callers take a null order as a reply without one, and
  // the lines below dereference it.
  if (!order) return nullptr;
  // The parties and the service come from their own dictionaries (none when not a dictionary).
  order->sender = collectRecordOf<QZCustom>(info, "sender");
  order->receiver = collectRecordOf<QZCustom>(info, "receiver");
  order->orderServiceInfo = collectRecordOf<QZOrderServiceInfo>(info, "order_service_info");
  // Kept last, so that the window is made from a record whose other parts are already in place.
  reworkOrder(*order);
  return order;
}

void QZCCollectOrderService::queryOrderDetailInfoByOrderId(const QZOrderText& orderId, DetailCompletion complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  auto keep = weak_from_this().lock();  // the service lives until its order replies are handled
  sessionManager_->GETWithAPI(
      kOrderDetailAPI, params,
      [keep, complete](const os::Value& data) {
        auto order = orderFromReply(data);
        // Read from the top of the reply, beside "order_info" and not inside it, so either of the
        // two results can be present without the other.
        auto waybill = QZXJSONModel::modelWithJSON<QZBLEPrinterWayBillDataModel>(os::valueForKey(data, "waybill_data"));
        if (complete) complete(order, waybill);
      },
      [keep, complete](const os::ErrorRef& error) {
        QZLogError("queryOrderDetailInfoByOrderId failed. code=%@, error=%@", os::Value(error ? error->code() : 0), error);
        // A failure looks the same here as a reply with neither part; a caller that must tell them
        // apart uses readOrderDetail.
        if (complete) complete(nullptr, nullptr);
      });
}

os::net::HttpTaskRef QZCCollectOrderService::readOrderDetail(
    const QZOrderText& orderId, std::function<void(QZOrderRef order, os::ErrorRef error)> complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  // Neither block reads this pointer; capturing it is what postpones the service's destruction
  // until the blocks are released. Going through weak_from_this gives null, where shared_from_this
  // would throw, if no shared_ptr owns the service.
  auto keep = weak_from_this().lock();
  return sessionManager_->GETWithAPI(
      kOrderDetailAPI, params,
      [keep, complete](const os::Value& data) {
        if (complete) complete(orderFromReply(data), nullptr);
      },
      [keep, complete](const os::ErrorRef& error) {
        QZLogError("readOrderDetail failed. code=%@, error=%@", os::Value(error ? error->code() : 0), error);
        if (complete) complete(nullptr, error);
      });
}

void QZCCollectOrderService::takePackageByCode(const QZOrderText& code, const QZOrderText& orderId,
                                               const QZOrderText& senderId, ActionCompletion complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  qzx_setObject(params, courierSession(), std::string("courier_session"));
  qzx_setObject(params, code, std::string("package_code"));
  qzx_setObject(params, senderId, std::string("user_id"));
  auto keep = weak_from_this().lock();  // the service lives until its order replies are handled
  sessionManager_->GETWithAPI(
      kTakePackageAPI, params,
      [keep, complete](const os::Value& data) {
        auto order = orderFromReply(data);
        auto text = collectTextOf(data, "error_msg");
        if (!complete) return;
        // An order wins over the message: with both, the two are delivered together. With only a
        // message "X" the completion gets (null, "X", null), still an answer because the error is
        // null.
        if (order) return complete(order, text, nullptr);
        complete(nullptr, text ? text : std::optional<std::string>(kOperationFailed), nullptr);
      },
      [keep, complete](const os::ErrorRef& error) {
        QZLogError("takePackageByCode failed. code=%@, error=%@", os::Value(error ? error->code() : 0), error);
        if (complete) complete(nullptr, messageOf(error), error ? error : localRefusal());
      });
}

void QZCCollectOrderService::submitMailNo(const QZOrderText& mailNo, const QZOrderText& orderId,
                                          const QZOrderText& senderId, ActionCompletion complete) {
  // Only absent texts are refused; an empty one counts as present and is sent.
  if (!mailNo || !orderId || !senderId) {
    QZLogError("submitMailNumber failed. mailNumber = %@, orderId = %@, senderId = %@", mailNo, orderId, senderId);
    // The completion is captured by value because it runs after this call has returned, when the
    // caller's arguments may be gone.
    if (complete) later([complete] { complete(nullptr, std::string(kInvalidParameter), localRefusal()); });
    return;
  }
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  qzx_setObject(params, courierSession(), std::string("courier_session"));
  qzx_setObject(params, mailNo, std::string("mail_no"));
  qzx_setObject(params, senderId, std::string("user_id"));
  auto keep = weak_from_this().lock();  // the service lives until its order replies are handled
  sessionManager_->GETWithAPI(
      kSubmitMailNoAPI, params,
      [keep, complete](const os::Value& data) {
        // There is no fallback text here, unlike takePackageByCode: a reply with neither part
        // gives a null order, no message and a null error, and the caller must handle that as an
        // answer.
        if (complete) complete(orderFromReply(data), collectTextOf(data, "error_msg"), nullptr);
      },
      [keep, complete](const os::ErrorRef& error) {
        QZLogError("submitMailNo failed. code=%@, error=%@", os::Value(error ? error->code() : 0), error);
        if (complete) complete(nullptr, messageOf(error), error ? error : localRefusal());
      });
}

void QZCCollectOrderService::submitMailNumber(const QZOrderText& mailNo, const QZOrderText& cpCode,
                                              const QZOrderText& orderId, const QZOrderText& senderId,
                                              ActionCompletion complete) {
  // The company code is required as well; a number without one goes through submitMailNo, which
  // has its own API.
  if (!mailNo || !cpCode || !orderId || !senderId) {
    QZLogError("submitMailNumber failed. mailNumber = %@, CPCode = %@, orderId = %@, senderId = %@", mailNo, cpCode,
               orderId, senderId);
    if (complete) later([complete] { complete(nullptr, std::string(kInvalidParameter), localRefusal()); });
    return;
  }
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  qzx_setObject(params, courierSession(), std::string("courier_session"));
  qzx_setObject(params, mailNo, std::string("mail_no"));
  qzx_setObject(params, cpCode, std::string("cp_code"));
  qzx_setObject(params, senderId, std::string("user_id"));
  auto keep = weak_from_this().lock();  // the service lives until its order replies are handled
  sessionManager_->GETWithAPI(
      kSubmitMailNoWithCPCodeAPI, params,
      [keep, complete](const os::Value& data) {
        if (complete) complete(orderFromReply(data), collectTextOf(data, "error_msg"), nullptr);
      },
      [keep, complete](const os::ErrorRef& error) {
        QZLogError("submitMailNumber failed. code=%@, error=%@", os::Value(error ? error->code() : 0), error);
        if (complete) complete(nullptr, messageOf(error), error ? error : localRefusal());
      });
}

void QZCCollectOrderService::queryCPListComplete(CPListCompletion complete) {
  // This copy is captured by the success block, so the reply is compared with the list held when
  // the request was made, and the same object is handed back if nothing newer came. Without a copy
  // the request states version "0".
  auto kept = QZXCPListInfo::stored();
  os::Value params = {{"version", kept ? std::to_string(kept->version) : std::string("0")}};
  sessionManager_->GETWithAPI(
      kCPListAPI, params,
      [kept, complete](const os::Value& data) {
        auto fresh = std::make_shared<QZXCPListInfo>();
        const os::Value& list = os::valueForKey(os::valueForKey(data, "cp_list"), "logistics_company_dto");
        if (list.is_array()) {
          fresh->cpList.reserve(list.size());
          for (const auto& element : list) {
            // Skips a malformed entry alone, so the remaining companies are still listed.
            if (!element.is_object()) continue;
            if (auto info = QZXJSONModel::modelWithJSON<QZXCPInfo>(element)) fresh->cpList.push_back(*info);
          }
        }
        fresh->version = static_cast<int32_t>(os::intValue(os::valueForKey(data, "version")));
        // Strictly newer only. With version 5 kept, a reply of 6 is stored and reported, while 5
        // or 4 leaves the kept list in place, whatever companies the reply held. With nothing
        // kept, a reply of version 0 reports a null list with code 0, so success does not
        // guarantee a list.
        if ((kept ? kept->version : 0) < fresh->version) {
          auto& defaults = os::UserDefaults::standardUserDefaults();
          // Written before the completion runs, so code called from it already finds the new list
          // under this key.
          defaults.setObject(os::Value(fresh->modelToJSONString()), QZXCPListInfo::kUserDefaultsKey);
          defaults.synchronize();
          if (complete) complete(fresh, 0, std::nullopt);
          return;
        }
        if (complete) complete(kept, 0, std::nullopt);
      },
      [complete](const os::ErrorRef& error) {
        QZLogError("queryCPListComplete failed. error=%@", error);
        // The kept list is not offered on failure: the list is null, and the code is the error's
        // own or -1 when there is none.
        if (complete) complete(nullptr, error ? error->code() : -1, messageOf(error));
      });
}

void QZCCollectOrderService::callFreePhone(const QZOrderText& orderId, FreeCallCompletion complete) {
  os::Value params = os::Value::object();
  qzx_setObject(params, orderId, std::string("order_id"));
  // The blocks capture only the completion, so a pending call does not extend the service's life.
  // The reply is passed on whole and unparsed.
  sessionManager_->GETWithAPI(
      kFreeCallAPI, params, [complete](const os::Value& data) {
        if (complete) complete(true, data, std::nullopt);
      },
      [complete](const os::ErrorRef& error) {
        QZLogError("callFreePhone failed. error=%@", error);
        if (complete) complete(false, os::Value(), messageOf(error));
      });
}

void QZCCollectOrderService::validateOrderCanBeCancelled(const QZOrderText& orderId, ReasonsSuccess success,
                                                         Failure failure) {
  // Parsed before anything is sent, so the request carries a number and the refusal can be decided
  // without the gateway.
  auto id = numericId(orderId);
  if (!id) {
    if (failure) later([failure] { failure(invalidParameter()); });
    return;
  }
  sessionManager_->GETWithAPI(
      kValidateCancelAPI, os::Value{{"order_id", *id}},
      [success](const os::Value& data) {
        std::vector<QZCOrderCancelReasonModel> reasons;
        const os::Value& texts = os::valueForKey(os::valueForKey(data, "reasons"), "string");
        // A reply without an array here still succeeds, with an empty list of reasons; callers
        // must expect that.
        if (texts.is_array()) {
          for (const auto& t : texts) reasons.push_back(QZCOrderCancelReasonModel{os::stringValue(t)});
        }
        if (success) success(std::move(reasons));
      },
      [failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
}

void QZCCollectOrderService::cancelOrderWithOrderId(const QZOrderText& orderId, const QZOrderText& senderId,
                                                    const QZOrderText& cancelReason, VoidSuccess success,
                                                    Failure failure) {
  auto id = numericId(orderId);
  auto sender = numericId(senderId);
  // Both ids must parse: one bad id stops the request, and the error does not say which it was.
  if (!id || !sender) {
    if (failure) later([failure] { failure(invalidParameter()); });
    return;
  }
  os::Value params = {{"order_id", *id}, {"sender_id", *sender}};
  // Added apart from the ids because the reason is an optional text and is not checked.
  qzx_setObject(params, cancelReason, std::string("cancel_reason"));
  sessionManager_->GETWithAPI(
      kValidateAndCancelAPI, params,
      [success](const os::Value&) {
        if (success) success();
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("cancel order failed. error=%@", error);
        if (failure) failure(error);
      });
}

// Differs from the other overload in its API and in sending the courier's id, which arrives as a
// number and is not checked. Here the sender's id comes after the reason, and both have the same
// type, so swapping them compiles; a reason such as "late" in the sender's place then fails
// numericId and nothing is sent.
void QZCCollectOrderService::cancelOrderWithOrderId(const QZOrderText& orderId, int64_t courierId,
                                                    const QZOrderText& cancelReason, const QZOrderText& senderId,
                                                    ObjectSuccess success, Failure failure) {
  auto id = numericId(orderId);
  auto sender = numericId(senderId);
  if (!id || !sender) {
    if (failure) later([failure] { failure(invalidParameter()); });
    return;
  }
  os::Value params = {{"order_id", *id}, {"courier_id", courierId}, {"sender_id", *sender}};
  qzx_setObject(params, cancelReason, std::string("cancel_reason"));
  sessionManager_->GETWithAPI(
      kCancelAPI, params,
      [success](const os::Value&) {
        // The reply's content is dropped: success gets an empty value, which tells only that the
        // call succeeded.
        if (success) success(os::Value());
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("cancel order failed. error=%@", error);
        if (failure) failure(error);
      });
}
