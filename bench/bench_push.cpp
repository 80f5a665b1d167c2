// Push delivery: the time from a publish on the broker to the delivery handler of the project's push
// client, against the time to the same message's line from mosquitto_sub subscribed to the same
// topic. Both receive every message; one publisher (libmosquitto) sends them one at a time.
#include <mosquitto.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bench/Compare.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "tests/support/push/MosquittoBroker.h"

namespace testsupport {
void setHome(const std::filesystem::path& p);
}

namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* kAppKey = "23456789";
constexpr const char* kHost = "push.bench";

// Message numbers go on from round to round (Google Benchmark calls the function again for each
// repetition): the push client remembers the data ids it delivered and drops a repeated one as a
// duplicate, so a number used in an earlier round would never arrive.
int lastMessage = 0;
int lastWarmUp = 0;

// Arrival times by message number, filled from other threads.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, Clock::time_point> at;
  void note(int n) {
    std::lock_guard lock(mutex);
    at.emplace(n, Clock::now());
    changed.notify_all();
  }
  bool wait(int n, Clock::time_point& out) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return at.count(n) > 0; })) return false;
    out = at[n];
    return true;
  }
};

void PushDeliveryAgainstMosquittoSub(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "courier-bench-push-XXXXXX").string();
  fs::path home = mkdtemp(tmpl.data());
  setenv("COURIER_HOME", home.c_str(), 1);
  testsupport::setHome(home);
  os::RunLoop::main();

  testsupport::push::MosquittoBroker broker;
  if (!broker.start()) {
    state.SkipWithError("mosquitto did not start");
    return;
  }
  setenv("COURIER_PUSH_BROKER", broker.endpoint().c_str(), 1);
  setenv("COURIER_PUSH_TLS", "0", 1);
  os::push::NetworkConfiguration c;
  c.environment = 2;
  c.centreHosts = {{0, kHost}, {1, kHost}, {2, kHost}};
  c.appKey = kAppKey;
  os::push::configure(c);
  const std::string device = os::identifierForVendor();
  const std::string topic = std::string("push/v1/") + kAppKey + "/down/device/" + device + "/pardo/";

  Arrivals project, baseline;
  auto client = os::push::PushClient::clientForHost(kHost);
  client->setCustomHostEnabled(true);
  client->start();
  std::atomic<int> bound{0};
  client->bindApp(std::nullopt, [&](os::ErrorRef) { ++bound; });
  client->bindService(
      "pardo", [&](os::ErrorRef) { ++bound; },
      [&](os::ErrorRef, std::optional<os::push::Delivery> d) {
        if (d) project.note(std::atoi(d->resultData.c_str()));
      });
  os::RunLoop::main().waitUntil([&] { return bound.load() == 2; }, 15);

  std::string command = "echo $$; exec mosquitto_sub -h 127.0.0.1 -p " + std::to_string(broker.port()) + " -q 1 -t '" + topic + "#'";
  FILE* sub = popen(command.c_str(), "r");
  char first[64] = {0};
  pid_t subPid = fgets(first, sizeof first, sub) ? static_cast<pid_t>(std::atol(first)) : -1;
  std::thread reader([&] {
    char line[256];
    while (fgets(line, sizeof line, sub)) baseline.note(std::atoi(line));
  });

  mosquitto_lib_init();
  mosquitto* pub = mosquitto_new(nullptr, true, nullptr);
  mosquitto_connect(pub, "127.0.0.1", broker.port(), 30);
  mosquitto_loop_start(pub);
  // Both subscribers are ready once a warm-up message reaches both.
  Clock::time_point ignored;
  const int firstWarmUp = lastWarmUp - 1;
  for (int warm = --lastWarmUp;; warm = --lastWarmUp) {
    std::string payload = std::to_string(warm);
    // Each warm-up has its own data id: the client drops a repeated one as a duplicate push.
    mosquitto_publish(pub, nullptr, (topic + "w" + payload).c_str(), static_cast<int>(payload.size()), payload.data(),
                      1, false);
    if (project.wait(warm, ignored) && baseline.wait(warm, ignored)) break;
    if (warm < firstWarmUp - 5) {
      state.SkipWithError("the subscribers did not get the warm-up message");
      break;
    }
  }

  std::vector<double> mine, base;
  for (auto _ : state) {
    int n = ++lastMessage;
    std::string payload = std::to_string(n);
    auto sent = Clock::now();
    mosquitto_publish(pub, nullptr, (topic + std::to_string(n)).c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, false);
    Clock::time_point p, b;
    if (!project.wait(n, p) || !baseline.wait(n, b)) {
      state.SkipWithError("a message was not delivered within 10 s");
      break;
    }
    mine.push_back(std::chrono::duration<double, std::micro>(p - sent).count());
    base.push_back(std::chrono::duration<double, std::micro>(b - sent).count());
  }
  double pm = bench::median(mine), bm = bench::median(base);
  state.counters["project_us"] = pm;
  state.counters["baseline_us"] = bm;
  state.counters["ratio"] = bm > 0 ? pm / bm : 0;

  mosquitto_disconnect(pub);
  mosquitto_loop_stop(pub, false);
  mosquitto_destroy(pub);
  mosquitto_lib_cleanup();
  client->stop();
  if (subPid > 0) ::kill(subPid, SIGTERM);
  reader.join();
  broker.stop();
  pclose(sub);
  std::error_code ec;
  fs::remove_all(home, ec);
}
}  // namespace

BENCHMARK(PushDeliveryAgainstMosquittoSub)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
