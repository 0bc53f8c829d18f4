// The printer: print destinations and their preparation, the output helpers,
// the printed representation of every object type (with the explicit print
// stack that keeps deep structure off the machine stack), shared-structure
// labels, float formatting, error messages, print settings from OVERRIDES,
// the debugging output stream and the print primitives.

#include "print.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "coding.h"
#include "data.h"
#include "dtoastr.h"
#include "dynlib.h"
#include "fileio.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "intervals.h"
#include "lread.h"
#include "rerid-module.h"
#include "process.h"
#include "rerid.h"
#include "sqlite.h"
#include "thread.h"

// Every primitive resolves its destination with print_prepare, prints, and closes with
// print_finish, and the two calls must stay paired. Text for a buffer or marker collects in
// print_buffer until print_finish inserts it; a function gets one call per character, and t goes
// straight to standard output or the echo area. print() sets up the per-print state and lets
// print_object walk the object, with half-finished containers kept on prstack. With print-circle,
// print_preprocess must fill the number table before that walk. This state is global to the file,
// so unwind entries put it back after nested prints and non-local exits.
lisp_object Vprin1_to_string_buffer;
// Becomes true with whatever printchar and strout send to standard output, even when that text
// ends in a newline. It therefore tells something other than printchar_stdout_last, which holds
// the character itself.
bool noninteractive_need_newline;
// Null hooks mean that no display is attached. As long as setup_echo_area_for_printing is null,
// output for t goes to standard output even in an interactive session.
print_echo_area_hooks print_echo_area;

static int printchar_stdout_last;     // the last character printed to standard output in batch mode
static lisp_object Vprint_variable_mapping;  // ((KEY VARIABLE DEFAULT) ...) for OVERRIDES
static int stderr_dup = STDERR_FILENO;       // the saved standard error, once redirected

// ===========================================================================
// The print buffer: text printed for a buffer destination, inserted at once.

static struct {
  char *text;  // null while no print into a buffer runs
  // pos counts characters and pos_byte counts bytes. They are equal for ASCII or unibyte text, and
  // print_finish compares them to learn whether the collected text holds multibyte characters.
  ptrdiff_t size, pos, pos_byte;
} print_buffer;

// Takes both lengths because the text may be in the multibyte internal form. With size 1000,
// pos_byte 990 and 30 new bytes, incr is 30 - 10 = 20, so xpalloc has to add at least 20 bytes;
// when incr is zero or negative the text fits as it is.
static void print_buffer_append(const char *p, ptrdiff_t chars, ptrdiff_t bytes) {
  ptrdiff_t incr = bytes - (print_buffer.size - print_buffer.pos_byte);
  if (incr > 0)
    print_buffer.text = static_cast<char *>(xpalloc(print_buffer.text, &print_buffer.size, incr, -1, 1));
  std::memcpy(print_buffer.text + print_buffer.pos_byte, p, size_t(bytes));
  print_buffer.pos += chars;
  print_buffer.pos_byte += bytes;
}

// The pointer must go back to null, not just be freed: print_prepare takes a non-null text as the
// sign that an outer print into a buffer is still running and has text to be saved.
static void free_print_buffer() {
  xfree(print_buffer.text);
  print_buffer.text = nullptr;
}

// Put back the text of an outer print into a buffer: (BYTES . CHARS).
static void restore_print_buffer(lisp_object saved) {
  lisp_object bytes = XCAR(saved);
  // With both counters at zero the append writes from the front, over whatever the inner print
  // left. The storage still exists here, because the entry that frees it was recorded by the
  // outermost print and so unwinds after this one.
  print_buffer.pos_byte = 0;
  print_buffer.pos = 0;
  print_buffer_append(SSDATA(bytes), XFIXNUM(XCDR(saved)), SBYTES(bytes));
}

// ===========================================================================
// Destinations.

struct print_context {
  // Nil here means "collect in print_buffer for the current buffer" and no longer "use
  // standard-output". The output helpers expect this prepared value, not the argument the Lisp
  // caller gave.
  lisp_object printcharfun;      // prepared: nil, t or a function
  // Kept because a marker is turned into nil in printcharfun. print_finish looks here to learn
  // that a marker has to be advanced.
  lisp_object old_printcharfun;  // as given, after nil became standard-output
  ptrdiff_t old_point, old_point_byte;      // -1 unless printing at a marker
  ptrdiff_t start_point, start_point_byte;  // point after moving to the marker
  // The binding depth before print_prepare recorded anything. Unwinding to it restores the current
  // buffer, drops the escape bindings and frees or restores the print buffer together.
  ptrdiff_t specpdl_count;
};

static void record_unwind_current_buffer() { record_unwind_protect(set_buffer_if_live, Fcurrent_buffer()); }

// Makes the destination's buffer current and leaves its bindings in force for the whole print, so
// callers must reach print_finish or leave by a signal that unwinds. A marker that points nowhere
// or outside the narrowed region signals before the print buffer is claimed.
static print_context print_prepare(lisp_object printcharfun) {
  print_context pc = {Qnil, Qnil, -1, -1, -1, -1, specpdl_depth()};
  // Read before any switch of buffer: the echo area set-up below is told about the caller's
  // buffer.
  bool multibyte = BUF_MULTIBYTE(current_buffer);
  record_unwind_current_buffer();
  // This has to precede Fset_buffer and set_buffer_internal_1 below. print-unreadable-function is
  // to run in the buffer that was current when printing began, not in the one that receives the
  // text.
  specbind(Qprint__unreadable_callback_buffer, Fcurrent_buffer());
  if (NILP(printcharfun)) printcharfun = Vstandard_output;
  if (NILP(printcharfun)) printcharfun = Qt;  // a nil standard-output would leave no destination
  if (symbols_with_pos_enabled && SYMBOL_WITH_POS_P(printcharfun)) printcharfun = XSYMBOL_WITH_POS(printcharfun)->sym;
  // Saved after nil and symbols with position are resolved, but before a buffer or marker is
  // replaced by nil.
  pc.old_printcharfun = printcharfun;

  if (BUFFERP(printcharfun)) {
    Fset_buffer(printcharfun);
    printcharfun = Qnil;
  } else if (MARKERP(printcharfun)) {
    lisp_marker *m = XMARKER(printcharfun);
    if (!m->buf) error("Marker does not point anywhere");
    set_buffer_internal_1(m->buf);
    intptr_t pos = marker_position(printcharfun);
    // The limits are those of the narrowed region, and both ends are allowed: a marker at ZV
    // appends to the accessible text.
    if (pos < BEGV || pos > ZV)
      xsignal2(Qerror, build_string("Marker is outside the accessible part of the buffer"), printcharfun);
    // Point is remembered before it moves to the marker, and read again after the move.
    // print_finish needs both values to decide whether the old point lies before or after the
    // inserted text.
    pc.old_point = PT;
    pc.old_point_byte = PT_BYTE;
    set_point_both(pos, marker_byte_position(printcharfun));
    pc.start_point = PT;
    pc.start_point_byte = PT_BYTE;
    printcharfun = Qnil;
  }

  if (NILP(printcharfun)) {
    // Adapts escaping to what the buffer can hold: multibyte characters become hex escapes in a
    // unibyte buffer, and unibyte bytes from 128 become octal escapes in a multibyte one. An
    // escape variable that is already set is left alone, and print_finish undoes the bindings.
    if (!BUF_MULTIBYTE(current_buffer) && !print_escape_multibyte) specbind(Qprint_escape_multibyte, Qt);
    if (BUF_MULTIBYTE(current_buffer) && !print_escape_nonascii) specbind(Qprint_escape_nonascii, Qt);
    // There is a single print buffer, so a print started while another one is collecting must set
    // the outer text aside. It is saved as plain bytes, which lose the character count, so the
    // count travels beside it: one two-byte character is saved as (2 bytes . 1).
    if (print_buffer.text) {
      lisp_object saved = make_unibyte_string(print_buffer.text, print_buffer.pos_byte);
      record_unwind_protect(restore_print_buffer, Fcons(saved, make_fixnum(print_buffer.pos)));
    } else {
      // The outermost print into a buffer owns the storage. Its free entry is recorded at once, so
      // that a signal in the middle of the print releases the storage and clears the pointer.
      print_buffer.size = 1000;
      print_buffer.text = static_cast<char *>(xmalloc(size_t(print_buffer.size)));
      record_unwind_protect_void(free_print_buffer);
    }
    // Needed in both branches: the saved outer text is still in the storage, and the new text has
    // to start at its front.
    print_buffer.pos = 0;
    print_buffer.pos_byte = 0;
  }
  // Done once up front so that the echo area is set up even when the object prints as no text at
  // all. printchar and strout repeat the call before they insert.
  if (EQ(printcharfun, Qt) && !noninteractive && print_echo_area.setup_echo_area_for_printing)
    print_echo_area.setup_echo_area_for_printing(multibyte);
  pc.printcharfun = printcharfun;
  return pc;
}

// Inserts the collected text, then moves the marker, then point, and unwinds last. The order
// matters: the first three steps work on the destination buffer, and unwinding makes the caller's
// buffer current again and gives up the print buffer.
static void print_finish(const print_context *pc) {
  if (NILP(pc->printcharfun)) {
    // Differing counts mean multibyte text. After copy_text each character takes one byte, so pos
    // serves as both the character and the byte length of the insertion, and temp needs no more
    // than pos bytes.
    if (print_buffer.pos != print_buffer.pos_byte && !BUF_MULTIBYTE(current_buffer)) {
      // Multibyte text into a unibyte buffer keeps each character's low byte.
      USE_SAFE_ALLOCA;
      unsigned char *temp = static_cast<unsigned char *>(SAFE_ALLOCA(print_buffer.pos + 1));
      copy_text(reinterpret_cast<unsigned char *>(print_buffer.text), temp, print_buffer.pos_byte, true, false);
      insert_1_both(reinterpret_cast<char *>(temp), print_buffer.pos, print_buffer.pos, false, true, false);
      SAFE_FREE();
    } else {
      insert_1_both(print_buffer.text, print_buffer.pos, print_buffer.pos_byte, false, true, false);
    }
    // Insertion leaves point after the new text, so PT minus pos is where it starts. The whole
    // print is reported as one change, with zero characters replaced.
    signal_after_change(PT - print_buffer.pos, 0, print_buffer.pos);
  }
  // Must come before point is put back: at this moment PT is the end of the inserted text, which
  // is where the next print to the same marker has to continue.
  if (MARKERP(pc->old_printcharfun)) set_marker_both(pc->old_printcharfun, Qnil, PT, PT_BYTE);
  // Old point 10, marker at 5 and three characters inserted: PT is 8, so point becomes 10 + (8 -
  // 5) = 13. Old point 3 stays 3. Old point equal to the marker counts as after it and ends up
  // behind the text.
  if (pc->old_point >= 0) {
    bool after = pc->old_point >= pc->start_point;
    set_point_both(pc->old_point + (after ? PT - pc->start_point : 0),
                   pc->old_point_byte + (after ? PT_BYTE - pc->start_point_byte : 0));
  }
  unbind_to(pc->specpdl_count, Qnil);
}

// ===========================================================================
// Output helpers.

bool display_table_p(lisp_object obj) {
  // Both the purpose and the count of extra slots must match. A char-table of another kind is
  // treated as no display table at all, and characters then go out unchanged.
  return CHAR_TABLE_P(obj) && EQ(XCHAR_TABLE(obj)->purpose, Qdisplay_table) &&
         CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(obj)) == 6;
}

// The value of standard-display-table, nil while the display code has not defined it.
static lisp_object standard_display_table() {
  lisp_object v = find_symbol_value(Qstandard_display_table);
  return BASE_EQ(v, Qunbound) ? Qnil : v;
}

// A character to a stream: ASCII as its byte; any other encoded by
// `coding-system-for-write', else `locale-coding-system', else in its
// internal form with a raw byte as that byte.
static void write_char_to_stream(unsigned ch, FILE *stream) {
  // coding-system-for-write wins over the locale's coding system. When both are nil, the branches
  // below write the raw byte or the internal form without converting.
  lisp_object coding = !NILP(Vcoding_system_for_write) ? Vcoding_system_for_write : Vlocale_coding_system;
  if (!ASCII_CHAR_P(ch) && !NILP(coding)) {
    unsigned char str[MAX_MULTIBYTE_LENGTH];
    int len = char_string(ch, str);
    // The converter works on strings, so the single character is wrapped in a one-character
    // multibyte string. The encoded result may have any number of bytes, hence SBYTES and not len.
    lisp_object bytes = code_convert_string_norecord(
        make_multibyte_string(reinterpret_cast<const char *>(str), 1, len), coding, true);
    std::fwrite(SDATA(bytes), 1, size_t(SBYTES(bytes)), stream);
  } else if (ASCII_CHAR_P(ch) || CHAR_BYTE8_P(int(ch))) {
    // CHAR_TO_BYTE8 leaves ASCII as it is and maps a raw-byte character back to the byte it stands
    // for, so one putc serves both cases.
    std::putc(CHAR_TO_BYTE8(int(ch)), stream);
  } else {
    unsigned char str[MAX_MULTIBYTE_LENGTH];
    int len = char_string(ch, str);
    std::fwrite(str, 1, size_t(len), stream);
  }
}

// NBYTES of text in the internal form (MULTIBYTE) or of bytes, to STREAM.
static void write_text_to_stream(const unsigned char *p, ptrdiff_t nbytes, bool multibyte, FILE *stream) {
  if (!multibyte) {
    std::fwrite(p, 1, size_t(nbytes), stream);
    return;
  }
  const unsigned char *end = p + nbytes;
  while (p < end) {
    const unsigned char *run = p;
    while (p < end && !CHAR_BYTE8_HEAD_P(*p)) p++;  // everything up to the next raw byte as it is
    std::fwrite(run, 1, size_t(p - run), stream);
    // The run stopped at a raw-byte character. It takes several bytes in the internal form, so it
    // is decoded, written as its one byte, and skipped by its full encoded length.
    if (p < end) {
      int len;
      std::putc(CHAR_TO_BYTE8(string_char_and_length(p, &len)), stream);
      p += len;
    }
  }
}

// A vector in the standard display table replaces the character by the characters in it. Without
// such a vector n stays 1 and the loop writes ch itself once.
void printchar_to_stream(unsigned ch, FILE *stream) {
  lisp_object dv = Qnil;
  ptrdiff_t i = 0, n = 1;
  lisp_object table = standard_display_table();
  // The check guards the table lookup, since write-char and external-debugging-output accept any
  // fixnum and pass it on here.
  if (CHARACTERP(make_fixnum(ch)) && display_table_p(table)) {
    dv = char_table_ref(table, int(ch));
    if (VECTORP(dv)) {
      n = ASIZE(dv);
      // An empty vector means the character is displayed as nothing, so nothing is written.
      if (n == 0) return;
    } else
      dv = Qnil;
  }
  for (; i < n; i++) {
    if (VECTORP(dv)) {
      lisp_object g = AREF(dv, i);
      // Entries that are not plain character codes have no text form on a stream and are passed
      // over, while the rest of the vector is still written.
      if (!CHARACTERP(g)) continue;
      ch = unsigned(XFIXNUM(g));
    }
    write_char_to_stream(ch, stream);
  }
}

// Text for t: the echo area when a display provides one, else standard output.
static bool to_echo_area(lisp_object printcharfun) {
  return EQ(printcharfun, Qt) && !noninteractive && print_echo_area.setup_echo_area_for_printing;
}


// The lowest common output step. Its three kinds of destination differ in timing: a function is
// called at once, nil appends to print_buffer for a later insertion, and t is written or inserted
// immediately.
void printchar(unsigned ch, lisp_object printcharfun) {
  if (!NILP(printcharfun) && !EQ(printcharfun, Qt)) {
    // A function destination runs arbitrary Lisp. It may collect garbage, change the object being
    // printed, or start another print, which is why callers fetch string data again after each
    // character.
    call1(printcharfun, make_fixnum(ch));
    return;
  }
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(int(ch), str);
  maybe_quit();
  if (NILP(printcharfun)) {
    print_buffer_append(reinterpret_cast<char *>(str), 1, len);
  } else if (!to_echo_area(printcharfun)) {
    // Lets terpri with ENSURE know whether standard output already ends in a newline. strout has
    // to maintain the same variable, since it writes without coming through here.
    printchar_stdout_last = int(ch);
    // The table is tested here first so that printchar_to_stream, which looks the table up again,
    // is entered only when there may be a replacement to apply.
    if (display_table_p(standard_display_table()))
      printchar_to_stream(ch, stdout);
    else
      write_char_to_stream(ch, stdout);
    noninteractive_need_newline = true;
  } else {
    bool multibyte = BUF_MULTIBYTE(current_buffer);
    // Setting up comes before the insertion, because insert_char puts the character into whatever
    // buffer is current then.
    print_echo_area.setup_echo_area_for_printing(multibyte);
    insert_char(int(ch));
    if (print_echo_area.message_dolog)
      print_echo_area.message_dolog(reinterpret_cast<char *>(str), len, false, multibyte);
  }
}

// SIZE is in characters and SIZE_BYTE in bytes. When they are equal each byte counts as one
// character code; otherwise the text is decoded from the internal form. PTR must stay valid during
// the call, so string data that could move has to be copied first, as strout_copy does.
void strout(const char *ptr, ptrdiff_t size, ptrdiff_t size_byte, lisp_object printcharfun) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(ptr);
  if (NILP(printcharfun)) {
    print_buffer_append(ptr, size, size_byte);
  } else if (!NILP(printcharfun) && !EQ(printcharfun, Qt)) {
    // One call per character, decoding the internal form when it is multibyte.
    for (ptrdiff_t i = 0; i < size_byte;) {
      int len = 1;
      int c = size == size_byte ? p[i] : string_char_and_length(p + i, &len);
      i += len;
      printchar(unsigned(c), printcharfun);
    }
  } else if (!to_echo_area(printcharfun)) {
    // A display table may replace any character, so the text is then taken apart one character at
    // a time. Without a table it goes out in whole runs.
    if (display_table_p(standard_display_table())) {
      for (ptrdiff_t i = 0; i < size_byte;) {
        int len = 1;
        int c = size == size_byte ? p[i] : string_char_and_length(p + i, &len);
        i += len;
        printchar_to_stream(unsigned(c), stdout);
      }
    } else {
      write_text_to_stream(p, size_byte, size != size_byte, stdout);
    }
    // Remember the last character, so that terpri with ENSURE sees this text too.
    if (size_byte > 0) {
      ptrdiff_t last = size_byte - 1;
      // Multibyte text ends in the trailing bytes of its last character, so the search steps back
      // to the byte that starts it. For a final two-byte character, last moves back by one.
      if (size != size_byte)
        while (last > 0 && !CHAR_HEAD_P(p[last])) last--;
      printchar_stdout_last = size == size_byte ? p[last] : STRING_CHAR(p + last);
    }
    noninteractive_need_newline = true;
  } else {
    bool multibyte = BUF_MULTIBYTE(current_buffer);
    print_echo_area.setup_echo_area_for_printing(multibyte);
    // The log gets the text in one piece, while the insertion below goes character by character.
    if (print_echo_area.message_dolog) print_echo_area.message_dolog(ptr, size_byte, false, multibyte);
    for (ptrdiff_t i = 0; i < size_byte;) {
      int len = 1;
      int c = size == size_byte ? p[i] : string_char_and_length(p + i, &len);
      i += len;
      insert_char(c);
    }
  }
}

// STRING's text as it is, from a copy: a destination that runs Lisp may move string data.
static void strout_copy(lisp_object string, lisp_object printcharfun) {
  USE_SAFE_ALLOCA;
  ptrdiff_t nbytes = SBYTES(string);
  // Copied by byte count with no terminator; strout gets both lengths and never looks for a null.
  char *copy = static_cast<char *>(SAFE_ALLOCA(nbytes));
  std::memcpy(copy, SDATA(string), size_t(nbytes));
  strout(copy, SCHARS(string), nbytes, printcharfun);
  SAFE_FREE();
}

void print_c_string(const char *string, lisp_object printcharfun) {
  // Passes the byte count as the character count as well, so it suits ASCII text. A multibyte
  // string given here would be taken as separate bytes.
  ptrdiff_t len = ptrdiff_t(std::strlen(string));
  strout(string, len, len, printcharfun);
}

// Whether text printed to PRINTCHARFUN (nil or t) ends up multibyte.
static bool destination_multibyte(lisp_object printcharfun) {
  // The destination t has no buffer of its own to ask, so the default for new buffers decides.
  return EQ(printcharfun, Qt) ? !NILP(BVAR(&buffer_defaults, enable_multibyte_characters))
                              : BUF_MULTIBYTE(current_buffer);
}

// A multibyte copy of the unibyte STRING, its bytes 128-255 as raw-byte characters.
static lisp_object string_as_multibyte_copy(lisp_object string) {
  ptrdiff_t nchars = SCHARS(string);
  // The size has to be computed before allocating, because a byte from 128 takes two bytes as a
  // raw-byte character. The bytes 'a' and 0xE9 make two characters in three bytes.
  ptrdiff_t nbytes = count_size_as_multibyte(SDATA(string), nchars);
  lisp_object copy = make_uninit_multibyte_string(nchars, nbytes);
  str_to_multibyte(SDATA(copy), SDATA(string), nchars);
  return copy;
}

// Prints the text without quotes. For nil and t the string is first adjusted to the destination,
// either by escaping its raw bytes or by making it multibyte; a function gets the characters as
// they stand.
void print_string(lisp_object string, lisp_object printcharfun) {
  if (EQ(printcharfun, Qt) || NILP(printcharfun)) {
    if (print_escape_nonascii)
      string = string_escape_byte8(string);
    else if (!STRING_MULTIBYTE(string) && destination_multibyte(printcharfun))
      string = string_as_multibyte_copy(string);
    // Output for t can reach echo area code, so it works from a copy. For nil the bytes are
    // appended straight into print_buffer, which runs no Lisp, and no copy is needed.
    if (EQ(printcharfun, Qt))
      strout_copy(string, printcharfun);
    else
      strout(SSDATA(string), SCHARS(string), SBYTES(string), printcharfun);
    return;
  }
  // A function gets each character; the bytes of unibyte or ASCII text as codes 0-255.
  ptrdiff_t size = SCHARS(string), size_byte = SBYTES(string);
  for (ptrdiff_t i = 0, i_byte = 0; i < size; i++) {
    int len = 1;
    // SDATA and SREF are evaluated again for each character, because the function called for the
    // previous one may have caused string data to move.
    int c = size == size_byte ? SREF(string, i) : string_char_and_length(SDATA(string) + i_byte, &len);
    i_byte += len;
    printchar(unsigned(c), printcharfun);
  }
}

void octalout(unsigned char c, const unsigned char *data, ptrdiff_t i, ptrdiff_t size, lisp_object printcharfun) {
  bool next_is_octal = i < size && '0' <= data[i] && data[i] <= '7';
  int digits = c > 077 || next_is_octal ? 3 : c > 07 ? 2 : 1;
  // Room for the backslash and up to three digits. No terminator is written, since strout is given
  // the length.
  char buf[5];
  buf[0] = '\\';
  // Fills from the last digit back. For 033 with two digits, k = 2 takes the low three bits and k
  // = 1 the next three, giving 3 and 3.
  for (int k = digits; k > 0; k--) buf[k] = char('0' + ((c >> (3 * (digits - k))) & 7));
  strout(buf, digits + 1, digits + 1, printcharfun);
}

// A complete print of its own, with preparation and finishing, so DATA reaches the buffer before
// it returns. Several calls in a row each insert separately, as print_error_message does.
void write_string(const char *data, lisp_object printcharfun) {
  print_context pc = print_prepare(printcharfun);
  print_c_string(data, pc.printcharfun);
  print_finish(&pc);
}

// ===========================================================================
// The printer's core state.

constexpr int PRINT_CIRCLE = 200;  // depth bound without print-circle
// Filled when print-circle is nil, one slot per nesting level. The slot number is what a reference
// such as #0 shows: the outermost object is 0.
static lisp_object being_printed[PRINT_CIRCLE];
// Counts the objects now open. print_object raises it once per object and each way of finishing
// one must lower it again. It also says how many slots of being_printed count.
static int print_depth;
// How many backquotes are open around the current object, less the commas already inside them.
// Comma shorthands are used while it is above zero.
static int new_backquote_output;
// The last label given out. It is raised before use, so the first label is 1, and
// print-continuous-numbering keeps it from being reset.
static intmax_t print_number_index;
// Above zero on entry to print() means that another print is suspended below this one, and its
// state has to be saved.
static int print_nesting;  // prints in progress (a print may run inside another)

// Print stack entries: a list (its last printed cons, the tortoise of Brent's
// cycle check), the closing parenthesis of a dotted or shared tail, a vector,
// a hash table, the end of a backquote or comma shorthand, and the text
// properties of a string.  Deep structure grows this stack, never the
// machine stack.
enum print_entry_kind : uint8_t { PE_list, PE_rbrac, PE_vector, PE_hash, PE_shorthand, PE_string_props };

// One record per container whose printing has begun but not ended. The type selects the union
// member, and an entry may change from PE_list to PE_rbrac in place when its list ends in a dotted
// or labelled tail.
struct print_stack_entry {
  print_entry_kind type;
  union {
    struct {
      lisp_object last;       // cons whose car was printed last
      intmax_t maxlen;        // elements still allowed by print-length
      lisp_object tortoise;   // slow pointer for cycle detection
      intmax_t n, m;          // countdown to the next tortoise move, current period
      intmax_t tortoise_idx;  // index of the tortoise in the list
    } list;
    struct {
      lisp_object obj;
      ptrdiff_t size, idx;  // elements to print, next element
      const char *end;      // closing text
      bool truncated;
    } vector;
    struct {
      lisp_object obj;
      ptrdiff_t nobjs, idx, printed;  // keys and values to print, entry index, printed so far
      bool truncated;
    } hash;
    struct {
      int backquote_adjust;  // what to add to new_backquote_output when done
    } shorthand;
    struct {
      lisp_object string;
      ptrdiff_t pos;  // where to look for the next interval
    } props;
  } u;
};

// One array shared by all prints in progress. Each print_object call notes sp on entry and works
// on the entries above it. The array is kept between prints and grows as needed.
static struct {
  print_stack_entry *stack;
  ptrdiff_t size, sp;
} prstack;

// Growing may move the array, so a pointer to an entry must not be kept across a push.
static void print_stack_push(const print_stack_entry &e) {
  if (prstack.sp >= prstack.size)
    prstack.stack = static_cast<print_stack_entry *>(xpalloc(prstack.stack, &prstack.size, 1, -1, sizeof e));
  prstack.stack[prstack.sp++] = e;
}

static void print_stack_pop() { prstack.sp--; }

// The state of a print that another print interrupts (a print from a
// function destination or from print-unreadable-function).
struct saved_print_state {
  // Tells restore_print_state whether there is an outer print at all. When false, just the nesting
  // count and the stack depth are put back.
  bool nested;
  int depth, backquote;
  intmax_t number_index;
  ptrdiff_t sp;
  // The first `depth` slots hold copies; the others stay uninitialised and must not be read.
  lisp_object being_printed[PRINT_CIRCLE];
};

static void mark_preprocess_stack(void (*mark)(lisp_object));

// Runs as an unwind entry, on normal return and on a signal alike, so a print that was cut short
// leaves no stack entries behind.
static void restore_print_state(void *p) {
  auto *s = static_cast<saved_print_state *>(p);
  print_nesting--;
  prstack.sp = s->sp;
  // The outermost print stops here on purpose: print_number_index keeps its value, so that the
  // next print can go on numbering when print-continuous-numbering asks for it.
  if (!s->nested) return;
  print_depth = s->depth;
  new_backquote_output = s->backquote;
  print_number_index = s->number_index;
  std::memcpy(being_printed, s->being_printed, sizeof(lisp_object) * size_t(s->depth));
}

static void mark_print_state(void *) { mark_print(mark_object); }

// The print stacks are malloc'ed memory, so the objects they hold have to be shown to the
// collector. It is reached through the unwind entries recorded by print and print_preprocess.
void mark_print(void (*mark)(lisp_object)) {
  for (int i = 0; i < print_depth && i < PRINT_CIRCLE; i++) mark(being_printed[i]);
  for (ptrdiff_t i = 0; i < prstack.sp; i++) {
    const print_stack_entry &e = prstack.stack[i];
    switch (e.type) {
      case PE_list:
        // The list as a whole may have been cut apart by Lisp run from a destination, so both the
        // current cons and the tortoise are marked by themselves.
        mark(e.u.list.last);
        mark(e.u.list.tortoise);
        break;
      case PE_vector: mark(e.u.vector.obj); break;
      case PE_hash: mark(e.u.hash.obj); break;
      case PE_string_props: mark(e.u.props.string); break;
      case PE_rbrac:
      case PE_shorthand: break;
    }
  }
  mark_preprocess_stack(mark);
}

// ===========================================================================
// Numbers.

int float_to_string(char *buf, double data) {
  if (std::isinf(data)) {
    static const char minus_infinity[] = "-1.0e+INF";
    // One constant serves both signs: a positive infinity starts one character later and so skips
    // the minus.
    const char *text = data < 0 ? minus_infinity : minus_infinity + 1;
    std::strcpy(buf, text);
    return int(std::strlen(text));
  }
  if (std::isnan(data)) {
    uint64_t bits;
    std::memcpy(&bits, &data, sizeof bits);
    // The low 51 bits of the fraction are shown as the number before the exponent. A NaN with an
    // empty payload prints as 0.0e+NaN, with a minus sign in front when its sign bit is set.
    uint64_t payload = bits & ((uint64_t(1) << 51) - 1);  // without the quiet bit
    return std::snprintf(buf, FLOAT_TO_STRING_BUFSIZE, "%s%lu.0e+NaN", std::signbit(data) ? "-" : "",
                         static_cast<unsigned long>(payload));
  }

  // float-output-format counts only as "%.[DIGITS]{e,f,g}", precision at most
  // 15, a precision of 0 (also when no digits give one) only with f.
  int width = -1, len = -1;
  lisp_object format = Vfloat_output_format;
  // At least three bytes are required before the first two are examined, and the format is checked
  // in full before it reaches snprintf, since it comes from a Lisp variable.
  if (STRINGP(format) && SBYTES(format) >= 3 && SREF(format, 0) == '%' && SREF(format, 1) == '.') {
    const unsigned char *cp = SDATA(format) + 2;
    const unsigned char *end = SDATA(format) + SBYTES(format);
    int precision = 0;
    for (; cp < end && '0' <= *cp && *cp <= '9'; cp++) {
      precision = precision * 10 + (*cp - '0');
      // Stops as soon as the value passes 15, so a long row of digits cannot overflow. cp then
      // still points at a digit, which makes the test below fail too.
      if (precision > 15) break;
    }
    // The conversion letter must be the last byte of the format. "%.3f" passes with precision 3
    // and "%.f" with 0, but "%.0e", "%.16g" and "%.3f " do not.
    bool ok = cp + 1 == end && (*cp == 'e' || *cp == 'f' || *cp == 'g') && precision <= 15 &&
              (precision != 0 || *cp == 'f');
    if (ok) {
      width = precision;
      len = std::snprintf(buf, FLOAT_TO_STRING_BUFSIZE, SSDATA(format), data);
    }
  }
  // No usable format, or snprintf failed. Two bytes are held back from dtoastr for the ".0" that
  // may be added below.
  if (len < 0) {
    width = -1;
    len = dtoastr(buf, FLOAT_TO_STRING_BUFSIZE - 2, 0, 0, data);
  }

  // Make the text read back as a float: a lone integer gets ".0", a
  // trailing point a "0".  An explicit precision of 0 asked for neither.
  if (width != 0) {
    // Skips digits and minus signs to the first other character. "5" ends there and becomes "5.0",
    // "5." becomes "5.0", while "1e+20" stops at the e and is left alone.
    char *cp = buf;
    while (('0' <= *cp && *cp <= '9') || *cp == '-') cp++;
    if (*cp == '.' && cp[1] == 0) {
      cp[1] = '0';
      cp[2] = 0;
      len++;
    } else if (*cp == 0) {
      *cp++ = '.';
      *cp++ = '0';
      *cp = 0;
      len += 2;
    }
  }
  return len;
}

// The size from bignum_bufsize bounds the buffer, whereas the length actually written comes from
// the conversion.
static void print_bignum(lisp_object obj, lisp_object printcharfun) {
  USE_SAFE_ALLOCA;
  ptrdiff_t size = bignum_bufsize(obj, 10);
  char *str = static_cast<char *>(SAFE_ALLOCA(size));
  ptrdiff_t len = bignum_to_c_string(str, size, obj, 10);
  strout(str, len, len, printcharfun);
  SAFE_FREE();
}

// With print-integers-as-characters, 10 prints as ?\n, 32 as ?\s and 97 as ?a. A number that is
// neither one of the named controls nor graphic falls through to decimal digits, as negative ones
// do.
static void print_fixnum(lisp_object obj, lisp_object printcharfun, bool escapeflag) {
  intmax_t i = XFIXNUM(obj);
  if (print_integers_as_characters && 0 <= i && i <= MAX_UNICODE_CHAR) {
    static const char letters[] = "btn\0fr";  // codes 8-13
    int c = int(i);
    // The table is indexed by code minus 8. Code 11 has a null there because it has no letter in
    // this set, so it is refused and prints as a number.
    if ((c >= 8 && c <= 13 && letters[c - 8]) || c == ' ') {
      char buf[4] = {'?', '\\', c == ' ' ? 's' : letters[c - 8], 0};
      print_c_string(buf, printcharfun);
      return;
    }
    if (graphic_base_p(c)) {
      printchar('?', printcharfun);
      // These characters would end or change the token if they followed the question mark bare: 40
      // prints as ?\( when quoting is wanted and as ?( when not.
      if (escapeflag && c < 128 && std::strchr("()[]{}\"';\\", c)) printchar('\\', printcharfun);
      printchar(unsigned(c), printcharfun);
      return;
    }
  }
  char buf[24];
  int len = std::snprintf(buf, sizeof buf, "%jd", i);
  strout(buf, len, len, printcharfun);
}

// ===========================================================================
// Symbols and strings.

// Whether all NBYTES bytes at P read as a base-10 number, by the reader's
// number syntax (sign, digits, point, digits, exponent or +INF / +NaN), where
// an integer needs leading digits and a float trailing digits or an exponent.
// The syntax alone decides: making the number, as string_to_number does,
// would signal for a name of more digits than integer-width allows.
static bool reads_as_number(const unsigned char *p, ptrdiff_t nbytes) {
  // The bounds check is part of the test, so the scans below can run up to the end of a name that
  // has no terminator to stop them.
  auto digit = [&](ptrdiff_t k) { return k < nbytes && '0' <= p[k] && p[k] <= '9'; };
  ptrdiff_t i = 0;
  if (i < nbytes && (p[i] == '-' || p[i] == '+')) i++;
  ptrdiff_t lead_start = i;
  while (digit(i)) i++;
  // Leading digits are recorded before the point is looked at: "1." has them and counts as an
  // integer, ".5" has trailing ones and is a float, "-" and "." have neither and are not numbers.
  bool lead = i > lead_start, trail = false;
  if (i < nbytes && p[i] == '.') {
    ptrdiff_t trail_start = ++i;
    while (digit(i)) i++;
    trail = i > trail_start;
  }
  if (i < nbytes && (p[i] == 'e' || p[i] == 'E')) {
    ptrdiff_t e = i + 1;
    // The special exponents are matched as exactly four bytes, and only when that many remain.
    // "1.0e+INF" is consumed to its end.
    if (nbytes - e >= 4 && (std::memcmp(p + e, "+INF", 4) == 0 || std::memcmp(p + e, "+NaN", 4) == 0)) {
      i = e + 4;
    } else {
      if (e < nbytes && (p[e] == '+' || p[e] == '-')) e++;
      ptrdiff_t d = e;
      while (digit(e)) e++;
      if (e > d) i = e;  // an exponent needs a digit, else the e is not part of the number
    }
  }
  // An integer has leading digits; a float trailing ones, or leading ones and an exponent.
  return (lead || trail) && i == nbytes;
}

// Writes the name with backslashes where the reader would otherwise see something else. A name
// that could be taken for a number or a character constant needs just one, before its first
// character: the symbol named -1 prints as \-1.
static void print_symbol(lisp_object obj, lisp_object printcharfun, bool escapeflag) {
  lisp_object name = SYMBOL_NAME(obj);
  const unsigned char *p = SDATA(name);
  ptrdiff_t size_byte = SBYTES(name);
  bool signedp = size_byte > 0 && (p[0] == '-' || p[0] == '+');
  // The character after a sign, or else the first one. If it is neither a digit nor a point the
  // name cannot be a number, and the full scan is skipped.
  unsigned char first = signedp ? (size_byte > 1 ? p[1] : 0) : (size_byte > 0 ? p[0] : 0);
  bool confusing = (((first >= '0' && first <= '9') || first == '.') && reads_as_number(p, size_byte)) ||
                   (size_byte > 0 && (p[0] == '?' || p[0] == '.'));

  // With print-gensym, a symbol outside the initial obarray gets the prefix, and an empty name
  // then prints as the prefix alone. Without the prefix an empty name needs ## to be visible at
  // all.
  if (!NILP(Vprint_gensym) && sym_interned(XBARE_SYMBOL(obj)) != SYMBOL_INTERNED_IN_INITIAL_OBARRAY)
    print_c_string("#:", printcharfun);
  else if (size_byte == 0) {
    print_c_string("##", printcharfun);
    return;
  }

  bool multibyte = STRING_MULTIBYTE(name);
  for (ptrdiff_t i = 0; i < size_byte;) {
    // A destination function may collect, and string data moves then: read it afresh.
    p = SDATA(name);
    int len = 1;
    int c = multibyte ? string_char_and_length(p + i, &len) : p[i];
    i += len;
    maybe_quit();
    if (escapeflag && (c == '"' || c == '\\' || c == '\'' || c == ';' || c == '#' || c == '(' || c == ')' ||
                       c == ',' || c == '`' || c == '[' || c == ']' || c == 0xA0 || c <= 32 || confusing)) {
      // One backslash already makes the whole token a symbol, so the flag is cleared after it is
      // used. Characters that are special by themselves still get one each.
      printchar('\\', printcharfun);
      confusing = false;
    }
    printchar(unsigned(c), printcharfun);
  }
}

// Takes an int so that it can be asked about whole character codes. Codes from 128 up are not
// counted as control characters.
static constexpr bool c_iscntrl(int c) { return (0 <= c && c < 32) || c == 127; }

// --- Plain forms of atoms, for callers that copy them without the printer -----------------

// Whether symbol name P/NBYTES prints as itself with quoting: ASCII, no
// character the printer escapes, nothing that reads as a number.
static bool symbol_name_plain(const unsigned char *p, ptrdiff_t nbytes) {
  // The same rules as print_symbol, but stricter: in any doubtful case it answers false, which
  // merely sends the caller to the full printer. A change to the escapes there must be matched
  // here.
  if (nbytes == 0 || p[0] == '?' || p[0] == '.') return false;
  unsigned char first = (p[0] == '-' || p[0] == '+') && nbytes > 1 ? p[1] : p[0];
  // Tests the character after a sign as well, so "-5" is refused, while "-" and "+a" go on to the
  // character check.
  if (((first >= '0' && first <= '9') || first == '.') && reads_as_number(p, nbytes)) return false;
  for (ptrdiff_t i = 0; i < nbytes; i++)
    if (p[i] <= 32 || p[i] >= 127 || std::strchr("\"\\';#(),`[]", p[i])) return false;
  return true;
}

// How a string byte prints between quotes: as itself, after a backslash, or
// (control characters and bytes from 0x80) as the print variables and the
// string's multibyteness decide.
enum : unsigned char { PLAIN_BYTE, PLAIN_QUOTED, PLAIN_CONTROL, PLAIN_HIGH };
// Built at compile time so that the loop over string bytes does one lookup per byte. Byte 127 is
// classed as a control and not as high, and newline and form feed are controls too.
static constexpr struct plain_byte_classes {
  unsigned char of[256];
  constexpr plain_byte_classes() : of() {
    for (int c = 0; c < 256; c++)
      of[c] = c == '"' || c == '\\' ? PLAIN_QUOTED : c_iscntrl(c) ? PLAIN_CONTROL : c >= 0x80 ? PLAIN_HIGH : PLAIN_BYTE;
  }
} plain_bytes;

// The plain quoted form of string bytes P/SIZE, written at DST when WRITE;
// its size less SIZE in *EXTRA.  False when a byte needs the printer (an
// escape the print variables ask for, a raw byte or unibyte non-ASCII, which
// print as octal escapes).  One pass does both, so a caller with room writes
// what it checks.
template <bool write>
[[gnu::always_inline]] static inline bool plain_string_form(const unsigned char *p, ptrdiff_t size, bool multibyte,
                                                            char *dst, ptrdiff_t *extra) {
  // Counts the backslashes, which are all that the plain form adds between the quotes.
  ptrdiff_t quoted = 0;
  for (ptrdiff_t i = 0; i < size; i++) {
    unsigned char c = p[i], kind = plain_bytes.of[c];
    if (kind != PLAIN_BYTE) [[unlikely]] {
      if (kind == PLAIN_QUOTED) {
        if (write) *dst++ = '\\';
        quoted++;
      } else if (kind == PLAIN_CONTROL) {
        // Newline and form feed can be escaped by either variable, other controls by
        // print-escape-control-characters alone. If neither applies the byte is plain and is
        // copied below.
        if (print_escape_control_characters || (print_escape_newlines && (c == '\n' || c == '\f'))) return false;
      } else if (!multibyte || print_escape_multibyte || CHAR_BYTE8_HEAD_P(c)) {
        return false;
      }
    }
    // With WRITE the destination needs room for twice SIZE in the worst case, since there is no
    // bound check here. print_plain makes sure of it.
    if (write) *dst++ = char(c);
  }
  *extra = quoted;
  return true;
}

// Returns false when OBJ needs the full printer; DST may then hold scraps. On true, the two counts
// give the size of the complete form, and DST holds it if *NBYTES is at most ROOM. A caller with
// too little room can thus enlarge its buffer and call again.
bool print_plain(lisp_object obj, char *dst, ptrdiff_t room, ptrdiff_t *nbytes, ptrdiff_t *nchars) {
  if (FIXNUMP(obj)) {
    if (print_integers_as_characters) return false;
    // The digits are made from the end of the buffer backwards, so the returned start and the end
    // of the buffer give the length.
    char buf[24], *start = fixnum_to_string(XFIXNUM(obj), buf, buf + sizeof buf);
    *nbytes = *nchars = buf + sizeof buf - start;
    if (*nbytes <= room) std::memcpy(dst, start, size_t(*nbytes));
    return true;
  }
  // Fixnums were handled before this test because they never carry a label.
  if (!NILP(Vprint_circle)) return false;  // even an atom may carry a label from the number table
  if (BARE_SYMBOL_P(obj)) {
    if (!NILP(Vprint_gensym) && sym_interned(XBARE_SYMBOL(obj)) != SYMBOL_INTERNED_IN_INITIAL_OBARRAY) return false;
    lisp_object name = SYMBOL_NAME(obj);
    if (!symbol_name_plain(SDATA(name), SBYTES(name))) return false;
    *nbytes = *nchars = SBYTES(name);
    if (*nbytes <= room) std::memcpy(dst, SDATA(name), size_t(*nbytes));
    return true;
  }
  // Strings with text properties need the #( ) form, and objects of other types their own syntax,
  // so both go to the printer.
  if (!STRINGP(obj) || string_intervals(obj)) return false;
  bool multibyte = STRING_MULTIBYTE(obj);
  const unsigned char *p = SDATA(obj);
  ptrdiff_t size = SBYTES(obj), quoted;
  // Room for every byte escaped: check and write in one pass.
  bool one_pass = size <= (room - 2) / 2;
  // One pass is chosen when even a string made entirely of quotes would fit: with room 12, up to
  // (12 - 2) / 2 = 5 bytes, which grow to at most 5 + 5 + 2 = 12. Longer strings are measured
  // first and written afterwards.
  if (one_pass ? !plain_string_form<true>(p, size, multibyte, dst + 1, &quoted)
               : !plain_string_form<false>(p, size, multibyte, nullptr, &quoted))
    return false;
  *nbytes = size + quoted + 2;
  *nchars = (multibyte ? SCHARS(obj) : size) + quoted + 2;
  if (*nbytes > room) return true;
  // The measuring pass has already accepted each byte, so this one cannot fail. The text starts at
  // dst + 1 to leave room for the opening quote.
  if (!one_pass) plain_string_form<true>(p, size, multibyte, dst + 1, &quoted);
  dst[0] = '"';
  dst[*nbytes - 1] = '"';
  return true;
}

// Bits of print_check_string_result.
constexpr int PRINT_STRING_NON_CHARSET_FOUND = 1;
constexpr int PRINT_STRING_UNSAFE_CHARSET_FOUND = 2;
// The interval walk passes nothing back, so its callback gathers its findings here. It has to be
// cleared before each walk.
static int print_check_string_result;

// Notes whether INTERVAL carries properties other than `charset'.  The
// second bit, a character outside the named charset, needs the charset
// tables, which do not exist yet, so no charset property counts as unsafe.
static void print_check_string_charset_prop(interval *i, void *) {
  if (NILP(i->plist) ||
      print_check_string_result == (PRINT_STRING_NON_CHARSET_FOUND | PRINT_STRING_UNSAFE_CHARSET_FOUND))
    return;
  lisp_object tail = i->plist;
  // Goes through the property list two cells at a time, name and value. CDR_SAFE ends the walk
  // quietly if the list has an odd length.
  for (; CONSP(tail) && !EQ(XCAR(tail), Qcharset); tail = CDR_SAFE(XCDR(tail))) {
  }
  if (!CONSP(tail)) {
    print_check_string_result |= PRINT_STRING_NON_CHARSET_FOUND;
    return;
  }
  // Here the list does contain charset. Other properties stand before it when the tail is not the
  // list's start, or after it when something follows the value: (charset x) alone sets nothing,
  // (charset x face y) sets the bit.
  if (!(print_check_string_result & PRINT_STRING_NON_CHARSET_FOUND) &&
      (!EQ(tail, i->plist) || CONSP(CDR_SAFE(XCDR(tail)))))
    print_check_string_result |= PRINT_STRING_NON_CHARSET_FOUND;
}

// STRING, or a copy of it without the `charset' properties that
// print-charset-text-property says not to print.
static lisp_object print_prune_string_charset(lisp_object string) {
  interval *tree = string_intervals(string);
  if (!tree) return string;
  print_check_string_result = 0;
  traverse_intervals(tree, 0, print_check_string_charset_prop, nullptr);
  if (!NILP(Vprint_charset_text_property) && (print_check_string_result & PRINT_STRING_UNSAFE_CHARSET_FOUND))
    return string;
  // A fresh string without properties, so the one being printed is never altered. If charset was
  // the sole property found, this copy is already the result.
  lisp_object copy = make_specified_string(SSDATA(string), SCHARS(string), SBYTES(string), STRING_MULTIBYTE(string));
  if (print_check_string_result & PRINT_STRING_NON_CHARSET_FOUND) {
    // Other properties exist and must still be printed, so the whole tree is copied and charset is
    // then removed from the copy.
    interval *copied = copy_intervals(tree, 0, SCHARS(string));
    if (copied) set_object_intervals(copy, copied);
    static lisp_object charset_removal;  // (charset nil), made once
    if (NILP(charset_removal)) {
      charset_removal = list2(Qcharset, Qnil);
      staticpro(&charset_removal);
    }
    Fremove_text_properties(make_fixnum(0), make_fixnum(SCHARS(copy)), charset_removal, copy);
  }
  return copy;
}

static bool c_isxdigit(int c) { return ('0' <= c && c <= '9') || ('a' <= c && c <= 'f') || ('A' <= c && c <= 'F'); }

// Prints the text in double quotes. Bytes and characters that the settings want escaped become
// octal or hex escapes; the rest goes out as it is, with a backslash before quotes and
// backslashes.
static void print_string_escaped(lisp_object obj, lisp_object printcharfun) {
  // A hex escape has no fixed length for the reader, so a following hex digit would be swallowed
  // by it. The flag lets the next turn of the loop put a separator in between.
  bool need_nonhex = false;  // a hex escape was just printed
  printchar('"', printcharfun);
  for (ptrdiff_t i_byte = 0; i_byte < SBYTES(obj);) {
    // A destination function may change the string meanwhile: read it afresh.
    ptrdiff_t size_byte = SBYTES(obj);
    bool multibyte = STRING_MULTIBYTE(obj);
    int len = 1;
    int c = multibyte ? string_char_and_length(SDATA(obj) + i_byte, &len) : SREF(obj, i_byte);
    i_byte += len;
    maybe_quit();
    // In a multibyte string a raw byte is escaped whatever the settings say. In a unibyte one,
    // bytes from 0x80 are escaped when print-escape-nonascii is set, which print_prepare sees to
    // for multibyte buffers.
    if (multibyte ? CHAR_BYTE8_P(c) : (c >= 0x80 && print_escape_nonascii)) {
      // i_byte already points past this character, so octalout looks at the byte that follows and
      // can choose the number of digits.
      octalout(static_cast<unsigned char>(multibyte ? CHAR_TO_BYTE8(c) : c), SDATA(obj), i_byte, size_byte,
               printcharfun);
      need_nonhex = false;
    } else if (multibyte && !ASCII_CHAR_P(c) && print_escape_multibyte) {
      char buf[16];
      int n = std::snprintf(buf, sizeof buf, "\\x%04x", unsigned(c));
      strout(buf, n, n, printcharfun);
      need_nonhex = true;
    } else {
      if (need_nonhex && c_isxdigit(c)) print_c_string("\\ ", printcharfun);
      need_nonhex = false;
      if (c == '\n' && print_escape_newlines)
        print_c_string("\\n", printcharfun);
      else if (c == '\f' && print_escape_newlines)
        print_c_string("\\f", printcharfun);
      else if (c == '"' || c == '\\') {
        printchar('\\', printcharfun);
        printchar(unsigned(c), printcharfun);
      } else if (print_escape_control_characters && c_iscntrl(c))
        octalout(static_cast<unsigned char>(c), SDATA(obj), i_byte, size_byte, printcharfun);
      else if (!multibyte && c >= 0x80)
        printchar(unsigned(BYTE8_TO_CHAR(c)), printcharfun);
      else
        printchar(unsigned(c), printcharfun);
    }
  }
  printchar('"', printcharfun);
}

// ===========================================================================
// Vector-like objects.

static void print_stack_push_vector(const char *lbrac, const char *rbrac, lisp_object obj, ptrdiff_t start,
                                    ptrdiff_t size, lisp_object printcharfun) {
  // Prints the opening text at once and leaves elements and closing text to the PE_vector entry.
  // With print-length 2 and five elements, two are printed and the entry is marked truncated,
  // giving [a b ...].
  print_c_string(lbrac, printcharfun);
  ptrdiff_t print_size = FIXNATP(Vprint_length) && XFIXNUM(Vprint_length) < size ? XFIXNUM(Vprint_length) : size;
  print_stack_entry e{PE_vector, {}};
  e.u.vector = {obj, print_size, start, rbrac, print_size < size};
  print_stack_push(e);
}

// Prints the length in bits and then the data bytes as a string. The length is needed because the
// bits are rounded up to whole bytes: 10 bits take (10 + 7) / 8 = 2.
static void print_bool_vector(lisp_object obj, lisp_object printcharfun) {
  char buf[32];
  intptr_t size = bool_vector_size(obj);
  ptrdiff_t size_in_bytes = (size + 7) / 8, real_size_in_bytes = size_in_bytes;
  int len = std::snprintf(buf, sizeof buf, "#&%jd\"", intmax_t(size));
  strout(buf, len, len, printcharfun);
  // print-length limits bytes here, not bits. The real byte count is kept to tell afterwards
  // whether anything was left out.
  if (FIXNATP(Vprint_length) && XFIXNUM(Vprint_length) < size_in_bytes) size_in_bytes = XFIXNUM(Vprint_length);
  for (ptrdiff_t i = 0; i < size_in_bytes; i++) {
    maybe_quit();
    // The address is fetched for each byte, since output to a function may run Lisp between two of
    // them.
    const unsigned char *data = bool_vector_uchar_data(obj);
    unsigned char c = data[i];
    if (c == '\n' && print_escape_newlines)
      print_c_string("\\n", printcharfun);
    else if (c == '\f' && print_escape_newlines)
      print_c_string("\\f", printcharfun);
    else if (c > 127 || (print_escape_control_characters && c_iscntrl(c)))
      octalout(c, data, i + 1, size_in_bytes, printcharfun);
    else {
      if (c == '"' || c == '\\') printchar('\\', printcharfun);
      printchar(c, printcharfun);
    }
  }
  // The mark for omitted bytes goes inside the quotes, after a space.
  if (size_in_bytes < real_size_in_bytes) print_c_string(" ...", printcharfun);
  printchar('"', printcharfun);
}

// print-unreadable-function's say on OBJ: true when it printed OBJ (or asked
// for nothing to be printed), false for the default form.
static bool print_unreadable_by_function(lisp_object obj, lisp_object printcharfun, bool escapeflag) {
  lisp_object func = Vprint_unreadable_function;
  if (NILP(func) || !FUNCTIONP(func)) return false;
  ptrdiff_t count = specpdl_depth();
  // With the variable bound to nil, unreadable objects that the function itself prints take the
  // default form and do not call it again.
  specbind(Qprint_unreadable_function, Qnil);
  // The buffer noted by print_prepare. It may have been killed since, in which case the function
  // runs in whatever buffer is current.
  lisp_object buf = Vprint__unreadable_callback_buffer;
  if (BUFFERP(buf) && BUFFER_LIVE_P(XBUFFER(buf))) {
    record_unwind_current_buffer();
    set_buffer_internal_1(XBUFFER(buf));
  }
  lisp_object result = call2(func, obj, escapeflag ? Qt : Qnil);
  // Unwound before the result is printed, so that print_string sees the destination's buffer as
  // current when it decides on multibyte text.
  unbind_to(count, Qnil);
  if (NILP(result)) return false;
  // A non-nil result that is not a string still counts as handled, and the object then leaves no
  // text.
  if (STRINGP(result)) print_string(result, printcharfun);
  return true;
}

static void print_pointer(const char *format, const void *p, lisp_object printcharfun) {
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, format, p);
  strout(buf, len, len, printcharfun);
}

// PREFIX, then NAME when it is a string, else OBJ's address, then ">".
static void print_named_unreadable(const char *prefix, lisp_object name, lisp_object obj, lisp_object printcharfun) {
  print_c_string(prefix, printcharfun);
  if (STRINGP(name))
    print_string(name, printcharfun);
  else
    print_pointer("%p", XVECTORLIKE(obj), printcharfun);
  printchar('>', printcharfun);
}

// The native symbol behind a module function when the linker knows it, else
// its address; then its data pointer and the file it came from.
static void print_module_function(const lisp_module_function *f, lisp_object printcharfun) {
  char buf[64];
  int len;
  const char *file, *symbol;
  // Fills in the file and the symbol; either may be null, and each is tested before it is used.
  dynlib_addr(reinterpret_cast<void (*)()>(f->subr), &file, &symbol);
  print_c_string("#<module function ", printcharfun);
  if (symbol)
    print_c_string(symbol, printcharfun);
  else {
    len = std::snprintf(buf, sizeof buf, "%s 0x%lx", "at", reinterpret_cast<unsigned long>(f->subr));
    strout(buf, len, len, printcharfun);
  }
  if (f->data) {
    len = std::snprintf(buf, sizeof buf, "%s 0x%lx", " with data", reinterpret_cast<unsigned long>(f->data));
    strout(buf, len, len, printcharfun);
  }
  if (file) {
    print_c_string(" from ", printcharfun);
    print_c_string(file, printcharfun);
  }
  printchar('>', printcharfun);
}

// The forms here cannot be read back. The user's function gets the first say; the types are
// examined only if it declines. Buffers and processes print as their bare names when quoting is
// off.
static void print_unreadable(lisp_object obj, lisp_object printcharfun, bool escapeflag) {
  if (print_unreadable_by_function(obj, printcharfun, escapeflag)) return;
  char buf[64];
  int len;
  switch (PSEUDOVECTOR_TYPE(XVECTORLIKE(obj))) {
    case PVEC_MARKER: {
      lisp_marker *m = XMARKER(obj);
      print_c_string("#<marker ", printcharfun);
      if (m->flags & MARKER_INSERTION_TYPE) print_c_string("(moves after insertion) ", printcharfun);
      if (!m->buf)
        print_c_string("in no buffer", printcharfun);
      else {
        len = std::snprintf(buf, sizeof buf, "at %td in ", ptrdiff_t(m->charpos));
        strout(buf, len, len, printcharfun);
        print_string(BVAR(m->buf, name), printcharfun);
      }
      printchar('>', printcharfun);
      return;
    }
    case PVEC_OVERLAY:
      print_c_string("#<overlay ", printcharfun);
      if (buffer *b = XOVERLAY(obj)->buf) {
        char buf[64];
        int len = std::snprintf(buf, sizeof buf, "from %td to %td in ", ptrdiff_t(overlay_start(obj)),
                                ptrdiff_t(overlay_end(obj)));
        strout(buf, len, len, printcharfun);
        print_string(BVAR(b, name), printcharfun);
        printchar('>', printcharfun);
      } else {
        print_c_string("in no buffer>", printcharfun);
      }
      return;
    case PVEC_SYMBOL_WITH_POS: {
      lisp_symbol_with_pos *sp = XSYMBOL_WITH_POS(obj);
      if (print_symbols_bare) {
        print_object(sp->sym, printcharfun, escapeflag);
        return;
      }
      print_c_string("#<symbol ", printcharfun);
      // Both parts are checked before they are printed, so that a malformed object still gives a
      // message that shows what is wrong with it.
      if (BARE_SYMBOL_P(sp->sym))
        print_object(sp->sym, printcharfun, escapeflag);
      else
        print_c_string("NOT A SYMBOL!!", printcharfun);
      if (FIXNUMP(sp->pos)) {
        print_c_string(" at ", printcharfun);
        print_object(sp->pos, printcharfun, escapeflag);
      } else
        print_c_string(" NOT A POSITION!!", printcharfun);
      printchar('>', printcharfun);
      return;
    }
    case PVEC_FINALIZER:
      print_c_string("#<finalizer", printcharfun);
      if (NILP(XFINALIZER(obj)->function)) print_c_string(" used", printcharfun);
      printchar('>', printcharfun);
      return;
    case PVEC_USER_PTR: {
      lisp_user_ptr *p = XUSER_PTR(obj);
      len = std::snprintf(buf, sizeof buf, "#<user-ptr ptr=%p finalizer=%p>", p->p,
                          reinterpret_cast<void *>(p->finalizer));
      strout(buf, len, len, printcharfun);
      return;
    }
    case PVEC_MISC_PTR: print_pointer("#<ptr %p>", XMISC_PTR(obj)->pointer, printcharfun); return;
    case PVEC_SUBR:
      print_c_string("#<subr ", printcharfun);
      print_c_string(XSUBR(obj)->symbol_name, printcharfun);
      printchar('>', printcharfun);
      return;
    case PVEC_BUFFER: {
      buffer *b = XBUFFER(obj);
      if (!BUFFER_LIVE_P(b))
        print_c_string("#<killed buffer>", printcharfun);
      else if (escapeflag) {
        print_c_string("#<buffer ", printcharfun);
        print_string(BVAR(b, name), printcharfun);
        printchar('>', printcharfun);
      } else
        print_string(BVAR(b, name), printcharfun);
      return;
    }
    case PVEC_WINDOW_CONFIGURATION: print_c_string("#<window-configuration>", printcharfun); return;
    case PVEC_WINDOW: print_window_form(obj, printcharfun); return;
    case PVEC_FRAME: print_frame_form(obj, printcharfun); return;
    case PVEC_TERMINAL: print_terminal_form(obj, printcharfun); return;
    case PVEC_PROCESS:
      if (escapeflag) {
        print_c_string("#<process ", printcharfun);
        print_string(XPROCESS(obj)->name, printcharfun);
        printchar('>', printcharfun);
      } else {
        print_string(XPROCESS(obj)->name, printcharfun);
      }
      return;
    case PVEC_THREAD: print_named_unreadable("#<thread ", XTHREAD(obj)->name, obj, printcharfun); return;
    case PVEC_MUTEX: print_named_unreadable("#<mutex ", XMUTEX(obj)->name, obj, printcharfun); return;
    case PVEC_CONDVAR: print_named_unreadable("#<condvar ", XCONDVAR(obj)->name, obj, printcharfun); return;
    case PVEC_MODULE_FUNCTION: print_module_function(XMODULE_FUNCTION(obj), printcharfun); return;
    case PVEC_SQLITE: {
      lisp_sqlite *q = XSQLITE(obj);
      print_pointer("#<sqlite db=%p", q->db, printcharfun);
      if (q->is_statement) print_pointer(" stmt=%p", q->stmt, printcharfun);
      print_c_string(" name=", printcharfun);
      if (q->name) print_string(build_unibyte_string(q->name), printcharfun);  // the file name's bytes
      printchar('>', printcharfun);
      return;
    }
    case PVEC_OBARRAY:
      len = std::snprintf(buf, sizeof buf, "#<obarray n=%u>", unsigned(XOBARRAY(obj)->count));
      strout(buf, len, len, printcharfun);
      return;
    case PVEC_FONT: print_font_form(obj, printcharfun, escapeflag); return;
    default:
      // Xwidget views have no record in this build, and the remaining types are never made.
      rerid_abort(__FILE__, __LINE__, "printing an object of a type this build never makes");
  }
}

// ===========================================================================
// Labels of shared structure and hash tables.

// Objects that print-circle labels when they occur more than once.
static bool print_circle_candidate_p(lisp_object obj) {
  // Decides both what print_preprocess records and what print_object looks up. The two must agree,
  // or a label would be counted and never printed. Strings and conses qualify without further
  // tests.
  if (STRINGP(obj) || CONSP(obj)) return true;
  if (VECTORLIKEP(obj)) {
    switch (PSEUDOVECTOR_TYPE(XVECTORLIKE(obj))) {
      case PVEC_NORMAL_VECTOR:
      case PVEC_CLOSURE:
      case PVEC_CHAR_TABLE:
      case PVEC_SUB_CHAR_TABLE:
      case PVEC_HASH_TABLE:
      case PVEC_RECORD:
      case PVEC_FONT: return true;
      // A symbol with position is judged by the symbol inside it, by leaving the switch for the
      // test at the end.
      case PVEC_SYMBOL_WITH_POS: obj = XSYMBOL_WITH_POS(obj)->sym; break;
      default: return false;
    }
  }
  // Symbols are labelled just when print-gensym gives them a prefix. Two separate #:x would read
  // back as two different symbols, so sharing has to be shown.
  return BARE_SYMBOL_P(obj) && !NILP(Vprint_gensym) &&
         sym_interned(XBARE_SYMBOL(obj)) != SYMBOL_INTERNED_IN_INITIAL_OBARRAY;
}

// The label state of OBJ in print-number-table, nil when it has none.
static lisp_object print_number_table_get(lisp_object obj) {
  return HASH_TABLE_P(Vprint_number_table) ? Fgethash(obj, Vprint_number_table, Qnil) : Qnil;
}

// Objects met only once need no label.
static void print_number_table_drop_singletons() {
  if (!HASH_TABLE_P(Vprint_number_table)) return;
  lisp_hash_table *h = XHASH_TABLE(Vprint_number_table);
  // Goes over the table's slots by index, free ones included, so removing an entry does not
  // disturb the walk. A value still t means the object was met once and got no number.
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++) {
    lisp_object key = HASH_KEY(h, i);
    if (!hash_unused_entry_key_p(key) && EQ(HASH_VALUE(h, i), Qt)) hash_remove_from_table(h, key);
  }
}

// The preprocess stack: objects still to visit, one each or a run of slots.
struct print_pp_entry {
  // A run lets a vector wait as one entry, however long it is, instead of one entry per slot.
  ptrdiff_t n;  // 0 for one object, else the slots left in the run
  union {
    lisp_object value;
    const lisp_object *values;
  } u;
};

static struct {
  print_pp_entry *stack;
  ptrdiff_t size, sp;
} ppstack;

static void pp_stack_push(const print_pp_entry &e) {
  if (ppstack.sp >= ppstack.size)
    ppstack.stack = static_cast<print_pp_entry *>(xpalloc(ppstack.stack, &ppstack.size, 1, -1, sizeof e));
  ppstack.stack[ppstack.sp++] = e;
}

static void pp_stack_push_value(lisp_object value) { pp_stack_push({0, {.value = value}}); }

static void pp_stack_push_values(const lisp_object *values, ptrdiff_t n) {
  // An empty run must not be pushed: n = 0 marks an entry holding a single object, and the pointer
  // would then be read as an object.
  if (n > 0) pp_stack_push({n, {.values = values}});
}

// The stack must not be empty. A run hands out its next slot and stays in place until its count
// falls to zero, so a long vector is consumed from the top entry without copying.
static lisp_object pp_stack_pop() {
  print_pp_entry *e = &ppstack.stack[ppstack.sp - 1];
  if (e->n == 0) {
    ppstack.sp--;
    return e->u.value;
  }
  lisp_object value = *e->u.values++;
  if (--e->n == 0) ppstack.sp--;
  return value;
}

static void mark_preprocess_stack(void (*mark)(lisp_object)) {
  for (ptrdiff_t i = 0; i < ppstack.sp; i++) {
    // What is marked of a run is the part not yet visited, as values and n both move on with each
    // pop.
    const print_pp_entry &e = ppstack.stack[i];
    if (e.n == 0)
      mark(e.u.value);
    else
      for (ptrdiff_t k = 0; k < e.n; k++) mark(e.u.values[k]);
  }
}

static void preprocess_interval_plist(interval *i, void *) {
  // Pushed and visited later like any other object, so structure shared between text properties
  // and the rest of the print gets labels as well.
  if (!NILP(i->plist)) pp_stack_push_value(i->plist);
}

static bool uninterned_symbol_p(lisp_object obj) {
  if (SYMBOL_WITH_POS_P(obj)) obj = XSYMBOL_WITH_POS(obj)->sym;
  return BARE_SYMBOL_P(obj) && sym_interned(XBARE_SYMBOL(obj)) == SYMBOL_UNINTERNED;
}

// Drops what an interrupted walk left on the stack, down to the depth at which that walk began.
// The depth is passed in the pointer argument itself.
static void restore_ppstack_depth(void *sp) { ppstack.sp = reinterpret_cast<intptr_t>(sp); }

// Walks everything reachable from OBJ and records each candidate in the number table: t at the
// first meeting, a negative number from the second. Since contents are visited at the first
// meeting only, cycles end. In (x y y x), with x and y strings, y is met again first and gets -1,
// then x gets -2, and the list prints as (#2="x" #1="y" #1# #2#).
void print_preprocess(lisp_object obj) {
  if (!HASH_TABLE_P(Vprint_number_table)) Vprint_number_table = make_hash_table(&hashtest_eq, 0, Weak_None, false);
  // An existing table is kept, so that labels from earlier prints stay known under continuous
  // numbering.
  ptrdiff_t base_sp = ppstack.sp;
  // A user-defined test of the table may run Lisp, and so the collector.
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_ptr_mark(restore_ppstack_depth, reinterpret_cast<void *>(intptr_t(base_sp)), mark_print_state);
  for (;;) {
    if (print_circle_candidate_p(obj)) {
      lisp_hash_table *h = XHASH_TABLE(Vprint_number_table);
      uint32_t hash;
      ptrdiff_t i = hash_lookup_get_hash(h, obj, &hash);
      if (i >= 0) {
        // Met before: it is shared, and gets the next label.
        lisp_object num = HASH_VALUE(h, i);
        // The number is stored negative to say that the label is not yet defined in the output;
        // print_object turns it positive when it prints the definition. A third meeting finds a
        // number and changes nothing.
        if (EQ(num, Qt) || SYMBOL_WITH_POS_P(num)) set_hash_value_slot(h, i, make_fixnum(-++print_number_index));
      } else if (!NILP(Vprint_continuous_numbering) && uninterned_symbol_p(obj)) {
        // With continuous numbering an uninterned symbol gets a label at its first meeting,
        // because a later print may refer to it again.
        hash_put(h, obj, make_fixnum(-++print_number_index), hash);
      } else {
        hash_put(h, obj, Qt, hash);
        if (STRINGP(obj)) {
          traverse_intervals_noorder(string_intervals(obj), preprocess_interval_plist, nullptr);
        } else if (CONSP(obj)) {
          // The rest of the list waits while the car is visited at once, so a long list keeps the
          // stack short and elements are met in the order in which they print.
          if (!NILP(XCDR(obj))) pp_stack_push_value(XCDR(obj));
          obj = XCAR(obj);
          continue;
        } else if (VECTORLIKEP(obj)) {
          if (HASH_TABLE_P(obj)) {
            // Entry by entry: the table's arrays may move while this one grows.
            lisp_hash_table *t = XHASH_TABLE(obj);
            // Runs from the last entry to the first and pushes the value before the key. Popping
            // reverses both, so the entries are met in table order with each key before its value.
            for (ptrdiff_t k = HASH_TABLE_SIZE(t) - 1; k >= 0; k--)
              if (!hash_unused_entry_key_p(HASH_KEY(t, k))) {
                pp_stack_push_value(HASH_VALUE(t, k));
                pp_stack_push_value(HASH_KEY(t, k));
              }
          } else {
            // Vectors and other vector-likes keep their size in different forms. Pushing a run
            // stores the address of the slots and does not copy them.
            ptrdiff_t size = VECTORP(obj) ? ASIZE(obj) : PVSIZE(obj);
            ptrdiff_t start = SUB_CHAR_TABLE_P(obj) ? 1 : 0;  // slot 0 holds depth and minimum
            pp_stack_push_values(XVECTOR(obj)->contents + start, size - start);
          }
        }
      }
    }
    // Stops at this call's own base, so entries of a walk that is suspended below are left alone.
    if (ppstack.sp <= base_sp) break;
    obj = pp_stack_pop();
  }
  unbind_to(count, Qnil);
}

// "#s(hash-table" and its attributes; true when entries follow on the print stack.
static bool print_hash_table_start(lisp_object obj, lisp_object printcharfun, bool escapeflag) {
  lisp_hash_table *h = XHASH_TABLE(obj);
  print_c_string("#s(hash-table", printcharfun);
  // The reader assumes eql when no test is named, so that one is left out.
  if (!EQ(h->test->name, Qeql)) {
    print_c_string(" test ", printcharfun);
    print_object(h->test->name, printcharfun, escapeflag);
  }
  if (hash_weakness(h) != Weak_None) {
    print_c_string(" weakness ", printcharfun);
    print_object(hash_table_weakness_symbol(hash_weakness(h)), printcharfun, escapeflag);
  }
  if (hash_purecopy(h)) print_c_string(" purecopy t", printcharfun);
  ptrdiff_t size = h->count;
  // An empty table is finished here. The caller then ends the object itself, without a stack
  // entry.
  if (size == 0) {
    printchar(')', printcharfun);
    return false;
  }
  print_c_string(" data (", printcharfun);
  if (FIXNATP(Vprint_length) && XFIXNUM(Vprint_length) < size) size = XFIXNUM(Vprint_length);
  print_stack_entry e{PE_hash, {}};
  // nobjs counts keys and values separately. With five entries and print-length 2 it is 4, and the
  // truncated flag makes the closing text start with the dots.
  e.u.hash = {obj, 2 * size, 0, 0, size < h->count};
  print_stack_push(e);
  return true;
}

// The next key or value of the hash entry E in *OBJ; false when the entry is done.
static bool print_hash_table_next(print_stack_entry *e, lisp_object *obj, lisp_object printcharfun) {
  lisp_hash_table *h = XHASH_TABLE(e->u.hash.obj);
  // Output alternates between key and value, so an even count means that a key is due. The slot
  // index moves on after the value, since both come from the same slot.
  bool key = (e->u.hash.printed & 1) == 0;
  if (key)  // skip free entries; a destination function may have emptied the table meanwhile
    while (e->u.hash.idx < HASH_TABLE_SIZE(h) && hash_unused_entry_key_p(HASH_KEY(h, e->u.hash.idx)))
      e->u.hash.idx++;
  // The second test ends the print if the table lost entries while it ran. Both closing
  // parentheses come from here: one for the data list, one for the whole form.
  if (e->u.hash.printed >= e->u.hash.nobjs || e->u.hash.idx >= HASH_TABLE_SIZE(h)) {
    if (e->u.hash.truncated) {
      if (e->u.hash.printed > 0) printchar(' ', printcharfun);
      print_c_string("...", printcharfun);
    }
    print_c_string("))", printcharfun);
    return false;
  }
  if (e->u.hash.printed > 0) printchar(' ', printcharfun);
  if (key)
    *obj = HASH_KEY(h, e->u.hash.idx);
  else
    *obj = HASH_VALUE(h, e->u.hash.idx++);
  e->u.hash.printed++;
  return true;
}

// ===========================================================================
// print_object.

static bool symbol_name_starts_with_at(lisp_object obj) {
  // print_object uses this to keep a comma apart from a symbol such as @x. Anything that is not a
  // symbol, with or without position, cannot begin with that sign unquoted and gives false.
  if (SYMBOL_WITH_POS_P(obj)) obj = XSYMBOL_WITH_POS(obj)->sym;
  if (!BARE_SYMBOL_P(obj)) return false;
  lisp_object name = SYMBOL_NAME(obj);
  return SBYTES(name) > 0 && SREF(name, 0) == '@';
}

// A loop with two entry points: print_obj starts the object in obj, and next_obj resumes the
// innermost container on the stack, which supplies the next obj or closes. Containers push an
// entry and jump instead of calling this function again. print_depth goes up once per object and
// comes down when the object, or its stack entry, is finished.
void print_object(lisp_object obj, lisp_object printcharfun, bool escapeflag) {
  // Everything above this mark belongs to this call. The recursive calls made for comma symbols
  // and for parts of unreadable objects return when they reach their own mark.
  ptrdiff_t base_sp = prstack.sp;
  char buf[FLOAT_TO_STRING_BUFSIZE + 32];

print_obj:
  maybe_quit();

  // Cycles through cars and vectors: the object among those being printed,
  // or its label.
  if (NILP(Vprint_circle)) {
    // being_printed has PRINT_CIRCLE slots, so the limit also keeps the store below within the
    // array.
    if (print_depth >= PRINT_CIRCLE) error("Apparently circular structure being printed");
    // An object that occurs inside itself is printed as the level at which it is open: a vector
    // that contains itself gives [#0]. Repetition along the cdrs of a list is not seen here, but
    // by the tortoise in the PE_list case.
    for (int i = 0; i < print_depth; i++)
      if (BASE_EQ(obj, being_printed[i])) {
        int len = std::snprintf(buf, sizeof buf, "#%d", i);
        strout(buf, len, len, printcharfun);
        goto next_obj;
      }
    being_printed[print_depth] = obj;
  } else if (print_circle_candidate_p(obj)) {
    // Looks up what print_preprocess recorded. Nil means an object met once, which prints without
    // a label.
    lisp_object num = print_number_table_get(obj);
    if (FIXNUMP(num)) {
      intmax_t n = XFIXNUM(num);
      if (n < 0) {  // the first occurrence: define the label
        int len = std::snprintf(buf, sizeof buf, "#%jd=", -n);
        strout(buf, len, len, printcharfun);
        // Storing the positive number marks the label as defined, so later occurrences print as
        // #N# and stop there. This must happen before the contents are printed, or a cycle would
        // define the label again.
        Fputhash(obj, make_fixnum(-n), Vprint_number_table);
      } else {
        int len = std::snprintf(buf, sizeof buf, "#%jd#", n);
        strout(buf, len, len, printcharfun);
        goto next_obj;
      }
    } else if (STRINGP(num)) {
      // A table supplied from outside may hold a string for an object, and that text is then
      // printed in the object's place.
      strout_copy(num, printcharfun);
      goto next_obj;
    }
  }

  // Reached only by objects that are really printed. References and labels jumped to next_obj
  // before it, so they owe no decrement.
  print_depth++;

  switch (XTYPE(obj)) {
    case Lisp_Int0:
    case Lisp_Int1: print_fixnum(obj, printcharfun, escapeflag); break;

    case Lisp_Float: {
      int len = float_to_string(buf, XFLOAT_DATA(obj));
      strout(buf, len, len, printcharfun);
      break;
    }

    case Lisp_Symbol: print_symbol(obj, printcharfun, escapeflag); break;

    case Lisp_String:
      if (!escapeflag) {
        print_string(obj, printcharfun);
        break;
      }
      // The object may be replaced by a pruned copy from here on. The intervals are tested after
      // that, so a string whose sole property was charset prints as an ordinary string.
      if (!EQ(Vprint_charset_text_property, Qt)) obj = print_prune_string_charset(obj);
      if (string_intervals(obj)) print_c_string("#(", printcharfun);
      print_string_escaped(obj, printcharfun);
      if (string_intervals(obj)) {
        print_stack_entry e{PE_string_props, {}};
        e.u.props = {obj, 0};
        print_stack_push(e);
        // The entry now owns this object's depth and closes it. Leaving by break instead would
        // lower print_depth twice.
        goto next_obj;
      }
      break;

    case Lisp_Cons: {
      // print_depth already includes this list. With print-level 1 the outer list of (1 (2)) is at
      // depth 1 and passes, the inner one is at 2 and is replaced: (1 ...).
      if (FIXNUMP(Vprint_level) && print_depth > XFIXNUM(Vprint_level)) {
        print_c_string("...", printcharfun);
        break;
      }
      // The shorthands of two-element lists.
      if (print_quoted && CONSP(XCDR(obj)) && NILP(XCDR(XCDR(obj)))) {
        lisp_object head = XCAR(obj), arg = XCAR(XCDR(obj));
        if (EQ(head, Qquote) || EQ(head, Qfunction)) {
          print_c_string(EQ(head, Qquote) ? "'" : "#'", printcharfun);
          obj = arg;
          print_depth--;  // the argument takes this object's place
          goto print_obj;
        }
        if (EQ(head, Qbackquote)) {
          printchar('`', printcharfun);
          // Raised while the argument prints, so that commas inside may use their shorthand. The
          // PE_shorthand entry lowers it again afterwards.
          new_backquote_output++;
          print_stack_entry e{PE_shorthand, {}};
          e.u.shorthand.backquote_adjust = -1;
          print_stack_push(e);
          obj = arg;
          goto print_obj;
        }
        // Outside a backquote a comma form prints as an ordinary list. Inside one, the head's own
        // name, "," or ",@", is the text wanted, so it is printed as a symbol without quoting.
        if ((EQ(head, Qcomma) || EQ(head, Qcomma_at)) && new_backquote_output > 0) {
          print_object(head, printcharfun, false);
          // ",@x" would read back as the splicing comma before x.
          if (EQ(head, Qcomma) && symbol_name_starts_with_at(arg)) printchar(' ', printcharfun);
          // A comma cancels one backquote for its argument, and the entry's +1 puts it back. For
          // `(a ,b) the count goes 1, then 0 while b prints, then 1, then 0 at the end.
          new_backquote_output--;
          print_stack_entry e{PE_shorthand, {}};
          e.u.shorthand.backquote_adjust = 1;
          print_stack_push(e);
          obj = arg;
          goto print_obj;
        }
      }
      // The parenthesis is printed before print-length is looked at, so a limit of zero gives
      // (...).
      printchar('(', printcharfun);
      // A negative or non-fixnum print-length means no limit.
      intmax_t print_length = FIXNATP(Vprint_length) ? XFIXNUM(Vprint_length) : INTMAX_MAX;
      if (print_length == 0) {
        print_c_string("...)", printcharfun);
        break;
      }
      print_stack_entry e{PE_list, {}};
      // The tortoise starts at the first cons, with index 0 and a first period of 2. The car is
      // printed right away below, and from then on the PE_list case handles one further cons at a
      // time.
      e.u.list = {obj, print_length, obj, 2, 2, 0};
      print_stack_push(e);
      obj = XCAR(obj);
      goto print_obj;
    }

    case Lisp_Vectorlike: {
      switch (PSEUDOVECTOR_TYPE(XVECTORLIKE(obj))) {
        // Vectors, records, closures and char-tables differ just in their brackets and in how
        // their size is read. All continue in the PE_vector case.
        case PVEC_NORMAL_VECTOR: print_stack_push_vector("[", "]", obj, 0, ASIZE(obj), printcharfun); goto next_obj;
        case PVEC_RECORD: print_stack_push_vector("#s(", ")", obj, 0, PVSIZE(obj), printcharfun); goto next_obj;
        case PVEC_CLOSURE: print_stack_push_vector("#[", "]", obj, 0, PVSIZE(obj), printcharfun); goto next_obj;
        case PVEC_CHAR_TABLE: print_stack_push_vector("#^[", "]", obj, 0, PVSIZE(obj), printcharfun); goto next_obj;
        case PVEC_SUB_CHAR_TABLE: {
          lisp_sub_char_table *t = XSUB_CHAR_TABLE(obj);
          print_c_string("#^^[", printcharfun);
          int len = std::snprintf(buf, sizeof buf, "%d %d", int(t->depth), int(t->min_char));
          strout(buf, len, len, printcharfun);
          // Slot 0 is the depth/minimum word; every later slot gets a space before it.
          print_stack_push_vector("", "]", obj, 1, PVSIZE(obj), printcharfun);
          goto next_obj;
        }
        case PVEC_HASH_TABLE:
          if (print_hash_table_start(obj, printcharfun, escapeflag)) goto next_obj;
          break;
        case PVEC_BIGNUM: print_bignum(obj, printcharfun); break;
        case PVEC_BOOL_VECTOR: print_bool_vector(obj, printcharfun); break;
        case PVEC_FREE:
        case PVEC_XWIDGET:
        case PVEC_NATIVE_COMP_UNIT:
        case PVEC_TS_PARSER:
        case PVEC_TS_NODE:
        case PVEC_TS_COMPILED_QUERY:
        case PVEC_OTHER: rerid_abort(__FILE__, __LINE__, "printing an object of a type this build never makes");
        default: print_unreadable(obj, printcharfun, escapeflag); break;
      }
      break;
    }

    default: rerid_abort(__FILE__, __LINE__, "printing an invalid object");
  }
  // For objects completed inside the switch. Those that pushed an entry skip this, because the
  // entry's case lowers the depth.
  print_depth--;

next_obj:
  // With nothing left above this call's mark, the object it was asked for is complete.
  if (prstack.sp > base_sp) {
    // Continue the innermost pending structure.
    print_stack_entry *e = &prstack.stack[prstack.sp - 1];
    switch (e->type) {
      case PE_list: {
        // last is the cons whose car has just been printed, so its cdr decides what follows: the
        // end of the list, one more element, or a tail after a dot.
        lisp_object next = XCDR(e->u.list.last);
        if (NILP(next)) {
          printchar(')', printcharfun);
          print_depth--;
          print_stack_pop();
          goto next_obj;
        }
        if (CONSP(next)) {
          if (!NILP(Vprint_circle)) {
            // A tail that is shared, or that closes a cycle, must print after a dot so that its
            // label can stand before it: (a . #1=(b)). A missing label or t means that the list
            // can simply go on.
            lisp_object num = print_number_table_get(next);
            if (!NILP(num) && !EQ(num, Qt)) {  // a shared tail has its own label
              print_c_string(" . ", printcharfun);
              obj = next;
              // The same entry is reused with a new meaning: once the tail is printed, just the
              // closing parenthesis is owed.
              e->type = PE_rbrac;
              goto print_obj;
            }
          }
          printchar(' ', printcharfun);
          // With print-length 2 and (a b c), the count is 2 when a prints, 1 before b, and 0 at c,
          // which gives (a b ...).
          if (--e->u.list.maxlen <= 0) {
            print_c_string("...)", printcharfun);
            print_depth--;
            print_stack_pop();
            goto next_obj;
          }
          e->u.list.last = next;
          // The tortoise jumps to the current cons after 2, then 4, then 8 steps, so it ends up
          // inside any cycle with a period at least as long as the cycle, and the next element
          // equal to it proves the loop.
          if (--e->u.list.n == 0) {  // Brent's tortoise moves on
            e->u.list.tortoise_idx += e->u.list.m;
            e->u.list.m <<= 1;
            e->u.list.n = e->u.list.m;
            e->u.list.tortoise = next;
          } else if (BASE_EQ(next, e->u.list.tortoise)) {
            // The number is the position of the repeated cons in the list. Two conses a and b that
            // form a ring print as (a b a b . #2): the tortoise moved to the third place, index 2,
            // and was met again two steps later. The space before the dot is already out.
            int len = std::snprintf(buf, sizeof buf, ". #%jd)", e->u.list.tortoise_idx);
            strout(buf, len, len, printcharfun);
            print_depth--;
            print_stack_pop();
            goto next_obj;
          }
          obj = XCAR(next);
          goto print_obj;
        }
        // The cdr is neither nil nor a cons, so it is a dotted tail.
        print_c_string(" . ", printcharfun);
        e->type = PE_rbrac;
        obj = next;
        goto print_obj;
      }

      case PE_rbrac:
        printchar(')', printcharfun);
        print_depth--;
        print_stack_pop();
        goto next_obj;

      case PE_vector:
        if (e->u.vector.idx >= e->u.vector.size) {
          // Dots with nothing before them need no space: print-length 0 gives [...], while a limit
          // of 2 gives [a b ...].
          if (e->u.vector.truncated) {
            if (e->u.vector.idx > 0) printchar(' ', printcharfun);
            print_c_string("...", printcharfun);
          }
          print_c_string(e->u.vector.end, printcharfun);
          print_depth--;
          print_stack_pop();
          goto next_obj;
        }
        if (e->u.vector.idx > 0) printchar(' ', printcharfun);
        obj = AREF(e->u.vector.obj, e->u.vector.idx);
        // The index moves on before the element prints, because the jump leaves this case and
        // returns to it for the next element.
        e->u.vector.idx++;
        goto print_obj;

      case PE_hash:
        if (print_hash_table_next(e, &obj, printcharfun)) goto print_obj;
        print_depth--;
        print_stack_pop();
        goto next_obj;

      case PE_shorthand:
        // Takes back the change made to the backquote count when the shorthand began. The
        // decrement below closes the quoting list itself, whose argument had a depth of its own.
        new_backquote_output += e->u.shorthand.backquote_adjust;
        print_depth--;
        print_stack_pop();
        goto next_obj;

      case PE_string_props: {
        // Each interval with properties: " START END PLIST", then ")".
        lisp_object string = e->u.props.string;
        // The interval is looked up by position each time round and no pointer is kept, as the
        // property lists printed in between may run Lisp through the destination. Past the end of
        // the string there is none.
        interval *i = e->u.props.pos < SCHARS(string) ? find_interval(string_intervals(string), e->u.props.pos) : nullptr;
        while (i && NILP(i->plist)) i = next_interval(i);
        if (!i) {
          printchar(')', printcharfun);
          print_depth--;
          print_stack_pop();
          goto next_obj;
        }
        int len = std::snprintf(buf, sizeof buf, " %td %td ", ptrdiff_t(i->position), ptrdiff_t(INTERVAL_END(i)));
        strout(buf, len, len, printcharfun);
        // The next search starts where this interval ends. A two-character string with one
        // property over its whole length prints as #("ab" 0 2 (face bold)).
        e->u.props.pos = INTERVAL_END(i);
        obj = i->plist;
        goto print_obj;
      }
    }
    rerid_unreachable();
  }
  eassert(prstack.sp == base_sp);
}

// ===========================================================================
// The top-level print.

void print(lisp_object obj, lisp_object printcharfun, bool escapeflag) {
  ptrdiff_t count = specpdl_depth();
  // A print inside another (from a destination function or from
  // print-unreadable-function) must leave the outer one's state as it was;
  // the outermost keeps its label numbering for print-continuous-numbering.
  saved_print_state saved;
  // Tests the old value and raises the count in one step. restore_print_state lowers it, so the
  // unwind entry below must be recorded before anything here can signal.
  saved.nested = print_nesting++ > 0;
  saved.depth = print_depth;
  saved.backquote = new_backquote_output;
  saved.number_index = print_number_index;
  saved.sp = prstack.sp;
  // Copies just the slots in use. The inner print writes into the same array from slot 0.
  if (saved.nested) std::memcpy(saved.being_printed, being_printed, sizeof(lisp_object) * size_t(print_depth));
  // The entry also lets the collector see what the print stacks hold.
  record_unwind_protect_ptr_mark(restore_print_state, &saved, mark_print_state);
  // Binding the table to its own value lets the inner print replace it freely; unwinding brings
  // the outer table back.
  if (saved.nested) specbind(Qprint_number_table, Vprint_number_table);

  new_backquote_output = 0;
  // Without continuous numbering each print starts with no labels. With it, a table that is nil
  // still starts from zero, since there are no earlier labels to go on from.
  if (NILP(Vprint_continuous_numbering) || NILP(Vprint_number_table)) {
    print_number_index = 0;
    Vprint_number_table = Qnil;
  }
  if (!NILP(Vprint_circle)) {
    print_preprocess(obj);
    // Done after the whole walk, because until then it is not known which objects will be met
    // again.
    print_number_table_drop_singletons();
  }
  // Set after the preprocessing and just before the walk, so that the first object gets slot 0 and
  // print-level counts from it.
  print_depth = 0;
  print_object(obj, printcharfun, escapeflag);
  unbind_to(count, Qnil);
}

// ===========================================================================
// Error messages.

void print_error_message(lisp_object data, lisp_object stream, const char *context, lisp_object caller) {
  // Each piece is a print of its own. With a marker or buffer as STREAM the pieces line up because
  // every print leaves the marker, or point, after its text.
  if (context) write_string(context, stream);
  // The caller's name goes to the message log only.
  if (!NILP(caller) && SYMBOLP(caller) && print_echo_area.message_dolog) {
    lisp_object name = SYMBOL_NAME(caller);
    print_echo_area.message_dolog(SSDATA(name), SBYTES(name), false, STRING_MULTIBYTE(name));
    print_echo_area.message_dolog(": ", 2, false, false);
  }

  CHECK_LIST(data);
  lisp_object errname = CAR_SAFE(data), errmsg, file_error;
  if (EQ(errname, Qerror)) {
    // Drops the leading symbol, so that the message is the first of what remains and the arguments
    // follow it, as in the other branch: (error "Foo" 1) prints as "Foo: 1". A tail that is not a
    // list counts as empty.
    data = XCDR(data);
    if (!CONSP(data)) data = Qnil;
    errmsg = CAR_SAFE(data);
    file_error = Qnil;
  } else {
    lisp_object error_conditions = Fget(errname, Qerror_conditions);
    errmsg = Fget(errname, Qerror_message);
    // The check lets messages be printed while substitute-command-keys is still undefined, and a
    // nil result leaves the message as it was.
    if (!NILP(Ffboundp(Qsubstitute_command_keys))) {
      lisp_object substituted = call1(Qsubstitute_command_keys, errmsg);
      if (!NILP(substituted)) errmsg = substituted;
    }
    file_error = Fmemq(Qfile_error, error_conditions);
  }

  lisp_object tail = CDR_SAFE(data);
  // A file error's first argument is its message.
  if (!NILP(file_error) && CONSP(tail)) {
    // A list of a file error symbol, "Opening input file", "No such file" and "/x" prints as
    // "Opening input file: No such file, /x": the first argument becomes the message and is taken
    // off the list.
    errmsg = XCAR(tail);
    tail = XCDR(tail);
  }

  const char *sep = ": ";
  if (!STRINGP(errmsg))
    write_string("peculiar error", stream);
  else if (SCHARS(errmsg) > 0)
    Fprinc(errmsg, stream);
  else
    sep = nullptr;

  // For these conditions the arguments are meant to be read by people, so strings appear without
  // quotes. Elsewhere prin1 is used, to show the kind of each object.
  bool plain = !NILP(file_error) || EQ(errname, Qend_of_file) || EQ(errname, Quser_error);
  FOR_EACH_TAIL(tail) {
    // The first argument follows ": " and later ones ", ". After an empty message there is no
    // separator before the first argument.
    if (sep) write_string(sep, stream);
    sep = ", ";
    lisp_object obj = XCAR(tail);
    if (plain)
      Fprinc(obj, stream);
    else
      Fprin1(obj, stream, Qnil);
  }
}

// ===========================================================================
// Print settings from OVERRIDES.

static void print_bind_all_defaults() {
  for (lisp_object tail = Vprint_variable_mapping; CONSP(tail); tail = XCDR(tail)) {
    lisp_object entry = XCAR(tail);
    // An entry is (KEY VARIABLE DEFAULT), so these are its second and third elements.
    specbind(XCAR(XCDR(entry)), XCAR(XCDR(XCDR(entry))));
  }
}

// Binds settings and does not unbind them: the caller must have noted the binding depth beforehand
// and unwind to it. Settings are applied in order and the last one wins, so (t (length . 5))
// leaves print-length at 5, while ((length . 5) t) ends with its default.
void print_bind_overrides(lisp_object overrides) {
  // Built at the first use and kept for good, since its symbols and defaults do not change.
  if (NILP(Vprint_variable_mapping)) {
    struct {
      lisp_object key, variable, dflt;
    } map[] = {
        {Qlength, Qprint_length, Qnil},
        {Qlevel, Qprint_level, Qnil},
        {Qcircle, Qprint_circle, Qnil},
        {Qquoted, Qprint_quoted, Qt},
        {Qescape_newlines, Qprint_escape_newlines, Qnil},
        {Qescape_control_characters, Qprint_escape_control_characters, Qnil},
        {Qescape_nonascii, Qprint_escape_nonascii, Qnil},
        {Qescape_multibyte, Qprint_escape_multibyte, Qnil},
        {Qcharset_text_property, Qprint_charset_text_property, Qnil},
        {Qunreadeable_function, Qprint_unreadable_function, Qnil},
        {Qgensym, Qprint_gensym, Qnil},
        {Qcontinuous_numbering, Qprint_continuous_numbering, Qnil},
        {Qnumber_table, Qprint_number_table, Qnil},
        {Qfloat_format, Qfloat_output_format, Qnil},
        {Qintegers_as_characters, Qprint_integers_as_characters, Qnil},
    };
    lisp_object mapping = Qnil;
    // Runs backwards because each entry is put at the front, which leaves the list in the order of
    // the table.
    for (ptrdiff_t i = ptrdiff_t(std::size(map)) - 1; i >= 0; i--)
      mapping = Fcons(list3(map[i].key, map[i].variable, map[i].dflt), mapping);
    Vprint_variable_mapping = mapping;
  }

  if (EQ(overrides, Qt)) {
    print_bind_all_defaults();
    return;
  }
  lisp_object tail = overrides;
  FOR_EACH_TAIL(tail) {
    lisp_object setting = XCAR(tail);
    if (EQ(setting, Qt)) {
      print_bind_all_defaults();
      continue;
    }
    if (!CONSP(setting)) xsignal(Qwrong_type_argument, Qconsp);
    lisp_object map = assq_no_quit(XCAR(setting), Vprint_variable_mapping);
    if (NILP(map)) xsignal2(Qwrong_type_argument, Qsymbolp, map);
    specbind(XCAR(XCDR(map)), XCDR(setting));
  }
  // A proper list ends in nil. A dotted end is reported after the settings before it are already
  // bound, and the caller's unwinding removes those.
  if (!NILP(tail)) xsignal(Qwrong_type_argument, Qconsp);
}

// ===========================================================================
// Primitives.

DEFUN("prin1", Fprin1, Sprin1, 1, 3, 0,
      "Output the printed representation of OBJECT, any Lisp object.\n"
      "Quoting characters are printed when needed so that the text reads back as\n"
      "OBJECT.  PRINTCHARFUN says where the output goes: a buffer (insert at point),\n"
      "a marker (insert there and advance it), a function (called with each\n"
      "character), t (the echo area, or standard output in batch mode), or nil\n"
      "(the value of `standard-output').  OVERRIDES is t or a list of t and\n"
      "(KEY . VALUE) pairs binding print settings for this call only.")
(lisp_object object, lisp_object printcharfun, lisp_object overrides) {
  // Taken before the overrides, so that the final unbind_to removes them as well. print_finish
  // unwinds just to its own depth, which lies above them.
  ptrdiff_t count = specpdl_depth();
  if (!NILP(overrides)) print_bind_overrides(overrides);
  // Comes after the overrides because print_prepare looks at the escape settings and may add to
  // them for the destination.
  print_context pc = print_prepare(printcharfun);
  print(object, pc.printcharfun, true);
  print_finish(&pc);
  return unbind_to(count, object);
}

DEFUN("princ", Fprinc, Sprinc, 1, 2, 0,
      "Output the printed representation of OBJECT, any Lisp object, without\n"
      "quoting: strings and symbols appear as their text.  PRINTCHARFUN is as for\n"
      "`prin1'.")
(lisp_object object, lisp_object printcharfun) {
  print_context pc = print_prepare(printcharfun);
  // A shortcut for the commonest case, whose output is simply the text. It is not taken with
  // continuous numbering, where print() has to consult the number table.
  if (STRINGP(object) && !string_intervals(object) && NILP(Vprint_continuous_numbering))
    print_string(object, pc.printcharfun);
  else
    print(object, pc.printcharfun, false);
  print_finish(&pc);
  return object;
}

DEFUN("print", Fprint, Sprint, 1, 2, 0,
      "Output a newline, the printed representation of OBJECT with quoting, and\n"
      "another newline.  PRINTCHARFUN is as for `prin1'.")
(lisp_object object, lisp_object printcharfun) {
  print_context pc = print_prepare(printcharfun);
  printchar('\n', pc.printcharfun);
  print(object, pc.printcharfun, true);
  printchar('\n', pc.printcharfun);
  print_finish(&pc);
  return object;
}

DEFUN("terpri", Fterpri, Sterpri, 0, 2, 0,
      "Output a newline to PRINTCHARFUN (as for `prin1').  With ENSURE non-nil,\n"
      "only when the output does not already end in a newline.  Return t when a\n"
      "newline was output.")
(lisp_object printcharfun, lisp_object ensure) {
  // Preparing first makes the destination buffer current, so the test for an existing newline
  // looks at point there.
  print_context pc = print_prepare(printcharfun);
  lisp_object fun = pc.printcharfun;
  bool newline;
  // With ENSURE, a function destination is refused because it cannot say what it last printed. In
  // batch mode the character remembered from standard output decides; for a buffer it is the byte
  // before point, and the start of the accessible part counts as a fresh line.
  if (NILP(ensure))
    newline = true;
  else if (!NILP(fun) && !EQ(fun, Qt))
    xsignal2(Qerror, build_string("Unsupported function argument"), fun);
  else if (noninteractive && !NILP(fun))
    newline = printchar_stdout_last != '\n';
  else
    newline = !(PT == BEGV || FETCH_BYTE(PT_BYTE - 1) == '\n');
  if (newline) printchar('\n', fun);
  print_finish(&pc);
  return newline ? Qt : Qnil;
}

DEFUN("write-char", Fwrite_char, Swrite_char, 1, 2, 0,
      "Output character CHARACTER to PRINTCHARFUN (as for `prin1').")
(lisp_object character, lisp_object printcharfun) {
  // The type is checked before the destination is prepared, so a wrong argument signals with
  // nothing to unwind.
  CHECK_FIXNUM(character);
  print_context pc = print_prepare(printcharfun);
  printchar(unsigned(XFIXNUM(character)), pc.printcharfun);
  print_finish(&pc);
  return character;
}

// Empty the work buffer, also when a print into it fails part-way, so that
// no text is left over for the next one.
static void erase_work_buffer() {
  buffer *previous = current_buffer;
  set_buffer_internal_1(XBUFFER(Vprin1_to_string_buffer));
  // Widening comes first, since print code that ran in the buffer may have narrowed it and the
  // deletion has to cover the whole text.
  Fwiden();
  del_range(BEG, Z);
  set_buffer_internal_1(previous);
}

// The text of the work buffer.
static lisp_object work_buffer_text() {
  buffer *previous = current_buffer;
  set_buffer_internal_1(XBUFFER(Vprin1_to_string_buffer));
  Fwiden();
  lisp_object text = Fbuffer_string();
  set_buffer_internal_1(previous);
  return text;
}

DEFUN("prin1-to-string", Fprin1_to_string, Sprin1_to_string, 1, 3, 0,
      "Return a string holding the printed representation of OBJECT, with\n"
      "quoting unless NOESCAPE is non-nil.  OVERRIDES is as for `prin1'.")
(lisp_object object, lisp_object noescape, lisp_object overrides) {
  ptrdiff_t count = specpdl_depth();
  // Bound before the erase entry is recorded, so the binding outlasts it: even when a signal
  // unwinds, the erasing runs without modification hooks.
  specbind(Qinhibit_modification_hooks, Qt);
  // The position of the entry is kept so that it can be disarmed once the buffer has been emptied
  // in the normal course.
  ptrdiff_t erase_entry = specpdl_depth();
  record_unwind_protect_void(erase_work_buffer);
  if (!NILP(overrides)) print_bind_overrides(overrides);
  lisp_object deactivate_mark = find_symbol_value(Qdeactivate_mark);
  // The text stays in print_buffer until print_finish inserts it, so another prin1-to-string that
  // starts during this print finds the work buffer empty and can use it.
  print_context pc = print_prepare(Vprin1_to_string_buffer);
  print(object, pc.printcharfun, NILP(noescape));
  print_finish(&pc);

  lisp_object text = work_buffer_text();
  // Equal counts mean that the text is pure ASCII, and it is then returned as a unibyte string. An
  // empty result shares the one empty unibyte string.
  if (STRING_MULTIBYTE(text) && SCHARS(text) == SBYTES(text))
    text = SCHARS(text) == 0 ? empty_unibyte_string : make_unibyte_string(SSDATA(text), SBYTES(text));
  erase_work_buffer();  // before deactivate-mark is restored: the deletion sets it
  // The buffer is already empty, so the entry must not run again when the bindings are undone.
  clear_unwind_protect(erase_entry);
  if (!BASE_EQ(deactivate_mark, Qunbound)) Fset(Qdeactivate_mark, deactivate_mark);
  return unbind_to(count, text);
}

DEFUN("error-message-string", Ferror_message_string, Serror_message_string, 1, 1, 0,
      "Return the text of the error object OBJ, as an error message shows it.")
(lisp_object obj) {
  // (error STRING) is its own message: nothing to allocate when memory is short.
  if (CONSP(obj) && EQ(XCAR(obj), Qerror) && CONSP(XCDR(obj)) && STRINGP(XCAR(XCDR(obj))) &&
      NILP(XCDR(XCDR(obj))))
    return XCAR(XCDR(obj));
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_void(erase_work_buffer);
  print_error_message(obj, Vprin1_to_string_buffer, nullptr, Qnil);
  // The text is taken while the arguments are evaluated, before unbind_to runs the entry that
  // empties the buffer.
  return unbind_to(count, work_buffer_text());
}

DEFUN("external-debugging-output", Fexternal_debugging_output, Sexternal_debugging_output, 1, 1, 0,
      "Write CHARACTER to standard error, for debugging output as a print destination.")
(lisp_object character) {
  CHECK_FIXNUM(character);
  printchar_to_stream(unsigned(XFIXNUM(character)), stderr);
  return character;
}

DEFUN("redirect-debugging-output", Fredirect_debugging_output, Sredirect_debugging_output, 1, 2,
      "FDebug output file: \nP",
      "Redirect standard error to FILE (appending when APPEND is non-nil);\n"
      "FILE nil restores the original standard error.")
(lisp_object file, lisp_object append) {
  int fd = -1;
  if (!NILP(file)) {
    file = Fexpand_file_name(file, Qnil);
    // A saved descriptor equal to STDERR_FILENO means that nothing is saved yet. The original is
    // duplicated once, before the first redirection; doing it again later would save a redirected
    // stream and lose the original.
    if (stderr_dup == STDERR_FILENO) {
      // Asks for a number above standard error, and the close-on-exec flag keeps the copy from
      // child processes.
      int n = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (n < 0) report_file_error("dup", file);
      stderr_dup = n;
    }
    // The file is opened before standard error is touched, so if that fails, output keeps going
    // where it went before.
    fd = open(SSDATA(file), O_WRONLY | O_CREAT | O_CLOEXEC | (NILP(append) ? O_TRUNC : O_APPEND), 0666);
    if (fd < 0) report_file_error("Cannot open debugging output stream", file);
  }
  // Text still in the stdio buffer belongs to the old target and must be written before the
  // descriptor changes under it.
  std::fflush(stderr);
  // With FILE nil the saved descriptor is put back. If there was never a redirection, that is
  // standard error itself and the call changes nothing.
  if (dup2(fd < 0 ? stderr_dup : fd, STDERR_FILENO) < 0) {
    if (fd >= 0) close(fd);
    report_file_error("dup2", file);
  }
  // Standard error is now its own reference to the file, so the descriptor from open is no longer
  // needed.
  if (fd >= 0) close(fd);
  return Qnil;
}

DEFUN("flush-standard-output", Fflush_standard_output, Sflush_standard_output, 0, 0, 0,
      "Flush standard output, so that what was printed to it is written.")
() {
  std::fflush(stdout);
  return Qnil;
}

DEFUN("print--preprocess", Fprint__preprocess, Sprint__preprocess, 1, 1, 0,
      "Record the shared parts of OBJECT for `print-circle', numbering from 0.")
(lisp_object object) {
  if (!NILP(Vprint_circle)) {
    // Numbering restarts for each call, while the table is kept if there is one. The singletons
    // are not dropped here, unlike in print().
    print_number_index = 0;
    print_preprocess(object);
  }
  return Qnil;
}

void debug_print(lisp_object obj) {
  // Prints through the external-debugging-output function, one character per call, so it uses the
  // ordinary path for a function destination and leaves buffers untouched.
  Fprin1(obj, Qexternal_debugging_output, Qnil);
  std::fputs("\r\n", stderr);
}

// ===========================================================================
// Registration.

void temp_output_buffer_setup(lisp_object name) {
  // Clears the named buffer for temporary output and leaves standard-output bound to it. The
  // caller has to note the binding depth first and unwind that last binding itself; everything
  // else done here is undone before returning.
  ptrdiff_t depth = specpdl_depth();
  buffer *old = current_buffer;
  record_unwind_current_buffer();
  lisp_object buf = Fget_buffer_create(name, Qnil);
  Fset_buffer(buf);
  Fkill_all_local_variables(Qnil);
  delete_all_overlays(current_buffer);
  // The directory comes from the buffer that was current on entry, which is why old was saved
  // before the switch. Local variables were reset just above, so these assignments must follow
  // that call.
  BVAR(current_buffer, directory) = BVAR(old, directory);
  BVAR(current_buffer, read_only) = Qnil;
  BVAR(current_buffer, file_name) = Qnil;
  BVAR(current_buffer, undo_list) = Qt;
  BVAR(current_buffer, enable_multibyte_characters) = BVAR(&buffer_defaults, enable_multibyte_characters);
  specbind(Qinhibit_read_only, Qt);
  specbind(Qinhibit_modification_hooks, Qt);
  Fwiden();
  del_range(BEG, Z);
  // The hook runs with the emptied buffer current and with read-only checks and modification hooks
  // switched off.
  run_hook(Qtemp_buffer_setup_hook);
  // Makes the caller's buffer current again. standard-output is bound after this, as the unwinding
  // would otherwise remove it at once.
  unbind_to(depth, Qnil);
  specbind(Qstandard_output, buf);
}

void syms_of_print() {
  // The symbols come before the variables, because the initial values and the unintern call
  // further down use some of them.
  DEFSYM(Qtemp_buffer_setup_hook, "temp-buffer-setup-hook");
  DEFSYM(Qinhibit_read_only, "inhibit-read-only");
  DEFSYM(Qprint__unreadable_callback_buffer, "print--unreadable-callback-buffer");
  DEFSYM(Qprint_escape_multibyte, "print-escape-multibyte");
  DEFSYM(Qprint_escape_nonascii, "print-escape-nonascii");
  DEFSYM(Qprint_unreadable_function, "print-unreadable-function");
  DEFSYM(Qprint_number_table, "print-number-table");
  DEFSYM(Qprint_length, "print-length");
  DEFSYM(Qprint_level, "print-level");
  DEFSYM(Qprint_circle, "print-circle");
  DEFSYM(Qprint_quoted, "print-quoted");
  DEFSYM(Qprint_escape_newlines, "print-escape-newlines");
  DEFSYM(Qprint_escape_control_characters, "print-escape-control-characters");
  DEFSYM(Qprint_charset_text_property, "print-charset-text-property");
  DEFSYM(Qprint_gensym, "print-gensym");
  DEFSYM(Qprint_continuous_numbering, "print-continuous-numbering");
  DEFSYM(Qfloat_output_format, "float-output-format");
  DEFSYM(Qprint_integers_as_characters, "print-integers-as-characters");
  DEFSYM(Qstandard_output, "standard-output");
  DEFSYM(Qstandard_display_table, "standard-display-table");
  DEFSYM(Qdisplay_table, "display-table");
  DEFSYM(Qdeactivate_mark, "deactivate-mark");
  DEFSYM(Qinhibit_modification_hooks, "inhibit-modification-hooks");
  DEFSYM(Qexternal_debugging_output, "external-debugging-output");
  DEFSYM(Qsubstitute_command_keys, "substitute-command-keys");
  DEFSYM(Qfile_error, "file-error");
  DEFSYM(Qcharset, "charset");
  DEFSYM(Qquote, "quote");
  DEFSYM(Qfunction, "function");
  DEFSYM(Qbackquote, "`");
  DEFSYM(Qcomma, ",");
  DEFSYM(Qcomma_at, ",@");
  DEFSYM(Qdefault, "default");
  // OVERRIDES keys; `unreadeable-function' is spelt as callers spell it.
  DEFSYM(Qlength, "length");
  DEFSYM(Qlevel, "level");
  DEFSYM(Qcircle, "circle");
  DEFSYM(Qquoted, "quoted");
  DEFSYM(Qescape_newlines, "escape-newlines");
  DEFSYM(Qescape_control_characters, "escape-control-characters");
  DEFSYM(Qescape_nonascii, "escape-nonascii");
  DEFSYM(Qescape_multibyte, "escape-multibyte");
  DEFSYM(Qcharset_text_property, "charset-text-property");
  // This spelling is part of the interface: print_bind_overrides finds settings by this very
  // symbol.
  DEFSYM(Qunreadeable_function, "unreadeable-function");
  DEFSYM(Qgensym, "gensym");
  DEFSYM(Qcontinuous_numbering, "continuous-numbering");
  DEFSYM(Qnumber_table, "number-table");
  DEFSYM(Qfloat_format, "float-format");
  DEFSYM(Qintegers_as_characters, "integers-as-characters");

  DEFVAR_LISP("standard-output", Vstandard_output,
              "The stream `print' and its kin write to by default; see `prin1' for the kinds.");
  Vstandard_output = Qt;
  DEFVAR_LISP("float-output-format", Vfloat_output_format,
              "The format of printed floats: nil for the shortest text that reads back\n"
              "as the same number, or \"%.PRECISIONe\", \"%.PRECISIONf\" or \"%.PRECISIONg\".");
  Vfloat_output_format = Qnil;
  DEFVAR_BOOL("print-integers-as-characters", print_integers_as_characters,
              "Non-nil means print integers that are graphic characters as ?C.");
  print_integers_as_characters = false;
  DEFVAR_LISP("print-length", Vprint_length,
              "Maximum elements of a list, vector, hash table or bool-vector to print.");
  Vprint_length = Qnil;
  DEFVAR_LISP("print-level", Vprint_level, "The deepest nesting of lists and vectors to print; nil for no limit.");
  Vprint_level = Qnil;
  DEFVAR_BOOL("print-escape-newlines", print_escape_newlines,
              "Non-nil means print newlines and form feeds in strings as \\n and \\f.");
  print_escape_newlines = false;
  DEFVAR_BOOL("print-escape-control-characters", print_escape_control_characters,
              "Non-nil means print control characters in strings as octal escapes.");
  print_escape_control_characters = false;
  DEFVAR_BOOL("print-escape-nonascii", print_escape_nonascii,
              "Non-nil means print unibyte non-ASCII bytes in strings as octal escapes.");
  print_escape_nonascii = false;
  DEFVAR_BOOL("print-escape-multibyte", print_escape_multibyte,
              "Non-nil means print multibyte non-ASCII characters in strings as hex escapes.");
  print_escape_multibyte = false;
  DEFVAR_BOOL("print-quoted", print_quoted, "Non-nil means print (quote X) as 'X, and the other shorthands.");
  print_quoted = true;
  DEFVAR_LISP("print-gensym", Vprint_gensym,
              "Non-nil means print uninterned symbols with #: so that they read as such.");
  Vprint_gensym = Qnil;
  DEFVAR_LISP("print-circle", Vprint_circle,
              "Non-nil means label shared and circular structure with #N= and #N#.");
  Vprint_circle = Qnil;
  DEFVAR_LISP("print-continuous-numbering", Vprint_continuous_numbering,
              "Non-nil means keep the numbering of labels across print calls.");
  Vprint_continuous_numbering = Qnil;
  DEFVAR_LISP("print-number-table", Vprint_number_table,
              "The table of objects labelled by `print-circle' and their labels.");
  Vprint_number_table = Qnil;
  DEFVAR_LISP("print-charset-text-property", Vprint_charset_text_property,
              "How to print `charset' text properties of strings: nil never, t always,\n"
              "`default' only where the charset is not the obvious one.");
  Vprint_charset_text_property = Qdefault;
  DEFVAR_BOOL("print-symbols-bare", print_symbols_bare,
              "Non-nil means print symbols with position as their bare symbols.");
  print_symbols_bare = false;
  DEFVAR_LISP("print-unreadable-function", Vprint_unreadable_function,
              "Function called with an unreadable object and the escape flag: nil means\n"
              "the default form, a string is printed in its place, anything else prints nothing.");
  Vprint_unreadable_function = Qnil;
  DEFVAR_LISP("print--unreadable-callback-buffer", Vprint__unreadable_callback_buffer,
              "The buffer made current while `print-unreadable-function' runs.");
  Vprint__unreadable_callback_buffer = Qnil;
  Funintern(Qprint__unreadable_callback_buffer, Qnil);  // only the printer binds it

  // Protected because the mapping is made later by print_bind_overrides and is held by nothing but
  // this C++ variable.
  staticpro(&Vprint_variable_mapping);
  Vprint_variable_mapping = Qnil;

}
