// Start-up paths: data-directory and doc-directory, from the environment or
// the installation, with the build tree standing in for an uninstalled
// program.

#include "callproc.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "fileio.h"

namespace {

// The first directory of the path list in the environment variable VAR, or
// DEFAULT_PATH when VAR is unset, as a directory name; an empty element is ".".
lisp_object first_path_directory(const char *var, const char *default_path) {
  const char *path = std::getenv(var);
  if (!path) path = default_path;
  const char *colon = std::strchr(path, ':');
  ptrdiff_t len = colon ? colon - path : ptrdiff_t(std::strlen(path));
  lisp_object first = len ? make_unibyte_string(path, len) : build_string(".");
  return Ffile_name_as_directory(first);
}

bool directory_p(const char *name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void init_callproc_1() { Vdata_directory = first_path_directory("OLVEXDATA", RERID_DATA_DIR); }

void init_callproc() {
  if (std::getenv("OLVEXDATA")) return;
  const char *build_etc = RERID_BUILD_DIR "/etc/";
  if ((!NILP(Vinstallation_directory) || !directory_p(SSDATA(Vdata_directory))) && directory_p(build_etc))
    Vdata_directory = build_string(build_etc);
}

void syms_of_callproc() {
  DEFVAR_LISP("data-directory", Vdata_directory,
              "The directory of the data files read at run time, the charset maps among them.");
  init_callproc_1();
  init_callproc();
  // The documentation-string file lies in the build tree's etc/ unless
  // OLVEXDOC names another place.
  DEFVAR_LISP("doc-directory", Vdoc_directory, "Directory containing the DOC file that comes with Rerid.");
  const char *doc = std::getenv("OLVEXDOC");
  Vdoc_directory = doc && *doc ? first_path_directory("OLVEXDOC", "") : build_string(RERID_BUILD_DIR "/etc/");
}
