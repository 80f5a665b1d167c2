/*
 * Wraps an SQLite connection, its prepared statements and a scope-bound transaction in owning C++
 * types. Database::open() prepares the folder and file, then opens a serialized connection;
 * prepare() hands out Statement objects that share ownership of it, so the connection outlives
 * them. A statement is bound, stepped, read by column and reset before it is bound again. Failures
 * are returned as false, null or Result::Error, with the details copied into error objects while
 * the connection mutex is held.
 */
#include "os/storage/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "os/foundation/AppHome.h"

namespace os::storage {

namespace {

// Holds the connection's own mutex so that a call and the error message it leaves belong together
// even when another thread uses the same connection.
class ConnectionLock {
 public:
  // SQLite's connection mutex is recursive, so the SQLite calls made inside the scope can enter it
  // again on the same thread. With a null mutex the lock does nothing.
  explicit ConnectionLock(sqlite3* db) : mutex_(db ? sqlite3_db_mutex(db) : nullptr) {
    if (mutex_) sqlite3_mutex_enter(mutex_);
  }
  ~ConnectionLock() {
    if (mutex_) sqlite3_mutex_leave(mutex_);
  }
  // A copy would leave the mutex a second time.
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

ErrorRef storageError(int rc, const std::string& message) { return makeError(kStorageErrorDomain, rc, message); }

// Lets callers pass null when they do not want the details.
void put(ErrorRef* out, const ErrorRef& e) {
  if (out) *out = e;
}

// Creates the database file readable by its owner only, or takes that right from others on one made
// before; SQLite gives its journal, -wal and -shm files the database file's mode. Left alone: a file of
// another owner (opening it fails or succeeds as SQLite decides). False when it cannot be created.
bool makePrivate(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Only ENOENT counts as failure here. A permission error, for example, returns true, and
  // sqlite3_open_v2 then produces its own error for it.
  if (fd < 0) {
    // Read-only files and folders are SQLite's to report; so is a link, opened through.
    return errno != ENOENT;
  }
  struct stat st {};
  // The mode given to open() applies only to a new file, so an older one is narrowed here. For
  // example, 0644 & 077 is 044, not zero, and 0644 & 0700 leaves 0600.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    ::fchmod(fd, st.st_mode & 0700);
    // Companion files left from an earlier run keep the mode they were made with, so they are
    // narrowed along with the database file.
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
      ::chmod((path.string() + companion).c_str(), st.st_mode & 0700);  // absent ones stay absent
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Database

std::shared_ptr<Database> Database::open(const std::filesystem::path& path, ErrorRef* error) {
  // SQLite would take an empty name as a request for a temporary database that vanishes on close,
  // so it is refused.
  if (path.empty()) {
    put(error, storageError(SQLITE_CANTOPEN, "empty database path"));
    return nullptr;
  }
  // The name :memory: stands for no file, so both the folder and the permission steps are skipped
  // for it. A bare file name has no parent folder to create.
  if (path != ":memory:" && path.has_parent_path()) {
    ErrorRef made;
    if (!AppHome::createDirectory(path.parent_path(), true, &made)) {
      put(error, storageError(SQLITE_CANTOPEN, "cannot create folder " + path.parent_path().string() + ": " +
                                                   (made ? made->description() : std::string())));
      return nullptr;
    }
  }
  if (path != ":memory:" && !makePrivate(path)) {
    put(error, storageError(SQLITE_CANTOPEN, "cannot create " + path.string() + ": " + std::strerror(errno)));
    return nullptr;
  }
  sqlite3* db = nullptr;
  // FULLMUTEX gives the connection the mutex that ConnectionLock takes.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  // SQLite usually returns a handle even when opening fails, and it carries the message. Both
  // message and code are copied out before the handle is closed; closing a null handle does
  // nothing.
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    put(error, storageError(code, message));
    return nullptr;
  }
  // Later calls now return detailed codes for errors. The comparisons with SQLITE_OK, SQLITE_ROW
  // and SQLITE_DONE are not affected.
  sqlite3_extended_result_codes(db, 1);
  // The object must be owned by a shared_ptr, because prepare() calls shared_from_this().
  return std::shared_ptr<Database>(new Database(path, db));
}

Database::Database(std::filesystem::path path, sqlite3* db) : path_(std::move(path)), db_(db) {}

Database::~Database() {
  // Statements hold the database, so none is left; close_v2 still copes with any that were leaked.
  sqlite3_close_v2(db_);
}

ErrorRef Database::failure(int rc) const {
  // The caller holds the connection lock, so the message is the one this call left.
  const char* message = sqlite3_errmsg(db_);
  int code = sqlite3_extended_errcode(db_);
  // Falls back to the caller's code when the connection itself has recorded no error, so a failure
  // is not reported with the code for success.
  if (code == SQLITE_OK) code = rc;
  auto e = storageError(code, message ? message : sqlite3_errstr(rc));
  // A separate mutex guards lastError_, so lastError() need not wait for a long step that holds
  // the connection mutex.
  std::lock_guard<std::mutex> lock(errorMutex_);
  lastError_ = e;
  return e;
}

ErrorRef Database::lastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}

// Runs each statement in the text in turn and stops at the first that fails; those before it keep
// their effect unless a transaction encloses them. Result rows are discarded.
bool Database::exec(SQL sql, ErrorRef* error) {
  ConnectionLock lock(db_);
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    put(error, failure(rc));
    return false;
  }
  return true;
}

// Compiles only the first statement of the text; anything after it is ignored. Use exec() for
// several statements.
std::unique_ptr<Statement> Database::prepare(SQL sql, ErrorRef* error) {
  ConnectionLock lock(db_);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    put(error, failure(rc));
    return nullptr;
  }
  if (!stmt) {  // only whitespace or comments
    // SQLite reported success here, so failure() would have no matching message to pick up. The
    // error is built by hand and recorded as the last one.
    auto e = storageError(SQLITE_MISUSE, "no statement in SQL text");
    {
      std::lock_guard<std::mutex> l(errorMutex_);
      lastError_ = e;
    }
    put(error, e);
    return nullptr;
  }
  // The statement takes its own share of the database and keeps the connection open even if the
  // caller drops theirs.
  return std::unique_ptr<Statement>(new Statement(shared_from_this(), stmt));
}

// Converts seconds to whole milliseconds, so 0.25 becomes 250. Negative, NaN and infinite inputs
// become 0, which turns waiting off, and large ones are capped at the biggest int SQLite's
// parameter can take.
void Database::setBusyTimeout(double seconds) {
  double ms = std::isfinite(seconds) ? seconds * 1000.0 : 0.0;
  if (ms < 0) ms = 0;
  if (ms > 2147483647.0) ms = 2147483647.0;
  sqlite3_busy_timeout(db_, static_cast<int>(std::lround(ms)));
}

// The value belongs to the connection, not to a statement: an insert by another thread on the same
// connection can change it before it is read. The same holds for changes().
std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

// SQLite switches autocommit off between BEGIN and the matching COMMIT or ROLLBACK.
bool Database::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// IMMEDIATE takes the write lock at the start, so a competing writer is met here and not halfway
// through the work.
bool Database::begin(ErrorRef* error) { return exec("BEGIN IMMEDIATE", error); }

bool Database::commit(ErrorRef* error) { return exec("COMMIT", error); }

bool Database::rollback(ErrorRef* error) {
  // ROLLBACK outside a transaction is an error in SQLite, hence the early success.
  if (!inTransaction()) return true;  // SQLite may already have rolled back after an error
  return exec("ROLLBACK", error);
}

// Commits when body returns true and rolls back when it returns false or is empty. Calls cannot be
// nested on one connection, since the inner BEGIN fails and its body is not run.
bool Database::transaction(const std::function<bool()>& body, ErrorRef* error) {
  if (!begin(error)) return false;
  bool ok = body ? body() : false;
  if (ok && commit(error)) return true;
  ErrorRef ignored;
  // After a failed commit, error already holds the reason, so the rollback reports into a
  // throwaway. After a false body, error is written only if the rollback itself fails.
  rollback(ok ? &ignored : error);
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& db) : db_(db) { active_ = db_.begin(&error_); }

// Covers early returns and exceptions. If BEGIN failed, active_ is false and nothing is rolled
// back, so a transaction that was already open on the connection is left as it is.
Transaction::~Transaction() {
  if (active_) db_.rollback();
}

bool Transaction::commit(ErrorRef* error) {
  if (!active_) {
    put(error, storageError(SQLITE_MISUSE, "no transaction is active"));
    return false;
  }
  if (!db_.commit(error)) return false;  // still active: the destructor rolls back
  active_ = false;
  return true;
}

bool Transaction::rollback(ErrorRef* error) {
  if (!active_) return true;
  // Cleared before the attempt, so the destructor does not try again even if this rollback fails.
  active_ = false;
  return db_.rollback(error);
}

// ---------------------------------------------------------------------------------------------------
// Statement

Statement::Statement(std::shared_ptr<Database> db, sqlite3_stmt* stmt) : db_(std::move(db)), stmt_(stmt) {}

// The destructor body runs before db_ is released, so the statement is finalized while its
// connection is still open.
Statement::~Statement() { sqlite3_finalize(stmt_); }

// Must be called with the connection lock held, since failure() reads the message the bind call
// left.
bool Statement::checkBind(int rc) {
  if (rc == SQLITE_OK) return true;
  error_ = db_->failure(rc);
  return false;
}

// Parameter indexes start at 1. As with every bind, a statement that has been stepped must be
// reset first or SQLite rejects the call.
bool Statement::bindInt64(int index, std::int64_t value) {
  ConnectionLock lock(db_->db_);
  return checkBind(sqlite3_bind_int64(stmt_, index, value));
}

bool Statement::bindDouble(int index, double value) {
  ConnectionLock lock(db_->db_);
  return checkBind(sqlite3_bind_double(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away after the call.
// A view with null data is bound as empty text, because a null pointer would bind NULL.
bool Statement::bindText(int index, std::string_view value) {
  ConnectionLock lock(db_->db_);
  return checkBind(sqlite3_bind_text64(stmt_, index, value.data() ? value.data() : "", value.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8));
}

bool Statement::bindBlob(int index, std::string_view bytes) {
  ConnectionLock lock(db_->db_);
  // A null data pointer would bind NULL; an empty blob stays a blob.
  return checkBind(sqlite3_bind_blob64(stmt_, index, bytes.data() ? bytes.data() : "", bytes.size(), SQLITE_TRANSIENT));
}

bool Statement::bindNull(int index) {
  ConnectionLock lock(db_->db_);
  return checkBind(sqlite3_bind_null(stmt_, index));
}

// The name includes its prefix character, as in :key. An unknown or null name gives 0, which the
// bind methods then report as out of range.
int Statement::parameterIndex(const char* name) const { return name ? sqlite3_bind_parameter_index(stmt_, name) : 0; }

int Statement::parameterCount() const { return sqlite3_bind_parameter_count(stmt_); }

// The lock covers both the step and the reading of its error. After Row, the column getters are
// valid until the next step or reset.
Statement::Result Statement::step() {
  ConnectionLock lock(db_->db_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Result::Row;
  if (rc == SQLITE_DONE) return Result::Done;
  error_ = db_->failure(rc);
  return Result::Error;
}

bool Statement::execute() {
  Result r;
  while ((r = step()) == Result::Row) {
  }
  // Releases the locks the run held and makes the statement ready to bind again; bindings keep
  // their values. The outcome is taken from r, and error_ still holds what a failed step recorded.
  sqlite3_reset(stmt_);
  return r == Result::Done;
}

// SQLite's return value only repeats the failure of the last step, which step() has already
// recorded.
void Statement::reset() { sqlite3_reset(stmt_); }

// Sets every parameter back to NULL, which reset() does not do.
void Statement::clearBindings() { sqlite3_clear_bindings(stmt_); }

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int column) const {
  const char* n = sqlite3_column_name(stmt_, column);
  return n ? n : "";
}

// An exact match anywhere beats a match that ignores case: with columns ID and id, asking for id
// gives 1, not 0. Among equal names the leftmost wins.
std::optional<int> Statement::columnIndex(std::string_view name) const {
  int n = columnCount();
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(stmt_, i);
    if (c && name == c) return i;
  }
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(stmt_, i);
    // The sizes are compared first because strncasecmp looks at only name.size() characters;
    // without that, key would match keyword.
    if (c && std::string_view(c).size() == name.size() && strncasecmp(c, name.data(), name.size()) == 0) return i;
  }
  return std::nullopt;
}

// Ask for the type before calling a getter that converts, since SQLite leaves the reported type
// undefined after a conversion.
ColumnType Statement::columnType(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// SQLite converts other types instead of failing: NULL reads as 0, and the text 12ab reads as 12.
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::float64(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);  // after the text conversion, as SQLite asks
  // The explicit length keeps any zero bytes inside the text. NULL becomes an empty string;
  // optionalText() tells the two apart.
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::string Statement::blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back as
  // an empty string.
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// A column name that is not in the result counts as null. The other getters by name likewise
// return 0, an empty string or absent, so a misspelled name raises no error. Each call searches
// the columns again, so a loop over many rows does better to fetch columnIndex() once.
bool Statement::isNull(std::string_view name) const {
  auto i = columnIndex(name);
  return !i || isNull(*i);
}

std::int64_t Statement::int64(std::string_view name) const {
  auto i = columnIndex(name);
  return i ? int64(*i) : 0;
}

double Statement::float64(std::string_view name) const {
  auto i = columnIndex(name);
  return i ? float64(*i) : 0.0;
}

std::string Statement::text(std::string_view name) const {
  auto i = columnIndex(name);
  return i ? text(*i) : std::string();
}

std::optional<std::string> Statement::optionalText(std::string_view name) const {
  auto i = columnIndex(name);
  return i ? optionalText(*i) : std::nullopt;
}

std::string Statement::blob(std::string_view name) const {
  auto i = columnIndex(name);
  return i ? blob(*i) : std::string();
}

// Gives the text as prepared, with its placeholders and not the bound values.
std::string Statement::sql() const {
  const char* s = sqlite3_sql(stmt_);
  return s ? s : "";
}

}  // namespace os::storage
