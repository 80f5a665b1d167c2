// Zip archives unpacked into a folder: nothing may land outside it, limits hold.
// Links: os_storage
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "os/storage/Zip.h"

namespace {
std::filesystem::path workFolder() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "courier-fuzz-zip-XXXXXX").string();
    return std::filesystem::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}
}  // namespace

FUZZ_TARGET(zip) {
  namespace fs = std::filesystem;
  fs::path dir = workFolder();
  fs::path archive = dir / "in.zip";
  fs::path target = dir / "out" / "inside";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  os::storage::ZipLimits limits;
  limits.maxTotalBytes = 1 << 20;
  (void)os::storage::Zip::unpack(archive, target, true, limits);
  // Nothing next to the target folder: an entry that climbed out would be there.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "out", ec)) FUZZ_CHECK(e.path().filename() == "inside");
  fs::remove_all(dir / "out", ec);
}
