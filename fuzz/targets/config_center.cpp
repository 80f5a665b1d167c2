// The downloaded configuration: the configuration centre's reply data (whole updates and merges per
// key, the versions it keeps and the files it writes), a stored configuration file read back, and the
// script patch's configuration read from what a key holds. Every key's configuration stays an object.
// The reply's "resource" (an archive to download) is left out: the target does not reach the network.
// Links: courier_session
#include <memory>
#include <string>

#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"

namespace {

const char* const kKeys[] = {"kFerrowConfig", "kHostPatchConfig", "kFuzzConfig"};

class ConfigObserver : public QZXConfigChangeObserver {
 public:
  void update(const std::string& majorKey, const os::Value& data) override {
    FUZZ_CHECK(data.is_object());
    if (majorKey == kQZXHotPatchMajorKey) (void)QZXHotpatchConfig::fromJSON(data).isValid();
  }
};

QZXConfigCenterAdapter& centre() {
  static QZXConfigCenterAdapter* adapter = [] {
    fuzz::privateHome();
    auto& a = QZXConfigCenterAdapter::shareInstance();
    a.initialize();
    static auto observer = std::make_shared<ConfigObserver>();
    for (const char* key : kKeys) a.registerObserver(key, observer);
    os::RunLoop::main().drain();
    return &a;
  }();
  return *adapter;
}

}  // namespace

FUZZ_TARGET(config_center) {
  auto& adapter = centre();
  os::Value data = os::parseJSON(input);
  if (data.is_object()) {
    data.erase("resource");
  } else {
    // The text as the reply's "newconfig" string.
    data = {{"newconfig", std::string(input)}};
  }
  adapter.processRemoteConfig(data);
  QZXConfigCenterAdapter::waitForWrites();
  for (const char* key : kKeys) {
    auto config = adapter.queryConfigWithKey(key);
    FUZZ_CHECK(!config || config->is_object());
    auto stored = QZXConfigCenterAdapter::readConfigFile(QZXConfigCenterAdapter::getConfigInstallPath() / key);
    FUZZ_CHECK(!stored || stored->is_object() || stored->is_array());
  }
  // The same bytes as a stored file.
  auto file = QZXConfigCenterAdapter::getConfigInstallPath() / "fuzz-input";
  os::AppHome::writeFileAtomically(file, input, nullptr, 0600);
  (void)QZXConfigCenterAdapter::readConfigFile(file);
  os::RunLoop::main().drain();
}
