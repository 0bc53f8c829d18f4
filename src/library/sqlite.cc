// The SQLite binding: databases and prepared statements as Lisp objects, the
// mapping between Lisp values and SQLite values, transactions, pragmas and
// extension loading from a fixed allowlist.  Owns the in-memory database counter.

#include "sqlite.h"

#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "dynlib.h"
#include "coding.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "pdumper.h"

// libsqlite3 is loaded on first use, so that start-up does not pay for it.
#define SQLITE_FUNCTIONS(F) \
  F(sqlite3_bind_blob64) \
  F(sqlite3_bind_double) \
  F(sqlite3_bind_int64) \
  F(sqlite3_bind_null) \
  F(sqlite3_bind_text) \
  F(sqlite3_bind_text64) \
  F(sqlite3_changes) \
  F(sqlite3_close) \
  F(sqlite3_close_v2) \
  F(sqlite3_column_blob) \
  F(sqlite3_column_bytes) \
  F(sqlite3_column_count) \
  F(sqlite3_column_double) \
  F(sqlite3_column_int64) \
  F(sqlite3_column_name) \
  F(sqlite3_column_text) \
  F(sqlite3_column_type) \
  F(sqlite3_db_config) \
  F(sqlite3_errmsg) \
  F(sqlite3_errstr) \
  F(sqlite3_exec) \
  F(sqlite3_extended_errcode) \
  F(sqlite3_finalize) \
  F(sqlite3_libversion) \
  F(sqlite3_load_extension) \
  F(sqlite3_open_v2) \
  F(sqlite3_prepare_v2) \
  F(sqlite3_reset) \
  F(sqlite3_step)

namespace {

struct sqlite_functions {
  SQLITE_FUNCTIONS(DYNLIB_ENTRY_POINTER)
};
const char *const sqlite_function_names[] = {SQLITE_FUNCTIONS(DYNLIB_ENTRY_NAME)};
sqlite_functions sqlite_api_table;
dynlib_table sqlite_library = {SQLITE_SONAME, "SQLite", sqlite_function_names, DYNLIB_COUNT(sqlite_function_names), &sqlite_api_table};
static_assert(sizeof sqlite_api_table == sizeof sqlite_function_names);

const sqlite_functions &sqlite_api() {
  dynlib_load_table(&sqlite_library);
  return sqlite_api_table;
}

}  // namespace

#define SQLITE(f) (sqlite_api().f)


static intmax_t memory_database_count;  // names the private in-memory databases

// --- Names shared by a database and its statements -----------------------------------

struct shared_name {
  intptr_t refs;
  char text[];
};

static shared_name *name_block(char *text) {
  return reinterpret_cast<shared_name *>(text - offsetof(shared_name, text));
}

static char *make_shared_name(const char *bytes, ptrdiff_t nbytes) {
  auto *n = static_cast<shared_name *>(xmalloc(offsetof(shared_name, text) + size_t(nbytes) + 1));
  n->refs = 1;
  std::memcpy(n->text, bytes, size_t(nbytes));
  n->text[nbytes] = 0;
  return n->text;
}

static void drop_name(char *text) {
  if (text && --name_block(text)->refs == 0) xfree(name_block(text));
}

// --- The object --------------------------------------------------------------------------

// A statement holds the connection open by itself: the database is closed with
// the deferred close, which the library completes with the last statement.
static void release_sqlite(lisp_sqlite *p) {
  if (p->stmt)
    SQLITE(sqlite3_finalize)(p->stmt);
  else if (p->db && !p->is_statement)
    SQLITE(sqlite3_close_v2)(p->db);
  drop_name(p->name);
  p->db = nullptr;
  p->stmt = nullptr;
  p->name = nullptr;
  p->finalizer = nullptr;
}

void free_sqlite_object(lisp_sqlite *p) {
  if (p->finalizer) p->finalizer(p);
}

// A dead object still open holds a descriptor and the library's memory.
static void sweep_sqlite(vectorlike_header *h) { free_sqlite_object(reinterpret_cast<lisp_sqlite *>(h)); }

static lisp_object make_sqlite(bool is_statement) {
  auto *p = ALLOCATE_ZEROED_PSEUDOVECTOR(lisp_sqlite, db, PVEC_SQLITE);
  p->is_statement = is_statement;
  p->finalizer = release_sqlite;
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

[[noreturn]] static void sqlite_error(const char *message) { xsignal1(Qsqlite_error, build_string(message)); }

// OBJ as an open database (STATEMENT false) or an open statement object.
static lisp_sqlite *check_sqlite(lisp_object obj, bool statement) {
  CHECK_TYPE(SQLITEP(obj), Qsqlitep, obj);
  lisp_sqlite *p = XSQLITE(obj);
  if (statement) {
    if (!p->is_statement) sqlite_error("Invalid set object");
    if (!p->db) sqlite_error("Statement closed");
  } else {
    if (p->is_statement) sqlite_error("Invalid database object");
    if (!p->db) sqlite_error("Database closed");
  }
  return p;
}

// --- Text ----------------------------------------------------------------------------------

// A string whose bytes are STRING's text as UTF-8: a unibyte string as it is; a
// multibyte one with each raw-byte character written as its byte (beyond
// Unicode, characters are kept as they are).
static lisp_object encode_utf_8(lisp_object string) {
  return STRING_MULTIBYTE(string) ? encode_string_utf_8(string, Qnil, true, Qt, Qt) : string;
}

// A multibyte string of the UTF-8 text BYTES; a byte that starts no valid
// sequence becomes a raw-byte character, so any bytes survive the round trip.
static lisp_object decode_utf_8(const char *bytes, ptrdiff_t len) { return make_string_from_utf8(bytes, len); }

// A text of the library (message, column name); null only when it ran out of memory.
static lisp_object library_text(const char *text) {
  if (!text) memory_full(0);
  return decode_utf_8(text, ptrdiff_t(std::strlen(text)));
}

// NAME expanded as `expand-file-name' does, in the bytes the library opens.
static lisp_object encoded_file_name(lisp_object name) { return encode_file_name(Fexpand_file_name(name, Qnil)); }

// --- Values --------------------------------------------------------------------------------

// Bind VALUE as parameter COLUMN of STMT; the library's result code, or a
// signal for a value that has no SQLite form.
static int bind_value(sqlite3_stmt *stmt, int column, lisp_object value) {
  value = strip_symbol(value);
  if (NILP(value)) return SQLITE(sqlite3_bind_null)(stmt, column);
  if (EQ(value, Qt)) return SQLITE(sqlite3_bind_int64)(stmt, column, 1);
  if (EQ(value, Qfalse)) return SQLITE(sqlite3_bind_int64)(stmt, column, 0);
  if (FIXNUMP(value)) return SQLITE(sqlite3_bind_int64)(stmt, column, XFIXNUM(value));
  if (BIGNUMP(value)) {
    intmax_t n;
    if (!mpz_to_intmax(bignum_val(value), &n)) sqlite_error("invalid argument");
    return SQLITE(sqlite3_bind_int64)(stmt, column, n);
  }
  if (FLOATP(value)) return SQLITE(sqlite3_bind_double)(stmt, column, XFLOAT_DATA(value));
  if (!STRINGP(value)) sqlite_error("invalid argument");
  // The library copies every text and blob: a statement stepped later must not
  // read string data that the collector may have moved or freed.
  if (SCHARS(value) == 0) return SQLITE(sqlite3_bind_text)(stmt, column, "", 0, SQLITE_TRANSIENT);
  if (EQ(Fget_text_property(make_fixnum(0), Qcoding_system, value), Qbinary)) {
    if (SCHARS(value) != SBYTES(value)) sqlite_error("BLOB values must be unibyte");
    return SQLITE(sqlite3_bind_blob64)(stmt, column, SDATA(value), sqlite3_uint64(SBYTES(value)), SQLITE_TRANSIENT);
  }
  lisp_object coding_system = Fget_text_property(make_fixnum(0), Qcoding_system, value);
  lisp_object text = NILP(coding_system) ? encode_utf_8(value) : Fencode_coding_string(value, coding_system, Qnil, Qnil);
  return SQLITE(sqlite3_bind_text64)(stmt, column, SSDATA(text), sqlite3_uint64(SBYTES(text)), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

// Bind VALUES (nil, a list or a plain vector) to STMT in order; signals on the
// first failure.  The caller's unwind entry finalizes STMT.
static void bind_values(sqlite3 *db, sqlite3_stmt *stmt, lisp_object values) {
  SQLITE(sqlite3_reset)(stmt);
  if (!stmt) return;  // an empty statement has nothing to bind to
  intmax_t column = 1;
  auto bind = [&](lisp_object value) {
    int c = int(column < INT_MAX ? column : INT_MAX);  // past the last parameter the library reports the range
    column++;
    if (bind_value(stmt, c, value) != SQLITE_OK) xsignal1(Qsqlite_error, library_text(SQLITE(sqlite3_errmsg)(db)));
  };
  if (VECTORP(values)) {
    for (ptrdiff_t i = 0; i < ASIZE(values); i++) bind(AREF(values, i));
    return;
  }
  lisp_object tail = values;
  FOR_EACH_TAIL(tail) bind(XCAR(tail));
  CHECK_LIST_END(tail, values);
}

static lisp_object column_value(sqlite3_stmt *stmt, int i) {
  switch (SQLITE(sqlite3_column_type)(stmt, i)) {
    case SQLITE_INTEGER: return make_int(SQLITE(sqlite3_column_int64)(stmt, i));
    case SQLITE_FLOAT: return make_float(SQLITE(sqlite3_column_double)(stmt, i));
    case SQLITE_TEXT: {
      const auto *text = reinterpret_cast<const char *>(SQLITE(sqlite3_column_text)(stmt, i));
      if (!text) memory_full(0);
      return decode_utf_8(text, SQLITE(sqlite3_column_bytes)(stmt, i));
    }
    case SQLITE_BLOB: {
      const void *blob = SQLITE(sqlite3_column_blob)(stmt, i);
      int nbytes = SQLITE(sqlite3_column_bytes)(stmt, i);
      if (!blob && nbytes > 0) memory_full(size_t(nbytes));
      return make_unibyte_string(static_cast<const char *>(blob), nbytes);
    }
    default: return Qnil;
  }
}

// The current row of STMT as a list in column order.
static lisp_object row_values(sqlite3_stmt *stmt) {
  lisp_object row = Qnil;
  for (int i = SQLITE(sqlite3_column_count)(stmt) - 1; i >= 0; i--) row = Fcons(column_value(stmt, i), row);
  return row;
}

static lisp_object column_names(sqlite3_stmt *stmt) {
  lisp_object names = Qnil;
  for (int i = SQLITE(sqlite3_column_count)(stmt) - 1; i >= 0; i--)
    names = Fcons(library_text(SQLITE(sqlite3_column_name)(stmt, i)), names);
  return names;
}

// --- Statements ------------------------------------------------------------------------------

static void finalize_statement(void *stmt) { SQLITE(sqlite3_finalize)(static_cast<sqlite3_stmt *>(stmt)); }

// A step of STMT; an empty statement (null) is done at once.
static int step(sqlite3_stmt *stmt) { return stmt ? SQLITE(sqlite3_step)(stmt) : SQLITE_DONE; }

static bool locked_code_p(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// A failed step: the library's message, as sqlite-locked-error for a busy or locked database.
[[noreturn]] static void step_error(sqlite3 *db, int rc) {
  xsignal1(locked_code_p(rc) ? Qsqlite_locked_error : Qsqlite_error, library_text(SQLITE(sqlite3_errmsg)(db)));
}

// Compile the first statement of QUERY on DB and bind VALUES.  The statement
// is owned by an unwind entry pushed at the depth of entry (the caller unbinds
// to it, or clears it to keep the statement); null for an empty statement.
// A failed compilation signals with its four-element data, as
// sqlite-locked-error for a busy or locked database when LOCKED_ERRORS.
static sqlite3_stmt *prepare(sqlite3 *db, lisp_object query, lisp_object values, bool locked_errors) {
  CHECK_STRING(query);
  if (!NILP(values) && !CONSP(values) && !VECTORP(values)) sqlite_error("VALUES must be a list or a vector");
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect_ptr(finalize_statement, nullptr);  // pushed first: the push itself may fail
  lisp_object text = encode_utf_8(query);
  sqlite3_stmt *stmt = nullptr;
  int rc = SQLITE(sqlite3_prepare_v2)(db, SSDATA(text), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SQLITE(sqlite3_finalize)(stmt);
    const char *message = SQLITE(sqlite3_errmsg)(db);
    lisp_object data = list4(library_text(SQLITE(sqlite3_errstr)(rc)), message ? library_text(message) : Qnil,
                             make_fixnum(rc), make_fixnum(SQLITE(sqlite3_extended_errcode)(db)));
    xsignal(locked_errors && locked_code_p(rc) ? Qsqlite_locked_error : Qsqlite_error, data);
  }
  set_unwind_protect_ptr(depth, finalize_statement, stmt);
  bind_values(db, stmt, values);
  return stmt;
}

// The rows of STMT from the current one (already stepped to) on, in order.
// A failed step signals: a scan cut short is not a complete result.
static lisp_object collect_rows(sqlite3 *db, sqlite3_stmt *stmt) {
  lisp_object rows = Fcons(row_values(stmt), Qnil), last = rows;
  int rc;
  while ((rc = SQLITE(sqlite3_step)(stmt)) == SQLITE_ROW) {
    lisp_object cell = Fcons(row_values(stmt), Qnil);
    XSETCDR(last, cell);
    last = cell;
  }
  if (rc != SQLITE_DONE) step_error(db, rc);
  return rows;
}

static lisp_object exec(sqlite3 *db, const char *sql) {
  return SQLITE(sqlite3_exec)(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? Qt : Qnil;
}

// Run SQL (NBYTES bytes), which must be one statement, to its end: t, or nil
// when it fails.  Further statements after it are refused unrun (only
// whitespace and comments may follow), so that a value pasted into SQL
// cannot add statements of its own.
static lisp_object exec_single_statement(sqlite3 *db, const char *sql, ptrdiff_t nbytes) {
  if (std::memchr(sql, 0, size_t(nbytes))) sqlite_error("The statement holds a NUL byte");
  if (nbytes > INT_MAX) sqlite_error("The statement is too long");
  const char *end = sql + nbytes, *tail = nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (SQLITE(sqlite3_prepare_v2)(db, sql, int(nbytes), &stmt, &tail) != SQLITE_OK) {
    SQLITE(sqlite3_finalize)(stmt);
    return Qnil;
  }
  while (tail && tail < end) {
    sqlite3_stmt *next = nullptr;
    int rc = SQLITE(sqlite3_prepare_v2)(db, tail, int(end - tail), &next, &tail);
    SQLITE(sqlite3_finalize)(next);
    if (rc != SQLITE_OK || next) {
      SQLITE(sqlite3_finalize)(stmt);
      sqlite_error("Only one statement is allowed; trailing text refused");
    }
  }
  int rc;
  while ((rc = step(stmt)) == SQLITE_ROW) {
  }
  SQLITE(sqlite3_finalize)(stmt);
  return rc == SQLITE_DONE ? Qt : Qnil;
}

// --- Extensions -------------------------------------------------------------------------------

static const char *const allowed_modules[] = {
    "base64", "cksumvfs", "compress", "csv",  "csvtable", "fts3",    "icu",   "pcre",    "percentile", "regexp",
    "rot13",  "rtree",    "sha1",     "uuid", "vec0",     "vector0", "vfslog", "vss0", "zipfile",
};

// Whether the file NAME (the bytes the library will read) names an allowlisted module.
static bool allowed_module_p(const char *name) {
  const char *base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  if (std::strncmp(base, "libsqlite3_mod_", 15) == 0) base += 15;
  for (const char *module : allowed_modules) {
    size_t n = std::strlen(module);
    if (std::strncmp(base, module, n) != 0) continue;
    const char *suffix = base + n;
    if (!std::strcmp(suffix, ".so") || !std::strcmp(suffix, ".dylib") || !strcasecmp(suffix, ".dll")) return true;
  }
  return false;
}

static void disable_extension_loading(void *db) {
  SQLITE(sqlite3_db_config)(static_cast<sqlite3 *>(db), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
}

// --- Primitives -------------------------------------------------------------------------------

DEFUN("sqlite-open", Fsqlite_open, Ssqlite_open, 0, 1, 0,
      "Open the SQLite database in FILE, or a new in-memory one when FILE is nil.\n"
      "Return the database object, or nil when it cannot be opened.")
(lisp_object file) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
  lisp_object name;
  if (NILP(file)) {
    char buf[sizeof ":memory:" + 20];
    int n = std::snprintf(buf, sizeof buf, ":memory:%jd", ++memory_database_count);
    name = make_unibyte_string(buf, n);
    flags |= SQLITE_OPEN_MEMORY;
  } else {
    name = encoded_file_name(file);
  }
  lisp_object obj = make_sqlite(false);
  lisp_sqlite *p = XSQLITE(obj);
  p->name = make_shared_name(SSDATA(name), SBYTES(name));
  sqlite3 *db = nullptr;
  if (SQLITE(sqlite3_open_v2)(p->name, &db, flags, nullptr) != SQLITE_OK) {
    SQLITE(sqlite3_close)(db);  // a failed open may still have made a handle
    return Qnil;
  }
  p->db = db;
  return obj;
}

DEFUN("sqlite-close", Fsqlite_close, Ssqlite_close, 1, 1, 0,
      "Close the database DB.\n"
      "Statements made from DB keep working; the connection goes with the last of them.")
(lisp_object db) {
  lisp_sqlite *p = check_sqlite(db, false);
  SQLITE(sqlite3_close_v2)(p->db);
  p->db = nullptr;
  return Qt;
}

DEFUN("sqlite-execute", Fsqlite_execute, Ssqlite_execute, 2, 3, 0,
      "Run the SQL statement QUERY in DB with the parameters VALUES, a list or\n"
      "vector bound in order to the statement's parameters.  Return the rows the\n"
      "statement yields, if it yields rows, else the number of rows it changed.")
(lisp_object db, lisp_object query, lisp_object values) {
  lisp_sqlite *p = check_sqlite(db, false);
  ptrdiff_t depth = specpdl_depth();
  sqlite3_stmt *stmt = prepare(p->db, query, values, true);
  int rc = step(stmt);
  if (rc == SQLITE_ROW) return unbind_to(depth, collect_rows(p->db, stmt));
  if (rc != SQLITE_DONE && rc != SQLITE_OK) step_error(p->db, rc);
  // A row-returning statement that found no rows has an empty list of rows
  // (the connection's count of changes belongs to an earlier statement).
  if (!stmt) return unbind_to(depth, make_fixnum(0));
  return unbind_to(depth, SQLITE(sqlite3_column_count)(stmt) > 0 ? Qnil : make_fixnum(SQLITE(sqlite3_changes)(p->db)));
}

DEFUN("sqlite-execute-batch", Fsqlite_execute_batch, Ssqlite_execute_batch, 2, 2, 0,
      "Run the SQL STATEMENTS, one or more, in DB.\n"
      "Return t on success and nil otherwise; nothing is signalled.")
(lisp_object db, lisp_object statements) {
  lisp_sqlite *p = check_sqlite(db, false);
  CHECK_STRING(statements);
  return exec(p->db, SSDATA(encode_utf_8(statements)));
}

DEFUN("sqlite-select", Fsqlite_select, Ssqlite_select, 2, 4, 0,
      "Run the query QUERY in DB with the parameters VALUES (a list or vector).\n"
      "RETURN-TYPE `full' puts the list of column names before the rows;\n"
      "`set' returns a statement object to read with `sqlite-next'; otherwise\n"
      "the value is the list of rows.")
(lisp_object db, lisp_object query, lisp_object values, lisp_object return_type) {
  lisp_sqlite *p = check_sqlite(db, false);
  ptrdiff_t depth = specpdl_depth();
  sqlite3_stmt *stmt = prepare(p->db, query, values, false);
  if (EQ(return_type, Qset)) {
    lisp_object set = make_sqlite(true);
    lisp_sqlite *s = XSQLITE(set);
    s->db = p->db;
    s->stmt = stmt;
    s->eof = !stmt;
    s->name = p->name;
    name_block(p->name)->refs++;
    clear_unwind_protect(depth);  // the statement object owns it now
    return unbind_to(depth, set);
  }
  lisp_object rows = Qnil;
  int rc = step(stmt);
  if (rc == SQLITE_ROW)
    rows = collect_rows(p->db, stmt);
  else if (rc != SQLITE_DONE)
    step_error(p->db, rc);
  if (EQ(return_type, Qfull)) rows = Fcons(column_names(stmt), rows);
  return unbind_to(depth, rows);
}

DEFUN("sqlite-next", Fsqlite_next, Ssqlite_next, 1, 1, 0,
      "Return the next row of the statement object SET, or nil when there are no more.")
(lisp_object set) {
  lisp_sqlite *p = check_sqlite(set, true);
  if (p->eof) return Qnil;
  int rc = step(p->stmt);
  if (rc == SQLITE_DONE || rc == SQLITE_OK) {
    p->eof = true;
    return Qnil;
  }
  if (rc != SQLITE_ROW) step_error(p->db, rc);
  return row_values(p->stmt);
}

DEFUN("sqlite-columns", Fsqlite_columns, Ssqlite_columns, 1, 1, 0,
      "Return the column names of the statement object SET.")
(lisp_object set) {
  return column_names(check_sqlite(set, true)->stmt);
}

DEFUN("sqlite-more-p", Fsqlite_more_p, Ssqlite_more_p, 1, 1, 0,
      "Return non-nil while the statement object SET has rows left to read.")
(lisp_object set) {
  return check_sqlite(set, true)->eof ? Qnil : Qt;
}

DEFUN("sqlite-finalize", Fsqlite_finalize, Ssqlite_finalize, 1, 1, 0,
      "Mark the statement object SET as done; it can be used no more.")
(lisp_object set) {
  lisp_sqlite *p = check_sqlite(set, true);
  SQLITE(sqlite3_finalize)(p->stmt);
  p->stmt = nullptr;
  p->db = nullptr;
  return Qt;
}

DEFUN("sqlite-transaction", Fsqlite_transaction, Ssqlite_transaction, 1, 1, 0,
      "Start a transaction in DB; t on success, else nil.")
(lisp_object db) {
  return exec(check_sqlite(db, false)->db, "begin");
}

DEFUN("sqlite-commit", Fsqlite_commit, Ssqlite_commit, 1, 1, 0,
      "Commit the current transaction in DB; t on success, else nil.")
(lisp_object db) {
  return exec(check_sqlite(db, false)->db, "commit");
}

DEFUN("sqlite-rollback", Fsqlite_rollback, Ssqlite_rollback, 1, 1, 0,
      "Roll back the current transaction in DB; t on success, else nil.")
(lisp_object db) {
  return exec(check_sqlite(db, false)->db, "rollback");
}

DEFUN("sqlite-pragma", Fsqlite_pragma, Ssqlite_pragma, 2, 2, 0,
      "Execute the statement \"PRAGMA \" followed by PRAGMA in DB; t on success, else nil.\n"
      "PRAGMA holds one statement: any other after it is refused unrun, with an error.")
(lisp_object db, lisp_object pragma) {
  lisp_sqlite *p = check_sqlite(db, false);
  CHECK_STRING(pragma);
  lisp_object text = encode_utf_8(pragma);
  lisp_object sql = make_uninit_string(7 + SBYTES(text));
  std::memcpy(SDATA(sql), "PRAGMA ", 7);
  std::memcpy(SDATA(sql) + 7, SDATA(text), size_t(SBYTES(text)));
  return exec_single_statement(p->db, SSDATA(sql), SBYTES(sql));
}

DEFUN("sqlite-load-extension", Fsqlite_load_extension, Ssqlite_load_extension, 2, 2, 0,
      "Load the SQLite extension module MODULE into DB.\n"
      "Only modules on a fixed allowlist are accepted.  Return t when the\n"
      "module was loaded, nil when loading failed.")
(lisp_object db, lisp_object module) {
  lisp_sqlite *p = check_sqlite(db, false);
  CHECK_STRING(module);
  // The allowlist judges exactly the bytes the library will open, up to their first NUL.
  lisp_object file = encoded_file_name(module);
  if (!allowed_module_p(SSDATA(file))) sqlite_error("Module name not on allowlist");
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect_ptr(disable_extension_loading, p->db);  // before enabling: the push may fail
  if (SQLITE(sqlite3_db_config)(p->db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr) != SQLITE_OK)
    return unbind_to(depth, Qnil);
  int rc = SQLITE(sqlite3_load_extension)(p->db, SSDATA(file), nullptr, nullptr);
  return unbind_to(depth, rc == SQLITE_OK ? Qt : Qnil);
}

DEFUN("sqlite-version", Fsqlite_version, Ssqlite_version, 0, 0, 0, "Return the SQLite library's version, as a string.")
() {
  return build_string(SQLITE(sqlite3_libversion)());
}

DEFUN("sqlitep", Fsqlitep, Ssqlitep, 1, 1, 0, "Return non-nil if OBJECT is an SQLite database or statement object.")
(lisp_object object) {
  return SQLITEP(object) ? Qt : Qnil;
}

DEFUN("sqlite-available-p", Fsqlite_available_p, Ssqlite_available_p, 0, 0, 0,
      "Return t when SQLite can be used, else nil.\n"
      "The library is loaded when first needed.")
() {
  return dynlib_try_load_table(&sqlite_library) ? Qt : Qnil;
}

void syms_of_sqlite() {
  DEFSYM(Qsqlite_error, "sqlite-error");
  DEFSYM(Qsqlite_locked_error, "sqlite-locked-error");
  define_error(Qsqlite_error, "Database error", Qerror);
  define_error(Qsqlite_locked_error, "Database locked", Qsqlite_error);

  DEFSYM(Qsqlitep, "sqlitep");
  DEFSYM(Qfalse, "false");
  DEFSYM(Qset, "set");
  DEFSYM(Qfull, "full");
  DEFSYM(Qbinary, "binary");
  DEFSYM(Qcoding_system, "coding-system");

  pdumper_do_now_and_after_load([] { set_pseudovector_gc_hooks(PVEC_SQLITE, nullptr, sweep_sqlite); });
}
