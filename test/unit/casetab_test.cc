// Case tables from native code: the four case-table slots of a buffer, set
// by installing a table and by making a buffer from the standard table.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "lisp_world.h"

namespace {

lisp_object new_buffer() {
  static int serial;
  return Fget_buffer_create(build_string(("casetab-" + std::to_string(serial++)).c_str()), Qnil);
}

void expect_slots(const buffer *b, lisp_object down) {
  const lisp_char_table *ct = XCHAR_TABLE(down);
  EXPECT_EQ(BVAR(b, downcase_table), down);
  EXPECT_EQ(BVAR(b, upcase_table), ct->extras[0]);
  EXPECT_EQ(BVAR(b, canon_table), ct->extras[1]);
  EXPECT_EQ(BVAR(b, eqv_table), ct->extras[2]);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(CHAR_TABLE_P(ct->extras[i])) << i;
}

TEST(CaseTable, BufferSlots) {
  ensure_lisp_world();
  lisp_object standard = Vascii_downcase_table;
  EXPECT_EQ(Vascii_upcase_table, XCHAR_TABLE(standard)->extras[0]);
  EXPECT_EQ(Vascii_canon_table, XCHAR_TABLE(standard)->extras[1]);
  EXPECT_EQ(Vascii_eqv_table, XCHAR_TABLE(standard)->extras[2]);
  expect_slots(&buffer_defaults, standard);

  Fset_buffer(new_buffer());
  expect_slots(current_buffer, standard);

  lisp_object table = Fmake_char_table(Qcase_table, Qnil);
  CHAR_TABLE_SET(table, 'X', make_fixnum('x'));
  Fset_case_table(table);
  expect_slots(current_buffer, table);

  // A new standard table reaches new buffers only.
  Fset_standard_case_table(table);
  expect_slots(current_buffer, table);
  lisp_object other = new_buffer();
  expect_slots(XBUFFER(other), table);
  EXPECT_EQ(Vascii_eqv_table, XCHAR_TABLE(table)->extras[2]);
  Fset_standard_case_table(standard);
  expect_slots(XBUFFER(new_buffer()), standard);
  expect_slots(XBUFFER(other), table);
}

}  // namespace
