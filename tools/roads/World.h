#pragma once
// The world of one courier day (docs/roads.md): a courier-sandbox serving a fresh state folder, and the
// real courier app run headless as a child process on one app home, driven over its control channel
// (courier --control, docs/simulator.md) on a manual clock. A kill is a SIGKILL of that process, a
// relaunch a new process on the same home: nothing in memory survives either. What the service holds
// is read from the sandbox's database, read-only; what the courier sees from the app's answers to
// "screen" and "seen". Every wait is bounded in real time; nothing sleeps.
// Threads: one World per thread; a World is used by one thread only.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/roads/Road.h"
#include "tools/roads/Screen.h"

namespace roads {

namespace fs = std::filesystem;

// Where the programs are: the build folder holding courier and tools/sandbox/courier-sandbox, and the
// app bundle.
struct Programs {
  fs::path courier, sandbox, resources, pictures;
};
Programs findPrograms(const char* argv0);


// The result of one program run: its exit status and what it printed.
struct Ran {
  int status = -1;
  std::string out;
};
Ran runProgram(const std::vector<std::string>& argv, double seconds);

class World {
 public:
  World(Programs programs, fs::path dir, RoadSettings settings);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The sandbox started and its app settings written for every fixture account the day uses; false with
  // why in error().
  bool start();
  void stop();
  const std::string& error() const { return error_; }

  // ---- The app ----
  bool launch();          // a new courier process on the app home
  void kill();            // SIGKILL, as the phone's system ends an app
  bool running() const { return appPid_ > 0; }
  // How many processes were started: a view's number names it only within its process.
  int launches() const { return launches_; }
  // Why the app ended by itself (a crash, an exit), when it did; empty while it runs or after kill().
  std::string ended();
  // One line sent, one answer read, within `seconds` of real time; absent when no answer came in time
  // (why in error()).
  std::optional<std::string> send(const std::string& line, double seconds = 30);
  // The app's clock when it went idle, and its next due time (none: nothing is due).
  struct Idle {
    double now = 0;
    std::optional<double> next;
  };
  // Waits until the app has no request out but those the sandbox holds, nothing to do now, and (when
  // given) the pushes of those data ids taken; `idle`, when given, says when.
  bool waitIdle(double seconds, const std::vector<std::string>& pushes = {}, Idle* idle = nullptr);
  // The phone's clock moves on (the app's, when it runs: its timers and requests' time-outs come due in
  // time order), and with `service` the sandbox's too; false with why in error() when the app did not
  // take it. The phone's clock goes on while the app is not running, and a launch starts it there.
  // A move longer than the app's request time-out goes in steps with the app idle between them, so a
  // request it sends meanwhile is answered before the clock passes its time-out (only one the sandbox
  // holds times out), as on a phone whose time goes by.
  bool moveClocks(double seconds, bool service);
  // The app's request time-out: the road's, else the app's own.
  double requestTimeout() const;
  double phoneClock() const { return phoneClock_; }
  // The phone's network, as the last "network on|off" sent left it: a launch keeps it.
  void setNetworkOn(bool on) { networkOn_ = on; }
  bool networkOn() const { return networkOn_; }
  std::optional<Screen> screen();
  // Texts that came into sight since the last call, each with the classes of the views holding it, and
  // texts that went out of sight (gone), in the order the screen was looked at, each with the clock then.
  struct Seen {
    std::string text, within;
    long long view = 0;
    double at = 0;
    bool gone = false;
  };
  std::vector<Seen> seen();
  // The account the simulated payment app approves for from now on (its payment-app.json).
  void payAs(const std::string& account);
  std::string appOutput() const;
  // Every thread's stack of the running app (gdb, when installed): what a hang's report shows.
  std::string stacks();  // the app's standard output and error so far (all launches)

  // ---- The sandbox ----
  // A sandbox command; one that fails (status not 0) is the tester's own failure (testerFaults()) unless
  // `mayRefuse` (the service refusing what a person asked: no code sent, nothing under review).
  Ran sandboxCommand(std::vector<std::string> args, bool mayRefuse = false);
  // A control call; one not answered 200 is the tester's own failure (testerFaults()).
  std::optional<os::Value> control(const std::string& path, const os::Value& body);
  std::vector<std::string> held();
  // The APIs of the held requests the app may still be waiting on: those held for less than its request
  // time-out and a second on the service's clock, which moves with the phone's (one held longer it has given up, and a
  // request of the same API out now, sent again after a read, is not held). A phone clock moved alone
  // while a request is held is not counted: such a request may still be taken as awaited.
  std::vector<std::string> heldAwaited();
  std::string sandboxErrors() const;
  // One SQL query's rows on sandbox.db, read-only, each row its columns as text. A query that does not
  // run whole (an error: a column or table renamed, the database locked past the busy time-out) is the
  // tester's own failure (testerFaults()): a check that cannot read never passes for having read nothing.
  std::vector<std::vector<std::string>> query(const std::string& sql);
  // The tester's own failures since the last call (a query, a control call or a sandbox command that
  // did not do what it was asked), each with its words; taken (cleared) by the call.
  std::vector<std::string> takeTesterFaults();
  void noteTesterFault(const std::string& what) { testerFaults_.push_back(what); }

  const fs::path& dir() const { return dir_; }
  // The simulated printer's label pictures (label-NNNN.png), every label it printed.
  fs::path labelsDir() const { return printer_ / "labels"; }
  const Programs& programs() const { return programs_; }

 private:
  static constexpr double kAppRequestTimeout = 30;  // the app's own (every client's)
  static constexpr double kStepIdleSeconds = 30;    // an idle wait between a move's steps (real time)
  Programs programs_;
  fs::path dir_, state_, home_, app_, printer_;
  RoadSettings settings_;
  double phoneClock_ = 0;
  bool networkOn_ = true;
  std::string error_;
  std::vector<std::string> testerFaults_;
  pid_t sandboxPid_ = -1;
  int sandboxOut_ = -1;
  pid_t appPid_ = -1;
  int ctl_ = -1;
  std::string pending_;  // read from the channel past the last answer
  std::string controlURL_, token_;
  std::map<std::string, std::string> env_;
  int launches_ = 0;
  long long asks_ = 0;  // wait-idle asks made, their tags
  bool writeLine(const std::string& line);
  std::optional<std::string> readLine(double seconds, const std::string& what);
  void *db_ = nullptr;
  std::FILE* channelLog_ = nullptr;
};

}  // namespace roads
