// The keyboard record (kboard): the terminal-local Lisp variables, the
// keyboard-macro buffer, the queue of events read for it and its echo state.
// Per-keyboard variables are reached by byte offset from their forwarding record.
#pragma once

#include <setjmp.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "object.h"

struct terminal;
struct frame;

// Lisp slots behind per-keyboard variables end in an underscore; use KVAR.
struct kboard {
  kboard *next;
  lisp_object Voverriding_terminal_local_map_;
  lisp_object Vlast_command_;
  lisp_object Vreal_last_command_;
  lisp_object Vkeyboard_translate_table_;
  lisp_object Vlast_repeatable_command_;
  lisp_object Vprefix_arg_;
  lisp_object Vlast_prefix_arg_;
  lisp_object event_queue;
  lisp_object Vdefining_kbd_macro_;
  lisp_object *macro_buffer;
  lisp_object *macro_fill;
  lisp_object *macro_end;
  ptrdiff_t macro_capacity;
  lisp_object Vlast_kbd_macro_;
  lisp_object Vsystem_key_alist_;
  lisp_object system_key_cache;
  lisp_object Vwindow_system_;
  lisp_object Vlocal_function_key_map_;
  lisp_object Vinput_decode_map_;
  lisp_object Vdefault_minibuffer_frame_;
  int terminal_count;
  lisp_object echo_text;
  bool event_queue_has_data;
  bool immediate_echo : 1;
  lisp_object echo_prompt_text;
};

#define KVAR(kb, field) ((kb)->field##_)

#define DEFVAR_KBOARD(lname, vname, doc)                                                   \
  do {                                                                                   \
    static const lisp_fwd ko_fwd = {FWD_KBOARD_OBJ, int32_t(offsetof(kboard, vname##_)), {}}; \
    defvar_kboard(&ko_fwd, lname);                                                       \
  } while (false)

extern kboard *all_kboards;     // every keyboard, newest first
extern kboard *initial_kboard;  // the keyboard of the initial terminal
extern kboard *current_kboard;  // the keyboard whose input is being read
extern bool single_kboard;      // input is locked to current_kboard

// A new keyboard on the front of all_kboards, its variables at their defaults.
kboard *allocate_kboard(lisp_object window_system);
// Unlink and free KB (which must be on all_kboards); bindings of its
// variables on any thread's binding stack forget it.
void delete_kboard(kboard *kb);
// Make KB current, saving the current one; pop_kboard restores it, or the
// selected frame's keyboard when the saved one lost its last terminal.
void push_kboard(kboard *kb);
void pop_kboard();
// Lock input to FRAME's keyboard (the current one when FRAME is null) until
// the caller unwinds.  Signals an error when another keyboard is locked.
void temporarily_switch_to_single_kboard(frame *f);
// Leave single-kboard mode if KB is current.
void not_single_kboard_state(kboard *kb);

// The kboard whose per-keyboard variables are current: that of the selected
// frame's terminal (the initial keyboard before any frame exists).
kboard *kboard_for_bindings();

// --- Input events and the input ring -----------------------------------------------
enum event_kind : uint16_t {
  no_event,
  ascii_keystroke,
  multibyte_keystroke,
  function_key,
  unused_event_kind_4,  // never produced
  mouse_click,
  wheel,
  horizontal_wheel,
  scroll_bar_click,
  horizontal_scroll_bar_click,
  selection_request,
  selection_clear,
  delete_window,
  menu_bar,
  iconify,
  deiconify,
  menu_bar_activate,
  drag_n_drop,
  user_signal,
  help_echo,
  tab_bar,
  tool_bar,
  focus_in,
  focus_out,
  move_frame,
  select_window_event,
  save_session,
  thread_event,
  config_changed,
  preedit_text,
  touch_end,
  touchscreen_update,
  touchscreen_begin,
  touchscreen_end,
  pinch,
  monitors_changed,
};

enum modifier_bit : uint32_t {
  up_modifier = 1,
  down_modifier = 2,
  drag_modifier = 4,
  click_modifier = 8,
  double_modifier = 0x10,
  triple_modifier = 0x20,
  alt_modifier = 0x400000,
  super_modifier = 0x800000,
  hyper_modifier = 0x1000000,
  shift_modifier = 0x2000000,
  ctrl_modifier = 0x4000000,
  meta_modifier = 0x8000000,
};

// One raw event, copied by value into the ring.  Selection slots hold the
// selection request record in the words after the kind instead.
struct input_event {
  uint16_t kind;
  uint16_t part;
  uint32_t code;
  uint32_t modifiers;
  lisp_object x, y;
  uint64_t timestamp;
  lisp_object frame_or_window;
  lisp_object arg;
  lisp_object device;
};

constexpr int KBD_BUFFER_SIZE = 4096;

// Every field zero or nil.
inline void clear_input_event(input_event *e) { *e = input_event{}; }

extern bool input_pending;       // input is known to be available
extern bool input_was_pending;   // left by the key reader
extern lisp_object internal_last_event_frame;
extern const bool interrupt_input;  // input is always polled

// C with the control modifier applied.
int make_ctrl_char(int c);

// Event symbols.  BASE (a symbol or fixnum) with the modifier BITS: the
// fixnum ORed with them, or the symbol with its prefixes in canonical order
// (cached on BASE's `modifier-cache', so a repeat interns nothing).
lisp_object apply_modifiers(int bits, lisp_object base);
// (BASE BITS) of a fixnum or symbol event (cached on the symbol); nil for anything else.
lisp_object parse_modifiers(lisp_object event);
// The bit a whole symbol name stands for ("C", "ctrl", "control" ...), 0 when none.
int parse_solitary_modifier(lisp_object symbol);
// SYMBOL with its modifier prefixes in canonical order (M-C-x gives C-M-x).
lisp_object reorder_modifiers(lisp_object symbol);
// The event symbol for INDEX of a table of SIZE names with MODIFIERS, made
// once and kept in *CACHE; nil for an index outside the table.
lisp_object modify_event_symbol(ptrdiff_t index, int modifiers, lisp_object kind, lisp_object name_alist_or_stem,
                                const char *const *name_table, lisp_object *cache, ptrdiff_t table_size);
// Is OBJECT a proper list of modifier names and a base, such as (control x)?
bool korva_event_type_list_p(lisp_object object);
// Evaluate FORM with dynamic binding.
lisp_object eval_dyn(lisp_object form);
// FORM's value with `inhibit-redisplay' bound to t; an error gives nil, a quit quits.
lisp_object menu_item_eval_property(lisp_object form);
// The initial bindings of `special-event-map'.
void keys_of_keyboard();

// Queue EVENT (kind not no_event).  A quit character interrupts instead, or
// is parked in HOLD_QUIT when given; a full ring drops the event.
void kbd_buffer_store_event(const input_event *event);
void kbd_buffer_store_buffered_event(const input_event *event, input_event *hold_quit);
int kbd_buffer_nr_stored();
// The keyboard EVENT belongs to, or null.
kboard *event_to_kboard(const input_event *event);
// Flags of readable_events and get_input_pending.
enum { READABLE_EVENTS_DO_TIMERS_NOW = 1, READABLE_EVENTS_FILTER_EVENTS = 2, READABLE_EVENTS_IGNORE_SQUEEZABLES = 4 };
bool readable_events(int flags);
bool get_input_pending(int flags);
bool detect_input_pending();
bool detect_input_pending_ignore_squeezables();
bool detect_input_pending_run_timers(bool do_display);
void swallow_events(bool do_display);
inline void clear_input_pending() { input_pending = false; }
bool requeued_command_events_pending_p();
bool requeued_events_pending_p();
// Read every terminal's waiting input: the number of events, or -1.
int gobble_input();
// For a wait that keys do not end: read the terminals even when events
// already wait in the ring, then handle what is pending.
void swallow_terminal_events(bool do_display);
// Whether a terminal holds input already taken from its descriptor, which
// a select would not report.
bool terminal_input_queued_p();
// The read hook of text terminals: events stored, 0, -1 or -2 (device gone).
int tty_read_avail_input(terminal *t, input_event *hold_quit);
// Hand queued selection events to their handler, removing them first.
void process_special_events();
void discard_mouse_events();
// Skip cancelled slots at the front; whether an event remains.
bool kbd_buffer_events_waiting();
void set_waiting_for_input(struct timespec *time);
void clear_waiting_for_input();
int read_stdin();
void write_stdout(const char *text);
// The ring slot N places after the oldest queued one (N < kbd_buffer_nr_stored).
input_event *kbd_buffer_queued(int n);
// Take the oldest queued event into *EVENT (cancelled slots are skipped); false when empty.
bool kbd_buffer_fetch(input_event *event);
// Report DATA (an error) through command-error-function with CONTEXT, a
// prefix of the message, or none; quitting is inhibited afterwards.
void cmd_error_internal(lisp_object data, const char *context);
// Hooks of the selection code: the handler of a selection slot, whether
// selection requests wait outside the ring, and the server of those.
extern void (*x_handle_selection_event_hook)(const input_event *event);
extern bool (*x_detect_pending_selection_requests_hook)();
extern void (*x_handle_pending_selection_requests_hook)();

// --- Lisp events and mouse positions ----------------------------------------------
// The Lisp event of EVENT (modifier bits may be rewritten, a help event is
// cleared), or nil when it gives none.  Kinds that never reach it end the program.
lisp_object make_lispy_event(input_event *event);
// The position list of frame pixel (X, Y) at TIME on F (none gives the frame-less list).
lisp_object make_lispy_position(frame *f, lisp_object x, lisp_object y, uint64_t time);
// (WINDOW TYPE (X . Y) TIME PART) of a scroll-bar event.
lisp_object make_scroll_bar_position(const input_event *event, lisp_object type);
// Does frame pixel (X, Y) lie in F's tab-bar window, edges included?
bool coords_in_tab_bar_window(frame *f, int x, int y);
// The first frame reporting mouse movement while it is tracked, or null.
frame *some_mouse_moved();
// Set by redisplay when it redraws a bar: the next release is a click.
extern bool ignore_mouse_drag_p;
// The touch point of a menu-bar touch, left out of touchscreen updates.
extern lisp_object menu_bar_touch_id;

// --- Fetching from the main queue --------------------------------------------------
// The next Lisp event of the main queue, waiting until DEADLINE (none: no
// limit) and giving nil when it passes; *KBP gets the keyboard it belongs
// to.  In batch mode the next byte of standard input, -1 at its end.
lisp_object kbd_buffer_fetch_event(kboard **kbp, bool *used_mouse_menu, const struct timespec *deadline);
// kbd_buffer_fetch_event for the current keyboard: another keyboard's event
// goes to its queue (-2, or a wait in single-kboard mode), the end of batch
// input ends the program, and extra-keyboard-modifiers apply to characters.
lisp_object read_main_event(const struct timespec *deadline, bool *used_mouse_menu);
// The most bytes held while they form no character.
constexpr int TTY_DECODE_MAX_EVENTS = 16;
struct coding_system;
// Decode EVENTS[0..*N-1], bytes from a text terminal, with CODING under
// META_MODE (0 parity, 1 seven bits, 2 eight bits, 3 bit 7 is meta): false
// while the bytes form no character and fewer than the most are held;
// otherwise true with the events rewritten and *N their number, followed by
// *HELD bytes of an unfinished character that wait for the next read.
bool tty_decode_keystrokes(coding_system *coding, int meta_mode, lisp_object *events, int *n, int *held);
// read_main_event, with a text terminal's bytes decoded; characters after
// the first go to the front of unread-command-events.  PREVIOUS_EVENT t: raw.
lisp_object read_decoded_main_event(const struct timespec *deadline, lisp_object previous_event,
                                    bool *used_mouse_menu);
// One byte of standard input by DEADLINE: the byte, -1 at end of file or on error, nil when late.
lisp_object batch_read_byte(const struct timespec *deadline);

// --- Reading one event, recording keys ------------------------------------------------
// The next event for the command loop: pushed-back events first, then a
// keyboard macro, then the keyboard, idling meanwhile (redisplay, auto-save,
// collection, idle timers).  READ_MODE >= 0 redisplays before waiting (0 also
// makes the echo current again), 0 and -2 do not auto-save, -1 and -2 do not
// redisplay.  MAP is the keymap of the next lookup (for menus) or nil;
// PREVIOUS_EVENT the previous event of the key sequence, nil for the first,
// t for a raw read.  *USED_MOUSE_MENU, when given, is set when a mouse menu
// chose the event.  With END_TIME, nil once it has passed.  Besides events:
// -1 end of input, -2 another keyboard has input (current_kboard switched),
// t a cancelled menu, a buffer an internal wake-up.  Lisp errors propagate.
lisp_object read_char(int read_mode, lisp_object map, lisp_object previous_event, bool *used_mouse_menu,
                      const struct timespec *end_time);
// Deliver a quit to the read_char waiting in this thread (kill-rerid in
// quit-flag, unless FROM_SIGNAL, kills the editor).  Outside its waits the
// quit is signalled.
[[noreturn]] void quit_throw_to_read_char(bool from_signal);
// Copy the thread's keyboard jump buffer out of and into BUFFER.
void save_getcjmp(jmp_buf buffer);
void restore_getcjmp(jmp_buf buffer);
// Is C `help-char' or a member of `help-event-list'?
bool help_char_p(lisp_object c);
// Record C once: the macro being defined, the lossage, the count and the dribble file.
void record_char(lisp_object c);
// The auto-save counter restarts from the events read so far.
void record_auto_save();
// Seconds of idleness before auto-saving a buffer of BUFFER_SIZE bytes when
// `auto-save-timeout' is TIMEOUT (> 0): larger buffers wait longer.
intmax_t idle_auto_save_wait(ptrdiff_t buffer_size, intmax_t timeout);
extern lisp_object recent_keys;  // the lossage ring of lossage_limit slots
extern int recent_keys_index;     // the slot the next key goes to
extern int total_keys;            // slots in use, at most lossage_limit
extern int lossage_limit;
extern uintmax_t num_input_events;       // events read_char has returned
extern intmax_t last_auto_save;          // num-nonmacro-input-events at the last auto-save
extern kboard *ok_to_echo_at_next_pause;  // whose keys may be echoed at the next pause
extern lisp_object unread_switch_frame;  // a switch-frame event held back for after the next event

// --- Lisp timers and idle time ------------------------------------------------------
extern unsigned timers_run;
extern struct timespec timer_idleness_start_time;
extern struct timespec timer_last_idleness_start_time;
extern lisp_object pending_funcalls;
// TIMER's due time when it is a runnable timer vector.
bool decode_timer(lisp_object timer, struct timespec *result);
// Run the due timers; the time to the next one, or tv_nsec -1 when none.
struct timespec timer_check();
void timer_start_idle();
void timer_stop_idle();
void timer_resume_idle();

// --- Polling ------------------------------------------------------------------------
extern struct atimer *poll_timer;  // the polling timer, once started
void start_polling();
void stop_polling();
void set_poll_suppress_count(int count);
// Poll no more often than every SECONDS until the caller unwinds.
void bind_polling_period(int seconds);
// Called now and then by long native loops (the regular-expression
// matcher): asks for the terminals to be read at the next safe point when
// a twentieth of a second has passed since the last such request and
// polling is not suppressed, so that the quit character stops the loop
// whatever `polling-period' is.
void poll_input_while_busy();

// --- Pending signals (the blocking depth and the flag are the evaluator's) ----------
// The wait loop's pending time-out, zeroed when a child is reaped; or null.
extern struct timespec *input_available_clear_time;
// The quit character (C-g).
extern int quit_char;

// Read what the terminals have and run due signal-driven timers.
void process_pending_signals();
// Push STUFF (a string or nil) and a newline, then the unread keys, back
// into the terminal's input for the parent shell.
void stuff_buffered_input(lisp_object stuff);

// --- Safe hook running and help echo ------------------------------------------------
// Run the functions of the hook variable HOOK with inhibit-quit bound to t;
// a function that signals is reported ("Error in HOOK (FUNCTION): ERROR") and
// removed from the hook's local value, or else from its default value.
void safe_run_hooks(lisp_object hook);
// The same, calling each function with ARG1 and ARG2.
void safe_run_hooks_2(lisp_object hook, lisp_object arg1, lisp_object arg2);
// safe_run_hooks, narrowed around point in a buffer with long-line
// optimisations until it returns.
void safe_run_hooks_maybe_narrowed(lisp_object hook, lisp_object window);
// True while a help text is being shown.
extern bool help_echo_showing_p;
// HELP as it goes to show-help-function: unchanged when its first character
// has help-echo-inhibit-substitution, else through substitute-command-keys.
lisp_object help_echo_substitute_command_keys(lisp_object help);
// Show HELP (a string, nil to clear, or a function or form computing one)
// through show-help-function.
void show_help_echo(lisp_object help, lisp_object window, lisp_object object, lisp_object pos);
// Queue a help event: x holds WINDOW when it is a window, else FRAME.
void gen_help_event(lisp_object help, lisp_object frame, lisp_object window, lisp_object object, ptrdiff_t pos);
void kbd_buffer_store_help_event(lisp_object frame, lisp_object help);
// Signal user-error with MSG (not a format).
[[noreturn]] void user_error(const char *msg);

// --- The command loop ---------------------------------------------------------------
// Where a recovered overflow of the machine stack lands: armed by the
// top-level command loop only (nested levels would leave it dangling).
extern sigjmp_buf return_to_command_loop;
// Armed while the top-level command loop runs.
extern bool return_to_command_loop_armed;
// Run commands under a condition-case for HANDLERS (a condition list) until
// a round reads no key, as at the end of an executing keyboard macro; nil.
lisp_object command_loop_2(lisp_object handlers);

// --- Reading key sequences and the command keys ------------------------------------
// The most events one key sequence holds: the size of read_key_sequence's buffer.
constexpr int KEY_SEQUENCE_MAX = 30;
// Every event of the current command as read or re-read, and how many.
extern lisp_object this_command_keys;
extern ptrdiff_t this_command_key_count;
// Where the current key sequence begins in this_command_keys.
extern ptrdiff_t this_single_command_key_start;
// The binding the last read_key_sequence found (or prefix-help-command) and its remapping.
extern lisp_object read_key_sequence_cmd, read_key_sequence_remapped;
// True while a key sequence is being read.
extern bool reading_key_sequence;
// Read one key sequence into KEYBUF (KEY_SEQUENCE_MAX slots) through the
// active keymaps and the translation maps: the number of events, 0 at the
// end of an executing keyboard macro, -1 when a menu was dismissed.  PROMPT
// (a string or nil) is echoed in front; DONT_DOWNCASE_LAST keeps a last
// event that was looked up downcased or unshifted as typed.  Signals
// "Key sequence too long" rather than need a 31st event.
int read_key_sequence(lisp_object *keybuf, lisp_object prompt, bool dont_downcase_last, bool can_return_switch_frame,
                      bool fix_current_buffer, bool prevent_redisplay, bool disable_text_conversion);
// A key sequence read for a text-terminal menu, without echo or redisplay:
// its command, or t when input ended or the menu was dismissed.
lisp_object read_menu_command();
// Append KEY to the current command's keys.
void add_command_key(lisp_object key);
// Forget the raw events of the current key sequence.
void init_raw_keybuf_count();

// Empty the input state at every start.
void init_keyboard();
void syms_of_keyboard();
// Mark every keyboard's values and the queued events.
void mark_kboards();

// --- Menu-bar, tab-bar and tool-bar items from keymaps ------------------------------
// Slots of item_properties, which parse_menu_item fills.
enum {
  ITEM_PROPERTY_ITEM,      // the item itself
  ITEM_PROPERTY_NAME,      // its name, a string
  ITEM_PROPERTY_DEF,       // the command, keymap or nil
  ITEM_PROPERTY_MAP,       // the keymap when the definition is one
  ITEM_PROPERTY_TYPE,      // :toggle, :radio or nil
  ITEM_PROPERTY_KEYEQ,     // "  KEYS" shown beside the name, or nil
  ITEM_PROPERTY_SELECTED,  // a button's state
  ITEM_PROPERTY_HELP,      // help text
  ITEM_PROPERTY_ENABLE,    // whether the item is enabled
};
// Slots of each tab-bar item in tab_bar_items_vector.
enum {
  TAB_BAR_ITEM_KEY,
  TAB_BAR_ITEM_ENABLED_P,
  TAB_BAR_ITEM_SELECTED_P,
  TAB_BAR_ITEM_CAPTION,
  TAB_BAR_ITEM_BINDING,
  TAB_BAR_ITEM_HELP,
  TAB_BAR_ITEM_NSLOTS
};
// Slots of each tool-bar item in tool_bar_items_vector.
enum {
  TOOL_BAR_ITEM_KEY,
  TOOL_BAR_ITEM_ENABLED_P,
  TOOL_BAR_ITEM_SELECTED_P,
  TOOL_BAR_ITEM_CAPTION,
  TOOL_BAR_ITEM_IMAGES,     // one image or a vector of 4 for the button states
  TOOL_BAR_ITEM_BINDING,
  TOOL_BAR_ITEM_TYPE,       // nil, t for a separator, :toggle or :radio
  TOOL_BAR_ITEM_HELP,
  TOOL_BAR_ITEM_RTL_IMAGE,
  TOOL_BAR_ITEM_LABEL,
  TOOL_BAR_ITEM_VERT_ONLY,
  TOOL_BAR_ITEM_WRAP,
  TOOL_BAR_ITEM_NSLOTS
};
extern lisp_object item_properties;
// Groups of 4 slots (KEY NAME DEFINITIONS POSITION), the first
// menu_bar_items_index in use, ended by a group of nils.
extern lisp_object menu_bar_items_vector;
extern ptrdiff_t menu_bar_items_index;
extern lisp_object tab_bar_items_vector;   // ntab_bar_items slots in use
extern int ntab_bar_items;
extern lisp_object tool_bar_items_vector;  // ntool_bar_items slots in use
extern int ntool_bar_items;
// Parse the menu item ITEM into item_properties; true when it is one.
// INMENUBAR > 0: a top-level menu-bar entry, < 0: a keyboard menu's, 0: a
// submenu's.  Errors evaluating its parts give nil; a quit passes.
bool parse_menu_item(lisp_object item, int inmenubar);
// Is LABEL a separator ("--", "---", "--single-line" ...)?  Null is not.
bool menu_separator_name_p(const char *label);
// The menu-bar items of the active keymaps in OLD (when non-nil) or a new vector.
lisp_object menu_bar_items(lisp_object old);
// The callback of menu_bar_items for one binding of KEY to ITEM.
void menu_bar_item(lisp_object key, lisp_object item, lisp_object args, void *data);
// The tab-bar (tool-bar) items of the active keymaps in REUSE when it is a
// vector, else a new one; *NITEMS gets their number.
lisp_object tab_bar_items(lisp_object reuse, int *nitems);
lisp_object tool_bar_items(lisp_object reuse, int *nitems);
// The callbacks of the two for one binding of KEY to DEF.
void process_tab_bar_item(lisp_object key, lisp_object def, lisp_object args, void *data);
void process_tool_bar_item(lisp_object key, lisp_object def, lisp_object args, void *data);

// --- Keystroke echo, quitting, input modes, suspension and user signals -------------
// True while the echo text is being written, so an echo is told from a message.
extern bool echoing;
// The echo-area buffer that holds the last echo (nil: none), and the
// keyboard whose keys were echoed last (null: none).
extern lisp_object echo_message_buffer;
extern kboard *echo_kboard;
// Does `echo-keystrokes' ask for echoing (a fixnum or float above 0)?
bool echo_keystrokes_p();
// Append KEY's description to the current keyboard's echo text, not shown.
void echo_add_key(lisp_object key);
// Append "-" (and the help hint) unless one is there, and show the echo.
void echo_dash();
// Once echoing has started: rebuild the echo from the prompt and the
// command's keys, and show it.
void echo_update();
// Show the echo now, starting echoing (and a dash) when it had not started.
void echo_now();
// The echo text's length in characters (0 when there is none).
ptrdiff_t echo_length();
// Cut the echo text, and the echo area, to NCHARS characters.
void echo_truncate(ptrdiff_t nchars);
// Forget the current keyboard's echo state and which keyboard echoed last.
void cancel_echoing();

// A quit request: sets quit-flag (three in a row break through
// inhibit-quit); a repeat with a controlling terminal in use offers the
// emergency escape.  IN_SIGNAL_HANDLER when called from SIGINT's handler.
void handle_interrupt(bool in_signal_handler);
// The SIGINT and SIGQUIT handler of interactive sessions.
void deliver_interrupt_signal(int sig);
// Register SIG as a user signal called NAME (copied); a second call for
// SIG does nothing.  Its arrivals become `user_signal' events.
void add_user_signal(int sig, const char *name);
// Queue one user_signal event per pending arrival of every user signal.
void store_user_signal_events();
// The symbol named by SIG's user-signal record; an internal error without one.
lisp_object find_user_signal_name(int sig);

// --- Recursive edits and the per-command loop ------------------------------------------
// Nesting of recursive edits: -1 before the first, 0 at the top level.
extern intmax_t command_loop_level;
// Point of the current buffer just before the current command.
extern intmax_t last_point_position;
// Run a command loop one level deeper, acting on the value thrown to `exit':
// t quits, a string signals it as an error, a function is called; else nil.
lisp_object recursive_edit_1();
// Move point out of compositions, intangible display properties and
// invisible text after a command that moved it from LAST_PT; MODIFIED when
// the command changed the buffer.  Obeys the two disabling variables.
void adjust_point_for_command(ptrdiff_t last_pt, bool modified);
// The motion itself, whatever the disabling variables say.
void adjust_point_after_command(ptrdiff_t last_pt, bool modified);
// The events of the current key sequence as read.
extern int raw_keybuf_count;

// --- Menu prompting while reading a key ------------------------------------------------
// Show the items of MAP (a keymap with a prompt string) in the echo area a
// line at a time, `menu-prompt-more-char' turning the page, and read a key:
// the event typed, nil when no menu was shown, -2 for another keyboard.
lisp_object read_char_echo_area_menu(int read_mode, lisp_object map);
// Pop up MAP's menu at the mouse event PREVIOUS_EVENT: the first event
// chosen (the others queued), t when cancelled, nil when no menu was shown.
// *MENU_USED, when given, tells whether a menu was popped up.
lisp_object read_char_x_menu_prompt(lisp_object map, lisp_object previous_event, bool *menu_used);
// Record C, chosen from a menu, as if typed: lossage, keys, echo, last-input-event.
void record_menu_key(lisp_object c);
