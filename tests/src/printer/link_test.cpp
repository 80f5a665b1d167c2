// The printer link over the simulated radio: slicing against the write log, the job's single outcome,
// faults, reconnection, power, distances.
#include <optional>

#include "tests/src/printer/PrinterFixture.h"
#include "printer/PTBluetooth.h"

namespace {

using Link = PrinterFixture;

// The letters repeat every 26 bytes, which does not divide 127, so neighbouring slices start on
// different letters: offset 127 gives 'x' and offset 254 gives 'u'. A lost or swapped slice
// therefore shows in the joined text.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(Link, SendsAreSlicedAt127AndSucceedOnceAfterTheLastAcknowledgement) {
  connect();
  // Lengths on both sides of the limit: 127 still fits one write, 128 spills a single byte into a
  // second, and 254 must give two full slices with no empty third.
  const std::pair<size_t, std::vector<size_t>> cases[] = {
      {1, {1}}, {126, {126}}, {127, {127}}, {128, {127, 1}}, {254, {127, 127}}, {255, {127, 127, 1}}};
  for (const auto& [length, slices] : cases) {
    // The log gathers writes across sends, so it is emptied for each length; otherwise the counts
    // below would include the previous case.
    radio().clearWriteLog(id());
    int outcomes = 0;
    // Sampled inside the callback, this tells an early success from a proper one: for 255 bytes, a
    // success reported after the first slice would record 1 instead of 3.
    size_t writesAtSuccess = 0;
    PTDispatcher::share().sendData(
        std::string(length, 'x'),
        [&](os::Result<void> r) {
          EXPECT_TRUE(r);
          ++outcomes;
          writesAtSuccess = radio().writeLog(id()).size();
        },
        nullptr);
    advance(2);
    const auto& log = radio().writeLog(id());
    ASSERT_EQ(log.size(), slices.size()) << length;
    for (size_t i = 0; i < slices.size(); ++i) EXPECT_EQ(log[i].bytes.size(), slices[i]) << length;
    EXPECT_EQ(outcomes, 1) << length;
    EXPECT_EQ(writesAtSuccess, slices.size()) << length;
  }
  // The printer got the bytes in order: the last send reassembles.
  radio().clearWriteLog(id());
  // 300 bytes travel as 127, 127 and 46.
  std::string data = pattern(300);
  PTDispatcher::share().sendData(data, [](os::Result<void>) {}, nullptr);
  advance(2);
  std::string joined;
  for (const auto& w : radio().writeLog(id())) joined += w.bytes;
  EXPECT_EQ(joined, data);
}

// Each fault is set on a live connection before a send of 200 bytes, which needs two slices. The
// job must end in one failure carrying the expected text, and the fault is then lifted for the
// next case.
TEST_F(Link, FaultsEndTheJobWithTheirText) {
  connect();
  struct Case {
    const char* name;
    std::function<void()> fault;
    const char* text;
  };
  // An MTU of 23 leaves 20 bytes for a write's payload, far below a slice of 127. A latency of 6
  // seconds outlasts the five seconds after which a job is given up.
  const Case cases[] = {
      {"write error", [&] { radio().setWriteError(id(), true); }, PTDispatcher::kWriteFailedText},
      {"small MTU", [&] { radio().setLinkFigures(id(), {.mtu = 23}); }, PTDispatcher::kWriteFailedText},
      // The slice unacknowledged may still reach the printer: the link is made again (below).
      {"no acknowledgement", [&] { radio().setLinkFigures(id(), {.acknowledgementLatency = 6}); },
       PTDispatcher::kResyncText},
  };
  for (const auto& c : cases) {
    c.fault();
    // The optional keeps "has not ended" apart from "ended with an error", which a plain flag
    // would blur.
    std::optional<os::Result<void>> outcome;
    int calls = 0;
    PTDispatcher::share().sendData(pattern(200), [&](os::Result<void> r) { outcome = r, ++calls; }, nullptr);
    // Ten simulated seconds leave room for the time-out and for a wrongly repeated callback, which
    // the call count would catch.
    advance(10);
    ASSERT_TRUE(outcome) << c.name;
    ASSERT_FALSE(*outcome) << c.name;
    EXPECT_EQ(outcome->error()->localizedDescription().value_or(""), c.text) << c.name;
    EXPECT_EQ(calls, 1) << c.name;
    radio().setWriteError(id(), false);
    radio().setLinkFigures(id(), {});
  }
}

// A job that times out on a slow link leaves the printer inside its DOWNLOAD value, where it would
// swallow every later byte (the paper query included). The link is dropped and made again before
// anything else is sent: the printer forgets the unfinished command and answers the next query.
TEST_F(Link, ATimedOutJobIsResynchronisedBeforeAnythingElseIsSent) {
  connect();
  radio().setLinkFigures(id(), {.bytesPerSecond = 20});  // a slice of 127 bytes takes 6.35 s
  std::optional<os::Result<void>> outcome;
  int calls = 0;
  // The header takes 18 bytes and announces 300 more. The first slice of 127 carries the header
  // and 109 data bytes, so a printer that receives just that slice still waits for 191.
  PTDispatcher::share().sendData("DOWNLOAD \"&A\",300," + pattern(300), [&](os::Result<void> r) { outcome = r, ++calls; },
                                 nullptr);
  // Stops just past the five-second limit, while the link is still being made again; a longer step
  // could miss the state checked next.
  advance(5.01);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error()->localizedDescription().value_or(""), PTDispatcher::kResyncText);
  // Until the link is back, nothing is sent.
  std::optional<os::Result<std::string>> early;
  PTDispatcher::share().sendData(std::string("\x1B!?", 3), [&](os::Result<std::string> r) { early = r; });
  // Advancing by zero runs the work already due without letting time pass, so the refusal arrives
  // while the link is still down.
  advance(0);
  ASSERT_TRUE(early);
  ASSERT_FALSE(*early);
  EXPECT_EQ(early->error()->localizedDescription().value_or(""), PTDispatcher::kResyncingText);

  // The slow figures are removed first, so that the new connection and the query after it run at
  // normal speed.
  radio().setLinkFigures(id(), {});
  advance(2);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(PTBluetooth::share().isResynchronising());
  EXPECT_EQ(PTDispatcher::share().currentDispatchMode(), PTDispatcherLinkModeBLE);
  // Zero pending bytes show that the simulated printer has dropped the unfinished DOWNLOAD, so the
  // next query is read as a command and not as data.
  EXPECT_EQ(printer_->pendingBytes(), 0u);
  std::optional<os::Result<std::string>> reply;
  PTDispatcher::share().sendData(std::string("\x1B!?", 3), [&](os::Result<std::string> r) { reply = r; });
  advance(1);
  ASSERT_TRUE(reply && *reply) << (reply ? reply->error()->description() : "no answer");
  // The expected answer is one zero byte. It is built with an explicit length because a "\0"
  // literal would convert to an empty string.
  EXPECT_EQ(**reply, std::string(1, '\0'));
}

// Every send ends exactly once, an empty one included: a caller waiting for a reply to nothing is told.
TEST_F(Link, EverySendEndsExactlyOnceAnEmptyOneIncluded) {
  connect();
  struct Case {
    const char* name;
    std::string bytes;
    // Picks the overload: one callback takes the reply as a string, the other takes a bare outcome
    // along with a disconnect handler.
    bool wantsReply;
    bool succeeds;
  };
  const Case cases[] = {
      {"empty, no reply", "", false, true},
      {"empty, a reply wanted", "", true, false},
      {"paper query", std::string("\x1B!?", 3), true, true},
      {"a line", "CLS\r\n", false, true},
  };
  for (const auto& c : cases) {
    // Both variables belong to this round and are captured by reference, so the callback has to
    // come before the round ends. The six seconds below outlast the five-second wait for a reply.
    int ends = 0;
    bool ok = false;
    if (c.wantsReply) {
      PTDispatcher::share().sendData(c.bytes, [&](os::Result<std::string> r) { ++ends, ok = static_cast<bool>(r); });
    } else {
      PTDispatcher::share().sendData(c.bytes, [&](os::Result<void> r) { ++ends, ok = static_cast<bool>(r); }, nullptr);
    }
    EXPECT_EQ(ends, 0) << c.name;  // never inside the call
    advance(6);
    EXPECT_EQ(ends, 1) << c.name;
    EXPECT_EQ(ok, c.succeeds) << c.name;
  }
}

TEST_F(Link, ADropMidJobCallsTheJobsDisconnectOnceAndNothingAfter) {
  connect();
  // The drop falls inside the second slice: 127 bytes from the first and 73 of the next, out of a
  // job of 400.
  radio().dropLinkAfterBytes(id(), 200);
  int disconnects = 0, outcomes = 0;
  // A job cut off by a lost link reports through its disconnect handler in place of its outcome,
  // so the two counters must end as 1 and 0.
  PTDispatcher::share().sendData(pattern(400), [&](os::Result<void>) { ++outcomes; }, [&] { ++disconnects; });
  advance(3);
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(outcomes, 0);
  EXPECT_EQ(printer_->pendingBytes(), 0u);  // the printer dropped the unfinished job
  // The link came back by itself; a later drop does not reach the finished job.
  EXPECT_EQ(PTDispatcher::share().currentDispatchMode(), PTDispatcherLinkModeBLE);
  // The second drop happens with no job running. A handler kept from the finished job would raise
  // the count to 2.
  radio().dropLink(id());
  advance(3);
  EXPECT_EQ(disconnects, 1);
}

TEST_F(Link, AnswersComeOnceSlowOnesInTimeMissingOnesFailAfterFiveSeconds) {
  connect();
  std::optional<os::Result<std::string>> reply;
  // A delay of 4 seconds is slow but inside the five-second limit, so the answer still counts.
  radio().setLinkFigures(id(), {.notifyDelay = 4});
  PTDispatcher::share().sendData(std::string("\x1B!?", 3), [&](os::Result<std::string> r) { reply = r; });
  advance(4.5);
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(**reply, std::string(1, '\0'));

  // Clears the first answer, as the checks below would otherwise find it and take it for the new
  // one.
  reply.reset();
  radio().setLinkFigures(id(), {});
  radio().setNotificationsLost(id(), true);
  PTDispatcher::share().sendData(std::string("\x1B!?", 3), [&](os::Result<std::string> r) { reply = r; });
  // The two steps bracket the limit: nothing at 4.9 seconds, the failure by 5.1.
  advance(4.9);
  EXPECT_FALSE(reply);
  advance(0.2);
  ASSERT_TRUE(reply);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error()->localizedDescription().value_or(""), PTDispatcher::kNoAnswerText);
}

// Covers two refusals: a send with no link, and a send while another is under way. The first part
// has to run before connect().
TEST_F(Link, OfflineSendFailsAtOnceAndASendDuringAJobIsRefusedNotInterleaved) {
  std::optional<os::Result<void>> offline;
  PTDispatcher::share().sendData("abc", [&](os::Result<void> r) { offline = r; }, nullptr);
  EXPECT_FALSE(offline);  // never inside the call
  advance(0);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->error()->localizedDescription().value_or(""), PTDispatcher::kNotConnectedText);

  connect();
  radio().clearWriteLog(id());
  std::optional<os::Result<void>> first, second;
  PTDispatcher::share().sendData(std::string(300, 'A'), [&](os::Result<void> r) { first = r; }, nullptr);
  // Sent with no time passing in between, so the first job, which needs three slices, is still
  // under way.
  PTDispatcher::share().sendData(std::string(10, 'B'), [&](os::Result<void> r) { second = r; }, nullptr);
  advance(2);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error()->localizedDescription().value_or(""), PTDispatcher::kBusyText);
  // Joining the writes shows that no 'B' reached the radio, either among the first job's bytes or
  // after them.
  std::string joined;
  for (const auto& w : radio().writeLog(id())) joined += w.bytes;
  EXPECT_EQ(joined, std::string(300, 'A'));
}

// Makes the connection step by step to reach the short stretch where the mode already reads BLE
// but the characteristic for writing has not been found. A send made there must be held back and
// then go out once.
TEST_F(Link, ASendBeforeTheWriteCharacteristicWaitsForIt) {
  os::bluetooth::PeripheralRef found;
  PTDispatcher::share().scanBluetooth([&](const os::bluetooth::PeripheralRef& p, const os::Value&, int) { found = p; });
  advance(1);
  ASSERT_TRUE(found);
  PTDispatcher::share().connectBluetooth(found);
  // The loop below moves in steps of 0.01 seconds so that it stops soon after the mode changes; a
  // coarse step could run past the stretch under test.
  std::optional<os::Result<void>> outcome;
  // Connected, characteristics not yet found.
  while (PTDispatcher::share().currentDispatchMode() != PTDispatcherLinkModeBLE) advance(0.01);
  PTDispatcher::share().sendData("hello", [&](os::Result<void> r) { outcome = r; }, nullptr);
  advance(1);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome);
  ASSERT_EQ(radio().writeLog(id()).size(), 1u);
}

TEST_F(Link, ReconnectsAfterADropAndLetsGoAfterDisconnect) {
  int toBLE = 0, toOffline = 0, rssi = 0;
  auto observer = std::make_shared<int>(0);
  auto& center = os::NotificationCenter::defaultCenter();
  // The observers capture local counters by reference, so they must be removed before the test
  // returns.
  auto t1 = center.addObserverForName("PTDispatchModeChangeToBLE", {}, [&](const os::Notification&) { ++toBLE; });
  auto t2 = center.addObserverForName("PTDispatchModeChangeToOffline", {}, [&](const os::Notification&) { ++toOffline; });
  auto t3 = center.addObserverForName("PTBluetoothUpdateRSSI", {}, [&](const os::Notification&) { ++rssi; });
  connect();
  radio().dropLink(id());
  advance(1);
  // One change to BLE comes from connect() and the second from the link's own return after the
  // drop; going offline happened once in between.
  EXPECT_EQ(toBLE, 2);
  EXPECT_EQ(toOffline, 1);
  EXPECT_TRUE(radio().isConnected(id()));
  // One RSSI timer for the link, not one per connection.
  rssi = 0;
  advance(5);
  // The timer posts once a second. One left over from the first connection would double the count
  // to 10.
  EXPECT_EQ(rssi, 5);

  int slot = 0;
  // A requested disconnect, unlike a drop, must not bring the link back: the peripheral is let go
  // and the RSSI timer stops, which the five quiet seconds at the end confirm.
  PTDispatcher::share().disConnectBluetooth([&] { ++slot; });
  advance(1);
  EXPECT_EQ(slot, 1);
  EXPECT_FALSE(radio().isConnected(id()));
  EXPECT_EQ(PTBluetooth::share().peripheral(), nullptr);
  EXPECT_EQ(PTDispatchLog::share().dispatchLogArray().back().text, "成功断开蓝牙打印机：KM-300BU");
  rssi = 0;
  advance(5);
  EXPECT_EQ(rssi, 0);
  center.removeObserver(t1);
  center.removeObserver(t2);
  center.removeObserver(t3);
}

// Scanning again while connected must not cost the link. The send afterwards proves that it still
// carries data, beyond the radio merely reporting it as connected.
TEST_F(Link, AReplacedCentralManagerKeepsItsConnection) {
  connect();
  PTDispatcher::share().scanBluetooth();  // a fresh manager
  advance(1);
  EXPECT_TRUE(radio().isConnected(id()));
  std::optional<os::Result<void>> outcome;
  PTDispatcher::share().sendData("after", [&](os::Result<void> r) { outcome = r; }, nullptr);
  advance(1);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome);
}

TEST_F(Link, PowerOffAndOnRescansWithoutACall) {
  int discoveries = 0;
  // Counts discovery reports through a pointer, as a local struct cannot use the test's own
  // variables directly.
  struct Counter : PTDispatchProtocol {
    int* n;
    void didDiscoverPeripheral(const os::bluetooth::PeripheralRef&, const os::Value&, int) override { ++*n; }
    void didConnectPeripheral(const os::bluetooth::PeripheralRef&) override {}
  };
  auto counter = std::make_shared<Counter>();
  counter->n = &discoveries;
  PTDispatcher::share().setBLEDelegate(counter);
  PTDispatcher::share().scanBluetooth();
  advance(2);
  EXPECT_GT(discoveries, 2);  // duplicates reported
  radio().setPoweredOn(false);
  // Lets the power change take effect before the counter is cleared, so that late reports from the
  // old scan are not counted against the silent stretch.
  advance(0.1);
  discoveries = 0;
  advance(2);
  EXPECT_EQ(discoveries, 0);
  // No scan is requested after this, so any discovery counted below comes from the scan resuming
  // by itself.
  radio().setPoweredOn(true);
  advance(2);
  EXPECT_GT(discoveries, 0);
}

// The expected texts follow 10 to the power of (|rssi| - 67) / 20, with two decimals. For -87 that
// is 10^1 = 10.00, and for -47 it is 10^-1 = 0.10. The sign is ignored, so 67 and -67 agree, and 0
// rounds down to 0.00.
TEST_F(Link, DistancesFromSignalStrength) {
  const std::pair<int, const char*> cases[] = {{-67, "1.00"}, {67, "1.00"},   {0, "0.00"},    {-87, "10.00"},
                                               {-100, "44.67"}, {-127, "1000.00"}, {-47, "0.10"}, {-60, "0.45"},
                                               {-80, "4.47"}};
  for (const auto& [rssi, text] : cases) EXPECT_EQ(PTDispatcher::generateDistanceWithRSSI(rssi), text) << rssi;
}

// The first introduction creates entry 0. The user's line then makes two, and the second
// introduction must overwrite entry 0, leaving the size at 2 and "hi" in its place.
TEST_F(Link, SelfIntroductionOnAnEmptyLogAppendsAndOtherwiseReplacesTheFirst) {
  auto& log = PTDispatchLog::share();
  log.selfIntroductionWithName("KM-300BU", "TSPL", "标签", "蓝牙");
  ASSERT_EQ(log.dispatchLogArray().size(), 1u);
  EXPECT_EQ(log.dispatchLogArray()[0].text, "你好，我是 KM-300BU ，我是一台支持TSPL指令集的标签打印机，当前通过蓝牙方式连线");
  log.addUserDispatchLog("hi");
  log.selfIntroductionWithName("A", "B", "C", "D");
  ASSERT_EQ(log.dispatchLogArray().size(), 2u);
  EXPECT_EQ(log.dispatchLogArray()[1].text, "hi");
}

}  // namespace
