#pragma once
// The grabs of a courier whose answer never came, kept in the standard user defaults so that they stay
// "being confirmed" across a relaunch: one key per courier ("QZCUnconfirmedGrabs.<courier id>") holding
// a JSON text
//
//   {"courier_id": "10001", "grabs": [{"group_id": "TG1", "order_ids": ["9000001"], "tasks": 1,
//                                      "sent_at_ms": 1765800000123}]}
//
// order ids as decimal texts, the time the grab was sent as whole milliseconds since 1970 by the phone's
// clock: nothing in it depends on the phone's locale. A grab request carries no secret, so the plain
// defaults do. A grab is kept before it is sent (an app killed while it is out still knows of it) and
// removed once an answer or the server's state settles it. Kept per courier, as the unconfirmed
// withdrawal is: another courier signing in on the phone never sees it, and it is still there when its
// courier signs in again.
//
// A text that does not read (not JSON, another shape, another courier's id inside) counts as no grab;
// a single entry that does not read is left out and the others are kept.
//
// Main thread (the defaults themselves are locked; the pages using this are main-thread ones).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QZCUnconfirmedGrab {
  std::string groupId;
  std::vector<std::string> orderIds;  // per task, decimal text; a task without an id is left out
  std::size_t tasks = 0;              // the group's number of tasks (a one-task group opens its pick-up page)
  std::int64_t sentAtMs = 0;          // when it was sent, milliseconds since 1970 (the phone's clock)

  bool operator==(const QZCUnconfirmedGrab&) const = default;
};

class QZCUnconfirmedGrabs {
 public:
  static constexpr const char* kDefaultsKeyPrefix = "QZCUnconfirmedGrabs.";
  // Beyond this a stored group counts as unreadable (the list never offers groups nearly this large).
  static constexpr std::size_t kMostTasks = 1000;

  static std::string defaultsKey(const std::string& courierId);

  // The courier's kept grabs; none for an empty courier id or a stored text that does not read.
  static std::vector<QZCUnconfirmedGrab> load(const std::string& courierId);
  // Keeps exactly `grabs` for the courier (none: the key goes) and writes the defaults file; whether
  // the file now holds them.
  static bool store(const std::string& courierId, const std::vector<QZCUnconfirmedGrab>& grabs);
  // Adds or replaces the grab of its group, or removes the group's grab, for the courier.
  static bool keep(const std::string& courierId, const QZCUnconfirmedGrab& grab);
  static bool remove(const std::string& courierId, const std::string& groupId);

  // The stored text and its reader. parse gives nothing when the text does not read or names another
  // courier than `courierId`.
  static std::string text(const std::string& courierId, const std::vector<QZCUnconfirmedGrab>& grabs);
  static std::optional<std::vector<QZCUnconfirmedGrab>> parse(std::string_view text, const std::string& courierId);
};
