#pragma once
// A holder of grab-list orders. Nothing in the app makes one; kept for callers that group orders.
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class QZCGrabOrderModel : public os::Object {
 public:
  os::Value orders = os::Value::array();
};
