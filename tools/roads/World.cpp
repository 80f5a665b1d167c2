#include "tools/roads/World.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "os/foundation/AppHome.h"
#include "tools/sandbox/ControlClient.h"

extern char** environ;

namespace roads {

namespace {

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string readAll(const fs::path& file) { return os::AppHome::readFile(file).value_or(""); }

// The environment of a child: ours, with `extra` set over it.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos && extra.count(entry.substr(0, eq))) continue;
    out.push_back(entry);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Reads what `fd` gives until its end or `deadline` (steady seconds); false at the deadline.
bool readUntilEnd(int fd, std::string* out, double deadline) {
  char buffer[8192];
  for (;;) {
    double left = deadline - secondsNow();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

Programs findPrograms(const char* argv0) {
  Programs p;
  fs::path self = fs::weakly_canonical(fs::path(argv0).is_absolute() ? fs::path(argv0) : fs::absolute(argv0));
  fs::path build = self.parent_path().parent_path().parent_path();  // build/tools/roads/courier-roads
  p.courier = build / "courier";
  p.sandbox = build / "tools" / "sandbox" / "courier-sandbox";
  p.resources = COURIER_ROADS_SOURCE "/resources";
  p.pictures = COURIER_ROADS_SOURCE "/docs/examples/pictures";
  return p;
}

Ran runProgram(const std::vector<std::string>& argv, double seconds) {
  Ran ran;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return ran;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    std::vector<std::string> args = argv;
    auto c = cStrings(args);
    ::execv(c[0], c.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  bool ended = readUntilEnd(pipefd[0], &ran.out, secondsNow() + seconds);
  ::close(pipefd[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

World::World(Programs programs, fs::path dir, RoadSettings settings)
    : programs_(std::move(programs)), dir_(std::move(dir)), settings_(std::move(settings)), phoneClock_(settings_.clockAt) {
  state_ = dir_ / "state";
  home_ = dir_ / "home";
  app_ = dir_ / "app";
  printer_ = dir_ / "printer";
}

World::~World() { stop(); }

bool World::start() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::create_directories(dir_);
  fs::create_directories(printer_);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  sandboxPid_ = ::fork();
  if (sandboxPid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the tester gone (interrupted), the sandbox stops with its broker
    ::dup2(out[1], 1);
    int err = ::open((dir_ / "sandbox.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    // The service's clock stands still where the day starts, and its made-up orders follow the day's
    // seed: a road played again meets the same world.
    char clockAt[32];
    std::snprintf(clockAt, sizeof clockAt, "%.0f", settings_.clockAt);
    std::vector<std::string> args = {programs_.sandbox.string(), "serve", "--state", state_.string(), "--resources",
                                     programs_.resources.string(), "--clock-at", clockAt, "--seed", settings_.worldSeed};
    auto c = cStrings(args);
    ::execv(c[0], c.data());
    ::_exit(127);
  }
  ::close(out[1]);
  sandboxOut_ = out[0];
  // Ready once it printed its one line.
  std::string line;
  double deadline = secondsNow() + 120;
  while (line.find('\n') == std::string::npos) {
    pollfd p{sandboxOut_, POLLIN, 0};
    double left = deadline - secondsNow();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left * 1000)) <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(sandboxOut_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  bool ok = false;
  os::Value info = os::parseJSON(line, &ok);
  if (!ok || !info.is_object()) {
    error_ = "the sandbox did not start: " + readAll(dir_ / "sandbox.err");
    return false;
  }
  controlURL_ = os::stringValue(info["control"]["url"]);
  token_ = readAll(state_ / "control.token");
  // The app settings of every fixture account a day plays; the phone itself is the registered
  // courier's (its number receives the SMS, which the tester reads from the sandbox anyway).
  for (const char* account : {"registered", "partner", "new", "manual", "changed-device"}) {
    Ran r = runProgram({programs_.sandbox.string(), "app-settings", "--state", state_.string(), "--out",
                        (dir_ / ("app-" + std::string(account))).string(), "--app-home", home_.string(), "--resources",
                        programs_.resources.string(), "--account", account},
                       60);
    if (r.status != 0) {
      error_ = "app-settings failed: " + r.out;
      return false;
    }
  }
  fs::copy(dir_ / "app-registered", app_, fs::copy_options::recursive, ec);
  os::Value env = os::parseJSON(readAll(app_ / "env.json"));
  for (auto it = env.begin(); it != env.end(); ++it) {
    std::string value = os::stringValue(*it);
    // Every file the app settings name lives in this day's app folder.
    auto at = value.find("/app-registered");
    if (at != std::string::npos) value.replace(at, std::string("/app-registered").size(), "/app");
    env_[it.key()] = value;
  }
  env_["COURIER_PAYMENT_APP_FILE"] = (dir_ / "payment-app.json").string();
  // Label printing is on (as in make run), with the simulated printer of --printer in range: the
  // waybill's chooser offers the label and the paper page both.
  std::ofstream(app_ / "settings" / "printing.json") << "{\n  \"comment\": \"Written by courier-roads: printing on.\",\n  \"supportBLEPrinter\": true\n}\n";
  // The beginner tutorial counts as closed once on this phone (the flag its close button stores), as in
  // the example roads: a day is about the courier's work, not the tutorial's first showing.
  os::Value bundle = os::parseJSON(readAll(programs_.resources / "Info.json"));
  fs::path defaults = home_ / "Library" / "Preferences" / (os::stringValue(bundle["CFBundleIdentifier"]) + ".json");
  fs::create_directories(defaults.parent_path());
  std::ofstream(defaults) << R"({"kShowQZCTakingOrderTutorialViewControllerOnce": true})";
  payAs("registered");
  if (::sqlite3_open_v2((state_ / "sandbox.db").c_str(), reinterpret_cast<sqlite3**>(&db_), SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
    error_ = "cannot read sandbox.db";
    return false;
  }
  ::sqlite3_busy_timeout(static_cast<sqlite3*>(db_), 5000);
  return true;
}

void World::stop() {
  kill();
  if (channelLog_) std::fclose(channelLog_);
  channelLog_ = nullptr;
  if (db_) {
    ::sqlite3_close(static_cast<sqlite3*>(db_));
    db_ = nullptr;
  }
  if (sandboxPid_ > 0) {
    ::kill(sandboxPid_, SIGTERM);
    int status = 0;
    ::waitpid(sandboxPid_, &status, 0);
    sandboxPid_ = -1;
  }
  if (sandboxOut_ >= 0) ::close(sandboxOut_);
  sandboxOut_ = -1;
}

void World::payAs(const std::string& account) {
  std::error_code ec;
  fs::copy_file(dir_ / ("app-" + account) / "payment-app.json", dir_ / "payment-app.json",
                fs::copy_options::overwrite_existing, ec);
}

bool World::launch() {
  kill();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  ++launches_;
  std::vector<std::string> args = {programs_.courier.string(), "--home", home_.string(), "--resources",
                                   programs_.resources.string(), "--headless", "--control", "3", "--manual-clock",
                                   "--printer", printer_.string(), "--run-dir", (dir_ / "screens").string()};
  char clockAt[32];
  std::snprintf(clockAt, sizeof clockAt, "%.3f", phoneClock_);
  args.push_back("--clock-at");
  args.push_back(clockAt);
  if (!networkOn_) args.push_back("--network-off");
  if (!settings_.requestTimeout.empty()) {
    args.push_back("--request-timeout");
    args.push_back(settings_.requestTimeout);
  }
  auto env = environmentWith(env_);
  appPid_ = ::fork();
  if (appPid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(pair[1], 3);  // without close-on-exec: the app's end of the channel
    int log = ::open((dir_ / "app.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    auto c = cStrings(args);
    auto e = cStrings(env);
    ::execve(c[0], c.data(), e.data());
    ::_exit(127);
  }
  ::close(pair[1]);
  ctl_ = pair[0];
  // What went over the channel, each launch after the last (COURIER_ROADS_CHANNEL_LOG set: a driver's debugging).
  if (!channelLog_ && std::getenv("COURIER_ROADS_CHANNEL_LOG")) channelLog_ = std::fopen((dir_ / "channel.log").c_str(), "w");
  if (channelLog_) std::fprintf(channelLog_, "-- launch %d\n", launches_);
  pending_.clear();
  return appPid_ > 0;
}

void World::kill() {
  if (appPid_ > 0) {
    ::kill(appPid_, SIGKILL);
    int status = 0;
    ::waitpid(appPid_, &status, 0);
    appPid_ = -1;
  }
  if (ctl_ >= 0) ::close(ctl_);
  ctl_ = -1;
}

std::string World::ended() {
  if (appPid_ <= 0) return "";
  int status = 0;
  pid_t r = ::waitpid(appPid_, &status, WNOHANG);
  if (r != appPid_) return "";
  appPid_ = -1;
  if (ctl_ >= 0) ::close(ctl_);
  ctl_ = -1;
  if (WIFSIGNALED(status)) return "the app was ended by signal " + std::to_string(WTERMSIG(status));
  return "the app exited with status " + std::to_string(WEXITSTATUS(status));
}

bool World::writeLine(const std::string& line) {
  if (ctl_ < 0) {
    error_ = "the app is not running";
    return false;
  }
  std::string out = line + "\n";
  if (channelLog_) std::fprintf(channelLog_, "> %s\n", line.c_str());
  if (::send(ctl_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    error_ = "the app's control channel is closed";
    return false;
  }
  return true;
}

std::optional<std::string> World::readLine(double seconds, const std::string& what) {
  double deadline = secondsNow() + seconds;
  for (;;) {
    auto eol = pending_.find('\n');
    if (eol != std::string::npos) {
      std::string answer = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      if (channelLog_) std::fprintf(channelLog_, "< %s\n", answer.substr(0, 300).c_str());
      return answer;
    }
    if (ctl_ < 0) return std::nullopt;
    double left = deadline - secondsNow();
    pollfd p{ctl_, POLLIN, 0};
    int r = left > 0 ? ::poll(&p, 1, static_cast<int>(left * 1000) + 1) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      error_ = "no answer to \"" + what + "\" within " + std::to_string(seconds) + " s";
      return std::nullopt;
    }
    char buffer[65536];
    ssize_t n = ::read(ctl_, buffer, sizeof buffer);
    if (n <= 0) {
      error_ = "the app's control channel closed while waiting for \"" + what + "\"";
      ::close(ctl_);
      ctl_ = -1;
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> World::send(const std::string& line, double seconds) {
  if (!writeLine(line)) return std::nullopt;
  return readLine(seconds, line);
}

bool World::waitIdle(double seconds, const std::vector<std::string>& pushes, Idle* idle) {
  // The requests the sandbox holds stay out on purpose: the app is idle with those out. A request on
  // its way to the sandbox is not held yet, so the ask is renewed with what the sandbox holds now,
  // each within the one bound. Every ask is answered once (idle, or replaced by the next), in order,
  // and carries its tag: the answer to the latest ask is the last one of them all.
  double deadline = secondsNow() + seconds;
  std::string latest;
  auto ask = [&](const std::string& words) {
    latest = std::to_string(++asks_);
    return writeLine("wait-idle ask:" + latest + words);
  };
  auto askHeld = [&] {
    std::string words;
    for (const auto& api : heldAwaited()) words += " held:" + api;
    for (const auto& id : pushes) words += " push:" + id;
    return ask(words);
  };
  // The answer to the latest ask (earlier ones' are passed over), within `wait` seconds.
  auto answerToLatest = [&](double wait) -> std::optional<std::string> {
    for (;;) {
      auto answer = readLine(wait, "wait-idle");
      if (!answer) return std::nullopt;
      bool ok = false;
      os::Value v = os::parseJSON(*answer, &ok);
      if (ok && v.is_object() && v.contains("ask") && os::stringValue(v["ask"]) != latest) continue;
      return answer;
    }
  };
  if (!askHeld()) return false;
  for (;;) {
    auto answer = answerToLatest(0.2);
    if (answer) {
      if (answer->find("\"idle\":true") != std::string::npos) {
        if (idle) {
          bool ok = false;
          os::Value v = os::parseJSON(*answer, &ok);
          idle->now = ok ? os::doubleValue(v["now"]) : 0;
          idle->next = ok && v["next"].is_number() ? std::optional<double>(os::doubleValue(v["next"])) : std::nullopt;
        }
        return true;
      }
      error_ = "wait-idle was answered: " + *answer;
      return false;
    }
    if (ctl_ < 0) return false;
    if (secondsNow() > deadline) {
      // What kept it busy, for the report; then the ask still waiting is replaced by one answered at
      // once, so the channel stays in step.
      if (!ask(" any")) return false;
      answerToLatest(10);
      std::optional<std::string> busy;
      if (writeLine("busy")) busy = readLine(5, "busy");
      error_ = "not idle within " + std::to_string(static_cast<int>(seconds)) + " s: " + busy.value_or("(no answer to busy)");
      return false;
    }
    if (!askHeld()) return false;
  }
}

bool World::moveClocks(double seconds, bool service) {
  if (!(seconds > 0)) return true;
  bool ok = true;
  // A request the app sends while its clock moves (a read on a timer) is answered by the service within
  // moments, as a phone's would be; only one the service holds may time out. So the clock never passes a
  // request's time-out before its answer could come: a move longer than the app's request time-out goes
  // in steps, each from an idle app to before the time-out of a request sent at its first due time.
  const double timeout = requestTimeout();
  bool inSteps = running() && seconds > timeout;
  for (double left = seconds; left > 0;) {
    double step = left;
    if (inSteps && running()) {
      Idle idle;
      // (An app that does not settle is found by the line's own wait: the rest moves at once.)
      if (waitIdle(kStepIdleSeconds, {}, &idle)) {
        double quiet = idle.next ? std::max(0.0, *idle.next - idle.now) : left;
        // Whole milliseconds, as the clock's line says them.
        step = std::min(left, std::max(0.001, std::floor((quiet + 0.9 * timeout) * 1000) / 1000));
      }
    }
    if (running()) {
      char line[48];
      std::snprintf(line, sizeof line, "clock +%.3f", step);
      auto answer = send(line, 120);
      if (!answer || *answer != "ok") {
        if (answer) error_ = "clock: " + *answer;
        ok = false;
        // The app did not take it: the rest is counted at once, with no more lines to it.
        if (inSteps) step = left;
        inSteps = false;
      }
    }
    phoneClock_ += step;
    if (service && !control("/control/clock", os::Value{{"advance", step}})) ok = false;
    left -= step;
    if (left < 0.0005) break;  // the clock's steps are whole milliseconds
  }
  return ok;
}

double World::requestTimeout() const {
  if (settings_.requestTimeout.empty()) return kAppRequestTimeout;
  double seconds = std::atof(settings_.requestTimeout.c_str());
  return seconds > 0 ? seconds : kAppRequestTimeout;
}

std::optional<Screen> World::screen() {
  auto answer = send("screen", 30);
  if (!answer) return std::nullopt;
  bool ok = false;
  os::Value v = os::parseJSON(*answer, &ok);
  if (!ok || !v.is_object()) {
    error_ = "the screen's answer is not JSON: " + answer->substr(0, 200);
    return std::nullopt;
  }
  Screen s;
  s.now = os::doubleValue(v["now"]);
  for (const auto& one : v["views"]) {
    View view;
    view.text = os::stringValue(one["text"]);
    view.kind = os::stringValue(one["kind"]);
    const auto& f = one["frame"];
    view.x = os::doubleValue(f[0]);
    view.y = os::doubleValue(f[1]);
    view.w = os::doubleValue(f[2]);
    view.h = os::doubleValue(f[3]);
    view.enabled = one["enabled"].is_boolean() && one["enabled"].get<bool>();
    view.isSwitch = one.contains("on");
    view.on = view.isSwitch && one["on"].get<bool>();
    s.views.push_back(std::move(view));
  }
  return s;
}

std::vector<World::Seen> World::seen() {
  std::vector<Seen> out;
  auto answer = send("seen", 30);
  if (!answer) return out;
  os::Value v = os::parseJSON(*answer);
  for (const auto& one : v["seen"]) {
    // (A text gone out of sight has no "within" or "kind".)
    auto field = [&](const char* key) { return one.contains(key) ? os::stringValue(one[key]) : std::string(); };
    out.push_back(Seen{field("text"), field("within"), one.contains("view") ? os::longLongValue(one["view"]) : 0,
                       one.contains("at") ? os::doubleValue(one["at"]) : 0, one.contains("gone")});
  }
  return out;
}

std::string World::stacks() {
  if (appPid_ <= 0 || !fs::exists("/usr/bin/gdb")) return "";
  Ran r = runProgram({"/usr/bin/gdb", "-p", std::to_string(appPid_), "-batch", "-nx", "-ex", "thread apply all bt 30"}, 60);
  return r.out;
}

std::string World::appOutput() const { return readAll(dir_ / "app.log"); }
std::string World::sandboxErrors() const { return readAll(dir_ / "sandbox.err"); }

Ran World::sandboxCommand(std::vector<std::string> args, bool mayRefuse) {
  std::string said;
  for (const auto& a : args) said += (said.empty() ? "" : " ") + a;
  args.insert(args.begin(), programs_.sandbox.string());
  args.push_back("--state");
  args.push_back(state_.string());
  Ran r = runProgram(args, 60);
  if (r.status != 0 && !mayRefuse) {
    testerFaults_.push_back("the sandbox command `" + said + "` failed (status " + std::to_string(r.status) + "): " +
                            r.out.substr(0, 300));
  }
  return r;
}

std::vector<std::string> World::takeTesterFaults() { return std::exchange(testerFaults_, {}); }

std::optional<os::Value> World::control(const std::string& path, const os::Value& body) {
  auto reply = body.is_null() ? sandbox::controlGet(controlURL_, path, token_, 5, 30)
                              : sandbox::controlPost(controlURL_, path, token_, os::jsonText(body), 30);
  if (!reply.reached || reply.status != 200) {
    error_ = "the sandbox's " + path + " failed: " + (reply.reached ? reply.body : reply.transportError);
    testerFaults_.push_back(error_.substr(0, 400));
    return std::nullopt;
  }
  bool ok = false;
  os::Value answer = os::parseJSON(reply.body, &ok);
  if (!ok) {
    testerFaults_.push_back("the sandbox's " + path + " answered no JSON: " + reply.body.substr(0, 300));
    return std::nullopt;
  }
  return answer;
}

std::vector<std::string> World::held() {
  std::vector<std::string> out;
  auto answer = control("/control/held", os::Value());
  if (!answer) return out;
  for (const auto& api : (*answer)["held"]) out.push_back(os::stringValue(api));
  return out;
}

std::vector<std::string> World::heldAwaited() {
  std::vector<std::string> out;
  auto answer = control("/control/held", os::Value());
  if (!answer) return out;
  for (const auto& r : (*answer)["requests"]) {
    // (A second's slack: the app's clock and the service's are moved apart, and stand up to some tenths
    // of a second apart when a request starts; one awaited and left out would stall the wait.)
    if (os::doubleValue(r["seconds"]) < requestTimeout() + 1) out.push_back(os::stringValue(r["api"]));
  }
  return out;
}

std::vector<std::vector<std::string>> World::query(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  auto* db = static_cast<sqlite3*>(db_);
  if (!db) {
    testerFaults_.push_back("a query with no database open: " + sql.substr(0, 200));
    return rows;
  }
  sqlite3_stmt* s = nullptr;
  if (::sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    testerFaults_.push_back(std::string("a query the database refused (") + ::sqlite3_errmsg(db) + "): " + sql.substr(0, 300));
    ::sqlite3_finalize(s);
    return rows;
  }
  int step = SQLITE_ROW;
  while ((step = ::sqlite3_step(s)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < ::sqlite3_column_count(s); ++i) {
      const unsigned char* t = ::sqlite3_column_text(s, i);
      row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) {
    testerFaults_.push_back(std::string("a query that did not run whole (") + ::sqlite3_errmsg(db) + "): " + sql.substr(0, 300));
    rows.clear();
  }
  ::sqlite3_finalize(s);
  return rows;
}

}  // namespace roads
