// The national division table: "vendrel.pardo.app.division.query" tells the app the current version of
// the area file and, when the app's copy is older, where to download it; the file itself is made
// from the table `areas` and served beside the gateway (areaFileBody).
#include <string>
#include <vector>

#include "tools/sandbox/ApiTable.h"

namespace sandbox {

namespace {

using os::storage::Statement;

struct AreaRow {
  const char* code;
  const char* name;
  const char* parent;
};

constexpr AreaRow kAreaRows[] = {
#include "tools/sandbox/AreaRows.inc"
};

constexpr os::storage::SQL kAreaSchema = R"SQL(
CREATE TABLE IF NOT EXISTS areas (
  code TEXT PRIMARY KEY, name TEXT NOT NULL, parent TEXT NOT NULL, position INTEGER NOT NULL);
)SQL";

// The table, made and filled with the fixture rows the first time it is asked for (hold the lock).
void ensureAreas(SandboxState& state) {
  auto& db = state.database();
  db.exec(kAreaSchema);
  auto count = db.prepare("SELECT COUNT(*) FROM areas");
  if (!count || count->step() != Statement::Result::Row || count->int64(0) > 0) return;
  db.transaction([&] {
    auto insert = db.prepare("INSERT INTO areas (code, name, parent, position) VALUES (?, ?, ?, ?)");
    if (!insert) return false;
    std::int64_t position = 0;
    for (const auto& row : kAreaRows) {
      insert->reset();
      if (!insert->bind(1, row.code) || !insert->bind(2, row.name) || !insert->bind(3, row.parent) ||
          !insert->bind(4, position++) || !insert->execute()) {
        return false;
      }
    }
    return true;
  });
}

ApiResult divisionQuery(const ApiCall& call) {
  std::string current = areaFileVersion(call.state);
  os::Value data{{"version", current}};
  std::string theirs = call.paramOr("version", "0");
  auto port = call.state.setting("port.gateway");
  if (compareVersions(theirs, current) < 0 && port && !port->empty()) {
    data["address_file_url"] = "https://localhost:" + *port + areaFilePath(current);
  }
  return ApiResult::ok(data);
}

}  // namespace

std::string areaFileVersion(SandboxState& state) {
  auto version = state.setting("area.version");
  return version && !version->empty() ? *version : std::string("1");
}

std::string areaFilePath(const std::string& version) { return "/area/" + version + "/area.json"; }

std::optional<std::string> areaFileBody(SandboxState& state, const std::string& version) {
  if (version != areaFileVersion(state)) return std::nullopt;
  ensureAreas(state);
  auto rows = state.database().prepare("SELECT code, name, parent FROM areas ORDER BY position, code");
  if (!rows) return std::nullopt;
  os::Value area = os::Value::object();
  while (rows->step() == Statement::Result::Row) {
    std::string parent = rows->text(2);
    if (!area.contains(parent)) area[parent] = os::Value::array();
    area[parent].push_back({{"areaId", rows->text(0)}, {"areaName", rows->text(1)}, {"fatherAreaId", parent}});
  }
  return os::jsonText(os::Value{{"addressArea", area}});
}

void addAreaApis(ApiTable& table) {
  table.add({"vendrel.pardo.app.division.query", Access::Open, divisionQuery});
}

}  // namespace sandbox
