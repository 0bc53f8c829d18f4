// Text-terminal function keys: the byte sequences the terminfo entry gives
// for arrows, function and keypad keys, bound in the input-decode-map of the
// terminal's keyboard so that key reading turns them into key events first.

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "keyboard.h"
#include "keymap.h"
#include "lread.h"
#include "term.h"
#include "terminfo.h"

namespace {
struct fkey {
  const char *cap, *name;
};
}  // namespace

static const fkey keys[] = {
    {"kh", "home"},        {"kl", "left"},       {"ku", "up"},         {"kr", "right"},       {"kd", "down"},
    {"%8", "prior"},       {"%5", "next"},       {"@7", "end"},        {"@1", "begin"},       {"*6", "select"},
    {"%9", "print"},       {"@4", "execute"},    {"&8", "undo"},       {"%0", "redo"},        {"%7", "menu"},
    {"@0", "find"},        {"@2", "cancel"},     {"%1", "help"},       {"&4", "reset"},       {"kE", "clearline"},
    {"kA", "insertline"},  {"kL", "deleteline"}, {"kI", "insertchar"}, {"kD", "deletechar"},  {"kB", "backtab"},
    {"@8", "kp-enter"},    {"K4", "kp-1"},       {"K5", "kp-3"},       {"K2", "kp-5"},        {"K1", "kp-7"},
    {"K3", "kp-9"},        {"k1", "f1"},         {"k2", "f2"},         {"k3", "f3"},          {"k4", "f4"},
    {"k5", "f5"},          {"k6", "f6"},         {"k7", "f7"},         {"k8", "f8"},          {"k9", "f9"},
    {"&0", "S-cancel"},    {"&9", "S-begin"},    {"*0", "S-find"},     {"*1", "S-execute"},   {"*4", "S-delete"},
    {"*7", "S-end"},       {"*8", "S-clearline"}, {"#1", "S-help"},    {"#2", "S-home"},      {"#3", "S-insert"},
    {"#4", "S-left"},      {"%d", "S-menu"},     {"%c", "S-next"},     {"%e", "S-prior"},     {"%f", "S-print"},
    {"%g", "S-redo"},      {"%i", "S-right"},    {"!3", "S-undo"},
};
static_assert(std::size(keys) == 58);

static kboard *term_get_fkeys_kboard;

// The sequence of capability CAP as a Lisp string, nil when absent; no
// native copy outlives the call, since binding it may signal.
static lisp_object key_sequence(const char *cap) {
  char *s = term_getstr(cap);
  if (!s) return Qnil;
  lisp_object seq = make_unibyte_string(s, ptrdiff_t(std::strlen(s)));
  std::free(s);
  return seq;
}

static void bind_key(lisp_object seq, const char *name) {
  if (NILP(seq)) return;
  lisp_object def = Fmake_vector(make_fixnum(1), intern(name));
  Fdefine_key(KVAR(term_get_fkeys_kboard, Vinput_decode_map), seq, def, Qnil);
}

static void bind_cap(const char *cap, const char *name) { bind_key(key_sequence(cap), name); }

// Bind SECOND's sequence to NAME only when the terminal lacks FIRST.
static void fallback(const char *first, const char *second, const char *name) {
  if (NILP(key_sequence(first))) bind_cap(second, name);
}

static lisp_object term_get_fkeys_1() {
  kboard *kb = term_get_fkeys_kboard;
  if (NILP(get_keymap(KVAR(kb, Vinput_decode_map), false, false))) KVAR(kb, Vinput_decode_map) = Fmake_sparse_keymap(Qnil);
  for (const fkey &k : keys) bind_cap(k.cap, k.name);

  lisp_object k_semi = key_sequence("k;"), k0 = key_sequence("k0");
  if (!NILP(k_semi)) {
    bind_key(k0, "f0");
    bind_key(k_semi, "f10");
  } else {
    bind_key(k0, "f10");
  }

  for (int i = 11; i <= 63; i++) {
    char cap[3] = {'F', char(i < 20 ? '1' + (i - 11) : i < 46 ? 'A' + (i - 20) : 'a' + (i - 46)), 0};
    char name[4];
    std::snprintf(name, sizeof name, "f%d", i);
    bind_cap(cap, name);
  }

  fallback("%5", "kN", "next");
  fallback("%8", "kP", "prior");
  fallback("kD", "kI", "insert");
  fallback("@7", "kH", "end");
  return Qnil;
}

void term_get_fkeys(kboard *kb) {
  term_get_fkeys_kboard = kb;
  // An error stops the definitions where it happened; those made before it stay.
  internal_condition_case(term_get_fkeys_1, Qerror, Fidentity);
}
