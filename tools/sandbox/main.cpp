// courier-sandbox: the local service side of the courier app (docs/sandbox.md).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include "os/foundation/AppHome.h"
#include "os/foundation/Text.h"
#include "tools/sandbox/Commands.h"
#include "tools/sandbox/ControlBodies.h"
#include "tools/sandbox/ControlClient.h"
#include "tools/sandbox/Patches.h"
#include "tools/sandbox/Sandbox.h"
#include "tools/sandbox/Verification.h"
#include "tools/sandbox/WebPages.h"

namespace sandbox::cli {

namespace {

constexpr const char* kUsage = R"(usage: courier-sandbox COMMAND --state DIR [options]
       courier-sandbox --help | --version

  serve        [--port N] [--mqtt-port N] [--resources DIR]   run until SIGTERM/SIGINT
               [--clock-at SECONDS] [--seed TEXT]            the clock stopped there (moved by `clock`),
                                                             the made-up orders drawn from the seed
  status                                                     exit 0 and print sandbox.json when running
  stop                                                       stop the running sandbox
  app-settings --out DIR [--app-home HOME] [--resources DIR] [--account NAME]
                                                             write the app's settings for this sandbox
  accounts                                                   list the fixture accounts (ACCOUNT= of make run) and
                                                             their status; without --state, with none
  seed-login   [--courier valid|expired]                     print a fixture courier's sign-in records
                                                             (for tests: a finished sign-in without the pages)
  create-order [--lat D --lon D] [--to USER_ID] [--sender NAME] [--receivers N] [--window MINUTES]
  set-version  --latest VERSION [--force] [--description TEXT] [--url URL]
  set          --key KEY --value TEXT                        set one of the sandbox's settings
  sms          --mobile MOBILE | --last MOBILE               print the last SMS code / whole SMS sent to a mobile
  waybill      --order ORDER_ID --mail-no NUMBER             give an order its waybill number
  order        [--id N [--pickup-code | --renew-pickup-code | --history | [--status S] [--pay STATE] [--real-price YUAN]]]
                                                             a grabbed order: its code, history, changes
  log                                                        print the request log
  credit       --courier USER_ID --amount YUAN [--kind SEND_FEE|OTHER_REWARD|SUBSIDY] [--sender NAME]
               [--description TEXT] [--frozen]              add a record to the courier's wallet ledger
  penalty      --courier USER_ID --score N [--order ID] [--action TEXT] [--history]
  message      [--to USER_ID] --title TEXT --info TEXT [--group N --group-title TEXT] [--jump PATH]
                                                             store and push a message-box message
  payment      --courier USER_ID [--opened 0|1] [--auth-login 0|1] [--bind ACCOUNT | --unbind]
  objects                                                    list the object store's objects
  sync-put     --user U --topic T --uuid X (--data JSON | --delete)   change a user's sync topic
  sync-command --to U restart|reset                          send the sync client a command
  trail        --user U                                      print the user's trail points
  broker-restart                                             stop and start the push broker
  release      [--api NAME]                                  carry out now the requests fault.slow-reply
                                                             holds back (of that API only); prints how many
  clock        [--advance SECONDS]                           move the sandbox's clock on (its stamp check,
                                                             sessions, orders); prints how far ahead it is
  expire-credentials [--in SECONDS]                          end every object-store credential (default now)
  set-config   KEY VERSION JSON [--resource ZIP]             offer a major key's configuration (an object) to
                                                             the app's configuration centre
  publish-patch --dir D [--version N] [--unsigned | --bad-padding]
                                                             sign D's scripts, zip D and offer it as the
                                                             script patch (version: one above the offered)
  unlock-password --account LOGIN                            end the lock of a partner login account after
                                                             five wrong passwords
  verification list | approve [--account ID] | refuse --remark TEXT [--account ID]
                                                             list or decide manual verification submissions
                                                             (default: the latest one under review)

Only serve makes the state folder; every other command needs it there. See docs/sandbox.md.
)";

}  // namespace


// A usage error: one line, exit status 2 (the whole usage is `--help`'s).
int usageError(const std::string& message, const std::string& see) {
  std::cerr << "courier-sandbox: " << message << " (see " << see << ")" << std::endl;
  return 2;
}

int fail(const std::string& message, int status) {
  std::cerr << "courier-sandbox: " << message << std::endl;
  return status;
}

namespace {

// What each command takes besides --state: options with a value, options without one, and how many
// plain words follow the command (the sync command, the verification's decision, set-config's KEY
// VERSION JSON, in that order).
struct CommandForm {
  const char* name;
  std::vector<std::string> values;
  std::vector<std::string> flags;
  std::vector<std::string> words;
};

const std::vector<CommandForm>& commandForms() {
  static const std::vector<CommandForm> forms = {
      {"serve", {"port", "mqtt-port", "resources", "clock-at", "seed"}, {}, {}},
      {"status", {}, {}, {}},
      {"stop", {}, {}, {}},
      {"app-settings", {"out", "app-home", "resources", "account"}, {}, {}},
      {"accounts", {}, {}, {}},
      {"seed-login", {"courier"}, {}, {}},
      {"create-order", {"lat", "lon", "to", "sender", "receivers", "window"}, {}, {}},
      {"set-version", {"latest", "description", "url"}, {"force"}, {}},
      {"set", {"key", "value"}, {}, {}},
      {"sms", {"mobile", "last"}, {}, {}},
      {"waybill", {"order", "mail-no"}, {}, {}},
      {"order", {"id", "status", "pay", "real-price"}, {"pickup-code", "renew-pickup-code", "history"}, {}},
      {"log", {}, {}, {}},
      {"credit", {"courier", "amount", "kind", "sender", "description"}, {"frozen"}, {}},
      {"penalty", {"courier", "score", "order", "action"}, {"history"}, {}},
      {"message", {"to", "title", "info", "group", "group-title", "jump"}, {}, {}},
      {"payment", {"courier", "opened", "auth-login", "bind"}, {"unbind"}, {}},
      {"objects", {}, {}, {}},
      {"sync-put", {"user", "topic", "uuid", "data"}, {"delete"}, {}},
      {"sync-command", {"to"}, {}, {"command"}},
      {"trail", {"user"}, {}, {}},
      {"broker-restart", {}, {}, {}},
      {"release", {"api"}, {}, {}},
      {"clock", {"advance"}, {}, {}},
      {"expire-credentials", {"in"}, {}, {}},
      {"set-config", {"resource"}, {}, {"key", "version", "json"}},
      {"publish-patch", {"dir", "version"}, {"unsigned", "bad-padding"}, {}},
      {"unlock-password", {"account"}, {}, {}},
      {"verification", {"account", "remark"}, {}, {"command"}},
  };
  return forms;
}

const CommandForm* formOf(const std::string& command) {
  for (const auto& form : commandForms()) {
    if (command == form.name) return &form;
  }
  return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// The command line as the command's form reads it; an unknown command or option, an option without its
// value or given twice, or a word too many is an error. "help" / "version": the first word was --help
// (or -h) or --version, and nothing follows it. After a command only the command's own options hold:
// publish-patch's --version is the patch's version, and --help after any command is refused as the
// option it is not.
static std::optional<Args> parse(int argc, char** argv, std::string* error) {
  Args args;
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" ||
                   std::string(argv[1]) == "--version")) {
    if (argc > 2) {
      *error = std::string("unexpected argument ") + argv[2] + " after " + argv[1];
      return std::nullopt;
    }
    args.command = std::string(argv[1]) == "--version" ? "version" : "help";
    return args;
  }
  const CommandForm* form = nullptr;
  std::size_t word = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string key = a.substr(2);
      bool takesValue = key == "state" || (form && contains(form->values, key));
      bool isFlag = form && contains(form->flags, key);
      if (!takesValue && !isFlag) {
        *error = form ? "unknown option " + a + " for " + form->name : "unknown option " + a + " (the command comes first)";
        return std::nullopt;
      }
      if (args.has(key)) {
        *error = "option " + a + " is given twice";
        return std::nullopt;
      }
      if (isFlag) {
        args.options[key] = "1";
        continue;
      }
      // The next word is its value, unless it is another option of the command (the value was left out).
      std::string next = i + 1 < argc ? argv[i + 1] : "";
      bool nextIsOption = next.rfind("--", 0) == 0 && next.size() > 2 &&
                          (next == "--state" ||
                           (form && (contains(form->values, next.substr(2)) || contains(form->flags, next.substr(2)))));
      if (i + 1 >= argc || nextIsOption) {
        *error = "option " + a + " needs a value";
        return std::nullopt;
      }
      args.options[key] = argv[++i];
    } else if (!form) {
      form = formOf(a);
      if (!form && a != "help") {
        *error = "unknown command " + a;
        return std::nullopt;
      }
      args.command = a;
      if (a == "help") return args;
    } else if (word < form->words.size()) {
      args.options[form->words[word++]] = a;
    } else {
      *error = "unexpected argument " + a + " for " + form->name;
      return std::nullopt;
    }
  }
  return args;
}

// The running sandbox of a state folder: its sandbox.json when its process answers the health call.
std::optional<os::Value> running(const fs::path& state) {
  auto text = os::AppHome::readFile(infoFile(state));
  if (!text) return std::nullopt;
  os::Value info = os::parseJSON(*text);
  long long pid = os::longLongValue(os::valueForKey(info, "pid"));
  auto token = os::AppHome::readFile(tokenFile(state));
  int port = os::intValue(os::valueForKey(os::valueForKey(info, "control"), "url").is_string()
                              ? os::valueForKey(os::valueForKey(info, "control"), "url").get<std::string>().substr(
                                    std::string("http://127.0.0.1:").size())
                              : std::string());
  if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 && token && port > 0) {
    auto res = controlGet("http://127.0.0.1:" + std::to_string(port), "/control/health", *token, 2, 5);
    if (res.reached && res.status == 200) return info;
  }
  // Nobody answers for this folder: the file is stale.
  std::error_code ec;
  fs::remove(infoFile(state), ec);
  return std::nullopt;
}

// The app bundle a command uses, found as `courier` finds its own: the folder named, else
// $COURIER_RESOURCES, else ./resources, else the bundle of the checkout this program was built from.
static fs::path bundleFolder(const std::string& named) {
  if (!named.empty()) return fs::absolute(named).lexically_normal();
  const char* environment = std::getenv("COURIER_RESOURCES");
  if (environment && *environment) return fs::absolute(environment).lexically_normal();
  std::error_code ec;
  if (fs::is_directory("resources", ec)) return fs::absolute("resources").lexically_normal();
  return fs::path(COURIER_INSTALLED_RESOURCES);
}

// Why the folder is not an app bundle the sandbox can serve with, or nothing: it needs Info.json with the
// app's version, and the settings the sandbox reads (gateway.json for the app keys, web.json for the
// app's pages).
static std::optional<std::string> bundleProblem(const fs::path& bundle) {
  for (const char* file : {"Info.json", "settings/gateway.json", "settings/web.json"}) {
    auto text = os::AppHome::readFile(bundle / file);
    bool ok = false;
    os::Value value = text ? os::parseJSON(*text, &ok) : os::Value();
    if (!ok || !value.is_object()) {
      return "no app bundle at " + bundle.string() + " (" + file + (text ? " is not a JSON object" : " is missing") +
             "; --resources DIR names one)";
    }
  }
  return std::nullopt;
}

// "courier-sandbox 1.0.0 (1)": the version of the bundle it serves with by default.
static int printVersion() {
  fs::path bundle = bundleFolder("");
  if (auto problem = bundleProblem(bundle)) return fail(*problem);
  os::Value info = os::parseJSON(*os::AppHome::readFile(bundle / "Info.json"));
  std::cout << "courier-sandbox " << os::stringValue(os::valueForKey(info, "CFBundleShortVersionString")) << " ("
            << os::stringValue(os::valueForKey(info, "CFBundleVersion")) << ")" << std::endl;
  return 0;
}

// A port option: 1 to 65535 (absent: 0, chosen free).
static std::optional<int> portOption(const Args& args, const char* option) {
  if (!args.has(option)) return 0;
  std::string text = args.get(option);
  if (!os::text::matchesRegex(text, "[1-9][0-9]{0,4}") || std::stoi(text) > 65535) return std::nullopt;
  return std::stoi(text);
}

static int serve(const Args& args, const fs::path& state) {
  auto gatewayPort = portOption(args, "port"), mqttPort = portOption(args, "mqtt-port");
  if (!gatewayPort) return usageError("--port takes a port number, 1 to 65535");
  if (!mqttPort) return usageError("--mqtt-port takes a port number, 1 to 65535");
  fs::path bundle = bundleFolder(args.get("resources"));
  if (auto problem = bundleProblem(bundle)) return fail(*problem);
  // One sandbox per state folder: the lock is held for the life of the process (released by the kernel
  // however it ends).
  std::error_code ec;
  fs::create_directories(state, ec);
  if (ec) return fail("cannot make the state folder " + state.string() + ": " + ec.message());
  int lockFd = ::open((state / "serve.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return fail("cannot open " + (state / "serve.lock").string());
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 || running(state)) {
    return fail("a sandbox already runs for " + state.string() + " (see `status`)", 3);
  }
  // The signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ServeOptions options;
  options.stateDir = state;
  options.gatewayPort = *gatewayPort;
  options.mqttPort = *mqttPort;
  options.resources = bundle;
  if (args.has("clock-at")) {
    std::string text = args.get("clock-at");
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds > 0 && seconds < 32503680000.0)) {
      return usageError("--clock-at takes seconds since 1970");
    }
    options.clockAtMs = static_cast<std::int64_t>(std::llround(seconds * 1000));
  }
  if (args.has("seed")) options.seed = args.get("seed");
  std::string error;
  auto sandbox = Sandbox::start(options, &error);
  if (!sandbox) return fail(error);
  std::cout << os::jsonText(sandbox->info()) << std::endl;
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  std::cerr << "courier-sandbox: stopping (" << (signal == SIGINT ? "SIGINT" : "SIGTERM") << ")" << std::endl;
  sandbox->stop();
  return 0;
}

static int stop(const fs::path& state) {
  auto info = running(state);
  if (!info) return 0;
  pid_t pid = static_cast<pid_t>(os::longLongValue((*info)["pid"]));
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (::kill(pid, SIGTERM) != 0) return 0;
  if (pidfd < 0) return 0;  // gone already
  pollfd p{pidfd, POLLIN, 0};
  bool ended = ::poll(&p, 1, 15000) == 1;
  ::close(pidfd);
  if (!ended) {
    ::kill(pid, SIGKILL);
    return fail("the sandbox did not stop within 15 s and was killed");
  }
  return 0;
}

static int appSettings(const Args& args, const fs::path& state) {
  if (!args.has("out") || args.get("out").empty()) return usageError("app-settings needs --out DIR");
  if (args.has("app-home") && args.get("app-home").empty()) return usageError("--app-home names a folder");
  auto account = fixtureAccount(args.get("account", "registered"));
  if (!account) return usageError("no fixture account " + args.get("account"), "courier-sandbox accounts --state DIR");
  if (args.has("resources")) {
    if (auto problem = bundleProblem(bundleFolder(args.get("resources")))) return fail(*problem);
  }
  auto info = running(state);
  if (!info) return fail("no sandbox runs for " + state.string() + " (start `serve` first)");
  fs::path out = fs::absolute(args.get("out"));
  std::error_code ec;
  fs::create_directories(out / "settings", ec);
  if (ec) return fail("cannot create " + out.string() + ": " + ec.message());
  std::string hostPort = "localhost:" + std::to_string(os::intValue((*info)["gateway"]["port"]));
  os::Value environments = os::Value::object();
  for (const auto& [env, key] : (*info)["appKeys"].items()) {
    environments[env] = {{"host", hostPort}, {"httpsHost", hostPort}, {"appKey", key}};
  }
  os::Value gatewaySettings = {{"comment", "Written by courier-sandbox app-settings: every environment is the local sandbox."},
                               {"environments", environments}};
  os::Value pushSettings = {{"comment", "Written by courier-sandbox app-settings; the broker is named by COURIER_PUSH_BROKER."},
                            {"centreHost", "localhost"},
                            {"centreAddresses", {{"0", "127.0.0.1"}, {"1", "127.0.0.1"}, {"2", "127.0.0.1"}}}};
  std::string caFile = (*info)["caFile"].get<std::string>();
  std::string broker = "127.0.0.1:" + std::to_string(os::intValue((*info)["mqtt"]["port"]));
  auto secrets = os::AppHome::readFile(secretsFile(state));
  if (!secrets) return fail("cannot read " + secretsFile(state).string());
  // The payment app approves as the chosen fixture account; its secret is the payment service's, for
  // the simulated payment app only (the app's own code never reads this file).
  std::string dbError;
  auto db = SandboxState::open(stateFile(state), &dbError);
  if (!db) return fail(dbError);
  auto courier = db->courierByAccount(account->accountId);
  auto paymentSecret = db->setting("payment.app.secret");
  if (!courier || !paymentSecret) return fail("the fixture account " + account->name + " is missing");
  // The simulated phone of the account reads its SMS from the broker with a login of its own, which the
  // running sandbox makes (or hands again) and lets read the texts of the account's numbers only.
  std::string phoneError;
  auto phoneLogin = control(state, "/control/phone-login", {{"account", account->accountId}}, &phoneError);
  if (!phoneLogin) return fail("cannot get the phone's broker login: " + phoneError);
  os::Value phoneBroker = {{"comment", "Written by courier-sandbox app-settings: the simulated phone's login on the broker, "
                                       "which reads the SMS of the account's numbers only."},
                           {"account", account->name},
                           {"username", os::valueForKey(*phoneLogin, "username")},
                           {"password", os::valueForKey(*phoneLogin, "password")}};
  os::Value paymentApp = {{"comment", "Written by courier-sandbox app-settings: the simulated payment app's side."},
                          {"secret", *paymentSecret},
                          {"userId", courier->mirelleUserId},
                          {"account", account->name}};
  // The simulator's step scripts release the requests the sandbox holds back through its control call
  // (`sandbox release`); the app's own code never reads this file. It holds the phone's own token, never
  // the sandbox's: that one hands out any account's phone login (and with it his SMS codes).
  auto controlToken = os::AppHome::readFile(tokenFile(state));
  if (!controlToken || controlToken->empty()) return fail("cannot read " + tokenFile(state).string());
  os::Value sandboxControl = {{"comment", "Written by courier-sandbox app-settings: the sandbox's control call, for the step "
                                          "scripts of this account's phone (its held requests, the sandbox's clock)."},
                              {"url", os::stringValue(os::valueForKey(os::valueForKey(*info, "control"), "url"))},
                              {"account", account->name},
                              {"token", phoneControlToken(*controlToken, account->accountId)}};
  os::Value env = {{"COURIER_SETTINGS_DIR", (out / "settings").string()},
                   {"COURIER_SIGNING_SECRETS_FILE", (out / "signing-secrets.json").string()},
                   {"COURIER_CA_FILE", caFile},
                   {"COURIER_PUSH_BROKER", broker},
                   {"COURIER_PUSH_TLS", "0"},
                   {"COURIER_PAYMENT_APP_FILE", (out / "payment-app.json").string()},
                   {"COURIER_PHONE_BROKER_FILE", (out / "phone-broker.json").string()},
                   {"COURIER_SANDBOX_CONTROL_FILE", (out / "sandbox-control.json").string()},
                   {"COURIER_PHONE_NUMBER", account->phone}};
  std::string sh = "# Written by courier-sandbox app-settings.\n";
  for (const auto& [k, v] : env.items()) {
    std::string quoted = "'";
    for (char c : v.get<std::string>()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    sh += "export " + k + "=" + quoted + "'\n";
  }
  // The bundle's web settings with the sandbox's host among the service's page hosts, so pages it
  // serves may use the native bridge; the rest (the login hosts that never load) stays as shipped.
  fs::path bundle = args.get("resources", os::stringValue((*info)["resources"]));
  auto shippedWeb = os::AppHome::readFile(bundle / "settings" / "web.json");
  os::Value webSettings = shippedWeb ? os::parseJSON(*shippedWeb) : os::Value();
  if (!webSettings.is_object()) return fail("cannot read " + (bundle / "settings" / "web.json").string());
  std::string sandboxHost = (*info)["gateway"]["host"].get<std::string>();
  // Every page the app opens is the sandbox's own (help centre, rules, account centre, wallet help).
  webSettings = sandboxWebSettings(std::move(webSettings), sandboxHost, hostPort);
  // The object store: the same client reaches any S3-compatible store through these values.
  const os::Value& store = os::valueForKey(*info, "objectstore");
  os::Value storeSettings = {{"comment", "Written by courier-sandbox app-settings: the sandbox's S3-style store."},
                             {"endpoint", os::stringValue(os::valueForKey(store, "url"))},
                             {"region", os::stringValue(os::valueForKey(store, "region"))},
                             {"buckets", os::valueForKey(store, "buckets")}};
  os::Value net = {{"caFile", caFile}};
  std::string keyError;
  auto patchKey = ensurePatchKey(state, &keyError);
  if (!patchKey) return fail(keyError);
  os::Value hotpatchSettings = {{"comment", "Written by courier-sandbox app-settings: the key the sandbox signs script patches with."},
                                {"publicKey", *patchKey}};
  bool ok = writeFileAtomically(out / "settings" / "hotpatch.json", hotpatchSettings.dump(2) + "\n") &&
            writeFileAtomically(out / "settings" / "gateway.json", gatewaySettings.dump(2) + "\n") &&
            writeFileAtomically(out / "settings" / "web.json", webSettings.dump(2) + "\n") &&
            writeFileAtomically(out / "settings" / "push.json", pushSettings.dump(2) + "\n") &&
            writeFileAtomically(out / "settings" / "objectstore.json", storeSettings.dump(2) + "\n") &&
            writeFileAtomically(out / "signing-secrets.json", *secrets, 0600) &&
            writeFileAtomically(out / "payment-app.json", paymentApp.dump(2) + "\n", 0600) &&
            writeFileAtomically(out / "phone-broker.json", phoneBroker.dump(2) + "\n", 0600) &&
            writeFileAtomically(out / "sandbox-control.json", sandboxControl.dump(2) + "\n", 0600) &&
            writeFileAtomically(out / "net.json", net.dump(2) + "\n") &&
            writeFileAtomically(out / "env.sh", sh) && writeFileAtomically(out / "env.json", env.dump(2) + "\n");
  if (ok && args.has("app-home")) {
    fs::path library = fs::path(args.get("app-home")) / "Library";
    fs::create_directories(library, ec);
    ok = !ec && writeFileAtomically(library / "net.json", net.dump(2) + "\n");
  }
  if (!ok) return fail("cannot write the app settings in " + out.string());
  std::cout << os::jsonText(env) << std::endl;
  return 0;
}

}  // namespace sandbox::cli

int main(int argc, char** argv) {
  using namespace sandbox::cli;
  std::string error;
  auto args = parse(argc, argv, &error);
  if (!args) return usageError(error);
  if (args->command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (args->command == "version") return printVersion();
  if (args->command.empty()) return usageError("no command given");
  // The fixture accounts are known before any state is (`make run` checks ACCOUNT before it makes or
  // starts anything): without --state they are listed without a status.
  if (args->command == "accounts" && !args->has("state")) return accounts(std::nullopt);
  if (!args->has("state") || args->get("state").empty()) return usageError(args->command + " needs --state DIR");
  fs::path state = fs::absolute(args->get("state")).lexically_normal();
  const std::string& c = args->command;
  if (c == "serve") return serve(*args, state);
  // Only serve makes a state folder: any other command on a folder that is not there (a typing error,
  // most likely) would otherwise make a fresh state and act on it.
  std::error_code ec;
  if (!fs::is_directory(state, ec)) {
    return fail("no state folder " + state.string() + " (`serve --state DIR` makes one)");
  }
  if (c == "status") {
    auto info = running(state);
    if (!info) return fail("no sandbox runs for " + state.string());
    std::cout << os::jsonText(*info) << std::endl;
    return 0;
  }
  if (c == "stop") return stop(state);
  if (c == "app-settings") return appSettings(*args, state);
  if (c == "seed-login") return seedLogin(*args, state);
  if (c == "create-order") return createOrder(*args, state);
  if (c == "set-version") return setVersion(*args, state);
  if (c == "set") return setSetting(*args, state);
  if (c == "sms") return sms(*args, state);
  if (c == "accounts") return accounts(state);
  if (c == "waybill") return waybill(*args, state);
  if (c == "order") return order(*args, state);
  if (c == "credit") return credit(*args, state);
  if (c == "penalty") return penalty(*args, state);
  if (c == "message") return message(*args, state);
  if (c == "payment") return payment(*args, state);
  if (c == "objects") return objects(state);
  if (c == "sync-put") return syncPut(*args, state);
  if (c == "sync-command") return syncCommand(*args, state);
  if (c == "trail") return trail(*args, state);
  if (c == "broker-restart") {
    std::string error;
    return control(state, "/control/broker/restart", os::Value::object(), &error) ? 0 : fail(error);
  }
  if (c == "release") {
    os::Value body = os::Value::object();
    if (args->has("api")) body["api"] = args->get("api");
    if (sandbox::control::checkRelease(body)) return usageError("--api names an API");
    std::string error;
    auto answer = control(state, "/control/release", body, &error);
    if (!answer) return fail(error);
    std::cout << os::longLongValue(os::valueForKey(*answer, "released")) << std::endl;
    return 0;
  }
  if (c == "clock") {
    // The sandbox's clock moves on (--advance SECONDS), or is told (none): how far it stands ahead.
    os::Value body = os::Value::object();
    if (args->has("advance")) {
      std::string text = args->get("advance");
      char* end = nullptr;
      double seconds = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') return usageError("--advance takes seconds");
      body["advance"] = seconds;
    }
    if (auto refusal = sandbox::control::checkClock(body)) return usageError(*refusal);
    std::string error;
    auto answer = control(state, "/control/clock", body, &error);
    if (!answer) return fail(error);
    std::cout << os::jsonText(*answer) << std::endl;
    return 0;
  }
  if (c == "expire-credentials") return expireCredentials(*args, state);
  if (c == "set-config") return setConfigCommand(*args, state);
  if (c == "publish-patch") return publishPatchCommand(*args, state);
  if (c == "verification") return verification(*args, state);
  if (c == "unlock-password") return unlockPassword(*args, state);
  if (c == "log") {
    auto text = os::AppHome::readFile(state / "requests.log");
    std::cout << text.value_or("");
    return 0;
  }
  return usageError("unknown command " + c);
}
