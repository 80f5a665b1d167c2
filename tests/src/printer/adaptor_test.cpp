// The printer adaptor over the simulated radio and printer: the name filter, the default printer across
// launches, a second printer, notifications, paper answers and the print of a record.
#include <functional>
#include <optional>

#include "os/foundation/UserDefaults.h"
#include "printer/PTBluetooth.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZBLEPrinterService.h"
#include "tests/src/printer/PrinterFixture.h"

namespace {

class Adaptor : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    os::UserDefaults::standardUserDefaults().removeObjectForKey(kQZBleDefaultPrinterUUID);
    QZBLEPrinterAdaptor::resetSharedInstance();
    token_ = os::NotificationCenter::defaultCenter().addObserverForName(kBLEPrinterStatusChangeNotification, {},
                                                                         [this](const os::Notification&) { ++posts_; });
  }
  void TearDown() override {
    os::NotificationCenter::defaultCenter().removeObserver(token_);
    QZBLEPrinterAdaptor::resetSharedInstance();
    PrinterFixture::TearDown();
  }
  QZBLEPrinterAdaptor& adaptor() { return QZBLEPrinterAdaptor::sharedInstance(); }

  static QZBLEPrinterWayBillDataModel sample() {
    QZBLEPrinterWayBillDataModel m;
    m.firstCode = "021D-123-678";
    m.waybillCode = "889057940352";
    m.pobbleAppDownloadUrl = "https://example.com/app";
    QZBLEPrinterWayBillDataConsigneeUser r;
    r.name = "示例收件人";
    r.phone = "156xxxx1111";
    r.areaName = "A区";
    r.addressDetail = "B号";
    m.consigneeUser = r;
    QZBLEPrinterWayBillDataShippingUser s;
    s.name = "寄件人名称";
    m.shippingUser = s;
    return m;
  }

  std::shared_ptr<os::ObserverToken> token_;
  int posts_ = 0;
};

TEST_F(Adaptor, OnlyPrintersNamedExactlyKM300BUEnterTheLists) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"KM-300BU", true}, {"km-300bu", false}, {"KM-300BU ", false}, {std::nullopt, false}};
  for (const auto& [name, accepted] : cases) {
    radio().reset();
    QZBLEPrinterAdaptor::resetSharedInstance();
    auto other = std::make_shared<os::simulator::printer::Printer>(testsupport::freshDir("p"), testsupport::freshDir("l"));
    if (name) other->setName(*name);
    else other->setName("");
    radio().addDevice(other);
    adaptor().startBleScan();
    advance(2);
    EXPECT_EQ(adaptor().otherBlePrinterArray().size(), accepted ? 1u : 0u) << name.value_or("(none)");
  }
}

TEST_F(Adaptor, ConnectsAPrinterKeepsItAsDefaultAndAFreshAdaptorReconnectsIt) {
  adaptor().startBleScan();
  advance(2);
  ASSERT_EQ(adaptor().otherBlePrinterArray().size(), 1u);
  EXPECT_EQ(adaptor().printerStatus(), 0);
  EXPECT_GT(posts_, 0);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusConnected);
  ASSERT_EQ(adaptor().myBlePrinterArray().size(), 1u);
  EXPECT_TRUE(adaptor().otherBlePrinterArray().empty());
  EXPECT_EQ(os::UserDefaults::standardUserDefaults().stringForKey(kQZBleDefaultPrinterUUID), id());
  EXPECT_EQ(adaptor().myBlePrinterArray()[0]->localizedStatusDescription(), "已连接");

  // A scan while the link is up leaves the printer connected.
  adaptor().startBleScan();
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusConnected);
  advance(61);
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusConnected);

  // A new launch: the link goes, a fresh adaptor on the same defaults finds and connects it.
  PTDispatcher::share().disConnectBluetooth();
  advance(1);
  PTDispatcher::share().reset();
  QZBLEPrinterAdaptor::resetSharedInstance();
  adaptor().startBleScan();
  advance(3);
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusConnected);
  ASSERT_TRUE(adaptor().defaultPrinter());
  EXPECT_TRUE(adaptor().defaultPrinter()->isDefault);
}

TEST_F(Adaptor, ASecondPrinterReplacesTheFirstAsDefault) {
  auto second = std::make_shared<os::simulator::printer::Printer>(testsupport::freshDir("second"), testsupport::freshDir("l2"));
  radio().addDevice(second);
  adaptor().startBleScan();
  advance(2);
  ASSERT_EQ(adaptor().otherBlePrinterArray().size(), 2u);
  adaptor().connnectBlePrinterWithUUID(id());
  advance(1);
  auto first = adaptor().defaultPrinter();
  PTDispatcher::share().disConnectBluetooth();
  advance(1);
  adaptor().connnectBlePrinterWithUUID(second->identifier());
  advance(1);
  EXPECT_EQ(adaptor().defaultPrinter()->uuid, second->identifier());
  ASSERT_EQ(adaptor().otherBlePrinterArray().size(), 1u);
  EXPECT_EQ(adaptor().otherBlePrinterArray()[0], first);
  EXPECT_EQ(os::UserDefaults::standardUserDefaults().stringForKey(kQZBleDefaultPrinterUUID), second->identifier());
}

TEST_F(Adaptor, TheLinkCheckRunsEvery11SecondsAndMarksAnOfflineDefaultUnreachable) {
  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  radio().setConnectFailure(id(), true);
  radio().dropLink(id());
  advance(0.5);
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusConnected);  // no handler for a drop
  advance(9);
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusNotReachable);

  // A busy main thread: the clock moves 11 s while the loop turns, and the ticks missed meanwhile are
  // skipped, not made up. The next tick still runs the check that fell due.
  radio().setConnectFailure(id(), false);
  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinterWithUUID(id());
  advance(1);
  ASSERT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusConnected);
  radio().setConnectFailure(id(), true);
  radio().dropLink(id());
  advance(0.1);
  jump(11);
  advance(1.1);
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusNotReachable);
}

TEST_F(Adaptor, PaperAnswersDecodeAsATableAndThePrinterAnswersItsState) {
  const std::pair<std::string, QZBLEPrinterPaperStatus> replies[] = {
      {std::string(1, '\0'), QZBLEPrinterPaperStatusReady},     {std::string(1, 0x04), QZBLEPrinterPaperStatusNoPaper},
      {"A", QZBLEPrinterPaperStatusCoverOpen},                  {"E", QZBLEPrinterPaperStatusCoverOpen},
      {std::string("\x00\x04", 2), QZBLEPrinterPaperStatusReady}, {std::string(1, 0x01), QZBLEPrinterPaperStatusFault},
      {std::string(1, 0x02), QZBLEPrinterPaperStatusFault},      {std::string(1, 0x05), QZBLEPrinterPaperStatusFault},
      {std::string(1, 0x08), QZBLEPrinterPaperStatusFault},      {std::string(1, 0x10), QZBLEPrinterPaperStatusFault},
      {std::string(1, 0x20), QZBLEPrinterPaperStatusBusy},       {std::string(1, '\x80'), QZBLEPrinterPaperStatusFault},
      {std::string(1, 0x22), QZBLEPrinterPaperStatusFault},
      {std::string(1, 0x40), QZBLEPrinterPaperStatusFault},      {"", QZBLEPrinterPaperStatusReady}};
  for (const auto& [reply, status] : replies) EXPECT_EQ(QZBLEPrinterAdaptor::decodePaperStatus(reply), status);

  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  const std::tuple<bool, bool, QZBLEPrinterPaperStatus> states[] = {
      {false, false, QZBLEPrinterPaperStatusReady},
      {true, false, QZBLEPrinterPaperStatusNoPaper},
      {false, true, QZBLEPrinterPaperStatusCoverOpen}};
  for (const auto& [paperOut, coverOpen, expected] : states) {
    printer_->setPaperOut(paperOut);
    printer_->setCoverOpen(coverOpen);
    std::optional<os::Result<QZBLEPrinterPaperStatus>> answer;
    adaptor().getPrinterPaperStatus([&](auto r) { answer = r; });
    advance(1);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, expected);
  }
}

// Head open, jam and the other fault bits are faults, not "ready": the query fails with their words
// and the printer prints nothing while they stand.
TEST_F(Adaptor, FaultsOfTheStatusByteAreToldAndNothingPrints) {
  EXPECT_EQ(QZBLEPrinterAdaptor::faultText(0x03), "打印机异常（打印头未合上、打印机卡纸），请检查打印机后重新打印");
  EXPECT_EQ(QZBLEPrinterAdaptor::faultText(0x80), "打印机异常（打印机故障），请检查打印机后重新打印");
  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  using P = os::simulator::printer::Printer;
  const std::pair<uint8_t, const char*> faults[] = {
      {P::kHeadOpen, "打印头未合上"}, {P::kPaperJam, "打印机卡纸"}, {P::kRibbonOut, "碳带用完"},
      {P::kPaused, "打印机已暂停"},   {P::kError, "打印机故障"}};
  for (const auto& [fault, words] : faults) {
    printer_->setFaults(fault);
    std::optional<os::Result<QZBLEPrinterPaperStatus>> answer;
    adaptor().getPrinterPaperStatus([&](auto r) { answer = r; });
    advance(1);
    ASSERT_TRUE(answer) << words;
    ASSERT_FALSE(*answer) << words;
    EXPECT_EQ(answer->error()->localizedDescription().value_or(""), QZBLEPrinterAdaptor::faultText(fault)) << words;
    EXPECT_NE(answer->error()->localizedDescription().value_or("").find(words), std::string::npos) << words;
    // Sent anyway, the label does not print.
    std::optional<os::Result<void>> printed;
    adaptor().printWaybillData(sample(), [&](os::Result<void> r) { printed = r; });
    advance(2);
    EXPECT_TRUE(printer_->labels().empty()) << words;
  }
  printer_->setFaults(0);
  std::optional<os::Result<QZBLEPrinterPaperStatus>> ready;
  adaptor().getPrinterPaperStatus([&](auto r) { ready = r; });
  advance(1);
  ASSERT_TRUE(ready && *ready);
  EXPECT_EQ(**ready, QZBLEPrinterPaperStatusReady);
}

// A printer busy with a label (the status byte 0x20) is not faulty: the query says it is busy, in
// words that send the courier to try again rather than to check the printer; once it has finished the
// same query reads ready and the label prints. Busy beside a real fault is that fault alone.
TEST_F(Adaptor, ABusyPrinterIsToldBusyNotFaulty) {
  EXPECT_EQ(QZBLEPrinterAdaptor::faultText(0x22), "打印机异常（打印机卡纸），请检查打印机后重新打印");
  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  printer_->setFaults(os::simulator::printer::Printer::kPrinting);
  std::optional<os::Result<QZBLEPrinterPaperStatus>> answer;
  adaptor().getPrinterPaperStatus([&](auto r) { answer = r; });
  advance(1);
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  const std::string words = answer->error()->localizedDescription().value_or("");
  EXPECT_EQ(words, PTDispatcher::kBusyText);
  EXPECT_EQ(words.find("异常"), std::string::npos) << words;
  EXPECT_EQ(words.find("检查打印机"), std::string::npos) << words;
  printer_->setFaults(0);
  answer.reset();
  adaptor().getPrinterPaperStatus([&](auto r) { answer = r; });
  advance(1);
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, QZBLEPrinterPaperStatusReady);
  std::optional<os::Result<void>> printed;
  adaptor().printWaybillData(sample(), [&](os::Result<void> r) { printed = r; });
  advance(3);
  ASSERT_TRUE(printed && *printed);
  EXPECT_EQ(printer_->labels().size(), 1u);
}

// The paper queries the printer received since the write log was cleared.
size_t paperQueriesIn(const std::vector<os::bluetooth::sim::Write>& writes) {
  size_t n = 0;
  for (const auto& w : writes) n += w.bytes == "\x1B!?";
  return n;
}

// What the latest answer to the paper query says of a printer that cannot print lasts as long as the
// printer's state: the adaptor says it in the courier's words, asks again while the link is free, and
// says it no more once the printer answers ready. A printer that can print is not asked at all.
TEST_F(Adaptor, APrinterThatCannotPrintIsAskedAgainUntilItCanAndItsStateIsToldMeanwhile) {
  EXPECT_EQ(QZBLEPrinterAdaptor::stateText(0x00), std::nullopt);
  EXPECT_EQ(QZBLEPrinterAdaptor::stateText(0x20), std::nullopt);
  EXPECT_EQ(QZBLEPrinterAdaptor::stateText(0x45), std::optional<std::string>("打印机机盖未关闭"));
  EXPECT_EQ(QZBLEPrinterAdaptor::stateText(0x22), std::optional<std::string>("打印机卡纸"));
  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  EXPECT_EQ(adaptor().printerFaultText(), std::nullopt);
  // At rest, ready: nothing is sent (the scan's end passes meanwhile).
  radio().clearWriteLog(id());
  advance(61);
  EXPECT_TRUE(radio().writeLog(id()).empty());

  using P = os::simulator::printer::Printer;
  struct Case {
    std::function<void(P&, bool)> set;
    const char* told;
  };
  const Case cases[] = {{[](P& p, bool on) { p.setPaperOut(on); }, "打印机没有纸张"},
                        {[](P& p, bool on) { p.setCoverOpen(on); }, "打印机机盖未关闭"},
                        {[](P& p, bool on) { p.setFaults(on ? P::kHeadOpen | P::kPaperJam : 0); }, "打印头未合上、打印机卡纸"}};
  // Nobody shows the printer's state: a fault found is told, and the printer is not asked again.
  printer_->setPaperOut(true);
  adaptor().getPrinterPaperStatus(nullptr);
  advance(1);
  EXPECT_EQ(adaptor().printerFaultText(), std::optional<std::string>("打印机没有纸张"));
  radio().clearWriteLog(id());
  advance(3 * QZBLEPrinterAdaptor::kFaultRecheckTicks);
  EXPECT_EQ(paperQueriesIn(radio().writeLog(id())), 0u);
  printer_->setPaperOut(false);
  adaptor().getPrinterPaperStatus(nullptr);
  advance(1);
  ASSERT_EQ(adaptor().printerFaultText(), std::nullopt);

  auto watch = adaptor().watchPrinterState();
  for (const auto& c : cases) {
    c.set(*printer_, true);
    const int before = posts_;
    std::optional<os::Result<QZBLEPrinterPaperStatus>> answer;
    adaptor().getPrinterPaperStatus([&](auto r) { answer = r; });
    advance(1);
    ASSERT_TRUE(answer) << c.told;
    EXPECT_EQ(adaptor().printerFaultText(), std::optional<std::string>(c.told));
    EXPECT_EQ(posts_, before + 1) << c.told;
    // While it lasts the printer is asked again, and the same answer posts nothing.
    radio().clearWriteLog(id());
    advance(3 * QZBLEPrinterAdaptor::kFaultRecheckTicks);
    EXPECT_GE(paperQueriesIn(radio().writeLog(id())), 2u) << c.told;
    EXPECT_EQ(adaptor().printerFaultText(), std::optional<std::string>(c.told));
    EXPECT_EQ(posts_, before + 1) << c.told;
    // Mended: told at the next question, then nothing more is sent.
    c.set(*printer_, false);
    advance(QZBLEPrinterAdaptor::kFaultRecheckTicks + 1);
    EXPECT_EQ(adaptor().printerFaultText(), std::nullopt) << c.told;
    EXPECT_EQ(posts_, before + 2) << c.told;
    radio().clearWriteLog(id());
    advance(30);
    EXPECT_TRUE(radio().writeLog(id()).empty()) << c.told;
  }

  // The courier's query while the adaptor's own is on its way takes that one's answer: no second query
  // (which the link would refuse as busy).
  printer_->setPaperOut(true);
  adaptor().getPrinterPaperStatus(nullptr);
  advance(1);
  radio().setLinkFigures(id(), {.notifyDelay = 0.5});
  radio().clearWriteLog(id());
  for (int i = 0; i < 100 && radio().writeLog(id()).empty(); ++i) advance(0.05);
  ASSERT_EQ(paperQueriesIn(radio().writeLog(id())), 1u);
  std::optional<os::Result<QZBLEPrinterPaperStatus>> joined;
  adaptor().getPrinterPaperStatus([&](auto r) { joined = r; });
  advance(1);
  ASSERT_TRUE(joined && *joined);
  EXPECT_EQ(**joined, QZBLEPrinterPaperStatusNoPaper);
  EXPECT_EQ(paperQueriesIn(radio().writeLog(id())), 1u);
  // Not connected: nothing is told, nothing asked.
  radio().setConnectFailure(id(), true);
  radio().dropLink(id());
  advance(12);
  EXPECT_EQ(adaptor().printerStatus(), QZBLEPrinterStatusNotReachable);
  EXPECT_EQ(adaptor().printerFaultText(), std::nullopt);
}

TEST_F(Adaptor, PrintsARecordAndRefusesAnIncompleteOne) {
  auto label = QZBLEPrinterAdaptor::labelOf(sample());
  EXPECT_EQ(label["receiverAddress"], "A区B号");
  EXPECT_EQ(label["distributing"], "A区");
  EXPECT_EQ(label["senderAddress"], "");
  EXPECT_EQ(label["expressCompany"], "HL");

  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  std::optional<os::Result<void>> printed;
  adaptor().printWaybillData(sample(), [&](os::Result<void> r) { printed = r; });
  advance(3);
  ASSERT_TRUE(printed);
  EXPECT_TRUE(*printed);
  EXPECT_EQ(printer_->labels().size(), 1u);

  radio().clearWriteLog(id());
  auto incomplete = sample();
  incomplete.consigneeUser.reset();
  printed.reset();
  adaptor().printWaybillData(incomplete, [&](os::Result<void> r) { printed = r; });
  advance(1);
  ASSERT_TRUE(printed);
  ASSERT_FALSE(*printed);
  EXPECT_EQ(printed->error()->localizedDescription().value_or(""), "面单信息不完整");
  EXPECT_TRUE(radio().writeLog(id()).empty());
}

TEST_F(Adaptor, ADropDuringAPrintFailsItOnceAndNeverLater) {
  adaptor().startBleScan();
  advance(2);
  adaptor().connnectBlePrinter(adaptor().otherBlePrinterArray()[0]);
  advance(1);
  radio().dropLinkAfterBytes(id(), 300);
  std::vector<os::Result<void>> outcomes;
  adaptor().printWaybillData(sample(), [&](os::Result<void> r) { outcomes.push_back(r); });
  advance(3);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error()->localizedDescription().value_or(""), "蓝牙连接断开");
  EXPECT_TRUE(printer_->labels().empty());
  // The retry prints; a later drop does not reach either print.
  adaptor().printWaybillData(sample(), [&](os::Result<void> r) { outcomes.push_back(r); });
  advance(3);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[1]);
  radio().dropLink(id());
  advance(2);
  EXPECT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(printer_->labels().size(), 1u);
}

}  // namespace

TEST(PrintSupport, TheBundleKeepsPrintingOff) { EXPECT_FALSE(QZBLEPrinterService::isSupportBLEPrinter()); }
