#pragma once
// The personal centre's last row, "退出登录", scrolled to and tapped: its confirmation comes next (an
// alert, "确定要退出?"). Call it under ASSERT_NO_FATAL_FAILURE. Main thread only.
#include <gtest/gtest.h>

#include <memory>

#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "os/ui/Testing.h"

namespace sandboxtest {

inline void tapTheSignOutRow(const std::shared_ptr<QZPersonelViewController>& centre) {
  ASSERT_TRUE(centre);
  auto table = centre->tableView();
  const long last = centre->viewModel()->numberOfRows() - 1;
  table->scrollToRowAtIndexPath(os::ui::IndexPath::forRow(last, 0), os::ui::TableViewScrollPosition::none, false);
  table->layoutIfNeeded();
  auto logout = std::dynamic_pointer_cast<QZActionSheetViewCell>(table->cellForRowAtIndexPath(os::ui::IndexPath::forRow(last, 0)));
  ASSERT_TRUE(logout);
  ASSERT_EQ(logout->titleLabel()->text(), "退出登录");
  ASSERT_TRUE(os::ui::driver::tap(logout));
}

}  // namespace sandboxtest
