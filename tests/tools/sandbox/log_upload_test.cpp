// The app's object-store manager and log archive upload against the sandbox's store: credentials
// through the gateway, the archive's name and content (no secrets, names relative), the four errors.
#include <gtest/gtest.h>

#include <atomic>

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/PellonBRIM/QZBRIMManager.h"
#include "QZCUser/PellonBRIM/QZBRIMService.h"
#include "QZCUser/PellonBRIM/QZLogMonitor.h"
#include "base/QZXLogManager.h"
#include "os/log/FileLogger.h"
#include "os/log/Log.h"
#include "os/foundation/AppHome.h"
#include "os/security/Digest.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "os/foundation/Text.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;
namespace fs = std::filesystem;

namespace {

std::string uploadQuoted(const std::string& s) { return "'" + s + "'"; }

class LogUploadTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    settings_ = testsupport::freshDir("settings");
    testsupport::writeFile(settings_ / "objectstore.json",
                           os::jsonText({{"endpoint", sandbox_->info()["objectstore"]["url"]},
                                         {"region", "cn-hangzhou"},
                                         {"buckets", {{"log", "pardo-log-ios"}, {"verification", "pardoapp"}}}}));
    testsupport::setEnv("COURIER_SETTINGS_DIR", settings_);
    // Nobody's lines from here on, in no file yet.
    QZXLogManager::sharedInstance().courierDidSignOut(false);
    os::log::Log::sharedInstance().flush();
    QZXLogManager::sharedInstance().fileLogger()->rollLogFile();
    fs::remove_all(QZLogMonitor::logsDirectory());
  }
  // The name the app's log files get when started at `t` for `courier` (nobody's when absent).
  static std::string logFileName(double t, const std::optional<std::string>& courier) {
    return QZXLogManager::sharedInstance().fileLogger()->logFileManager()->newLogFileName(
        os::Date(t), QZXLogManager::ownerTag(courier));
  }
  void TearDown() override {
    QZCSessionFacts::sharedInstance().setProfile(nullptr);
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    SandboxTest::TearDown();
  }
  void signIn() {
    Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
    ASSERT_TRUE(login.ok);
    std::string user = os::stringValue(login.data["user_info"]["qz_user_id"]);
    context()->setUserId(user);
    context()->setSessionId(os::stringValue(login.data["session"]["session_id"]));
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = user;
    QZCSessionFacts::sharedInstance().setProfile(profile);
  }
  int credentialRequests() {
    int n = 0;
    for (const auto& line : logLines()) n += line.find("GET vendrel.pardo.sdklog.getbrimstsinfo ok") != std::string::npos;
    return n;
  }
  fs::path settings_;
};

struct Upload {
  bool done = false;
  bool onMain = false;
  std::optional<std::string> name;
  os::ErrorRef error;
  std::atomic<int> progressCalls{0};
};

std::shared_ptr<Upload> uploadLogs(const std::shared_ptr<QZLogMonitor>& monitor) {
  auto out = std::make_shared<Upload>();
  monitor->uploadLogArchiveWithProgress(
      [out](const QZBRIMProgress& p) {
        EXPECT_LE(p.completedUnitCount.load(), p.totalUnitCount.load());
        EXPECT_TRUE(os::RunLoop::isMainThread());
        EXPECT_FALSE(out->done) << "progress after the completion";
        ++out->progressCalls;
      },
      [out](const std::optional<std::string>& name, const os::ErrorRef& error) {
        out->done = true;
        out->onMain = os::RunLoop::isMainThread();
        out->name = name;
        out->error = error;
      });
  EXPECT_FALSE(out->done) << "the completion ran inside the call";
  EXPECT_TRUE(testsupport::waitForWork([&] { return out->done; }));
  return out;
}

}  // namespace

TEST_F(LogUploadTest, TheManagerUploadsUnderTheFilesNameWithOneCredential) {
  auto manager = QZBRIMManager::create();
  // A verification picture during the sign-in: no session yet, so the credential is asked with the
  // account's sign-in proof, as the verification pages ask it.
  manager->brimService()->setCredentialParameters(
      {{"account_id", std::to_string(sandbox::kValidAccountId)},
       {"login_token", sandbox_->state().issueLoginProof(sandbox::kValidAccountId)}});
  auto file = testsupport::freshDir("pic") / "1765584000000-10001-ab12.jpg";
  testsupport::writeFile(file, std::string(50000, 'j'));
  for (int i = 0; i < 2; ++i) {
    std::atomic<bool> done{false};
    os::ErrorRef error;
    manager->uploadFileWithPath(file.string(), "pardoapp", nullptr, [&](const os::ErrorRef& e) {
      error = e;
      done = true;
    });
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return done.load(); }, testsupport::kThreadWaitSeconds));
    EXPECT_FALSE(error) << (error ? error->description() : "");
  }
  EXPECT_EQ(testsupport::readFile(dir_ / "objects/pardoapp/1765584000000-10001-ab12.jpg"), testsupport::readFile(file));
  EXPECT_EQ(manager->uploadProgress().completedUnitCount.load(), 50000);
  EXPECT_EQ(manager->uploadProgress().totalUnitCount.load(), 50000);
  EXPECT_EQ(credentialRequests(), 1);
}

TEST_F(LogUploadTest, ACredentialThatCannotBeFetchedFailsTheUpload) {
  context()->setBaseURL(std::string());
  context()->setBaseURLForHTTPS(std::string());
  auto manager = QZBRIMManager::create();
  auto file = testsupport::freshDir("pic") / "a.jpg";
  testsupport::writeFile(file, "x");
  std::atomic<bool> done{false};
  os::ErrorRef error;
  manager->uploadFileWithPath(file.string(), "pardoapp", nullptr, [&](const os::ErrorRef& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return done.load(); }, testsupport::kThreadWaitSeconds));
  ASSERT_TRUE(error);
  EXPECT_EQ(objectsStored().size(), 0u);
}

// The upload takes the signed-in courier's own log files only (each file is the courier's who was
// signed in when it was written): another courier's, nobody's and those from before files had owners
// stay out. What goes is masked, under the files' own names.
TEST_F(LogUploadTest, TheArchiveHoldsOnlyTheCouriersOwnLogsWithoutSecrets) {
  signIn();
  fs::path logs = QZLogMonitor::logsDirectory();
  fs::create_directories(logs);
  // Secrets as they could stand in lines of the log (a file some other writer left unmasked).
  std::vector<std::string> secrets = {"SESSIONCODE123", "SIGNF00D", "TOKENABC", "PASSW0RDX", "SMS482913",
                                      "SECRETKEY99", "AWSSIGVALUE", "STSTOKEN77", "CODES551"};
  const std::string newer = logFileName(1765584000, std::string("10001"));
  const std::string older = logFileName(1765497600, std::string("10001"));
  testsupport::writeFile(logs / newer,
                         "2026-12-14 09:00:00.001 Info [x] GET request. parameters = {\"session_code\":\"SESSIONCODE123\","
                         "\"sign\":\"SIGNF00D\",\"method\":\"vendrel.x\"}\n"
                         "2026-12-14 09:00:01.001 Info [x] url=https://h/r?access_token=TOKENABC&x=1 password: PASSW0RDX\n"
                         "2026-12-14 09:00:02.001 Info [x] sms_code=SMS482913 access_key_secret = SECRETKEY99\n"
                         "2026-12-14 09:00:03.001 Info [x] Authorization: AWS4-HMAC-SHA256 Signature=AWSSIGVALUE\n"
                         "2026-12-14 09:00:04.001 Info [x] {\"security_token\": \"STSTOKEN77\", \"codes\": \"CODES551\"}\n"
                         "2026-12-14 09:00:05.001 Info [x] kept line: order 42 picked up\n");
  testsupport::writeFile(logs / older, "2026-12-13 09:00:00.001 Info [x] token=TOKENABC\n");
  // Not his: another courier's, nobody's (a launch), one from before files had owners, a stray file.
  testsupport::writeFile(logs / logFileName(1765584001, std::string("10008")), "TARN绑定用户ID成功. userId = 10008\n");
  testsupport::writeFile(logs / logFileName(1765584002, std::nullopt), "launch line of nobody\n");
  testsupport::writeFile(logs / "courier 2026-12-14.log", "stray line\n");
  auto monitor = QZLogMonitor::create();
  auto out = uploadLogs(monitor);
  ASSERT_FALSE(out->error) << out->error->description();
  EXPECT_TRUE(out->onMain);
  ASSERT_TRUE(out->name);
  EXPECT_TRUE(os::text::matchesRegex(*out->name, R"(10001_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{3}\.zip)")) << *out->name;
  EXPECT_GT(out->progressCalls.load(), 0);
  // Removed from the temporary directory once uploaded.
  EXPECT_FALSE(fs::exists(monitor->archivePath()));
  fs::path object = dir_ / "objects/pardo-log-ios" / *out->name;
  ASSERT_TRUE(fs::exists(object));
  int status = 0;
  std::string names = testsupport::run("unzip -Z1 " + uploadQuoted(object.string()) + " | sort", &status);
  ASSERT_EQ(status, 0) << names;
  std::vector<std::string> expected = {newer, older};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected[0] + "\n" + expected[1] + "\n");
  std::string content = testsupport::run("unzip -p " + uploadQuoted(object.string()), &status);
  ASSERT_EQ(status, 0);
  for (const auto& secret : secrets) EXPECT_EQ(content.find(secret), std::string::npos) << secret << "\n" << content;
  for (const char* other : {"10008", "launch line", "stray line"}) EXPECT_EQ(content.find(other), std::string::npos) << other;
  EXPECT_NE(content.find("kept line: order 42 picked up"), std::string::npos);
  EXPECT_NE(content.find("\"session_code\":\"******\""), std::string::npos) << content;
  // The logs themselves are left as they were.
  EXPECT_NE(testsupport::readFile(logs / newer).find("SESSIONCODE123"), std::string::npos);
}

TEST_F(LogUploadTest, EachFailureReachesTheCompletionOnceWithItsCode) {
  // 1: no log folder.
  auto out = uploadLogs(QZLogMonitor::create());
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->domain(), QZLogMonitorErrorDomain);
  EXPECT_EQ(out->error->code(), QZLogMonitorErrorDirectoryNotExists);
  EXPECT_EQ(out->error->localizedDescription(), "Directory not exists: " + QZLogMonitor::logsDirectory());
  EXPECT_FALSE(out->name);
  // 2: a file where the folder should be.
  fs::create_directories(fs::path(QZLogMonitor::logsDirectory()).parent_path());
  testsupport::writeFile(QZLogMonitor::logsDirectory(), "x");
  out = uploadLogs(QZLogMonitor::create());
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code(), QZLogMonitorErrorNotADirectory);
  EXPECT_EQ(out->error->localizedDescription(), "Not a directory");
  fs::remove(QZLogMonitor::logsDirectory());
  // 3: the archive cannot be written (a file stands where the temporary directory should be; tests
  // may run as root, whom permissions do not stop).
  fs::create_directories(QZLogMonitor::logsDirectory());
  testsupport::writeFile(fs::path(QZLogMonitor::logsDirectory()) / "a.log", "line\n");
  fs::path tmp = os::AppHome::temporaryDirectory();
  fs::create_directories(tmp);
  fs::rename(tmp, tmp.string() + ".aside");
  testsupport::writeFile(tmp, "not a folder");
  out = uploadLogs(QZLogMonitor::create());
  fs::remove(tmp);
  fs::rename(tmp.string() + ".aside", tmp);
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code(), QZLogMonitorErrorCreateZipFailed);
  EXPECT_EQ(out->error->localizedDescription(), "Create zip file failed.");
  // 4: the store refuses (no courier: the credential does not reach the log bucket).
  auto monitor = QZLogMonitor::create();
  out = uploadLogs(monitor);
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->code(), QZLogMonitorErrorUploadFailed);
  ASSERT_TRUE(monitor->archiveName());
  EXPECT_EQ(out->error->localizedDescription(), "upload file(" + *monitor->archiveName() + ") failed.");
  EXPECT_FALSE(fs::exists(monitor->archivePath()));
  EXPECT_EQ(objectsStored().size(), 0u);
}

TEST_F(LogUploadTest, ACredentialThatDoesNotComeInTimeFailsTheUpload) {
  // A gateway that takes its time: the getter stops waiting and the upload fails.
  testsupport::net::LoopbackServer slow;
  slow.setFallback([](const testsupport::net::Request&) {
    auto reply = testsupport::net::Reply::json("{}");
    reply.delay = 20;
    return reply;
  });
  ASSERT_TRUE(slow.start());
  context()->setBaseURL(slow.url("/router/rest"));
  context()->setBaseURLForHTTPS(slow.url("/router/rest"));
  QZBRIMManager::setCredentialWaitForTesting(1);
  auto manager = QZBRIMManager::create();
  auto file = testsupport::freshDir("pic") / "b.jpg";
  testsupport::writeFile(file, "x");
  std::atomic<bool> done{false};
  os::ErrorRef error;
  manager->uploadFileWithPath(file.string(), "pardoapp", nullptr, [&](const os::ErrorRef& e) {
    error = e;
    done = true;
  });
  bool ended = os::RunLoop::main().waitUntil([&] { return done.load(); }, testsupport::kThreadWaitSeconds);
  QZBRIMManager::setCredentialWaitForTesting(std::nullopt);
  slow.stop();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "os.objectstore");
  EXPECT_TRUE(objectsStored().empty());
}
