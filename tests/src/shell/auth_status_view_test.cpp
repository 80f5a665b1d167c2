// The identification page's status panel: its states, and the styled ranges of its texts clamped to
// the text whatever the indexes say.
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "shell/Business/Auth/DWKAuthStatusView.h"
#include "tests/support/ui/Screens.h"

namespace {

using os::ui::Color;
using os::ui::Font;

TEST(DWKAuthStatusView, StyledRangesAreClampedToTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> indexes;
    size_t firstRunLength;  // how much of the text takes the first colour
  } cases[] = {
      {"短", {"0", "10"}, 1},                    // shorter than the heading
      {"人工认证未通过，原因如下：\n\n照片不清晰", {"0", "10"}, 10},
      {"abc", {"5", "3"}, 0},                    // indexes past the end and backwards
      {"abc", {"-2", "2"}, 2},                   // a negative index counts from 0
      {"", {"0", "10"}, 0},
  };
  for (const auto& c : cases) {
    auto text = DWKAuthStatusView::attributedTextColor(c.text, c.indexes, {Color::rgb(0x333333), Color::rgb(0xA5A5A5)},
                                                       {Font::systemFont(16), Font::systemFont(14)});
    EXPECT_EQ(text.string(), c.text);
    size_t first = 0;
    for (const auto& run : text.runs()) {
      if (run.attributes.foregroundColor == Color::rgb(0x333333)) first += run.range.length;
    }
    EXPECT_EQ(first, c.firstRunLength) << c.text;
  }
}

TEST(DWKAuthStatusView, EachStateShowsItsContentAndTheHeightFollowsIt) {
  auto holder = std::make_shared<os::ui::ViewController>();
  auto window = os::ui::driver::show(holder);
  holder->view()->setBackgroundColor(Color::rgb(0xF2F2F2));
  auto panel = DWKAuthStatusView::create({15, 15, 345, 560}, std::string("张三"));
  holder->view()->addSubview(panel);
  DWKAuthPostmanInfo info;
  info.postmanInfoArray = {{std::string("姓名"), std::string("张三")},
                           {std::string("手机号"), std::string("138****0001")},
                           {std::string("快递公司"), std::string("沙盒速递")}};
  panel->resetAuthView(2, std::string("资料审核中"), info);
  EXPECT_TRUE(panel->loadingImageView()->superview());
  EXPECT_TRUE(panel->sealImageView()->isHidden());
  testsupport::saveScreen(*window, "auth_status_reviewing");
  panel->resetAuthView(0, std::nullopt, info);
  EXPECT_FALSE(panel->loadingImageView()->superview());
  EXPECT_FALSE(panel->sealImageView()->isHidden());
  ASSERT_TRUE(panel->titlesLab());
  EXPECT_EQ(panel->titlesLab()->text(), "姓名\n\n手机号\n\n快递公司\n\n");
  EXPECT_EQ(panel->contentLab()->text(), "张三\n\n138****0001\n\n沙盒速递\n\n");
  EXPECT_DOUBLE_EQ(panel->frame().size.height, panel->contentView()->frame().maxY());
  testsupport::saveScreen(*window, "auth_status_verified");
  panel->resetAuthView(4, std::string("证件照片不清晰"), info);
  EXPECT_FALSE(panel->titlesLab());
  testsupport::saveScreen(*window, "auth_status_refused");
  panel->resetAuthView(7, std::nullopt, info);  // any other state reads as a failed identification
  EXPECT_FALSE(panel->sealImageView()->isHidden());
  os::ui::driver::reset();
}

}  // namespace
