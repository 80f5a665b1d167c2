/*
 * Drives the grab service against a scripted gateway and checks both ends of each exchange. A test
 * first sets the answer for an API name, then starts a call and lets waitFor run until a callback
 * has left its mark in a local variable. Only then does it compare what the callback got with the
 * parameters the gateway recorded. Answers stay in force until another one is set for the same
 * API, so the order of scripting and calling matters within a test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "tests/src/QZCTakingOrder/GrabFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using grabtest::GrabTest;
using os::Value;

// The parameters the caller chose, without the common ones and the sign.
Value own(Value params) {
  // The common parameters are read anew here and removed by key, whatever their value. A caller's
  // parameter that shares a name with a common one would vanish from the comparison too.
  const Value common = QZCTrellisContext::currentContext()->basicParameters();
  for (auto it = common.begin(); it != common.end(); ++it) params.erase(it.key());
  params.erase("method");
  params.erase("sign");
  return params;
}

// Builds an interface entry whose address is the four raw bytes that inet_pton writes in network
// order, not the text. The text must be a valid dotted IPv4 literal.
QZXInterfaceAddress v4(const char* name, const char* text) {
  QZXInterfaceAddress a;
  a.interfaceName = name;
  a.family = os::AddressFamily::IPv4;
  unsigned char bytes[4];
  inet_pton(AF_INET, text, bytes);
  a.address.assign(reinterpret_cast<char*>(bytes), 4);
  return a;
}

class GrabServiceTest : public GrabTest {
 protected:
  // gtest builds a new fixture object for each test, so no test sees a service that another one
  // has used.
  std::shared_ptr<QZCGrabOrderService> service_ = std::make_shared<QZCGrabOrderService>();
};

// Runs the same query before and after a position is known. The single scripted answer serves both
// calls, so the requests differ only through the call to locate.
TEST_F(GrabServiceTest, TaskListSendsCourierAndPositionAndReadsTheGroups) {
  // The extra innermost braces make the records a list of one object, which is why the check below
  // reads element [0].
  gateway_.succeed(kQZCGrabTaskListAPI,
                   {{"task_group_list", {{"task_group_dispatch_record_dto", {{{"task_group_id", "TG1"}}}}}}});
  std::shared_ptr<QZCGrabOrderResultTrellisModel> result;
  bool done = false;
  service_->queryAvailableOrdersWithSuccess(
      [&](auto r) {
        result = r;
        done = true;
      },
      nullptr);
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result->taskGroupList->taskGroupDispatchRecordDto)[0].taskGroupId, "TG1");
  // No position known yet: exactly the courier and the location type.
  EXPECT_EQ(own(*gateway_.last(kQZCGrabTaskListAPI)), (Value{{"receiver_id", "10001"}, {"location_type", "GPS"}}));
  EXPECT_EQ(gateway_.lastHttpMethod(kQZCGrabTaskListAPI), "GET");

  locate(os::location::Coordinate{31.5, 121.25});
  // Lowered before the second query. Left at true, it would end the wait at once and the check
  // could read the first request again.
  done = false;
  service_->queryAvailableOrdersWithSuccess([&](auto) { done = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return done; }));
  // Coordinates travel as text with six decimals, so 31.5 is sent as 31.500000.
  EXPECT_EQ(own(*gateway_.last(kQZCGrabTaskListAPI)), (Value{{"receiver_id", "10001"},
                                                             {"location_type", "GPS"},
                                                             {"latitude", "31.500000"},
                                                             {"longitude", "121.250000"}}));
}

TEST_F(GrabServiceTest, TaskListWithoutDataAndFailuresPassTheirObjects) {
  gateway_.succeed(kQZCGrabTaskListAPI);
  bool done = false;
  // Starts as a real object, so the null check below can pass only if the callback ran and handed
  // over null.
  std::shared_ptr<QZCGrabOrderResultTrellisModel> result = std::make_shared<QZCGrabOrderResultTrellisModel>();
  service_->queryAvailableOrdersWithSuccess(
      [&](auto r) {
        result = r;
        done = true;
      },
      nullptr);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(result, nullptr);

  // Replaces the success scripted above for the same API. The business message must come out as
  // the message of the error object.
  gateway_.failBusiness(kQZCGrabTaskListAPI, "5001", "附近暂无订单");
  os::ErrorRef error;
  // The success callback is null here and the failure callback is null above: a caller may give
  // just the one it cares about.
  service_->queryAvailableOrdersWithSuccess(nullptr, [&](const os::ErrorRef& e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error != nullptr; }));
  EXPECT_EQ(message(error), "附近暂无订单");
}

TEST_F(GrabServiceTest, GrabSendsGroupSizeCompanyAndDeviceText) {
  gateway_.succeed(kQZCGrabApplyTaskAPI, {{"ok", true}});
  // The first record is null and the second holds the names. The expected text shows that a record
  // without data is passed over instead of ending the search.
  QZXDevice::setNetworkInfoProvider([] { return std::vector<Value>{Value(), {{"SSID", "Cafe"}, {"BSSID", "aa:bb"}}}; });
  QZXDevice::setInterfaceAddressProvider([] {
    return std::optional<std::vector<QZXInterfaceAddress>>(
        {v4("en0", "192.168.1.8"), v4("pdp_ip0", "10.0.0.1"), v4("pdp_ip0", "10.0.0.2")});
  });
  Value data;
  service_->grabOrderWithGroupId("TG1", "3", "SBX", [&](const Value& d) { data = d; }, nullptr);
  // A null value doubles as the "not answered yet" mark, which works only because the scripted
  // reply carries data.
  ASSERT_TRUE(waitFor([&] { return !data.is_null(); }));
  EXPECT_EQ(data, (Value{{"ok", true}}));
  Value sent = own(*gateway_.last(kQZCGrabApplyTaskAPI));
  // device_info is compared character by character: four keys in a fixed order, a space after each
  // comma and none after the colons. A change of spacing or order in the service breaks this check
  // even if the JSON means the same.
  EXPECT_EQ(sent, (Value{{"courier_id", "10001"},
                         {"task_group", "TG1"},
                         {"group_task_size", "3"},
                         {"cp_code", "SBX"},
                         {"device_info",
                          R"({"BSSID":"aa:bb", "SSID":"Cafe", "wifiIP":"192.168.1.8", "cellularIP":"10.0.0.2"})"}}));
  // The text is JSON that jq reads back into the same four entries.
  testsupport::writeFile(testsupport::home() / "device_info.json", sent["device_info"].get<std::string>());
  int status = 0;
  // jq -c prints compact JSON in the order of the input and ends it with a newline, hence the
  // missing spaces and the final \n. The test needs jq on the machine that runs it.
  EXPECT_EQ(testsupport::run("jq -c . " + (testsupport::home() / "device_info.json").string(), &status),
            "{\"BSSID\":\"aa:bb\",\"SSID\":\"Cafe\",\"wifiIP\":\"192.168.1.8\",\"cellularIP\":\"10.0.0.2\"}\n");
  EXPECT_EQ(status, 0);
}

TEST_F(GrabServiceTest, DeviceTextKeepsItsStructureWithOddNetworkNames) {
  QZXDevice::setInterfaceAddressProvider([] { return std::optional<std::vector<QZXInterfaceAddress>>(); });
  // Cellular only: Wi-Fi entries empty. No network facts at all: every value empty.
  QZXDevice::setInterfaceAddressProvider(
      [] { return std::optional<std::vector<QZXInterfaceAddress>>({v4("pdp_ip0", "10.1.2.3")}); });
  // Asked of the class itself, with no service object or gateway involved: the text follows the
  // providers set at the moment of the call.
  EXPECT_EQ(QZCGrabOrderService::deviceInfoText(),
            R"({"BSSID":"", "SSID":"", "wifiIP":"", "cellularIP":"10.1.2.3"})");
  // An absent list, unlike one without a matching interface, stands for a lookup that gave
  // nothing. All four keys must still be there with empty values.
  QZXDevice::setInterfaceAddressProvider([] { return std::optional<std::vector<QZXInterfaceAddress>>(); });
  EXPECT_EQ(QZCGrabOrderService::deviceInfoText(), R"({"BSSID":"", "SSID":"", "wifiIP":"", "cellularIP":""})");
  QZXDevice::setNetworkInfoProvider([] { return std::vector<Value>{{{"SSID", "a\",\"x\":\"\\"}, {"BSSID", "咖啡"}}}; });
  std::string text = QZCGrabOrderService::deviceInfoText();
  Value parsed = os::parseJSON(text);
  ASSERT_TRUE(parsed.is_object()) << text;
  // A fifth entry would mean that part of the network name had been read as structure.
  EXPECT_EQ(parsed.size(), 4u);
  EXPECT_EQ(parsed["SSID"], "a\",\"x\":\"\\");
  EXPECT_EQ(parsed["BSSID"], "咖啡");
  EXPECT_EQ(text.find("\\u"), std::string::npos) << text;  // non-ASCII names stay as they are
}

// Starts a succeeding and a failing call side by side. Both report through one callback of three
// arguments, so success leaves the message absent and failure leaves the data null.
TEST_F(GrabServiceTest, DutyCallsPassDataOrTheMessage) {
  gateway_.succeed(kQZCOnlineQueryAPI, {{"online", true}, {"auto_online", false}});
  gateway_.failBusiness(kQZCOnlineUpdateAPI, "3002", "账户已冻结");
  struct Got {
    bool done = false, ok = false;
    Value data;
    std::optional<std::string> message;
  } query, update;
  // The returned callback refers to the Got it was made for, not to a copy. That object must
  // outlive the reply, as query and update do by living until the end of the test.
  auto into = [](Got& g) {
    return [&g](bool ok, const Value& data, const std::optional<std::string>& m) {
      // Assigns all four fields together, so done is never seen without its results.
      g = {true, ok, data, m};
    };
  };
  service_->queryOnlineStatusCompletion(into(query));
  service_->onlineUpdateWithStatus("1", into(update));
  // Waits for both and assumes nothing about which reply comes first.
  ASSERT_TRUE(waitFor([&] { return query.done && update.done; }));
  EXPECT_TRUE(query.ok);
  EXPECT_EQ(query.data, (Value{{"online", true}, {"auto_online", false}}));
  EXPECT_EQ(query.message, std::nullopt);
  EXPECT_FALSE(update.ok);
  EXPECT_TRUE(update.data.is_null());
  EXPECT_EQ(update.message, "账户已冻结");
  EXPECT_EQ(own(*gateway_.last(kQZCOnlineQueryAPI)), (Value{{"courier_id", "10001"}}));
  EXPECT_EQ(own(*gateway_.last(kQZCOnlineUpdateAPI)), (Value{{"courier_id", "10001"}, {"online_state", "1"}}));
}

TEST_F(GrabServiceTest, IncentiveTipCachedOnlyWhenTheReplySaysSuccess) {
  // Looks the tip up again at each use, so the later checks see the cache as it is then.
  auto cached = [] { return QZCCache::sharedCache().objectForKey<QZRewardTip>(std::string(kQZCRewardTipCacheKey)); };
  // A reply can pass the gateway and still report failure inside its data. The inner "success" is
  // the text "true", not a boolean.
  gateway_.succeed(kQZCRewardTipAPI, {{"success", "true"}, {"reward_tip", "每单加1元"}, {"reward_tip_link", "https://a/b"}});
  std::shared_ptr<QZRewardTip> got;
  bool failed = false;
  service_->queryIncentivePolicy([&](auto tip) { got = tip; }, [&](auto) { failed = true; });
  ASSERT_TRUE(waitFor([&] { return got != nullptr; }));
  EXPECT_FALSE(failed);
  ASSERT_TRUE(cached());
  EXPECT_EQ(cached()->rewardTip, "每单加1元");
  EXPECT_EQ(own(*gateway_.last(kQZCRewardTipAPI)), (Value{{"location_type", "GPS"}}));

  // Each answer is a function run just before its query. They all script the same API, so setting
  // them up together would leave only the last in force.
  struct Case {
    std::function<void()> answer;
    std::optional<std::string> message;
  } cases[] = {
      {[&] { gateway_.succeed(kQZCRewardTipAPI, {{"success", "false"}, {"error_msg", "暂无奖励"}}); }, "暂无奖励"},
      {[&] { gateway_.succeed(kQZCRewardTipAPI, {{"reward_tip", "no success key"}}); }, std::nullopt},
      {[&] { gateway_.succeed(kQZCRewardTipAPI); }, std::nullopt},
      {[&] { gateway_.failBusiness(kQZCRewardTipAPI, "9", "服务繁忙"); }, "服务繁忙"},
  };
  for (auto& c : cases) {
    c.answer();
    bool done = false, succeeded = false;
    // Starts with a text because absent is itself an expected outcome: a reply without the success
    // key, or without data, must fail with no message even if it holds a tip.
    std::optional<std::string> message = "unset";
    service_->queryIncentivePolicy([&](auto) { succeeded = done = true; },
                                   [&](const std::optional<std::string>& m) {
                                     message = m;
                                     done = true;
                                   });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(cached()->rewardTip, "每单加1元");  // the cache keeps the last good tip
  }
}

TEST_F(GrabServiceTest, AnnouncementAndItsConfirmation) {
  gateway_.succeed(kQZCAnnounceAPI, {{"title", "通知"}, {"message", "春节安排"}, {"announcement_id", 42}});
  gateway_.succeed(kQZCAnnounceConfirmAPI);
  Value announced;
  service_->queryPardoAnnounce([&](const Value& d) { announced = d; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return !announced.is_null(); }));
  EXPECT_EQ(announced["announcement_id"], 42);
  // The request adds nothing of its own to the common parameters.
  EXPECT_EQ(own(*gateway_.last(kQZCAnnounceAPI)), Value::object());
  bool confirmed = false;
  service_->confirmPardoAnnounce(42, [&](const Value&) { confirmed = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return confirmed; }));
  // The number 42 goes out as the text "42".
  EXPECT_EQ(own(*gateway_.last(kQZCAnnounceConfirmAPI)), (Value{{"announcement_id", "42"}}));

  gateway_.failGateway(kQZCAnnounceConfirmAPI, 27, "Invalid session");
  std::optional<std::string> message;
  // An absent message is turned into "(none)", so the optional gets a value and the wait ends
  // whenever the callback runs.
  service_->confirmPardoAnnounce(43, nullptr, [&](auto m) { message = m.value_or("(none)"); });
  ASSERT_TRUE(waitFor([&] { return message.has_value(); }));
  EXPECT_FALSE(message->empty());
}

TEST_F(GrabServiceTest, NoProfileLeavesTheCourierOutAndSendsAllTheSame) {
  // Must come before the call: with the session facts cleared there is no courier to name, and the
  // key is left out instead of being sent empty.
  QZCSessionFacts::sharedInstance().reset();
  gateway_.succeed(kQZCGrabApplyTaskAPI);
  bool done = false;
  service_->grabOrderWithGroupId(std::nullopt, "1", std::nullopt, [&](const Value&) { done = true; }, nullptr);
  // This reply has no data, so the wait relies on a flag and not on the value received.
  ASSERT_TRUE(waitFor([&] { return done; }));
  Value sent = own(*gateway_.last(kQZCGrabApplyTaskAPI));
  EXPECT_FALSE(sent.contains("courier_id"));
  EXPECT_FALSE(sent.contains("task_group"));
  EXPECT_FALSE(sent.contains("cp_code"));
  EXPECT_EQ(sent["group_task_size"], "1");
}

}  // namespace

namespace {

TEST_F(GrabServiceTest, OlderSingleOrderCalls) {
  gateway_.succeed(kQZCAvailableOrderListAPI,
                   {{"list_result", {{"list", {{"order_info", {{{"order_id", "A1"}}, {{"order_id", "a2"}}}}}}}}});
  // Absent means not answered yet, empty means answered with no orders. The check of the empty
  // list below needs the difference.
  std::optional<QZCGrabOrderService::Orders> orders;
  service_->getAvaliableOrders([&](const auto& list, const auto&) { orders = list; });
  ASSERT_TRUE(waitFor([&] { return orders.has_value(); }));
  ASSERT_EQ(orders->size(), 2u);
  EXPECT_EQ((*orders)[1]->orderId, "a2");
  EXPECT_EQ(own(*gateway_.last(kQZCAvailableOrderListAPI)), Value::object());

  gateway_.succeed(kQZCAvailableOrderListAPI, {{"list_result", Value::object()}});
  // Without the reset the orders of the first reply would end the next wait at once.
  orders.reset();
  service_->getAvaliableOrders([&](const auto& list, const auto&) { orders = list; });
  ASSERT_TRUE(waitFor([&] { return orders.has_value(); }));
  EXPECT_TRUE(orders->empty());

  // A returned order is announced to the order pages (the one channel of a changed thing: the keeper's
  // notification, state "changed") before the caller gets it.
  std::shared_ptr<QZOrder> announced;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [&](const os::Notification& n) {
        // Other states come over the same notification and are passed over here.
        if (n.userInfo.value("state", std::string()) != QZCActionKeeper::kChangedState) return;
        EXPECT_EQ(n.userInfo.value("kind", std::string()), kQZCGrabActionKind);
        EXPECT_EQ(n.userInfo.value("subject", std::string()), "A1");
        // any_cast throws unless the object holds exactly this pointer type, so the sender has to
        // post a std::shared_ptr<QZOrder>.
        announced = std::any_cast<std::shared_ptr<QZOrder>>(n.object);
      });
  gateway_.succeed(kQZCApplyOrderAPI, {{"order_info", {{"order_id", "A1"}, {"status", 20}}}});
  std::shared_ptr<QZOrder> applied;
  // Recorded inside the callback, since after the wait the order of the two events could no longer
  // be told.
  bool announcedFirst = false;
  service_->applyOrder("A1", "3000001", [&](auto order) {
    applied = order;
    announcedFirst = announced != nullptr;
  }, nullptr);
  ASSERT_TRUE(waitFor([&] { return applied != nullptr; }));
  // The observer refers to locals of this test and must not stay registered after they are gone.
  os::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_TRUE(announcedFirst);
  EXPECT_EQ(applied->orderId, "A1");
  Value sent = *gateway_.last(kQZCApplyOrderAPI);
  EXPECT_EQ(sent["order_id"], "A1");
  EXPECT_EQ(sent["courier_session"], "10001");
  EXPECT_EQ(sent["user_id"], "3000001");

  gateway_.failBusiness(kQZCApplyOrderAPI, "2001", "已被抢");
  std::optional<std::string> message;
  // The later check against -1 shows that the failure callback supplied a code of its own.
  long long code = -1;
  service_->applyOrder("A1", "3000001", nullptr, [&](long long c, auto m) {
    code = c;
    message = m;
  });
  ASSERT_TRUE(waitFor([&] { return message.has_value(); }));
  EXPECT_EQ(message, "已被抢");
  EXPECT_NE(code, -1);
}

}  // namespace
