/*
 * Tests the SQLite wrapper, largely by doing work through it and comparing the file with what the
 * separate sqlite3 command-line tool sees there. openFresh gives a new database and hands out its
 * path for runSqlite. Statements are prepared from the connection, bound by 1-based position, and
 * then executed or stepped row by row. The later tests cover rollback, a lock held by another
 * connection, error codes, use from four threads and the modes of the files on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "os/storage/Database.h"
#include "tests/support/TestSupport.h"

using os::storage::ColumnType;
using os::storage::Database;
using os::storage::Statement;
using os::storage::Transaction;
using testsupport::freshDir;
using testsupport::run;

namespace {

// Runs the sqlite3 command-line tool on a database file and returns its output.
std::string runSqlite(const std::filesystem::path& db, const std::string& sql) {
  // Stays -1 if run never sets it, so the check below cannot pass by accident. The SQL reaches the
  // shell inside double quotes: it may hold single quotes, but not double quotes, backticks or
  // dollar signs.
  int status = -1;
  std::string out = run("sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Records a failed open with its description and then returns null; ASSERT is not possible here
// because the function returns a value.
std::shared_ptr<Database> openFresh(const std::string& name, std::filesystem::path* path = nullptr) {
  auto p = freshDir(name) / "test.sqlite";
  if (path) *path = p;
  os::ErrorRef error;
  auto db = Database::open(p, &error);
  EXPECT_TRUE(db) << (error ? error->description() : "");
  return db;
}

}  // namespace

TEST(Database, BoundValuesAreStoredVerbatimAsSqlite3Sees) {
  std::filesystem::path path;
  auto db = openFresh("bind", &path);
  ASSERT_TRUE(db->exec("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB, n TEXT)"));
  auto insert = db->prepare("INSERT INTO t (i, d, s, b, n) VALUES (?, ?, ?, ?, ?)");
  ASSERT_TRUE(insert);
  // The quote would end the literal if the text were spliced into the SQL; bound as a parameter it
  // must come back byte for byte.
  const std::string hostile = "it's'); DROP TABLE t; -- 快递";
  // The explicit length keeps all four bytes; built from the literal alone, the string would stop
  // at the leading NUL and be empty.
  const std::string bytes("\x00\x01\xff\x7f", 4);
  EXPECT_TRUE(insert->bind(1, std::numeric_limits<std::int64_t>::max()));
  EXPECT_TRUE(insert->bind(2, 0.5));
  EXPECT_TRUE(insert->bind(3, hostile));
  EXPECT_TRUE(insert->bindBlob(4, bytes));
  EXPECT_TRUE(insert->bind(5, std::optional<std::string>()));
  ASSERT_TRUE(insert->execute()) << insert->lastError()->description();
  EXPECT_EQ(db->lastInsertRowId(), 1);

  // typeof shows the storage class, so a blob stored as text would be noticed, and hex makes its
  // unprintable bytes comparable.
  EXPECT_EQ(runSqlite(path, "SELECT typeof(i), i, typeof(d), d, typeof(s), typeof(b), hex(b), typeof(n) FROM t"),
            "integer|9223372036854775807|real|0.5|text|blob|0001FF7F|null\n");
  EXPECT_EQ(runSqlite(path, "SELECT s FROM t"), hostile + "\n");
}

TEST(Database, TypedReadsFollowSqliteConversions) {
  std::filesystem::path path;
  auto db = openFresh("reads", &path);
  runSqlite(path,
          "CREATE TABLE r (id INTEGER PRIMARY KEY, user_id INTEGER, topic TEXT, price REAL, raw BLOB, note TEXT);"
          "INSERT INTO r VALUES (7, 42, '123abc', 1.25, X'00FF10', NULL);");
  auto q = db->prepare("SELECT id, user_id, topic, price, raw, note FROM r");
  ASSERT_TRUE(q);
  ASSERT_EQ(q->step(), Statement::Result::Row);
  EXPECT_EQ(q->columnCount(), 6);
  EXPECT_EQ(q->columnName(1), "user_id");
  // SQLite leaves a column's reported type undefined once its value has been converted, so the
  // types are asked for before the converting reads.
  EXPECT_EQ(q->columnType(1), ColumnType::Integer);
  EXPECT_EQ(q->columnType(3), ColumnType::Float);
  EXPECT_EQ(q->columnType(4), ColumnType::Blob);
  EXPECT_EQ(q->columnType(5), ColumnType::Null);
  EXPECT_EQ(q->int64("id"), 7);
  EXPECT_EQ(q->text("user_id"), "42");      // an integer column read as text gives its digits
  EXPECT_EQ(q->int64("topic"), 123);        // leading digits of a text
  EXPECT_DOUBLE_EQ(q->float64("PRICE"), 1.25);  // names match without regard to case
  EXPECT_EQ(q->blob("raw"), std::string("\x00\xff\x10", 3));
  EXPECT_TRUE(q->isNull("note"));
  EXPECT_EQ(q->optionalText("note"), std::nullopt);
  EXPECT_EQ(q->optionalText("topic"), std::optional<std::string>("123abc"));
  EXPECT_TRUE(q->isNull("no_such_column"));
  EXPECT_EQ(q->step(), Statement::Result::Done);
}

TEST(Database, ReusedStatementWithLimitReturnsLowestIds) {
  std::filesystem::path path;
  auto db = openFresh("limit", &path);
  ASSERT_TRUE(db->exec("CREATE TABLE q (id integer PRIMARY KEY ASC, topic TEXT, status integer)"));
  auto insert = db->prepare("INSERT INTO q (topic, status) VALUES (?, ?)");
  ASSERT_TRUE(db->transaction([&] {
    for (int i = 0; i < 150; ++i) {
      // SQLite takes new bindings only on a statement that is not in the middle of a run, hence
      // the reset before each round.
      insert->reset();
      // Ids start at 1 and i at 0, so id = i + 1: i = 1 gives id 2, topic "even", status 0, and i
      // = 3 gives id 4, "even", status 1.
      if (!insert->bind(1, i % 2 ? "even" : "odd") || !insert->bind(2, i % 3 == 0 ? 1 : 0) || !insert->execute()) {
        return false;
      }
    }
    return true;
  }));
  auto select = db->prepare("SELECT id FROM q WHERE topic = ? AND status = ? LIMIT 0,?");
  ASSERT_TRUE(select);
  // 50 of the 150 rows are "even" with status 0 (75 even ids less the 25 whose i is divisible by
  // 3), so the limit of 20 really cuts the result.
  select->bind(1, "even");
  select->bind(2, 0);
  select->bind(3, 20);
  std::string ids;
  while (select->step() == Statement::Result::Row) ids += std::to_string(select->int64(0)) + "\n";
  EXPECT_EQ(ids, runSqlite(path, "SELECT id FROM q WHERE topic = 'even' AND status = 0 LIMIT 0,20"));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 20);

  auto update = db->prepare("UPDATE q SET status = ? WHERE status = ?");
  update->bind(1, 2);
  update->bind(2, 1);
  ASSERT_TRUE(update->execute());
  EXPECT_EQ(std::to_string(db->changes()) + "\n", runSqlite(path, "SELECT count(*) FROM q WHERE status = 2"));
}

TEST(Database, TransactionsCommitOrRollBack) {
  std::filesystem::path path;
  auto db = openFresh("tx", &path);
  ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER)"));
  auto insert = db->prepare("INSERT INTO t (v) VALUES (?)");
  auto add = [&](int v) {
    insert->reset();
    insert->bind(1, v);
    return insert->execute();
  };

  EXPECT_FALSE(db->transaction([&] { return add(1) && false; }));
  EXPECT_TRUE(db->transaction([&] { return add(2); }));
  {
    Transaction tx(*db);
    ASSERT_TRUE(tx.isActive());
    add(3);
  }  // not committed: rolled back
  {
    Transaction tx(*db);
    add(4);
    EXPECT_TRUE(db->inTransaction());
    EXPECT_TRUE(tx.commit());
  }
  EXPECT_FALSE(db->inTransaction());
  // 1 was undone by the false result and 3 by the destructor; only the committed values are left.
  EXPECT_EQ(runSqlite(path, "SELECT group_concat(v) FROM t"), "2,4\n");
}

TEST(Database, BusyTimeoutBoundsTheWaitForAnotherConnectionsLock) {
  std::filesystem::path path;
  auto a = openFresh("busy", &path);
  auto b = Database::open(path);
  ASSERT_TRUE(b);
  ASSERT_TRUE(a->exec("CREATE TABLE t (v INTEGER)"));
  // begin must take the write lock at once: with SQLite's deferred BEGIN both connections could
  // start, and b would not fail below.
  ASSERT_TRUE(a->begin());

  using Clock = std::chrono::steady_clock;
  os::ErrorRef error;
  auto start = Clock::now();
  EXPECT_FALSE(b->begin(&error));
  double immediate = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "os.storage");
  EXPECT_EQ(error->code(), 5);  // SQLITE_BUSY
  EXPECT_EQ(error->localizedDescription(), std::optional<std::string>("database is locked"));
  EXPECT_LT(immediate, 0.2);

  // The timeout is in seconds. The lower bound of 0.35 leaves a little slack, and the upper one is
  // wide so that a loaded machine still passes.
  b->setBusyTimeout(0.4);
  start = Clock::now();
  EXPECT_FALSE(b->begin());
  double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(waited, 0.35);
  EXPECT_LT(waited, 5.0);

  ASSERT_TRUE(a->commit());
  EXPECT_TRUE(b->begin());
  EXPECT_TRUE(b->commit());
}

TEST(Database, FailuresReportSqlitesCodeAndMessage) {
  std::filesystem::path path;
  auto db = openFresh("errors", &path);
  ASSERT_TRUE(db->exec("CREATE TABLE t (k TEXT UNIQUE)"));

  struct Case {
    const char* what;
    std::function<os::ErrorRef()> act;
    long long code;
    std::string message;
  } cases[] = {
      {"syntax", [&] { os::ErrorRef e; EXPECT_FALSE(db->prepare("SELEC 1", &e)); return e; }, 1,
       "near \"SELEC\": syntax error"},
      {"unknown table", [&] { os::ErrorRef e; EXPECT_FALSE(db->exec("DELETE FROM nope", &e)); return e; }, 1,
       "no such table: nope"},
      {"unique",
       [&] {
         auto s = db->prepare("INSERT INTO t (k) VALUES (?)");
         s->bind(1, "x");
         EXPECT_TRUE(s->execute());
         // The binding survives the first execute, so the second run inserts "x" again and breaks
         // the UNIQUE rule.
         EXPECT_FALSE(s->execute());
         return s->lastError();
       },
       2067, "UNIQUE constraint failed: t.k"},
      {"bind range",
       [&] {
         auto s = db->prepare("SELECT ?");
         // One parameter exists and positions start at 1, so 2 is out of range.
         EXPECT_FALSE(s->bind(2, 1));
         return s->lastError();
       },
       25, "column index out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = c.act();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->domain(), "os.storage");
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->localizedDescription(), std::optional<std::string>(c.message));
    // The connection keeps the latest error as well, even when it came from a statement that is
    // already destroyed.
    EXPECT_EQ(db->lastError(), e);
  }

  // A path below a plain file cannot hold a database.
  auto blocker = freshDir("blocker") / "file";
  testsupport::writeFile(blocker, "x");
  os::ErrorRef openError;
  EXPECT_FALSE(Database::open(blocker / "db.sqlite", &openError));
  ASSERT_TRUE(openError);
  EXPECT_EQ(openError->domain(), "os.storage");
}

TEST(Database, ConnectionIsSharedSafelyBetweenThreads) {
  std::filesystem::path path;
  auto db = openFresh("threads", &path);
  // With synchronous off SQLite does not wait for the disk, which keeps 1000 separately committed
  // inserts quick.
  ASSERT_TRUE(db->exec("PRAGMA synchronous = OFF; CREATE TABLE t (thread INTEGER, n INTEGER)"));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it while the thread runs; db and failures are
    // shared by reference and outlive the threads through the joins below.
    threads.emplace_back([&, t] {
      auto insert = db->prepare("INSERT INTO t (thread, n) VALUES (?, ?)");
      for (int n = 0; n < 250; ++n) {
        insert->reset();
        if (!insert->bind(1, t) || !insert->bind(2, n) || !insert->execute()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(runSqlite(path, "SELECT thread, count(DISTINCT n) FROM t GROUP BY thread"), "0|250\n1|250\n2|250\n3|250\n");
}

// A database holds its owner's data: under the usual umask (022) a new file, its folder and the -wal
// and -shm files SQLite makes beside it are the owner's alone (0600, 0700), as stat shows; a file made
// readable by others before (an older home) is made the owner's at its next open, with its -wal.
TEST(Database, FilesAreTheOwnersAlone) {
  // umask returns the previous mask, which old keeps; the destructor puts it back even when an
  // ASSERT leaves the test early, since the mask holds for the whole process.
  struct Umask {
    mode_t old = ::umask(022);
    ~Umask() { ::umask(old); }
  } umask022;
  auto modeOf = [](const std::filesystem::path& p) {
    struct stat st {};
    // 07777 drops the file-type bits; -1 matches no mode, so a missing file fails the comparison.
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  auto dir = freshDir("db-modes");
  auto file = dir / "made" / "here.sqlite";
  {
    auto db = Database::open(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(file.parent_path()), 0700);
    // Checked while db is open, because SQLite normally removes -wal and -shm when the last
    // connection closes.
    EXPECT_EQ(modeOf(file.string() + "-wal"), 0600);
    EXPECT_EQ(modeOf(file.string() + "-shm"), 0600);
  }
  // One an older version left readable to others (made here by sqlite3, then opened to all).
  auto older = dir / "older.sqlite";
  runSqlite(older, "PRAGMA journal_mode=WAL; CREATE TABLE t (x);");
  ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
  auto db = Database::open(older);
  ASSERT_TRUE(db);
  // The write makes SQLite create the -wal file whose mode is checked below.
  ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(modeOf(older), 0600);
  EXPECT_EQ(modeOf(older.string() + "-wal"), 0600);
  EXPECT_EQ(runSqlite(older, "SELECT COUNT(*) FROM t"), "1\n");
}
