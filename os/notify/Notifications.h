#pragma once
// Everything the app uses of user notifications: the records and the manager.
#include "os/notify/NotificationManager.h"
#include "os/notify/UserNotification.h"
