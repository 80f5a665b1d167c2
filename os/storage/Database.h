#pragma once
// A small SQLite wrapper: a database connection, prepared statements with bound parameters, typed
// column reads and transactions.
//
// SQL text is fixed at compile time: every statement takes an os::storage::SQL, which can only be made
// from a constant expression (a string literal or a constexpr text). Values always travel as bound
// parameters, never inside the SQL text.
//
// Errors are os::Error objects in the domain "os.storage" whose code is SQLite's extended result code
// and whose localized description is SQLite's message.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "os/foundation/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace os::storage {

inline constexpr const char* kStorageErrorDomain = "os.storage";

// SQL text known at compile time. The constructor is consteval, so text assembled at run time (for
// example from user data) does not compile.
class SQL {
 public:
  consteval SQL(const char* text) : text_(text) {}  // NOLINT: implicit on purpose
  const char* c_str() const { return text_; }

 private:
  const char* text_;
};

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Database;

// A prepared statement. Parameters are numbered from 1, columns from 0 (SQLite's numbering).
// A statement keeps its database open while it lives. It is used by one thread at a time.
class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binding. Each returns false (and records the error) when the index is out of range or the
  // statement is busy; bind after reset() to run the statement again with other values.
  bool bindInt64(int index, std::int64_t value);
  bool bindDouble(int index, double value);
  bool bindText(int index, std::string_view value);
  bool bindBlob(int index, std::string_view bytes);  // bytes, kept as a blob (an empty blob is not NULL)
  bool bindNull(int index);

  template <class T>
    requires std::is_integral_v<T>
  bool bind(int index, T value) {
    return bindInt64(index, static_cast<std::int64_t>(value));
  }
  bool bind(int index, double value) { return bindDouble(index, value); }
  bool bind(int index, std::string_view text) { return bindText(index, text); }
  bool bind(int index, const char* text) { return text ? bindText(index, text) : bindNull(index); }
  bool bind(int index, const std::string& text) { return bindText(index, text); }
  bool bind(int index, std::nullptr_t) { return bindNull(index); }
  // An absent text binds NULL.
  bool bind(int index, const std::optional<std::string>& text) {
    return text ? bindText(index, *text) : bindNull(index);
  }
  // Index of a named parameter (":name", "@name", "$name" written with its prefix); 0 when unknown.
  int parameterIndex(const char* name) const;
  int parameterCount() const;

  enum class Result { Row, Done, Error };
  // Runs the statement to its next row. Row: columns can be read; Done: no (more) rows.
  Result step();
  // Runs a statement that returns no rows (or ignores them) to its end; true on success.
  bool execute();
  // Makes the statement ready to run again; bound values stay until clearBindings().
  void reset();
  void clearBindings();

  // Column reads of the current row. Reads convert as SQLite does: an integer column read as text
  // gives its decimal text, a NULL reads as 0, 0.0 or "" (use isNull or optionalText to tell).
  int columnCount() const;
  std::string columnName(int column) const;
  // Index of the result column with this name (exact, case-sensitive first, then ASCII-insensitive).
  std::optional<int> columnIndex(std::string_view name) const;
  ColumnType columnType(int column) const;
  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  double float64(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;  // absent for NULL
  std::string blob(int column) const;                          // the column's bytes

  // The same reads by column name; an unknown name reads as NULL.
  bool isNull(std::string_view name) const;
  std::int64_t int64(std::string_view name) const;
  double float64(std::string_view name) const;
  std::string text(std::string_view name) const;
  std::optional<std::string> optionalText(std::string_view name) const;
  std::string blob(std::string_view name) const;

  // The error of the last failed call on this statement, or nullptr.
  ErrorRef lastError() const { return error_; }
  std::string sql() const;

 private:
  friend class Database;
  Statement(std::shared_ptr<Database> db, sqlite3_stmt* stmt);
  bool checkBind(int rc);
  std::shared_ptr<Database> db_;
  sqlite3_stmt* stmt_;
  ErrorRef error_;
};

// One SQLite connection. The connection is opened in serialized mode, so a database object may be
// shared between threads; each statement stays with one thread at a time.
class Database : public std::enable_shared_from_this<Database> {
 public:
  // Opens (creating when missing) the database file at `path`, with its parent folder. ":memory:"
  // opens a private in-memory database. Absent on failure, with the reason in `error` when given.
  // A database holds its owner's data: the file is made readable by its owner only (0600, a folder made
  // for it 0700) before SQLite opens it, so its journal, -wal and -shm files, which SQLite gives the
  // database's mode, are too; a file found readable by others is made the owner's alone.
  static std::shared_ptr<Database> open(const std::filesystem::path& path, ErrorRef* error = nullptr);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Runs fixed SQL text, which may hold several statements (schema set-up, pragmas). No parameters.
  bool exec(SQL sql, ErrorRef* error = nullptr);
  // Prepares one statement; nullptr on failure.
  std::unique_ptr<Statement> prepare(SQL sql, ErrorRef* error = nullptr);

  // How long a statement waits for another connection's lock before it fails with "database is locked".
  // 0 fails at once (the default).
  void setBusyTimeout(double seconds);

  std::int64_t lastInsertRowId() const;
  // Rows changed by the last INSERT, UPDATE or DELETE of this connection.
  int changes() const;
  bool inTransaction() const;

  // Transactions. begin() starts an IMMEDIATE transaction (the write lock is taken at once, so a
  // busy database fails here rather than half-way through).
  bool begin(ErrorRef* error = nullptr);
  bool commit(ErrorRef* error = nullptr);
  bool rollback(ErrorRef* error = nullptr);
  // Runs `body` inside a transaction: commits when it returns true, rolls back when it returns false.
  // Returns true when the body returned true and the commit succeeded.
  bool transaction(const std::function<bool()>& body, ErrorRef* error = nullptr);

  // The error of the last failed call on this connection, or nullptr.
  ErrorRef lastError() const;

 private:
  friend class Statement;
  // An error from the connection's current SQLite message and the result code `rc`; recorded as last.
  ErrorRef failure(int rc) const;
  Database(std::filesystem::path path, sqlite3* db);
  std::filesystem::path path_;
  sqlite3* db_;
  mutable std::mutex errorMutex_;
  mutable ErrorRef lastError_;
};

// A transaction that rolls back unless committed before it goes out of scope.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool isActive() const { return active_; }  // false when BEGIN failed or after commit/rollback
  bool commit(ErrorRef* error = nullptr);
  bool rollback(ErrorRef* error = nullptr);
  ErrorRef error() const { return error_; }  // why BEGIN failed

 private:
  Database& db_;
  bool active_ = false;
  ErrorRef error_;
};

}  // namespace os::storage
