// A long random edit script over every way text enters, leaves or changes in
// a buffer, checked after each step against a plain model of characters,
// faces, point, markers and overlays; then the undo list is replayed entry by
// entry and must bring back each earlier state.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "intervals.h"
#include "itree.h"
#include "lisp_world.h"
#include "lread.h"
#include "lisp_test_util.h"

namespace {

constexpr int STEPS = 1500;
// The characters used: ASCII, a newline, two multibyte ones and a raw byte
// that no neighbour can join into a sequence (so unibyte round trips are exact).
const int alphabet[] = {'a', 'b', 'c', 'd', '\n', 0xE9, 0x3B1, 0x3FFFFF};
const char *const face_names[] = {nullptr, "red", "blue"};

// One model character: c is the character code and face an index into face_names, where 0 means no
// face property.
struct mchar {
  int c, face;
  bool operator==(const mchar &o) const { return c == o.c && face == o.face; }
};
// pos is the position the model expects, kept beside the real marker m; advance tells whether text
// inserted exactly at the marker pushes it forward.
struct mmarker {
  lisp_object m;
  intptr_t pos;
  bool advance;
};
struct moverlay {
  lisp_object ov;
  intptr_t start, end;
  bool front, rear;
};

lisp_object roots;  // every marker, overlay and buffer the script makes, kept from the collector

lisp_object face_sym(int f) { return f ? intern(face_names[f]) : Qnil; }
lisp_object keep(lisp_object o) {
  roots = Fcons(o, roots);
  return o;
}

// The current buffer as the model sees it.
std::vector<mchar> buffer_chars() {
  std::vector<mchar> v;
  // The character position p and byte position b advance together, because FETCH_CHAR wants a byte
  // position while the property lookup wants a character position.
  for (intptr_t p = BEG, b = BEG_BYTE; p < Z; p++, b = BUF_INC_POS(current_buffer, b)) {
    lisp_object f = Fget_text_property(make_fixnum(p), intern("face"), Qnil);
    // Anything that is neither nil nor red counts as 2, so blue is the one other face the script
    // may use.
    int face = NILP(f) ? 0 : EQ(f, intern("red")) ? 1 : 2;
    v.push_back({FETCH_CHAR(b), face});
  }
  return v;
}

// States are compared as strings so that a failed assertion prints them readably: a red x gives
// "120/1 " and a plain 0xE9 gives "233 ".
std::string describe(const std::vector<mchar> &v) {
  std::string s;
  for (const mchar &c : v) s += std::to_string(c.c) + (c.face ? "/" + std::to_string(c.face) : "") + " ";
  return s;
}

// A string of CHARS with each character's face.
lisp_object make_text(const std::vector<mchar> &chars) {
  std::string bytes;
  for (const mchar &c : chars) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    bytes.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(c.c, buf)));
  }
  lisp_object s = make_multibyte_string(bytes.data(), intptr_t(chars.size()), intptr_t(bytes.size()));
  // String positions count from 0 and property ranges are half open, so character i is covered by
  // i to i + 1.
  for (size_t i = 0; i < chars.size(); i++)
    if (chars[i].face)
      Fput_text_property(make_fixnum(intptr_t(i)), make_fixnum(intptr_t(i + 1)), intern("face"),
                         face_sym(chars[i].face), s);
  return s;
}

class EditScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    staticpro(&roots);
  }

  // The fixed seed makes the script repeatable, so a failing step number means the same step on
  // the next run with the same library.
  std::mt19937 rng{20261227};
  std::vector<mchar> text;
  // Positions count from 1 as in the buffer: the character at position p is text[p - 1], and pt
  // runs from 1 to text.size() + 1.
  intptr_t pt = 1;
  std::vector<mmarker> markers;
  std::vector<moverlay> overlays;
  lisp_object other_multi = Qnil, other_uni = Qnil;
  std::vector<mchar> other_multi_text, other_uni_text;

  // A number from 0 to n - 1; n must be at least 1, which is why callers test for empty text
  // before choosing a character.
  int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); }
  intptr_t pos() { return 1 + pick(int(text.size()) + 1); }  // any position of the text
  std::vector<mchar> random_chars(int max, bool faces) {
    std::vector<mchar> v(size_t(1 + pick(max)));
    for (mchar &c : v) c = {alphabet[pick(std::size(alphabet))], faces ? pick(3) : 0};
    return v;
  }

  // --- The model's edits -------------------------------------------------------------------------
  void model_insert(std::vector<mchar> chars, bool inherit, bool before_markers) {
    intptr_t n = intptr_t(chars.size());
    if (inherit)  // the default stickiness: the character before lends what is missing
      for (mchar &c : chars)
        if (!c.face && pt > 1) c.face = text[size_t(pt - 2)].face;
    text.insert(text.begin() + (pt - 1), chars.begin(), chars.end());
    // A position after point moves by the inserted length. One exactly at point moves only if it
    // advances by itself or the insertion goes before markers.
    auto shift = [&](intptr_t &p, bool advance) {
      if (p > pt || (p == pt && (advance || before_markers))) p += n;
    };
    for (mmarker &m : markers) shift(m.pos, m.advance);
    for (moverlay &o : overlays) shift(o.start, o.front), shift(o.end, o.rear);
    pt += n;
  }
  // Removes the half-open range from..to. With 3..6, a marker at 8 goes to 5 and one at 5 falls
  // back to 3; point follows the same rule, as 8 - (min(8, 6) - 3) = 5.
  void model_delete(intptr_t from, intptr_t to) {
    text.erase(text.begin() + (from - 1), text.begin() + (to - 1));
    auto shift = [&](intptr_t &p) { p = p > to ? p - (to - from) : p > from ? from : p; };
    for (mmarker &m : markers) shift(m.pos);
    for (moverlay &o : overlays) shift(o.start), shift(o.end);
    if (pt > from) pt -= std::min(pt, to) - from;
  }
  // Markers and point part ways here. Replacing 3..6 by four characters sends a marker at 4 back
  // to 3 and one at 6 on to 7, but point at 5 goes to 5 + (3 + 4 - 5) = 7, after the new text.
  void model_replace(intptr_t from, intptr_t to, const std::vector<mchar> &chars) {
    intptr_t n = intptr_t(chars.size()), delta = n - (to - from);
    text.erase(text.begin() + (from - 1), text.begin() + (to - 1));
    text.insert(text.begin() + (from - 1), chars.begin(), chars.end());
    auto shift = [&](intptr_t &p) { p = p >= to ? p + delta : p > from ? from : p; };
    for (mmarker &m : markers) shift(m.pos);
    for (moverlay &o : overlays) shift(o.start), shift(o.end);
    if (from < pt) pt += from + n - std::min(pt, to);
  }

  // --- One random step on both ----------------------------------------------------------------------
  std::string step() {
    int kind = pick(14);
    // Each inserting kind is turned into the one six places on: 0 and 1 become deletions, 2 a
    // replacement, 3 a face change, 4 a marker or overlay and 5 the multibyte round trip.
    if (text.size() > 150 && kind < 6) kind += 6;  // keep the text small
    switch (kind) {
      case 0:
      case 1: {  // native text, in each of the four variants
        // Bit 0 of the variant means inherit and bit 1 before markers, so the order of the
        // function table below must match: entry 3 does both.
        int variant = pick(4);
        bool inherit = variant & 1, before = variant & 2;
        std::vector<mchar> chars = random_chars(4, false);
        lisp_object s = make_text(chars);
        void (*fns[])(const char *, intptr_t) = {insert, insert_and_inherit, insert_before_markers,
                                                 insert_before_markers_and_inherit};
        fns[variant](SSDATA(s), SBYTES(s));
        model_insert(chars, inherit, before);
        return "native insert " + std::to_string(variant);
      }
      case 2: {
        mchar c = {alphabet[pick(std::size(alphabet))], 0};
        insert_char(c.c);
        model_insert({c}, false, false);
        return "insert_char";
      }
      case 3: {  // part of a string with faces
        std::vector<mchar> chars = random_chars(6, true);
        lisp_object s = make_text(chars);
        // from is a zero-based offset and len is at least 1 without passing the end, so the part
        // is never empty. The byte offsets are computed from the string since its characters
        // differ in length.
        intptr_t from = pick(int(chars.size())), len = 1 + pick(int(chars.size() - from));
        intptr_t from_byte = string_char_to_byte(s, from), to_byte = string_char_to_byte(s, from + len);
        bool before = pick(2);
        if (before)
          insert_from_string_before_markers(s, from, from_byte, len, to_byte - from_byte, false);
        else
          insert_from_string(s, from, from_byte, len, to_byte - from_byte, false);
        model_insert(std::vector<mchar>(chars.begin() + from, chars.begin() + from + len), false, before);
        return "string insert";
      }
      case 4: {  // the buffer into itself, often straddling point
        if (text.empty()) return "nothing";
        intptr_t from = 1 + pick(int(text.size())), n = 1 + pick(int(text.size()) - int(from) + 1);
        // Half the time point moves just past the first character of the range, so a range of two
        // or more characters is split by the insertion. The size test keeps from + 1 on a
        // character.
        if (pick(2) && from < intptr_t(text.size())) temp_set_point_both(current_buffer, from + 1, CHAR_TO_BYTE(from + 1));
        pt = PT;
        // The model copies the range before the insertion changes text, so the expected result is
        // the old content even when the range straddles point.
        std::vector<mchar> chars(text.begin() + (from - 1), text.begin() + (from - 1 + n));
        insert_from_buffer(current_buffer, from, n, false);
        model_insert(chars, false, false);
        return "self insert " + std::to_string(from) + "+" + std::to_string(n);
      }
      case 5: {  // from another buffer, multibyte or unibyte
        bool uni = pick(2);
        const std::vector<mchar> &src = uni ? other_uni_text : other_multi_text;
        intptr_t from = 1 + pick(int(src.size())), n = 1 + pick(int(src.size()) - int(from) + 1);
        insert_from_buffer(XBUFFER(uni ? other_uni : other_multi), from, n, false);
        model_insert(std::vector<mchar>(src.begin() + (from - 1), src.begin() + (from - 1 + n)), false, false);
        return "other insert";
      }
      case 6:
      case 7: {  // deletion through each entry point
        // a and b may be equal, so empty deletions are tried as well, and the model then changes
        // nothing.
        intptr_t a = pos(), b = pos(), from = std::min(a, b), to = std::max(a, b);
        switch (pick(4)) {
          case 0: del_range(from, to); break;
          case 1: del_range_1(from, to, true, true); break;
          case 2: del_range_byte(CHAR_TO_BYTE(from), CHAR_TO_BYTE(to)); break;
          default: del_range_both(from, CHAR_TO_BYTE(from), to, CHAR_TO_BYTE(to), true); break;
        }
        model_delete(from, to);
        return "delete " + std::to_string(from) + ".." + std::to_string(to);
      }
      case 8: {  // replacement of a non-empty stretch
        if (text.empty()) return "nothing";
        // to lies between from + 1 and the end of the text, so at least one character goes.
        // model_replace relies on this: with an empty range, a marker at from would count as being
        // after it.
        intptr_t from = 1 + pick(int(text.size())), to = from + 1 + pick(int(text.size()) - int(from) + 1);
        std::vector<mchar> chars = random_chars(5, true);
        replace_range(from, to, make_text(chars), true, false, true, false, false);
        model_replace(from, to, chars);
        return "replace " + std::to_string(from) + ".." + std::to_string(to);
      }
      case 9: {  // a face on a stretch, or none
        intptr_t a = pos(), b = pos(), from = std::min(a, b), to = std::max(a, b);
        int f = pick(3);
        // Index 0 has no symbol to put, so the property is removed instead; the model simply
        // stores 0.
        if (f)
          Fput_text_property(make_fixnum(from), make_fixnum(to), intern("face"), face_sym(f), Qnil);
        else
          Fremove_text_properties(make_fixnum(from), make_fixnum(to), list2(intern("face"), Qnil), Qnil);
        for (intptr_t p = from; p < to; p++) text[size_t(p - 1)].face = f;
        return "face";
      }
      case 10: {  // a marker, or an overlay, of either kind
        // When the coin picks a marker but eight exist already, the step tries an overlay, and
        // with six of those it does nothing. The caps keep the checks after each step short.
        if (pick(2) && markers.size() < 8) {
          intptr_t p = pos();
          bool advance = pick(2);
          lisp_object m = keep(Fmake_marker());
          set_marker_both(m, make_lisp_buffer(current_buffer), p, CHAR_TO_BYTE(p));
          Fset_marker_insertion_type(m, advance ? Qt : Qnil);
          markers.push_back({m, p, advance});
        } else if (overlays.size() < 6) {
          intptr_t a = pos(), b = pos();
          // Front-advance without rear-advance could turn an empty overlay inside out.
          bool front = pick(3) == 0, rear = front || pick(2);
          lisp_object ov = keep(Fmake_overlay(make_fixnum(a), make_fixnum(b), Qnil, front ? Qt : Qnil,
                                              rear ? Qt : Qnil));
          // The ends were drawn in either order, and the model expects the overlay to hold them
          // sorted.
          overlays.push_back({ov, std::min(a, b), std::max(a, b), front, rear});
        }
        return "marker or overlay";
      }
      case 11: {
        // The model is not touched: going to unibyte and back must leave characters, faces, point,
        // markers and overlays as they were.
        Fset_buffer_multibyte(Qnil);
        Fset_buffer_multibyte(Qt);
        return "multibyte round trip";
      }
      default: {
        intptr_t p = pos();
        temp_set_point_both(current_buffer, p, CHAR_TO_BYTE(p));
        pt = p;
        return "goto";
      }
    }
  }

  // A failed ASSERT leaves only this function, so the caller must ask HasFatalFailure before it
  // goes on. Text is compared first because the later byte position checks depend on it.
  void check_state(const std::string &what) {
    ASSERT_EQ(describe(buffer_chars()), describe(text)) << what;
    ASSERT_EQ(PT, pt) << what;
    ASSERT_EQ(PT_BYTE, CHAR_TO_BYTE(pt)) << what;
    for (const mmarker &m : markers) {
      ASSERT_EQ(marker_position(m.m), m.pos) << what;
      ASSERT_EQ(XMARKER(m.m)->bytepos, CHAR_TO_BYTE(m.pos)) << what;
    }
    for (const moverlay &o : overlays) {
      ASSERT_EQ(XFIXNUM(Foverlay_start(o.ov)), o.start) << what;
      ASSERT_EQ(XFIXNUM(Foverlay_end(o.ov)), o.end) << what;
    }
    ASSERT_EQ(buffer_text_fault(current_buffer), nullptr) << what;
    // A buffer without text properties may have no interval tree, so there is nothing to check
    // then; the same holds for overlays below.
    if (current_buffer->text->intervals) {
      ASSERT_EQ(interval_tree_fault(current_buffer->text->intervals, false), nullptr) << what;
    }
    if (current_buffer->overlays) {
      ASSERT_EQ(itree_check(current_buffer->overlays), nullptr) << what;
    }
  }

  // One entry of the undo list carried out, as undo would.
  static void replay(lisp_object entry) {
    if (FIXNUMP(entry)) return;  // point
    if (!CONSP(entry)) FAIL() << "unknown undo entry";
    lisp_object car = XCAR(entry), cdr = XCDR(entry);
    if (EQ(car, Qt) || MARKERP(car)) return;  // first change; marker adjustment
    if (FIXNUMP(car) && FIXNUMP(cdr)) {       // an insertion
      del_range(XFIXNUM(car), XFIXNUM(cdr));
    } else if (STRINGP(car) && FIXNUMP(cdr)) {  // a deletion
      // The position in a deletion entry can be negative; only its size says where the text goes
      // back.
      intptr_t at = std::abs(XFIXNUM(cdr));
      // insert_from_string inserts at point, so point has to be brought to the old place first.
      temp_set_point_both(current_buffer, at, CHAR_TO_BYTE(at));
      insert_from_string(car, 0, 0, SCHARS(car), SBYTES(car), false);
    } else if (NILP(car)) {  // (nil PROP VAL BEG . END)
      // For (nil face red 3 . 5), cdr is (face red 3 . 5), and two more steps leave the pair (3 .
      // 5). A nil value puts nil as the face, which buffer_chars reads as no face.
      lisp_object prop = XCAR(cdr), val = XCAR(XCDR(cdr)), range = XCDR(XCDR(cdr));
      Fput_text_property(XCAR(range), XCDR(range), prop, val, Qnil);
    } else if (EQ(car, intern("apply"))) {  // (apply set-buffer-multibyte FLAG)
      lisp_object call[2] = {XCAR(cdr), XCAR(XCDR(cdr))};
      Ffuncall(2, call);
    } else {
      FAIL() << "unknown undo entry";
    }
  }
};

TEST_F(EditScript, RandomEditsMatchTheModelAndUndoBringsEachStateBack) {
  other_multi_text = {{'x', 1}, {0xE9, 0}, {'\n', 2}, {0x3B1, 1}, {'y', 0}};
  other_multi = keep(Fget_buffer_create(build_string("script-other"), Qnil));
  set_buffer_internal_1(XBUFFER(other_multi));
  lisp_object s = make_text(other_multi_text);
  insert_from_string(s, 0, 0, SCHARS(s), SBYTES(s), false);
  // This must describe what is built below: the byte 0xff reads back as character 0x3FFFFF, and
  // blue covers positions 1 and 2 but not q.
  other_uni_text = {{'p', 2}, {0x3FFFFF, 2}, {'q', 0}};
  other_uni = keep(Fget_buffer_create(build_string("script-unibyte"), Qnil));
  set_buffer_internal_1(XBUFFER(other_uni));
  Fset_buffer_multibyte(Qnil);
  insert("p\xffq", 3);
  Fput_text_property(make_fixnum(1), make_fixnum(3), intern("face"), intern("blue"), Qnil);

  lisp_object buf = keep(Fget_buffer_create(build_string("script"), Qnil));
  set_buffer_internal_1(XBUFFER(buf));
  BVAR(current_buffer, undo_list) = Qnil;
  // history[k] is the text after the k-th recorded group, and steps[k - 1] names the step that led
  // to it. Only characters and faces are kept, so undo is not checked for markers or overlays.
  std::vector<std::vector<mchar>> history = {text};
  std::vector<std::string> steps;
  for (int i = 0; i < STEPS; i++) {
    lisp_object undo_before = BVAR(current_buffer, undo_list);
    std::string what = "step " + std::to_string(i) + ": " + step();
    check_state(what);
    if (HasFatalFailure()) return;
    Fundo_boundary();
    // Recording puts new entries at the head of the list, so an unchanged head means the step left
    // nothing to undo. Adding a history entry anyway would shift the later groups against their
    // states.
    if (EQ(BVAR(current_buffer, undo_list), undo_before)) continue;  // no change: no group
    steps.push_back(what);
    history.push_back(text);
    if (i % 250 == 249) Fgarbage_collect();
  }

  // Undo, group by group, back to the empty buffer.
  lisp_object list = BVAR(current_buffer, undo_list);
  // Recording is switched off so that the replay's own edits add no entries; the local variable
  // still holds the old list.
  BVAR(current_buffer, undo_list) = Qt;
  for (size_t k = history.size() - 1; k > 0; k--) {
    while (CONSP(list) && NILP(XCAR(list))) list = XCDR(list);
    // The start of the group is kept for the failure message, since list moves on to the nil that
    // ends the group.
    lisp_object group = list;
    for (; CONSP(list) && !NILP(XCAR(list)); list = XCDR(list)) replay(XCAR(list));
    ASSERT_EQ(describe(buffer_chars()), describe(history[k - 1]))
        << "undoing " << steps[k - 1] << " by " << repr(group).substr(0, 200);
    ASSERT_EQ(buffer_text_fault(current_buffer), nullptr);
  }
  EXPECT_EQ(Z, BEG);
  for (lisp_object b : {buf, other_multi, other_uni}) Fkill_buffer(b);
  // Dropping the list lets the collector free the script's objects, while the variable itself
  // stays registered.
  roots = Qnil;
}

}  // namespace
