// The simulated label printer's command reader: any bytes as TSPL (data files, programs, the stored
// waybill template run with any values), ZPL and ESC/POS, whole and cut in two as a link delivers
// them. Labels are drawn into a scratch folder and removed after each input. What is still unread
// is a tail of what was received.
// Links: os_simulator_printer
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "os/simulator/printer/Printer.h"

FUZZ_TARGET(printer_commands) {
  namespace fs = std::filesystem;
  static const fs::path state = fuzz::scratchFolder("printer-state");
  static const fs::path labels = fuzz::scratchFolder("printer-labels");
  {
    auto printer = std::make_shared<os::simulator::printer::Printer>(state, labels);
    printer->receive(std::string(input));
    FUZZ_CHECK(printer->pendingBytes() <= input.size());
  }
  {
    // The same bytes in two writes, cut where the first byte says.
    auto printer = std::make_shared<os::simulator::printer::Printer>(state, labels);
    std::size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
    printer->receive(std::string(input.substr(0, cut)));
    printer->receive(std::string(input.substr(cut)));
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(labels, ec)) fs::remove(e.path(), ec);
}
