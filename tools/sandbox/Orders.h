#pragma once
// Pick-up orders: task groups (one sender, one or more receivers) in the grab list's record form, and
// the order push that announces a new group to a courier.
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

struct OrderRequest {
  double latitude = kFixtureLatitude;
  double longitude = kFixtureLongitude;
  double radiusMeters = 1000;  // the sender stands at most this far from the position
  std::string toUser;          // the courier's user id; empty: the valid fixture courier
  std::string sender;          // sender's name; empty: a made-up one
  int receivers = 1;           // orders in the group (1 to 10)
  long long windowMinutes = 120;
};

// Makes and stores a new task group: {"task_group_id", "reward", "task_nums", "task_list": {"task_dto": [...]}}
// with tasks in the snake_case form of the grab list's task record.
os::Value createTaskGroup(SandboxState& state, const OrderRequest& request);

// The new-order push (message type 10) of a group.
os::Value newOrderPush(const os::Value& group);

// "push/v1/{appKey}/down/user/{userId}/{service}/{dataId}", each level percent-encoded.
std::string userPushTopic(const std::string& appKey, const std::string& userId, const std::string& service,
                          const std::string& dataId);
std::string percentEncodeTopicLevel(const std::string& text);

// Three groups near the fixture position for the valid fixture courier, once per state.
void ensureFixtureOrders(SandboxState& state);

}  // namespace sandbox
