// Processes: the process record and its primitives, the table of watched
// descriptors and the one wait loop of the editor, the reading of process
// output into filters, and the reaping of children and their sentinels.
// Owns the process list, the per-descriptor tables and the self-pipe.
#include "process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "alloc.h"
#include "atimer.h"
#include "bignum.h"
#include "buffer.h"
#include "callproc.h"
#include "character.h"
#include "coding.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "globals.h"
#include "insdel.h"
#include "keyboard.h"
#include "lread.h"
#include "nproc.h"
#include "print.h"
#include "rerid.h"
#include "search.h"
#include "sysdep.h"
#include "thread.h"
#include "timespec.h"
#include "xdisp.h"

// The list of (NAME . PROCESS) pairs, newest first because make_process pushes at the front. The
// child signal handler walks it too, so a process has to stay on it for as long as its exit must
// be noticed here; a child dropped while alive moves to deleted_pid_list instead.
lisp_object Vprocess_alist;
// The process that reads on each descriptor, indexed by its infd, or nil. serve_process_fd and
// finish_connect go from a ready descriptor to its process through this table, and
// deactivate_process resets the slot.
lisp_object chan_process[MAX_PROCESS_DESC];
// Decoder state by input descriptor and, below, encoder state by output descriptor. The blocks are
// made on first use and stay when a process goes away, so the next process on the same descriptor
// reuses the block and must set it up again with setup_process_coding_systems.
coding_system *proc_decode_coding_system[MAX_PROCESS_DESC];
coding_system *proc_encode_coding_system[MAX_PROCESS_DESC];
// Children killed while still running, as (PID . FILE), waiting to be reaped. The signal handler
// overwrites a reaped entry with nil in place, since it may not allocate, and record_deleted_pid
// sweeps those nils out at its next call.
lisp_object deleted_pid_list;
// process_tick counts status changes, and update_tick is its value when sentinels were last run.
// The wait loop calls for notification when the two differ; which process changed is told by its
// own tick and reported_tick.
int64_t process_tick, update_tick;
// The highest descriptor with flags set, or -1 for none. Table scans run up to it inclusive and
// the select calls get max_desc + 1, so a descriptor above it is neither watched nor marked by the
// garbage collector through chan_process.
int max_desc = -1;
// The two ends of the self-pipe, -1 until child_signal_init makes them. The signal handler writes
// a byte to one, which makes the other readable and so ends a select in progress.
int child_signal_read_fd = -1, child_signal_write_fd = -1;
bool inhibit_sentinels;

// The descriptor limit found at start-up, before it is lowered to the table size. Children get it
// back through restore_nofile_limit. A soft limit of 0 here means that the limit is unknown or
// could not be lowered, and then nothing is restored.
static struct rlimit nofile_limit;
// A listening socket handed over at start-up, or -1. connect_network_socket takes it once and
// resets this to -1, so a second server cannot use the same descriptor.
static int external_sock_fd = -1;
// How many descriptors carry FD_CONNECTING. While it is 0 the quick poll for status changes passes
// no write set at all. add_connecting_fd and delete_write_fd have to stay in balance, or the
// latter aborts.
static int num_pending_connects;
// How many processes have a nonzero read_output_delay; it lets the wait loop stop its scan early.
// The flag below says that at least one of them was also marked to be skipped on the next pass.
static int process_output_delay_count;
static bool process_output_skip;
static bool kbd_is_on_hold;
// The descriptor whose output was read last. The next pass starts its scan just above it, so that
// one busy process cannot starve those on higher descriptors.
static int last_read_channel = -1;
bool running_asynch_code;  // a filter or sentinel is running
// The SIGCHLD handler that was installed before this one, called at the end of handle_child_signal
// so that a library watching its own children still hears of them.
static void (*lib_child_handler)(int);

namespace {
// What is watched on one descriptor and by whom. Flags of 0 mean an unused slot. There is one
// callback for both directions, so registering a read and a write callback on the same descriptor
// keeps the later one.
struct fd_entry {
  fd_callback callback;
  void *data;
  unsigned flags;
  lisp_thread *thread;          // the only thread that may wait on it, or null
  lisp_thread *waiting_thread;  // the thread with it in its select set, or null
};
}  // namespace
static fd_entry fd_callback_info[MAX_PROCESS_DESC];

// The peer of each datagram socket: where sends go, and the sender of the
// last datagram read.  Its presence makes a connection a datagram one.
namespace {
struct datagram_entry {
  // A heap block owned by this slot: connect_network_socket allocates it, and deactivate_process
  // frees it and clears the slot.
  sockaddr *sa;
  socklen_t len;
};
}  // namespace
static datagram_entry datagram_address[MAX_PROCESS_DESC];
static int64_t connect_counter;  // clients accepted on all servers
static void server_accept_connection(lisp_object server, int channel);
static lisp_object conv_sockaddr_to_lisp(const sockaddr *sa, int len);

// Adaptive read buffering, in nanoseconds.
constexpr int READ_OUTPUT_DELAY_INCREMENT = 20000000;
// Growth stops once the delay has reached this value, but the step is not cut to fit: small reads
// take it from 0 to 20, 40, 60 and then 80 ms, because 60 is still below 70. Each completely
// filled read then takes 10 ms off.
constexpr int READ_OUTPUT_DELAY_MAX = 70000000;
constexpr int READ_OUTPUT_DELAY_DECREMENT = 10000000;
// The longest sleep the wait loop makes on account of a delayed process, 50 ms, even when the
// process's own delay has grown to 80 ms.
constexpr int READ_OUTPUT_DELAY_SKIP_MAX = 50000000;


void CHECK_PROCESS(lisp_object x) { CHECK_TYPE(PROCESSP(x), Qprocessp, x); }

// True for the process types without a child of their own. Their contact slot is a property list
// that the setters keep up to date, and their end is seen on the descriptor rather than through
// SIGCHLD.
static bool network_serial_or_pipe(const lisp_process *p) {
  return EQ(p->type, Qnetwork) || EQ(p->type, Qserial) || EQ(p->type, Qpipe);
}
// A status is either a bare symbol such as run or a list headed by one, such as (exit 3) or
// (signal 9 nil); this gives the symbol in both cases.
static lisp_object status_symbol(lisp_object status) { return CONSP(status) ? XCAR(status) : status; }
// A pending connection has the status (connect . ADDRINFOS), where the tail holds the addresses
// still to be tried if the present one fails.
bool connecting_status(lisp_object status) { return CONSP(status) && EQ(XCAR(status), Qconnect); }
// Every status change must be followed by this call or it goes unreported: it makes the process's
// tick differ from its reported_tick, and process_tick from update_tick, which is what the wait
// loop and status_notify test.
static void tick_process(lisp_process *p) { p->tick = ++process_tick; }

// ===========================================================================
// The descriptor table.

static void raise_max_desc(int fd) {
  // The descriptor tables have a fixed size, so callers check a new descriptor against
  // MAX_PROCESS_DESC before they register it.
  eassert(fd >= 0 && fd < MAX_PROCESS_DESC);
  if (fd > max_desc) max_desc = fd;
}

// FD_PROCESS is cleared because the wait loop treats a descriptor as process output when
// FD_PROCESS is set and FD_KEYBOARD is not. A descriptor left with both flags would be read by
// neither rule as intended.
void add_keyboard_wait_descriptor(int fd) {
  raise_max_desc(fd);
  fd_callback_info[fd].flags = (fd_callback_info[fd].flags & ~FD_PROCESS) | FD_READ | FD_KEYBOARD;
}

// Registers as keyboard input too, so waits that do not read the keyboard leave FD out of their
// set. Use add_non_keyboard_read_fd for a descriptor that must be served in those waits as well.
void add_read_fd(int fd, fd_callback callback, void *data) {
  add_keyboard_wait_descriptor(fd);
  fd_callback_info[fd].callback = callback;
  fd_callback_info[fd].data = data;
}

// With FD_KEYBOARD dropped again, compute_non_keyboard_wait_mask includes FD. The self-pipe is
// registered this way, since a child may end during a wait of any kind.
void add_non_keyboard_read_fd(int fd, fd_callback callback, void *data) {
  add_read_fd(fd, callback, data);
  fd_callback_info[fd].flags &= ~FD_KEYBOARD;
}

// No callback is stored: output on FD is served by serve_process_fd, which finds the process in
// chan_process. That slot must therefore be filled for the descriptor to be read at all.
void add_process_read_fd(int fd) {
  raise_max_desc(fd);
  fd_callback_info[fd].flags = (fd_callback_info[fd].flags & ~FD_KEYBOARD) | FD_READ | FD_PROCESS;
}

void add_write_fd(int fd, fd_callback callback, void *data) {
  raise_max_desc(fd);
  fd_callback_info[fd].callback = callback;
  fd_callback_info[fd].data = data;
  fd_callback_info[fd].flags |= FD_WRITE;
}

// The completion of a non-blocking connect shows as writability, hence FD_WRITE. The flag is
// tested before it is set so that a second call for the same descriptor does not count it twice.
void add_connecting_fd(int fd) {
  raise_max_desc(fd);
  if (!(fd_callback_info[fd].flags & FD_CONNECTING)) num_pending_connects++;
  fd_callback_info[fd].flags |= FD_WRITE | FD_CONNECTING;
}

// Looks downward only, which is enough after a removal; additions go through raise_max_desc. With
// no flags left anywhere the result is -1.
void recompute_max_desc() {
  int fd = max_desc;
  while (fd >= 0 && fd_callback_info[fd].flags == 0) fd--;
  max_desc = fd;
}

// The write flags stay, so a descriptor still being connected or written remains watched. max_desc
// is recomputed only when the highest descriptor was touched, and stays put if that one still has
// flags.
void delete_keyboard_wait_descriptor(int fd) {
  fd_callback_info[fd].flags &= ~(FD_READ | FD_KEYBOARD | FD_PROCESS);
  if (fd == max_desc) recompute_max_desc();
}

// The callback is forgotten only when nothing is watched on FD any more, because a remaining write
// registration shares it.
void delete_read_fd(int fd) {
  delete_keyboard_wait_descriptor(fd);
  if (fd_callback_info[fd].flags == 0) {
    fd_callback_info[fd].callback = nullptr;
    fd_callback_info[fd].data = nullptr;
  }
}

void delete_write_fd(int fd) {
  // The count drops here whichever way a connect ends: finish_connect calls this when it
  // completes, and deactivate_process when the process goes away first.
  if (fd_callback_info[fd].flags & FD_CONNECTING) {
    if (--num_pending_connects < 0) rerid_abort(__FILE__, __LINE__, "negative count of pending connects");
  }
  fd_callback_info[fd].flags &= ~(FD_WRITE | FD_CONNECTING);
  if (fd_callback_info[fd].flags == 0) {
    fd_callback_info[fd].callback = nullptr;
    fd_callback_info[fd].data = nullptr;
    if (fd == max_desc) recompute_max_desc();
  }
}

unsigned fd_flags(int fd) { return fd_callback_info[fd].flags; }
lisp_thread *fd_waiting_thread(int fd) { return fd_callback_info[fd].waiting_thread; }

// Add to SET every descriptor this thread may watch whose flags, masked
// with MASK, equal WANT; each becomes this thread's until its wait ends.
static void compute_mask(rerid_fd_set *set, unsigned mask, unsigned want) {
  fdset_zero(set);
  for (int fd = 0; fd <= max_desc; fd++) {
    fd_entry &e = fd_callback_info[fd];
    // A process locked to a thread has its descriptors reserved by set_fd_thread; other threads
    // skip them here. The next test skips descriptors that another thread is selecting on now, so
    // two threads do not read the same output.
    if (e.thread && e.thread != current_thread) continue;
    if (e.waiting_thread && e.waiting_thread != current_thread) continue;
    if ((e.flags & mask) != want) continue;
    fdset_add(set, fd);
    // The claim outlasts this call and is given back by wait_reading_process_output_unwind, so a
    // caller that computes a mask outside the wait loop would keep other threads from the
    // descriptor.
    e.waiting_thread = current_thread;
  }
}
static void compute_input_wait_mask(rerid_fd_set *set) { compute_mask(set, FD_READ, FD_READ); }
// Masking with FD_PROCESS but wanting only FD_READ selects readable descriptors that are not
// process output. The next function does the same for those that are not keyboard input.
static void compute_non_process_wait_mask(rerid_fd_set *set) { compute_mask(set, FD_READ | FD_PROCESS, FD_READ); }
static void compute_non_keyboard_wait_mask(rerid_fd_set *set) { compute_mask(set, FD_READ | FD_KEYBOARD, FD_READ); }
static void compute_write_mask(rerid_fd_set *set) { compute_mask(set, FD_WRITE, FD_WRITE); }

// True when this thread has claimed a keyboard descriptor in an earlier mask computation. It can
// be true only while a wait of this thread is under way, since the claims are released when the
// wait ends.
bool kbd_is_ours() {
  for (int fd = 0; fd <= max_desc; fd++) {
    const fd_entry &e = fd_callback_info[fd];
    if ((e.flags & (FD_READ | FD_KEYBOARD)) == (FD_READ | FD_KEYBOARD) && e.waiting_thread == current_thread)
      return true;
  }
  return false;
}

void hold_keyboard_input() { kbd_is_on_hold = true; }
void unhold_keyboard_input() { kbd_is_on_hold = false; }
bool kbd_on_hold_p() { return kbd_is_on_hold; }

// A process may have no descriptor in one or both directions, which is recorded as -1; that case
// is ignored here so that callers need not test for it.
static void set_fd_thread(int fd, lisp_thread *t) {
  if (fd >= 0) fd_callback_info[fd].thread = t;
}

// ===========================================================================
// Records.

lisp_object make_process(lisp_object name) {
  CHECK_STRING(name);
  lisp_process *p = ALLOCATE_ZEROED_PSEUDOVECTOR(lisp_process, pid, PVEC_PROCESS);
  // Walks the Lisp slots of the record as an array, from tty_name to thread. The slots must stay
  // contiguous in that order, and a Lisp slot placed outside the range would not be set here.
  for (lisp_object *slot = &p->tty_name; slot <= &p->thread; slot++) *slot = Qnil;
  p->status = Qrun;
  p->mark = Fmake_marker();
  p->thread = Fcurrent_thread();
  p->infd = p->outfd = -1;
  // -1 marks a descriptor that is not open. The record comes zeroed, and 0 would be taken by
  // deactivate_process for an open descriptor and closed.
  for (int &fd : p->open_fd) fd = -1;
  intmax_t readmax = read_process_output_max;
  // Clamped into 1..INT32_MAX: a setting of 0 or less still reads one byte at a time, since a read
  // of zero bytes would look like the end of the output.
  p->readmax = readmax < 1 ? 1 : readmax > INT32_MAX ? INT32_MAX : readmax;
  p->filter = Qinternal_default_process_filter;
  p->sentinel = Qinternal_default_process_sentinel;

  lisp_object unique = name;
  char suffix[32];
  // Makes the name unique among the existing processes: with "shell" and "shell<1>" taken, the
  // loop tries "shell", "shell<1>" and settles on "shell<2>". Callers must use the record's name
  // afterwards, not the one they asked for.
  for (int i = 1; !NILP(Fget_process(unique)); i++) {
    int len = std::snprintf(suffix, sizeof suffix, "<%d>", i);
    unique = concat2(name, make_unibyte_string(suffix, len));
  }
  p->name = unique;
  lisp_object proc = make_process_object(p);
  Vprocess_alist = Fcons(Fcons(unique, proc), Vprocess_alist);
  return proc;
}

lisp_object get_process(lisp_object name) {
  lisp_object obj;
  // A string is looked up as a process name first and as a buffer name only when no process has
  // it. A buffer found either way, or the current buffer for nil, is then turned into its process
  // below; each failure signals an error, so the result is a process.
  if (STRINGP(name)) {
    obj = Fget_process(name);
    if (NILP(obj)) obj = Fget_buffer(name);
    if (NILP(obj)) error("Process %s does not exist", SSDATA(name));
  } else if (NILP(name)) {
    obj = Fcurrent_buffer();
  } else {
    obj = name;
  }
  if (BUFFERP(obj)) {
    if (!BUFFER_LIVE_P(XBUFFER(obj))) error("Attempt to get process for a dead buffer");
    lisp_object proc = Fget_buffer_process(obj);
    if (NILP(proc)) error("Buffer %s has no process", SSDATA(BVAR(XBUFFER(obj), name)));
    return proc;
  }
  CHECK_PROCESS(obj);
  return obj;
}

// Takes the address of the slot so that it can mark it closed. A second call on the same slot does
// nothing, which lets deactivate_process run over descriptors already closed elsewhere; closing a
// number twice could hit a file opened in between.
static void close_process_fd(int32_t *fd) {
  if (*fd >= 0) {
    rerid_close(*fd);
    *fd = -1;
  }
}

// Closes all descriptors of the process and removes it from the tables, leaving the record and its
// place in Vprocess_alist. Calling it again is harmless, because the delay, open_fd and infd have
// all been reset by the first call.
void deactivate_process(lisp_object proc) {
  lisp_process *p = XPROCESS(proc);
  if (p->read_output_delay > 0) {
    if (process_output_delay_count > 0) process_output_delay_count--;
    p->read_output_delay = 0;
    p->read_output_skip = false;
  }
  // open_fd is the owner of the descriptors; infd and outfd are aliases into it and are not closed
  // themselves. A descriptor used in both directions, such as a socket, has to stand in open_fd
  // once.
  for (int32_t &fd : p->open_fd) close_process_fd(&fd);
  int inchannel = p->infd;
  if (inchannel >= 0) {
    p->infd = p->outfd = -1;
    xfree(datagram_address[inchannel].sa);
    datagram_address[inchannel] = {};
    chan_process[inchannel] = Qnil;
    delete_read_fd(inchannel);
    // A connect still pending is withdrawn as well, which also lowers the count of pending
    // connects. delete_read_fd alone leaves the write flags in place.
    if (fd_callback_info[inchannel].flags & FD_CONNECTING) delete_write_fd(inchannel);
    if (inchannel == max_desc) recompute_max_desc();
  }
}

// Takes the process off the list and deactivates it. It has the signature of an unwind handler and
// is registered as one while a connection, pipe or serial process is being built, so that an error
// leaves no half-made process behind.
void remove_process(lisp_object proc) {
  Vprocess_alist = Fdelq(Frassq(proc, Vprocess_alist), Vprocess_alist);
  deactivate_process(proc);
}

void update_process_mark(lisp_process *p) {
  lisp_object buf = p->buffer;
  // Moves the mark to the end of the buffer only when it points into some other buffer or nowhere.
  // A mark already in this buffer keeps its place, and a dead buffer is left alone.
  if (BUFFERP(buf) && BUFFER_LIVE_P(XBUFFER(buf)) && !EQ(Fmarker_buffer(p->mark), buf)) {
    buffer *b = XBUFFER(buf);
    set_marker_both(p->mark, buf, BUF_ZV(b), BUF_ZV_BYTE(b));
  }
}

void setup_process_coding_systems(lisp_object proc) {
  lisp_process *p = XPROCESS(proc);
  int inch = p->infd, outch = p->outfd;
  // A process without both descriptors is skipped silently, so callers may change the coding slots
  // at any time. make-process relies on create_process to call this again once the descriptors
  // exist.
  if (inch < 0 || outch < 0) return;
  if (!proc_decode_coding_system[inch])
    proc_decode_coding_system[inch] = static_cast<coding_system *>(xzalloc(sizeof(coding_system)));
  lisp_object coding = p->decode_coding_system;
  // The default filter puts text straight into the buffer. For a unibyte buffer the decoder is
  // therefore a raw-text variant, so that bytes reach the buffer as bytes. A change of filter or
  // buffer has to come through here again for that reason.
  if (EQ(p->filter, Qinternal_default_process_filter) && BUFFERP(p->buffer) &&
      NILP(BVAR(XBUFFER(p->buffer), enable_multibyte_characters)))
    coding = raw_text_coding_system(coding);
  setup_coding_system(coding, proc_decode_coding_system[inch]);
  if (!proc_encode_coding_system[outch])
    proc_encode_coding_system[outch] = static_cast<coding_system *>(xzalloc(sizeof(coding_system)));
  setup_coding_system(p->encode_coding_system, proc_encode_coding_system[outch]);
}

// FILE is nil or the name of a file the signal handler deletes once the child has been reaped.
// Fdelq removes the nil left behind for every pid reaped since the last call.
void record_deleted_pid(pid_t pid, lisp_object file) {
  deleted_pid_list = Fcons(Fcons(make_fixnum(pid), file), Fdelq(Qnil, deleted_pid_list));
}

// The child signal is blocked around the three steps: otherwise the child could be reaped between
// the test and the kill, and its pid belong to someone else. The pid goes on the deleted list
// before alive is cleared, so one of the two walks in the handler finds it.
void record_kill_process(lisp_process *p, lisp_object file) {
  sigset_t oldset;
  block_child_signal(&oldset);
  if (p->alive) {
    record_deleted_pid(p->pid, file);
    p->alive = false;
    // The negative pid addresses the whole process group. The child made itself the leader of a
    // group with its own pid in spawn_child, so programs it started in that group are killed too.
    kill(-p->pid, SIGKILL);
  }
  unblock_child_signal(&oldset);
}

// A nil BUFFER means all processes. Connections, serial lines and pipes are deleted at once; a
// subprocess gets SIGHUP, may handle it, and leaves the list later through the usual exit path.
void kill_buffer_processes(lisp_object buffer) {
  for (lisp_object tail = Vprocess_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object proc = XCDR(XCAR(tail));
    lisp_process *p = XPROCESS(proc);
    if (!NILP(buffer) && !EQ(p->buffer, buffer)) continue;
    if (network_serial_or_pipe(p))
      Fdelete_process(proc);
    else if (p->infd >= 0)
      process_send_signal(proc, SIGHUP, Qnil, true);
  }
}

void update_processes_for_thread_death(lisp_thread *thread) {
  lisp_object dying = make_lisp_ptr(thread, Lisp_Vectorlike);
  for (lisp_object tail = Vprocess_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_process *p = XPROCESS(XCDR(XCAR(tail)));
    if (!EQ(p->thread, dying)) continue;
    // Unlocks the processes of the dead thread in the record and in the descriptor table. Without
    // this no other thread would put their descriptors in a select set, and their output would
    // never be read.
    p->thread = Qnil;
    set_fd_thread(p->infd, nullptr);
    set_fd_thread(p->outfd, nullptr);
  }
}

// Keeps alive a process that is still reachable through its descriptor. Slots above max_desc are
// not visited, which is why code that fills chan_process also raises max_desc, even for a process
// that is not being read.
static void mark_processes() {
  for (int fd = 0; fd <= max_desc; fd++) mark_object(chan_process[fd]);
}

// The per-descriptor tables start as static zeroed memory, which is what
// they hold empty (nil is the zero word): the first start leaves them
// untouched, so their pages are never mapped; a later one clears the
// descriptors the limit in force allows.
static void clear_descriptor_tables() {
  // The zeroed static memory counts as a table of nils only because nil is the zero word; the
  // build stops here should that representation change.
  static_assert(XLI(Qnil) == 0);
  static bool started;
  if (!started) {
    started = true;
    return;
  }
  // Descriptors at or above the limit cannot have been opened, so clearing that many entries is
  // enough. With a limit of 1024 the first 1024 are cleared; when the limit is unknown, stored as
  // 0, the whole tables are.
  int n = nofile_limit.rlim_cur > 0 && nofile_limit.rlim_cur < rlim_t(MAX_PROCESS_DESC) ? int(nofile_limit.rlim_cur)
                                                                                          : MAX_PROCESS_DESC;
  std::memset(fd_callback_info, 0, sizeof fd_callback_info[0] * size_t(n));
  for (int fd = 0; fd < n; fd++) {
    chan_process[fd] = Qnil;
    proc_decode_coding_system[fd] = proc_encode_coding_system[fd] = nullptr;
  }
}

void init_process_rerid(int sockfd) {
  inhibit_sentinels = false;
  catch_child_signal();
  if (getrlimit(RLIMIT_NOFILE, &nofile_limit) == 0) {
    // Lowering the limit makes the system itself refuse most descriptors that would not fit in the
    // tables. nofile_limit keeps the higher value for the children; if lowering fails it is set to
    // 0, which makes restore_nofile_limit do nothing.
    if (nofile_limit.rlim_cur > rlim_t(MAX_PROCESS_DESC)) {
      struct rlimit lowered = nofile_limit;
      lowered.rlim_cur = MAX_PROCESS_DESC;
      if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) nofile_limit.rlim_cur = 0;
    }
  } else {
    nofile_limit.rlim_cur = 0;
  }
  external_sock_fd = sockfd;
  Vinternal__daemon_sockname = Qnil;
  if (sockfd >= 0) {
    alignas(sockaddr_storage) char addr[sizeof(sockaddr_un)];
    socklen_t len = sizeof addr;
    // The address is kept in Lisp form for the variable. A failing getsockname leaves it nil, and
    // the socket itself stays usable.
    if (getsockname(sockfd, reinterpret_cast<sockaddr *>(addr), &len) == 0)
      Vinternal__daemon_sockname = conv_sockaddr_to_lisp(reinterpret_cast<sockaddr *>(addr), int(len));
  }
  // The descriptor state is reset as a group: with the tables empty, max_desc, the pending
  // connects and the delay count must be empty as well, since they summarise the tables.
  max_desc = -1;
  clear_descriptor_tables();
  num_pending_connects = 0;
  process_output_delay_count = 0;
  process_output_skip = false;
  Vprocess_alist = Qnil;
  deleted_pid_list = Qnil;
  kbd_is_on_hold = false;
  set_gc_mark_hook(GC_MARK_PROCESSES, mark_processes);
}

// ===========================================================================
// Primitives of the record.

static lisp_process *check_process(lisp_object obj) {
  CHECK_PROCESS(obj);
  return XPROCESS(obj);
}

DEFUN("processp", Fprocessp, Sprocessp, 1, 1, 0, "Return t if OBJECT is a process.")
(lisp_object object) { return PROCESSP(object) ? Qt : Qnil; }

DEFUN("get-process", Fget_process, Sget_process, 1, 1, 0,
      "Return the process named NAME, or nil if there is none.")
(lisp_object name) {
  if (PROCESSP(name)) return name;
  CHECK_STRING(name);
  // A name that is not on the list gives nil from Fassoc, and Fcdr of nil is nil again, so no
  // separate test is needed.
  return Fcdr(Fassoc(name, Vprocess_alist, Qnil));
}

DEFUN("get-buffer-process", Fget_buffer_process, Sget_buffer_process, 1, 1, 0,
      "Return a process whose buffer is BUFFER-OR-NAME, or nil when there is none.")
(lisp_object buffer_or_name) {
  if (NILP(buffer_or_name)) return Qnil;
  lisp_object buf = Fget_buffer(buffer_or_name);
  if (NILP(buf)) return Qnil;
  for (lisp_object tail = Vprocess_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object proc = XCDR(XCAR(tail));
    // When several processes share a buffer, the one created last is found, since the list has the
    // newest first.
    if (EQ(XPROCESS(proc)->buffer, buf)) return proc;
  }
  return Qnil;
}

DEFUN("process-list", Fprocess_list, Sprocess_list, 0, 0, 0, "Return a list of all processes, newest first.")
() {
  lisp_object result = Qnil;
  for (lisp_object tail = Vprocess_alist; CONSP(tail); tail = XCDR(tail)) result = Fcons(XCDR(XCAR(tail)), result);
  return Fnreverse(result);
}

DEFUN("process-name", Fprocess_name, Sprocess_name, 1, 1, 0, "Return the name of PROCESS.")
(lisp_object process) { return check_process(process)->name; }
DEFUN("process-command", Fprocess_command, Sprocess_command, 1, 1, 0, "Return the command line PROCESS was started with.")
(lisp_object process) { return check_process(process)->command; }
DEFUN("process-buffer", Fprocess_buffer, Sprocess_buffer, 1, 1, 0, "Return the buffer of PROCESS, or nil.")
(lisp_object process) { return check_process(process)->buffer; }
DEFUN("process-mark", Fprocess_mark, Sprocess_mark, 1, 1, 0, "Return the marker at which PROCESS's output goes into its buffer.")
(lisp_object process) { return check_process(process)->mark; }
DEFUN("process-filter", Fprocess_filter, Sprocess_filter, 1, 1, 0, "Return the function PROCESS's output is handed to.")
(lisp_object process) { return check_process(process)->filter; }
DEFUN("process-sentinel", Fprocess_sentinel, Sprocess_sentinel, 1, 1, 0, "Return the function told about changes of PROCESS's status.")
(lisp_object process) { return check_process(process)->sentinel; }
DEFUN("process-plist", Fprocess_plist, Sprocess_plist, 1, 1, 0, "Return the property list of PROCESS.")
(lisp_object process) { return check_process(process)->plist; }
DEFUN("process-thread", Fprocess_thread, Sprocess_thread, 1, 1, 0, "Return the thread PROCESS is locked to, or nil.")
(lisp_object process) { return check_process(process)->thread; }

DEFUN("process-id", Fprocess_id, Sprocess_id, 1, 1, 0, "Return the process id of PROCESS, or nil for none.")
(lisp_object process) {
  lisp_process *p = check_process(process);
  // Connections and pipes have no child and keep the pid 0, which is turned into nil.
  return p->pid ? make_fixnum(p->pid) : Qnil;
}

DEFUN("process-type", Fprocess_type, Sprocess_type, 1, 1, 0,
      "Return the type of PROCESS-OR-NAME: real, network, serial or pipe.")
(lisp_object process_or_name) { return XPROCESS(get_process(process_or_name))->type; }

DEFUN("process-coding-system", Fprocess_coding_system, Sprocess_coding_system, 1, 1, 0,
      "Return (DECODING . ENCODING), the coding systems of PROCESS.")
(lisp_object process) {
  lisp_process *p = check_process(process);
  return Fcons(p->decode_coding_system, p->encode_coding_system);
}

DEFUN("process-query-on-exit-flag", Fprocess_query_on_exit_flag, Sprocess_query_on_exit_flag, 1, 1, 0,
      "Return whether killing PROCESS asks for confirmation.")
(lisp_object process) { return check_process(process)->no_query ? Qnil : Qt; }

DEFUN("set-process-query-on-exit-flag", Fset_process_query_on_exit_flag, Sset_process_query_on_exit_flag, 2, 2, 0,
      "Make killing PROCESS ask for confirmation when FLAG is non-nil.")
(lisp_object process, lisp_object flag) {
  // The record stores the opposite of the Lisp flag, so that a zeroed record means that killing
  // the process asks first.
  check_process(process)->no_query = NILP(flag);
  return flag;
}

DEFUN("process-inherit-coding-system-flag", Fprocess_inherit_coding_system_flag,
      Sprocess_inherit_coding_system_flag, 1, 1, 0, "Return the inherit-coding-system flag of PROCESS.")
(lisp_object process) { return check_process(process)->inherit_coding_system_flag ? Qt : Qnil; }

DEFUN("set-process-inherit-coding-system-flag", Fset_process_inherit_coding_system_flag,
      Sset_process_inherit_coding_system_flag, 2, 2, 0,
      "Set whether PROCESS's coding systems become its buffer's.")
(lisp_object process, lisp_object flag) {
  check_process(process)->inherit_coding_system_flag = !NILP(flag);
  return flag;
}

DEFUN("set-process-plist", Fset_process_plist, Sset_process_plist, 2, 2, 0,
      "Replace the property list of PROCESS with PLIST.")
(lisp_object process, lisp_object plist) {
  lisp_process *p = check_process(process);
  CHECK_LIST(plist);
  p->plist = plist;
  return plist;
}

DEFUN("process-exit-status", Fprocess_exit_status, Sprocess_exit_status, 1, 1, 0,
      "Return the exit status or signal of PROCESS; 0 while it runs.")
(lisp_object process) {
  lisp_process *p = check_process(process);
  // The signal handler leaves the raw wait status in the record, because it may not allocate.
  // Whoever looks at the status decodes it first; skipping this would report a child that has
  // ended as still running.
  if (p->raw_status_new) update_status(p);
  // The number is the second element: (exit 3) gives 3 and (signal 9 nil) gives 9. A bare symbol
  // such as run carries no number and gives 0.
  return CONSP(p->status) ? Fcar(XCDR(p->status)) : make_fixnum(0);
}

DEFUN("set-process-thread", Fset_process_thread, Sset_process_thread, 2, 2, 0,
      "Lock PROCESS to THREAD, or unlock it when THREAD is nil.")
(lisp_object process, lisp_object thread) {
  lisp_process *p = check_process(process);
  if (!NILP(thread)) CHECK_TYPE(THREADP(thread), Qthreadp, thread);
  p->thread = thread;
  lisp_thread *t = NILP(thread) ? nullptr : XTHREAD(thread);
  // The lock has to be mirrored in the descriptor table, because the mask computation looks there
  // and not at the record. Setting p->thread alone would leave other threads reading the output.
  set_fd_thread(p->infd, t);
  set_fd_thread(p->outfd, t);
  return thread;
}

DEFUN("set-process-window-size", Fset_process_window_size, Sset_process_window_size, 3, 3, 0,
      "Tell PROCESS's terminal that it has HEIGHT lines and WIDTH columns.")
(lisp_object process, lisp_object height, lisp_object width) {
  lisp_process *p = check_process(process);
  int h = int(check_integer_range(height, 0, 65535));
  int w = int(check_integer_range(width, 0, 65535));
  // A network process has no terminal, and a closed process no descriptor; both give nil rather
  // than an error.
  if (EQ(p->type, Qnetwork) || p->infd < 0) return Qnil;
  return set_window_size(p->infd, h, w) >= 0 ? Qt : Qnil;
}

DEFUN("process-tty-name", Fprocess_tty_name, Sprocess_tty_name, 1, 2, 0,
      "Return the terminal name of PROCESS, or of its STREAM (stdin, stdout or stderr).")
(lisp_object process, lisp_object stream) {
  lisp_process *p = check_process(process);
  if (NILP(stream)) return p->tty_name;
  // Each stream is answered by whether that direction was really given the terminal. Standard
  // error follows standard output unless it goes to a separate stderr process.
  if (EQ(stream, Qstdin)) return p->pty_in ? p->tty_name : Qnil;
  if (EQ(stream, Qstdout)) return p->pty_out ? p->tty_name : Qnil;
  if (EQ(stream, Qstderr)) return p->pty_out && NILP(p->stderr_process) ? p->tty_name : Qnil;
  signal_error("Unknown stream", stream);
}

// Mirrors a changed setting in the contact list, so that process-contact shows the current value.
// A subprocess has t in that slot instead of a list, hence the test on the type.
static void contact_put(lisp_process *p, lisp_object key, lisp_object value) {
  if (network_serial_or_pipe(p)) p->contact = Fplist_put(p->contact, key, value, Qnil);
}

DEFUN("set-process-buffer", Fset_process_buffer, Sset_process_buffer, 2, 2, 0,
      "Make BUFFER (or nil) the buffer of PROCESS.")
(lisp_object process, lisp_object buffer) {
  lisp_process *p = check_process(process);
  if (!NILP(buffer)) CHECK_BUFFER(buffer);
  // Setting the same buffer again leaves the mark alone; a new one moves the mark to its end. The
  // coding systems are set up anew at the end, since a unibyte buffer is decoded differently from
  // a multibyte one.
  if (!EQ(buffer, p->buffer)) {
    p->buffer = buffer;
    update_process_mark(p);
  }
  contact_put(p, QCbuffer, buffer);
  setup_process_coding_systems(process);
  return buffer;
}

DEFUN("set-process-filter", Fset_process_filter, Sset_process_filter, 2, 2, 0,
      "Give PROCESS the filter FILTER; nil means the default, t stops reading its output.")
(lisp_object process, lisp_object filter) {
  lisp_process *p = check_process(process);
  if (NILP(filter)) filter = Qinternal_default_process_filter;
  // Runs before the new filter is stored, because it compares with the old one. A filter of t ends
  // the watching of the descriptor, except for a listening server, which must go on accepting.
  // Leaving t resumes it, unless the process is stopped, which is marked by a command of t.
  if (p->infd >= 0) {
    if (EQ(filter, Qt) && !EQ(p->status, Qlisten))
      delete_read_fd(p->infd);
    else if (EQ(p->filter, Qt) && !EQ(p->command, Qt))
      add_process_read_fd(p->infd);
  }
  p->filter = filter;
  contact_put(p, QCfilter, filter);
  setup_process_coding_systems(process);
  return filter;
}

DEFUN("set-process-sentinel", Fset_process_sentinel, Sset_process_sentinel, 2, 2, 0,
      "Give PROCESS the sentinel SENTINEL; nil means the default.")
(lisp_object process, lisp_object sentinel) {
  lisp_process *p = check_process(process);
  if (NILP(sentinel)) sentinel = Qinternal_default_process_sentinel;
  p->sentinel = sentinel;
  contact_put(p, QCsentinel, sentinel);
  return sentinel;
}

DEFUN("set-process-coding-system", Fset_process_coding_system, Sset_process_coding_system, 1, 3, 0,
      "Set the coding systems PROCESS decodes its output and encodes its input with.")
(lisp_object process, lisp_object decoding, lisp_object encoding) {
  lisp_process *p = check_process(process);
  // Both names are checked before either is stored, so an error from a bad one leaves the process
  // with its old pair.
  Fcheck_coding_system(decoding);
  Fcheck_coding_system(encoding);
  encoding = coding_inherit_eol_type(encoding, Qnil);
  p->decode_coding_system = decoding;
  p->encode_coding_system = encoding;
  // Before the descriptors exist only the slots change; the decoder and encoder are then built
  // from them when the process is connected.
  if (p->infd >= 0 && p->outfd >= 0) setup_process_coding_systems(process);
  return Qnil;
}

DEFUN("process-running-child-p", Fprocess_running_child_p, Sprocess_running_child_p, 0, 1, 0,
      "Return non-nil when PROCESS's terminal has another foreground process group.")
(lisp_object process) {
  lisp_process *p = XPROCESS(get_process(process));
  if (!EQ(p->type, Qreal)) error("Process %s is not a subprocess", SSDATA(p->name));
  if (p->infd < 0) error("Process %s is not active", SSDATA(p->name));
  // Asks the terminal for its foreground group. The process's own group means that no job of it is
  // running there, so nil; a failure to find out gives t, and another group gives its number.
  pid_t g = tcgetpgrp(p->infd);
  if (g == p->pid) return Qnil;
  if (g == -1) return Qt;
  return make_fixnum(g);
}

DEFUN("delete-process", Fdelete_process, Sdelete_process, 0, 1, "(list 'message)",
      "Delete PROCESS: kill it, close its descriptors and forget it.")
(lisp_object process) {
  // An interactive call passes the symbol message in place of a process. It then stands for the
  // current buffer's process and asks for the report at the end.
  bool show = EQ(process, Qmessage);
  if (show) process = Qnil;
  lisp_object proc = get_process(process);
  lisp_process *p = XPROCESS(proc);
  // A raw status not yet decoded would overwrite the status set below, so it is dropped.
  p->raw_status_new = false;
  if (network_serial_or_pipe(p)) {
    // A code of 0 makes status_message say "deleted" for a network process, while the 256 used
    // when a connection ends by itself gives "connection broken by remote peer".
    p->status = list2(Qexit, make_fixnum(0));
    tick_process(p);
    // Naming P as the one being deleted runs its sentinel without first draining its output. The
    // same call also reports any other process whose status has changed.
    status_notify(p, nullptr);
    redisplay_preserve_echo_area(13);
  } else {
    // The kill comes first: it moves the pid to the deleted list, so the exit is still reaped
    // after the process has left Vprocess_alist.
    if (p->alive) record_kill_process(p, Qnil);
    if (p->infd >= 0) {
      if (p->raw_status_new) update_status(p);
      lisp_object symbol = status_symbol(p->status);
      // A process that had already ended keeps its real exit code or signal; otherwise the status
      // becomes (signal 9), which the sentinel is then told about.
      if (!EQ(symbol, Qsignal) && !EQ(symbol, Qexit)) p->status = list2(Qsignal, make_fixnum(SIGKILL));
      tick_process(p);
      status_notify(p, nullptr);
      redisplay_preserve_echo_area(13);
    }
  }
  // status_notify removes exited processes only when delete-exited-processes is set, so the
  // removal is done here in either case. Doing it twice is harmless.
  remove_process(proc);
  if (show) message1("Deleted process");
  return Qnil;
}

// ===========================================================================
// The wait loop.

static const struct timespec invalid_time = {0, -1};
// A negative nanosecond field marks a time that has not been set, as in invalid_time. Times must
// pass this test before they are compared or used in arithmetic.
static bool time_valid(struct timespec t) { return t.tv_nsec >= 0; }
static int time_cmp(struct timespec a, struct timespec b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
  return a.tv_nsec < b.tv_nsec ? -1 : a.tv_nsec > b.tv_nsec ? 1 : 0;
}
static bool time_positive(struct timespec t) { return t.tv_sec > 0 || (t.tv_sec == 0 && t.tv_nsec > 0); }

static int sys_pselect(int nfds, rerid_fd_set *r, rerid_fd_set *w, rerid_fd_set *e, const struct timespec *timeout,
                       const sigset_t *mask) {
  // The kernel takes bit arrays of any length up to NFDS.
  return pselect(nfds, reinterpret_cast<fd_set *>(r), reinterpret_cast<fd_set *>(w), reinterpret_cast<fd_set *>(e),
                 timeout, mask);
}

#ifdef RERID_ENABLE_CHECKING
void (*wait_before_select_hook)();
#endif

// The keyboard descriptors of keyboard_descriptor_idle_p: set when a pass's
// pselect times out, until the next pselect or the end of the wait.  Input
// that arrives meanwhile makes the next pselect return at once.
static int idle_keyboard_fds[8];
static int n_idle_keyboard_fds;

bool keyboard_descriptor_idle_p(int fd) {
  for (int i = 0; i < n_idle_keyboard_fds; i++)
    if (idle_keyboard_fds[i] == fd) return true;
  return false;
}

// Ends this thread's wait: it gives up all claimed descriptors, so other threads may select on
// them, and restores the flag of an enclosing wait. It is registered as an unwind handler, so a
// quit out of a filter also gets here.
static void wait_reading_process_output_unwind(int saved) {
  n_idle_keyboard_fds = 0;
  for (int fd = 0; fd <= max_desc; fd++)
    if (fd_callback_info[fd].waiting_thread == current_thread) fd_callback_info[fd].waiting_thread = nullptr;
  current_thread->waiting_for_user_input = saved;
}

// With READ_KBD negative, pending signals are processed but quitting is left to the caller, which
// is reading characters itself. Otherwise a quit may leave the wait from here.
static void maybe_quit_in_wait(int read_kbd) {
  if (read_kbd >= 0) {
    if (!NILP(Vquit_flag) || pending_signals) probably_quit();
  } else if (pending_signals) {
    process_pending_signals();
  }
}

// Pass step 7: WAIT_PROC is no longer running; collect what its pipe holds.
static int drain_wait_proc(lisp_process *wait_proc, int read_kbd, int got_some_output) {
  lisp_object proc = make_process_object(wait_proc);
  // Filters run inside the read and may delete the process, so the descriptor is tested again
  // before each read. The loop ends at end of file or at an error such as an empty non-blocking
  // pipe; the result is the largest single read, not the sum.
  for (unsigned reads = 1; wait_proc->infd >= 0; reads++) {
    int nread = read_process_output(proc, wait_proc->infd);
    if (nread < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (nread > got_some_output) got_some_output = nread;
    if (nread == 0) break;
    // A process that left a great deal of output would otherwise hold off a quit until all of it
    // is read; every 65536 reads the quit flag is looked at.
    if (reads % 65536 == 0) maybe_quit_in_wait(read_kbd);
  }
  return got_some_output;
}

// The given status is used only if the process still counts as running after a pending raw status
// has been decoded, so a known exit code is not replaced by the generic one.
static void connection_ended(lisp_process *p, lisp_object status) {
  tick_process(p);
  deactivate_process(make_process_object(p));
  if (p->raw_status_new) update_status(p);
  if (EQ(p->status, Qrun)) p->status = status;
}

// Pass step 20a: read the process output found ready on FD.
static void serve_process_fd(int fd, lisp_process *wait_proc, int *got_some_output, bool *minimum,
                             rerid_fd_set *available, bool do_display) {
  lisp_object proc = chan_process[fd];
  if (NILP(proc)) return;
  lisp_process *p = XPROCESS(proc);
  // On a listening socket readiness means a waiting client, not data. It must be accepted here,
  // since reading such a socket fails.
  if (EQ(p->status, Qlisten)) {
    server_accept_connection(proc, fd);
    return;
  }
  int nread = read_process_output(proc, fd);
  // When a particular process is waited for, output of others is still delivered but does not
  // count as a result. nread then plays no part in ending the wait.
  if ((!wait_proc || wait_proc == p) && nread > *got_some_output) *got_some_output = nread;
  if (nread > 0) {
    if (p == wait_proc) *minimum = true;
    // Emptying the set ends the reading for this pass, so at most one process with output is
    // served before timers, input and status changes get their turn. Descriptors left out are
    // still ready and show up at the next select.
    fdset_zero(available);
    last_read_channel = fd;
    if (do_display) redisplay_preserve_echo_area(12);
  } else if (nread == -1 && errno == EAGAIN) {
  } else if (nread == -1 && errno == EIO) {
    // On a pseudo-terminal EIO means that the other side is closed. Without this the descriptor
    // would stay ready and the loop would spin. A child's end is still reported through its
    // signal.
    delete_read_fd(fd);
    // A pid of -2 marks a bare terminal with no child behind it. No signal will come for it, so
    // its end is recorded here.
    if (p->pid == -2) {
      tick_process(p);
      p->status = Qfailed;
    }
  } else if (nread == 0 && !network_serial_or_pipe(p)) {
    // A child's end is learnt from the child signal.
  } else if (nread == 0 && EQ(p->type, Qpipe)) {
    tick_process(p);
    deactivate_process(proc);
    if (EQ(p->status, Qrun)) p->status = list2(Qexit, make_fixnum(0));
  } else {
    // The remaining case is a network or serial process whose read returned 0 or failed. The code
    // 256 lies outside the range of real exit codes and so marks a connection that ended by
    // itself.
    connection_ended(p, list2(Qexit, make_fixnum(256)));
  }
}

// Pass step 20b: a non-blocking connect on FD has finished.
static void finish_connect(int fd) {
  // Done first, so the pending count is right on each path below, including the one that starts a
  // new connect on another descriptor.
  delete_write_fd(fd);
  lisp_object proc = chan_process[fd];
  if (NILP(proc)) return;
  lisp_process *p = XPROCESS(proc);
  int err = 0;
  socklen_t len = sizeof err;
  // Writability only says that the connect is over; SO_ERROR says how. A value of 0 is success.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  // Falls back to the next address. With the status (connect A B), the status becomes (connect B)
  // and connect_network_socket is given (A B): it tries A, finds the rest already recorded, and
  // leaves the status as it is.
  if (err != 0 && connecting_status(p->status) && CONSP(XCDR(p->status))) {
    lisp_object addrinfos = XCDR(p->status);
    XSETCDR(p->status, XCDR(addrinfos));
    deactivate_process(proc);
    connect_network_socket(proc, addrinfos, Qnil);
  } else if (err != 0) {
    tick_process(p);
    p->status = list2(Qfailed, make_fixnum(err));
    deactivate_process(proc);
  } else {
    // The status has to be run before the sentinel is called, so that the sentinel can already
    // send. It may also delete the process or change its filter, which is why those are examined
    // only afterwards.
    p->status = Qrun;
    exec_sentinel(proc, build_string("open\n"));
    if (p->infd >= 0 && !EQ(p->filter, Qt) && !EQ(p->command, Qt)) add_process_read_fd(p->infd);
  }
}

int wait_reading_process_output(intmax_t time_limit, int nsecs, int read_kbd, bool do_display,
                                lisp_object wait_for_cell, lisp_process *wait_proc, int just_wait_proc) {
  // Output can also be read by a filter's own nested wait, or by another thread. Comparing the
  // process's byte count with this start value notices that, where this function's own reads would
  // not.
  uint64_t initial_bytes = wait_proc ? wait_proc->bytes_read : 0;
  ptrdiff_t count = specpdl_depth();
  // The sets are too large for the machine stack of every thread.
  auto *sets = static_cast<rerid_fd_set *>(xmalloc(2 * sizeof(rerid_fd_set)));
  // The sets are released through the unwinding, since a quit or an error in a filter can leave
  // the loop at many points.
  record_unwind_protect_ptr(xfree, sets);
  rerid_fd_set *available = &sets[0], *writeok = &sets[1];
  fdset_zero(available);
  fdset_zero(writeok);

  // With quitting inhibited and no time limit, nothing but the process itself can end this wait,
  // so a message is left as a trace of what is blocking.
  if (time_limit == 0 && nsecs == 0 && wait_proc && !NILP(Vinhibit_quit) &&
      !(CONSP(wait_proc->status) && EQ(XCAR(wait_proc->status), Qexit)))
    message1("Blocking call to accept-process-output with quit inhibited!!");

  // The flag is saved before it is replaced, so a wait nested in a filter gives the outer wait its
  // value back.
  record_unwind_protect_int(wait_reading_process_output_unwind, current_thread->waiting_for_user_input);
  current_thread->waiting_for_user_input = read_kbd;

  enum { MINIMUM, TIMEOUT, FOREVER } wait;
  struct timespec now = invalid_time, end_time = invalid_time;
  // A negative limit asks for what is ready now without sleeping, a positive one sets a deadline,
  // and two zeros mean no limit. accept-process-output translates its arguments into exactly these
  // forms.
  if (time_limit < 0 || nsecs < 0) {
    wait = MINIMUM;
  } else if (time_limit > 0 || nsecs > 0) {
    wait = TIMEOUT;
    now = current_timespec();
    end_time = timespec_add(now, {time_t(time_limit), nsecs});
  } else {
    wait = FOREVER;
  }
  struct timespec got_output_end = invalid_time;
  // Later than any real time, as its nanoseconds exceed a full second; it stands for having no
  // deadline in the comparison of step 13.
  const struct timespec far_time = {std::numeric_limits<time_t>::max(), 2000000000};
  // -1 means that nothing was read, as opposed to 0 for an end of file. The variable holds the
  // largest single read until the total is computed after the loop.
  int got_some_output = -1;
  bool select_failed_ebadf = false;

  for (;;) {
    struct timespec timeout, timer_delay = invalid_time;
    bool process_skipped = false;
    maybe_quit_in_wait(read_kbd);                                      // 1
    if (!NILP(wait_for_cell) && !NILP(XCAR(wait_for_cell))) break;    // 2
    // The remaining time is worked out afresh on each pass from the fixed deadline, so timers,
    // filters and interrupted selects do not lengthen the wait. The cached clock reading is
    // invalidated whenever the loop may have slept.
    if (wait == TIMEOUT) {                                            // 3
      if (!time_valid(now)) now = current_timespec();
      if (time_cmp(end_time, now) <= 0) break;
      timeout = timespec_sub(end_time, now);
    } else {
      timeout = wait == FOREVER ? timespec{100000, 0} : timespec{0, 0};
    }

    // Timers run here unless the caller waits for a cell or passed a negative JUST_WAIT_PROC.
    // After a timer ran and the screen was updated, the check repeats to pick up timers that have
    // become due meanwhile, but not while input is waiting.
    if (NILP(wait_for_cell) && just_wait_proc >= 0) {                 // 4
      for (;;) {
        unsigned old_timers_run = timers_run;
        timer_delay = timer_check();
        if (timers_run != old_timers_run && do_display) {
          redisplay_preserve_echo_area(9);
          if (!detect_input_pending()) continue;
        }
        break;
      }
      if (read_kbd != 0 && requeued_command_events_pending_p()) break;
    }

    if (read_kbd < 0 && kbd_is_ours()) set_waiting_for_input(&timeout);  // 5

    // Some process changed status. Its sentinel should see all its output first, so the
    // descriptors are polled with a zero timeout and the sentinels run only when nothing is ready;
    // otherwise the pass goes on to read and comes back here later.
    if (update_tick != process_tick) {                                // 6
      if (kbd_is_on_hold)
        fdset_zero(available);
      else
        compute_input_wait_mask(available);
      // The self-pipe is readable just because a child changed status. Left in the set it would
      // make the poll succeed and put off the very notification it announces.
      if (child_signal_read_fd >= 0) fdset_remove(available, child_signal_read_fd);
      compute_write_mask(writeok);
      timeout = {0, 0};
      int polled = thread_select(sys_pselect, max_desc + 1, available, num_pending_connects > 0 ? writeok : nullptr,
                                 nullptr, &timeout, nullptr);
      if (polled <= 0) {
        clear_waiting_for_input();
        // Output read by earlier passes still counts.
        int notified = status_notify(nullptr, wait_proc);
        if (notified > got_some_output) got_some_output = notified;
        if (do_display) redisplay_preserve_echo_area(13);
      }
    }

    if (wait_proc) {                                                  // 7
      // Once the awaited process has ended, what is left in its pipe is read and the wait is over.
      // A process still connecting is not counted as ended, though its status is not run either.
      if (wait_proc->raw_status_new) update_status(wait_proc);
      if (!EQ(wait_proc->status, Qrun) && !connecting_status(wait_proc->status)) {
        clear_waiting_for_input();
        int before = got_some_output;
        got_some_output = drain_wait_proc(wait_proc, read_kbd, got_some_output);
        if (got_some_output > before && do_display) redisplay_preserve_echo_area(10);
        break;
      }
    }

    bool use_write = false;                                           // 8
    int check_delay;
    // Chooses what to watch: the awaited process alone, everything but process output while
    // waiting for a cell, or all readable descriptors, with the keyboard ones only if input is
    // wanted. The write set is used in the last case only, so connects make no progress during the
    // other two.
    if (wait_proc && just_wait_proc != 0) {
      // A filter or sentinel may have closed the awaited process during this very wait; its
      // descriptor is then -1 and must not be put in a set.
      if (wait_proc->infd < 0) break;
      fdset_zero(available);
      fdset_add(available, wait_proc->infd);
      check_delay = 0;
    } else if (!NILP(wait_for_cell)) {
      compute_non_process_wait_mask(available);
      check_delay = 0;
    } else {
      if (read_kbd == 0)
        compute_non_keyboard_wait_mask(available);
      else
        compute_input_wait_mask(available);
      compute_write_mask(writeok);
      use_write = true;
      check_delay = wait_proc ? 0 : process_output_delay_count;
    }
    // Added to every choice above, so that the end of a child wakes the select whatever the wait
    // is for.
    if (child_signal_read_fd >= 0) fdset_add(available, child_signal_read_fd);

    if (frame_garbaged && do_display) {                               // 9
      clear_waiting_for_input();
      redisplay_preserve_echo_area(11);
      if (read_kbd < 0 && kbd_is_ours()) set_waiting_for_input(&timeout);
    }

    int nfds;
    bool no_avail = false;
    // Input that is already here makes sleeping pointless. nfds is 0 and the sets are not looked
    // at, but the pass still goes through the later steps, which take the input.
    if (read_kbd != 0 && detect_input_pending()) {                    // 10
      nfds = 0;
      no_avail = true;
      fdset_zero(available);
    } else {                                                          // 11
      // Leaves out the processes marked after a small read, to let their output gather, and sleeps
      // for the shortest of their delays. With delays of 20 and 40 ms both are skipped and the
      // timeout becomes 20 ms. The mark is cleared at once, so each is skipped for one pass only.
      if (process_output_skip && check_delay > 0) {
        long adaptive = timeout.tv_nsec;
        // The timeout computed so far is an upper bound when it lies below a second; a longer one
        // is replaced by the 50 ms cap.
        if (timeout.tv_sec > 0 || adaptive > READ_OUTPUT_DELAY_SKIP_MAX) adaptive = READ_OUTPUT_DELAY_SKIP_MAX;
        for (int fd = 0; check_delay > 0 && fd <= max_desc; fd++) {
          lisp_object proc = chan_process[fd];
          if (NILP(proc)) continue;
          lisp_process *p = XPROCESS(proc);
          if (p->read_output_delay <= 0) continue;
          check_delay--;
          if (p->read_output_skip) {
            fdset_remove(available, fd);
            process_skipped = true;
            p->read_output_skip = false;
            if (p->read_output_delay < adaptive) adaptive = p->read_output_delay;
          }
        }
        timeout = {0, adaptive};
        process_output_skip = false;
      }
      // After some output has come the loop does not sleep on to the full limit: 10 ms are allowed
      // for more, and a pass without any then ends the wait in step 13. This is left out when a
      // process was skipped on purpose, as more is expected from it.
      if (got_some_output > 0 && !process_skipped && (timeout.tv_sec > 0 || timeout.tv_nsec > 10000000))
        timeout = {0, 10000000};
      // A timer is due before the timeout, so the sleep is cut to the timer's delay. The moment at
      // which the original timeout would have ended is remembered, so waking up for a timer is not
      // mistaken for the end of the output.
      if (NILP(wait_for_cell) && just_wait_proc >= 0 && time_valid(timer_delay) &&
          time_cmp(timer_delay, timeout) < 0) {
        if (!time_valid(now)) now = current_timespec();
        struct timespec stop = timespec_add(now, timeout);
        if (!time_valid(got_output_end) || time_cmp(stop, got_output_end) < 0) got_output_end = stop;
        timeout = timer_delay;
      } else {
        got_output_end = invalid_time;
      }
      if (time_positive(timeout)) now = invalid_time;
      // Sleeps while reading the keyboard or waiting for a cell are cut into pieces of at most 25
      // ms, so conditions that no descriptor reports are looked at regularly.
      if ((read_kbd != 0 || !NILP(wait_for_cell)) && time_cmp(timeout, {0, 25000000}) > 0) timeout = {0, 25000000};
      // Input a terminal has already taken from its descriptor is read at
      // step 15 of this pass: do not sleep over it.
      if (!input_blocked_p() && !kbd_on_hold_p() && terminal_input_queued_p()) timeout = {0, 0};
#ifdef RERID_ENABLE_CHECKING
      if (wait_before_select_hook) wait_before_select_hook();
#endif
      // Notes the keyboard descriptors that go into this select, because the sets are overwritten
      // with the result. Ones beyond the eighth are not recorded and simply do not count as idle.
      int watched[std::size(idle_keyboard_fds)], nwatched = 0;
      for (int fd = 0; fd <= max_desc && nwatched < int(std::size(watched)); fd++)
        if ((fd_callback_info[fd].flags & FD_KEYBOARD) && fdset_member(available, fd)) watched[nwatched++] = fd;
      n_idle_keyboard_fds = 0;
      // thread_select may let other threads run, so the descriptor table and the process list can
      // look different afterwards. Later steps test flags and chan_process again rather than rely
      // on what held before.
      nfds = thread_select(sys_pselect, max_desc + 1, available, use_write ? writeok : nullptr, nullptr, &timeout,
                           nullptr);
      if (nfds == 0) {
        std::copy(watched, watched + nwatched, idle_keyboard_fds);
        n_idle_keyboard_fds = nwatched;
      }
    }

    // Saved at once, since the calls that follow may change errno before the failure is examined
    // in step 14.
    int xerrno = errno;                                               // 12
    clear_waiting_for_input();
    do_pending_window_change(false);

    if (nfds == 0) {                                                  // 13
      // Nothing was ready. A caller that wanted only what is there now is done, and so is one
      // whose process produced output through some other reader during the wait.
      if (wait == MINIMUM || (wait_proc && wait_proc->bytes_read != initial_bytes)) break;
      struct timespec cmp = wait == TIMEOUT ? end_time : far_time;
      // Output has come and a sleep without skipped processes brought no more. If no timer
      // shortened the sleep, the wait is over; otherwise it ends once the remembered end of the
      // output pause has passed.
      if (!process_skipped && got_some_output > 0 && time_positive(timeout)) {
        if (!time_valid(got_output_end)) break;
        if (time_cmp(got_output_end, cmp) < 0) cmp = got_output_end;
      }
      if (time_cmp(cmp, far_time) < 0) {
        now = current_timespec();
        if (time_cmp(cmp, now) <= 0) break;
      }
    }

    if (nfds < 0) {                                                   // 14
      // After a failed select the sets say nothing about readiness. no_avail makes the pass skip
      // the descriptor steps but still handle the input and signals that may have caused the
      // interruption.
      if (xerrno == EINTR) {
        no_avail = true;
      } else if (xerrno == EBADF) {
        // Another thread may have closed a watched descriptor while the
        // lock was released: sets built afresh must not fail the same way.
        if (select_failed_ebadf) rerid_abort(__FILE__, __LINE__, "select on freshly built sets: bad descriptor");
        // The first EBADF is forgiven: the claims are released and the next pass builds the sets
        // again from the table. A second one in a row means the table itself names a closed
        // descriptor, and the program stops.
        select_failed_ebadf = true;
        fdset_zero(available);
        fdset_zero(writeok);
        wait_reading_process_output_unwind(read_kbd);
        continue;
      } else {
        report_file_errno("Failed select", Qnil, xerrno);
      }
    } else {
      select_failed_ebadf = false;
    }

    // Looked at twice: the first check may find only events that swallow_events consumes without
    // leaving a key to read. The wait ends when input is still pending after that.
    if (read_kbd != 0) {                                              // 15
      if (detect_input_pending_run_timers(do_display)) {
        swallow_events(do_display);
        if (detect_input_pending_run_timers(do_display)) break;
      }
      if (requeued_command_events_pending_p()) break;
    } else {
      swallow_terminal_events(do_display);
    }

    // The input handling above may have filled the cell, for instance with a selection that was
    // waited for. Testing here avoids another select that might sleep.
    if (!NILP(wait_for_cell) && !NILP(XCAR(wait_for_cell))) break;   // 16
    if (read_kbd != 0 || !NILP(wait_for_cell)) do_pending_window_change(false);  // 17
    if (no_avail || nfds == 0) continue;                              // 18

    // Callbacks can register and remove descriptors, so the loop reads max_desc and the flags anew
    // for each one, and a descriptor whose callback was removed earlier in this loop is passed
    // over.
    for (int fd = 0; fd <= max_desc; fd++) {                          // 19
      fd_entry &e = fd_callback_info[fd];
      if (e.callback && (((e.flags & FD_READ) && fdset_member(available, fd)) ||
                         ((e.flags & FD_WRITE) && fdset_member(writeok, fd))))
        e.callback(fd, e.data);
    }

    bool minimum = false;                                             // 20
    // The scan starts above the descriptor served last and wraps around: with the last at 5 and
    // max_desc 8 the order is 6, 7, 8 and then 0 to 5. With lower descriptors preferred, start is
    // 0 and the second pass is empty.
    int start = process_prioritize_lower_fds ? 0 : last_read_channel + 1;
    for (int pass = 0; pass < 2; pass++) {
      int from = pass == 0 ? start : 0;
      for (int fd = from; fd <= max_desc && (pass == 0 || fd < start); fd++) {
        // The flags are tested again because a callback or an earlier filter may have stopped the
        // watching of this descriptor since the select.
        if (fdset_member(available, fd) && (fd_callback_info[fd].flags & (FD_KEYBOARD | FD_PROCESS)) == FD_PROCESS)
          serve_process_fd(fd, wait_proc, &got_some_output, &minimum, available, do_display);
        if (use_write && fdset_member(writeok, fd) && (fd_callback_info[fd].flags & FD_CONNECTING))
          finish_connect(fd);
      }
    }
    // After output from the awaited process the loop goes round without sleeping, collects what
    // else is ready, and leaves at the first empty select.
    if (minimum) wait = MINIMUM;
  }

  unbind_to(count, Qnil);
  // A pass that times out leaves before reading the terminals: read them
  // now, so that a wait for a short time still sees X events.
  if (read_kbd == 0) swallow_terminal_events(do_display);
  if (read_kbd >= 0) {
    clear_input_pending();
    if (!NILP(Vquit_flag) || pending_signals) probably_quit();
  }
  // The result is the number of bytes read from the awaited process since the wait began, whoever
  // read them, limited to what an int holds. Without such bytes it stays the largest read seen, or
  // -1.
  if (wait_proc && wait_proc->bytes_read != initial_bytes) {
    uint64_t delta = wait_proc->bytes_read - initial_bytes;
    got_some_output = delta > uint64_t(INT_MAX) ? INT_MAX : int(delta);
  }
  return got_some_output;
}

// A short wait that still reads output and runs timers. Loops that wait for a state to change use
// it, so the events that bring the change can be handled.
static void wait_twenty_ms() { wait_reading_process_output(0, 20000000, 0, false, Qnil, nullptr, 0); }

void wait_for_socket_fds(lisp_object process, const char *name) {
  lisp_process *p = XPROCESS(process);
  // Ends when a descriptor exists or the connect has failed, whichever comes first. Callers
  // therefore have to test infd again afterwards.
  while (p->infd < 0 && connecting_status(p->status)) {
    if (add_to_log_function) add_to_log_function("Waiting for socket from %s...", build_string(name), Qnil);
    wait_twenty_ms();
  }
}

void wait_while_connecting(lisp_object process) {
  lisp_process *p = XPROCESS(process);
  // Returns on failure as well as on success; the caller finds out which from the status, as
  // send_process does with check_process_running.
  while (connecting_status(p->status)) {
    if (add_to_log_function) add_to_log_function("Waiting for connection...", Qnil, Qnil);
    wait_twenty_ms();
  }
}

int open_channel_for_module(lisp_object process) {
  CHECK_PROCESS(process);
  lisp_process *p = XPROCESS(process);
  CHECK_TYPE(EQ(p->type, Qpipe), Qpipe_process_p, process);
  // Duplicates the write end of the pipe whose other end the editor reads. The caller owns the
  // copy and closes it itself; the original stays with the process.
  int fd = dup(p->open_fd[3]);
  if (fd < 0) report_file_error("Cannot duplicate file descriptor", Qnil);
  return fd;
}

DEFUN("accept-process-output", Faccept_process_output, Saccept_process_output, 0, 4, 0,
      "Let PROCESS (or any process) output be read and run timers, for up to SECONDS and MILLISEC.\n"
      "JUST-THIS-ONE non-nil reads only PROCESS; a fixnum also keeps timers from running.\n"
      "Return non-nil when output was read.")
(lisp_object process, lisp_object seconds, lisp_object millisec, lisp_object just_this_one) {
  if (!NILP(process)) {
    CHECK_PROCESS(process);
    lisp_object thread = XPROCESS(process)->thread;
    // The mask computation skips the descriptors of a process locked to another thread, so this
    // wait could not get its output; an error is signalled at once.
    if (THREADP(thread) && XTHREAD(thread) != current_thread) {
      lisp_object tname = XTHREAD(thread)->name;
      if (!STRINGP(tname)) tname = Fprin1_to_string(thread, Qnil, Qnil);
      lisp_object args[] = {build_string("Attempt to accept output from process %s locked to thread %s"),
                            XPROCESS(process)->name, tname};
      xsignal1(Qerror, Fformat(3, args));
    }
  } else {
    just_this_one = Qnil;
  }
  if (!NILP(millisec)) {
    CHECK_FIXNUM(millisec);
    // MILLISEC is added to SECONDS: 1 and 500 become 1.5 seconds, and the float case below splits
    // that into 1 second and 500000000 nanoseconds.
    double duration = double(XFIXNUM(millisec)) / 1000.0;
    if (!NILP(seconds)) {
      CHECK_FIXNUM(seconds);
      duration += double(XFIXNUM(seconds));
    }
    seconds = make_float(duration);
  }
  intmax_t secs;
  int nsecs;
  // Without a time, a wait for one process has no limit, which the loop takes as two zeros, while
  // a wait for any process only collects what is ready, given as -1.
  if (NILP(seconds)) {
    secs = 0;
    nsecs = NILP(process) ? -1 : 0;
  } else if (FIXNUMP(seconds)) {
    // Zero or a negative number asks for a poll. It must be passed as -1 nanoseconds, because zero
    // in both fields means no limit to the wait loop.
    secs = XFIXNUM(seconds) > 0 ? XFIXNUM(seconds) : 0;
    nsecs = XFIXNUM(seconds) > 0 ? 0 : -1;
  } else if (FLOATP(seconds)) {
    if (XFLOAT_DATA(seconds) > 0) {
      struct timespec t = dtotimespec(XFLOAT_DATA(seconds));
      secs = t.tv_sec;
      nsecs = int(t.tv_nsec);
    } else {
      secs = 0;
      nsecs = -1;
    }
  } else {
    wrong_type_argument(Qnumberp, seconds);
  }
  // The flag becomes 0 for reading all processes, 1 for this one only, and -1 for this one with
  // timers held off as well.
  int just = NILP(just_this_one) ? 0 : FIXNUMP(just_this_one) ? -1 : 1;
  int got = wait_reading_process_output(secs, nsecs, 0, false, Qnil, NILP(process) ? nullptr : XPROCESS(process),
                                        just);
  return got > 0 ? Qt : Qnil;
}

DEFUN("waiting-for-user-input-p", Fwaiting_for_user_input_p, Swaiting_for_user_input_p, 0, 0, 0,
      "Return non-nil while the current thread waits for user input.")
() { return current_thread->waiting_for_user_input ? Qt : Qnil; }

// ===========================================================================
// Reading output.

static void read_process_output_set_last_coding_system(lisp_process *p, coding_system *coding) {
  lisp_object used = coding_id_name(coding->id);
  Vlast_coding_system_used = used;
  // Detection may have settled on a more exact coding system than the one given. It is stored so
  // that the next read starts from it, and a process without an encoding takes over a matching
  // one.
  if (!EQ(used, p->decode_coding_system)) {
    p->decode_coding_system = used;
    if (NILP(p->encode_coding_system) && p->outfd >= 0 && proc_encode_coding_system[p->outfd]) {
      p->encode_coding_system = coding_inherit_eol_type(used, Qnil);
      setup_coding_system(p->encode_coding_system, proc_encode_coding_system[p->outfd]);
    }
  }
  int k = coding->carryover_bytes;
  // Bytes of an incomplete sequence at the end of this read are kept for the next one. If a
  // character of three bytes is cut after two, k is 2 and read_process_output puts those two in
  // front of the bytes it reads next.
  if (k > 0) {
    if (!STRINGP(p->decoding_buf) || SBYTES(p->decoding_buf) < k) p->decoding_buf = make_uninit_string(k);
    std::memcpy(SDATA(p->decoding_buf), coding->carryover, size_t(k));
    p->decoding_carryover = k;
  }
}

// Takes one list because the condition-case helper passes one argument: the head is the function
// and the tail its argument list.
static lisp_object read_process_output_call(lisp_object fun_and_args) {
  lisp_object args[] = {XCAR(fun_and_args), XCDR(fun_and_args)};
  return Fapply(2, args);
}

static void sleep_for_error_pause() {
  if (process_error_pause_time > 0) Fsleep_for(make_fixnum(process_error_pause_time), Qnil);
}

// Shows the error of a filter and lets the reading go on instead of ending the wait. Quitting is
// inhibited during the pause; the binding made by enter_asynch_code restores the earlier value
// when it is undone.
static lisp_object read_process_output_error_handler(lisp_object error_val) {
  cmd_error_internal(error_val, "error in process filter: ");
  Vinhibit_quit = Qt;
  update_echo_area();
  sleep_for_error_pause();
  return Qt;
}

static lisp_object exec_sentinel_error_handler(lisp_object error_val) {
  // The report needs an (ERROR . DATA) pair, so a bare value is wrapped as a plain error first.
  if (!CONSP(error_val)) error_val = Fcons(Qerror, error_val);
  cmd_error_internal(error_val, "error in process sentinel: ");
  Vinhibit_quit = Qt;
  update_echo_area();
  sleep_for_error_pause();
  return Qt;
}

// Saved around an insertion at the process mark.
namespace {
struct insertion_state {
  lisp_object old_read_only;
  intptr_t old_begv, old_zv, before, before_byte, opoint, opoint_byte;
};
}  // namespace

static void read_process_output_before_insert(lisp_process *p, insertion_state *s) {
  // Prepares the process buffer for an insertion at the mark and records what
  // read_process_output_after_insert has to restore. The two calls belong together: in between,
  // the buffer is writable, perhaps widened, and point is at the mark.
  Fset_buffer(p->buffer);
  s->opoint = PT;
  s->opoint_byte = PT_BYTE;
  s->old_read_only = BVAR(current_buffer, read_only);
  // Output goes into a read-only buffer too. The old value is put back after the insertion, so the
  // user's own editing stays blocked.
  BVAR(current_buffer, read_only) = Qnil;
  s->old_begv = BEGV;
  s->old_zv = ZV;
  if (XMARKER(p->mark)->buf) {
    // The mark may lie outside the narrowing: the insertion widens for it.
    s->before = marker_position(p->mark);
    s->before_byte = marker_byte_position(p->mark);
    if (s->before < BEGV || s->before > ZV) Fwiden();
  } else {
    // A mark that points nowhere means appending at the end of the accessible text.
    s->before = ZV;
    s->before_byte = ZV_BYTE;
  }
  set_point_both(s->before, s->before_byte);
}

static void read_process_output_after_insert(lisp_process *p, insertion_state *s) {
  // Point now stands after the inserted text, so the mark is set there and the next output
  // continues from it. If change hooks switched buffers, the position is taken from the process's
  // own buffer, provided it is still live.
  if (BUFFERP(p->buffer) && XBUFFER(p->buffer) != current_buffer) {
    buffer *b = XBUFFER(p->buffer);
    if (BUFFER_LIVE_P(b)) set_marker_both(p->mark, p->buffer, BUF_PT(b), BUF_PT_BYTE(b));
  } else {
    set_marker_both(p->mark, p->buffer, PT, PT_BYTE);
  }
  update_mode_lines = 23;
  intptr_t inserted = PT - s->before, inserted_bytes = PT_BYTE - s->before_byte;
  // Positions at or behind the insertion move along with the text: with point and mark both at 10
  // and 5 characters inserted, point ends at 15 and so keeps following the output. A point in
  // front of the mark stays.
  if (s->opoint >= s->before) {
    s->opoint += inserted;
    s->opoint_byte += inserted_bytes;
  }
  // The start of the narrowing moves only if it lay strictly after the insertion, and the end also
  // when it was exactly there. Text inserted at either edge thus becomes part of the visible
  // region.
  if (s->old_begv > s->before) s->old_begv += inserted;
  if (s->old_zv >= s->before) s->old_zv += inserted;
  if (s->old_begv != BEGV || s->old_zv != ZV) Fnarrow_to_region(make_fixnum(s->old_begv), make_fixnum(s->old_zv));
  BVAR(current_buffer, read_only) = s->old_read_only;
  set_point_both(s->opoint, s->opoint_byte);
}

// Whether decoding may give other bytes than it reads.
static bool coding_may_change_bytes(const coding_system *coding) {
  return !raw_text_coding_system_p(coding) || (coding->general_flags & (require_decoding | require_detection));
}

// Step 7 of the reader: insert N bytes at BUF straight into the process buffer.
static void read_process_output_fast(lisp_process *p, coding_system *coding, const char *buf, intptr_t n) {
  insertion_state s;
  read_process_output_before_insert(p, &s);
  prepare_to_modify_buffer(PT, PT, nullptr);
  // Raw bytes for a unibyte buffer need no decoder and are inserted as they are. Everything else
  // is decoded directly into the gap of the buffer by the branch below.
  if (NILP(BVAR(current_buffer, enable_multibyte_characters)) && !coding_may_change_bytes(coding)) {
    insert_1_both(buf, n, n, false, false, true);
    signal_after_change(PT - n, 0, n);
  } else {
    ptrdiff_t count = specpdl_depth();
    // The decoder's own insertions must not run the change hooks, because the text is announced
    // once as a whole by signal_after_change below. Hooks for the change about to happen have
    // already run.
    specbind(Qinhibit_modification_hooks, Qt);
    // Markers at the insertion point move behind the new text, as they do with the default
    // filter's insertion from a string.
    coding->before_markers = true;
    coding->source_data = reinterpret_cast<const unsigned char *>(buf);
    decode_coding_object(coding, Qnil, 0, 0, n, n, Fcurrent_buffer());
    unbind_to(count, Qnil);
    read_process_output_set_last_coding_system(p, coding);
    // The counts are copied before point moves and hooks run. Characters and bytes differ for
    // multibyte text: "é" adds one character but two bytes.
    intptr_t chars = coding->produced_chars, bytes = coding->produced_bytes;
    temp_set_point_both(current_buffer, PT + chars, PT_BYTE + bytes);
    signal_after_change(PT - chars, 0, chars);
  }
  read_process_output_after_insert(p, &s);
}

static void adapt_read_delay(lisp_process *p, intptr_t nbytes, intptr_t asked) {
  int delay = p->read_output_delay;
  // Fewer than 256 bytes suggest a process that writes in small pieces, so its next read is
  // delayed for longer. The count of delayed processes changes only when a delay leaves or returns
  // to zero.
  if (nbytes < 256) {
    if (delay < READ_OUTPUT_DELAY_MAX) {
      if (delay == 0) process_output_delay_count++;
      delay += READ_OUTPUT_DELAY_INCREMENT;
    }
  } else if (nbytes == asked && delay > 0) {
    // A read that filled the whole request shows that output is piling up, so the delay shrinks. A
    // read of medium size leaves it as it was.
    delay -= READ_OUTPUT_DELAY_DECREMENT;
    if (delay == 0) process_output_delay_count--;
  }
  p->read_output_delay = delay;
  // While any delay is left, the process is to be skipped on the next pass; both its own flag and
  // the global one are needed for the wait loop to do so.
  if (delay) {
    p->read_output_skip = true;
    process_output_skip = true;
  }
}

static void restore_running_asynch_code(int saved) { running_asynch_code = saved; }
static void restore_waiting_for_user_input(int saved) { current_thread->waiting_for_user_input = saved; }
static void restore_deactivate_mark(lisp_object saved) { Vdeactivate_mark = saved; }

// The bracket of steps 6 and 9 around a filter or sentinel call.
static void enter_asynch_code() {
  // Each piece of state a filter or sentinel may disturb is recorded here and restored by the
  // caller's unbind_to, so every caller takes specpdl_depth before the call. Quitting is inhibited
  // in between; the user's quit is acted on later by the wait loop.
  record_unwind_protect(restore_deactivate_mark, Vdeactivate_mark);
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  record_unwind_protect_int(restore_running_asynch_code, running_asynch_code);
  record_unwind_protect_int(restore_waiting_for_user_input, current_thread->waiting_for_user_input);
  specbind(Qinhibit_quit, Qt);
  specbind(Qlast_nonmenu_event, Qt);
  // Only a filter run from within another one reaches this, for example through
  // accept-process-output. The outer one's match data is put on the unwind stack so the inner one
  // cannot destroy it.
  if (running_asynch_code) {
    restore_search_regs();
    record_unwind_save_match_data();
  }
  running_asynch_code = true;
}

static void free_read_buffer(void *buf) { xfree(buf); }

// Reads once from FD, decodes, and hands the text to the filter. It gives -1 for an error, with
// errno kept, and otherwise the number of bytes handled, including those held over from the last
// read; 0 means end of file. The filter may delete PROC, so callers look at the descriptor again.
int read_process_output(lisp_object proc, int fd) {
  lisp_process *p = XPROCESS(proc);
  coding_system *coding = proc_decode_coding_system[fd];
  if (!coding) {
    // A process whose input descriptor has no partner still decodes.
    coding = proc_decode_coding_system[fd] = static_cast<coding_system *>(xzalloc(sizeof(coding_system)));
    setup_coding_system(p->decode_coding_system, coding);
  }
  int carried = p->decoding_carryover;
  ptrdiff_t count = specpdl_depth();
  char stack_buf[16384];
  char *buf = stack_buf;
  // The 64 extra bytes make room for the bytes carried over, which are placed in front of the new
  // ones. A larger request than the stack buffer holds uses heap memory, freed by the unwinding
  // even when a filter exits early.
  if (64 + p->readmax > intmax_t(sizeof stack_buf)) {
    buf = static_cast<char *>(xmalloc(size_t(64 + p->readmax)));
    record_unwind_protect_ptr(free_read_buffer, buf);
  }
  if (carried > 0) std::memcpy(buf, SDATA(p->decoding_buf), size_t(carried));

  ptrdiff_t nbytes;
  if (datagram_address[fd].sa) {
    // The sender's address is kept as the peer for replies.
    socklen_t len = datagram_address[fd].len;
    do nbytes = recvfrom(fd, buf + carried, size_t(p->readmax), 0, datagram_address[fd].sa, &len);
    while (nbytes < 0 && errno == EINTR);
  } else {
    nbytes = rerid_read(fd, buf + carried, p->readmax);
  }
  // Judged by the new bytes alone, before the carried ones are added. An end of file or an error
  // says nothing about the size of writes and leaves the delay unchanged.
  if (nbytes > 0 && p->adaptive_read_buffering) adapt_read_delay(p, nbytes, p->readmax);
  p->decoding_carryover = 0;

  if (nbytes < 0) {
    // Callers tell an empty pipe from a real failure by errno, which the unwinding could change.
    int saved = errno;
    unbind_to(count, Qnil);
    errno = saved;
    return -1;
  }
  if (nbytes == 0) {
    // The first end of file sets last_block and goes on, so that the decoder delivers bytes it has
    // been holding; a repeated one has nothing left to flush and returns at once.
    if (coding->mode & last_block) {
      unbind_to(count, Qnil);
      return 0;
    }
    coding->mode |= last_block;
  }
  p->bytes_read += uint64_t(nbytes);
  intptr_t n = nbytes + carried;

  lisp_object outstream = p->filter;
  enter_asynch_code();
  // With the default filter the text is decoded straight into the buffer and no string is made.
  // Any other filter needs the string, and so does this one when the option is off.
  if (fast_read_process_output && EQ(outstream, Qinternal_default_process_filter)) {
    // The bytes are dropped when the buffer is missing or dead; they have been read all the same,
    // so the process does not block on a full pipe.
    if (n != 0 && BUFFERP(p->buffer) && BUFFER_LIVE_P(XBUFFER(p->buffer)))
      read_process_output_fast(p, coding, buf, n);
  } else {
    coding->source_data = reinterpret_cast<const unsigned char *>(buf);
    decode_coding_object(coding, Qnil, 0, 0, n, n, Qt);
    lisp_object text = coding->destination_object;
    read_process_output_set_last_coding_system(p, coding);
    // A read that held only part of a character decodes to nothing, and the filter is not called
    // with an empty string. With debug-on-error set errors are not caught here, so that the
    // debugger can show them.
    if (SCHARS(text) > 0)
      internal_condition_case_1(read_process_output_call, list3(outstream, proc, text),
                                !NILP(Vdebug_on_error) ? Qnil : Qerror, read_process_output_error_handler);
  }
  restore_search_regs();
  unbind_to(count, Qnil);
  // Counts carried and new bytes together, so a flush at end of file can return a positive number
  // although the read itself gave 0.
  return int(n);
}

DEFUN("internal-default-process-filter", Finternal_default_process_filter, Sinternal_default_process_filter, 2, 2,
      0, "Insert TEXT, output of PROCESS, into its buffer at its mark.")
(lisp_object proc, lisp_object text) {
  lisp_process *p = check_process(proc);
  CHECK_STRING(text);
  if (!BUFFERP(p->buffer) || !BUFFER_LIVE_P(XBUFFER(p->buffer))) return Qnil;
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  insertion_state s;
  read_process_output_before_insert(p, &s);
  bool buffer_multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  // The text has to match the buffer: bytes become characters for a multibyte buffer, and
  // characters their internal bytes for a unibyte one.
  if (STRING_MULTIBYTE(text) != buffer_multibyte)
    text = buffer_multibyte ? Fstring_to_multibyte(text) : Fstring_as_unibyte(text);
  // Inserting before markers pushes the process mark and others at that position behind the text.
  insert_from_string_before_markers(text, 0, 0, SCHARS(text), SBYTES(text), false);
  read_process_output_after_insert(p, &s);
  return unbind_to(count, Qnil);
}

// ===========================================================================
// Status, child signals and sentinels.

static void dummy_handler(int) {}

// Takes one byte out of the self-pipe. When several signals left several bytes, the pipe stays
// readable and the next pass takes the next. The status changes themselves were recorded by the
// handler, so the byte has no meaning of its own.
static void child_signal_read(int fd, void *) {
  char c;
  if (read(fd, &c, 1) < 0 && errno != EAGAIN) rerid_perror("reading from child signal FD");
}

void child_signal_init() {
  // Done once, by the first subprocess; every further call finds the pipe in place.
  if (child_signal_read_fd >= 0) return;
  int fds[2];
  if (rerid_pipe(fds) != 0) report_file_error("Creating pipe for child signal", Qnil);
  // The read end has to fit in the descriptor tables. Both ends are closed before the error so
  // that nothing is left open.
  if (fds[0] >= MAX_PROCESS_DESC) {
    rerid_close(fds[0]);
    rerid_close(fds[1]);
    report_file_errno("Creating pipe for child signal", Qnil, EMFILE);
  }
  for (int fd : fds)
    if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0) rerid_perror("fcntl");
  // Both ends are non-blocking: the handler must not hang on a full pipe, nor the callback on an
  // empty one. Registering as non-keyboard input has the pipe watched in waits without keyboard
  // input too.
  add_non_keyboard_read_fd(fds[0], child_signal_read, nullptr);
  child_signal_write_fd = fds[1];
  child_signal_read_fd = fds[0];
}

// Reads the layout of a wait status: 0x0300 (exit code 3) and 0x0009 (killed by signal 9) are
// ends, while 0x137f (stopped by signal 19) and 0xffff (continued) are not.
static bool child_ended(int status) {
  int low = status & 0xff, high = (status >> 8) & 0xff;
  return low == 0 || (low != 0x7f && high == 0);
}

// Runs on the main thread inside the signal handler: no allocation.
static void handle_child_signal(int sig) {
  bool changed = false;
  for (lisp_object tail = deleted_pid_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object entry = XCAR(tail);
    if (!CONSP(entry) || !FIXNUMP(XCAR(entry))) continue;
    // Waits for the known pids one by one instead of for any child, so that children started by a
    // library are left for their own owner to reap.
    if (child_status_changed(pid_t(XFIXNUM(XCAR(entry))), nullptr, 0) > 0) {
      if (STRINGP(XCDR(entry))) unlink(SSDATA(XCDR(entry)));
      // Blanks the entry in place, which needs no allocation and keeps the list intact for an
      // interrupted reader.
      XSETCAR(tail, Qnil);
      changed = true;
    }
  }
  for (lisp_object tail = Vprocess_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_process *p = XPROCESS(XCDR(XCAR(tail)));
    if (!p->alive) continue;
    int status;
    // Asks about stops and continuations as well as ends, since those are also statuses a sentinel
    // is told about.
    if (child_status_changed(p->pid, &status, WUNTRACED | WCONTINUED) <= 0) continue;
    tick_process(p);
    // Only the number is stored; update_status turns it into a Lisp list later, outside the
    // handler. If the child changes again before that, the newer status replaces the older one.
    p->raw_status = status;
    p->raw_status_new = true;
    if (child_ended(status)) {
      p->alive = false;
      // The descriptor is no longer watched but stays open: status_notify reads the remaining
      // output before it runs the sentinel. Watching on would report the end of the pipe over and
      // over.
      if (p->infd >= 0) delete_read_fd(p->infd);
    }
    changed = true;
  }
  // The byte makes the wait loop's select return. Without it, a child that ends just before the
  // select starts would go unnoticed until something else happened.
  if (changed && child_signal_write_fd >= 0) {
    char zero = 0;
    rerid_write(child_signal_write_fd, &zero, 1);
  }
  lib_child_handler(sig);
}

static void deliver_child_signal(int sig) { deliver_process_signal(sig, handle_child_signal); }

void catch_child_signal() {
  struct sigaction action, old;
  sigset_t oldset;
  rerid_sigaction_init(&action, deliver_child_signal);
  // SIGCHLD is held back until the old handler has been stored, because handle_child_signal calls
  // it without testing for null.
  block_child_signal(&oldset);
  sigaction(SIGCHLD, &action, &old);
  // On a repeated call the old handler is this one; keeping it would make the handler call itself
  // without end. The default and ignore values cannot be called, so an empty function replaces
  // them.
  if (old.sa_handler != deliver_child_signal)
    lib_child_handler = (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) ? dummy_handler : old.sa_handler;
  unblock_child_signal(&oldset);
}

// Decodes the wait status kept by the handler: 0x137f gives (stop 19), 0x008b gives (signal 11 t),
// the t meaning a core dump, 0xffff (continued) gives run, and 0x0300 gives (exit 3).
void update_status(lisp_process *p) {
  int w = p->raw_status;
  int low = w & 0xff, high = (w >> 8) & 0xff;
  if (low == 0x7f && high != 0)
    p->status = list2(Qstop, make_fixnum(high));
  else if (low != 0)
    p->status = high != 0 ? Qrun : list3(Qsignal, make_fixnum(low & 0x7f), (low & 0x80) ? Qt : Qnil);
  else
    p->status = list2(Qexit, make_fixnum(high));
  p->raw_status_new = false;
}

static lisp_object signal_text(int code) {
  // The text comes from the C library in the user's language, so its locale is set first and the
  // bytes are then decoded with the matching coding system.
  synchronize_system_messages_locale();
  const char *text = strsignal(code);
  if (!text) return build_string("unknown");
  lisp_object string = build_unibyte_string(text);
  if (!NILP(Vlocale_coding_system)) string = code_convert_string_norecord(string, Vlocale_coding_system, false);
  // An empty text has no first character to lower. Otherwise only the first one changes: "Killed"
  // becomes "killed", to stand in the middle of the sentinel's line.
  if (SCHARS(string) == 0) return string;
  lisp_object first = Fchar_to_string(Fdowncase(Faref(string, make_fixnum(0))));
  return concat2(first, Fsubstring(string, make_fixnum(1), Qnil));
}

lisp_object status_message(lisp_process *p) {
  lisp_object status = p->status;
  lisp_object symbol = status_symbol(status);
  lisp_object code = make_fixnum(0);
  bool core = false;
  // A connecting status is a list too, but of addresses, so no code may be taken out of it. The
  // third element, if present, is the core dump flag.
  if (CONSP(status) && !connecting_status(status)) {
    code = Fcar(XCDR(status));
    core = !NILP(Fcar(Fcdr(XCDR(status))));
  }
  if (EQ(symbol, Qsignal) || EQ(symbol, Qstop)) {
    lisp_object text = signal_text(FIXNUMP(code) ? int(XFIXNUM(code)) : 0);
    return concat2(text, build_string(core ? " (core dumped)\n" : "\n"));
  }
  if (EQ(symbol, Qexit)) {
    bool zero = EQ(code, make_fixnum(0));
    // For a connection the code only tells who ended it: 0 when it was deleted here, anything else
    // when the other side went away.
    if (EQ(p->type, Qnetwork)) return build_string(zero ? "deleted\n" : "connection broken by remote peer\n");
    if (zero) return build_string("finished\n");
    char buf[64];
    std::snprintf(buf, sizeof buf, "exited abnormally with code %jd%s", FIXNUMP(code) ? intmax_t(XFIXNUM(code)) : 0,
                  core ? " (core dumped)\n" : "\n");
    return build_string(buf);
  }
  if (EQ(symbol, Qfailed)) {
    lisp_object args[] = {build_string("failed with code %s\n"), code};
    return Fformat(2, args);
  }
  // A copy, because the name string belongs to the symbol and a sentinel could change the string
  // it is given.
  return Fcopy_sequence(Fsymbol_name(symbol));
}

int status_notify(lisp_process *deleting, lisp_process *wait_proc) {
  // Set before the sentinels run, so a status change caused by one of them makes the ticks differ
  // again and is handled by a later pass.
  update_tick = process_tick;
  int result = -1;
  for (lisp_object tail = Vprocess_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object proc = XCDR(XCAR(tail));
    lisp_process *p = XPROCESS(proc);
    if (p->tick == p->reported_tick) continue;
    // Marked as reported before the output is drained: a filter may wait again and get back here,
    // and must not find the same change still open.
    p->reported_tick = p->tick;
    // Delivers what the process wrote before it changed, so the sentinel runs after the last
    // output. Skipped are processes that must not be read now: stopped or connecting ones,
    // servers, those with the filter t, and the one being deleted.
    while (!EQ(p->filter, Qt) && !connecting_status(p->status) && !EQ(p->status, Qlisten) && !EQ(p->command, Qt) &&
           p->infd >= 0 && p != deleting) {
      int n = read_process_output(proc, p->infd);
      if (!wait_proc || wait_proc == p) result = n > result ? n : result;
      if (n <= 0) break;
    }
    if (p->raw_status_new) update_status(p);
    lisp_object msg = status_message(p);
    lisp_object symbol = status_symbol(p->status);
    // An ended process is closed or removed before its sentinel runs, so the sentinel can start
    // another under the same name. PROC is still held here and stays valid for the call.
    if (EQ(symbol, Qsignal) || EQ(symbol, Qexit) || EQ(symbol, Qclosed)) {
      if (delete_exited_processes)
        remove_process(proc);
      else
        deactivate_process(proc);
    }
    // A change made while draining is covered by the message about to be sent, as that message was
    // built after the drain.
    p->reported_tick = p->tick;
    exec_sentinel(proc, msg);
    if (BUFFERP(p->buffer)) bset_update_mode_line(XBUFFER(p->buffer));
  }
  return result;
}

void exec_sentinel(lisp_object proc, lisp_object reason) {
  // Leaves the status and ticks as they are; just the Lisp call is left out.
  if (inhibit_sentinels) return;
  ptrdiff_t count = specpdl_depth();
  lisp_object sentinel = XPROCESS(proc)->sentinel;
  enter_asynch_code();
  // The sentinel gets the process and the message. Errors are shown by the handler and do not end
  // the loop over the other processes in status_notify.
  internal_condition_case_1(read_process_output_call, list3(sentinel, proc, reason),
                            !NILP(Vdebug_on_error) ? Qnil : Qerror, exec_sentinel_error_handler);
  restore_search_regs();
  unbind_to(count, Qnil);
}

DEFUN("internal-default-process-sentinel", Finternal_default_process_sentinel,
      Sinternal_default_process_sentinel, 2, 2, 0, "Insert a line telling MESSAGE about PROCESS in its buffer.")
(lisp_object proc, lisp_object message) {
  lisp_process *p = check_process(proc);
  // A change back to running, such as after a continue or a completed connect, inserts nothing;
  // the line is meant for stops and ends.
  if (EQ(status_symbol(p->status), Qrun) || !BUFFERP(p->buffer) || !BUFFER_LIVE_P(XBUFFER(p->buffer)))
    return Qnil;
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  Fset_buffer(p->buffer);
  // A unibyte buffer takes bytes, so the message is encoded with the locale's coding system, the
  // reverse of how signal_text decoded it.
  if (NILP(BVAR(current_buffer, enable_multibyte_characters)))
    message = code_convert_string_norecord(message, Vlocale_coding_system, true);
  intptr_t opoint = PT, opoint_byte = PT_BYTE;
  if (XMARKER(p->mark)->buf)
    set_point_from_marker(p->mark);
  else
    set_point_both(ZV, ZV_BYTE);
  intptr_t before = PT, before_byte = PT_BYTE;
  {
    ptrdiff_t inner = specpdl_depth();
    // The binding covers the insertions only, so a read-only buffer still gets the line but is
    // protected again right after.
    specbind(Qbuffer_read_only, Qnil);
    insert_string("\nProcess ");
    Finsert(1, &p->name);
    insert_string(" ");
    Finsert(1, &message);
    unbind_to(inner, Qnil);
  }
  set_marker_both(p->mark, p->buffer, PT, PT_BYTE);
  // A point before the insertion stays; one at it or behind moves by the inserted length. With
  // point and mark at 20 and a line of 30 characters, point ends at 50.
  if (opoint < before)
    set_point_both(opoint, opoint_byte);
  else
    set_point_both(opoint + (PT - before), opoint_byte + (PT_BYTE - before_byte));
  return unbind_to(count, Qnil);
}

DEFUN("process-status", Fprocess_status, Sprocess_status, 1, 1, 0,
      "Return the status of PROCESS-OR-NAME: run, stop, exit, signal, open, closed, listen, connect or failed.")
(lisp_object process) {
  lisp_object proc;
  // A name of no process gives nil here, where get_process would go on to try it as a buffer name
  // and signal an error.
  if (STRINGP(process)) {
    proc = Fget_process(process);
    if (NILP(proc)) return Qnil;
  } else {
    proc = get_process(process);
  }
  lisp_process *p = XPROCESS(proc);
  if (p->raw_status_new) update_status(p);
  lisp_object status = status_symbol(p->status);
  // The order matters: a connection that has ended is closed even if it was stopped before, and a
  // stopped one shows stop although its stored status is still run.
  if (network_serial_or_pipe(p)) {
    if (EQ(status, Qexit)) return Qclosed;
    if (EQ(p->command, Qt)) return Qstop;
    if (EQ(status, Qrun)) return Qopen;
  }
  return status;
}

// ===========================================================================
// Starting subprocesses: keyword arguments, pseudo-terminals, the vfork
// child, make-process and make-pipe-process.

constexpr int PTY_NAME_SIZE = 24;  // "/dev/pts/N" and the master's name fit

lisp_object get_required_string_keyword_param(lisp_object kwargs, lisp_object keyword) {
  // Membership is tested rather than the value, so that a missing keyword and one given as nil get
  // different error messages.
  lisp_object tail = Fplist_member(kwargs, keyword, Qnil);
  if (NILP(tail) || !CONSP(XCDR(tail))) error("Missing %s keyword parameter", SSDATA(SYMBOL_NAME(keyword)));
  lisp_object value = XCAR(XCDR(tail));
  if (!STRINGP(value)) error("%s value not a string", SSDATA(SYMBOL_NAME(keyword)));
  return value;
}

static lisp_object keyword_arg(lisp_object contact, lisp_object keyword) { return Fplist_get(contact, keyword, Qnil); }

// nil leaves the choice to process-connection-type. Any symbol other than pty, pipe and nil is an
// error, so the last line does not return.
bool is_pty_from_symbol(lisp_object symbol) {
  if (EQ(symbol, Qpty)) return true;
  if (EQ(symbol, Qpipe)) return false;
  if (NILP(symbol)) return !NILP(Vprocess_connection_type);
  report_file_errno("Unknown connection type", symbol, EINVAL);
}

int allocate_pty(char pty_name[PTY_NAME_SIZE]) {
  // PTY_NAME first holds the name of the master device and is then overwritten with that of the
  // slave, so it has to be filled again on each try. The result is the open master, or -1, upon
  // which callers use pipes.
  for (int tries = 0; tries < 16; tries++) {
    std::strcpy(pty_name, "/dev/ptmx");
    int fd = rerid_open_noquit(pty_name, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    // grantpt may start a helper whose exit must not be taken for ours.
    sigset_t oldset;
    block_child_signal(&oldset);
    bool granted = grantpt(fd) == 0;
    unblock_child_signal(&oldset);
    // A failure to grant or unlock the slave ends the search, as does a name too long for the
    // buffer; the master is closed either way.
    if (!granted || unlockpt(fd) != 0 || ptsname_r(fd, pty_name, PTY_NAME_SIZE) != 0) {
      rerid_close(fd);
      return -1;
    }
    // The slave exists but cannot be opened by this user, which may differ for the next one, so
    // another try is made.
    if (faccessat(AT_FDCWD, pty_name, R_OK | W_OK, AT_EACCESS) != 0) {
      rerid_close(fd);
      continue;
    }
    return fd;
  }
  return -1;
}

void dissociate_controlling_tty() {
  // A new session has no controlling terminal. setsid fails for a process that already leads a
  // group, and the terminal is then given up by hand.
  if (setsid() < 0) {
    int fd = rerid_open_noquit("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd >= 0) {
      ioctl(fd, TIOCNOTTY, 0);
      rerid_close(fd);
    }
  }
}

// Asks through the master first and, if that fails, through the slave opened by name. -1 means
// unknown; process_send_signal then uses the child's own group.
pid_t rerid_get_tty_pgrp(lisp_process *p) {
  pid_t gid = -1;
  if (ioctl(p->infd, TIOCGPGRP, &gid) == 0) return gid;
  gid = -1;
  if (STRINGP(p->tty_name)) {
    // O_NOCTTY: the editor must never take a child's terminal as its own.
    int fd = rerid_open_noquit(SSDATA(p->tty_name), O_RDONLY | O_NOCTTY);
    if (fd >= 0) {
      if (ioctl(fd, TIOCGPGRP, &gid) != 0) gid = -1;
      rerid_close(fd);
    }
  }
  return gid;
}

void restore_nofile_limit() {
  // Acts only if the limit was lowered at start-up. It runs in the child, so the editor itself
  // keeps the low limit that its tables need.
  if (nofile_limit.rlim_cur > rlim_t(MAX_PROCESS_DESC)) setrlimit(RLIMIT_NOFILE, &nofile_limit);
}

// The child shares the editor's memory until it executes the program: it
// uses only its stack, its arguments and system calls, and leaves by _exit.
[[noreturn]] static void spawn_child(int std_in, int std_out, int std_err, char **argv, char **envp, const char *cwd,
                                     const char *pty_name, bool pty_in, bool pty_out, const sigset_t *oldset) {
  // Comes before the slave is opened, since a session leader without a terminal can take the one
  // it opens as its controlling terminal.
  dissociate_controlling_tty();
  if (pty_in && std_in >= 0) ioctl(std_in, TIOCSCTTY, 0);
  if (pty_name) {
    if (pty_in) rerid_close(std_in);
    // Opened without O_NOCTTY on purpose, so that it can become the controlling terminal; the
    // ioctl below asks for that explicitly. One descriptor serves whichever directions use the
    // terminal.
    int fd = rerid_open_noquit(pty_name, O_RDWR);
    if (pty_in) std_in = fd;
    if (pty_out) std_out = fd;
    if (fd < 0) {
      rerid_perror(pty_name);
      // 125 reports a failure to prepare the child, as opposed to 126 and 127 below, which report
      // that the program could not be run or was not found.
      _exit(125);
    }
    if (pty_in) ioctl(fd, TIOCSCTTY, 0);
  }
  // Ignored signals stay ignored across an exec, so the ones whose handling the editor may have
  // changed go back to the default for the program.
  for (int sig : {SIGINT, SIGQUIT, SIGPROF, SIGPIPE}) signal(sig, SIG_DFL);
  // The parent blocked SIGCHLD before the vfork; the program must start with the mask that was in
  // force before.
  pthread_sigmask(SIG_SETMASK, oldset, nullptr);
  if (pty_out) child_setup_tty(std_out);
  if (std_err < 0) std_err = std_out;
  if (chdir(cwd) != 0) _exit(125);
  restore_nofile_limit();
  // Copied down to 0, 1 and 2 in two steps. With input on 3 and output on 0, say, the first dup2
  // would overwrite 0 before it was copied to 1, so any source below 3 is first moved up.
  int fds[3] = {std_in, std_out, std_err};
  for (int &fd : fds)  // a source among 0..2 must not be overwritten before it is copied
    if (fd >= 0 && fd < 3) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // The copies lose the close-on-exec flag and stay open in the program, while the originals
  // marked with it disappear at the exec.
  for (int i = 0; i < 3; i++) dup2(fds[i], i);
  // The child leads a group of its own, which lets the editor signal it and its helpers together
  // through the negative pid. The group then becomes the foreground one of the terminal; on a pipe
  // that call simply fails.
  setpgid(0, 0);
  tcsetpgrp(0, getpid());
  // Returns only when the program could not be executed. The error is kept at once, because the
  // fcntl after it may change errno.
  int err = rerid_exec_file(argv[0], argv, envp);
  // The reader of a full stderr pipe may be the editor waiting for us.
  fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK);
  errno = err;
  rerid_perror(argv[0]);
  _exit(err == ENOENT ? 127 : 126);
}

int rerid_spawn(pid_t *newpid, int std_in, int std_out, int std_err, char **argv, char **envp, const char *cwd,
                const char *pty_name, bool pty_in, bool pty_out, const sigset_t *oldset) {
  // The parent is suspended until the child executes or exits, and both share memory and stack
  // until then. That is why the work is done in a function that does not return.
  pid_t pid = vfork();
  if (pid == 0) spawn_child(std_in, std_out, std_err, argv, envp, cwd, pty_name, pty_in, pty_out, oldset);
  if (pid < 0) return errno;
  *newpid = pid;
  return 0;
}

static void start_process_unwind(lisp_object proc) {
  lisp_process *p = XPROCESS(proc);
  // The error path of make-process: a process whose child was not started is removed. A positive
  // pid, or the -2 of a bare terminal, means that it was set up, and the same handler then leaves
  // it alone on the normal way out.
  if (p->pid <= 0 && p->pid != -2) remove_process(proc);
}

static void make_pipe_or_signal(int32_t fds[2]) {
  int pair[2];
  if (rerid_pipe(pair) != 0) report_file_error("Creating pipe", Qnil);
  // Stored only after both ends exist. From then on the record owns them, and deactivate_process
  // closes them if a later step fails.
  fds[0] = pair[0];
  fds[1] = pair[1];
}

static void check_channel_range(int infd, int outfd) {
  if (infd >= MAX_PROCESS_DESC || outfd >= MAX_PROCESS_DESC) report_file_errno("Creating pipe", Qnil, EMFILE);
}

// Keeps the other status flags, unlike setting O_NONBLOCK alone.
static void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// :sentinel and :filter, nil standing for the defaults.
static void set_handlers_from_contact(lisp_process *p, lisp_object contact) {
  lisp_object sentinel = keyword_arg(contact, QCsentinel), filter = keyword_arg(contact, QCfilter);
  p->sentinel = NILP(sentinel) ? Qinternal_default_process_sentinel : sentinel;
  p->filter = NILP(filter) ? Qinternal_default_process_filter : filter;
}

// The slots a pipe process, connection or serial line takes from its keywords.
static void set_connection_slots(lisp_process *p, lisp_object contact, lisp_object type) {
  p->contact = contact;
  // Copied, so that changes made through the process do not reach back into the caller's list.
  p->plist = Fcopy_sequence(keyword_arg(contact, QCplist));
  p->type = type;
  set_handlers_from_contact(p, contact);
  if (!NILP(keyword_arg(contact, QCnoquery))) p->no_query = true;
  // For these types a command of t is the mark of being stopped. It keeps the descriptor unwatched
  // until continue-process sets the slot to nil.
  if (!NILP(keyword_arg(contact, QCstop))) p->command = Qt;
}

// 1 and 2 both delay small reads. They differ in send_process, where a write to a process in mode
// 1 ends its delay at once, because an answer may come soon.
static unsigned adaptive_mode() {
  return NILP(Vprocess_adaptive_read_buffering) ? 0 : EQ(Vprocess_adaptive_read_buffering, Qt) ? 1 : 2;
}

static lisp_object default_process_coding(bool decoding) {
  if (!CONSP(Vdefault_process_coding_system)) return Qnil;
  return decoding ? XCAR(Vdefault_process_coding_system) : XCDR(Vdefault_process_coding_system);
}

// The :coding argument is either one coding system for both directions or a (DECODING . ENCODING)
// pair.
static lisp_object given_coding(lisp_object coding, bool decoding) {
  if (CONSP(coding)) return decoding ? XCAR(coding) : XCDR(coding);
  return coding;
}

// find-operation-coding-system applied to start-process, NAME, BUFFER and COMMAND.
static lisp_object start_process_coding_systems(lisp_object name, lisp_object buffer, lisp_object command) {
  // COMMAND is already a list, so consing the others in front of it gives one flat argument list,
  // which becomes a vector for the call.
  lisp_object list = Fcons(Qstart_process, Fcons(name, Fcons(buffer, command)));
  lisp_object args = Fvconcat(1, &list);
  return Ffind_operation_coding_system(ASIZE(args), XVECTOR(args)->contents);
}

static void allocate_pty_only(lisp_object proc) {
  lisp_process *p = XPROCESS(proc);
  char pty_name[PTY_NAME_SIZE];
  int master;
  // Used by make-process without a program: the process is just the master side of a terminal. If
  // none can be had, it stays without descriptors but is kept all the same.
  if ((p->pty_in || p->pty_out) && (master = allocate_pty(pty_name)) >= 0) {
    // Stored before the range check, so the master is closed by the unwinding when the check
    // signals an error.
    p->open_fd[0] = master;
    if (master >= MAX_PROCESS_DESC) report_file_errno("Opening pty", Qnil, EMFILE);
    set_nonblocking(master);
    chan_process[master] = proc;
    p->infd = p->outfd = master;
    p->pty_in = p->pty_out = true;
    p->status = Qrun;
    setup_process_coding_systems(proc);
    if (!EQ(p->filter, Qt)) add_process_read_fd(master);
    p->tty_name = build_string(pty_name);
  }
  // Marks a process without a child. start_process_unwind keeps such a process, and
  // serve_process_fd knows from it that no child signal will announce the end.
  p->pid = -2;
}

static void free_argv(void *argv) { xfree(argv); }

char **child_argv(lisp_object program_file, lisp_object args) {
  ptrdiff_t nargs = ASIZE(args);
  // Two more slots than there are arguments: the program's name in front and the null at the end.
  // The pointers lead into the Lisp strings, so PROGRAM_FILE and ARGS have to stay alive until the
  // child has executed.
  char **argv = static_cast<char **>(xmalloc((nargs + 2) * sizeof(char *)));
  record_unwind_protect_ptr(free_argv, argv);
  argv[0] = SSDATA(program_file);
  for (ptrdiff_t i = 0; i < nargs; i++) argv[i + 1] = SSDATA(AREF(args, i));
  argv[nargs + 1] = nullptr;
  return argv;
}

static void create_process(lisp_object proc, lisp_object program_file, lisp_object args, lisp_object current_dir) {
  lisp_process *p = XPROCESS(proc);
  // The self-pipe has to exist before there is a child whose exit could need it.
  child_signal_init();
  char pty_name[PTY_NAME_SIZE];
  // If no terminal can be had, both flags become false and pipes are used in both directions. The
  // flags in the record are set to what was really obtained further down.
  int pty_fd = p->pty_in || p->pty_out ? allocate_pty(pty_name) : -1;
  bool pty_in = pty_fd >= 0 && p->pty_in, pty_out = pty_fd >= 0 && p->pty_out;
  if (pty_fd >= 0 && !pty_in && !pty_out) rerid_close(pty_fd), pty_fd = -1;
  int in_fd, out_fd, child_in, child_out, child_err = -1;
  if (pty_in) {
    child_in = -1;
    out_fd = pty_fd;
  } else {
    // open_fd holds the pairs in a fixed order: 0 and 1 carry the child's input, 2 and 3 its
    // output, 4 and 5 tell when it has executed. Even numbers are read ends; the editor keeps 1
    // and 2 and the child gets 0 and 3.
    make_pipe_or_signal(&p->open_fd[0]);
    child_in = p->open_fd[0];
    out_fd = p->open_fd[1];
  }
  if (pty_out) {
    // With the terminal in both directions the master is stored in slot 2 alone, although infd and
    // outfd both refer to it, so it is closed once.
    p->open_fd[2] = pty_fd;
    in_fd = pty_fd;
    child_out = -1;
  } else {
    make_pipe_or_signal(&p->open_fd[2]);
    in_fd = p->open_fd[2];
    child_out = p->open_fd[3];
  }
  if (pty_in && !pty_out) p->open_fd[1] = pty_fd;  // owned once, closed once
  lisp_process *errp = PROCESSP(p->stderr_process) ? XPROCESS(p->stderr_process) : nullptr;
  // The child's errors go to the write end of the stderr process's output pipe. That process
  // receives no input, so its other pipe is closed right away.
  if (errp) {
    child_err = errp->open_fd[3];
    close_process_fd(&errp->open_fd[1]);
    close_process_fd(&errp->open_fd[0]);
  }
  check_channel_range(in_fd, out_fd);
  make_pipe_or_signal(&p->open_fd[4]);
  set_nonblocking(in_fd);
  set_nonblocking(out_fd);
  chan_process[in_fd] = proc;
  p->infd = in_fd;
  p->outfd = out_fd;
  p->pty_in = pty_in;
  p->pty_out = pty_out;
  p->status = Qrun;
  // Registered before the child runs; output that comes early waits in the pipe until the next
  // select.
  if (!EQ(p->command, Qt) && !EQ(p->filter, Qt)) add_process_read_fd(in_fd);

  ptrdiff_t count = specpdl_depth();
  setup_process_coding_systems(proc);
  char **envp = make_environment_block(current_dir);
  char **argv = child_argv(program_file, args);

  block_input();
  sigset_t oldset;
  // Without the block a child that ends at once could be signalled before its pid and alive flag
  // are stored. The handler would then not find it, and its exit would never be reported.
  block_child_signal(&oldset);
  pid_t pid = -1;
  int vfork_errno = rerid_spawn(&pid, child_in, child_out, child_err, argv, envp, SSDATA(current_dir),
                                pty_in || pty_out ? pty_name : nullptr, pty_in, pty_out, &oldset);
  p->pid = pid;
  if (pid >= 0) p->alive = true;
  unblock_child_signal(&oldset);
  unblock_input();
  unbind_to(count, Qnil);
  // Signalled only after signals and input have been unblocked and the argument memory released;
  // the caller's unwinding closes the descriptors made so far.
  if (pid < 0) report_file_errno("Doing vfork", Qnil, vfork_errno);

  // The child has its own copies of these ends. If the editor kept the write end of the output
  // pipe, it would never see an end of file there.
  close_process_fd(&p->open_fd[0]);
  close_process_fd(&p->open_fd[3]);
  p->tty_name = pty_in || pty_out ? build_string(pty_name) : Qnil;
  // The editor's write end goes first, so the child's copy is the last one. The read below then
  // gets end of file as soon as that copy is closed by the exec or the exit.
  close_process_fd(&p->open_fd[5]);
  char c;
  rerid_read(p->open_fd[4], &c, 1);  // returns once the child has executed or exited
  close_process_fd(&p->open_fd[4]);
  // Given up once the child has its copy, so the stderr process sees an end when the child and its
  // helpers have closed theirs.
  if (errp) close_process_fd(&errp->open_fd[3]);
}

DEFUN("make-process", Fmake_process, Smake_process, 0, MANY, 0,
      "Start a program in a subprocess and return its process object.\n"
      "Arguments are keywords: :name, :buffer, :command, :coding, :noquery, :stop,\n"
      ":connection-type, :filter, :sentinel, :stderr and :file-handler.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return Qnil;
  lisp_object contact = Flist(nargs, args);
  if (!NILP(keyword_arg(contact, QCfile_handler))) {
    // With :file-handler a remote directory can take over: its handler gets the whole argument
    // list, and its result is returned in place of a local process.
    lisp_object handler = Ffind_file_name_handler(BVAR(current_buffer, directory), Qmake_process);
    lisp_object call[] = {handler, Qmake_process, contact};
    if (!NILP(handler)) return Fapply(3, call);
  }
  lisp_object buffer = keyword_arg(contact, QCbuffer);
  if (!NILP(buffer)) buffer = Fget_buffer_create(buffer, Qnil);
  lisp_object current_dir = get_current_directory(true);
  lisp_object name = get_required_string_keyword_param(contact, QCname);
  lisp_object command = keyword_arg(contact, QCcommand);
  lisp_object program = CONSP(command) ? XCAR(command) : Qnil;
  if (!NILP(program)) CHECK_STRING(program);
  bool noquery = !NILP(keyword_arg(contact, QCnoquery));

  lisp_object stderr_arg = keyword_arg(contact, QCstderr), stderrproc = Qnil;
  if (PROCESSP(stderr_arg)) {
    if (!EQ(XPROCESS(stderr_arg)->type, Qpipe)) error("Process is not a pipe process");
    stderrproc = stderr_arg;
  } else if (!NILP(stderr_arg)) {
    CHECK_STRING(program);
    lisp_object pipe_args[] = {QCname,    concat2(name, build_string(" stderr")), QCbuffer,
                               Fget_buffer_create(stderr_arg, Qnil), QCnoquery, noquery ? Qt : Qnil};
    stderrproc = Fmake_pipe_process(6, pipe_args);
  }

  lisp_object proc = make_process(name);
  ptrdiff_t count = specpdl_depth();
  // Registered at once after the record is on the process list. It runs on the normal way out too,
  // where the pid tells it to keep the process.
  record_unwind_protect(start_process_unwind, proc);
  lisp_process *p = XPROCESS(proc);
  p->contact = Qt;
  p->type = Qreal;
  p->buffer = buffer;
  set_handlers_from_contact(p, contact);
  p->command = Fcopy_sequence(command);
  if (noquery) p->no_query = true;
  lisp_object stop = keyword_arg(contact, QCstop);
  if (!NILP(stop)) wrong_type_argument(Qnull, stop);
  lisp_object conn = keyword_arg(contact, QCconnection_type);
  // :connection-type may be one symbol for both directions or an (INPUT . OUTPUT) pair, as when
  // input goes through a pipe and output through a terminal. These are wishes; create_process
  // writes back what it got.
  p->pty_in = is_pty_from_symbol(CONSP(conn) ? XCAR(conn) : conn);
  p->pty_out = is_pty_from_symbol(CONSP(conn) ? XCDR(conn) : conn);
  p->stderr_process = stderrproc;
  p->adaptive_read_buffering = adaptive_mode();
  update_process_mark(p);

  // Each direction is decided in the same order: the :coding argument, the variable bound by the
  // caller, the rules for this program, and the default. t in coding_systems means that the rules
  // have not been asked yet, so they are asked once at most.
  lisp_object coding = keyword_arg(contact, QCcoding), coding_systems = Qt;
  lisp_object decoding = given_coding(coding, true);
  if (NILP(decoding)) decoding = Vcoding_system_for_read;
  if (NILP(decoding)) {
    if (!NILP(program)) coding_systems = start_process_coding_systems(name, buffer, command);
    decoding = CONSP(coding_systems) ? XCAR(coding_systems) : default_process_coding(true);
  }
  p->decode_coding_system = decoding;
  lisp_object encoding = given_coding(coding, false);
  if (NILP(encoding)) encoding = Vcoding_system_for_write;
  if (NILP(encoding)) {
    if (EQ(coding_systems, Qt) && !NILP(program)) coding_systems = start_process_coding_systems(name, buffer, command);
    encoding = CONSP(coding_systems) ? XCDR(coding_systems) : default_process_coding(false);
  }
  p->encode_coding_system = encoding;
  p->decoding_buf = p->encoding_buf = empty_unibyte_string;
  p->inherit_coding_system_flag = !NILP(buffer) && inherit_process_coding_system;

  if (NILP(program)) {
    allocate_pty_only(proc);
    return unbind_to(count, proc);
  }

  lisp_object program_file = program;
  // An absolute name is used as given, once it is known not to be a directory. Other names are
  // searched for in exec-path with the possible suffixes.
  if (SBYTES(program) > 0 && SREF(program, 0) == '/') {
    if (!NILP(Ffile_directory_p(program))) error("Specified program for new process is a directory");
  } else {
    lisp_object found = Qnil;
    openp(Vexec_path, program, Vexec_suffixes, &found, make_fixnum(X_OK), false);
    if (NILP(found)) report_file_error("Searching for program", program);
    program_file = Fexpand_file_name(found, Qnil);
  }
  // The quoting prefix is removed and the name encoded here, as the child may use no Lisp and
  // needs plain bytes.
  program_file = encode_file_name(remove_slash_colon(program_file));

  lisp_object rest = CONSP(command) ? XCDR(command) : Qnil;
  lisp_object argv = make_nil_vector(list_length(rest)), arg_coding = Qnil;
  bool arg_coding_known = false;
  for (ptrdiff_t i = 0; CONSP(rest); rest = XCDR(rest), i++) {
    lisp_object arg = XCAR(rest);
    CHECK_STRING(arg);
    if (STRING_MULTIBYTE(arg)) {
      // The coding system for arguments is worked out at the first multibyte argument and then
      // kept; with unibyte arguments only it is not needed, and their bytes go through unchanged.
      if (!arg_coding_known) arg_coding = complement_process_encoding_system(p->encode_coding_system);
      arg_coding_known = true;
      arg = code_convert_string_norecord(arg, arg_coding, true);
    }
    ASET(argv, i, arg);
  }
  create_process(proc, program_file, argv, current_dir);
  return unbind_to(count, proc);
}

DEFUN("make-pipe-process", Fmake_pipe_process, Smake_pipe_process, 0, MANY, 0,
      "Make a process that is only a pair of pipes, and return it.\n"
      "Arguments are keywords: :name, :buffer, :coding, :noquery, :stop, :filter,\n"
      ":sentinel and :plist.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return Qnil;
  lisp_object contact = Flist(nargs, args);
  lisp_object name = get_required_string_keyword_param(contact, QCname);
  lisp_object proc = make_process(name);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(remove_process, proc);
  lisp_process *p = XPROCESS(proc);
  make_pipe_or_signal(&p->open_fd[0]);
  make_pipe_or_signal(&p->open_fd[2]);
  // The editor reads from 2 and writes to 1. The ends 0 and 3 stay open in the record for the
  // other party: make-process hands 3 to a child as its standard error, and
  // open_channel_for_module duplicates it.
  int inchannel = p->open_fd[2], outchannel = p->open_fd[1];
  p->infd = inchannel;
  p->outfd = outchannel;
  check_channel_range(inchannel, outchannel);
  set_nonblocking(inchannel);
  set_nonblocking(outchannel);
  chan_process[inchannel] = proc;
  // Done even when the pipe starts out stopped and unwatched, so that the marking of chan_process
  // covers its slot.
  raise_max_desc(inchannel);

  lisp_object buffer = keyword_arg(contact, QCbuffer);
  p->buffer = Fget_buffer_create(NILP(buffer) ? name : buffer, Qnil);
  set_connection_slots(p, contact, Qpipe);
  if (!EQ(p->command, Qt) && !EQ(p->filter, Qt)) add_process_read_fd(inchannel);
  p->adaptive_read_buffering = adaptive_mode();
  update_process_mark(p);

  lisp_object coding = keyword_arg(contact, QCcoding);
  lisp_object decoding = given_coding(coding, true);
  if (NILP(decoding)) decoding = Vcoding_system_for_read;
  // The default is for text, so it applies only if the buffer holds characters. Otherwise the
  // coding stays nil. The encoding below is judged by the buffer that is current, where the text
  // to send is likely to come from.
  if (NILP(decoding) && !NILP(BVAR(XBUFFER(p->buffer), enable_multibyte_characters)))
    decoding = default_process_coding(true);
  p->decode_coding_system = decoding;
  lisp_object encoding = given_coding(coding, false);
  if (NILP(encoding)) encoding = Vcoding_system_for_write;
  if (NILP(encoding) && !NILP(BVAR(current_buffer, enable_multibyte_characters)))
    encoding = default_process_coding(false);
  p->encode_coding_system = encoding;
  setup_process_coding_systems(proc);
  p->decoding_buf = p->encoding_buf = empty_unibyte_string;
  // The process is complete, so its removal is cancelled before the unwinding that would otherwise
  // carry it out.
  clear_unwind_protect(count);
  return unbind_to(count, proc);
}

DEFUN("num-processors", Fnum_processors, Snum_processors, 0, 1, 0,
      "Return the number of processors: QUERY `all' counts the installed ones,\n"
      "`current' those available to this process; anything else, those available\n"
      "as limited by OMP_NUM_THREADS and OMP_THREAD_LIMIT.")
(lisp_object query) {
  nproc_query q = EQ(query, Qall) ? NPROC_ALL : EQ(query, Qcurrent) ? NPROC_CURRENT : NPROC_CURRENT_OVERRIDABLE;
  return make_fixnum(intmax_t(num_processors(q)));
}

// ===========================================================================
// Sending to processes: the write queue, encoding, and the waits while a
// descriptor is full.

void write_queue_push(lisp_process *p, lisp_object object, const char *data, ptrdiff_t length, bool front) {
  // An entry is (OBJECT OFFSET . LENGTH). A string is kept with an offset into it; any other data
  // is copied into a new string first, since buffer text could move or change before the entry is
  // written.
  ptrdiff_t offset = 0;
  if (STRINGP(object))
    offset = data - SSDATA(object);
  else
    object = make_unibyte_string(data, length);
  lisp_object entry = Fcons(object, Fcons(make_fixnum(offset), make_fixnum(length)));
  // The front is for the rest of a piece that was partly written, which has to go out before
  // anything queued meanwhile; new data goes to the end.
  if (front)
    p->write_queue = Fcons(entry, p->write_queue);
  else
    p->write_queue = nconc2(p->write_queue, list1(entry));
}

// Pop the head of P's queue into *OBJECT, *DATA and *LENGTH; false when empty.
static bool write_queue_pop(lisp_process *p, lisp_object *object, const char **data, ptrdiff_t *length) {
  // Leaves the three results untouched when the queue is empty, which send_process uses: it fills
  // them with the new data beforehand.
  if (!CONSP(p->write_queue)) return false;
  lisp_object entry = XCAR(p->write_queue);
  p->write_queue = XCDR(p->write_queue);
  *object = XCAR(entry);
  *data = SSDATA(*object) + XFIXNUM(XCAR(XCDR(entry)));
  *length = XFIXNUM(XCDR(XCDR(entry)));
  return true;
}

// The byte position of DATA in the current buffer's text.
static intptr_t buffer_data_byte(const char *data) {
  const unsigned char *d = reinterpret_cast<const unsigned char *>(data);
  intptr_t offset = d - BEG_ADDR();
  // Behind the gap the address is further on than the text position, so the gap is subtracted:
  // with the gap at offset 100 and 50 bytes long, an address at offset 170 is text offset 120.
  return BEG_BYTE + (d < GPT_ADDR() ? offset : offset - GAP_SIZE);
}

// DATA's LENGTH bytes of OBJECT encoded by CODING into a new unibyte string.
static lisp_object encode_for_process(coding_system *coding, const char *data, ptrdiff_t length,
                                      lisp_object object) {
  // The whole string is encoded, whatever DATA and LENGTH say, which fits send_process's callers:
  // they pass a string object together with all of its bytes.
  if (STRINGP(object)) {
    encode_coding_object(coding, object, 0, 0, SCHARS(object), SBYTES(object), Qt);
    return coding->destination_object;
  }
  if (!BUFFERP(object)) return make_unibyte_string(data, length);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  // The position functions work on the current buffer, so OBJECT is made current for a while, and
  // the unwinding goes back even if the encoding signals an error.
  set_buffer_internal_1(XBUFFER(object));
  intptr_t from_byte = buffer_data_byte(data), to_byte = from_byte + length;
  intptr_t from = BYTE_TO_CHAR(from_byte), to = BYTE_TO_CHAR(to_byte);
  intptr_t opoint = PT, opoint_byte = PT_BYTE;
  // Point is moved to the start of the region for the encoder and put back after; this does not
  // count as a move by the user.
  temp_set_point_both(current_buffer, from, from_byte);
  encode_coding_object(coding, object, from, from_byte, to, to_byte, Qt);
  temp_set_point_both(current_buffer, opoint, opoint_byte);
  unbind_to(count, Qnil);
  return coding->destination_object;
}

// A write that a closed reader answers with EPIPE rather than with SIGPIPE,
// whatever the signal's disposition (batch runs keep the default).
static ptrdiff_t write_without_sigpipe(int fd, const char *data, ptrdiff_t length) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  // The signal is blocked in this thread only, so a SIGPIPE caused by the write stays pending
  // instead of killing the program, and the write returns EPIPE.
  ptrdiff_t written = rerid_write_sig(fd, data, length);
  int err = errno;
  // The pending signal has to be taken before the old mask comes back, or it would be delivered
  // then. If the caller had SIGPIPE blocked already, it is left pending. The zero timeout keeps
  // this from waiting.
  if (written < length && err == EPIPE && !sigismember(&old, SIGPIPE)) {
    struct timespec zero = {0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return written;
}

[[noreturn]] static void output_closed(lisp_process *p) {
  error("Output file descriptor of %s is closed", SSDATA(p->name));
}

static void check_process_running(lisp_process *p) {
  // A child may have ended since the last pass of the wait loop; decoding its status here gives a
  // proper error instead of a failed write.
  if (p->raw_status_new) update_status(p);
  if (!EQ(p->status, Qrun)) error("Process %s not running: %s", SSDATA(p->name), SSDATA(status_message(p)));
}

// Make CODING fit DATA's kind (OBJECT as send_process takes it) and encode
// when it must; DATA, LENGTH and OBJECT then describe the bytes to write.
static void prepare_process_output(lisp_object proc, coding_system *coding, const char **data, ptrdiff_t *length,
                                   lisp_object *object) {
  lisp_process *p = XPROCESS(proc);
  // Data counts as multibyte if it comes from a multibyte string or buffer, or if OBJECT is t,
  // which is how a caller marks internal text that belongs to no object.
  bool multibyte = (STRINGP(*object) && STRING_MULTIBYTE(*object)) ||
                   (BUFFERP(*object) && !NILP(BVAR(XBUFFER(*object), enable_multibyte_characters))) ||
                   EQ(*object, Qt);
  if (multibyte) {
    p->encode_coding_system = complement_process_encoding_system(p->encode_coding_system);
    // The encoder is rebuilt only when the coding system differs from the last one used. Keeping
    // it preserves its state between sends, which matters for codings with shift sequences.
    if (!EQ(Vlast_coding_system_used, p->encode_coding_system)) {
      setup_coding_system(p->encode_coding_system, coding);
      Vlast_coding_system_used = p->encode_coding_system;
    }
    coding->source_multibyte = true;
  } else {
    coding->source_multibyte = false;
    // Unibyte data is taken as already encoded, so the encoder is changed to raw text. An encoder
    // that still holds a state to be flushed writes its closing bytes first; the t given as OBJECT
    // takes the other branch in the nested call, so this does not repeat.
    if (coding->general_flags & require_encoding) {
      if (coding->general_flags & require_flushing) {
        // Flushed as multibyte data of no object: as plain bytes it would flush again.
        coding->mode |= last_block;
        send_process(proc, "", 0, Qt);
        coding->mode &= ~last_block;
      }
      setup_coding_system(raw_text_coding_system(Vlast_coding_system_used), coding);
      coding->source_multibyte = false;
    }
  }
  coding->destination_multibyte = false;
  if (coding->general_flags & require_encoding) {
    *object = encode_for_process(coding, *data, *length, *object);
    *data = SSDATA(*object);
    *length = SBYTES(*object);
  }
}

// Encodes and writes the data, going on until the queue is empty as well. While the descriptor is
// full it lets the editor read output and run filters, so a filter may send in turn and the
// process may end during the call; both are allowed for below.
void send_process(lisp_object proc, const char *data, ptrdiff_t length, lisp_object object) {
  lisp_process *p = XPROCESS(proc);
  // A connection still being made has neither a status of run nor, perhaps, a descriptor. Waiting
  // here turns the outcome into one of the two checks that follow.
  if (EQ(p->type, Qnetwork)) wait_while_connecting(proc);
  check_process_running(p);
  if (p->outfd < 0) output_closed(p);
  coding_system *coding = proc_encode_coding_system[p->outfd];
  Vlast_coding_system_used = coding_id_name(coding->id);
  prepare_process_output(proc, coding, &data, &length, &object);

  // With earlier data still queued the new data has to go behind it. The loop then takes its first
  // piece from the queue; with an empty queue it works on the arguments directly.
  if (CONSP(p->write_queue)) write_queue_push(p, object, data, length, false);
  do {
    lisp_object cur_object = object;
    const char *cur = data;
    ptrdiff_t cur_len = length;
    if (write_queue_pop(p, &cur_object, &cur, &cur_len) && cur_len <= 0) continue;
    int err = 0;
    while (cur_len > 0) {
      // Tested for each piece, because a filter or sentinel run during a wait may have closed the
      // process.
      if (p->outfd < 0) output_closed(p);
      if (datagram_address[p->outfd].sa) {
        // One piece is one datagram to the stored peer.
        ptrdiff_t sent = sendto(p->outfd, cur, size_t(cur_len), 0, datagram_address[p->outfd].sa,
                                datagram_address[p->outfd].len);
        if (sent >= 0) {
          cur += sent;
          cur_len -= sent;
          err = 0;
          continue;
        }
        err = errno;
        if (err == EINTR) {
          process_pending_signals();
          continue;
        }
        if (err == EMSGSIZE) report_file_error("Sending datagram", proc);
        break;
      }
      ptrdiff_t written = write_without_sigpipe(p->outfd, cur, cur_len);
      err = errno;
      // In mode 1 a write ends the delay on reading this process, since what is written may well
      // bring an answer that should be shown promptly.
      if (p->read_output_delay > 0 && p->adaptive_read_buffering == 1) {
        p->read_output_delay = 0;
        if (process_output_delay_count > 0) process_output_delay_count--;
        p->read_output_skip = false;
      }
      if (written <= 0) break;
      cur += written;
      cur_len -= written;
      err = 0;
    }
    if (cur_len <= 0) continue;
    // The reader is not keeping up. It may itself be blocked on its output to the editor, so the
    // wait reads output for 20 ms; simply trying again could leave both sides waiting for each
    // other for ever.
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // The rest goes back to the front; a nested send appends behind it.
      write_queue_push(p, cur_object, cur, cur_len, true);
      wait_twenty_ms();
    } else if (err == EPIPE) {
      // The reader is gone. A raw status that has come in meanwhile is dropped in favour of (exit
      // 256), the mark of a broken connection, and the next pass of the wait loop tells the
      // sentinel.
      p->raw_status_new = false;
      p->status = list2(Qexit, make_fixnum(256));
      tick_process(p);
      deactivate_process(proc);
      error("process %s no longer connected to pipe; closed it", SSDATA(p->name));
    } else {
      errno = err;
      report_file_error("Writing to process", proc);
    }
  } while (CONSP(p->write_queue));
}

DEFUN("process-send-string", Fprocess_send_string, Sprocess_send_string, 2, 2, 0,
      "Send PROCESS the contents of STRING as input.\n"
      "PROCESS may be a process, a buffer or the name of either; nil means the\n"
      "current buffer's process.")
(lisp_object process, lisp_object string) {
  CHECK_STRING(string);
  lisp_object proc = get_process(process);
  send_process(proc, SSDATA(string), SBYTES(string), string);
  return Qnil;
}

DEFUN("process-send-region", Fprocess_send_region, Sprocess_send_region, 3, 3, 0,
      "Send PROCESS the text of the current buffer between START and END.")
(lisp_object process, lisp_object start, lisp_object end) {
  lisp_object proc = get_process(process);
  validate_region(&start, &end);
  intptr_t from = XFIXNUM(start), to = XFIXNUM(end);
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  // The text is passed as one block of memory, so a gap inside the region is moved to its start. A
  // gap elsewhere does no harm and stays.
  if (from < GPT && GPT < to) move_gap_both(from, from_byte);
  if (EQ(XPROCESS(proc)->type, Qnetwork)) wait_while_connecting(proc);
  send_process(proc, reinterpret_cast<const char *>(BYTE_POS_ADDR(from_byte)), to_byte - from_byte,
               Fcurrent_buffer());
  return Qnil;
}

DEFUN("process-send-eof", Fprocess_send_eof, Sprocess_send_eof, 0, 1, 0,
      "Make PROCESS see end of file in its input; return PROCESS.\n"
      "On a pseudo-terminal this sends C-d; on a pipe the input is closed and\n"
      "later sends go to the null device.")
(lisp_object process) {
  lisp_object proc = get_process(process);
  lisp_process *p = XPROCESS(proc);
  if (EQ(p->type, Qnetwork)) wait_while_connecting(proc);
  if (p->infd >= 0 && datagram_address[p->infd].sa) return proc;  // a datagram connection has no end
  coding_system *coding = p->outfd >= 0 ? proc_encode_coding_system[p->outfd] : nullptr;
  check_process_running(p);
  // An encoder with shift state must return to its initial state before the input ends; an empty
  // send with last_block set writes the closing bytes.
  if (coding && (coding->general_flags & require_flushing)) {
    coding->mode |= last_block;
    send_process(proc, "", 0, Qnil);
  }
  if (p->pty_in) {
    // A terminal stays open after its end of file, so the child sees the end through the C-d
    // character and outfd remains usable for more input.
    send_process(proc, "\004", 1, Qnil);
    return proc;
  }
  if (EQ(p->type, Qserial)) {
    // A serial line has no end of file to send; the call waits until everything written has gone
    // out.
    if (tcdrain(p->outfd) != 0) report_file_error("Failed tcdrain", Qnil);
    return proc;
  }
  int old_outfd = p->outfd;
  // A socket is shared by both directions, so closing it would also end the reading. Only its
  // writing half is shut down, and the answer can still be read.
  if (old_outfd >= 0 && (EQ(p->type, Qnetwork) || old_outfd == p->infd)) shutdown(old_outfd, SHUT_WR);
  close_process_fd(&p->open_fd[1]);
  int new_outfd = rerid_open("/dev/null", O_WRONLY, 0);
  if (new_outfd < 0) report_file_error("Opening null device", Qnil);
  // The replacement goes into slot 1 of open_fd as well, which makes deactivate_process close it
  // with the rest.
  p->open_fd[1] = p->outfd = new_outfd;
  if (!proc_encode_coding_system[new_outfd])
    proc_encode_coding_system[new_outfd] = static_cast<coding_system *>(xzalloc(sizeof(coding_system)));
  if (old_outfd >= 0 && proc_encode_coding_system[old_outfd]) {
    *proc_encode_coding_system[new_outfd] = *proc_encode_coding_system[old_outfd];
    std::memset(proc_encode_coding_system[old_outfd], 0, sizeof(coding_system));
  } else {
    setup_coding_system(p->encode_coding_system, proc_encode_coding_system[new_outfd]);
  }
  return proc;
}

// ===========================================================================
// Signalling processes: to the child's group or to the foreground job of its
// terminal; stopping and continuing connections by their reading.

void process_send_signal(lisp_object process, int signo, lisp_object current_group, bool nomsg) {
  lisp_object proc = get_process(process);
  lisp_process *p = XPROCESS(proc);
  if (!EQ(p->type, Qreal)) error("Process %s is not a subprocess", SSDATA(p->name));
  if (p->infd < 0) error("Process %s is not active", SSDATA(p->name));
  // The foreground group is considered only if the child's input is a terminal and the caller
  // asked for it; otherwise the signal goes to the child's own group.
  bool group_mode = p->pty_in && !NILP(current_group);
  pid_t gid = p->pid;
  if (group_mode) {
    gid = rerid_get_tty_pgrp(p);
    if (gid == -1) gid = p->pid;
    // `lambda' asks to spare the shell: when its own group is in the foreground no job is running,
    // and nothing is sent.
    if (EQ(current_group, Qlambda) && gid == p->pid) return;  // the shell itself is in the foreground
  }
  if (signo == SIGCONT) {
    // The status is changed right away instead of waiting for the child signal, so that the
    // process can be sent input directly after a continue.
    p->raw_status_new = false;
    p->status = Qrun;
    tick_process(p);
    if (!nomsg) {
      status_notify(nullptr, nullptr);
      redisplay_preserve_echo_area(13);
    }
  }
  // The terminal itself is asked to signal its foreground group, which reaches a job even if its
  // group could not be found out above. If the request fails, the signal goes by kill to the group
  // determined before.
  if (group_mode && ioctl(p->infd, TIOCSIG, signo) == 0) return;
  sigset_t oldset;
  // Keeps the child from being reaped between the test and the kill; until it is reaped its pid
  // cannot be given to another process.
  block_child_signal(&oldset);
  if (p->alive) kill(-gid, signo);
  unblock_child_signal(&oldset);
}

// The signal's name without "SIG" into BUF (20 bytes); false when
// the system has none.  Real-time signals are RTMIN+N up to the middle of
// their range and RTMAX-N beyond it.
static bool sig2str(int signo, char *buf) {
  // With a range of 34 to 64 the middle is 49, so signal 49 is called RTMIN+15 and signal 50
  // RTMAX-14.
  int lo = SIGRTMIN, hi = SIGRTMAX;
  if (signo >= lo && signo <= hi) {
    if (signo == lo) std::strcpy(buf, "RTMIN");
    else if (signo == hi) std::strcpy(buf, "RTMAX");
    else if (signo <= (lo + hi) / 2) std::snprintf(buf, 20, "RTMIN+%d", signo - lo);
    else std::snprintf(buf, 20, "RTMAX-%d", hi - signo);
    return true;
  }
  // Signal 0 and numbers without a name give false, so signal-names leaves them out.
  const char *name = signo > 0 && signo < NSIG ? sigabbrev_np(signo) : nullptr;
  if (!name) return false;
  std::snprintf(buf, 20, "%s", name);
  return true;
}

// The number of the signal named NAME (no "SIG"; a number is taken as is), or -1.
static int str2sig(const char *name) {
  char *end;
  long n = std::strtol(name, &end, 10);
  // A string that is a number to its last character is taken as the number, 0 included, which
  // sends nothing but tests for the process. Out of range it is refused.
  if (end != name && *end == '\0') return n >= 0 && n < NSIG ? int(n) : -1;
  for (const char *base : {"RTMIN", "RTMAX"}) {
    size_t len = std::strlen(base);
    if (std::strncmp(name, base, len) != 0) continue;
    int sign = base[3] == 'I' ? 1 : -1, origin = sign > 0 ? SIGRTMIN : SIGRTMAX, offset = 0;
    const char *rest = name + len;
    if (*rest) {
      if (*rest != (sign > 0 ? '+' : '-')) return -1;
      offset = int(std::strtol(rest + 1, &end, 10));
      if (end == rest + 1 || *end) return -1;
    }
    int signo = origin + sign * offset;
    return signo >= SIGRTMIN && signo <= SIGRTMAX ? signo : -1;
  }
  char buf[20];
  // Compares with the very names sig2str produces, so the two functions agree on what a signal is
  // called.
  for (int signo = 1; signo < NSIG; signo++)
    if (sig2str(signo, buf) && std::strcmp(buf, name) == 0) return signo;
  return -1;
}

DEFUN("internal-default-interrupt-process", Finternal_default_interrupt_process,
      Sinternal_default_interrupt_process, 0, 2, 0,
      "Send SIGINT to PROCESS; return PROCESS.\n"
      "CURRENT-GROUP non-nil means the foreground job of its terminal, when it has\n"
      "one; `lambda' sends nothing while the process itself is in the foreground.")
(lisp_object process, lisp_object current_group) {
  process_send_signal(process, SIGINT, current_group, false);
  return process;
}

DEFUN("interrupt-process", Finterrupt_process, Sinterrupt_process, 0, 2, 0,
      "Interrupt PROCESS through `interrupt-process-functions': the first non-nil result.")
(lisp_object process, lisp_object current_group) {
  // The handlers are tried in turn and the first non-nil result is returned. The default one
  // stands in this list, so the signal is sent from there and handlers for remote processes can
  // come before it.
  lisp_object args[] = {Qinterrupt_process_functions, process, current_group};
  return Frun_hook_with_args_until_success(3, args);
}

DEFUN("kill-process", Fkill_process, Skill_process, 0, 2,
      "(list (read-string \"Kill process: \"))",
      "Kill PROCESS (SIGKILL); CURRENT-GROUP as for `interrupt-process'.")
(lisp_object process, lisp_object current_group) {
  process_send_signal(process, SIGKILL, current_group, false);
  return process;
}

DEFUN("quit-process", Fquit_process, Squit_process, 0, 2, 0,
      "Send SIGQUIT to PROCESS; CURRENT-GROUP as for `interrupt-process'.")
(lisp_object process, lisp_object current_group) {
  process_send_signal(process, SIGQUIT, current_group, false);
  return process;
}

DEFUN("stop-process", Fstop_process, Sstop_process, 0, 2, 0,
      "Stop PROCESS: SIGSTOP for a subprocess (SIGTSTP for the foreground job of\n"
      "its terminal with CURRENT-GROUP); a connection or pipe stops being read.")
(lisp_object process, lisp_object current_group) {
  lisp_object proc = get_process(process);
  lisp_process *p = XPROCESS(proc);
  if (!network_serial_or_pipe(p)) {
    // A child leads its own session, so its group is orphaned and the kernel
    // drops SIGTSTP to it; only a job under a shell's job control takes it.
    bool job = p->pty_in && !NILP(current_group);
    process_send_signal(proc, job ? SIGTSTP : SIGSTOP, current_group, false);
    return process;
  }
  // A process already marked as stopped has no descriptor to withdraw. The t in the command slot
  // is what process-status reports as stop and what keeps other code from watching the descriptor
  // again.
  if (NILP(p->command) && p->infd >= 0) delete_read_fd(p->infd);
  p->command = Qt;
  return process;
}

DEFUN("continue-process", Fcontinue_process, Scontinue_process, 0, 2, 0,
      "Continue PROCESS: SIGCONT for a subprocess; a connection or pipe is read again.")
(lisp_object process, lisp_object current_group) {
  lisp_object proc = get_process(process);
  lisp_process *p = XPROCESS(proc);
  if (!network_serial_or_pipe(p)) {
    process_send_signal(proc, SIGCONT, current_group, false);
    return process;
  }
  // Watching resumes only for a process that was stopped, is still open and wants to be read; a
  // server is watched even with the filter t, since it accepts clients rather than reading data.
  if (EQ(p->command, Qt) && p->infd >= 0 && (!EQ(p->filter, Qt) || EQ(p->status, Qlisten))) {
    add_process_read_fd(p->infd);
    // Input that gathered on a serial line during the stop is thrown away. On a socket or pipe the
    // call fails without effect.
    tcflush(p->infd, TCIFLUSH);
  }
  p->command = Qnil;
  return process;
}

DEFUN("signal-process", Fsignal_process, Ssignal_process, 2, 3,
      "(list (read-string \"Process (name or number): \") (read-signal-name))",
      "Send SIGCODE to PROCESS through `signal-process-functions': the first non-nil result.")
(lisp_object process, lisp_object sigcode, lisp_object remote) {
  lisp_object args[] = {Qsignal_process_functions, process, sigcode, remote};
  return Frun_hook_with_args_until_success(4, args);
}

static int signal_number(lisp_object sigcode) {
  if (FIXNUMP(sigcode)) return int(check_integer_range(sigcode, INT32_MIN, INT32_MAX));
  CHECK_SYMBOL(sigcode);
  const char *name = SSDATA(SYMBOL_NAME(sigcode));
  // The prefix is accepted in all capitals or all small letters. The rest is raised to capitals
  // with its closing NUL copied along, so `sigterm', `term' and `SIGTERM' all become TERM.
  if (!std::strncmp(name, "SIG", 3) || !std::strncmp(name, "sig", 3)) name += 3;
  char buf[20];
  size_t len = std::strlen(name);
  // No signal name fills the buffer, so a longer one is refused before it is copied.
  if (len >= sizeof buf) error("Undefined signal name %s", SSDATA(SYMBOL_NAME(sigcode)));
  for (size_t i = 0; i <= len; i++) buf[i] = name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i];
  int signo = str2sig(buf);
  if (signo < 0) error("Undefined signal name %s", SSDATA(SYMBOL_NAME(sigcode)));
  return signo;
}

DEFUN("internal-default-signal-process", Finternal_default_signal_process, Sinternal_default_signal_process, 2, 3,
      0,
      "Send SIGCODE (a number or a name such as `SIGTERM' or `term') to PROCESS:\n"
      "a process, its name, or a process id as a number or a string of digits.\n"
      "Return the result of kill(2), or nil when a string names nothing.")
(lisp_object process, lisp_object sigcode, lisp_object) {
  if (STRINGP(process)) {
    lisp_object named = Fget_process(process);
    if (NILP(named)) {
      ptrdiff_t used = 0;
      lisp_object n = string_to_number(SSDATA(process), 10, &used);
      // The string has to be a number from end to end: "123" is a process id, but "12x" names
      // nothing and gives nil. Since the process list is asked first, a process called "123" takes
      // precedence.
      named = INTEGERP(n) && used == SBYTES(process) ? n : Qnil;
    }
    process = named;
  } else if (!NUMBERP(process)) {
    process = get_process(process);
  }
  if (NILP(process)) return Qnil;
  pid_t pid;
  if (NUMBERP(process)) {
    // Negative numbers pass and keep the meaning they have for kill, where they address a process
    // group. Values that do not fit in 32 bits signal an error instead of being cut.
    pid = pid_t(cons_to_signed(process, INT32_MIN, INT32_MAX));
  } else {
    CHECK_PROCESS(process);
    lisp_process *p = XPROCESS(process);
    // A connection or bare terminal has no child; passing its 0 or -2 on to kill would address a
    // whole group of processes.
    if (p->pid <= 0) error("Cannot signal process %s", SSDATA(p->name));
    pid = p->pid;
  }
  int signo = signal_number(sigcode);
  return make_fixnum(kill(pid, signo));
}

DEFUN("signal-names", Fsignal_names, Ssignal_names, 0, 0, 0,
      "Return the names of the signals this system knows, without \"SIG\".")
() {
  lisp_object names = Qnil;
  char buf[20];
  for (int signo = 0; signo < NSIG; signo++)
    if (sig2str(signo, buf)) names = Fcons(build_string(buf), names);
  return names;
}

// ===========================================================================
// Network connections and servers: socket addresses in their Lisp forms, the
// socket options, the connect procedure with its fall-back over addresses,
// datagram peers, and the accepting of clients on server sockets.

// Lengths and families of the Lisp address forms; 0 for a malformed one.
static int get_lisp_to_sockaddr_size(lisp_object address, int *familyp) {
  if (VECTORP(address)) {
    // Vectors of 5 and 9 elements are IPv4 and IPv6 addresses with the port last, a string is the
    // path of a local socket, and (FAMILY . BYTES) is any other kind. FAMILYP is set only when the
    // result is not 0.
    ptrdiff_t n = ASIZE(address);
    // A port that is not an integer would give an arbitrary port.
    if (n == 5 && FIXNUMP(AREF(address, 4))) {
      *familyp = AF_INET;
      return sizeof(sockaddr_in);
    }
    if (n == 9 && FIXNUMP(AREF(address, 8))) {
      *familyp = AF_INET6;
      return sizeof(sockaddr_in6);
    }
    return 0;
  }
  if (STRINGP(address)) {
    *familyp = AF_LOCAL;
    return sizeof(sockaddr_un);
  }
  if (CONSP(address) && FIXNUMP(XCAR(address)) && VECTORP(XCDR(address))) {
    intmax_t family = XFIXNUM(XCAR(address));
    ptrdiff_t n = ASIZE(XCDR(address));
    // Bounds the size returned; with the two bytes that come before the data in a sockaddr the
    // largest address is 16384 bytes.
    if (family < INT32_MIN || family > INT32_MAX || n > 16382) return 0;
    *familyp = int(family);
    return int(offsetof(sockaddr, sa_data) + n);
  }
  return 0;
}

static bool well_formed_address(lisp_object address) {
  int family;
  return get_lisp_to_sockaddr_size(address, &family) != 0;
}

// Fill SA (LEN bytes, as sized above) from ADDRESS.
static void conv_lisp_to_sockaddr(int family, lisp_object address, sockaddr *sa, int len) {
  // The block comes from xmalloc, so fields that ADDRESS does not give, such as the scope of an
  // IPv6 address, would otherwise hold leftovers.
  std::memset(sa, 0, size_t(len));
  if (VECTORP(address) && family == AF_INET) {
    auto *sin = reinterpret_cast<sockaddr_in *>(sa);
    sin->sin_family = AF_INET;
    // Ports and the IPv6 groups are numbers in Lisp but are kept in network byte order in the
    // structure: port 80 is stored as the bytes 0 and 80.
    sin->sin_port = htons(uint16_t(XFIXNUM(AREF(address, 4))));
    auto *bytes = reinterpret_cast<unsigned char *>(&sin->sin_addr);
    int j = 0;
    for (int i = 0; i < 4; i++)
      if (FIXNUMP(AREF(address, i))) bytes[j++] = uint8_t(XFIXNUM(AREF(address, i)));
  } else if (VECTORP(address) && family == AF_INET6) {
    auto *sin6 = reinterpret_cast<sockaddr_in6 *>(sa);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(uint16_t(XFIXNUM(AREF(address, 8))));
    for (int i = 0; i < 8; i++)
      if (FIXNUMP(AREF(address, i))) {
        uint16_t group = htons(uint16_t(XFIXNUM(AREF(address, i))));
        std::memcpy(&sin6->sin6_addr.s6_addr[2 * i], &group, 2);
      }
  } else if (STRINGP(address)) {
    auto *sun = reinterpret_cast<sockaddr_un *>(sa);
    if (family == AF_LOCAL) sun->sun_family = AF_LOCAL;
    // A path ends at its first NUL here, and the copy is limited to the field; the zeroed block
    // supplies the end.
    size_t n = strnlen(SSDATA(address), size_t(SBYTES(address)));
    std::memcpy(sun->sun_path, SSDATA(address), std::min(n, sizeof sun->sun_path));
  } else if (CONSP(address)) {
    // Without the family the address could be neither bound nor connected.
    sa->sa_family = sa_family_t(family);
    lisp_object data = XCDR(address);
    auto *out = reinterpret_cast<unsigned char *>(sa->sa_data);
    int j = 0;
    // Elements that are not integers are passed over without leaving a hole, and writing stops at
    // the length the block was allocated with.
    for (ptrdiff_t i = 0; i < ASIZE(data) && int(offsetof(sockaddr, sa_data)) + j < len; i++)
      if (FIXNUMP(AREF(data, i))) out[j++] = uint8_t(XFIXNUM(AREF(data, i)));
  }
}

static lisp_object conv_sockaddr_to_lisp(const sockaddr *sa, int len) {
  // A system call may return a length too short to hold even the family, as for an unnamed peer;
  // nothing in the structure can be trusted then.
  if (len < int(offsetof(sockaddr, sa_data))) return empty_unibyte_string;
  const auto *data = reinterpret_cast<const unsigned char *>(sa);
  // The length is checked together with the family, so a truncated address falls through to a
  // general form instead of being read beyond its end.
  if (sa->sa_family == AF_INET && len >= int(sizeof(sockaddr_in))) {
    const auto *sin = reinterpret_cast<const sockaddr_in *>(sa);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&sin->sin_addr);
    lisp_object v = make_nil_vector(5);
    for (int i = 0; i < 4; i++) ASET(v, i, make_fixnum(bytes[i]));
    ASET(v, 4, make_fixnum(ntohs(sin->sin_port)));
    return v;
  }
  if (sa->sa_family == AF_INET6 && len >= int(sizeof(sockaddr_in6))) {
    const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(sa);
    lisp_object v = make_nil_vector(9);
    for (int i = 0; i < 8; i++) {
      uint16_t group;
      std::memcpy(&group, &sin6->sin6_addr.s6_addr[2 * i], 2);
      ASET(v, i, make_fixnum(ntohs(group)));
    }
    ASET(v, 8, make_fixnum(ntohs(sin6->sin6_port)));
    return v;
  }
  const char *path = reinterpret_cast<const char *>(data + offsetof(sockaddr, sa_data));
  ptrdiff_t n = len - ptrdiff_t(offsetof(sockaddr, sa_data));
  if (sa->sa_family == AF_LOCAL) {
    // An abstract name starts with NUL and keeps every byte.
    if (n > 0 && path[0] != '\0') n = ptrdiff_t(strnlen(path, size_t(n)));
    return make_unibyte_string(path, n);
  }
  // A family without a form of its own becomes (FAMILY . BYTES), which conv_lisp_to_sockaddr can
  // turn back.
  lisp_object v = make_nil_vector(n);
  for (ptrdiff_t i = 0; i < n; i++) ASET(v, i, make_fixnum(static_cast<unsigned char>(path[i])));
  return Fcons(make_fixnum(sa->sa_family), v);
}

enum { SOPT_UNKNOWN = 0, SOPT_BOOL = 1, SOPT_INT = 2, SOPT_LINGER = 4 };
// Each value is a bit position in the mask that set_socket_option returns: OPIX_REUSEADDR gives 1
// << 2 = 4. The connect procedure uses it to see whether the caller set that option.
enum { OPIX_NONE = 0, OPIX_MISC = 1, OPIX_REUSEADDR = 2 };

namespace {
struct socket_option {
  const char *name;
  int optlevel, optnum, opttype, optbit;
};
}  // namespace

// Searched by keyword name up to the entry with the null name. connect_network_socket passes it
// every keyword of the contact list, so unknown names have to be an ordinary result and not an
// error.
static const socket_option socket_options[] = {
    {":broadcast", SOL_SOCKET, SO_BROADCAST, SOPT_BOOL, OPIX_MISC},
    {":dontroute", SOL_SOCKET, SO_DONTROUTE, SOPT_BOOL, OPIX_MISC},
    {":keepalive", SOL_SOCKET, SO_KEEPALIVE, SOPT_BOOL, OPIX_MISC},
    {":linger", SOL_SOCKET, SO_LINGER, SOPT_LINGER, OPIX_MISC},
    {":oobinline", SOL_SOCKET, SO_OOBINLINE, SOPT_BOOL, OPIX_MISC},
    {":reuseaddr", SOL_SOCKET, SO_REUSEADDR, SOPT_BOOL, OPIX_REUSEADDR},
    {nullptr, 0, 0, SOPT_UNKNOWN, OPIX_NONE},
};

static bool fits_int32(lisp_object x) {
  return FIXNUMP(x) && XFIXNUM(x) >= INT32_MIN && XFIXNUM(x) <= INT32_MAX;
}

// The bit of OPT's entry once set on socket S, or 0 for an option not in the table.
static int set_socket_option(int s, lisp_object opt, lisp_object val) {
  CHECK_SYMBOL(opt);
  const char *name = SSDATA(SYMBOL_NAME(opt));
  const socket_option *sopt = socket_options;
  while (sopt->name && std::strcmp(name, sopt->name) != 0) sopt++;
  if (!sopt->name) return 0;
  int ret = 0;
  switch (sopt->opttype) {
    case SOPT_BOOL: {
      int optval = NILP(val) ? 0 : 1;
      ret = setsockopt(s, sopt->optlevel, sopt->optnum, &optval, sizeof optval);
      break;
    }
    case SOPT_INT: {
      if (!fits_int32(val)) error("Bad option value for %s", name);
      int optval = int(XFIXNUM(val));
      ret = setsockopt(s, sopt->optlevel, sopt->optnum, &optval, sizeof optval);
      break;
    }
    case SOPT_LINGER: {
      // An integer N turns lingering on for N seconds, so 5 gives {1, 5}; any other non-nil value
      // turns it on with 0 seconds, and nil turns it off.
      struct linger linger = {1, 0};
      if (fits_int32(val))
        linger.l_linger = int(XFIXNUM(val));
      else
        linger.l_onoff = NILP(val) ? 0 : 1;
      ret = setsockopt(s, sopt->optlevel, sopt->optnum, &linger, sizeof linger);
      break;
    }
    default:
      return 0;
  }
  // A known option the system refuses is an error, in contrast to an unknown one, which gives 0.
  // The value returned on success is therefore never 0.
  if (ret < 0) report_file_errno("Cannot set network option", list2(opt, val), errno);
  return 1 << sopt->optbit;
}

// Look HOST up: t with *RES filled, or the text of the failure.
static lisp_object network_lookup_address_info_1(lisp_object host, const char *service, const addrinfo *hints,
                                                 addrinfo **res) {
  // Checked before the lookup, because international names have to be put into their ASCII form by
  // the caller.
  for (ptrdiff_t i = 0; i < SBYTES(host); i++)
    if (SDATA(host)[i] >= 0x80) error("Non-ASCII hostname %s detected, please use `puny-encode-domain'", SSDATA(host));
  int ret = getaddrinfo(SSDATA(host), service, hints, res);
  if (ret == 0) return Qt;
  // EAI_SYSTEM means that the real reason is in errno; the other codes have texts of their own.
  // *RES is filled only on success, so callers free it only after seeing t.
  lisp_object text = build_string(ret == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(ret));
  if (!NILP(Vlocale_coding_system)) text = code_convert_string_norecord(text, Vlocale_coding_system, false);
  lisp_object args[] = {build_string("%s/%s %s"), host, build_string(service ? service : "0"), text};
  return styled_format(4, args, false);
}

DEFUN("network-lookup-address-info", Fnetwork_lookup_address_info, Snetwork_lookup_address_info, 1, 3, 0,
      "Look up the addresses of host NAME, of FAMILY (ipv4, ipv6 or nil for any).\n"
      "HINT numeric takes NAME only as a numeric address.  Return the addresses, or nil.")
(lisp_object name, lisp_object family, lisp_object hint) {
  CHECK_STRING(name);
  addrinfo hints = {};
  if (EQ(family, Qipv4))
    hints.ai_family = AF_INET;
  else if (EQ(family, Qipv6))
    hints.ai_family = AF_INET6;
  else if (NILP(family))
    hints.ai_family = AF_UNSPEC;
  else
    error("Unsupported family");
  hints.ai_socktype = SOCK_DGRAM;  // each address once
  if (EQ(hint, Qnumeric))
    hints.ai_flags = AI_NUMERICHOST;
  else if (!NILP(hint))
    error("Unsupported hints value");
  addrinfo *res;
  lisp_object msg = network_lookup_address_info_1(name, nullptr, &hints, &res);
  if (!EQ(msg, Qt)) {
    message1(SSDATA(msg));
    return Qnil;
  }
  lisp_object addresses = Qnil;
  for (addrinfo *lres = res; lres; lres = lres->ai_next)
    addresses = Fcons(conv_sockaddr_to_lisp(lres->ai_addr, int(lres->ai_addrlen)), addresses);
  freeaddrinfo(res);
  return Fnreverse(addresses);
}

DEFUN("format-network-address", Fformat_network_address, Sformat_network_address, 1, 2, 0,
      "Return ADDRESS, a network address in Lisp form, as a string; OMIT-PORT leaves the port out.")
(lisp_object address, lisp_object omit_port) {
  if (NILP(address)) return Qnil;
  if (STRINGP(address)) return address;
  if (VECTORP(address)) {
    ptrdiff_t size = ASIZE(address);
    const char *format;
    // Four and eight elements are addresses without a port. OMIT-PORT reduces the longer forms to
    // these by lowering the size, so the port is neither formatted nor checked.
    if (size == 4 || (size == 5 && !NILP(omit_port))) {
      format = "%d.%d.%d.%d";
      size = 4;
    } else if (size == 5) {
      format = "%d.%d.%d.%d:%d";
    } else if (size == 8 || (size == 9 && !NILP(omit_port))) {
      format = "%x:%x:%x:%x:%x:%x:%x:%x";
      size = 8;
    } else if (size == 9) {
      format = "[%x:%x:%x:%x:%x:%x:%x:%x]:%d";
    } else {
      return Qnil;
    }
    lisp_object args[10];
    args[0] = build_string(format);
    for (ptrdiff_t i = 0; i < size; i++) {
      lisp_object e = AREF(address, i);
      // The four parts of an IPv4 address go up to 255; ports and IPv6 groups go up to 65535. A
      // value outside makes the result nil instead of a misleading string.
      intmax_t limit = (size <= 5 && i < 4) ? 255 : 65535;
      if (!FIXNUMP(e) || XFIXNUM(e) < 0 || XFIXNUM(e) > limit) return Qnil;
      args[i + 1] = e;
    }
    return styled_format(size + 1, args, false);
  }
  if (CONSP(address)) {
    lisp_object args[] = {build_string("<Family %d>"), XCAR(address)};
    return styled_format(2, args, false);
  }
  return Qnil;
}

DEFUN("process-datagram-address", Fprocess_datagram_address, Sprocess_datagram_address, 1, 1, 0,
      "Return the address of PROCESS's datagram peer, or nil.")
(lisp_object process) {
  lisp_process *p = check_process(process);
  if (EQ(p->type, Qnetwork)) wait_for_socket_fds(process, "process-datagram-address");
  int channel = p->infd;
  if (channel < 0 || !datagram_address[channel].sa) return Qnil;
  return conv_sockaddr_to_lisp(datagram_address[channel].sa, int(datagram_address[channel].len));
}

DEFUN("set-process-datagram-address", Fset_process_datagram_address, Sset_process_datagram_address, 2, 2, 0,
      "Make ADDRESS PROCESS's datagram peer; return ADDRESS, or nil when it cannot be.")
(lisp_object process, lisp_object address) {
  lisp_process *p = check_process(process);
  if (EQ(p->type, Qnetwork)) wait_for_socket_fds(process, "set-process-datagram-address");
  int channel = p->infd;
  if (channel < 0 || !datagram_address[channel].sa) return Qnil;
  int family;
  int len = get_lisp_to_sockaddr_size(address, &family);
  // The new peer is written into the existing block, so it must have exactly the length that was
  // allocated.
  if (len == 0 || socklen_t(len) != datagram_address[channel].len) return Qnil;
  conv_lisp_to_sockaddr(family, address, datagram_address[channel].sa, len);
  return address;
}

DEFUN("set-network-process-option", Fset_network_process_option, Sset_network_process_option, 3, 4, 0,
      "Set socket OPTION of network PROCESS to VALUE; NO-ERROR makes an unknown option give nil.")
(lisp_object process, lisp_object option, lisp_object value, lisp_object no_error) {
  CHECK_PROCESS(process);
  lisp_process *p = XPROCESS(process);
  if (!EQ(p->type, Qnetwork)) error("Process is not a network process");
  wait_for_socket_fds(process, "set-network-process-option");
  if (p->infd < 0) error("Process is not running");
  // The contact list is changed only after the socket accepted the option, so process-contact
  // shows what is in force.
  if (set_socket_option(p->infd, option, value)) {
    p->contact = plist_put(p->contact, option, value);
    return Qt;
  }
  if (NILP(no_error)) error("Unknown or unsupported option");
  return Qnil;
}

DEFUN("process-contact", Fprocess_contact, Sprocess_contact, 1, 3, 0,
      "Return the contact information of PROCESS: (HOST SERVICE) for a connection,\n"
      "(PORT SPEED) for a serial line, the whole list when KEY is t, else KEY's value.")
(lisp_object process, lisp_object key, lisp_object no_block) {
  CHECK_PROCESS(process);
  lisp_process *p = XPROCESS(process);
  if (EQ(p->type, Qnetwork) && p->infd < 0) {
    if (!NILP(no_block)) return Qnil;
    wait_for_socket_fds(process, "process-contact");
  }
  // Each datagram read changes the stored peer, so the list is brought up to date when it is asked
  // for rather than on every read.
  if (p->infd >= 0 && datagram_address[p->infd].sa && (EQ(key, Qt) || EQ(key, QCremote)))
    p->contact = plist_put(p->contact, QCremote, Fprocess_datagram_address(process));
  lisp_object contact = p->contact;
  if (EQ(p->type, Qreal)) return contact;
  if (EQ(key, Qt)) return contact;
  if (NILP(key) && EQ(p->type, Qnetwork)) return list2(plist_get(contact, QChost), plist_get(contact, QCservice));
  if (NILP(key) && EQ(p->type, Qserial)) return list2(plist_get(contact, QCport), plist_get(contact, QCspeed));
  if (NILP(key) && EQ(p->type, Qpipe)) return Qt;
  return plist_get(contact, key);
}

DEFUN("network-interface-list", Fnetwork_interface_list, Snetwork_interface_list, 0, 2, 0,
      "Return the network interfaces: none are enumerated in this build.")
(lisp_object, lisp_object) { return Qnil; }

DEFUN("network-interface-info", Fnetwork_interface_info, Snetwork_interface_info, 1, 1, 0,
      "Return information about network interface IFNAME: none in this build.")
(lisp_object) { return Qnil; }

static void close_socket_unwind(int fd) { rerid_close(fd); }

// A failed connection: the status of a non-blocking client, else a signal.
static void connect_failed(lisp_process *p, int err) {
  const char *msg = p->is_server ? "make server process failed" : "make client process failed";
  // A non-blocking client has a process object already known to its owner, so the failure goes
  // into its status. In the other cases make-network-process is still running and can signal the
  // error.
  if (p->nonblocking_connect) {
    p->status = list2(Qfailed, get_file_errno_data(msg, p->contact, err));
    return;
  }
  report_file_errno(msg, p->contact, err);
}

// Wait until S is writable after an interrupted connect: its pending error.
static int wait_for_interrupted_connect(int s) {
  // An interrupted connect goes on in the background, and calling connect again would be an error.
  // So the socket is waited for until it is writable, with a chance to quit each time round.
  for (;;) {
    maybe_quit();
    rerid_fd_set *set = static_cast<rerid_fd_set *>(xzalloc(sizeof(rerid_fd_set)));
    fdset_add(set, s);
    int sc = sys_pselect(s + 1, nullptr, set, nullptr, nullptr, nullptr);
    int saved = errno;
    xfree(set);
    if (sc >= 0) break;
    if (saved != EINTR) report_file_errno("Failed select", Qnil, saved);
  }
  int err;
  socklen_t len = sizeof err;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) report_file_error("Failed getsockopt", Qnil);
  return err;
}

// Open PROC's socket on the first of ADDRINFOS ((PROTOCOL . ADDRESS) ...) that works.
void connect_network_socket(lisp_object proc, lisp_object addrinfos, lisp_object use_external_socket_p) {
  lisp_process *p = XPROCESS(proc);
  ptrdiff_t count = specpdl_depth();
  int s = -1, outch, inch, xerrno = 0, family = 0, addrlen = 0;
  int socket_to_use = -1;
  sockaddr *sa = nullptr;
  lisp_object ip_address = Qnil, rest = Qnil;
  if (!NILP(use_external_socket_p)) {
    // Taken over for good: the stored descriptor is cleared, and from now on this function is
    // responsible for it.
    socket_to_use = external_sock_fd;
    external_sock_fd = -1;
  }
  // Reserves one place on the unwind stack for the address block. Each round of the loop replaces
  // its content, so the number of entries does not grow with the number of addresses.
  record_unwind_protect_nothing();
  ptrdiff_t sa_slot = specpdl_depth() - 1;
  for (; CONSP(addrinfos); addrinfos = rest) {
    lisp_object addrinfo = XCAR(addrinfos);
    rest = XCDR(addrinfos);
    int protocol = int(XFIXNUM(XCAR(addrinfo)));
    ip_address = XCDR(addrinfo);
    addrlen = get_lisp_to_sockaddr_size(ip_address, &family);
    sockaddr *next = static_cast<sockaddr *>(xmalloc(size_t(addrlen)));
    // The place points to the new block before the old one is freed, so that at no moment would an
    // early exit free the same block twice or lose one.
    set_unwind_protect_ptr(sa_slot, xfree, next);
    xfree(sa);
    sa = next;
    conv_lisp_to_sockaddr(family, ip_address, sa, addrlen);
    s = socket_to_use;
    if (s < 0) {
      s = socket(family, p->socktype | SOCK_CLOEXEC, protocol);
      if (s < 0) {
        xerrno = errno;
        continue;
      }
      // A descriptor too high for the tables counts as a failed attempt, closed at once and
      // reported as EMFILE if no other address works.
      if (s >= MAX_PROCESS_DESC) {
        rerid_close(s);
        s = -1;
        xerrno = EMFILE;
        continue;
      }
    }
    if (p->nonblocking_connect && fcntl(s, F_SETFL, O_NONBLOCK) != 0) {
      xerrno = errno;
      rerid_close(s);
      s = -1;
      if (socket_to_use >= 0) break;
      continue;
    }
    // A datagram client makes no connection: the address is remembered as the peer and used by
    // each sendto.
    if (p->socktype == SOCK_DGRAM && !p->is_server) break;
    ptrdiff_t close_slot = specpdl_depth();
    // From here the socket is closed if an option, bind, listen or quit exits early. Each regular
    // way out of this round cancels the entry first and then goes on with or closes the socket
    // itself.
    record_unwind_protect_int(close_socket_unwind, s);
    int optbits = 0;
    // Goes through the keyword list two elements at a time and offers each pair to the option
    // table; keywords that are not socket options are ignored there.
    for (lisp_object tail = p->contact; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail)))
      if (SYMBOLP(XCAR(tail))) optbits |= set_socket_option(s, XCAR(tail), XCAR(XCDR(tail)));
    if (p->is_server) {
      // Lets a server start again while old connections on its port are winding down, unless the
      // caller gave :reuseaddr a value. Local sockets have no ports and are left out.
      if (family != AF_LOCAL && !(optbits & (1 << OPIX_REUSEADDR))) {
        int optval = 1;
        if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &optval, sizeof optval) != 0)
          report_file_error("Cannot set reuse option on server socket", Qnil);
      }
      // A socket handed over from outside is bound already, so only one created here is bound.
      if (socket_to_use < 0 && bind(s, sa, socklen_t(addrlen)) != 0)
        report_file_error("Cannot bind server socket", Qnil);
      // The port may have been chosen by the system, if 0 was asked for. It is read back into
      // :service and into the address, so that the contact shows the port clients have to use.
      if (p->port == 0 && family != AF_LOCAL) {
        sockaddr_in sa1;
        socklen_t len1 = sizeof sa1;
        if (getsockname(s, reinterpret_cast<sockaddr *>(&sa1), &len1) == 0) {
          // The port sits at the same place in both internet families.
          p->contact = plist_put(p->contact, QCservice, make_fixnum(ntohs(sa1.sin_port)));
          reinterpret_cast<sockaddr_in *>(sa)->sin_port = sa1.sin_port;
        }
      }
      if (p->socktype != SOCK_DGRAM && listen(s, p->backlog) != 0)
        report_file_error("Cannot listen on server socket", Qnil);
      clear_unwind_protect(close_slot);
      unbind_to(close_slot, Qnil);
      break;
    }
    maybe_quit();
    int ret = connect(s, sa, socklen_t(addrlen));
    xerrno = errno;
    // A connect that succeeds at once, even on a socket meant to be non-blocking, ends the search;
    // readiness for writing then completes it through the usual path.
    if (ret == 0 || xerrno == EISCONN) {
      clear_unwind_protect(close_slot);
      unbind_to(close_slot, Qnil);
      break;
    }
    // Under way but not finished. The addresses left over go into the status below, and
    // finish_connect returns here with them should this one fail.
    if (p->nonblocking_connect && xerrno == EINPROGRESS) {
      clear_unwind_protect(close_slot);
      unbind_to(close_slot, Qnil);
      break;
    }
    if (xerrno == EINTR) {
      xerrno = wait_for_interrupted_connect(s);
      if (xerrno == 0) {
        clear_unwind_protect(close_slot);
        unbind_to(close_slot, Qnil);
        break;
      }
      if (NILP(rest)) report_file_errno("Failed connect", Qnil, xerrno);
    }
    clear_unwind_protect(close_slot);
    unbind_to(close_slot, Qnil);
    // This address failed, so its socket is closed and the loop goes on with the next one. xerrno
    // keeps the reason of the last failure for the report.
    rerid_close(s);
    s = -1;
    if (socket_to_use >= 0) break;
  }
  if (s < 0) {
    unbind_to(count, Qnil);
    connect_failed(p, xerrno);
    return;
  }
  ptrdiff_t close_slot = specpdl_depth();
  record_unwind_protect_int(close_socket_unwind, s);
  inch = outch = s;
  if (p->socktype == SOCK_DGRAM) {
    // The slot was cleared when the descriptor was last closed; an address found here would mean
    // that the table and the descriptors no longer agree.
    if (datagram_address[s].sa) rerid_abort();
    datagram_address[s].sa = static_cast<sockaddr *>(xzalloc(size_t(addrlen)));
    datagram_address[s].len = socklen_t(addrlen);
    if (p->is_server) {
      lisp_object remote = plist_get(p->contact, QCremote);
      int rfamily;
      // A server may be given a fixed peer by :remote. It is used only if it has the form of the
      // local address; otherwise the peer stays zeroed until the first datagram arrives and
      // supplies one.
      if (get_lisp_to_sockaddr_size(remote, &rfamily) == addrlen && rfamily == family)
        conv_lisp_to_sockaddr(rfamily, remote, datagram_address[s].sa, addrlen);
    } else {
      std::memcpy(datagram_address[s].sa, sa, size_t(addrlen));
    }
  }
  // The contact gets the address really used, which for a host with several addresses is the one
  // that worked: a server's own, or the peer of a client.
  p->contact = plist_put(p->contact, p->is_server ? QClocal : QCremote, conv_sockaddr_to_lisp(sa, addrlen));
  if (!p->is_server) {
    alignas(sockaddr_storage) char local[256];
    socklen_t len1 = sizeof local;
    if (getsockname(s, reinterpret_cast<sockaddr *>(local), &len1) == 0)
      p->contact = plist_put(p->contact, QClocal, conv_sockaddr_to_lisp(reinterpret_cast<sockaddr *>(local), int(len1)));
  }
  chan_process[inch] = proc;
  // Sets all kinds of process to non-blocking, including connections made in the blocking way, so
  // reads and writes in the wait loop cannot hang.
  fcntl(inch, F_SETFL, O_NONBLOCK);
  // The record now owns the socket, so the entry that would close it can be cancelled. A socket
  // stands in one slot only, though it serves both directions.
  p->open_fd[0] = p->infd = inch;
  p->outfd = outch;
  clear_unwind_protect(close_slot);
  unbind_to(count, Qnil);

  if (p->is_server && p->socktype != SOCK_DGRAM) p->status = Qlisten;
  update_process_mark(p);
  if (p->nonblocking_connect) {
    // When coming from finish_connect the status already holds this same list and stays as it is;
    // otherwise the addresses left are recorded for a later fall-back.
    if (!(connecting_status(p->status) && EQ(XCDR(p->status), rest))) p->status = Fcons(Qconnect, rest);
    // Watched for writing until the connect is over; the reading is set up by finish_connect after
    // the sentinel has run.
    add_connecting_fd(inch);
  } else if ((!EQ(p->filter, Qt) && !EQ(p->command, Qt)) || (EQ(p->status, Qlisten) && NILP(p->command))) {
    add_process_read_fd(inch);
  }
  raise_max_desc(inch);
  if (EQ(p->filter, Qt)) {
    if (!EQ(p->status, Qlisten))
      delete_read_fd(inch);
    else if (NILP(p->command))
      add_process_read_fd(inch);
  }
  setup_process_coding_systems(proc);
}

static lisp_object network_coding(lisp_object explicit_coding, lisp_object fallback, bool unibyte,
                                  lisp_object operation_result, bool decoding) {
  // The order of precedence: the :coding argument, the variable bound by the caller, nothing for
  // unibyte text, the rules for this host and service, and the general default.
  if (!NILP(explicit_coding)) return explicit_coding;
  if (!NILP(fallback)) return fallback;
  if (unibyte) return Qnil;
  lisp_object pick = decoding ? Fcar_safe(operation_result) : Fcdr_safe(operation_result);
  if (CONSP(operation_result)) return pick;
  return default_process_coding(decoding);
}

DEFUN("make-network-process", Fmake_network_process, Smake_network_process, 0, MANY, 0,
      "Open a network connection or server from the keyword ARGS: :name, :buffer, :host, :service,\n"
      ":type, :family, :local, :remote, :coding, :nowait, :noquery, :stop, :filter, :sentinel,\n"
      ":log, :plist, :server, :use-external-socket and socket options.  Return the process.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return Qnil;
  ptrdiff_t count = specpdl_depth();
  lisp_object contact = Flist(nargs, args);
  lisp_object tem = plist_get(contact, QCtype);
  int socktype;
  if (NILP(tem))
    socktype = SOCK_STREAM;
  else if (EQ(tem, Qdatagram))
    socktype = SOCK_DGRAM;
  else if (EQ(tem, Qseqpacket))
    socktype = SOCK_SEQPACKET;
  else
    error("Unsupported connection type");
  lisp_object name = get_required_string_keyword_param(contact, QCname);
  lisp_object buffer = plist_get(contact, QCbuffer);
  lisp_object use_external = plist_get(contact, QCuse_external_socket);
  lisp_object server = plist_get(contact, QCserver);
  bool nowait = !NILP(plist_get(contact, QCnowait));
  // A server is ready when it has been bound, so there is nothing to connect in the background.
  if (!NILP(server) && nowait) error("`:server' is incompatible with `:nowait'");

  lisp_object host = Qnil, service = Qnil, addrinfos = Qnil;
  // An address given directly makes :host, :service and :family irrelevant. A server takes its own
  // address from :local, a client its peer from :remote.
  lisp_object address = plist_get(contact, !NILP(server) ? QClocal : QCremote);
  if (!NILP(address)) {
    if (!well_formed_address(address)) error("Malformed :address");
    addrinfos = list1(Fcons(make_fixnum(0), address));
  } else {
    tem = plist_get(contact, QCfamily);
    int family;
    if (NILP(tem))
      family = AF_UNSPEC;
    else if (EQ(tem, Qlocal))
      family = AF_LOCAL;
    else if (EQ(tem, Qipv6))
      family = AF_INET6;
    else if (EQ(tem, Qipv4))
      family = AF_INET;
    else if (fits_int32(tem))
      family = int(XFIXNUM(tem));
    else
      error("Unknown address family");
    service = plist_get(contact, QCservice);
    host = plist_get(contact, QChost);
    if (NILP(host) && family == AF_LOCAL) {
    } else if (NILP(host) || EQ(host, Qlocal)) {
      // Without a host the connection stays on this machine. That holds for servers too, which are
      // then reachable from here only.
      host = build_string(family == AF_INET6 ? "::1" : "127.0.0.1");
    } else {
      CHECK_STRING(host);
    }
    if (family == AF_LOCAL) {
      if (!NILP(host)) {
        message1(":family local ignores the :host property");
        contact = plist_put(contact, QChost, Qnil);
        host = Qnil;
      }
      CHECK_STRING(service);
      // Strictly shorter than the field, which leaves room for the closing NUL that the zeroed
      // block provides.
      if (SBYTES(service) >= ptrdiff_t(sizeof(sockaddr_un::sun_path))) error("Service name too long");
      addrinfos = list1(Fcons(make_fixnum(0), service));
    } else {
      ptrdiff_t polling = specpdl_depth();
      if (socktype != SOCK_DGRAM) {
        record_unwind_protect_void(run_all_atimers);
        bind_polling_period(10);
      }
      lisp_object portstring;
      // A service of t lets the system choose a port; the one chosen is put into :service after
      // the bind.
      if (EQ(service, Qt))
        portstring = build_string("0");
      else if (FIXNUMP(service))
        portstring = Fnumber_to_string(service);
      else {
        CHECK_STRING(service);
        portstring = service;
      }
      maybe_quit();
      addrinfo hints = {};
      hints.ai_family = family;
      hints.ai_socktype = socktype;
      addrinfo *res;
      lisp_object msg = network_lookup_address_info_1(host, SSDATA(portstring), &hints, &res);
      if (!EQ(msg, Qt)) error("%s", SSDATA(msg));
      // Each result becomes (PROTOCOL . ADDRESS). The list is reversed afterwards, so the
      // addresses are tried in the order in which the resolver gave them.
      for (addrinfo *lres = res; lres; lres = lres->ai_next)
        addrinfos = Fcons(Fcons(make_fixnum(lres->ai_protocol),
                                conv_sockaddr_to_lisp(lres->ai_addr, int(lres->ai_addrlen))),
                          addrinfos);
      freeaddrinfo(res);
      addrinfos = Fnreverse(addrinfos);
      unbind_to(polling, Qnil);
    }
  }

  if (!NILP(buffer)) buffer = Fget_buffer_create(buffer, Qnil);
  lisp_object proc = make_process(name);
  record_unwind_protect(remove_process, proc);
  // The place of the removal entry is remembered, so that exactly this one can be cancelled once
  // the process is complete.
  ptrdiff_t remove_slot = specpdl_depth() - 1;
  lisp_process *p = XPROCESS(proc);
  set_connection_slots(p, contact, Qnetwork);
  p->buffer = buffer;
  p->log = plist_get(contact, QClog);
  p->backlog = 5;
  p->port = 0;
  p->socktype = socktype;

  lisp_object coding = plist_get(contact, QCcoding);
  lisp_object operation_result = Qnil;
  // The rules are asked only if both host and service are known; a connection given by its address
  // has none to look up.
  if (!NILP(host) && !NILP(service)) {
    lisp_object op_args[] = {Qopen_network_stream, name, buffer, host, service};
    operation_result = Ffind_operation_coding_system(5, op_args);
  }
  bool buffer_unibyte = BUFFERP(buffer) ? NILP(BVAR(XBUFFER(buffer), enable_multibyte_characters))
                                        : NILP(BVAR(&buffer_defaults, enable_multibyte_characters));
  p->decode_coding_system = network_coding(CONSP(coding) ? XCAR(coding) : coding, Vcoding_system_for_read,
                                           buffer_unibyte, operation_result, true);
  p->encode_coding_system = network_coding(CONSP(coding) ? XCDR(coding) : coding, Vcoding_system_for_write,
                                           NILP(BVAR(current_buffer, enable_multibyte_characters)), operation_result,
                                           false);
  p->decoding_buf = empty_unibyte_string;
  p->decoding_carryover = 0;
  p->encoding_buf = empty_unibyte_string;
  p->inherit_coding_system_flag = NILP(coding) && !NILP(buffer) && inherit_process_coding_system;

  p->is_server = !NILP(server);
  if (fits_int32(server)) p->backlog = int(XFIXNUM(server));
  // A datagram socket has no connection to wait for, so :nowait has no effect on it.
  p->nonblocking_connect = !p->is_server && socktype != SOCK_DGRAM && nowait;

  // A failure of a blocking connect or a server comes out as an error here, and the removal entry
  // takes the process off the list. A failure with :nowait comes back normally, with the status
  // set to failed.
  connect_network_socket(proc, addrinfos, use_external);
  clear_unwind_protect(remove_slot);
  unbind_to(count, Qnil);
  return proc;
}

// Accept one client on server SERVER's descriptor CHANNEL and make it a process.
static void server_accept_connection(lisp_object server, int channel) {
  lisp_process *ps = XPROCESS(server);
  alignas(sockaddr_storage) char saddr_buf[112];
  auto *saddr = reinterpret_cast<sockaddr *>(saddr_buf);
  socklen_t len = sizeof saddr_buf;
  int s = accept4(channel, saddr, &len, SOCK_CLOEXEC);
  int code = errno;
  // A client that does not fit in the tables is turned away by closing it. Leaving it unaccepted
  // would keep the server's descriptor ready and the wait loop busy.
  if (s >= MAX_PROCESS_DESC) {
    rerid_close(s);
    s = -1;
    code = EMFILE;
  }
  if (s < 0) {
    // The client may have gone away between the select and the accept, which is no event to log.
    // Other failures are told to the log function, and the server goes on.
    if (code == EAGAIN) return;
    if (!NILP(ps->log)) {
      char text[64];
      std::snprintf(text, sizeof text, "accept failed with code %d\n", code);
      call3(ps->log, server, Qnil, build_string(text));
    }
    return;
  }
  ptrdiff_t count = specpdl_depth();
  // Closes the new socket if an error comes before the record takes it over; the name, the buffer
  // and the contact built below can all run into one.
  record_unwind_protect_int(close_socket_unwind, s);
  ptrdiff_t close_slot = count;
  connect_counter++;

  lisp_object host = Qt, service = Qnil, fmt;
  // Room for the format, the name and up to nine numbers, the eight groups and the port of an IPv6
  // address. Slot 1 is filled later, first for the buffer and then for the process.
  lisp_object name_args[11];
  int nvalues = 0;
  if (saddr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    auto *sin = reinterpret_cast<sockaddr_in *>(saddr);
    auto *ip = reinterpret_cast<unsigned char *>(&sin->sin_addr);
    lisp_object hargs[5] = {build_string("%d.%d.%d.%d")};
    for (int i = 0; i < 4; i++) hargs[i + 1] = name_args[2 + nvalues++] = make_fixnum(ip[i]);
    host = styled_format(5, hargs, false);
    service = name_args[2 + nvalues++] = make_fixnum(ntohs(sin->sin_port));
    fmt = build_string("%s <%d.%d.%d.%d:%d>");
  } else if (saddr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    auto *sin6 = reinterpret_cast<sockaddr_in6 *>(saddr);
    lisp_object hargs[9] = {build_string("%x:%x:%x:%x:%x:%x:%x:%x")};
    for (int i = 0; i < 8; i++) {
      uint16_t group;
      std::memcpy(&group, &sin6->sin6_addr.s6_addr[2 * i], 2);
      hargs[i + 1] = name_args[2 + nvalues++] = make_fixnum(ntohs(group));
    }
    host = styled_format(9, hargs, false);
    service = name_args[2 + nvalues++] = make_fixnum(ntohs(sin6->sin6_port));
    fmt = build_string("%s <[%x:%x:%x:%x:%x:%x:%x:%x]:%d>");
  } else {
    // Clients of a local socket usually have no address, so a running number tells them apart.
    name_args[2 + nvalues++] = make_int(intmax_t(connect_counter));
    fmt = build_string("%s <%d>");
  }
  name_args[0] = fmt;

  lisp_object buffer = Qnil;
  // Each client gets a buffer of its own only if the output would go there. With a filter set by
  // the user there is none, and the filter receives the output directly.
  if (EQ(ps->filter, Qinternal_default_process_filter) || EQ(ps->filter, Qt)) {
    name_args[1] = BUFFERP(ps->buffer) ? BVAR(XBUFFER(ps->buffer), name) : ps->name;
    buffer = Fget_buffer_create(styled_format(2 + nvalues, name_args, false), Qnil);
  }
  name_args[1] = ps->name;
  lisp_object proc = make_process(styled_format(2 + nvalues, name_args, false));
  lisp_process *p = XPROCESS(proc);
  chan_process[s] = proc;
  fcntl(s, F_SETFL, O_NONBLOCK);

  // Copied before it is changed, since the server keeps using its own list. The client's copy is
  // no longer a server and shows the peer as its host, service and remote address.
  lisp_object contact = Fcopy_sequence(ps->contact);
  contact = plist_put(contact, QCserver, Qnil);
  contact = plist_put(contact, QChost, host);
  if (!NILP(service)) contact = plist_put(contact, QCservice, service);
  contact = plist_put(contact, QCremote, conv_sockaddr_to_lisp(saddr, int(len)));
  alignas(sockaddr_storage) char local[112];
  socklen_t llen = sizeof local;
  if (getsockname(s, reinterpret_cast<sockaddr *>(local), &llen) == 0)
    contact = plist_put(contact, QClocal, conv_sockaddr_to_lisp(reinterpret_cast<sockaddr *>(local), int(llen)));
  p->contact = contact;
  p->plist = Fcopy_sequence(ps->plist);
  p->type = Qnetwork;
  p->buffer = buffer;
  p->sentinel = NILP(ps->sentinel) ? Qinternal_default_process_sentinel : ps->sentinel;
  p->filter = NILP(ps->filter) ? Qinternal_default_process_filter : ps->filter;
  // The client starts out running even if the server is stopped later, since the mark for that is
  // kept in each record separately.
  p->command = Qnil;
  p->pid = 0;
  clear_unwind_protect(close_slot);
  unbind_to(count, Qnil);
  p->open_fd[0] = p->infd = p->outfd = s;
  p->status = Qrun;
  if (!EQ(p->filter, Qt)) add_process_read_fd(s);
  raise_max_desc(s);
  p->decode_coding_system = ps->decode_coding_system;
  p->encode_coding_system = ps->encode_coding_system;
  setup_process_coding_systems(proc);
  p->decoding_buf = empty_unibyte_string;
  p->decoding_carryover = 0;
  p->encoding_buf = empty_unibyte_string;
  p->inherit_coding_system_flag = NILP(buffer) ? false : ps->inherit_coding_system_flag;

  lisp_object host_text = STRINGP(host) ? host : build_string("-");
  if (!NILP(ps->log))
    call3(ps->log, server, proc, concat3(build_string("accept from "), host_text, build_string("\n")));
  // The last step, when the record is complete: the sentinel may send to the client, or delete it,
  // right away.
  exec_sentinel(proc, concat3(build_string("open from "), host_text, build_string("\n")));
}

static void syms_of_network() {
  DEFSYM(QCname, ":name");
  DEFSYM(QChost, ":host");
  DEFSYM(QClocal, ":local");
  DEFSYM(QCremote, ":remote");
  DEFSYM(QCuse_external_socket, ":use-external-socket");
  DEFSYM(QClog, ":log");
  DEFSYM(QCplist, ":plist");
  DEFSYM(QCnoquery, ":noquery");
  DEFSYM(QCstop, ":stop");
  DEFSYM(QCcoding, ":coding");
  DEFSYM(QCport, ":port");
  DEFSYM(QCspeed, ":speed");
  DEFSYM(Qnumeric, "numeric");
  DEFSYM(Qopen_network_stream, "open-network-stream");
}

// ===========================================================================
// Serial lines: opening a terminal device as a process and setting its line.

namespace {
struct speed_entry {
  int value, code;
  speed_t native;  // 0 where this system has no constant for the speed
};
}  // namespace

static const speed_entry speeds[] = {
    {0, 0, B0},           {50, 1, B50},         {75, 2, B75},         {110, 3, B110},
    {134, 4, B134},       {150, 5, B150},       {200, 6, B200},       {300, 7, B300},
    {600, 8, B600},       {1200, 9, B1200},     {1200, 9, B1200},     {1800, 10, B1800},
    {2400, 11, B2400},    {4800, 12, B4800},    {9600, 13, B9600},    {19200, 14, B19200},
    {38400, 15, B38400},  {57600, 16, B57600},  {76800, 17, 0},       {115200, 18, B115200},
    {153600, 19, 0},      {230400, 20, B230400}, {307200, 21, 0},     {460800, 22, B460800},
};

// The system's value for SPEED, a baud rate or a line-speed code; a number
// that is neither, or a speed without a constant here, goes through as it is.
static speed_t convert_speed(intmax_t speed) {
  // The search below starts at the second entry, so the speed 0, which hangs up the line, is
  // handled apart.
  if (speed == 0) return B0;
  for (size_t i = 1; i < sizeof speeds / sizeof speeds[0]; i++)
    if (speeds[i].code == speed || speeds[i].value == speed)
      return speeds[i].native ? speeds[i].native : speed_t(speed);
  return speed_t(speed);
}

static int serial_open(lisp_object port) {
  // O_NONBLOCK keeps the open from waiting for a carrier on the line, and O_NOCTTY keeps the
  // device from becoming the editor's terminal.
  int fd = rerid_open(SSDATA(port), O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) report_file_error("Opening serial port", port);
  // Keeps others from opening the port while it is in use; a device that does not support this is
  // used all the same.
  ioctl(fd, TIOCEXCL, nullptr);
  return fd;
}

// KEY from CONTACT when given there, even as nil; else from the stored list.
static lisp_object line_keyword(lisp_object contact, lisp_object stored, lisp_object key) {
  // Testing for the key rather than its value lets a caller set a parameter back to its default
  // with an explicit nil.
  lisp_object tail = Fplist_member(contact, key, Qnil);
  return CONSP(tail) ? Fcar_safe(XCDR(tail)) : plist_get(stored, key);
}

static void serial_configure(lisp_process *p, lisp_object contact) {
  // All changes are made in this copy and in attr. The device and the record are touched only at
  // the end, so an invalid value leaves both as they were.
  lisp_object childp2 = Fcopy_sequence(p->contact);
  char summary[4] = "???";
  struct termios attr;
  if (tcgetattr(p->outfd, &attr) != 0) report_file_error("Failed tcgetattr", Qnil);
  // Switches off all processing by the terminal driver, so bytes pass unchanged in both
  // directions: no echo, no line editing, no translation of line ends and no signals from
  // characters.
  attr.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  attr.c_oflag &= ~tcflag_t(OPOST);
  attr.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  attr.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  attr.c_cflag |= CS8 | CREAD | CLOCAL;

  lisp_object tem = line_keyword(contact, p->contact, QCspeed);
  CHECK_FIXNUM(tem);
  if (cfsetspeed(&attr, convert_speed(XFIXNUM(tem))) != 0) report_file_error("Failed cfsetspeed", tem);
  childp2 = plist_put(childp2, QCspeed, tem);

  tem = line_keyword(contact, p->contact, QCbytesize);
  if (NILP(tem)) tem = make_fixnum(8);
  CHECK_FIXNUM(tem);
  if (XFIXNUM(tem) != 7 && XFIXNUM(tem) != 8) error(":bytesize must be nil (8), 7, or 8");
  attr.c_cflag = (attr.c_cflag & ~tcflag_t(CSIZE)) | (XFIXNUM(tem) == 7 ? CS7 : CS8);
  // The summary is put together one character at a time: 8 bits without parity and with one stop
  // bit read "8N1", 7 bits with even parity and two stop bits "7E2".
  summary[0] = char('0' + XFIXNUM(tem));
  childp2 = plist_put(childp2, QCbytesize, tem);

  tem = line_keyword(contact, p->contact, QCparity);
  if (!NILP(tem) && !EQ(tem, Qeven) && !EQ(tem, Qodd))
    error(":parity must be nil (no parity), `even', or `odd'");
  // Cleared before the choice is applied, because attr comes from the device and may still hold an
  // earlier parity.
  attr.c_cflag &= ~tcflag_t(PARENB | PARODD);
  attr.c_iflag &= ~tcflag_t(IGNPAR | INPCK);
  summary[1] = 'N';
  if (EQ(tem, Qeven)) {
    attr.c_cflag |= PARENB;
    // Input parity is checked and bytes that fail are dropped, so wrong characters do not reach
    // the filter.
    attr.c_iflag |= IGNPAR | INPCK;
    summary[1] = 'E';
  } else if (EQ(tem, Qodd)) {
    attr.c_cflag |= PARENB | PARODD;
    attr.c_iflag |= IGNPAR | INPCK;
    summary[1] = 'O';
  }
  childp2 = plist_put(childp2, QCparity, tem);

  tem = line_keyword(contact, p->contact, QCstopbits);
  if (NILP(tem)) tem = make_fixnum(1);
  CHECK_FIXNUM(tem);
  if (XFIXNUM(tem) != 1 && XFIXNUM(tem) != 2) error(":stopbits must be nil (1 stopbit), 1, or 2");
  if (XFIXNUM(tem) == 2)
    attr.c_cflag |= CSTOPB;
  else
    attr.c_cflag &= ~tcflag_t(CSTOPB);
  summary[2] = char('0' + XFIXNUM(tem));
  childp2 = plist_put(childp2, QCstopbits, tem);

  tem = line_keyword(contact, p->contact, QCflowcontrol);
  if (!NILP(tem) && !EQ(tem, Qhw) && !EQ(tem, Qsw))
    error(":flowcontrol must be nil (no flowcontrol), `hw', or `sw'");
  // Both kinds of flow control are switched off first, so changing from one to the other does not
  // leave the two active together.
  attr.c_cflag &= ~tcflag_t(CRTSCTS);
  attr.c_iflag &= ~tcflag_t(IXON | IXOFF);
  if (EQ(tem, Qhw))
    attr.c_cflag |= CRTSCTS;
  else if (EQ(tem, Qsw))
    attr.c_iflag |= IXON | IXOFF;
  childp2 = plist_put(childp2, QCflowcontrol, tem);

  if (tcsetattr(p->outfd, TCSANOW, &attr) != 0) report_file_error("Failed tcsetattr", Qnil);
  p->contact = plist_put(childp2, QCsummary, build_string(summary));
}

DEFUN("serial-process-configure", Fserial_process_configure, Sserial_process_configure, 0, MANY, 0,
      "Change the line of the serial process found by :process, :name, :buffer or :port\n"
      "with :speed, :bytesize, :parity, :stopbits and :flowcontrol; absent ones keep their values.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object contact = Flist(nargs, args);
  lisp_object proc = plist_get(contact, QCprocess);
  // The first of the four keywords with a value decides. get_process then accepts a process, a
  // process name or a buffer, and the current buffer when none was given.
  if (NILP(proc)) proc = plist_get(contact, QCname);
  if (NILP(proc)) proc = plist_get(contact, QCbuffer);
  if (NILP(proc)) proc = plist_get(contact, QCport);
  proc = get_process(proc);
  lisp_process *p = XPROCESS(proc);
  if (!EQ(p->type, Qserial)) error("Not a serial process");
  // A process opened with a speed of nil is left unconfigured, so that devices which are no real
  // serial lines can be opened as well.
  if (NILP(plist_get(p->contact, QCspeed))) return Qnil;
  serial_configure(p, contact);
  return Qnil;
}

DEFUN("make-serial-process", Fmake_serial_process, Smake_serial_process, 0, MANY, 0,
      "Open the serial port :port at :speed as a process; the other keywords are :name, :buffer,\n"
      ":coding, :noquery, :stop, :filter, :sentinel, :plist and those of serial-process-configure.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return Qnil;
  ptrdiff_t count = specpdl_depth();
  lisp_object contact = Flist(nargs, args);
  lisp_object port = plist_get(contact, QCport);
  if (NILP(port)) error("No port specified");
  CHECK_STRING(port);
  // :speed has to be there even if it is nil, so that doing without a configuration is a
  // deliberate choice.
  if (NILP(Fplist_member(contact, QCspeed, Qnil))) error(":speed not specified");
  if (!NILP(plist_get(contact, QCspeed))) CHECK_FIXNUM(plist_get(contact, QCspeed));
  lisp_object name = plist_get(contact, QCname);
  if (NILP(name)) name = port;
  CHECK_STRING(name);
  lisp_object proc = make_process(name);
  record_unwind_protect(remove_process, proc);
  ptrdiff_t remove_slot = specpdl_depth() - 1;
  lisp_process *p = XPROCESS(proc);

  int fd = serial_open(port);
  // Stored before the range check, so the unwinding closes the port when the check fails.
  p->open_fd[0] = fd;
  if (fd >= MAX_PROCESS_DESC) report_file_errno("Opening serial port", port, EMFILE);
  p->infd = p->outfd = fd;
  raise_max_desc(fd);
  chan_process[fd] = proc;

  lisp_object buffer = plist_get(contact, QCbuffer);
  p->buffer = Fget_buffer_create(NILP(buffer) ? name : buffer, Qnil);
  set_connection_slots(p, contact, Qserial);
  if (!EQ(p->command, Qt) && !EQ(p->filter, Qt)) add_process_read_fd(fd);
  update_process_mark(p);

  lisp_object coding = plist_get(contact, QCcoding);
  bool coding_given = !NILP(Fplist_member(contact, QCcoding, Qnil));
  // Giving :coding at all, even as nil, overrides the variables and also stops the buffer from
  // inheriting the coding system.
  if (coding_given) {
    p->decode_coding_system = CONSP(coding) ? XCAR(coding) : coding;
    p->encode_coding_system = CONSP(coding) ? XCDR(coding) : coding;
  } else {
    p->decode_coding_system = Vcoding_system_for_read;
    p->encode_coding_system = Vcoding_system_for_write;
  }
  setup_process_coding_systems(proc);
  p->decoding_buf = empty_unibyte_string;
  p->decoding_carryover = 0;
  p->encoding_buf = empty_unibyte_string;
  p->inherit_coding_system_flag = !coding_given && inherit_process_coding_system;

  // Configure this process by its record: a name given by :name may belong
  // to another process, the new one having got a numbered name.
  lisp_object *configure_args = static_cast<lisp_object *>(alloca(size_t(nargs + 2) * sizeof(lisp_object)));
  // The pair is placed in front of the caller's arguments, and a lookup finds the first match, so
  // it wins over everything after it.
  configure_args[0] = QCprocess;
  configure_args[1] = proc;
  std::memcpy(configure_args + 2, args, size_t(nargs) * sizeof(lisp_object));
  Fserial_process_configure(nargs + 2, configure_args);

  // Reached only if the port could be configured. An error before this point removes the process
  // and closes the port.
  clear_unwind_protect(remove_slot);
  unbind_to(count, Qnil);
  return proc;
}

static void syms_of_serial() {
  DEFSYM(QCprocess, ":process");
  DEFSYM(QCbytesize, ":bytesize");
  DEFSYM(QCstopbits, ":stopbits");
  DEFSYM(QCparity, ":parity");
  DEFSYM(QCflowcontrol, ":flowcontrol");
  DEFSYM(QCsummary, ":summary");
  DEFSYM(Qeven, "even");
  DEFSYM(Qodd, "odd");
  DEFSYM(Qhw, "hw");
  DEFSYM(Qsw, "sw");
}

// ===========================================================================

void syms_of_process() {
  syms_of_network();
  syms_of_serial();
  DEFSYM(Qprocessp, "processp");
  DEFSYM(Qrun, "run");
  DEFSYM(Qstop, "stop");
  DEFSYM(Qsignal, "signal");
  DEFSYM(Qopen, "open");
  DEFSYM(Qclosed, "closed");
  DEFSYM(Qconnect, "connect");
  DEFSYM(Qfailed, "failed");
  DEFSYM(Qlisten, "listen");
  DEFSYM(Qreal, "real");
  DEFSYM(Qnetwork, "network");
  DEFSYM(Qserial, "serial");
  DEFSYM(Qpipe, "pipe");
  DEFSYM(Qpipe_process_p, "pipe-process-p");
  DEFSYM(Qstdin, "stdin");
  DEFSYM(Qstdout, "stdout");
  DEFSYM(Qstderr, "stderr");
  DEFSYM(QCbuffer, ":buffer");
  DEFSYM(QCfilter, ":filter");
  DEFSYM(QCsentinel, ":sentinel");
  DEFSYM(QCname, ":name");
  DEFSYM(QCcommand, ":command");
  DEFSYM(QCcoding, ":coding");
  DEFSYM(QCnoquery, ":noquery");
  DEFSYM(QCstop, ":stop");
  DEFSYM(QCconnection_type, ":connection-type");
  DEFSYM(QCstderr, ":stderr");
  DEFSYM(QCfile_handler, ":file-handler");
  DEFSYM(QCplist, ":plist");
  DEFSYM(Qpty, "pty");
  DEFSYM(Qmake_process, "make-process");
  DEFSYM(Qall, "all");
  DEFSYM(Qinterrupt_process_functions, "interrupt-process-functions");
  DEFSYM(Qsignal_process_functions, "signal-process-functions");
  DEFSYM(Qcurrent, "current");
  DEFSYM(Qinternal_default_process_filter, "internal-default-process-filter");
  DEFSYM(Qinternal_default_process_sentinel, "internal-default-process-sentinel");
  DEFSYM(Qinternal_default_interrupt_process, "internal-default-interrupt-process");
  DEFSYM(Qinternal_default_signal_process, "internal-default-signal-process");
  DEFSYM(Qmake_network_process, "make-network-process");
  DEFSYM(QCreuseaddr, ":reuseaddr");
  DEFSYM(QCoobinline, ":oobinline");
  DEFSYM(QClinger, ":linger");
  DEFSYM(QCkeepalive, ":keepalive");
  DEFSYM(QCdontroute, ":dontroute");
  DEFSYM(QCbroadcast, ":broadcast");
  DEFSYM(QCserver, ":server");
  DEFSYM(QCservice, ":service");
  DEFSYM(QCfamily, ":family");
  DEFSYM(QCtype, ":type");
  DEFSYM(QCnowait, ":nowait");
  DEFSYM(Qipv4, "ipv4");
  DEFSYM(Qipv6, "ipv6");
  DEFSYM(Qlocal, "local");
  DEFSYM(Qseqpacket, "seqpacket");
  DEFSYM(Qdatagram, "datagram");

  // Registers the two list heads with the garbage collector. This has to happen before the first
  // process exists, since nothing else refers to the pairs in them.
  staticpro(&Vprocess_alist);
  Vprocess_alist = Qnil;
  staticpro(&deleted_pid_list);
  deleted_pid_list = Qnil;

  DEFVAR_BOOL("delete-exited-processes", delete_exited_processes,
              "Non-nil means exited processes leave the process list once their sentinel ran.");
  delete_exited_processes = true;
  DEFVAR_LISP("process-connection-type", Vprocess_connection_type,
              "Non-nil means subprocesses talk through a pseudo-terminal; nil, through pipes.");
  Vprocess_connection_type = Qt;
  DEFVAR_LISP("process-adaptive-read-buffering", Vprocess_adaptive_read_buffering,
              "Non-nil means small outputs of a process are gathered by delaying its reads.");
  Vprocess_adaptive_read_buffering = Qt;
  DEFVAR_BOOL("process-prioritize-lower-fds", process_prioritize_lower_fds,
              "Non-nil means process output is read from the lowest descriptor first, not in turn.");
  process_prioritize_lower_fds = false;
  DEFVAR_LISP("interrupt-process-functions", Vinterrupt_process_functions,
              "Functions tried in turn by interrupt-process.");
  // The default handlers sit in these lists as ordinary entries. A list emptied by the user would
  // therefore make interrupt-process, and likewise signal-process, do nothing.
  Vinterrupt_process_functions = list1(Qinternal_default_interrupt_process);
  DEFVAR_LISP("signal-process-functions", Vsignal_process_functions, "Functions tried in turn by signal-process.");
  Vsignal_process_functions = list1(Qinternal_default_signal_process);
  DEFVAR_LISP("internal--daemon-sockname", Vinternal__daemon_sockname,
              "The address of the socket handed to the editor at start-up, or nil.");
  Vinternal__daemon_sockname = Qnil;
  DEFVAR_INT("read-process-output-max", read_process_output_max,
             "The most bytes read from a process in one go.");
  read_process_output_max = 65536;
  DEFVAR_BOOL("fast-read-process-output", fast_read_process_output,
              "Non-nil means the default filter's output goes into the buffer without a string.");
  fast_read_process_output = true;
  DEFVAR_INT("process-error-pause-time", process_error_pause_time,
             "Seconds to pause after showing an error of a filter or sentinel.");
  process_error_pause_time = 1;

  // The socket options, last first, then the other subfeatures.
  lisp_object subfeatures =
      listn(8, list2(QCserver, Qt), list2(QCservice, Qt), list2(QCfamily, Qipv6), list2(QCfamily, Qipv4),
            list2(QCfamily, Qlocal), list2(QCtype, Qseqpacket), list2(QCtype, Qdatagram), list2(QCnowait, Qt));
  for (lisp_object option : {QCbroadcast, QCdontroute, QCkeepalive, QClinger, QCoobinline, QCreuseaddr})
    subfeatures = Fcons(option, subfeatures);
  Fprovide(Qmake_network_process, subfeatures);
}
