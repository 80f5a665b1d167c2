/*
 * Checks order records against the service's replies: which keys fill which fields, how time texts
 * become dates, when one copy takes over another's values, and how a pick-up window is derived
 * from an order and worded. Replies pass through the JSON model reader into QZOrder, and
 * QZCBookingOrder takes its values from that record. The tests share a manual clock and a fixed
 * phone zone, because words such as today and tomorrow depend on the current day.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "base/QZXJSONModel.h"
#include "os/foundation/DateFormatter.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"

using os::Value;

namespace {

class OrderRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock(os::Date(takingordertest::kNow));
    os::setDeviceTimeZone("Asia/Shanghai");
  }
  void TearDown() override { os::setDeviceTimeZone(""); }
};

}  // namespace

TEST_F(OrderRecords, ReadsSnakeCaseKeysAndTheSixOverridesOnly) {
  // The reply holds decoys: desc stands beside description, and first_weight 9 beside start_weight
  // 1, so the values show which key a field is read from. Some values come as text, "10.5" for a
  // number and "true" for a flag, and must still be converted.
  Value reply = {{"order_id", "9000001"},
                 {"order_type", 11},
                 {"order_status", 20},
                 {"package_mail_no", "SF123"},
                 {"description", "易碎"},
                 {"desc", "ignored"},
                 {"view_start_weight", true},
                 {"start_weight", 1},
                 {"start_price", 12},
                 {"continued_heavy", 0.5},
                 {"continued_heavy_price", 2},
                 {"first_weight", 9},
                 {"first_weight_price", 99},
                 {"added_weight_price", 99},
                 {"real_price", "10.5"},
                 {"added_price", 2.25},
                 {"pay_state", 1},
                 {"has_finished", "true"},
                 {"punish_list", {{{"action_score", "2"}, {"action_type_info", "超时"}}}},
                 {"order_service_info", {{"service_id", "S1"}, {"service_show_title", "保价"}, {"service_price", "3"}}},
                 {"sender", {{"name", "王女士"}, {"phone", "13900000000"}, {"area_id", "330106"},
                             {"korvcom_tiny_phone_no", "17000000000"}, {"tiny_phone_no_valid", true}}}};
  auto order = QZXJSONModel::modelWithJSON<QZOrder>(reply);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->orderId, "9000001");
  EXPECT_EQ(order->orderType, 11);
  EXPECT_EQ(order->orderStatus, QZOrderStatusWaitingForPickUp);
  EXPECT_EQ(order->packageMailNo, "SF123");
  EXPECT_EQ(order->desc, "易碎");
  EXPECT_TRUE(order->firstWeightVisible);
  // The four weight fields take start_weight, start_price, continued_heavy and
  // continued_heavy_price; had the keys resembling the field names been used, 9 and 99 would turn
  // up here.
  EXPECT_DOUBLE_EQ(order->firstWeight, 1);
  EXPECT_DOUBLE_EQ(order->firstWeightPrice, 12);
  EXPECT_DOUBLE_EQ(order->addedWeight, 0.5);
  EXPECT_DOUBLE_EQ(order->addedWeightPrice, 2);
  EXPECT_DOUBLE_EQ(order->realPrice + order->addedPrice, 12.75);
  EXPECT_EQ(order->payState, 1);
  EXPECT_TRUE(order->hasFinished);
  ASSERT_TRUE(order->punishList);
  ASSERT_EQ(order->punishList->size(), 1u);
  EXPECT_EQ((*order->punishList)[0].actionScore, "2");
  EXPECT_EQ((*order->punishList)[0].actionTypeInfo, "超时");
  ASSERT_TRUE(order->orderServiceInfo);
  EXPECT_EQ(order->orderServiceInfo->serviceId, "S1");
  EXPECT_EQ(order->orderServiceInfo->service_show_title, "保价");
  ASSERT_TRUE(order->sender);
  EXPECT_EQ(order->sender->area_id, "330106");
  EXPECT_EQ(order->sender->korvcomTinyPhoneNo, "17000000000");
  EXPECT_TRUE(order->sender->tinyPhoneNoValid);
  // The reply has no receiver, and a missing party stays unset rather than becoming a blank
  // record.
  EXPECT_FALSE(order->receiver);
  EXPECT_FALSE(order->bookingOrder);  // never read from a reply

  // Written back under the same keys.
  Value json = os::model::toJSON(*order);
  EXPECT_EQ(json["description"], "易碎");
  EXPECT_EQ(json["start_price"], 12.0);
  EXPECT_EQ(json["view_start_weight"], true);
  // Writing uses the overriding keys too; a decoy key written beside them would leave two values
  // for one field.
  EXPECT_FALSE(json.contains("desc"));
  EXPECT_FALSE(json.contains("first_weight"));
  EXPECT_EQ(json["sender"]["area_id"], "330106");
}

TEST_F(OrderRecords, PartyAreaNamesReadEmptyNeverAbsent) {
  // A party that gives just its name still yields a text for each area name, so callers can
  // compare or join them without testing for presence.
  auto party = QZXJSONModel::modelWithJSON<QZCustom>(Value{{"name", "李四"}});
  ASSERT_TRUE(party);
  EXPECT_EQ(party->provName, "");
  EXPECT_EQ(party->cityName, "");
  EXPECT_EQ(party->areaName, "");
  auto named = QZXJSONModel::modelWithJSON<QZCustom>(Value{{"prov_name", "浙江省"}, {"city_name", "杭州市"}, {"area_name", "西湖区"}});
  EXPECT_EQ(named->provName, "浙江省");
  EXPECT_EQ(named->cityName, "杭州市");
  EXPECT_EQ(named->areaName, "西湖区");
}

TEST_F(OrderRecords, OrderTimesReadAsTheServiceWritesThemAndRetriedUntilTheyRead) {
  // A parsed date is stored on first success, while a failed parse stores nothing. Code that
  // changes the time text after a successful read therefore still gets the old date.
  QZOrder order;
  order.applyOrderTime = "2017-03-01 09:05:00";
  auto date = order.applyOrderTimeDate();
  ASSERT_TRUE(date);
  EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), 1488330300.0);  // 01:05 UTC
  order.applyOrderTime = "2017-03-02 10:00:00";                  // a kept date is not refreshed
  EXPECT_DOUBLE_EQ(order.applyOrderTimeDate()->timeIntervalSince1970(), 1488330300.0);

  QZOrder other;
  // Slashes and a missing clock time don't fit the expected form, so no date results; since the
  // failure isn't stored, correcting the text is enough.
  other.takePackageTime = "2017/03/01";
  EXPECT_FALSE(other.takePackageTimeDate());
  other.takePackageTime = "2017-03-01 09:05:00";  // the next read tries again
  EXPECT_TRUE(other.takePackageTimeDate());
  EXPECT_FALSE(QZOrder().applyOrderTimeDate());
  // A date set directly replaces the stored one, although the text still says 09:05.
  other.setTakePackageTimeDate(os::Date(5));
  EXPECT_DOUBLE_EQ(other.takePackageTimeDate()->timeIntervalSince1970(), 5);
}

// The service writes an order's times in its own zone: a phone set to another reads the same instants.
TEST_F(OrderRecords, OrderTimesReadInTheServiceZoneWhateverThePhonesZone) {
  for (const char* zone : {"Asia/Urumqi", "UTC", "America/New_York", "Asia/Tokyo"}) {
    ASSERT_TRUE(os::setDeviceTimeZone(zone)) << zone;
    // A new order for each zone is needed, since a date kept from the previous zone would be
    // returned without parsing. Read in the phone's zone, 09:05 in Tokyo would be 00:05 UTC, an
    // hour too early.
    QZOrder order;
    order.applyOrderTime = "2017-03-01 09:05:00";
    order.takePackageTime = "2017-03-01 00:30:00";  // the service's day, the day before in UTC
    ASSERT_TRUE(order.applyOrderTimeDate()) << zone;
    EXPECT_DOUBLE_EQ(order.applyOrderTimeDate()->timeIntervalSince1970(), 1488330300.0) << zone;  // 01:05 UTC
    ASSERT_TRUE(order.takePackageTimeDate()) << zone;
    EXPECT_DOUBLE_EQ(order.takePackageTimeDate()->timeIntervalSince1970(), 1488299400.0) << zone;  // 16:30 UTC
  }
}

TEST_F(OrderRecords, MergeTakesTheOtherCopyOnlyForTheSameOrder) {
  // Ids match without regard to case, so ab12 and AB12 are one order, and two missing ids match as
  // well. A missing id against ab12 doesn't.
  struct Case {
    std::optional<std::string> mine, theirs;
    bool merges;
  } cases[] = {{"ab12", "AB12", true}, {"ab12", std::nullopt, false}, {std::nullopt, std::nullopt, true},
               {"", std::nullopt, true}, {"ab12", "ab13", false}};
  for (const auto& c : cases) {
    QZOrder mine;
    mine.orderId = c.mine;
    mine.packageCpName = "顺丰";
    mine.orderStatus = 20;
    QZOrder theirs;
    theirs.orderId = c.theirs;
    theirs.orderStatus = 30;
    theirs.packageMailNo = "SF1";
    // The return value tells whether the merge took place; on a refusal the receiver must be
    // unchanged, so status 20 stays and no waybill number arrives.
    EXPECT_EQ(mine.mergeOrderNewSatus(theirs), c.merges) << mine.orderId.value_or("-");
    if (c.merges) {
      EXPECT_EQ(mine.orderStatus, 30);            // numbers always taken
      EXPECT_EQ(mine.packageMailNo, "SF1");       // present texts taken
      EXPECT_EQ(mine.packageCpName, "顺丰");      // absent ones keep the receiver's value
    } else {
      EXPECT_EQ(mine.orderStatus, 20);
      EXPECT_FALSE(mine.packageMailNo);
    }
  }
}

TEST_F(OrderRecords, CopyAndEqualityGoByAllFields) {
  auto a = QZXJSONModel::modelWithJSON<QZOrder>(Value{{"order_id", "1"}, {"reward", 2.5}, {"sender", {{"name", "甲"}}}});
  auto b = std::static_pointer_cast<QZOrder>(a->copy());
  EXPECT_TRUE(a->isEqual(*b));
  // The copy must own its sender. Were the party shared, this change would reach both orders and
  // they would still compare equal.
  b->sender->name = "乙";
  EXPECT_FALSE(a->isEqual(*b));
  auto restored = os::model::unarchive(a->encode());
  ASSERT_TRUE(restored);
  EXPECT_TRUE(*restored == *a);
}

// ---------------------------------------------------------------------------------- pick-up window

TEST_F(OrderRecords, WindowFromRecordCopiesTheSevenValues) {
  // Times are in milliseconds: 1801000 - 1000 gives an interval of 1800000, which is 30 minutes,
  // while the end date is in seconds and lies 1801 after 1970.
  QZOrder order;
  order.bookingType = 1;
  order.takingImmediatelyDesc = "预约";
  order.carryoutStartTime = 1000;
  order.carryoutEndTime = 1801000;
  order.timeoutWarningInterval = 600000;
  order.timeTypeDesc = "30分钟";
  order.timeTypeTagDesc = "30分钟闪电上门";
  auto w = QZCBookingOrder::fromRecord(order);
  EXPECT_EQ(w->type, QZCBookingTypeReservation);
  EXPECT_EQ(w->takingImmediatelyDesc, "预约");
  EXPECT_EQ(w->carryOutTimeInterval(), 1800000);
  EXPECT_EQ(w->timeoutWarningInterval, 600000);
  EXPECT_EQ(w->timeTypeDesc, "30分钟");
  EXPECT_EQ(w->timeTypeTagDesc, "30分钟闪电上门");
  EXPECT_DOUBLE_EQ(w->reservationEndDate().timeIntervalSince1970(), 1801.0);
  // An order without window values gives a window of zeros, not a null pointer.
  auto empty = QZCBookingOrder::fromRecord(QZOrder());
  EXPECT_EQ(empty->type, 0);
  EXPECT_EQ(empty->carryoutStartTime, 0);
  EXPECT_EQ(empty->carryoutEndTime, 0);
}

TEST_F(OrderRecords, WindowTextsByTheEndsDay) {
  // Now: 2026-12-13 10:00 in Asia/Shanghai.
  auto at = [](int day, int hour, int minute = 0) {
    os::DateComponents c{2026, 12, day, hour, minute, 0, 0, 0};
    return static_cast<int64_t>(os::Calendar("Asia/Shanghai").date(c)->timeIntervalSince1970() * 1000);
  };
  // The day decides the wording: today gives hours, tomorrow gives 明天 with morning or afternoon,
  // and the other days here give the day of the month, the past 12th included. A window from 9:00
  // to 13:30 counts as morning, one from 13:00 to 14:00 as afternoon.
  struct Case {
    int startDay, startHour, endDay, endHour, endMinute;
    const char *desc, *desc2, *dateDesc;
  } cases[] = {
      {13, 9, 13, 13, 0, "13点前", "9:00-13:00", "今天"},
      {14, 9, 14, 13, 30, "明天上午", "明天上午", "明天"},
      {14, 13, 14, 14, 0, "明天下午", "明天下午", "明天"},
      {16, 9, 16, 12, 0, "16日上午", "16日上午", "12月16日"},
      {12, 13, 12, 18, 0, "12日下午", "12日下午", "12月12日"},
  };
  for (const auto& c : cases) {
    QZCBookingOrder w;
    w.type = 1;
    w.carryoutStartTime = at(c.startDay, c.startHour);
    w.carryoutEndTime = at(c.endDay, c.endHour, c.endMinute);
    EXPECT_EQ(w.reservationTimeDesc(), c.desc);
    EXPECT_EQ(w.reservationTimeDesc2(), c.desc2);
    EXPECT_EQ(w.reservationDateDesc(), c.dateDesc);
  }
}
