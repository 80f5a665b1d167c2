// courier: the courier app on this machine, in the simulator window or headless.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/QZCProfilePages.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "app/CourierSeedLogin.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Process.h"
#include "os/simulator/Simulator.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = R"(usage: courier [options]

Runs the courier app: a window showing the phone screen when a display is available, otherwise
headless, writing the screen as PNG files into the run folder whenever it changes.

options:
  --home DIR          the app home (Documents, Library, tmp); default $COURIER_HOME or
                      ~/.local/share/courier
  --resources DIR     the app bundle (Info.json, images, strings, settings); default
                      $COURIER_RESOURCES, else ./resources, else the bundle of the checkout
                      the program was built from
  --settings DIR      a folder of settings files that replace the bundle's settings/<name>.json
                      (gateway.json, push.json, ...); default $COURIER_SETTINGS_DIR
  --environment N     the service environment to use from this launch on: 0 online,
                      1 pre-release, 2 daily (stored in the app home)
  --headless          no window, even with a display
  --script FILE       play the step script FILE (see docs/simulator.md); headless runs end after it
  --run-dir DIR       where screens and shots are written; default <home>/Screens/<start time>
  --scale N           window pixels per point (default 1)
  --time-zone ZONE    the phone's time zone (default Asia/Shanghai, the service's own: the
                      server's wall times read as a courier's phone reads them on any host);
                      "host" takes the host's (TZ, else the system's)
  --manual-payments   the simulated payment app waits for "pay approve" instead of approving
  --webcam DEVICE     the camera sees what a V4L2 webcam sees (for example /dev/video0); without
                      it the camera sees the pictures dropped on the window or given by the
                      "camera FILE" step
  --printer DIR       a simulated KM-300BU label printer in range: its identifier in DIR/state, its
                      labels as DIR/labels/label-NNNN.png, its control socket DIR/ctl.sock for
                      "courier-printer ctl" (docs/bluetooth.md)
  --request-timeout SECONDS
                      every network request gives up after at most SECONDS (0.5 to 30) without
                      progress, instead of the app's 30 s: roads of late answers played without
                      waiting out the real time-out (default: the app's own)
  --control FD        driven over a control channel: the socket inherited as descriptor FD takes one
                      step script line or query a line ("screen", "seen", "wait-idle") and answers
                      each with one line (docs/simulator.md, "The control channel"); headless
  --manual-clock      (with --control) the phone's clock starts at the machine's now and moves only
                      by the step "clock +SECONDS"; so do the requests' time-outs
  --clock-at SECONDS  (with --manual-clock) where the phone's clock starts, in seconds since 1970
  --network-off       the phone's network is off as the app starts (the step "network on" brings it)
  --seed-login FILE   store in the app home what a finished sign-in leaves (the JSON printed by
                      "courier-sandbox seed-login"), then exit
  --check             check the options, the bundle, the settings and the script (each line read),
                      then exit: 0 when the app would start with them, 2 saying what is wrong;
                      nothing is started or written (make run asks before it starts the sandbox)
  --help              this text
  --version           the app's version

exit status: 0 after a normal quit, 1 when a script step failed, 2 for bad options, resources or
settings.
)";

// Prints the message and returns the exit status for bad options; it does not end the program, so
// callers have to return its result.
int usageError(const std::string& message) {
  std::fprintf(stderr, "courier: %s\n(see courier --help)\n", message.c_str());
  return 2;
}

}  // namespace

// Goes through stages that can each end the run: the options are read, their combinations checked,
// then the locations, bundle, settings and script. After that come the modes that exit early, in
// the order --check, --version, --seed-login, so --check given with --seed-login stores nothing.
// Only a run that passes all of them registers the pages and action kinds and enters the
// simulator.
int main(int argc, char** argv) {
  // The app holds the courier's token, session and personal data in memory: a crash leaves no core
  // file of them, before anything is read.
  if (!os::preventCoreFiles()) std::fprintf(stderr, "courier: core files could not be turned off\n");
  std::optional<fs::path> home, resources, settings, script, runDir, seedLogin, printerDir;
  std::optional<std::string> webcam;
  // The simulated phone stands in for a courier's phone in the service's city, whatever the host's zone.
  std::string timeZone = "Asia/Shanghai";
  std::optional<long long> environment;
  bool headless = false, wantVersion = false, manualPayments = false, manualClock = false, networkOff = false,
       checkOnly = false;
  std::optional<int> control;
  std::optional<double> clockAt;
  double scale = 1;
  std::optional<double> requestTimeout;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the following argument and moves i past it, so the loop does not read the value as an
    // option of its own. What follows is taken as it stands, even when it starts with dashes.
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)name;
      return args[++i];
    };
    // Answered on the spot: what comes after it is not read, while a bad option before it has
    // already ended the run.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      // Only noted here, because the version is read from the bundle, and a --resources further
      // along may still say which bundle that is.
      wantVersion = true;
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--manual-payments") {
      manualPayments = true;
    } else if (a == "--manual-clock") {
      manualClock = true;
    } else if (a == "--network-off") {
      networkOff = true;
    } else if (a == "--check") {
      checkOnly = true;
    } else if (a == "--home" || a == "--resources" || a == "--settings" || a == "--script" || a == "--run-dir" ||
               a == "--environment" || a == "--scale" || a == "--seed-login" || a == "--webcam" || a == "--printer" ||
               a == "--time-zone" || a == "--request-timeout" || a == "--control" || a == "--clock-at") {
      auto v = value(a.c_str());
      // An empty value is refused along with a missing one. The number checks below rely on this:
      // for an empty text strtoll returns 0 with end at the terminator, so an empty --environment
      // would otherwise pass as 0.
      if (!v || v->empty()) return usageError(a + " needs a value");
      if (a == "--home") home = *v;
      if (a == "--resources") resources = *v;
      if (a == "--settings") settings = *v;
      // Made absolute as soon as it is read, so a later change of the working directory cannot
      // alter which file is meant.
      if (a == "--script") script = fs::absolute(*v);
      if (a == "--run-dir") runDir = fs::absolute(*v);
      if (a == "--seed-login") seedLogin = fs::absolute(*v);
      if (a == "--webcam") webcam = *v;
      if (a == "--time-zone") timeZone = *v;
      if (a == "--printer") printerDir = fs::absolute(*v);
      if (a == "--environment") {
        char* end = nullptr;
        long long n = std::strtoll(v->c_str(), &end, 10);
        // end stops at the first character that does not belong to the number, so "1x" fails on
        // the x. A number too large for the type comes back as its largest value and fails the
        // range test.
        if (*end != '\0' || n < 0 || n > 2) return usageError("--environment must be 0, 1 or 2");
        environment = n;
      }
      if (a == "--control") {
        char* end = nullptr;
        long fd = std::strtol(v->c_str(), &end, 10);
        // Descriptors 0, 1 and 2 are the standard streams, two of which this program prints to, so
        // they are refused as the channel. The upper bound also keeps the cast to int from losing
        // anything. Whether the descriptor is open is not tested here.
        if (*end != '\0' || fd < 3 || fd > 65535) return usageError("--control takes a descriptor number above 2");
        control = static_cast<int>(fd);
      }
      if (a == "--clock-at") {
        char* end = nullptr;
        double at = std::strtod(v->c_str(), &end);
        // Written as a negated range so that "nan", which strtod accepts, is refused too: a
        // comparison with it is false, and the negation makes that an error. Plain 0 passes.
        if (*end != '\0' || !(at >= 0 && at < 32503680000.0)) return usageError("--clock-at takes seconds since 1970");
        clockAt = at;
      }
      if (a == "--request-timeout") {
        char* end = nullptr;
        double seconds = std::strtod(v->c_str(), &end);
        if (*end != '\0' || !(seconds >= 0.5 && seconds <= 30)) return usageError("--request-timeout must be between 0.5 and 30 seconds");
        requestTimeout = seconds;
      }
      if (a == "--scale") {
        char* end = nullptr;
        scale = std::strtod(v->c_str(), &end);
        if (*end != '\0' || scale < 0.25 || scale > 4) return usageError("--scale must be between 0.25 and 4");
      }
    } else {
      return usageError("unknown option " + a);
    }
  }

  // Tested after the loop, so the order in which the options were given does not matter. The two
  // rules chain: --clock-at needs --manual-clock, which needs --control.
  if (manualClock && !control) return usageError("--manual-clock needs --control (the window's clock would move it)");
  if (clockAt && !manualClock) return usageError("--clock-at needs --manual-clock");
  // With "host" no zone is set here at all. Otherwise the zone, the default included, is checked
  // and then set ahead of the run folder's name, which is formatted in the device's zone.
  if (timeZone != "host") {
    if (!os::isKnownTimeZone(timeZone)) return usageError("--time-zone: unknown zone " + timeZone);
    os::setDeviceTimeZone(timeZone);
  }

  // Has to come before the bundle and the app home are used, as both are looked up further down.
  // Locations not given are passed as absent.
  os::simulator::useLocations(home, resources, settings, fs::path(COURIER_INSTALLED_RESOURCES));
  if (auto problem = os::simulator::checkBundleAndSettings()) {
    std::fprintf(stderr, "courier: %s\n", problem->c_str());
    return 2;
  }
  // Applies also to a run that goes on to print the version and never plays the script. A folder
  // is refused like a missing file.
  if (script && !fs::is_regular_file(*script)) return usageError("no script file " + script->string());
  if (checkOnly) {
    // Without a script there is nothing more to check: the problem is absent and the result is 0.
    if (auto problem = script ? os::simulator::checkScript(*script) : std::nullopt) {
      std::fprintf(stderr, "courier: %s\n", problem->c_str());
      return 2;
    }
    return 0;
  }

  auto& info = os::Bundle::mainBundle();
  if (wantVersion) {
    auto version = info.infoValue("CFBundleShortVersionString");
    auto build = info.infoValue("CFBundleVersion");
    std::printf("courier %s (%s)\n", os::stringValue(version).c_str(), os::stringValue(build).c_str());
    return 0;
  }

  // Stands ahead of the sign-in branch, so --environment also takes effect in a run with
  // --seed-login, which exits without starting the app.
  if (environment) DWKEnvironmentConfig::setCurrentEnvironment(*environment);
  if (seedLogin) {
    auto bytes = os::AppHome::readFile(*seedLogin);
    // Stays false when the file could not be read, so an unreadable file, broken JSON and a JSON
    // value such as a list all end in the same message.
    bool ok = false;
    os::Value seed = bytes ? os::parseJSON(*bytes, &ok) : os::Value();
    if (!ok || !seed.is_object()) return usageError(seedLogin->string() + " is not a JSON object");
    if (auto problem = courierSeedLogin(seed)) {
      std::fprintf(stderr, "courier: %s\n", problem->c_str());
      return 2;
    }
    std::printf("signed in: %s\n", os::AppHome::root().c_str());
    return 0;
  }
  // The screens made by name: the order-taking home screen after login, and the pages it opens.
  QZCTakingOrderRegisterPages();
  QZCProfileRegisterPages();
  // The kinds of actions the keeper holds, kept below the pages, registered before any sign-in reads
  // what is kept of them.
  QZCTakingOrderRegisterOrderActionKinds();
  QZCGrabOrderRegisterActionKinds();
  QZCPersonelRegisterActionKinds();
  QZCProfileRegisterActionKinds();
  DWKAuthRegisterActionKinds();

  os::simulator::Options options;
  // One of three reasons is enough: with a display present, --control alone still makes the run
  // headless.
  options.headless = headless || !os::simulator::hasDisplay() || control.has_value();
  options.control = control;
  options.manualClock = manualClock;
  options.clockAt = clockAt;
  options.networkOff = networkOff;
  options.scale = scale;
  options.script = script;
  options.autoApprovePayments = !manualPayments;
  options.webcam = webcam;
  // The simulated label printer is a device of the simulator, on the radio the app's Bluetooth uses.
  options.printer = printerDir;
  options.requestTimeout = requestTimeout;
  if (runDir) {
    options.runDirectory = *runDir;
  } else {
    // The empty zone is the device's, set above, and the POSIX locale keeps the name independent
    // of the phone's language. A start at 14:07:09 gives a name ending in -140709, and the names
    // sort by wall time.
    os::DateFormatter formatter("yyyyMMdd-HHmmss", "", os::kPOSIXLocale);
    options.runDirectory = os::AppHome::root() / "Screens" / formatter.stringFromDate(os::Date::now());
  }
  return os::simulator::run(std::make_shared<DWKAppDelegate>(), options);
}
