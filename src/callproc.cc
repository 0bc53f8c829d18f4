// Children's environment and the start-up paths: the Lisp environment list
// and its lookups, the environment block and working directory a child gets,
// and the installation directories (data, documentation, programs, shell).

#include "callproc.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "buffer.h"
#include "coding.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "frame.h"
#include "lread.h"
#include "rerid.h"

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
  if (SBYTES(entry) < len || std::memcmp(SDATA(entry), name, size_t(len)) != 0) return false;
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
  for (; CONSP(env) && STRINGP(XCAR(env)); env = XCDR(env))
    if (entry_defines(XCAR(env), name, len, value, valuelen)) return true;
  return false;
}

bool is_display(const char *name, ptrdiff_t len) { return len == 7 && std::memcmp(name, "DISPLAY", 7) == 0; }

lisp_object frame_display(lisp_object frame) {
  if (NILP(frame)) frame = selected_frame;
  return FRAMEP(frame) && FRAME_LIVE_P(XFRAME(frame)) ? Fframe_parameter(frame, Qdisplay) : Qnil;
}

// True with the value when NAME has one in process-environment; DISPLAY
// falls back on FRAME's display and then on initial-environment.
bool getenv_internal(const char *name, ptrdiff_t len, char **value, ptrdiff_t *valuelen, lisp_object frame) {
  if (getenv_internal_1(name, len, value, valuelen, Vprocess_environment)) return *value != nullptr;
  if (!is_display(name, len)) return false;
  lisp_object display = frame_display(frame);
  if (STRINGP(display)) {
    *value = SSDATA(display);
    *valuelen = SBYTES(display);
    return true;
  }
  return getenv_internal_1(name, len, value, valuelen, Vinitial_environment) && *value;
}

// Append STRING after the entries [ENV, END) unless one of them already
// defines its name; the new end.
char **add_env(char **env, char **end, char *string) {
  const char *eq = std::strchr(string, '=');
  if (eq) {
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

char *egetenv_internal(const char *name, ptrdiff_t len) {
  char *value;
  ptrdiff_t valuelen;
  return getenv_internal(name, len, &value, &valuelen, Qnil) ? value : nullptr;
}

DEFUN("getenv-internal", Fgetenv_internal, Sgetenv_internal, 1, 2, 0,
      "Get the value of environment variable VARIABLE.\n"
      "VARIABLE should be a string.  Value is nil if VARIABLE is undefined in\n"
      "the environment.  Otherwise, value is a string.\n"
      "\n"
      "This function searches `process-environment' for VARIABLE.\n"
      "\n"
      "If optional parameter ENV is a list, then search this list instead of\n"
      "`process-environment', and return t when encountering a negative entry\n"
      "(an entry for a variable with no value).")
(lisp_object variable, lisp_object env) {
  CHECK_STRING(variable);
  char *value;
  ptrdiff_t valuelen;
  if (CONSP(env)) {
    if (!getenv_internal_1(SSDATA(variable), SBYTES(variable), &value, &valuelen, env)) return Qnil;
    return value ? make_string(value, valuelen) : Qt;
  }
  if (getenv_internal(SSDATA(variable), SBYTES(variable), &value, &valuelen, env))
    return make_string(value, valuelen);
  return Qnil;
}

lisp_object remove_slash_colon(lisp_object name) {
  if (SBYTES(name) < 2 || SREF(name, 0) != '/' || SREF(name, 1) != ':') return name;
  return make_specified_string(SSDATA(name) + 2, SCHARS(name) - 2, SBYTES(name) - 2, STRING_MULTIBYTE(name));
}

lisp_object get_current_directory(bool encode) {
  lisp_object curdir = BVAR(current_buffer, directory);
  lisp_object dir = call1(Qunhandled_file_name_directory, curdir);
  if (NILP(dir)) dir = build_string("~");
  dir = remove_slash_colon(expand_and_dir_to_file(dir));
  lisp_object encoded = encode_file_name(dir);
  // A child cannot report a failed change of directory: refuse it here.
  if (!file_accessible_directory_p(encoded)) report_file_error("Setting current directory", curdir);
  return encode ? encoded : dir;
}

char **make_environment_block(lisp_object directory) {
  char *pwd = unwind_string("PWD=", SSDATA(directory), size_t(SBYTES(directory)));
  for (char *end = pwd + std::strlen(pwd); end - (pwd + 4) > 2 && end[-1] == '/';) *--end = '\0';

  ptrdiff_t n = 0;
  bool has_display = false;
  for (lisp_object tem = Vprocess_environment; CONSP(tem) && STRINGP(XCAR(tem)); tem = XCDR(tem)) {
    n++;
    lisp_object s = XCAR(tem);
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

  char **env = static_cast<char **>(xnmalloc(n + 2 + add_display, sizeof *env));
  record_unwind_protect_ptr(xfree, env);
  char **end = env;
  if (egetenv_internal("PWD", 3)) *end++ = pwd;  // only a PWD the Lisp environment has is passed on
  if (add_display) end = add_env(env, end, unwind_string("DISPLAY=", SSDATA(display), size_t(SBYTES(display))));
  for (lisp_object tem = Vprocess_environment; CONSP(tem) && STRINGP(XCAR(tem)); tem = XCDR(tem))
    end = add_env(env, end, SSDATA(XCAR(tem)));
  *end = nullptr;
  // Lone names only kept later definitions out; they do not reach the child.
  char **to = env;
  for (char **from = env; *from; from++)
    if (std::strchr(*from, '=')) *to++ = *from;
  *to = nullptr;
  return env;
}

void set_initial_environment() {
  for (char **envp = environ; *envp; envp++) Vprocess_environment = Fcons(build_string(*envp), Vprocess_environment);
  Vinitial_environment = Fcopy_sequence(Vprocess_environment);
}

void init_callproc_1() {
  Vdata_directory = first_directory(decode_env_path("OLVEXDATA", RERID_DATA_DIR, false));
  Vdoc_directory = first_directory(decode_env_path("OLVEXDOC", RERID_DATA_DIR, false));
  lisp_object programs = decode_env_path("OLVEXPATH", RERID_LIBEXEC_DIR, false);
  Vexec_directory = first_directory(programs);
  Vexec_path = nconc2(decode_env_path("PATH", "", false), programs);
}

// Where the data files are when OLVEXDATA does not say: the build tree's
// etc/ for a program run from the tree, or when the usual place holds none.
// The documentation file is written there too, so it follows unless
// OLVEXDOC names its place.
static void use_build_tree_data(bool from_tree) {
  if (!from_tree && file_in_directory_exists(DATA_MARKER, Vdata_directory) && NILP(Vinstallation_directory)) return;
  lisp_object etc = build_string(BUILD_TREE_ETC);
  if (!file_in_directory_exists(DATA_MARKER, etc)) return;
  Vdata_directory = etc;
  if (NILP(Vinstallation_directory) && !std::getenv("OLVEXDOC")) Vdoc_directory = etc;
}

void init_callproc() {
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
    if (NILP(Fmember(programs, Vexec_path)))
      Vexec_path = nconc2(decode_env_path("PATH", "", false), decode_env_path("OLVEXPATH", SSDATA(programs), false));
    Vexec_directory = Ffile_name_as_directory(programs);
    if (!data_dir) Vdoc_directory = Ffile_name_as_directory(etc);
  }
  if (!data_dir) use_build_tree_data(from_tree);

  if (!will_dump_p()) check_directory("arch-dependent data dir", Vexec_directory);
  check_directory("arch-independent data dir", Vdata_directory);

  const char *shell = std::getenv("SHELL");
  Vshell_file_name = build_string(shell ? shell : "/bin/sh");
  Vshared_game_score_directory = Qnil;
}

void syms_of_callproc() {
  DEFSYM(Qdisplay, "display");
  DEFSYM(Qunhandled_file_name_directory, "unhandled-file-name-directory");

  DEFVAR_LISP("shell-file-name", Vshell_file_name, "File name to load inferior shells from.");
  DEFVAR_LISP("exec-path", Vexec_path, "List of directories to search programs to run in subprocesses.");
  DEFVAR_LISP("exec-suffixes", Vexec_suffixes, "List of suffixes to try to find executable file names.");
  Vexec_suffixes = Qnil;
  DEFVAR_LISP("exec-directory", Vexec_directory, "Directory for executables for Rerid to invoke.");
  DEFVAR_LISP("data-directory", Vdata_directory, "Directory of machine-independent files that come with Rerid.");
  DEFVAR_LISP("doc-directory", Vdoc_directory, "Directory containing the DOC file that comes with Rerid.");
  DEFVAR_LISP("configure-info-directory", Vconfigure_info_directory,
              "For internal use by the build procedure only.");
  Vconfigure_info_directory = build_string("/usr/local/share/info");
  DEFVAR_LISP("shared-game-score-directory", Vshared_game_score_directory,
              "Directory of score files for games which come with Rerid.");
  Vshared_game_score_directory = Qnil;
  DEFVAR_LISP("initial-environment", Vinitial_environment,
              "List of environment variables inherited from the parent process.");
  Vinitial_environment = Qnil;
  DEFVAR_LISP("process-environment", Vprocess_environment,
              "List of overridden environment variables for subprocesses to inherit.\n"
              "Each element should be a string of the form ENVVARNAME=VALUE; a string\n"
              "without \"=\" means that the variable is unset in subprocesses.");
  Vprocess_environment = Qnil;

  DEFVAR_LISP("vitags-program-name", Vvitags_program_name, "Name of the vitags program distributed with Rerid.");
  DEFVAR_LISP("qtags-program-name", Vqtags_program_name, "Name of the qtags program distributed with Rerid.");
  DEFVAR_LISP("hexcvt-program-name", Vhexcvt_program_name, "Name of the hexcvt program distributed with Rerid.");
  DEFVAR_LISP("olvexclient-program-name", Volvexclient_program_name,
              "Name of the olvexclient program distributed with Rerid.");
  DEFVAR_LISP("mboxmove-program-name", Vmboxmove_program_name, "Name of the mboxmove program distributed with Rerid.");
  DEFVAR_LISP("qbrowse-program-name", Vqbrowse_program_name, "Name of the qbrowse program distributed with Rerid.");
  DEFVAR_LISP("revhist-program-name", Vrevhist_program_name, "Name of the revhist program distributed with Rerid.");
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
  if (!std::getenv("OLVEXDATA")) use_build_tree_data(true);
}
