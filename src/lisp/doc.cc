// Documentation strings: Snarf-documentation records where each built-in's
// docstring lies in the documentation-string file, get_doc_string fetches a
// text by its position there or in a compiled file, and the primitives that
// answer with docstrings.  Also the quoting style used by help and messages.

#include "doc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "alloc.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "lread.h"
#include "message.h"
#include "rerid.h"
#include "search.h"
#include "sysdep.h"

namespace {

// Kept across calls: grown by at least 16 KiB at a time.
char *get_doc_string_buffer;
// Capacity in bytes, kept up to date by xpalloc; how much of it holds data in a given call is the
// local FILLED of get_doc_string.
ptrdiff_t get_doc_string_buffer_size;

// The same byte opens a record and ends the text before it, so a literal one inside a text has to
// be written as 0x01 "_".
constexpr char RECORD_START = '\x1f';

// Read up to N bytes, repeating interrupted reads and acting on a pending quit.
ptrdiff_t read_quit(int fd, char *buf, ptrdiff_t n) {
  // Returns 0 at end of file and a negative count with errno set on failure. maybe_quit can leave
  // by a non-local exit, so both callers register the closing of FD before they read.
  for (;;) {
    ssize_t r = read(fd, buf, size_t(n));
    if (r >= 0 || errno != EINTR) return r;
    maybe_quit();
  }
}

// Joins the bytes with no separator, so DIR has to end in a slash, as "../etc/" does.
lisp_object concat_names(lisp_object dir, lisp_object file) {
  lisp_object s = make_uninit_string(SBYTES(dir) + SBYTES(file));
  std::memcpy(SDATA(s), SDATA(dir), SBYTES(dir));
  std::memcpy(SDATA(s) + SBYTES(dir), SDATA(file), SBYTES(file));
  return s;
}

// Is the text at BUF + OFFSET (OFFSET bytes of context before it) where a
// record of the documentation-string file, or a docstring of a compiled
// file, begins?
bool text_start_matches(const char *buf, ptrdiff_t offset, bool doc_file) {
  // The test looks at what precedes the text, so with no byte before it there is nothing to
  // confirm a start.
  if (offset < 1) return false;
  // Unsigned bytes make the non-ASCII bytes of a name compare above 32 in the backward walk.
  const unsigned char *b = reinterpret_cast<const unsigned char *>(buf);
  ptrdiff_t i = offset - 1;
  // For 0x1f "Fcar" newline and OFFSET 6, i starts at the newline (5), walks back to 1, and b[0]
  // is the record start. A header that does not fit in the context is rejected.
  if (doc_file) {
    if (b[i] != '\n') return false;
    while (i > 0 && b[i - 1] > 32) i--;  // back over the kind letter and the name
    return i > 0 && b[i - 1] == RECORD_START;
  }
  // A docstring of a compiled file starts right after a record start or after a "#@" byte count
  // and a space. For "#@12 text" and OFFSET 5, i goes from 4 back to 2, and b[0] and b[1] are the
  // two marks.
  if (b[i] == RECORD_START) return true;
  if (b[i] != ' ') return false;
  ptrdiff_t digits_end = i;
  while (i > 0 && b[i - 1] >= '0' && b[i - 1] <= '9') i--;
  // At least one digit is required, and i >= 2 keeps both reads inside the buffer.
  return i < digits_end && i >= 2 && b[i - 2] == '#' && b[i - 1] == '@';
}

// Undo the escapes 0x01 0x01, 0x01 "0" and 0x01 "_" in place; the new length.
ptrdiff_t unescape_doc_text(char *text, ptrdiff_t n) {
  // Writing in place works because TO never gets ahead of FROM: an escape takes two bytes and
  // yields one. For example "a" 0x01 "_" "b" becomes "a" 0x1f "b", length 3.
  char *to = text;
  for (const char *from = text, *end = text + n; from < end; from++) {
    if (*from != '\1') {
      *to++ = *from;
      continue;
    }
    // An 0x01 that is the last byte gets code 0 and so ends in the error below, without a read
    // past the end.
    unsigned char c = from + 1 < end ? static_cast<unsigned char>(from[1]) : 0;
    if (c == 1)
      *to++ = 1;
    else if (c == '0')
      *to++ = 0;
    else if (c == '_')
      *to++ = RECORD_START;
    else
      error("Invalid data in documentation file -- %c followed by code %03o", 1, unsigned(c));
    // Steps onto the code byte; the loop's own increment then moves past it.
    from++;
  }
  return to - text;
}

}  // namespace

// There are three outcomes: the text, nil when the reference is malformed or no longer points at a
// text start, and a message string when the file does not exist. fetch_doc_text takes nil as the
// sign to read the file again, so the missing-file case must not return nil.
lisp_object get_doc_string(lisp_object filepos, bool unibyte) {
  lisp_object file, dir;
  intmax_t position;
  // A bare fixnum is a position in the documentation-string file; (FILE . POSITION) points into a
  // compiled file. The two kinds have different bytes before the text, which text_start_matches
  // has to know.
  bool doc_file = FIXNUMP(filepos);
  if (doc_file) {
    file = Vinternal_doc_file_name;
    dir = Vdoc_directory;
    position = XFIXNUM(filepos);
  } else if (CONSP(filepos) && FIXNUMP(XCDR(filepos))) {
    file = XCAR(filepos);
    dir = find_symbol_value(Qlisp_directory);
    position = XFIXNUM(XCDR(filepos));
  } else
    return Qnil;
  // Also covers variables that are nil or void, such as the file name before Snarf-documentation
  // has run.
  if (!STRINGP(file) || !STRINGP(dir)) return Qnil;

  lisp_object name = SBYTES(file) > 0 && SREF(file, 0) == '/' ? file : concat_names(dir, file);
  int fd = rerid_open_noquit(SSDATA(name), O_RDONLY);
  if (fd < 0 && will_dump_p()) fd = rerid_open_noquit(SSDATA(concat_names(build_string("../etc/"), file)), O_RDONLY);
  if (fd < 0) {
    // Only a missing file is answered with a message string; other failures, such as denied
    // permission, signal. errno is still that of the last open attempted.
    if (errno != ENOENT && errno != ENOTDIR) report_file_error("Read error on documentation file", file);
    // The fixed part of the message takes 31 bytes, so 32 beyond the name is enough; the copy
    // returned is cut to the length really written.
    lisp_object msg = make_uninit_string(SBYTES(name) + 32);
    int n = std::snprintf(SSDATA(msg), size_t(SBYTES(msg)) + 1, "Cannot open doc string file \"%s\"\n", SSDATA(name));
    return make_unibyte_string(SSDATA(msg), n);
  }
  ptrdiff_t count = specpdl_depth();
  // From here on each exit has to signal or go through unbind_to, or the descriptor stays open.
  record_unwind_protect_int(close_file_unwind, fd);

  // The sign only marks a variable whose docstring begins with "*" (see attach_record); the place
  // in the file is the absolute value.
  if (position < 0) position = -position;
  // OFFSET is how far before POSITION reading starts. Position 10000 gives 1808 and a start at
  // 8192; 8200 gives 1024 and a start at 7176; 300 gives 1024, which the next line cuts to 300 so
  // that the start is 0.
  intmax_t offset = position % 8192 > 1024 ? position % 8192 : 1024;  // a block-aligned start with context
  if (offset > position) offset = position;
  if (lseek(fd, off_t(position - offset), SEEK_SET) < 0)
    error("Position %ld out of range in doc string file \"%s\"", long(position), SSDATA(name));

  ptrdiff_t filled = 0;
  const char *end = nullptr;
  for (;;) {
    // The buffer may move here, so pointers into it are taken only after the read, and END is set
    // only on the pass that leaves the loop.
    if (get_doc_string_buffer_size - filled < 8192 + 1)
      get_doc_string_buffer = static_cast<char *>(
          xpalloc(get_doc_string_buffer, &get_doc_string_buffer_size, 16384, -1, 1));
    ptrdiff_t n = read_quit(fd, get_doc_string_buffer + filled, 8192);
    if (n < 0) report_file_error("Read error on documentation file", file);
    if (n == 0) break;
    // The text ends at the first record start at or after POSITION.
    ptrdiff_t from = filled > offset ? filled : ptrdiff_t(offset);
    // FROM was fixed before this addition, so a pass searches only new bytes, and none before
    // OFFSET: the context holds the record's own start byte, which would otherwise be taken for
    // the end.
    filled += n;
    // A read may end inside the context; then there is nothing to search yet and the length would
    // be negative.
    if (from < filled)
      if ((end = static_cast<const char *>(std::memchr(get_doc_string_buffer + from, RECORD_START, filled - from))))
        break;
  }
  // Without a following record the text runs to the end of the file.
  ptrdiff_t text_end = end ? end - get_doc_string_buffer : filled;
  // The length test comes first because a file shorter than POSITION leaves the bytes before
  // OFFSET unread. Nil here means a stale reference.
  if (text_end < offset || !text_start_matches(get_doc_string_buffer, ptrdiff_t(offset), doc_file))
    return unbind_to(count, Qnil);

  char *text = get_doc_string_buffer + offset;
  // This alters the shared buffer, which does no harm since the next call fills it again from the
  // start.
  ptrdiff_t len = unescape_doc_text(text, text_end - offset);
  lisp_object value;
  if (unibyte)
    value = make_unibyte_string(text, len);
  else {
    // Text that is not valid internal multibyte form stays bytes.
    ptrdiff_t nchars, nbytes;
    parse_str_as_multibyte(reinterpret_cast<unsigned char *>(text), len, &nchars, &nbytes);
    value = nbytes == len ? make_string_from_bytes(text, nchars, len) : make_unibyte_string(text, len);
  }
  return unbind_to(count, value);
}

// Nil stands for the documentation-string file, whose positions are all recorded anew; a name is a
// compiled file, which is loaded again so that its definitions carry fresh references. Callers
// must then look the reference up again.
bool reread_doc_file(lisp_object file) {
  if (NILP(file)) {
    Fsnarf_documentation(Vinternal_doc_file_name);
    return true;
  }
  ptrdiff_t count = specpdl_depth();
  // Loading runs arbitrary Lisp code, which must not disturb the match data of whoever asked for a
  // docstring.
  record_unwind_save_match_data();
  // The three t arguments are NOERROR, NOMESSAGE and NOSUFFIX: a file that is gone is passed over
  // silently, and the exact name is loaded.
  lisp_object args[] = {Qload, file, Qt, Qt, Qt};
  Ffuncall(5, args);
  unbind_to(count, Qnil);
  return true;
}

quoting_style text_quoting_style() {
  if (NILP(Vtext_quoting_style)) {
    if (!internal__text_quoting_flag) return GRAVE_QUOTING_STYLE;
    // A display table that shows the left curved quote as a grave accent
    // says curved quotes cannot be displayed.
    lisp_object dt = find_symbol_value(Qstandard_display_table);
    // A char-table made for another purpose is ignored, as is a value that is not a char-table.
    if (CHAR_TABLE_P(dt) && EQ(XCHAR_TABLE(dt)->purpose, Qdisplay_table)) {
      lisp_object glyphs = CHAR_TABLE_REF(dt, 0x2018);
      // Only an entry of exactly one glyph, the plain grave accent, counts; a longer or different
      // entry leaves the curve style in effect.
      if (VECTORP(glyphs) && ASIZE(glyphs) == 1 && BASE_EQ(AREF(glyphs, 0), make_fixnum('`')))
        return GRAVE_QUOTING_STYLE;
    }
    return CURVE_QUOTING_STYLE;
  }
  if (EQ(Vtext_quoting_style, Qgrave)) return GRAVE_QUOTING_STYLE;
  // An unknown non-nil value is not an error but means curve.
  return EQ(Vtext_quoting_style, Qstraight) ? STRAIGHT_QUOTING_STYLE : CURVE_QUOTING_STYLE;
}

namespace {

// FORMAT must hold exactly one %s, which receives the symbol's name.
void doc_message(const char *format, lisp_object symbol) { message(format, SSDATA(SYMBOL_NAME(symbol))); }

// Record POSITION as the docstring of SYMBOL's own function (an alias keeps
// its own cell, so its target's docstring is not overwritten).
void store_function_docstring(lisp_object symbol, intmax_t position) {
  lisp_object fun = XSYMBOL(symbol)->function;
  // A macro's cell is (macro . FUNCTION); the docstring belongs to the function inside.
  if (CONSP(fun) && EQ(XCAR(fun), Qmacro)) fun = XCDR(fun);
  if (SUBRP(fun))
    XSUBR(fun)->doc = intptr_t(position);
  else if (CLOSUREP(fun)) {
    // A closure may be too short to have the docstring slot, so the size is checked before the
    // slot is read or written.
    lisp_object doc = PVSIZE(fun) > CLOSURE_DOC_STRING ? AREF(fun, CLOSURE_DOC_STRING) : Qnil;
    if (PVSIZE(fun) > CLOSURE_DOC_STRING &&
        (FIXNUMP(doc) || STRINGP(doc) || (CONSP(doc) && STRINGP(XCAR(doc)) && FIXNUMP(XCDR(doc)))))
      ASET(fun, CLOSURE_DOC_STRING, make_fixnum(position));
    else
      doc_message("No doc string slot for compiled: %s", symbol);
  } else
    doc_message("Ignoring DOC string on non-compilednon-subr: %s", symbol);
}

// The object files of the build, for help to tell built-in from Lisp definitions.
constexpr const char *build_object_files[] = {
    "dispnew.o",  "frame.o",        "scroll.o",   "xdisp.o",    "menu.o",        "xmenu.o",       "window.o",
    "charset.o",  "coding.o",       "category.o", "ccl.o",      "character.o",   "chartab.o",     "bidi.o",
    "cm.o",       "term.o",         "terminal.o", "xfaces.o",   "xterm.o",       "xfns.o",        "xselect.o",
    "xrdb.o",     "xsmfns.o",       "xsettings.o", "rerid.o",   "keyboard.o",    "macros.o",      "keymap.o",
    "sysdep.o",   "bignum.o",       "buffer.o",   "filelock.o", "insdel.o",      "marker.o",      "minibuf.o",
    "fileio.o",   "dirfns.o",       "cmds.o",     "casetab.o",  "casefiddle.o",  "indent.o",      "search.o",
    "regex-rerid.o", "undo.o",      "alloc.o",    "pdumper.o",  "data.o",        "doc.o",         "editfns.o",
    "callint.o",  "eval.o",         "floatfns.o", "fns.o",      "sort.o",        "font.o",        "print.o",
    "lread.o",    "rerid-module.o", "syntax.o",   "bytecode.o", "comp.o",        "dynlib.o",      "process.o",
    "krutls.o",   "callproc.o",     "region-cache.o", "sound.o", "timefns.o",    "atimer.o",      "doprnt.o",
    "intervals.o", "textprop.o",    "composite.o", "xml.o",     "lcms.o",        "profiler.o",    "decompress.o",
    "thread.o",   "systhread.o",    "sqlite.o",   "treesit.o",  "itree.o",       "json.o",        "xfont.o",
    "ftfont.o",   "xftfont.o",      "fontset.o",  "fringe.o",   "image.o",       "textconv.o",    "terminfo.o",
    "lastfile.o", "widget.o",
};
// Adding or removing an object file means changing this count too.
static_assert(std::size(build_object_files) == 93);

lisp_object build_files_list() {
  lisp_object list = Qnil;
  // Going from last to first keeps the array's order, since each new cons goes in front. The index
  // is signed so that the loop can end below 0.
  for (ptrdiff_t i = std::size(build_object_files) - 1; i >= 0; i--)
    list = pure_cons(make_pure_c_string(build_object_files[i], ptrdiff_t(std::strlen(build_object_files[i]))), list);
  return list;
}

// Attach the record whose name line is [P, NL) and whose text starts at file
// offset TEXT_POS; WINDOW_POS is where the scan window starts, for errors.
void attach_record(const char *p, const char *nl, intmax_t text_pos, intmax_t window_pos, lisp_object delayed_init) {
  // P points at the record start byte and p[1] is the kind letter. For 0x1f "Fcar" the name is the
  // 3 bytes up to NL.
  const char *name = p + 2;
  ptrdiff_t nbytes = nl - name, nchars, mbytes;
  parse_str_as_multibyte(reinterpret_cast<const unsigned char *>(name), nbytes, &nchars, &mbytes);
  // A lookup rather than an intern: a name this binary does not know is skipped instead of
  // creating a symbol for it.
  lisp_object sym = oblookup(check_obarray(Vobarray), name, nchars, nbytes);
  if (!SYMBOLP(sym)) return;
  // A text that begins with SKIP leaves the symbol's documentation as it was.
  bool skip = std::strncmp(nl, "\nSKIP", 5) == 0;
  switch (p[1]) {
    case 'V':
      // Delayed-init variables may still be unbound at this point, yet must get their docstrings.
      // A text starting with "*" at position 500 is stored as -500, and get_doc_string drops the
      // sign.
      if ((!NILP(Fboundp(sym)) || !NILP(Fmemq(sym, delayed_init))) && !skip)
        Fput(sym, Qvariable_documentation, make_fixnum(nl[1] == '*' ? -text_pos : text_pos));
      break;
    case 'F':
      if (!NILP(Ffboundp(sym)) && !skip) store_function_docstring(sym, text_pos);
      break;
    case 'S':  // a source-file boundary
      break;
    default:
      error("DOC file invalid at position %ld", long(window_pos));
  }
}

}  // namespace

lisp_object substitute_command_keys(lisp_object doc) {
  // The Lisp library substitutes key bindings; until it is loaded the text
  // stays as it is.
  if (NILP(Ffboundp(Qsubstitute_command_keys))) return doc;
  // DOC may be nil when it comes from Fdocumentation; Fdocumentation_property passes only strings.
  lisp_object args[] = {Qsubstitute_command_keys, doc};
  return Ffuncall(2, args);
}

namespace {

// What FUN carries as its documentation, asked of the Lisp library.
lisp_object function_documentation(lisp_object fun) {
  lisp_object args[] = {Qfunction_documentation, fun};
  return Ffuncall(2, args);
}

// Looser than documentation-stringp: the car is not looked at here, and get_doc_string rejects one
// that is not a string.
bool doc_reference_p(lisp_object x) { return FIXNUMP(x) || (CONSP(x) && FIXNUMP(XCDR(x))); }

// Replace the reference *DOC by its text.  A stale reference makes the
// file be read again, once per lookup (*RELOADED), and asks for a retry by
// returning false.
bool fetch_doc_text(lisp_object *doc, bool *reloaded) {
  lisp_object text = get_doc_string(*doc, false);
  if (NILP(text) && !*reloaded) {
    *reloaded = true;
    // *DOC is left as it was, because the reload may have changed the positions; the caller has to
    // fetch a new reference before trying again.
    reread_doc_file(CONSP(*doc) ? XCAR(*doc) : Qnil);
    return false;
  }
  *doc = text;
  // Reached with nil as well, when the reference is still stale after the reload. That ends the
  // caller's loop with no docstring.
  return true;
}

}  // namespace

// Scans the file through a sliding window and stores only positions, not texts; get_doc_string
// reads the text itself on demand. Running it again replaces the positions, which is how
// reread_doc_file repairs stale ones.
DEFUN("Snarf-documentation", Fsnarf_documentation, Ssnarf_documentation, 1, 1, 0,
      "Read the doc strings of built-in functions and variables from the file\n"
      "FILENAME, a name without directory, and attach them to their symbols.\n"
      "The build looks for the file in ../etc; a dumped editor looks in\n"
      "`doc-directory'.")
(lisp_object filename) {
  lisp_object delayed_init = find_symbol_value(Qcustom_delayed_init_variables);
  // A void variable ends up as nil too, so attach_record can hand the value to Fmemq as a list.
  if (!CONSP(delayed_init)) delayed_init = Qnil;
  CHECK_STRING(filename);
  lisp_object dir = will_dump_p() ? build_string("../etc/") : Vdoc_directory;
  CHECK_STRING(dir);
  lisp_object name = concat_names(dir, filename);

  if (NILP(Vbuild_files)) Vbuild_files = build_files_list();

  int fd = rerid_open_noquit(SSDATA(name), O_RDONLY);
  if (fd < 0) report_file_errno("Opening doc string file", name, errno);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_int(close_file_unwind, fd);
  // Set only once the file is open, so a failed call keeps the former name. It is kept without the
  // directory, which get_doc_string adds itself.
  Vinternal_doc_file_name = filename;

  // A 1024-byte window; the last 128 bytes are never searched while more
  // follows, so that a record header is always whole when found.
  char buf[1024 + 1];
  ptrdiff_t filled = 0;
  intmax_t pos = 0;  // file offset of buf[0]
  for (;;) {
    // Refilling only below 512 bytes saves small reads; the byte left free in BUF is for the
    // terminator.
    if (filled < 512) {
      ptrdiff_t n = read_quit(fd, buf + filled, ptrdiff_t(sizeof buf) - 1 - filled);
      if (n < 0) report_file_error("Read error on documentation file", name);
      filled += n;
    }
    if (filled == 0) break;
    // The terminator stops the SKIP comparison in attach_record at the end of the data.
    buf[filled] = 0;
    // Fewer than 512 bytes after a refill is taken as the end of the file, so all of them are
    // searched. With 1024 bytes the search covers the first 896, and a header found at the last of
    // these still has 128 bytes after it.
    char *end = buf + (filled < 512 ? filled : filled - 128);
    char *p = static_cast<char *>(std::memchr(buf, RECORD_START, end - buf));
    if (p) {
      end = static_cast<char *>(std::memchr(p, '\n', buf + filled - p));
      if (!end) error("DOC file invalid at position %ld", long(pos));
      // The text starts one byte past the newline: with POS 2048 and the newline at buf[15], the
      // position recorded is 2064.
      attach_record(p, end, pos + (end + 1 - buf), pos, delayed_init);
    }
    // With a record found, END is its newline and the scan goes on from there; without one, the
    // searched part is dropped and the unsearched tail moves to the front. Either way at least one
    // byte is consumed, so the loop ends.
    pos += end - buf;
    filled -= end - buf;
    std::memmove(buf, end, size_t(filled));
  }
  return unbind_to(count, Qnil);
}

DEFUN("documentation-stringp", Fdocumentation_stringp, Sdocumentation_stringp, 1, 1, 0,
      "Return non-nil if OBJECT can serve as a doc string: a string, or a\n"
      "reference to one kept in a file.")
(lisp_object object) {
  bool ok = STRINGP(object) || FIXNUMP(object) || (CONSP(object) && STRINGP(XCAR(object)) && FIXNUMP(XCDR(object)));
  return ok ? Qt : Qnil;
}

DEFUN("documentation-property", Fdocumentation_property, Sdocumentation_property, 2, 3, 0,
      "Return the doc string kept in SYMBOL's property PROP.\n"
      "Unlike `get', this fetches strings kept in the doc file; a string result\n"
      "goes through `substitute-command-keys' unless RAW is non-nil.")
(lisp_object symbol, lisp_object prop, lisp_object raw) {
  lisp_object tem;
  // Runs at most twice: fetch_doc_text asks for a retry once, and the property is then read again
  // because the reload may have stored a new position.
  for (bool reloaded = false;;) {
    tem = Fget(symbol, prop);
    if (NILP(tem) && EQ(prop, Qvariable_documentation)) {
      // An alias without its own docstring answers with that of the variable it stands for.
      lisp_object indirect = Findirect_variable(symbol);
      if (!EQ(indirect, symbol)) tem = Fget(indirect, prop);
    }
    // Position 0 stands for no docstring, so it must not reach fetch_doc_text, where it would
    // cause a reload.
    if (FIXNUMP(tem) && XFIXNUM(tem) == 0)
      tem = Qnil;
    else if (doc_reference_p(tem)) {
      if (!fetch_doc_text(&tem, &reloaded)) continue;
    } else if (!STRINGP(tem) && !NILP(tem)) {  // nil needs no evaluating
      // Any other value is an expression whose result is the documentation; it need not be a
      // string, hence the test below.
      lisp_object args[] = {Qeval, tem, Qnil};
      tem = Ffuncall(3, args);
    }
    break;
  }
  if (NILP(raw) && STRINGP(tem)) tem = substitute_command_keys(tem);
  return tem;
}

DEFUN("documentation", Fdocumentation, Sdocumentation, 1, 2, 0,
      "Return the doc string of FUNCTION, passed through\n"
      "`substitute-command-keys' unless RAW is non-nil.")
(lisp_object function, lisp_object raw) {
  // The symbol's own property wins over whatever its function carries, and is handled with the
  // same retry and evaluation rules.
  if (SYMBOLP(function) && !NILP(Fget(function, Qfunction_documentation)))
    return Fdocumentation_property(function, Qfunction_documentation, raw);
  lisp_object doc;
  for (bool reloaded = false;;) {
    // Resolved again on each pass, since a reload may have put a new function object in the cell.
    lisp_object fun = indirect_function(function);
    if (NILP(fun)) xsignal1(Qvoid_function, function);
    if (CONSP(fun) && EQ(XCAR(fun), Qmacro)) fun = XCDR(fun);
    doc = function_documentation(fun);
    if (FIXNUMP(doc) && XFIXNUM(doc) == 0)
      doc = Qnil;
    else if (doc_reference_p(doc) && !fetch_doc_text(&doc, &reloaded))
      continue;
    break;
  }
  if (NILP(raw)) doc = substitute_command_keys(doc);
  return doc;
}

DEFUN("internal-subr-documentation", Finternal_subr_documentation, Sinternal_subr_documentation, 1, 1, 0,
      "Return the doc information of the primitive FUNCTION as it is stored.")
(lisp_object function) {
  // For a subr this is the raw number written by store_function_docstring, not the text; t tells
  // the caller that FUNCTION is not a primitive.
  if (SUBRP(function)) return make_fixnum(XSUBR(function)->doc);
  return Qt;
}

DEFUN("text-quoting-style", Ftext_quoting_style, Stext_quoting_style, 0, 0, 0,
      "Return the quoting style in effect: `grave', `straight' or `curve'.\n"
      "It is the value of the variable `text-quoting-style' when that is one of\n"
      "them; nil means `curve' if curved quotes can be displayed, else `grave';\n"
      "any other value means `curve'.")
() {
  switch (text_quoting_style()) {
    case GRAVE_QUOTING_STYLE: return Qgrave;
    case STRAIGHT_QUOTING_STYLE: return Qstraight;
    default: return Qcurve;
  }
}

void syms_of_doc() {
  DEFSYM(Qgrave, "grave");
  DEFSYM(Qstraight, "straight");
  DEFSYM(Qcurve, "curve");
  DEFSYM(Qmacro, "macro");
  DEFSYM(Qload, "load");
  DEFSYM(Qeval, "eval");
  DEFSYM(Qlisp_directory, "lisp-directory");
  DEFSYM(Qvariable_documentation, "variable-documentation");
  DEFSYM(Qfunction_documentation, "function-documentation");
  DEFSYM(Qsubstitute_command_keys, "substitute-command-keys");
  DEFSYM(Qcustom_delayed_init_variables, "custom-delayed-init-variables");
  DEFSYM(Qstandard_display_table, "standard-display-table");
  DEFSYM(Qdisplay_table, "display-table");

  DEFVAR_LISP("internal-doc-file-name", Vinternal_doc_file_name,
              "The name of the file that holds the doc strings of built-in symbols.");
  // Until Snarf-documentation sets it, lookups by bare position yield nil from get_doc_string.
  Vinternal_doc_file_name = Qnil;
  DEFVAR_LISP("build-files", Vbuild_files, "The files this editor binary was built from.");
  // Nil makes the first Snarf-documentation call build the list; later calls keep it.
  Vbuild_files = Qnil;
  DEFVAR_LISP("text-quoting-style", Vtext_quoting_style,
              "How help texts, `message' and `format-message' (but not `format') show\n"
              "quotes: `curve' as ‘like this’, `straight' as apostrophes, and `grave'\n"
              "as written, a grave accent and an apostrophe.  nil, the default, means\n"
              "`curve' when curved quotes can be displayed, else `grave'.");
  Vtext_quoting_style = Qnil;
  // Set by start-up from the locale before registration; left as it is here.
  DEFVAR_BOOL("internal--text-quoting-flag", internal__text_quoting_flag,
              "While nil, a nil `text-quoting-style' means `grave'.");
}
