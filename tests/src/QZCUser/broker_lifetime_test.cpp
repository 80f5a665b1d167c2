// A test's mosquitto ends with the test process, even when that process crashes.
#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/support/push/MosquittoBroker.h"

extern char** environ;

// Run only by the test below, in a process of its own: starts a broker, says its process id, crashes.
TEST(TestBrokersCrasher, DISABLED_StartsABrokerAndCrashes) {
  const char* out = std::getenv("COURIER_BROKER_PID_FILE");
  ASSERT_TRUE(out && *out);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  testsupport::push::MosquittoBroker broker;
  ASSERT_TRUE(broker.start());
  testsupport::writeFile(out, std::to_string(broker.pid()));
  std::abort();
}

TEST(TestBrokers, EndWithTheTestProcessEvenOnACrash) {
  std::string pidFile = (testsupport::freshDir("crasher") / "broker.pid").string();
  testsupport::setEnv("COURIER_BROKER_PID_FILE", pidFile);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=TestBrokersCrasher.DISABLED_StartsABrokerAndCrashes";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  testsupport::unsetEnv("COURIER_BROKER_PID_FILE");
  EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
  std::string text = testsupport::readFile(pidFile);
  ASSERT_FALSE(text.empty()) << "the crasher did not start its broker";
  pid_t broker = static_cast<pid_t>(std::stol(text));
  ASSERT_GT(broker, 0);

  // Wait (bounded) for the broker to end: its process descriptor becomes readable when it does.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, broker, 0));
  if (fd < 0) {
    EXPECT_EQ(errno, ESRCH);  // already gone
    return;
  }
  pollfd p{fd, POLLIN, 0};
  int ready = poll(&p, 1, 10000);
  close(fd);
  EXPECT_EQ(ready, 1) << "the broker " << broker << " outlived its crashed test process";
  if (ready != 1) ::kill(broker, SIGKILL);
}
