// A signed gateway call (QZCTrellisSessionManager GET: common parameters, sign, HTTP client, reply
// envelope, main-queue delivery) against raw libcurl sending the same request to the same loopback
// HTTPS gateway. The gateway keeps its connections open, as real gateways do, so both sides send every
// call on a connection they keep (no TLS handshake in the figures: that would hide the per-call cost
// of the project's own work). Target: the project's median within 1.10 times the raw call (the median
// of 12 runs' ratios), pinned to one processor (see pinToOneProcessor below).
//
// TransportAgainstRawCurl: the platform transport alone (os::net::HttpClient::send of the very
// request the gateway received, its completion on the network worker, the caller waiting for it)
// against the same raw libcurl call. Target: within 1.05 times the raw call, the same way.
#include <curl/curl.h>

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "bench/Compare.h"
#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "os/net/URLEncoding.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/net/LoopbackServer.h"

namespace testsupport {
void setHome(const std::filesystem::path& p);
}  // namespace testsupport

namespace {
constexpr const char* kAPI = "vendrel.pobble.graborder.applytask";

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void Against(benchmark::State& state, bool transportOnly) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "courier-bench-gateway-XXXXXX").string();
  fs::path home = mkdtemp(tmpl.data());
  // The names the test support may change, put in place before any thread runs (as a test main does):
  // trusting the test CA sets one of them.
  testsupport::reserveEnvironment();
  setenv("COURIER_HOME", home.c_str(), 1);
  testsupport::setHome(home);
  auto ca = testsupport::net::trustTestCA();

  testsupport::TestGateway gateway;
  gateway.server().setKeepAlive(true);
  gateway.setAppSecret(std::string("bench-secret"));
  if (!gateway.start()) {
    state.SkipWithError("the loopback gateway did not start");
    return;
  }
  gateway.succeed(kAPI, {{"grabbed", true}, {"group_id", "G-1"}});
  auto context = std::make_shared<QZCTrellisContext>();
  context->setAppKey(std::string("23456789"));
  context->setAppSecret(std::string("bench-secret"));
  context->setSdkVersion(std::string("3.4.0"));
  context->setBaseURL(gateway.baseURL());
  context->setBaseURLForHTTPS(gateway.baseURL());
  QZCTrellisContext::setContext(context);
  auto client = QZCTrellisSessionManager::manager();
  os::Value params = {{"group_id", "G-1"}, {"cp_code", "SF"}};

  auto projectCall = [&] {
    bool done = false;
    client->GETWithAPI(
        kAPI, params, [&](const os::Value&) { done = true; }, [&](const os::ErrorRef&) { done = true; });
    os::RunLoop::main().waitUntil([&] { return done; }, 30);
  };
  projectCall();  // the request as the gateway saw it is what the raw call sends

  os::net::Parameters sent;
  for (auto& [k, v] : os::net::parametersFromDictionary(*gateway.last(kAPI))) sent.emplace_back(k, v);
  const std::string url = os::net::appendQuery(gateway.baseURL(), sent);
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // as the project's client asks
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  auto rawCall = [&] {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  };
  rawCall();  // both now hold a connection: each call from here on reuses it

  if (transportOnly) {
    // The transport as the gateway client uses it, without the gateway's own work: one request, its
    // completion on the network worker, the caller woken by it.
    auto http = os::net::HttpClient::create();
    std::mutex m;
    std::condition_variable cv;
    auto transportCall = [&] {
      bool done = false;
      os::net::HttpRequest request;
      request.url = url;
      http->send(std::move(request), [&](const os::net::HttpResponse& response, const os::ErrorRef& error) {
        if (error || response.status != 200) std::abort();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
      });
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return done; });
    };
    transportCall();  // its connection, kept from here on
    bench::interleave(state, transportCall, rawCall);
  } else {
    bench::interleave(state, projectCall, rawCall);
  }
  curl_easy_cleanup(curl);
  gateway.stop();
  std::error_code ec;
  fs::remove_all(home, ec);
}
void GatewayCallAgainstRawCurl(benchmark::State& state) { Against(state, false); }
void TransportAgainstRawCurl(benchmark::State& state) { Against(state, true); }
}  // namespace

BENCHMARK(TransportAgainstRawCurl)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(GatewayCallAgainstRawCurl)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

namespace {
// The figure is taken on one processor, as bench/version-start and bench/home-start take theirs:
// the caller, the network worker and the loopback gateway then share it, and what each side costs is
// its own work and its own thread switches, not whether a sleeping processor had to be woken (on an
// idle machine each hop to another processor costs a wake-up the raw call never pays). CPU names the
// processor (default: the last one this process may run on, so `taskset -c 5` pins to 5); CPU=all
// leaves the process on every processor it may use. Every thread made later inherits it.
std::string pinToOneProcessor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "unknown";
  const char* asked = std::getenv("CPU");
  if (asked && std::string(asked) == "all") return "all allowed (" + std::to_string(CPU_COUNT(&allowed)) + ")";
  int cpu = -1;
  if (asked && *asked) {
    cpu = std::atoi(asked);
  } else {
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &allowed)) cpu = i;
    }
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  if (cpu < 0 || cpu >= CPU_SETSIZE) return "unknown";
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    std::fprintf(stderr, "bench_gateway: cannot pin to processor %d\n", cpu);
    std::exit(2);
  }
  return std::to_string(cpu);
}
}  // namespace

int main(int argc, char** argv) {
  const std::string processors = pinToOneProcessor();
  // The figure is the median of 12 runs' ratios (the `_median` lines), unless the command line asks
  // for another number of repetitions (--benchmark_repetitions=1: one run, as before).
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=12";
  static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  if (std::none_of(args.begin(), args.end(),
                   [](const char* a) { return std::string_view(a).rfind("--benchmark_repetitions", 0) == 0; })) {
    args.insert(args.begin() + 1, {repetitions, aggregatesOnly});
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("processor", processors);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) benchmark::AddCustomContext("load_average", std::to_string(load[0]));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
