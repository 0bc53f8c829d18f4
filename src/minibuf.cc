// Minibuffers, at their least: the depth-indexed list of minibuffer buffers,
// made on demand and reused, and the predicates on it.  Owns
// `Vminibuffer_list' and `minibuf_level'.

#include "minibuf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "casefiddle.h"
#include "character.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "lread.h"
#include "pdumper.h"
#include "search.h"
#include "window.h"

// Keeps one buffer for each minibuffer depth and answers completion requests over lists, obarrays,
// hash tables and functions. The buffer list is indexed by depth, is padded with nil where no
// buffer has been made, and is read together with the current level to tell active minibuffers
// from idle ones. In the completion part a primitive classifies its collection, hands a function
// the whole job, and otherwise steps a candidate_walk, filtering each name by prefix, regexps and
// predicate in that order. The primitives share a small table of upcased ASCII characters, which
// has to be emptied whenever Lisp may have run.
lisp_object Vminibuffer_list;
intmax_t minibuf_level;

lisp_object get_minibuffer(intmax_t depth) {
  intmax_t length = XFIXNUM(Flength(Vminibuffer_list));
  // The list is padded with nil up to DEPTH: with one entry and DEPTH 3, 3 + 1 - 1 = 3 nils are
  // added and the list has four. DEPTH must not be negative.
  if (length <= depth) Vminibuffer_list = nconc2(Vminibuffer_list, Fmake_list(make_fixnum(depth + 1 - length), Qnil));
  lisp_object tail = Fnthcdr(make_fixnum(depth), Vminibuffer_list), buf = XCAR(tail);
  // A killed buffer may still sit in the list, so being a buffer is not enough; a dead one is
  // replaced below.
  if (BUFFERP(buf) && BUFFER_LIVE_P(XBUFFER(buf))) {
    // ---- Stand-in until the minibuffer module exists: its overlays stay ----
    // ---- End of stand-in ----
    reset_buffer(XBUFFER(buf));
    return buf;
  }
  char name[48];
  std::snprintf(name, sizeof name, " *Minibuf-%jd*", depth);
  buf = Fget_buffer_create(build_string(name), Qnil);
  // The slot is filled in place, so the other depths keep their buffers.
  XSETCAR(tail, buf);
  // A nil undo list means that changes are recorded; t would switch recording off.
  BVAR(XBUFFER(buf), undo_list) = Qnil;
  return buf;
}

// For a DEPTH beyond the list the tail is nil and the answer false, with no error and without
// extending the list.
bool is_minibuffer(intmax_t depth, lisp_object buffer) {
  lisp_object tail = Fnthcdr(make_fixnum(depth), Vminibuffer_list);
  return CONSP(tail) && EQ(XCAR(tail), buffer);
}

// Only depths 1 to minibuf_level count as active. With level 2 and the list (M0 M1 M2 M3), M2
// gives 2, while M3, left from deeper use, and M0 both give 0.
intmax_t this_minibuffer_depth(lisp_object buffer) {
  if (NILP(buffer)) buffer = Fcurrent_buffer();
  intmax_t depth = 1;
  for (lisp_object tail = CONSP(Vminibuffer_list) ? XCDR(Vminibuffer_list) : Qnil;
       CONSP(tail) && depth <= minibuf_level; tail = XCDR(tail), depth++)
    if (EQ(XCAR(tail), buffer)) return depth;
  return 0;
}

void move_minibuffers_onto_frame(lisp_object old_frame, lisp_object new_frame, bool for_deletion) {
  (void)old_frame, (void)for_deletion;
  minibuf_window = XFRAME(new_frame)->minibuffer_window;
}

DEFUN("minibufferp", Fminibufferp, Sminibufferp, 0, 2, 0,
      "Return t if BUFFER is a minibuffer.\n"
      "BUFFER defaults to the current buffer; a name is looked up.  With LIVE,\n"
      "only an active minibuffer counts.")
(lisp_object buffer, lisp_object live) {
  if (NILP(buffer)) buffer = Fcurrent_buffer();
  else if (STRINGP(buffer)) {
    // A name that belongs to no buffer gives nil; an argument that is neither a name nor a buffer
    // signals an error below.
    buffer = Fget_buffer(buffer);
    if (NILP(buffer)) return Qnil;
  }
  CHECK_BUFFER(buffer);
  if (!NILP(live)) return this_minibuffer_depth(buffer) > 0 ? Qt : Qnil;
  // Without LIVE, membership in the list is enough, so the depth 0 buffer and idle ones count too.
  // With LIVE both are refused.
  return NILP(Fmemq(buffer, Vminibuffer_list)) ? Qnil : Qt;
}

// Signals instead of returning when interaction is inhibited, so call it before an interactive
// operation has changed any state.
void barf_if_interaction_inhibited() {
  if (inhibit_interaction) xsignal0(Qinhibited_interaction);
}

// Runs at once and again after a dump is loaded, so a session starts with an empty list and level
// 0 whatever was dumped. get_minibuffer then fills the list on demand.
static void init_minibuf_once_for_pdumper() {
  Vminibuffer_list = Qnil;
  minibuf_level = 0;
}

void init_minibuf_once() {
  staticpro(&Vminibuffer_list);
  pdumper_do_now_and_after_load(init_minibuf_once_for_pdumper);
  // The list must have been set to nil by the call above, since get_minibuffer takes its length.
  get_minibuffer(0);
}

static void syms_of_minibuf_completion();

void syms_of_minibuf() {
  syms_of_minibuf_completion();
  DEFVAR_BOOL("completion-ignore-case", completion_ignore_case,
              "Non-nil means don't consider case significant in completion.\n"
              "For file-name completion, `read-file-name-completion-ignore-case'\n"
              "controls the behavior, rather than this variable.\n"
              "For buffer name completion, `read-buffer-completion-ignore-case'\n"
              "controls the behavior, rather than this variable.");
  completion_ignore_case = false;
  DEFVAR_LISP("completion-regexp-list", Vcompletion_regexp_list,
              "List of regexps that should restrict possible completions.\n"
              "The basic completion functions only consider a completion acceptable\n"
              "if it matches all regular expressions in this list, with\n"
              "`case-fold-search' bound to the value of `completion-ignore-case'.");
  Vcompletion_regexp_list = Qnil;
  DEFVAR_BOOL("inhibit-interaction", inhibit_interaction,
              "Non-nil means any user interaction will signal an error.\n"
              "This variable can be bound when user interaction can't be performed,\n"
              "for instance when running a headless Rerid server.  Functions like\n"
              "`read-from-minibuffer' (and the like) will signal `inhibited-interaction'\n"
              "instead.");
  inhibit_interaction = false;
}

// ---- Completion ---------------------------------------------------------------------
// The native core of completion: candidates drawn from a list, an obarray,
// a hash table or a function, filtered by a prefix, `completion-regexp-list'
// and a predicate.

namespace {

enum collection_kind { COLLECTION_LIST, COLLECTION_OBARRAY, COLLECTION_HASH_TABLE, COLLECTION_FUNCTION };

// A plain vector stands for the obarray in its slot 0 (check_obarray signals otherwise).
collection_kind classify_collection(lisp_object *collection) {
  if (OBARRAYP(*collection) || VECTORP(*collection)) {
    *collection = check_obarray(*collection);
    return COLLECTION_OBARRAY;
  }
  if (HASH_TABLE_P(*collection)) return COLLECTION_HASH_TABLE;
  if (NILP(*collection) || (CONSP(*collection) && !FUNCTIONP(*collection))) return COLLECTION_LIST;
  return COLLECTION_FUNCTION;
}

// One walk over the candidates of a list, obarray or hash table.  Each
// step re-reads the collection, since a predicate may change it.
struct candidate_walk {
  collection_kind kind;
  lisp_object collection;
  lisp_object tail;        // list: the elements still to visit
  ptrdiff_t index = 0;     // obarray: the bucket; hash table: the entry
  lisp_object chain = Qnil;  // obarray: the next symbol of the bucket, nil at its end
  lisp_object element = Qnil, name = Qnil, value = Qnil;

  candidate_walk(collection_kind k, lisp_object c) : kind(k), collection(c), tail(c) {}

  // The name of a candidate object: a string, a symbol's name, else nil.
  static lisp_object candidate_name(lisp_object object) {
    if (SYMBOLP(object)) return SYMBOL_NAME(strip_symbol(object));
    return STRINGP(object) ? object : Qnil;
  }

  // Advance to the next candidate with a name; false at the end.
  bool next() {
    switch (kind) {
      case COLLECTION_LIST:
        while (CONSP(tail)) {
          element = XCAR(tail);
          tail = XCDR(tail);
          // For a cons the car gives the name, but ELEMENT stays the whole cons, because that is
          // what a predicate receives. Elements with no name are skipped.
          name = candidate_name(CONSP(element) ? XCAR(element) : element);
          if (!NILP(name)) return true;
        }
        return false;
      case COLLECTION_OBARRAY: {
        lisp_obarray *o = XOBARRAY(collection);
        // Passes over empty buckets. The obarray's size is compared on each turn, as the obarray
        // may have changed since the last call.
        while (NILP(chain)) {
          if (index >= obarray_size(o)) return false;
          lisp_object head = o->buckets[index++];
          if (BARE_SYMBOL_P(head)) chain = head;
        }
        element = chain;
        lisp_symbol *next_symbol = XBARE_SYMBOL(chain)->next;
        chain = next_symbol ? make_lisp_symbol(next_symbol) : Qnil;
        name = SYMBOL_NAME(element);
        return true;
      }
      case COLLECTION_HASH_TABLE: {
        lisp_hash_table *h = XHASH_TABLE(collection);
        // INDEX runs over the table's entries, the unused ones included; these are recognised by
        // their key and skipped, as are keys that are neither strings nor symbols.
        while (index < HASH_TABLE_SIZE(h)) {
          lisp_object key = HASH_KEY(h, index);
          value = HASH_VALUE(h, index);
          index++;
          if (hash_unused_entry_key_p(key)) continue;
          element = key;
          name = candidate_name(key);
          if (!NILP(name)) return true;
        }
        return false;
      }
      case COLLECTION_FUNCTION: break;
    }
    return false;
  }
};

// The character at *BYTE of S, as a multibyte character; *BYTE moves past it.
inline int next_string_char(lisp_object s, ptrdiff_t *byte, bool multibyte) {
  const unsigned char *p = SDATA(s) + *byte;
  if (!multibyte) {
    ++*byte;
    return UNIBYTE_TO_CHAR(*p);
  }
  int len;
  int c = string_char_and_length(p, &len);
  *byte += len;
  return c;
}

// `upcase' of ASCII characters, remembered while no Lisp runs (-1: not yet
// known); forgotten at each primitive's start and after each predicate call,
// since Lisp may change the case table or the current buffer.
int ascii_upcase[128];

// Filling each byte with 0xFF makes every int -1, the mark for an entry not yet known.
void forget_ascii_upcase() { std::memset(ascii_upcase, -1, sizeof ascii_upcase); }

// Characters from 128 up go through casify_object each time. The table saves that call for ASCII,
// which the folding comparisons ask about over and over.
int upcase_char(int c) {
  if (c < 128 && ascii_upcase[c] >= 0) return ascii_upcase[c];
  int up = int(XFIXNUM(casify_object(CASING_UP, make_fixnum(c))));
  if (c < 128) ascii_upcase[c] = up;
  return up;
}

// How many of the first LIMIT characters of A and B agree, compared as
// `compare-strings' compares them (after `upcase' when FOLD).
ptrdiff_t common_prefix_length(lisp_object a, lisp_object b, ptrdiff_t limit, bool fold) {
  // The limit is cut to the shorter string, so a result equal to LIMIT as passed also proves that
  // both strings are that long. For "Foobar" and "foobaz" with limit 6 the result is 5 when
  // folding and 0 when not.
  limit = std::min<ptrdiff_t>(limit, std::min(SCHARS(a), SCHARS(b)));
  bool ma = STRING_MULTIBYTE(a) && SCHARS(a) != SBYTES(a), mb = STRING_MULTIBYTE(b) && SCHARS(b) != SBYTES(b);
  // SDATA is fetched afresh at each step: upcasing may collect, which moves string data.
  if (!ma && !mb) {  // a byte is a character on both sides
    for (ptrdiff_t i = 0; i < limit; i++) {
      int ca = SREF(a, i), cb = SREF(b, i);
      // Equal bytes need no case conversion, so the upcase calls are made only where the strings
      // differ.
      if (ca != cb && (!fold || upcase_char(UNIBYTE_TO_CHAR(ca)) != upcase_char(UNIBYTE_TO_CHAR(cb)))) return i;
    }
    return limit;
  }
  ptrdiff_t ba = 0, bb = 0;
  for (ptrdiff_t i = 0; i < limit; i++) {
    int ca = next_string_char(a, &ba, ma), cb = next_string_char(b, &bb, mb);
    if (ca != cb && (!fold || upcase_char(ca) != upcase_char(cb))) return i;
  }
  return limit;
}

inline bool strings_equal(lisp_object a, lisp_object b, bool fold) {
  // The lengths are compared first, in characters, because a common prefix alone would also accept
  // "foo" against "foobar".
  return SCHARS(a) == SCHARS(b) && common_prefix_length(a, b, SCHARS(a), fold) == SCHARS(a);
}

}  // namespace

// An empty list accepts everything, and otherwise every regexp must match. A match anywhere in
// STRING will do, as the search is not anchored. Folding uses the case table of the buffer current
// at the call.
bool match_regexps(lisp_object string, lisp_object regexps, bool ignore_case) {
  lisp_object translate = ignore_case ? BVAR(current_buffer, canon_table) : Qnil;
  FOR_EACH_TAIL(regexps) {
    lisp_object regexp = XCAR(regexps);
    CHECK_STRING(regexp);
    ptrdiff_t found = fast_string_match_internal(regexp, string, translate);
    // -2 is the matcher giving up, not a failure to match; it is reported so that a candidate is
    // not silently dropped.
    if (found == -2) error("Stack overflow in regexp matcher");
    if (found < 0) return false;
  }
  return true;
}

namespace {

// Does the predicate accept the walk's current candidate?
bool predicate_accepts(lisp_object predicate, const candidate_walk &walk) {
  if (NILP(predicate)) return true;
  // `commandp' is called directly from C, without going through a Lisp function call, and always
  // with the element alone.
  if (EQ(predicate, Qcommandp)) return !NILP(Fcommandp(walk.element, Qnil));
  lisp_object accepted = walk.kind == COLLECTION_HASH_TABLE ? call2(predicate, walk.element, walk.value)
                                                            : call1(predicate, walk.element);
  // The predicate is arbitrary Lisp and may have switched buffers or case tables, so remembered
  // conversions are no longer valid.
  forget_ascii_upcase();
  return !NILP(accepted);
}

// The test every candidate of `try-completion' and `all-completions' passes:
// STRING as a prefix, then the regexps, then the predicate.
bool candidate_qualifies(lisp_object string, lisp_object predicate, const candidate_walk &walk) {
  // The tests run from cheap to costly, and the predicate sees only names that passed the others.
  // It is therefore not called for each element of the collection.
  lisp_object name = walk.name;
  ptrdiff_t length = SCHARS(string);
  return SCHARS(name) >= length && common_prefix_length(name, string, length, completion_ignore_case) == length &&
         match_regexps(name, Vcompletion_regexp_list, completion_ignore_case) && predicate_accepts(predicate, walk);
}

}  // namespace

DEFUN("try-completion", Ftry_completion, Stry_completion, 2, 3, 0,
      "Return the longest common prefix of the completions of STRING in COLLECTION.\n"
      "COLLECTION is a list of strings, symbols or conses whose cars are, an\n"
      "obarray, a hash table with string or symbol keys, or a function called as\n"
      "(COLLECTION STRING PREDICATE nil) whose value is returned.  A candidate\n"
      "counts when it starts with STRING, matches every regexp of\n"
      "`completion-regexp-list' and satisfies PREDICATE (called with the element,\n"
      "or with a hash table's key and value).  The value is nil when nothing\n"
      "matches, t when STRING is the one exact match, else the common prefix.\n"
      "`completion-ignore-case' non-nil means case does not matter.")
(lisp_object string, lisp_object collection, lisp_object predicate) {
  CHECK_STRING(string);
  forget_ascii_upcase();
  collection_kind kind = classify_collection(&collection);
  if (kind == COLLECTION_FUNCTION) return call3(collection, string, predicate, Qnil);
  bool fold = completion_ignore_case;
  ptrdiff_t length = SCHARS(string);
  // BEST is the candidate whose text will be returned, and BESTSIZE how much of it all candidates
  // so far share. MATCHCOUNT is 1 while they have been the same text and 2, its ceiling, once they
  // differ. For "fo" with "foobar" and "foobaz", BESTSIZE goes from 6 to 5 and the result is
  // "fooba".
  lisp_object best = Qnil;
  ptrdiff_t bestsize = 0;
  int matchcount = 0;
  candidate_walk walk(kind, collection);
  while (walk.next()) {
    if (!candidate_qualifies(string, predicate, walk)) continue;
    lisp_object elt = walk.name;
    ptrdiff_t eltsize = SCHARS(elt);
    if (NILP(best)) {
      best = elt, bestsize = eltsize, matchcount = 1;
      continue;
    }
    ptrdiff_t compare = std::min(bestsize, eltsize);
    ptrdiff_t matchsize = common_prefix_length(best, elt, compare, fold);
    lisp_object new_best = best;
    // Only the case of the result is at stake here. With "Foobar" as best, "foo" replaces it
    // because it matches in full. With STRING "fo" and "FOObar" as best, "foobaz" replaces it
    // because it begins just as typed, and the result is "fooba".
    if (fold) {
      // Prefer an exact match, then a candidate keeping the case the user typed.
      if (matchsize == eltsize && eltsize < SCHARS(best))
        new_best = elt;
      else if ((matchsize == eltsize) == (matchsize == SCHARS(best)) &&
               common_prefix_length(elt, string, length, false) == length &&
               common_prefix_length(best, string, length, false) != length)
        new_best = elt;
    }
    // A repeated candidate has the same length and text as the best and leaves the count alone, so
    // two entries "foo" can still yield t.
    if (eltsize != bestsize || matchsize != bestsize)
      matchcount = std::min(matchcount + 1, 2);
    else if (fold && common_prefix_length(best, elt, compare, false) != compare)
      matchcount = std::min(matchcount + 1, 2);  // the same text in another case
    // The best string may have changed while the shared length can only stay or shrink, so
    // BESTSIZE is often less than the length of BEST.
    best = new_best;
    bestsize = matchsize;
    // Case matters and two candidates part at STRING's end: nothing can be added.
    if (bestsize <= length && !fold && matchcount > 1) break;
  }
  if (NILP(best)) return Qnil;
  // Nothing can be added to what was typed, so STRING comes back with its own case. For "fo" with
  // "FOO-a" and "Fob" the shared part is 2 characters, and the value is "fo", not "FO".
  if (fold && bestsize == length && SCHARS(best) > bestsize) return string;
  // The comparison with STRING respects case even when folding: typing "foo" with the sole
  // candidate "Foo" gives "Foo", not t.
  if (matchcount == 1 && !NILP(Fequal(best, string))) return Qt;
  return Fsubstring(best, make_fixnum(0), make_fixnum(bestsize));
}

DEFUN("all-completions", Fall_completions, Sall_completions, 2, 4, 0,
      "Return the list of the completions of STRING in COLLECTION, in its order.\n"
      "COLLECTION and PREDICATE are as for `try-completion'; a function is called\n"
      "with the action t.  With HIDE-SPACES non-nil, candidates starting with a\n"
      "space are left out unless STRING starts with one.")
(lisp_object string, lisp_object collection, lisp_object predicate, lisp_object hide_spaces) {
  CHECK_STRING(string);
  forget_ascii_upcase();
  collection_kind kind = classify_collection(&collection);
  if (kind == COLLECTION_FUNCTION) return call3(collection, string, predicate, Qt);
  // The length test guards the look at the first byte, since an empty STRING has none.
  bool hide = !NILP(hide_spaces) && !(SBYTES(string) > 0 && SREF(string, 0) == ' ');
  lisp_object found = Qnil;
  candidate_walk walk(kind, collection);
  while (walk.next()) {
    if (hide && SBYTES(walk.name) > 0 && SREF(walk.name, 0) == ' ') continue;
    // Names are collected, not elements: a cons contributes the name of its car. Consing reverses
    // the order, which the final Fnreverse restores.
    if (candidate_qualifies(string, predicate, walk)) found = Fcons(walk.name, found);
  }
  return Fnreverse(found);
}

// Returns the element itself, so a caller gets the whole cons back. The first match in list order
// wins.
lisp_object assoc_string(lisp_object key, lisp_object list, bool case_fold) {
  forget_ascii_upcase();
  if (SYMBOLP(key)) key = SYMBOL_NAME(strip_symbol(key));
  for (; CONSP(list); list = XCDR(list)) {
    lisp_object element = XCAR(list);
    lisp_object name = candidate_walk::candidate_name(CONSP(element) ? XCAR(element) : element);
    if (!NILP(name)) {
      // KEY is checked only once there is a name to compare it with, so an empty list gives nil
      // for any KEY.
      CHECK_STRING(key);
      if (strings_equal(name, key, case_fold)) return element;
    }
    // Lets the user interrupt a search through a very long or circular list.
    maybe_quit();
  }
  return Qnil;
}

DEFUN("assoc-string", Fassoc_string, Sassoc_string, 2, 3, 0,
      "Like `assoc' but specifically for strings (and symbols).\n"
      "Return the first element of LIST whose car (or the element itself, when\n"
      "it is not a cons) has the name KEY; symbols stand for their names and\n"
      "elements named by neither are skipped.  CASE-FOLD non-nil means case is\n"
      "ignored.")
(lisp_object key, lisp_object list, lisp_object case_fold) {
  return assoc_string(key, list, !NILP(case_fold));
}

DEFUN("test-completion", Ftest_completion, Stest_completion, 2, 3, 0,
      "Return non-nil if STRING is a valid completion in COLLECTION.\n"
      "COLLECTION and PREDICATE are as for `try-completion'; a function is called\n"
      "with the action `lambda'.  STRING must also match every regexp of\n"
      "`completion-regexp-list'; the value is then t without PREDICATE, else what\n"
      "PREDICATE returns for the element found.")
(lisp_object string, lisp_object collection, lisp_object predicate) {
  CHECK_STRING(string);
  forget_ascii_upcase();
  bool fold = completion_ignore_case;
  collection_kind kind = classify_collection(&collection);
  lisp_object element = Qnil, value = Qnil;
  switch (kind) {
    case COLLECTION_LIST:
      element = assoc_string(string, collection, fold);
      if (NILP(element)) return Qnil;
      break;
    case COLLECTION_OBARRAY: {
      // STRING is looked up as it stands, without shorthands. When folding, an exact match is
      // still preferred, and the walk over all buckets is made only if there is none.
      element = oblookup(collection, SSDATA(string), SCHARS(string), SBYTES(string));
      if (!BARE_SYMBOL_P(element)) {
        if (!fold) return Qnil;
        candidate_walk walk(kind, collection);
        do
          if (!walk.next()) return Qnil;
        while (!strings_equal(walk.name, string, true));
        element = walk.element;
      }
      break;
    }
    case COLLECTION_HASH_TABLE: {
      // A miss does not settle the matter: in an eq table a key "foo" is a different object from
      // STRING, and a symbol key does not equal a string. The walk below then compares by name.
      ptrdiff_t i = hash_lookup(XHASH_TABLE(collection), string);  // a user test may run Lisp
      forget_ascii_upcase();
      if (i >= 0) {
        // The table is fetched again after the lookup, which may have run Lisp. The value is kept
        // because the predicate of a hash table takes both.
        element = HASH_KEY(XHASH_TABLE(collection), i), value = HASH_VALUE(XHASH_TABLE(collection), i);
      } else {
        candidate_walk walk(kind, collection);
        do
          if (!walk.next()) return Qnil;
        while (!strings_equal(walk.name, string, fold));
        element = walk.element, value = walk.value;
      }
      break;
    }
    case COLLECTION_FUNCTION: return call3(collection, string, predicate, Qlambda);
  }
  // The regexps are applied to STRING as typed, not to the name of the element found, which may
  // differ in case.
  if (!match_regexps(string, Vcompletion_regexp_list, fold)) return Qnil;
  if (NILP(predicate)) return Qt;
  // The predicate's own value is returned, not just t or nil.
  return kind == COLLECTION_HASH_TABLE ? call2(predicate, element, value) : call1(predicate, element);
}

namespace {
inline bool internal_buffer_name_p(lisp_object name) { return SBYTES(name) > 0 && SREF(name, 0) == ' '; }
}  // namespace

DEFUN("internal-complete-buffer", Finternal_complete_buffer, Sinternal_complete_buffer, 3, 3, 0,
      "Perform completion on buffer names.\n"
      "STRING and PREDICATE have the same meanings as in `try-completion',\n"
      "`all-completions', and `test-completion'.\n"
      "If FLAG is nil, invoke `try-completion'; if it is t, invoke\n"
      "`all-completions' (leaving out internal buffers, whose names start with a\n"
      "space, for an empty STRING unless every buffer is one); otherwise invoke\n"
      "`test-completion' for `lambda' and give the metadata for `metadata'.")
(lisp_object string, lisp_object predicate, lisp_object flag) {
  if (NILP(flag)) return Ftry_completion(string, Vbuffer_alist, predicate);
  if (EQ(flag, Qt)) {
    lisp_object res = Fall_completions(string, Vbuffer_alist, predicate, Qnil);
    // A non-empty STRING was typed on purpose, so internal buffers that match it are kept.
    if (SCHARS(string) > 0) return res;
    // The list was freshly consed by Fall_completions, so it can be cut in place without touching
    // the buffer alist. Leading internal names are dropped by moving the start, the others by
    // relinking.
    lisp_object kept = res;
    while (CONSP(kept) && internal_buffer_name_p(XCAR(kept))) kept = XCDR(kept);
    // Equal lengths mean that neither predicate nor regexps left out a buffer, so internal ones
    // are all there are. If something was filtered out, the answer is nil.
    if (NILP(kept))  // only internal buffers matched: all of them when there is nothing else
      return XFIXNUM(Flength(res)) == XFIXNUM(Flength(Vbuffer_alist)) ? res : Qnil;
    for (lisp_object prev = kept; CONSP(XCDR(prev));) {
      // PREV stays put after a removal, so that a run of internal names goes entirely: ("b" " c" "
      // d" "e") becomes ("b" "e").
      if (internal_buffer_name_p(XCAR(XCDR(prev)))) XSETCDR(prev, XCDR(XCDR(prev)));
      else prev = XCDR(prev);
    }
    return kept;
  }
  if (EQ(flag, Qlambda)) return Ftest_completion(string, Vbuffer_alist, predicate);
  if (EQ(flag, Qmetadata))
    return list3(Qmetadata, Fcons(Qcategory, Qbuffer), Fcons(Qcycle_sort_function, Qidentity));
  // Any other action gives nil, which tells the caller that there is no special answer for it.
  return Qnil;
}

static void syms_of_minibuf_completion() {
  DEFSYM(Qcommandp, "commandp");
  DEFSYM(Qmetadata, "metadata");
  DEFSYM(Qcategory, "category");
  DEFSYM(Qcycle_sort_function, "cycle-sort-function");
}
