// Input-method helpers that need no server: the font-set name lists made
// from a base font name, and the order of the candidate font-set sizes
// tried around a font's pixel size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "xterm-display.h"

namespace {

const std::string fallback = "-*-*-*-r-normal--14-*-*-*-*-*-*-*";

TEST(FontSetNames, ListsForEachKindOfBaseName) {
  struct row {
    const char *base;
    bool motif;
    std::string want;
  } rows[] = {
      {"fixed", false, "fixed," + fallback},
      {"fixed", true, "fixed;" + fallback + ":"},
      {"DejaVu Sans-12", false, "DejaVu Sans-12," + fallback},
      {"-*-*-*-r-normal--14-*-*-*-*-*-*-*", false, fallback},
      {"-*-*-*-r-normal--14-*-*-*-*-*-*-*", true, fallback + ":"},
      // A name with too few fields is not taken apart.
      {"-misc-fixed-medium-r-normal--13-120", false, "-misc-fixed-medium-r-normal--13-120," + fallback},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", false,
       "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1,"
       "-misc-fixed-medium-r-normal-*-13-*-*-*-*-*-*-*,"
       "-*-*-medium-r-normal-*-13-*-*-*-*-*-*-*,"
       "-*-*-*-*-*-*-13-*-*-*-*-*-*-*"},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", true,
       "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1;"
       "-misc-fixed-medium-r-normal-*-13-*-*-*-*-*-*-*;"
       "-*-*-medium-r-normal-*-13-*-*-*-*-*-*-*;"
       "-*-*-*-*-*-*-13-*-*-*-*-*-*-*:"},
      // An add style, named or empty, becomes a wildcard in the variants only.
      {"-adobe-courier-bold-o-normal-sans-12-120-75-75-m-70-iso10646-1", false,
       "-adobe-courier-bold-o-normal-sans-12-120-75-75-m-70-iso10646-1,"
       "-adobe-courier-bold-o-normal-*-12-*-*-*-*-*-*-*,"
       "-*-*-bold-o-normal-*-12-*-*-*-*-*-*-*,"
       "-*-*-*-*-*-*-12-*-*-*-*-*-*-*"},
      {"-b&h-lucida-medium-r-normal-*-24-240-75-75-p-0-iso8859-1", false,
       "-b&h-lucida-medium-r-normal-*-24-240-75-75-p-0-iso8859-1,"
       "-b&h-lucida-medium-r-normal-*-24-*-*-*-*-*-*-*,"
       "-*-*-medium-r-normal-*-24-*-*-*-*-*-*-*,"
       "-*-*-*-*-*-*-24-*-*-*-*-*-*-*"},
  };
  for (const row &r : rows) {
    char *list = xic_create_fontsetname(r.base, r.motif);
    EXPECT_EQ(list, r.want) << r.base << (r.motif ? " (motif)" : "");
    EXPECT_NE(list, r.base);  // always a new list for the caller to free
    xfree(list);
  }
}

TEST(FontSetNames, CandidateSizesNearestFirst) {
  struct row {
    int pixel_size;
    std::vector<int> want;
  } rows[] = {
      // Equal distances go to the larger size.
      {13, {14, 12, 11, 10, 17, 18, 8, 20, 24, 26, 34}},
      // A candidate equal to the size was tried already.
      {14, {12, 17, 11, 18, 10, 20, 8, 24, 26, 34}},
      {8, {10, 11, 12, 14, 17, 18, 20, 24, 26, 34}},
      {5, {8, 10, 11, 12, 14, 17, 18, 20, 24, 26, 34}},
      {40, {34, 26, 24, 20, 18, 17, 14, 12, 11, 10, 8}},
      {25, {26, 24, 20, 18, 17, 34, 14, 12, 11, 10, 8}},
  };
  for (const row &r : rows) {
    int sizes[16];
    int n = xic_fontset_size_order(r.pixel_size, sizes);
    EXPECT_EQ(std::vector<int>(sizes, sizes + n), r.want) << "pixel size " << r.pixel_size;
  }
}

}  // namespace
