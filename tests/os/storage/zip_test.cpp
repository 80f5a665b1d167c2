/*
 * Packs folders and unpacks archives with Zip, using Info-ZIP's zip and unzip and Python's zipfile
 * as independent partners. Archives with unusual content are described as JSON specs; the Later
 * helpers only queue them, and makePythonZips builds the queue in a single Python start, so it has
 * to run before a queued archive is read. Trees are compared by diff -r through sh or by snapshot,
 * which turns a folder into a map. The longest test collects refused archives in a table, builds
 * them, and then checks that a failed unpack changes nothing in its target.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <sstream>

#include "os/foundation/Value.h"
#include "os/storage/Zip.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using os::storage::Zip;
using os::storage::ZipError;
using os::storage::ZipLimits;
using testsupport::freshDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Single quotes keep spaces and other shell characters in a path literal; the path itself may not
// contain a single quote.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command that must succeed; returns its output.
std::string sh(const std::string& command) {
  // The parentheses put the whole command in a subshell, so 2>&1 covers every part of a chain such
  // as "cd x && zip ...".
  int status = -1;
  std::string out = testsupport::run("(" + command + ") 2>&1", &status);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

std::string zipmaker() { return "python3 " + quote(testsupport::fixture("storage/zipmaker.py")); }

// Archives made by Python's zipfile (see zipmaker.py), asked for first and made together by
// makePythonZips(): one Python start per test, not one per archive.
std::vector<std::vector<std::string>>& pendingPythonZips() {
  // One list for the program's whole run, handed out by reference: the Later helpers append to it
  // and makePythonZips empties it.
  static std::vector<std::vector<std::string>> jobs;
  return jobs;
}

// An archive from a JSON spec; it exists once makePythonZips() has run.
fs::path pythonZipLater(const fs::path& dir, const std::string& name, const std::string& specJSON) {
  // The spec is written now and only the build waits. Within one dir a name must be used once, or
  // the second spec would replace the first before either is built.
  writeFile(dir / (name + ".json"), specJSON);
  fs::path zip = dir / (name + ".zip");
  pendingPythonZips().push_back({"build", zip.string(), (dir / (name + ".json")).string()});
  return zip;
}

// One of zipmaker's made-up broken archives ("lie", "badcrc"), also made by makePythonZips().
fs::path pythonBrokenZipLater(const fs::path& zip, const std::string& kind) {
  pendingPythonZips().push_back({kind, zip.string()});
  return zip;
}

void makePythonZips() {
  auto& jobs = pendingPythonZips();
  if (jobs.empty()) return;
  os::Value list = jobs;
  fs::path file = freshDir("zipjobs") / "jobs.json";
  writeFile(file, os::jsonText(list));
  sh(zipmaker() + " batch " + quote(file));
  // Without this the next call would build the same archives again.
  jobs.clear();
}

// An archive made by Python's zipfile from a JSON spec, now.
fs::path pythonZip(const fs::path& dir, const std::string& name, const std::string& specJSON) {
  fs::path zip = pythonZipLater(dir, name, specJSON);
  makePythonZips();
  return zip;
}

// Everything below `dir`, links not followed: path -> content, "<dir>" or "<link>".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // symlink_status does not follow a link, and a missing folder gives an empty map instead of an
  // exception from the iterator.
  if (!fs::exists(fs::symlink_status(dir))) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(dir).generic_string();
    // The link test has to come first: is_directory follows links, so a link to a folder would
    // otherwise be recorded as "<dir>".
    if (it->is_symlink()) {
      out[rel] = "<link>";
    } else if (it->is_directory()) {
      out[rel] = "<dir>";
    } else {
      out[rel] = readFile(it->path());
    }
  }
  return out;
}

unsigned permissions(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A small tree with nested and empty folders, a non-ASCII name, an executable and a larger file.
void makeTree(const fs::path& src) {
  writeFile(src / "a.txt", "alpha\n");
  std::string big;
  // Each line is 45 characters plus the digits of i, 588,890 bytes in all: long, repetitive text
  // that compresses well.
  for (int i = 0; i < 12000; ++i) big += "2024-01-01 12:00:00.000 Info [QZCPush] line " + std::to_string(i) + "\n";
  writeFile(src / "logs" / "2024-01-01.log", big);
  writeFile(src / "logs" / "sub" / "deep.txt", "deep");
  fs::create_directories(src / "empty");
  writeFile(src / "日志.txt", "中文内容");
  writeFile(src / "run.sh", "#!/bin/sh\necho hi\n");
  // Set after writing and unlike the usual 0644 and 0755, so bits that were really carried through
  // an archive can be told from defaults.
  fs::permissions(src / "run.sh", fs::perms(0750));
  fs::permissions(src / "a.txt", fs::perms(0640));
}

void expectZipError(const os::ErrorRef& e, ZipError code) {
  // A null error means success, so it must stop here before it is dereferenced. ASSERT leaves only
  // this helper; the calling test goes on.
  ASSERT_TRUE(e) << "expected error " << static_cast<long long>(code);
  EXPECT_EQ(e->domain(), os::storage::kZipErrorDomain);
  EXPECT_EQ(e->code(), static_cast<long long>(code)) << e->description();
}

}  // namespace

TEST(Zip, PackedFolderReadsBackWithUnzipAndPython) {
  auto work = freshDir("pack");
  auto src = work / "src";
  makeTree(src);
  fs::create_symlink(src / "a.txt", src / "link");  // links are not stored
  auto zip = work / "out" / "logs.zip";

  ASSERT_EQ(Zip::pack(src, zip), nullptr);

  // Python's zipfile sees every entry with its content (and decodes the UTF-8 name by its flag), and
  // its permission bits; one start for both.
  os::Value expected = {{"a.txt", "alpha\n"},
                        {"empty/", nullptr},
                        {"logs/", nullptr},
                        {"logs/2024-01-01.log", readFile(src / "logs" / "2024-01-01.log")},
                        {"logs/sub/", nullptr},
                        {"logs/sub/deep.txt", "deep"},
                        {"run.sh", "#!/bin/sh\necho hi\n"},
                        {"日志.txt", "中文内容"}};
  // dumpmodes prints two lines of JSON: contents by entry name, then permission bits by name. The
  // link is absent from expected, so storing it would fail the comparison.
  std::istringstream lines(sh(zipmaker() + " dumpmodes " + quote(zip)));
  std::string dumped, modes;
  ASSERT_TRUE(std::getline(lines, dumped));
  ASSERT_TRUE(std::getline(lines, modes));
  bool ok = false;
  EXPECT_EQ(os::parseJSON(dumped, &ok), expected) << dumped;
  EXPECT_TRUE(ok);
  os::Value bits = os::parseJSON(modes, &ok);
  ASSERT_TRUE(ok) << modes;
  EXPECT_EQ(bits["a.txt"], os::Value(0640)) << modes;
  EXPECT_EQ(bits["run.sh"], os::Value(0750)) << modes;

  // Info-ZIP's unzip checks every CRC and rebuilds the same tree, permissions included.
  sh("unzip -tq " + quote(zip));
  // The archive has no link, so diff would report the one in src as a difference.
  fs::remove(src / "link");
  sh("cd " + quote(work) + " && LC_ALL=C.UTF-8 unzip -q " + quote(zip) + " -d unzipped");
  // diff exits with a nonzero status on a difference, which sh turns into a test failure.
  sh("diff -r " + quote(src) + " " + quote(work / "unzipped"));
  EXPECT_EQ(permissions(work / "unzipped" / "run.sh"), 0750u);

  // And our own unpacker gives the tree back too.
  ASSERT_EQ(Zip::unpack(zip, work / "again"), nullptr);
  sh("diff -r " + quote(src) + " " + quote(work / "again"));
  EXPECT_EQ(permissions(work / "again" / "run.sh"), 0750u);
  EXPECT_TRUE(fs::is_directory(work / "again" / "empty"));
}

TEST(Zip, EmptyFolderPacksIntoAnEmptyArchive) {
  auto work = freshDir("empty");
  fs::create_directories(work / "logs");
  ASSERT_EQ(Zip::pack(work / "logs", work / "logs.zip"), nullptr);
  EXPECT_EQ(sh(zipmaker() + " dump " + quote(work / "logs.zip")), "{}\n");
  ASSERT_EQ(Zip::unpack(work / "logs.zip", work / "out"), nullptr);
  EXPECT_TRUE(fs::is_directory(work / "out"));
  EXPECT_TRUE(snapshot(work / "out").empty());
}

TEST(Zip, ArchiveWrittenInsideTheFolderLeavesItselfOut) {
  auto work = freshDir("self");
  writeFile(work / "a.txt", "a");
  // The second round finds the first archive in place; the first is kept outside the folder so that
  // Python reads both in one start.
  auto firstRound = freshDir("self-first") / "self.zip";
  // The archive lies in the folder being packed, so pack must skip its own output, both when new
  // and when left from an earlier round.
  ASSERT_EQ(Zip::pack(work, work / "self.zip"), nullptr);
  fs::copy_file(work / "self.zip", firstRound);
  ASSERT_EQ(Zip::pack(work, work / "self.zip"), nullptr);
  EXPECT_EQ(sh(zipmaker() + " dump " + quote(firstRound) + " " + quote(work / "self.zip")),
            "{\"a.txt\": \"a\"}\n{\"a.txt\": \"a\"}\n");
}

TEST(Zip, PackRefusesWhatIsNotAFolder) {
  auto work = freshDir("packerr");
  writeFile(work / "file", "x");
  expectZipError(Zip::pack(work / "missing", work / "a.zip"), ZipError::NotFound);
  expectZipError(Zip::pack(work / "file", work / "b.zip"), ZipError::NotADirectory);
  EXPECT_EQ(snapshot(work), (std::map<std::string, std::string>{{"file", "x"}}));
}

TEST(Zip, UnpacksArchivesMadeByOtherTools) {
  struct Case {
    const char* what;
    std::string command;  // run in the work folder, which holds src/; makes t.zip
  } cases[] = {
      {"zip, deflated", "cd src && zip -q -r ../t.zip ."},
      {"zip, stored", "cd src && zip -q -r -0 ../t.zip ."},
      // Without folder entries the empty folder cannot come back; the others are made as needed.
      {"zip, no folder entries", "cd src && rmdir empty && zip -q -r -D ../t.zip ."},
      {"python shutil", "python3 -c 'import shutil; shutil.make_archive(\"t\", \"zip\", \"src\")'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto work = freshDir("tools");
    makeTree(work / "src");
    sh("cd " + quote(work) + " && " + c.command);
    ASSERT_EQ(Zip::unpack(work / "t.zip", work / "dest"), nullptr);
    // The rmdir in the case without folder entries changes src itself, so one plain diff serves
    // every case.
    sh("diff -r " + quote(work / "src") + " " + quote(work / "dest"));
    EXPECT_EQ(permissions(work / "dest" / "run.sh"), 0750u);
  }

  // Python with zip64 records on every entry, a stored and a deflated file.
  auto work = freshDir("zip64");
  // Zip64 puts sizes in an extra record rather than in the 32-bit header fields; the sizes here
  // are small, so it is the handling of that record that is on trial.
  auto zip = pythonZip(work, "z64", R"({"zip64": true, "entries": [
      {"name": "dir/", "dir": true},
      {"name": "dir/stored.txt", "data": "stored", "stored": true},
      {"name": "deflated.bin", "zeros": 300000}]})");
  ASSERT_EQ(Zip::unpack(zip, work / "dest"), nullptr);
  EXPECT_EQ(snapshot(work / "dest"), (std::map<std::string, std::string>{{"deflated.bin", std::string(300000, '\0')},
                                                                          {"dir", "<dir>"},
                                                                          {"dir/stored.txt", "stored"}}));
}

TEST(Zip, OverwriteReplacesOrKeepsExistingFiles) {
  auto work = freshDir("overwrite");
  auto zip = pythonZip(work, "o", R"({"entries": [
      {"name": "a.txt", "data": "new"}, {"name": "sub/b.txt", "data": "b"}]})");
  for (bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite);
    auto dest = work / (overwrite ? "yes" : "no");
    writeFile(dest / "a.txt", "old");
    writeFile(dest / "keep.txt", "keep");
    // Keeping an existing file is no error: both rounds return success, and sub/b.txt, which is
    // new, is written either way.
    ASSERT_EQ(Zip::unpack(zip, dest, overwrite), nullptr);
    EXPECT_EQ(snapshot(dest), (std::map<std::string, std::string>{{"a.txt", overwrite ? "new" : "old"},
                                                                   {"keep.txt", "keep"},
                                                                   {"sub", "<dir>"},
                                                                   {"sub/b.txt", "b"}}));
  }
}

TEST(Zip, RefusedArchivesLeaveTheTargetAsItWas) {
  struct Case {
    const char* what;
    // Makes the archive in `work`; `dest` is the target (for entries that aim next to it).
    std::function<fs::path(const fs::path& work, const fs::path& dest)> make;
    ZipError code;
    ZipLimits limits = {};
    std::string escape = "";           // a file, relative to work, that must not appear
    bool needsPreparedTarget = false;  // the refusal depends on what the target holds
  };
  // Two good entries placed before the bad one: a.txt would replace a file in the prepared target
  // and fresh/new.txt would add a folder. An unpacker that wrote before checking everything would
  // leave them as evidence. The text ends in a comma, so another entry must follow.
  const std::string aFirst = R"({"name": "a.txt", "data": "new"}, {"name": "fresh/new.txt", "data": "n"}, )";
  std::vector<Case> cases = {
      {"absolute name (python)",
       [&](const fs::path& work, const fs::path&) {
         // The name is a full path inside work, so if it were honoured the file would land there
         // rather than somewhere outside the test's folder.
         return pythonZipLater(work, "abs", R"({"entries": [)" + aFirst + R"({"name": ")" + (work / "abs-escape.txt").string() +
                                           R"(", "data": "x"}]})");
       },
       ZipError::UnsafeEntry, {}, "abs-escape.txt"},
      {"../ entry (zip)",
       [&](const fs::path& work, const fs::path&) {
         // Unpacked into work/dest, the stored name ../evil.txt would resolve to work/evil.txt,
         // the path checked at the end.
         writeFile(work / "w" / "evil.txt", "evil");
         writeFile(work / "w" / "in" / "a.txt", "new");
         // From w/in, "../evil.txt" is stored as it is written and would land next to the target.
         sh("cd " + quote(work / "w" / "in") + " && zip -q ../../dd.zip a.txt ../evil.txt");
         return work / "dd.zip";
       },
       ZipError::UnsafeEntry, {}, "evil.txt"},
      {".. inside a name (python)",
       [&](const fs::path& work, const fs::path&) {
         // The name starts in an allowed folder, but dest/fresh/../../evil2.txt resolves to
         // work/evil2.txt: looking only at the start of a name would not catch it.
         return pythonZipLater(work, "dd2", R"({"entries": [)" + aFirst + R"({"name": "fresh/../../evil2.txt", "data": "x"}]})");
       },
       ZipError::UnsafeEntry, {}, "evil2.txt"},
      {"symlink entry (zip -y)",
       [&](const fs::path& work, const fs::path&) {
         writeFile(work / "w" / "a.txt", "new");
         fs::create_symlink("/etc/passwd", work / "w" / "link");
         // -y stores the link itself; without it zip would follow the link and store the file's
         // content.
         sh("cd " + quote(work / "w") + " && zip -q -y ../link.zip a.txt link");
         return work / "link.zip";
       },
       ZipError::UnsafeEntry},
      {"symlink then a file through it (python)",
       [&](const fs::path& work, const fs::path&) {
         // 41471 is octal 0120777, a symlink with all permission bits, written in decimal because
         // JSON has no octal. With up pointing to "..", up/evil3.txt would land in work although
         // its own name has no ".." in it.
         return pythonZipLater(work, "through", R"({"entries": [)" + aFirst + R"({"name": "up", "mode": 41471, "data": ".."},
             {"name": "up/evil3.txt", "data": "x"}]})");
       },
       ZipError::UnsafeEntry, {}, "evil3.txt"},
      {"link already in the target",
       [&](const fs::path& work, const fs::path& dest) {
         // The archive's names are harmless by themselves; only the link planted in dest leads
         // out/evil4.txt into work/outside. That is why the case has no run with a new target.
         fs::create_directories(work / "outside");
         fs::create_directories(dest);
         fs::create_symlink(work / "outside", dest / "out");
         return pythonZipLater(work, "via", R"({"entries": [)" + aFirst + R"({"name": "out/evil4.txt", "data": "x"}]})");
       },
       ZipError::UnsafeEntry, {}, "outside/evil4.txt", true},
      {"too many entries (zip)",
       [&](const fs::path& work, const fs::path&) {
         // Twelve one-byte files against limits of 10 entries and 1,048,576 bytes, so only the
         // count can refuse them.
         for (int i = 0; i < 12; ++i) writeFile(work / "many" / ("f" + std::to_string(i)), "x");
         sh("cd " + quote(work / "many") + " && zip -q ../many.zip *");
         return work / "many.zip";
       },
       ZipError::TooManyEntries, {10, 1 << 20}},
      {"too many bytes (python)",
       [&](const fs::path& work, const fs::path&) {
         // Each file fits under 1,000,000 bytes, and so do two; the three add up to 1,200,000, so
         // the limit must be on the sum.
         return pythonZipLater(work, "big", R"({"entries": [)" + aFirst + R"({"name": "z1", "zeros": 400000},
             {"name": "z2", "zeros": 400000}, {"name": "z3", "zeros": 400000}]})");
       },
       ZipError::TooLarge, {100, 1000000}},
      {"declared sizes that lie (python)",
       [&](const fs::path& work, const fs::path&) {
         // Limits are set, yet the answer must be Corrupt, not TooLarge.
         return pythonBrokenZipLater(work / "lie.zip", "lie");
       },
       ZipError::Corrupt, {100, 1000000}},
      {"damaged data after a good entry (python)",
       [&](const fs::path& work, const fs::path&) {
         return pythonBrokenZipLater(work / "crc.zip", "badcrc");
       },
       ZipError::Corrupt},
      {"encrypted (zip -P)",
       [&](const fs::path& work, const fs::path&) {
         writeFile(work / "w" / "a.txt", "new");
         sh("cd " + quote(work / "w") + " && zip -q -P secret ../enc.zip a.txt");
         return work / "enc.zip";
       },
       ZipError::Unsupported},
      {"a file and a folder at one path (python)",
       [&](const fs::path& work, const fs::path&) {
         return pythonZipLater(work, "shape", R"({"entries": [)" + aFirst + R"({"name": "x", "data": "1"},
             {"name": "x/y", "data": "2"}]})");
       },
       ZipError::Conflict},
      {"a file where the target has a folder",
       [&](const fs::path& work, const fs::path&) {
         return pythonZipLater(work, "clash", R"({"entries": [)" + aFirst + R"({"name": "sub", "data": "file"}]})");
       },
       ZipError::Conflict, {}, "", true},
      {"not a zip archive",
       [&](const fs::path& work, const fs::path&) {
         writeFile(work / "page.html", "<html>404</html>");
         return work / "page.html";
       },
       ZipError::NotAZip},
      {"no archive", [&](const fs::path& work, const fs::path&) { return work / "missing.zip"; }, ZipError::NotFound},
  };

  // Every case's archives first (both targets), made in one go; then the unpacking.
  struct Run {
    fs::path work, dest, zip;
    bool existingTarget;
  };
  // runs[i] holds the runs of cases[i]; the second loop depends on the same order.
  std::vector<std::vector<Run>> runs;
  for (const auto& c : cases) {
    // The work folders have to stay in place until the second loop, so freshDir must give a new
    // one at each call, even for the same name.
    std::vector<Run> mine;
    {
      // Into a target that already holds files: everything stays as it was.
      auto work = freshDir("refuse");
      auto dest = work / "dest";
      writeFile(dest / "a.txt", "old");
      writeFile(dest / "keep.txt", "keep");
      writeFile(dest / "sub" / "inner.txt", "inner");
      mine.push_back({work, dest, c.make(work, dest), true});
    }
    if (!c.needsPreparedTarget) {
      // Into a target that does not exist yet: no folder is left behind.
      auto work = freshDir("refuse-new");
      // Two missing levels: the later check on work/new shows that not even the parent of dest
      // remains.
      mine.push_back({work, work / "new" / "dest", c.make(work, work / "new" / "dest"), false});
    }
    runs.push_back(std::move(mine));
  }
  // Must run before the first unpack: until then the queued archives are only paths.
  makePythonZips();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    for (const Run& r : runs[i]) {
      // Taken after make, because one case plants a link in the target itself.
      auto before = snapshot(r.dest);
      // overwrite is true, so nothing but the refusal protects a.txt.
      expectZipError(Zip::unpack(r.zip, r.dest, true, c.limits), c.code);
      if (r.existingTarget) {
        EXPECT_EQ(snapshot(r.dest), before);
      } else {
        EXPECT_FALSE(fs::exists(r.work / "new"));
      }
      // symlink_status also notices a link whose target is missing, where fs::exists on the path
      // would say no.
      if (!c.escape.empty()) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(r.work / c.escape))) << c.escape;
      }
    }
  }
}

TEST(Zip, LimitsLetAnArchiveExactlyAtTheirSizeThrough) {
  auto work = freshDir("limits");
  // 600 + 400 bytes in two entries meets {2, 1000} exactly; below, each limit is lowered by one in
  // turn, so each error comes from its own limit.
  auto zip = pythonZip(work, "edge", R"({"entries": [{"name": "z1", "zeros": 600}, {"name": "z2", "zeros": 400}]})");
  EXPECT_EQ(Zip::unpack(zip, work / "ok", true, {2, 1000}), nullptr);
  EXPECT_EQ(snapshot(work / "ok").size(), 2u);
  expectZipError(Zip::unpack(zip, work / "bytes", true, {2, 999}), ZipError::TooLarge);
  expectZipError(Zip::unpack(zip, work / "count", true, {1, 1000}), ZipError::TooManyEntries);
}
