// Gateway reply envelopes: exactly one handler is called for any reply.
// Links: courier_core
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"

FUZZ_TARGET(reply_envelope) {
  static auto manager = QZCTrellisSessionManager::manager();
  int calls = 0;
  manager->processResponseWithAPI(
      "vendrel.pobble.graborder.applytask", os::parseJSON(input), [&](const os::Value&) { ++calls; },
      [&](const os::ErrorRef& e) {
        FUZZ_CHECK(e != nullptr);
        ++calls;
      });
  os::RunLoop::main().drain();
  FUZZ_CHECK(calls == 1);
}
