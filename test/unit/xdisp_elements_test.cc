// Element delivery: what the display iterator hands the layout code for
// buffer text, strings and native strings, traced element by element.

#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "composite.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "alloc.h"
#include "insdel.h"
#include "lread.h"
#include "frame_world.h"
#include "iterator.h"
#include "lisp_world.h"
#include "window.h"
#include "xfaces.h"

namespace {

// Set the buffer-local variable NAME of the current buffer.
void set_local(const char *name, lisp_object value) { Fset(intern(name), value); }

lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

class Elements : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"faces"});
    // Looks of their own, so that a merge that did not happen shows.
    lisp("(progn (internal-set-lisp-face-attribute 'escape-glyph :inverse-video t (selected-frame))"
         " (internal-set-lisp-face-attribute 'nobreak-space :underline t (selected-frame))"
         " (internal-set-lisp-face-attribute 'nobreak-hyphen :inverse-video t (selected-frame))"
         " (internal-set-lisp-face-attribute 'nobreak-hyphen :underline t (selected-frame))"
         " (internal-make-lisp-face 'trace-bold)"
         " (internal-set-lisp-face-attribute 'trace-bold :weight 'bold (selected-frame)))");
  }
  // The Lisp face id of `trace-bold', as glyph codes carry it.
  static int bold_lface() { return int(XFIXNUM(Fget(intern("trace-bold"), intern("face")))); }
  static int derived(const char *face) {
    return lookup_derived_face(nullptr, XFRAME(selected_frame), intern(face), DEFAULT_FACE_ID, false);
  }
  void SetUp() override {
    window_world_test::SetUp();
    saved_category_table = Vunicode_category_table;
    walk("");  // frees the faces a pending face change made stale, before a case takes face ids
  }
  void TearDown() override {
    Vunicode_category_table = saved_category_table;
    Fset_window_display_table(selected_window, Qnil);
    Vnobreak_char_display = Qt;
    nobreak_char_ascii_display = display_raw_bytes_as_hex = unibyte_display_via_language_environment = false;
    window_world_test::TearDown();
  }
  // The elements of TEXT shown in the selected window from its start.
  std::vector<element_step> walk(const char *text, glyph_row *row = nullptr, bool reseat_p = false) {
    window *w = window_showing(text);
    iterator_on_window(&it, w, BEGV, row);
    return trace_elements(&it, 10000, reseat_p);
  }
  std::string shown(const char *text) { return shown_text(walk(text)); }
  display_iterator it;
  lisp_object saved_category_table = Qnil;
};

// A display table in the window of the buffer last shown.
lisp_object window_display_table_made() {
  lisp_object table = lisp("(progn (put 'display-table 'char-table-extra-slots 6) (make-char-table 'display-table))");
  Fset_window_display_table(selected_window, table);
  return table;
}

// --- Control characters and raw bytes ---

TEST_F(Elements, ControlCharactersByCtlArrowAndArea) {
  glyph_row mode_line_row{};
  mode_line_row.mode_line = true;
  glyph_row text_row{};
  struct control_case {
    const char *text;
    bool ctl_arrow;
    int area;  // glyph_row_area
    glyph_row *row;
    bool avoid_cursor;
    const char *want;
  } cases[] = {
      {"a\001b", true, area_text, nullptr, false, "a^Ab"},
      {"a\001b", false, area_text, nullptr, false, "a\\001b"},
      {"\177\037", true, area_text, nullptr, false, "^?^_"},
      {"\177\037", false, area_text, nullptr, false, "\\177\\037"},
      // Tabs and newlines show as themselves in the text area only.
      {"\t\n", true, area_text, nullptr, false, "\t\n"},
      {"\t\n", true, area_left_margin, nullptr, false, "^I^J"},
      {"\t\n", false, area_right_margin, nullptr, false, "\\011\\012"},
      {"\t\n", true, area_text, &mode_line_row, false, "\t^J"},
      {"\t\n", true, area_text, &text_row, true, "\t^J"},
      // Motion fills no row, yet must see what the layout shows.
      {"\t\n", true, area_text, nullptr, true, "\t^J"},
  };
  for (const control_case &c : cases) {
    window *w = window_showing(c.text);
    set_local("ctl-arrow", c.ctl_arrow ? Qt : Qnil);
    iterator_on_window(&it, w, BEGV, c.row);
    it.area = glyph_row_area(c.area);
    it.avoid_cursor_p = c.avoid_cursor;
    EXPECT_EQ(shown_text(trace_elements(&it)), c.want) << "text " << testing::PrintToString(c.text) << " area " << c.area;
  }
}

TEST_F(Elements, AnEscapeStandsForItsCharacterAndStepsPastIt) {
  set_local("ctl-arrow", Qt);
  int escape = derived("escape-glyph");
  ASSERT_NE(escape, DEFAULT_FACE_ID);
  std::vector<element_step> steps = walk("\001x");
  // Both glyphs of ^A come from the display vector at the control character's
  // position, in `escape-glyph' merged onto the text's face.
  EXPECT_EQ(trace_dump(steps), "v'^'@1#" + std::to_string(escape) + " v'A'@1#" + std::to_string(escape) + " b'x'@2");
}

TEST_F(Elements, RawBytesInOctalAndHex) {
  struct raw_case {
    int byte;
    bool hex;
    const char *want;
  } cases[] = {
      {0x80, false, "\\200"}, {0x80, true, "\\x80"}, {0xFF, false, "\\377"}, {0xFF, true, "\\xff"},
  };
  for (const raw_case &c : cases) {
    display_raw_bytes_as_hex = c.hex;
    window *w = window_showing("a");
    Finsert_char(make_fixnum(BYTE8_TO_CHAR(c.byte)), make_fixnum(1), Qnil);
    iterator_on_window(&it, w, BEGV);
    EXPECT_EQ(shown_text(trace_elements(&it)), std::string("a") + c.want) << c.byte << " hex " << c.hex;
  }
}

TEST_F(Elements, UnibyteBuffersByLanguageEnvironment) {
  for (bool via : {false, true}) {
    unibyte_display_via_language_environment = via;
    window *w = window_showing("");
    Fset_buffer_multibyte(Qnil);
    insert_1_both("a\xE9", 2, 2, false, true, false);
    iterator_on_window(&it, w, BEGV);
    std::vector<element_step> steps = trace_elements(&it);
    // The unibyte charset (ISO 8859-1 here) decodes 0xE9 to e-acute; otherwise it is a raw byte.
    EXPECT_EQ(shown_text(steps), via ? "a\u00e9" : "a\\351") << via;
    EXPECT_EQ(steps.back().position.charpos, 2) << via;
  }
}

// --- Display tables ---

TEST_F(Elements, DisplayTableEntries) {
  int bold = bold_lface();
  struct table_case {
    const char *entry;  // (aset TABLE ?b ENTRY)
    const char *want;
  } cases[] = {
      {"[?x ?y]", "axyc"},
      {"[]", "ac"},          // an empty vector hides the character
      {"\"xy\"", "abc"},     // not a vector: ignored
      {"?z", "abc"},
      {"[-1 \"s\" (?q . -2) (?q . 1048576)]", "a    c"},  // invalid glyph codes show as spaces
      {"[(?q . 0) 4194303]", "aq<3FFFFF>c"},
  };
  for (const table_case &c : cases) {
    window *w = window_showing("abc");
    lisp_object table = window_display_table_made();
    Faset(table, make_fixnum('b'), lisp(c.entry));
    iterator_on_window(&it, w, BEGV);
    EXPECT_EQ(shown_text(trace_elements(&it)), c.want) << c.entry;
  }

  // Leaving a vector steps past the whole character it stood for.
  window *wide = window_showing("a\u00e9c");
  Faset(window_display_table_made(), make_fixnum(0xE9), lisp("[?x ?y]"));
  iterator_on_window(&it, wide, BEGV);
  EXPECT_EQ(trace_dump(trace_elements(&it)), "b'a'@1 v'x'@2 v'y'@2 b'c'@3");

  // A glyph code's face is merged onto the text's; face 0 means none of its own.
  window *w = window_showing("abc");
  lisp_object table = window_display_table_made();
  char entry[64];
  snprintf(entry, sizeof entry, "[(?x . %d) ?y %d]", bold, 'z' | bold << 22);
  Faset(table, make_fixnum('b'), lisp(entry));
  iterator_on_window(&it, w, BEGV);
  std::vector<element_step> steps = trace_elements(&it);
  int merged = merge_faces(it.window, Qt, bold, DEFAULT_FACE_ID);
  ASSERT_NE(merged, DEFAULT_FACE_ID);
  EXPECT_EQ(trace_dump(steps), "b'a'@1 v'x'@2#" + std::to_string(merged) + " v'y'@2 v'z'@2#" +
                                   std::to_string(merged) + " b'c'@3");
}

TEST_F(Elements, BoxRunsInsideADisplayVector) {
  window *w = window_showing("abc");
  int boxed = merge_faces(XWINDOW(selected_window), Qt, bold_lface(), DEFAULT_FACE_ID);
  ASSERT_NE(boxed, DEFAULT_FACE_ID);
  FACE_FROM_ID_OR_NULL(XFRAME(selected_frame), boxed)->box = FACE_SIMPLE_BOX;
  char entry[64];
  snprintf(entry, sizeof entry, "[?w (?x . %d) (?y . %d) ?z]", bold_lface(), bold_lface());
  Faset(window_display_table_made(), make_fixnum('b'), lisp(entry));
  iterator_on_window(&it, w, BEGV);
  // Each glyph: its character, then whether it starts a boxed run, ends one, is boxed.
  std::string got;
  while (get_next_display_element(&it)) {
    got += char(it.ch);
    got += std::string(it.start_of_box_run_p ? "S" : "-") + (it.end_of_box_run_p ? "E" : "-") + (it.face_box_p ? "B " : "- ");
    it.start_of_box_run_p = it.end_of_box_run_p = false;  // the layout code clears them once used
    set_iterator_to_next(&it, false);
  }
  FACE_FROM_ID_OR_NULL(XFRAME(selected_frame), boxed)->box = FACE_NO_BOX;
  // One run over x and y: a box edge between them would split it.
  EXPECT_EQ(got, "a--- w--- xS-B y-EB z--- c--- ");
}

TEST_F(Elements, EscapeAndControlSlotsOfTheDisplayTable) {
  int bold = bold_lface(), escape = derived("escape-glyph");
  int bold_merged = merge_faces(XWINDOW(selected_window), Qt, bold, DEFAULT_FACE_ID);
  ASSERT_NE(escape, DEFAULT_FACE_ID);
  ASSERT_NE(bold_merged, DEFAULT_FACE_ID);
  struct slot_case {
    bool ctl_arrow;
    int slot;
    const char *value;
    const char *want;
    int face;  // of the whole sequence
  } cases[] = {
      {true, 3, "?!", "!A", escape},
      {false, 2, "?!", "!001", escape},
      {false, 3, "?!", "\\001", escape},  // the control slot serves ctl-arrow only
      {true, 3, "\"x\"", "^A", escape},   // not a glyph code: the default
      {true, 3, "BOLD-CARET", "^A", bold_merged},
      {false, 2, "BOLD-BANG", "!001", bold_merged},
  };
  for (const slot_case &c : cases) {
    window *w = window_showing("\001");
    set_local("ctl-arrow", c.ctl_arrow ? Qt : Qnil);
    lisp_object table = window_display_table_made();
    lisp_object value = !strcmp(c.value, "BOLD-CARET") ? Fcons(make_fixnum('^'), make_fixnum(bold))
                        : !strcmp(c.value, "BOLD-BANG") ? make_fixnum('!' | bold << 22)
                                                        : lisp(c.value);
    Fset_char_table_extra_slot(table, make_fixnum(c.slot), value);
    iterator_on_window(&it, w, BEGV);
    std::vector<element_step> steps = trace_elements(&it);
    EXPECT_EQ(shown_text(steps), c.want) << c.slot << " " << c.value;
    for (const element_step &s : steps) EXPECT_EQ(s.face_id, c.face) << c.slot << " " << c.value;
  }
}

// --- No-break characters and printable characters ---

TEST_F(Elements, NoBreakCharactersByNobreakCharDisplay) {
  Vunicode_category_table = Fmake_char_table(Qnil, Qnil);
  char_table_set(Vunicode_category_table, 0xA0, make_fixnum(23));  // Zs
  int space_face = derived("nobreak-space"), hyphen_face = derived("nobreak-hyphen"), escape = derived("escape-glyph");
  ASSERT_EQ((std::set<int>{DEFAULT_FACE_ID, space_face, hyphen_face, escape}).size(), 4u);
  struct nobreak_case {
    const char *setting;
    bool ascii;
    const char *text, *want;
    int face;
  } cases[] = {
      {"t", false, "\u00a0", "\u00a0", space_face},
      {"t", true, "\u00a0", " ", space_face},
      {"'other", false, "\u00a0", "\\ ", escape},
      {"nil", false, "\u00a0", "\u00a0", DEFAULT_FACE_ID},
      {"t", false, "\u00ad", "\u00ad", hyphen_face},
      {"t", true, "\u2011", "-", hyphen_face},
      {"'other", true, "\u2010", "\\-", escape},
      {"nil", false, "\u2010", "\u2010", DEFAULT_FACE_ID},
  };
  for (const nobreak_case &c : cases) {
    Vnobreak_char_display = lisp(c.setting);
    nobreak_char_ascii_display = c.ascii;
    std::vector<element_step> steps = walk(c.text);
    EXPECT_EQ(shown_text(steps), c.want) << c.setting << " " << c.text;
    for (const element_step &s : steps) EXPECT_EQ(s.face_id, c.face) << c.setting << " " << c.text;
  }
}

TEST_F(Elements, PrintableChars) {
  lisp_object saved = Vprintable_chars;
  Vprintable_chars = Fcopy_sequence(saved);
  char_table_set(Vprintable_chars, 0x4E00, Qnil);
  EXPECT_EQ(shown("\u4e00\u4e2d"), "\\47000\u4e2d");
  Vprintable_chars = saved;
}

// --- Strings ---

TEST_F(Elements, StringsWithPrecisionAndFieldWidth) {
  struct string_case {
    const char *text;
    int64_t charpos, precision, field_width;
    const char *want_dump;
  } cases[] = {
      {"abcdefghij", 0, 3, 0, "s'a'@0 s'b'@1 s'c'@2"},
      {"abcdefghij", 8, 0, 0, "s'i'@8 s'j'@9"},
      {"ab", 0, 0, 5, "s'a'@0 s'b'@1 s' '@-1 s' '@-1 s' '@-1"},
      {"abcd", 1, 2, 4, "s'b'@1 s'c'@2 s' '@-1 s' '@-1"},
      {"a\002", 0, 0, 0, "s'a'@0 v'^'@1 v'B'@1"},
  };
  window *w = window_showing("");
  set_local("ctl-arrow", Qt);
  for (const string_case &c : cases) {
    iterator_on_string(&it, w, build_string(c.text), c.charpos, c.precision, c.field_width);
    std::vector<element_step> steps = trace_elements(&it);
    EXPECT_EQ(trace_dump(steps, -1), c.want_dump) << c.text;
    EXPECT_EQ(it.kind, element_eob) << c.text;
  }
  // A negative field width fills until the caller stops.
  iterator_on_string(&it, w, build_string("ab"), 0, 0, -1);
  EXPECT_EQ(shown_text(trace_elements(&it, 50)), "ab" + std::string(48, ' '));
}

TEST_F(Elements, NativeStrings) {
  window *w = window_showing("");
  set_local("ctl-arrow", Qt);
  iterator_on_c_string(&it, w, "a\001\u00e9", 0, 5, 1);
  std::vector<element_step> steps = trace_elements(&it);
  EXPECT_EQ(shown_text(steps), "a^A\u00e9  ");
  for (const element_step &s : steps) EXPECT_TRUE(EQ(s.object, make_fixnum(0)));
  EXPECT_EQ(steps[0].position.charpos, 0);
  EXPECT_EQ(steps.back().position.charpos, -1);  // a filler
  // Read as unibyte, the two bytes of e-acute are raw bytes.
  iterator_on_c_string(&it, w, "\u00e9", 0, 0, 0);
  EXPECT_EQ(shown_text(trace_elements(&it)), "\\303\\251");
}

// --- Selective display and compositions ---

TEST_F(Elements, SelectiveDisplayWithAndWithoutEllipses) {
  struct selective_case {
    const char *setting;
    bool ellipses;
    const char *text, *want;
  } cases[] = {
      {"2", true, "a\n  b\n  c\nd", "a...\nd"},
      {"2", false, "a\n  b\n  c\nd", "a\nd"},
      {"3", true, "a\n  b\nd", "a\n  b\nd"},  // not indented enough
      {"t", true, "a\rhidden\nd", "a...\nd"},
      {"t", false, "a\rhidden\nd", "a\nd"},
      {"nil", true, "a\rb", "a^Mb"},
  };
  for (const selective_case &c : cases) {
    window *w = window_showing(c.text);
    set_local("ctl-arrow", Qt);
    set_local("selective-display", lisp(c.setting));
    set_local("selective-display-ellipses", c.ellipses ? Qt : Qnil);
    iterator_on_window(&it, w, BEGV);
    EXPECT_EQ(shown_text(trace_elements(&it, 100, true)), c.want) << c.setting << " " << c.text;
  }
  // The display table's ellipsis slot, when it is a vector, replaces the three periods.
  for (auto [slot, want] : {std::pair{"[?> ?>]", "a>>\nd"}, {"\">>\"", "a...\nd"}, {"[]", "a \nd"}}) {
    window *w = window_showing("a\rhidden\nd");
    set_local("selective-display", Qt);
    Fset_char_table_extra_slot(window_display_table_made(), make_fixnum(4), lisp(slot));
    iterator_on_window(&it, w, BEGV);
    EXPECT_EQ(shown_text(trace_elements(&it, 100, true)), want) << slot;
  }
}

TEST_F(Elements, StaticCompositions) {
  struct composition_case {
    const char *components;  // compose-region-internal 2 4 COMPONENTS
    const char *want;
  } cases[] = {
      {"nil", "a{b}e"},      // the run's own characters: the first is shown
      {"?Z", "a{Z}e"},
      {"\"\\tY\"", "a{Y}e"}, // tabs are passed over
      {"\"\\t\"", "a{ }e"},
      {"\"\"", "a{}e"},      // no glyphs: delivered once, then passed
      {"[?P 0 ?Q]", "a{P}e"},
  };
  for (const composition_case &c : cases) {
    window *w = window_showing("abde");
    Fcompose_region_internal(make_fixnum(2), make_fixnum(4), lisp(c.components), Qnil);
    iterator_on_window(&it, w, BEGV);
    std::vector<element_step> steps = trace_elements(&it);
    EXPECT_EQ(shown_text(steps), c.want) << c.components;
    ASSERT_EQ(steps.size(), 3u) << c.components;
    EXPECT_EQ(steps[1].position.charpos, 2);
    EXPECT_EQ(steps[2].position.charpos, 4);
  }
  // In a string too.
  window *w = window_showing("");
  lisp_object s = build_string("xyz\u00e9");
  Fcompose_string_internal(s, make_fixnum(0), make_fixnum(2), make_fixnum('W'), Qnil);
  iterator_on_string(&it, w, s);
  EXPECT_EQ(trace_dump(trace_elements(&it), -1), "s'{W}'@0 s'z'@2 s'\u00e9'@3");
}

// --- Queries ---

TEST_F(Elements, CharacterDecodingAndStringPositions) {
  struct decode_case {
    const char *bytes;
    int want, length;
  } cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xC1\xBF", 0x3FFFFF, 2},  // a raw byte
      {"\xE4\xB8\x80", 0x4E00, 3},
      {"\xF8\x88\x80\x80\x80", 0x200000, 5},
      {"\xFB\xBF\xBF\xBF\xBF", '?', 5},  // beyond the character space
  };
  for (const decode_case &c : cases) {
    int len = 0;
    EXPECT_EQ(check_char_and_length(reinterpret_cast<const unsigned char *>(c.bytes), &len), c.want) << c.bytes;
    EXPECT_EQ(len, c.length) << c.bytes;
  }
  lisp_object multi = build_string("a\u00e9\u4e00b");
  EXPECT_EQ(string_pos_nchars_ahead({1, 1}, multi, 2).bytepos, 6);
  EXPECT_EQ(string_pos_nchars_ahead({1, 1}, multi, 2).charpos, 3);
  EXPECT_EQ(string_pos_nchars_ahead({0, 0}, multi, 9).charpos, 4);  // not past the end
  lisp_object uni = make_unibyte_string("\xE9\xE9\xE9", 3);
  EXPECT_EQ(string_pos_nchars_ahead({1, 1}, uni, 2).bytepos, 3);
}

TEST_F(Elements, InDisplayVectorAndUnderlyingFace) {
  window *w = window_showing("a");
  lisp_object table = window_display_table_made();
  Faset(table, make_fixnum('a'), lisp("[?x ?y ?z]"));
  iterator_on_window(&it, w, BEGV);
  std::vector<bool> inside;
  while (get_next_display_element(&it)) {
    inside.push_back(in_display_vector_p(&it));
    set_iterator_to_next(&it, false);
  }
  EXPECT_EQ(inside, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(underlying_face_id(&it), it.base_face_id);
}

TEST_F(Elements, GlyphlessCharacters) {
  lisp_object saved = Vglyphless_char_display;
  Vglyphless_char_display = Fcopy_sequence(saved);
  struct glyphless_case {
    const char *method;
    const char *want;
    int kind_method;
  } cases[] = {
      {"'hex-code", "a<g>c", glyphless_hex_code},
      {"'thin-space", "a<g>c", glyphless_thin_space},
      {"\"ACR\"", "a<g>c", glyphless_acronym},
      {"'(empty-box . thin-space)", "a<g>c", glyphless_thin_space},  // a text terminal takes the cdr
      {"'zero-width", "ac", -1},
      {"'bogus", "abc", -1},
  };
  for (const glyphless_case &c : cases) {
    Faset(Vglyphless_char_display, make_fixnum('b'), lisp(c.method));
    std::vector<element_step> steps = walk("abc");
    EXPECT_EQ(shown_text(steps), c.want) << c.method;
    if (c.kind_method >= 0) {
      EXPECT_EQ(int(it.glyphless_method), c.kind_method) << c.method;
    }
  }
  // The no-font method: the extra slot, an empty box when that is unusable.
  display_iterator probe{};
  probe.frame = XFRAME(selected_frame);
  EXPECT_TRUE(EQ(lookup_glyphless_char_display(-1, &probe), intern("empty-box")));
  Fset_char_table_extra_slot(Vglyphless_char_display, make_fixnum(0), intern("zero-width"));
  EXPECT_TRUE(EQ(lookup_glyphless_char_display(-1, &probe), intern("empty-box")));
  EXPECT_EQ(probe.kind, element_glyphless);
  Vglyphless_char_display = saved;
}

TEST_F(Elements, EscapeFaceCacheIsForgottenWithTheFaces) {
  set_local("ctl-arrow", Qt);
  walk("\001");
  // A new look for escape glyphs frees the realized faces; the cached merge must go with them.
  lisp("(internal-set-lisp-face-attribute 'escape-glyph :underline t (selected-frame))");
  int after = walk("\001")[0].face_id;
  EXPECT_EQ(after, derived("escape-glyph"));
  const lisp_object *attrs = realized_face_attributes(XFRAME(selected_frame), after);
  ASSERT_NE(attrs, nullptr);
  EXPECT_TRUE(EQ(attrs[LFACE_UNDERLINE_INDEX], Qt));
  lisp("(internal-set-lisp-face-attribute 'escape-glyph :underline 'unspecified (selected-frame))");
}

// --- Reordering against fribidi ---

class ReorderedElements : public Elements {
 protected:
  static void SetUpTestSuite() {
    Elements::SetUpTestSuite();
    ASSERT_TRUE(load_bidi_tables());
  }
  void SetUp() override {
    Elements::SetUp();
    redisplay__inhibit_bidi = false;
  }
  void TearDown() override {
    redisplay__inhibit_bidi = true;
    Elements::TearDown();
  }
};

// Fribidi's order of one line in DIR, as the iterator delivers it: left to
// right, or from the right edge in a right-to-left paragraph; indices into
// the line, and its characters with mirroring applied.
void fribidi_line(const std::u32string &line, FriBidiParType dir, std::vector<int> *order, std::u32string *shown) {
  FriBidiStrIndex n = FriBidiStrIndex(line.size());
  std::vector<FriBidiChar> str(line.begin(), line.end()), visual(line.size() + 1);
  std::vector<FriBidiStrIndex> v_to_l(line.size());
  FriBidiParType base = dir;
  ASSERT_NE(fribidi_log2vis(str.data(), n, &base, visual.data(), nullptr, v_to_l.data(), nullptr), 0);
  order->assign(v_to_l.begin(), v_to_l.end());
  shown->assign(visual.begin(), visual.begin() + n);
  if (FRIBIDI_IS_RTL(base)) {
    std::reverse(order->begin(), order->end());
    std::reverse(shown->begin(), shown->end());
  }
}

// The elements of STEPS up to the next newline from *K (passed over): their
// characters and positions less START.
void next_line(const std::vector<element_step> &steps, size_t *k, int64_t start, std::u32string *shown,
               std::vector<int> *order) {
  for (; *k < steps.size() && steps[*k].char_to_display != '\n'; ++*k) {
    *shown += char32_t(steps[*k].char_to_display);
    order->push_back(int(steps[*k].position.charpos - start));
  }
  ++*k;
}

TEST_F(ReorderedElements, VisualOrderOfLinesMatchesFribidi) {
  const char *lines[] = {
      "abc (\u05d0\u05d1\u05d2) def",
      "\u05d0\u05d1 [abc] \u05d2\u05d3",
      "\u05d0 (\u05d1 [\u05d2]) \u05d3",
      "12 \u05d0\u05d1 34 cd",
      "x \u05d0<\u05d1>\u05d2 y",
      "\u05d0\u05d1 \u00ab\u05d2\u00bb (1)",
  };
  struct direction_case {
    const char *setting;
    FriBidiParType fribidi;
  } directions[] = {{"nil", FRIBIDI_PAR_ON}, {"'left-to-right", FRIBIDI_PAR_LTR}, {"'right-to-left", FRIBIDI_PAR_RTL}};
  // Blank lines between them make each line a paragraph of its own.
  std::string text;
  for (const char *l : lines) text += std::string(l) + "\n\n";
  for (const direction_case &d : directions) {
    window *w = window_showing(text.c_str());
    set_local("bidi-display-reordering", Qt);
    set_local("bidi-paragraph-direction", lisp(d.setting));
    iterator_on_window(&it, w, BEGV);
    std::vector<element_step> steps = trace_elements(&it);
    int64_t line_start = 1;
    size_t k = 0;
    for (const char *l : lines) {
      std::u32string line = utf32(l), want, got, blank;
      std::vector<int> want_order, got_order, blank_order;
      fribidi_line(line, d.fribidi, &want_order, &want);
      next_line(steps, &k, line_start, &got, &got_order);
      next_line(steps, &k, line_start, &blank, &blank_order);
      EXPECT_EQ(got_order, want_order) << l << " direction " << d.setting;
      EXPECT_TRUE(got == want) << l << " direction " << d.setting;
      EXPECT_TRUE(blank.empty());
      line_start += int64_t(line.size()) + 2;
    }
    EXPECT_EQ(k, steps.size());  // nothing after the last line
  }
}

TEST_F(ReorderedElements, VisualOrderOfStringsMatchesFribidi) {
  // Strings are shown in left-to-right paragraphs.
  const char *strings[] = {"abc \u05d0\u05d1(\u05d2) d", "\u05d0{x}\u05d1 12", "\u05d0[\u05d1]"};
  window *w = window_showing("");
  for (const char *s : strings) {
    iterator_on_string(&it, w, build_string(s));
    std::vector<element_step> steps = trace_elements(&it);
    std::vector<int> want_order, got_order;
    std::u32string want, got;
    fribidi_line(utf32(s), FRIBIDI_PAR_LTR, &want_order, &want);
    size_t k = 0;
    next_line(steps, &k, 0, &got, &got_order);
    EXPECT_EQ(got_order, want_order) << s;
    EXPECT_TRUE(got == want) << s;
  }
}

TEST_F(ReorderedElements, MirroringCanBeInhibited) {
  window *w = window_showing("\u05d0(\u05d1)");
  set_local("bidi-display-reordering", Qt);
  inhibit_bidi_mirroring = true;
  iterator_on_window(&it, w, BEGV);
  std::string unmirrored = shown_text(trace_elements(&it));
  inhibit_bidi_mirroring = false;
  iterator_on_window(&it, w, BEGV);
  std::string mirrored = shown_text(trace_elements(&it));
  // Delivered from the right edge, the parentheses face the wrong way unless mirrored.
  EXPECT_EQ(mirrored, "\u05d0)\u05d1(");
  EXPECT_EQ(unmirrored, "\u05d0(\u05d1)");
}

}  // namespace
