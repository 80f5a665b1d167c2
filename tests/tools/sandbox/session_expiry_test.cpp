// The app on a session the sandbox no longer knows: the gateway refuses it with its session code (27,
// "Invalid session"), which the app reads like any other failure: no code is interpreted, the screen
// shows the server's message and the courier stays signed in until he logs in again.
#include <gtest/gtest.h>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "os/ui/NavigationController.h"
#include "tests/support/ui/Screens.h"

using grabroad::GrabRoadTest;

namespace {

constexpr double kWeek = 7 * 86400;

bool logHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST_F(GrabRoadTest, AnExpiredSessionGetsTheGatewaysSessionErrorUntilTheCourierLogsInAgain) {
  std::string session = QZCTrellisContext::currentContext()->sessionId().value_or("");
  ASSERT_FALSE(session.empty());
  ageSessions("10001", kWeek + 60);

  // The services hand the error on as it came.
  auto service = std::make_shared<QZCGrabOrderService>();
  bool done = false;
  os::ErrorRef listError;
  service->queryAvailableOrdersWithSuccess([&](auto) { done = true; }, [&](const os::ErrorRef& e) {
    done = true;
    listError = e;
  });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(listError);
  EXPECT_EQ(listError->code(), 27);
  EXPECT_EQ(message(*listError), "Invalid session");
  done = false;
  bool dutyOk = true;
  std::optional<std::string> dutyMessage;
  service->queryOnlineStatusCompletion([&](bool ok, const os::Value&, const std::optional<std::string>& m) {
    done = true;
    dutyOk = ok;
    dutyMessage = m;
  });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_FALSE(dutyOk);
  EXPECT_EQ(dutyMessage, "Invalid session");

  // The grab list shows the server's message over the empty-list placeholder.
  // The first load starts with the view, not through the refresh header, so an empty list that is
  // not loading says nothing yet about the answer: wait for the answer itself. The duty query's
  // refusal toasts the same words and may come first, so the toast alone does not mean the list's
  // answer came: the placeholder does.
  showScreen(0);
  EXPECT_TRUE(waitFor([&] { return !screen_->emptyResultView()->isHidden(); }));
  EXPECT_TRUE(toastShows("Invalid session"));
  testsupport::saveScreen(*navigation_->view(), "grab_list_expired_session");
  auto lines = logLines();
  EXPECT_TRUE(logHas(lines, "GET vendrel.pobble.graborder.getavailabletasklist refused 27 Invalid session"));

  // Nothing logs the courier out or drops the session on its own.
  EXPECT_TRUE(QZCAuthService::sharedInstance().isLogin());
  EXPECT_EQ(QZCTrellisContext::currentContext()->sessionId(), session);

  // A new login opens a new session, and the list loads again.
  auto profile = std::make_shared<QZCUserInfo>(*QZCAuthService::sharedInstance().userInfo());
  bool loggedIn = false;
  done = false;
  QZCAuthService::sharedInstance().setAccessToken(validToken());
  QZCAuthService::sharedInstance().loginWithUserInfo(
      profile, [&](auto) { done = loggedIn = true; }, [&](const os::ErrorRef&) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(loggedIn);
  EXPECT_NE(QZCTrellisContext::currentContext()->sessionId(), session);
  pullToRefresh(3);
  EXPECT_TRUE(screen_->emptyResultView()->isHidden());
}

}  // namespace
