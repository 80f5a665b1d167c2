// The sync client killed at random points: this program runs itself again as a child that stores
// outbox records and applies topic items, reporting each one once it is done, and is SIGKILLed in the
// middle. What it reported must be there, once; the database and the suite must stay sound; no
// sequence may go down.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "sync/KSYDBHelper.h"
#include "sync/KSYInterface.h"
#include "sync/KSYSyncManager.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const char* kChildHome = "SYNC_DURABILITY_HOME";

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// Runs only as the child of the test below.
TEST(SyncDurabilityChild, StoreAndApplyUntilKilled) {
  const char* home = getenv(kChildHome);
  if (!home) GTEST_SKIP() << "run by SyncDurability";
  testsupport::setEnv("COURIER_HOME", home);
  os::UserDefaults::resetStandardUserDefaults();
  KSYDBHelper::sharedInstance().closeDb();
  KSYInterface::reset();
  KSYInterface::initializedWithGroup("cpsdk_ios_60718295_v1", nullptr);
  KSYInterface::bindUserWithUserId("10001");
  auto manager = KSYInterface::sharedInstance().syncManager();
  long long start = std::atoll(getenv("SYNC_DURABILITY_START"));
  for (long long i = start;; ++i) {
    if (manager->uploadPersistenceManager().saveUplinkDataWithTopic("biz", 1, "10001", 0, {{"n", i}})) {
      std::printf("S %lld\n", i);
      std::fflush(stdout);
    }
    os::Value item = {{"topic", "cfg"},
                      {"sequence", std::to_string(i)},
                      {"childList", os::Value::array({{{"uuid", "u" + std::to_string(i % 7)}, {"method", 1}, {"data", os::jsonText({{"n", i}})}}})}};
    os::Value envelope = {{"protocol", "ksy"},
                          {"content", {{"response_type", 2}, {"response_content", {{"user_id", "10001"}, {"data", os::Value::array({item})}}}}}};
    KSYInterface::receiveDataFromRemote(os::jsonText(envelope));
    std::printf("A %lld\n", i);
    std::fflush(stdout);
  }
}

TEST(SyncDurability, KilledAtRandomPointsLosesNothingReportedAndNeverGoesBack) {
  auto home = testsupport::freshDir("durable");
  std::mt19937 random(20261214);
  std::set<long long> saved;
  long long lastApplied = 0, next = 1;
  for (int round = 0; round < 25; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      setenv(kChildHome, home.c_str(), 1);
      setenv("SYNC_DURABILITY_START", std::to_string(next).c_str(), 1);
      std::string self = "/proc/self/exe";
      ::execl(self.c_str(), self.c_str(), "--gtest_filter=SyncDurabilityChild.*", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    // The highest record any line of this round names; each line is a step the child reported done.
    long long highest = next - 1;
    auto take = [&](const char* line) {
      long long n = 0;
      if (std::sscanf(line, "S %lld", &n) == 1) {
        saved.insert(n);
      } else if (std::sscanf(line, "A %lld", &n) == 1) {
        lastApplied = std::max(lastApplied, n);
      } else {
        return false;
      }
      highest = std::max(highest, n);
      return true;
    };
    // Killed after a random number of reported steps (some rounds while it is still starting).
    int stopAfter = static_cast<int>(random() % 60);
    int seen = 0;
    char line[256];
    while (seen < stopAfter && std::fgets(line, sizeof line, lines)) {
      if (take(line)) ++seen;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child ran on while the lines above were read: what it reported before it died is still in
    // the pipe. It may also have stored the record after the highest one named, never the next.
    while (std::fgets(line, sizeof line, lines)) take(line);
    std::fclose(lines);
    next = highest + 2;

    std::string db = (home / "Documents" / "marlo.db").string();
    if (!std::filesystem::exists(db)) continue;
    int rc = 0;
    EXPECT_EQ(testsupport::run("sqlite3 " + shellQuoted(db) + " 'PRAGMA integrity_check'", &rc), "ok\n") << round;
    std::string rows = testsupport::run(
        "sqlite3 " + shellQuoted(db) + " \"select json_extract(data, '$.n') from user_data_upload_snapshot\"", &rc);
    std::map<long long, int> stored;
    std::size_t at = 0;
    while (at < rows.size()) {
      auto end = rows.find('\n', at);
      stored[std::atoll(rows.substr(at, end - at).c_str())]++;
      at = end == std::string::npos ? rows.size() : end + 1;
    }
    for (long long n : saved) EXPECT_EQ(stored[n], 1) << "record " << n << " in round " << round;
    for (const auto& [n, count] : stored) EXPECT_EQ(count, 1) << "record " << n << " stored twice";
    std::string suite = (home / "Library" / "Preferences" / "ksy_cache.json").string();
    if (std::filesystem::exists(suite)) {
      std::string seq = testsupport::run("jq -r '.TOPIC_SEQUENCE_CACHE_KEY.cfg[\"10001\"] // \"0\"' " + shellQuoted(suite), &rc);
      ASSERT_EQ(rc, 0) << "the suite does not parse in round " << round;
      EXPECT_GE(std::atoll(seq.c_str()), lastApplied) << "round " << round;
    }
  }
  EXPECT_GT(saved.size(), 50u);
}
