#pragma once
// The remote configuration centre. Only the once-per-process start is built so far; stored
// configuration, major keys and the server synchronisation arrive with the configuration centre's work.
class QZXConfigCenterAdapter {
 public:
  static QZXConfigCenterAdapter& shareInstance();
  void initialize();  // runs once per process; later calls return at once
  bool isInitialized() const { return initialized_; }
  void reset() { initialized_ = false; }

 private:
  bool initialized_ = false;
};
