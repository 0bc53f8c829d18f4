// The SQLite binding as Lisp sees it: databases, statements and sets, the
// value mapping both ways, every error shape, transactions and pragmas,
// extension loading, the release of dead objects, and database files shared
// with the sqlite3 command-line tool.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "alloc.h"
#include "bignum.h"
#include "data.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "number_text.h"
#include "sqlite.h"

namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

lisp_object str(const char *s) { return build_string(s); }
// Takes the length from the string, so NUL bytes inside it survive. The helper above takes a C
// string and ends at the first NUL.
lisp_object bytes(const std::string &s) { return make_unibyte_string(s.data(), ptrdiff_t(s.size())); }

lisp_object list(std::initializer_list<lisp_object> items) {
  lisp_object l = Qnil;
  // Conses from the last item to the first, so the list comes out in the order written. No items
  // give nil.
  for (auto it = items.end(); it != items.begin();) l = Fcons(*--it, l);
  return l;
}

// Uses the byte count rather than a terminator, so blobs with NUL bytes compare in full.
std::string data_of(lisp_object s) { return std::string(SSDATA(s), size_t(SBYTES(s))); }

lisp_object open_memory() {
  lisp_object db = Fsqlite_open(Qnil);
  EXPECT_TRUE(SQLITEP(db));
  return db;
}

// Whether a statement of DB's connection is still unfinalized.
bool statements_left(lisp_object db) { return sqlite3_next_stmt(XSQLITE(db)->db, nullptr) != nullptr; }

// The type selects the form of the answer: nil gives a list of rows, Qfull puts the column names
// in front of them, and Qset gives a set object that is stepped later.
lisp_object select(lisp_object db, const char *query, lisp_object values = Qnil, lisp_object type = Qnil) {
  return Fsqlite_select(db, str(query), values, type);
}

// A string marked as a blob.
lisp_object binary(lisp_object s) {
  // The property covers the whole string and is put on the argument itself, which is also what is
  // returned. A caller's string therefore stays marked.
  Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(s)), Qcoding_system, Qbinary, s);
  return s;
}

TEST_F(SqliteTest, InMemoryDatabasesAreNumberedAndIndependent) {
  lisp_object a = open_memory(), b = open_memory();
  long na = 0, nb = 0;
  ASSERT_EQ(std::sscanf(XSQLITE(a)->name, ":memory:%ld", &na), 1);
  ASSERT_EQ(std::sscanf(XSQLITE(b)->name, ":memory:%ld", &nb), 1);
  // Nothing is opened between the two, so their numbers must be consecutive.
  EXPECT_EQ(nb, na + 1);
  EXPECT_EQ(show(Fsqlite_execute(a, str("create table t (x)"), Qnil)), "0");
  // The table made in the first database must be unknown in the second. The error data holds
  // SQLite's general text for the code, the specific message and then the numbers, here 1 for a
  // generic error.
  EXPECT_EQ(shown_error([&] { select(b, "select * from t"); }),
            "(sqlite-error \"SQL logic error\" \"no such table: t\" 1 1)");
  EXPECT_EQ(Fsqlitep(a), Qt);
  EXPECT_EQ(Fsqlitep(make_fixnum(1)), Qnil);
  EXPECT_EQ(Fsqlite_available_p(), Qt);
  // Compares with the library loaded at run time, not with the version of the header used to build
  // the test.
  EXPECT_EQ(data_of(Fsqlite_version()), sqlite3_libversion());
}

TEST_F(SqliteTest, ExecuteAndSelectResults) {
  lisp_object db = open_memory();
  EXPECT_EQ(show(Fsqlite_execute(db, str("create table t (a, b)"), Qnil)), "0");
  EXPECT_EQ(show(Fsqlite_execute(db, str("insert into t values (?, ?)"), list({make_fixnum(1), str("x")}))), "1");
  // The parameters may come in a vector as well as in a list.
  lisp_object vec = make_vector(2, Qnil);
  ASET(vec, 0, make_fixnum(2));
  ASET(vec, 1, str("y"));
  EXPECT_EQ(show(Fsqlite_execute(db, str("insert into t values (?, ?)"), vec)), "1");
  EXPECT_EQ(show(select(db, "select * from t", Qnil, Qfull)), "((\"a\" \"b\") (1 \"x\") (2 \"y\"))");
  EXPECT_EQ(show(select(db, "select b from t where a > ?", list({make_fixnum(1)}))), "((\"y\"))");
  // The column names come from the prepared statement, so they are there even when no row is.
  EXPECT_EQ(show(select(db, "select * from t where 0", Qnil, Qfull)), "((\"a\" \"b\"))");
  EXPECT_EQ(show(Fsqlite_execute(db, str("select a from t"), Qnil)), "((1) (2))");
  // Just the first statement of the text runs. Several statements need the batch function.
  EXPECT_EQ(show(Fsqlite_execute(db, str("select 1; select 2"), Qnil)), "((1))");
  EXPECT_EQ(show(Fsqlite_execute(db, str("update t set a = a + 10"), Qnil)), "2");
  // A query that finds nothing gives no rows, not the count of the update before it.
  EXPECT_EQ(show(Fsqlite_execute(db, str("select a from t where a < 0"), Qnil)), "nil");
  // An empty statement: nothing runs, nothing changes.
  EXPECT_EQ(show(Fsqlite_execute(db, str("  -- nothing"), Qnil)), "0");
  // An empty statement has no columns, so the answer is a list whose one element, the names, is
  // nil.
  EXPECT_EQ(show(select(db, "", Qnil, Qfull)), "(nil)");
  // The calls above must have finalized their statements, whether they returned rows, a count or
  // nothing.
  EXPECT_FALSE(statements_left(db));
}

TEST_F(SqliteTest, ValuesBindAndReadBack) {
  lisp_object db = open_memory();
  lisp_object raw_multibyte = make_multibyte_string("a\xC0\x80", 2, 3);  // "a" and the raw byte 0x80
  // The type and hex fields say what SQLite received, and back says how the value prints when it
  // returns. hex() works on the text form of a number, so 1.5 gives 312E35, the characters 1,
  // point and 5. A null back means that the printed form is not compared.
  struct row {
    const char *what;
    lisp_object value;
    const char *type, *hex, *back;
  } rows[] = {
      {"nil", Qnil, "null", "", "nil"},
      {"t", Qt, "integer", "31", "1"},
      {"false", Qfalse, "integer", "30", "0"},
      {"float", make_float(1.5), "real", "312E35", "1.5"},
      {"bignum", num("2^62"), "integer", "34363131363836303138343237333837393034", "big 4611686018427387904"},
      {"least", num("-2^63"), "integer", "2D39323233333732303336383534373735383038", "big -9223372036854775808"},
      {"multibyte", str("\xC3\xA9\xE2\x82\xAC"), "text", "C3A9E282AC", "\"\xC3\xA9\xE2\x82\xAC\""},
      {"empty", str(""), "text", "", "\"\""},
      {"raw byte", raw_multibyte, "text", "6180", "\"a\xC0\x80\""},
      {"unibyte", bytes("\xE9"), "text", "E9", "\"\xC1\xA9\""},  // not UTF-8: read back as a raw byte
      {"blob", binary(bytes(std::string("\x01\x00\xFF", 3))), "blob", "0100FF", nullptr},
  };
  for (auto &r : rows) {
    // ?1 appears three times but is one parameter, so a single bound value is examined for type,
    // bytes and round trip.
    lisp_object got = select(db, "select typeof(?1), hex(?1), ?1", list({r.value}));
    ASSERT_TRUE(CONSP(got)) << r.what;
    lisp_object row = XCAR(got);
    EXPECT_EQ(show(XCAR(row)), std::string("\"") + r.type + "\"") << r.what;
    EXPECT_EQ(show(XCAR(XCDR(row))), std::string("\"") + r.hex + "\"") << r.what;
    lisp_object back = XCAR(XCDR(XCDR(row)));
    if (r.back) {
      EXPECT_EQ(show(back), r.back) << r.what;
    }
  }
  // Rows are picked by index, 10 for the blob and 6 for the multibyte text. A row inserted before
  // them in the table would shift both.
  lisp_object blob = XCAR(XCAR(select(db, "select ?", list({rows[10].value}))));
  EXPECT_FALSE(STRING_MULTIBYTE(blob));
  EXPECT_EQ(data_of(blob), std::string("\x01\x00\xFF", 3));
  lisp_object text = XCAR(XCAR(select(db, "select ?", list({rows[6].value}))));
  EXPECT_TRUE(STRING_MULTIBYTE(text));
  // Five bytes make two characters, one of two bytes and one of three, so the length must be
  // counted in characters.
  EXPECT_EQ(SCHARS(text), 2);

  // The two integers lie on either side of the fixnum limit: 2^63-1 must become a bignum, while
  // 2^61-1 still fits in a fixnum. In the last text the byte FF is not valid UTF-8 and turns into
  // the two-byte internal form of a raw byte, so two characters take three bytes.
  lisp_object expected = list({num("9223372036854775807"), num("2305843009213693951"), make_float(0.25), Qnil,
                               bytes(std::string("\0\xFF", 2)), make_multibyte_string("\xC1\xBF" "A", 2, 3)});
  lisp_object read = XCAR(select(db, "select 9223372036854775807, 2305843009213693951, 0.25, null, x'00ff', "
                                     "cast(x'ff41' as text)"));
  EXPECT_EQ(show(read), show(expected));
  EXPECT_TRUE(BIGNUMP(XCAR(read)));
  EXPECT_TRUE(FIXNUMP(XCAR(XCDR(read))));

  // A symbol with position counts as its symbol only while they are enabled.
  lisp_object t_at = build_symbol_with_pos(Qt, make_fixnum(3));
  EXPECT_EQ(shown_error([&] { select(db, "select ?", list({t_at})); }), "(sqlite-error \"invalid argument\")");
  symbols_with_pos_enabled = true;
  EXPECT_EQ(show(select(db, "select ?", list({t_at}))), "((1))");
  // The flag is global and has to be put back for the tests that follow. The check before it is an
  // EXPECT, which does not leave the function, so this line is reached even if it fails.
  symbols_with_pos_enabled = false;
  EXPECT_FALSE(statements_left(db));
}

TEST_F(SqliteTest, RefusedValuesFinalizeTheStatement) {
  lisp_object db = open_memory();
  lisp_object dotted = Fcons(make_fixnum(1), make_fixnum(2));
  // Several rows fail after an earlier value has been accepted, such as 2^64 after 1, or the tail
  // of the dotted list after its first element. The statement is then partly bound and must still
  // be finalized. -2^63-1 is one below the least integer that SQLite stores.
  struct refusal {
    lisp_object values;
    std::string error;
  } cases[] = {
      {list({make_test_symbol("foo")}), "(sqlite-error \"invalid argument\")"},
      {list({list({make_fixnum(1)})}), "(sqlite-error \"invalid argument\")"},
      {list({make_fixnum(1), num("2^64")}), "(sqlite-error \"invalid argument\")"},
      {list({num("-2^63-1")}), "(sqlite-error \"invalid argument\")"},
      {list({binary(str("\xC3\xA9"))}), "(sqlite-error \"BLOB values must be unibyte\")"},
      {list({make_fixnum(1), make_fixnum(2), make_fixnum(3)}), "(sqlite-error \"column index out of range\")"},
      {str("1"), "(sqlite-error \"VALUES must be a list or a vector\")"},
      {Fmake_record(Qt, make_fixnum(1), Qnil), "(sqlite-error \"VALUES must be a list or a vector\")"},
      {dotted, "(wrong-type-argument listp (1 . 2))"},
  };
  for (auto &c : cases) {
    // Execute, select and select with a set each prepare a statement before binding, so each has
    // to release it on the way to the error.
    EXPECT_EQ(shown_error([&] { Fsqlite_execute(db, str("select ?, ?"), c.values); }), c.error);
    EXPECT_EQ(shown_error([&] { select(db, "select ?, ?", c.values); }), c.error);
    EXPECT_EQ(shown_error([&] { select(db, "select ?, ?", c.values, Qset); }), c.error);
    // Checked inside the loop so that a leaked statement is reported with the values that caused
    // it.
    EXPECT_FALSE(statements_left(db)) << c.error;
  }
}

TEST_F(SqliteTest, SetsDeliverRowByRow) {
  lisp_object db = open_memory();
  // The batch function is needed here because execute would stop after the first statement.
  Fsqlite_execute_batch(db, str("create table t (a); insert into t values (1), (2), (3)"));
  lisp_object set = select(db, "select a, a * 2 as twice from t order by a", Qnil, Qset);
  EXPECT_EQ(Fsqlitep(set), Qt);
  EXPECT_EQ(show(Fsqlite_columns(set)), "(\"a\" \"twice\")");
  EXPECT_EQ(Fsqlite_more_p(set), Qt);
  EXPECT_EQ(show(Fsqlite_next(set)), "(1 2)");
  EXPECT_EQ(show(Fsqlite_next(set)), "(2 4)");
  EXPECT_EQ(show(Fsqlite_next(set)), "(3 6)");
  EXPECT_EQ(Fsqlite_more_p(set), Qt);  // the end is known only once it has been reached
  EXPECT_EQ(Fsqlite_next(set), Qnil);
  EXPECT_EQ(Fsqlite_more_p(set), Qnil);
  // sqlite3_step starts a finished statement again, so the set must remember that it reached the
  // end. Otherwise this call would deliver the first row once more.
  EXPECT_EQ(Fsqlite_next(set), Qnil);
  EXPECT_EQ(Fsqlite_finalize(set), Qt);
  EXPECT_FALSE(statements_left(db));
  // A finalized set is still an object of the same type. What changes is that the functions below
  // refuse it, including a second finalize.
  EXPECT_EQ(Fsqlitep(set), Qt);
  for (auto *f : {Fsqlite_next, Fsqlite_more_p, Fsqlite_columns, Fsqlite_finalize})
    EXPECT_EQ(shown_error([&] { f(set); }), "(sqlite-error \"Statement closed\")");

  // A set of an empty statement is at its end from the start, unlike one with columns, which says
  // there may be more until a step finds the end.
  lisp_object empty = select(db, "", Qnil, Qset);
  EXPECT_EQ(Fsqlite_more_p(empty), Qnil);
  EXPECT_EQ(Fsqlite_next(empty), Qnil);
  EXPECT_EQ(Fsqlite_columns(empty), Qnil);
  EXPECT_EQ(Fsqlite_finalize(empty), Qt);
}

TEST_F(SqliteTest, ObjectChecks) {
  lisp_object db = open_memory(), closed = open_memory();
  lisp_object set = select(db, "select 1", Qnil, Qset);
  Fsqlite_close(closed);
  const std::string closed_db = "(sqlite-error \"Database closed\")";
  // The order of the checks is part of what is tested. Execute on a closed database with 5 as its
  // query reports the closed database, not the wrong type, so the object is checked before the
  // string. A set given for a database and a database given for a set have messages of their own.
  struct check {
    // The lambdas refer to the objects above by reference and run later, in the loop, so those
    // locals must not be reassigned in between.
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {[&] { Fsqlite_next(db); }, "(sqlite-error \"Invalid set object\")"},
      {[&] { Fsqlite_finalize(db); }, "(sqlite-error \"Invalid set object\")"},
      {[&] { Fsqlite_execute(set, str("select 1"), Qnil); }, "(sqlite-error \"Invalid database object\")"},
      {[&] { Fsqlite_close(set); }, "(sqlite-error \"Invalid database object\")"},
      {[&] { Fsqlite_execute(closed, str("select 1"), Qnil); }, closed_db},
      {[&] { Fsqlite_execute(closed, make_fixnum(5), Qnil); }, closed_db},
      {[&] { select(closed, "select 1"); }, closed_db},
      {[&] { Fsqlite_execute_batch(closed, str("select 1")); }, closed_db},
      {[&] { Fsqlite_transaction(closed); }, closed_db},
      {[&] { Fsqlite_commit(closed); }, closed_db},
      {[&] { Fsqlite_rollback(closed); }, closed_db},
      {[&] { Fsqlite_pragma(closed, str("user_version")); }, closed_db},
      {[&] { Fsqlite_load_extension(closed, str("csv.so")); }, closed_db},
      {[&] { Fsqlite_close(closed); }, closed_db},
      {[&] { Fsqlite_next(make_fixnum(1)); }, "(wrong-type-argument sqlitep 1)"},
      {[&] { Fsqlite_close(Qnil); }, "(wrong-type-argument sqlitep nil)"},
      {[&] { Fsqlite_execute(db, make_fixnum(5), Qnil); }, "(wrong-type-argument stringp 5)"},
      {[&] { Fsqlite_select(db, Qnil, Qnil, Qnil); }, "(wrong-type-argument stringp nil)"},
      {[&] { Fsqlite_execute_batch(db, make_fixnum(5)); }, "(wrong-type-argument stringp 5)"},
      {[&] { Fsqlite_pragma(db, make_fixnum(5)); }, "(wrong-type-argument stringp 5)"},
      {[&] { Fsqlite_load_extension(db, make_fixnum(5)); }, "(wrong-type-argument stringp 5)"},
      {[&] { Fsqlite_open(make_fixnum(5)); }, "(wrong-type-argument stringp 5)"},
  };
  for (auto &c : cases) EXPECT_EQ(shown_error(c.call), c.error);
  EXPECT_EQ(Fsqlitep(closed), Qt);
}

TEST_F(SqliteTest, ErrorSymbols) {
  EXPECT_EQ(show(Fget(Qsqlite_error, Qerror_conditions)), "(sqlite-error error)");
  // The locked error has sqlite-error among its conditions, so a handler for the general error
  // catches it as well.
  EXPECT_EQ(show(Fget(Qsqlite_locked_error, Qerror_conditions)), "(sqlite-locked-error sqlite-error error)");
  EXPECT_EQ(show(Fget(Qsqlite_error, Qerror_message)), "\"Database error\"");
  EXPECT_EQ(show(Fget(Qsqlite_locked_error, Qerror_message)), "\"Database locked\"");
}

TEST_F(SqliteTest, FailedPreparationData) {
  lisp_object db = open_memory();
  // The inner quotes are not escaped because the test's printer does not escape them.
  const char *syntax = R"((sqlite-error "SQL logic error" "near "selec": syntax error" 1 1))";
  EXPECT_EQ(shown_error([&] { Fsqlite_execute(db, str("selec 1"), Qnil); }), syntax);
  EXPECT_EQ(shown_error([&] { select(db, "selec 1"); }), syntax);
  // Asking for a set does not postpone a syntax error: it comes when the statement is prepared,
  // not at the first row.
  EXPECT_EQ(shown_error([&] { select(db, "selec 1", Qnil, Qset); }), syntax);
  EXPECT_FALSE(statements_left(db));
}

// A scratch directory removed with its files at the end of the test.
struct temp_dir {
  std::string path;
  temp_dir() {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/rerid-sqlite-XXXXXX";
    path = mkdtemp(tmpl);
  }
  // Runs also when a failed ASSERT leaves the test early, and takes whatever SQLite put next to
  // the database with it.
  ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const char *name) const { return path + "/" + name; }
};

TEST_F(SqliteTest, BusyDatabaseSignalsTheLockedError) {
  temp_dir dir;
  lisp_object file = str(dir.file("busy.db").c_str());
  // The three connections are opened while nobody holds a lock, so the failures below come from
  // their statements and not from the opening.
  lisp_object a = Fsqlite_open(file), fresh = Fsqlite_open(file), b = Fsqlite_open(file);
  ASSERT_TRUE(SQLITEP(a) && SQLITEP(fresh) && SQLITEP(b));
  Fsqlite_execute(a, str("create table t (x)"), Qnil);
  Fsqlite_execute(a, str("insert into t values (1)"), Qnil);
  EXPECT_EQ(show(select(b, "select x from t")), "((1))");  // B has read the schema, FRESH has not
  // Goes through the batch function because the binding's own transaction is a deferred begin,
  // which would not shut out readers.
  ASSERT_EQ(Fsqlite_execute_batch(a, str("begin exclusive")), Qt);

  // Compiling needs the schema: a busy file fails the preparation.
  const char *prepare_data = R"("database is locked" "database is locked" 5 5))";
  // The same busy file gives different error symbols here: execute signals the locked error,
  // select the general one, both with SQLite's busy code 5. Code that waits for a lock by catching
  // just the locked error would not see the second.
  EXPECT_EQ(shown_error([&] { Fsqlite_execute(fresh, str("insert into t values (2)"), Qnil); }),
            std::string("(sqlite-locked-error ") + prepare_data);
  EXPECT_EQ(shown_error([&] { select(fresh, "select x from t"); }), std::string("(sqlite-error ") + prepare_data);

  // Stepping: a read refused at its first step is an error, not an empty result.
  const char *locked = R"((sqlite-locked-error "database is locked"))";
  // This connection already knows the schema, so preparation succeeds and the refusal comes from
  // the step. Errors from a step carry the message alone, without codes.
  EXPECT_EQ(shown_error([&] { Fsqlite_execute(b, str("insert into t values (2)"), Qnil); }), locked);
  EXPECT_EQ(shown_error([&] { select(b, "select x from t"); }), locked);
  lisp_object set = Qnil;
  // Making a set prepares the statement but does not step it, so the lock is not noticed until the
  // first row is asked for.
  EXPECT_EQ(shown_error([&] { set = select(b, "select x from t", Qnil, Qset); }), "no error");
  EXPECT_EQ(shown_error([&] { Fsqlite_next(set); }), locked);
  Fsqlite_finalize(set);
  EXPECT_EQ(Fsqlite_transaction(b), Qt);  // a deferred begin takes no lock
  EXPECT_EQ(Fsqlite_commit(b), Qt);
  EXPECT_EQ(Fsqlite_commit(a), Qt);
  // One row proves two things: the commit released the lock, and neither refused insert left
  // anything behind.
  EXPECT_EQ(show(select(b, "select x from t")), "((1))");
  EXPECT_FALSE(statements_left(b));
  EXPECT_FALSE(statements_left(fresh));
  for (lisp_object db : {a, fresh, b}) Fsqlite_close(db);
}

// fail_at(X, N): X, but an error at N (with code BUSY when the third argument is given).
void fail_at(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  if (sqlite3_value_int(argv[0]) != sqlite3_value_int(argv[1])) return sqlite3_result_value(ctx, argv[0]);
  if (argc == 3) return sqlite3_result_error_code(ctx, SQLITE_BUSY);
  // The length -1 tells SQLite to read the message up to its NUL.
  sqlite3_result_error(ctx, "row is damaged", -1);
}

TEST_F(SqliteTest, FailureInTheMiddleOfAScanIsAnError) {
  lisp_object db = open_memory();
  sqlite3 *native = XSQLITE(db)->db;
  // SQLite tells functions of one name apart by their argument count, so the forms with two and
  // three arguments are registered separately.
  sqlite3_create_function(native, "fail_at", 2, SQLITE_UTF8, nullptr, fail_at, nullptr, nullptr);
  sqlite3_create_function(native, "fail_at", 3, SQLITE_UTF8, nullptr, fail_at, nullptr, nullptr);
  Fsqlite_execute_batch(db, str("create table t (a); insert into t values (1), (2), (3)"));
  const char *damaged = "(sqlite-error \"row is damaged\")";
  const char *busy = "(sqlite-locked-error \"database is locked\")";
  // No row equals 9, so this shows that the function passes values through and that the errors
  // below come from the chosen row.
  EXPECT_EQ(show(select(db, "select fail_at(a, 9) from t")), "((1) (2) (3))");
  // The first row has been read when the second fails. The rows collected so far must be dropped
  // in favour of the error, not returned as if they were the whole result.
  EXPECT_EQ(shown_error([&] { select(db, "select fail_at(a, 2) from t"); }), damaged);
  EXPECT_EQ(shown_error([&] { select(db, "select fail_at(a, 2) from t", Qnil, Qfull); }), damaged);
  EXPECT_EQ(shown_error([&] { Fsqlite_execute(db, str("select fail_at(a, 2) from t"), Qnil); }), damaged);
  // The third argument selects the busy code by its presence, its value is not looked at. The
  // failure must map to the locked error even in the middle of a scan.
  EXPECT_EQ(shown_error([&] { select(db, "select fail_at(a, 3, 0) from t"); }), busy);
  EXPECT_EQ(shown_error([&] { Fsqlite_execute(db, str("select fail_at(a, 3, 0) from t"), Qnil); }), busy);
  lisp_object set = select(db, "select fail_at(a, 2) from t", Qnil, Qset);
  // A set hands out rows as they are stepped, so the good row before the failure is delivered and
  // the next call signals.
  EXPECT_EQ(show(Fsqlite_next(set)), "(1)");
  EXPECT_EQ(shown_error([&] { Fsqlite_next(set); }), damaged);
  Fsqlite_finalize(set);
  EXPECT_FALSE(statements_left(db));
}

TEST_F(SqliteTest, BoundDataIsCopied) {
  lisp_object db = open_memory();
  lisp_object text = bytes("abc"), blob = binary(bytes("def"));
  // Binding happens here but the first step comes later, which leaves a gap in which the Lisp
  // strings can change.
  lisp_object set = select(db, "select ?, ?", list({text, blob}), Qset);
  // The strings' data changes (as compaction or freeing would) before the step.
  std::memset(SDATA(text), 'z', 3);
  std::memset(SDATA(blob), 'z', 3);
  // Had SQLite been given pointers into the Lisp strings without copying, the row would read zzz
  // twice.
  EXPECT_EQ(show(Fsqlite_next(set)), "(\"abc\" \"def\")");
  Fsqlite_finalize(set);
}

TEST_F(SqliteTest, ClosingKeepsStatementsWorkingThenReleases) {
  lisp_object warm = open_memory();  // the library's one-time allocations happen here
  Fsqlite_execute_batch(warm, str("create table t (a); insert into t values (1)"));
  Fsqlite_close(warm);
  // Taken once the first database is closed, so what the library keeps for good is included and
  // the final comparison can be exact.
  sqlite3_int64 baseline = sqlite3_memory_used();
  lisp_object db = open_memory();
  Fsqlite_execute_batch(db, str("create table t (a); insert into t values (1), (2)"));
  lisp_object set = select(db, "select a from t order by a", Qnil, Qset);
  // Closing succeeds although a set is still open. The database object refuses further use at
  // once, while the connection beneath it lives on for the set, which goes on delivering rows.
  EXPECT_EQ(Fsqlite_close(db), Qt);
  EXPECT_EQ(shown_error([&] { select(db, "select 1"); }), "(sqlite-error \"Database closed\")");
  EXPECT_EQ(show(Fsqlite_next(set)), "(1)");
  EXPECT_EQ(show(Fsqlite_next(set)), "(2)");
  EXPECT_GT(sqlite3_memory_used(), baseline);
  Fsqlite_finalize(set);
  EXPECT_EQ(sqlite3_memory_used(), baseline);  // the connection went with its last statement
}

TEST_F(SqliteTest, SweepReleasesDeadObjects) {
  lisp_object warm = open_memory();
  Fsqlite_close(warm);
  sqlite3_int64 baseline = sqlite3_memory_used();
  // A sweep may meet the database and its statement in either order, so the memory has to come
  // back both ways.
  for (bool database_first : {true, false}) {
    lisp_object db = open_memory();
    // Copied into a C++ string, because the record it comes from may be released before the
    // comparison.
    std::string name = XSQLITE(db)->name;
    Fsqlite_execute_batch(db, str("create table t (a); insert into t values (1), (2)"));
    lisp_object set = select(db, "select a from t order by a", Qnil, Qset);
    lisp_sqlite *first = XSQLITE(database_first ? db : set), *second = XSQLITE(database_first ? set : db);
    free_sqlite_object(first);
    free_sqlite_object(first);  // a second sweep of the same record does nothing
    EXPECT_EQ(first->finalizer, nullptr);
    // The pointers must be cleared by the release, since the same record can be handed over again.
    EXPECT_EQ(first->db, nullptr);
    if (database_first) {
      EXPECT_EQ(XSQLITE(set)->name, name);  // the statement keeps the shared name
      EXPECT_EQ(show(Fsqlite_next(set)), "(1)");
    }
    // One release is not enough in either order: the other object still holds part of the
    // connection.
    EXPECT_GT(sqlite3_memory_used(), baseline);
    free_sqlite_object(second);
    EXPECT_EQ(sqlite3_memory_used(), baseline) << (database_first ? "database first" : "statement first");
  }
}

// The descriptors this process has open.
int open_descriptors() {
  DIR *d = opendir("/proc/self/fd");
  int n = 0;
  while (readdir(d)) n++;
  closedir(d);
  return n - 3;  // ".", ".." and the directory's own descriptor
}

// Open TURNS databases and drop them, every other turn a file database and
// every fourth pair with a set left unfinalized, collecting every 16 turns;
// the turn whose open failed, or -1.
__attribute__((noinline)) int open_and_drop(lisp_object file, int turns) {
  // Kept out of line so that the objects of this loop live in a frame that is gone when the caller
  // collects, which leaves fewer stale references on the stack.
  for (int i = 0; i < turns; i++) {
    lisp_object db = Fsqlite_open(i % 2 ? file : Qnil);
    if (!SQLITEP(db)) return i;
    // Turns 0 and 1 of each four leave a set behind, one on a memory database and one on the file,
    // so both kinds are dropped with and without an open statement.
    if (i % 4 < 2) select(db, "select 1", Qnil, Qset);
    // Sixteen turns open eight file databases, far fewer than the 40 spare descriptors the caller
    // allows, so the limit is met just when dropped databases are not released.
    if (i % 16 == 15) garbage_collect();
  }
  return -1;
}

// Dropped without being closed, databases and their sets die with their
// objects: a program that never closes neither runs out of descriptors nor
// keeps the library's memory.  Stale words on the stack may keep a few alive.
TEST_F(SqliteTest, CollectorReleasesDroppedDatabases) {
  temp_dir dir;
  lisp_object file = str(dir.file("many.db").c_str());
  for (lisp_object warm : {open_memory(), Fsqlite_open(file)}) {  // the library's one-time allocations
    Fsqlite_execute_batch(warm, str("create table if not exists t (a)"));
    Fsqlite_close(warm);
  }
  sqlite3_int64 baseline = sqlite3_memory_used();
  lisp_object probe[2] = {Fsqlite_open(Qnil), Fsqlite_open(file)};
  lisp_object sets[2] = {select(probe[0], "select 1", Qnil, Qset), select(probe[1], "select 1", Qnil, Qset)};
  // The cost of a pair is measured rather than assumed, so the bound at the end follows the
  // library in use.
  sqlite3_int64 pair = sqlite3_memory_used() - baseline;  // one database of each kind, with a set
  for (int i = 0; i < 2; i++) Fsqlite_finalize(sets[i]), Fsqlite_close(probe[i]);
  // Makes sure that the measurement itself left nothing behind, otherwise the final difference
  // would mean little.
  ASSERT_EQ(sqlite3_memory_used(), baseline);

  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The limit is the present number of descriptors plus 40, while the loop opens 300 file
  // databases. They can succeed just if the collector closes the dropped ones along the way.
  rlimit tight = {rlim_t(open_descriptors() + 40), saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  int failed = open_and_drop(file, 600);
  garbage_collect();
  // Opened while the tight limit holds, to show that other code in the process could still get a
  // descriptor.
  int fd = open(dir.file("after").c_str(), O_WRONLY | O_CREAT, 0600);
  // Restored before the expectations, so that reporting a failure and the later tests have the
  // usual limit.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(failed, -1);
  EXPECT_GE(fd, 0) << "no descriptor left for a plain file";
  if (fd >= 0) close(fd);
  // Eight pairs of slack cover objects kept alive by stale stack words. A real leak would come
  // near 300 pairs.
  EXPECT_LT(sqlite3_memory_used() - baseline, 8 * pair) << "300 pairs opened, " << pair << " bytes each";
}

TEST_F(SqliteTest, TransactionsPragmasAndBatches) {
  lisp_object db = open_memory();
  EXPECT_EQ(Fsqlite_execute_batch(db, str("create table t (a); insert into t values (1); insert into t values (2);")),
            Qt);
  // A failing batch answers nil instead of signalling, unlike execute and select.
  EXPECT_EQ(Fsqlite_execute_batch(db, str("insert into nowhere values (1)")), Qnil);
  EXPECT_EQ(Fsqlite_transaction(db), Qt);
  Fsqlite_execute(db, str("insert into t values (3)"), Qnil);
  EXPECT_EQ(Fsqlite_rollback(db), Qt);
  // The row with 3 was undone by the rollback, which leaves the two from the batch.
  EXPECT_EQ(show(select(db, "select count(*) from t")), "((2))");
  EXPECT_EQ(Fsqlite_transaction(db), Qt);
  EXPECT_EQ(Fsqlite_transaction(db), Qnil);  // no nesting
  Fsqlite_execute(db, str("insert into t values (3)"), Qnil);
  EXPECT_EQ(Fsqlite_commit(db), Qt);
  EXPECT_EQ(show(select(db, "select count(*) from t")), "((3))");
  // With no transaction open, commit and rollback answer nil and do not signal.
  EXPECT_EQ(Fsqlite_commit(db), Qnil);
  EXPECT_EQ(Fsqlite_rollback(db), Qnil);
  EXPECT_EQ(Fsqlite_pragma(db, str("user_version = 7")), Qt);
  EXPECT_EQ(show(select(db, "pragma user_version")), "((7))");
  EXPECT_EQ(Fsqlite_pragma(db, str("user_version = (")), Qnil);
  // One statement only: what follows it is refused before anything runs.
  for (const std::string &extra : {std::string("; drop table t"), std::string(";select 1;"),
                                   std::string("; -- note\ndrop table t"), std::string("\0; drop table t", 15)}) {
    // 16 is the length of the text "user_version = 8", to which the length of the addition is
    // added. The explicit size carries the NUL of the last case into the Lisp string, where a C
    // string would end before it.
    lisp_object pragma = make_unibyte_string(("user_version = 8" + extra).data(), ptrdiff_t(16 + extra.size()));
    EXPECT_NE(shown_error([&] { Fsqlite_pragma(db, pragma); }).find("(sqlite-error \""), std::string::npos) << extra;
  }
  EXPECT_EQ(show(select(db, "select count(*), (select user_version from pragma_user_version) from t")), "((3 7))");
  // Trailing semicolons, blanks and comments do not count as a second statement.
  for (const char *ok : {"user_version = 9;", "user_version = 10; -- note", "user_version = 11 ;; \n"})
    EXPECT_EQ(Fsqlite_pragma(db, str(ok)), Qt) << ok;
  EXPECT_EQ(show(select(db, "pragma user_version")), "((11))");
  EXPECT_EQ(show(Fsqlite_pragma(db, str("user_version"))), "t");  // a pragma with a result row
}

int extension_loading_state(lisp_object db) {
  int state = -1;
  // A negative setting leaves the switch as it is and just stores its present value in state. The
  // starting value -1 would remain if the call failed, which is neither on nor off.
  sqlite3_db_config(XSQLITE(db)->db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &state);
  return state;
}

TEST_F(SqliteTest, ExtensionAllowlist) {
  lisp_object db = open_memory();
  // Accepted names that do not exist: the load fails quietly.
  for (const char *name : {"/nonexistent/fts3.so", "/x/y/libsqlite3_mod_csv.so", "libsqlite3_mod_csv.dylib",
                           "rtree.DLL", "/x/zipfile.Dll", "csvtable.so", "vss0.so"}) {
    EXPECT_EQ(Fsqlite_load_extension(db, str(name)), Qnil) << name;
    // Loading is off again after a failed attempt too, so the switch must be reset on the failure
    // path.
    EXPECT_EQ(extension_loading_state(db), 0) << name;
  }
  const char *refused = "(sqlite-error \"Module name not on allowlist\")";
  std::vector<lisp_object> names;
  // The refused names each miss one part of the rule: text after the suffix or the module name, no
  // suffix at all, a directory with a good name before a bad one, a prefix with no module after
  // it, half a prefix or a doubled one. The case of .so and .dylib counts, unlike that of .dll.
  for (const char *name : {"/x/y/evil.so", "fts3.so.1", "fts3x.so", "csv", "/x/fts3.so/evil.so", "csv.SO",
                           "csv.Dylib", "libsqlite3_mod_.so", "mod_csv.so", "/x/csv.so/", "liblibsqlite3_mod_csv.so"})
    names.push_back(str(name));
  for (lisp_object name : names) {
    EXPECT_EQ(shown_error([&] { Fsqlite_load_extension(db, name); }), refused) << show(name);
    EXPECT_EQ(extension_loading_state(db), 0);
  }
  // The library would read the name only up to its NUL: such a name is no file name.
  lisp_object nul = bytes(std::string("/tmp/evil.so\0/csv.so", 20));
  EXPECT_EQ(shown_error([&] { Fsqlite_load_extension(db, nul); }),
            "(wrong-type-argument filenamep \"" + std::string("/tmp/evil.so\0/csv.so", 20) + "\")");
  EXPECT_EQ(extension_loading_state(db), 0);
}

TEST_F(SqliteTest, LoadsAnAllowlistedModule) {
  lisp_object db = open_memory();
  // Shows first that the function is unknown, so that its later success can be put down to the
  // module.
  EXPECT_EQ(shown_error([&] { select(db, "select rot13('Hello')"); }),
            "(sqlite-error \"SQL logic error\" \"no such function: rot13\" 1 1)");
  ASSERT_EQ(Fsqlite_load_extension(db, str(SQLITE_TEST_MODULE)), Qt);
  // A successful load must also leave the switch off.
  EXPECT_EQ(extension_loading_state(db), 0);
  EXPECT_EQ(show(select(db, "select rot13('Hello')")), "((\"Uryyb\"))");
  // Only the one call may load: SQL itself never can.
  std::string sql = std::string("select load_extension('") + SQLITE_TEST_MODULE + "')";
  EXPECT_EQ(shown_error([&] { Fsqlite_execute(db, str(sql.c_str()), Qnil); }),
            "(sqlite-error \"not authorized\")");
}

// Returns what the command wrote to its standard output. A failing command adds its status to the
// text, so it cannot match an expected output by chance. The number is the raw wait status: on
// Linux an exit code of 1 reads as 256.
std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (status != 0) out += "[exit " + std::to_string(status) + "]";
  return out;
}

TEST_F(SqliteTest, FilesAreSharedWithTheCommandLineTool) {
  ASSERT_EQ(run("command -v sqlite3 >/dev/null && echo found"), "found\n") << "install the sqlite3 package";
  temp_dir dir;
  std::string path = dir.file("shared.db");
  lisp_object db = Fsqlite_open(str(path.c_str()));
  ASSERT_TRUE(SQLITEP(db));
  // An absolute file name is kept unchanged as the name of the database.
  EXPECT_EQ(XSQLITE(db)->name, path);
  Fsqlite_execute(db, str("create table t (i integer, r real, s text, b blob, n)"), Qnil);
  const char *insert = "insert into t values (?, ?, ?, ?, ?)";
  Fsqlite_execute(db, str(insert), list({make_fixnum(1), make_float(2.5), str("plain"), Qnil, Qt}));
  Fsqlite_execute(db, str(insert),
                  list({num("2^62"), make_float(-0.125), str("caf\xC3\xA9 \xE2\x82\xAC"),
                        binary(bytes(std::string("\x00\x7F\xFF", 3))), Qfalse}));
  // Closed before the tool opens the file, so the tool sees finished transactions and no lock.
  EXPECT_EQ(Fsqlite_close(db), Qt);
  // The empty fourth field is the NULL blob, for which hex() gives an empty string. The last
  // column has no declared type, so t and false appear as the integers 1 and 0.
  EXPECT_EQ(run("sqlite3 -batch '" + path + "' \"select i, r, s, hex(b), quote(n) from t order by i\""),
            "1|2.5|plain||1\n"
            "4611686018427387904|-0.125|caf\xC3\xA9 \xE2\x82\xAC|007FFF|0\n");

  // And the other way: rows the tool wrote, read through a name relative to default-directory.
  run("sqlite3 -batch '" + path + "' \"insert into t (i, s) values (3, 'from the tool')\"");
  lisp_object saved = find_symbol_value(Qdefault_directory);
  // The slash at the end makes this a directory name, against which the relative file name below
  // is expanded.
  Fset(Qdefault_directory, str((dir.path + "/").c_str()));
  lisp_object again = Fsqlite_open(str("shared.db"));
  ASSERT_TRUE(SQLITEP(again));
  // The expanded name must equal the absolute path used before, which shows that the same file was
  // opened and not a new one in the working directory.
  EXPECT_EQ(XSQLITE(again)->name, path);
  // The row written by the tool sorts between the two written here, and 2^62 returns as a bignum
  // because it is beyond the fixnum range.
  EXPECT_EQ(show(select(again, "select i, s from t order by i")),
            "((1 \"plain\") (3 \"from the tool\") (big 4611686018427387904 \"caf\xC3\xA9 \xE2\x82\xAC\"))");
  Fsqlite_close(again);
  Fset(Qdefault_directory, saved);
}

}  // namespace
