#pragma once
// Script hot patches. Only the once-per-process start is built so far; loading, verifying and
// enabling patches arrives with the hot-patch work.
class QZXHotpatchService {
 public:
  static QZXHotpatchService& shareInstance();
  void initialize();  // runs once per process; later calls return at once
  bool isInitialized() const { return initialized_; }
  void reset() { initialized_ = false; }

 private:
  bool initialized_ = false;
};
