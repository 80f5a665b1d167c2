// The message box on the sandbox and its mosquitto: the pulled box, pushes merged once, a push during
// a pull kept, marking a group read on the server, and the script page MessageBox.js under the real
// script engine hearing later pushes through its kept callback (a closed page hears nothing).
#include <gtest/gtest.h>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Manager/QZCLumoMessageBoxModule.h"
#include "QZCUser/Manager/QZCMessageBoxManager.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/DateFormatter.h"
#include "os/script/ScriptEngine.h"
#include "os/script/ScriptInstance.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "ui/QZCLumoManager.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

namespace {

class MessageBoxRoadTest : public grabroad::GrabRoadTest {
 protected:
  void SetUp() override {
    GrabRoadTest::SetUp();
    os::script::ScriptEngine::shared().reset();
    manager_ = QZCMessageBoxManager::shareInstance();
    manager_->resetForTesting();
    QZCLumoManager::shareInstance().registerModule<QZCLumoMessageBoxModule>(kQZCMessageBoxModuleName);
  }
  void TearDown() override {
    if (page_) page_->destroy();
    page_.reset();
    manager_->resetForTesting();
    os::script::ScriptEngine::shared().reset();
    GrabRoadTest::TearDown();
  }
  void pull() {
    bool done = false;
    manager_->getAllMessageBoxInfoWithSuccessBlock([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  long long unread() const { return manager_->messageBoxModel() ? manager_->messageBoxModel()->unreadAllMessageCount : -1; }
  // Posts a message through the sandbox (stored, then pushed on the courier's topic).
  long long post(const std::string& title) {
    sandbox::BoxMessage m;
    m.groupId = 1;
    m.groupTitle = "系统消息";
    m.title = title;
    m.info = title + "：详情";
    std::string error;
    auto posted = sandbox_->postMessage("10001", m, &error);
    EXPECT_TRUE(posted) << error;
    return posted ? (*posted)["messageId"].get<long long>() : 0;
  }
  std::string sql(const std::string& query) {
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"" + query + "\"");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void renderPage() {
    page_ = os::script::ScriptInstance::create();
    page_->setFrame(os::ui::Rect(0, 0, 375, 603));
    page_->setOnFailed([this](const os::ErrorRef& e) { failed_ = e; });
    auto file = testsupport::sourceDir() / "resources" / "MessageBox.js";
    page_->renderWithURL(file, {{"bundleUrl", "file://" + file.string()}, {"config", {{"navTitle", "我的消息"}}}}, nullptr);
  }
  bool pageShows(const std::string& text) const {
    return page_ && page_->rootView() && os::ui::driver::findByText(page_->rootView(), text, false) != nullptr;
  }

  std::shared_ptr<QZCMessageBoxManager> manager_;
  std::shared_ptr<os::script::ScriptInstance> page_;
  os::ErrorRef failed_;
};

TEST_F(MessageBoxRoadTest, SandboxPushesAreMergedOnceAndReadOnesDoNotCount) {
  pull();
  EXPECT_EQ(unread(), 3);
  long long id = post("新的取件规则");
  ASSERT_TRUE(waitFor([&] { return unread() == 4; })) << unread();
  // The same message again (a second delivery) changes nothing.
  os::Value again = {{"messageType", 1001},
                     {"messageDTOList",
                      os::Value::array({os::Value{{"groupId", 1},
                                                  {"subMessageDTOList",
                                                   os::Value::array({os::Value{{"messageId", id}, {"read", false}}})}}})}};
  manager_->onReceiveMessage(again, 1001);
  EXPECT_EQ(unread(), 4);
  // A message pushed as read is listed but not counted.
  os::Value read = again;
  read["messageDTOList"][0]["subMessageDTOList"][0] = {{"messageId", 424242}, {"read", true}, {"messageTitle", "已读"}};
  manager_->onReceiveMessage(read, 1001);
  EXPECT_EQ(unread(), 4);
  auto group = manager_->messageBoxModel()->groupList;
  std::size_t messages = 0;
  for (const auto& g : group) messages += g->detailMessageList.size();
  EXPECT_EQ(messages, 6u);
}

TEST_F(MessageBoxRoadTest, APushDuringAPullIsKept) {
  bool done = false;
  manager_->getAllMessageBoxInfoWithSuccessBlock([&] { done = true; });
  ASSERT_TRUE(manager_->isPulling());
  // Pushed while the pull is on its way, of a message the pulled box does not hold.
  manager_->onReceiveMessage({{"messageType", 1001},
                              {"messageDTOList",
                               os::Value::array({os::Value{{"groupId", 7},
                                                           {"groupTitle", "活动消息"},
                                                           {"subMessageDTOList",
                                                            os::Value::array({os::Value{{"messageId", 900001},
                                                                                        {"messageTitle", "周末活动"},
                                                                                        {"messageDate", 1}}})}}})}},
                             1001);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(unread(), 4);
  bool kept = false;
  for (const auto& g : manager_->messageBoxModel()->groupList) kept |= g->groupId == 7 && g->detailMessageList.size() == 1;
  EXPECT_TRUE(kept);
}

TEST_F(MessageBoxRoadTest, ThePageListsOpensMarksReadAndHearsLaterPushesUntilItCloses) {
  renderPage();
  // Opened with no box yet: the page's module pulls it.
  ASSERT_TRUE(waitFor([&] { return pageShows("系统消息") || failed_; }));
  ASSERT_FALSE(failed_) << failed_->userInfo().dump();
  EXPECT_TRUE(pageShows("钱包消息"));
  EXPECT_TRUE(manager_->instanceId() == page_->instanceId());
  testsupport::saveScreen(*page_->rootView(), "message_box_groups");
  // Opening a group lists its messages and marks it read on the server.
  ASSERT_TRUE(page_->press(0));  // the first group row: the newest group, 系统消息
  ASSERT_TRUE(waitFor([&] { return pageShows("接单提醒"); }));
  ASSERT_TRUE(waitFor([&] { return sql("SELECT COUNT(*) FROM messages WHERE qz_user_id = '10001' AND group_id = 1 AND is_read = 0") == "0"; }));
  ASSERT_TRUE(waitFor([&] { return unread() == 1; }));
  testsupport::saveScreen(*page_->rootView(), "message_box_group_open");
  pull();
  for (const auto& g : manager_->messageBoxModel()->groupList) {
    if (g->groupId == 1) {
      EXPECT_EQ(g->unreadMessageCount, 0);
    }
  }
  // The page's kept callback hears a later push (the box comes again, with the new message).
  post("夜间取件提醒");
  ASSERT_TRUE(waitFor([&] { return unread() == 2; }));
  ASSERT_TRUE(waitFor([&] { return pageShows("夜间取件提醒"); }));
  // A closed page hears nothing.
  std::string id = page_->instanceId();
  page_->destroy();
  EXPECT_FALSE(os::script::ScriptEngine::shared().callBack(id, manager_->aliveCallBackID().value_or(""), os::Value::array(), true));
  post("第三条");
  ASSERT_TRUE(waitFor([&] { return unread() == 3; }));
}

// Two couriers on one phone: 10001's box, and a pull of his that the service answers only after he
// signed out, are his. After his sign-out the phone holds no box, his late answer is not kept, and the
// page opened next (by nobody, or by the next courier before his own box came, or when his pull fails)
// lists none of 10001's messages.
TEST_F(MessageBoxRoadTest, ASignedOutCouriersBoxIsNeitherKeptNorShownToWhoeverComesNext) {
  pull();
  ASSERT_EQ(unread(), 3);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kQZCMessageBoxPullAPI) + ":3600");
  manager_->getAllMessageBoxInfoWithSuccessBlock(nullptr);
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack() == 1; }));
  bool out = false;
  QZCAuthService::sharedInstance().logoutWithCompletion([&] { out = true; });
  ASSERT_TRUE(waitFor([&] { return out; }));
  os::RunLoop::main().drain();
  EXPECT_EQ(manager_->messageBoxModel(), nullptr);
  EXPECT_EQ(unread(), -1);

  sandbox_->state().setSetting("fault.slow-reply", "");
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(), 1u);
  ASSERT_TRUE(sandbox_->gateway().waitReleasedFinished(30));
  ASSERT_TRUE(waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().drain();
  EXPECT_EQ(manager_->messageBoxModel(), nullptr) << "the late answer of the signed-out courier's pull was kept";

  // The page's own pull, without a session, is refused: it lists nothing.
  auto refusedPulls = [&] {
    std::string log = testsupport::readFile(dir_ / "requests.log");
    std::size_t n = 0;
    const std::string line = std::string(kQZCMessageBoxPullAPI) + " refused 27";
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  renderPage();
  ASSERT_TRUE(waitFor([&] { return pageShows("系统消息") || refusedPulls() > 0 || failed_; }));
  ASSERT_TRUE(waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().drain();
  testsupport::saveScreen(*page_->rootView(), "message_box_after_sign_out");
  EXPECT_FALSE(pageShows("系统消息"));
  EXPECT_FALSE(pageShows("上周准时上门奖励已到账"));
  EXPECT_FALSE(pageShows("您有新的取件任务，请及时处理"));
  EXPECT_EQ(manager_->messageBoxModel(), nullptr);
}

// Marking a group read whose answer is lost after the server marked it: the box is read again and its
// observers see the server's counts, without a relaunch.
TEST_F(MessageBoxRoadTest, ALostMarkReadAnswerReadsTheBoxAgain) {
  struct Badge : QZCMessageBoxManagerDelegate {
    long long shown = -1;
    void onUpdateMessageBoxWithModel(const std::shared_ptr<QZCMessageBoxModel>& model) override {
      shown = model ? model->unreadAllMessageCount : -1;
    }
  };
  auto badge = std::make_shared<Badge>();
  manager_->addMessageBoxModelUpdateObserver(badge);
  pull();
  ASSERT_EQ(unread(), 3);
  sandbox_->state().setSetting("fault.drop-reply", "vendrel.pardo.msgcenter.msgstatus.update");
  bool completed = false;
  manager_->setMessageBoxGroupStatusReadWithGroupID(1, [&] { completed = true; });
  ASSERT_TRUE(waitFor([&] { return badge->shown == 1; })) << badge->shown;
  EXPECT_EQ(unread(), 1);
  EXPECT_FALSE(completed);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM messages WHERE qz_user_id = '10001' AND group_id = 1 AND is_read = 0"), "0");
  bool dropped = false;
  for (const auto& line : logLines()) dropped |= line.find("msgstatus.update ok") != std::string::npos && line.find("(answer dropped)") != std::string::npos;
  EXPECT_TRUE(dropped);
}

TEST_F(MessageBoxRoadTest, DisplayFormCountsAndTimeTextsAroundMidnight) {
  auto box = std::make_shared<QZCMessageBoxModel>();
  long long now = static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000);
  struct Case {
    long long unread;
    os::Value number;
    int width;
  } cases[] = {{120, "99+", 50}, {100, "99+", 50}, {10, 10, 40}, {9, 9, 26}, {0, 0, 0}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto g = std::make_shared<QZCMessageBoxGroupModel>();
    g->groupId = static_cast<long long>(i);
    g->unreadMessageCount = cases[i].unread;
    auto m = std::make_shared<QZCMessageBoxDetailModel>();
    m->messageDate = now - static_cast<long long>(i) * 1000;
    m->messageInfo = "m";
    g->detailMessageList.push_back(m);
    box->groupList.push_back(g);
  }
  os::Value maps = box->messageBoxDataArray();
  ASSERT_EQ(maps.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(maps[i]["messageNumber"], cases[i].number) << i;
    EXPECT_EQ(maps[i]["iconWidth"], cases[i].width) << i;
  }
  // Around midnight in Asia/Shanghai, against the date tool.
  os::setDeviceTimeZone("Asia/Shanghai");
  std::string today = testsupport::run("TZ=Asia/Shanghai date +%F");
  today.pop_back();
  std::string midnight = testsupport::run("TZ=Asia/Shanghai date -d \"" + today + " 00:00:00\" +%s");
  long long start = std::stoll(midnight) * 1000;
  std::string yesterday = testsupport::run("TZ=Asia/Shanghai date -d @" + std::to_string(start / 1000 - 60) + " +%F");
  yesterday.pop_back();
  EXPECT_EQ(QZCMessageBoxTimeString(start - 60000), yesterday);  // 23:59 yesterday
  EXPECT_EQ(QZCMessageBoxTimeString(start + 60000), "00:01");
  os::setDeviceTimeZone("");
}

}  // namespace
