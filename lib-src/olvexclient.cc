// olvexclient: hands files or expressions to a running rerid server over a
// private local socket or a TCP connection with the server file's key, and
// prints the replies; without a server it runs an alternate editor or starts a
// daemon, and for a terminal frame it relays job control and window size.
#include <arpa/inet.h>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "acl.h"

// A run parses the options into file-scope settings, obtains a connected stream socket, writes one
// request line to it and then acts on reply lines until the peer closes, an error reply sets
// exit_status or a receive fails. What is sent passes through one shared buffer, so the TCP
// authentication prefix and the request after it leave in order on the same stream. The signal
// handlers just set flags, and act_on_signals does the work later from the receive and send loops.
// The options must be parsed first, because file arguments are read from main_argv starting at
// optind.
extern char **environ;

namespace {

// ---- Settings from the command line and the environment ----

const char *progname = "olvexclient";
// Null means no fallback was asked for, while an empty string means a daemon is to be started.
// Code that tests this pointer must keep the two cases apart.
const char *alternate_editor;
const char *vesk_prefix;
const char *socket_name;
const char *server_file;
const char *display;
const char *parent_id;
const char *frame_parameters;
// Seconds, with 0 meaning that no limit was given; parse_timeout rejects 0 as input, so the two
// cannot be confused.
uintmax_t timeout;
bool tty, create_frame, reuse_frame, eval, suppress_output, quiet, nowait;
// Stays 0 until a "-rerid-pid" reply arrives. Until then a window size change remains pending in
// its flag instead of being sent on.
pid_t rerid_pid;
int main_argc;
// The same array that getopt_long_only reorders, so once parsing is over the entries from optind
// on are the non-option arguments.
char **main_argv;

// Lines read from standard input for --eval, kept so a resent request carries them too.
std::vector<std::string> stdin_expressions;
// Standard input can be read just once, so a resent request must take its expressions from the
// saved vector and not from the stream.
bool stdin_read;

constexpr int no_socket = -1;     // act_on_signals called from inside a send
constexpr int path_max_len = 107; // a local socket path, without its terminator

// Set to 1 by an error reply, which also ends the receive loop, and by run after a failed receive.
int exit_status;
bool line_start = true;  // all printed on standard output so far ends with a newline

// Declared early because the send path may end the run through it; it becomes the alternate editor
// if one is set and otherwise exits with 1.
[[noreturn]] void fail();
void act_on_signals(int sock);

void message(bool to_stderr, const char *format, ...) {
  FILE *f = to_stderr ? stderr : stdout;
  va_list ap;
  va_start(ap, format);
  vfprintf(f, format, ap);
  va_end(ap);
  fflush(f);
}

void *xmalloc(size_t size) {
  void *p = malloc(size);
  if (!p) {
    perror("malloc");
    exit(1);
  }
  return p;
}

// ---- The send buffer ----

char send_buffer[4096 + 1];
// Count of bytes waiting at the front of send_buffer. Between calls of send_bytes it stays below
// 4096, so there is room for at least one more byte on entry.
int sblen;

// Sends everything buffered; a short send leaves the rest for the next pass, so
// the request's last bytes are not left behind when no later flush comes.
void flush_send_buffer(int sock) {
  while (sblen > 0) {
    ssize_t n = send(sock, send_buffer, sblen, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        // Passing no_socket keeps the "-suspend" and "-resume" rows out of a half-sent buffer;
        // their flags stay set and are handled once act_on_signals is called with the real socket.
        act_on_signals(no_socket);
        continue;
      }
      message(true, "%s: failed to send %d bytes to socket: %s\n", progname, sblen,
              strerror(errno));
      fail();
    }
    // send may take fewer bytes than offered, so the unsent ones move to the front. With 100
    // buffered and 60 taken, 40 are moved and sblen becomes 40 for the next pass.
    memmove(send_buffer, send_buffer + n, sblen - n);
    sblen -= int(n);
  }
}

// Data goes out when the buffer is full or its last byte is a newline. For 5000 bytes without a
// newline and an empty buffer, 4096 are sent and 904 wait, which is why a request has to end with
// a newline.
void send_bytes(int sock, const char *data, size_t len) {
  while (len > 0) {
    size_t room = sizeof send_buffer - 1 - sblen;
    size_t piece = len < room ? len : room;
    memcpy(send_buffer + sblen, data, piece);
    sblen += int(piece);
    data += piece;
    len -= piece;
    // The index is valid here because the loop runs with len above 0 and room above 0, so at least
    // one byte has just been added.
    if (sblen == int(sizeof send_buffer - 1) || send_buffer[sblen - 1] == '\n')
      flush_send_buffer(sock);
  }
}

void send_to_rerid(int sock, const char *text) { send_bytes(sock, text, strlen(text)); }

// ---- Quoting ----

// Writes the quoted form of TEXT (LEN bytes) to OUT, which holds 2 * LEN + 1.
size_t quote_into(const char *text, size_t len, char *out) {
  char *o = out;
  for (size_t i = 0; i < len; i++) {
    char c = text[i];
    if (c == ' ') {
      *o++ = '&';
      *o++ = '_';
    } else if (c == '\n') {
      *o++ = '&';
      *o++ = 'n';
    } else if (c == '&' || (c == '-' && i == 0)) {
      *o++ = '&';
      *o++ = c;
    } else {
      *o++ = c;
    }
  }
  *o = '\0';
  return size_t(o - out);
}

// The length is explicit so that lines read from standard input are sent whole even if they hold
// null bytes.
void quote_argument(int sock, const char *text, size_t len) {
  char *copy = static_cast<char *>(xmalloc(2 * len + 1));
  size_t n = quote_into(text, len, copy);
  send_bytes(sock, copy, n);
  free(copy);
}

void quote_argument(int sock, const char *text) { quote_argument(sock, text, strlen(text)); }

// Undoes the quoting of the C string TEXT in place.
char *unquote_argument(char *text) {
  // Writing over the input works because each output byte uses up at least one input byte, so out
  // cannot pass in. For example "a&_b&n" becomes "a b" and a newline, and an "&" before some other
  // character simply yields that character.
  char *in = text, *out = text;
  while (*in) {
    char c = *in++;
    if (c == '&') {
      c = *in++;
      if (c == '_')
        c = ' ';
      else if (c == 'n')
        c = '\n';
      else if (c == '\0')
        break;  // a lone "&" at the end ends the text
    }
    *out++ = c;
  }
  *out = '\0';
  return text;
}

// ---- Terminal and signals ----

volatile sig_atomic_t got_sigcont, got_sigtstp, got_sigttou, got_sigwinch;

void handle_sigcont(int) { got_sigcont = 1; }
void handle_sigtstp(int) { got_sigtstp = 1; }
void handle_sigttou(int) { got_sigttou = 1; }
void handle_sigwinch(int) { got_sigwinch = 1; }

// 0 without a controlling terminal on standard output, our process group when it
// is the terminal's foreground group, its negation when we run in the background.
pid_t process_grouping() {
  pid_t tcpgrp = tcgetpgrp(STDOUT_FILENO);
  if (tcpgrp < 0) return 0;
  pid_t pgrp = getpgrp();
  return tcpgrp == pgrp ? pgrp : -pgrp;
}

// No SA_RESTART: a signal must break a waiting receive or send so it is acted on.
void install_handler(int sig, void (*handler)(int), bool keep_if_ignored) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  if (keep_if_ignored) {
    // A signal that was ignored when the program started stays ignored, as a parent that set it so
    // expects. Calls that reinstall a handler pass false to skip this test.
    if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) return;
    memset(&sa, 0, sizeof sa);
  }
  sa.sa_handler = handler ? handler : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

// The server is told first, because nothing can be sent once the process has stopped. The default
// action must be in place for raise to stop the process, and the handler goes back afterwards so
// that the next stop is noticed too.
void act_on_tty_signal(int sig, void (*handler)(int), int sock) {
  send_to_rerid(sock, "-suspend \n");
  install_handler(sig, nullptr, false);
  raise(sig);  // stops us until continued
  install_handler(sig, handler, false);
}

void act_on_signals(int sock) {
  // Handling one signal can bring another: being continued after a stop sets got_sigcont, and the
  // next pass then sends "-resume". The loop ends after a pass that found nothing to do.
  for (;;) {
    bool acted = false;
    // The flag is cleared only once the pid is known, so a size change that comes earlier is
    // forwarded on a later call.
    if (got_sigwinch && rerid_pid > 0) {
      got_sigwinch = 0;
      kill(rerid_pid, SIGWINCH);
      acted = true;
    }
    if (sock != no_socket) {
      if (got_sigcont) {
        got_sigcont = 0;
        acted = true;
        if (process_grouping() < 0) {
          // Signal 0 as the target pid means the whole process group, so a wrapper script stops
          // together with this program.
          if (tty) kill(0, SIGTTIN);  // stop again until brought to the foreground
        } else {
          send_to_rerid(sock, "-resume \n");
        }
      }
      if (got_sigtstp) {
        got_sigtstp = 0;
        acted = true;
        act_on_tty_signal(SIGTSTP, handle_sigtstp, sock);
      }
      if (got_sigttou) {
        got_sigttou = 0;
        acted = true;
        act_on_tty_signal(SIGTTOU, handle_sigttou, sock);
      }
    }
    if (!acted) return;
  }
}

// No usable terminal: fatal for a terminal frame, else the request goes without "-tty".
bool refuse_tty(const char *why) {
  if (tty) {
    message(true, "%s: %s\n", progname, why);
    fail();
  }
  return false;
}

// Finds the terminal for "-tty"; false when none may be used (fatal with -t).
bool find_tty(const char **name, const char **type) {
  const char *n = ttyname(STDOUT_FILENO);
  if (!n) return refuse_tty("could not get terminal name");
  const char *t = getenv("TERM");
  if (!t) return refuse_tty("please set the TERM variable to your terminal type");
  const char *inside = getenv("INSIDE_RERID");
  if (inside && strstr(inside, ",term:") && strncmp(t, "qterm", 5) == 0)
    return refuse_tty("opening a frame in an Rerid term buffer is not supported");
  // Handlers are installed only after the terminal has been accepted; without one the signals keep
  // their earlier actions.
  install_handler(SIGCONT, handle_sigcont, true);
  install_handler(SIGTSTP, handle_sigtstp, true);
  install_handler(SIGTTOU, handle_sigttou, true);
  install_handler(SIGWINCH, handle_sigwinch, true);
  *name = n;
  *type = t;
  return true;
}

// ---- The alternate editor and the daemon ----

// Splits S in place into words at spaces, or at double quotes for a quoted word.
char **split_words(char *s, int extra, int *count) {
  char **words = nullptr;
  int n = 0;
  auto add = [&](char *w) {
    char **grown = static_cast<char **>(realloc(words, sizeof *words * (n + 1 + extra + 1)));
    if (!grown) {
      perror("realloc");
      exit(1);
    }
    words = grown;
    words[n++] = w;
  };
  for (char *p = s;;) {
    // Holds the last separator skipped, which decides how the word ends: after a double quote it
    // runs to the next double quote, otherwise to the next space.
    char last = '\0';
    while (*p == ' ' || *p == '"') last = *p++;
    if (!*p) break;
    char *end = strchr(p, last == '"' ? '"' : ' ');
    add(p);
    if (!end) break;
    *end = '\0';
    p = end + 1;
  }
  *count = n;
  return words;
}

[[noreturn]] void fail() {
  if (alternate_editor && *alternate_editor) {
    char *copy = strdup(alternate_editor);
    if (!copy) {
      perror("strdup");
      exit(1);
    }
    // The command's own words are followed by the remaining arguments of this run, so the
    // alternate editor receives the same files. Options before optind are not passed on.
    int rest = main_argc - optind, n;
    char **argv = split_words(copy, rest, &n);
    if (n > 0) {  // an editor of spaces alone names nothing to run
      for (int i = 0; i < rest; i++) argv[n + i] = main_argv[optind + i];
      argv[n + rest] = nullptr;
      execvp(argv[0], argv);
    }
    // Reached only when execvp has returned, which means it failed, or when there was no word to
    // run.
    message(true, "%s: error executing alternate editor \"%s\"\n", progname, alternate_editor);
  }
  exit(1);
}

// ---- Finding and connecting to the server ----

const int current_directory = AT_FDCWD;  // connect_socket's marker: NAME is a path
int saved_cwd = -1;                      // opened on first need, kept for the run
// A failed open of the current directory is remembered here and returned on later calls instead of
// being tried again.
int saved_cwd_errno;

int file_has_acl(const char *name, const struct stat *st) {
  if (S_ISLNK(st->st_mode)) return 0;
  return acl_trivial(name);
}

// Returns 0 or errno. The caller must have limited NAME to path_max_len bytes, since the copy into
// sun_path includes the terminator and makes no check of its own.
int connect_path(int sock, const char *name) {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, name, strlen(name) + 1);
  return connect(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0 ? 0 : errno;
}

// Connects SOCK to NAME in DIRECTORY, after checking that the directory is
// UID's own, closed to others and without an access list. 0, errno or -1.
int connect_socket(int directory, const char *name, int sock, uid_t uid) {
  if (strlen(name) > size_t(path_max_len)) return ENAMETOOLONG;
  if (directory == current_directory) return connect_path(sock, name);
  struct stat st;
  if (fstat(directory, &st) != 0) return errno;
  // Only ownership and the write bits are tested: mode 0755 passes, while 0775 gives -1, which
  // set_local_socket reports as a permission problem and not as a system error.
  if (st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH))) return -1;
  if (saved_cwd < 0 && saved_cwd_errno == 0) {
    saved_cwd = open(".", O_RDONLY | O_CLOEXEC);
    if (saved_cwd < 0) saved_cwd_errno = errno;
  }
  if (saved_cwd < 0) return saved_cwd_errno;
  // Entering the directory through its descriptor makes the access list test and the connect act
  // on the very directory that fstat examined, even if its path is renamed meanwhile. It also
  // means the socket address holds just the short name.
  if (fchdir(directory) != 0) return errno;
  int has_acl = file_has_acl(".", &st);
  int r = has_acl > 0 ? -1 : has_acl < 0 ? errno : connect_path(sock, name);
  // The process must be back where it started, since relative names and the "-dir" row depend on
  // it; going on in the wrong directory would send wrong paths, so this ends the run.
  if (fchdir(saved_cwd) != 0) {
    message(true, "%s: .: %s\n", progname, strerror(errno));
    exit(1);
  }
  return r;
}

// Builds "/rerid<UID>/NAME" after PREFIX_LENGTH bytes of PATH and connects in
// that directory, checked. 0, errno (ENAMETOOLONG for a long path) or -1.
int local_sockname(int sock, char path[path_max_len + 1], size_t prefix_length, uid_t uid,
                   const char *name) {
  if (prefix_length > size_t(path_max_len)) return ENAMETOOLONG;
  size_t room = path_max_len + 1 - prefix_length;
  // With the prefix "/tmp", uid 1000 and the name "server", 17 characters are added to 4, giving
  // "/tmp/rerid1000/server". A result of room or more means snprintf cut the path short.
  int n = snprintf(path + prefix_length, room, "/rerid%lu/%s", (unsigned long)uid, name);
  if (n < 0 || size_t(n) >= room) return ENAMETOOLONG;
  // NAME holds no slash when this is called, so the last slash divides the directory from the
  // socket name. It is blanked for the open and then restored, leaving PATH whole.
  char *slash = strrchr(path + prefix_length + 1, '/');
  *slash = '\0';
  // O_NOFOLLOW makes the open fail when the last component, the per-user directory, is a symbolic
  // link.
  int dir = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  *slash = '/';
  if (dir < 0) return errno;
  int r = connect_socket(dir, slash + 1, sock, uid);
  close(dir);
  return r;
}

// The whole path of the checked way, for messages about a path too long to build.
std::string checked_path(const char *prefix, uid_t uid, const char *name) {
  return std::string(prefix) + "/rerid" + std::to_string((unsigned long)uid) + "/" + name;
}

[[noreturn]] void too_long(const std::string &path, bool through_fail) {
  message(true, "%s: socket-name %.*s... too long\n", progname, path_max_len, path.c_str());
  if (through_fail) fail();
  exit(1);
}

// Returns a connected socket or -1 after printing the reason. A name with a slash is used as a
// path; otherwise XDG_RUNTIME_DIR supplies the directory if set, and failing that the per-user
// directory under TMPDIR or /tmp is used.
int set_local_socket(const char *name) {
  uid_t uid = geteuid();
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    message(true, "%s: can't create socket: %s\n", progname, strerror(errno));
    fail();
  }
  char path[path_max_len + 1];
  std::string shown;  // the path the messages name
  int err;
  bool checked = false;
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  if (strchr(name, '/') || runtime) {
    shown = strchr(name, '/') ? std::string(name) : std::string(runtime) + "/rerid/" + name;
    if (shown.size() > size_t(path_max_len)) too_long(shown, true);
    err = connect_socket(current_directory, shown.c_str(), sock, uid);
  } else {
    checked = true;
    const char *tmpdir = getenv("TMPDIR");
    if (!tmpdir) tmpdir = "/tmp";
    size_t prefix_length = strlen(tmpdir);
    // An overlong prefix is not copied, and local_sockname rejects the same length before it
    // touches PATH.
    if (prefix_length <= size_t(path_max_len)) memcpy(path, tmpdir, prefix_length);
    shown = checked_path(tmpdir, uid, name);
    err = local_sockname(sock, path, prefix_length, uid, name);
    if (err == ENAMETOOLONG) too_long(shown, true);
    if (err != 0) {
      // The socket may be another login's of the same person, as after su.
      const char *user = getenv("LOGNAME");
      if (!user) user = getenv("USER");
      struct passwd *pw = user ? getpwnam(user) : nullptr;
      // The second try is made only for a different uid, as the same one would just repeat the
      // failed attempt. From here on the messages name the second path.
      if (pw && pw->pw_uid != uid) {
        shown = checked_path(tmpdir, pw->pw_uid, name);
        err = local_sockname(sock, path, prefix_length, pw->pw_uid, name);
        if (err == ENAMETOOLONG) too_long(shown, false);
      }
    }
  }
  if (err == 0) return sock;
  close(sock);
  if (err == -1) {
    message(true, "%s: Invalid permissions on parent directory of socket: %s\n", progname,
            shown.c_str());
  } else if (err == ENOENT) {
    std::string run_dir = "/run/user/" + std::to_string((unsigned long)uid);
    // The hint is given only when the temporary directory was searched and the usual runtime
    // directory exists and can be entered, which suggests that the variable was merely not passed
    // on.
    if (checked && faccessat(AT_FDCWD, run_dir.c_str(), X_OK, AT_EACCESS) == 0)
      message(true,
              "%s: Should XDG_RUNTIME_DIR='%s' be in the environment?\n"
              "%s: (Be careful: XDG_RUNTIME_DIR is security-related.)\n",
              progname, run_dir.c_str(), progname);
    if (!(quiet && alternate_editor))
      message(true,
              "%s: can't find socket; have you started the server?\n"
              "%s: To start the server in Rerid, type \"M-x server-start\".\n",
              progname, progname);
  } else {
    message(true, "%s: can't connect to %s: %s\n", progname, shown.c_str(), strerror(err));
  }
  return -1;
}

void sock_err_message(const char *name) {
  message(true, "%s: %s: %s\n", progname, name, strerror(errno));
}

// A relative name is looked up under HOME first, then under XDG_CONFIG_HOME. The ".config"
// directory in HOME stands in for the latter only when that variable is unset.
FILE *open_server_file(const char *name) {
  if (name[0] == '/') return fopen(name, "rb");
  const char *home = getenv("HOME"), *config = getenv("XDG_CONFIG_HOME");
  FILE *f = nullptr;
  if (home) f = fopen((std::string(home) + "/.rerid.d/server/" + name).c_str(), "rb");
  if (!f && config) f = fopen((std::string(config) + "/rerid/server/" + name).c_str(), "rb");
  else if (!f && home) f = fopen((std::string(home) + "/.config/rerid/server/" + name).c_str(), "rb");
  return f;
}

int set_tcp_socket(const char *name) {
  FILE *f = open_server_file(name);
  if (!f) return -1;
  char line[32];
  char *colon = nullptr;
  if (fgets(line, sizeof line, f)) colon = strchr(line, ':');
  if (!colon) {
    message(true, "%s: invalid configuration info\n", progname);
    exit(1);
  }
  *colon = '\0';
  struct sockaddr_in server;
  memset(&server, 0, sizeof server);
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = inet_addr(line);
  server.sin_port = htons(uint16_t(strtoul(colon + 1, nullptr, 10)));
  char key[64];
  // The key is a fixed count of raw bytes, not a string, so it is read with fread and later sent
  // with an explicit length.
  size_t got = fread(key, 1, sizeof key, f);
  fclose(f);
  if (got != sizeof key) {
    explicit_bzero(key, sizeof key);
    message(true, "%s: cannot read authentication info\n", progname);
    exit(1);
  }
  if (server.sin_addr.s_addr != inet_addr("127.0.0.1") && !quiet)
    message(false, "%s: connected to remote socket at %s\n", progname, inet_ntoa(server.sin_addr));
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    explicit_bzero(key, sizeof key);
    sock_err_message("socket");
    return -1;
  }
  if (connect(sock, reinterpret_cast<struct sockaddr *>(&server), sizeof server) != 0) {
    explicit_bzero(key, sizeof key);
    sock_err_message("connect");
    close(sock);
    return -1;
  }
  // Closing the socket waits up to one second for data that has not been delivered yet.
  struct linger l = {1, 1};
  if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) sock_err_message("setsockopt");
  // Authentication must be the first thing on the stream. It has no newline of its own, so it
  // normally waits in the buffer and leaves with the start of the request.
  send_to_rerid(sock, "-auth ");
  send_bytes(sock, key, sizeof key);
  explicit_bzero(key, sizeof key);
  send_to_rerid(sock, " ");
  return sock;
}

// S when connected or when the caller falls back; else the run ends naming WHAT.
int connected_or_end(int s, bool alternate, const char *what, const char *name) {
  if (s >= 0 || alternate) return s;
  message(true, "%s: error accessing %s \"%s\"\n", progname, what, name);
  exit(1);
}

// An explicit choice is final: a given socket name is never followed by a try of the server file.
// Options win over the environment because the variables are read only while the settings are
// still null. With neither given, the default local socket is tried before the default server
// file.
int set_socket(bool alternate) {
  if (!socket_name) socket_name = getenv("RERID_SOCKET_NAME");
  if (socket_name)
    return connected_or_end(set_local_socket(socket_name), alternate, "socket", socket_name);
  if (!server_file) server_file = getenv("RERID_SERVER_FILE");
  if (server_file)
    return connected_or_end(set_tcp_socket(server_file), alternate, "server file", server_file);
  int s = set_local_socket("server");
  if (s >= 0) return s;
  s = set_tcp_socket("server");
  if (s >= 0 || alternate) return s;
  message(true,
          "%s: No socket or alternate editor.  Please use:\n\n"
          "\t--socket-name\n"
          "\t--server-file      (or environment variable RERID_SERVER_FILE)\n"
          "\t--alternate-editor (or environment variable ALTERNATE_EDITOR)\n",
          progname);
  exit(1);
}

int start_daemon_and_connect() {
  // Passing true makes a failed connection return -1 instead of ending the run, so the daemon can
  // be started and the connection tried again.
  int s = set_socket(true);
  if (s >= 0) return s;
  pid_t pid = fork();
  if (pid < 0) {
    message(true, "Error: Cannot fork!\n");
    exit(1);
  }
  if (pid == 0) {
    std::string arg = socket_name ? std::string("--daemon=") + socket_name : "--daemon";
    char *argv[] = {const_cast<char *>("rerid"), arg.data(), nullptr};
    execvp("rerid", argv);
    message(true, "%s: error starting rerid daemon\n", progname);
    // Leaves without running exit handlers or flushing the standard streams copied from the
    // parent, which could otherwise print buffered text twice.
    _exit(1);
  }
  int status;
  // Only a normal exit with status 0 counts as a successful start. WUNTRACED and WCONTINUED make
  // the wait return for a stopped or continued child too, and that is treated as failure.
  if (waitpid(pid, &status, WUNTRACED | WCONTINUED) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    message(true, "Error: Could not start the Rerid daemon\n");
    exit(1);
  }
  if (!quiet) message(true, "Rerid daemon should have started, trying to connect again\n");
  s = set_socket(true);
  if (s < 0) {
    message(true, "Error: Cannot connect even after starting the Rerid daemon\n");
    exit(1);
  }
  return s;
}

// ---- The request ----

bool is_position(const char *arg) {
  if (arg[0] != '+') return false;
  // True for "+12" and "+12:3" and also for a lone "+", false for "+foo", which is then sent as a
  // file name.
  return strspn(arg + 1, "0123456789:") == strlen(arg + 1);
}

void read_stdin_expressions() {
  if (stdin_read) return;
  stdin_read = true;
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, stdin)) > 0) stdin_expressions.emplace_back(line, size_t(n));
  free(line);
}

// Rows from "-nowait" to the closing newline: the part a resend repeats.
void send_request_tail(int sock) {
  if (nowait) send_to_rerid(sock, "-nowait ");
  // With -r both create_frame and reuse_frame are set, so this row goes out along with the details
  // needed for making a frame.
  if (!create_frame || reuse_frame) send_to_rerid(sock, "-current-frame ");
  if (display) {
    send_to_rerid(sock, "-display ");
    quote_argument(sock, display);
    send_to_rerid(sock, " ");
  }
  if (parent_id) {
    send_to_rerid(sock, "-parent-id ");
    quote_argument(sock, parent_id);
    send_to_rerid(sock, " ");
  }
  if (frame_parameters && create_frame) {
    send_to_rerid(sock, "-frame-parameters ");
    quote_argument(sock, frame_parameters);
    send_to_rerid(sock, " ");
  }
  const char *tty_name, *tty_type;
  // Even without a new frame, a file request offers the terminal; if none is usable the row is
  // left out. An evaluation without a new frame does not look for one.
  if ((create_frame || !eval) && find_tty(&tty_name, &tty_type)) {
    send_to_rerid(sock, "-tty ");
    quote_argument(sock, tty_name);
    send_to_rerid(sock, " ");
    quote_argument(sock, tty_type);
    send_to_rerid(sock, " ");
  }
  if (create_frame && !tty) send_to_rerid(sock, "-window-system ");
  if (eval && optind >= main_argc) {
    read_stdin_expressions();
    for (const std::string &e : stdin_expressions) {
      send_to_rerid(sock, "-eval ");
      quote_argument(sock, e.data(), e.size());
      send_to_rerid(sock, " ");
    }
  }
  for (int i = optind; i < main_argc; i++) {
    const char *arg = main_argv[i];
    if (eval) {
      send_to_rerid(sock, "-eval ");
    } else if (is_position(arg)) {
      send_to_rerid(sock, "-position ");
    } else {
      send_to_rerid(sock, "-file ");
      // The prefix goes only before absolute names; a relative one is sent as it is, and the
      // directory row already carries the prefix.
      if (vesk_prefix && arg[0] == '/') quote_argument(sock, vesk_prefix);
    }
    quote_argument(sock, arg);
    send_to_rerid(sock, " ");
  }
  // Ends the request, and as the last byte in the buffer it also triggers the final flush.
  send_to_rerid(sock, "\n");
}

// The environment and directory rows are sent once per run; a resend after a refused window system
// repeats only the tail.
void send_request(int sock, const char *cwd) {
  if (create_frame)
    for (char **e = environ; *e; e++) {
      send_to_rerid(sock, "-env ");
      quote_argument(sock, *e);
      send_to_rerid(sock, " ");
    }
  send_to_rerid(sock, "-dir ");
  if (vesk_prefix) quote_argument(sock, vesk_prefix);
  quote_argument(sock, cwd);
  send_to_rerid(sock, "/");
  send_to_rerid(sock, " ");
  send_request_tail(sock);
}

// PWD when it names ".", else the system's idea of it; null when neither is known.
const char *working_directory(char buf[1024]) {
  const char *pwd = getenv("PWD");
  struct stat a, b;
  // PWD keeps the spelling the user sees, for instance through symbolic links. Comparing device
  // and inode numbers guards against a stale value inherited from another directory.
  if (pwd && strlen(pwd) < 1024 && pwd[0] == '/' && stat(pwd, &a) == 0 && stat(".", &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return pwd;
  return getcwd(buf, 1024);
}

// ---- Replies ----

// Where the reply handling reaches outside the process; the fuzz target
// replaces them so that arbitrary replies stop and send nothing.
struct reply_actions {
  void (*stop_group)();
  void (*resend)(int sock);
};
void stop_group() { kill(0, SIGSTOP); }
void resend(int sock) { send_request_tail(sock); }
reply_actions reply_hooks = {stop_group, resend};
// Set when a "-window-system-unsupported" reply has caused a resend, so that run prepares the
// terminal state and time-out again before it waits.
bool wait_afresh;  // a resent request wants a new wait

void print_text(const char *text) {
  size_t n = strlen(text);
  if (n == 0) return;
  // The text is passed as an argument and not as the format, so percent signs in a reply print
  // unchanged.
  message(false, "%s", text);
  line_start = text[n - 1] == '\n';
}

void newline_unless_line_start() {
  if (!line_start) message(false, "\n");
  line_start = true;
}

bool starts_with(const char *s, const char *prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Acts on one reply line (a C string, changed in place).
void handle_reply(int sock, char *line) {
  // The trailing space is part of each prefix, which is what keeps "-print " from matching
  // "-print-nonl ". The offsets further down, such as 11 here, are the prefix lengths.
  if (starts_with(line, "-rerid-pid ")) {
    rerid_pid = pid_t(strtol(line + 11, nullptr, 10));
  } else if (starts_with(line, "-window-system-unsupported ")) {
    // The repeated request asks for a terminal frame and drops "-nowait", because this process has
    // to stay to serve that terminal. If no terminal can be used, find_tty now ends the run.
    nowait = false;
    tty = true;
    reply_hooks.resend(sock);
    wait_afresh = true;
  } else if (starts_with(line, "-print ")) {
    if (!suppress_output) {
      char *text = unquote_argument(line + 7);
      newline_unless_line_start();
      print_text(text);
    }
  } else if (starts_with(line, "-print-nonl ")) {
    if (!suppress_output) print_text(unquote_argument(line + 12));
  } else if (starts_with(line, "-error ")) {
    char *text = unquote_argument(line + 7);
    newline_unless_line_start();
    message(true, "*ERROR*: %s", text);
    exit_status = 1;
  } else if (starts_with(line, "-suspend ")) {
    newline_unless_line_start();
    reply_hooks.stop_group();
    line_start = true;
  } else {
    message(false, "%s*ERROR*: Unknown message: %s\n", line_start ? "" : "\n", line);
    line_start = true;
  }
}

// Cuts received blocks into reply lines; an unfinished line waits for the rest.
struct reply_reader {
  // Survives from one receive to the next. If "-pri" and then "nt hi" with a newline arrive,
  // nothing is handled after the first block and "-print hi" after the second.
  std::string pending;

  void feed(int sock, const char *data, size_t len) {
    if (pending.empty() && len > 0 && data[0] == '\0') return;
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
      if (data[i] != '\n') continue;
      pending.append(data + start, i - start);
      // The string's data is null-terminated and writable, so the handler can unquote in place;
      // the line is cleared right afterwards.
      handle_reply(sock, pending.data());
      pending.clear();
      start = i + 1;
    }
    pending.append(data + start, len - start);
  }

  // Handles a last line that was not closed by a newline before the peer ended the connection.
  void finish(int sock) {
    if (pending.empty()) return;
    handle_reply(sock, pending.data());
    pending.clear();
  }
};

// Waits for replies until the server is done; false after a failed receive.
bool receive_replies(int sock, reply_reader &reader) {
  char buf[1024];
  bool data_arrived = false, said_not_responding = false;
  wait_afresh = false;
  while (exit_status == 0) {
    act_on_signals(sock);
    ssize_t n = recv(sock, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Once a first reply has come, silence is normal, for example while a file is being
        // edited, so time-outs are ignored from then on.
        if (data_arrived) continue;
        if (timeout > 0) {
          message(true, "\nServer not responding; timed out after %ju seconds", timeout);
          return false;
        }
        if (!said_not_responding && !quiet)
          message(true, "\nServer not responding; use Ctrl+C to break");
        said_not_responding = true;
        continue;
      }
      // An interrupted receive goes round the loop again, where act_on_signals deals with the
      // signal before the next wait.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      reader.finish(sock);
      break;
    }
    data_arrived = true;
    reader.feed(sock, buf, size_t(n));
    if (wait_afresh) break;
  }
  return true;
}

void print_usage() {
  struct entry {
    const char *form;
    const char *lines[3];
  };
  static const entry blocks[3][8] = {
      {{"-V, --version", {"Just print version info and return"}},
       {"-H, --help", {"Print this usage information message"}},
       {"-nw, -t, --tty, --no-window-system", {"Open a new Rerid frame on the current terminal"}},
       {"-c, --create-frame", {"Create a new frame instead of trying to", "use the current Rerid frame"}},
       {"-r, --reuse-frame",
        {"Create a new frame if none exists, otherwise", "use the current Rerid frame"}}},
      {{"-F ALIST, --frame-parameters=ALIST", {"Set the parameters of a new frame"}},
       {"-e, --eval", {"Evaluate the FILE arguments as OLisp expressions"}},
       {"-n, --no-wait", {"Don't wait for the server to return"}},
       {"-w, --timeout=SECONDS", {"Seconds to wait before timing out"}},
       {"-q, --quiet", {"Don't display messages on success"}},
       {"-u, --suppress-output", {"Don't display return values from the server"}},
       {"-d DISPLAY, --display=DISPLAY", {"Visit the file in the given display"}}},
      {{"--parent-id=ID", {"Open in parent window ID, via XEmbed"}},
       {"-s SOCKET, --socket-name=SOCKET", {"Set filename of the UNIX socket for communication"}},
       {"-f SERVER, --server-file=SERVER", {"Set filename of the TCP authentication file"}},
       {"-a EDITOR, --alternate-editor=EDITOR",
        {"Editor to fallback to if the server is not running",
         "If EDITOR is the empty string, start Rerid in daemon", "mode and try connecting again"}},
       {"-T PREFIX, --vesk=PREFIX",
        {"PREFIX to prepend to filenames sent by olvexclient", "for locating files remotely via Vesk"}}}};
  printf("Usage: %s [OPTIONS] FILE...\n", progname);
  printf("Tell the Rerid server to visit the specified files.\n"
         "Every FILE can be either just a FILENAME or [+LINE[:COLUMN]] FILENAME.\n\n"
         "The following OPTIONS are accepted:\n");
  for (const auto &block : blocks)
    for (const entry &e : block) {
      if (!e.form) break;
      size_t len = strlen(e.form);
      // Pads to column 24 with eight-column tabs: a form of 13 characters gets 3 - 1 = 2 tabs.
      // Forms of 24 or more put their description on a new line.
      printf("%s%s", e.form, len >= 24 ? "\n\t\t\t" : std::string(3 - len / 8, '\t').c_str());
      for (int i = 0; i < 3 && e.lines[i]; i++) printf(i ? "\t\t\t%s\n" : "%s\n", e.lines[i]);
    }
  printf("\nReport bugs with M-x report-rerid-bug.\n");
}

[[noreturn]] void try_help() {
  message(true, "Try '%s --help' for more information\n", progname);
  exit(1);
}

void parse_timeout(const char *arg) {
  const char *p = arg;
  while (*p == ' ' || *p == '\t') p++;
  errno = 0;
  // strtoumax accepts a minus sign and wraps the value to a huge number, so a negative input is
  // turned into 0 here and rejected below. "5x" is read as 5.
  uintmax_t v = *p == '-' ? 0 : strtoumax(p, nullptr, 10);  // trailing text is ignored
  if (v == 0 || errno == ERANGE) {
    message(true, "Invalid timeout: \"%s\"\n", arg);
    exit(1);
  }
  timeout = v;
}

void parse_options(int argc, char **argv) {
  static const struct option longopts[] = {
      {"no-wait", no_argument, nullptr, 'n'},
      {"quiet", no_argument, nullptr, 'q'},
      {"suppress-output", no_argument, nullptr, 'u'},
      {"eval", no_argument, nullptr, 'e'},
      {"help", no_argument, nullptr, 'H'},
      {"version", no_argument, nullptr, 'V'},
      {"tty", no_argument, nullptr, 't'},
      {"nw", no_argument, nullptr, 't'},
      {"no-window-system", no_argument, nullptr, 't'},
      {"create-frame", no_argument, nullptr, 'c'},
      {"reuse-frame", no_argument, nullptr, 'r'},
      {"alternate-editor", required_argument, nullptr, 'a'},
      {"frame-parameters", required_argument, nullptr, 'F'},
      {"socket-name", required_argument, nullptr, 's'},
      {"server-file", required_argument, nullptr, 'f'},
      {"display", required_argument, nullptr, 'd'},
      {"parent-id", required_argument, nullptr, 'p'},
      {"timeout", required_argument, nullptr, 'w'},
      {"vesk", required_argument, nullptr, 'T'},
      {nullptr, 0, nullptr, 0}};
  int c;
  // The long_only form accepts long names after a single dash, as in "-nw". The letters r and p
  // are missing from the short list, so "-r" is matched as an abbreviation of "reuse-frame".
  while ((c = getopt_long_only(argc, argv, "nqueHVtca:F:w:s:f:d:T:", longopts, nullptr)) != -1) {
    switch (c) {
    case 'n': nowait = true; break;
    case 'q': quiet = true; break;
    case 'u': suppress_output = true; break;
    case 'e': eval = true; break;
    case 'H': print_usage(); exit(0);
    case 'V': printf("olvexclient %s\n", RERID_VERSION); exit(0);
    case 't':
      tty = create_frame = true;
      // Together with the test under 'r' this makes -t win over -r whichever comes first.
      reuse_frame = false;
      break;
    case 'c': create_frame = true; break;
    case 'r':
      create_frame = true;
      if (!tty) reuse_frame = true;
      break;
    case 'a': alternate_editor = optarg; break;
    case 'F': frame_parameters = optarg; break;
    case 's': socket_name = optarg; break;
    case 'f': server_file = optarg; break;
    case 'd': display = optarg; break;
    case 'p':
      parent_id = optarg;
      create_frame = true;
      break;
    case 'w': parse_timeout(optarg); break;
    case 'T': vesk_prefix = optarg; break;
    default: try_help();
    }
  }
}

// A run: settings, the kind of frame, connecting, the request and the replies.
int run(int argc, char **argv) {
  main_argc = argc;
  main_argv = argv;
  if (argc > 0 && argv[0]) progname = argv[0];
  // The environment is read before the options are parsed, so that -a and -T can override it.
  alternate_editor = getenv("ALTERNATE_EDITOR");
  vesk_prefix = getenv("OLVEXCLIENT_VESK");
  parse_options(argc, argv);

  // Order matters in these three steps: DISPLAY is consulted only for a new graphical frame, an
  // empty name counts as none, and a new frame left without a display becomes a terminal frame.
  if (create_frame && !tty && !display) display = getenv("DISPLAY");
  if (display && !*display) display = nullptr;
  if (!display && create_frame) tty = true;
  if (!create_frame && optind >= argc && !eval) {
    message(true, "%s: file name or argument required\nTry '%s --help' for more information\n",
            progname, progname);
    exit(1);
  }
  if (tty && process_grouping() < 0) kill(0, SIGTTIN);  // wait to be in the foreground

  int sock = alternate_editor && !*alternate_editor ? start_daemon_and_connect()
                                                    : set_socket(alternate_editor != nullptr);
  // A negative result gets here only when an alternate editor was named; in the other cases the
  // connecting functions have already ended the run.
  if (sock < 0) fail();

  char cwd_buf[1024];
  const char *cwd = working_directory(cwd_buf);
  if (!cwd) {
    message(true, "%s: %s\n", progname, "Cannot get current working directory");
    fail();
  }
  send_request(sock, cwd);

  // Lives outside the loop so that a partly received line is kept when a resend starts a new wait.
  reply_reader reader;
  bool received = true;
  for (;;) {
    if (!eval && !tty && !nowait && !quiet && process_grouping() >= 0) {
      message(false, "Waiting for Rerid...");
      // The waiting message has no newline, so the next printed reply starts a new line first, and
      // the check after the loop closes the line if nothing did.
      line_start = false;
    }
    fflush(stdout);
    // A time-out beyond time_t is as good as none; it must not wrap to a negative time.
    uintmax_t secs = timeout > 0 ? timeout : 30;
    struct timeval tv = {time_t(secs > uintmax_t(INT64_MAX) ? INT64_MAX : secs), 0};
    if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
      message(true, "%s: %s: %s\n", progname, "setsockopt", strerror(errno));
    if (exit_status != 0) break;
    received = receive_replies(sock, reader);
    if (!received || !wait_afresh || exit_status != 0) break;
  }

  if (!line_start && process_grouping() >= 0) message(false, "\n");
  if (!received) exit_status = 1;
  close(sock);
  return exit_status;
}

}  // namespace

#ifndef OLVEXCLIENT_NO_MAIN
// Left out when OLVEXCLIENT_NO_MAIN is defined, so that another program can include this code and
// supply its own main.
int main(int argc, char **argv) { return run(argc, argv); }
#endif
