// The area file (downloaded, stored, or the bundle's copy) parsed into the province, city and
// district table. Each list of the file is read at most once per level (as the provinces, as one
// province's cities, as one city's districts), whatever codes repeat, so the table never holds more
// than three rows per row object of the file: its size, and the work, grow with the file.
// Links: courier_shell
#include <algorithm>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressDatabaseManager.h"

FUZZ_TARGET(area_table) {
  auto table = DWKAddressDatabaseManager::parseAreaFile(std::string(input));
  if (!table) return;
  std::size_t rows = table->provinces.size();
  for (const auto& [code, list] : table->cities) rows += list.size();
  for (const auto& [code, list] : table->districts) rows += list.size();
  auto objects = static_cast<std::size_t>(std::count(input.begin(), input.end(), '{'));
  FUZZ_CHECK(rows <= 3 * objects);
}
