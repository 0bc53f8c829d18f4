// Libraries opened on first use: a real load attempt, made once, decides
// both the availability answers and the error that later uses signal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lisp_test_util.h"
#include "lisp_world.h"
#include "dynlib.h"

namespace {

class Dynlib : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
};

TEST_F(Dynlib, ATryLoadsOnceAndRemembersHowItEnded) {
  const char *const names[] = {"cos", "sqrt"};
  const char *const missing_entry[] = {"cos", "rerid_no_such_entry_point"};
  double (*found[2])(double) = {};
  struct {
    const char *soname;
    const char *const *names;
    bool loads;
    const char *message;  // what the signalled error's data holds
  } cases[] = {
      {"libm.so.6", names, true, nullptr},
      {"librerid-no-such-library.so.0", names, false, "librerid-no-such-library.so.0"},
      {"libm.so.6", missing_entry, false, "rerid_no_such_entry_point"},
  };
  for (auto &c : cases) {
    dynlib_table t = {c.soname, "test", c.names, 2, found};
    EXPECT_EQ(dynlib_try_load_table(&t), c.loads) << c.soname;
    EXPECT_TRUE(t.tried);
    EXPECT_EQ(dynlib_try_load_table(&t), c.loads) << "the second answer is the first";
    lisp_object err = error_from([&] { dynlib_load_table(&t); });
    if (c.loads) {
      EXPECT_EQ(repr(err), "nil");
      EXPECT_EQ(found[0](0.0), 1.0);
      EXPECT_EQ(found[1](4.0), 2.0);
    } else {
      std::string shown = repr(err);
      EXPECT_EQ(shown.rfind("(error \"Could not load the test library: ", 0), 0u) << shown;
      EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
  }
}

TEST_F(Dynlib, AvailabilityComesFromTheLibraries) {
  // Both libraries are installed for the build, so both loads succeed.
  EXPECT_EQ(value_or_error("(list (sqlite-available-p) (libxml-available-p))"), "(t t)");
  EXPECT_EQ(value_or_error("(sqlite-version)").substr(0, 2), "\"3");
}

}  // namespace
