// Children's environment and the start-up paths: the Lisp environment list
// and its lookups, the environment block and working directory a child gets,
// and the installation directories (data, documentation, programs, shell).

#include "callproc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "buffer.h"
#include "coding.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "frame.h"
#include "insdel.h"
#include "lread.h"
#include "message.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"

extern char **environ;

namespace {

// The build tree stands in for an installation when the program runs from
// it: its companion programs lie in the tree's top directory and its data
// files in etc/ there.
constexpr const char *BUILD_TREE_PROGRAM_DIR = RERID_BUILD_DIR "/";
constexpr const char *BUILD_TREE_ETC = RERID_BUILD_DIR "/etc/";
// A file every data directory holds, so that a real one is told from a stale path.
constexpr const char *DATA_MARKER = "NEWS";

// Is the entry ENTRY (a string) NAME=VALUE or the lone NAME?  The value in
// *VALUE (null for a lone name).
bool entry_defines(lisp_object entry, const char *name, ptrdiff_t len, char **value, ptrdiff_t *valuelen) {
  // The length test comes first so that the comparison never reads past the entry. A longer name
  // sharing the prefix gets through here and fails on the next character: looking for PATH in
  // "PATHEXT=x" finds 'E' where '=' is needed.
  if (SBYTES(entry) < len || std::memcmp(SDATA(entry), name, size_t(len)) != 0) return false;
  // A lone name counts as found although it has no value, so callers must look at *VALUE as well
  // as at the result.
  if (SBYTES(entry) == len) {
    *value = nullptr;
    *valuelen = 0;
    return true;
  }
  if (SREF(entry, len) != '=') return false;
  *value = SSDATA(entry) + len + 1;
  *valuelen = SBYTES(entry) - len - 1;
  return true;
}

// The first entry of ENV that defines NAME; the list ends at its first
// element that is not a string.
bool getenv_internal_1(const char *name, ptrdiff_t len, char **value, ptrdiff_t *valuelen, lisp_object env) {
  // The search stops at the first match, lone names included. That is how "FOO" placed ahead of
  // "FOO=1" hides the variable without removing the later entry.
  for (; CONSP(env) && STRINGP(XCAR(env)); env = XCDR(env))
    if (entry_defines(XCAR(env), name, len, value, valuelen)) return true;
  return false;
}

bool is_display(const char *name, ptrdiff_t len) { return len == 7 && std::memcmp(name, "DISPLAY", 7) == 0; }

// A nil FRAME means the selected one. Anything that is not a live frame gives nil, so the caller
// goes on to its next source instead of signaling.
lisp_object frame_display(lisp_object frame) {
  if (NILP(frame)) frame = selected_frame;
  return FRAMEP(frame) && FRAME_LIVE_P(XFRAME(frame)) ? Fframe_parameter(frame, Qdisplay) : Qnil;
}

// True with the value when NAME has one in process-environment; DISPLAY
// falls back on FRAME's display and then on initial-environment.
bool getenv_internal(const char *name, ptrdiff_t len, char **value, ptrdiff_t *valuelen, lisp_object frame) {
  // A lone entry ends the search with false. For DISPLAY this means that a bare "DISPLAY" in
  // process-environment also shuts out the frame's display and the initial environment.
  if (getenv_internal_1(name, len, value, valuelen, Vprocess_environment)) return *value != nullptr;
  if (!is_display(name, len)) return false;
  lisp_object display = frame_display(frame);
  if (STRINGP(display)) {
    *value = SSDATA(display);
    *valuelen = SBYTES(display);
    return true;
  }
  // The test of the value turns a lone DISPLAY in initial-environment into "not set", so a true
  // result here always comes with a non-null value.
  return getenv_internal_1(name, len, value, valuelen, Vinitial_environment) && *value;
}

// Append STRING after the entries [ENV, END) unless one of them already
// defines its name; the new end.
char **add_env(char **env, char **end, char *string) {
  // A string without '=' is appended with no check for duplicates. It can then block definitions
  // added after it but not one already there: "FOO=1" then "FOO" keeps the value, "FOO" then
  // "FOO=1" loses it.
  const char *eq = std::strchr(string, '=');
  if (eq) {
    // Comparing one byte more than the name takes in the '=', so "FOO=1" does not clash with
    // "FOOBAR=2". The second test catches a lone "FOO", which has no '=' to compare.
    size_t namelen = size_t(eq - string);
    for (char **ep = env; ep != end; ep++)
      if (std::strncmp(*ep, string, namelen + 1) == 0 ||
          (std::strlen(*ep) == namelen && std::strncmp(*ep, string, namelen) == 0))
        return end;
  }
  *end = string;
  return end + 1;
}

// A native copy of TEXT freed when the binding stack unwinds.
char *unwind_string(const char *prefix, const char *text, size_t len) {
  // PREFIX is read up to its terminator while TEXT goes by LEN and gets its terminator here. The
  // result belongs to the binding stack: it lives until the caller's entries are unwound and must
  // not be freed by hand.
  size_t plen = std::strlen(prefix);
  char *s = static_cast<char *>(xmalloc(plen + len + 1));
  record_unwind_protect_ptr(xfree, s);
  std::memcpy(s, prefix, plen);
  std::memcpy(s + plen, text, len);
  s[plen + len] = '\0';
  return s;
}

lisp_object first_directory(lisp_object path) { return Ffile_name_as_directory(Fcar(path)); }

bool file_in_directory_exists(const char *name, lisp_object dir) {
  return STRINGP(dir) && file_access_p(SSDATA(Fexpand_file_name(build_string(name), dir)), F_OK);
}

// Warn when DIR cannot be searched.
void check_directory(const char *use, lisp_object dir) {
  if (!STRINGP(dir) || !file_accessible_directory_p(encode_file_name(Fdirectory_file_name(dir))))
    dir_warning(use, dir);
}

}  // namespace

// The result points into a Lisp string, or is null when the variable is unset. It is not the
// caller's to free, and NAME need not be terminated because LEN bounds it.
char *egetenv_internal(const char *name, ptrdiff_t len) {
  char *value;
  ptrdiff_t valuelen;
  return getenv_internal(name, len, &value, &valuelen, Qnil) ? value : nullptr;
}

DEFUN("getenv-internal", Fgetenv_internal, Sgetenv_internal, 1, 2, 0,
      "Return the value string of the environment variable VARIABLE (a string)\n"
      "as `process-environment' gives it, or nil when it is not set there.  With\n"
      "ENV a list, look in ENV instead; a lone VARIABLE entry there gives t.")
(lisp_object variable, lisp_object env) {
  CHECK_STRING(variable);
  char *value;
  ptrdiff_t valuelen;
  // An ENV that is not a list is handed on as the frame whose display may answer for DISPLAY. The
  // two branches also differ on a lone name: t from an explicit list, nil from
  // process-environment.
  if (CONSP(env)) {
    if (!getenv_internal_1(SSDATA(variable), SBYTES(variable), &value, &valuelen, env)) return Qnil;
    return value ? make_string(value, valuelen) : Qt;
  }
  if (getenv_internal(SSDATA(variable), SBYTES(variable), &value, &valuelen, env))
    return make_string(value, valuelen);
  return Qnil;
}

// Strips the "/:" quoting so that system calls see the real name: "/:/tmp/a" becomes "/tmp/a".
// Both removed characters are ASCII, so the character and byte counts each drop by two.
lisp_object remove_slash_colon(lisp_object name) {
  if (SBYTES(name) < 2 || SREF(name, 0) != '/' || SREF(name, 1) != ':') return name;
  return make_specified_string(SSDATA(name) + 2, SCHARS(name) - 2, SBYTES(name) - 2, STRING_MULTIBYTE(name));
}

lisp_object get_current_directory(bool encode) {
  lisp_object curdir = BVAR(current_buffer, directory);
  // The directory may belong to a file name handler, and a child needs one the system can enter.
  // When the handler has none to offer, the home directory stands in.
  lisp_object dir = call1(Qunhandled_file_name_directory, curdir);
  if (NILP(dir)) dir = build_string("~");
  dir = remove_slash_colon(expand_and_dir_to_file(dir));
  lisp_object encoded = encode_file_name(dir);
  // A child cannot report a failed change of directory: refuse it here.
  if (!file_accessible_directory_p(encoded)) report_file_error("Setting current directory", curdir);
  return encode ? encoded : dir;
}

// Earlier entries win in add_env, so the order of filling is the order of precedence: PWD, then a
// DISPLAY taken from the frame or the initial environment, then process-environment. The block
// points straight into the Lisp strings of process-environment, while the array and the two built
// strings go when the caller unwinds.
char **make_environment_block(lisp_object directory) {
  char *pwd = unwind_string("PWD=", SSDATA(directory), size_t(SBYTES(directory)));
  // Trailing slashes go while more than two characters of the directory remain: "/tmp/" becomes
  // "/tmp", and the root "/" is kept because stripping it would leave PWD empty.
  for (char *end = pwd + std::strlen(pwd); end - (pwd + 4) > 2 && end[-1] == '/';) *--end = '\0';

  ptrdiff_t n = 0;
  bool has_display = false;
  // This walk ends at the first non-string just as the copying loop below does, so N is a true
  // upper bound for what that loop can add.
  for (lisp_object tem = Vprocess_environment; CONSP(tem) && STRINGP(XCAR(tem)); tem = XCDR(tem)) {
    n++;
    lisp_object s = XCAR(tem);
    // A lone "DISPLAY" counts too: someone who removed the variable must not get it back from the
    // frame.
    if (SBYTES(s) >= 7 && std::memcmp(SDATA(s), "DISPLAY", 7) == 0 && (SBYTES(s) == 7 || SREF(s, 7) == '='))
      has_display = true;
  }
  lisp_object display = Qnil;
  if (!has_display) {
    display = frame_display(Qnil);
    if (!STRINGP(display) && CONSP(Vinitial_environment))
      display = Fgetenv_internal(build_string("DISPLAY"), Vinitial_environment);
  }
  bool add_display = STRINGP(display);

  // The two extra slots are for PWD and the closing null. Three entries plus an added DISPLAY make
  // 3 + 2 + 1 = 6 slots; duplicates that add_env drops just leave some unused.
  char **env = static_cast<char **>(xnmalloc(n + 2 + add_display, sizeof *env));
  record_unwind_protect_ptr(xfree, env);
  char **end = env;
  // Going in first, this value beats the PWD entry of process-environment, which may name another
  // directory than the one the child starts in.
  if (egetenv_internal("PWD", 3)) *end++ = pwd;  // only a PWD the Lisp environment has is passed on
  if (add_display) end = add_env(env, end, unwind_string("DISPLAY=", SSDATA(display), size_t(SBYTES(display))));
  for (lisp_object tem = Vprocess_environment; CONSP(tem) && STRINGP(XCAR(tem)); tem = XCDR(tem))
    end = add_env(env, end, SSDATA(XCAR(tem)));
  *end = nullptr;
  // Lone names only kept later definitions out; they do not reach the child.
  char **to = env;
  // The block is compacted in place, which works because the write position never passes the read
  // position.
  for (char **from = env; *from; from++)
    if (std::strchr(*from, '=')) *to++ = *from;
  *to = nullptr;
  return env;
}

void set_initial_environment() {
  // Consing reverses the order, so the last of two duplicate definitions is the one found: A=1
  // followed by A=2 in environ is looked up as 2.
  for (char **envp = environ; *envp; envp++) Vprocess_environment = Fcons(build_string(*envp), Vprocess_environment);
  // A separate list, so that later changes to the cells of process-environment leave the starting
  // environment as it was.
  Vinitial_environment = Fcopy_sequence(Vprocess_environment);
}

void init_callproc_1() {
  Vdata_directory = first_directory(decode_env_path("OLVEXDATA", RERID_DATA_DIR, false));
  Vdoc_directory = first_directory(decode_env_path("OLVEXDOC", RERID_DATA_DIR, false));
  // The order of these three steps matters: nconc2 makes this list the tail of exec-path, behind
  // the directories of PATH. A program found on PATH therefore wins over a companion program of
  // the same name.
  lisp_object programs = decode_env_path("OLVEXPATH", RERID_LIBEXEC_DIR, false);
  Vexec_directory = first_directory(programs);
  Vexec_path = nconc2(decode_env_path("PATH", "", false), programs);
}

// Where the data files are when OLVEXDATA does not say: the build tree's
// etc/ for a program run from the tree, or when the usual place holds none.
// The documentation file is written there too, so it follows unless
// OLVEXDOC names its place.
static void use_build_tree_data(bool from_tree) {
  // The usual place is kept when three things hold together: the program does not run from the
  // tree, the marker file is there, and no installation directory was found. Otherwise the tree is
  // tried.
  if (!from_tree && file_in_directory_exists(DATA_MARKER, Vdata_directory) && NILP(Vinstallation_directory)) return;
  lisp_object etc = build_string(BUILD_TREE_ETC);
  // Without the marker in the tree's etc/ nothing changes, so a build tree that has since been
  // removed does not replace the directory set earlier.
  if (!file_in_directory_exists(DATA_MARKER, etc)) return;
  Vdata_directory = etc;
  if (NILP(Vinstallation_directory) && !std::getenv("OLVEXDOC")) Vdoc_directory = etc;
}

void init_callproc() {
  // This looks in process-environment, not in the C environment, so set_initial_environment must
  // have filled that list for an outside OLVEXDATA to be noticed.
  bool data_dir = egetenv_internal("OLVEXDATA", 9) != nullptr;
  bool from_tree = STRINGP(Vinvocation_directory) &&
                   !NILP(Fstring_equal(Vinvocation_directory, build_string(BUILD_TREE_PROGRAM_DIR)));

  // An uninstalled program runs the companion programs and reads the
  // documentation of the tree it lies in.
  lisp_object programs = Qnil, etc = Qnil;
  if (!NILP(Vinstallation_directory)) {
    programs = Fexpand_file_name(build_string("lib-src"), Vinstallation_directory);
    etc = Fexpand_file_name(build_string("etc"), Vinstallation_directory);
  } else if (from_tree) {
    programs = Fdirectory_file_name(build_string(BUILD_TREE_PROGRAM_DIR));
    etc = build_string(BUILD_TREE_ETC);
  }
  if (!NILP(programs)) {
    // The path is rebuilt only when it lacks the tree's program directory, so running this again
    // does not add the directory a second time.
    if (NILP(Fmember(programs, Vexec_path)))
      Vexec_path = nconc2(decode_env_path("PATH", "", false), decode_env_path("OLVEXPATH", SSDATA(programs), false));
    Vexec_directory = Ffile_name_as_directory(programs);
    if (!data_dir) Vdoc_directory = Ffile_name_as_directory(etc);
  }
  // This comes after the documentation directory was set above, and may replace it with the build
  // tree's etc/ when there is no installation directory and OLVEXDOC is unset.
  if (!data_dir) use_build_tree_data(from_tree);

  if (!will_dump_p()) check_directory("arch-dependent data dir", Vexec_directory);
  check_directory("arch-independent data dir", Vdata_directory);

  const char *shell = std::getenv("SHELL");
  Vshell_file_name = build_string(shell ? shell : "/bin/sh");
  Vshared_game_score_directory = Qnil;
}

// ===========================================================================
// Synchronous subprocesses: call-process and call-process-region.  One runs
// at a time; its pid is kept so that leaving the call stops the child.

static pid_t synch_process_pid;
// The pattern must end in its six X's: mkostemp requires them and replaces them to make the name
// unique. create_temp_file works on a copy so that the pattern can serve again.
static lisp_object Vtemp_file_name_pattern;

// Unwinding: back to the buffer that was current, asking a running child to stop.
static void call_process_cleanup(lisp_object buffer) {
  set_buffer_if_live(buffer);
  // Zero means that there is no child to stop: it was already waited for, it never started, or the
  // call was one that does not wait.
  if (!synch_process_pid) return;
  // The negative pid sends the signal to the child's whole process group, so helpers it started in
  // that group are interrupted along with it.
  kill(-synch_process_pid, SIGINT);
  message1("Waiting for process to die...(type C-g again to kill it instantly)");
  int status;
  bool waited = wait_for_termination(synch_process_pid, &status, true);
  // Cleared once the wait is over, so that call_process_kill, which unwinds next, does not kill a
  // pid the system may have given to another process. If a quit leaves the wait early the pid
  // stays set, and that entry takes over.
  synch_process_pid = 0;
  message1(waited ? "Waiting for process to die...done" : "Waiting for process to die...internal error");
}

// Unwinding: the call's descriptors closed; a child still there (a second
// quit cut the wait short) is killed and left for reaping.
static void call_process_kill(void *fds) {
  // FDS is the three-element array of call_process, where -1 marks a slot that is not open. Each
  // slot is reset after closing, so a descriptor number reused elsewhere is not closed again.
  int *fd = static_cast<int *>(fds);
  for (int i = 0; i < 3; i++)
    if (fd[i] >= 0) rerid_close(fd[i]), fd[i] = -1;
  if (synch_process_pid) {
    // There is no process object for a synchronous child, so a temporary record carries the two
    // fields set here to the common killing code.
    lisp_process record{};
    record.pid = synch_process_pid;
    record.alive = true;
    record_kill_process(&record, Qnil);
    synch_process_pid = 0;
  }
}

static void delete_temp_file(lisp_object name) { unlink(SSDATA(name)); }

#ifdef RERID_ENABLE_CHECKING
// In checking builds a nonzero value makes the next read of child output fail with that errno. It
// works once: read_child_output clears it before returning, and later reads are real again.
int callproc_inject_read_errno;
#endif

static ptrdiff_t read_child_output(int fd, char *buf, ptrdiff_t size) {
#ifdef RERID_ENABLE_CHECKING
  if (callproc_inject_read_errno) {
    errno = callproc_inject_read_errno;
    callproc_inject_read_errno = 0;
    return -1;
  }
#endif
  return rerid_read_quit(fd, buf, size);
}

// The lookup takes the operation's name followed by its arguments, so five arguments make a vector
// of six. In the pair that comes back the car decodes output and the cdr encodes arguments.
static lisp_object call_process_coding_systems(ptrdiff_t nargs, lisp_object *args) {
  lisp_object call = Fcons(Qcall_process, Flist(nargs, args));
  lisp_object v = Fvconcat(1, &call);
  return Ffind_operation_coding_system(ASIZE(v), XVECTOR(v)->contents);
}

// Insert N bytes of BUF at point through CODING; the undecoded tail goes to
// the front of BUF and its length is returned.
static int insert_child_output(coding_system *coding, char *buf, int n) {
  // With a unibyte buffer and nothing to decode or detect, the bytes are inserted as they are: N
  // bytes are N characters, and there is never a tail to carry.
  if (NILP(BVAR(current_buffer, enable_multibyte_characters)) &&
      !(coding->general_flags & (require_decoding | require_detection))) {
    insert_1_both(buf, n, n, false, false, false);
    signal_after_change(PT - n, 0, n);
    return 0;
  }
  ptrdiff_t count = specpdl_depth();
  // The hooks are silenced during decoding and the change is announced once afterwards, with the
  // final character count, instead of from within the decoder.
  specbind(Qinhibit_modification_hooks, Qt);
  coding->source_data = reinterpret_cast<const unsigned char *>(buf);
  decode_coding_object(coding, Qnil, 0, 0, n, n, Fcurrent_buffer());
  unbind_to(count, Qnil);
  intptr_t chars = coding->produced_chars, bytes = coding->produced_bytes;
  temp_set_point_both(current_buffer, PT + chars, PT_BYTE + bytes);
  signal_after_change(PT - chars, 0, chars);
  // A character may be split between two reads. If a UTF-8 chunk ends with two bytes of a
  // three-byte character, those two move to the front of BUF and 2 is returned, so the next read
  // continues behind them. Copying waits until decoding is done because BUF is also the decoder's
  // source.
  int carried = coding->carryover_bytes;
  if (carried > 0) std::memcpy(buf, coding->carryover, size_t(carried));
  return carried;
}

static int open_output_file(lisp_object encoded, const char *action, lisp_object name) {
  int fd = rerid_open(SSDATA(encoded), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) report_file_errno(action, name, errno);
  return fd;
}

// PROGRAM INFILE DESTINATION DISPLAY ARGS... run with FILEFD as standard
// input; the caller's entry closing FILEFD lies just below ours.
static lisp_object call_process(ptrdiff_t nargs, lisp_object *args, int filefd, ptrdiff_t tempfile_index) {
  // Taken before any entry of our own is pushed: count - 1 must name the caller's entry for
  // FILEFD, which is cleared once the child has started. Whatever a caller pushes last before this
  // call must be that entry.
  ptrdiff_t count = specpdl_depth();
  // Lisp can run while a child is being read, from change hooks for one, and might call a program
  // itself. One static pid cannot track two children, so the inner call is refused.
  if (synch_process_pid) error("call-process invoked recursively");
  lisp_object program = args[0];
  CHECK_STRING(program);
  for (ptrdiff_t i = 4; i < nargs; i++) CHECK_STRING(args[i]);

  // Here t means "not looked up yet", which nil could not express since the lookup may well answer
  // nil. The reading part tests for it so as not to ask twice.
  lisp_object coding_systems = Qt, arg_coding = Qnil;
  if (nargs > 4) {
    arg_coding = Vcoding_system_for_write;
    if (NILP(arg_coding)) {
      bool multibyte = false;
      for (ptrdiff_t i = 4; i < nargs; i++) multibyte |= STRING_MULTIBYTE(args[i]);
      if (!multibyte) {
        arg_coding = Qraw_text;
      } else {
        coding_systems = call_process_coding_systems(nargs, args);
        arg_coding = CONSP(coding_systems) ? XCDR(coding_systems) : Qnil;
      }
    }
    arg_coding = complement_process_encoding_system(arg_coding);
    Fcheck_coding_system(arg_coding);
    // A program's arguments are C strings: keep ASCII as it is.
    lisp_object spec = coding_system_spec(arg_coding);
    // An encoding such as UTF-16 puts zero bytes between ASCII letters, and the first of them
    // would end the argument early.
    if (!NILP(spec) && NILP(AREF(AREF(spec, 0), attr_ascii_compatible)))
      arg_coding = raw_text_coding_system(arg_coding);
  }

  // ERROR_FILE has three forms: t sends standard error where the output goes, nil discards it, and
  // a string names its file.
  lisp_object buffer = nargs >= 3 ? args[2] : Qnil, output_file = Qnil, error_file = Qt;
  auto file_form = [](lisp_object d) { return CONSP(d) && EQ(XCAR(d), QCfile); };
  auto file_of = [](lisp_object d) {
    lisp_object f = Fcar(XCDR(d));
    CHECK_STRING(f);
    f = Fexpand_file_name(f, BVAR(current_buffer, directory));
    CHECK_STRING(f);
    return f;
  };
  // A list that starts with :file is itself the destination, any other list is a pair to take
  // apart. ((:file "out") nil) leaves (:file "out") as the destination, resolved just below, and
  // nil as the error file.
  if (CONSP(buffer) && !file_form(buffer)) {
    lisp_object err = CONSP(XCDR(buffer)) ? XCAR(XCDR(buffer)) : Qt;
    error_file = STRINGP(err) ? Fexpand_file_name(err, Qnil) : NILP(err) ? Qnil : Qt;
    buffer = XCAR(buffer);
  }
  if (file_form(buffer)) {
    output_file = file_of(buffer);
    buffer = Qnil;
  }
  // Any integer, not just 0, means "do not wait", and such a child also writes to the null device.
  bool discard = INTEGERP(buffer) || (NILP(buffer) && NILP(output_file));
  if (!NILP(buffer) && !EQ(buffer, Qt) && !INTEGERP(buffer)) {
    buffer = Fget_buffer_create(buffer, Qnil);
    CHECK_TYPE(BUFFERP(buffer), Qbufferp, buffer);
  }
  // Must come before the switch to the destination buffer further down: the child runs in the
  // directory of the buffer that was current at the call.
  lisp_object current_dir = get_current_directory(true);
  bool display = nargs >= 4 && !NILP(args[3]) && NILP(Vexecuting_kbd_macro) && !noninteractive;
  lisp_object encoded_error = STRINGP(error_file) ? encode_file_name(remove_slash_colon(error_file)) : Qnil;
  lisp_object encoded_output = STRINGP(output_file) ? encode_file_name(remove_slash_colon(output_file)) : Qnil;

  // Slot 0 is the child's standard output, slot 1 a separate standard error, slot 2 our reading
  // end of the pipe. The entry is pushed while all are still -1, so an error at any later step
  // closes just what was opened by then.
  int callproc_fd[3] = {-1, -1, -1};
  record_unwind_protect_ptr(call_process_kill, callproc_fd);

  lisp_object path = Qnil;
  openp(Vexec_path, program, Vexec_suffixes, &path, make_fixnum(X_OK), false);
  if (NILP(path)) report_file_error("Searching for program", program);
  path = encode_file_name(remove_slash_colon(path));
  lisp_object argv_strings = make_nil_vector(nargs > 4 ? nargs - 4 : 0);
  for (ptrdiff_t i = 4; i < nargs; i++)
    ASET(argv_strings, i - 4, STRING_MULTIBYTE(args[i]) ? code_convert_string_norecord(args[i], arg_coding, true)
                                                        : args[i]);

  int fd_output;
  if (discard) {
    fd_output = callproc_fd[0] = rerid_open("/dev/null", O_WRONLY, 0);
    if (fd_output < 0) report_file_error("Opening null device", Qnil);
  } else if (STRINGP(output_file)) {
    fd_output = callproc_fd[0] = open_output_file(encoded_output, "Opening process output file", output_file);
  } else {
    int pipe_fd[2];
    if (rerid_pipe(pipe_fd) != 0) report_file_error("Creating process pipe", Qnil);
    callproc_fd[2] = pipe_fd[0];
    fd_output = callproc_fd[0] = pipe_fd[1];
  }
  // Both streams share one descriptor unless a separate place was asked for. When output is
  // discarded, a nil error file needs no descriptor of its own, as this one is the null device
  // already.
  int fd_error = fd_output;
  if (STRINGP(error_file))
    fd_error = callproc_fd[1] = open_output_file(encoded_error, "Cannot redirect stderr", error_file);
  else if (NILP(error_file) && !discard)
    fd_error = callproc_fd[1] = open_output_file(build_string("/dev/null"), "Cannot redirect stderr",
                                                 build_string("/dev/null"));

  char **env = make_environment_block(current_dir);
  // Pushed after call_process_kill and so run before it: first a polite interrupt and a wait, then
  // the kill if that was cut short. The buffer is saved here because the destination becomes
  // current later.
  record_unwind_protect(call_process_cleanup, Fcurrent_buffer());
  child_signal_init();
  char **argv = child_argv(path, argv_strings);

  block_input();
  sigset_t oldset;
  // Child signals stay blocked until the pid is recorded. A child that exits at once could
  // otherwise be announced before anything here knows its pid.
  block_child_signal(&oldset);
  pid_t pid = -1;
  int vfork_errno =
      rerid_spawn(&pid, filefd, fd_output, fd_error, argv, env, SSDATA(current_dir), nullptr, false, false, &oldset);
  if (vfork_errno == 0) {
    // A child nobody waits for is put on the list for later reaping and kept out of
    // synch_process_pid, so that unwinding this call does not interrupt it.
    if (INTEGERP(buffer)) {
      // The input file goes when the child is reaped, not when we return.
      record_deleted_pid(pid, tempfile_index >= 0 ? args[1] : Qnil);
      // Without this the caller's unwinding would delete the input file right after the start,
      // perhaps before the child has opened or read it.
      if (tempfile_index >= 0) clear_unwind_protect(tempfile_index);
    } else {
      synch_process_pid = pid;
    }
  }
  unblock_child_signal(&oldset);
  unblock_input();
  if (vfork_errno) report_file_errno("Doing vfork", Qnil, vfork_errno);
  // Our copies of the writing ends must go before reading starts: as long as one is open the pipe
  // never reports end of file, and the loop below would wait forever. Slot 2 is left alone.
  for (int i = 0; i < 2; i++)
    if (callproc_fd[i] >= 0) rerid_close(callproc_fd[i]), callproc_fd[i] = -1;
  rerid_close(filefd);
  // FILEFD was just closed, so the caller's entry is emptied; closing the number a second time
  // could hit an unrelated descriptor that has since received it.
  clear_unwind_protect(count - 1);
  if (INTEGERP(buffer)) return unbind_to(count, Qnil);

  if (BUFFERP(buffer)) Fset_buffer(buffer);
  if (callproc_fd[2] >= 0) {
    lisp_object decoding = Vcoding_system_for_read;
    if (NILP(decoding)) {
      // The lookup is made now unless encoding the arguments already did it. Failing a pair from
      // there, the car of default-process-coding-system is used.
      if (EQ(coding_systems, Qt)) coding_systems = call_process_coding_systems(nargs, args);
      decoding = CONSP(coding_systems) ? XCAR(coding_systems)
                 : CONSP(Vdefault_process_coding_system) ? XCAR(Vdefault_process_coding_system)
                                                         : Qnil;
    }
    Fcheck_coding_system(decoding);
    bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
    // A unibyte buffer holds bytes: with no choice made, raw-text, as for
    // files, rather than a detected decoding whose characters it cannot hold.
    if (!multibyte) decoding = raw_text_coding_system(decoding);
    coding_system coding;
    setup_coding_system(decoding, &coding);
    coding.destination_multibyte = multibyte;

    char buf[65536];
    // BUFSIZE is the part of BUF in use; it starts at a quarter and can double twice. CARRIED
    // counts the bytes already at the front of BUF when a round begins.
    int bufsize = 16384, carried = 0;
    intmax_t total_read = 0;
    intptr_t prepared_at = 0;
    // Shown as it arrives, the first chunks are small: once detection has
    // settled on one, that chunk is decoded again from a full buffer.
    coding_system saved_coding = coding;
    bool display_on_the_fly = display;
    char *chunk = nullptr;  // the chunk as read, while detection may still change its mind
    for (;;) {
      int held = carried, read_errno = 0;
      bool last = false;
      // A round gathers input until less than about 1024 bytes are free, so with 16384 it stops at
      // 15360 or more. That saves decoding many tiny pieces; when output is shown as it arrives,
      // one read is enough.
      while (held < bufsize - 1024) {
        ptrdiff_t n = read_child_output(callproc_fd[2], buf + held, bufsize - held);
        if (n < 0) {
          // Saved at once, because closing the pipe and waiting for the child may both change
          // errno before the error is reported.
          read_errno = errno;
          break;
        }
        if (n == 0) {
          // Tells the decoder that no more input follows, so an incomplete sequence at the end is
          // dealt with now instead of being carried over.
          coding.mode |= last_block;
          last = true;
          break;
        }
        held += int(n);
        total_read += n;
        if (display_on_the_fly) break;
      }
      if (read_errno) {
        // The output is incomplete: say so, once the child is gone.
        rerid_close(callproc_fd[2]);
        // With the reading end closed, a child still writing gets SIGPIPE or EPIPE instead of
        // blocking on a full pipe, so the wait below can come to an end.
        callproc_fd[2] = -1;
        int status;
        wait_for_termination(pid, &status, true);
        synch_process_pid = 0;
        report_file_errno("Reading process output", Qnil, read_errno);
      }
      // PREPARED_AT starts at 0, below any buffer position, so the first chunk is always announced
      // before it is inserted. Later chunks are announced when point has moved on since.
      if (held > 0 && PT > prepared_at) {
        prepare_to_modify_buffer(PT, PT, nullptr);
        prepared_at = PT;
      }
      bool redetect = display_on_the_fly && (saved_coding.general_flags & require_detection);
      if (redetect) {
        // Heap owned by an entry: a change hook may signal out of the insertion.
        if (!chunk) chunk = static_cast<char *>(record_heap_scratch(sizeof buf));
        std::memcpy(chunk, buf, size_t(held));
      }
      intptr_t start = PT;
      carried = held > 0 ? insert_child_output(&coding, buf, held) : 0;
      // Detection has just chosen a coding system from a small chunk. The inserted text is
      // deleted, the decoder goes back to its state before detection, and the raw bytes become
      // carried input. After a first read of 5000 bytes, the next round reads on from offset 5000
      // and fills the buffer before detecting again.
      if (redetect && coding.id != saved_coding.id) {
        del_range(start, PT);
        coding = saved_coding;
        std::memcpy(buf, chunk, size_t(held));
        carried = held;
        display_on_the_fly = false;
        // Clearing the flag in the saved copy makes this second attempt happen at most once.
        // CODING was copied before, so it still detects, now from more text.
        saved_coding.general_flags &= ~require_detection;
        continue;
      }
      if (last) break;
      // The buffer grows only for long output: to 32768 bytes once more than 524288 have been
      // read, to 65536 after more than 1048576, and no further.
      if (bufsize < int(sizeof buf) && total_read > 32 * intmax_t(bufsize)) bufsize *= 2;
      if (display) {
        redisplay_preserve_echo_area(1);
        display_on_the_fly = true;
      }
    }
    // Read after the loop, when detection has replaced an undecided coding system by the one
    // actually used.
    Vlast_coding_system_used = coding_id_name(coding.id);
    if (inherit_process_coding_system)
      call1(intern("after-insert-file-set-buffer-file-coding-system"), make_fixnum(total_read));
  }

  int status;
  bool waited = wait_for_termination(pid, &status, callproc_fd[2] < 0);
  // The child has been waited for, so the pid is cleared before unwinding; otherwise
  // call_process_cleanup would signal and wait for it again.
  synch_process_pid = 0;
  unbind_to(count, Qnil);
  if (!waited) return make_unibyte_string("internal error", 14);
  // A child ended by a signal has no exit status, so the caller gets the signal's description
  // instead. That text comes from the C library in the locale's language, hence the decoding.
  if (WIFSIGNALED(status)) {
    const char *text = strsignal(WTERMSIG(status));
    return code_convert_string_norecord(build_unibyte_string(text ? text : "unknown"), Vlocale_coding_system, false);
  }
  return make_fixnum(WEXITSTATUS(status));
}

DEFUN("call-process", Fcall_process, Scall_process, 1, MANY, 0,
      "Call PROGRAM synchronously in a separate process, reading INFILE.\n"
      "Arguments are PROGRAM &optional INFILE DESTINATION DISPLAY &rest ARGS.\n"
      "DESTINATION nil discards the output, 0 does not wait, t inserts in the\n"
      "current buffer, a buffer or name inserts there, (:file FILE) writes FILE,\n"
      "(REAL-DESTINATION STDERR) sends standard error to STDERR (nil, t or a file).\n"
      "Return the exit status, a signal description, or nil when not waiting.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object infile = nargs > 1 ? args[1] : Qnil;
  if (!NILP(infile)) {
    infile = Fexpand_file_name(infile, get_current_directory(false));
    CHECK_STRING(infile);
  } else {
    // The null device gives end of file at once, so a program that reads its standard input does
    // not hang or take the editor's own.
    infile = build_string("/dev/null");
  }
  lisp_object encoded = encode_file_name(remove_slash_colon(infile));
  int fd = rerid_open(SSDATA(encoded), O_RDONLY, 0);
  if (fd < 0) report_file_error("Opening process input file", infile);
  ptrdiff_t count = specpdl_depth();
  // This must remain the last entry pushed before call_process, which finds it by its position.
  // The -1 passed below says that there is no temporary file to delete.
  record_unwind_protect_int(close_file_unwind, fd);
  return unbind_to(count, call_process(nargs, args, fd, -1));
}

// Write call-process-region's input to a new temporary file: its open
// descriptor, rewound; *NAME gets the file's name.  Pushes the entries
// that delete the file and close the descriptor.
static int create_temp_file(ptrdiff_t nargs, lisp_object *args, lisp_object *name) {
  lisp_object tmpdir = Vtemporary_file_directory;
  if (!STRINGP(tmpdir)) {
    const char *env = std::getenv("TMPDIR");
    tmpdir = build_string(env ? env : "/tmp/");
  }
  lisp_object pattern = Fexpand_file_name(Vtemp_file_name_pattern, tmpdir);
  // A copy, because mkostemp writes the chosen name over the X's in place; PATTERN stays intact
  // for the error message.
  lisp_object file = Fcopy_sequence(encode_file_name(pattern));
  ptrdiff_t count = specpdl_depth();
  // An empty entry is reserved before the file exists and filled in afterwards, so nothing has to
  // be pushed between creating the file and arranging its deletion.
  record_unwind_protect_nothing();
  int fd = mkostemp(SSDATA(file), O_CLOEXEC);
  if (fd < 0) report_file_error("Failed to open temporary file using pattern", pattern);
  set_unwind_protect(count, delete_temp_file, file);
  // Pushed above the deletion entry on purpose: call_process expects the descriptor's entry on
  // top, while the caller's tempfile_index names the one below it.
  record_unwind_protect_int(close_file_unwind, fd);

  lisp_object coding = Vcoding_system_for_write;
  if (NILP(coding)) {
    if (NILP(BVAR(current_buffer, enable_multibyte_characters))) {
      coding = Qraw_text;
    } else {
      lisp_object list = Fcons(Qcall_process_region, Flist(nargs, args));
      lisp_object v = Fvconcat(1, &list);
      lisp_object systems = Ffind_operation_coding_system(ASIZE(v), XVECTOR(v)->contents);
      coding = CONSP(systems) ? XCDR(systems) : Qnil;
    }
  }
  coding = complement_process_encoding_system(coding);
  // The two bindings last only for the write. Undoing them back to this depth leaves the
  // descriptor's entry on top again.
  ptrdiff_t count1 = specpdl_depth();
  specbind(Qcoding_system_for_write, coding);
  // With no handlers in force, the temporary file's name cannot be diverted to one and the text
  // goes to the open descriptor.
  specbind(Qfile_name_handler_alist, Qnil);
  write_region(args[0], args[1], file, Qnil, Qlambda, Qnil, Qnil, fd);
  unbind_to(count1, Qnil);
  // The child shares the file position, which writing left at the end; without the rewind it would
  // see end of file immediately.
  if (lseek(fd, 0, SEEK_SET) < 0) report_file_error("Setting file position", file);
  *name = file;
  return fd;
}

DEFUN("call-process-region", Fcall_process_region, Scall_process_region, 3, MANY, 0,
      "Send the text from START to END to PROGRAM run synchronously.\n"
      "Arguments are START END PROGRAM &optional DELETE DESTINATION DISPLAY &rest ARGS.\n"
      "START a string sends it; START nil the whole buffer.  DELETE non-nil\n"
      "deletes the text first.  The rest is as for `call-process'.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object start = args[0], end = args[1];
  bool empty;
  if (STRINGP(start)) {
    empty = SCHARS(start) == 0;
  } else if (NILP(start)) {
    // The whole buffer is meant here, whatever the narrowing, so the test uses BEG and Z rather
    // than the accessible bounds.
    empty = BEG == Z;
  } else {
    // The bounds are checked and put in order in ARGS itself, so they are read again from there,
    // and create_temp_file sees the corrected values too.
    validate_region(&args[0], &args[1]);
    start = args[0];
    end = args[1];
    empty = XFIXNUM(start) == XFIXNUM(end);
  }
  ptrdiff_t count = specpdl_depth(), tempfile_index = -1;
  lisp_object infile = Qnil;
  int fd;
  if (!empty) {
    // create_temp_file pushes the deletion entry first, so its index is the depth before that
    // call.
    tempfile_index = specpdl_depth();
    fd = create_temp_file(nargs, args, &infile);
  } else {
    fd = rerid_open("/dev/null", O_RDONLY, 0);
    if (fd < 0) report_file_error("Opening null device", Qnil);
    record_unwind_protect_int(close_file_unwind, fd);
  }
  // Deleting waits until the text is in the temporary file, since the child reads it from there
  // and not from the buffer.
  if (nargs > 3 && !NILP(args[3])) {
    if (NILP(start)) {
      // Deleting from BEG to Z needs the whole buffer accessible, so labeled restrictions are
      // lifted first and the ordinary narrowing after them.
      labeled_restrictions_remove_in_current_buffer();
      Fwiden();
      del_range(BEG, Z);
    } else {
      Fdelete_region(start, end);
    }
  }
  // DELETE drops out and INFILE takes the place of START and END, so arguments from index 4 on
  // move down by two. Seven arguments "a" nil "cat" nil t nil "-n" become five: "cat" INFILE t nil
  // "-n". With three or four, just the program and its input remain.
  lisp_object call[nargs > 4 ? nargs - 2 : 2];
  call[0] = args[2];
  call[1] = infile;
  for (ptrdiff_t i = 4; i < nargs; i++) call[i - 2] = args[i];
  ptrdiff_t ncall = nargs > 4 ? nargs - 2 : 2;
  return unbind_to(count, call_process(ncall, call, fd, tempfile_index));
}

void syms_of_callproc() {
  DEFSYM(Qdisplay, "display");
  DEFSYM(Qunhandled_file_name_directory, "unhandled-file-name-directory");
  DEFSYM(QCfile, ":file");
  DEFSYM(Qcoding_system_for_write, "coding-system-for-write");
  // The variable is registered with the collector because no Lisp variable refers to the string it
  // holds.
  staticpro(&Vtemp_file_name_pattern);
  Vtemp_file_name_pattern = build_string("reridXXXXXX");

  DEFVAR_LISP("shell-file-name", Vshell_file_name, "The shell program that commands are run with.");
  DEFVAR_LISP("exec-path", Vexec_path, "Directories searched, in order, for programs run as subprocesses.");
  DEFVAR_LISP("exec-suffixes", Vexec_suffixes, "Suffixes tried after a program's name when looking for its file.");
  Vexec_suffixes = Qnil;
  DEFVAR_LISP("exec-directory", Vexec_directory, "Directory of the helper programs the editor runs itself.");
  DEFVAR_LISP("data-directory", Vdata_directory, "Directory of the architecture-independent data files of the editor.");
  DEFVAR_LISP("doc-directory", Vdoc_directory, "Directory that holds the editor's DOC file.");
  DEFVAR_LISP("configure-info-directory", Vconfigure_info_directory,
              "The info directory chosen when the editor was configured.");
  Vconfigure_info_directory = build_string("/usr/local/share/info");
  DEFVAR_LISP("shared-game-score-directory", Vshared_game_score_directory,
              "Directory shared by the games' score files, or nil.");
  Vshared_game_score_directory = Qnil;
  DEFVAR_LISP("initial-environment", Vinitial_environment,
              "The environment the editor was started with, as NAME=VALUE strings.");
  Vinitial_environment = Qnil;
  DEFVAR_LISP("process-environment", Vprocess_environment,
              "Environment of subprocesses, as NAME=VALUE strings ahead of the inherited\n"
              "ones; a string with no \"=\" removes that variable.");
  Vprocess_environment = Qnil;

  DEFVAR_LISP("vitags-program-name", Vvitags_program_name, "File name of the vitags companion program.");
  DEFVAR_LISP("qtags-program-name", Vqtags_program_name, "File name of the qtags companion program.");
  DEFVAR_LISP("hexcvt-program-name", Vhexcvt_program_name, "File name of the hexcvt companion program.");
  DEFVAR_LISP("olvexclient-program-name", Volvexclient_program_name,
              "File name of the olvexclient companion program.");
  DEFVAR_LISP("mboxmove-program-name", Vmboxmove_program_name, "File name of the mboxmove companion program.");
  DEFVAR_LISP("qbrowse-program-name", Vqbrowse_program_name, "File name of the qbrowse companion program.");
  DEFVAR_LISP("revhist-program-name", Vrevhist_program_name, "File name of the revhist companion program.");
  // The companion programs are found by these names.
  const std::pair<lisp_object *, const char *> programs[] = {
      {&Vvitags_program_name, "vitags"},   {&Vqtags_program_name, "qtags"},
      {&Vhexcvt_program_name, "hexcvt"},   {&Volvexclient_program_name, "olvexclient"},
      {&Vmboxmove_program_name, "mboxmove"}, {&Vqbrowse_program_name, "qbrowse"},
      {&Vrevhist_program_name, "revhist"}};
  for (auto [var, name] : programs)
    *var = build_string(name);

  // A world made without a command line (the unit tests) reads the build
  // tree's files, as the program started from the tree does.
  init_callproc_1();
  // The C environment is asked here because process-environment is still nil at this point.
  // Passing true skips the check of the usual place, but the tree's etc/ must still hold the
  // marker file to be taken.
  if (!std::getenv("OLVEXDATA")) use_build_tree_data(true);
}
