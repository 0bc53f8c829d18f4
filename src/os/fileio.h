// File names and file errors: the syntax of names and their expansion, the
// choice of file-name handlers, the file-error family of signals, and the
// questions a file answers without being read: access, type, modes, times;
// then reading files into buffers, writing regions, the visited file's
// recorded time, auto-saving and temporary files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "object.h"

struct buffer;

// --- File errors ---------------------------------------------------------------
// The error object (SYMBOL . DATA) for a failed ACTION on NAME (a name or a
// list of names) with ERRORNO: file-already-exists (EEXIST, data without the
// action), file-missing (ENOENT), permission-denied (EACCES), else file-error.
lisp_object get_file_errno_data(const char *action, lisp_object name, int errorno);
// Signal that error; never returns.
[[noreturn]] void report_file_errno(const char *action, lisp_object name, int errorno);
// The same with the current errno.
[[noreturn]] void report_file_error(const char *action, lisp_object name);
// Unwind actions: close the descriptor FD, the descriptor at FD, STREAM; move
// point to the marker LOCATION and unchain it.
void close_file_unwind(int fd);
void close_file_unwind_rerid_fd(int *fd);
void fclose_unwind(FILE *stream);
void restore_point_unwind(lisp_object location);

// --- Asking about files ----------------------------------------------------------
// The process's file-creation mask as last set.
extern int realmask;
// nil for ERR 0, ENOENT and ENOTDIR (the file is not there); any other ERR
// signals "Getting attributes" for NAME.
lisp_object file_attribute_errno(lisp_object name, int err);
// Does the encoded FILE allow AMODE (F_OK, R_OK...) to the effective ids?
bool file_access_p(const char *file, int amode);
// Is the encoded FILE a directory that can be searched?  errno tells why not.
bool file_accessible_directory_p(lisp_object file);
// Is the encoded FILE a directory, searchable or not?  errno tells why not.
bool file_directory_p(lisp_object file);
// The decoded target of the link FILENAME (encoded) relative to FD, or nil with errno.
lisp_object rerid_readlinkat(int fd, const char *filename);
// The same, signalling "Reading symbolic link" for FILE unless errno is
// EINVAL, ENOENT or ENOTDIR (not a link, or not there).
lisp_object check_rerid_readlinkat(int fd, lisp_object file, const char *encoded_file);
// BLOCKSIZE times BLOCKS, negated when NEGATE, exactly, as a Lisp integer.
lisp_object blocks_to_bytes(uintmax_t blocksize, uintmax_t blocks, bool negate);

// --- Names ---------------------------------------------------------------------
// Bytes from the system as a file name: multibyte text, invalid bytes as raw bytes.
lisp_object decode_file_name_bytes(const char *bytes, ptrdiff_t nbytes);
// The directory part of FILENAME (up to and including its last '/'), or nil.
lisp_object file_name_directory(lisp_object filename);
// Copy SRCLEN bytes of SRC to DST with a '/' appended unless there is one,
// NUL-terminated; an empty SRC gives "./".  Returns the new length.  DST has
// room for SRCLEN + 3 bytes.
ptrdiff_t file_name_as_directory(char *dst, const char *src, ptrdiff_t srclen, bool multibyte);
// Write DIR, a '/' unless DIR ends in one, then FILE and a NUL into DST; the end (at the NUL).
char *splice_dir_file(char *dst, const char *dir, const char *file);
// The user's home directory: $HOME, else the password entry's; a relative
// one is made absolute against the start-up directory.  "" when unknown.
// Signals error when HOME is relative and the start-up directory unknown.
const char *get_homedir();
// The home directory of the user named at NAME (up to '/' or the end), or null
// when there is no such user or the name is empty.
const char *user_homedir(const char *name);
// Is the NUL-terminated NAME absolute: "/...", "~", "~/..." or "~USER..." for a
// user with an absolute home directory.
bool file_name_absolute_p(const char *name);
// The first position after a '/' in [NM, END) where an absolute name starts, or null.
const char *search_embedded_absfilename(const char *nm, const char *end);
// NEWNAME expanded; when it is a directory name, the non-directory part of FILE within it.
lisp_object expand_cp_target(lisp_object file, lisp_object newname);
// NAME expanded, without a trailing slash unless it is "/".
lisp_object expand_and_dir_to_file(lisp_object name);

// --- Making, copying, renaming and removing entries -------------------------------
// Bits taken from 0777 when make-directory-internal makes a directory; 077
// while auto-saving makes its list file's directory, else 0.
extern int auto_saving_dir_umask;
// Before ABSNAME is replaced: return when it is free (unless KNOWN_TO_EXIST
// says it is not) or, when INTERACTIVE, the user answers yes to replacing it
// ("... QUERYSTRING anyway?", by y-or-n-p when QUICK, else yes-or-no-p);
// otherwise signal file-already-exists, or file-error for a directory.
void barf_or_query_if_file_exists(lisp_object absname, bool known_to_exist, const char *querystring,
                                  bool interactive, bool quick);

// What `visited-file-modtime' gives for B: a Lisp time, 0 when none was
// recorded, -1 when the file did not exist.
lisp_object buffer_visited_file_modtime(const buffer *b);
// A byte offset into a file: a non-negative integer, or a float that is an
// exact integer below 2^63; else wrong-type-argument file-offset.
int64_t file_offset(lisp_object val);
// Write START..END of the current buffer (START nil: all of it; a string:
// that text) to FILENAME as write-region does; DESC >= 0 is an open
// descriptor written as it is and left open, -1 opens, locks and syncs the
// file here.  Signals the file errors of opening, seeking and writing.
lisp_object write_region(lisp_object start, lisp_object end, lisp_object filename, lisp_object append,
                         lisp_object visit, lisp_object lockname, lisp_object mustbenew, int desc);
// 077 while do-auto-save makes the directory of its list file, else 0:
// what make-directory-internal takes away from the new directory's mode.
extern int auto_saving_dir_umask;
// The file-creation mask read afresh and the time-stamp check reset; every start.
void init_fileio();
void syms_of_fileio();
