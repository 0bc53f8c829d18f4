// The SQLite binding's object: one pseudovector type for open databases and
// their prepared statements, with the collector's clean-up of dead ones.  The
// primitives themselves are reached through Lisp.
#pragma once

#include "object.h"

struct sqlite3;
struct sqlite3_stmt;

// Pseudovector type 30, no Lisp slots.  A null `db' marks the object closed
// (a closed database, or a finalized statement).
struct lisp_sqlite {
  vectorlike_header header;
  sqlite3 *db;                           // shared by a database and its statements
  sqlite3_stmt *stmt;                    // null for a database object
  char *name;                            // the name the database was opened with; see below
  void (*finalizer)(lisp_sqlite *);      // releases the native handles; null once done
  bool eof;                              // a statement has delivered its last row
  bool is_statement;
};
static_assert(sizeof(lisp_sqlite) == 48);

// NAME is shared by a database object and every statement made from it: it
// lives in a reference-counted native block released by the last of them, so
// a statement outliving its database still has a name to print.

inline bool SQLITEP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_SQLITE); }
inline lisp_sqlite *XSQLITE(lisp_object o) { return reinterpret_cast<lisp_sqlite *>(XVECTORLIKE(o)); }

// The sweep's clean-up of a dead database or statement object: finalizes the
// statement or closes the connection (deferred by the library until its last
// statement is gone) and drops the object's hold on the name.  Safe to call
// twice; never signals, allocates nothing of Lisp.
void free_sqlite_object(lisp_sqlite *p);

void syms_of_sqlite();
