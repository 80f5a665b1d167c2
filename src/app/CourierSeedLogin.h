#pragma once
// Leaves in the app home what a finished sign-in leaves: the current uid, the account id, the app-login
// record, the courier profile and the access token with its expiry. Fed with the sandbox's
// "seed-login" answer, so the tests' runs that are not about signing in start signed in.
#include <optional>
#include <string>

#include "os/foundation/Value.h"

// The problem, or absent when everything was stored.
std::optional<std::string> courierSeedLogin(const os::Value& seed);
