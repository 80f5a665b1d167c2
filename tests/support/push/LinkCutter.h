#pragma once
// A loopback relay between the app's push client and a broker that can lose the broker's
// acknowledgement of one record: armed, it drops the link (both sides) instead of passing on the
// PUBACK of the next emptied user state record the client publishes, so the client never hears that
// the broker took it, and it turns away new connections until let through again.
//
//   LinkCutter cutter(broker.port());
//   ASSERT_TRUE(cutter.start());
//   testsupport::setEnv("COURIER_PUSH_BROKER", cutter.endpoint());
//   cutter.armUnbindingCut();   // ... the app unbinds its user, and cutter.cuts() becomes 1 ...
//   cutter.letThrough();        // new connections reach the broker again
//
// The relay runs on its own thread; its operations may be called from any thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport::push {

class LinkCutter {
 public:
  explicit LinkCutter(int brokerPort);
  ~LinkCutter();  // stops
  LinkCutter(const LinkCutter&) = delete;
  LinkCutter& operator=(const LinkCutter&) = delete;

  bool start();  // listens on a free loopback port
  void stop();
  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

  // Drops the link at the broker's PUBACK of the next empty publish to a ".../user" state topic,
  // unforwarded; from then on connections are closed as soon as they come, until letThrough().
  void armUnbindingCut();
  void letThrough();
  int cuts() const;

 private:
  struct Link;
  void run();
  bool relay(Link& link, bool fromClient);

  int brokerPort_;
  int port_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  bool armed_ = false;
  bool closedGate_ = false;
  int cuts_ = 0;
  bool exiting_ = false;
};

}  // namespace testsupport::push
