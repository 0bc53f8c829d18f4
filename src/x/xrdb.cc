// The X resource database of a display: built from the built-in defaults,
// application-default files, the user's files, the server's strings, the
// environment and -xrm in order of strength, and the string lookups the
// frame code makes through the terminal.

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xterm-display.h"
#include "object.h"

XrmQuark x_rm_string;

namespace {

char *x_customization_string;

const char *const builtin_resources[] = {
    "Rerid.dialog*.background: grey75",
    "*XkwMenu*background: grey75",
    "Rerid*verticalScrollBar.background: grey75",
    "Rerid*horizontalScrollBar.background: grey75",
};

// Xlib splits names into a fixed list; more components than it holds are
// refused rather than overflow it.
constexpr int MAX_COMPONENTS = 99;

// At most as many components as separators plus one.
bool too_many_components(const char *name) {
  int pieces = 1;
  for (const char *p = name; *p; p++)
    if ((*p == '.' || *p == '*') && ++pieces > MAX_COMPONENTS) return true;
  return false;
}

// Append the expansion of TEMPLATE (LENGTH bytes) to OUT; false when the
// template cannot be expanded.
bool expand_template(std::string &out, const char *tmpl, ptrdiff_t length, const char *class_) {
  for (ptrdiff_t i = 0; i < length; i++) {
    if (tmpl[i] != '%') {
      out += tmpl[i];
      continue;
    }
    if (++i == length) break;  // a lone trailing % is dropped
    switch (tmpl[i]) {
      case '%': out += '%'; break;
      case 'C':
        if (x_customization_string) out += x_customization_string;
        break;
      case 'L':
      case 'l': {
        const char *lang = getenv("LANG");
        if (!lang) return false;
        out += lang;
        break;
      }
      case 'N': out += class_; break;
      case 'T': out += "app-defaults"; break;
      case 'c':
      case 't': return false;
      default: break;  // %S and the rest stand for nothing here
    }
  }
  return true;
}

const char *home_directory() {
  if (const char *home = getenv("HOME")) return home;
  const passwd *pw = getpwuid(getuid());
  return pw ? pw->pw_dir : "";
}

XrmDatabase home_file_database(const char *name) {
  std::string file = home_directory();
  file += '/';
  file += name;
  return XrmGetFileDatabase(file.c_str());
}

// Merge SOURCE (consumed) into *TARGET, SOURCE's entries winning.
void merge(XrmDatabase source, XrmDatabase *target) {
  if (source) XrmMergeDatabases(source, target);
}

XrmDatabase user_application_defaults(const char *myclass) {
  if (const char *path = getenv("XUSERFILESEARCHPATH"))
    if (XrmDatabase db = search_magic_path(path, myclass, nullptr)) return db;
  const char *dirs[] = {getenv("XAPPLRESDIR"), home_directory()};
  for (const char *dir : dirs) {
    if (!dir) continue;
    if (XrmDatabase db = search_magic_path(dir, myclass, "/%L/%N")) return db;
    if (XrmDatabase db = search_magic_path(dir, myclass, "/%N")) return db;
  }
  return nullptr;
}

XrmDatabase environment_database() {
  if (const char *file = getenv("XENVIRONMENT")) return XrmGetFileDatabase(file);
  if (!STRINGP(Vsystem_name)) return nullptr;
  std::string name = ".Xdefaults-";
  name.append(SSDATA(Vsystem_name), SBYTES(Vsystem_name));
  return home_file_database(name.c_str());
}

}  // namespace

XrmDatabase magic_db(const char *string, ptrdiff_t length, const char *class_, const char *suffix) {
  std::string file;
  if (!expand_template(file, string, length, class_)) return nullptr;
  if (suffix && !expand_template(file, suffix, strlen(suffix), class_)) return nullptr;
  return XrmGetFileDatabase(file.c_str());
}

XrmDatabase search_magic_path(const char *path, const char *class_, const char *suffix) {
  for (const char *p = path;;) {
    const char *end = strchrnul(p, ':');
    // An empty element names the class in the current directory.
    XrmDatabase db = end == p ? magic_db("%N%S", 4, class_, suffix) : magic_db(p, end - p, class_, suffix);
    if (db) return db;
    if (!*end) return nullptr;
    p = end + 1;
  }
}

int x_get_resource(XrmDatabase rdb, const char *name, const char *class_, XrmRepresentation expected_type,
                   XrmValue *ret_value) {
  if (too_many_components(name) || too_many_components(class_)) return 0;
  XrmQuark namelist[MAX_COMPONENTS + 1], classlist[MAX_COMPONENTS + 1];
  XrmStringToQuarkList(name, namelist);
  XrmStringToQuarkList(class_, classlist);
  XrmRepresentation type;
  XrmValue value;
  if (!XrmQGetResource(rdb, namelist, classlist, &type, &value) || type != expected_type) return 0;
  *ret_value = value;
  return value.size;
}

const char *x_get_string_resource(void *rdb, const char *name, const char *class_) {
  if (inhibit_x_resources) return nullptr;
  XrmValue value;
  if (!x_get_resource(*static_cast<XrmDatabase *>(rdb), name, class_, x_rm_string, &value)) return nullptr;
  return static_cast<const char *>(value.addr);
}

char *x_get_customization_string(XrmDatabase db, const char *name, const char *class_) {
  std::string full_name = std::string(name) + ".customization";
  std::string full_class = std::string(class_) + ".Customization";
  XrmValue value;
  if (!x_get_resource(db, full_name.c_str(), full_class.c_str(), x_rm_string, &value)) return nullptr;
  return strndup(static_cast<const char *>(value.addr), value.size ? value.size - 1 : 0);
}

XrmDatabase x_load_resources(Display *dpy, const char *xrm_string, const char *myname, const char *myclass) {
  XrmInitialize();  // the parser's "String" type is unset until then
  x_rm_string = XrmStringToQuark("String");
  XrmDatabase rdb = XrmGetStringDatabase("");
  for (const char *line : builtin_resources) XrmPutLineResource(&rdb, line);

  // The server's resources, or the user's .Xdefaults when it has none; the
  // screen's own resources override them.
  const char *server_string = XResourceManagerString(dpy);
  XrmDatabase server_db = server_string ? XrmGetStringDatabase(server_string) : home_file_database(".Xdefaults");
  if (char *screen_string = XScreenResourceString(DefaultScreenOfDisplay(dpy))) {
    merge(XrmGetStringDatabase(screen_string), &server_db);
    XFree(screen_string);
  }

  free(x_customization_string);
  x_customization_string = server_db ? x_get_customization_string(server_db, myname, myclass) : nullptr;

  const char *app_path = getenv("XFILESEARCHPATH");
  merge(search_magic_path(app_path ? app_path : RERID_APP_DEFAULTS_PATH, myclass, nullptr), &rdb);
  merge(user_application_defaults(myclass), &rdb);
  merge(server_db, &rdb);
  merge(environment_database(), &rdb);
  if (xrm_string) merge(XrmGetStringDatabase(xrm_string), &rdb);
  return rdb;
}
