// Every step script of docs/examples played by the courier app, headless, against a courier-sandbox of
// its own, started and wired up as `make run` does it: the sandbox serves a fresh state folder, its
// app settings point the app home at it and (for the roads that start signed in) the fixture courier's
// finished sign-in is stored with `courier --seed-login`; the beginner tutorial counts as closed once
// in every home (markTutorialClosed) but those of the roads that meet it as a fresh phone does. A script passes when courier ends with status
// 0 (a failed step ends it with 1 and names the line); the sandbox's request log then shows the calls
// the road is about. A road may run on a host in another zone, a phone in another zone (courier
// --time-zone) or under another locale. The shots of each run are kept under build/screens/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <vector>

#include "os/foundation/UserDefaults.h"
#include "os/foundation/Value.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBinaries = testsupport::binaryDir();
const fs::path kCourier = kBinaries / "courier";
const fs::path kSandbox = testsupport::sandboxProgram();
const fs::path kExamples = testsupport::sourceDir() / "docs" / "examples";
const std::string kResources = (testsupport::sourceDir() / "resources").string();
// A road whose sandbox holds requests back plays with the app giving up after this many seconds, not its
// 30 (courier --request-timeout): the script releases the held request once the app has given up.
constexpr const char* kExampleRequestTimeout = "5";

// Where a road starts.
enum class Start {
  signedOut,  // a fresh app home: the sign-in page
  seeded,     // the fixture courier's finished sign-in stored in a fresh home, as make run leaves it
};

struct Example {
  const char* script;                   // file name in docs/examples
  Start start;
  std::vector<const char*> requests;    // lines the sandbox's request log must hold afterwards
  const char* account = "registered";   // the fixture account the payment app approves for
  bool printing = false;                // printing offered, a simulated label printer in range
  const char* hostZone = "Asia/Shanghai";  // TZ of the host the sandbox and the app run on
  int launches = 1;                     // starts of the app in the same home, each playing the script
  const char* patch = nullptr;          // a script patch folder in docs/examples, published before the start
  const char* lang = nullptr;           // LANG of the phone (the app's process), none of LC_* set; else the test's
  const char* sentOnce = nullptr;       // an API the road must send exactly once (an action never repeated)
  const char* phoneZone = nullptr;      // the phone's zone (courier --time-zone); else the simulator's, Asia/Shanghai
};

// gtest names the example by its script in its messages.
void PrintTo(const Example& example, std::ostream* out) { *out << example.script; }

const std::vector<Example>& examples() {
  static const std::vector<Example> all = {
      {"login-to-home.steps", Start::signedOut,
       {"vendrel.pardo.mirelle.auth.sign ok", "vendrel.pardo.app.login ok", "vendrel.pardo.sdk.login ok",
        "vendrel.member.wireless.courier.registerlogin ok", "vendrel.pardo.announce.confirm ok"}},
      {"order-taking.steps", Start::seeded, {"vendrel.member.wireless.courier.registerlogin ok"}},
      {"grab.steps", Start::seeded,
       {"vendrel.pobble.graborder.getavailabletasklist ok", "vendrel.pobble.graborder.applytask ok",
        "vendrel.pobble.graborder.querymygrouporders ok"}},
      {"grab-confirm.steps", Start::seeded, {"vendrel.pobble.graborder.applytask ok"}},
      {"my-orders.steps", Start::seeded,
       {"vendrel.pobble.graborder.applytask ok", "vendrel.pobble.graborder.querymygrouporders ok"}},
      {"my-orders-finished.steps", Start::seeded,
       {"vendrel.pobble.graborder.applytask ok", "vendrel.pobble.graborder.takepackage ok",
        "vendrel.pobble.graborder.submitmailnowithcpcode ok", "vendrel.pobble.graborder.querymygrouporders ok",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"}},
      {"duty-off.steps", Start::seeded, {"vendrel.pobble.courier.online.update ok"}},
      // An announcement longer than the screen: confirmed with the button that stays on it.
      {"long-announcement.steps", Start::seeded,
       {"vendrel.pardo.announce.confirm ok", "vendrel.pobble.courier.online.update ok"}},
      {"duty-offline.steps", Start::seeded, {"vendrel.pobble.courier.online.update ok"}, "registered", false,
       "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pobble.courier.online.update"},
      {"waybill.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage ok", "vendrel.pobble.graborder.submitmailnowithcpcode ok",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"}},
      {"cancel.steps", Start::seeded, {"vendrel.pardo.order.validatecancel ok", "vendrel.pardo.order.validateandcancel ok"}},
      // On a host in UTC the phone still keeps the service's zone: the two-hour order's clock reads
      // under two hours, and the sandbox reads the requests' time stamps as the service does.
      {"pickup.steps", Start::seeded,
       {"vendrel.pobble.graborder.applytask ok", "vendrel.pobble.graborder.queryorderdetailinfo ok",
        "vendrel.pobble.graborder.takepackage failed 2302", "vendrel.pobble.graborder.takepackage ok"},
       "registered", false, "UTC"},
      {"changed-device.steps", Start::signedOut,
       {"vendrel.member.wireless.courier.registerlogin failed 203",
        "vendrel.member.wireless.courier.senddevicechangedcheckcode ok",
        "vendrel.member.wireless.courier.checkdevicechangedcode ok", "vendrel.member.wireless.courier.registerlogin ok"},
       "changed-device"},
      {"wallet.steps", Start::seeded,
       {"vendrel.pobble.delivery.userinfo ok", "vendrel.pardo.mirelle.bind.status.get ok",
        "vendrel.nbbalance.trellis.mywallet ok"}},
      {"bind-payment.steps", Start::seeded,
       {"vendrel.pardo.common.code.send ok", "vendrel.pardo.common.code.verify ok",
        "vendrel.pardo.mirelle.auth.sign ok", "vendrel.pardo.mirelle.certify ok"}},
      // A binding carried out after the app's time limit: confirmed from the bind status, sent once.
      {"bind-payment-slow.steps", Start::seeded, {"vendrel.pardo.mirelle.certify ok (carried out # ms late)"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pardo.mirelle.certify"},
      {"withdraw.steps", Start::seeded,
       {"vendrel.nbbalance.trellis.mywallet ok", "vendrel.pobble.accout.cashwithtype ok"}},
      // A withdrawal carried out after the app's time limit (and its answer lost): made once.
      {"withdraw-slow.steps", Start::seeded,
       {"vendrel.pobble.accout.cashwithtype ok (carried out # ms late)"}},
      {"withdraw-lost.steps", Start::seeded,
       {"vendrel.pobble.accout.cashwithtype ok (carried out # ms late) (answer dropped)"}},
      // The same, settled while the wallet's help page is over it: said back on the wallet.
      {"withdraw-lost-help.steps", Start::seeded,
       {"vendrel.pobble.accout.cashwithtype ok (carried out # ms late) (answer dropped)"}},
      // The same, read when the network comes back with no page showing it: told by the wallet next.
      {"withdraw-held-network.steps", Start::seeded,
       {"vendrel.pobble.accout.cashwithtype ok (carried out # ms late) (answer dropped)"}},
      // A late grab's pick-up page over the withdrawal page when the withdrawal settles: it stays, and
      // the withdrawal is told back on its page.
      {"withdraw-under-pickup.steps", Start::seeded,
       {"vendrel.pobble.graborder.applytask ok (carried out # ms late)",
        "vendrel.pobble.accout.cashwithtype ok (carried out # ms late) (answer dropped)"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pobble.graborder.applytask"},
      {"new-courier.steps", Start::signedOut,
       {"vendrel.pardo.app.mobile.send ok", "vendrel.pardo.app.codes.verify ok", "vendrel.pardo.postman.verify ok",
        "vendrel.pardo.app.register ok", "vendrel.member.wireless.courier.registerlogin ok"},
       "new"},
      // The frozen courier's home counts the points of the penalties the service holds against him.
      {"frozen.steps", Start::signedOut,
       {"vendrel.member.wireless.courier.registerlogin ok", "vendrel.pobble.delivery.userinfo ok"},
       "frozen"},
      {"manual-verification.steps", Start::signedOut,
       {"vendrel.pardo.app.courier.verification.getcplist ok", "vendrel.pardo.app.facilitylist.get ok",
        "vendrel.pardo.app.courier.verification.submitinfo ok"},
       "manual"},
      {"lost-reply.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage ok (answer dropped)",
        "vendrel.pobble.graborder.submitmailnowithcpcode ok (answer dropped)"}},
      {"grab-lost-reply.steps", Start::seeded,
       {"vendrel.pobble.graborder.applytask ok (answer dropped)", "vendrel.pobble.graborder.querymygrouporders ok",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pobble.graborder.applytask"},
      {"grab-slow-reply.steps", Start::seeded,
       {"vendrel.pobble.graborder.applytask ok (carried out # ms late)", "vendrel.pobble.graborder.querymygrouporders ok",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pobble.graborder.applytask"},
      // A take package carried out after the app's time limit: kept (ready again once a read shows it not
      // made yet) until a read finds it made, sent once.
      {"pickup-slow-reply.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage ok (carried out # ms late)",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pobble.graborder.takepackage"},
      // The same seen from his orders: the row says the service's status until a read finds it made.
      {"my-orders-slow-reply.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage ok (carried out # ms late)",
        "vendrel.pobble.graborder.querymygrouporders ok", "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pobble.graborder.takepackage"},
      // A wrong code answered after the courier went back to his orders: said there, sent once.
      {"pickup-refused-after-back.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage failed 2302"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pobble.graborder.takepackage"},
      // A cancellation carried out after the app's time limit: kept (ready again once a read shows it not
      // made yet) until a read finds it made, sent once.
      {"cancel-slow-reply.steps", Start::seeded,
       {"vendrel.pardo.order.validateandcancel ok (carried out # ms late)",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, "vendrel.pardo.order.validateandcancel"},
      {"disputed-verification.steps", Start::signedOut,
       {"vendrel.pardo.postman.verify ok", "vendrel.pardo.app.verificationstatus.query ok",
        "vendrel.pardo.sdklog.getbrimstsinfo ok", "vendrel.pardo.app.courier.verification.submitinfo ok"},
       "disputed"},
      {"print.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage ok", "vendrel.pobble.graborder.getwaybilldata ok",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", true},
      {"print-fault.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage ok", "vendrel.pobble.graborder.getwaybilldata ok",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", true},
      // The detail's "打印面单" with no printer connected: the label prints once the printer page has
      // connected it, without a second tap (the road's second label); with the tray empty the label
      // stays asked for and prints once the paper is in (the third).
      {"print-reprint.steps", Start::seeded,
       {"vendrel.pobble.graborder.takepackage ok", "vendrel.pobble.graborder.getwaybilldata ok",
        "vendrel.pobble.graborder.queryorderdetailinfo ok"},
       "registered", true},
      {"patch.steps", Start::seeded,
       {"vendrel.pardo.configcenter.query ok", "GET /files/patch-1.zip"},
       "registered", false, "Asia/Shanghai", 2, "patches/hello"},
      // A phone in a locale with other digits (Arabic-Indic) and one with a comma as the decimal sign:
      // signed in and 10.05 withdrawn, every request's time stamp and amount read by the gateway.
      {"locale-withdraw.steps", Start::signedOut,
       {"vendrel.pardo.app.login ok", "vendrel.member.wireless.courier.registerlogin ok",
        "vendrel.nbbalance.trellis.mywallet ok", "vendrel.pobble.accout.cashwithtype ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, "ar_EG.UTF-8"},
      {"locale-withdraw.steps", Start::signedOut,
       {"vendrel.pardo.app.login ok", "vendrel.member.wireless.courier.registerlogin ok",
        "vendrel.nbbalance.trellis.mywallet ok", "vendrel.pobble.accout.cashwithtype ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, "de_DE.UTF-8"},
      // Phones set to zones other than the service's: the one of Xinjiang signs in and opens the wallet;
      // one in New York works the pick-up road, its clock counting the order's window as the service's
      // grab time gives it. No request is refused for its time stamp.
      {"phone-zone.steps", Start::signedOut,
       {"vendrel.pardo.app.login ok", "vendrel.member.wireless.courier.registerlogin ok",
        "vendrel.pobble.courier.online.update ok", "vendrel.nbbalance.trellis.mywallet ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, nullptr, "Asia/Urumqi"},
      {"pickup.steps", Start::seeded,
       {"vendrel.pobble.graborder.applytask ok", "vendrel.pobble.graborder.queryorderdetailinfo ok",
        "vendrel.pobble.graborder.takepackage failed 2302", "vendrel.pobble.graborder.takepackage ok"},
       "registered", false, "Asia/Shanghai", 1, nullptr, nullptr, nullptr, "America/New_York"},
  };
  return all;
}

// Sandbox commands a road needs before it starts, beside the fixture: the pick-up road types the code
// the sandbox gives the sender, so it fixes that code; the bind road starts from a bind-first courier.
std::vector<std::string> sandboxSetUpOf(const std::string& script) {
  if (script == "pickup.steps" || script == "waybill.steps" || script == "cancel.steps" || script == "print.steps" ||
      script == "print-fault.steps" || script == "print-reprint.steps" || script == "my-orders-finished.steps") {
    return {"set --key pickup.code --value 246810"};
  }
  // As a later make run finds him: the announcement was confirmed at his first sign-in.
  if (script == "order-taking.steps") return {"set --key announce.confirmed.10001 --value 1"};
  // The slow roads: the sandbox holds the action back (an hour) until the script has it carried out
  // (`sandbox release`), after the app has given up on it (kExampleRequestTimeout).
  // The slow grab road: the grab.
  if (script == "grab-slow-reply.steps") return {"set --key fault.slow-reply --value vendrel.pobble.graborder.applytask:3600"};
  // The slow take-package road: the take package.
  if (script == "pickup-slow-reply.steps" || script == "my-orders-slow-reply.steps" ||
      script == "pickup-refused-after-back.steps") {
    return {"set --key pickup.code --value 246810", "set --key fault.slow-reply --value vendrel.pobble.graborder.takepackage:3600"};
  }
  // The slow cancellation road: the cancellation.
  if (script == "cancel-slow-reply.steps") {
    return {"set --key fault.slow-reply --value vendrel.pardo.order.validateandcancel:3600"};
  }
  // The lost grab road: the grab is carried out and its answer lost.
  if (script == "grab-lost-reply.steps") return {"set --key fault.drop-reply --value vendrel.pobble.graborder.applytask"};
  // The lost-reply road: both actions of the waybill road are carried out and their answers lost.
  if (script == "lost-reply.steps") {
    return {"set --key pickup.code --value 246810",
            "set --key fault.drop-reply --value vendrel.pobble.graborder.takepackage,"
            "vendrel.pobble.graborder.submitmailnowithcpcode"};
  }
  // The withdrawal roads on a slow network: the withdrawal held back (its answer lost too).
  if (script == "withdraw-slow.steps") return {"set --key fault.slow-reply --value vendrel.pobble.accout.cashwithtype:3600"};
  if (script == "withdraw-lost.steps" || script == "withdraw-lost-help.steps" || script == "withdraw-held-network.steps") {
    return {"set --key fault.slow-reply --value vendrel.pobble.accout.cashwithtype:3600",
            "set --key fault.drop-reply --value vendrel.pobble.accout.cashwithtype"};
  }
  // A late grab over a late withdrawal, its answer lost: both held back, the grab released first.
  if (script == "withdraw-under-pickup.steps") {
    return {"set --key fault.slow-reply --value vendrel.pobble.graborder.applytask:3600,vendrel.pobble.accout.cashwithtype:3600",
            "set --key fault.drop-reply --value vendrel.pobble.accout.cashwithtype"};
  }
  // The long announcement road: the service's announcement is the 1,080 characters of its text file.
  if (script == "long-announcement.steps") {
    return {"set --key announce.message --value \"$(cat " + (kExamples / "long-announcement.txt").string() + ")\""};
  }
  // grab-confirm.steps grabs the fixture's 20-minute order: a second one would show "20分钟" twice.
  // The bind road's courier has signed in without the payment app's binding: he binds first.
  if (script == "bind-payment.steps") return {"payment --courier 10001 --auth-login 0"};
  // The slow bind road: the binding held back.
  if (script == "bind-payment-slow.steps") {
    return {"payment --courier 10001 --auth-login 0", "set --key fault.slow-reply --value vendrel.pardo.mirelle.certify:3600"};
  }
  // The patch road starts twice: the announcement, confirmed at neither start, stays out of its way; the
  // hotline is the configuration centre's new one.
  if (script == "patch.steps") {
    return {"set --key announce.confirmed.10001 --value 1",
            R"(set-config kFerrowConfig 2 '{"vendrel_official_tel":"4001112222","vendrel_official_tel_title":"联系新客服"}')"};
  }
  return {};
}

// The lines the app wrote to its log files (Library/Caches/Logs) and its output.
std::string appLog(const fs::path& home, const std::string& output) {
  std::string all = output;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home / "Library" / "Caches", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".log") all += testsupport::readFile(it->path());
  }
  return all;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The home counts the beginner tutorial as closed once: the flag its close button stores, in the
// standard user defaults file (Library/Preferences/<bundle identifier>.json, see UserDefaults.h). So the
// roads do not depend on when and how the home screen presents it on a fresh home.
void markTutorialClosed(const fs::path& home) {
  fs::path file = home / "Library" / "Preferences" / (os::UserDefaults::standardSuiteName() + ".json");
  os::Value defaults = fs::exists(file) ? os::parseJSON(testsupport::readFile(file)) : os::Value::object();
  ASSERT_TRUE(defaults.is_object()) << file;
  defaults["kShowQZCTakingOrderTutorialViewControllerOnce"] = true;
  fs::create_directories(file.parent_path());
  testsupport::writeFile(file, defaults.dump());
}

// The roads that meet the beginner tutorial as a fresh phone does (the new courier's, and the two that
// make run plays on a fresh run folder): the first home shows it under the announcement he confirms
// first; then he closes it.
bool meetsTheTutorial(const std::string& script) {
  return script == "new-courier.steps" || script == "login-to-home.steps" || script == "frozen.steps";
}

// The shots a run printed ("shot: PATH"), in order.
std::vector<fs::path> shotsIn(const std::string& output) {
  std::vector<fs::path> shots;
  size_t at = 0;
  while ((at = output.find("shot: ", at)) != std::string::npos) {
    size_t end = output.find('\n', at);
    shots.emplace_back(output.substr(at + 6, end - at - 6));
    at = end;
  }
  return shots;
}

std::string stem(const char* script) { return fs::path(script).stem().string(); }

// Whether the C library has the locale ("ar_EG.UTF-8" is listed as "ar_EG.utf8").
bool localeInstalled(const std::string& lang) {
  std::string name = lang.substr(0, lang.find('.')) + ".utf8";
  std::string listed = testsupport::run("locale -a 2>/dev/null");
  return ("\n" + listed).find("\n" + name + "\n") != std::string::npos;
}

// The run's name: the script's, and the locale and phone zone it runs under when it has them
// ("locale-withdraw-ar_EG", "pickup-America_New_York").
std::string runName(const Example& example) {
  std::string name = stem(example.script);
  if (example.lang) name += "-" + std::string(example.lang).substr(0, std::string(example.lang).find('.'));
  if (example.phoneZone) {
    std::string zone = example.phoneZone;
    std::replace(zone.begin(), zone.end(), '/', '_');
    name += "-" + zone;
  }
  return name;
}

// The files under `root` that someone else on the machine could read (group or others may read or
// write them), by their path below `root`, with their mode; those under one of `publicByDesign` (paths
// below `root`, a folder standing for all it holds) are left out. As someone with the phone, or a copy
// of the folder, finds them: by stat.
std::vector<std::string> filesOpenToOthers(const fs::path& root, const std::vector<std::string>& publicByDesign) {
  std::vector<std::string> open;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    bool skipped = std::any_of(publicByDesign.begin(), publicByDesign.end(), [&](const std::string& p) {
      return rel == p || rel.rfind(p + "/", 0) == 0;
    });
    struct stat st {};
    if (skipped || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      open.push_back(rel + " " + mode);
    }
  }
  return open;
}

class ExampleScript : public ::testing::TestWithParam<Example> {};

}  // namespace

// A new example cannot go without its run: the table above names exactly the scripts of docs/examples.
TEST(ExampleScripts, EveryExampleHasItsRun) {
  std::set<std::string> onDisk, listed;
  for (const auto& entry : fs::directory_iterator(kExamples)) {
    if (entry.path().extension() == ".steps") onDisk.insert(entry.path().filename().string());
  }
  for (const auto& e : examples()) listed.insert(e.script);
  EXPECT_EQ(onDisk, listed);
}

TEST_P(ExampleScript, PlaysToTheEndAgainstTheSandbox) {
  const Example& example = GetParam();
  ASSERT_TRUE(fs::exists(kCourier)) << kCourier;
  ASSERT_TRUE(fs::exists(kSandbox)) << kSandbox;
  auto dir = testsupport::freshDir(runName(example));
  // The host's zone, for every process the road starts (the sandbox, its commands and the app).
  struct HostZone {
    explicit HostZone(const char* zone) { testsupport::setEnv("TZ", zone); }
    ~HostZone() { testsupport::setEnv("TZ", "Asia/Shanghai"); }
  } hostZone(example.hostZone);
  testsupport::SandboxProcess sandbox(dir / "state", dir / "sandbox.err");
  ASSERT_TRUE(sandbox.ready()) << testsupport::readFile(dir / "sandbox.err");
  fs::path home = dir / "home";
  int status = -1;
  std::string out = testsupport::run(
      sandbox.command("app-settings --out " + (dir / "app").string() + " --app-home " + home.string() +
                      " --resources " + kResources + " --account " + example.account) +
          " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  bool holdsRequests = false;
  for (const auto& command : sandboxSetUpOf(example.script)) {
    out = testsupport::run(sandbox.command(command) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << out;
    holdsRequests = holdsRequests || command.find("fault.slow-reply") != std::string::npos;
  }
  if (example.patch) {
    // Published from a copy: publishing writes the signature files into the folder.
    fs::copy(kExamples / example.patch, dir / "patch", fs::copy_options::recursive);
    out = testsupport::run(sandbox.command("publish-patch --dir " + (dir / "patch").string()) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
  }
  std::string courier = testsupport::environmentFor(dir / "app") + " " + kCourier.string() + " --home " + home.string() +
                        " --resources " + kResources;
  if (example.lang) {
    // The phone's locale comes from LANG alone, as the device's settings give it.
    ASSERT_TRUE(localeInstalled(example.lang))
        << "the locale " << example.lang << " is not installed on this machine (locale -a): scripts/bootstrap generates it";
    courier = "env -u LC_ALL -u LC_TIME -u LC_NUMERIC -u LC_MESSAGES LANG=" + std::string(example.lang) + " " + courier;
  }
  if (example.phoneZone) courier += " --time-zone " + std::string(example.phoneZone);
  if (holdsRequests) courier += " --request-timeout " + std::string(kExampleRequestTimeout);
  if (example.start == Start::seeded) {
    out = testsupport::run(sandbox.command("seed-login --courier valid") + " >" + (dir / "seed-login.json").string() +
                               " 2>&1",
                           &status);
    ASSERT_EQ(status, 0) << out;
    out = testsupport::run(courier + " --seed-login " + (dir / "seed-login.json").string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
  }
  if (!meetsTheTutorial(example.script)) markTutorialClosed(home);
  if (example.printing) {
    // As make run has it: printing offered, the printer inside the app's simulated radio.
    testsupport::writeFile(dir / "app" / "settings" / "printing.json", R"({"supportBLEPrinter": true})");
    courier += " --printer " + (dir / "printer").string();
  }

  std::vector<std::string> outputs;
  for (int launch = 1; launch <= example.launches; ++launch) {
    fs::path run = dir / ("run" + std::to_string(launch));
    out = testsupport::run(courier + " --headless --run-dir " + run.string() + " --script " +
                               (kExamples / example.script).string() + " 2>&1",
                           &status);
    outputs.push_back(out);
    if (status != 0) break;
  }
  auto shots = shotsIn(out);
  for (const auto& shot : shots) {
    if (fs::exists(shot)) testsupport::writeScreen("example-" + runName(example) + "-" + shot.stem().string(), testsupport::readFile(shot));
  }
  // The output names the failed step and every screen written; the last screen shows where it stopped.
  EXPECT_EQ(status, 0) << out;
  EXPECT_FALSE(shots.empty()) << "every example keeps a shot of where its road ends\n" << out;
  for (const auto& shot : shots) {
    std::string bytes = fs::exists(shot) ? testsupport::readFile(shot) : std::string();
    EXPECT_TRUE(bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) << shot;
  }
  // What the road left on the phone and in the service's state folder (the sandbox still running) is
  // readable by its owner only, but for what anyone may have: the script patch the service hands every
  // phone (unpacked with the modes of its archive) and the sandbox's certificates.
  EXPECT_EQ(filesOpenToOthers(home, {"Documents/VarNel"}), std::vector<std::string>())
      << "files of the app home open to others";
  EXPECT_EQ(filesOpenToOthers(dir / "state", {"ca.pem", "server.pem"}), std::vector<std::string>())
      << "files of the sandbox's state folder open to others";
  std::string log = testsupport::run(sandbox.command("log"));
  // A request carried out late says how late; "#" in an expected line stands for the milliseconds.
  std::string lateAsHash = std::regex_replace(log, std::regex("carried out [0-9]+ ms late"), "carried out # ms late");
  for (const char* request : example.requests) EXPECT_NE(lateAsHash.find(request), std::string::npos) << request << "\n" << log;
  if (example.sentOnce) {
    EXPECT_EQ(occurrences(log, " " + std::string(example.sentOnce) + " "), 1u) << log;
  }
  // Every call of the road was signed, and every sign accepted.
  EXPECT_EQ(log.find("Invalid signature"), std::string::npos) << log;
  EXPECT_EQ(log.find("Missing signature"), std::string::npos) << log;
  if (example.phoneZone) {
    // Stamped in the service's zone, not the phone's: no request refused for its time stamp.
    EXPECT_EQ(log.find("Missing common parameter"), std::string::npos) << log;
  }
  if (example.patch) {
    // Fetched once, run at the start that installed it and again at the next start, from its folder.
    EXPECT_EQ(occurrences(log, "GET /files/patch-1.zip"), 1u) << log;
    ASSERT_EQ(outputs.size(), static_cast<std::size_t>(example.launches));
    // The patch's line, in the app's log files or in what each start printed.
    const std::string line = "patch: hello from the patch";
    std::string logged = appLog(home, "");
    bool everyStartPrinted = std::all_of(outputs.begin(), outputs.end(),
                                         [&](const std::string& o) { return o.find(line) != std::string::npos; });
    EXPECT_TRUE(occurrences(logged, line) == static_cast<std::size_t>(example.launches) || everyStartPrinted)
        << logged << "\n" << outputs.front() << "\n" << outputs.back();
  }
  if (example.printing) {
    // One label (the reprint road: three), whose bar code zbar reads as the number the sandbox issued.
    std::vector<fs::path> labels;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "printer" / "labels", ec)) labels.push_back(entry.path());
    std::sort(labels.begin(), labels.end());
    ASSERT_EQ(labels.size(), std::string(example.script) == "print-reprint.steps" ? 3u : 1u) << out;
    std::string first;
    for (const auto& label : labels) {
      std::string read = testsupport::run("zbarimg --quiet " + label.string() + " 2>/dev/null", &status);
      EXPECT_NE(read.find("CODE-128:"), std::string::npos) << read;
      EXPECT_NE(read.find("QR-Code:https://"), std::string::npos) << read;
      if (first.empty()) first = read;
      EXPECT_EQ(read, first) << label;
      testsupport::writeScreen("example-" + stem(example.script) + "-" + label.stem().string(), testsupport::readFile(label));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ExampleScript, ::testing::ValuesIn(examples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           std::string name = runName(info.param);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
