/*
 * Gives out UUID texts, each made by a call to os::makeUUIDString.
 */
#include "base/QZXUUIDHelper.h"

#include "os/foundation/Device.h"

std::string QZXUUIDHelper::UUID() { return os::makeUUIDString(); }
