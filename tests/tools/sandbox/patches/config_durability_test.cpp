// The configuration centre killed while it saves: this program runs itself again as a child that
// applies ever newer configurations of one key, reporting each once its file is written, and is
// SIGKILLed in the middle. The file must always parse, hold a version together with its own data,
// and never be older than what was reported.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "os/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const char* kChildHome = "CONFIG_DURABILITY_HOME";

class Quiet : public QZXConfigChangeObserver {
 public:
  void update(const std::string&, const os::Value&) override {}
};

}  // namespace

// Runs only as the child of the test below.
TEST(ConfigDurabilityChild, SaveUntilKilled) {
  const char* home = getenv(kChildHome);
  if (!home) GTEST_SKIP() << "run by ConfigDurability";
  testsupport::setEnv("COURIER_HOME", home);
  os::UserDefaults::resetStandardUserDefaults();
  auto& centre = QZXConfigCenterAdapter::shareInstance();
  centre.reset();
  centre.registerObserver("kA", std::make_shared<Quiet>());
  centre.initialize();  // no gateway here: nothing is asked
  long long start = centre.queryConfigWithKey("kA", "version", os::Value(0)).get<long long>() + 1;
  std::string blob(64 * 1024, 'x');
  for (long long i = start;; ++i) {
    os::Value entry = {{"kA", {{"iswholeupdate", true}, {"data", {{"version", i}, {"n", i}, {"blob", blob}}}}}};
    centre.processRemoteConfig({{"newconfig", os::jsonText(entry)}});
    QZXConfigCenterAdapter::waitForWrites();
    std::printf("S %lld\n", i);
    std::fflush(stdout);
  }
}

TEST(ConfigDurability, AKillDuringASaveLeavesTheOldOrTheNewConfiguration) {
  auto home = testsupport::freshDir("durable");
  std::mt19937 random(20261214);
  long long reported = 0;
  std::filesystem::path file = home / "Documents" / "ConfigCenter" / "1.0.0" / "1408" / "kA";
  for (int round = 0; round < 20; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      setenv(kChildHome, home.c_str(), 1);
      std::string self = "/proc/self/exe";
      ::execl(self.c_str(), self.c_str(), "--gtest_filter=ConfigDurabilityChild.*", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    int stopAfter = static_cast<int>(random() % 30);
    int seen = 0;
    char line[256];
    while (seen < stopAfter && std::fgets(line, sizeof line, lines)) {
      long long n = 0;
      if (std::sscanf(line, "S %lld", &n) == 1) reported = std::max(reported, n), ++seen;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::fclose(lines);
    if (!std::filesystem::exists(file)) continue;
    int rc = 0;
    std::string pair = testsupport::run("jq -c '[.version, .n, (.blob | length)]' '" + file.string() + "'", &rc);
    ASSERT_EQ(rc, 0) << "the file does not parse in round " << round;
    long long version = 0, n = 0, length = 0;
    ASSERT_EQ(std::sscanf(pair.c_str(), "[%lld,%lld,%lld]", &version, &n, &length), 3) << pair;
    EXPECT_EQ(version, n) << "round " << round;
    EXPECT_EQ(length, 64 * 1024) << "round " << round;
    EXPECT_GE(version, reported) << "round " << round;
  }
  EXPECT_GT(reported, 20);
}
