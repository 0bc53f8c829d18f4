// File names: their syntax (directory parts, directory names, absolute names,
// home directories), expand-file-name's canonical form, the choice of a
// file-name handler, and the file-error signals every file primitive raises;
// the primitives that make, copy, rename, link and remove entries; reading
// files into buffers and writing regions out, the visited file's recorded
// time, auto-saving and temporary files.

#include "fileio.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
#include "composite.h"
#include "data.h"
#include "dispnew.h"
#include "editfns.h"
#include "frame.h"
#include "fsusage.h"
#include "search.h"
#include "tempname.h"
#include "timespec.h"
#include "insdel.h"
#include "minibuf.h"
#include "region-cache.h"
#include "window.h"
#include "xdisp.h"
#include "sysdep.h"
#include "terminal.h"
#include "rerid.h"
#include "timefns.h"

// ---------------------------------------------------------------------------
// File errors.

lisp_object get_file_errno_data(const char *action, lisp_object name, int errorno) {
  // The system's text is in the locale's encoding.
  lisp_object errstring = build_unibyte_string(rerid_strerror(errorno));
  // With no locale coding system set, the message stays a unibyte string of the bytes
  // rerid_strerror gave.
  if (!NILP(Vlocale_coding_system))
    errstring = code_convert_string_norecord(errstring, Vlocale_coding_system, false);
  // A cons or nil is taken as the finished data list and any other value is wrapped in one. That
  // is how callers name two files at once, as rename-file does with list2(file, newname).
  lisp_object data = CONSP(name) || NILP(name) ? name : list1(name);
  // EEXIST leaves ACTION out: the result is (file-already-exists ERRSTRING NAME...). The other
  // errors keep it, so ENOENT for "/a" gives (file-missing ACTION ERRSTRING "/a"). Code that takes
  // the data apart must allow for both shapes.
  if (errorno == EEXIST) return Fcons(Qfile_already_exists, Fcons(errstring, data));
  lisp_object symbol = errorno == ENOENT ? Qfile_missing : errorno == EACCES ? Qpermission_denied : Qfile_error;
  return Fcons(symbol, Fcons(build_string(action), Fcons(errstring, data)));
}

// Control does not come back from here: file_attribute_errno ends with this call and has no return
// after it, and other callers go on as if the failed case were gone.
void report_file_errno(const char *action, lisp_object name, int errorno) {
  lisp_object data = get_file_errno_data(action, name, errorno);
  xsignal(XCAR(data), XCDR(data));
}

// Reads errno at the moment of the call, so nothing that may change errno can stand between the
// failing system call and this one. Where cleanup has to come first, callers save errno and use
// report_file_errno with it, as write_region does.
void report_file_error(const char *action, lisp_object name) { report_file_errno(action, name, errno); }

// Holds the descriptor by value. Whoever closes the descriptor early must also clear this unwind
// entry, or the number is closed a second time, when it may already belong to another open file.
void close_file_unwind(int fd) { rerid_close(fd); }

// Reads the descriptor through the pointer when the unwinding happens, not when the entry is
// recorded, so the variable has to outlive the entry. insert-file-contents keeps it in its own
// stack frame for that reason.
void close_file_unwind_rerid_fd(int *fd) { rerid_close(*fd); }

void fclose_unwind(FILE *stream) { std::fclose(stream); }

// Puts point back where the marker now is, which follows the text through insertions and
// deletions. The marker is then detached from the buffer so that later edits need not keep it up
// to date.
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

// Slot 0 of the array is the function itself, so the count given to Ffuncall is one more than the
// number of arguments.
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
  // The value goes straight to callers that use it as string data, so a wrong type is stopped here
  // with an error instead of being passed on.
  if (!STRINGP(value)) error("Invalid handler in `file-name-handler-alist'");
  return value;
}

// Says what `handled' does with a handler's non-string value: string_or_nil turns it into nil,
// string signals an error.
enum class answer { string_or_nil, string };
// The answer of NAME's handler for OPERATION, called with NAME alone, or
// Qunbound when no handler claims NAME.  A primitive that may answer nil
// turns a non-string into nil; one that promises a string signals.
lisp_object handled(lisp_object name, lisp_object operation, answer kind) {
  // Qunbound is kept apart from nil because nil can be a handler's real answer. Callers therefore
  // compare with Qunbound before they do the work themselves, and return anything else as it is.
  lisp_object handler = Ffind_file_name_handler(name, operation);
  if (NILP(handler)) return Qunbound;
  lisp_object value = call_handler(handler, operation, name);
  if (kind == answer::string) return handler_string(value);
  return STRINGP(value) ? value : Qnil;
}

// The character count is passed as -1 because only the byte length is known here; it has to be
// worked out from the bytes.
lisp_object make_name(const char *bytes, ptrdiff_t nbytes, bool multibyte) {
  return make_specified_string(bytes, -1, nbytes, multibyte);
}

// A Lisp string may hold a NUL byte, but a C string ends at the first one, so the system would see
// a shorter name than Lisp does. expand-file-name refuses such names with this test.
bool has_nul(lisp_object s) { return std::memchr(SDATA(s), 0, SBYTES(s)) != nullptr; }

}  // namespace

// Bytes from the system as text, by the file-name coding system; without
// one, valid UTF-8 sequences are kept and other bytes become raw-byte characters.
lisp_object decode_file_name_bytes(const char *bytes, ptrdiff_t nbytes) {
  // If either file-name coding system is set, decode_file_name does the whole job and the UTF-8
  // path below is not used.
  if (!NILP(Vfile_name_coding_system) || !NILP(Vdefault_file_name_coding_system))
    return decode_file_name(make_unibyte_string(bytes, nbytes));
  ptrdiff_t nchars, mbytes;
  // First pass: count the characters and the bytes of the multibyte form. A byte that is not part
  // of valid UTF-8 takes more room as a raw-byte character, so mbytes may exceed nbytes and the
  // string has to be allocated from mbytes.
  parse_str_as_multibyte(reinterpret_cast<const unsigned char *>(bytes), nbytes, &nchars, &mbytes);
  lisp_object s = make_uninit_multibyte_string(nchars, mbytes);
  std::memcpy(SDATA(s), bytes, nbytes);
  // The original bytes sit at the start of the larger string and are converted in place; mbytes is
  // the room there is and nbytes the part that holds input.
  str_as_multibyte(SDATA(s), mbytes, nbytes, nullptr);
  return s;
}

// Walks the whole alist, since a later element may match further into the name. For "/x:/y:f" a
// regexp matching at 3 beats one matching at 0, whatever their order in the list.
DEFUN("find-file-name-handler", Ffind_file_name_handler, Sfind_file_name_handler, 2, 2, 0,
      "Return the handler of `file-name-handler-alist' for FILENAME and\n"
      "OPERATION, or nil.  When OPERATION is `inhibit-file-name-operation', the\n"
      "handlers in `inhibit-file-name-handlers' are passed over.")
(lisp_object filename, lisp_object operation) {
  CHECK_STRING(filename);
  // The inhibited list counts only when OPERATION is the very operation being inhibited; for any
  // other operation the list is nil and Fmemq finds nothing in it.
  lisp_object inhibited = EQ(operation, Vinhibit_file_name_operation) ? Vinhibit_file_name_handlers : Qnil;
  lisp_object best = Qnil;
  // Starting at -1 lets a match at position 0 win, while a failed match, which is negative, does
  // not. The strict comparison below keeps the earlier element when two match at the same place.
  ptrdiff_t best_position = -1;
  lisp_object tail = Vfile_name_handler_alist;
  FOR_EACH_TAIL_SAFE(tail) {
    lisp_object elt = XCAR(tail);
    if (CONSP(elt) && STRINGP(XCAR(elt))) {
      lisp_object handler = XCDR(elt);
      // A handler that is a symbol may list the operations it takes in its `operations' property.
      // Without the property, or when the handler is not a symbol, it is offered every operation.
      lisp_object operations = SYMBOLP(handler) ? Fget(handler, Qoperations) : Qnil;
      ptrdiff_t position = handler_match_position(XCAR(elt), filename);
      // The latest match in the name wins; the earlier element on a tie.
      if (position > best_position && (NILP(operations) || !NILP(Fmemq(operation, operations))) &&
          NILP(Fmemq(handler, inhibited))) {
        best = handler;
        best_position = position;
      }
    }
    // Regexp matching over a long alist can take a while, so the user may quit between elements.
    maybe_quit();
  }
  return best;
}

// ---------------------------------------------------------------------------
// The syntax of names.

lisp_object file_name_directory(lisp_object filename) {
  // Scans back from the end to just after the last slash, without asking any handler: "/a/b" gives
  // "/a/" and "b" gives nil. It looks only for the ASCII slash byte, so it also works on encoded
  // names, as in file-writable-p.
  const char *beg = SSDATA(filename);
  const char *p = beg + SBYTES(filename);
  while (p != beg && p[-1] != '/') p--;
  if (p == beg) return Qnil;
  return make_name(beg, p - beg, STRING_MULTIBYTE(filename));
}

// Writes the directory form of SRC with a final NUL and returns its length without the NUL. DST
// needs srclen + 2 bytes, and 3 when SRC is empty, which becomes "./". "a" gives "a/" and 2; "a/"
// stays as it is, also 2.
ptrdiff_t file_name_as_directory(char *dst, const char *src, ptrdiff_t srclen, bool multibyte) {
  (void)multibyte;  // the separator is ASCII in either form
  if (srclen == 0) {
    std::memcpy(dst, "./", 3);
    return 2;
  }
  // memmove rather than memcpy, so SRC and DST may be the same buffer or overlap.
  std::memmove(dst, src, srclen);
  if (dst[srclen - 1] != '/') dst[srclen++] = '/';
  dst[srclen] = 0;
  return srclen;
}

// Joins DIR and FILE into DST with one slash between them if DIR lacks it, and returns the address
// of the final NUL. DST needs both lengths plus 2. An empty DIR still gets the slash: "" and "x"
// make "/x".
char *splice_dir_file(char *dst, const char *dir, const char *file) {
  size_t dirlen = std::strlen(dir);
  std::memmove(dst, dir, dirlen);
  char *p = dst + dirlen;
  if (dirlen == 0 || p[-1] != '/') *p++ = '/';
  size_t filelen = std::strlen(file);
  // One byte more than the length, so that the terminating NUL is copied too.
  std::memmove(p, file, filelen + 1);
  return p + filelen;
}

namespace {
// Buffer for a home directory built from a relative HOME. It is kept between calls and only grows,
// and each such call writes over it.
char *ahome;
ptrdiff_t ahomesize;
}  // namespace

// Tries HOME first, then the password entries of LOGNAME, of USER and of the real user id, and
// gives "" when none of them has a directory. The pointer may refer to the environment, to
// getpwnam's static storage or to ahome, so it must be used or copied before the next lookup.
const char *get_homedir() {
  // HOME as the Lisp environment has it, so that a changed one counts.
  const char *home = egetenv("HOME");
  if (!home) {
    const passwd *pw = nullptr;
    if (const char *logname = std::getenv("LOGNAME")) pw = getpwnam(logname);
    if (!pw)
      if (const char *user = std::getenv("USER")) pw = getpwnam(user);
    if (!pw) pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "";
    if (home[0] == 0) return home;  // no home directory known
  }
  // An empty HOME is relative like any other: it names the starting directory.
  if (home[0] == '/') return home;
  // A relative HOME is joined to the working directory recorded in rerid_wd. Without that
  // directory there is nothing to join it to, and an error is signaled.
  if (!rerid_wd) error("$HOME is relative to unknown directory");
  // Room for both parts, the slash between them and the NUL, with one byte over.
  ptrdiff_t need = ptrdiff_t(std::strlen(rerid_wd) + std::strlen(home)) + 3;
  if (ahomesize < need) ahome = static_cast<char *>(xpalloc(ahome, &ahomesize, need - ahomesize, -1, 1));
  splice_dir_file(ahome, rerid_wd, home);
  return ahome;
}

// NAME is the text after "~", so "user/x" looks up "user" with len 4. The result is null for an
// empty or unknown user, and for a home directory that is not absolute. It points into getpwnam's
// storage, which the next password lookup may overwrite.
const char *user_homedir(const char *name) {
  size_t len = std::strcspn(name, "/");
  if (len == 0) return nullptr;
  char user[256];
  if (len >= sizeof user) return nullptr;  // no such user name is possible
  std::memcpy(user, name, len);
  user[len] = 0;
  const passwd *pw = getpwnam(user);
  return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
}

// "~" and "~/..." count as absolute without any lookup, while "~user" counts only when that user
// has an absolute home directory. A file that happens to be called "~foo" is thus an ordinary
// relative name unless foo is a login name.
bool file_name_absolute_p(const char *name) {
  return name[0] == '/' || (name[0] == '~' && (name[1] == 0 || name[1] == '/' || user_homedir(name + 1)));
}

// Returns where an absolute name starts anew inside NM, or null. "/a//b" gives "/b" and "/a/~/x"
// gives "~/x". The search starts at NM + 1, so the result lies after NM, and callers that search
// again from it always move forward. NM must end in a NUL, since file_name_absolute_p reads on
// past P.
const char *search_embedded_absfilename(const char *nm, const char *end) {
  for (const char *p = nm + 1; p < end; p++)
    if (p[-1] == '/' && file_name_absolute_p(p)) return p;
  return nullptr;
}

DEFUN("file-name-directory", Ffile_name_directory, Sfile_name_directory, 1, 1, 0,
      "Return the directory part of FILENAME, up to and including its last\n"
      "slash, or nil when it has none.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object value = handled(filename, Qfile_name_directory, answer::string_or_nil);
  if (!BASE_EQ(value, Qunbound)) return value;
  return file_name_directory(filename);
}

DEFUN("file-name-nondirectory", Ffile_name_nondirectory, Sfile_name_nondirectory, 1, 1, 0,
      "Return FILENAME without its directory part: what follows the last slash,\n"
      "or all of it when there is no slash.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object value = handled(filename, Qfile_name_nondirectory, answer::string);
  if (!BASE_EQ(value, Qunbound)) return value;
  // With a trailing slash the scan stops at once and the result is empty: "/a/b/" gives "", "/a/b"
  // gives "b".
  const char *beg = SSDATA(filename), *end = beg + SBYTES(filename), *p = end;
  while (p != beg && p[-1] != '/') p--;
  return make_name(p, end - p, STRING_MULTIBYTE(filename));
}

DEFUN("unhandled-file-name-directory", Funhandled_file_name_directory, Sunhandled_file_name_directory, 1, 1, 0,
      "Return a directory name for FILENAME that needs no file name handler:\n"
      "(file-name-as-directory FILENAME) for a local name; a handler may give\n"
      "another, or nil when no local process can reach the file.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object value = handled(filename, Qunhandled_file_name_directory, answer::string_or_nil);
  if (!BASE_EQ(value, Qunbound)) return value;
  // Goes through the Lisp primitive, so a handler for `file-name-as-directory' still gets its say
  // after none claimed the present operation.
  return Ffile_name_as_directory(filename);
}

DEFUN("file-name-as-directory", Ffile_name_as_directory, Sfile_name_as_directory, 1, 1, 0,
      "Return FILE as a directory name, which ends in a slash: one is added\n"
      "when missing.  The result suits `default-directory' and the second\n"
      "argument of `expand-file-name'.")
(lisp_object file) {
  CHECK_STRING(file);
  lisp_object value = handled(file, Qfile_name_as_directory, answer::string);
  if (!BASE_EQ(value, Qunbound)) return value;
  USE_SAFE_ALLOCA;
  // Three extra bytes cover both cases of file_name_as_directory: an added slash with the NUL, and
  // "./" with the NUL for an empty name.
  char *buf = static_cast<char *>(SAFE_ALLOCA(SBYTES(file) + 3));
  ptrdiff_t len = file_name_as_directory(buf, SSDATA(file), SBYTES(file), STRING_MULTIBYTE(file));
  value = make_name(buf, len, STRING_MULTIBYTE(file));
  SAFE_FREE();
  return value;
}

DEFUN("directory-name-p", Fdirectory_name_p, Sdirectory_name_p, 1, 1, 0,
      "Return non-nil if NAME ends in a slash.")
(lisp_object name) {
  CHECK_STRING(name);
  ptrdiff_t n = SBYTES(name);
  // The length test comes first because an empty string has no last byte to look at.
  return n > 0 && SREF(name, n - 1) == '/' ? Qt : Qnil;
}

DEFUN("directory-file-name", Fdirectory_file_name, Sdirectory_file_name, 1, 1, 0,
      "Return DIRECTORY as a file name, without its trailing slash.")
(lisp_object directory) {
  CHECK_STRING(directory);
  lisp_object value = handled(directory, Qdirectory_file_name, answer::string);
  if (!BASE_EQ(value, Qunbound)) return value;
  const char *s = SSDATA(directory);
  ptrdiff_t n = SBYTES(directory);
  // Two-byte names go apart from the loop so that "//" is not cut to "/". Longer names lose all
  // trailing slashes but never their first byte: "/a//" gives "/a" and "///" gives "/".
  if (n == 2) {
    if (s[0] != '/' && s[1] == '/') n = 1;  // "a/" only: "//" is a name of its own
  } else
    while (n > 1 && s[n - 1] == '/') n--;
  // When nothing was removed the argument itself comes back, not a copy.
  if (n == SBYTES(directory)) return directory;
  return make_name(s, n, STRING_MULTIBYTE(directory));
}

DEFUN("file-name-concat", Ffile_name_concat, Sfile_name_concat, 1, MANY, 0,
      "Join DIRECTORY and the COMPONENTS (strings or nil, which are skipped),\n"
      "putting a slash between parts that lack one.\n"
      "usage: (file-name-concat DIRECTORY &rest COMPONENTS)")
(ptrdiff_t nargs, lisp_object *args) {
  USE_SAFE_ALLOCA;
  lisp_object *parts;
  // The parts are kept in a Lisp-aware array because some may be replaced below by newly made
  // strings that nothing else refers to.
  SAFE_ALLOCA_LISP(parts, nargs);
  ptrdiff_t n = 0;
  int multibyte_non_ascii = 0;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object c = args[i];
    if (NILP(c)) continue;
    CHECK_STRING(c);
    if (SBYTES(c) == 0) continue;
    // Counts only parts that need a multibyte result. Multibyte strings holding nothing but ASCII
    // have the same bytes in either form and do not force one.
    if (STRING_MULTIBYTE(c) && !string_ascii_p(c)) multibyte_non_ascii++;
    parts[n++] = c;
  }
  bool multibyte = multibyte_non_ascii > 0;
  ptrdiff_t total = 0;
  for (ptrdiff_t i = 0; i < n; i++) {
    // In a multibyte result, a unibyte part with bytes above 127 must first be converted to
    // multibyte form. If all parts were counted as multibyte and non-ASCII there is nothing to
    // look for. Conversion may lengthen the part, so it precedes the addition to TOTAL.
    if (multibyte && multibyte_non_ascii < n && !STRING_MULTIBYTE(parts[i]) && !string_ascii_p(parts[i]))
      parts[i] = string_to_multibyte(parts[i]);
    // One byte extra per part for the slash that may follow it.
    total += SBYTES(parts[i]) + 1;
  }
  char *buf = static_cast<char *>(SAFE_ALLOCA(total + 1));
  char *p = buf;
  for (ptrdiff_t i = 0; i < n; i++) {
    std::memcpy(p, SDATA(parts[i]), SBYTES(parts[i]));
    p += SBYTES(parts[i]);
    // Empty parts were dropped above, so p[-1] is the last byte of this part. No slash follows the
    // last part: "a", "b/" and "c" make "a/b/c".
    if (i < n - 1 && p[-1] != '/') *p++ = '/';
  }
  lisp_object value = make_name(buf, p - buf, multibyte);
  SAFE_FREE();
  return value;
}

DEFUN("file-name-absolute-p", Ffile_name_absolute_p, Sfile_name_absolute_p, 1, 1, 0,
      "Return t if FILENAME starts with \"/\", \"~\" or \"~USER/\" where USER is a\n"
      "known login name.")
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
  // Decides whether expand-file-name may return an absolute name unchanged. "/a/./b" and "///a"
  // need work; "//a", "/a/" and "/.b" do not. The bytes after the slash are read only as long as
  // the ones before them matched, so the final NUL stops every look ahead.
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
  // P reads and O writes in the same buffer; O never gets ahead of P. In "/a/b/../c" the text
  // "/a/b" is copied, then "/.." moves O back to the slash before "b", and "/c" is written there:
  // "/a/c".
  char *o = target;
  for (const char *p = target; *p;) {
    if (*p != '/')
      *o++ = *p++;
    else if (p[1] == '.' && (p[2] == '/' || p[2] == 0)) {
      if (o == target && p[2] == 0) *o++ = '/';  // "/." alone is the root
      p += 2;
    } else if (p[1] == '.' && p[2] == '.' && o != target && (p[3] == '/' || p[3] == 0)) {
      while (o != target && *--o != '/') continue;  // back over the previous component
      // Taking away the only component leaves O at the start. If the name ended with "..", the
      // slash there has to be kept, so "/a/.." gives "/"; in "/a/../b" the slash of "/b" is still
      // to be copied. A ".." right at the start has nothing before it and is copied as written, so
      // "/.." stays "/..".
      if (o == target && *o == '/' && p[3] == 0) ++o;  // the root stays when ".." ended the name
      p += 3;
    } else if (p[1] == '/' && (p != target || p[2] == '/'))
      p++;  // collapse "//", except exactly two at the start
    else
      *o++ = *p++;
  }
  *o = 0;
  // The length without the NUL; it is never larger than the length that came in, so the caller's
  // buffer is always big enough.
  return o - target;
}

lisp_object expanded_by_handler(lisp_object handler, lisp_object name, lisp_object dir) {
  return handler_string(call_handler(handler, Qexpand_file_name, name, dir));
}

}  // namespace

// A handler is looked for in turn by NAME, by the default directory, by that directory once it is
// expanded, and by the finished result, because each of these may be the first text that a
// handler's regexp matches. The first one found does the work and its string is the answer.
DEFUN("expand-file-name", Fexpand_file_name, Sexpand_file_name, 1, 2, 0,
      "Return NAME made absolute and tidy.  A relative NAME is taken relative to\n"
      "DEFAULT-DIRECTORY (a directory or file name), or to `default-directory'\n"
      "when that is nil.  \"~/\" and \"~USER/\" at the start stand for home\n"
      "directories.  \".\" parts go, a \"..\" part takes the part before it along,\n"
      "and runs of slashes become one (except two at the very start); the file\n"
      "system is not consulted.")
(lisp_object name, lisp_object default_directory) {
  CHECK_STRING(name);
  if (has_nul(name)) wrong_type_argument(Qfilenamep, name);

  lisp_object handler = Ffind_file_name_handler(name, Qexpand_file_name);
  if (!NILP(handler)) return expanded_by_handler(handler, name, default_directory);

  lisp_object dir;
  // A string DEFAULT-DIRECTORY is used as given. Nil means the buffer's directory, and when that
  // is no string, or the argument is some other object, the root serves.
  if (STRINGP(default_directory))
    dir = default_directory;
  else if (NILP(default_directory) && current_buffer && STRINGP(BVAR(current_buffer, directory))) {
    dir = BVAR(current_buffer, directory);
    if (SBYTES(dir) > 0 && SREF(dir, 0) == '/') {
      if (has_nul(dir)) wrong_type_argument(Qfilenamep, dir);
    } else {
      // The buffer's own directory is relative here. It is expanded against an explicit absolute
      // base, because a nil second argument would look up the same relative directory again and
      // never end.
      lisp_object base = STRINGP(Vinvocation_directory) && SBYTES(Vinvocation_directory) > 0 &&
                                 SREF(Vinvocation_directory, 0) == '/'
                             ? Vinvocation_directory
                             : build_string("/");
      dir = Fexpand_file_name(dir, base);
    }
  } else
    dir = build_string("/");

  handler = Ffind_file_name_handler(dir, Qexpand_file_name);
  if (!NILP(handler)) return expanded_by_handler(handler, name, dir);

  // A DEFAULT-DIRECTORY such as "sub" or "~/x" is itself expanded first. With the buffer in "/h/",
  // NAME "a" and "sub" make DIR "/h/sub" and the result "/h/sub/a".
  if (!(SBYTES(dir) > 0 && SREF(dir, 0) == '/') && !EQ(dir, name)) {
    dir = Fexpand_file_name(dir, Qnil);
    handler = Ffind_file_name_handler(dir, Qexpand_file_name);
    if (!NILP(handler)) return expanded_by_handler(handler, name, dir);
  }

  // Both strings are about to be joined byte by byte, so they need one representation. An ASCII
  // string has the same bytes in either form and simply takes the other's; only when both hold
  // non-ASCII text is the multibyte one reduced to its bytes.
  bool multibyte = STRING_MULTIBYTE(name);
  if (multibyte != STRING_MULTIBYTE(dir)) {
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
  // A private copy to walk through, with its NUL, which the look-ahead in needs_canonicalising
  // depends on.
  std::memcpy(nm, SSDATA(name), nmlen + 1);
  // Most cheaply handled case: an absolute name that is already tidy is returned as the same
  // object, without building a new string.
  if (nm[0] == '/' && !needs_canonicalising(nm, nmlen)) {
    SAFE_FREE();
    return name;
  }

  const char *newdir = nullptr;
  ptrdiff_t newdirlen = 0;
  // After this step NM points at the rest of the name, "" or "/...", and NEWDIR at the home
  // directory. "~/x" leaves "/x". If the user after "~" is unknown NEWDIR stays null, and the name
  // is then treated as relative.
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
      if (multibyte) {
        lisp_object decoded = decode_file_name_bytes(newdir, newdirlen);
        newdir = SSDATA(decoded);  // stays put: nothing below can collect
        newdirlen = SBYTES(decoded);
      }
    }
  }
  // Neither a home directory nor a leading slash, so the name is relative to DIR. An absolute name
  // that only needs tidying keeps NEWDIR null and gets nothing put in front.
  if (!newdir && nm[0] != '/') {
    newdir = SSDATA(dir);
    newdirlen = SBYTES(dir);
  }

  ptrdiff_t restlen = ptrdiff_t(std::strlen(nm));
  // Enough for both parts, one slash between them and the NUL.
  char *target = static_cast<char *>(SAFE_ALLOCA(newdirlen + restlen + 4));
  ptrdiff_t tlen = 0;
  if (newdir) {
    // Trailing slashes of the directory go, except the last one of "/" and the pair "//". A slash
    // is put back only before a rest that lacks one, so "/d/" with "x" makes "/d/x", and "/d/"
    // with an empty name makes "/d".
    ptrdiff_t length = newdirlen;
    while (length > 1 && newdir[length - 1] == '/' && !(length == 2 && newdir[0] == '/')) length--;
    if (nm[0] != 0 && nm[0] != '/')
      tlen = file_name_as_directory(target, newdir, length, multibyte);
    else {
      std::memcpy(target, newdir, length);
      tlen = length;
    }
  }
  // Takes the NUL along, which canonicalise needs to find the end.
  std::memcpy(target + tlen, nm, restlen + 1);
  tlen = canonicalise(target);

  lisp_object result = make_name(target, tlen, multibyte);
  SAFE_FREE();

  // Joining and removing "..", or replacing "~", may have produced a name that a handler claims
  // although neither part matched by itself.
  handler = Ffind_file_name_handler(result, Qexpand_file_name);
  if (!NILP(handler)) return expanded_by_handler(handler, result, dir);
  return result;
}

// Turns the target argument of copying, renaming and linking into a full name: FILE "/a/f" with
// NEWNAME "d/" gives "d/f" expanded. Only the trailing slash decides; a NEWNAME that is an
// existing directory but lacks the slash is taken as the target itself.
lisp_object expand_cp_target(lisp_object file, lisp_object newname) {
  if (!NILP(Fdirectory_name_p(newname))) return Fexpand_file_name(Ffile_name_nondirectory(file), newname);
  return Fexpand_file_name(newname, Qnil);
}

// Expands NAME and takes off a trailing slash, so that handlers and the system see the same name
// for "/a" and "/a/". The length test keeps "/" whole.
lisp_object expand_and_dir_to_file(lisp_object name) {
  lisp_object absname = Fexpand_file_name(name, Qnil);
  if (SCHARS(absname) > 1 && SREF(absname, SBYTES(absname) - 1) == '/') return Fdirectory_file_name(absname);
  return absname;
}

DEFUN("substitute-in-file-name", Fsubstitute_in_file_name, Ssubstitute_in_file_name, 1, 1, 0,
      "Return FILENAME with \"$NAME\" and \"${NAME}\" replaced by the values of the\n"
      "environment variables; an unset one is left as written.  A \"/~\" or \"//\"\n"
      "inside the name drops what comes before its second character.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object handled_value = handled(filename, Qsubstitute_in_file_name, answer::string);
  if (!BASE_EQ(handled_value, Qunbound)) return handled_value;

  USE_SAFE_ALLOCA;
  ptrdiff_t n = SBYTES(filename);
  char *nm = static_cast<char *>(SAFE_ALLOCA(n + 1));
  std::memcpy(nm, SSDATA(filename), n + 1);
  // The part after the embedded absolute name starts is handled by calling the primitive again,
  // which also looks for a handler by the shorter name. The tail is always shorter than what came
  // in, so the recursion ends.
  if (const char *p = search_embedded_absfilename(nm, nm + n)) {
    lisp_object tail = make_name(p, nm + n - p, STRING_MULTIBYTE(filename));
    SAFE_FREE();
    return Fsubstitute_in_file_name(tail);
  }
  SAFE_FREE();

  // Until the Lisp function that substitutes variables has been defined, the name comes back with
  // its variables unreplaced.
  if (NILP(Ffboundp(Qsubstitute_env_in_file_name))) return filename;
  lisp_object args[] = {Qsubstitute_env_in_file_name, filename};
  lisp_object value = Ffuncall(2, args);
  CHECK_STRING(value);
  if (EQ(value, filename)) return filename;
  const char *beg = SSDATA(value), *end = beg + SBYTES(value), *last = nullptr;
  // A variable's value may itself be absolute, so the search is repeated after substitution, this
  // time up to the last start. "/a/$D" with D as "/b" becomes "/a//b", and the result is "/b".
  for (const char *p = beg; (p = search_embedded_absfilename(p, end)); last = p) continue;
  return last ? make_name(last, end - last, STRING_MULTIBYTE(value)) : value;
}

DEFUN("file-name-case-insensitive-p", Ffile_name_case_insensitive_p, Sfile_name_case_insensitive_p, 1, 1, 0,
      "Return t if FILENAME's file system ignores letter case in names; nil if\n"
      "it does not, if FILENAME is missing, or if it cannot be told.")
(lisp_object filename) {
  CHECK_STRING(filename);
  filename = Fexpand_file_name(filename, Qnil);
  lisp_object handler = Ffind_file_name_handler(filename, Qfile_name_case_insensitive_p);
  if (!NILP(handler)) return call_handler(handler, Qfile_name_case_insensitive_p, filename);
  // No look at the file system is made here; only a handler can give an answer other than nil.
  return Qnil;
}

// ---------------------------------------------------------------------------
// Asking about files: access, type, modes and times.

// The process's file-creation mask as last set; a new process's own until then.
int realmask = [] {
  // The mask can only be read by setting it, so it is set to 0 for a moment and put back at once.
  // init_fileio does the same again at start-up.
  mode_t mask = umask(0);
  umask(mask);
  return int(mask);
}();

// Sorts the outcome of a status call: success and a missing file or directory give nil, and
// anything else signals. A caller that gets control back therefore knows there was no real error.
lisp_object file_attribute_errno(lisp_object name, int err) {
  if (err == 0 || err == ENOENT || err == ENOTDIR) return Qnil;
  report_file_errno("Getting attributes", name, err);
}

// AT_EACCESS checks with the effective user and group ids, the ones an open would use, where plain
// access uses the real ids. On failure errno tells the reason, and file_directory_p and
// file-writable-p depend on it.
bool file_access_p(const char *file, int amode) { return sys_faccessat(AT_FDCWD, file, amode, AT_EACCESS) == 0; }

bool file_accessible_directory_p(lisp_object file) {
  const char *data = SSDATA(file);
  ptrdiff_t len = SBYTES(file);
  // An empty name is probed as it is, since adding "/./" would make it the root directory.
  if (len == 0) return file_access_p(data, F_OK);
  // "DIR/./" exists only when DIR is a directory that can be searched.
  bool slash = data[len - 1] == '/';
  USE_SAFE_ALLOCA;
  char *probe = static_cast<char *>(SAFE_ALLOCA(len + 4));
  std::memcpy(probe, data, len);
  std::strcpy(probe + len, slash ? "./" : "/./");
  bool ok = file_access_p(probe, F_OK);
  // errno is carried over the release of the buffer because file_directory_p goes by it.
  int err = errno;
  SAFE_FREE();
  errno = err;
  return ok;
}

// The cheap probe answers for a directory that can be searched. Only when it fails with EACCES can
// the name still be a directory, one without search permission, and a status call settles that. On
// a false answer errno says why, with ENOTDIR set by hand for other kinds of file.
bool file_directory_p(lisp_object file) {
  if (file_accessible_directory_p(file)) return true;
  if (errno != EACCES) return false;
  struct stat st;
  // EOVERFLOW means that the status exists but does not fit the structure; it is counted as a
  // directory here.
  if (rerid_fstatat(AT_FDCWD, SSDATA(file), &st, 0) != 0) return errno == EOVERFLOW;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

// Targets that fit in BUF are returned there, longer ones in memory from malloc, which is freed
// only in that case. Nil means failure, with errno left from the read for check_rerid_readlinkat.
lisp_object rerid_readlinkat(int fd, const char *filename) {
  char buf[1024];
  char *target = careadlinkat(fd, filename, buf, sizeof buf, nullptr, readlinkat);
  if (!target) return Qnil;
  lisp_object value = decode_file_name_bytes(target, ptrdiff_t(std::strlen(target)));
  if (target != buf) std::free(target);
  return value;
}

// Like rerid_readlinkat, but a failure other than "not a link" (EINVAL) or "no such file" is
// signaled, so that a nil here means there is no link.
lisp_object check_rerid_readlinkat(int fd, lisp_object file, const char *encoded_file) {
  lisp_object value = rerid_readlinkat(fd, encoded_file);
  if (NILP(value) && errno != EINVAL && errno != ENOENT && errno != ENOTDIR)
    report_file_error("Reading symbolic link", file);
  return value;
}

// The product is tried in a machine integer first. When it does not fit, such as 4096 times 2^52,
// it is done in the shared scratch numbers mpz[0] and mpz[1], and make_integer_mpz builds the
// result from mpz[0]. Nothing else may use those two in between.
lisp_object blocks_to_bytes(uintmax_t blocksize, uintmax_t blocks, bool negate) {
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
  // Differs from `handled' in passing further arguments along and in not checking the type of the
  // answer, so callers that need a certain type must test it themselves.
  lisp_object handler = Ffind_file_name_handler(name, operation);
  if (NILP(handler)) return Qunbound;
  return call(handler, operation, name, extra...);
}

lisp_object check_file_access(lisp_object file, lisp_object operation, int amode) {
  file = Fexpand_file_name(file, Qnil);
  lisp_object value = handled_by(file, operation);
  if (!BASE_EQ(value, Qunbound)) {
    // The handler's answer comes without an errno, so the one left by some earlier call is wiped
    // out and cannot be taken for the reason of this answer.
    errno = 0;
    return value;
  }
  return file_access_p(SSDATA(encode_file_name(file)), amode) ? Qt : Qnil;
}

// NAME's status, following a final link unless NOFOLLOW: 0, or the errno.
int stat_file(lisp_object encoded, struct stat *st, bool nofollow = false) {
  // Gives the error as a value, so that it survives whatever other calls the caller makes before
  // looking at it.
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
      "Return t if FILENAME exists, readable or not; nil otherwise or when that\n"
      "cannot be told.")
(lisp_object filename) { return check_file_access(filename, Qfile_exists_p, F_OK); }

DEFUN("file-readable-p", Ffile_readable_p, Sfile_readable_p, 1, 1, 0,
      "Return t if FILENAME exists and this process may read it.")
(lisp_object filename) { return check_file_access(filename, Qfile_readable_p, R_OK); }

DEFUN("file-executable-p", Ffile_executable_p, Sfile_executable_p, 1, 1, 0,
      "Return t if this process may execute FILENAME (search it, for a directory).")
(lisp_object filename) { return check_file_access(filename, Qfile_executable_p, X_OK); }

DEFUN("file-writable-p", Ffile_writable_p, Sfile_writable_p, 1, 1, 0,
      "Return t if this process may write FILENAME, or create it when missing.")
(lisp_object filename) {
  lisp_object absname = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(absname, Qfile_writable_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  lisp_object encoded = encode_file_name(absname);
  if (file_access_p(SSDATA(encoded), W_OK)) return Qt;
  // Only a missing file can still be creatable. Any other failure, such as no permission or a
  // read-only file system, means the answer is nil.
  if (errno != ENOENT) return Qnil;
  // A missing file can be made where its directory can be written and searched.
  lisp_object dir = file_name_directory(encoded);
  // The expanded name normally has a slash; a name without a directory part would be created in
  // the working directory.
  if (NILP(dir)) dir = build_string(".");
  return file_access_p(SSDATA(dir), W_OK | X_OK) ? Qt : Qnil;
}

DEFUN("access-file", Faccess_file, Saccess_file, 2, 2, 0,
      "Signal a file error, its message starting with STRING, unless FILENAME\n"
      "can be opened for reading; return nil when it can.")
(lisp_object filename, lisp_object string) {
  CHECK_STRING(filename);
  CHECK_STRING(string);
  lisp_object absname = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(absname, Qaccess_file, string);
  if (!BASE_EQ(value, Qunbound)) return value;
  // The error data carries FILENAME as the caller gave it, not the expanded name that was tested.
  if (!file_access_p(SSDATA(encode_file_name(absname)), R_OK)) report_file_error(SSDATA(string), filename);
  return Qnil;
}

DEFUN("file-symlink-p", Ffile_symlink_p, Sfile_symlink_p, 1, 1, 0,
      "Return the target of FILENAME, as a string, when it is a symbolic link;\n"
      "nil otherwise or when that cannot be told.")
(lisp_object filename) {
  CHECK_STRING(filename);
  // The expansion keeps a trailing slash, and reading "link/" looks at what the link points to, so
  // the answer for such a name is nil.
  filename = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(filename, Qfile_symlink_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  return rerid_readlinkat(AT_FDCWD, SSDATA(encode_file_name(filename)));
}

DEFUN("file-directory-p", Ffile_directory_p, Sfile_directory_p, 1, 1, 0,
      "Return t if FILENAME is an existing directory; nil otherwise or when that\n"
      "cannot be told.")
(lisp_object filename) {
  lisp_object absname = expand_and_dir_to_file(filename);
  lisp_object value = handled_by(absname, Qfile_directory_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  return file_directory_p(encode_file_name(absname)) ? Qt : Qnil;
}

DEFUN("file-accessible-directory-p", Ffile_accessible_directory_p, Sfile_accessible_directory_p, 1, 1, 0,
      "Return t if FILENAME is a directory whose files this process may open.")
(lisp_object filename) {
  CHECK_STRING(filename);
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
      "Return t if FILENAME is a regular file, following symbolic links; nil\n"
      "otherwise or when that cannot be told.")
(lisp_object filename) {
  lisp_object absname = expand_and_dir_to_file(filename);
  lisp_object value = handled_by(absname, Qfile_regular_p);
  if (!BASE_EQ(value, Qunbound)) return value;
  struct stat st;
  // A failed status call counts as "not regular"; unlike file-modes, this predicate signals
  // nothing for it.
  return stat_file(encode_file_name(absname), &st) == 0 && S_ISREG(st.st_mode) ? Qt : Qnil;
}

DEFUN("file-selinux-context", Ffile_selinux_context, Sfile_selinux_context, 1, 1, 0,
      "Return the SELinux context of FILENAME as (USER ROLE TYPE RANGE).  Only a\n"
      "file name handler can give one: this build has no SELinux support, so\n"
      "the value is otherwise (nil nil nil nil).")
(lisp_object filename) {
  // The list of four nils is the answer only when no handler claims the name.
  return handled_or(list4(Qnil, Qnil, Qnil, Qnil), expand_and_dir_to_file(filename), Qfile_selinux_context);
}

DEFUN("set-file-selinux-context", Fset_file_selinux_context, Sset_file_selinux_context, 2, 2, 0,
      "Set the SELinux context of FILENAME to CONTEXT, (USER ROLE TYPE RANGE),\n"
      "through a file name handler; return t on success.  Without one, nil.")
(lisp_object filename, lisp_object context) {
  return handled_or(Qnil, expand_against_default_directory(filename), Qset_file_selinux_context, context);
}

DEFUN("file-acl", Ffile_acl, Sfile_acl, 1, 1, 0,
      "Return the access control list of FILENAME as a string that\n"
      "`set-file-acl' takes.  Only a file name handler gives one; otherwise nil.")
(lisp_object filename) {
  return handled_or(Qnil, expand_and_dir_to_file(filename), Qfile_acl);
}

DEFUN("set-file-acl", Fset_file_acl, Sset_file_acl, 2, 2, 0,
      "Set the access control list of FILENAME from ACL-STRING through a file\n"
      "name handler; return t on success.  Without one, nil.")
(lisp_object filename, lisp_object acl_string) {
  return handled_or(Qnil, expand_against_default_directory(filename), Qset_file_acl, acl_string);
}

DEFUN("file-modes", Ffile_modes, Sfile_modes, 1, 2, 0,
      "Return the mode bits of FILENAME as an integer, or nil when it is missing.\n"
      "FLAG `nofollow' reads a symbolic link's own bits.")
(lisp_object filename, lisp_object flag) {
  lisp_object absname = expand_and_dir_to_file(filename);
  lisp_object value = handled_by(absname, Qfile_modes, flag);
  if (!BASE_EQ(value, Qunbound)) return value;
  struct stat st;
  // Any non-nil FLAG stops a final link from being followed. A missing file gives nil here and
  // other failures signal, through file_attribute_errno.
  if (int err = stat_file(encode_file_name(absname), &st, !NILP(flag))) return file_attribute_errno(absname, err);
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: a regular
  // file's 0100644 comes out as 0644, which is 420.
  return make_fixnum(st.st_mode & 07777);
}

DEFUN("set-file-modes", Fset_file_modes, Sset_file_modes, 2, 3,
      "(let ((file (read-file-name \"File: \"))) (list file (read-file-modes nil file)))",
      "Set the mode bits of FILENAME to the low 12 bits of the integer MODE.\n"
      "FLAG `nofollow' acts on a symbolic link itself.  Interactively, MODE is\n"
      "read with `read-file-modes', which also takes symbolic modes.")
(lisp_object filename, lisp_object mode, lisp_object flag) {
  CHECK_FIXNUM(mode);
  lisp_object absname = expand_against_default_directory(filename);
  lisp_object value = handled_by(absname, Qset_file_modes, mode, flag);
  if (!BASE_EQ(value, Qunbound)) return value;
  // The same 12 bits as file-modes returns, so a value from there can be given back unchanged;
  // higher bits of MODE are ignored.
  if (rerid_fchmodat(AT_FDCWD, SSDATA(encode_file_name(absname)), mode_t(XFIXNUM(mode) & 07777),
                     NILP(flag) ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    report_file_error("Doing chmod", absname);
  return Qnil;
}

DEFUN("set-default-file-modes", Fset_default_file_modes, Sset_default_file_modes, 1, 1, 0,
      "Make the low 9 bits of MODE the permissions new files get at most: the\n"
      "editor's file creation mask becomes their complement.  Subprocesses\n"
      "inherit it.")
(lisp_object mode) {
  CHECK_FIXNUM(mode);
  // The mask is the complement within 9 bits: MODE 0755 gives 022.
  int mask = (XFIXNUM(mode) & 0777) ^ 0777;
  // Input handling is held off so that realmask and the process's own mask change together, as
  // copy-file and default-file-modes rely on realmask alone.
  block_input();
  realmask = mask;
  umask(mode_t(mask));
  unblock_input();
  return Qnil;
}

// Works from realmask, as asking the process for its mask would mean changing it. A mask of 022
// gives 0755.
DEFUN("default-file-modes", Fdefault_file_modes, Sdefault_file_modes, 0, 0, 0,
      "Return, as an integer, the permissions new files get at most.")
() { return make_fixnum(~realmask & 0777); }

DEFUN("set-file-times", Fset_file_times, Sset_file_times, 1, 3, 0,
      "Set the access and modification times of FILENAME to TIMESTAMP (a time\n"
      "value; nil for now).  FLAG `nofollow' acts on a symbolic link itself.\n"
      "Return t on success, else nil.")
(lisp_object filename, lisp_object timestamp, lisp_object flag) {
  lisp_object absname = expand_against_default_directory(filename);
  lisp_object value = handled_by(absname, Qset_file_times, timestamp, flag);
  if (!BASE_EQ(value, Qunbound)) return value;
  // UTIME_NOW in the nanoseconds makes the kernel put in its own current time, whatever the
  // seconds say.
  struct timespec t = NILP(timestamp) ? timespec{0, UTIME_NOW} : lisp_time_argument(timestamp);
  struct timespec times[2] = {t, t};
  if (utimensat(AT_FDCWD, SSDATA(encode_file_name(absname)), times, NILP(flag) ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    report_file_error("Setting file times", absname);
  return Qt;
}

DEFUN("unix-sync", Funix_sync, Sunix_sync, 0, 0, "",
      "Ask the system to write all pending data out to disk.")
() {
  sync();
  return Qnil;
}

DEFUN("file-newer-than-file-p", Ffile_newer_than_file_p, Sfile_newer_than_file_p, 2, 2, 0,
      "Return t if FILE1 was modified later than FILE2.  A missing FILE1 gives\n"
      "nil; else a missing FILE2 gives t.")
(lisp_object file1, lisp_object file2) {
  CHECK_STRING(file1);
  CHECK_STRING(file2);
  lisp_object abs1 = expand_and_dir_to_file(file1);
  lisp_object abs2 = expand_and_dir_to_file(file2);
  lisp_object handler = Ffind_file_name_handler(abs1, Qfile_newer_than_file_p);
  // FILE1's handler is preferred; FILE2's is asked only if FILE1 has none. Either one gets both
  // names.
  if (NILP(handler)) handler = Ffind_file_name_handler(abs2, Qfile_newer_than_file_p);
  if (!NILP(handler)) return call(handler, Qfile_newer_than_file_p, abs1, abs2);

  struct stat st1, st2;
  int err1 = stat_file(encode_file_name(abs1), &st1);
  // EOVERFLOW for FILE1 is held back: the file exists, and if FILE2 turns out to be missing the
  // answer is t without knowing FILE1's time. Only when both are there does it become an error,
  // further down.
  if (err1 != 0 && err1 != EOVERFLOW) return file_attribute_errno(abs1, err1);
  if (int err2 = stat_file(encode_file_name(abs2), &st2)) {
    // Comes back only when FILE2 is missing; other errors are signaled inside, before the t is
    // reached.
    file_attribute_errno(abs2, err2);
    return Qt;
  }
  if (err1 == EOVERFLOW) report_file_errno("Getting attributes", abs1, err1);
  const timespec &m1 = st1.st_mtim, &m2 = st2.st_mtim;
  // Seconds decide first and nanoseconds only break a tie; equal times give nil.
  bool newer = m1.tv_sec != m2.tv_sec ? m1.tv_sec > m2.tv_sec : m1.tv_nsec > m2.tv_nsec;
  return newer ? Qt : Qnil;
}

DEFUN("file-system-info", Ffile_system_info, Sfile_system_info, 1, 1, 0,
      "Return (TOTAL FREE AVAIL), in bytes, for the file system holding FILENAME:\n"
      "its size, its free space, and the space open to ordinary users.  nil when\n"
      "the system will not tell.")
(lisp_object filename) {
  CHECK_STRING(filename);
  lisp_object absname = Fexpand_file_name(filename, Qnil);
  lisp_object value = handled_by(absname, Qfile_system_info);
  if (!BASE_EQ(value, Qunbound)) {
    // The only valid answers of a handler are nil and a list.
    if (!NILP(value) && !CONSP(value)) error("Invalid handler in `file-name-handler-alist'");
    return value;
  }
  fs_usage u;
  if (get_fs_usage(SSDATA(encode_file_name(absname)), nullptr, &u) != 0)
    return errno == ENOSYS ? Qnil : file_attribute_errno(absname, errno);
  // A negative count of available blocks arrives as its two's complement.
  bool negative = u.fsu_bavail_top_bit_set;
  // The available count can be below zero on a file system that holds back blocks for the
  // superuser. A count of -10 is negated to 10, multiplied by the block size, say 4096, and the
  // product's sign turned: -40960.
  return list3(blocks_to_bytes(u.fsu_blocksize, u.fsu_blocks, false),
               blocks_to_bytes(u.fsu_blocksize, u.fsu_bfree, false),
               blocks_to_bytes(u.fsu_blocksize, negative ? -u.fsu_bavail : u.fsu_bavail, negative));
}

// ---------------------------------------------------------------------------
// Making, copying, renaming, linking and removing directory entries.

// 077 while the directory of the auto-save list file is being made.
int auto_saving_dir_umask;

// Returns when the name is free or the user agrees, and signals in all other cases, so a caller
// that goes on may replace the file. With KNOWN_TO_EXIST the status call is left out, and with it
// the test for a directory.
void barf_or_query_if_file_exists(lisp_object absname, bool known_to_exist, const char *querystring,
                                  bool interactive, bool quick) {
  if (!known_to_exist) {
    struct stat st;
    // The link itself is examined, so a symbolic link pointing nowhere still counts as an existing
    // file. A status that cannot be had counts as "does not exist".
    if (rerid_fstatat(AT_FDCWD, SSDATA(encode_file_name(absname)), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    // A directory is refused at once, without asking.
    if (S_ISDIR(st.st_mode)) xsignal2(Qfile_error, build_string("File is a directory"), absname);
  }
  if (interactive) {
    lisp_object args[] = {build_string("File %s already exists; %s anyway? "), absname, build_string(querystring)};
    lisp_object prompt = Fformat(3, args);
    // QUICK takes a single-key answer; otherwise the user has to answer the full yes-or-no
    // question.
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
    // Reads and writes go on from the present positions of the two descriptors, which lets
    // copy_contents hand over in the middle of a file.
    ptrdiff_t n = rerid_read_quit(ifd, buf, sizeof buf);
    if (n < 0) report_file_error("Read error", file);
    if (n == 0) return total;
    if (rerid_write_quit(ofd, buf, n) != n) report_file_error("Write error", newname);
    total += n;
  }
}

// Copy SIZE bytes of IFD to OFD in the kernel while it will; the rest (a
// size the file does not report, a file system that cannot) by reading.
off_t copy_contents(int ifd, lisp_object file, int ofd, lisp_object newname, off_t size) {
  // The largest 64-bit count rounded down to a multiple of 2^30.
  constexpr off_t max_chunk = 9223372035781033984;
  // COPIED counts what the kernel has moved. With null offsets both descriptors' own positions
  // advance, so if the kernel copies 60 of 100 bytes and then fails, the read loop continues at
  // byte 60.
  off_t copied = 0;
  while (copied < size) {
    off_t want = size - copied < max_chunk ? size - copied : max_chunk;
    ssize_t n = copy_file_range(ifd, nullptr, ofd, nullptr, size_t(want), 0);
    // An error is not reported here. The reading loop tries the rest, and if the trouble is real
    // it meets it again and reports it.
    if (n <= 0) break;
    copied += n;
    maybe_quit();
  }
  // A reported size of 0 is not believed, since files such as those in /proc say 0 and still hold
  // text; the loop reads until the end. When the kernel copied exactly SIZE bytes nothing more is
  // read.
  if (size == 0 || copied != size) copied += copy_by_reading(ifd, file, ofd, newname);
  return copied;
}

// Give the new copy OFD of a file with status ST its permissions and
// owners as asked.  NEW_MASK is the mode it was created with.
void copy_permissions(const struct stat &st, lisp_object encoded_file, int ifd, lisp_object encoded_newname,
                      int ofd, lisp_object file, lisp_object newname, bool created, mode_t new_mask,
                      bool preserve_uid_gid, bool preserve_permissions) {
  mode_t preserved = st.st_mode & 07777;
  // What a new file would get from the source's mode under the present mask: 0666 with mask 022
  // gives 0644.
  mode_t defaults = st.st_mode & 0777 & ~mode_t(realmask);
  if (preserve_uid_gid && fchown(ofd, st.st_uid, st.st_gid) != 0) {
    // Changing the owner often needs privileges while changing the group may not, so the group is
    // tried by itself. The copy then belongs to someone else than the source, and the setuid bit
    // must go, or its programs would run as the wrong user.
    if (fchown(ofd, uid_t(-1), st.st_gid) == 0)
      preserved &= ~mode_t(04000);
    else {
      // The group is not the source's: its members get no more than others.
      preserved &= ~mode_t(06000);
      // The bits for others are copied into the group's place: 0754 becomes 0744. DEFAULTS is
      // treated the same way on the next line.
      preserved = (preserved & ~mode_t(070)) | ((preserved & 07) << 3);
      defaults = (defaults & ~mode_t(070)) | ((defaults & 07) << 3);
    }
  }
  // Without PRESERVE_PERMISSIONS only a newly created file has its mode changed, and only if
  // creation did not already give the wanted one. A file made with 0600 because owners were to be
  // copied gets its 0644 here; an overwritten file keeps its mode.
  if (preserve_permissions) {
    // -2 means the source's permissions could not be read and -1 that the target's could not be
    // set. The first case cannot run into the second because report_file_error does not return.
    switch (qcopy_acl(SSDATA(encoded_file), ifd, SSDATA(encoded_newname), ofd, preserved)) {
      case -2: report_file_error("Copying permissions from", file);
      case -1: report_file_error("Copying permissions to", newname);
    }
  } else if (created && (new_mask & ~mode_t(realmask)) != defaults && fchmod(ofd, defaults) != 0)
    report_file_error("Copying permissions to", newname);
}

}  // namespace

// The steps have to stay in order: open and check the source, create or open the target, compare
// the two, copy, cut off what is left over, set owners and permissions, and only then the times.
// Each descriptor gets an unwind entry as soon as it is open, so any signal on the way closes it.
DEFUN("copy-file", Fcopy_file, Scopy_file, 2, 6, "fCopy file: \nGCopy %s to file: \np\nP",
      "Copy FILE to NEWNAME; a NEWNAME ending in a slash is a directory to copy\n"
      "into under the same name.  The copy gets FILE's mode bits.  If NEWNAME\n"
      "exists: OK-IF-ALREADY-EXISTS nil signals `file-already-exists', an\n"
      "integer asks first (as interactive calls do), anything else overwrites.\n"
      "KEEP-TIME non-nil (a prefix argument) copies the modification time too.\n"
      "PRESERVE-UID-GID non-nil tries to copy the owner and group, and\n"
      "PRESERVE-PERMISSIONS non-nil the permissions with any access lists.")
(lisp_object file, lisp_object newname, lisp_object ok_if_already_exists, lisp_object keep_time,
 lisp_object preserve_uid_gid, lisp_object preserve_permissions) {
  CHECK_STRING(file);
  CHECK_STRING(newname);
  file = Fexpand_file_name(file, Qnil);
  newname = expand_cp_target(file, newname);
  // A handler of either name takes over the whole copy and is given the expanded names.
  lisp_object handler = handler_of_either(file, newname, Qcopy_file);
  if (!NILP(handler))
    return call(handler, Qcopy_file, file, newname, ok_if_already_exists, keep_time, preserve_uid_gid,
                preserve_permissions);
  lisp_object encoded_file = encode_file_name(file);
  lisp_object encoded_newname = encode_file_name(newname);
  ptrdiff_t count = specpdl_depth();

  // Non-blocking, so that a FIFO or device named as the source cannot hang the open.
  int ifd = rerid_open(SSDATA(encoded_file), O_RDONLY | O_NONBLOCK, 0);
  if (ifd < 0) report_file_error("Opening input file", file);
  record_unwind_protect_int(close_file_unwind, ifd);
  struct stat st;
  if (sys_fstat(ifd, &st) != 0) report_file_error("Input file status", file);
  // The check is made on the open descriptor, not the name, so it holds for the very file that
  // will be read.
  if (!S_ISREG(st.st_mode)) report_file_errno("Non-regular file", file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

  // Only the owner may use the copy until its owners are set.
  mode_t new_mask = st.st_mode & (NILP(preserve_uid_gid) ? 0777 : 0700);
  // O_EXCL makes creation fail if the name is taken, so creating and finding out whether the file
  // was there are one step. CREATED then tells the later steps which case applies.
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
  ptrdiff_t ofd_entry = specpdl_depth();
  record_unwind_protect_int(close_file_unwind, ofd);
  if (!created) {
    struct stat out;
    if (sys_fstat(ofd, &out) != 0) report_file_error("Output file status", newname);
    // The same device and inode mean the same file, under a second hard link or through a symbolic
    // link. Copying would overwrite the text while reading it, so it stops before a byte is
    // written.
    if (out.st_dev == st.st_dev && out.st_ino == st.st_ino)
      report_file_errno("Input and output files are the same", list2(file, newname), 0);
    // Only a regular file has old contents that may reach beyond the copy and need cutting.
    if (S_ISREG(out.st_mode)) old_size = out.st_size;
  }

  maybe_quit();
  off_t written = copy_contents(ifd, file, ofd, newname, st.st_size > 0 ? st.st_size : 0);
  // An old target of 100 bytes overwritten with 60 would keep its last 40. It is cut to what was
  // written; a target that was no longer than the copy needs nothing.
  if (written < old_size && ftruncate(ofd, written) != 0) report_file_error("Truncating output file", newname);

  copy_permissions(st, encoded_file, ifd, encoded_newname, ofd, file, newname, created, new_mask,
                   !NILP(preserve_uid_gid), !NILP(preserve_permissions));
  // Done after the last write, since writing sets the modification time anew.
  if (!NILP(keep_time)) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(ofd, times) != 0) xsignal2(Qfile_date_error, build_string("Cannot set file date"), newname);
  }
  // The entry is cleared first so that unwinding does not close the descriptor again. The close is
  // done by hand because its result matters: some file systems report a failed write only then.
  clear_unwind_protect(ofd_entry);
  if (rerid_close(ofd) < 0) report_file_error("Write error", newname);
  return unbind_to(count, Qnil);
}

DEFUN("make-directory-internal", Fmake_directory_internal, Smake_directory_internal, 1, 1, 0,
      "Make the directory DIRECTORY.")
(lisp_object directory) {
  CHECK_STRING(directory);
  directory = Fexpand_file_name(directory, Qnil);
  // While the auto-save list's directory is being made the extra mask is 077, so the mode is 0700;
  // at other times it is 0777. The process's own mask takes away further bits in both cases.
  if (rerid_mkdir(SSDATA(encode_file_name(directory)), mode_t(0777 & ~auto_saving_dir_umask)) != 0)
    report_file_error("Creating directory", directory);
  return Qnil;
}

DEFUN("delete-directory-internal", Fdelete_directory_internal, Sdelete_directory_internal, 1, 1, 0,
      "Remove the empty directory DIRECTORY; a symbolic link is not followed.")
(lisp_object directory) {
  CHECK_STRING(directory);
  // Without the trailing slash the system gets the name of the entry itself, not of the directory
  // a link leads to.
  directory = Fdirectory_file_name(Fexpand_file_name(directory, Qnil));
  if (rerid_rmdir(SSDATA(encode_file_name(directory))) != 0) report_file_error("Removing directory", directory);
  return Qnil;
}

DEFUN("delete-file-internal", Fdelete_file_internal, Sdelete_file_internal, 1, 1, 0,
      "Remove the name FILENAME from the file system; a symbolic link itself is\n"
      "removed, and a file with other names keeps them.")
(lisp_object filename) {
  CHECK_STRING(filename);
  filename = Fexpand_file_name(filename, Qnil);
  // A file that is already gone counts as removed.
  if (rerid_unlink(SSDATA(encode_file_name(filename))) != 0 && errno != ENOENT)
    report_file_error("Removing old name", filename);
  return Qnil;
}

DEFUN("rename-file", Frename_file, Srename_file, 2, 3, "fRename file: \nGRename %s to file: \np",
      "Give FILE the name NEWNAME instead; a NEWNAME ending in a slash is a\n"
      "directory to move it into under the same name.  Other names of the file\n"
      "stay.  An existing NEWNAME signals `file-already-exists' unless\n"
      "OK-IF-ALREADY-EXISTS is non-nil; an integer (as in interactive calls)\n"
      "asks first.")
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

  // Only a non-nil value that is not an integer allows replacing without asking; nil and integers
  // go through the attempt that never replaces.
  bool replace = !NILP(ok_if_already_exists) && !FIXNUMP(ok_if_already_exists);
  int rename_errno;
  if (!replace) {
    // The kernel itself refuses if NEWNAME exists, so no file created in the meantime can be
    // overwritten by this call.
    if (rerid_renameat_noreplace(AT_FDCWD, SSDATA(encoded_file), AT_FDCWD, SSDATA(encoded_newname)) == 0)
      return Qnil;
    rename_errno = errno;
    // EEXIST means the name is taken. The other three mean that the system or file system has no
    // such refusing rename, so whether NEWNAME exists must be looked up, which passing false for
    // known_to_exist does. If the check comes back, the plain rename below may go ahead.
    if (rename_errno == EEXIST || rename_errno == EINVAL || rename_errno == ENOSYS || rename_errno == ENOTSUP) {
      check_replacement(ok_if_already_exists, newname, rename_errno == EEXIST, "rename to it");
      replace = true;
    }
  }
  if (replace) {
    if (rerid_rename(SSDATA(encoded_file), SSDATA(encoded_newname)) == 0) return Qnil;
    rename_errno = errno;
    // The question has been answered or was not needed, so the copy below must not ask again.
    ok_if_already_exists = Qt;
  }
  // Only a move between file systems goes on from here; any other failure is final.
  if (rename_errno != EXDEV) report_file_errno("Renaming", list2(file, newname), rename_errno);

  // Across file systems: copy, then delete the source.  The copy must not
  // replace what the user was not asked about.
  if (!EQ(ok_if_already_exists, Qt)) {
    // Reached when the refusing rename failed with EXDEV right away: nobody has yet looked whether
    // NEWNAME exists on the other file system.
    check_replacement(ok_if_already_exists, newname, false, "rename to it");
    ok_if_already_exists = Qt;
  }
  // FILE keeps a trailing slash through expansion, and one that has it is a directory. ST is then
  // never filled in, and the tests below use it only when DIRECTORY is false.
  bool directory = !NILP(Fdirectory_name_p(file));
  struct stat st;
  if (!directory) {
    if (rerid_fstatat(AT_FDCWD, SSDATA(encoded_file), &st, AT_SYMLINK_NOFOLLOW) != 0)
      report_file_error("Renaming", list2(file, newname));
    directory = S_ISDIR(st.st_mode);
  }
  if (directory)
    call(Qcopy_directory, file, newname, Qt, Qnil);
  else if (S_ISREG(st.st_mode))
    Fcopy_file(file, newname, ok_if_already_exists, Qt, Qt, Qt);
  else if (S_ISLNK(st.st_mode)) {
    // The link is made again with the same target text instead of copying what it points to. Qt is
    // not an integer, so make-symbolic-link leaves a leading "~" in the target alone.
    lisp_object target = rerid_readlinkat(AT_FDCWD, SSDATA(encoded_file));
    if (NILP(target)) report_file_error("Renaming", list2(file, newname));
    Fmake_symbolic_link(target, newname, ok_if_already_exists);
  } else
    report_file_errno("Renaming", list2(file, newname), EXDEV);

  // The source is removed only after the copy has returned normally; a signal during the copy
  // leaves the source in place.
  ptrdiff_t count = specpdl_depth();
  // Bound to nil so that the source of a move is really deleted and no second copy ends up in the
  // trash.
  specbind(Qdelete_by_moving_to_trash, Qnil);
  if (directory)
    call(Qdelete_directory, file, Qt);
  else
    call(Qdelete_file, file, Qnil);
  return unbind_to(count, Qnil);
}

DEFUN("add-name-to-file", Fadd_name_to_file, Sadd_name_to_file, 2, 3,
      "fAdd name to file: \nGName to add to %s: \np",
      "Make NEWNAME a further hard link to FILE; a NEWNAME ending in a slash is a\n"
      "directory to link into under the same name.  An existing NEWNAME signals\n"
      "`file-already-exists' unless OK-IF-ALREADY-EXISTS is non-nil; an integer\n"
      "(as in interactive calls) asks first.")
(lisp_object file, lisp_object newname, lisp_object ok_if_already_exists) {
  CHECK_STRING(file);
  CHECK_STRING(newname);
  file = Fexpand_file_name(file, Qnil);
  newname = expand_cp_target(file, newname);
  lisp_object handler = handler_of_either(file, newname, Qadd_name_to_file);
  if (!NILP(handler)) return call(handler, Qadd_name_to_file, file, newname, ok_if_already_exists);
  lisp_object encoded_file = encode_file_name(file);
  lisp_object encoded_newname = encode_file_name(newname);
  // The link is tried first and an existing NEWNAME is dealt with only when the system reports it.
  if (link(SSDATA(encoded_file), SSDATA(encoded_newname)) == 0) return Qnil;
  if (errno == EEXIST) {
    check_replacement(ok_if_already_exists, newname, true, "make it a new name");
    // NEWNAME may already be a name of FILE: unlinking it could remove FILE's last name.
    struct stat old_st, new_st;
    if (rerid_fstatat(AT_FDCWD, SSDATA(encoded_file), &old_st, AT_SYMLINK_NOFOLLOW) == 0 &&
        rerid_fstatat(AT_FDCWD, SSDATA(encoded_newname), &new_st, AT_SYMLINK_NOFOLLOW) == 0 &&
        old_st.st_dev == new_st.st_dev && old_st.st_ino == new_st.st_ino)
      return Qnil;
    // link does not replace an existing name, so the old one has to be removed first. If the
    // second link also fails, its errno is what the error below reports.
    rerid_unlink(SSDATA(encoded_newname));
    if (link(SSDATA(encoded_file), SSDATA(encoded_newname)) == 0) return Qnil;
  }
  report_file_error("Adding new name", list2(file, newname));
}

DEFUN("make-symbolic-link", Fmake_symbolic_link, Smake_symbolic_link, 2, 3,
      "FMake symbolic link to file: \nGMake symbolic link to file %s: \np",
      "Make LINKNAME a symbolic link to TARGET; a LINKNAME ending in a slash is a\n"
      "directory to put the link in under TARGET's name.  An existing LINKNAME\n"
      "signals `file-already-exists' unless OK-IF-ALREADY-EXISTS is non-nil; an\n"
      "integer (as in interactive calls) asks first and also expands a leading\n"
      "\"~\" of TARGET or removes a leading \"/:\".")
(lisp_object target, lisp_object linkname, lisp_object ok_if_already_exists) {
  CHECK_STRING(target);
  // In other calls TARGET is stored exactly as given, so relative and "~" targets stay as text. An
  // integer marks an interactive call, where "/:/a" becomes "/a".
  if (FIXNUMP(ok_if_already_exists)) {
    // Typed names: "~" means home and "/:" quotes the rest.
    if (SBYTES(target) > 0 && SREF(target, 0) == '~')
      target = Fexpand_file_name(target, Qnil);
    else if (SBYTES(target) > 1 && SREF(target, 0) == '/' && SREF(target, 1) == ':')
      target = Fsubstring_no_properties(target, make_fixnum(2), Qnil);
  }
  CHECK_STRING(linkname);
  linkname = expand_cp_target(target, linkname);
  // Only LINKNAME is used to look for a handler: TARGET is just the text that the link will hold
  // and need not exist.
  lisp_object handler = Ffind_file_name_handler(linkname, Qmake_symbolic_link);
  if (!NILP(handler)) return call(handler, Qmake_symbolic_link, target, linkname, ok_if_already_exists);
  lisp_object encoded_target = encode_file_name(target);
  lisp_object encoded_linkname = encode_file_name(linkname);
  if (rerid_symlink(SSDATA(encoded_target), SSDATA(encoded_linkname)) == 0) return Qnil;
  if (errno == ENOSYS) xsignal1(Qfile_error, build_string("Symbolic links are not supported"));
  if (errno == EEXIST) {
    check_replacement(ok_if_already_exists, linkname, true, "make it a link");
    // symlink does not replace an existing name either, so it is removed after check_replacement
    // has agreed and the call is repeated once.
    rerid_unlink(SSDATA(encoded_linkname));
    if (rerid_symlink(SSDATA(encoded_target), SSDATA(encoded_linkname)) == 0) return Qnil;
  }
  report_file_error("Making symbolic link", list2(target, linkname));
}

// ---------------------------------------------------------------------------
// Reading files into buffers.  The bytes go straight into the gap and become
// text only when decoded, so a quit while reading a file leaves the buffer as
// it was; replace mode keeps the buffer's head and tail that equal the file.

int64_t file_offset(lisp_object val) {
  // Offsets may be integers of any size or floats, but must be whole, not negative and fit in 64
  // bits. Everything that fails its test falls through to the type error at the end.
  if (FIXNUMP(val) && XFIXNUM(val) >= 0) return XFIXNUM(val);
  if (BIGNUMP(val)) {
    intmax_t v;
    if (mpz_to_intmax(bignum_val(val), &v) && v >= 0) return v;
  } else if (FLOATP(val)) {
    double v = XFLOAT_DATA(val);
    // The upper bound is 2^63, the first value that an int64_t cannot hold, and it is tested
    // before the conversion. 1000.0 gives 1000; 1.5 converts to 1, which differs from 1.5, and is
    // refused.
    if (v >= 0 && v < 9223372036854775808.0 && v == double(int64_t(v))) return int64_t(v);
  }
  wrong_type_argument(Qfile_offset, val);
}

namespace {

constexpr ptrdiff_t READ_BUF_SIZE = 16384;

// What one call of insert-file-contents shares between its steps.
struct file_insertion {
  // orig_filename is the expanded name for messages and Lisp functions, filename its encoded form
  // for system calls. replace becomes nil once replacing has been turned into deleting and
  // inserting.
  lisp_object orig_filename, filename, visit, beg, end, replace;
  lisp_object coding_system, window_markers;
  // Byte offsets in the file. An end_offset of INT64_MAX means "as far as the file goes", and
  // file_size stays -1 until a status has been read.
  int64_t beg_offset, end_offset, file_size;
  int fd;
  // The depth at which the entry closing fd was recorded; close_insertion_file uses it to disarm
  // that entry.
  ptrdiff_t close_depth;
  bool regular, seekable, read_to_eof, set_coding_system, read_quit, replace_unbound;
  // inserted counts bytes as long as they lie in the gap and characters once put_text_in_place has
  // run. how_much matters after reading only for its sign: negative means a read error.
  intptr_t inserted, total, how_much;
  // Byte positions in the buffer. The text before same_at_start and from same_at_end on already
  // agrees with the file and is kept, and same_at_start does not pass same_at_end. The third field
  // is same_at_end as a character position, taken before text is deleted.
  intptr_t same_at_start, same_at_end, same_at_end_charpos;
  struct coding_system coding;
};

// Pieces of a non-seekable file are read under a handler that catches every
// signal: what came before a quit stays.
lisp_object read_non_regular(ptrdiff_t, lisp_object *args) {
  // The arguments arrive as Lisp integers because the condition-case wrapper passes on nothing but
  // Lisp objects.
  int fd = int(XFIXNUM(args[0]));
  ptrdiff_t offset = XFIXNUM(args[1]), count = XFIXNUM(args[2]);
  // Writes straight into the gap, OFFSET bytes after point. This requires the gap to be at point
  // and to have COUNT bytes free, and read_into_gap sees to both.
  return make_int(rerid_read_quit(fd, BEG_ADDR() + PT_BYTE - BEG_BYTE + offset, count));
}

// Nil stands for "a signal was caught"; a read gives an integer, so the two cannot be confused.
lisp_object read_non_regular_quit(lisp_object, ptrdiff_t, lisp_object *) { return Qnil; }

// After set-auto-coding-function saw the bytes as text, they go back into
// the gap, and the buffer gets back its form and undo list.
void decide_coding_unwind(lisp_object unwind_data) {
  // UNWIND_DATA is (MULTIBYTE UNDO-LIST . BUFFER), as choose_coding_after_reading builds it.
  // Running from an unwind entry, this restores the buffer even when the Lisp function it was
  // recorded for signals.
  lisp_object multibyte = XCAR(unwind_data), rest = XCDR(unwind_data);
  set_buffer_internal_1(XBUFFER(XCDR(rest)));
  // Markers and overlays that the function may have left in the text are pulled back to the
  // beginning, as a deletion would do; they would otherwise point beyond the end of the buffer.
  adjust_markers_for_delete(BEG, BEG_BYTE, Z, Z_BYTE);
  adjust_overlays_for_delete(BEG, Z - BEG);
  current_buffer->text->intervals = nullptr;
  temp_set_point_both(current_buffer, BEG, BEG_BYTE);
  // With the gap at the end, the text lies directly in front of it. Enlarging the gap by the
  // text's size and setting all end positions back to BEG then makes those bytes the first ones of
  // the gap, without copying: 10 bytes before a gap of 90 become a gap of 100 with the 10 at its
  // front.
  move_gap_both(Z, Z_BYTE);
  intptr_t inserted = Z_BYTE - BEG_BYTE;
  GAP_SIZE += inserted;
  ZV = Z = GPT = BEG;
  ZV_BYTE = Z_BYTE = GPT_BYTE = BEG_BYTE;
  BVAR(current_buffer, enable_multibyte_characters) = multibyte;
  BVAR(current_buffer, undo_list) = XCAR(rest);
  // Hands the byte count back through the caller's cons, since an unwind function cannot return a
  // value. It is measured from the buffer, so it holds even if the function changed the text.
  XSETCAR(unwind_data, make_int(inserted));
}

[[noreturn]] void not_regular_file(lisp_object name) {
  xsignal2(Qfile_error, build_string("not a regular file"), name);
}

void seek_or_report(file_insertion *s, int64_t offset, int whence = SEEK_SET) {
  if (lseek(s->fd, offset, whence) < 0) report_file_error("Setting file position", s->orig_filename);
}

// Closes the file before the insertion is over and disarms its unwind entry, so the descriptor is
// closed exactly once.
void close_insertion_file(file_insertion *s) {
  rerid_close(s->fd);
  s->fd = -1;
  clear_unwind_protect(s->close_depth);
}

void close_fd_unwind(void *fd) { close_file_unwind_rerid_fd(static_cast<int *>(fd)); }

bool multibyte_buffer_p() { return !NILP(BVAR(current_buffer, enable_multibyte_characters)); }

// The coding system set-auto-coding-function finds in the file's head and
// tail, shown to it in a unibyte work buffer; nil when it finds none.
lisp_object auto_coding_from_head_and_tail(file_insertion *s) {
  unsigned char head[4096];
  ptrdiff_t nread;
  // Small files are looked at whole. From longer ones the first 1024 and the last 3072 bytes are
  // put side by side in HEAD: for 10000 bytes these are 0 to 1023 and 6928 to 9999. A coding tag
  // is expected only near either end.
  if (s->file_size <= 4096) {
    nread = rerid_read_quit(s->fd, head, 4096);
  } else {
    nread = rerid_read_quit(s->fd, head, 1024);
    if (nread == 1024) {
      seek_or_report(s, -3072, SEEK_END);
      ptrdiff_t ntail = rerid_read_quit(s->fd, head + 1024, 3072);
      // An error on the tail must stay negative for the test below; adding it to 1024 would hide
      // it.
      nread = ntail < 0 ? ntail : nread + ntail;
    }
  }
  if (nread < 0) report_file_error("Read error", s->orig_filename);
  if (nread == 0) return Qnil;
  ptrdiff_t count = specpdl_depth();
  // Returns to the caller's buffer on every way out, including a signal from the Lisp function.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  lisp_object dir = BVAR(current_buffer, directory);
  buffer *w = XBUFFER(Fget_buffer_create(build_string(" *code-converting-work*"), Qt));
  // The work buffer is a named one that is used again, so what an earlier use may have left, such
  // as overlays, text or a read-only flag, is cleared. An undo list of t keeps the insertion from
  // being recorded.
  delete_all_overlays(w);
  BVAR(w, directory) = dir;
  BVAR(w, read_only) = Qnil;
  BVAR(w, file_name) = Qnil;
  BVAR(w, undo_list) = Qt;
  set_buffer_internal_1(w);
  Ferase_buffer();
  // Unibyte, so that each byte is one character and NREAD is right as a character count too.
  Fset_buffer_multibyte(Qnil);
  insert_1_both(reinterpret_cast<char *>(head), nread, nread, false, false, false);
  // The function is told how many bytes follow point, so point has to be at the beginning.
  temp_set_point_both(current_buffer, BEG, BEG_BYTE);
  lisp_object value = call2(Vset_auto_coding_function, s->filename, make_int(nread));
  unbind_to(count, Qnil);
  // Back to the start of the file: replace_without_decoding and read_into_gap seek only in some
  // cases and otherwise count on being at offset 0.
  seek_or_report(s, 0);
  return value;
}

// The last choices common to both moments of choosing: nil is undecided, a
// unibyte buffer takes the raw-text variant.
void set_up_chosen_coding(file_insertion *s, lisp_object val) {
  // Called with the outcome of either way of choosing. It also sets set_coding_system, which makes
  // insert-file-contents store the choice in `last-coding-system-used'.
  if (NILP(val)) val = Qundecided;
  else Fcheck_coding_system(val);
  if (!multibyte_buffer_p()) val = raw_text_coding_system(val);
  setup_coding_system(val, &s->coding);
  s->coding_system = val;
  s->set_coding_system = true;
}

lisp_object operation_coding_for_read(file_insertion *s, lisp_object replace) {
  // The arguments are laid out like a call to `insert-file-contents', which is what the operation
  // lookup expects. It answers (DECODING . ENCODING); reading takes the car, and
  // choose_write_coding_system takes the cdr.
  lisp_object args[] = {Qinsert_file_contents, s->orig_filename, s->visit, s->beg, s->end, replace};
  lisp_object found = Ffind_operation_coding_system(6, args);
  return CONSP(found) ? XCAR(found) : Qnil;
}

// A non-empty buffer: the coding system is chosen from a look at the file.
void choose_coding_before_reading(file_insertion *s, bool file_open) {
  // `coding-system-for-read' goes before everything, then what the file itself says, then the
  // table by operation and file name. FILE_OPEN is false when the file was not found, as there is
  // nothing to look into.
  lisp_object val = Vcoding_system_for_read;
  if (NILP(val)) {
    if (file_open && !NILP(Vset_auto_coding_function) && s->regular) val = auto_coding_from_head_and_tail(s);
    if (NILP(val)) val = operation_coding_for_read(s, s->replace);
  }
  set_up_chosen_coding(s, val);
}

// An empty buffer: the coding system is chosen from the whole text read,
// shown as unibyte text and then put back into the gap.
void choose_coding_after_reading(file_insertion *s) {
  lisp_object val = Vcoding_system_for_read;
  if (NILP(val)) {
    ptrdiff_t count = specpdl_depth();
    lisp_object unwind_data = Fcons(BVAR(current_buffer, enable_multibyte_characters),
                                    Fcons(BVAR(current_buffer, undo_list), Fcurrent_buffer()));
    // The buffer was empty, so its form can be switched by setting the flag alone. As unibyte text
    // every byte just read is one character, which makes s->inserted right as a character count
    // too.
    BVAR(current_buffer, enable_multibyte_characters) = Qnil;
    BVAR(current_buffer, undo_list) = Qt;
    record_unwind_protect(decide_coding_unwind, unwind_data);
    // Makes the bytes in the gap buffer text without moving them. This is why the unwind function
    // has to be recorded before: it takes them back.
    insert_from_gap_1(s->inserted, s->inserted, false);
    if (s->inserted > 0 && !NILP(Vset_auto_coding_function))
      val = call2(Vset_auto_coding_function, s->filename, make_int(s->inserted));
    if (NILP(val)) val = operation_coding_for_read(s, Qnil);
    // Runs decide_coding_unwind, which returns the text to the gap and stores its size in the car
    // of unwind_data. That is read on the next line, and not before.
    unbind_to(count, Qnil);
    s->inserted = XFIXNUM(XCAR(unwind_data));
  }
  set_up_chosen_coding(s, val);
}

// True also when the coding system is still to be detected, since detection may choose one that
// decodes. Only when this is false do the file's bytes go into the buffer as they are.
bool coding_may_decode(const struct coding_system *c) { return c->general_flags & (require_decoding | require_detection); }

void note_window_start_at_line_start() {
  if (WINDOWP(selected_window) && EQ(XWINDOW(selected_window)->contents, Fcurrent_buffer()))
    XWINDOW(selected_window)->start_at_line_start = !NILP(Fbolp());
}

// Head and tail never take the same bytes of a file of LENGTH bytes.
void limit_overlap(file_insertion *s, int64_t length) {
  // The file's kept tail begins at same_at_end + length - ZV_BYTE. With "xaay" in the buffer at
  // bytes 1 to 4 and "xay" in the file, the head match gives same_at_start 3 and the tail match
  // same_at_end 3, so both claim the file's "a". The overlap is 2 - 1 = 1, same_at_end goes to 4,
  // and one "a" is deleted.
  int64_t overlap = (s->same_at_start - BEGV_BYTE) - (s->same_at_end + length - ZV_BYTE);
  if (overlap > 0) s->same_at_end += overlap;
}

void delete_keeping_file_name(intptr_t from_byte, intptr_t to_byte) {
  ptrdiff_t count = specpdl_depth();
  // Hides the visited file's name from whatever runs during the deletion; the unbinding puts it
  // back, also after a signal.
  specbind(Qbuffer_file_name, Qnil);
  del_range_byte(from_byte, to_byte);
  unbind_to(count, Qnil);
}

// finished: the buffer already holds the result. narrowed: the differing middle has been deleted
// and point and the offsets are set for reading its replacement. gave_up: nothing was changed in
// the buffer, and the text has to be decoded before it can be compared.
enum class replace_outcome { finished, narrowed, gave_up };

// Replace mode on raw bytes: compare the file's head and tail with the
// buffer; the differing middle of the buffer goes and the offsets narrow to
// the file's differing middle.
replace_outcome replace_without_decoding(file_insertion *s) {
  unsigned char buf[READ_BUF_SIZE];
  bool giveup_match_end = false;
  if (s->beg_offset != 0) seek_or_report(s, s->beg_offset);
  for (;;) {
    ptrdiff_t nread = rerid_read_quit(s->fd, buf, sizeof buf);
    if (nread < 0) report_file_error("Read error", s->orig_filename);
    if (nread == 0) break;
    // Detection runs on each piece until it settles. If it finds a coding that decodes, the raw
    // comparison is no longer valid for the tail, and the function gives up after the head loop.
    if (s->coding.general_flags & require_detection) {
      lisp_object found = detect_coding_system(buf, nread, nread, true, false, s->coding_system);
      setup_coding_system(found, &s->coding);
      s->coding_system = found;
      if (s->coding.general_flags & require_decoding) giveup_match_end = true;
    }
    ptrdiff_t bufpos = 0;
    // same_at_start moves on as long as buffer and file agree; the outer loop reads another piece
    // only when the whole of this one matched.
    while (bufpos < nread && s->same_at_start < ZV_BYTE && FETCH_BYTE(s->same_at_start) == buf[bufpos])
      s->same_at_start++, bufpos++;
    if (bufpos != nread) break;
  }
  // The head match covered all of the wanted part of the file, so only surplus text in the buffer
  // is left to remove: with "abcd" in the buffer and "ab" in the file, "cd" goes.
  if (s->same_at_start - BEGV_BYTE == s->end_offset - s->beg_offset) {
    close_insertion_file(s);
    del_range_1(BYTE_TO_CHAR(s->same_at_start), BYTE_TO_CHAR(s->same_at_end), false, false);
    s->inserted = 0;
    return replace_outcome::finished;
  }
  while (!giveup_match_end) {
    // The file offset that corresponds to same_at_end. The file is compared backwards in pieces of
    // at most 16384 bytes; with an end at 40000 and no match yet the first covers 23616 to 40000.
    int64_t curpos = s->end_offset - (ZV_BYTE - s->same_at_end);
    if (curpos <= 0) break;
    ptrdiff_t trial = curpos < READ_BUF_SIZE ? ptrdiff_t(curpos) : READ_BUF_SIZE;
    seek_or_report(s, curpos - trial);
    ptrdiff_t total_read = 0;
    // One read may return less than asked for, and the comparison needs the piece complete up to
    // its end, so reading goes on until it is filled or the file ends.
    while (total_read < trial) {
      ptrdiff_t nread = rerid_read_quit(s->fd, buf + total_read, trial - total_read);
      if (nread < 0) report_file_error("Read error", s->orig_filename);
      if (nread == 0) break;
      total_read += nread;
    }
    ptrdiff_t bufpos = total_read;
    // Stops at same_at_start, so the kept tail does not reach into the kept head.
    while (bufpos > 0 && s->same_at_end > s->same_at_start && FETCH_BYTE(s->same_at_end - 1) == buf[bufpos - 1])
      s->same_at_end--, bufpos--;
    if (bufpos != 0) {
      // Bytes of a character the coding may still decode do not compare.
      if (s->same_at_end > s->same_at_start && FETCH_BYTE(s->same_at_end - 1) >= 0x80 && multibyte_buffer_p() &&
          coding_may_decode(&s->coding))
        giveup_match_end = true;
      break;
    }
    // Nothing could be read where the file should have text, so it has become shorter. Without
    // this test the same place would be tried for ever.
    if (total_read == 0) break;
  }
  if (giveup_match_end) return replace_outcome::gave_up;
  // Bytes may agree halfway into a character. The start moves back and the end moves forward to
  // character boundaries, so that only whole characters are deleted and inserted.
  if (multibyte_buffer_p()) {
    while (s->same_at_start > BEGV_BYTE && !CHAR_HEAD_P(FETCH_BYTE(s->same_at_start))) s->same_at_start--;
    while (s->same_at_end < ZV_BYTE && !CHAR_HEAD_P(FETCH_BYTE(s->same_at_end))) s->same_at_end++;
  }
  limit_overlap(s, !NILP(s->end) ? s->end_offset : s->file_size);
  // Has to be taken before the deletion, which shifts the positions; restore_window_points needs
  // the old one.
  s->same_at_end_charpos = BYTE_TO_CHAR(s->same_at_end);
  // The kept head and tail are taken off the range to be read. In the "xaay" and "xay" case,
  // offsets 0 and 3 become 2 and 2, and nothing is left to read.
  s->beg_offset += s->same_at_start - BEGV_BYTE;
  s->end_offset -= ZV_BYTE - s->same_at_end;
  delete_keeping_file_name(s->same_at_start, s->same_at_end);
  // Point marks the hole, and read_into_gap reads to wherever point is.
  temp_set_point_both(current_buffer, BYTE_TO_CHAR(s->same_at_start), s->same_at_start);
  note_window_start_at_line_start();
  return replace_outcome::narrowed;
}

// Point of the work buffer W to its end, where the next decoded piece goes.
void work_point_to_end(buffer *w) {
  buffer *old = current_buffer;
  set_buffer_internal_1(w);
  temp_set_point_both(w, Z, Z_BYTE);
  set_buffer_internal_1(old);
}

// Replace mode on decoded text: the whole file decoded into a work buffer,
// compared with the buffer from both ends, and the differing middle copied.
void replace_with_decoding(file_insertion *s) {
  ptrdiff_t count = specpdl_depth();
  // Recorded at COUNT, so the two unbind_to calls below, or a signal, give the work buffer back.
  lisp_object work = code_conversion_save(true, multibyte_buffer_p());
  buffer *w = XBUFFER(work);
  seek_or_report(s, s->beg_offset);
  unsigned char buf[READ_BUF_SIZE];
  ptrdiff_t carried = 0;
  // The bytes still wanted when END was given; -1 means read to the end of the file.
  int64_t left = !NILP(s->end) ? s->end_offset - s->beg_offset : -1;
  for (;;) {
    // The start of BUF may hold bytes carried over from the last piece. If a three-byte character
    // was cut after two bytes, those two stay in front and at most 16382 new ones are read behind
    // them.
    ptrdiff_t want = READ_BUF_SIZE - carried;
    if (left >= 0 && left < want) want = ptrdiff_t(left);
    ptrdiff_t nread = want > 0 ? rerid_read_quit(s->fd, buf + carried, want) : 0;
    if (nread < 0) report_file_error("Read error", s->orig_filename);
    if (nread == 0) break;
    if (left >= 0) left -= nread;
    // Each decoded piece has to go behind the earlier ones.
    work_point_to_end(w);
    s->coding.source_data = buf;
    decode_coding_object(&s->coding, Qnil, 0, 0, carried + nread, carried + nread, work);
    carried = s->coding.carryover_bytes;
    std::memmove(buf, s->coding.carryover, size_t(carried));
  }
  close_insertion_file(s);
  work_point_to_end(w);
  // A last call with the carried bytes, or with none, tells the decoder that no more will come, so
  // that it finishes an incomplete sequence instead of holding it back. The flag is taken off
  // again afterwards.
  s->coding.mode |= last_block;
  s->coding.source_data = buf;
  decode_coding_object(&s->coding, Qnil, 0, 0, carried, carried, work);
  s->coding.mode &= ~last_block;
  // Detection may have settled on another coding system while decoding, so the name is fetched
  // from the structure.
  s->coding_system = coding_id_name(s->coding.id);
  s->set_coding_system = true;

  {
    buffer *old = current_buffer;
    set_buffer_internal_1(w);
    // With the gap at the end the decoded text is one unbroken run of bytes, and DECODED can be
    // indexed directly. The work buffer must not be changed while that pointer is in use.
    move_gap_both(Z, Z_BYTE);
    set_buffer_internal_1(old);
  }
  const unsigned char *decoded = BUF_BEG_ADDR(w);
  intptr_t total = BUF_Z_BYTE(w) - BEG_BYTE;
  intptr_t bufpos = 0;
  while (bufpos < total && s->same_at_start < s->same_at_end && FETCH_BYTE(s->same_at_start) == decoded[bufpos])
    s->same_at_start++, bufpos++;
  // The whole decoded text already stands at the head of the buffer; at most some surplus text
  // after it has to go.
  if (bufpos == total) {
    if (s->same_at_start != s->same_at_end) delete_keeping_file_name(s->same_at_start, s->same_at_end);
    s->inserted = 0;
    unbind_to(count, Qnil);
    return;
  }
  bool multibyte = multibyte_buffer_p();
  if (multibyte)
    while (s->same_at_start > BEGV_BYTE && !CHAR_HEAD_P(FETCH_BYTE(s->same_at_start))) s->same_at_start--;
  // Begins only after same_at_start has been moved back to a character boundary, as that position
  // is the limit for the backward match.
  bufpos = total;
  while (bufpos > 0 && s->same_at_end > s->same_at_start && FETCH_BYTE(s->same_at_end - 1) == decoded[bufpos - 1])
    s->same_at_end--, bufpos--;
  if (multibyte)
    while (s->same_at_end < ZV_BYTE && !CHAR_HEAD_P(FETCH_BYTE(s->same_at_end))) s->same_at_end++;
  limit_overlap(s, total);
  s->same_at_end_charpos = BYTE_TO_CHAR(s->same_at_end);
  note_window_start_at_line_start();

  intptr_t head_bytes = s->same_at_start - BEGV_BYTE;
  // What neither the head nor the tail supplies. Buffer "abXcd" and new text "abYYcd" give
  // same_at_start 3, same_at_end 4 and 6 - 2 - 2 = 2 bytes, the "YY". Both ends are turned into
  // character positions of the work buffer.
  intptr_t middle_bytes = total - (ZV_BYTE - s->same_at_end) - head_bytes;
  intptr_t from = buf_bytepos_to_charpos(w, BEG_BYTE + head_bytes);
  intptr_t to = buf_bytepos_to_charpos(w, BEG_BYTE + head_bytes + middle_bytes);
  intptr_t insertion;
  {
    ptrdiff_t count1 = specpdl_depth();
    specbind(Qbuffer_file_name, Qnil);
    if (s->same_at_end != s->same_at_start) {
      del_range_byte(s->same_at_start, s->same_at_end);
      // The deletion leaves the gap where the text was, so GPT is the place to insert. When
      // nothing was deleted the two ends coincide, and the position saved earlier serves.
      insertion = GPT;
    } else {
      insertion = s->same_at_end_charpos;
    }
    temp_set_point_both(current_buffer, insertion, CHAR_TO_BYTE(insertion));
    insert_from_buffer(w, from, to - from, false);
    s->inserted = PT - insertion;
    // Leaves point at the start of the inserted text, where the rest of insert-file-contents
    // expects it.
    temp_set_point_both(current_buffer, insertion, CHAR_TO_BYTE(insertion));
    unbind_to(count1, Qnil);
  }
  unbind_to(count, Qnil);
}

// Window points inside the replaced middle move in proportion to its new size.
void restore_window_points(file_insertion *s) {
  // Deleting the middle collapsed all markers in it to its start. A window point at 20 in a middle
  // from 10 to 30 that is replaced by 40 characters goes to 10 + 40 / 20 * 10 = 30. Positions
  // outside the middle are left to the normal marker adjustment. The list also holds the marker
  // that point is restored from.
  intptr_t start = BYTE_TO_CHAR(s->same_at_start), span = s->same_at_end_charpos - start;
  for (lisp_object tail = s->window_markers; CONSP(tail); tail = XCDR(tail)) {
    lisp_object car = XCAR(tail), marker = XCAR(car);
    intptr_t old = XFIXNUM(XCDR(car));
    if (start < old && old <= s->same_at_end_charpos && span > 0) {
      double scaled = double(s->inserted) / double(span) * double(old - start);
      Fset_marker(marker, make_int(start + intptr_t(scaled)), Qnil);
    }
  }
}

// The buffer may grow to BUF_BYTES_MAX; a read that would pass it is refused
// before anything changes.
void check_room(file_insertion *s) {
  // An END beyond the end of the file does not count, as no more than the file holds will be read.
  int64_t likely_end = s->end_offset < s->file_size ? s->end_offset : s->file_size;
  if (s->beg_offset >= likely_end) return;
  int64_t room = BUF_BYTES_MAX - Z_BYTE;
  // When replacing, the accessible text makes room for the new, so its bytes are added to what is
  // free.
  if (!NILP(s->replace)) room += ZV_BYTE - BEGV_BYTE;
  if (likely_end - s->beg_offset > room) buffer_overflow();
}

// A hook's count of inserted characters: nil keeps INSERTED.
intptr_t checked_inserted(lisp_object value, intptr_t inserted) {
  if (NILP(value)) return inserted;
  // The inserted text lies between point and the end of the accessible portion, so a larger count
  // cannot be true and is refused.
  if (!FIXNUMP(value) || XFIXNUM(value) < 0 || XFIXNUM(value) > ZV - PT) wrong_type_argument(Qinserted_chars, value);
  return XFIXNUM(value);
}

// format-decode and after-insert-file-functions, which may rewrite the text.
void run_format_and_insert_functions(file_insertion *s, bool empty_undo_list_p) {
  ptrdiff_t count = specpdl_depth();
  // Point-motion and change hooks stay off while the format functions work, and undo recording is
  // switched off by the t a few lines below.
  specbind(Qinhibit_point_motion_hooks, Qt);
  specbind(Qinhibit_modification_hooks, Qt);
  lisp_object old_undo = BVAR(current_buffer, undo_list);
  BVAR(current_buffer, undo_list) = Qt;
  intptr_t old_inserted = s->inserted;
  bool replace = !NILP(s->replace);
  // One call in either mode: in replace mode the function sees the whole
  // accessible portion with point at its start.
  auto call_one = [&](lisp_object fn, bool format) {
    if (!replace) {
      lisp_object v = format ? call3(fn, Qnil, make_int(s->inserted), s->visit) : call1(fn, make_int(s->inserted));
      s->inserted = checked_inserted(v, s->inserted);
      return;
    }
    intptr_t opoint = PT, oinserted = ZV - BEGV, ochars_modiff = CHARS_MODIFF;
    temp_set_point_both(current_buffer, BEGV, BEGV_BYTE);
    lisp_object v = format ? call3(fn, Qnil, make_int(oinserted), s->visit) : call1(fn, make_int(oinserted));
    intptr_t n = checked_inserted(v, oinserted);
    // If the function left the characters alone, point returns to where it was. Otherwise its
    // count, now for the whole accessible portion, becomes the count of inserted text.
    if (ochars_modiff == CHARS_MODIFF) temp_set_point(current_buffer, opoint);
    else if (!NILP(v)) s->inserted = n;
  };
  call_one(Qformat_decode, true);
  lisp_object p = Vafter_insert_file_functions;
  FOR_EACH_TAIL(p) call_one(XCAR(p), false);
  if (empty_undo_list_p) {
    // The buffer was empty with nothing to undo before the visit, so the insertion leaves no
    // record; a list of t, meaning undo is off, is kept.
    BVAR(current_buffer, undo_list) = EQ(old_undo, Qt) ? Qt : Qnil;
  } else {
    // The newest undo entry records the insertion as (BEG . END). If the functions changed its
    // size, END is corrected: 100 characters at 1 give (1 . 101), and after shrinking to 80 it
    // must be (1 . 81), or undo would remove too much.
    if (s->inserted != old_inserted && CONSP(old_undo) && CONSP(XCAR(old_undo))) {
      lisp_object entry = XCAR(old_undo);
      if (FIXNUMP(XCAR(entry)) && FIXNUMP(XCDR(entry)) && XFIXNUM(XCDR(entry)) == PT + old_inserted)
        XSETCDR(entry, make_int(PT + s->inserted));
    }
    BVAR(current_buffer, undo_list) = old_undo;
  }
  unbind_to(count, Qnil);
}

// The lock of NAME, when it is a string, goes: the buffer is as on disk.
void unlock_file_if_named(lisp_object name) {
  if (STRINGP(name)) Funlock_file(name);
}

// Reading the file (the descriptor open) into the gap; the count of bytes
// read lands in s->inserted.
void read_into_gap(file_insertion *s, bool visiting, lisp_object old_deactivate_mark) {
  // True when there is a known number of bytes to stop at. Otherwise total is only a first guess
  // for the gap's size and does not limit the reading.
  bool bounded = (s->seekable && !s->read_to_eof) || !NILP(s->end);
  s->total = bounded ? s->end_offset - s->beg_offset : READ_BUF_SIZE;
  bool we_locked_file = false;
  if (!visiting && s->total > 0) {
    // Preparing to modify an unmodified buffer that visits a file may lock that file. This is
    // noted beforehand so that the lock can be given up again if nothing is read.
    we_locked_file = !NILP(BVAR(current_buffer, file_truename)) && !NILP(BVAR(current_buffer, file_name)) &&
                     current_buffer->text->save_modiff >= MODIFF;
    prepare_to_modify_buffer(PT, PT, nullptr);
  }
  // `if-regular' on a file that is not regular: the accessible portion simply goes, and the file
  // is then inserted like any other.
  if (s->replace_unbound) del_range_1(BEGV, ZV, true, false);
  // From here on the bytes are written to the gap at point plus s->inserted, and the buffer does
  // not count them as text until put_text_in_place runs.
  move_gap_both(PT, PT_BYTE);
  // The gap is made ready for what the file holds, not for an END beyond
  // it, nor for a device's unknown length: it grows as it fills.
  intptr_t expected = s->total;
  if (s->regular && !s->read_to_eof && s->file_size - s->beg_offset < expected)
    expected = s->file_size > s->beg_offset ? s->file_size - s->beg_offset : 0;
  if (!s->regular && NILP(s->end) && expected > READ_BUF_SIZE) expected = READ_BUF_SIZE;
  if (GAP_SIZE <= expected) make_gap(expected - GAP_SIZE + 1);
  // Needed after a comparison in replace mode, which leaves the file position somewhere else.
  // Without an offset or a replacement the descriptor is still at the start.
  if (s->beg_offset != 0 || (!NILP(s->replace) && !s->replace_unbound)) seek_or_report(s, s->beg_offset);
  s->how_much = 0;
  s->inserted = 0;
  while (NILP(s->end) || s->inserted < s->total) {
    // The gap is full but the file may go on, so it is enlarged by half its size; the bytes
    // already read stay at its front.
    if (GAP_SIZE - s->inserted == 0) make_gap(GAP_SIZE / 2);
    ptrdiff_t trytry = GAP_SIZE - s->inserted < READ_BUF_SIZE ? GAP_SIZE - s->inserted : READ_BUF_SIZE;
    if (bounded && s->total - s->inserted < trytry) trytry = s->total - s->inserted;
    ptrdiff_t this_read;
    // A quit while reading a pipe or device would lose text that cannot be read again, so it is
    // caught and what has arrived is kept. For other files the quit goes through, and the bytes in
    // the gap are simply never made text.
    if (!s->seekable && NILP(s->end)) {
      lisp_object args[] = {make_fixnum(s->fd), make_int(s->inserted), make_int(trytry)};
      lisp_object nbytes = internal_condition_case_n(read_non_regular, 3, args, Qt, read_non_regular_quit);
      if (NILP(nbytes)) {
        s->read_quit = true;
        break;
      }
      this_read = XFIXNUM(nbytes);
    } else {
      // With nothing left to ask for, 0 is used without a read and ends the loop like the end of
      // the file.
      this_read = trytry > 0 ? rerid_read_quit(s->fd, BEG_ADDR() + PT_BYTE - BEG_BYTE + s->inserted, trytry) : 0;
    }
    if (this_read <= 0) {
      // Remembers a negative result so that the error is signaled only after the lock, the mark
      // and the descriptor have been dealt with.
      s->how_much = this_read;
      break;
    }
    s->inserted += this_read;
    if (bounded) s->how_much += this_read;
  }
  // Without any new text the buffer is unchanged, so a lock taken for it is released and the
  // mark's state is put back.
  if (s->inserted == 0) {
    if (we_locked_file) unlock_file_if_named(BVAR(current_buffer, file_truename));
    Vdeactivate_mark = old_deactivate_mark;
  } else {
    Vdeactivate_mark = Qt;
  }
  close_insertion_file(s);
  if (s->how_much < 0) report_file_error("Read error", s->orig_filename);
}

// The bytes in the gap become text: decoded in place, or taken as they are.
void put_text_in_place(file_insertion *s, bool visiting) {
  // Some coding systems call for a unibyte buffer. Such a visit has an empty buffer, so with bytes
  // waiting in the gap it is enough to set the flag; otherwise the regular function is used.
  if (visiting && NILP(s->replace) && (s->coding.general_flags & for_unibyte)) {
    if (s->inserted > 0) BVAR(current_buffer, enable_multibyte_characters) = Qnil;
    else Fset_buffer_multibyte(Qnil);
  }
  s->coding.destination_multibyte = multibyte_buffer_p();
  // Decoding runs for every multibyte buffer, as bytes have to become characters, and in a unibyte
  // one only if the coding changes them. It also runs on no input at all if the coding has
  // something to flush.
  if ((s->coding.destination_multibyte || coding_may_decode(&s->coding)) &&
      (s->inserted > 0 || (s->coding.general_flags & require_flushing))) {
    // The decoder takes its input from the end of the gap and writes from the front. The bytes
    // were read to the front, so they are moved over first; the two ranges can overlap, hence
    // memmove.
    std::memmove(GAP_END_ADDR() - s->inserted, GPT_ADDR(), size_t(s->inserted));
    decode_coding_gap(&s->coding, s->inserted);
    // From here on s->inserted is a number of characters.
    s->inserted = s->coding.produced_chars;
    s->coding_system = coding_id_name(s->coding.id);
  } else if (s->inserted > 0) {
    // In a unibyte buffer without decoding a byte is a character, so the same number serves for
    // both counts in the calls below.
    insert_from_gap_1(s->inserted, s->inserted, false);
    invalidate_buffer_caches(current_buffer, PT, PT + s->inserted);
    adjust_after_insert(PT, PT_BYTE, PT + s->inserted, PT_BYTE + s->inserted, s->inserted);
  }
  if (s->inserted > 0 && s->total > 0 && (!visiting || !NILP(s->replace))) {
    signal_after_change(PT, 0, s->inserted);
    update_compositions(PT, PT, CHECK_BORDER);
  }
}

}  // namespace

// A normal run opens the file, chooses a coding system, compares with the old text in replace
// mode, reads into the gap, decodes there, records the visit and runs the hook functions. Two
// jumps shorten it: a handler that did the work goes to `handled', and a missing file being
// visited goes to `notfound' and passes through the later steps with no text.
DEFUN("insert-file-contents", Finsert_file_contents, Sinsert_file_contents, 1, 5, 0,
      "Insert the text of FILENAME after point and return (ABSOLUTE-NAME COUNT),\n"
      "COUNT the characters inserted.  BEG and END, byte offsets, take part of\n"
      "the file.  VISIT non-nil makes the buffer visit FILENAME, records its\n"
      "modification time and marks the buffer unmodified; a missing file is\n"
      "still visited, then `file-missing' is signaled.  REPLACE non-nil puts the\n"
      "text in place of the accessible portion, keeping what already agrees at\n"
      "both ends; `if-regular' does so only for a regular file and otherwise\n"
      "deletes the accessible portion and inserts.")
(lisp_object filename, lisp_object visit, lisp_object beg, lisp_object end, lisp_object replace) {
  ptrdiff_t count = specpdl_depth();
  bool visiting = !NILP(visit);
  bool empty_undo_list_p = false;
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  if (visiting) {
    // Whether the buffer is new in the sense that neither text nor undo records exist; a visit
    // then leaves the undo list empty at the end.
    empty_undo_list_p = NILP(BVAR(current_buffer, undo_list)) && Z == BEG;
    if (current_buffer->base_buffer) error("Cannot do file visiting in an indirect buffer");
  }
  if (!NILP(BVAR(current_buffer, read_only))) Fbarf_if_buffer_read_only(Qnil);
  CHECK_STRING(filename);

  file_insertion st{};
  file_insertion *s = &st;
  s->orig_filename = Fexpand_file_name(filename, Qnil);
  s->visit = visit;
  s->beg = beg;
  s->end = end;
  s->replace = replace;
  s->fd = -1;
  s->regular = true;
  s->file_size = -1;
  s->coding_system = s->window_markers = Qnil;
  s->same_at_start = BEGV_BYTE;
  s->same_at_end = ZV_BYTE;
  s->same_at_end_charpos = ZV;
  // Gives the structure a valid state on the paths that reach its flags before a coding system has
  // been chosen.
  setup_coding_system(Qnil, &s->coding);
  timespec mtime{0, -1};
  int save_errno = 0;
  lisp_object handler_value = Qnil;
  lisp_object handler = Ffind_file_name_handler(s->orig_filename, Qinsert_file_contents);
  bool replace_done = false;

  if (!NILP(handler)) {
    lisp_object args[] = {handler, Qinsert_file_contents, s->orig_filename, visit, beg, end, replace};
    handler_value = Ffuncall(7, args);
    lisp_object n = CONSP(handler_value) && CONSP(XCDR(handler_value)) ? XCAR(XCDR(handler_value)) : Qnil;
    // The count is the second element of the handler's list. It is believed only if that much text
    // can follow point; otherwise it is taken as 0.
    s->inserted = FIXNUMP(n) && XFIXNUM(n) >= 0 && XFIXNUM(n) <= ZV - PT ? XFIXNUM(n) : 0;
    goto handled;
  }

  if (visiting) {
    if (!NILP(beg) || !NILP(end)) error("Attempt to visit less than an entire file");
    // The text of a visited file has to be all of the buffer, so other text is allowed only if
    // REPLACE is going to remove it.
    if (BEG < Z && NILP(replace)) error("Cannot do file visiting in a non-empty buffer");
  }
  s->beg_offset = !NILP(beg) ? file_offset(beg) : 0;
  s->end_offset = !NILP(end) ? file_offset(end) : -1;

  s->filename = encode_file_name(s->orig_filename);
  s->fd = rerid_open(SSDATA(s->filename), O_RDONLY, 0);
  if (s->fd < 0) {
    // Later calls overwrite errno, and the error is signaled only after the buffer has been made
    // to visit the missing file, near the end.
    save_errno = errno;
    if (!visiting) report_file_error("Opening input file", s->orig_filename);
    // The nanoseconds carry two marks that no real time has: -1 for a file that does not exist and
    // -2 for a time that is unknown. buffer_visited_file_modtime and verify-visited-file-modtime
    // read them back.
    mtime.tv_nsec = save_errno == ENOENT || save_errno == ENOTDIR ? -1 : -2;
    if (!NILP(Vcoding_system_for_read)) {
      CHECK_TYPE(!NILP(Fcoding_system_p(Vcoding_system_for_read)), Qcoding_system_p, Vcoding_system_for_read);
      BVAR(current_buffer, file_coding_system) = Vcoding_system_for_read;
    }
    goto notfound;
  }
  s->close_depth = specpdl_depth();
  // The entry refers to the field, not to its present value, so it follows what happens to s->fd.
  record_unwind_protect_ptr(close_fd_unwind, &s->fd);

  if (!NILP(replace)) {
    lisp_object point = Fpoint_marker(), windows = Qnil;
    if (!NILP(Ffboundp(Qget_buffer_window_list))) {
      lisp_object w = call3(Qget_buffer_window_list, Fcurrent_buffer(), Qnil, Qt);
      FOR_EACH_TAIL(w) {
        lisp_object m = WINDOWP(XCAR(w)) ? XWINDOW(XCAR(w))->point_marker : Qnil;
        if (MARKERP(m)) windows = Fcons(Fcons(m, make_int(marker_position(m))), windows);
      }
    }
    // A list of (MARKER . POSITION) pairs with the positions from before any text is deleted.
    // Point's own marker comes first, and the unwind entry recorded below moves point to it at the
    // end.
    s->window_markers = Fcons(Fcons(point, make_int(PT)), Fnreverse(windows));
    record_unwind_protect(restore_point_unwind, point);
  }

  {
    struct stat stbuf;
    if (sys_fstat(s->fd, &stbuf) != 0) report_file_error("Input file status", s->orig_filename);
    // Taken before the text is read. If the file is changed during or after reading, its time
    // differs from this one and verify-visited-file-modtime notices.
    mtime = stbuf.st_mtim;
    // A directory passes as regular here, so it does not get the "not a regular file" error; the
    // attempt to read it fails instead.
    s->regular = S_ISREG(stbuf.st_mode) || S_ISDIR(stbuf.st_mode);
    if (!s->regular) {
      if (!NILP(replace) && !EQ(replace, Qif_regular)) not_regular_file(s->orig_filename);
      // Marks the deletion of the accessible portion in place of a comparison. REPLACE itself is
      // turned into nil below, after all checks have passed.
      s->replace_unbound = !NILP(replace);
      if (!NILP(beg))
        xsignal2(Qfile_error, build_string("cannot use a start position in a non-seekable file/device"),
                 s->orig_filename);
      s->seekable = lseek(s->fd, 0, SEEK_CUR) != -1;
      if (s->end_offset < 0) s->end_offset = INT64_MAX;
      s->file_size = stbuf.st_size;
    } else {
      s->seekable = true;
      s->file_size = stbuf.st_size;
      if (s->file_size < 0) buffer_overflow();
      // A size of 0 may hide text (/proc, /sys): read to the end of the file.
      if (s->file_size == 0 && s->end_offset < 0) s->read_to_eof = true;
      // Without END the size is the limit, except when a size of 0 is not believed.
      if (s->end_offset < 0) s->end_offset = s->read_to_eof ? INT64_MAX : s->file_size;
      check_room(s);
    }
  }
  current_buffer->clip_changed = true;
  if (s->replace_unbound) s->replace = Qnil;

  // Auto-save files are written in the editor's own coding with Unix line ends, so reading one
  // back needs no detection.
  if (EQ(Vcoding_system_for_read, Qauto_save_coding)) {
    lisp_object cs = coding_inherit_eol_type(Qutf_8_rerid, Qutf_8_rerid_unix);
    setup_coding_system(cs, &s->coding);
    s->coding_system = cs;
    s->set_coding_system = true;
  } else if (BEG < Z) {
    // With an empty buffer the choice waits until the whole text has been read, as it can then be
    // shown to the functions in the buffer itself.
    choose_coding_before_reading(s, true);
  }

  if (!NILP(s->replace) && BEGV < ZV) {
    replace_outcome outcome = replace_outcome::gave_up;
    // Comparing raw bytes works only if they would enter the buffer unchanged and the size is
    // known. In any other case the text is decoded first.
    if (!s->read_to_eof && !coding_may_decode(&s->coding)) outcome = replace_without_decoding(s);
    if (outcome == replace_outcome::gave_up) {
      // The attempt on raw bytes may have moved these, so the comparison of decoded text starts
      // again from the full accessible portion.
      s->same_at_start = BEGV_BYTE;
      s->same_at_end = ZV_BYTE;
      s->same_at_end_charpos = ZV;
      replace_with_decoding(s);
      outcome = replace_outcome::finished;
    }
    // After `narrowed' the middle of the file still has to be read by the normal path below.
    replace_done = outcome == replace_outcome::finished;
  }

  if (!replace_done) {
    read_into_gap(s, visiting, old_deactivate_mark);
  notfound:
    if (NILP(s->coding_system)) {
      // Text already in the buffer stays: only an empty buffer shows the
      // chooser what was read.
      if (BEG < Z) choose_coding_before_reading(s, false);
      else choose_coding_after_reading(s);
    }
    put_text_in_place(s, visiting);
  }

handled:
  // Only if text went in: markers are then spread over the new middle.
  if (!NILP(replace) && s->inserted > 0) restore_window_points(s);
  if (visiting) {
    if (empty_undo_list_p) BVAR(current_buffer, undo_list) = Qnil;
    // With a handler the name and the time are left to the handler, which knows where the text
    // really came from.
    if (NILP(handler)) {
      current_buffer->modtime_sec = mtime.tv_sec;
      current_buffer->modtime_nsec = mtime.tv_nsec;
      current_buffer->modtime_size = s->file_size;
      BVAR(current_buffer, file_name) = s->orig_filename;
    }
    // Both counters are set to the present state, so the buffer counts as unmodified and as
    // needing no auto-save.
    current_buffer->text->save_modiff = MODIFF;
    current_buffer->auto_save_modified = MODIFF;
    BVAR(current_buffer, saved_size) = make_int(Z - BEG);
    if (NILP(handler)) {
      unlock_file_if_named(BVAR(current_buffer, file_truename));
      unlock_file_if_named(s->filename);
    }
    // Signaled only now, so the buffer already visits the name when the error is seen.
    if (!s->regular) not_regular_file(s->orig_filename);
  }
  if (s->set_coding_system) Vlast_coding_system_used = s->coding_system;
  if (!NILP(Ffboundp(Qafter_insert_file_set_coding)))
    s->inserted = checked_inserted(call2(Qafter_insert_file_set_coding, make_int(s->inserted), visit), s->inserted);
  if (s->inserted > 0 && !NILP(Ffboundp(Qformat_decode))) run_format_and_insert_functions(s, empty_undo_list_p);
  // The missing file's error, put off until the buffer was set up to visit the name. That way a
  // caller can catch it and go on with an empty buffer for a new file.
  if (save_errno) report_file_errno("Opening input file", s->orig_filename, save_errno);
  {
    // An indirect buffer shares its text with the base buffer, so the cache to correct may be kept
    // there. PT - BEG characters before and Z - PT - inserted after the insertion are unchanged;
    // only what lies between is forgotten.
    buffer *b = current_buffer->base_buffer && current_buffer->base_buffer->newline_cache
                    ? current_buffer->base_buffer
                    : current_buffer;
    if (b->newline_cache) invalidate_region_cache(b, b->newline_cache, PT - BEG, Z - PT - s->inserted);
  }
  // The quit that ended the reading of a pipe or device takes effect here, after the text that
  // arrived has been decoded and inserted.
  if (s->read_quit) Fsignal(Qquit, Qnil);
  lisp_object val = !NILP(handler_value) ? handler_value
                    : NILP(handler)      ? list2(s->orig_filename, make_int(s->inserted))
                                         : list2(Qnil, make_int(s->inserted));
  return unbind_to(count, val);
}

// ---------------------------------------------------------------------------
// The visited file's recorded modification time.

lisp_object buffer_visited_file_modtime(const buffer *b) {
  if (b->modtime_nsec == -2) return make_fixnum(0);   // nothing recorded
  if (b->modtime_nsec == -1) return make_fixnum(-1);  // the file did not exist
  return make_lisp_time(timespec{b->modtime_sec, b->modtime_nsec});
}

// ---------------------------------------------------------------------------
// Writing regions: annotations, the coding choice, and the text out through
// the encoder in bounded pieces.

// The buffers annotation functions left current, newest first, the buffer
// of the write last.
static lisp_object Vwrite_region_annotation_buffers;

// True while do-auto-save runs: writes then take no lock, do no fsync, use
// auto_save_mode_bits for a new file and show no message.
static bool auto_saving;
static int auto_save_mode_bits;
// Set when a file system was found to store the times it reports.
static bool valid_timestamp_file_system;
// Has a meaning only while valid_timestamp_file_system is true; 0 could be a real device number,
// which is why there is a separate flag.
static dev_t timestamp_file_system;

namespace {

// Limits the memory for encoded text: longer regions go out in several pieces.
constexpr intptr_t E_WRITE_MAX = 8 * 1024 * 1024;  // characters encoded at a time

// Plain integers are compared directly; other keys, such as markers or floats, take the general
// comparison. merge_c uses this to keep annotations sorted by position.
bool car_less_than_car_p(lisp_object a, lisp_object b) {
  lisp_object ka = XCAR(a), kb = XCAR(b);
  if (FIXNUMP(ka) && FIXNUMP(kb)) return XFIXNUM(ka) < XFIXNUM(kb);
  return !NILP(arithcompare(ka, kb, ARITH_LESS));
}

void build_annotations_unwind(lisp_object saved) { Vwrite_region_annotation_buffers = saved; }

// A function that left another buffer current hands the work to it: START
// and END become that buffer's whole accessible portion.
bool follow_buffer_switch(lisp_object original, lisp_object *start, lisp_object *end) {
  // Each new buffer is put in front of the list, so write_region visits them newest first and
  // comes to the original one last.
  if (current_buffer == XBUFFER(original)) return false;
  Vwrite_region_annotation_buffers = Fcons(Fcurrent_buffer(), Vwrite_region_annotation_buffers);
  *start = make_int(BEGV);
  *end = make_int(ZV);
  return true;
}

lisp_object build_annotations(lisp_object *start, lisp_object *end) {
  lisp_object annotations = Qnil, original = Fcurrent_buffer();
  lisp_object p = Vwrite_region_annotate_functions;
  bool expanded_t = false;
  FOR_EACH_TAIL(p) {
    lisp_object fn = XCAR(p);
    // The default value's functions and the rest of the list are joined behind a dummy nil,
    // because the loop steps to the cdr next and would otherwise skip the first of them. With
    // local (f t g) and default (d), p becomes (nil d g) and the loop goes on with d.
    if (EQ(fn, Qt) && !expanded_t) {
      // The global functions run in place of the first t.
      expanded_t = true;
      lisp_object parts[] = {Fdefault_value(Qwrite_region_annotate_functions), XCDR(p)};
      p = Fcons(Qnil, Fappend(2, parts));
      continue;
    }
    // Lets the function that runs next see what the ones before it have contributed.
    Vwrite_region_annotations_so_far = annotations;
    lisp_object res = call2(fn, *start, *end);
    if (follow_buffer_switch(original, start, end)) {
      // Earlier annotations hold positions of the buffer that was left, which mean nothing in the
      // new one.
      annotations = Qnil;
      original = Fcurrent_buffer();
    }
    // Signals if the result is not a proper list, before merge_c follows its links.
    Flength(res);
    // Both lists are sorted by position and so is the merged one: ((5 . "a")) and ((3 . "b")) give
    // ((3 . "b") (5 . "a")). a_write depends on that order.
    annotations = merge_c(annotations, res, car_less_than_car_p);
  }
  // Auto-saves use their own list of formats unless that is t, which stands for the same as the
  // visited file's.
  lisp_object formats = auto_saving && !EQ(BVAR(current_buffer, auto_save_file_format), Qt)
                            ? BVAR(current_buffer, auto_save_file_format)
                            : BVAR(current_buffer, file_format);
  lisp_object started_in = Fcurrent_buffer();
  intptr_t i = 0;
  FOR_EACH_TAIL(formats) {
    Vwrite_region_annotations_so_far = annotations;
    lisp_object args[] = {Qformat_annotate_function, XCAR(formats), *start, *end, started_in, make_int(i++)};
    lisp_object res = Ffuncall(6, args);
    if (follow_buffer_switch(original, start, end)) {
      annotations = Qnil;
      original = Fcurrent_buffer();
    }
    if (CONSP(res)) annotations = merge_c(annotations, res, car_less_than_car_p);
  }
  return annotations;
}

// The coding system for writing START..END (or the string START) to FILENAME.
lisp_object choose_write_coding_system(lisp_object start, lisp_object end, lisp_object filename, lisp_object append,
                                       lisp_object visit, lisp_object lockname, struct coding_system *coding) {
  lisp_object val, eol_parent = Qnil;
  // An auto-save to a separate file uses the editor's own coding system, which
  // insert-file-contents picks again through `auto-save-coding'. Nobody has to be asked about
  // unencodable text then. If the auto-save goes to the visited file itself, the normal choice
  // applies.
  if (auto_saving && NILP(Fstring_equal(BVAR(current_buffer, file_name), BVAR(current_buffer, auto_save_file_name)))) {
    val = Qutf_8_rerid;
    eol_parent = Qutf_8_rerid_unix;  // its end-of-line type: Unix
  } else if (!NILP(Vcoding_system_for_write)) {
    val = Vcoding_system_for_write;
    if (coding_system_require_warning && !NILP(Ffboundp(Vselect_safe_coding_system_function)))
      val = call(Vselect_safe_coding_system_function, start, end, list2(Qt, val), Qnil, filename);
  } else {
    bool force_raw_text = false, using_default = false;
    val = BVAR(current_buffer, file_coding_system);
    // The buffer's coding system counts as a choice only when it is local to the buffer. A global
    // default is set aside and used only if the lookup by file name finds nothing.
    if (NILP(val) || NILP(Flocal_variable_p(Qbuffer_file_coding_system, Qnil))) {
      val = Qnil;
      if (NILP(BVAR(current_buffer, enable_multibyte_characters))) force_raw_text = true;
    }
    if (NILP(val)) {
      lisp_object args[] = {Qwrite_region, start, end, filename, append, visit, lockname};
      lisp_object found = Ffind_operation_coding_system(7, args);
      if (CONSP(found) && !NILP(XCDR(found))) val = XCDR(found);
    }
    if (NILP(val)) {
      val = BVAR(current_buffer, file_coding_system);
      using_default = true;
    }
    if (!force_raw_text) {
      if (!NILP(val)) {
        CHECK_TYPE(!NILP(Fcoding_system_p(val)), Qcoding_system_p, val);
        // A raw-text system is treated like a unibyte buffer: the bytes go out as they are and
        // there is no question whether the text can be encoded.
        if (EQ(AREF(coding_id_attrs(coding_system_id(val)), attr_type), Qraw_text)) force_raw_text = true;
      }
    }
    if (!force_raw_text && !NILP(Ffboundp(Vselect_safe_coding_system_function))) {
      // The function may put another coding system in place of VAL, so its answer is checked as
      // well.
      val = call(Vselect_safe_coding_system_function, start, end, val, Qnil, filename);
      if (!NILP(val)) CHECK_TYPE(!NILP(Fcoding_system_p(val)), Qcoding_system_p, val);
    }
    lisp_object dflt = Fdefault_value(Qbuffer_file_coding_system);
    // Fills in the type of line ends from the default when VAL does not fix one; a VAL that is
    // itself the default has nothing to take over.
    if (!using_default && !NILP(dflt)) val = coding_inherit_eol_type(val, dflt);
    if (force_raw_text) val = raw_text_coding_system(val);
  }
  val = coding_inherit_eol_type(val, eol_parent);
  setup_coding_system(val, coding);
  // Applies to buffer text only; a string given as START is written without regard to the buffer's
  // selective display.
  if (!STRINGP(start) && EQ(BVAR(current_buffer, selective_display), Qt)) coding->mode |= selective_display;
  return val;
}

void free_area_unwind(void *p) { xfree(p); }

// Write N bytes at P whole.  A short count the system gave no reason for
// is reported as EIO, not as whatever errno an earlier call left.
bool write_whole(int desc, const unsigned char *p, intptr_t n) {
  // Set to 0 first so that a short count can be told apart from an error: if errno is still 0
  // afterwards the system gave no reason. A count of 0 or less succeeds without a call.
  errno = 0;
  if (n <= 0 || rerid_write_quit(desc, p, n) == n) return true;
  if (errno == 0) errno = EIO;
  return false;
}

// Encode FROM..TO of SOURCE (the current buffer or a string) into *BYTES;
// their count.  A piece made APART from the heap is freed by an unwind entry.
intptr_t encode_piece(struct coding_system *coding, lisp_object source, intptr_t from, intptr_t from_byte,
                      intptr_t to, intptr_t to_byte, bool apart, const unsigned char **bytes) {
  // Asks the encoder to put its output into memory of its own instead of a Lisp string, which for
  // large pieces spares the Lisp heap. The flag is looked at again after the call, since it says
  // where the output really is.
  coding->raw_destination = apart;
  encode_coding_object(coding, source, from, from_byte, to, to_byte, Qt);
  if (coding->raw_destination) {
    // The memory is freed when e_write unwinds to its own depth, after the bytes have been
    // written. *BYTES must not be used after that.
    record_unwind_protect_ptr(free_area_unwind, coding->destination_data);
    *bytes = coding->destination_data;
  } else {
    *bytes = SDATA(coding->destination_object);
  }
  coding->raw_destination = 0;
  return coding->produced_bytes;
}

bool needs_encoding(const struct coding_system *coding, bool multibyte) {
  return multibyte || (coding->general_flags & require_encoding) || (coding->mode & selective_display);
}

// Whether START_BYTE..END_BYTE of the current multibyte buffer encodes to
// itself with CODING, both sides of the gap.
bool buffer_encodes_to_itself(struct coding_system *coding, intptr_t start_byte, intptr_t end_byte) {
  if (NILP(BVAR(current_buffer, enable_multibyte_characters))) return false;
  // If the gap lies inside the range, the text is in two runs, one before and one after it.
  // Otherwise MID is the end and the second run is empty.
  intptr_t mid = start_byte < GPT_BYTE && GPT_BYTE < end_byte ? GPT_BYTE : end_byte;
  return encodes_to_itself(coding, BYTE_POS_ADDR(start_byte), mid - start_byte) &&
         encodes_to_itself(coding, BYTE_POS_ADDR(mid), end_byte - mid);
}

// Encode and write START..END of the current buffer, or of STRING; false
// when the system took fewer bytes than given.
bool e_write(int desc, lisp_object string, intptr_t start, intptr_t end, struct coding_system *coding) {
  if (STRINGP(string)) {
    start = 0;
    end = SCHARS(string);
  }
  // Whether the whole text can go out unencoded is asked only in the first round; once it was
  // found to need encoding, testing every later piece would cost time for nothing.
  bool try_as_is = true;
  do {
    intptr_t chunk_end = start + (end - start < E_WRITE_MAX ? end - start : E_WRITE_MAX);
    // For a text of 20 Mi characters the pieces are 8, 8 and 4 Mi; the first two are encoded
    // apart, the last is not. The decision goes by what is left, not by the piece.
    bool apart = end - start >= E_WRITE_MAX;
    const unsigned char *bytes;
    intptr_t nbytes, consumed;
    ptrdiff_t count = specpdl_depth();
    if (!STRINGP(string)) {
      intptr_t start_byte = CHAR_TO_BYTE(start), end_byte = try_as_is ? CHAR_TO_BYTE(end) : 0;
      // Text that encodes to itself is written as it is, all at once.
      bool as_is = try_as_is && buffer_encodes_to_itself(coding, start_byte, end_byte);
      try_as_is = false;
      if (as_is)
        chunk_end = end;
      else
        end_byte = CHAR_TO_BYTE(chunk_end);
      // Fewer characters than bytes shows that there are characters longer than one byte, which
      // have to be encoded whatever the coding system.
      if (!as_is && needs_encoding(coding, chunk_end - start < end_byte - start_byte)) {
        nbytes = encode_piece(coding, Fcurrent_buffer(), start, start_byte, chunk_end, end_byte, apart, &bytes);
        consumed = coding->consumed_chars;
      } else {
        // The bytes as they are, in at most two pieces around the gap.
        if (start < GPT && GPT < chunk_end) {
          // The run up to the gap is written here and the run behind it by the common call below,
          // so no text has to be moved.
          if (!write_whole(desc, BYTE_POS_ADDR(start_byte), GPT_BYTE - start_byte)) return false;
          start_byte = GPT_BYTE;
        }
        bytes = BYTE_POS_ADDR(start_byte);
        nbytes = end_byte - start_byte;
        consumed = chunk_end - start;
      }
    } else if (needs_encoding(coding, SCHARS(string) < SBYTES(string))) {
      nbytes = encode_piece(coding, string, start, string_char_to_byte(string, start), chunk_end,
                            string_char_to_byte(string, chunk_end), apart, &bytes);
      consumed = coding->consumed_chars;
    } else {
      bytes = SDATA(string);
      // A string that needs no encoding goes out in one piece whatever its length, since nothing
      // has to be allocated for it.
      nbytes = SBYTES(string);
      consumed = end - start;
    }
    bool ok = write_whole(desc, bytes, nbytes);
    unbind_to(count, Qnil);
    if (!ok) return false;
    // Goes on from what the encoder really used, which may be less than the piece it was offered.
    start += consumed;
    if (consumed == 0) break;  // an encoder flush consumes nothing
  } while (start < end);
  return true;
}

// Write N characters from POS (or STRING), with the strings of the
// annotations at their positions.
bool a_write(int desc, lisp_object string, intptr_t pos, intptr_t nchars, lisp_object *annot,
             struct coding_system *coding) {
  // Text and annotations alternate. With 10 characters from 1 and ((5 . "X")), characters 1 to 4
  // are written, then "X", then 5 to 10. LASTPOS is 11, one past the end, so an annotation there
  // is written after all the text.
  intptr_t lastpos = pos + nchars;
  while (NILP(*annot) || CONSP(*annot)) {
    lisp_object first = CONSP(*annot) ? XCAR(*annot) : Qnil;
    // When there is no annotation left the position becomes pos - 1, which fails the range test
    // just below, so the rest of the text is written and the function returns. An annotation
    // beyond the end, or before the present position, has the same effect.
    intptr_t nextpos = CONSP(first) && FIXNUMP(XCAR(first)) ? XFIXNUM(XCAR(first)) : pos - 1;
    if (!(pos <= nextpos && nextpos <= lastpos)) return e_write(desc, string, pos, lastpos, coding);
    if (nextpos > pos) {
      if (!e_write(desc, string, pos, nextpos, coding)) return false;
      pos = nextpos;
    }
    lisp_object tem = XCDR(first);
    // An annotation whose cdr is not a string adds nothing, but is still passed over.
    if (STRINGP(tem) && !e_write(desc, tem, 0, SCHARS(tem), coding)) return false;
    *annot = XCDR(*annot);
  }
  return true;
}

// The write lock goes on every exit, normal or not.
struct write_lock {
  // HELD tells whether the lock is to be released. It allows the release to be called by hand and
  // again by the unwind entry, with only the first having an effect.
  lisp_object lockname;
  bool held;
};

void unlock_write_lock(void *p) {
  write_lock *lock = static_cast<write_lock *>(p);
  if (lock->held) {
    // Cleared before unlocking, so a signal from Funlock_file does not lead to a second attempt
    // while unwinding.
    lock->held = false;
    Funlock_file(lock->lockname);
  }
}

}  // namespace

// With DESC at 0 or above the caller has opened the file: no lock is taken and the descriptor is
// neither synchronised nor closed here. With -1 all of that is done here. A write error is
// remembered and signaled only after the file is closed, the lock released and the original buffer
// current again.
lisp_object write_region(lisp_object start, lisp_object end, lisp_object filename, lisp_object append,
                         lisp_object visit, lisp_object lockname, lisp_object mustbenew, int desc) {
  ptrdiff_t count = specpdl_depth();
  // Only t and a string make the buffer visit the file. Any other non-nil value, like the `lambda'
  // that auto-saving passes, means "write and say nothing".
  bool visiting = EQ(visit, Qt) || STRINGP(visit);
  bool quietly = !NILP(visit) && !visiting;
  if (visiting && current_buffer->base_buffer) error("Cannot do file visiting in an indirect buffer");
  if (!NILP(start) && !STRINGP(start)) validate_region(&start, &end);
  filename = Fexpand_file_name(filename, Qnil);
  // `excl' is not asked about here; the open below refuses an existing file by itself.
  if (!NILP(mustbenew) && !EQ(mustbenew, Qexcl)) barf_or_query_if_file_exists(filename, false, "overwrite", true, true);

  lisp_object visit_file, handler;
  if (STRINGP(visit)) {
    visit_file = Fexpand_file_name(visit, Qnil);
    if (NILP(lockname)) lockname = visit_file;
    handler = Ffind_file_name_handler(filename, Qwrite_region);
    // When the buffer is to visit another name than the one written to, that name's handler gets a
    // chance too.
    if (NILP(handler)) handler = Ffind_file_name_handler(visit_file, Qwrite_region);
  } else {
    visit_file = filename;
    if (NILP(lockname)) lockname = filename;
    handler = Ffind_file_name_handler(filename, Qwrite_region);
  }
  if (!NILP(handler)) {
    lisp_object args[] = {handler, Qwrite_region, start, end, filename, append, visit, lockname, mustbenew};
    lisp_object val = Ffuncall(9, args);
    // The handler has written the text, but marking the buffer as saved and giving it its file
    // name is still done here.
    if (visiting) {
      current_buffer->text->save_modiff = MODIFF;
      BVAR(current_buffer, saved_size) = make_int(Z - BEG);
      BVAR(current_buffer, file_name) = visit_file;
    }
    return val;
  }

  // The restriction is saved because a nil START widens the buffer; it comes back on every way
  // out.
  record_unwind_protect(save_restriction_restore, save_restriction_save());
  labeled_restrictions_remove_in_current_buffer();
  if (NILP(start)) Fwiden();
  // An annotation function may itself call write-region, so the outer call's list is put back when
  // this one ends.
  record_unwind_protect(build_annotations_unwind, Vwrite_region_annotation_buffers);
  Vwrite_region_annotation_buffers = list1(Fcurrent_buffer());
  lisp_object annotations = Qnil;
  if (!STRINGP(start)) {
    // May change START and END, and may leave another buffer current, whose text is then what gets
    // written.
    annotations = build_annotations(&start, &end);
    if (NILP(start)) {
      start = make_int(BEGV);
      end = make_int(ZV);
    }
  }

  struct coding_system coding;
  Vlast_coding_system_used =
      choose_write_coding_system(start, end, filename, append, visit, lockname, &coding);

  write_lock lock{lockname, false};
  ptrdiff_t lock_depth = specpdl_depth();
  // Recorded before the lock is taken, so there is no moment at which a signal could leave it
  // held.
  record_unwind_protect_ptr(unlock_write_lock, &lock);
  if (desc < 0 && !auto_saving) {
    Flock_file(lockname);
    lock.held = true;
  }

  lisp_object encoded = encode_file_name(filename);
  int open_flags = O_WRONLY | O_CREAT;
  // `excl' demands a new file, a non-nil APPEND keeps the old contents, and otherwise the file is
  // emptied on opening. A number for APPEND means neither emptying nor O_APPEND, since O_APPEND
  // would send every write to the end in spite of the lseek below.
  open_flags |= EQ(mustbenew, Qexcl) ? O_EXCL : !NILP(append) ? 0 : O_TRUNC;
  bool offset_given = NUMBERP(append);
  if (!NILP(append) && !offset_given) open_flags |= O_APPEND;
  int64_t offset = offset_given ? file_offset(append) : 0;
  int mode = auto_saving ? auto_save_mode_bits : 0666;

  ptrdiff_t close_depth = -1;
  if (desc < 0) {
    desc = rerid_open(SSDATA(encoded), open_flags, mode);
    if (desc < 0) {
      // Releasing the lock may change errno, so it is saved first.
      int open_errno = errno;
      unlock_write_lock(&lock);
      report_file_errno("Opening output file", filename, open_errno);
    }
    close_depth = specpdl_depth();
    record_unwind_protect_int(close_file_unwind, desc);
  }
  if (offset_given && lseek(desc, offset, SEEK_SET) < 0) {
    int seek_errno = errno;
    unlock_write_lock(&lock);
    report_file_errno("Lseek error", filename, seek_errno);
  }

  bool ok;
  int save_errno = 0;
  if (STRINGP(start)) {
    ok = a_write(desc, start, 0, SCHARS(start), &annotations, &coding);
  } else if (XFIXNUM(start) != XFIXNUM(end)) {
    ok = a_write(desc, Qnil, XFIXNUM(start), XFIXNUM(end) - XFIXNUM(start), &annotations, &coding);
  } else {
    // With an empty region there is no text to end on, so the single call is marked as the last
    // block at once. Annotations at that position are still written.
    coding.mode |= last_block;
    ok = a_write(desc, Qnil, XFIXNUM(end), 0, &annotations, &coding);
  }
  // Saved immediately, as fsync, fstat and close follow and may set errno anew. The first error is
  // the one that gets reported.
  if (!ok) save_errno = errno;
  // Some encodings must end with closing bytes, such as a return to the initial state. If the text
  // was not already marked as the last block, an empty range with the flag set makes the encoder
  // give them out.
  if (ok && (coding.general_flags & require_flushing) && !(coding.mode & last_block)) {
    coding.mode |= last_block;
    ok = e_write(desc, Qnil, 1, 1, &coding);
    if (!ok) save_errno = errno;
  }
  if (close_depth >= 0 && !auto_saving && !write_region_inhibit_fsync) {
    // A descriptor that cannot be synchronised (a pipe) is no failure.
    if (rerid_fsync(desc) != 0 && errno != EINVAL && ok) {
      ok = false;
      save_errno = errno;
    }
  }
  // Nanoseconds of -1 mean that no time was obtained, which is also the case when the buffer does
  // not visit the file; the record below is then left alone.
  timespec modtime{0, -1};
  intptr_t size = -1;
  struct stat st{};
  if (visiting) {
    // Asked of the descriptor after all writing and before closing, so it is the status of the
    // file just written, even if its name has been given to another one.
    if (sys_fstat(desc, &st) == 0) {
      modtime = st.st_mtim;
      size = st.st_size;
    } else if (ok) {
      ok = false;
      save_errno = errno;
    }
  }
  if (close_depth >= 0) {
    // The system may report only at closing that written data could not be stored, so this counts
    // as a write error unless there was one before.
    if (rerid_close(desc) != 0 && ok) {
      ok = false;
      save_errno = errno;
    }
    clear_unwind_protect(close_depth);
  }
  // Some file systems report times they do not store: trust a fresh
  // status of the file itself unless this one was found to keep its times.
  if (modtime.tv_nsec >= 0 && !(valid_timestamp_file_system && st.st_dev == timestamp_file_system)) {
    // The same device and inode show that the name still leads to the file that was written. If
    // not, the first status stands.
    struct stat st1;
    if (rerid_fstatat(AT_FDCWD, SSDATA(encoded), &st1, 0) == 0 && st.st_dev == st1.st_dev &&
        st.st_ino == st1.st_ino) {
      // Nanoseconds that are not a multiple of 100 suggest a file system that keeps fine times;
      // 123456789 leaves 89. If such a file shows the same time and size when asked again, the
      // device is remembered and later writes to it skip the second look.
      bool use_heuristic = (open_flags & (O_EXCL | O_TRUNC)) && st.st_size != 0 && modtime.tv_nsec % 100 != 0;
      timespec modtime1 = st1.st_mtim;
      if (use_heuristic && modtime.tv_sec == modtime1.tv_sec && modtime.tv_nsec == modtime1.tv_nsec &&
          st.st_size == st1.st_size) {
        timestamp_file_system = st.st_dev;
        valid_timestamp_file_system = true;
      } else {
        modtime = modtime1;
        size = st1.st_size;
      }
    }
  }
  // The newest buffer comes first and the one the write started in last, so unless that one was
  // killed it is current when the loop ends.
  for (lisp_object b = Vwrite_region_annotation_buffers; CONSP(b); b = Vwrite_region_annotation_buffers) {
    lisp_object buf = XCAR(b);
    if (!NILP(Fbuffer_live_p(buf))) {
      Fset_buffer(buf);
      if (!NILP(Ffunctionp(Vwrite_region_post_annotation_function))) call0(Vwrite_region_post_annotation_function);
    }
    // Taken off only after its function has run, and from the variable itself, which a
    // write-region called by that function has restored by then.
    Vwrite_region_annotation_buffers = XCDR(Vwrite_region_annotation_buffers);
  }
  unbind_to(lock_depth, Qnil);  // the lock entry releases the lock
  unbind_to(count, Qnil);
  if (modtime.tv_nsec >= 0) {
    current_buffer->modtime_sec = modtime.tv_sec;
    current_buffer->modtime_nsec = modtime.tv_nsec;
    current_buffer->modtime_size = size;
  }
  // By now everything is cleaned up. The buffer is not marked as saved, since those lines come
  // after this one.
  if (!ok) report_file_errno("Write error", filename, save_errno);

  bool auto_saving_into_visited_file =
      auto_saving && !NILP(Fstring_equal(BVAR(current_buffer, file_name), BVAR(current_buffer, auto_save_file_name)));
  if (visiting) {
    current_buffer->text->save_modiff = MODIFF;
    BVAR(current_buffer, saved_size) = make_int(Z - BEG);
    BVAR(current_buffer, file_name) = visit_file;
    update_mode_lines = 14;
    if (auto_saving_into_visited_file) Funlock_file(lockname);
  } else if (quietly) {
    // The auto-save wrote the visited file itself, so the buffer is as saved as after a normal
    // save, and its lock is no longer needed.
    if (auto_saving_into_visited_file) {
      current_buffer->text->save_modiff = MODIFF;
      Funlock_file(lockname);
    }
    return Qnil;
  }
  if (!auto_saving && !noninteractive)
    message_with_string(offset_given ? "Updated %s" : !NILP(append) ? "Added to %s" : "Wrote %s", visit_file, true);
  return Qnil;
}

DEFUN("write-region", Fwrite_region, Swrite_region, 3, 7, "r\nFWrite region to file: \ni\ni\ni\np",
      "Write the text from START to END to FILENAME.  START nil writes the whole\n"
      "buffer; a string START is written instead of buffer text (END is then\n"
      "ignored).  APPEND non-nil adds to the file's end, a number writes at that\n"
      "offset.  VISIT t or a file name makes the buffer visit FILENAME (or that\n"
      "name), records the modification time and marks the buffer unmodified;\n"
      "another non-nil VISIT only keeps the message quiet.  LOCKNAME names the\n"
      "file to lock.  MUSTBENEW non-nil asks before using an existing file;\n"
      "`excl' signals `file-already-exists' instead.")
(lisp_object start, lisp_object end, lisp_object filename, lisp_object append, lisp_object visit,
 lisp_object lockname, lisp_object mustbenew) {
  return write_region(start, end, filename, append, visit, lockname, mustbenew, -1);
}

DEFUN("car-less-than-car", Fcar_less_than_car, Scar_less_than_car, 2, 2, 0,
      "Return t if the car of A is a smaller number than the car of B.")
(lisp_object a, lisp_object b) {
  lisp_object ka = Fcar(a), kb = Fcar(b);
  if (FIXNUMP(ka) && FIXNUMP(kb)) return XFIXNUM(ka) < XFIXNUM(kb) ? Qt : Qnil;
  return arithcompare(ka, kb, ARITH_LESS);
}

// ---------------------------------------------------------------------------
// Visited-file times, auto-saving and temporary files.

// An auto-save of the running do-auto-save failed.
static bool auto_save_error_occurred;

namespace {

// The time and size of FILE (encoded) following links, or the nonexistent
// (nanoseconds -1) or unknown (-2) time with size -1.
timespec stat_times(lisp_object encoded, intptr_t *size) {
  // The marks -1 and -2 are the same ones that insert-file-contents records, so a file that was
  // missing then and is missing now compares as unchanged.
  struct stat st;
  if (rerid_fstatat(AT_FDCWD, SSDATA(encoded), &st, 0) == 0) {
    *size = st.st_size;
    return st.st_mtim;
  }
  *size = -1;
  return timespec{0, errno == ENOENT || errno == ENOTDIR ? -1 : -2};
}


// Write the current buffer to its auto-save file, with the visited file's modes made owner-writable.
lisp_object auto_save_1() {
  // The mode is passed through auto_save_mode_bits, which write_region uses for a new file while
  // auto_saving is set. 0666 is for a buffer that has no file, or one whose modes cannot be had.
  auto_save_mode_bits = 0666;
  lisp_object name = BVAR(current_buffer, file_name);
  if (STRINGP(name)) {
    // The file's own mode, readable and writable by its owner.
    struct stat st;
    if (rerid_fstatat(AT_FDCWD, SSDATA(encode_file_name(name)), &st, 0) == 0) {
      // Adds read and write for the owner, so the auto-save file can be written again the next
      // time, and is as closed to others as the original: 0444 gives 0644, 0600 stays.
      auto_save_mode_bits = (st.st_mode | 0600) & 0777;
    } else {
      // Reached when the direct status fails; file-modes can still get an answer from a file name
      // handler.
      lisp_object modes = Ffile_modes(name, Qnil);
      if (FIXNUMP(modes)) auto_save_mode_bits = (XFIXNUM(modes) | 0600) & 0777;
    }
  }
  // `lambda' writes quietly without visiting. With auto-saving into visited files the value is t
  // instead, so that the time is recorded and the buffer marked as saved.
  return write_region(Qnil, Qnil, BVAR(current_buffer, auto_save_file_name), Qnil,
                      NILP(Vauto_save_visited_file_name) ? Qlambda : Qt, Qnil, Qnil, -1);
}

// The handler around auto_save_1: it reports the failure and returns normally, so do-auto-save
// goes on with the other buffers. The flag keeps the closing "done" message from appearing.
lisp_object auto_save_error(lisp_object err) {
  auto_save_error_occurred = true;
  if (FRAMEP(selected_frame)) ring_bell(XFRAME(selected_frame));
  lisp_object args[] = {build_string("Auto-saving %s: %s"), BVAR(current_buffer, name), Ferror_message_string(err)};
  lisp_object msg = Fformat(3, args);
  if (!NILP(Ffboundp(Qdisplay_warning))) call3(Qdisplay_warning, Qauto_save, msg, QCerror);
  else message_with_string("%s", msg, true);
  return Qnil;
}

// The unwind data of one do-auto-save.
struct auto_save_state {
  FILE *stream;
  lisp_object old_auto_raise;
  bool auto_raise_bound;
};

void do_auto_save_unwind(void *p) {
  auto_save_state *s = static_cast<auto_save_state *>(p);
  // Puts back what set_auto_raise changed, but only if the variable existed when the auto-save
  // began.
  if (s->auto_raise_bound) Fset(Qminibuffer_auto_raise, s->old_auto_raise);
  // Runs on every exit. If auto_saving stayed true, later ordinary saves would take no lock and
  // show no message.
  auto_saving = false;
  if (s->stream) {
    block_input();
    std::fclose(s->stream);
    s->stream = nullptr;
    unblock_input();
  }
}

lisp_object do_auto_save_make_dir(lisp_object dir) {
  // Read by make-directory-internal, which makes the directories with mode 0700. If the Lisp call
  // signals, the line that resets it is not reached; do_auto_save_eh does it then.
  auto_saving_dir_umask = 077;
  lisp_object result = call2(Qmake_directory, dir, Qt);
  auto_saving_dir_umask = 0;
  return result;
}

lisp_object do_auto_save_eh(lisp_object) {
  auto_saving_dir_umask = 0;
  return Qnil;
}

void set_auto_raise(auto_save_state *s, lisp_object value) {
  if (s->auto_raise_bound) Fset(Qminibuffer_auto_raise, value);
}

void write_list_file_line(FILE *stream, lisp_object name) {
  // A buffer without a file gives an empty line, so that each buffer always takes two lines in the
  // list: the visited name, then the auto-save name.
  if (STRINGP(name)) std::fwrite(SDATA(name), 1, size_t(SBYTES(name)), stream);
  std::putc('\n', stream);
}

}  // namespace

DEFUN("verify-visited-file-modtime", Fverify_visited_file_modtime, Sverify_visited_file_modtime, 0, 1, 0,
      "Return t if the visited file of BUF (default: the current buffer) has the\n"
      "modification time BUF recorded, so it has not changed since.")
(lisp_object buf) {
  buffer *b = current_buffer;
  if (!NILP(buf)) {
    CHECK_TYPE(BUFFERP(buf), Qbufferp, buf);
    b = XBUFFER(buf);
  }
  // Without a file, or with a time marked as unknown, there is nothing to compare, and the file
  // counts as unchanged.
  if (!STRINGP(BVAR(b, file_name)) || b->modtime_nsec == -2) return Qt;
  lisp_object handler = Ffind_file_name_handler(BVAR(b, file_name), Qverify_visited_file_modtime);
  if (!NILP(handler)) return call2(handler, Qverify_visited_file_modtime, buf);
  intptr_t size;
  timespec mtime = stat_times(encode_file_name(BVAR(b, file_name)), &size);
  bool same_time = mtime.tv_sec == b->modtime_sec && mtime.tv_nsec == b->modtime_nsec;
  // A negative recorded size means it is not known, and the time alone decides. Otherwise a file
  // whose size changed within the same time stamp is noticed as well.
  return same_time && (b->modtime_size < 0 || b->modtime_size == size) ? Qt : Qnil;
}

DEFUN("visited-file-modtime", Fvisited_file_modtime, Svisited_file_modtime, 0, 0, 0,
      "Return the modification time the current buffer recorded for its file:\n"
      "0 when there is no file or the time is unknown, -1 when it was missing.")
() { return buffer_visited_file_modtime(current_buffer); }

DEFUN("set-visited-file-modtime", Fset_visited_file_modtime, Sset_visited_file_modtime, 0, 1, 0,
      "Record the visited file's modification time in the current buffer, or\n"
      "TIME-FLAG when it is a time (0 for unknown, -1 for a missing file).")
(lisp_object time_flag) {
  if (!NILP(time_flag)) {
    timespec mtime;
    if (FIXNUMP(time_flag)) {
      intmax_t flag = check_integer_range(time_flag, -1, 0);
      // The same marks as elsewhere: 0 becomes -2, unknown, and -1 stays -1, a missing file.
      mtime = timespec{0, flag == 0 ? -2 : -1};
    } else {
      mtime = lisp_time_argument(time_flag);
    }
    current_buffer->modtime_sec = mtime.tv_sec;
    current_buffer->modtime_nsec = mtime.tv_nsec;
    // A time given by the caller comes without a size, so the size is marked as unknown and
    // verify-visited-file-modtime does not compare it.
    current_buffer->modtime_size = -1;
    return Qnil;
  }
  if (current_buffer->base_buffer) error("An indirect buffer does not have a visited file");
  lisp_object filename = Fexpand_file_name(BVAR(current_buffer, file_name), Qnil);
  lisp_object handler = Ffind_file_name_handler(filename, Qset_visited_file_modtime);
  if (!NILP(handler)) return call2(handler, Qset_visited_file_modtime, Qnil);
  struct stat st;
  if (rerid_fstatat(AT_FDCWD, SSDATA(encode_file_name(filename)), &st, 0) == 0) {
    current_buffer->modtime_sec = st.st_mtim.tv_sec;
    current_buffer->modtime_nsec = st.st_mtim.tv_nsec;
    current_buffer->modtime_size = st.st_size;
  } else {
    // A missing file leaves the recorded time as it was; other errors signal.
    file_attribute_errno(filename, errno);
  }
  return Qnil;
}

DEFUN("do-auto-save", Fdo_auto_save, Sdo_auto_save, 0, 2, "",
      "Write every buffer that has auto-saving on and has changed since its last\n"
      "auto-save to its `buffer-auto-save-file-name'.  NO-MESSAGE non-nil stays\n"
      "quiet on success; CURRENT-ONLY non-nil saves only the current buffer.")
(lisp_object no_message, lisp_object current_only) {
  // Goes through all buffers twice, saving those whose text changed since both the last save and
  // the last auto-save. Each save runs under its own error handler, and the state shared with
  // write_region, above all auto_saving, is reset by one unwind entry.
  buffer *old = current_buffer;
  ptrdiff_t count = specpdl_depth();
  auto_save_state state{nullptr, Qnil, !NILP(Fboundp(Qminibuffer_auto_raise))};
  if (state.auto_raise_bound) state.old_auto_raise = find_symbol_value(Qminibuffer_auto_raise);
  bool auto_saved = false;
  // A message would cover the minibuffer the user is typing in.
  if (minibuf_level > 0) no_message = Qt;
  bool old_message_p = false;
  if (NILP(no_message)) {
    old_message_p = push_message();
    record_unwind_protect_void(pop_message_unwind);
  }
  // A quit that is already pending would break off the first save, so it is set aside and put back
  // at the end.
  lisp_object oquit = Vquit_flag;
  Vquit_flag = Qnil;
  safe_run_hooks(Qauto_save_hook);

  if (STRINGP(Vauto_save_list_file_name)) {
    lisp_object listfile = Fexpand_file_name(Vauto_save_list_file_name, Qnil);
    if (!NILP(Vrun_hooks)) {
      lisp_object dir = Ffile_name_directory(listfile);
      // A failure to make the directory is ignored here; opening the list file then fails too.
      if (!NILP(dir) && NILP(Ffile_directory_p(dir)))
        internal_condition_case_1(do_auto_save_make_dir, dir, Qt, do_auto_save_eh);
    }
    // A null stream only means that no list is written; the auto-saves go on.
    state.stream = rerid_fopen(SSDATA(encode_file_name(listfile)), "w");
  }
  // Recorded after the stream has been opened and before auto_saving is set, so that both are
  // undone by the same entry.
  record_unwind_protect_ptr(do_auto_save_unwind, &state);
  set_auto_raise(&state, Qnil);
  auto_saving = true;
  auto_save_error_occurred = false;

  // Buffers whose auto-save files have handlers wait for the second pass.
  for (int pass = 0; pass < 2; pass++) {
    for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
      lisp_object buf = XCDR(XCAR(tail));
      buffer *b = XBUFFER(buf);
      lisp_object asname = BVAR(b, auto_save_file_name);
      // Every buffer with an auto-save name is listed, changed or not, and even when only the
      // current one is to be saved. Doing it in the first pass only keeps each from being listed
      // twice.
      if (pass == 0 && STRINGP(asname) && state.stream) {
        block_input();
        write_list_file_line(state.stream, BVAR(b, file_name));
        write_list_file_line(state.stream, asname);
        unblock_input();
      }
      if (!NILP(current_only) && b != old) continue;
      // An indirect buffer has the text of its base buffer, which is saved on its own account.
      if (b->base_buffer) continue;
      lisp_object saved = BVAR(b, saved_size);
      // A negative saved size means auto-saving has been switched off in the buffer. The last test
      // gives buffers without a handler to the first pass and the others to the second, so the
      // quick local saves are done before any slow remote one.
      if (!STRINGP(asname) || b->text->save_modiff >= BUF_MODIFF(b) || b->auto_save_modified >= BUF_MODIFF(b) ||
          !FIXNUMP(saved) || XFIXNUM(saved) < 0 ||
          NILP(Ffind_file_name_handler(asname, Qwrite_region)) != (pass == 0))
        continue;
      timespec before = current_timespec();
      // A save that took too long makes the buffer wait 1200 seconds, 20 minutes, before the next
      // try.
      if (b->auto_save_failure_time > 0 && before.tv_sec - b->auto_save_failure_time < 1200) continue;
      set_buffer_internal_1(b);
      // Less than three quarters of the saved size is left: with 10000 characters saved, 7000 give
      // 28000 < 30000 and the auto-save is skipped. Up to 5000 characters the size is not looked
      // at.
      if (NILP(Vauto_save_include_big_deletions) && XFIXNUM(saved) > 5000 && 4 * (Z - BEG) < 3 * XFIXNUM(saved) &&
          !NILP(BVAR(b, file_name)) && NILP(no_message)) {
        set_auto_raise(&state, state.old_auto_raise);
        message_with_string("Buffer %s has shrunk a lot; auto save disabled in that buffer until next real save",
                            BVAR(b, name), true);
        set_auto_raise(&state, Qnil);
        // The mark is replaced with a real size by the next save or visit, which turns auto-saving
        // on again.
        BVAR(b, saved_size) = make_fixnum(-1);
        if (!NILP(Ffboundp(Qsleep_for))) call1(Qsleep_for, make_fixnum(1));
        set_buffer_internal_1(old);
        continue;
      }
      if (!auto_saved && NILP(no_message)) message1("Auto-saving...");
      internal_condition_case(auto_save_1, Qt, auto_save_error);
      auto_saved = true;
      // Set whether or not the save succeeded, so a buffer that cannot be saved is not tried again
      // until its text changes.
      b->auto_save_modified = BUF_MODIFF(b);
      BVAR(b, saved_size) = make_int(BUF_Z(b) - BEG);
      set_buffer_internal_1(old);
      timespec after = current_timespec();
      // More than 60 seconds for one buffer is treated like a failure and starts the 20-minute
      // wait above.
      if (after.tv_sec - before.tv_sec > 60) b->auto_save_failure_time = after.tv_sec;
    }
  }
  record_auto_save();
  if (auto_saved && NILP(no_message)) {
    if (old_message_p) {
      // Leaves the auto-save message visible for a second before the one that was there before is
      // shown again.
      sit_for(make_fixnum(1), false, 0);
      restore_message();
    } else if (!auto_save_error_occurred) message1("Auto-saving...done");
  }
  Vquit_flag = oquit;
  return unbind_to(count, Qnil);
}

DEFUN("set-buffer-auto-saved", Fset_buffer_auto_saved, Sset_buffer_auto_saved, 0, 0, 0,
      "Count the current buffer's present text as auto-saved, so no auto-save\n"
      "happens until it changes again.")
() {
  current_buffer->auto_save_modified = MODIFF;
  // Also replaces the -1 that a large deletion leaves, so auto-saving works in the buffer again.
  BVAR(current_buffer, saved_size) = make_int(Z - BEG);
  current_buffer->auto_save_failure_time = 0;
  return Qnil;
}

DEFUN("clear-buffer-auto-save-failure", Fclear_buffer_auto_save_failure, Sclear_buffer_auto_save_failure, 0, 0, 0,
      "Forget that auto-saving the current buffer failed lately.")
() {
  current_buffer->auto_save_failure_time = 0;
  return Qnil;
}

DEFUN("recent-auto-save-p", Frecent_auto_save_p, Srecent_auto_save_p, 0, 0, 0,
      "Return t if the current buffer was auto-saved after it was last read or\n"
      "saved; without a visited file, any auto-save counts.")
() { return current_buffer->text->save_modiff < current_buffer->auto_save_modified ? Qt : Qnil; }

DEFUN("make-temp-file-internal", Fmake_temp_file_internal, Smake_temp_file_internal, 4, 4, 0,
      "Make a new file named PREFIX, random characters and SUFFIX, and return\n"
      "its name.  PREFIX is not expanded: a relative one is taken from the\n"
      "working directory.  DIR-FLAG non-nil makes a directory, 0 only picks a\n"
      "free name.  A string TEXT is written into the new file.  Failure signals.")
(lisp_object prefix, lisp_object dir_flag, lisp_object suffix, lisp_object text) {
  CHECK_STRING(prefix);
  CHECK_STRING(suffix);
  lisp_object encoded_prefix = encode_file_name(prefix);
  lisp_object encoded_suffix = encode_file_name(suffix);
  // gen_tempname takes the length of the suffix as an int.
  if (SBYTES(encoded_suffix) > INT_MAX) xsignal2(Qargs_out_of_range, prefix, suffix);
  ptrdiff_t prefix_len = SBYTES(encoded_prefix), suffix_len = SBYTES(encoded_suffix);
  lisp_object val = make_uninit_string(prefix_len + 6 + suffix_len);
  char *data = SSDATA(val);
  std::memcpy(data, SSDATA(encoded_prefix), size_t(prefix_len));
  // The six X are what gen_tempname replaces in place. Prefix "/tmp/a" and suffix ".el" make the
  // template "/tmp/aXXXXXX.el", and the suffix length tells it where the X stand.
  std::memset(data + prefix_len, 'X', 6);
  std::memcpy(data + prefix_len + 6, SSDATA(encoded_suffix), size_t(suffix_len));
  data[prefix_len + 6 + suffix_len] = 0;
  // The integer 0 has to be tested before other non-nil values, which ask for a directory.
  int kind = NILP(dir_flag) ? GT_FILE : EQ(dir_flag, make_fixnum(0)) ? GT_NOCREATE : GT_DIR;
  // Only GT_FILE returns an open descriptor. For the other kinds a result that is not negative
  // just means success, and there is nothing to close.
  int fd = gen_tempname(data, int(suffix_len), O_CLOEXEC, kind);
  bool failed = fd < 0;
  if (!failed) {
    ptrdiff_t count = specpdl_depth();
    if (kind == GT_FILE) record_unwind_protect_int(close_file_unwind, fd);
    val = decode_file_name(val);
    // The text goes through the descriptor that is already open, so the file that was created is
    // the one that gets written. write_region leaves closing it to this function.
    if (kind == GT_FILE && STRINGP(text) && SBYTES(text) != 0)
      write_region(text, Qnil, val, Qnil, Qnil, Qnil, Qnil, fd);
    // A failed close may mean lost text and counts as a failure. The unwind entry is cleared right
    // after, before unbinding could close the descriptor again.
    failed = kind == GT_FILE && rerid_close(fd) != 0;
    if (kind == GT_FILE) clear_unwind_protect(count);
    unbind_to(count, Qnil);
  }
  if (failed) {
    // Indexed by KIND, so the order of the messages has to match the values of the GT_ constants.
    static const char *const kind_message[] = {"Creating file with prefix", "Creating directory with prefix",
                                               "Creating file name with prefix"};
    report_file_error(kind_message[kind], prefix);
  }
  return val;
}

DEFUN("make-temp-name", Fmake_temp_name, Smake_temp_name, 1, 1, 0,
      "Return PREFIX followed by six random characters.  No file is made, so\n"
      "the name may be taken by someone else before it is used.")
(lisp_object prefix) { return Fmake_temp_file_internal(prefix, make_fixnum(0), empty_unibyte_string, Qnil); }

DEFUN("set-binary-mode", Fset_binary_mode, Sset_binary_mode, 2, 2, 0,
      "Set STREAM, one of the symbols `stdin', `stdout' and `stderr', to binary\n"
      "or text mode by MODE.  MODE has no effect on this system; the value is t.")
(lisp_object stream, lisp_object mode) {
  (void)mode;
  CHECK_SYMBOL(stream);
  if (EQ(stream, Qstdin)) return Qt;
  // Output waiting in the stream's buffer is written out, even though the mode itself changes
  // nothing.
  if (EQ(stream, Qstdout)) std::fflush(stdout);
  else if (EQ(stream, Qstderr)) std::fflush(stderr);
  else xsignal2(Qerror, build_string("unsupported stream"), stream);
  return Qt;
}

DEFUN("next-read-file-uses-dialog-p", Fnext_read_file_uses_dialog_p, Snext_read_file_uses_dialog_p, 0, 0, 0,
      "Return non-nil if the next `read-file-name' would show a dialog; this\n"
      "system shows none, so the value is nil.")
() { return Qnil; }

// Reads the process's mask again at start-up into realmask, and forgets any file system whose
// times were found reliable.
void init_fileio() {
  mode_t mask = umask(0);
  umask(mask);
  realmask = int(mask);
  valid_timestamp_file_system = false;
}

// The variables and symbols of reading, writing and saving files.
static void syms_of_fileio_contents() {
  DEFSYM(Qfile_offset, "file-offset");
  DEFSYM(Qinserted_chars, "inserted-chars");
  DEFSYM(Qif_regular, "if-regular");
  DEFSYM(Qauto_save_coding, "auto-save-coding");
  DEFSYM(Qutf_8_rerid_unix, "utf-8-rerid-unix");
  DEFSYM(Qformat_decode, "format-decode");
  DEFSYM(Qafter_insert_file_set_coding, "after-insert-file-set-coding");
  DEFSYM(Qget_buffer_window_list, "get-buffer-window-list");
  DEFSYM(Qbuffer_file_name, "buffer-file-name");
  DEFSYM(Qunlock_file, "unlock-file");
  DEFSYM(Qinsert_file_contents, "insert-file-contents");
  DEFSYM(Qwrite_region, "write-region");
  DEFSYM(Qlock_file, "lock-file");
  DEFSYM(Qexcl, "excl");
  DEFSYM(Qformat_annotate_function, "format-annotate-function");
  DEFSYM(Qwrite_region_annotate_functions, "write-region-annotate-functions");
  DEFSYM(Qbuffer_file_coding_system, "buffer-file-coding-system");
  DEFSYM(Qcar_less_than_car, "car-less-than-car");
  DEFSYM(Qverify_visited_file_modtime, "verify-visited-file-modtime");
  DEFSYM(Qset_visited_file_modtime, "set-visited-file-modtime");
  DEFSYM(Qauto_save_hook, "auto-save-hook");
  DEFSYM(Qauto_save, "auto-save");
  DEFSYM(Qdisplay_warning, "display-warning");
  DEFSYM(QCerror, ":error");
  DEFSYM(Qminibuffer_auto_raise, "minibuffer-auto-raise");
  DEFSYM(Qmake_directory, "make-directory");
  DEFSYM(Qsleep_for, "sleep-for");
  DEFSYM(Qlambda, "lambda");
  DEFSYM(Qstdin, "stdin");
  DEFSYM(Qstdout, "stdout");
  DEFSYM(Qstderr, "stderr");
  DEFSYM(Qfile_name_history, "file-name-history");
  Fset(Qfile_name_history, Qnil);

  DEFVAR_LISP("set-auto-coding-function", Vset_auto_coding_function,
              "nil, or a function that picks the coding system of a file being read.\n"
              "It is called with the file name and the number of bytes after point, and\n"
              "returns a coding system or nil, looking at the name's entry in\n"
              "`auto-coding-alist' and at a coding tag in the first or last lines.");
  Vset_auto_coding_function = Qnil;
  DEFVAR_LISP("after-insert-file-functions", Vafter_insert_file_functions,
              "Functions run at the end of `insert-file-contents', each with the count of\n"
              "characters inserted and point at their start; each returns the new count\n"
              "and leaves point where it was.");
  Vafter_insert_file_functions = Qnil;
  DEFVAR_LISP("write-region-annotate-functions", Vwrite_region_annotate_functions,
              "Functions run at the start of `write-region' with START and END.  Each\n"
              "returns (POSITION . STRING) pairs, sorted by POSITION, of text to write\n"
              "as if inserted there (1 is before the first byte).  A function that makes\n"
              "another buffer current drops the earlier annotations, and the later\n"
              "functions then work there; an element t runs the default value's list.");
  Vwrite_region_annotate_functions = Qnil;
  DEFVAR_LISP("write-region-post-annotation-function", Vwrite_region_post_annotation_function,
              "Function run after `write-region' in each buffer an annotation function\n"
              "made current, then in the buffer the write started in.");
  Vwrite_region_post_annotation_function = Qnil;
  DEFVAR_LISP("write-region-annotations-so-far", Vwrite_region_annotations_so_far,
              "The annotations made so far, for the annotation function running now.");
  Vwrite_region_annotations_so_far = Qnil;
  DEFVAR_BOOL("write-region-inhibit-fsync", write_region_inhibit_fsync,
              "Non-nil means written files are not flushed to disk with fsync, in\n"
              "`write-region' and in the commands that save.");
  // Files are not forced to disk by default; Lisp code has to set the variable to nil to get the
  // fsync in write_region.
  write_region_inhibit_fsync = true;
  DEFVAR_LISP("auto-save-list-file-name", Vauto_save_list_file_name,
              "File that lists the auto-save files of this session.  Set at start-up\n"
              "from `auto-save-list-file-prefix' after the init file, unless non-nil.");
  Vauto_save_list_file_name = Qnil;
  DEFVAR_LISP("auto-save-visited-file-name", Vauto_save_visited_file_name,
              "Non-nil means auto-saving writes to the visited file itself where it can,\n"
              "instead of a separate auto-save file.");
  Vauto_save_visited_file_name = Qnil;
  DEFVAR_LISP("auto-save-include-big-deletions", Vauto_save_include_big_deletions,
              "Non-nil means buffers keep being auto-saved after most of their text is\n"
              "deleted.  When nil, such a deletion turns auto-saving off in the buffer,\n"
              "so the auto-save file keeps the old text.");
  Vauto_save_include_big_deletions = Qnil;
  DEFVAR_BOOL("delete-by-moving-to-trash", delete_by_moving_to_trash,
              "Non-nil means some commands that delete files hand them to\n"
              "`move-file-to-trash' instead.");
  delete_by_moving_to_trash = false;
  // The variable is a plain C++ static that no Lisp object refers to, so the garbage collector has
  // to be told about it. Otherwise the list could be freed while a write is under way.
  staticpro(&Vwrite_region_annotation_buffers);
  Vwrite_region_annotation_buffers = Qnil;
}

void syms_of_fileio() {
  syms_of_fileio_contents();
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
  // The other file errors have file-error as their parent, so a handler for `file-error' also
  // catches `file-missing' or `permission-denied', whichever symbol get_file_errno_data picks.
  define_error(Qfile_error, "File error", Qerror);
  define_error(Qfile_already_exists, "File already exists", Qfile_error);
  define_error(Qfile_date_error, "Cannot set file date", Qfile_error);
  define_error(Qfile_missing, "File is missing", Qfile_error);
  define_error(Qpermission_denied, "Cannot access file or directory", Qfile_error);
  define_error(Qfile_notify_error, "File notification error", Qfile_error);
  define_error(Qremote_file_error, "Remote file error", Qfile_error);

  DEFVAR_LISP("file-name-handler-alist", Vfile_name_handler_alist,
              "Alist of (REGEXP . HANDLER): the file operations on a name that REGEXP\n"
              "matches are done by calling HANDLER.  When several match, the one whose\n"
              "match starts latest in the name wins.");
  Vfile_name_handler_alist = Qnil;
  DEFVAR_LISP("inhibit-file-name-handlers", Vinhibit_file_name_handlers,
              "Handlers passed over for the operation `inhibit-file-name-operation'.");
  Vinhibit_file_name_handlers = Qnil;
  DEFVAR_LISP("inhibit-file-name-operation", Vinhibit_file_name_operation,
              "The file operation `inhibit-file-name-handlers' applies to.");
  Vinhibit_file_name_operation = Qnil;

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
  DEFSYM(Qcopy_directory, "copy-directory");
  DEFSYM(Qdelete_directory, "delete-directory");
  DEFSYM(Qdelete_file, "delete-file");
  DEFSYM(Qdelete_by_moving_to_trash, "delete-by-moving-to-trash");
  DEFSYM(Qy_or_n_p, "y-or-n-p");
}
