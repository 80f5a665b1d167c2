// The simulated label printer: the waybill job through its stored program, TSPL, ZPL and ESC/POS of our
// builders, the status query; every label is a PNG that zbarimg reads.
#include <gtest/gtest.h>

#include <memory>

#include "os/bluetooth/Simulation.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/ui/Image.h"
#include "printer/PTBitmap.h"
#include "printer/PTCommandESC.h"
#include "printer/PTCommandTSPL.h"
#include "printer/PTCommandVenDrel.h"
#include "printer/PTCommandZPL.h"
#include "tests/support/TestSupport.h"
#include "os/simulator/printer/Control.h"
#include "os/simulator/printer/Printer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <thread>
#include "tests/support/ThreadWait.h"

namespace {

// What zbarimg reads in a picture, one "TYPE:data" a line.
std::string zbar(const std::filesystem::path& png) {
  int status = 0;
  std::string out = testsupport::run("zbarimg --quiet " + png.string() + " 2>&1", &status);
  return out;
}

class PrinterDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_shared<os::simulator::printer::Printer>(testsupport::freshDir("state"), testsupport::freshDir("labels"));
  }
  // Copies the newest label to build/screens/ for people to look at.
  std::filesystem::path keep(const std::string& name) {
    EXPECT_FALSE(printer_->labels().empty());
    if (printer_->labels().empty()) return {};
    return testsupport::writeScreen(name, testsupport::readFile(printer_->labels().back()));
  }
  std::shared_ptr<os::simulator::printer::Printer> printer_;
};

TEST_F(PrinterDevice, KeepsItsIdentifierInItsStateFolder) {
  auto dir = testsupport::freshDir("kept");
  os::simulator::printer::Printer a(dir, testsupport::freshDir("la"));
  os::simulator::printer::Printer b(dir, testsupport::freshDir("lb"));
  EXPECT_EQ(a.identifier(), b.identifier());
  EXPECT_EQ(a.identifier().size(), 36u);
  EXPECT_EQ(a.description().name, "KM-300BU");
}

TEST_F(PrinterDevice, PrintsTheWaybillFromDownloadedValuesThroughHLBAS) {
  PTCommandVenDrel::Label label = {{"collection", ""},
                                   {"codeNumber", "021D-123-678"},
                                   {"barcode", "889057940352"},
                                   {"kBarcodeText", "889057940352"},
                                   {"distributing", "示例省示例市示例区"},
                                   {"receiver", "示例收件人"},
                                   {"receiverContact", "156xxxx1111"},
                                   {"receiverAddress", "示例省示例市示例区示例大厦5号楼8楼"},
                                   {"sender", "寄件人名称"},
                                   {"senderContact", "136xxxx2344"},
                                   {"senderAddress", "测试地址建华区文化大街12楼"},
                                   {"QRcode", "https://example.com/download"},
                                   {"QRcodeText", "扫码有惊喜"},
                                   {"expressCompany", "HL"}};
  auto job = PTCommandVenDrel().getLabelWithVenDrelTemplate(label);
  ASSERT_TRUE(job);
  // In pieces, as the link delivers it.
  for (size_t at = 0; at < job->size(); at += 127) printer_->receive(job->substr(at, 127));
  ASSERT_EQ(printer_->labels().size(), 1u);
  EXPECT_TRUE(printer_->unknownCommands().empty());
  EXPECT_EQ(printer_->files().at("&RECEIVER"), "\xCA\xBE\xC0\xFD\xCA\xD5\xBC\xFE\xC8\xCB");
  auto read = zbar(keep("printer_waybill_label"));
  EXPECT_NE(read.find("CODE-128:889057940352"), std::string::npos) << read;
  EXPECT_NE(read.find("QR-Code:https://example.com/download"), std::string::npos) << read;
}

TEST_F(PrinterDevice, InterpretsTSPLOfOurBuilders) {
  auto& t = PTCommandTSPL::share();
  t.initCMDQueue();
  t.setPrintAreaSizeWithWidth(60, 40);
  t.setGapWithDistance(2, 0);
  t.setCLS();
  t.setBoxWithXStart(4, 4, 476, 316, 2);
  ASSERT_TRUE(t.printTexTWithXPos(20, 16, "TSS24.BF2", 0, 1, 1, "收件人 \"测试\""));
  ASSERT_TRUE(t.printBarcodeWithXPos(20, 60, "128", 80, 0, 0, 2, 4, "TSPL-42"));
  ASSERT_TRUE(t.printQRcodeWithXPos(300, 150, "M", 5, "A", 0, "M2", "S7", "https://example.com/t"));
  t.printBarWithXPos(20, 160, 200, 4);
  t.printWithSets(1, 1);
  std::string bytes;
  for (const auto& b : *t.generateCMDQueue()) bytes += b;
  printer_->receive(bytes);
  t.setCmdQueue(nullptr);
  ASSERT_EQ(printer_->labels().size(), 1u);
  EXPECT_TRUE(printer_->unknownCommands().empty());
  auto read = zbar(keep("printer_tspl_label"));
  EXPECT_NE(read.find("CODE-128:TSPL-42"), std::string::npos) << read;
  EXPECT_NE(read.find("QR-Code:https://example.com/t"), std::string::npos) << read;
}

// A label with one Code 128 of `data`, as our TSPL builder writes it.
std::string tsplBarcodeLabel(const std::string& data) {
  auto& t = PTCommandTSPL::share();
  t.initCMDQueue();
  t.setPrintAreaSizeWithWidth(60, 40);
  t.setCLS();
  EXPECT_TRUE(t.printBarcodeWithXPos(20, 60, "128", 80, 1, 0, 2, 4, data));
  t.printWithSets(1, 1);
  std::string bytes;
  for (const auto& b : *t.generateCMDQueue()) bytes += b;
  t.setCmdQueue(nullptr);
  return bytes;
}

// Each launch of the app makes a new printer on the same labels folder: its labels are numbered on
// after the highest one there, and no name that exists (an earlier run's, or one taken since the folder
// was read) is written over.
TEST_F(PrinterDevice, ALaterRunNumbersItsLabelsOnAndReplacesNone) {
  auto state = testsupport::freshDir("runs-state");
  auto folder = testsupport::freshDir("runs-labels");
  {
    os::simulator::printer::Printer first(state, folder);
    first.receive(tsplBarcodeLabel("RUN-ONE"));
    ASSERT_EQ(first.labels().size(), 1u);
    EXPECT_EQ(first.labels()[0], folder / "label-0001.png");
  }
  {
    os::simulator::printer::Printer second(state, folder);
    second.receive(tsplBarcodeLabel("RUN-TWO"));
    ASSERT_EQ(second.labels().size(), 1u);
    EXPECT_EQ(second.labels()[0], folder / "label-0002.png");
  }
  EXPECT_NE(zbar(folder / "label-0001.png").find("CODE-128:RUN-ONE"), std::string::npos);
  EXPECT_NE(zbar(folder / "label-0002.png").find("CODE-128:RUN-TWO"), std::string::npos);

  // Other files beside them count for nothing; the highest number does, wherever the run stopped.
  testsupport::writeFile(folder / "label-0041.png", testsupport::readFile(folder / "label-0001.png"));
  testsupport::writeFile(folder / "label-draft.png", "not a label");
  testsupport::writeFile(folder / "notes.txt", "label-0900.png");
  os::simulator::printer::Printer third(state, folder);
  third.receive(tsplBarcodeLabel("RUN-THREE"));
  ASSERT_EQ(third.labels().size(), 1u);
  EXPECT_EQ(third.labels()[0], folder / "label-0042.png");
  // A name taken after the folder was read (another printer writing there) is passed over.
  testsupport::writeFile(folder / "label-0043.png", "another printer's label");
  third.receive(tsplBarcodeLabel("RUN-FOUR"));
  ASSERT_EQ(third.labels().size(), 2u);
  EXPECT_EQ(third.labels()[1], folder / "label-0044.png");
  EXPECT_EQ(testsupport::readFile(folder / "label-0043.png"), "another printer's label");
  EXPECT_NE(zbar(folder / "label-0044.png").find("CODE-128:RUN-FOUR"), std::string::npos);
  EXPECT_NE(zbar(folder / "label-0001.png").find("CODE-128:RUN-ONE"), std::string::npos);
}

// status counts the label pictures of the folder, an earlier run's too, and says apart how many this
// run printed: a folder with labels in it never reads "labels=0".
TEST_F(PrinterDevice, StatusCountsTheLabelsInTheFolderAndThoseOfThisRun) {
  auto state = testsupport::freshDir("status-state");
  auto folder = testsupport::freshDir("status-labels");
  os::simulator::printer::Printer(state, folder).receive(tsplBarcodeLabel("EARLIER"));
  testsupport::writeFile(folder / "label-draft.png", "not a label");
  std::filesystem::create_directory(folder / "label-0007.png");
  auto later = std::make_shared<os::simulator::printer::Printer>(state, folder);
  auto status = [&] { return os::simulator::printer::runControlCommand(*later, "status"); };
  EXPECT_TRUE(os::text::hasSuffix(status(), " labels=1 printed=0")) << status();
  later->receive(tsplBarcodeLabel("LATER"));
  EXPECT_TRUE(os::text::hasSuffix(status(), " labels=2 printed=1")) << status();
  os::RunLoop::main().reset();
}

TEST_F(PrinterDevice, InterpretsZPLWithACompressedGraphic) {
  // A 64 x 64 graphic: a black square with a white hole, sent as ~DG in mode 16.
  std::vector<uint8_t> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool black = !(x > 20 && x < 44 && y > 20 && y < 44);
      uint8_t v = black ? 0 : 255;
      px.insert(px.end(), {v, v, v, 255});
    }
  auto image = os::ui::Image::withPixels(64, 64, px);
  auto hex = PTBitmap::share().generateMonoBitmapDefault(*image, 16);
  ASSERT_TRUE(hex);
  auto& z = PTCommandZPL::share();
  z.initCMDQueue();
  ASSERT_TRUE(z.zplDownloadGraphicsWithStoreDevice("R", "SQUARE", "GRF", 64, *hex));
  z.zplFormatStart();
  z.zplPrintWidth(480);
  z.zplLabelLength(400);
  z.zplFieldOriginWithXAxis(20, 20, -1);
  z.zplBarcodeFieldDefaultWithModuleWidth(2, 3.0, 80);
  ASSERT_TRUE(z.zplBarcodeCode128WithOrientation("N", 80, "N", "N", "N", std::nullopt));
  ASSERT_TRUE(z.zplFieldData("ZPL^42"));  // goes through ^FH
  z.zplFieldOriginWithXAxis(20, 140, -1);
  ASSERT_TRUE(z.zplBarcodeQRcodeWithOrientation("N", 2, 5, "M"));
  ASSERT_TRUE(z.zplFieldData("QA,https://example.com/z"));
  z.zplFieldOriginWithXAxis(300, 20, -1);
  ASSERT_TRUE(z.zplGraphicBoxWithWidth(150, 100, 4, std::nullopt, -1));
  z.zplFieldOriginWithXAxis(330, 200, -1);
  ASSERT_TRUE(z.zplRecallGraphicWithSourceDevice("R", "SQUARE", "GRF", 1, 1));
  z.zplFieldSeparator();
  z.zplFormatEnd();
  printer_->receive(z.generateCMDData());
  z.setCmdQueue(nullptr);
  ASSERT_EQ(printer_->labels().size(), 1u);
  EXPECT_TRUE(printer_->unknownCommands().empty());
  auto path = keep("printer_zpl_label");
  auto read = zbar(path);
  EXPECT_NE(read.find("CODE-128:ZPL^42"), std::string::npos) << read;
  EXPECT_NE(read.find("QR-Code:https://example.com/z"), std::string::npos) << read;
  // The graphic's dots equal the raster.
  auto label = os::ui::Image::withContentsOfFile(path);
  ASSERT_TRUE(label);
  auto raster = PTBitmap::share().generateMonoBitmapDefault(*image, 0);
  int mismatches = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool want = (static_cast<uint8_t>((*raster)[y * 8 + x / 8]) & (0x80 >> (x % 8))) != 0;
      bool got = label->pixelAt(330 + x, 200 + y)[0] < 128;
      if (want != got) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(PrinterDevice, InterpretsESCPOSOfOurBuilders) {
  PTCommandESC esc;
  esc.initCMDQueue();
  esc.escInitializePrinter();
  ASSERT_TRUE(esc.escAddTextDataToCMDQueue("小票 ESC/POS"));
  esc.escSetBarCodeHeight(80);
  esc.escSetBarCodeWidth(2);
  ASSERT_TRUE(esc.escPrintBarCodeWithType(73, "{BESC-128"));
  esc.escQRCodeSetModuleSize(5);
  ASSERT_TRUE(esc.escQRCodeStoreDataInSymbolStorageAreaWithQRcode("https://example.com/e"));
  esc.escQRCodePrintSymbolDataInSymbolStorageArea();
  std::string square(8 * 32, '\xFF');
  ASSERT_TRUE(esc.escPrintRasterBitImageScaleMode(0, 64, 32, square));
  esc.escSelectCutMode(66, 0);
  printer_->receive(esc.generateCMDData());
  ASSERT_EQ(printer_->labels().size(), 1u);
  EXPECT_TRUE(printer_->unknownCommands().empty()) << printer_->unknownCommands().front();
  auto read = zbar(keep("printer_escpos_receipt"));
  EXPECT_NE(read.find("CODE-128:ESC-128"), std::string::npos) << read;
  EXPECT_NE(read.find("QR-Code:https://example.com/e"), std::string::npos) << read;
}

TEST_F(PrinterDevice, UnknownCommandsAreLoggedAndNothingPrintsWithoutPaper) {
  printer_->receive("FROB 1,2\r\nCLS\r\n");
  ASSERT_EQ(printer_->unknownCommands().size(), 1u);
  EXPECT_EQ(printer_->unknownCommands()[0], "FROB 1,2");
  // Sizes that are not numbers are refused, not trusted.
  printer_->receive("DOWNLOAD \"&X\",-5,abc\r\n~DGR:A.GRF,zz,1,\r\nSIZE 99999 mm,1 mm\r\n");
  EXPECT_EQ(printer_->unknownCommands().size(), 3u);
  EXPECT_EQ(printer_->pendingBytes(), 0u);
  printer_->setPaperOut(true);
  printer_->receive("PRINT 1,1\r\n");
  EXPECT_TRUE(printer_->labels().empty());
}

}  // namespace

namespace {

TEST_F(PrinterDevice, ControlCommandsChangeThePrinterAndItsLink) {
  auto& radio = os::bluetooth::sim::Radio::shared();
  radio.reset();
  radio.addDevice(printer_);
  const std::pair<std::string, std::string> cases[] = {
      {"paper out", "ok"},   {"cover open", "ok"},    {"rssi -87", "ok"},           {"rate 8000", "ok"},
      {"latency 0.02", "ok"}, {"mtu 23", "ok"},        {"mtu 5", "error an ATT MTU is at least 23"},
      {"drop", "ok"},        {"drop-after 300", "ok"}, {"power off", "ok"},          {"power on", "ok"},
      {"paper sideways", "error paper takes out or in (not sideways)"},
      {"rssi loud", "error rssi takes a number from -127 to 20 (not loud)"},
      // A known command with a value out of its range, or a word too many, says what the command takes.
      {"rssi 21", "error rssi takes a number from -127 to 20 (not 21)"},
      {"rssi", "error rssi takes a number from -127 to 20"},
      {"rate -1", "error rate takes bytes per second, 0 or more (0: no limit) (not -1)"},
      {"mtu many", "error mtu takes a number of bytes, at least 23 (not many)"},
      {"power off now", "error power takes off or on (not off now)"},
      {"status all", "error status takes nothing (not all)"},
      {"wobble 1", "error unknown command: wobble 1"}};
  for (const auto& [command, answer] : cases) EXPECT_EQ(os::simulator::printer::runControlCommand(*printer_, command), answer) << command;
  EXPECT_TRUE(printer_->paperOut());
  EXPECT_TRUE(printer_->coverOpen());
  EXPECT_EQ(radio.linkFigures(printer_->identifier()).bytesPerSecond, 8000);
  EXPECT_EQ(radio.linkFigures(printer_->identifier()).mtu, 23u);
  radio.reset();
  os::RunLoop::main().reset();
}

// Its usage names every form of command the printer's control takes, each of which is accepted.
TEST_F(PrinterDevice, CourierPrinterUsageListsEveryControlCommand) {
  auto& radio = os::bluetooth::sim::Radio::shared();
  radio.reset();
  radio.addDevice(printer_);
  int status = 0;
  std::string usage = testsupport::run((testsupport::binaryDir() / "tools/printer/courier-printer").string() + " 2>&1", &status);
  EXPECT_EQ(status, 2);
  const std::pair<std::string, std::string> forms[] = {
      {"paper out", "paper out|in"},        {"cover closed", "cover open|closed"}, {"rssi -60", "rssi N"},
      {"rate 0", "rate BYTES_PER_S"},      {"latency 0", "latency S"},            {"mtu 185", "mtu N"},
      {"drop", "drop,"},                   {"drop-after 10", "drop-after BYTES"}, {"power on", "power off|on"},
      {"fault head-open jam ribbon-out pause busy error", "fault head-open|jam|ribbon-out|pause|busy|error ..."},
      {"fault clear", "fault clear"},      {"status", "status"}};
  for (const auto& [command, form] : forms) {
    EXPECT_NE(usage.find(form), std::string::npos) << form << " missing from:\n" << usage;
    EXPECT_EQ(os::simulator::printer::runControlCommand(*printer_, command).rfind("ok", 0), 0u) << command;
  }
  radio.reset();
  os::RunLoop::main().reset();
}

// Asked for with --help, the usage is the answer: on standard output, exit 0, nothing on standard error.
TEST(CourierPrinterCommand, HelpIsAnAnswerNotAnError) {
  std::string program = (testsupport::binaryDir() / "tools/printer/courier-printer").string();
  for (const char* option : {"--help", "-h"}) {
    int status = -1;
    std::string out = testsupport::run(program + " " + option + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << option;
    EXPECT_EQ(out.rfind("usage: courier-printer ctl", 0), 0u) << out;
    EXPECT_NE(out.find("fault clear"), std::string::npos) << out;
    EXPECT_EQ(testsupport::run(program + " " + option + " 2>&1 >/dev/null", &status), "") << option;
  }
}

// --version is an answer as --help is: one line with the version (standard output, exit 0).
TEST(CourierPrinterCommand, VersionIsAnAnswer) {
  std::string program = (testsupport::binaryDir() / "tools/printer/courier-printer").string();
  int status = -1;
  std::string out = testsupport::run(program + " --version 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(os::text::matchesRegex(out, "courier-printer [0-9]+(\\.[0-9]+)* \\([0-9]+\\)\n")) << out;
  EXPECT_EQ(testsupport::run(program + " --version 2>&1 >/dev/null", &status), "");
  // A word after it is no version asked for.
  EXPECT_NE(testsupport::run(program + " --version now 2>&1", &status).find("usage: courier-printer"), std::string::npos);
  EXPECT_EQ(status, 2);
}

// ctl without a command names what is missing, whatever the socket: none is looked for or reached.
TEST(CourierPrinterCommand, CtlWithoutACommandSaysSo) {
  std::string program = (testsupport::binaryDir() / "tools/printer/courier-printer").string();
  auto socket = testsupport::freshDir("ctl-no-command") / "never.sock";
  const std::string cases[] = {"env -u COURIER_PRINTER_CTL " + program + " ctl --socket " + socket.string(),
                               "COURIER_PRINTER_CTL=" + socket.string() + " " + program + " ctl",
                               "env -u COURIER_PRINTER_CTL " + program + " ctl"};
  for (const auto& line : cases) {
    int status = -1;
    EXPECT_EQ(testsupport::run(line + " 2>&1", &status), "courier-printer: ctl needs a COMMAND (see courier-printer --help)\n")
        << line;
    EXPECT_EQ(status, 2) << line;
  }
}

// ctl's options come before the command: a mistyped one is named, not passed over for the socket of
// the environment or sent on as part of the command; --help there is no answer, only as the first word.
TEST(CourierPrinterCommand, CtlRefusesAnOptionItDoesNotTake) {
  std::string program = (testsupport::binaryDir() / "tools/printer/courier-printer").string();
  const std::pair<const char*, const char*> cases[] = {
      {"ctl --sockt /tmp/x.sock status", "courier-printer: unknown option --sockt for ctl (see courier-printer --help)\n"},
      {"ctl --help", "courier-printer: unknown option --help for ctl (see courier-printer --help)\n"},
      {"ctl --socket", "courier-printer: option --socket needs a value (see courier-printer --help)\n"}};
  auto socket = testsupport::freshDir("ctl-options") / "never.sock";
  for (const auto& [args, message] : cases) {
    for (const std::string& environment :
         {std::string("env -u COURIER_PRINTER_CTL "), "COURIER_PRINTER_CTL=" + socket.string() + " "}) {
      int status = -1;
      EXPECT_EQ(testsupport::run(environment + program + " " + args + " 2>&1", &status), message) << args;
      EXPECT_EQ(status, 2) << args;
    }
  }
}

TEST_F(PrinterDevice, CourierPrinterCtlReachesThePrinterOverItsSocket) {
  auto& radio = os::bluetooth::sim::Radio::shared();
  radio.reset();
  radio.addDevice(printer_);
  auto socket = testsupport::freshDir("ctl") / "ctl.sock";
  os::simulator::printer::ControlServer server(printer_, socket);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  // The program waits for the main queue, which this thread turns meanwhile.
  std::string out;
  std::atomic<bool> done{false};
  std::thread client([&] {
    int status = 0;
    out = testsupport::run((testsupport::binaryDir() / "tools/printer/courier-printer").string() + " ctl --socket " +
                               socket.string() + " paper out",
                           &status);
    out += "status=" + std::to_string(status);
    done = true;
  });
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return done.load(); }, testsupport::kThreadWaitSeconds));
  client.join();
  EXPECT_EQ(out, "ok\nstatus=0");
  EXPECT_TRUE(printer_->paperOut());
  EXPECT_EQ(os::simulator::printer::sendControlCommand(testsupport::freshDir("none") / "x.sock", "status").rfind("error", 0), 0u);
  server.stop();
  radio.reset();
  os::RunLoop::main().reset();
}

}  // namespace

namespace {

// A run folder deep in a build tree: its socket path is longer than a socket address holds, and the
// printer still listens there and is reached by the same path.
TEST_F(PrinterDevice, AControlSocketDeepInALongFolderIsListenedOnAndReached) {
  auto folder = testsupport::freshDir("ctl-long") / std::string(60, 'f') / std::string(60, 'g');
  std::filesystem::create_directories(folder);
  auto socket = folder / "ctl.sock";
  ASSERT_GT(socket.string().size(), sizeof(sockaddr_un{}.sun_path));
  os::simulator::printer::ControlServer server(printer_, socket);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  EXPECT_TRUE(std::filesystem::is_socket(socket));
  std::string reply;
  std::atomic<bool> done{false};
  std::thread client([&] {
    reply = os::simulator::printer::sendControlCommand(socket, "paper out");
    done = true;
  });
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return done.load(); }, testsupport::kThreadWaitSeconds));
  client.join();
  EXPECT_EQ(reply, "ok");
  EXPECT_TRUE(printer_->paperOut());
  server.stop();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_EQ(os::simulator::printer::sendControlCommand(socket, "status").rfind("error no printer listens", 0), 0u);
  os::RunLoop::main().reset();
}

// Field data whose GB 18030 bytes hold a "^", "~" or "_" trail byte reaches the label as written (the
// builder escapes the bytes); nothing of it is read as a command.
TEST_F(PrinterDevice, ZPLFieldsWithCommandBytesInsideCharactersPrintAsWritten) {
  const std::string texts[] = {"乛", "乢^_~", "亊收件人", "僞儈刕"};
  auto& z = PTCommandZPL::share();
  for (const auto& text : texts) {
    z.initCMDQueue();
    z.zplFormatStart();
    z.zplFieldOriginWithXAxis(20, 20, -1);
    ASSERT_TRUE(z.zplFieldData(text)) << text;
    z.zplFormatEnd();
    printer_->receive(z.generateCMDData());
    ASSERT_FALSE(printer_->texts().empty()) << text;
    EXPECT_EQ(printer_->texts().back(), text);
  }
  z.setCmdQueue(nullptr);
  EXPECT_EQ(printer_->labels().size(), std::size(texts));
  EXPECT_TRUE(printer_->unknownCommands().empty());
  EXPECT_EQ(printer_->pendingBytes(), 0u);
}

// The status byte carries the other faults as well; nothing prints while any stands.
TEST_F(PrinterDevice, FaultsSetByControlAreInTheStatusByteAndStopLabels) {
  auto& radio = os::bluetooth::sim::Radio::shared();
  radio.reset();
  radio.addDevice(printer_);
  using P = os::simulator::printer::Printer;
  const std::tuple<std::string, std::string, uint8_t> cases[] = {
      {"fault jam", "faults=jam", P::kPaperJam},
      {"fault head-open ribbon-out", "faults=head-open,jam,ribbon-out", P::kPaperJam | P::kHeadOpen | P::kRibbonOut},
      {"fault clear", "faults=none", 0},
      {"fault pause", "faults=pause", P::kPaused},
      {"fault clear error", "faults=error", P::kError},
  };
  for (const auto& [command, status, bits] : cases) {
    EXPECT_EQ(os::simulator::printer::runControlCommand(*printer_, command), "ok") << command;
    EXPECT_NE(os::simulator::printer::runControlCommand(*printer_, "status").find(status), std::string::npos) << command;
    EXPECT_EQ(printer_->statusByte(), bits) << command;
  }
  EXPECT_EQ(os::simulator::printer::runControlCommand(*printer_, "fault wobbly").rfind("error", 0), 0u);
  printer_->receive("CLS\r\nPRINT 1,1\r\n");
  EXPECT_TRUE(printer_->labels().empty());
  printer_->setPaperOut(true);
  EXPECT_EQ(printer_->statusByte(), P::kError | 0x04);
  printer_->setFaults(0);
  printer_->setPaperOut(false);
  printer_->setCoverOpen(true);
  EXPECT_EQ(printer_->statusByte(), 0x41);
  printer_->setCoverOpen(false);
  printer_->receive("PRINT 1,1\r\n");
  EXPECT_EQ(printer_->labels().size(), 1u);
  radio.reset();
  os::RunLoop::main().reset();
}

// A control client that never ends its line is answered with an error after the read limit and holds
// up neither the commands of others nor the end of the server (the app's exit waits for it).
TEST_F(PrinterDevice, AControlClientThatNeverEndsItsLineHoldsUpNothing) {
  auto socket = testsupport::freshDir("ctl-slow") / "ctl.sock";
  auto server = std::make_unique<os::simulator::printer::ControlServer>(printer_, socket);
  std::string why;
  ASSERT_TRUE(server->start(&why)) << why;
  auto connectRaw = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  using Clock = std::chrono::steady_clock;
  int silent = connectRaw();
  ASSERT_EQ(::write(silent, "paper out", 9), 9);
  const auto start = Clock::now();
  std::string answer;
  std::atomic<bool> answered{false};
  std::thread reader([&] {
    char c = 0;
    while (::read(silent, &c, 1) == 1 && c != '\n') answer += c;
    answered = true;
  });
  // A second client meanwhile: served once the first one's time is up.
  std::string second;
  std::atomic<bool> secondDone{false};
  std::thread other([&] {
    second = os::simulator::printer::sendControlCommand(socket, "status");
    secondDone = true;
  });
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return answered.load() && secondDone.load(); }, testsupport::kThreadWaitSeconds));
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  reader.join();
  other.join();
  ::close(silent);
  EXPECT_EQ(answer, "error no command line within 2 s");
  EXPECT_GE(waited, 1.5);
  EXPECT_LT(waited, 6);
  EXPECT_EQ(second.rfind("ok KM-300BU", 0), 0u) << second;
  EXPECT_FALSE(printer_->paperOut());

  // Stopping while a client says nothing takes well under a second.
  int hanging = connectRaw();
  ASSERT_EQ(::write(hanging, "status", 6), 6);
  os::RunLoop::main().waitUntil([] { return false; }, 0.3);
  const auto stopAt = Clock::now();
  server.reset();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopAt).count(), 1.0);
  ::close(hanging);
}

}  // namespace

namespace {

// What another local user reaches of a printer folder: a child process that drops to "nobody" (when the
// test runs as root; else it stays this user, and only the modes below speak) tries the control socket
// and the labels. Its exit status: 1 it connected, 2 it opened the labels folder, 4 it read the label,
// 8 it could not even reach the printer's folder (the test's own folders shut it out).
int whatAnotherUserReaches(const std::filesystem::path& dir, const std::filesystem::path& label) {
  const std::string socket = (dir / "ctl.sock").string(), labels = (dir / "labels").string(), picture = label.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(16);
    int reached = 0;
    int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) ::_exit(8);
    ::close(folder);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), std::min(socket.size() + 1, sizeof addr.sun_path - 1));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) reached |= 1;
    if (fd >= 0) ::close(fd);
    int listing = ::open(labels.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0) reached |= 2;
    if (listing >= 0) ::close(listing);
    int png = ::open(picture.c_str(), O_RDONLY | O_CLOEXEC);
    if (png >= 0) reached |= 4;
    if (png >= 0) ::close(png);
    ::_exit(reached);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::filesystem::perms modeOf(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::all;
}

// The printer's control socket drives it and its labels carry customers' names and addresses: under
// a umask that takes nothing away, the socket is still its user's alone (0600), its folders 0700 and
// each label 0600, and another local user neither connects nor reads a label. A folder an earlier run
// left open is closed too.
TEST(PrinterFolder, AnotherLocalUserNeitherDrivesThePrinterNorReadsItsLabels) {
  // A folder another user can reach (the tests' own home is its user's alone).
  std::string made = (std::filesystem::temp_directory_path() / "courier-printer-private-XXXXXX").string();
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const std::filesystem::path dir = made;
  struct RemovedAtEnd {
    std::filesystem::path dir;
    ~RemovedAtEnd() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } removed{dir};
  ::chmod(dir.c_str(), 0755);
  std::filesystem::create_directories(dir / "labels");
  ::chmod((dir / "labels").c_str(), 0777);  // as an earlier run under umask 000 left it
  const mode_t before = ::umask(0);
  auto printer = std::make_shared<os::simulator::printer::Printer>(dir / "state", dir / "labels");
  os::simulator::printer::ControlServer server(printer, dir / "ctl.sock");
  std::string why;
  bool started = server.start(&why);
  printer->receive("SIZE 60 mm,40 mm\r\nCLS\r\nTEXT 10,10,\"TSS24.BF2\",0,1,1,\"张三 13800000001 杭州市西湖区\"\r\nPRINT 1,1\r\n");
  ::umask(before);
  ASSERT_TRUE(started) << why;
  ASSERT_EQ(printer->labels().size(), 1u);
  using std::filesystem::perms;
  EXPECT_EQ(modeOf(dir / "ctl.sock"), perms::owner_read | perms::owner_write);
  EXPECT_EQ(modeOf(dir / "labels"), perms::owner_all);
  EXPECT_EQ(modeOf(dir / "state"), perms::owner_all);
  EXPECT_EQ(modeOf(printer->labels()[0]), perms::owner_read | perms::owner_write);
  int reached = whatAnotherUserReaches(dir, printer->labels()[0]);
  ASSERT_NE(reached, 8) << "another user cannot reach " << dir << ": the test's folders shut him out first";
  ASSERT_NE(reached, 16) << "cannot become another user";
  if (::getuid() == 0) {
    EXPECT_EQ(reached & 1, 0) << "another user connected to the printer's control socket";
    EXPECT_EQ(reached & 2, 0) << "another user opened the labels folder";
    EXPECT_EQ(reached & 4, 0) << "another user read a label";
  }
  // Its own user still drives it.
  std::string reply;
  std::atomic<bool> done{false};
  std::thread client([&] {
    reply = os::simulator::printer::sendControlCommand(dir / "ctl.sock", "paper out");
    done = true;
  });
  EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return done.load(); }, testsupport::kThreadWaitSeconds));
  client.join();
  EXPECT_EQ(reply, "ok");
  server.stop();
  os::RunLoop::main().reset();
}

}  // namespace
