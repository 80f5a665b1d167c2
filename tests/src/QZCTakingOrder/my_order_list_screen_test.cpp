#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewModel.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderCell.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderGroupHeaderCell.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderListViewController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Refresh.h"
#include "os/ui/Testing.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/ui/Screens.h"

using os::Value;
using os::ui::IndexPath;
using takingordertest::msFromNow;

namespace {

constexpr const char* kAPI = QZCMyOrderService::kMyGroupOrdersAPI;

Value row(const std::string& id, Value extra = Value::object()) {
  Value t = {{"order_id", id},
             {"status_code", 2},
             {"status_desc", "待取件"},
             {"validate_status_int", 1},
             {"expect_got_date_long", msFromNow(3600)},
             {"grasp_date", "2026-12-13 09:30:00"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) t[it.key()] = it.value();
  return t;
}

// Lists are taken as initializer lists: a braced list of one Value would otherwise be that Value itself
// with one compiler and an array of it with another.
using Values = std::initializer_list<Value>;

Value group(const std::string& addr, const std::string& name, Values tasks) {
  return {{"group_addr", addr}, {"group_sender_name", name}, {"task_list", {{"task_dto", Value(std::vector<Value>(tasks))}}}};
}

Value page(Values pending, Values handled, long long next, bool end) {
  return {{"is_end", end},
          {"next_start_id", next},
          {"un_complete_task_group_list", {{"task_group_dto", Value(std::vector<Value>(pending))}}},
          {"complete_task_list", {{"task_group_dto", Value(std::vector<Value>(handled))}}}};
}

Value handledGroup(const std::string& id, long long status, const std::string& desc) {
  return group("拱墅区湖墅南路" + id + "号", "赵先生",
               {row(id, {{"status_code", status}, {"status_desc", desc}, {"validate_status_int", status == 99 ? 0 : 2}})});
}

class MyOrderListScreen : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    os::ui::driver::reset();
    QZCPushService::sharedInstance().resetForTesting();
    topic_ = std::make_shared<QZCTarnNotificationHandler>();
    QZCPushService::sharedInstance().registerNotificationHandler(topic_, "pardo");
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    screen_.reset();
    os::ui::driver::reset();
    QZCPushService::sharedInstance().resetForTesting();
    GatewayTest::TearDown();
  }

  // Pages by start id ("pageindex"); an unknown start id answers an empty last page.
  void servePages(std::map<std::string, Value> pages, std::map<std::string, double> delays = {}) {
    gateway_.on(kAPI, [pages, delays](const Value& params) {
      std::string start = os::stringValue(os::valueForKey(params, "pageindex"));
      auto it = pages.find(start);
      Value data = it == pages.end() ? page({}, {}, 0, true) : it->second;
      auto reply = testsupport::TestGateway::Reply::json(
          os::jsonText({{testsupport::TestGateway::responseKey(kAPI), {{"is_success", true}, {"data", data}}}}));
      if (auto d = delays.find(start); d != delays.end()) reply.delay = d->second;
      return reply;
    });
  }

  // The screen in a navigation stack in a window, as the home screen's second tab would show it.
  void showScreen() {
    screen_ = std::make_shared<QZCMyOrderListViewController>();
    screen_->setViewFrame({0, 0, 375, 577});
    nav_ = std::make_shared<os::ui::NavigationController>(screen_);
    window_ = os::ui::driver::show(nav_);
    settle();
  }
  // Lets the requests in flight come back and the screen settle.
  void settle() {
    ASSERT_TRUE(waitFor([&] { return screen_ && !screen_->isLoading(); }));
    os::RunLoop::main().advance(0.5);
  }
  std::vector<Value> requests() const { return gateway_.calls(kAPI); }
  std::string pageIndexOf(size_t i) const { return os::stringValue(os::valueForKey(requests().at(i), "pageindex")); }
  os::ui::TableView& table() const { return *screen_->myOrderListTableView(); }
  std::shared_ptr<os::ui::RefreshFooter> footer() const { return os::ui::refreshFooter(table()); }
  std::string headerText(long section) const {
    auto header = screen_->tableViewViewForHeaderInSection(table(), section);
    auto labels = os::ui::driver::findAll<os::ui::Label>(header);
    return labels.empty() ? "" : labels[0]->text();
  }
  void push(long long type) {
    topic_->onReceiveData(os::jsonText({{"messageType", type}, {"task_group_id", "TG1"}}), "TG1");
  }

  std::shared_ptr<QZCTarnNotificationHandler> topic_;
  std::shared_ptr<QZCMyOrderListViewController> screen_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

TEST_F(MyOrderListScreen, HandledOnlyListHasOneSectionPerOrderHeadedHandled) {
  servePages({{"1", page({},
                         {handledGroup("11", 40, "已完成"), handledGroup("12", 99, "已取消"), handledGroup("13", 30, "待回单")},
                         0, true)}});
  showScreen();
  EXPECT_EQ(pageIndexOf(0), "1");
  EXPECT_EQ((*gateway_.last(kAPI))["pagesize"], "10");
  EXPECT_EQ(table().numberOfSections(), 3);
  for (long s = 0; s < 3; ++s) {
    EXPECT_EQ(table().numberOfRowsInSection(s), 1);
    EXPECT_EQ(table().rectForRowAtIndexPath(IndexPath::forRow(0, s)).size.height, 98);
  }
  EXPECT_EQ(headerText(0), "已处理订单");
  EXPECT_EQ(table().rectForHeaderInSection(0).size.height, 40);
  EXPECT_EQ(table().rectForHeaderInSection(1).size.height, 15);
  EXPECT_TRUE(screen_->emptyResultView()->isHidden());
  auto cell = std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(0, 1)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->statusLabel()->textColor(), os::ui::Color::rgb(0xA5A5A5));  // 99 reads grey
  EXPECT_FALSE(cell->invalidStamp()->isHidden());
  EXPECT_EQ(cell->timeView()->showTimeStatus(), QZCShowTimeStatusGraspTime);
  EXPECT_EQ(cell->timeView()->timeLabel()->text(), "12-13 09:30");
  testsupport::saveScreen(*window_, "my_order_list_handled");
}

// A cancelled row's "无效订单" stamp covers nothing: it stands between the texts on the left and the
// status column, whatever the row holds (a kind mark, a reservation corner, long texts, a member row of a
// group), and the texts end before it. Every visible part's frame is apart from the stamp's, and the
// texts' frames from each other's.
TEST_F(MyOrderListScreen, ACancelledRowsStampCoversNeitherItsStatusNorItsTimeNorItsTexts) {
  Value cancelled = {{"status_code", 99}, {"status_desc", "已取消"}, {"validate_status_int", 0}};
  auto with = [&](Value extra) {
    Value all = cancelled;
    for (auto it = extra.begin(); it != extra.end(); ++it) all[it.key()] = it.value();
    return all;
  };
  servePages({{"1", page({group("西湖区文三路1号", "王女士",
                                {row("31", with({{"task_label_id", 1}})),
                                 row("9000000000032", with({{"booking_type", 1}, {"taking_immediately_desc", "预约"}}))})},
                         {group("杭州市西湖区文三路西湖国际科技大厦A座十二楼1201室", "欧阳娜娜娜娜",
                                {row("9000033", with({{"task_label_id", 2}}))}),
                          handledGroup("34", 40, "已完成")},
                         0, true)}});
  showScreen();
  std::vector<std::shared_ptr<QZCMyOrderCell>> stamped;
  for (long section = 0; section < table().numberOfSections(); ++section) {
    for (long r = 0; r < table().numberOfRowsInSection(section); ++r) {
      auto cell = std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(r, section)));
      if (cell && !cell->invalidStamp()->isHidden()) stamped.push_back(cell);
    }
  }
  ASSERT_EQ(stamped.size(), 3u);
  for (const auto& cell : stamped) {
    cell->layoutIfNeeded();
    SCOPED_TRACE(cell->orderIdLabel()->text());
    EXPECT_EQ(cell->statusLabel()->text(), "已取消");
    struct Part {
      const char* name;
      os::ui::ViewRef view;
      bool text;
    };
    std::vector<Part> parts = {{"kind mark", cell->kindMark(), false},       {"address", cell->addressLabel(), true},
                               {"name", cell->nameLabel(), true},            {"order id", cell->orderIdLabel(), true},
                               {"status", cell->statusLabel(), true},        {"time", cell->timeView(), true},
                               {"arrow", cell->arrow(), false},              {"reservation", cell->reservationMark(), false}};
    os::ui::Rect stamp = cell->invalidStamp()->frame();
    EXPECT_GT(stamp.width(), 40);
    auto text = [](const os::ui::Rect& r) {
      return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + ", " +
             std::to_string(r.height()) + ")";
    };
    EXPECT_TRUE(cell->contentView()->bounds().contains(stamp)) << text(stamp);
    for (const auto& part : parts) {
      if (part.view->isHidden()) continue;
      EXPECT_FALSE(stamp.intersects(part.view->frame()))
          << part.name << " " << text(part.view->frame()) << " under the stamp " << text(stamp);
      if (!part.text) continue;
      for (const auto& other : parts) {
        if (&other <= &part || !other.text || other.view->isHidden()) continue;
        EXPECT_FALSE(part.view->frame().intersects(other.view->frame())) << part.name << " and " << other.name;
      }
    }
  }
  EXPECT_FALSE(stamped[0]->kindMark()->isHidden());
  EXPECT_FALSE(stamped[1]->reservationMark()->isHidden());
  EXPECT_TRUE(stamped[1]->addressLabel()->isHidden());  // a member row of the group
  // Beside the stamp a long name gives way to the order number, which is read whole.
  auto& longName = *stamped[2];
  EXPECT_GE(longName.orderIdLabel()->frame().width(), longName.orderIdLabel()->intrinsicContentSize().width);
  testsupport::saveScreen(*window_, "my_order_list_cancelled_stamp");
}

TEST_F(MyOrderListScreen, GroupOfThreeHasAHeadRowAndMemberRowsWithoutAddressOrName) {
  servePages({{"1", page({group("西湖区文三路1号", "王女士", {row("1", {{"task_label_id", 1}}), row("2", {{"task_label_id", 2}}),
                                                                row("3", {{"booking_type", 1},
                                                                          {"taking_immediately_desc", "预约"},
                                                                          {"carryout_start_time", msFromNow(2 * 3600)},
                                                                          {"carryout_end_time", msFromNow(4 * 3600)}})}),
                          group("上城区延安路2号", "陈先生", {row("4", {{"expect_got_date_long", msFromNow(600)}})})},
                         {handledGroup("5", 40, "已完成")}, 0, true)}});
  showScreen();
  ASSERT_EQ(table().numberOfSections(), 3);
  EXPECT_EQ(table().numberOfRowsInSection(0), 4);
  EXPECT_EQ(table().numberOfRowsInSection(1), 1);
  EXPECT_EQ(headerText(0), "待处理订单");
  EXPECT_EQ(headerText(2), "已处理订单");
  EXPECT_EQ(table().rectForHeaderInSection(1).size.height, 15);
  EXPECT_EQ(table().rectForRowAtIndexPath(IndexPath::forRow(0, 0)).size.height, 44);

  auto head = std::dynamic_pointer_cast<QZCMyOrderGroupHeaderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->addressLabel()->text(), "西湖区文三路1号");
  EXPECT_EQ(head->senderNameLabel()->text(), "王女士");
  for (long r = 1; r <= 3; ++r) {
    auto member = std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(r, 0)));
    ASSERT_TRUE(member);
    EXPECT_TRUE(member->addressLabel()->isHidden());
    EXPECT_TRUE(member->nameLabel()->isHidden());
    EXPECT_EQ(member->orderIdLabel()->text(), "订单号: " + std::to_string(r));
  }
  auto designated = std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
  EXPECT_FALSE(designated->kindMark()->isHidden());
  auto reservation = std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(3, 0)));
  EXPECT_FALSE(reservation->reservationMark()->isHidden());
  EXPECT_EQ(reservation->timeView()->timeLabel()->text(), "12:00-14:00");
  // A group of exactly one order: one row, with address and name, no head row.
  auto single = std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(0, 1)));
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->addressLabel()->isHidden());
  EXPECT_EQ(single->addressLabel()->text(), "上城区延安路2号");
  EXPECT_EQ(single->nameLabel()->text(), "陈先生");
  EXPECT_EQ(single->timeView()->showTimeStatus(), QZCShowTimeStatusTimeoutSoon);
  testsupport::saveScreen(*window_, "my_order_list_groups");

  // The head row opens nothing.
  screen_->tableViewDidSelectRowAtIndexPath(table(), IndexPath::forRow(0, 0));
  settle();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

TEST_F(MyOrderListScreen, TapOpensThePickUpPageForStatusTwoOrFiveElseTheDetailPage) {
  servePages({{"1", page({group("a", "甲", {row("21")}), group("b", "乙", {row("25", {{"status_code", 5}})})},
                         {handledGroup("40", 40, "已完成")}, 0, true)}});
  showScreen();
  struct Case {
    long section;
    bool pickUp;
    const char* orderId;
  } cases[] = {{0, true, "21"}, {1, true, "25"}, {2, false, "40"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(os::ui::driver::tap(table().cellForRowAtIndexPath(IndexPath::forRow(0, c.section))));
    settle();
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    auto top = nav_->viewControllers().back();
    if (c.pickUp) {
      auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(top);
      ASSERT_TRUE(page);
      EXPECT_EQ(page->orderId(), c.orderId);
    } else {
      auto page = std::dynamic_pointer_cast<QZOrderDetailViewController>(top);
      ASSERT_TRUE(page);
      EXPECT_EQ(page->orderId(), c.orderId);
    }
    nav_->popViewControllerAnimated(false);
    settle();
  }
}

TEST_F(MyOrderListScreen, EmptyFirstPageShowsThePlaceholderALaterPageHidesIt) {
  servePages({{"1", page({}, {}, 7, false)},
              {"7", page({}, {handledGroup("71", 40, "已完成")}, 0, true)}});
  showScreen();
  EXPECT_FALSE(screen_->emptyResultView()->isHidden());
  EXPECT_EQ(screen_->nextStartId(), 7);  // kept also from an empty page
  testsupport::saveScreen(*window_, "my_order_list_empty");
  screen_->pullUpRequestOrderListData();
  settle();
  EXPECT_EQ(pageIndexOf(1), "7");
  EXPECT_TRUE(screen_->emptyResultView()->isHidden());
  EXPECT_EQ(table().numberOfSections(), 1);
}

// His orders all read and none there: the page says "当前没有订单" alone, the load-more footer under the
// empty list says nothing (not "已经全部加载完毕" above the placeholder); once a reload brings a row, the
// footer after it says that all is loaded.
TEST_F(MyOrderListScreen, AnEmptyListToItsEndShowsThePlaceholderAloneWithoutTheFootersAllLoaded) {
  int reads = 0;
  gateway_.on(kAPI, [&reads](const Value&) {
    Value data = ++reads == 1 ? page({}, {}, 0, true) : page({}, {handledGroup("71", 40, "已完成")}, 0, true);
    return testsupport::TestGateway::Reply::json(
        os::jsonText({{testsupport::TestGateway::responseKey(kAPI), {{"is_success", true}, {"data", data}}}}));
  });
  showScreen();
  ASSERT_EQ(footer()->state(), os::ui::RefreshState::noMoreData);
  EXPECT_FALSE(screen_->emptyResultView()->isHidden());
  EXPECT_TRUE(os::ui::driver::findByText(window_, "当前没有订单"));
  EXPECT_FALSE(os::ui::driver::findByText(window_, "已经全部加载完毕"));
  EXPECT_EQ(footer()->stateLabel()->text(), "");
  testsupport::saveScreen(*window_, "my_order_list_empty_to_its_end");

  screen_->pullDownRefreshOrderListData();
  settle();
  ASSERT_EQ(table().numberOfSections(), 1);
  EXPECT_EQ(footer()->state(), os::ui::RefreshState::noMoreData);
  EXPECT_EQ(footer()->stateLabel()->text(), "已经全部加载完毕");
  EXPECT_FALSE(os::ui::driver::findByText(window_, "当前没有订单"));
  testsupport::saveScreen(*window_, "my_order_list_one_row_to_its_end");
}

TEST_F(MyOrderListScreen, PagesToTheEndThenStartsAgainFromTheFirstPage) {
  servePages({{"1", page({group("a", "甲", {row("1")})}, {handledGroup("2", 40, "已完成")}, 21, false)},
              {"21", page({group("b", "乙", {row("3")})}, {handledGroup("4", 40, "已完成")}, 31, false)},
              {"31", page({}, {handledGroup("5", 40, "已完成")}, 0, true)}});
  showScreen();
  EXPECT_EQ(footer()->state(), os::ui::RefreshState::idle);
  footer()->beginRefreshing();  // the courier drags to the end
  settle();
  footer()->beginRefreshing();
  settle();
  EXPECT_EQ(pageIndexOf(1), "21");
  EXPECT_EQ(pageIndexOf(2), "31");
  EXPECT_EQ(screen_->unCompleteOrderArray().size(), 2u);
  EXPECT_EQ(screen_->completeOrderArray().size(), 3u);
  EXPECT_EQ(table().numberOfSections(), 5);
  EXPECT_EQ(footer()->state(), os::ui::RefreshState::noMoreData);
  EXPECT_EQ(headerText(2), "已处理订单");

  // Pull-to-refresh: back to the first page, the list emptied at once and the footer usable again.
  screen_->pullDownRefreshOrderListData();
  EXPECT_TRUE(screen_->unCompleteOrderArray().empty());
  EXPECT_EQ(table().numberOfSections(), 0);
  EXPECT_EQ(footer()->state(), os::ui::RefreshState::idle);
  settle();
  EXPECT_EQ(pageIndexOf(3), "1");
  os::ui::refreshHeader(table())->beginRefreshing();  // the courier pulls the list down
  os::RunLoop::main().advance(1);
  settle();
  EXPECT_EQ(requests().size(), 5u);
  EXPECT_EQ(pageIndexOf(4), "1");
  EXPECT_EQ(table().numberOfSections(), 2);
  EXPECT_EQ(screen_->nextStartId(), 21);
  EXPECT_EQ(footer()->state(), os::ui::RefreshState::idle);
  EXPECT_FALSE(os::ui::refreshHeader(table())->isRefreshing());
}

TEST_F(MyOrderListScreen, AReloadRacingAPageLoadDropsTheOlderReply) {
  servePages({{"1", page({group("a", "甲", {row("1")})}, {}, 21, false)},
              {"21", page({group("stale", "旧", {row("9")})}, {}, 99, false)}},
             {{"21", 1.0}});
  showScreen();
  screen_->pullUpRequestOrderListData();  // page 21 answers late
  ASSERT_TRUE(waitFor([&] { return requests().size() == 2; }));
  screen_->pullDownRefreshOrderListData();  // the reload answers first
  ASSERT_TRUE(waitFor([&] { return screen_->droppedReplyCount() == 1; }));
  ASSERT_FALSE(screen_->isLoading());
  ASSERT_EQ(screen_->unCompleteOrderArray().size(), 1u);
  EXPECT_EQ(screen_->unCompleteOrderArray()[0].groupAddr, "a");
  EXPECT_EQ(screen_->nextStartId(), 21);  // not the stale reply's 99
  EXPECT_EQ(table().numberOfSections(), 1);
}

TEST_F(MyOrderListScreen, FailedLoadShowsTheMessageForThreeSecondsAndKeepsTheList) {
  servePages({{"1", page({group("a", "甲", {row("1")})}, {}, 21, false)}});
  showScreen();
  gateway_.failBusiness(kAPI, "500", "服务繁忙，请稍后再试");
  footer()->beginRefreshing();
  ASSERT_TRUE(waitFor([&] { return !screen_->isLoading(); }));
  auto hud = os::ui::ProgressHUD::HUDForView(*screen_->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), os::ui::ProgressHUDMode::text);
  EXPECT_EQ(hud->labelText(), "服务繁忙，请稍后再试");
  testsupport::saveScreen(*window_, "my_order_list_failed_load");
  os::RunLoop::main().advance(2.5);
  EXPECT_TRUE(hud->isShowing());
  os::RunLoop::main().advance(1.0);
  EXPECT_FALSE(hud->isShowing());
  EXPECT_EQ(screen_->unCompleteOrderArray().size(), 1u);
  EXPECT_EQ(screen_->nextStartId(), 21);
  EXPECT_TRUE(screen_->emptyResultView()->isHidden());
  EXPECT_EQ(footer()->state(), os::ui::RefreshState::idle);
}

// A pull-down empties the list and reads it again; when that read fails, the page says why (the HUD),
// never "当前没有订单": the service may hold his orders, and nothing was read to say otherwise.
TEST_F(MyOrderListScreen, ARefreshThatFailsNeverSaysHeHasNoOrders) {
  servePages({{"1", page({group("a", "甲", {row("1")})}, {}, 21, false)}});
  showScreen();
  ASSERT_EQ(table().numberOfSections(), 1);
  gateway_.failBusiness(kAPI, "500", "服务繁忙，请稍后再试");
  screen_->pullDownRefreshOrderListData();
  ASSERT_TRUE(waitFor([&] { return !screen_->isLoading(); }));
  EXPECT_TRUE(screen_->emptyResultView()->isHidden());
  EXPECT_FALSE(os::ui::driver::findByText(window_, "当前没有订单"));
  auto hud = os::ui::ProgressHUD::HUDForView(*screen_->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), "服务繁忙，请稍后再试");
  testsupport::saveScreen(*window_, "my_order_list_failed_refresh");
}

// Order pushes read the list again from its first page, and so does any settling of an action of his
// orders (a take package answered in time); other pushes do not.
TEST_F(MyOrderListScreen, OrderPushesAndASettledActionOfHisOrdersReloadOtherPushesDoNot) {
  servePages({{"1", page({group("a", "甲", {row("1")})}, {}, 21, false)}});
  showScreen();
  size_t before = requests().size();
  struct Case {
    long long type;
    bool reloads;
  } cases[] = {{10, false}, {11, true}, {12, true}, {17, true}, {18, true}, {19, true}, {99, false}, {200, false}, {1001, false}};
  for (const auto& c : cases) {
    push(c.type);
    settle();
    size_t now = requests().size();
    EXPECT_EQ(now - before, c.reloads ? 1u : 0u) << c.type;
    if (c.reloads) {
      EXPECT_EQ(pageIndexOf(now - 1), "1");
    }
    before = now;
  }
  // An action of his orders settled (a take package answered in time): one reading from the first page.
  keepertest::forgetKeptActions();
  QZCTakingOrderRegisterOrderActionKinds();
  auto profile = std::make_shared<QZCUserInfo>();
  profile->qzUserId = "10001";
  QZCSessionFacts::sharedInstance().setProfile(profile);
  auto begun = QZCActionKeeper::shared().begin(kQZCTakePackageKind, "1");
  ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
  QZCActionKeeper::shared().sent(begun.ticket, nullptr);
  settle();
  EXPECT_EQ(requests().size(), before + 1);
  EXPECT_EQ(pageIndexOf(before), "1");
  keepertest::forgetKeptActions();
  QZCSessionFacts::sharedInstance().reset();
}

TEST_F(MyOrderListScreen, BadgeTimerTicksWhileShownStopsWhileHiddenAndWithTheScreen) {
  servePages({{"1", page({group("a", "甲", {row("1", {{"expect_got_date_long", msFromNow(1801)}})})}, {}, 0, true)}});
  showScreen();
  auto cell = std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(screen_->updateTimer());
  int64_t deadline = screen_->unCompleteOrderArray()[0].myOrders[0].expectGotDateLong;
  auto shownText = [&] { return cell->timeView()->timeLabel()->text(); };
  std::string start = shownText();
  os::RunLoop::main().advance(1.0);
  EXPECT_NE(shownText(), start);  // the badge follows the clock
  EXPECT_EQ(shownText(), QZCMyOrderShowTimeView::timeText(QZCMyOrderShowTimeView::timeIntervalFromNowTo(deadline)));
  testsupport::saveScreen(*window_, "my_order_list_badge_ticking");

  // Hidden behind another page: no timer.
  nav_->pushViewController(std::make_shared<QZOrderDetailViewController>(), false);
  os::RunLoop::main().advance(0.5);
  EXPECT_FALSE(screen_->updateTimer());
  std::string frozen = shownText();
  os::RunLoop::main().advance(5);
  EXPECT_EQ(shownText(), frozen);
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(screen_->updateTimer());
  EXPECT_EQ(shownText(), QZCMyOrderShowTimeView::timeText(QZCMyOrderShowTimeView::timeIntervalFromNowTo(deadline)));

  // Into the last 30 minutes, then timed out, on the clock.
  os::RunLoop::main().advance(10);
  EXPECT_EQ(cell->timeView()->showTimeStatus(), QZCShowTimeStatusTimeoutSoon);
  os::RunLoop::main().advance(1800);
  EXPECT_EQ(cell->timeView()->showTimeStatus(), QZCShowTimeStatusTimeout);
  EXPECT_EQ(shownText(), "已超时");

  // The timer does not keep the screen: when it goes, the timer stops.
  auto timer = screen_->updateTimer();
  std::weak_ptr<QZCMyOrderListViewController> weak = screen_;
  window_.reset();
  nav_.reset();
  screen_.reset();
  os::ui::driver::reset();
  os::RunLoop::main().advance(0.3);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(timer->isValid());
}

namespace {

constexpr const char* kHoldListHeldId = "9100001";
constexpr const char* kHoldListOtherId = "9100002";

// One kind of the order's actions: the row the list shows before and once the service has carried it
// out, the order's status the keeper reads then, and the words the row says while it is kept.
struct HoldListRow {
  const char* kind;
  long long codeBefore;
  const char* descBefore;
  int orderBefore;
  int orderAfter;
  long long codeAfter;
  const char* descAfter;
  const char* title;
};

const HoldListRow kHoldListRows[] = {
    {kQZCTakePackageKind, 2, "待取件", 20, 30, 5, "待回单", QZCOrderActions::kTakeHeldLine},
    {kQZCWaybillKind, 5, "待回单", 30, 40, 40, "已完成", QZCOrderActions::kWaybillHeldLine},
    {kQZCCancelKind, 2, "待取件", 20, -1, 99, "已取消", QZCOrderActions::kCancelHeldLine},
};

// My orders of a signed-in courier whose order actions the keeper holds; the order's detail answers
// with the status the test sets.
class MyOrderListHoldScreen : public MyOrderListScreen {
 protected:
  void SetUp() override {
    MyOrderListScreen::SetUp();
    keepertest::forgetKeptActions();
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = "10001";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    gateway_.on(QZCCollectOrderService::kOrderDetailAPI, [this](const Value&) {
      if (detailFails_) return testsupport::net::Reply::json("{}", 503);  // the read cannot tell
      Value order = {{"order_id", kHoldListHeldId}, {"order_status", orderStatus_.load()}, {"sender_id", "3000001"}};
      return testsupport::net::Reply::json(
          os::jsonText({{testsupport::TestGateway::responseKey(QZCCollectOrderService::kOrderDetailAPI),
                         {{"is_success", true}, {"data", {{"order_info", order}}}}}}));
    });
  }
  void TearDown() override {
    keepertest::forgetKeptActions();
    QZCSessionFacts::sharedInstance().reset();
    MyOrderListScreen::TearDown();
  }
  // A group of two: the order whose action is kept, as the list reads it, and another still to be picked up.
  void serveGroup(long long code, const std::string& desc) {
    servePages({{"1", page({group("拱墅区湖墅南路1号", "赵先生",
                                  {row(kHoldListHeldId, {{"status_code", code}, {"status_desc", desc}}), row(kHoldListOtherId)})},
                            {}, 0, true)}});
  }
  std::shared_ptr<QZCMyOrderCell> cell(long row) const {
    return std::dynamic_pointer_cast<QZCMyOrderCell>(table().cellForRowAtIndexPath(IndexPath::forRow(row, 0)));
  }
  std::atomic<int> orderStatus_{20};
  std::atomic<bool> detailFails_{false};
};

}  // namespace

// A take package, waybill number or cancellation whose answer was lost is held by the keeper: the
// order's row says so in its status place for as long as it lasts ("取件结果确认中", ...), beside its
// badge, through a reload and a relaunch, while the reads of the order cannot tell; the other row of the
// group keeps its status. While the request is still out the row is as it was. A read that shows the
// order as before (not made yet) shows the row ready again, its status as the service holds it. Once the
// keeper reads the order carried out, the list reads again and the row shows the service's status.
TEST_F(MyOrderListHoldScreen, ARowWhoseOrderHasAKeptActionSaysSoUntilTheServiceSettlesIt) {
  auto& keeper = QZCActionKeeper::shared();
  for (const auto& kind : kHoldListRows) {
    SCOPED_TRACE(kind.kind);
    keepertest::forgetKeptActions();
    QZCTakingOrderRegisterOrderActionKinds();
    orderStatus_ = kind.orderBefore;
    serveGroup(kind.codeBefore, kind.descBefore);
    showScreen();
    ASSERT_TRUE(cell(1) && cell(2));
    EXPECT_EQ(cell(1)->statusLabel()->text(), kind.descBefore);
    long badge = cell(1)->timeView()->showTimeStatus();  // a countdown to be picked up, else the grab time

    // Sent, and its answer lost: held, and the order read at once (the read fails: unknown).
    detailFails_ = true;
    auto begun = keeper.begin(kind.kind, kHoldListHeldId);
    ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
    EXPECT_EQ(cell(1)->statusLabel()->text(), kind.descBefore);  // still out: its page shows it busy
    keeper.sent(begun.ticket, QZCActionKeeper::Fate::held);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().advance(0.5);
    EXPECT_EQ(cell(1)->statusLabel()->text(), kind.title);
    EXPECT_EQ(cell(1)->statusLabel()->font().pointSize(), QZCMyOrderCell::kHoldFontSize);
    EXPECT_EQ(cell(1)->statusLabel()->textColor(), os::ui::Color::rgb(0xFF6600));
    EXPECT_LE(cell(1)->statusLabel()->intrinsicContentSize().width, cell(1)->statusLabel()->frame().size.width);
    EXPECT_EQ(cell(1)->timeView()->showTimeStatus(), badge);  // the badge stays as it was
    EXPECT_EQ(cell(2)->statusLabel()->text(), "待取件");
    EXPECT_EQ(cell(2)->statusLabel()->font().pointSize(), QZCMyOrderCell::kStatusFontSize);
    // A reload of the list says it again.
    screen_->pullDownRefreshOrderListData();
    settle();
    EXPECT_EQ(cell(1)->statusLabel()->text(), kind.title);
    if (std::string(kind.kind) == kQZCTakePackageKind) testsupport::saveScreen(*window_, "my_order_list_take_package_held");

    // The app killed while another of the kind, for the other order, is still out: started again, the
    // new list says both at once (what was out at the kill is held too).
    ASSERT_EQ(keeper.begin(kind.kind, kHoldListOtherId), QZCActionKeeper::Begin::send);
    EXPECT_EQ(cell(2)->statusLabel()->text(), "待取件");
    keeper.resetForRelaunch();
    showScreen();
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());  // the new process's reads (failing)
    os::RunLoop::main().drain();
    ASSERT_TRUE(cell(1) && cell(2));
    EXPECT_EQ(cell(1)->statusLabel()->text(), kind.title);
    EXPECT_EQ(cell(2)->statusLabel()->text(), kind.title);
    keeper.forgetForTests(kind.kind, kHoldListOtherId);  // this test follows the first order only
    EXPECT_EQ(cell(2)->statusLabel()->text(), "待取件");

    // A read that shows the order as before: not made yet, and the row is ready again (still kept).
    detailFails_ = false;
    keeper.readNow(kind.kind, kHoldListHeldId);
    ASSERT_TRUE(waitFor([&] {
      auto kept = keeper.held(kind.kind, kHoldListHeldId);
      return kept && kept->notMadeYet;
    }));
    settle();
    ASSERT_TRUE(cell(1));
    EXPECT_EQ(cell(1)->statusLabel()->text(), kind.descBefore);
    EXPECT_FALSE(cell(1)->holdTitle());

    // Carried out: the keeper's next read settles it, and the list reads the service's status.
    orderStatus_ = kind.orderAfter;
    serveGroup(kind.codeAfter, kind.descAfter);
    keeper.readNow(kind.kind, kHoldListHeldId);
    ASSERT_TRUE(waitFor([&] { return !QZCOrderActions::held(kHoldListHeldId); }));
    settle();
    ASSERT_TRUE(cell(1));
    EXPECT_EQ(cell(1)->statusLabel()->text(), kind.descAfter);
    EXPECT_FALSE(cell(1)->holdTitle());
    EXPECT_EQ(cell(1)->statusLabel()->font().pointSize(), QZCMyOrderCell::kStatusFontSize);
    EXPECT_EQ(cell(2)->statusLabel()->text(), "待取件");
  }
}

namespace {

constexpr const char* kNotMadeCancelAPI = "vendrel.pardo.order.validateandcancel";
constexpr const char* kNotMadeValidateAPI = "vendrel.pardo.order.validatecancel";

// One of the order's actions asked on its page, whose answer never comes back and which the service never
// carries out: the API, the order's status meanwhile, and the words of "not made".
struct NotMadeRow {
  const char* kind;
  const char* api;
  long long code;
  const char* desc;
  int status;
  const char* words;
};

const NotMadeRow kNotMadeRows[] = {
    {kQZCTakePackageKind, QZCCollectOrderService::kTakePackageAPI, 2, "待取件", 20, QZCOrderActions::kTakeNotMadeMessage},
    {kQZCWaybillKind, QZCCollectOrderService::kSubmitMailNoAPI, 5, "待回单", 30, QZCOrderActions::kWaybillNotStoredMessage},
    {kQZCCancelKind, kNotMadeCancelAPI, 2, "待取件", 20, QZCOrderActions::kCancelNotMadeMessage},
};

class NotMadeOrderActionScreen : public MyOrderListHoldScreen {
 protected:
  void SetUp() override {
    MyOrderListHoldScreen::SetUp();
    gateway_.succeed(kNotMadeValidateAPI, {{"reasons", {{"string", {"寄件人要求取消"}}}}});
  }
  // The row's action asked on its page over my orders: the order's pick-up page (the package, the
  // number), or its cancellation screen. The request arrives and its answer is lost on the way back.
  std::shared_ptr<os::ui::ViewController> ask(const NotMadeRow& row) {
    gateway_.on(row.api, [](const Value&) {
      testsupport::net::Reply r;
      r.contentType = "application/octet-stream";
      r.chunks = {"{\"partial", "\":{}}"};
      r.beforeChunk = [](std::size_t) { return false; };
      return r;
    });
    std::string kind = row.kind;
    if (kind == kQZCCancelKind) {
      auto cancel = std::make_shared<QZCCancelOrderViewController>();
      auto order = std::make_shared<QZOrder>();
      order->orderId = kHoldListHeldId;
      order->senderId = "3000001";
      cancel->setOrder(order);
      nav_->pushViewController(cancel, false);
      EXPECT_TRUE(takingordertest::waitForGatewayReplies());
      os::RunLoop::main().advance(0.5);
      cancel->cancelOrderWithCancelReason("寄件人要求取消");
      return cancel;
    }
    auto page = std::make_shared<QZSenderOrderViewController>();
    page->setOrderId(std::string(kHoldListHeldId));
    nav_->pushViewController(page, false);
    EXPECT_TRUE(waitFor([&] { return page->data() != nullptr; }));
    EXPECT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().advance(0.5);
    if (kind == kQZCTakePackageKind) {
      page->viewMode()->code.set(std::string("246810"));
      page->viewMode()->operatingCommand()->execute();
    } else {
      page->viewMode()->maioNo.set(std::string("SF1234567890"));
      page->viewMode()->alertViewClickedButtonAtIndex(1);
    }
    return page;
  }
  static bool idleOrder() {
    auto action = QZCOrderActions::held(kHoldListHeldId);
    return (!action || !action->reading) && QZCTrellisSessionManager::requestsInFlight() == 0;
  }
  bool shows(const std::string& text) const { return os::ui::driver::findByText(window_, text) != nullptr; }
  // The clock moved on, read after read, until the keeper has given the action up.
  void passTheWindow() {
    for (double waited = 0; QZCOrderActions::held(kHoldListHeldId) && waited < QZCConfirmRetry::kStampLifetime + 120; waited += 30) {
      os::RunLoop::main().advance(30);
      ASSERT_TRUE(waitFor([&] { return idleOrder(); }));
    }
    ASSERT_FALSE(QZCOrderActions::held(kHoldListHeldId));
  }
  // Another page pushed over the top page and taken away again: the page beneath is seen anew.
  void seenAgain() {
    nav_->pushViewController(std::make_shared<os::ui::ViewController>(), false);
    os::RunLoop::main().advance(0.5);
    nav_->popViewControllerAnimated(false);
    os::RunLoop::main().advance(0.5);
  }
};

}  // namespace

// A take package, waybill number or cancellation whose answer never came, and which the service never
// carried out: once the window has passed with the order unchanged, the page that asked says the kind's
// "not made" words ("取件未成功，请重新提交取件码", ...) while the courier sees it, once: not again when it
// is seen anew, nor by my orders beneath when he goes back. If he left that page before, my orders says
// them, once.
TEST_F(NotMadeOrderActionScreen, TheNotMadeWordsAreSaidOnceByTheAskingPageOrElseByMyOrders) {
  for (const auto& row : kNotMadeRows) {
    for (bool leftThePage : {false, true}) {
      SCOPED_TRACE(std::string(row.kind) + (leftThePage ? " after leaving its page" : " on its page"));
      keepertest::forgetKeptActions();
      QZCTakingOrderRegisterOrderActionKinds();
      orderStatus_ = row.status;
      serveGroup(row.code, row.desc);
      showScreen();
      size_t sent = gateway_.count(row.api);
      auto asking = ask(row);
      ASSERT_TRUE(waitFor([&] {
        auto held = QZCOrderActions::held(kHoldListHeldId);
        return held && !held->inFlight && idleOrder();
      }));
      EXPECT_EQ(gateway_.count(row.api), sent + 1);
      if (leftThePage) {
        nav_->popViewControllerAnimated(false);
        asking.reset();
        os::RunLoop::main().advance(0.5);
        EXPECT_EQ(nav_->topViewController(), screen_);
      }
      passTheWindow();
      os::RunLoop::main().advance(0.3);
      EXPECT_TRUE(shows(row.words)) << os::ui::driver::dump(*window_);
      if (std::string(row.kind) == kQZCWaybillKind) {
        testsupport::saveScreen(*window_, leftThePage ? "my_order_list_waybill_not_made" : "pickup_page_waybill_not_made");
      }
      EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(row.kind, kHoldListHeldId));
      os::RunLoop::main().advance(3);  // the words have gone
      EXPECT_FALSE(shows(row.words));
      seenAgain();
      EXPECT_FALSE(shows(row.words));
      if (!leftThePage) {
        nav_->popViewControllerAnimated(false);  // back on my orders
        os::RunLoop::main().advance(0.5);
        EXPECT_EQ(nav_->topViewController(), screen_);
        EXPECT_FALSE(shows(row.words));
      }
      settle();
      EXPECT_EQ(gateway_.count(row.api), sent + 1);
      window_.reset();
      nav_.reset();
    }
  }
}

// A take whose answer was lost and whose page has gone (a relaunch) settles "not made" while the courier
// sees my orders; the settling has the list read again, under its HUD, and that read is slow (the clock
// moves on while it is out). The words wait for the read: said once it has come back and its HUD has
// gone, or once the words of its failure have gone; never under the HUD, where they would have spent
// their time unseen.
TEST_F(NotMadeOrderActionScreen, TheWordsOfASettlingComeAfterTheListsReadingAgainNotUnderItsHUD) {
  auto& keeper = QZCActionKeeper::shared();
  for (bool readFails : {false, true}) {
    SCOPED_TRACE(readFails ? "the reading again fails" : "the reading again comes back");
    keepertest::forgetKeptActions();
    QZCTakingOrderRegisterOrderActionKinds();
    orderStatus_ = 20;
    serveGroup(2, "待取件");
    showScreen();
    auto begun = keeper.begin(kQZCTakePackageKind, kHoldListHeldId);
    ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
    keeper.sent(begun.ticket, QZCActionKeeper::Fate::held);
    auto reading = [] {
      auto held = QZCOrderActions::held(kHoldListHeldId);
      return held && held->reading;
    };
    ASSERT_TRUE(waitFor([&] { return !reading(); }));
    // The list's next read waits on the service until the test lets it answer.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Opened once, at the latest when the test ends (a failed check leaves no read waiting).
    struct Opener {
      std::promise<void>& gate;
      bool done = false;
      void operator()() {
        if (!std::exchange(done, true)) gate.set_value();
      }
      ~Opener() { (*this)(); }
    } open{gate};
    Value listed = page({group("拱墅区湖墅南路1号", "赵先生", {row(kHoldListHeldId), row(kHoldListOtherId)})}, {}, 0, true);
    gateway_.on(kAPI, [opened, listed, readFails](const Value&) {
      opened.wait();
      if (readFails) return testsupport::net::Reply::json("{}", 503);
      return testsupport::TestGateway::Reply::json(
          os::jsonText({{testsupport::TestGateway::responseKey(kAPI), {{"is_success", true}, {"data", listed}}}}));
    });
    // Read after read "not made yet", until the window has passed: settled, with its words.
    for (double waited = 0; QZCOrderActions::held(kHoldListHeldId) && waited < QZCConfirmRetry::kStampLifetime + 120;
         waited += 30) {
      os::RunLoop::main().advance(30);
      ASSERT_TRUE(waitFor([&] { return !reading(); }));
    }
    ASSERT_FALSE(QZCOrderActions::held(kHoldListHeldId));
    ASSERT_TRUE(waitFor([&] { return screen_->isLoading(); }));  // reading the list again, its HUD up
    EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCTakePackageKind, kHoldListHeldId));
    os::RunLoop::main().advance(3);  // longer than words are up
    EXPECT_FALSE(shows(QZCOrderActions::kTakeNotMadeMessage));
    EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(kQZCTakePackageKind, kHoldListHeldId));
    open();
    ASSERT_TRUE(waitFor([&] { return !screen_->isLoading(); }));
    if (readFails) os::RunLoop::main().advance(3.5);  // the failure's words go first
    os::RunLoop::main().advance(0.3);
    auto hud = os::ui::ProgressHUD::HUDForView(*screen_->view());
    EXPECT_FALSE(hud && hud->isShowing());
    EXPECT_TRUE(shows(QZCOrderActions::kTakeNotMadeMessage)) << os::ui::driver::dump(*window_);
    EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCTakePackageKind, kHoldListHeldId));
    if (!readFails) testsupport::saveScreen(*window_, "my_order_list_take_not_made_after_its_reading");
    os::RunLoop::main().advance(3);
    EXPECT_FALSE(shows(QZCOrderActions::kTakeNotMadeMessage));
    screen_->pullDownRefreshOrderListData();  // read again: not said again
    ASSERT_TRUE(waitFor([&] { return !screen_->isLoading(); }));
    os::RunLoop::main().advance(0.3);
    EXPECT_FALSE(shows(QZCOrderActions::kTakeNotMadeMessage));
    window_.reset();
    nav_.reset();
  }
}

// A cancellation held with its screen gone; on the order's pick-up page the courier taps
// "取消结果确认中": a read, which cannot tell (the network), and the hint "订单状态确认中，网络恢复后将自动刷新"
// for two seconds. The service's answer comes while that hint is still up (the order was taken meanwhile:
// kept): the page says "订单未取消，订单当前状态不能取消" all the same, in place of the hint that is no
// longer true.
TEST_F(NotMadeOrderActionScreen, AnOutcomeThatComesWhileTheHoldsHintIsUpIsStillSaid) {
  auto& keeper = QZCActionKeeper::shared();
  keepertest::forgetKeptActions();
  QZCTakingOrderRegisterOrderActionKinds();
  orderStatus_ = 20;
  serveGroup(2, "待取件");
  showScreen();
  detailFails_ = true;  // the reads cannot tell
  auto begun = keeper.begin(kQZCCancelKind, kHoldListHeldId);
  ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
  keeper.sent(begun.ticket, QZCActionKeeper::Fate::held);  // its answer lost, its screen gone
  ASSERT_TRUE(waitFor([&] { return idleOrder(); }));
  detailFails_ = false;  // the page reads its order
  auto page = std::make_shared<QZSenderOrderViewController>();
  page->setOrderId(std::string(kHoldListHeldId));
  nav_->pushViewController(page, false);
  ASSERT_TRUE(waitFor([&] { return page->data() != nullptr; }));
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(page->operView()->commitButton->titleForState(os::ui::ControlState::normal), QZCOrderActions::kCancelHeldLine);
  detailFails_ = true;

  page->viewMode()->operatingCommand()->execute();  // the tap only reads: it cannot tell
  ASSERT_TRUE(waitFor([&] { return !page->viewMode()->isSubmitting() && idleOrder(); }));
  os::RunLoop::main().advance(0.1);
  ASSERT_TRUE(shows(QZSenderOrderViewModel::kUnconfirmedMessage));

  orderStatus_ = 30;  // taken meanwhile: the service keeps the order
  detailFails_ = false;
  keeper.readNow(kQZCCancelKind, kHoldListHeldId);  // the next read, while the hint is up
  ASSERT_TRUE(waitFor([&] { return !QZCOrderActions::held(kHoldListHeldId) && idleOrder(); }));
  os::RunLoop::main().advance(0.3);
  EXPECT_TRUE(shows(QZCOrderActions::kCancelKeptMessage)) << os::ui::driver::dump(*window_);
  EXPECT_FALSE(shows(QZSenderOrderViewModel::kUnconfirmedMessage));
  EXPECT_FALSE(keeper.hasUntold(kQZCCancelKind, kHoldListHeldId));
  testsupport::saveScreen(*window_, "pickup_page_cancellation_kept_over_its_hint");
}
