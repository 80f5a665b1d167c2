// The courier's profile as detail rows: each field of the signed-in profile with its title, "未提供"
// where the profile has none, the two group ends drawn with the wave, and the rows' heights.
#include <gtest/gtest.h>

#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/ui/Image.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

namespace {

// The tests hand the profile to the view model through the shared session facts, not as an
// argument, so each test's outcome depends on what that singleton holds. Clearing it in TearDown
// keeps a profile set by one test from filling the rows of the next.
class PersonelDetailRows : public ::testing::Test {
 protected:
  void SetUp() override { os::ui::driver::reset(); }
  void TearDown() override {
    QZCSessionFacts::sharedInstance().reset();
    os::ui::driver::reset();
  }
};

TEST_F(PersonelDetailRows, EveryProfileFieldInOrderWithTheWaveAtEachGroupsEnd) {
  auto profile = std::make_shared<QZCUserInfo>();
  profile->name = "张三";
  profile->mobile = "13800000001";
  profile->mirelleAccount = "courier1@pay.example";
  profile->identityCard = "330***********0001";
  profile->company = "沙盒速递";
  // An empty string must count as not provided, just like the fields left unset here: the 工号 row
  // below expects "未提供", not a blank.
  profile->employeeNo = "";
  profile->workStation = "余杭仓前网点";
  QZCSessionFacts::sharedInstance().setProfile(profile);

  QZPersonelDetailInfoViewModel model;
  struct Row {
    const char* title;
    const char* value;
    bool border;
    double height;
  } rows[] = {{"姓名", "张三", false, 55.5},
              {"手机号码", "13800000001", false, 55.5},
              {"Mirello账号", "courier1@pay.example", false, 90},
              {"Wendral账号", "未提供", false, 55.5},
              {"身份证", "330***********0001", true, 65},
              {"公司", "沙盒速递", false, 55.5},
              {"工号", "未提供", false, 55.5},
              {"城市", "未提供", false, 55.5},
              {"网点", "余杭仓前网点", true, 65}};
  // This has to stop the test on failure, because the loop below indexes rows[] by the model's own
  // count and a tenth row would read past the array.
  ASSERT_EQ(model.numberOfRows(), 9);
  EXPECT_EQ(model.dataAtRow(9), nullptr);
  EXPECT_EQ(model.dataAtRow(-1), nullptr);

  auto screen = std::make_shared<os::ui::View>(os::ui::Rect(0, 0, 375, 600));
  screen->setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  auto window = os::ui::driver::show(std::make_shared<os::ui::ViewController>());
  window->rootViewController()->view()->addSubview(screen);
  auto pattern = os::ui::Image::named("波浪单位");
  ASSERT_TRUE(pattern);
  // Running top edge that stacks the cells without gaps; the nine heights add up to 553, so the
  // last row still fits the 600-point screen.
  double y = 0;
  for (long i = 0; i < model.numberOfRows(); ++i) {
    const Row& r = rows[i];
    auto item = model.dataAtRow(i);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, r.title);
    EXPECT_EQ(item->value, r.value) << r.title;
    EXPECT_EQ(item->showExtendBorder, r.border) << r.title;
    EXPECT_EQ(QZDetailInfoCell::cellHight(*item), r.height) << r.title;
    auto cell = std::make_shared<QZDetailInfoCell>(os::ui::TableViewCellStyle::defaultStyle, "detail");
    cell->setItem(item);
    cell->setFrame({0, y, 375, r.height});
    screen->addSubview(cell);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->titleLabel()->text(), r.title);
    EXPECT_EQ(cell->valueLabel()->text(), r.value);
    EXPECT_EQ(cell->endLineHeight(), r.border ? 10 : 0.5) << r.title;
    auto wave = cell->endLine()->image();
    if (r.border) {
      ASSERT_TRUE(wave) << r.title;
      EXPECT_EQ(wave->size().width, 375);
      // Samples column 1 of the third repeat: for a pattern P pixels wide, x = 2P + 1 must match
      // the pattern's own x = 1. This holds when the pattern is tiled from the left edge without
      // gaps.
      EXPECT_EQ(wave->pixelAt(pattern->pixelWidth() * 2 + 1, 4), pattern->pixelAt(1, 4)) << r.title;
    } else {
      EXPECT_FALSE(wave) << r.title;
    }
    y += r.height;
  }
  // A reused cell of a plain row drops the wave.
  auto reused = std::make_shared<QZDetailInfoCell>(os::ui::TableViewCellStyle::defaultStyle, "detail");
  reused->setFrame({0, 0, 375, 65});
  // Row 4 (身份证) ends the first group and has the wave; row 5 (公司) has none. Each item is laid out
  // before its image is read, so the second check shows the same cell losing the image.
  reused->setItem(model.dataAtRow(4));
  reused->layoutIfNeeded();
  EXPECT_TRUE(reused->endLine()->image());
  reused->setItem(model.dataAtRow(5));
  reused->layoutIfNeeded();
  EXPECT_FALSE(reused->endLine()->image());
  testsupport::saveScreen(*screen, "personel_detail_rows");
}

TEST_F(PersonelDetailRows, WithoutAProfileEveryValueIsNotProvided) {
  QZPersonelDetailInfoViewModel model;
  // Without this count, an empty list would let the loop below pass without checking anything.
  ASSERT_EQ(model.numberOfRows(), 9);
  for (const auto& item : model.dataList()) EXPECT_EQ(item->value, "未提供") << item->title;
}

}  // namespace
