// A small app screen driven end to end: a navigation stack with a list of orders, a detail screen
// pushed from a row with a text field, and a confirmation alert; its picture is compared with the
// reference in tests/fixtures/ui/sample_screen.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AlertController.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TableView.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"
#include "tests/os/ui/ImageCompare.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

using Log = std::vector<std::string>;

// Counts how often it was reused, so the test can tell cells that came back from the pool from
// newly made ones.
class OrderCell : public TableViewCell {
 public:
  // The style handed in is ignored, since the rows need the detail line of a subtitle cell. Where
  // the named font is not found, the system font of the same size stands in.
  OrderCell(TableViewCellStyle, const std::string& id) : TableViewCell(TableViewCellStyle::subtitle, id) {
    setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
    detailTextLabel()->setTextColor(Color::rgb(0xA5A5A5));
    textLabel()->setFont(Font::named("PingFang-SC-Regular", 16).value_or(Font::systemFont(16)));
  }
  void prepareForReuse() override {
    TableViewCell::prepareForReuse();
    ++reuses;
  }
  int reuses = 0;
};

// Waybill numbers: letters and digits, at most 12.
class WaybillRule : public TextFieldDelegate {
 public:
  bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange, const std::string& s) override {
    // An empty string is a deletion, which must stay possible when the field is full.
    if (s.empty()) return true;
    // One character outside letters and digits refuses the whole insertion. The cast is needed
    // because isalnum is undefined for negative values, which bytes of Chinese text are where char
    // is signed.
    for (char c : s)
      if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    // With eleven characters in the field one more makes twelve and passes; the next would make
    // thirteen and is refused.
    return f.text().size() + s.size() <= 12;
  }
};

// Shows one order and asks for its waybill number. It keeps references to the log and to the list
// of submitted numbers, so the owners of both must outlive it. A number goes from the field
// through confirm() and its alert into that list, after which the screen pops itself.
class DetailScreen : public ViewController {
 public:
  DetailScreen(std::string order, Log& log, std::vector<std::string>& submitted)
      : order_(std::move(order)), log_(log), submitted_(submitted) {
    setTitle("订单详情");
    setEdgesForExtendedLayout(RectEdge::none);
  }
  void viewDidLoad() override {
    auto v = view();
    v->setBackgroundColor(Color::rgb(0xF2F2F2));
    auto card = std::make_shared<View>(Rect(0, 12, v->bounds().width(), 100));
    card->setBackgroundColor(Color::white());
    v->addSubview(card);
    auto order = std::make_shared<Label>(Rect(16, 12, 300, 22));
    order->setText(order_);
    order->setFont(Font::named("PingFang-SC-Regular", 16).value_or(Font::systemFont(16)));
    card->addSubview(order);
    field = std::make_shared<TextField>(Rect(16, 48, v->bounds().width() - 32, 40));
    field->setPlaceholder("请输入运单号");
    field->setBorderStyle(TextBorderStyle::roundedRect);
    field->setDelegate(rule_);
    card->addSubview(field);
    submit = std::make_shared<Button>(Rect(16, 132, v->bounds().width() - 32, 44));
    submit->setTitle("提交", ControlState::normal);
    submit->setTitleColor(Color::white(), ControlState::normal);
    submit->setBackgroundImage(Image::withColor(Color::rgb(0x0080FF)), ControlState::normal);
    submit->layer().setCornerRadius(4);
    submit->setClipsToBounds(true);
    // The screen owns the button, so a strong pointer in the button's block would make a cycle and
    // neither would be freed.
    std::weak_ptr<DetailScreen> weak = weak_from_this_as<DetailScreen>();
    submit->addTarget(
        this,
        [weak](Control&) {
          if (auto self = weak.lock()) self->confirm();
        },
        ControlEvent::touchUpInside);
    v->addSubview(submit);
  }
  // The four callbacks write their name to the shared log, with "(a)" when animated. The test
  // compares these entries to check both the order of the screens' changes and whether they were
  // animated.
  void viewWillAppear(bool animated) override {
    log_.push_back(std::string("Detail.willAppear") + (animated ? "(a)" : ""));
  }
  void viewDidAppear(bool animated) override {
    log_.push_back(std::string("Detail.didAppear") + (animated ? "(a)" : ""));
  }
  void viewWillDisappear(bool animated) override {
    log_.push_back(std::string("Detail.willDisappear") + (animated ? "(a)" : ""));
  }
  void viewDidDisappear(bool animated) override {
    log_.push_back(std::string("Detail.didDisappear") + (animated ? "(a)" : ""));
  }

  // Nothing is submitted here: the alert shows the number, and the block of its second button
  // stores it and goes back. The cancel button has no block, so it leaves the screen as it was.
  // The weak pointer lets the block do nothing if the screen is gone by then.
  void confirm() {
    auto alert =
        AlertController::alertControllerWithTitle("确认提交", "运单号 " + field->text(), AlertControllerStyle::alert);
    alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel, nullptr));
    std::weak_ptr<DetailScreen> weak = weak_from_this_as<DetailScreen>();
    alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::defaultStyle, [weak](AlertAction&) {
      auto self = weak.lock();
      if (!self) return;
      self->submitted_.push_back(self->field->text());
      self->navigationController()->popViewControllerAnimated(true);
    }));
    presentViewController(alert, true);
  }

  std::shared_ptr<TextField> field;
  std::shared_ptr<Button> submit;

 private:
  std::string order_;
  Log& log_;
  std::vector<std::string>& submitted_;
  std::shared_ptr<WaybillRule> rule_ = std::make_shared<WaybillRule>();
};

// Acts as its own table's data source and delegate. The table gets weak pointers to it, because
// the screen owns the table and strong ones would close a cycle.
class OrderList : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit OrderList(Log& log) : log_(log) {
    setTitle("我的订单");
    setEdgesForExtendedLayout(RectEdge::none);
  }
  void viewDidLoad() override {
    table = std::make_shared<TableView>(view()->bounds(), TableViewStyle::plain);
    table->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    table->setRowHeight(60);
    table->registerClass<OrderCell>("OrderCell");
    table->setDataSource(weak_from_this_as<OrderList>());
    table->setDelegate(weak_from_this_as<OrderList>());
    table->setTableFooterView(std::make_shared<View>());
    view()->addSubview(table);
  }
  void viewWillAppear(bool animated) override {
    log_.push_back(std::string("List.willAppear") + (animated ? "(a)" : ""));
  }
  void viewDidAppear(bool animated) override {
    log_.push_back(std::string("List.didAppear") + (animated ? "(a)" : ""));
  }
  void viewWillDisappear(bool animated) override {
    log_.push_back(std::string("List.willDisappear") + (animated ? "(a)" : ""));
  }
  void viewDidDisappear(bool animated) override {
    log_.push_back(std::string("List.didDisappear") + (animated ? "(a)" : ""));
  }

  // Static, so that the test can work out the text to look for: row 2 gives order 1003.
  static std::string orderTitle(long row) { return "订单 " + std::to_string(1001 + row) + " 杭州市西湖区文三路"; }

  // 30 rows of 60 make 1800 points, enough for the test to scroll by 900 and still fill the table.
  long tableViewNumberOfRowsInSection(TableView&, long) override { return 30; }
  TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    ++cellsAsked;
    auto cell = t.dequeueReusableCellWithIdentifier("OrderCell", ip);
    // A reused cell still carries another row's texts, so both labels are set on every call.
    cell->textLabel()->setText(orderTitle(ip.row));
    cell->detailTextLabel()->setText(ip.row % 3 == 0 ? "待取件 · 14:30 前" : "已完成");
    return cell;
  }
  // The new screen is kept in detail as well as pushed, which gives the test direct access to its
  // field and button. Its creation and the first appearance callbacks happen within this call; the
  // rest follows once the transition has run.
  void tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    t.deselectRowAtIndexPath(ip, true);
    detail = std::make_shared<DetailScreen>(orderTitle(ip.row), log_, submitted);
    navigationController()->pushViewController(detail, true);
  }

  std::shared_ptr<TableView> table;
  std::shared_ptr<DetailScreen> detail;
  // Kept in the list rather than in the detail screen, so the numbers are still there after that
  // screen is popped.
  std::vector<std::string> submitted;
  int cellsAsked = 0;

 private:
  Log& log_;
};

class SampleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
  // Hands over the entries and leaves the log empty, so a check sees just what happened since the
  // one before.
  Log take() { return std::exchange(log, {}); }
  // The screens hold references to this log; as a fixture member it outlives the test's locals.
  Log log;
};

}  // namespace

TEST_F(SampleScreenTest, ListPushDetailTypeConfirmAndComeBack) {
  auto list = std::make_shared<OrderList>(log);
  auto nav = std::make_shared<NavigationController>(list);
  auto window = uit::show(nav);
  EXPECT_EQ(take(), (Log{"List.willAppear", "List.didAppear"}));
  auto table = list->table;
  EXPECT_EQ(table->frame(), Rect(0, 0, 375, 603));
  EXPECT_EQ(table->visibleCells().size(), 11u);  // 603 / 60 rows, the last one in part

  // Scrolling the list down and back reuses the cells that went out of sight.
  uit::drag(table, {0, -900});
  // Moving the finger up by 900 scrolls down by as much, and 900 / 60 makes row 15 the first one
  // in sight.
  EXPECT_EQ(table->contentOffset().y, 900);
  EXPECT_EQ(table->indexPathsForVisibleRows().front().row, 15);
  uit::drag(table, {0, 900});
  EXPECT_EQ(table->contentOffset().y, 0);
  int reuses = 0;
  for (auto& c : table->visibleCells()) reuses += std::static_pointer_cast<OrderCell>(c)->reuses;
  EXPECT_GT(reuses, 0);
  // Between rows the table can touch twelve: at offset 58 it reaches to 661, from row 0 into row
  // 11. With working reuse, no more cells than that are ever made.
  EXPECT_LE(table->visibleCells().size() + table->reusableCellCount("OrderCell"), 12u);

  // Tapping the third row pushes its detail screen; it is on screen once the push has run.
  ASSERT_TRUE(uit::tap(table->cellForRowAtIndexPath({0, 2})));
  ASSERT_NE(list->detail, nullptr);
  // The "will" callbacks come with the tap itself, the "did" ones when the transition's time has
  // passed. The later pop follows the same two steps.
  EXPECT_EQ(take(), (Log{"List.willDisappear(a)", "Detail.willAppear(a)"}));
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
  uit::advance(ViewController::kTransitionDuration);
  EXPECT_EQ(take(), (Log{"List.didDisappear(a)", "Detail.didAppear(a)"}));
  auto detail = list->detail;
  EXPECT_EQ(nav->topViewController(), detail);
  EXPECT_NE(uit::findByText(window, OrderList::orderTitle(2)), nullptr);
  EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "\u2039 我的订单");

  // The waybill field takes letters and digits up to twelve; the rest is refused key by key.
  EXPECT_FALSE(uit::typeText(detail->field, "SF-1234567890X"));
  EXPECT_EQ(detail->field->text(), "SF1234567890");
  ASSERT_TRUE(uit::tap(detail->submit));
  auto alert = uit::visibleAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "确认提交");
  EXPECT_EQ(alert->message, "运单号 SF1234567890");
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "确定"}));
  uit::advance(ViewController::kTransitionDuration);
  EXPECT_TRUE(take().empty());  // the detail screen stays on screen under the alert

  // The picture of the screen with its alert matches the reference.
  std::string png = snapshot(*window, 2);
  ASSERT_FALSE(png.empty());
  auto out = testsupport::home() / "sample_screen.png";
  // Written before the comparison, so the picture is there to look at when a check below fails.
  testsupport::writeFile(out, png);
  if (const char* keep = std::getenv("UI_SAMPLE_SCREEN_OUT")) testsupport::writeFile(keep, png);
  auto reference = Image::withContentsOfFile(testsupport::fixture("ui/sample_screen.png"));
  ASSERT_TRUE(reference) << "no reference picture; this run's picture is at " << out;
  // Decoding the PNG again compares the picture as it was written, not the drawing in memory.
  auto mine = Image::withData(png, 2);
  ASSERT_TRUE(mine);
  auto [share, worst] = uitest::difference(*mine, *reference, 24);
  // The share is a fraction, so less than two in a thousand may differ, which leaves room for
  // small differences in drawing.
  EXPECT_LT(share, 0.002) << "largest channel difference " << worst << "; this run's picture is at " << out;

  // Confirming submits the number and goes back to the list.
  ASSERT_TRUE(uit::pressAlertButton("确定"));
  // The number is stored as soon as the button is pressed, while the way back to the list has only
  // begun.
  EXPECT_EQ(list->submitted, (std::vector<std::string>{"SF1234567890"}));
  EXPECT_FALSE(uit::visibleAlert().has_value());
  EXPECT_EQ(take(), (Log{"Detail.willDisappear(a)", "List.willAppear(a)"}));
  uit::advance(ViewController::kTransitionDuration);
  EXPECT_EQ(take(), (Log{"Detail.didDisappear(a)", "List.didAppear(a)"}));
  EXPECT_EQ(nav->viewControllers(), (std::vector<ViewControllerRef>{list}));
  // The local pointer keeps the popped screen alive, so its link to the stack can still be
  // checked.
  EXPECT_EQ(detail->parentViewController(), nullptr);
  // The screen settles: no layout pass keeps asking for another one.
  uit::advance(1);
  EXPECT_EQ(os::RunLoop::main().pendingTaskCount(), 0u);
}
