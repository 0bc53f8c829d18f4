// The display iterator's record operations and set-up: saved states pushed
// and popped field by field, box-run flags across face changes, the copy
// protocol over the bidi cache, the window and buffer settings init_iterator
// reads, strings with precision and field width, and recorded row positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "alloc.h"
#include "bidi.h"
#include "buffer.h"
#include "composite.h"
#include "dispnew.h"
#include "face.h"
#include "forms.h"
#include "frame.h"
#include "globals.h"
#include "insdel.h"
#include "iterator.h"
#include "lisp_world.h"
#include "pixel_glyphs.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

// Runs the display iterator against small split frames and compares its fields with worked values.
// The fixture empties one named buffer, a window maker builds a frame showing it, and `at` sets up
// the shared iterator `it` on that window; a window must therefore exist before `at` is called.
// Tests mostly walk a table of cases and call `at` again for a case, so that state left by the
// case before does not leak in. Global switches such as face_change or
// Vtruncate_partial_width_windows are put back by the tests that alter them, while TearDown turns
// the bidi inhibition back on and frees faces and glyphs of the frames in `made`.
class Iterator : public split_frame_test {
 protected:
  void SetUp() override {
    split_frame_test::SetUp();
    buffer = Fget_buffer_create(build_string(" *iterator test*"), Qnil);
    Fset_buffer(buffer);
    // Fget_buffer_create hands back an existing buffer of this name, so local settings and text
    // from an earlier test could still be in it. The locals are dropped and the text erased before
    // a test relies on defaults or on positions counted from 1.
    Fkill_all_local_variables(Qnil);
    Ferase_buffer();
  }
  // Reordering needs the generated property tables.
  static void load_bidi_tables() {
    ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bidi-class", "uni-bidi.ol")));
    ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("mirroring", "uni-mirrored.ol")));
    ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bracket-type", "uni-brackets.ol")));
    bidi_initialize();
  }
  void TearDown() override {
    // The frames are still dereferenced here, so this loop has to run before the base class tears
    // its world down. The pointer is cleared after xfree so that nothing later sees the freed
    // block.
    for (frame *f : made) {
      free_frame_faces(f);
      free_glyphs(f);
      xfree(f->mode_spec_buffer);
      f->mode_spec_buffer = nullptr;
    }
    redisplay__inhibit_bidi = true;
    split_frame_test::TearDown();
  }
  // The left window of a text-terminal frame (cells of one pixel) or of a
  // window-system frame of 8x16 cells, showing the test buffer.
  window *tty_window() {
    // A call builds a new split frame and `left` then names that frame's left window. A test that
    // calls this twice must keep the earlier window pointer itself if it still needs it.
    made.push_back(XFRAME(split_frame(nullptr, 1, 1)));
    return XWINDOW(left);
  }
  window *x_window() {
    frame *f = XFRAME(x_frame());
    f->terminal_->rif = &fixed_metrics_interface;  // the marks are measured through it
    made.push_back(f);
    // A window-system frame realizes its faces from its colour parameters.
    store_frame_param(f, Qforeground_color, build_string("black"));
    store_frame_param(f, Qbackground_color, build_string("white"));
    return XWINDOW(left);
  }
  // W with margins of two and one columns.
  static window *margined(window *w) {
    w->left_margin_cols = 2, w->right_margin_cols = 1;
    return w;
  }
  // Fset acts on the current buffer's binding of a per-buffer variable, so the test buffer has to
  // be current when this is called. The change reaches an iterator at its next set-up.
  static void set(const char *variable, lisp_object value) { Fset(symbol_named(variable), value); }
  // IT on W at character position CHARPOS of the test buffer.
  display_iterator *at(window *w, int64_t charpos, int base_face = DEFAULT_FACE_ID) {
    // Position 0 stands for "no position" and is passed on with byte 0, because CHAR_TO_BYTE needs
    // a real position of the current buffer. The iterator is returned so that a check can read a
    // field straight from the call, as in at(w, 0)->line_wrap.
    return init_iterator(&it, w, charpos, charpos > 0 ? CHAR_TO_BYTE(charpos) : 0, nullptr, base_face);
  }
  lisp_object buffer = Qnil;
  display_iterator it;
  std::vector<frame *> made;  // their faces and glyphs are freed after the test
};

// --- Saved states ---

// One saved field: set it on the iterator before the push, change it after,
// and see the pop bring the first value back.
struct saved_field {
  const char *name;
  std::function<void(display_iterator *, bool)> set;  // the first (true) or the second value
  std::function<bool(const display_iterator *)> is_first;
};

TEST_F(Iterator, PushAndPopRestoreEverySavedField) {
  window *w = tty_window();
  lisp_object str = build_string("abc"), overlay = Fcons(Qt, Qt), width = make_float(1.5);
  // The two values of an entry must differ and be told apart by is_first. Some are picked for
  // their range: 4000000000 for end_pos does not fit in 32 bits, so saving it through an int would
  // show, and the negative -7 and -3 would show a lost sign.
  const saved_field fields[] = {
      {"string", [&](display_iterator *i, bool a) { i->string = a ? str : Qnil; },
       [&](const display_iterator *i) { return EQ(i->string, str); }},
      {"string_nchars", [](display_iterator *i, bool a) { i->string_nchars = a ? -7 : 3; },
       [](const display_iterator *i) { return i->string_nchars == -7; }},
      {"end_pos", [](display_iterator *i, bool a) { i->end_pos = a ? 4000000000 : 2; },
       [](const display_iterator *i) { return i->end_pos == 4000000000; }},
      {"stop_pos", [](display_iterator *i, bool a) { i->stop_pos = a ? 11 : 12; },
       [](const display_iterator *i) { return i->stop_pos == 11; }},
      {"last_stop_pos", [](display_iterator *i, bool a) { i->last_stop_pos = a ? 13 : 14; },
       [](const display_iterator *i) { return i->last_stop_pos == 13; }},
      {"base_stop_pos", [](display_iterator *i, bool a) { i->base_stop_pos = a ? 15 : 16; },
       [](const display_iterator *i) { return i->base_stop_pos == 15; }},
      {"composition", [](display_iterator *i, bool a) { i->composition.id = a ? 9 : -1, i->composition.stop_pos = a ? 7 : 8; },
       [](const display_iterator *i) { return i->composition.id == 9 && i->composition.stop_pos == 7; }},
      {"face_id", [](display_iterator *i, bool a) { i->face_id = a ? 1 : 2; },
       [](const display_iterator *i) { return i->face_id == 1; }},
      {"current", [](display_iterator *i, bool a) { i->current = a ? display_pos{{5, 6}, 17, {2, 3}, 4} : display_pos{{1, 1}, -1, {-1, -1}, -1}; },
       [](const display_iterator *i) {
         // One member from each part of the position is compared: the buffer position, the overlay
         // string index, the string position and the display vector index. The second value
         // differs from the first in each of them, so a part that was not restored fails the
         // check.
         return i->current.pos.bytepos == 6 && i->current.overlay_string_index == 17 &&
                i->current.string_pos.charpos == 2 && i->current.display_vector_index == 4;
       }},
      {"position", [](display_iterator *i, bool a) { i->position = a ? text_pos{21, 22} : text_pos{23, 24}; },
       [](const display_iterator *i) { return i->position.charpos == 21 && i->position.bytepos == 22; }},
      {"from_overlay", [&](display_iterator *i, bool a) { i->from_overlay = a ? overlay : Qnil; },
       [&](const display_iterator *i) { return EQ(i->from_overlay, overlay); }},
      {"area", [](display_iterator *i, bool a) { i->area = a ? area_right_margin : area_text; },
       [](const display_iterator *i) { return i->area == area_right_margin; }},
      {"paragraph_embedding", [](display_iterator *i, bool a) { i->paragraph_embedding = a ? R2L : L2R; },
       [](const display_iterator *i) { return i->paragraph_embedding == R2L; }},
      {"multibyte_p", [](display_iterator *i, bool a) { i->multibyte_p = !a; },
       [](const display_iterator *i) { return !i->multibyte_p; }},
      {"string_from_display_prop_p", [](display_iterator *i, bool a) { i->string_from_display_prop_p = a; },
       [](const display_iterator *i) { return i->string_from_display_prop_p; }},
      {"string_from_prefix_prop_p", [](display_iterator *i, bool a) { i->string_from_prefix_prop_p = a; },
       [](const display_iterator *i) { return i->string_from_prefix_prop_p; }},
      {"avoid_cursor_p", [](display_iterator *i, bool a) { i->avoid_cursor_p = a; },
       [](const display_iterator *i) { return i->avoid_cursor_p; }},
      {"from_display_prop_p", [](display_iterator *i, bool a) { i->from_display_prop_p = a; },
       [](const display_iterator *i) { return i->from_display_prop_p; }},
      {"line_wrap", [](display_iterator *i, bool a) { i->line_wrap = a ? wrap_word : wrap_truncate; },
       [](const display_iterator *i) { return i->line_wrap == wrap_word; }},
      {"voffset", [](display_iterator *i, bool a) { i->voffset = a ? -3 : 5; },
       [](const display_iterator *i) { return i->voffset == -3; }},
      {"space_width", [&](display_iterator *i, bool a) { i->space_width = a ? width : Qnil; },
       [&](const display_iterator *i) { return EQ(i->space_width, width); }},
      {"font_height", [&](display_iterator *i, bool a) { i->font_height = a ? width : Qnil; },
       [&](const display_iterator *i) { return EQ(i->font_height, width); }},
  };
  for (const saved_field &field : fields) {
    SCOPED_TRACE(field.name);
    // A fresh set-up empties the stack and wipes what the previous field's setter left, so the
    // depths of 1 and 0 below hold for each entry.
    at(w, 0);
    // With a buffer as the source the pop would reset the string position to -1, as the next test
    // checks, and the "current" entry, which expects a string position of 2, would fail. The
    // source is set before field.set so that an entry can still override the string.
    it.source = source_string;  // walking a string, whose position the pop keeps
    it.string = str;
    field.set(&it, true);
    push_it(&it, nullptr);
    EXPECT_EQ(it.stack_depth, 1);
    field.set(&it, false);
    // Proves that the second value really replaced the first. Without this check a setter that
    // changed nothing would make the later check pass even if the pop restored nothing.
    EXPECT_FALSE(field.is_first(&it));
    pop_it(&it);
    EXPECT_EQ(it.stack_depth, 0);
    EXPECT_TRUE(field.is_first(&it));
  }
}

TEST_F(Iterator, PopOfABufferStateForgetsTheStringPositionAndNamesTheBuffer) {
  window *w = tty_window();
  at(w, 0);
  // Set before the push, so the saved state holds 4 as well. The -1 expected after the pop thus
  // shows that popping to a buffer drops the string position instead of bringing back the saved
  // one.
  it.current.string_pos = {4, 4};
  text_pos given = {30, 31};
  // A position handed to the push is saved in place of the iterator's own. After it.position is
  // changed to 1, the pop has to deliver 30 and 31, values the iterator never held itself.
  push_it(&it, &given);
  EXPECT_FALSE(it.stack[0].display_ellipsis_p);
  it.string = build_string("x");
  it.object = it.string;
  it.position = {1, 1};
  pop_it(&it);
  EXPECT_TRUE(NILP(it.string));
  EXPECT_EQ(it.current.string_pos.charpos, -1);
  EXPECT_EQ(it.current.string_pos.bytepos, -1);
  EXPECT_TRUE(EQ(it.object, w->contents));
  EXPECT_EQ(it.position.charpos, 30);  // the position given to the push
  EXPECT_EQ(it.position.bytepos, 31);
}

// Pushes a state whose source is an image, a stretch or a widget, overwrites the fields, and pops.
// The object comes back for the three of them, the image number and slice only for an image.
TEST_F(Iterator, ObjectsOfImagesStretchesAndWidgetsAreSavedWithTheirSource) {
  window *w = tty_window();
  lisp_object spec = list2(Qspace, Qt), slice = make_fixnum(40);
  for (element_source source : {source_image, source_stretch, source_xwidget}) {
    SCOPED_TRACE(int(source));
    at(w, 0);
    it.source = source;
    it.object = spec;
    it.image_id = 77;
    it.slice[2] = slice;
    push_it(&it, nullptr);
    it.source = source_buffer;
    it.object = Qnil, it.image_id = 0, it.slice[2] = Qnil;
    pop_it(&it);
    EXPECT_EQ(it.source, source);
    EXPECT_TRUE(EQ(it.object, spec));
    // For a stretch or a widget the 77 set before the push is not saved, so the 0 written after
    // the push is still there when the pop is done. The slice follows the same rule and stays nil.
    EXPECT_EQ(it.image_id, source == source_image ? 77 : 0);
    EXPECT_TRUE(EQ(it.slice[2], source == source_image ? slice : Qnil));
  }
}

TEST_F(Iterator, APoppedDisplayVectorReturnsToWhatWasWalked) {
  window *w = tty_window();
  static const char text[] = "native";
  lisp_object str = build_string("lisp");
  // What a popped display vector goes back to is found from the strings the iterator has set, not
  // from a saved source: a native string is looked at first, then a Lisp string, and the buffer is
  // what remains. The first case sets both strings to show which one takes precedence.
  struct walked {
    const char *name;
    const char *native;
    lisp_object string;
    element_source expected;
  } cases[] = {
      {"native string", text, str, source_c_string},
      {"Lisp string", nullptr, str, source_string},
      {"buffer", nullptr, Qnil, source_buffer},
  };
  for (const walked &c : cases) {
    SCOPED_TRACE(c.name);
    at(w, 0);
    it.native_string = reinterpret_cast<const unsigned char *>(c.native);
    it.string = c.string;
    it.source = source_display_vector;
    // Qt is neither the buffer nor a string, so in the buffer case the check on the object can
    // hold only if the pop put the window's contents there.
    it.object = Qt;
    push_it(&it, nullptr);
    it.source = source_string;
    pop_it(&it);
    EXPECT_EQ(it.source, c.expected);
    if (c.expected == source_buffer) {
      EXPECT_TRUE(EQ(it.object, w->contents));
    }
  }
}

TEST_F(Iterator, LeavingADisplayPropertyForAnotherPositionSeesItsOverlayStringsAgain) {
  window *w = tty_window();
  insert_string("abcdef");
  struct leaving {
    bool from_display_prop, nested;
    int64_t new_charpos;
    bool still_ignored;
  } cases[] = {
      {true, false, 4, false},   // a new position with the stack empty
      {true, false, 1, true},    // the same position
      {true, true, 4, true},     // a state still saved below
      {false, false, 4, true},   // not a display-property state
  };
  for (const leaving &c : cases) {
    SCOPED_TRACE(std::to_string(c.from_display_prop) + std::to_string(c.nested) + std::to_string(c.new_charpos));
    at(w, 1);
    // The extra push leaves one state on the stack after the pop below. In that case the flag has
    // to stay set although the position goes from 1 to 4, since the iterator is still inside
    // something else.
    if (c.nested) push_it(&it, nullptr);
    text_pos target = {c.new_charpos, c.new_charpos};
    push_it(&it, &target);
    // These flags are set after the push, so they belong to the state being left and not to the
    // saved one. The pop decides by the state being left: coming from a display property at 1 and
    // landing at 4 with an empty stack clears the ignore flag, while landing at 1 keeps it.
    it.from_display_prop_p = c.from_display_prop;
    it.ignore_overlay_strings_at_pos_p = true;
    pop_it(&it);
    EXPECT_EQ(it.ignore_overlay_strings_at_pos_p, c.still_ignored);
  }
}

TEST_F(Iterator, ASixthPushOrAnUnknownSourceAborts) {
  // The threadsafe style runs the test again in a child process for a death statement instead of
  // continuing from a bare fork. The abort happens in that child, so the iterator here is
  // unchanged after each EXPECT_DEATH, and the empty pattern accepts whatever is printed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  window *w = tty_window();
  at(w, 0);
  // Fills the stack exactly to its limit, which must still work. The push after it has no slot
  // left and has to abort rather than write past the array.
  for (int i = 0; i < iterator_stack_size; i++) push_it(&it, nullptr);
  EXPECT_EQ(it.stack_depth, iterator_stack_size);
  EXPECT_DEATH(push_it(&it, nullptr), "");
  at(w, 0);
  it.source = element_source(7);
  EXPECT_DEATH(push_it(&it, nullptr), "");
  at(w, 0);
  push_it(&it, nullptr);
  // The bad source is written straight into the saved entry, because a push would already refuse
  // it, as the check above shows. This way the abort comes from the pop's own handling of the
  // source.
  it.stack[0].source = element_source(-1);
  EXPECT_DEATH(pop_it(&it), "");
}

TEST_F(Iterator, BoxRunsStartWhereABoxedFaceFollowsAnUnboxedOne) {
  window *w = tty_window();
  at(w, 0);
  frame *f = it.frame;
  // Two boxed faces and two plain ones among the basic faces; 9999 is no face.
  const int boxed1 = MODE_LINE_ACTIVE_FACE_ID, boxed2 = MODE_LINE_INACTIVE_FACE_ID;
  const int plain1 = DEFAULT_FACE_ID, plain2 = HEADER_LINE_FACE_ID, missing = 9999;
  for (int id : {boxed1, boxed2, plain1, plain2}) {
    ASSERT_NE(FACE_FROM_ID_OR_NULL(f, id), nullptr);
    // The box is set directly on the realized faces, so the test does not depend on how the basic
    // faces are defined. The flags are read from these faces by number, and 9999 yields a null
    // face.
    FACE_FROM_ID_OR_NULL(f, id)->box = id == boxed1 || id == boxed2 ? FACE_SIMPLE_BOX : FACE_NO_BOX;
  }
  // The first pair of flags is what the iterator holds before the call, the second what it must
  // hold after. The box flag follows the face now in use; the start flag is raised when a boxed
  // face follows one without a box and is otherwise left alone. For plain1 to boxed1, false and
  // false become true and true; for boxed1 to plain1 a start flag of true stays true while the box
  // flag drops.
  struct change {
    int previous, now;
    bool start_before, box_before;
    bool start, box;
  } cases[] = {
      {plain1, boxed1, false, false, true, true},
      {boxed1, boxed2, false, true, false, true},   // within one run
      {boxed1, boxed2, true, true, true, true},     // a run already starting stays so
      {missing, boxed1, false, false, true, true},  // an unknown face has no box
      {boxed1, plain1, false, true, false, false},
      {boxed1, plain1, true, true, true, false},    // a started run is the producer's to end
      {plain1, plain2, false, false, false, false},
      {plain1, missing, true, true, true, true},    // no face now: nothing is decided
  };
  for (const change &c : cases) {
    SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.now));
    it.face_id = c.now;
    it.start_of_box_run_p = c.start_before;
    it.face_box_p = c.box_before;
    restore_face_box_flags(&it, c.previous);
    EXPECT_EQ(it.start_of_box_run_p, c.start);
    EXPECT_EQ(it.face_box_p, c.box);
  }
}

// The positions the bidi iterator visits in N steps from where IT stands.
std::vector<int64_t> visual_steps(display_iterator *it, int n) {
  std::vector<int64_t> out;
  for (int i = 0; i < n; i++) {
    // Moves the embedded bidi iterator directly, so the display iterator's own position fields
    // stay where they were. The moves also add to the bidi cache, which is shared and not part of
    // the iterator.
    bidi_move_to_visually_next(&it->bidi_it);
    out.push_back(it->bidi_it.charpos);
  }
  return out;
}

// Leaves out shelved_bytes on purpose: it depends on snapshots still outstanding, not on the cache
// contents, and the test below checks it separately.
bool same_cache(const bidi_cache_info &a, const bidi_cache_info &b) {
  return a.size == b.size && a.used == b.used && a.start == b.start && a.open_segments == b.open_segments;
}

TEST_F(Iterator, CopiesRestoredOrKeptLeaveTheBidiCacheWhole) {
  // Right-to-left runs with brackets fill the cache as they are reordered.
  insert_string("abc \xd7\x90\xd7\x91\xd7\x92 (\xd7\x93\xd7\x94) 12 \xd7\x95\xd7\x96 def\nnext line\n");
  load_bidi_tables();
  window *w = tty_window();
  // Reordering has to be allowed before the set-up, because init_iterator decides there whether
  // the iterator reorders at all.
  redisplay__inhibit_bidi = false;
  at(w, 1);
  ASSERT_TRUE(it.bidi_p);
  // The paragraph's direction has to be known before the first visual step. NEUTRAL_DIR leaves it
  // to the text, whose first strong letter is the Latin "a", so the paragraph runs left to right.
  bidi_paragraph_init(NEUTRAL_DIR, &it.bidi_it, false);
  // Six steps put some entries in the cache before the first snapshot. With the walks of 12 and 4
  // below they make 22, the number of characters before the first newline, so no walk gets past
  // that newline and the single paragraph set-up is enough.
  visual_steps(&it, 6);
  bidi_cache_info before = bidi_cache_status();
  ASSERT_GT(before.used, 0);

  // Try a walk and come back: the same cache, and the same walk again.
  display_iterator saved;
  // Copying the iterator alone is not enough, since the walk changes the shared cache too. save_it
  // therefore also shelves the cache and returns the snapshot, which must be handed back once,
  // either to restore_it or to bidi_unshelve_cache.
  void *snapshot = save_it(&saved, &it);
  std::vector<int64_t> tried = visual_steps(&it, 12);
  EXPECT_GT(bidi_cache_status().shelved_bytes, 0);
  restore_it(&it, &saved, snapshot);
  EXPECT_TRUE(same_cache(bidi_cache_status(), before));
  EXPECT_EQ(bidi_cache_status().shelved_bytes, 0);
  // Equal positions after the restore show that the cache and the bidi iterator fit together
  // again; with one of them put back and the other not, the second walk could differ from the
  // first.
  EXPECT_EQ(visual_steps(&it, 12), tried);

  // Keep what a walk found: the snapshot is only freed.
  snapshot = save_it(&saved, &it);
  std::vector<int64_t> rest = visual_steps(&it, 4);
  bidi_cache_info walked = bidi_cache_status();
  // The true argument releases the snapshot without copying it back, so the cache keeps what the 4
  // steps added and the shelved byte count still returns to 0.
  bidi_unshelve_cache(snapshot, true);
  EXPECT_TRUE(same_cache(bidi_cache_status(), walked));
  EXPECT_EQ(bidi_cache_status().shelved_bytes, 0);
  // Restoring the copy would now put back the state before those 4 steps.
  EXPECT_NE(it.bidi_it.charpos, saved.bidi_it.charpos);
  EXPECT_EQ(rest.size(), 4u);
}

// --- Set-up ---

TEST_F(Iterator, ChangedFacesAreRealizedAgainUnlessThatIsInhibited) {
  window *w = tty_window();
  at(w, 0);
  frame *f = it.frame;
  struct change {
    const char *name;
    bool global, own, inhibited;
    bool realized_again;
  } cases[] = {
      {"every frame's faces changed", true, false, false, true},
      {"this frame's faces changed", false, true, false, true},
      {"nothing changed", false, false, false, false},
      {"freeing inhibited", true, true, true, false},
  };
  for (const change &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears both flags and sets the iterator up once, so that the faces exist and are settled
    // before the mark is put on the default face. Otherwise a change left pending by an earlier
    // case could drop the mark.
    face_change = f->face_change = false;
    at(w, 0);
    FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID)->box = FACE_SIMPLE_BOX;  // a mark realizing drops
    face_change = c.global, f->face_change = c.own;
    // The inhibition covers just the one set-up below and is lifted right after it, ahead of the
    // ASSERT that could leave the test early with the switch still on.
    inhibit_free_realized_faces = c.inhibited;
    at(w, 0);
    inhibit_free_realized_faces = false;
    ASSERT_NE(FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID), nullptr);
    // Realizing builds the default face anew, without the box set by hand, so a missing box means
    // it was realized again and a remaining box means it was kept.
    EXPECT_EQ(FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID)->box == FACE_NO_BOX, c.realized_again);
    if (!c.inhibited) {
      EXPECT_FALSE(face_change);
    }
  }
  // The last case is the inhibited one, so both change flags are still set and the marked face is
  // still in use. Both are undone here so that nothing after the test sees them.
  face_change = f->face_change = false;
  FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID)->box = FACE_NO_BOX;
}

TEST_F(Iterator, ARemappedBaseFaceIsTheOneUsed) {
  window *w = tty_window();
  // A first set-up without remapping gives the number to compare against: the base face is then
  // the very number asked for.
  at(w, 0, MODE_LINE_ACTIVE_FACE_ID);
  EXPECT_EQ(it.base_face_id, MODE_LINE_ACTIVE_FACE_ID);
  lisp_object saved = Vface_remapping_alist;
  eval_text("(setq face-remapping-alist '((mode-line-active :weight bold :underline t)))", true);
  at(w, 0, MODE_LINE_ACTIVE_FACE_ID);
  // The list is put back directly after the set-up that needs it. The checks below only read the
  // iterator, which already holds the remapped face's number.
  Vface_remapping_alist = saved;
  EXPECT_NE(it.base_face_id, MODE_LINE_ACTIVE_FACE_ID);
  EXPECT_EQ(it.face_id, it.base_face_id);
  EXPECT_NE(FACE_FROM_ID_OR_NULL(it.frame, it.base_face_id), nullptr);
}

TEST_F(Iterator, LineSpacingIsSaturatedPixels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // On this frame of 8x16 cells a float is a share of the 16-pixel line: 0.5 gives 8, and 0.99
  // gives 15.84, cut to 15. Values beyond the int range stop at INT32_MAX. Nil or a negative
  // number falls back to the frame's spacing, so -2 with a frame value of 4 gives 4, while NaN
  // gives 0 even where the frame asks for 5.
  struct spacing {
    const char *name;
    lisp_object value;
    int frame_spacing;
    int expected;
  } cases[] = {
      {"nil", Qnil, 0, 0},
      {"nil, the frame's", Qnil, 3, 3},
      {"pixels", make_fixnum(5), 3, 5},
      {"negative pixels, the frame's", make_fixnum(-2), 4, 4},
      {"a factor of the line height", make_float(0.5), 0, 8},
      {"a factor truncated", make_float(0.99), 0, 15},
      {"a huge factor", make_float(1e300), 0, INT32_MAX},
      {"infinity", make_float(std::numeric_limits<double>::infinity()), 0, INT32_MAX},
      {"NaN", make_float(nan), 5, 0},
      {"pixels past the int range", make_fixnum(int64_t(INT32_MAX) + 1), 0, INT32_MAX},
      {"the largest fixnum", make_fixnum(MOST_POSITIVE_FIXNUM), 0, INT32_MAX},
  };
  window *w = x_window();
  for (const spacing &c : cases) {
    SCOPED_TRACE(c.name);
    set("line-spacing", c.value);
    // The frame's value is set anew for each case, so that a fallback shows that case's number and
    // not one left over from the case before.
    XFRAME(w->frame)->extra_line_spacing = c.frame_spacing;
    EXPECT_EQ(at(w, 0)->extra_line_spacing, c.expected);
    // Mode lines and text terminals have no extra spacing.
    EXPECT_EQ(at(w, 0, MODE_LINE_ACTIVE_FACE_ID)->extra_line_spacing, 0);
  }
  window *t = tty_window();
  set("line-spacing", make_fixnum(5));
  EXPECT_EQ(at(t, 0)->extra_line_spacing, 0);
}

TEST_F(Iterator, BufferSettingsReachTheIterator) {
  window *w = tty_window();
  // A negative number and t both become -1 for selective display, while 3 is kept and nil gives 0.
  // Tab widths from 1 to 1000 are taken as they are; 0 and 1001 lie just outside and fall back to
  // 8.
  struct setting {
    const char *variable;
    lisp_object value;
    std::function<bool(const display_iterator &)> holds;
  } cases[] = {
      {"selective-display", make_fixnum(-5), [](const display_iterator &i) { return i.selective == -1; }},
      {"selective-display", Qt, [](const display_iterator &i) { return i.selective == -1; }},
      {"selective-display", make_fixnum(3), [](const display_iterator &i) { return i.selective == 3; }},
      {"selective-display", Qnil, [](const display_iterator &i) { return i.selective == 0; }},
      {"tab-width", make_fixnum(0), [](const display_iterator &i) { return i.tab_width == 8; }},
      {"tab-width", make_fixnum(1001), [](const display_iterator &i) { return i.tab_width == 8; }},
      {"tab-width", make_fixnum(1000), [](const display_iterator &i) { return i.tab_width == 1000; }},
      {"tab-width", make_fixnum(1), [](const display_iterator &i) { return i.tab_width == 1; }},
      {"ctl-arrow", Qnil, [](const display_iterator &i) { return !i.ctl_arrow_p; }},
      {"ctl-arrow", Qt, [](const display_iterator &i) { return i.ctl_arrow_p; }},
      {"selective-display-ellipses", Qnil, [](const display_iterator &i) { return !i.selective_display_ellipsis_p; }},
      {"selective-display-ellipses", Qt, [](const display_iterator &i) { return i.selective_display_ellipsis_p; }},
  };
  for (const setting &c : cases) {
    // The -99 is just a label in the trace for a value that is not a fixnum, here nil or t,
    // because XFIXNUM may be applied only to fixnums.
    SCOPED_TRACE(std::string(c.variable) + " " + std::to_string(FIXNUMP(c.value) ? XFIXNUM(c.value) : -99));
    set(c.variable, c.value);
    EXPECT_TRUE(c.holds(*at(w, 0)));
  }
  EXPECT_TRUE(at(w, 0)->multibyte_p);
  Fset_buffer_multibyte(Qnil);
  EXPECT_FALSE(at(w, 0)->multibyte_p);
}

TEST_F(Iterator, LinesWrapUnlessSomethingTruncatesThem) {
  window *w = x_window();  // 400 of the frame's 800 pixels: 50 columns
  lisp_object saved_partial = Vtruncate_partial_width_windows;
  // The number for partial-width windows is a minimum in columns. This window has 400 / 8 = 50
  // columns, so a limit of 50 is met and lines wrap, while 51 is not met and lines are cut off.
  struct wrapping {
    const char *name;
    std::function<void()> arrange;
    int base_face;
    line_wrap_method expected;
  } cases[] = {
      {"plain", [] {}, DEFAULT_FACE_ID, wrap_window},
      {"word-wrap", [] { set("word-wrap", Qt); }, DEFAULT_FACE_ID, wrap_word},
      {"truncate-lines", [] { set("truncate-lines", Qt); }, DEFAULT_FACE_ID, wrap_truncate},
      {"scrolled", [w] { w->hscroll = 2; }, DEFAULT_FACE_ID, wrap_truncate},
      {"a mode line", [] {}, MODE_LINE_ACTIVE_FACE_ID, wrap_truncate},
      {"partial width t", [] { Vtruncate_partial_width_windows = Qt; }, DEFAULT_FACE_ID, wrap_truncate},
      {"partial width 50", [] { Vtruncate_partial_width_windows = make_fixnum(50); }, DEFAULT_FACE_ID, wrap_window},
      {"partial width 51", [] { Vtruncate_partial_width_windows = make_fixnum(51); }, DEFAULT_FACE_ID, wrap_truncate},
  };
  for (const wrapping &c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back whatever an earlier case may have arranged, so that the one thing arrange()
    // changes is what decides. A scroll of 2 left on the window, for example, would make the later
    // cases truncate too.
    Vtruncate_partial_width_windows = Qnil;
    set("word-wrap", Qnil), set("truncate-lines", Qnil);
    w->hscroll = 0;
    c.arrange();
    EXPECT_EQ(at(w, 0, c.base_face)->line_wrap, c.expected);
    // The mark at the edge is measured for the way lines end.
    bool truncating = c.expected == wrap_truncate;
    // The mark in use takes one 8-pixel column, and the width of the other mark stays 0. Which of
    // them is measured follows from the line_wrap value just checked.
    EXPECT_EQ(it.truncation_pixel_width, truncating ? 8 : 0);
    EXPECT_EQ(it.continuation_pixel_width, truncating ? 0 : 8);
  }
  Vtruncate_partial_width_windows = saved_partial;
  // A full-width window ignores the partial-width rule.
  XWINDOW(right)->pixel_left = 0, XWINDOW(right)->pixel_width = 800;
  // With t any partial-width window would truncate, as the "partial width t" case shows. The right
  // window was stretched to start at 0 and span the frame's 800 pixels, so it no longer counts as
  // partial and still wraps.
  Vtruncate_partial_width_windows = Qt;
  EXPECT_EQ(at(XWINDOW(right), 0)->line_wrap, wrap_window);
  Vtruncate_partial_width_windows = saved_partial;
  // Without special glyphs nothing is measured.
  it.frame->no_special_glyphs = true;
  EXPECT_EQ(at(w, 0)->continuation_pixel_width, 0);
}

TEST_F(Iterator, TheVisibleRangeLeavesRoomForTheMarksAndTheBorder) {
  // Works out the range the iterator may fill. For the text area, 400 - 14 - 2 - 16 - 8 - 8 - 8 =
  // 344. Without the right fringe the area grows to 352, but the mark needs a column of 8 there,
  // which gives 344 again. Three scrolled columns shift both ends by 3 * 8 = 24. A mode line spans
  // the window less its 2-pixel divider, 398.
  struct range {
    const char *name;
    bool x;
    std::function<window *()> arrange;
    int base_face;
    int first, last;
  } cases[] = {
      // 400 pixels less a 14-pixel bar, a 2-pixel divider, margins of 16
      // and 8 and fringes of 8: 344, the right fringe holding the marks.
      {"text area", true, [this] { return margined(x_window()); }, DEFAULT_FACE_ID, 0, 344},
      {"no right fringe", true,
       [this] {
         window *w = margined(x_window());
         w->right_fringe_width = 0;
         return w;
       },
       DEFAULT_FACE_ID, 0, 352 - 8},
      {"scrolled 3 columns", true,
       [this] {
         window *w = margined(x_window());
         w->hscroll = 3;
         return w;
       },
       DEFAULT_FACE_ID, 24, 24 + 344},
      {"a mode line", true, [this] { return margined(x_window()); }, MODE_LINE_ACTIVE_FACE_ID, 0, 398},
      // Text terminals: a column for the mark, another for the border.
      {"terminal", false, [this] { return tty_window(); }, DEFAULT_FACE_ID, 0, 400 - 1 - 1},
      {"terminal, rightmost", false,
       [this] {
         // Called for its effect: it builds the frame and sets `right`. The rightmost window has
         // no border column to give up, so just the mark's column comes off the 400.
         tty_window();
         return XWINDOW(right);
       },
       DEFAULT_FACE_ID, 0, 400 - 1},
      {"terminal mode line", false, [this] { return tty_window(); }, MODE_LINE_ACTIVE_FACE_ID, 0, 399},
  };
  for (const range &c : cases) {
    SCOPED_TRACE(c.name);
    // The window is built here and not in the table, because each maker replaces `left` and
    // `right`. A case thus gets a frame of its own, with the margins, fringe and scroll it asked
    // for.
    window *w = c.arrange();
    at(w, 0, c.base_face);
    EXPECT_EQ(it.first_visible_x, c.first);
    EXPECT_EQ(it.last_visible_x, c.last);
    EXPECT_EQ(it.last_visible_y, window_text_bottom_y(w));
  }
  // A boxed mode-line face starts a box run and gives up its box's width.
  window *w = x_window();
  // Sets the iterator up on the new window before its frame is used. Until then it.frame would
  // still name the frame of the loop's last case, and the box would be put on the wrong face.
  at(w, 0);
  face *mode_line = FACE_FROM_ID_OR_NULL(it.frame, MODE_LINE_ACTIVE_FACE_ID);
  mode_line->box = FACE_SIMPLE_BOX, mode_line->box_vertical_width = 3;
  face_change = it.frame->face_change = false;  // keep the faces as they are now
  at(w, 0, MODE_LINE_ACTIVE_FACE_ID);
  EXPECT_EQ(it.face_id, MODE_LINE_ACTIVE_FACE_ID);
  EXPECT_TRUE(it.face_box_p && it.start_of_box_run_p);
  EXPECT_EQ(it.last_visible_x, 398 - 3);
}

TEST_F(Iterator, LinesAboveTheTextMoveItsFirstRowDown) {
  struct above {
    const char *name;
    bool header, tab;
    int vscroll;
    int y;
  } cases[] = {
      {"none", false, false, 0, 0},
      {"a header line", true, false, 0, 16},
      {"a tab line", false, true, 0, 16},
      {"both, scrolled", true, true, 5, 16 + 16 + 5},
  };
  for (const above &c : cases) {
    SCOPED_TRACE(c.name);
    window *w = x_window();
    set("header-line-format", c.header ? build_string("h") : Qnil);
    set("tab-line-format", c.tab ? build_string("t") : Qnil);
    // The scroll and the header and tab line formats come before the body is measured below,
    // because these lines take height away from the body. Each line above the text adds 16 pixels
    // to the first row's position, so both with a scroll of 5 give 37.
    w->vscroll = c.vscroll;
    // The window's body as the window code last recorded it.
    w->old_body_pixel_width = window_body_width(w, window_body_in_pixels);
    w->old_body_pixel_height = window_body_height(w, window_body_in_pixels);
    XFRAME(w->frame)->window_change = false;
    at(w, 0);
    EXPECT_EQ(it.header_line_p, c.header);
    EXPECT_EQ(it.tab_line_p, c.tab);
    EXPECT_EQ(it.current_y, c.y);
    EXPECT_FALSE(it.frame->window_change) << "an unchanged body is no window change";
    // A recorded height one pixel off is enough to report a change. Further down the height is put
    // right again and the width made wrong instead, so each dimension is shown to count by itself.
    // The flag is cleared in between, as it would otherwise still be set from the first check.
    w->old_body_pixel_height++;
    at(w, 0);
    EXPECT_TRUE(it.frame->window_change);
    it.frame->window_change = false;
    w->old_body_pixel_height--, w->old_body_pixel_width--;
    at(w, 0);
    EXPECT_TRUE(it.frame->window_change);
  }
}

TEST_F(Iterator, ReorderingAndTheParagraphDirectionFollowTheBuffer) {
  load_bidi_tables();
  insert_string("text");
  // The paragraph direction counts only when the text is reordered. If reordering is inhibited,
  // switched off in the buffer, or the buffer is unibyte, the embedding is left to right even
  // where the buffer asks for right to left. With reordering on and no direction given it stays
  // NEUTRAL_DIR, to be found from the text.
  struct direction {
    const char *name;
    bool inhibited;
    lisp_object reordering, paragraph;
    bool multibyte;
    bool bidi;
    bidi_dir embedding;
  } cases[] = {
      {"inhibited", true, Qt, Qnil, true, false, L2R},
      {"from the text", false, Qt, Qnil, true, true, NEUTRAL_DIR},
      {"right to left", false, Qt, symbol_named("right-to-left"), true, true, R2L},
      {"left to right", false, Qt, symbol_named("left-to-right"), true, true, L2R},
      {"not reordered", false, Qnil, symbol_named("right-to-left"), true, false, L2R},
      {"unibyte", false, Qt, symbol_named("right-to-left"), false, false, L2R},
  };
  window *w = tty_window();
  for (const direction &c : cases) {
    SCOPED_TRACE(c.name);
    redisplay__inhibit_bidi = c.inhibited;
    set("bidi-display-reordering", c.reordering);
    set("bidi-paragraph-direction", c.paragraph);
    // The buffer holds only ASCII text, so switching between multibyte and unibyte leaves
    // character position 1 and its byte position valid.
    Fset_buffer_multibyte(c.multibyte ? Qt : Qnil);
    at(w, 1);
    EXPECT_EQ(it.bidi_p, c.bidi);
    EXPECT_EQ(it.paragraph_embedding, c.embedding);
    EXPECT_EQ(it.bidi_it.display_window, w);
  }
  // Right-to-left lines need the mark's room on the left when only the right fringe has some.
  window *x = x_window();
  redisplay__inhibit_bidi = false;
  set("bidi-display-reordering", Qt);
  // The loop's last case left the buffer unibyte, which would switch reordering off. That case
  // also left the paragraph direction at right to left, and the check below depends on it.
  Fset_buffer_multibyte(Qt);
  x->left_fringe_width = 0;
  EXPECT_EQ(at(x, 1)->last_visible_x, window_box_width(x, area_text) - 8);
  redisplay__inhibit_bidi = true;
  // With reordering inhibited the lines run left to right and the right fringe holds the mark, so
  // no column is taken from the text area and the full width is available.
  EXPECT_EQ(at(x, 1)->last_visible_x, window_box_width(x, area_text));
}

TEST_F(Iterator, APositionedIteratorStartsThereAndAnUnpositionedOneNowhere) {
  insert_string("one\ntwo\n");
  window *w = tty_window();
  at(w, 0);
  EXPECT_EQ(it.source, source_buffer);
  EXPECT_EQ(it.stop_pos, 0);
  EXPECT_EQ(it.current.pos.charpos, 0);
  EXPECT_EQ(it.current.overlay_string_index, -1);
  EXPECT_EQ(it.current.display_vector_index, -1);
  EXPECT_EQ(it.current.string_pos.charpos, -1);
  EXPECT_EQ(it.composition.id, -1);
  // The composition state points back to the iterator that holds it. A plain structure copy would
  // leave this pointer at the original, so code that copies an iterator has to keep it in mind.
  EXPECT_EQ(it.composition.parent_iterator, &it);
  at(w, 5);
  EXPECT_EQ(it.current.pos.charpos, 5);
  EXPECT_EQ(it.position.charpos, 5);
  EXPECT_EQ(it.start.pos.charpos, 5);
  // The text has 8 characters, so ZV is 9, one past the last of them. With nothing to stop for
  // earlier, the next stop is that end as well.
  EXPECT_EQ(it.end_pos, ZV);
  EXPECT_EQ(it.stop_pos, ZV) << "no overlay or composition stops the text before its end";
  EXPECT_TRUE(EQ(it.object, w->contents));
  EXPECT_EQ(it.face_id, DEFAULT_FACE_ID);
  EXPECT_EQ(it.stack_depth, 0);
  // An overlay starting later is the next stop.
  Fmake_overlay(make_fixnum(7), make_fixnum(8), Qnil, Qnil, Qnil);
  // The stop is the nearest place ahead where something may change. From position 2 that is the
  // overlay's start at 7, although the overlay has no properties. The overlay stays in place, so
  // the stop at 4 below shows that the nearer of two candidates is taken.
  EXPECT_EQ(at(w, 2)->stop_pos, 7);
  // A `composition' property before it starts a run of other properties: a stop.
  compose_text(4, 6, Qnil, Qnil, Qnil);
  at(w, 2);
  EXPECT_EQ(it.stop_pos, 4);
}

TEST_F(Iterator, StringsAreCutByPrecisionAndPaddedToTheFieldWidth) {
  // Precision and width both count from the starting character. Precision limits the characters
  // taken: from 2 with precision 3 gives 5. The width then moves end_pos past them for padding but
  // never cuts: "abcdef" from 1 with precision 2 and width 4 gives 3 characters and an end of 5. A
  // width of -1 pads up to 10000000 past the start, and 0 means no limit or no padding.
  struct shown {
    const char *name;
    const char *native;  // else the Lisp string TEXT
    const char *text;
    int64_t charpos, precision, field_width;
    int multibyte;
    // Byte positions differ from character positions in multibyte text: the accented letter takes
    // two bytes, so character 2 starts at byte 3, and after a four-byte character, character 1
    // starts at byte 4. A sequence cut short by the end of a native string still counts as one
    // character.
    int64_t end_pos, nchars, bytepos;
  } cases[] = {
      {"precision 3 of 10", nullptr, "0123456789", 0, 3, 0, -1, 3, 3, 0},
      {"precision from character 2", nullptr, "0123456789", 2, 3, 0, -1, 5, 5, 2},
      {"precision past the end", nullptr, "0123456789", 0, 20, 0, -1, 10, 10, 0},
      {"field width 5 of 2", nullptr, "ab", 0, 0, 5, -1, 5, 2, 0},
      {"field width below the length", nullptr, "abcdef", 0, 0, 3, -1, 6, 6, 0},
      {"field width -1", nullptr, "ab", 0, 0, -1, -1, 10000000, 2, 0},
      {"field width -1 from character 1", nullptr, "ab", 1, 0, -1, -1, 10000001, 2, 1},
      {"both", nullptr, "abcdef", 0, 2, 5, -1, 5, 2, 0},
      {"multibyte Lisp string", nullptr, "a\xc3\xa9" "b", 2, 0, 0, -1, 3, 3, 3},
      {"native multibyte", "a\xc3\xa9 b", nullptr, 2, 0, 0, 1, 4, 4, 3},
      {"native, a four-byte character", "\xf0\x9f\x98\x80z", nullptr, 1, 0, 0, 1, 2, 2, 4},
      {"native unibyte", "ab\xe9", nullptr, 1, 0, 0, 0, 3, 3, 1},
      {"native, cut short by its end", "a\xe3", nullptr, 0, 0, 0, 1, 2, 2, 0},
      {"native with precision and width", "abcdef", nullptr, 1, 2, 4, 1, 5, 3, 1},
  };
  window *w = tty_window();
  for (const shown &c : cases) {
    SCOPED_TRACE(c.name);
    at(w, 0);
    lisp_object string = c.native ? Qnil : build_string(c.text);
    reseat_to_string(&it, c.native, string, c.charpos, c.precision, c.field_width, c.multibyte);
    EXPECT_EQ(it.end_pos, c.end_pos);
    EXPECT_EQ(it.string_nchars, c.nchars);
    EXPECT_EQ(it.stop_pos, c.charpos);
    EXPECT_EQ(it.last_stop_pos, c.charpos);
    // A native string keeps its place in current.pos and leaves the string position at -1, while a
    // Lisp string uses current.string_pos. Code that reads the place has to look at the source
    // first.
    if (c.native) {
      EXPECT_EQ(it.source, source_c_string);
      EXPECT_EQ(it.current.pos.charpos, c.charpos);
      EXPECT_EQ(it.current.pos.bytepos, c.bytepos);
      EXPECT_EQ(it.current.string_pos.charpos, -1);
      EXPECT_TRUE(NILP(it.string));
    } else {
      EXPECT_EQ(it.source, source_string);
      EXPECT_TRUE(EQ(it.string, string));
      EXPECT_EQ(it.native_string, nullptr);
      EXPECT_EQ(it.current.string_pos.charpos, c.charpos);
      EXPECT_EQ(it.current.string_pos.bytepos, c.bytepos);
    }
    EXPECT_EQ(it.current.overlay_string_index, -1);
    EXPECT_EQ(it.current.display_vector_index, -1);
  }
}

TEST_F(Iterator, StringsTakeTheStandardDisplayTableAndReorderByTheDefault) {
  load_bidi_tables();
  window *w = tty_window();
  // Fmake_char_table reads the number of extra slots from this property of the purpose symbol, so
  // it has to be set before the table is made.
  Fput(Qdisplay_table, symbol_named("char-table-extra-slots"), make_fixnum(6));
  lisp_object table = Fmake_char_table(Qdisplay_table, Qnil);
  Fset(Qstandard_display_table, table);
  at(w, 0);
  reseat_to_string(&it, nullptr, build_string("abc"), 0, 0, 0, -1);
  EXPECT_TRUE(EQ(it.display_table, table));
  // The table is taken away again at once, so the set-ups further down run without a standard
  // display table. The iterator checked above already holds its own reference.
  Fset(Qstandard_display_table, Qnil);
  EXPECT_FALSE(it.bidi_p) << "reordering is inhibited";
  redisplay__inhibit_bidi = false;
  lisp_object text = build_string("abcdefgh");
  at(w, 0);
  // Starts at character 1 with precision 4, so the bidi iterator is told the string ends at 1 + 4
  // = 5 although the text has 8 characters. Reordering must not look at characters that will not
  // be shown.
  reseat_to_string(&it, nullptr, text, 1, 4, 0, 1);
  ASSERT_TRUE(it.bidi_p);
  EXPECT_TRUE(EQ(it.bidi_it.string_source.lisp_string, text));
  EXPECT_EQ(it.bidi_it.string_source.length, 5) << "as far as the precision";
  EXPECT_EQ(it.bidi_it.charpos, 1);
  EXPECT_TRUE(it.bidi_it.at_first_element);
  EXPECT_EQ(it.bidi_it.paragraph_direction, NEUTRAL_DIR);
  // The bidi iterator keeps this very pointer instead of copying the bytes, as the check below
  // shows. The array is static because `it` belongs to the fixture and outlives this function.
  static const char native[] = "xyz";
  at(w, 0);
  reseat_to_string(&it, native, Qnil, 0, 0, 0, 0);
  EXPECT_EQ(it.bidi_it.string_source.byte_string, reinterpret_cast<const unsigned char *>(native));
  EXPECT_TRUE(it.bidi_it.string_source.unibyte);
}

TEST_F(Iterator, RecordedRowPositionsComeBack) {
  insert_string("first line\nsecond line\nthird\n");
  window *w = tty_window();
  // Position 12 is the start of the second line: ten characters and a newline come before it. The
  // case with a string position of 3 shows that this part of a recorded position is brought back
  // even though the buffer position is the same.
  struct recorded {
    const char *name;
    display_pos pos;
  } cases[] = {
      {"a buffer position", {{12, 12}, -1, {-1, -1}, -1}},
      {"inside a string", {{12, 12}, -1, {3, 3}, -1}},
      {"the text's start", {{1, 1}, -1, {-1, -1}, -1}},
  };
  for (const recorded &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(init_from_display_pos(&it, w, &c.pos));
    EXPECT_EQ(it.current.pos.charpos, c.pos.pos.charpos);
    EXPECT_EQ(it.current.pos.bytepos, c.pos.pos.bytepos);
    EXPECT_EQ(it.current.string_pos.charpos, c.pos.string_pos.charpos);
    EXPECT_EQ(it.current.string_pos.bytepos, c.pos.string_pos.bytepos);
    EXPECT_EQ(it.current.overlay_string_index, -1);
    EXPECT_EQ(it.current.display_vector_index, -1);

    // The braces zero the fields not set here, so `continued` is false and pixel_width 0 until the
    // test sets them for the end of the row.
    glyph_row row{};
    row.start_pos = c.pos;
    row.continuation_width = 40;
    EXPECT_TRUE(init_to_row_start(&it, w, &row));
    EXPECT_EQ(it.start.pos.charpos, c.pos.pos.charpos);
    EXPECT_EQ(it.start.string_pos.charpos, c.pos.string_pos.charpos);
    EXPECT_EQ(it.continuation_lines_width, 40);
    EXPECT_EQ(it.current_x, 0);

    // The row after a continued row goes on where it ended, wider by its width.
    row.end_pos = c.pos;
    row.pixel_width = 300;
    row.continued = true;
    EXPECT_TRUE(init_to_row_end(&it, w, &row));
    EXPECT_EQ(it.current.pos.charpos, c.pos.pos.charpos);
    // The row itself began 40 pixels into its line and is 300 wide, so the row after it begins at
    // 340. When the row is not continued a new line starts, and the sum returns to 0 although both
    // numbers are still in the row.
    EXPECT_EQ(it.continuation_lines_width, 340);
    row.continued = false;
    EXPECT_TRUE(init_to_row_end(&it, w, &row));
    EXPECT_EQ(it.continuation_lines_width, 0);
  }
  // Inside the caret form of a control character: its display vector is
  // built again and delivery resumes at the recorded glyph.
  Ferase_buffer();
  // An octal escape takes at most three digits, so the text is "a", the control character at
  // position 2, and "b" as a character of its own.
  insert_string("a\001b");
  set("ctl-arrow", Qt);
  // Index 1 is the second glyph of the two-glyph caret form, the caret itself being index 0. That
  // is why the first element delivered below is the letter A and not the caret.
  display_pos in_vector = {{2, 2}, -1, {-1, -1}, 1};
  EXPECT_TRUE(init_from_display_pos(&it, w, &in_vector));
  EXPECT_NE(it.display_vector, nullptr);
  EXPECT_EQ(it.current.display_vector_index, 1);
  ASSERT_TRUE(get_next_display_element(&it));
  EXPECT_EQ(it.ch, 'A');
  // An overlay string that is not there cannot reproduce its row.
  display_pos gone = {{3, 3}, 2, {0, 0}, -1};
  EXPECT_FALSE(init_from_display_pos(&it, w, &gone));
  glyph_row row{};
  row.end_pos = gone;
  EXPECT_FALSE(init_to_row_end(&it, w, &row));
}

TEST_F(Iterator, AWindowStartAtALineStartIsLeftAsSetUp) {
  insert_string("first line\nsecond\n");
  struct start {
    const char *name;
    bool header, tab;
    int64_t charpos;
    int first_vpos;
  } cases[] = {
      {"the beginning", false, false, 1, 0},
      {"after a newline", false, false, 12, 0},
      {"under a header line", true, false, 12, 1},
      {"under a tab and a header line", true, true, 1, 2},
  };
  for (const start &c : cases) {
    SCOPED_TRACE(c.name);
    window *w = tty_window();
    set("header-line-format", c.header ? build_string("h") : Qnil);
    set("tab-line-format", c.tab ? build_string("t") : Qnil);
    // A second iterator set up by init_iterator alone is the yardstick: at a line start,
    // start_display must leave the vertical position, wrapping and right edge as that set-up made
    // them. The text is ASCII, so the character position also serves as the byte position.
    display_iterator plain;
    init_iterator(&plain, w, c.charpos, c.charpos, nullptr, DEFAULT_FACE_ID);
    start_display(&it, w, {c.charpos, c.charpos});
    // first_vpos counts the lines above the text, so a header line makes it 1 and a tab line with
    // a header line makes it 2, whatever the starting character.
    EXPECT_EQ(it.first_vpos, c.first_vpos);
    EXPECT_EQ(it.current.pos.charpos, c.charpos);
    EXPECT_EQ(it.current_y, plain.current_y);
    EXPECT_EQ(it.current_x, 0);
    EXPECT_EQ(it.continuation_lines_width, 0);
    EXPECT_EQ(it.line_wrap, plain.line_wrap);
    EXPECT_EQ(it.last_visible_x, plain.last_visible_x);
  }
}

TEST_F(Iterator, ModeHeaderAndTabLinesGetTheirRowsOfTheDesiredMatrix) {
  frame *f = XFRAME(live_frame(true));
  made.push_back(f);
  // This frame does not come from the fixture's window makers, so its root window has to be given
  // the test buffer. Otherwise the tab line format set below would not be the one the window
  // reads.
  Fset_window_buffer(f->root_window, buffer, Qnil);
  // Sizes the glyph matrices of the frame's windows. The desired matrix is looked up only
  // afterwards, and more than two rows are required because the table uses rows 0 and 1 and the
  // last check uses row 2.
  adjust_frame_glyphs(f);
  window *w = XWINDOW(f->root_window);
  glyph_matrix *m = w->desired_matrix;
  ASSERT_NE(m, nullptr);
  ASSERT_GT(m->row_count, 2);
  // Which row a line gets depends on its base face: mode lines take the last one, the tab line row
  // 0, and the header line row 1 or 0 depending on whether a tab line stands above it. Buffer text
  // gets no row from the set-up.
  struct line {
    const char *name;
    int base_face;
    bool tab;
    int row;  // -1: none
  } cases[] = {
      {"buffer text", DEFAULT_FACE_ID, false, -1},
      {"active mode line", MODE_LINE_ACTIVE_FACE_ID, false, m->row_count - 1},
      {"inactive mode line", MODE_LINE_INACTIVE_FACE_ID, true, m->row_count - 1},
      {"tab line", TAB_LINE_FACE_ID, true, 0},
      {"header line under a tab line", HEADER_LINE_FACE_ID, true, 1},
      {"header line alone", HEADER_LINE_FACE_ID, false, 0},
  };
  for (const line &c : cases) {
    SCOPED_TRACE(c.name);
    set("tab-line-format", c.tab ? build_string("t") : Qnil);
    at(w, 0, c.base_face);
    EXPECT_EQ(it.glyph_row, c.row < 0 ? nullptr : matrix_row(m, c.row));
    if (c.base_face == HEADER_LINE_FACE_ID) {
      EXPECT_EQ(m->has_tab_line, c.tab);
    }
  }
  // A row the caller gives wins.
  init_iterator(&it, w, 0, 0, matrix_row(m, 2), MODE_LINE_ACTIVE_FACE_ID);
  EXPECT_EQ(it.glyph_row, matrix_row(m, 2));
}

TEST_F(Iterator, LongLinesAreLaidOutInRegionsAroundPointOrTheNewPosition) {
  for (int i = 0; i < 500; i++) insert_string("0123456789");  // one line of 5000 characters
  window *w = tty_window();
  // The window is sized before get_narrowed_len is asked, since the region's length depends on the
  // window.
  place(left, 0, 0, 40, 10);
  Fset_window_point(left, make_fixnum(3000));
  current_buffer->long_line_optimizations = true;
  lisp_object saved_partial = Vtruncate_partial_width_windows;
  Vtruncate_partial_width_windows = Qnil;  // lines wrap in this narrow window
  const int64_t len = get_narrowed_len(w);
  // These bounds keep the positions used below meaningful. With a length under 1000 the region
  // around 3000 ends at 4000 at most, and half a length further is still inside the 5000
  // characters. With more than 100, position 10 falls in the first stretch, so its region is cut
  // off at BEGV.
  ASSERT_GT(len, 100);
  ASSERT_LT(len, 1000);
  // The region runs from one length before the stretch holding P to the end of that stretch, by
  // integer division. If the length were 400, position 3000 would lie in stretch 7, and the region
  // would run from 6 * 400 = 2400 to 8 * 400 = 3200, clipped to the buffer.
  auto near_begv = [&](int64_t p) { return std::max<int64_t>(BEGV, len * (p / len - 1)); };
  auto near_zv = [&](int64_t p) { return std::min<int64_t>(ZV, len * (p / len + 1)); };

  at(w, 100);  // the first region is around the window's point
  EXPECT_EQ(it.narrowing_begv, near_begv(3000));
  EXPECT_EQ(it.narrowing_zv, near_zv(3000));
  EXPECT_EQ(it.large_narrowing_begv, get_large_narrowing_begv(3000));
  EXPECT_EQ(it.large_narrowing_zv, get_large_narrowing_zv(3000));

  // Reseating outside the region moves it around the new position.
  int64_t outside = near_zv(3000) + len / 2;
  // Moves the smaller region around the new position, while the large one stays around 3000, as
  // the check on large_narrowing_begv shows.
  reseat(&it, {outside, outside}, false);
  EXPECT_EQ(it.narrowing_begv, near_begv(outside));
  EXPECT_EQ(it.narrowing_zv, near_zv(outside));
  EXPECT_EQ(it.large_narrowing_begv, get_large_narrowing_begv(3000));
  // Inside it, or while redisplay wraps lines, the region stays.
  int64_t begv = it.narrowing_begv;
  reseat(&it, {begv + 1, begv + 1}, false);
  EXPECT_EQ(it.narrowing_begv, begv);
  redisplaying_p = true;
  at(w, begv + 1);
  // The region is held in place during redisplay only when lines wrap. If this window truncated
  // them, the reseat to 10 would be free to move the region and the check after it would test
  // something else.
  ASSERT_NE(it.line_wrap, wrap_truncate);
  reseat(&it, {10, 10}, false);
  // The global flag is cleared before the results are looked at. The same reseat is then repeated
  // without it and moves the region to the start of the buffer, which shows that the flag was what
  // held it.
  redisplaying_p = false;
  Vtruncate_partial_width_windows = saved_partial;
  EXPECT_EQ(it.narrowing_begv, near_begv(3000));
  reseat(&it, {10, 10}, false);
  EXPECT_EQ(it.narrowing_begv, BEGV);
  // Without the optimisation there is no region.
  current_buffer->long_line_optimizations = false;
  EXPECT_EQ(at(w, 100)->narrowing_begv, 0);
}

}  // namespace
