// Directories and file attributes: listing directories (sorted, filtered,
// counted, with attributes), the attribute list of a file, file-name
// completion against a directory, and the user and group databases.
// Every primitive offers its operation to a file-name handler first.

#include "dirfns.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "chartab.h"
#include "coding.h"
#include "eval.h"
#include "fileio.h"
#include "filemode.h"
#include "fns.h"
#include "search.h"
#include "sysdep.h"
#include "timefns.h"

namespace {

// The unwind machinery stores a plain pointer, so this adapter restores its type. Closing the
// stream also closes the descriptor that fdopendir took over, which is why nothing here closes
// that descriptor on its own.
void close_directory_unwind(void *dir) { closedir(static_cast<DIR *>(dir)); }

// DIRECTORY's stream with an unwind entry that closes it; the entry's depth in *ENTRY.
DIR *open_directory_protected(lisp_object directory, int *fdp, ptrdiff_t *entry) {
  // The open uses the name without its trailing slash, encoded, while DIRECTORY as given is what a
  // file error reports.
  lisp_object dirfilename = Fdirectory_file_name(directory);
  DIR *d = open_directory(directory, encode_file_name(dirfilename), fdp);
  *entry = specpdl_depth();
  // The depth is read before the push, so *ENTRY is the position of this very entry.
  // close_directory needs it to find the entry again.
  record_unwind_protect_ptr(close_directory_unwind, d);
  return d;
}

// Disarms the unwind entry before closing. In the other order, an unwind in between would close
// the stream a second time. The descriptor from open_directory is dead after this call too.
void close_directory(DIR *d, ptrdiff_t entry) {
  clear_unwind_protect(entry);
  closedir(d);
}

lisp_object system_name_string(const char *name) { return decode_system_text(name, ptrdiff_t(std::strlen(name))); }

// A uid without a database entry falls back to its number, so callers asking for names must still
// accept integers. With NUMERIC the database is not consulted at all.
lisp_object owner_of(uid_t uid, bool numeric) {
  lisp_object name = numeric ? Qnil : user_name_of(uid);
  return NILP(name) ? make_uint(uid) : name;
}

lisp_object group_of(gid_t gid, bool numeric) {
  lisp_object name = numeric ? Qnil : group_name_of(gid);
  return NILP(name) ? make_uint(gid) : name;
}

// DIRECTORY followed by NAME, with a '/' between unless DIRECTORY is empty
// or ends in one; unibyte when it holds no multibyte character.
lisp_object full_name(lisp_object directory, bool slash, lisp_object name) {
  // SLASH counts as 0 or 1 in the sums: "/tmp" and "a.c" with a slash give 4 + 3 + 1 = 8 bytes,
  // and the name is copied to offset 5. Both counts must be right for the strings passed in, since
  // the new string is allocated from them before it is filled.
  ptrdiff_t dbytes = SBYTES(directory), nbytes = SBYTES(name) + dbytes + slash;
  ptrdiff_t nchars = SCHARS(name) + SCHARS(directory) + slash;
  lisp_object s = make_uninit_multibyte_string(nchars, nbytes);
  std::memcpy(SDATA(s), SDATA(directory), dbytes);
  if (slash) SDATA(s)[dbytes] = '/';
  std::memcpy(SDATA(s) + dbytes + slash, SDATA(name), SBYTES(name));
  // Equal counts mean that each character takes one byte, so the multibyte form is not needed.
  if (nchars == nbytes) return make_unibyte_string(SSDATA(s), nbytes);
  return s;
}

// Sort LIST (names, or (NAME . ATTRIBUTES)) in place by string-lessp of the names.
lisp_object sort_entries(lisp_object list, bool attrs) {
  // Copies the elements into a temporary array, sorts that, and writes them back into the same
  // cons cells. The list keeps its head and length, and only the cars move. Being stable, the sort
  // leaves equal names in the order they had.
  ptrdiff_t length = list_length(list);
  if (length < 2) return list;
  USE_SAFE_ALLOCA;
  lisp_object *v;
  SAFE_ALLOCA_LISP(v, length);
  lisp_object tail = list;
  for (ptrdiff_t i = 0; i < length; i++, tail = XCDR(tail)) v[i] = XCAR(tail);
  // The names are strings: the comparison cannot signal.
  std::stable_sort(v, v + length, [attrs](lisp_object a, lisp_object b) {
    return string_cmp(attrs ? XCAR(a) : a, attrs ? XCAR(b) : b) < 0;
  });
  tail = list;
  for (ptrdiff_t i = 0; i < length; i++, tail = XCDR(tail)) XSETCAR(tail, v[i]);
  SAFE_FREE();
  return list;
}

}  // namespace

// Makes a unibyte string of the bytes first, and decodes it only when a locale coding system is
// set. Without one, the caller gets the raw bytes.
lisp_object decode_system_text(const char *bytes, ptrdiff_t len) {
  lisp_object s = make_unibyte_string(bytes, len);
  return NILP(Vlocale_coding_system) ? s : code_convert_string_norecord(s, Vlocale_coding_system, false);
}

// getpwuid may answer with static storage that a later lookup overwrites, so the name becomes a
// Lisp string before input is unblocked. Returns nil for an unknown uid, which owner_of relies on.
lisp_object user_name_of(uid_t uid) {
  block_input();
  const passwd *pw = getpwuid(uid);
  lisp_object name = pw ? system_name_string(pw->pw_name) : Qnil;
  unblock_input();
  return name;
}

lisp_object group_name_of(gid_t gid) {
  block_input();
  const group *gr = getgrgid(gid);
  lisp_object name = gr ? system_name_string(gr->gr_name) : Qnil;
  unblock_input();
  return name;
}

// DIRNAME is for the error message and ENCODED_DIRNAME for the system call. On success the stream
// owns the descriptor: *FDP may be used for calls relative to the directory, but only until the
// stream is closed, and must not be closed separately.
DIR *open_directory(lisp_object dirname, lisp_object encoded_dirname, int *fdp) {
  // O_DIRECTORY: a FIFO given as a directory must not block the open.
  int fd = rerid_open(SSDATA(encoded_dirname), O_RDONLY | O_DIRECTORY, 0);
  DIR *d = nullptr;
  // errno is saved right after each call that can fail, because closing the descriptor below may
  // change it before the error is reported.
  int err = errno;
  if (fd >= 0) {
    d = fdopendir(fd);
    err = errno;
    if (!d) rerid_close(fd);
  }
  if (!d) report_file_errno("Opening directory", dirname, err);
  *fdp = fd;
  return d;
}

// Returns the next entry, or null at the end of the directory. The entry belongs to the stream, so
// its name must be used or copied before the next read.
struct dirent *read_dirent(DIR *dir, lisp_object dirname) {
  for (;;) {
    // readdir returns null both at the end and on failure and leaves errno alone at the end.
    // Unless it is cleared before each call, an old value would turn a normal end into an error.
    errno = 0;
    struct dirent *dp = readdir(dir);
    if (dp || errno == 0) return dp;
    if (errno != EAGAIN && errno != EINTR) report_file_error("Reading directory", dirname);
    // Interrupted reads are retried without limit, so the user must be able to quit from here.
    maybe_quit();
  }
}

// NAME is looked up relative to FD and is in encoded form; FILENAME is the Lisp name used for
// errors and for reading a link. Links are not followed, so a link to a directory is described as
// a link, with its target string as the type.
lisp_object file_attributes(int fd, const char *name, lisp_object filename, lisp_object id_format) {
  struct stat s;
  if (rerid_fstatat(fd, name, &s, AT_SYMLINK_NOFOLLOW) != 0) return file_attribute_errno(filename, errno);
  lisp_object type = S_ISDIR(s.st_mode) ? Qt : Qnil;
  if (S_ISLNK(s.st_mode)) {
    type = check_rerid_readlinkat(fd, filename, name);
    if (NILP(type)) return Qnil;  // gone, or changed into something else meanwhile
  }
  // Any ID_FORMAT other than nil or `integer' asks for names.
  bool numeric = NILP(id_format) || EQ(id_format, Qinteger);
  char modes[12];
  filemodestring(&s, modes);
  // Lisp code picks these out by index, so the order is part of the interface. The count given to
  // Flist must match the number of elements here.
  lisp_object v[] = {type,
                     make_uint(s.st_nlink),
                     owner_of(s.st_uid, numeric),
                     group_of(s.st_gid, numeric),
                     make_lisp_time(s.st_atim),
                     make_lisp_time(s.st_mtim),
                     make_lisp_time(s.st_ctim),
                     make_int(s.st_size),
                     make_unibyte_string(modes, 10),
                     Qt,
                     make_uint(s.st_ino),
                     make_uint(s.st_dev)};
  return Flist(12, v);
}

// Shared body of the two listing primitives. It reads the directory once, filters and converts
// each entry, and sorts at the end. An error or quit on the way closes the stream through the
// unwind entry.
lisp_object directory_files_internal(lisp_object directory, lisp_object full, lisp_object match,
                                     lisp_object nosort, bool attrs, lisp_object id_format, lisp_object count) {
  // -1 stands for no limit: the counter of taken entries is at least 1 when compared, so it never
  // equals it. A natural number too big for a fixnum keeps this value, while a negative or
  // non-integer COUNT signals.
  intmax_t limit = -1;
  if (!NILP(count)) {
    if (FIXNATP(count))
      limit = XFIXNUM(count);
    else if (!BIGNUMP(count) || NILP(Fnatnump(count)))  // a bignum natural is no limit
      wrong_type_argument(Qwholenump, count);
  }
  if (!NILP(match)) CHECK_STRING(match);
  // A COUNT of 0 returns before the directory is opened, so a missing directory raises no error in
  // that case.
  if (limit == 0) return Qnil;

  ptrdiff_t depth = specpdl_depth(), entry;
  int fd;
  DIR *d = open_directory_protected(directory, &fd, &entry);
  // full_name adds up character counts, so the directory must be multibyte. Decoding can still
  // leave a unibyte string, which the second step converts.
  if (!NILP(full) && !STRING_MULTIBYTE(directory))
    directory = decode_file_name_bytes(SSDATA(directory), SBYTES(directory));
  if (!NILP(full) && !STRING_MULTIBYTE(directory)) directory = string_to_multibyte(directory);
  bool slash = SBYTES(directory) > 0 && SREF(directory, SBYTES(directory) - 1) != '/';

  lisp_object list = Qnil;
  intmax_t taken = 0;
  while (struct dirent *dp = read_dirent(d, directory)) {
    lisp_object name = decode_file_name_bytes(dp->d_name, ptrdiff_t(std::strlen(dp->d_name)));
    maybe_quit();
    // MATCH sees the bare name, before the directory is put in front, and runs before the
    // attributes are fetched, so rejected entries cost no stat.
    if (!NILP(match) && fast_string_match_internal(match, name, Qnil) < 0) continue;
    lisp_object attributes = Qnil;
    if (attrs) {
      // The lookup uses the undecoded bytes from the entry, relative to the open directory, so it
      // does not depend on the name surviving a decode and encode.
      attributes = file_attributes(fd, dp->d_name, name, id_format);
      if (NILP(attributes)) continue;  // it vanished since the directory was read
    }
    if (!NILP(full)) name = full_name(directory, slash, name);
    list = Fcons(attrs ? Fcons(name, attributes) : name, list);
    // Only kept entries count, and the cap applies in reading order, before sorting. If the
    // directory yields b, c, a and COUNT is 2, the sorted result is (b c) and a is left out; with
    // NOSORT it is (c b), since the list is built from the front.
    if (++taken == limit) break;
  }
  close_directory(d, entry);
  // The list was built backwards; reversing it first makes the stable sort keep equal names in
  // reading order.
  if (NILP(nosort)) list = sort_entries(Fnreverse(list), attrs);
  return unbind_to(depth, list);
}

DEFUN("directory-files", Fdirectory_files, Sdirectory_files, 1, 5, 0,
      "Return the names of the files in DIRECTORY, relative to it, or absolute\n"
      "with FULL non-nil.  MATCH, a regexp, keeps the names whose last part it\n"
      "matches.  The names are sorted by `string-lessp' unless NOSORT is non-nil.\n"
      "COUNT, a natural number, caps how many names are returned.")
(lisp_object directory, lisp_object full, lisp_object match, lisp_object nosort, lisp_object count) {
  // Expanding first gives both the handler lookup and the handler an absolute name.
  directory = Fexpand_file_name(directory, Qnil);
  lisp_object handler = Ffind_file_name_handler(directory, Qdirectory_files);
  if (!NILP(handler)) return call(handler, Qdirectory_files, directory, full, match, nosort, count);
  return directory_files_internal(directory, full, match, nosort, false, Qnil, count);
}

DEFUN("directory-files-and-attributes", Fdirectory_files_and_attributes, Sdirectory_files_and_attributes, 1, 6, 0,
      "Return (NAME . ATTRIBUTES) for each file of DIRECTORY, ATTRIBUTES as\n"
      "`file-attributes' gives them with ID-FORMAT.  FULL, MATCH, NOSORT and\n"
      "COUNT are as for `directory-files'.")
(lisp_object directory, lisp_object full, lisp_object match, lisp_object nosort, lisp_object id_format,
 lisp_object count) {
  directory = Fexpand_file_name(directory, Qnil);
  lisp_object handler = Ffind_file_name_handler(directory, Qdirectory_files_and_attributes);
  if (!NILP(handler))
    return call(handler, Qdirectory_files_and_attributes, directory, full, match, nosort, id_format, count);
  return directory_files_internal(directory, full, match, nosort, true, id_format, count);
}

namespace {
// Condition handler that ignores the error it is given and yields nil.
lisp_object nil_on_error(lisp_object) { return Qnil; }
}  // namespace

DEFUN("file-attributes", Ffile_attributes, Sfile_attributes, 1, 2, 0,
      "Return the attributes of FILENAME as a list, or nil when it does not exist.\n"
      "The elements, by index: 0 t for a directory, the target string for a\n"
      "symbolic link, else nil; 1 link count; 2 owner and 3 group, as numbers\n"
      "when ID-FORMAT is nil or `integer', else as names; 4 access, 5 modification and\n"
      "6 status-change times; 7 size in bytes; 8 the mode as a ten-character\n"
      "string such as \"-rw-r--r--\"; 9 t; 10 inode number; 11 device number.")
(lisp_object filename, lisp_object id_format) {
  // Whatever expansion signals becomes nil here, so an unusable FILENAME is answered like a
  // missing file instead of raising an error.
  filename = internal_condition_case_2(Fexpand_file_name, filename, Qnil, Qt, nil_on_error);
  if (!STRINGP(filename)) return Qnil;
  lisp_object handler = Ffind_file_name_handler(filename, Qfile_attributes);
  // ID_FORMAT is passed on only when it is non-nil, so a handler that takes just the file name
  // keeps working for plain calls.
  if (!NILP(handler))
    return NILP(id_format) ? call(handler, Qfile_attributes, filename)
                           : call(handler, Qfile_attributes, filename, id_format);
  lisp_object encoded = encode_file_name(filename);
  // The name is absolute after expansion, so AT_FDCWD has no influence on which file is found.
  return file_attributes(AT_FDCWD, SSDATA(encoded), filename, id_format);
}

DEFUN("file-attributes-lessp", Ffile_attributes_lessp, Sfile_attributes_lessp, 2, 2, 0,
      "Return t if the name (car) of F1 sorts before that of F2 by `string-lessp'.")
(lisp_object f1, lisp_object f2) { return Fstring_lessp(Fcar(f1), Fcar(f2)); }

// ---------------------------------------------------------------------------
// Completion.

namespace {

// Does NAME (its encoded form at ENTRY, LEN bytes) end with SUFFIX, less the
// SUFFIX's last SUFFIX_TRIM bytes?  Bytes are compared, or characters
// ignoring case.
bool ends_with(lisp_object name, const char *entry, ptrdiff_t len, lisp_object suffix, ptrdiff_t suffix_trim,
               bool ignore_case) {
  // For a directory suffix such as ".git/" the trim is 1, so 5 - 1 = 4 bytes are compared, because
  // the entry itself has no slash. A suffix of just "/" trims to nothing and is refused; otherwise
  // it would match every directory.
  ptrdiff_t slen = SBYTES(suffix) - suffix_trim;
  if (slen <= 0 && suffix_trim) return false;
  if (slen > len) return false;
  if (!ignore_case) return std::memcmp(entry + len - slen, SDATA(suffix), size_t(slen)) == 0;
  // The trim can be taken from the character count as well, because what it removes is a slash,
  // one byte and one character.
  ptrdiff_t schars = SCHARS(suffix) - suffix_trim, nchars = SCHARS(name);
  if (schars > nchars) return false;
  return EQ(Fcompare_strings(name, make_fixnum(nchars - schars), Qnil, suffix, make_fixnum(0),
                             make_fixnum(schars), Qt),
            Qt);
}

// Is the entry one that completion offers only when nothing else matches?
bool excludable(lisp_object name, const char *entry, ptrdiff_t len, bool directoryp, ptrdiff_t filelen,
                bool ignore_case) {
  if (directoryp && (!std::strcmp(entry, ".") || !std::strcmp(entry, ".."))) return true;
  // A name no longer than the typed text is never excluded by its ending. With ".o" ignored,
  // "foo.o" is excludable after typing "foo" (5 > 3) but not after typing all of "foo.o" (5 <= 5).
  if (len <= filelen) return false;
  for (lisp_object tail = Vcompletion_ignored_extensions; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (!STRINGP(elt)) continue;
    // A trailing slash decides which kind of entry the ending is for: those with one are tried on
    // directories, the others on everything else. The same flag then serves as the trim of 0 or 1.
    bool for_directories = SBYTES(elt) > 0 && SREF(elt, SBYTES(elt) - 1) == '/';
    if (for_directories != directoryp) continue;
    if (ends_with(name, entry, len, elt, for_directories, ignore_case)) return true;
  }
  return false;
}

// Do the first SCHARS(FILE) characters of NAME equal FILE?
bool starts_with(lisp_object name, lisp_object file, bool ignore_case) {
  // The lengths are in characters, so this works on decoded text, unlike the byte comparison that
  // file_name_completion makes on encoded names.
  if (SCHARS(name) < SCHARS(file)) return false;
  return EQ(Fcompare_strings(name, make_fixnum(0), make_fixnum(SCHARS(file)), file, make_fixnum(0), Qnil,
                             ignore_case ? Qt : Qnil),
            Qt);
}

// Every regexp on the list must match; an empty list accepts each name.
bool matches_regexps(lisp_object name, bool ignore_case) {
  for (lisp_object tail = Vcompletion_regexp_list; CONSP(tail); tail = XCDR(tail))
    if (fast_string_match_internal(XCAR(tail), name, ignore_case ? Vascii_canon_table : Qnil) < 0) return false;
  return true;
}

// Common engine of both completion primitives. It filters the entries by prefix, ignored endings,
// regexps and predicate. With ALL_FLAG it collects the survivors in a list; otherwise it keeps one
// spelling in bestmatch and the length common to the matches so far in bestmatchsize.
lisp_object file_name_completion(lisp_object file, lisp_object dirname, bool all_flag, lisp_object predicate) {
  CHECK_STRING(file);
  ptrdiff_t count = specpdl_depth();
  // Bound for the whole scan because the predicate gets a name relative to DIRNAME and may need to
  // resolve it. The unbind at the end, or a non-local exit, restores the old value.
  specbind(Qdefault_directory, dirname);
  lisp_object encoded_file = encode_file_name(file);
  bool ignore_case = completion_ignore_case;

  // A file-name coding that decomposes characters can make names that
  // compare equal as bytes differ as text: check the decoded names too.
  lisp_object coding = !NILP(Vfile_name_coding_system) ? Vfile_name_coding_system : Vdefault_file_name_coding_system;
  bool check_decoded = !NILP(coding) && !NILP(Fplist_get(Fcoding_system_plist(coding), Qdecomposed_characters, Qnil));
  // Takes FILE through the same encoding and decoding as the directory entries, so that the later
  // prefix check compares like with like.
  if (check_decoded && STRING_MULTIBYTE(file)) file = decode_file_name(encoded_file);

  int fd;
  ptrdiff_t entry;
  DIR *d = open_directory_protected(dirname, &fd, &entry);
  lisp_object bestmatch = Qnil;
  ptrdiff_t bestmatchsize = 0;
  int matchcount = 0;     // 0, 1, or 2 for more than one
  bool includeall = true;  // until a match that cannot be excluded is seen
  ptrdiff_t filebytes = SBYTES(encoded_file), filechars = SCHARS(file);

  while (struct dirent *dp = read_dirent(d, dirname)) {
    ptrdiff_t len = ptrdiff_t(std::strlen(dp->d_name));
    maybe_quit();
    if (len < filebytes) continue;
    // Without case folding, most mismatches are dropped on the raw bytes, before the cost of
    // decoding a name and asking the system about it.
    if (!ignore_case && std::memcmp(dp->d_name, SDATA(encoded_file), size_t(filebytes)) != 0) continue;
    lisp_object name = decode_file_name_bytes(dp->d_name, len);
    if (ignore_case && !starts_with(name, file, true)) continue;

    // Entries carry no type here: "NAME/" exists only for a directory.
    char probe[sizeof dp->d_name + 2];
    // Copies the name, then the slash with its terminating null. The lookup follows links, so a
    // link to a directory counts as a directory and a dangling one does not.
    std::memcpy(probe, dp->d_name, size_t(len));
    std::memcpy(probe + len, "/", 2);
    bool directoryp = sys_faccessat(fd, probe, F_OK, AT_EACCESS) == 0;

    if (!all_flag) {
      bool canexclude = excludable(name, dp->d_name, len, directoryp, filebytes, ignore_case);
      // Excludable names serve as a fallback. With ".o" ignored and "a" typed, a.o is kept at
      // first; a.c then clears it and the result is "a.c". If a.o is the sole match, it is still
      // offered.
      if (!includeall && canexclude) continue;
      if (includeall && !canexclude) {
        // The first match worth offering: forget the excludable ones.
        includeall = false;
        bestmatch = Qnil;
        bestmatchsize = 0;
        matchcount = 0;
      }
    }
    if (!matches_regexps(name, ignore_case)) continue;
    // The regexps have seen the name without its slash; from here on the predicate, the list and
    // the common prefix have it with one.
    if (directoryp) name = Ffile_name_as_directory(name);
    if (!NILP(predicate) && NILP(call(predicate, name))) continue;
    if (check_decoded && SCHARS(name) >= filechars && !starts_with(name, file, ignore_case)) continue;

    if (matchcount < 2) matchcount++;
    if (all_flag) {
      bestmatch = Fcons(name, bestmatch);
      continue;
    }
    // The first match is its own common prefix; later ones can only shorten it.
    if (NILP(bestmatch)) {
      bestmatch = name;
      bestmatchsize = SCHARS(name);
      continue;
    }
    ptrdiff_t compare = std::min(bestmatchsize, SCHARS(name));
    lisp_object cmp = Fcompare_strings(bestmatch, make_fixnum(0), make_fixnum(compare), name, make_fixnum(0),
                                       make_fixnum(compare), ignore_case ? Qt : Qnil);
    // For a mismatch, Fcompare_strings returns plus or minus one more than the number of equal
    // leading characters. "foobar" against "foobaz" gives magnitude 6, so 5 characters are common;
    // a following "fooqux" is compared over 5 and brings that down to 3.
    ptrdiff_t matchsize = EQ(cmp, Qt) ? compare : std::abs(XFIXNUM(cmp)) - 1;
    if (ignore_case) {
      // Prefer an exact-length match, then one whose case agrees with FILE.
      bool name_whole = matchsize == SCHARS(name);
      bool best_whole = matchsize + directoryp == SCHARS(bestmatch);
      // Picks which spelling supplies the result. With "foo" typed, "Foobar" held and "foobaz"
      // read, 5 characters agree and neither name is whole, so "foobaz" takes over because it
      // keeps the typed case. The answer is then "fooba", not "Fooba".
      if ((name_whole && matchsize + directoryp < SCHARS(bestmatch)) ||
          (name_whole == best_whole && starts_with(name, file, false) && !starts_with(bestmatch, file, false)))
        bestmatch = name;
    }
    bestmatchsize = matchsize;
    // Nothing longer than FILE can be common to all: stop reading.
    if (matchsize <= filechars && !includeall && (!ignore_case || matchsize == 0) && matchcount > 1) break;
  }
  close_directory(d, entry);
  unbind_to(count, Qnil);
  if (all_flag || NILP(bestmatch)) return bestmatch;
  // A directory carries its slash, so typing "src" with only the directory src matching returns
  // "src/" and not t. A name that differs from FILE in case is not equal either, and its real
  // spelling is returned.
  if (matchcount == 1 && !NILP(Fequal(bestmatch, file))) return Qt;
  return Fsubstring(bestmatch, make_fixnum(0), make_fixnum(bestmatchsize));
}

// The handler of DIRECTORY, else of FILE, for OPERATION.
lisp_object completion_handler(lisp_object file, lisp_object directory, lisp_object operation) {
  // When both names have a handler, the directory's wins; FILE is asked only when it has none.
  lisp_object handler = Ffind_file_name_handler(directory, operation);
  return NILP(handler) ? Ffind_file_name_handler(file, operation) : handler;
}

}  // namespace

DEFUN("file-name-completion", Ffile_name_completion, Sfile_name_completion, 2, 3, 0,
      "Complete FILE among the names in DIRECTORY: return their longest common\n"
      "start, t when FILE alone matches exactly, or nil when nothing matches.\n"
      "PREDICATE, when non-nil, is called with each absolute candidate and drops\n"
      "those it refuses.  `completion-regexp-list' (against the relative names)\n"
      "and `completion-ignored-extensions' may drop names too.")
(lisp_object file, lisp_object directory, lisp_object predicate) {
  // FILE is checked before the handler lookup, which may need it as a file name.
  CHECK_STRING(file);
  directory = Fexpand_file_name(directory, Qnil);
  lisp_object handler = completion_handler(file, directory, Qfile_name_completion);
  if (!NILP(handler)) return call(handler, Qfile_name_completion, file, directory, predicate);
  return file_name_completion(file, directory, false, predicate);
}

DEFUN("file-name-all-completions", Ffile_name_all_completions, Sfile_name_all_completions, 2, 2, 0,
      "Return every name in DIRECTORY that starts with FILE, leaving out those\n"
      "`completion-regexp-list' rejects (matched against the relative names).")
(lisp_object file, lisp_object directory) {
  CHECK_STRING(file);
  directory = Fexpand_file_name(directory, Qnil);
  lisp_object handler = completion_handler(file, directory, Qfile_name_all_completions);
  if (!NILP(handler)) return call(handler, Qfile_name_all_completions, file, directory);
  // With the all flag set, `completion-ignored-extensions' is not consulted, and "." and ".." are
  // listed when they match.
  return file_name_completion(file, directory, true, Qnil);
}

// ---------------------------------------------------------------------------
// Users and groups.

DEFUN("system-users", Fsystem_users, Ssystem_users, 0, 0, 0,
      "Return the login names of the system's users, or a one-element list of\n"
      "`user-real-login-name' when they cannot be listed.")
() {
  lisp_object users = Qnil;
  // The scan uses one process-wide position in the database, so input stays blocked from the
  // rewind to the close. Each name is made into a Lisp string before the next call, which may
  // reuse the storage. The list ends up in reverse database order.
  block_input();
  setpwent();
  while (const passwd *pw = getpwent()) users = Fcons(system_name_string(pw->pw_name), users);
  endpwent();
  unblock_input();
  return NILP(users) ? list1(Vuser_real_login_name) : users;
}

DEFUN("system-groups", Fsystem_groups, Ssystem_groups, 0, 0, 0,
      "Return the names of the system's user groups, or nil when unknown.")
() {
  lisp_object groups = Qnil;
  // Works like the scan in system-users, but an empty result stays nil because there is no
  // fallback name.
  block_input();
  setgrent();
  while (const group *gr = getgrent()) groups = Fcons(system_name_string(gr->gr_name), groups);
  endgrent();
  unblock_input();
  return groups;
}

// The primitives above pass these symbols to handler lookups and compare or bind them, so this
// must run before any of them is called.
void syms_of_dirfns() {
  DEFSYM(Qdirectory_files, "directory-files");
  DEFSYM(Qdirectory_files_and_attributes, "directory-files-and-attributes");
  DEFSYM(Qfile_name_completion, "file-name-completion");
  DEFSYM(Qfile_name_all_completions, "file-name-all-completions");
  DEFSYM(Qfile_attributes, "file-attributes");
  DEFSYM(Qfile_attributes_lessp, "file-attributes-lessp");
  DEFSYM(Qdefault_directory, "default-directory");
  DEFSYM(Qdecomposed_characters, "decomposed-characters");
  DEFSYM(Qinteger, "integer");
  DEFSYM(Qwholenump, "wholenump");

  DEFVAR_LISP("completion-ignored-extensions", Vcompletion_ignored_extensions,
              "File name endings that completion passes over, unless every candidate\n"
              "has one or a completion list is being shown.  An entry ending in a slash\n"
              "applies to directory names.");
  // Until Lisp code sets this, "." and ".." are the only names completion treats as excludable.
  Vcompletion_ignored_extensions = Qnil;
}
