// Benchmark: listing and matching 1,000 font specs (families x weights x
// sizes) through the FreeType back end, cold (no entity made yet) and warm,
// beside the yardstick of the same run: FcFontList and FcFontMatch called
// directly with equivalent patterns.  Both use one configuration of their
// own, naming only the DejaVu fonts and the X misc PCF fonts.
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "alloc.h"
#include "font.h"
#include "ftfont.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

const char *const families[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Fixed", "Clean"};
// Each row gives one weight in two forms, the symbol name for the driver's spec and the constant
// for fontconfig. They must agree, or the two sides would be asked for different fonts.
const struct {
  const char *name;
  int fc;
} weights[] = {{"light", FC_WEIGHT_LIGHT}, {"normal", FC_WEIGHT_REGULAR}, {"medium", FC_WEIGHT_MEDIUM},
               {"semi-bold", FC_WEIGHT_DEMIBOLD}, {"bold", FC_WEIGHT_BOLD}};
// The fives are the lengths of the two tables above and stand again in the loops of make_requests,
// so a new family or weight means changing all of them.
constexpr int nsizes = 40, nspecs = 5 * 5 * nsizes;

// Family and weight are indexes into the tables above; size is in pixels, from 8 to 47.
struct request {
  int family, weight, size;
};
request requests[nspecs];
lisp_object specs;

// Fills requests and specs in step, so that entry N of both describes the same font. It makes Lisp
// objects, so the Lisp world must be up first.
void make_requests() {
  specs = make_vector(nspecs, Qnil);
  // The vector is registered before it is filled, since the specs made below are kept reachable
  // through it.
  staticpro(&specs);
  int n = 0;
  for (int f = 0; f < 5; f++)
    for (int w = 0; w < 5; w++)
      for (int s = 0; s < nsizes; s++, n++) {
        // The index works out as f * 200 + w * 40 + s: family 1, weight 2 and s = 3 fill entry 283
        // with size 11.
        requests[n] = {f, w, 8 + s};
        lisp_object spec = font_make_spec();
        ASET(spec, FONT_FAMILY_INDEX, intern(families[f]));
        ASET(spec, FONT_WEIGHT_INDEX, make_fixnum(font_style_to_value(FONT_WEIGHT_INDEX, intern(weights[w].name), true)));
        ASET(spec, FONT_SIZE_INDEX, make_fixnum(8 + s));
        ASET(specs, n, spec);
      }
}

// Every request listed and matched through the driver; COUNT gathers what was found.
double through_driver(long *count) {
  auto t0 = clock_type::now();
  *count = 0;
  for (int i = 0; i < nspecs; i++) {
    lisp_object spec = AREF(specs, i);
    for (lisp_object t = ftfont_driver.list(nullptr, spec); CONSP(t); t = XCDR(t)) ++*count;
    // A match adds at most one to the count, whereas the listing above adds one for each entity.
    if (!NILP(ftfont_driver.match(nullptr, spec))) ++*count;
  }
  return ms_since(t0);
}

// Does two queries per request, like through_driver: a listing by family alone, then a match that
// also names weight and size.
double through_fontconfig(long *count) {
  auto t0 = clock_type::now();
  *count = 0;
  for (int i = 0; i < nspecs; i++) {
    const request &r = requests[i];
    const FcChar8 *family = reinterpret_cast<const FcChar8 *>(families[r.family]);
    FcPattern *p = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    // These properties are what each listed pattern carries. Fontconfig merges fonts that agree in
    // all of them, so changing the set changes the count as well as the work.
    FcObjectSet *os = FcObjectSetBuild(FC_FOUNDRY, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_PIXEL_SIZE, FC_SPACING,
                                       FC_SCALABLE, FC_STYLE, FC_FILE, FC_INDEX, FC_CAPABILITY, FC_FONTFORMAT, nullptr);
    FcFontSet *fs = FcFontList(nullptr, p, os);
    *count += fs ? fs->nfont : 0;
    FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    FcPattern *m = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, FC_WEIGHT, FcTypeInteger,
                                  weights[r.weight].fc, FC_PIXEL_SIZE, FcTypeDouble, double(r.size), nullptr);
    // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
    // rules first and the defaults after them.
    FcConfigSubstitute(nullptr, m, FcMatchPattern);
    FcDefaultSubstitute(m);
    FcResult res;
    if (FcPattern *match = FcFontMatch(nullptr, m, &res)) {
      ++*count;
      FcPatternDestroy(match);
    }
    FcPatternDestroy(m);
  }
  return ms_since(t0);
}

}  // namespace

int main() {
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char dir[] = "/tmp/bench-ftfont-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string conf = std::string(dir) + "/fonts.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // fontconfig reads it.
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                         "<dir>/usr/share/fonts/truetype/dejavu</dir><dir>/usr/share/fonts/X11/misc</dir>\n"
                         "<cachedir>" << dir << "/cache</cachedir>\n</fontconfig>\n";
  // This must come before the first use of fontconfig, which loads its configuration once and then
  // keeps it.
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  ensure_lisp_world();
  Vfont_log = Qt;
  make_requests();
  FcInit();
  long n_fc, n_cold, n_warm, n_fc2;
  through_fontconfig(&n_fc);  // fontconfig's own caches loaded for both
  double fc = through_fontconfig(&n_fc);
  double cold = through_driver(&n_cold);
  // The warm pass uses the very same spec objects as the cold one.
  double warm = through_driver(&n_warm);
  double fc2 = through_fontconfig(&n_fc2);
  // The yardstick runs before and after the driver, and the mean evens out a steady drift in the
  // machine's speed.
  double yard = (fc + fc2) / 2;
  std::printf("ftfont: %d specs listed and matched; fontconfig %.1f ms (%ld fonts), driver cold %.1f ms (%ld), warm %.1f ms (%ld)\n",
              nspecs, yard, n_fc, cold, n_cold, warm, n_warm);
  // Each spec costs two lookups, a list and a match, so 40 ms over 1,000 specs is 20 us per
  // lookup.
  std::printf("ftfont: cold/yardstick %.2fx, warm/yardstick %.2fx, warm speed-up over cold %.2fx (%.1f us per lookup warm)\n",
              cold / yard, warm / yard, cold / warm, warm * 1000 / (2 * nspecs));
  std::system((std::string("rm -rf ") + dir).c_str());
  // The exit status fails if the warm pass found a different number of fonts, since caching must
  // not change the answers.
  return n_cold == n_warm ? 0 : 1;
}
