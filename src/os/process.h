// The process record (subprocesses and connections), the descriptor table
// the wait loop watches, and the entry points of the wait loop, the output
// reader and the status reporting that other modules call.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "object.h"

struct lisp_thread;
struct coding_system;

// Pseudovector type 9: nineteen Lisp slots, then native state.
struct lisp_process {
  vectorlike_header header;
  lisp_object tty_name;
  lisp_object name;
  lisp_object command;  // t: stopped, output not read
  lisp_object filter;   // t: output not read
  lisp_object sentinel;
  lisp_object log;
  lisp_object buffer;
  lisp_object contact;
  lisp_object plist;
  lisp_object type;  // real, network, serial or pipe
  lisp_object mark;
  lisp_object status;
  lisp_object decode_coding_system;
  lisp_object decoding_buf;  // holds the undecoded tail of the last read
  lisp_object encode_coding_system;
  lisp_object encoding_buf;
  lisp_object write_queue;
  lisp_object stderr_process;
  lisp_object thread;  // the thread the process is locked to, or nil

  int32_t pid;  // 0 for connections, -2 for a terminal with no program
  int32_t infd;
  uint64_t bytes_read;
  int32_t outfd;
  // Owned descriptors: child's stdin, parent's write end, parent's read end,
  // child's stdout, and the two ends of the exec-failure pipe.
  int32_t open_fd[6];
  int64_t tick;
  int64_t reported_tick;
  int32_t decoding_carryover;
  int32_t read_output_delay;  // nanoseconds
  unsigned adaptive_read_buffering : 2;
  unsigned read_output_skip : 1;
  unsigned no_query : 1;
  unsigned pty_in : 1;
  unsigned pty_out : 1;
  unsigned inherit_coding_system_flag : 1;
  unsigned alive : 1;
  unsigned raw_status_new : 1;
  unsigned nonblocking_connect : 1;
  unsigned is_server : 1;
  int64_t readmax;
  int32_t raw_status;
  int32_t backlog;
  int32_t port;
  int32_t socktype;
};

inline bool PROCESSP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_PROCESS); }
inline lisp_process *XPROCESS(lisp_object o) { return reinterpret_cast<lisp_process *>(XVECTORLIKE(o)); }
inline lisp_object make_process_object(lisp_process *p) { return make_lisp_ptr(p, Lisp_Vectorlike); }
void CHECK_PROCESS(lisp_object x);  // wrong-type-argument processp

// Descriptor flags of the wait loop's table.
enum : unsigned { FD_READ = 1, FD_WRITE = 2, FD_KEYBOARD = 4, FD_PROCESS = 8, FD_CONNECTING = 16 };
constexpr int MAX_PROCESS_DESC = 65536;  // descriptors 0 .. 65535 can be registered

using fd_callback = void (*)(int fd, void *data);

extern lisp_object Vprocess_alist;          // ((NAME . PROCESS) ...), newest first
extern lisp_object chan_process[MAX_PROCESS_DESC];  // the process reading each descriptor
extern coding_system *proc_decode_coding_system[MAX_PROCESS_DESC];
extern coding_system *proc_encode_coding_system[MAX_PROCESS_DESC];
extern lisp_object deleted_pid_list;  // ((PID . FILE-OR-NIL) ...) killed, not yet reaped
extern int64_t process_tick, update_tick;
extern int max_desc;
extern int child_signal_read_fd, child_signal_write_fd;
extern bool inhibit_sentinels;

// --- Records ---------------------------------------------------------------
// A new record named NAME, or NAME<1>, NAME<2>... when taken; pushed on the list.
lisp_object make_process(lisp_object name);
// A string names a process or a buffer, nil the current buffer, a buffer its
// process; signals when there is none, wrong-type-argument processp otherwise.
lisp_object get_process(lisp_object name);
void remove_process(lisp_object proc);      // off the list, then deactivated
void deactivate_process(lisp_object proc);  // descriptors closed, table entries cleared
void update_process_mark(lisp_process *p);
// Decoding and encoding records of the descriptors, once both are open.
void setup_process_coding_systems(lisp_object proc);
// Delete connections and hang up subprocesses of BUFFER (every one when nil).
void kill_buffer_processes(lisp_object buffer);
void update_processes_for_thread_death(lisp_thread *thread);
// Kill PROC's process group (SIGKILL) and keep its pid, with FILE, for reaping.
void record_kill_process(lisp_process *p, lisp_object file);
// Send SIGNO to PROCESS's group (no terminal group mode yet); NOMSG skips the report of SIGCONT.
void process_send_signal(lisp_object process, int signo, lisp_object current_group, bool nomsg);
// --- Starting subprocesses ---------------------------------------------------------
// KEYWORD's value in the property list KWARGS; signals "Missing %s keyword
// parameter" when absent, "%s value not a string" when not a string.
lisp_object get_required_string_keyword_param(lisp_object kwargs, lisp_object keyword);
// pty: true, pipe: false, nil: process-connection-type; else the file error
// "Unknown connection type".
bool is_pty_from_symbol(lisp_object symbol);
// A pseudo-terminal master (non-blocking, close-on-exec) with the slave's
// name in NAME (24 bytes), or -1.
int allocate_pty(char name[24]);
// In a child: leave the controlling terminal (a new session).
void dissociate_controlling_tty();
// The foreground process group of P's terminal, or -1.
pid_t rerid_get_tty_pgrp(lisp_process *p);
// In a child: the descriptor limit found at start-up, when it was lowered.
void restore_nofile_limit();
// The null-terminated vector PROGRAM_FILE, then ARGS' strings (a vector),
// freed when the caller unwinds; it points into the strings, so nothing may
// collect before the child starts.
char **child_argv(lisp_object program_file, lisp_object args);
// vfork a child that runs ARGV[0] with ARGV and ENVP in CWD on STD_IN,
// STD_OUT, STD_ERR (-1: the pseudo-terminal PTY_NAME, or stdout for
// STD_ERR), with OLDSET as its mask.  0 with *NEWPID set, or vfork's errno.
// The child exits 125 (directory, terminal), 127 (no program) or 126.
int rerid_spawn(pid_t *newpid, int std_in, int std_out, int std_err, char **argv, char **envp, const char *cwd,
                const char *pty_name, bool pty_in, bool pty_out, const sigset_t *oldset);

// --- Sending ---------------------------------------------------------------------------
// Queue LENGTH bytes at DATA (inside OBJECT when it is a string, else copied)
// at the front of P's write queue when FRONT, else at its end.
void write_queue_push(lisp_process *p, lisp_object object, const char *data, ptrdiff_t length, bool front);
// Send LENGTH bytes at DATA, from OBJECT (a string or buffer holding them,
// t: multibyte data, nil: bytes), encoded for PROC; waits while the
// descriptor is full.  Signals when PROC is not running or its pipe broke.
void send_process(lisp_object proc, const char *data, ptrdiff_t length, lisp_object object);

// At every start: the signal handler, the descriptor limit, empty tables.
void init_process_rerid(int sockfd);
void syms_of_process();

// --- The descriptor table ----------------------------------------------------------
void add_keyboard_wait_descriptor(int fd);
void add_read_fd(int fd, fd_callback callback, void *data);
void add_non_keyboard_read_fd(int fd, fd_callback callback, void *data);
void add_process_read_fd(int fd);
void add_write_fd(int fd, fd_callback callback, void *data);
void delete_keyboard_wait_descriptor(int fd);
void delete_read_fd(int fd);
void delete_write_fd(int fd);  // a negative count of pending connects aborts
// Mark FD as a socket whose non-blocking connect is pending (the network code).
void add_connecting_fd(int fd);
unsigned fd_flags(int fd);               // the flags of FD's entry
lisp_thread *fd_waiting_thread(int fd);  // the thread with FD in its select set, or null
void recompute_max_desc();
bool kbd_is_ours();
// Whether FD is a keyboard descriptor that the wait loop's last pselect
// watched and found with nothing to read, the wait still going on: the
// terminals' read hooks need not ask it again until the next pselect.
bool keyboard_descriptor_idle_p(int fd);
void hold_keyboard_input();
void unhold_keyboard_input();
bool kbd_on_hold_p();

// --- The wait loop ---------------------------------------------------------------
// Wait up to TIME_LIMIT s + NSECS ns (either negative: never sleep; both 0:
// no limit), running timers and reading process output, until READ_KBD
// input, WAIT_FOR_CELL's car or WAIT_PROC's output ends it.  -1 when nothing
// was read, else the largest chunk (or WAIT_PROC's total, capped).
int wait_reading_process_output(intmax_t time_limit, int nsecs, int read_kbd, bool do_display,
                                lisp_object wait_for_cell, lisp_process *wait_proc, int just_wait_proc);
void wait_for_socket_fds(lisp_object process, const char *name);
// Open network PROCESS's socket on the first of ADDRINFOS ((PROTOCOL . ADDRESS) ...)
// that works; a non-blocking client gets (connect . UNTRIED) or (failed DATA), others signal.
void connect_network_socket(lisp_object process, lisp_object addrinfos, lisp_object use_external_socket);
void wait_while_connecting(lisp_object process);
// A duplicate of a pipe process's child-side write descriptor, for modules.
int open_channel_for_module(lisp_object process);

#ifdef RERID_ENABLE_CHECKING
// Test builds: run just before each select of the wait loop, with the sets built.
extern void (*wait_before_select_hook)();
#endif

// --- Output and status ------------------------------------------------------------
// Read one chunk of FD into P's filter: bytes handed over, 0 at end, -1 with errno.
int read_process_output(lisp_object proc, int fd);
void update_status(lisp_process *p);
lisp_object status_message(lisp_process *p);
// Report changed states to sentinels: the largest chunk read for WAIT_PROC, or -1.
int status_notify(lisp_process *deleting, lisp_process *wait_proc);
void exec_sentinel(lisp_object proc, lisp_object reason);
bool connecting_status(lisp_object status);
// The self-pipe of the child signal, made once per run; signals a file error.
void child_signal_init();
void catch_child_signal();
void record_deleted_pid(pid_t pid, lisp_object file);
