// Directories and file attributes: listing a directory's entries, the
// twelve-element attribute list of a file, completing file names against a
// directory, and the system's user and group names.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include "object.h"

// The entries of DIRECTORY, as `directory-files' (ATTRS nil) or
// `directory-files-and-attributes' (ATTRS non-nil, with ID_FORMAT) gives them.
// Signals file-error when the directory cannot be opened or read.
lisp_object directory_files_internal(lisp_object directory, lisp_object full, lisp_object match,
                                     lisp_object nosort, bool attrs, lisp_object id_format, lisp_object count);
// The stream of the directory ENCODED_DIRNAME, its descriptor in *FDP;
// signals "Opening directory" for DIRNAME when it cannot be opened.
DIR *open_directory(lisp_object dirname, lisp_object encoded_dirname, int *fdp);
// The next entry of DIR, null at its end; signals "Reading directory" for DIRNAME.
struct dirent *read_dirent(DIR *dir, lisp_object dirname);
// The attribute list of NAME (encoded, relative to the directory descriptor
// FD), or nil when it is missing or is a link whose target cannot be read.
// FILENAME names it in errors; ID_FORMAT nil or `integer' gives numeric ids.
lisp_object file_attributes(int fd, const char *name, lisp_object filename, lisp_object id_format);
// LEN bytes of text from the system (a user name, a command line), decoded
// by `locale-coding-system' when it is set, else as they are (unibyte).
lisp_object decode_system_text(const char *bytes, ptrdiff_t len);
// The login name of UID and the name of GID, decoded, or nil when they have none.
lisp_object user_name_of(uid_t uid);
lisp_object group_name_of(gid_t gid);
void syms_of_dirfns();
