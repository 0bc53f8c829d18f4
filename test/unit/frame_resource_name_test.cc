// The resource name and class the X resources of frames are looked up
// under: what `validate_x_resource_name' makes of the two variables.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "frame.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

TEST(ResourceName, BadBytesBecomeUnderscoresWhileTwoGoodOnesRemain) {
  ensure_lisp_world();
  lisp_object saved_name = Vx_resource_name, saved_class = Vx_resource_class;
  std::string long_bad(16369, 'a'), too_long(16370, 'a');
  long_bad[5] = too_long[5] = '.';
  struct {
    lisp_object name;
    std::string result;
  } cases[] = {
      {Qnil, "rerid"},
      {make_fixnum(3), "rerid"},
      {build_string("Rerid-2_x"), "Rerid-2_x"},
      {build_string(""), ""},
      {build_string("my editor"), "my_editor"},
      {build_string("ab!"), "ab_"},
      {build_string("a!"), "rerid"},   // one usable byte
      {build_string("!?*"), "rerid"},
      {build_string("\xc3\xa9t\xc3\xa9"), "rerid"},  // the letters of é are no resource bytes
      {build_string("x\xc3\xa9y"), "x__y"},
      {make_unibyte_string(long_bad.data(), ptrdiff_t(long_bad.size())), long_bad.substr(0, 5) + "_" + long_bad.substr(6)},
      {make_unibyte_string(too_long.data(), ptrdiff_t(too_long.size())), "rerid"},
  };
  for (auto &c : cases) {
    Vx_resource_name = c.name;
    validate_x_resource_name();
    ASSERT_TRUE(STRINGP(Vx_resource_name));
    EXPECT_EQ(std::string(SSDATA(Vx_resource_name), size_t(SBYTES(Vx_resource_name))), c.result);
  }
  // A valid name is kept as it is, the same object.
  lisp_object good = build_string("fine");
  Vx_resource_name = good;
  validate_x_resource_name();
  EXPECT_TRUE(EQ(Vx_resource_name, good));
  // The class must be a string too.
  Vx_resource_class = intern("Symbolic");
  validate_x_resource_name();
  EXPECT_EQ(repr(Vx_resource_class), "\"Rerid\"");
  lisp_object own = build_string("Mine");
  Vx_resource_class = own;
  validate_x_resource_name();
  EXPECT_TRUE(EQ(Vx_resource_class, own));
  Vx_resource_name = saved_name;
  Vx_resource_class = saved_class;
}

}  // namespace
