// courier-printer: control of the simulated KM-300BU label printer (docs/bluetooth.md).
//
//   courier-printer ctl [--socket PATH] paper out
//   courier-printer --help | --version
//
// The printer lives in the process of the app's desktop run (`courier --printer DIR`), whose control
// socket is DIR/ctl.sock; --socket, else $COURIER_PRINTER_CTL, names it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/simulator/printer/Control.h"

static constexpr const char* kUsage =
    "usage: courier-printer ctl [--socket PATH] COMMAND...\n"
    "       courier-printer --help | --version\n"
    "the socket: --socket, else $COURIER_PRINTER_CTL (make run sets it)\n"
    "commands:\n";

int main(int argc, char** argv) {
  // Asked for, the usage is the answer (standard output, exit 0); otherwise it explains an error.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("%s%s", kUsage, os::simulator::printer::kControlCommandsUsage);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("courier-printer %s (%s)\n", COURIER_PRINTER_VERSION, COURIER_PRINTER_BUILD);
    return 0;
  }
  if (argc < 2 || std::string(argv[1]) != "ctl") {
    std::fprintf(stderr, "%s%s", kUsage, os::simulator::printer::kControlCommandsUsage);
    return 2;
  }
  int i = 2;
  std::string socket = std::getenv("COURIER_PRINTER_CTL") ? std::getenv("COURIER_PRINTER_CTL") : "";
  // ctl's one option comes before the command; any other word there that looks like an option is a
  // mistyped one, named as such (not taken for the command, nor passed over for a missing socket).
  if (i < argc && std::string(argv[i]).rfind("--", 0) == 0) {
    std::string option = argv[i];
    if (option != "--socket") {
      std::fprintf(stderr, "courier-printer: unknown option %s for ctl (see courier-printer --help)\n", option.c_str());
      return 2;
    }
    if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
      std::fprintf(stderr, "courier-printer: option --socket needs a value (see courier-printer --help)\n");
      return 2;
    }
    socket = argv[i + 1];
    i += 2;
  }
  // The missing command is named before anything is tried: no socket is looked for, none reached.
  if (i >= argc) {
    std::fprintf(stderr, "courier-printer: ctl needs a COMMAND (see courier-printer --help)\n");
    return 2;
  }
  if (socket.empty()) {
    std::fprintf(stderr, "courier-printer: no control socket (--socket or COURIER_PRINTER_CTL)\n");
    return 2;
  }
  std::string line;
  for (; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
  std::string answer = os::simulator::printer::sendControlCommand(socket, line);
  std::printf("%s\n", answer.c_str());
  return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
