// Children's environment and the start-up paths: the Lisp environment list
// and its lookups, the environment block and working directory of a child,
// and the installation directories.
#pragma once

#include "object.h"

// The value of NAME (LEN bytes) in process-environment (DISPLAY also from the
// selected frame's display and initial-environment), or null when it has none.
char *egetenv_internal(const char *name, ptrdiff_t len);
inline char *egetenv(const char *name) { return egetenv_internal(name, ptrdiff_t(__builtin_strlen(name))); }
// NAME without a leading "/:" (a new string), or NAME itself.
lisp_object remove_slash_colon(lisp_object name);
// The working directory for a child: the current buffer's default-directory
// made local, expanded, without its trailing slash, encoded when ENCODE.
// Signals the file error "Setting current directory" when it cannot be used.
lisp_object get_current_directory(bool encode);
// The null-terminated NAME=VALUE block for a child run in DIRECTORY (an
// encoded name), from process-environment: earlier entries win, lone names
// remove, PWD is the child's directory when the Lisp environment has one,
// DISPLAY comes from the frame or initial-environment when the list lacks it.
// The block and the strings made for it are freed when the caller unwinds.
char **make_environment_block(lisp_object directory);
// Start-up: process-environment and initial-environment from the process's own.
void set_initial_environment();
// Every start: data-directory, doc-directory, exec-directory and exec-path
// from the environment or the installation's defaults.
void init_callproc_1();
// Every start, after the command line: an uninstalled program's directories,
// the warnings for missing ones, and shell-file-name.
void init_callproc();
void syms_of_callproc();
#ifdef RERID_ENABLE_CHECKING
// Test builds: non-zero makes call-process's next read of output fail with it.
extern int callproc_inject_read_errno;
#endif
