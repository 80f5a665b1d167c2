#pragma once
// Control of a simulated printer from outside: one text command a line, as `courier-printer ctl` sends
// them over a Unix socket to the process where the printer lives.
//
//   paper out | paper in          cover open | cover closed        rssi -67
//   rate BYTES_PER_SECOND         latency SECONDS                  mtu N
//   drop                          drop-after BYTES                 power off | power on
//   fault head-open|jam|ribbon-out|pause|busy|error ... | fault clear   (the other status bits)
//   status                        (one line: name, identifier, link, paper, cover, faults, the labels
//                                  in the labels folder, every run's, and those printed by this run)
//
// Answers are one line: "ok ..." or "error ...".
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace os::simulator::printer {

class Printer;

// The commands runControlCommand understands, as a usage text lists them (one per line, indented).
inline constexpr const char* kControlCommandsUsage =
    "  paper out|in, cover open|closed, rssi N (-127 to 20),\n"
    "  rate BYTES_PER_S, latency S, mtu N (at least 23),\n"
    "  drop, drop-after BYTES, power off|on,\n"
    "  fault head-open|jam|ribbon-out|pause|busy|error ..., fault clear,\n"
    "  status (labels=N: the label pictures in its labels folder, every run's;\n"
    "          printed=N: those printed since the app started)\n";

// Runs one command against the printer and its link on the simulated radio. Main thread.
std::string runControlCommand(Printer& printer, const std::string& line);

// Serves commands on a Unix socket: each connection sends one line and gets one answer. Commands run
// on the main queue (the server's thread waits for them; the main thread never waits for the socket).
// A connection that has not sent its whole line within kReadLimit is answered with an error and closed;
// stop() ends the server's thread within a fraction of a second whatever a client does.
class ControlServer {
 public:
  static constexpr std::chrono::duration<double> kReadLimit{2.0};
  ControlServer(std::shared_ptr<Printer> printer, std::filesystem::path socketPath);
  ~ControlServer();
  bool start(std::string* error);
  void stop();
  const std::filesystem::path& path() const { return path_; }

 private:
  void serve();
  std::shared_ptr<Printer> printer_;
  std::filesystem::path path_;
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Sends one command to a control socket and returns the answer line (an "error ..." line when the
// socket cannot be reached).
std::string sendControlCommand(const std::filesystem::path& socketPath, const std::string& line);

}  // namespace os::simulator::printer
