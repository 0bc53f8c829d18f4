// File names: their syntax (directory parts, directory names, absolute names,
// home directories), expand-file-name's canonical form, the choice of a
// file-name handler, and the file-error signals every file primitive raises.
// Also the primitives that make, copy, rename, link and remove entries.

#include "fileio.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "callproc.h"
#include "character.h"
#include "coding.h"
#include "eval.h"
#include "fns.h"
#include "keyboard.h"
#include "acl.h"
#include "careadlinkat.h"
#include "fsusage.h"
#include "sysdep.h"
#include "rerid.h"
#include "timefns.h"

// ---------------------------------------------------------------------------
// File errors.

lisp_object get_file_errno_data(const char *action, lisp_object name, int errorno) {
  // The system's text is in the locale's encoding.
  lisp_object errstring = build_unibyte_string(rerid_strerror(errorno));
  // The conversion runs only when a locale coding system is set; with nil the system's bytes go
  // into the error data as they are, in a unibyte string.
  if (!NILP(Vlocale_coding_system))
    errstring = code_convert_string_norecord(errstring, Vlocale_coding_system, false);
  // A list supplies several items, nil supplies none and a single name is wrapped, so DATA can be
  // spliced onto the end of the error data. "Opening input file" with "/x" and ENOENT gives
  // (file-missing "Opening input file" TEXT "/x"); "Renaming" with the list (A B) ends in TEXT A
  // B.
  lisp_object data = CONSP(name) || NILP(name) ? name : list1(name);
  // EEXIST leaves ACTION out, so here the system's text comes first in the data, where the other
  // conditions have the action first. Code that reads the data by position has to tell the two
  // shapes apart by the condition symbol.
  if (errorno == EEXIST) return Fcons(Qfile_already_exists, Fcons(errstring, data));
  // syms_of_fileio makes `file-missing' and `permission-denied' children of `file-error', so Lisp
  // code that catches `file-error' catches these too.
  lisp_object symbol = errorno == ENOENT ? Qfile_missing : errorno == EACCES ? Qpermission_denied : Qfile_error;
  return Fcons(symbol, Fcons(build_string(action), Fcons(errstring, data)));
}

// ERRORNO is passed in, so a caller can report an error it saved earlier, choose one itself
// (copy-file gives EISDIR for a directory source), or give 0 where no system call failed.
void report_file_errno(const char *action, lisp_object name, int errorno) {
  lisp_object data = get_file_errno_data(action, name, errorno);
  xsignal(XCAR(data), XCDR(data));
}

// errno is read here, after the arguments have been evaluated. Code between the failing system
// call and this call must leave errno alone, or save it and use report_file_errno, as rename-file
// does with rename_errno.
void report_file_error(const char *action, lisp_object name) { report_file_errno(action, name, errno); }

// Has the shape record_unwind_protect_int wants: the descriptor is kept by value and closed when
// the specpdl is unwound, on normal and on error exit alike. The result of the close is dropped,
// which is why copy-file closes its output itself.
void close_file_unwind(int fd) { rerid_close(fd); }

// Takes the address, so the descriptor is read when the unwinding happens and not when the entry
// is recorded. The variable pointed to has to live until then.
void close_file_unwind_rerid_fd(int *fd) { rerid_close(*fd); }

void fclose_unwind(FILE *stream) { std::fclose(stream); }

// Point is set while the marker still belongs to its buffer, and the marker is detached
// afterwards. LOCATION is used up by this: it should be a marker made for the purpose that nobody
// else holds.
void restore_point_unwind(lisp_object location) {
  set_point_from_marker(location);
  unchain_marker(XMARKER(location));
}

// ---------------------------------------------------------------------------
// Handlers.

namespace {

// Handler regexps match without case folding and leave the match data
// alone; the result is a byte index (or negative), which orders the
// candidates as a character index would.
ptrdiff_t handler_match_position(lisp_object regexp, lisp_object filename) {
  return fast_string_match_internal(regexp, filename, Qnil);
}

// Slot 0 of the array is the function, hence a count one above the number of arguments. The
// handler gets OPERATION first and then the primitive's own arguments, which lets one handler
// function serve many operations.
lisp_object call_handler(lisp_object handler, lisp_object operation, lisp_object a) {
  lisp_object args[] = {handler, operation, a};
  return Ffuncall(3, args);
}
lisp_object call_handler(lisp_object handler, lisp_object operation, lisp_object a, lisp_object b) {
  lisp_object args[] = {handler, operation, a, b};
  return Ffuncall(4, args);
}

// The name primitives promise a string: a handler must give one.
lisp_object handler_string(lisp_object value) {
  // Callers go on to read the answer with SBYTES and SSDATA, which must not be applied to a
  // non-string, so a wrong answer from Lisp is turned into an error here.
  if (!STRINGP(value)) error("Invalid handler in `file-name-handler-alist'");
  return value;
}

// What a primitive promises its callers. string_or_nil suits file-name-directory, where nil means
// that there is no directory part; string suits file-name-nondirectory, whose callers use the
// result at once.
enum class answer { string_or_nil, string };
// The answer of NAME's handler for OPERATION, called with NAME alone, or
// Qunbound when no handler claims NAME.  A primitive that may answer nil
// turns a non-string into nil; one that promises a string signals.
lisp_object handled(lisp_object name, lisp_object operation, answer kind) {
  // Qunbound and not nil marks "no handler", because nil can be a handler's real answer. Callers
  // compare with Qunbound first and do their own work only on a match.
  lisp_object handler = Ffind_file_name_handler(name, operation);
  if (NILP(handler)) return Qunbound;
  lisp_object value = call_handler(handler, operation, name);
  if (kind == answer::string) return handler_string(value);
  return STRINGP(value) ? value : Qnil;
}

lisp_object make_name(const char *bytes, ptrdiff_t nbytes, bool multibyte) {
  // The -1 leaves the character count to be worked out from the bytes, so the code here needs to
  // track byte lengths only.
  return make_specified_string(bytes, -1, nbytes, multibyte);
}

// Searches the whole Lisp string, which may hold NUL bytes. The C-style scans and system calls
// that follow stop at the first one, and would treat "a", NUL, "b" as the name "a".
bool has_nul(lisp_object s) { return std::memchr(SDATA(s), 0, SBYTES(s)) != nullptr; }

}  // namespace

// Bytes from the system as text, by the file-name coding system; without
// one, valid UTF-8 sequences are kept and other bytes become raw-byte characters.
lisp_object decode_file_name_bytes(const char *bytes, ptrdiff_t nbytes) {
  // One of the two variables being set is enough to go through decode_file_name; the rest of the
  // function is for when both are nil.
  if (!NILP(Vfile_name_coding_system) || !NILP(Vdefault_file_name_coding_system))
    return decode_file_name(make_unibyte_string(bytes, nbytes));
  ptrdiff_t nchars, mbytes;
  // The first pass only measures: the characters, and the bytes needed once each invalid byte has
  // been widened to a two-byte raw-byte character. The bytes "a" and 0xFF come to 2 characters in
  // 3 bytes, so the string is allocated larger than the input.
  parse_str_as_multibyte(reinterpret_cast<const unsigned char *>(bytes), nbytes, &nchars, &mbytes);
  lisp_object s = make_uninit_multibyte_string(nchars, mbytes);
  std::memcpy(SDATA(s), bytes, nbytes);
  // The string has room for MBYTES but holds NBYTES so far; the widening happens in place inside
  // that room. The size from the measuring pass must therefore belong to exactly these bytes.
  str_as_multibyte(SDATA(s), mbytes, nbytes, nullptr);
  return s;
}

DEFUN("find-file-name-handler", Ffind_file_name_handler, Sfind_file_name_handler, 2, 2, 0,
      "Return FILENAME's handler function for OPERATION, if it has one.\n"
      "Otherwise, return nil.\n"
      "A file name is handled if one of the regular expressions in\n"
      "`file-name-handler-alist' matches it.\n"
      "\n"
      "If OPERATION equals `inhibit-file-name-operation', then ignore\n"
      "any handlers that are members of `inhibit-file-name-handlers',\n"
      "but still do run any other handlers.  This lets handlers\n"
      "use the standard functions without calling themselves recursively.")
(lisp_object filename, lisp_object operation) {
  CHECK_STRING(filename);
  // Unless OPERATION is the inhibited one, the list is nil and the membership test below excludes
  // nobody. A handler binds both variables around a call to the ordinary primitive, so that this
  // search passes over it for that one operation.
  lisp_object inhibited = EQ(operation, Vinhibit_file_name_operation) ? Vinhibit_file_name_handlers : Qnil;
  lisp_object best = Qnil;
  // Starts at -1 so that a match at byte 0 counts while a failed match, which is negative, does
  // not. Elements matching at 0, 7 and 7 move this from -1 to 0 to 7, and the second element is
  // the answer.
  ptrdiff_t best_position = -1;
  lisp_object tail = Vfile_name_handler_alist;
  // The alist is a user variable, so the walk must end quietly on a circular or dotted list.
  // Elements that are not (STRING . HANDLER) are passed over.
  FOR_EACH_TAIL_SAFE(tail) {
    lisp_object elt = XCAR(tail);
    if (CONSP(elt) && STRINGP(XCAR(elt))) {
      lisp_object handler = XCDR(elt);
      // A handler given as a symbol can name the operations it takes in its `operations' property;
      // without the property, or when the handler is not a symbol, it is a candidate for any
      // operation.
      lisp_object operations = SYMBOLP(handler) ? Fget(handler, Qoperations) : Qnil;
      ptrdiff_t position = handler_match_position(XCAR(elt), filename);
      // The latest match in the name wins; the earlier element on a tie.
      if (position > best_position && (NILP(operations) || !NILP(Fmemq(operation, operations))) &&
          NILP(Fmemq(handler, inhibited))) {
        // An element whose handler is nil takes the position as well, so it can hide an earlier
        // match and make the answer nil.
        best = handler;
        best_position = position;
      }
    }
    maybe_quit();
  }
  return best;
}

// ---------------------------------------------------------------------------
// The syntax of names.

lisp_object file_name_directory(lisp_object filename) {
  // Consults no handler, unlike the Lisp primitive, so it can be used on an already encoded name,
  // as file-writable-p does. "/a/b" gives "/a/", "/" gives "/", and "b" gives nil. Scanning bytes
  // is enough, since a slash byte never occurs inside a multibyte character.
  const char *beg = SSDATA(filename);
  const char *p = beg + SBYTES(filename);
  while (p != beg && p[-1] != '/') p--;
  if (p == beg) return Qnil;
  return make_name(beg, p - beg, STRING_MULTIBYTE(filename));
}

// DST needs room for SRCLEN + 2 bytes, for the slash and the NUL, and for 3 bytes when SRC is
// empty. DST may be SRC itself. The length returned leaves out the NUL: "a" and "a/" both give
// "a/" and 2, and "" gives "./" and 2.
ptrdiff_t file_name_as_directory(char *dst, const char *src, ptrdiff_t srclen, bool multibyte) {
  (void)multibyte;  // the separator is ASCII in either form
  if (srclen == 0) {
    std::memcpy(dst, "./", 3);
    return 2;
  }
  std::memmove(dst, src, srclen);
  if (dst[srclen - 1] != '/') dst[srclen++] = '/';
  dst[srclen] = 0;
  return srclen;
}

// Joins DIR and FILE with exactly one slash added when DIR does not end in one; an empty DIR
// counts as lacking it, so "" and "x" give "/x". DST needs both lengths plus 2. The result points
// at the closing NUL, from where a caller can append more.
char *splice_dir_file(char *dst, const char *dir, const char *file) {
  size_t dirlen = std::strlen(dir);
  std::memmove(dst, dir, dirlen);
  char *p = dst + dirlen;
  if (dirlen == 0 || p[-1] != '/') *p++ = '/';
  size_t filelen = std::strlen(file);
  std::memmove(p, file, filelen + 1);
  return p + filelen;
}

namespace {
// The buffer for a home directory that had to be joined to the working directory. It is kept and
// reused between calls, so a pointer get_homedir returned earlier may be overwritten or moved by
// the next call.
char *ahome;
ptrdiff_t ahomesize;
}  // namespace

// Tries HOME, then the password entries of LOGNAME, of USER and of the real user id. The result
// may point into the environment, into getpwnam's static storage or into ahome, so a caller must
// use or copy it before anything replaces those.
const char *get_homedir() {
  // HOME as the Lisp environment has it, so that a changed one counts.
  const char *home = egetenv("HOME");
  if (!home) {
    const passwd *pw = nullptr;
    if (const char *logname = std::getenv("LOGNAME")) pw = getpwnam(logname);
    if (!pw)
      if (const char *user = std::getenv("USER")) pw = getpwnam(user);
    if (!pw) pw = getpwuid(getuid());
    // With no entry at all the home is "", which callers have to cope with: expand-file-name then
    // turns "~/x" into "/x".
    home = pw && pw->pw_dir ? pw->pw_dir : "";
  }
  // An absolute or empty home goes back unchanged. A relative one is taken from the directory in
  // rerid_wd: HOME "me" with "/home" there gives "/home/me". Without a known directory there is
  // nothing to join to, hence the error.
  if (home[0] == '/' || home[0] == 0) return home;
  if (!rerid_wd) error("$HOME is relative to unknown directory");
  // The joined name needs both lengths, a slash and a NUL, which the 3 covers. xpalloc updates
  // ahomesize, so later calls reuse the buffer while it is large enough.
  ptrdiff_t need = ptrdiff_t(std::strlen(rerid_wd) + std::strlen(home)) + 3;
  if (ahomesize < need) ahome = static_cast<char *>(xpalloc(ahome, &ahomesize, need - ahomesize, -1, 1));
  splice_dir_file(ahome, rerid_wd, home);
  return ahome;
}

const char *user_homedir(const char *name) {
  // NAME is the text after the "~", and the user name ends at the first slash. A plain "~" or "~/"
  // gives length 0 and null here; callers treat those as the user's own home before they come to
  // this function.
  size_t len = std::strcspn(name, "/");
  if (len == 0) return nullptr;
  char user[256];
  if (len >= sizeof user) return nullptr;  // no such user name is possible
  std::memcpy(user, name, len);
  user[len] = 0;
  const passwd *pw = getpwnam(user);
  // A home that is not absolute counts as no home, so a non-null result starts with a slash. It
  // lies in getpwnam's storage and lasts until the next password lookup.
  return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
}

bool file_name_absolute_p(const char *name) {
  // "~" and "~/x" are absolute without a lookup, but "~joe/x" only when joe has a usable home
  // directory. An unknown user makes it an ordinary relative name, and expand-file-name treats it
  // the same way.
  return name[0] == '/' || (name[0] == '~' && (name[1] == 0 || name[1] == '/' || user_homedir(name + 1)));
}

const char *search_embedded_absfilename(const char *nm, const char *end) {
  // Finds the first place after a slash where an absolute name begins: "a//b" gives "/b" and
  // "a/~/b" gives "~/b". The search starts one byte in, so the start of NM itself is never
  // reported, and passing a found position back finds the next one. The text must be
  // NUL-terminated, since the test of each candidate may read past END.
  for (const char *p = nm + 1; p < end; p++)
    if (p[-1] == '/' && file_name_absolute_p(p)) return p;
  return nullptr;
}

DEFUN("file-name-directory", Ffile_name_directory, Sfile_name_directory, 1, 1, 0,
      "Return the directory component in file name FILENAME.\n"
      "Return nil if FILENAME does not include a directory.\n"
      "Otherwise return a directory name.\n"
      "Given a Unix syntax file name, returns a string ending in slash.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object value = handled(filename, Qfile_name_directory, answer::string_or_nil);
  if (!BASE_EQ(value, Qunbound)) return value;
  return file_name_directory(filename);
}

DEFUN("file-name-nondirectory", Ffile_name_nondirectory, Sfile_name_nondirectory, 1, 1, 0,
      "Return file name FILENAME sans its directory.\n"
      "For example, in a Unix-syntax file name,\n"
      "this is everything after the last slash,\n"
      "or the entire name if it contains no slash.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object value = handled(filename, Qfile_name_nondirectory, answer::string);
  if (!BASE_EQ(value, Qunbound)) return value;
  // The complement of file-name-directory: "a/b" gives "b", "a/" gives "" and "a" gives "a". The
  // text form, unibyte or multibyte, is that of FILENAME.
  const char *beg = SSDATA(filename), *end = beg + SBYTES(filename), *p = end;
  while (p != beg && p[-1] != '/') p--;
  return make_name(p, end - p, STRING_MULTIBYTE(filename));
}

DEFUN("unhandled-file-name-directory", Funhandled_file_name_directory, Sunhandled_file_name_directory, 1, 1, 0,
      "Return a directly usable directory name somehow associated with FILENAME.\n"
      "A `directly usable' directory name is one that may be used without the\n"
      "intervention of any file name handler.\n"
      "If FILENAME is a directly usable file itself, return\n"
      "(file-name-as-directory FILENAME).\n"
      "If FILENAME refers to a file which is not accessible from a local process,\n"
      "then this should return nil.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object value = handled(filename, Qunhandled_file_name_directory, answer::string_or_nil);
  if (!BASE_EQ(value, Qunbound)) return value;
  // This looks for a handler again, now for `file-name-as-directory', so a handler that does not
  // take the first operation may still answer the second.
  return Ffile_name_as_directory(filename);
}

DEFUN("file-name-as-directory", Ffile_name_as_directory, Sfile_name_as_directory, 1, 1, 0,
      "Return a string representing FILE interpreted as a directory.\n"
      "This operation exists because a directory is also a file, but its name as\n"
      "a directory is different from its name as a file.\n"
      "The result can be used as the value of `default-directory'\n"
      "or passed as second argument to `expand-file-name'.\n"
      "For a Unix-syntax file name, just appends a slash unless a trailing slash\n"
      "is already present.")
(lisp_object file) {
  CHECK_STRING(file);
  lisp_object value = handled(file, Qfile_name_as_directory, answer::string);
  if (!BASE_EQ(value, Qunbound)) return value;
  USE_SAFE_ALLOCA;
  // An empty FILE sets the size: it becomes "./" and a NUL, 3 bytes. Longer names need 2 more than
  // their length.
  char *buf = static_cast<char *>(SAFE_ALLOCA(SBYTES(file) + 3));
  ptrdiff_t len = file_name_as_directory(buf, SSDATA(file), SBYTES(file), STRING_MULTIBYTE(file));
  value = make_name(buf, len, STRING_MULTIBYTE(file));
  SAFE_FREE();
  return value;
}

DEFUN("directory-name-p", Fdirectory_name_p, Sdirectory_name_p, 1, 1, 0,
      "Return non-nil if NAME ends with a directory separator character.")
(lisp_object name) {
  CHECK_STRING(name);
  ptrdiff_t n = SBYTES(name);
  return n > 0 && SREF(name, n - 1) == '/' ? Qt : Qnil;
}

DEFUN("directory-file-name", Fdirectory_file_name, Sdirectory_file_name, 1, 1, 0,
      "Return the file name of the directory named DIRECTORY.\n"
      "This is the name of the file that holds the data for the directory DIRECTORY.\n"
      "This operation exists because a directory is also a file, but its name as\n"
      "a directory is different from its name as a file.\n"
      "In Unix-syntax, this function just removes the final slash.")
(lisp_object directory) {
  CHECK_STRING(directory);
  lisp_object value = handled(directory, Qdirectory_file_name, answer::string);
  if (!BASE_EQ(value, Qunbound)) return value;
  const char *s = SSDATA(directory);
  ptrdiff_t n = SBYTES(directory);
  // Two-byte names are treated apart so that "//" stays whole. Otherwise all trailing slashes go
  // except a first byte: "a///" gives "a", "///" gives "/", and "/" is unchanged.
  if (n == 2) {
    if (s[0] != '/' && s[1] == '/') n = 1;  // "a/" only: "//" is a name of its own
  } else
    while (n > 1 && s[n - 1] == '/') n--;
  // With nothing removed, the argument itself is returned and not a copy, so a caller must not
  // modify the result in place.
  if (n == SBYTES(directory)) return directory;
  return make_name(s, n, STRING_MULTIBYTE(directory));
}

DEFUN("file-name-concat", Ffile_name_concat, Sfile_name_concat, 1, MANY, 0,
      "Append COMPONENTS to DIRECTORY and return the resulting string.\n"
      "Elements in COMPONENTS must be a string or nil.\n"
      "DIRECTORY or the non-final elements in COMPONENTS may or may not end\n"
      "with a slash -- if they don't end with a slash, a slash will be\n"
      "inserted before concatenating.\n"
      "\n"
      "usage: (file-name-concat DIRECTORY &rest COMPONENTS)")
(ptrdiff_t nargs, lisp_object *args) {
  USE_SAFE_ALLOCA;
  lisp_object *parts;
  SAFE_ALLOCA_LISP(parts, nargs);
  ptrdiff_t n = 0;
  // A count and not a flag, because the loop below compares it with the number of parts: when all
  // of them are non-ASCII multibyte strings there is nothing to convert.
  int multibyte_non_ascii = 0;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object c = args[i];
    if (NILP(c)) continue;
    CHECK_STRING(c);
    if (SBYTES(c) == 0) continue;
    // A multibyte string that holds only ASCII has the same bytes as a unibyte one, so it does not
    // make the result multibyte.
    if (STRING_MULTIBYTE(c) && !string_ascii_p(c)) multibyte_non_ascii++;
    parts[n++] = c;
  }
  bool multibyte = multibyte_non_ascii > 0;
  ptrdiff_t total = 0;
  for (ptrdiff_t i = 0; i < n; i++) {
    // A unibyte part with bytes above 127 cannot go into a multibyte result as it is; the
    // conversion makes those bytes raw-byte characters. It lengthens the part, so it has to come
    // before the part is added to TOTAL.
    if (multibyte && multibyte_non_ascii < n && !STRING_MULTIBYTE(parts[i]) && !string_ascii_p(parts[i]))
      parts[i] = string_to_multibyte(parts[i]);
    total += SBYTES(parts[i]) + 1;
  }
  char *buf = static_cast<char *>(SAFE_ALLOCA(total + 1));
  char *p = buf;
  for (ptrdiff_t i = 0; i < n; i++) {
    std::memcpy(p, SDATA(parts[i]), SBYTES(parts[i]));
    p += SBYTES(parts[i]);
    // A slash goes between two parts unless the first already ends in one, and the last part keeps
    // its own ending: "a", "b/", "c" give "a/b/c". Reading p[-1] is valid because empty parts were
    // dropped above. With no parts left the result is "".
    if (i < n - 1 && p[-1] != '/') *p++ = '/';
  }
  lisp_object value = make_name(buf, p - buf, multibyte);
  SAFE_FREE();
  return value;
}

DEFUN("file-name-absolute-p", Ffile_name_absolute_p, Sfile_name_absolute_p, 1, 1, 0,
      "Return t if FILENAME is an absolute file name.\n"
      "On Unix, absolute file names start with `/'.  In Rerid, an absolute\n"
      "file name can also start with an initial `~' or `~USER' component,\n"
      "where USER is a valid login name.")
(lisp_object filename) {
  CHECK_STRING(filename);
  return file_name_absolute_p(SSDATA(filename)) ? Qt : Qnil;
}

// ---------------------------------------------------------------------------
// Expansion.

namespace {

// Does the absolute name NM of NBYTES bytes need canonicalising: "/." or
// "/.." ending a component, or "//" anywhere but exactly at the start?
bool needs_canonicalising(const char *nm, ptrdiff_t nbytes) {
  // Looking up to three bytes ahead stays inside the buffer because NM ends in a NUL and each test
  // stops at it. "/a/.", "///a" and "/a//b" need work; "/a/.b" and "//a" do not.
  for (ptrdiff_t i = 0; i < nbytes; i++) {
    if (nm[i] != '/') continue;
    const char *p = nm + i;
    if (p[1] == '.' && (p[2] == '/' || p[2] == 0)) return true;
    if (p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == 0)) return true;
    if (p[1] == '/' && !(i == 0 && p[2] != '/')) return true;
  }
  return false;
}

// Remove "/.", "/COMPONENT/.." and doubled slashes from the NUL-terminated
// TARGET in place; returns the new length.
ptrdiff_t canonicalise(char *target) {
  // O writes and P reads in the same buffer, and O never gets ahead of P, since each step writes
  // at most as much as it reads. "/a/./b/../c" goes: "/a" copied, "/." skipped, "/b" copied, "/.."
  // taking O back to the end of "/a", then "/c", giving "/a/c".
  char *o = target;
  for (const char *p = target; *p;) {
    if (*p != '/')
      *o++ = *p++;
    else if (p[1] == '.' && (p[2] == '/' || p[2] == 0)) {
      if (o == target && p[2] == 0) *o++ = '/';  // "/." alone is the root
      p += 2;
    } else if (p[1] == '.' && p[2] == '.' && o != target && (p[3] == '/' || p[3] == 0)) {
      while (o != target && *--o != '/') continue;  // back over the previous component
      // In "/a/.." the walk back ends on the first slash, which is kept and gives "/". In
      // "/a/../b" it is dropped, because the "/b" that follows brings its own. A ".." at the very
      // start has no component to remove and does not come here, so "/../a" stays as it is.
      if (o == target && *o == '/' && p[3] == 0) ++o;  // the root stays when ".." ended the name
      p += 3;
    } else if (p[1] == '/' && (p != target || p[2] == '/'))
      p++;  // collapse "//", except exactly two at the start
    else
      *o++ = *p++;
  }
  *o = 0;
  return o - target;
}

lisp_object expanded_by_handler(lisp_object handler, lisp_object name, lisp_object dir) {
  return handler_string(call_handler(handler, Qexpand_file_name, name, dir));
}

}  // namespace

DEFUN("expand-file-name", Fexpand_file_name, Sexpand_file_name, 1, 2, 0,
      "Convert filename NAME to absolute, and canonicalize it.\n"
      "Second arg DEFAULT-DIRECTORY is directory to start with if NAME is relative\n"
      "(does not start with slash or tilde); both the directory name and\n"
      "a directory's file name are accepted.  If DEFAULT-DIRECTORY is nil or\n"
      "missing, the current buffer's value of `default-directory' is used.\n"
      "NAME should be a string that is a valid file name for the underlying\n"
      "filesystem.\n"
      "File name components that are `.' are removed, and so are file name\n"
      "components followed by `..', along with the `..' itself; note that\n"
      "these simplifications are done without checking the resulting file\n"
      "names in the file system.\n"
      "Multiple consecutive slashes are collapsed into a single slash, except\n"
      "at the beginning of the file name when they are significant (e.g., UNC\n"
      "file names on MS-Windows.)\n"
      "An initial `~/' expands to your home directory.\n"
      "An initial `~USER/' expands to USER's home directory.")
(lisp_object name, lisp_object default_directory) {
  CHECK_STRING(name);
  if (has_nul(name)) wrong_type_argument(Qfilenamep, name);

  // NAME's own handler is asked before the default directory is looked at. It therefore gets
  // DEFAULT-DIRECTORY just as the caller gave it, possibly nil.
  lisp_object handler = Ffind_file_name_handler(name, Qexpand_file_name);
  if (!NILP(handler)) return expanded_by_handler(handler, name, default_directory);

  lisp_object dir;
  if (STRINGP(default_directory))
    dir = default_directory;
  else if (NILP(default_directory) && current_buffer && STRINGP(BVAR(current_buffer, directory))) {
    dir = BVAR(current_buffer, directory);
    if (SBYTES(dir) > 0 && SREF(dir, 0) == '/') {
      if (has_nul(dir)) wrong_type_argument(Qfilenamep, dir);
    } else {
      // The buffer's directory is itself relative, or starts with "~", and has to be expanded
      // first. The base chosen here starts with a slash, so the recursive call does not come back
      // to this branch.
      lisp_object base = STRINGP(Vinvocation_directory) && SBYTES(Vinvocation_directory) > 0 &&
                                 SREF(Vinvocation_directory, 0) == '/'
                             ? Vinvocation_directory
                             : build_string("/");
      dir = Fexpand_file_name(dir, base);
    }
  } else
    dir = build_string("/");

  // A relative NAME in a handled directory belongs to that directory's handler. The question is
  // asked for an absolute NAME as well.
  handler = Ffind_file_name_handler(dir, Qexpand_file_name);
  if (!NILP(handler)) return expanded_by_handler(handler, name, dir);

  if (!(SBYTES(dir) > 0 && SREF(dir, 0) == '/') && !EQ(dir, name)) {
    // An explicit directory such as "lib" or "~" is made absolute against the buffer's own
    // directory. The expanded name may match a handler that the short form did not, so the lookup
    // is repeated.
    dir = Fexpand_file_name(dir, Qnil);
    handler = Ffind_file_name_handler(dir, Qexpand_file_name);
    if (!NILP(handler)) return expanded_by_handler(handler, name, dir);
  }

  bool multibyte = STRING_MULTIBYTE(name);
  if (multibyte != STRING_MULTIBYTE(dir)) {
    // ASCII text has the same bytes in either form, so the string with non-ASCII text decides the
    // form of the result. With a unibyte "x" and a multibyte non-ASCII directory the result is
    // multibyte; with an ASCII directory NAME's own form is kept.
    if (string_ascii_p(name))
      multibyte = STRING_MULTIBYTE(dir);
    else if (!string_ascii_p(dir)) {
      // Both hold non-ASCII text: work on the internal bytes of both.
      if (multibyte)
        name = make_unibyte_string(SSDATA(name), SBYTES(name));
      else
        dir = make_unibyte_string(SSDATA(dir), SBYTES(dir));
      multibyte = false;
    }
  }

  USE_SAFE_ALLOCA;
  ptrdiff_t nmlen = SBYTES(name);
  char *nm = static_cast<char *>(SAFE_ALLOCA(nmlen + 1));
  std::memcpy(nm, SSDATA(name), nmlen + 1);
  // The common case: an absolute name that is already canonical is returned without building a new
  // string. The handler lookup at the end is skipped too.
  if (nm[0] == '/' && !needs_canonicalising(nm, nmlen)) {
    SAFE_FREE();
    return name;
  }

  // NEWDIR is what goes in front of NM, and null means that NM is absolute by itself. NM moves
  // past "~" or "~USER": with joe's home at "/home/joe", "~joe/x" gives NEWDIR "/home/joe" and NM
  // "/x". An unknown user leaves both alone, so "~nosuch/x" in "/d/" becomes "/d/~nosuch/x".
  const char *newdir = nullptr;
  ptrdiff_t newdirlen = 0;
  if (nm[0] == '~') {
    if (nm[1] == '/' || nm[1] == 0) {
      newdir = get_homedir();
      nm++;
    } else if (const char *home = user_homedir(nm + 1)) {
      newdir = home;
      nm += 1 + std::strcspn(nm + 1, "/");
    }
    if (newdir) {
      newdirlen = ptrdiff_t(std::strlen(newdir));
      // The home directory comes as bytes from the system. A multibyte result needs them decoded,
      // while a unibyte one takes them unchanged.
      if (multibyte) {
        lisp_object decoded = decode_file_name_bytes(newdir, newdirlen);
        newdir = SSDATA(decoded);  // stays put: nothing below can collect
        newdirlen = SBYTES(decoded);
      }
    }
  }
  if (!newdir && nm[0] != '/') {
    newdir = SSDATA(dir);
    newdirlen = SBYTES(dir);
  }

  ptrdiff_t restlen = ptrdiff_t(std::strlen(nm));
  char *target = static_cast<char *>(SAFE_ALLOCA(newdirlen + restlen + 4));
  ptrdiff_t tlen = 0;
  if (newdir) {
    // Trailing slashes are stripped and one is put back only when NM needs it: "/d//" and "x" give
    // "/d/x", and "/d/" with an empty NAME gives "/d". A directory of exactly "//" stays, as two
    // leading slashes are significant, and one byte is always left so that "/" survives.
    ptrdiff_t length = newdirlen;
    while (length > 1 && newdir[length - 1] == '/' && !(length == 2 && newdir[0] == '/')) length--;
    if (nm[0] != 0 && nm[0] != '/')
      tlen = file_name_as_directory(target, newdir, length, multibyte);
    else {
      std::memcpy(target, newdir, length);
      tlen = length;
    }
  }
  std::memcpy(target + tlen, nm, restlen + 1);
  tlen = canonicalise(target);

  lisp_object result = make_name(target, tlen, multibyte);
  SAFE_FREE();

  // Joining and canonicalising can produce a name that a handler claims although it claimed
  // neither part. That handler gets the joined name, not the original NAME.
  handler = Ffind_file_name_handler(result, Qexpand_file_name);
  if (!NILP(handler)) return expanded_by_handler(handler, result, dir);
  return result;
}

lisp_object expand_cp_target(lisp_object file, lisp_object newname) {
  // Only the trailing slash of NEWNAME counts, not what exists on disk: for "/s/a.c", "/t/" gives
  // "/t/a.c" while "/t" stays "/t" even when it is a directory.
  if (!NILP(Fdirectory_name_p(newname))) return Fexpand_file_name(Ffile_name_nondirectory(file), newname);
  return Fexpand_file_name(newname, Qnil);
}

lisp_object expand_and_dir_to_file(lisp_object name) {
  lisp_object absname = Fexpand_file_name(name, Qnil);
  // "/d/" becomes "/d", so the directory is asked about under its file name. The root "/" is one
  // character long and stays as it is.
  if (SCHARS(absname) > 1 && SREF(absname, SBYTES(absname) - 1) == '/') return Fdirectory_file_name(absname);
  return absname;
}

DEFUN("substitute-in-file-name", Fsubstitute_in_file_name, Ssubstitute_in_file_name, 1, 1, 0,
      "Substitute environment variables referred to in FILENAME.\n"
      "`$FOO' where FOO is an environment variable name means to substitute\n"
      "the value of that variable.  The variable name should be terminated\n"
      "with a character not a letter, digit or underscore; otherwise, enclose\n"
      "the entire variable name in braces.\n"
      "\n"
      "If FOO is not defined in the environment, `$FOO' is left unchanged in\n"
      "the value of this function.\n"
      "\n"
      "If `/~' appears, all of FILENAME through that `/' is discarded.\n"
      "If `//' appears, everything up to and including the first of\n"
      "those `/' is discarded.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object handled_value = handled(filename, Qsubstitute_in_file_name, answer::string);
  if (!BASE_EQ(handled_value, Qunbound)) return handled_value;

  USE_SAFE_ALLOCA;
  ptrdiff_t n = SBYTES(filename);
  char *nm = static_cast<char *>(SAFE_ALLOCA(n + 1));
  std::memcpy(nm, SSDATA(filename), n + 1);
  // Everything before an embedded absolute name is dropped and the work starts again on the rest:
  // "/a//b$X" becomes "/b$X". The recursion lets the shorter name find its own handler, and it
  // ends because each round removes at least one byte.
  if (const char *p = search_embedded_absfilename(nm, nm + n)) {
    lisp_object tail = make_name(p, nm + n - p, STRING_MULTIBYTE(filename));
    SAFE_FREE();
    return Fsubstitute_in_file_name(tail);
  }
  SAFE_FREE();

  // While the Lisp function that does the substitution is not defined, the name comes back with
  // its "$" references untouched.
  if (NILP(Ffboundp(Qsubstitute_env_in_file_name))) return filename;
  lisp_object args[] = {Qsubstitute_env_in_file_name, filename};
  lisp_object value = Ffuncall(2, args);
  CHECK_STRING(value);
  // The same object back means that nothing was substituted, and the search above has already
  // found no embedded absolute name in it.
  if (EQ(value, filename)) return filename;
  // A substituted value can bring in a new absolute name: with X set to "/etc", "/a/$X" becomes
  // "/a//etc" and the result is "/etc". The loop goes on to the last such place, since a later
  // absolute name discards the earlier ones.
  const char *beg = SSDATA(value), *end = beg + SBYTES(value), *last = nullptr;
  for (const char *p = beg; (p = search_embedded_absfilename(p, end)); last = p) continue;
  return last ? make_name(last, end - last, STRING_MULTIBYTE(value)) : value;
}

DEFUN("file-name-case-insensitive-p", Ffile_name_case_insensitive_p, Sfile_name_case_insensitive_p, 1, 1, 0,
      "Return t if file FILENAME is on a case-insensitive filesystem.\n"
      "Return nil if FILENAME does not exist or is not on a case-insensitive\n"
      "filesystem, or if there was trouble determining whether the filesystem\n"
      "is case-insensitive.")
(lisp_object filename) {
  CHECK_STRING(filename);
  filename = Fexpand_file_name(filename, Qnil);
  lisp_object handler = Ffind_file_name_handler(filename, Qfile_name_case_insensitive_p);
  if (!NILP(handler)) return call_handler(handler, Qfile_name_case_insensitive_p, filename);
  return Qnil;
}

// ---------------------------------------------------------------------------
// Asking about files: access, type, modes and times.

// The process's file-creation mask as last set; a new process's own until then.
int realmask = [] {
  // The mask can be read only by setting it, so it is set to 0 and put back at once. This runs
  // during static initialisation; afterwards realmask is the value to consult, so that code need
  // not touch the process mask to learn it.
  mode_t mask = umask(0);
  umask(mask);
  return int(mask);
}();

lisp_object file_attribute_errno(lisp_object name, int err) {
  // A missing file, or a path through something that is no directory, is an ordinary answer and
  // gives nil. Other errors signal and do not return.
  if (err == 0 || err == ENOENT || err == ENOTDIR) return Qnil;
  report_file_errno("Getting attributes", name, err);
}

// AT_EACCESS checks with the effective user and group ids, which are the ones a later open is
// judged by. On failure errno is left for the caller, and several callers here depend on it.
bool file_access_p(const char *file, int amode) { return sys_faccessat(AT_FDCWD, file, amode, AT_EACCESS) == 0; }

bool file_accessible_directory_p(lisp_object file) {
  const char *data = SSDATA(file);
  ptrdiff_t len = SBYTES(file);
  // The empty name is tested as it is and fails; with the suffix added it would become "/./", the
  // root directory.
  if (len == 0) return file_access_p(data, F_OK);
  // "DIR/./" exists only when DIR is a directory that can be searched.
  bool slash = data[len - 1] == '/';
  USE_SAFE_ALLOCA;
  char *probe = static_cast<char *>(SAFE_ALLOCA(len + 4));
  std::memcpy(probe, data, len);
  std::strcpy(probe + len, slash ? "./" : "/./");
  bool ok = file_access_p(probe, F_OK);
  // Releasing the buffer may change errno, and file_directory_p decides its next step by the errno
  // of the probe, so it is put back afterwards.
  int err = errno;
  SAFE_FREE();
  errno = err;
  return ok;
}

bool file_directory_p(lisp_object file) {
  if (file_accessible_directory_p(file)) return true;
  // EACCES leaves open whether the name is a directory that cannot be searched, so its type is
  // looked up. With another errno the answer is no, and that errno stays for the caller.
  if (errno != EACCES) return false;
  struct stat st;
  if (rerid_fstatat(AT_FDCWD, SSDATA(file), &st, 0) != 0) return errno == EOVERFLOW;
  if (S_ISDIR(st.st_mode)) return true;
  // The lookup succeeded and left no useful errno; one is set so that a caller reporting the
  // failure can say why.
  errno = ENOTDIR;
  return false;
}

lisp_object rerid_readlinkat(int fd, const char *filename) {
  // Targets that fit are read into this stack buffer. careadlinkat allocates memory for longer
  // ones, so the result is freed only when it is not BUF.
  char buf[1024];
  char *target = careadlinkat(fd, filename, buf, sizeof buf, nullptr, readlinkat);
  if (!target) return Qnil;
  lisp_object value = decode_file_name_bytes(target, ptrdiff_t(std::strlen(target)));
  if (target != buf) std::free(target);
  return value;
}

lisp_object check_rerid_readlinkat(int fd, lisp_object file, const char *encoded_file) {
  // EINVAL means that the entry is no symbolic link, ENOENT and ENOTDIR that it does not exist;
  // these give nil, and other failures signal. ENCODED_FILE is what the system is asked about,
  // FILE only what the error names.
  lisp_object value = rerid_readlinkat(fd, encoded_file);
  if (NILP(value) && errno != EINVAL && errno != ENOENT && errno != ENOTDIR)
    report_file_error("Reading symbolic link", file);
  return value;
}

lisp_object blocks_to_bytes(uintmax_t blocksize, uintmax_t blocks, bool negate) {
  // Products that fit intmax_t take the short way, the rest go through big integers. BLOCKS is a
  // magnitude and the sign is applied at the end: 4096, 10 and NEGATE give -40960.
  intmax_t n;
  if (!__builtin_mul_overflow(blocksize, blocks, &n)) return make_int(negate ? -n : n);
  mpz_set_uintmax(mpz[0], blocksize);
  mpz_set_uintmax(mpz[1], blocks);
  mpz_mul(mpz[0], mpz[0], mpz[1]);
  if (negate) mpz_neg(mpz[0], mpz[0]);
  return make_integer_mpz();
}

namespace {

// OPERATION's handler for NAME, called with NAME and EXTRA..., or Qunbound.
template <typename... A>
lisp_object handled_by(lisp_object name, lisp_object operation, A... extra) {
  // Unlike `handled', this passes extra arguments on and returns the handler's answer unchecked,
  // whatever its type. Qunbound again means that the caller has to do the work itself.
  lisp_object handler = Ffind_file_name_handler(name, operation);
  if (NILP(handler)) return Qunbound;
  return call(handler, operation, name, extra...);
}

lisp_object check_file_access(lisp_object file, lisp_object operation, int amode) {
  file = Fexpand_file_name(file, Qnil);
  lisp_object value = handled_by(file, operation);
  if (!BASE_EQ(value, Qunbound)) {
    // The handler's Lisp code can leave any value in errno. Clearing it keeps a caller that looks
    // at errno after a nil answer from reporting an unrelated error.
    errno = 0;
    return value;
  }
  return file_access_p(SSDATA(encode_file_name(file)), amode) ? Qt : Qnil;
}

// NAME's status, following a final link unless NOFOLLOW: 0, or the errno.
int stat_file(lisp_object encoded, struct stat *st, bool nofollow = false) {
  // The errno is handed back as a value, so it survives whatever the caller does before reporting
  // it. A return of 0 means that *ST is filled in.
  return rerid_fstatat(AT_FDCWD, SSDATA(encoded), st, nofollow ? AT_SYMLINK_NOFOLLOW : 0) == 0 ? 0 : errno;
}

// The handler's answer, else FALLBACK: what a primitive without local support gives.
template <typename... A>
lisp_object handled_or(lisp_object fallback, lisp_object name, lisp_object operation, A... extra) {
  lisp_object value = handled_by(name, operation, extra...);
  return BASE_EQ(value, Qunbound) ? fallback : value;
}

// NAME expanded against the current buffer's default directory.
lisp_object expand_against_default_directory(lisp_object name) {
  CHECK_STRING(name);
  return Fexpand_file_name(name, BVAR(current_buffer, directory));
}

}  // namespace

DEFUN("file-exists-p", Ffile_exists_p, Sfile_exists_p, 1, 1, 0,
      "Return t if file FILENAME exists (whether or not you can read it).\n"
      "Return nil if FILENAME does not exist, or if there was trouble\n"
      "determining whether the file exists.")
(lisp_object filename) { return check_file_access(filename, Qfile_exists_p, F_OK); }

DEFUN("file-readable-p", Ffile_readable_p, Sfile_readable_p, 1, 1, 0,
      "Return t if file FILENAME exists and you can read it.")
(lisp_object filename) { return check_file_access(filename, Qfile_readable_p, R_OK); }

DEFUN("file-executable-p", Ffile_executable_p, Sfile_executable_p, 1, 1, 0,
      "Return t if FILENAME can be executed by you.\n"
      "For a directory, this means you can access files in that directory.")
(lisp_object filename) { return check_file_access(filename, Qfile_executable_p, X_OK); }

DEFUN("file-writable-p", Ffile_writable_p, Sfile_writable_p, 1, 1, 0,
      "Return t if file FILENAME can be written or created by you.")
(lisp_object filename) {
  lisp_object absname = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(absname, Qfile_writable_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  lisp_object encoded = encode_file_name(absname);
  if (file_access_p(SSDATA(encoded), W_OK)) return Qt;
  // A file that exists but is not writable, or that cannot be reached, gives nil here. Only a
  // missing one goes on to the question whether it could be created.
  if (errno != ENOENT) return Qnil;
  // A missing file can be made where its directory can be written and searched.
  lisp_object dir = file_name_directory(encoded);
  if (NILP(dir)) dir = build_string(".");
  return file_access_p(SSDATA(dir), W_OK | X_OK) ? Qt : Qnil;
}

DEFUN("access-file", Faccess_file, Saccess_file, 2, 2, 0,
      "Access file FILENAME, and get an error if that does not work.\n"
      "The second argument STRING is prepended to the error message.\n"
      "If there is no error, returns nil.")
(lisp_object filename, lisp_object string) {
  CHECK_STRING(filename);
  CHECK_STRING(string);
  lisp_object absname = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(absname, Qaccess_file, string);
  if (!BASE_EQ(value, Qunbound)) return value;
  // The error names FILENAME as the caller wrote it, not the expanded name, with STRING as the
  // action.
  if (!file_access_p(SSDATA(encode_file_name(absname)), R_OK)) report_file_error(SSDATA(string), filename);
  return Qnil;
}

DEFUN("file-symlink-p", Ffile_symlink_p, Sfile_symlink_p, 1, 1, 0,
      "Return non-nil if file FILENAME is the name of a symbolic link.\n"
      "The value is the link target, as a string.\n"
      "Return nil if FILENAME does not exist or is not a symbolic link,\n"
      "of there was trouble determining whether the file is a symbolic link.")
(lisp_object filename) {
  CHECK_STRING(filename);
  filename = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(filename, Qfile_symlink_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  return rerid_readlinkat(AT_FDCWD, SSDATA(encode_file_name(filename)));
}

DEFUN("file-directory-p", Ffile_directory_p, Sfile_directory_p, 1, 1, 0,
      "Return t if FILENAME names an existing directory.\n"
      "Return nil if FILENAME does not name a directory, or if there\n"
      "was trouble determining whether FILENAME is a directory.")
(lisp_object filename) {
  lisp_object absname = expand_and_dir_to_file(filename);
  lisp_object value = handled_by(absname, Qfile_directory_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  return file_directory_p(encode_file_name(absname)) ? Qt : Qnil;
}

DEFUN("file-accessible-directory-p", Ffile_accessible_directory_p, Sfile_accessible_directory_p, 1, 1, 0,
      "Return t if FILENAME names a directory you can open.\n"
      "This means that FILENAME must specify the name of a directory, and the\n"
      "directory must allow you to open files in it.")
(lisp_object filename) {
  CHECK_STRING(filename);
  // The name keeps its trailing slash here, so the handler sees it as expanded, whereas
  // file-directory-p removes the slash first.
  lisp_object absname = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(absname, Qfile_accessible_directory_p);
  if (!BASE_EQ(value, Qunbound)) {
    // Callers that go on to report errno need one that says why.
    if (!EQ(value, Qt)) errno = EACCES;
    return value;
  }
  return file_accessible_directory_p(encode_file_name(absname)) ? Qt : Qnil;
}

DEFUN("file-regular-p", Ffile_regular_p, Sfile_regular_p, 1, 1, 0,
      "Return t if FILENAME names a regular file.\n"
      "This is the sort of file that holds an ordinary stream of data bytes.\n"
      "Return nil if FILENAME does not exist or is not a regular file,\n"
      "or there was trouble determining whether FILENAME is a regular file.\n"
      "Symbolic links to regular files count as regular files.")
(lisp_object filename) {
  lisp_object absname = expand_and_dir_to_file(filename);
  lisp_object value = handled_by(absname, Qfile_regular_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  struct stat st;
  return stat_file(encode_file_name(absname), &st) == 0 && S_ISREG(st.st_mode) ? Qt : Qnil;
}

DEFUN("file-selinux-context", Ffile_selinux_context, Sfile_selinux_context, 1, 1, 0,
      "Return SELinux context of file named FILENAME.\n"
      "The return value is a list (USER ROLE TYPE RANGE), where the list\n"
      "elements are strings naming the user, role, type, and range of the\n"
      "file's SELinux security context.\n"
      "Return (nil nil nil nil) if the file is nonexistent,\n"
      "or if SELinux is disabled, or if Rerid lacks SELinux support.")
(lisp_object filename) {
  return handled_or(list4(Qnil, Qnil, Qnil, Qnil), expand_and_dir_to_file(filename), Qfile_selinux_context);
}

DEFUN("set-file-selinux-context", Fset_file_selinux_context, Sset_file_selinux_context, 2, 2, 0,
      "Set SELinux context of file named FILENAME to CONTEXT.\n"
      "CONTEXT should be a list (USER ROLE TYPE RANGE), where the list\n"
      "elements are strings naming the components of a SELinux context.\n"
      "Value is t if setting of SELinux context was successful, nil otherwise.")
(lisp_object filename, lisp_object context) {
  return handled_or(Qnil, expand_against_default_directory(filename), Qset_file_selinux_context, context);
}

DEFUN("file-acl", Ffile_acl, Sfile_acl, 1, 1, 0,
      "Return ACL entries of file named FILENAME.\n"
      "The entries are returned in a format suitable for use in `set-file-acl'\n"
      "but is otherwise undocumented and subject to change.\n"
      "Return nil if file does not exist.")
(lisp_object filename) {
  return handled_or(Qnil, expand_and_dir_to_file(filename), Qfile_acl);
}

DEFUN("set-file-acl", Fset_file_acl, Sset_file_acl, 2, 2, 0,
      "Set ACL of file named FILENAME to ACL-STRING.\n"
      "ACL-STRING should contain the textual representation of the ACL\n"
      "entries in a format suitable for the platform.\n"
      "Value is t if setting of ACL was successful, nil otherwise.")
(lisp_object filename, lisp_object acl_string) {
  return handled_or(Qnil, expand_against_default_directory(filename), Qset_file_acl, acl_string);
}

DEFUN("file-modes", Ffile_modes, Sfile_modes, 1, 2, 0,
      "Return mode bits of file named FILENAME, as an integer.\n"
      "Return nil if FILENAME does not exist.  If optional FLAG is `nofollow',\n"
      "do not follow FILENAME if it is a symbolic link.")
(lisp_object filename, lisp_object flag) {
  lisp_object absname = expand_and_dir_to_file(filename);
  lisp_object value = handled_by(absname, Qfile_modes, flag);
  if (!BASE_EQ(value, Qunbound)) return value;
  struct stat st;
  // Any non-nil FLAG stops the last link from being followed, not just `nofollow'. A missing file
  // gives nil and other failures signal.
  if (int err = stat_file(encode_file_name(absname), &st, !NILP(flag))) return file_attribute_errno(absname, err);
  // The mask drops the file-type bits: a regular file's 0100644 becomes 0644, which is 420.
  return make_fixnum(st.st_mode & 07777);
}

DEFUN("set-file-modes", Fset_file_modes, Sset_file_modes, 2, 3,
      "(let ((file (read-file-name \"File: \"))) (list file (read-file-modes nil file)))",
      "Set mode bits of file named FILENAME to MODE (an integer).\n"
      "Only the 12 low bits of MODE are used.  If optional FLAG is `nofollow',\n"
      "do not follow FILENAME if it is a symbolic link.\n"
      "\n"
      "Interactively, prompt for FILENAME, and read MODE with\n"
      "`read-file-modes', which accepts symbolic notation, like the `chmod'\n"
      "command from GNU Coreutils.")
(lisp_object filename, lisp_object mode, lisp_object flag) {
  CHECK_FIXNUM(mode);
  lisp_object absname = expand_against_default_directory(filename);
  lisp_object value = handled_by(absname, Qset_file_modes, mode, flag);
  if (!BASE_EQ(value, Qunbound)) return value;
  // The mask cuts MODE to its 12 low bits for the local call, while a handler has already received
  // the integer uncut. As in file-modes, any non-nil FLAG means not to follow a link.
  if (rerid_fchmodat(AT_FDCWD, SSDATA(encode_file_name(absname)), mode_t(XFIXNUM(mode) & 07777),
                     NILP(flag) ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    report_file_error("Doing chmod", absname);
  return Qnil;
}

DEFUN("set-default-file-modes", Fset_default_file_modes, Sset_default_file_modes, 1, 1, 0,
      "Set the file permission bits for newly created files.\n"
      "The argument MODE should be an integer; only the low 9 bits are used.\n"
      "On Posix hosts, this setting is inherited by subprocesses.\n"
      "\n"
      "This function works by setting the Rerid's file mode creation mask.\n"
      "Each bit that is set in the mask means that the corresponding bit\n"
      "in the permissions of newly created files will be disabled.")
(lisp_object mode) {
  CHECK_FIXNUM(mode);
  // The creation mask is the complement of the wanted mode: 0755 gives 0022. default-file-modes
  // turns it back the same way, from ~0022 & 0777 to 0755.
  int mask = (XFIXNUM(mode) & 0777) ^ 0777;
  // With input blocked, code run from an input signal cannot see realmask and the process's real
  // mask disagree.
  block_input();
  realmask = mask;
  umask(mode_t(mask));
  unblock_input();
  return Qnil;
}

DEFUN("default-file-modes", Fdefault_file_modes, Sdefault_file_modes, 0, 0, 0,
      "Return the default file protection for created files.\n"
      "The value is an integer.")
() { return make_fixnum(~realmask & 0777); }

DEFUN("set-file-times", Fset_file_times, Sset_file_times, 1, 3, 0,
      "Set times of file FILENAME to TIMESTAMP.\n"
      "If optional FLAG is `nofollow', do not follow FILENAME if it is a\n"
      "symbolic link.  Set both access and modification times.  Return t on\n"
      "success, else nil.  Use the current time if TIMESTAMP is nil.\n"
      "TIMESTAMP is in the format of `current-time'.")
(lisp_object filename, lisp_object timestamp, lisp_object flag) {
  lisp_object absname = expand_against_default_directory(filename);
  lisp_object value = handled_by(absname, Qset_file_times, timestamp, flag);
  if (!BASE_EQ(value, Qunbound)) return value;
  // UTIME_NOW in the nanoseconds field makes the kernel use the current time and ignore the
  // seconds. The one value serves for both the access and the modification time.
  struct timespec t = NILP(timestamp) ? timespec{0, UTIME_NOW} : lisp_time_argument(timestamp);
  struct timespec times[2] = {t, t};
  if (utimensat(AT_FDCWD, SSDATA(encode_file_name(absname)), times, NILP(flag) ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    report_file_error("Setting file times", absname);
  return Qt;
}

DEFUN("unix-sync", Funix_sync, Sunix_sync, 0, 0, "",
      "Tell Unix to finish all pending disk updates.")
() {
  sync();
  return Qnil;
}

DEFUN("file-newer-than-file-p", Ffile_newer_than_file_p, Sfile_newer_than_file_p, 2, 2, 0,
      "Return t if file FILE1 is newer than file FILE2.\n"
      "If FILE1 does not exist, the answer is nil;\n"
      "otherwise, if FILE2 does not exist, the answer is t.\n"
      "For existing files, this compares their last-modified times.")
(lisp_object file1, lisp_object file2) {
  CHECK_STRING(file1);
  CHECK_STRING(file2);
  lisp_object abs1 = expand_and_dir_to_file(file1);
  lisp_object abs2 = expand_and_dir_to_file(file2);
  lisp_object handler = Ffind_file_name_handler(abs1, Qfile_newer_than_file_p);
  // FILE1's handler has precedence; FILE2's is asked only when FILE1 has none. Either one gets
  // both expanded names.
  if (NILP(handler)) handler = Ffind_file_name_handler(abs2, Qfile_newer_than_file_p);
  if (!NILP(handler)) return call(handler, Qfile_newer_than_file_p, abs1, abs2);

  struct stat st1, st2;
  int err1 = stat_file(encode_file_name(abs1), &st1);
  // EOVERFLOW means that FILE1 exists but its status does not fit the structure. That is put off,
  // because a missing FILE2 makes the answer t without FILE1's times; it is reported below once
  // the times are needed.
  if (err1 != 0 && err1 != EOVERFLOW) return file_attribute_errno(abs1, err1);
  if (int err2 = stat_file(encode_file_name(abs2), &st2)) {
    // Called for its signal only: for a missing file it returns nil, which is ignored, and the
    // answer is t. Any other trouble with FILE2 signals instead.
    file_attribute_errno(abs2, err2);
    return Qt;
  }
  if (err1 == EOVERFLOW) report_file_errno("Getting attributes", abs1, err1);
  const timespec &m1 = st1.st_mtim, &m2 = st2.st_mtim;
  // The nanoseconds count only when the seconds are equal, and identical times give nil in both
  // directions.
  bool newer = m1.tv_sec != m2.tv_sec ? m1.tv_sec > m2.tv_sec : m1.tv_nsec > m2.tv_nsec;
  return newer ? Qt : Qnil;
}

DEFUN("file-system-info", Ffile_system_info, Sfile_system_info, 1, 1, 0,
      "Return storage information about the file system FILENAME is on.\n"
      "Value is a list of numbers (TOTAL FREE AVAIL), where TOTAL is the total\n"
      "storage of the file system, FREE is the free storage, and AVAIL is the\n"
      "storage available to a non-superuser.  All 3 numbers are in bytes.\n"
      "If the underlying system call fails, value is nil.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object absname = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(absname, Qfile_system_info);
  if (!BASE_EQ(value, Qunbound)) {
    // The promise is a list or nil, so another kind of value from the handler is an error.
    if (!NILP(value) && !CONSP(value)) error("Invalid handler in `file-name-handler-alist'");
    return value;
  }
  fs_usage u;
  // ENOSYS, a system that cannot tell, gives nil just as a missing file does; other errors signal.
  if (get_fs_usage(SSDATA(encode_file_name(absname)), nullptr, &u) != 0)
    return errno == ENOSYS ? Qnil : file_attribute_errno(absname, errno);
  // A negative count of available blocks arrives as its two's complement.
  bool negative = u.fsu_bavail_top_bit_set;
  // Minus 5 available blocks arrive as 2^64 - 5. Negating that unsigned value gives 5 again, and
  // with blocks of 4096 bytes the last element becomes -20480.
  return list3(blocks_to_bytes(u.fsu_blocksize, u.fsu_blocks, false),
               blocks_to_bytes(u.fsu_blocksize, u.fsu_bfree, false),
               blocks_to_bytes(u.fsu_blocksize, negative ? -u.fsu_bavail : u.fsu_bavail, negative));
}

// ---------------------------------------------------------------------------
// Making, copying, renaming, linking and removing directory entries.

int auto_saving_dir_umask;

// Returning means that the caller may go ahead: nothing is there, or the user agreed. Otherwise it
// signals. A caller that has just seen EEXIST passes KNOWN_TO_EXIST, which skips the lookup and
// with it the separate error for a directory.
void barf_or_query_if_file_exists(lisp_object absname, bool known_to_exist, const char *querystring,
                                  bool interactive, bool quick) {
  if (!known_to_exist) {
    struct stat st;
    // The link itself is examined, so a symbolic link whose target is missing still counts as an
    // existing file. If the status cannot be had, ABSNAME is taken not to exist.
    if (rerid_fstatat(AT_FDCWD, SSDATA(encode_file_name(absname)), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) xsignal2(Qfile_error, build_string("File is a directory"), absname);
  }
  if (interactive) {
    lisp_object args[] = {build_string("File %s already exists; %s anyway? "), absname, build_string(querystring)};
    lisp_object prompt = Fformat(3, args);
    // QUICK asks through `y-or-n-p' and otherwise a full yes or no is wanted. A refusal falls
    // through to the same signal that a non-interactive caller gets.
    lisp_object yes = quick ? call(Qy_or_n_p, prompt) : do_yes_or_no_p(prompt);
    if (!NILP(yes)) return;
  }
  xsignal2(Qfile_already_exists, build_string("File already exists"), absname);
}

namespace {

// OPERATION's handler for FILE, else for NEWNAME; nil when neither has one.
lisp_object handler_of_either(lisp_object file, lisp_object newname, lisp_object operation) {
  lisp_object handler = Ffind_file_name_handler(file, operation);
  return NILP(handler) ? Ffind_file_name_handler(newname, operation) : handler;
}

// May an existing NEWNAME be replaced: nil signals, a fixnum asks (the
// interactive forms give one), anything else replaces silently.
void check_replacement(lisp_object ok_if_already_exists, lisp_object newname, bool known_to_exist,
                       const char *querystring) {
  if (NILP(ok_if_already_exists) || FIXNUMP(ok_if_already_exists))
    barf_or_query_if_file_exists(newname, known_to_exist, querystring, FIXNUMP(ok_if_already_exists), false);
}

// Copy what is left of IFD to OFD in 16384-byte pieces; the bytes copied.
off_t copy_by_reading(int ifd, lisp_object file, int ofd, lisp_object newname) {
  char buf[16384];
  off_t total = 0;
  for (;;) {
    ptrdiff_t n = rerid_read_quit(ifd, buf, sizeof buf);
    if (n < 0) report_file_error("Read error", file);
    if (n == 0) return total;
    // A count short of N is an error too, so after this test the whole piece has been written.
    if (rerid_write_quit(ofd, buf, n) != n) report_file_error("Write error", newname);
    total += n;
  }
}

// Copy SIZE bytes of IFD to OFD in the kernel while it will; the rest (a
// size the file does not report, a file system that cannot) by reading.
off_t copy_contents(int ifd, lisp_object file, int ofd, lisp_object newname, off_t size) {
  // The largest 64-bit count rounded down to a multiple of 2^30.
  constexpr off_t max_chunk = 9223372035781033984;
  off_t copied = 0;
  while (copied < size) {
    off_t want = size - copied < max_chunk ? size - copied : max_chunk;
    // Null offsets make the kernel advance the file positions of both descriptors, so
    // copy_by_reading can carry on exactly where this stops. A negative result means that the
    // kernel cannot do it here, and 0 that the input ended early; both leave the loop.
    ssize_t n = copy_file_range(ifd, nullptr, ofd, nullptr, size_t(want), 0);
    if (n <= 0) break;
    copied += n;
    maybe_quit();
  }
  // A SIZE of 0 may mean an empty file or one whose size is not reported, and only reading tells
  // which. When exactly SIZE bytes were copied nothing more is read, so data appended to the
  // source in the meantime is left out.
  if (size == 0 || copied != size) copied += copy_by_reading(ifd, file, ofd, newname);
  return copied;
}

// Give the new copy OFD of a file with status ST its permissions and
// owners as asked.  NEW_MASK is the mode it was created with.
void copy_permissions(const struct stat &st, lisp_object encoded_file, int ifd, lisp_object encoded_newname,
                      int ofd, lisp_object file, lisp_object newname, bool created, mode_t new_mask,
                      bool preserve_uid_gid, bool preserve_permissions) {
  // PRESERVED carries all 12 mode bits and goes with the source's ACL. DEFAULTS is what an
  // ordinary new file would get: a source of mode 0666 under a mask of 022 gives 0644.
  mode_t preserved = st.st_mode & 07777;
  mode_t defaults = st.st_mode & 0777 & ~mode_t(realmask);
  // The owners are changed before the modes, as changing an owner can clear the set-id bits.
  // Failing to give the file away is common for ordinary users and is no error; the modes are cut
  // down to match instead.
  if (preserve_uid_gid && fchown(ofd, st.st_uid, st.st_gid) != 0) {
    // The group alone can often still be set. The owner is then not the source's, so the
    // set-user-id bit goes, or the copy would run as a different user than the source does.
    if (fchown(ofd, uid_t(-1), st.st_gid) == 0)
      preserved &= ~mode_t(04000);
    else {
      // The group is not the source's: its members get no more than others.
      preserved &= ~mode_t(06000);
      // Copies the bits for others over those for the group: 0640 becomes 0600, and 0754 becomes
      // 0744.
      preserved = (preserved & ~mode_t(070)) | ((preserved & 07) << 3);
      defaults = (defaults & ~mode_t(070)) | ((defaults & 07) << 3);
    }
  }
  // Without PRESERVE-PERMISSIONS an output that already existed keeps its mode. A new one is
  // changed only if creation gave it something else: a 0644 source copied with PRESERVE-UID-GID is
  // created as 0600 and raised to 0644 under a mask of 022.
  if (preserve_permissions) {
    // The result tells which side failed, -2 for the source and -1 for the copy. The reports
    // signal and do not return, so the cases need no break.
    switch (qcopy_acl(SSDATA(encoded_file), ifd, SSDATA(encoded_newname), ofd, preserved)) {
      case -2: report_file_error("Copying permissions from", file);
      case -1: report_file_error("Copying permissions to", newname);
    }
  } else if (created && (new_mask & ~mode_t(realmask)) != defaults && fchmod(ofd, defaults) != 0)
    report_file_error("Copying permissions to", newname);
}

}  // namespace

DEFUN("copy-file", Fcopy_file, Scopy_file, 2, 6, "fCopy file: \nGCopy %s to file: \np\nP",
      "Copy FILE to NEWNAME.  Both args must be strings.\n"
      "If NEWNAME is a directory name, copy FILE to a like-named file under\n"
      "NEWNAME.  For NEWNAME to be recognized as a directory name, it should\n"
      "end in a slash.\n"
      "\n"
      "This function always sets the file modes of the output file to match\n"
      "the input file.\n"
      "\n"
      "The optional third argument OK-IF-ALREADY-EXISTS specifies what to do\n"
      "if file NEWNAME already exists.  If OK-IF-ALREADY-EXISTS is nil,\n"
      "signal a `file-already-exists' error without overwriting.  If\n"
      "OK-IF-ALREADY-EXISTS is an integer, request confirmation from the user\n"
      "about overwriting; this is what happens in interactive use with M-x.\n"
      "Any other value for OK-IF-ALREADY-EXISTS means to overwrite the\n"
      "existing file.\n"
      "\n"
      "Fourth arg KEEP-TIME non-nil means give the output file the same\n"
      "last-modified time as the old one.  (This works on only some systems.)\n"
      "\n"
      "A prefix arg makes KEEP-TIME non-nil.\n"
      "\n"
      "If PRESERVE-UID-GID is non-nil, try to transfer the uid and gid of\n"
      "FILE to NEWNAME.\n"
      "\n"
      "If PRESERVE-PERMISSIONS is non-nil, copy permissions of FILE to NEWNAME;\n"
      "this includes the file modes, along with ACL entries if\n"
      "the system supports them.")
(lisp_object file, lisp_object newname, lisp_object ok_if_already_exists, lisp_object keep_time,
 lisp_object preserve_uid_gid, lisp_object preserve_permissions) {
  CHECK_STRING(file);
  CHECK_STRING(newname);
  file = Fexpand_file_name(file, Qnil);
  newname = expand_cp_target(file, newname);
  lisp_object handler = handler_of_either(file, newname, Qcopy_file);
  if (!NILP(handler))
    return call(handler, Qcopy_file, file, newname, ok_if_already_exists, keep_time, preserve_uid_gid,
                preserve_permissions);
  lisp_object encoded_file = encode_file_name(file);
  lisp_object encoded_newname = encode_file_name(newname);
  // Both descriptors are recorded above this depth, so an error or a quit at any later step closes
  // what is open.
  ptrdiff_t count = specpdl_depth();

  // Non-blocking, so that a FIFO or device named as the source cannot hang the open.
  int ifd = rerid_open(SSDATA(encoded_file), O_RDONLY | O_NONBLOCK, 0);
  if (ifd < 0) report_file_error("Opening input file", file);
  record_unwind_protect_int(close_file_unwind, ifd);
  struct stat st;
  // The status is taken from the open descriptor and not from the name, so the type, size and
  // modes belong to the very file that is being copied.
  if (sys_fstat(ifd, &st) != 0) report_file_error("Input file status", file);
  if (!S_ISREG(st.st_mode)) report_file_errno("Non-regular file", file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

  // Only the owner may use the copy until its owners are set.
  mode_t new_mask = st.st_mode & (NILP(preserve_uid_gid) ? 0777 : 0700);
  // O_EXCL makes the existence test and the creation a single step. EEXIST is what leads to the
  // question whether to overwrite, and CREATED remembers which way it went.
  int ofd = rerid_open(SSDATA(encoded_newname), O_WRONLY | O_CREAT | O_EXCL, int(new_mask));
  bool created = ofd >= 0;
  off_t old_size = 0;
  if (!created) {
    if (errno != EEXIST) report_file_error("Opening output file", newname);
    check_replacement(ok_if_already_exists, newname, true, "copy to it");
    // Not truncated yet: the output may be the input under another name.
    ofd = rerid_open(SSDATA(encoded_newname), O_WRONLY, 0);
    if (ofd < 0) report_file_error("Opening output file", newname);
  }
  // Remembers the place of the output's unwind entry, so that just this entry can be disabled once
  // the copy is complete.
  ptrdiff_t ofd_entry = specpdl_depth();
  record_unwind_protect_int(close_file_unwind, ofd);
  if (!created) {
    struct stat out;
    if (sys_fstat(ofd, &out) != 0) report_file_error("Output file status", newname);
    // Equal device and inode numbers mean one file under two names, through a link or another
    // spelling, and writing to it would overwrite the source while it is read. No system call
    // failed, hence the errno of 0.
    if (out.st_dev == st.st_dev && out.st_ino == st.st_ino)
      report_file_errno("Input and output files are the same", list2(file, newname), 0);
    // Only a regular file has old contents to cut off. For a device or a FIFO this stays 0, and
    // the truncation below is never tried.
    if (S_ISREG(out.st_mode)) old_size = out.st_size;
  }

  maybe_quit();
  off_t written = copy_contents(ifd, file, ofd, newname, st.st_size > 0 ? st.st_size : 0);
  // Truncating comes after copying and only when the old file was longer: 60 bytes written over a
  // file of 100 leave 40 old ones, which are cut here.
  if (written < old_size && ftruncate(ofd, written) != 0) report_file_error("Truncating output file", newname);

  copy_permissions(st, encoded_file, ifd, encoded_newname, ofd, file, newname, created, new_mask,
                   !NILP(preserve_uid_gid), !NILP(preserve_permissions));
  // The times are set after the writes and the permission changes, since writing would move the
  // modification time again.
  if (!NILP(keep_time)) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(ofd, times) != 0) xsignal2(Qfile_date_error, build_string("Cannot set file date"), newname);
  }
  // The entry is disabled before the close, so the descriptor is not closed a second time by the
  // unwinding, when its number might belong to another file. The close is checked because some
  // file systems report a failed write only then.
  clear_unwind_protect(ofd_entry);
  if (rerid_close(ofd) < 0) report_file_error("Write error", newname);
  return unbind_to(count, Qnil);
}

DEFUN("make-directory-internal", Fmake_directory_internal, Smake_directory_internal, 1, 1, 0,
      "Create a new directory named DIRECTORY.")
(lisp_object directory) {
  CHECK_STRING(directory);
  directory = Fexpand_file_name(directory, Qnil);
  // auto_saving_dir_umask takes bits away on top of the process's own mask: while it is 077, the
  // directory is created with at most 0700.
  if (rerid_mkdir(SSDATA(encode_file_name(directory)), mode_t(0777 & ~auto_saving_dir_umask)) != 0)
    report_file_error("Creating directory", directory);
  return Qnil;
}

DEFUN("delete-directory-internal", Fdelete_directory_internal, Sdelete_directory_internal, 1, 1, 0,
      "Delete the directory named DIRECTORY.  Does not follow symlinks.")
(lisp_object directory) {
  CHECK_STRING(directory);
  // The trailing slash is removed so that rmdir acts on the entry itself; "link/" would be
  // resolved to the directory the link points to.
  directory = Fdirectory_file_name(Fexpand_file_name(directory, Qnil));
  if (rerid_rmdir(SSDATA(encode_file_name(directory))) != 0) report_file_error("Removing directory", directory);
  return Qnil;
}

DEFUN("delete-file-internal", Fdelete_file_internal, Sdelete_file_internal, 1, 1, 0,
      "Delete file named FILENAME; internal use only.\n"
      "If it is a symlink, remove the symlink.\n"
      "If file has multiple names, it continues to exist with the other names.")
(lisp_object filename) {
  CHECK_STRING(filename);
  filename = Fexpand_file_name(filename, Qnil);
  // A file that is already gone is accepted, since the state asked for has been reached.
  if (rerid_unlink(SSDATA(encode_file_name(filename))) != 0 && errno != ENOENT)
    report_file_error("Removing old name", filename);
  return Qnil;
}

DEFUN("rename-file", Frename_file, Srename_file, 2, 3, "fRename file: \nGRename %s to file: \np",
      "Rename FILE as NEWNAME.  Both args must be strings.\n"
      "If file has names other than FILE, it continues to have those names.\n"
      "If NEWNAME is a directory name, rename FILE to a like-named file under\n"
      "NEWNAME.  For NEWNAME to be recognized as a directory name, it should\n"
      "end in a slash.\n"
      "\n"
      "Signal a `file-already-exists' error if a file NEWNAME already exists\n"
      "unless optional third argument OK-IF-ALREADY-EXISTS is non-nil.\n"
      "An integer third arg means request confirmation if NEWNAME already exists.\n"
      "This is what happens in interactive use with M-x.")
(lisp_object file, lisp_object newname, lisp_object ok_if_already_exists) {
  CHECK_STRING(file);
  CHECK_STRING(newname);
  file = Fexpand_file_name(file, Qnil);
  // A directory FILE named with a trailing slash still gives its own name.
  newname = expand_cp_target(Fdirectory_file_name(file), newname);
  lisp_object handler = handler_of_either(file, newname, Qrename_file);
  if (!NILP(handler)) return call(handler, Qrename_file, file, newname, ok_if_already_exists);
  lisp_object encoded_file = encode_file_name(file);
  lisp_object encoded_newname = encode_file_name(newname);

  // nil and a fixnum both mean that an existing NEWNAME must not vanish unasked, so for these the
  // rename that refuses to replace is tried first.
  bool replace = !NILP(ok_if_already_exists) && !FIXNUMP(ok_if_already_exists);
  int rename_errno;
  if (!replace) {
    if (rerid_renameat_noreplace(AT_FDCWD, SSDATA(encoded_file), AT_FDCWD, SSDATA(encoded_newname)) == 0)
      return Qnil;
    rename_errno = errno;
    // EEXIST says that NEWNAME is there. The other three mean that the system or file system
    // cannot rename without replacing, so check_replacement has to look for NEWNAME itself. If it
    // returns, a plain rename is allowed.
    if (rename_errno == EEXIST || rename_errno == EINVAL || rename_errno == ENOSYS || rename_errno == ENOTSUP) {
      check_replacement(ok_if_already_exists, newname, rename_errno == EEXIST, "rename to it");
      replace = true;
    }
  }
  if (replace) {
    if (rerid_rename(SSDATA(encoded_file), SSDATA(encoded_newname)) == 0) return Qnil;
    rename_errno = errno;
    // The question has been settled by now, so the copying below must not ask it again.
    ok_if_already_exists = Qt;
  }
  // EXDEV is the only error that copying can get round; any other is final.
  if (rename_errno != EXDEV) report_file_errno("Renaming", list2(file, newname), rename_errno);

  // Across file systems: copy, then delete the source.  The copy must not
  // replace what the user was not asked about.
  if (!EQ(ok_if_already_exists, Qt)) {
    // Reached when the first rename failed with EXDEV before anything was asked. That error says
    // nothing about NEWNAME, so its existence is passed as not known.
    check_replacement(ok_if_already_exists, newname, false, "rename to it");
    ok_if_already_exists = Qt;
  }
  // A trailing slash settles the type without a lookup, and ST is then not filled in. This is why
  // DIRECTORY has to be tested before the modes below.
  bool directory = !NILP(Fdirectory_name_p(file));
  struct stat st;
  if (!directory) {
    // The status is that of the entry itself, so a symbolic link is moved as a link and not as the
    // file it points to.
    if (rerid_fstatat(AT_FDCWD, SSDATA(encoded_file), &st, AT_SYMLINK_NOFOLLOW) != 0)
      report_file_error("Renaming", list2(file, newname));
    directory = S_ISDIR(st.st_mode);
  }
  if (directory)
    call(Qcopy_directory, file, newname, Qt, Qnil);
  else if (S_ISREG(st.st_mode))
    Fcopy_file(file, newname, ok_if_already_exists, Qt, Qt, Qt);
  else if (S_ISLNK(st.st_mode)) {
    // The link is made anew with the same target text. A relative target is therefore read from
    // the new place afterwards, just as after a plain rename.
    lisp_object target = rerid_readlinkat(AT_FDCWD, SSDATA(encoded_file));
    if (NILP(target)) report_file_error("Renaming", list2(file, newname));
    Fmake_symbolic_link(target, newname, ok_if_already_exists);
  } else
    report_file_errno("Renaming", list2(file, newname), EXDEV);

  ptrdiff_t count = specpdl_depth();
  // The contents live on under NEWNAME, so the source is deleted outright and no second copy goes
  // to the trash. The deletion comes last: a copy that fails signals before this point and leaves
  // the source in place.
  specbind(Qdelete_by_moving_to_trash, Qnil);
  if (directory)
    call(Qdelete_directory, file, Qt);
  else
    call(Qdelete_file, file, Qnil);
  return unbind_to(count, Qnil);
}

DEFUN("add-name-to-file", Fadd_name_to_file, Sadd_name_to_file, 2, 3,
      "fAdd name to file: \nGName to add to %s: \np",
      "Give FILE additional name NEWNAME.  Both args must be strings.\n"
      "If NEWNAME is a directory name, give FILE a like-named new name under\n"
      "NEWNAME.\n"
      "\n"
      "Signal a `file-already-exists' error if a file NEWNAME already exists\n"
      "unless optional third argument OK-IF-ALREADY-EXISTS is non-nil.\n"
      "An integer third arg means request confirmation if NEWNAME already exists.\n"
      "This is what happens in interactive use with M-x.")
(lisp_object file, lisp_object newname, lisp_object ok_if_already_exists) {
  CHECK_STRING(file);
  CHECK_STRING(newname);
  file = Fexpand_file_name(file, Qnil);
  newname = expand_cp_target(file, newname);
  lisp_object handler = handler_of_either(file, newname, Qadd_name_to_file);
  if (!NILP(handler)) return call(handler, Qadd_name_to_file, file, newname, ok_if_already_exists);
  lisp_object encoded_file = encode_file_name(file);
  lisp_object encoded_newname = encode_file_name(newname);
  // link never replaces an existing name, so trying it first tells in one step whether NEWNAME is
  // free.
  if (link(SSDATA(encoded_file), SSDATA(encoded_newname)) == 0) return Qnil;
  if (errno == EEXIST) {
    check_replacement(ok_if_already_exists, newname, true, "make it a new name");
    // NEWNAME may already be a name of FILE: unlinking it could remove FILE's last name.
    struct stat old_st, new_st;
    if (rerid_fstatat(AT_FDCWD, SSDATA(encoded_file), &old_st, AT_SYMLINK_NOFOLLOW) == 0 &&
        rerid_fstatat(AT_FDCWD, SSDATA(encoded_newname), &new_st, AT_SYMLINK_NOFOLLOW) == 0 &&
        old_st.st_dev == new_st.st_dev && old_st.st_ino == new_st.st_ino)
      return Qnil;
    // NEWNAME has to be removed before the second try, so for a moment it does not exist. The
    // result of the unlink is not looked at, because the link that follows fails if the name is
    // still there, and that error is reported.
    rerid_unlink(SSDATA(encoded_newname));
    if (link(SSDATA(encoded_file), SSDATA(encoded_newname)) == 0) return Qnil;
  }
  report_file_error("Adding new name", list2(file, newname));
}

DEFUN("make-symbolic-link", Fmake_symbolic_link, Smake_symbolic_link, 2, 3,
      "FMake symbolic link to file: \nGMake symbolic link to file %s: \np",
      "Make a symbolic link to TARGET, named LINKNAME.\n"
      "If LINKNAME is a directory name, make a like-named symbolic link under\n"
      "LINKNAME.\n"
      "\n"
      "Signal a `file-already-exists' error if a file LINKNAME already exists\n"
      "unless optional third argument OK-IF-ALREADY-EXISTS is non-nil.\n"
      "An integer third arg means request confirmation if LINKNAME already\n"
      "exists, and expand leading \"~\" or strip leading \"/:\" in TARGET.\n"
      "This happens for interactive use with M-x.")
(lisp_object target, lisp_object linkname, lisp_object ok_if_already_exists) {
  CHECK_STRING(target);
  if (FIXNUMP(ok_if_already_exists)) {
    // Typed names: "~" means home and "/:" quotes the rest.
    if (SBYTES(target) > 0 && SREF(target, 0) == '~')
      target = Fexpand_file_name(target, Qnil);
    else if (SBYTES(target) > 1 && SREF(target, 0) == '/' && SREF(target, 1) == ':')
      target = Fsubstring_no_properties(target, make_fixnum(2), Qnil);
  }
  CHECK_STRING(linkname);
  // TARGET supplies the last component when LINKNAME is a directory name: "/s/a" and "/l/" give
  // "/l/a". Only LINKNAME is expanded here; TARGET goes into the link as written, so a relative
  // target stays relative.
  linkname = expand_cp_target(target, linkname);
  // Only LINKNAME decides the handler, since it is the entry to be created and TARGET need not
  // exist.
  lisp_object handler = Ffind_file_name_handler(linkname, Qmake_symbolic_link);
  if (!NILP(handler)) return call(handler, Qmake_symbolic_link, target, linkname, ok_if_already_exists);
  lisp_object encoded_target = encode_file_name(target);
  lisp_object encoded_linkname = encode_file_name(linkname);
  if (rerid_symlink(SSDATA(encoded_target), SSDATA(encoded_linkname)) == 0) return Qnil;
  if (errno == ENOSYS) xsignal1(Qfile_error, build_string("Symbolic links are not supported"));
  if (errno == EEXIST) {
    check_replacement(ok_if_already_exists, linkname, true, "make it a link");
    rerid_unlink(SSDATA(encoded_linkname));
    if (rerid_symlink(SSDATA(encoded_target), SSDATA(encoded_linkname)) == 0) return Qnil;
  }
  report_file_error("Making symbolic link", list2(target, linkname));
}

// ---------------------------------------------------------------------------
// The visited file's recorded modification time.

lisp_object buffer_visited_file_modtime(const buffer *b) {
  // A real nanosecond count is never negative, so negative values of the field are free to serve
  // as marks: -2 gives 0 and -1 gives -1. Both must be sorted out before the field is put into a
  // timespec.
  if (b->modtime_nsec == -2) return make_fixnum(0);   // nothing recorded
  if (b->modtime_nsec == -1) return make_fixnum(-1);  // the file did not exist
  return make_lisp_time(timespec{b->modtime_sec, b->modtime_nsec});
}

void syms_of_fileio() {
  DEFSYM(Qoperations, "operations");
  DEFSYM(Qstring_match, "string-match");
  DEFSYM(Qcase_fold_search, "case-fold-search");
  DEFSYM(Qfilenamep, "filenamep");
  DEFSYM(Qsubstitute_env_in_file_name, "substitute-env-in-file-name");
  DEFSYM(Qexpand_file_name, "expand-file-name");
  DEFSYM(Qsubstitute_in_file_name, "substitute-in-file-name");
  DEFSYM(Qdirectory_file_name, "directory-file-name");
  DEFSYM(Qfile_name_directory, "file-name-directory");
  DEFSYM(Qfile_name_nondirectory, "file-name-nondirectory");
  DEFSYM(Qunhandled_file_name_directory, "unhandled-file-name-directory");
  DEFSYM(Qfile_name_as_directory, "file-name-as-directory");
  DEFSYM(Qfile_name_case_insensitive_p, "file-name-case-insensitive-p");

  DEFSYM(Qfile_error, "file-error");
  DEFSYM(Qfile_already_exists, "file-already-exists");
  DEFSYM(Qfile_date_error, "file-date-error");
  DEFSYM(Qfile_missing, "file-missing");
  DEFSYM(Qpermission_denied, "permission-denied");
  DEFSYM(Qfile_notify_error, "file-notify-error");
  DEFSYM(Qremote_file_error, "remote-file-error");
  // `file-error' is defined before the conditions that name it as their parent. Being its
  // children, they are caught by Lisp code that waits for `file-error' alone.
  define_error(Qfile_error, "File error", Qerror);
  define_error(Qfile_already_exists, "File already exists", Qfile_error);
  define_error(Qfile_date_error, "Cannot set file date", Qfile_error);
  define_error(Qfile_missing, "File is missing", Qfile_error);
  define_error(Qpermission_denied, "Cannot access file or directory", Qfile_error);
  define_error(Qfile_notify_error, "File notification error", Qfile_error);
  define_error(Qremote_file_error, "Remote file error", Qfile_error);

  DEFVAR_LISP("file-name-handler-alist", Vfile_name_handler_alist,
              "Alist of elements (REGEXP . HANDLER) for file names handled specially.\n"
              "If a file name matches REGEXP, all I/O on that file is done by calling\n"
              "HANDLER.  If a file name matches more than one handler, the handler\n"
              "whose match starts last in the file name gets precedence.");
  Vfile_name_handler_alist = Qnil;
  // This and the next variable work as a pair: find-file-name-handler looks at the list only when
  // its OPERATION is the one named by `inhibit-file-name-operation'.
  DEFVAR_LISP("inhibit-file-name-handlers", Vinhibit_file_name_handlers,
              "A list of file name handlers that temporarily should not be used.\n"
              "This applies only to the operation `inhibit-file-name-operation'.");
  Vinhibit_file_name_handlers = Qnil;
  DEFVAR_LISP("inhibit-file-name-operation", Vinhibit_file_name_operation,
              "The operation for which `inhibit-file-name-handlers' is applicable.");
  Vinhibit_file_name_operation = Qnil;

  // These symbols are the OPERATION values that handlers receive. A handler's `operations'
  // property is searched for them by eq, so each spelling is part of the agreement with Lisp code.
  DEFSYM(Qfile_exists_p, "file-exists-p");
  DEFSYM(Qfile_readable_p, "file-readable-p");
  DEFSYM(Qfile_executable_p, "file-executable-p");
  DEFSYM(Qfile_writable_p, "file-writable-p");
  DEFSYM(Qaccess_file, "access-file");
  DEFSYM(Qfile_symlink_p, "file-symlink-p");
  DEFSYM(Qfile_directory_p, "file-directory-p");
  DEFSYM(Qfile_accessible_directory_p, "file-accessible-directory-p");
  DEFSYM(Qfile_regular_p, "file-regular-p");
  DEFSYM(Qfile_acl, "file-acl");
  DEFSYM(Qset_file_acl, "set-file-acl");
  DEFSYM(Qfile_selinux_context, "file-selinux-context");
  DEFSYM(Qset_file_selinux_context, "set-file-selinux-context");
  DEFSYM(Qfile_modes, "file-modes");
  DEFSYM(Qset_file_modes, "set-file-modes");
  DEFSYM(Qset_file_times, "set-file-times");
  DEFSYM(Qfile_newer_than_file_p, "file-newer-than-file-p");
  DEFSYM(Qfile_system_info, "file-system-info");

  DEFSYM(Qcopy_file, "copy-file");
  DEFSYM(Qrename_file, "rename-file");
  DEFSYM(Qadd_name_to_file, "add-name-to-file");
  DEFSYM(Qmake_symbolic_link, "make-symbolic-link");
  // copy-directory, delete-directory and delete-file are called through their symbols by
  // rename-file when it moves something across file systems, so their Lisp definitions must be in
  // place by then.
  DEFSYM(Qcopy_directory, "copy-directory");
  DEFSYM(Qdelete_directory, "delete-directory");
  DEFSYM(Qdelete_file, "delete-file");
  DEFSYM(Qdelete_by_moving_to_trash, "delete-by-moving-to-trash");
  DEFSYM(Qy_or_n_p, "y-or-n-p");
}
