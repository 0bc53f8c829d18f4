// Benchmark: the fonts of 1,000 faces (families x weights x sizes) loaded on
// an X frame through the Xft back end as face realization loads them, cold
// (empty caches) and warm, beside the yardstick of the same run:
// FcFontMatch and XftFontOpenPattern called directly for the same requests.
// Both use one fontconfig configuration of their own naming the DejaVu fonts.
#include "frame_world.h"  // before Xlib, whose None would hide the test library's

#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "alloc.h"
#include "font.h"
#include "frame.h"
#include "lisp_world.h"
#include "lread.h"
#include "xfaces.h"
#include "xftfont.h"

namespace {

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The process's processor time in milliseconds: the machine's load moves it
// less than the wall time, and it leaves out the server's share.
double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

const char *const families[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans Condensed",
                                "DejaVu Serif Condensed"};
const struct {
  const char *name;
  int fc;
} weights[] = {{"light", FC_WEIGHT_LIGHT}, {"normal", FC_WEIGHT_REGULAR}, {"medium", FC_WEIGHT_MEDIUM},
               {"semi-bold", FC_WEIGHT_DEMIBOLD}, {"bold", FC_WEIGHT_BOLD}};
constexpr int nsizes = 40, nrequests = 5 * 5 * nsizes;

struct request {
  int family, weight, size;
};
request requests[nrequests];

// The face attributes of request R, as realization hands them to the font code.
void attributes_of(const request &r, lisp_object *attrs) {
  for (int i = 0; i < LFACE_VECTOR_SIZE; i++) attrs[i] = Qunspecified;
  attrs[0] = Qface;
  attrs[LFACE_FAMILY_INDEX] = build_string(families[r.family]);
  attrs[LFACE_FOUNDRY_INDEX] = Qnil;
  attrs[LFACE_WEIGHT_INDEX] = intern(weights[r.weight].name);
  attrs[LFACE_SLANT_INDEX] = Qnormal;
  attrs[LFACE_SWIDTH_INDEX] = Qnormal;
  attrs[LFACE_HEIGHT_INDEX] = make_fixnum(r.size * 10);
}

double through_editor(frame *f, long *opened) {
  auto t0 = clock_type::now();
  *opened = 0;
  lisp_object attrs[LFACE_VECTOR_SIZE];
  for (const request &r : requests) {
    attributes_of(r, attrs);
    if (FONT_OBJECT_P(font_load_for_lface(f, attrs, Ffont_spec(0, nullptr)))) ++*opened;
  }
  return ms_since(t0);
}

double through_xft(Display *dpy, long *opened) {
  auto t0 = clock_type::now();
  *opened = 0;
  std::vector<XftFont *> fonts;
  for (const request &r : requests) {
    FcPattern *p = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, families[r.family], FC_WEIGHT, FcTypeInteger,
                                  weights[r.weight].fc, FC_PIXEL_SIZE, FcTypeDouble, double(r.size), nullptr);
    XftDefaultSubstitute(dpy, 0, p);
    FcResult res;
    FcPattern *m = XftFontMatch(dpy, 0, p, &res);
    FcPatternDestroy(p);
    if (XftFont *xf = m ? XftFontOpenPattern(dpy, m) : nullptr) {
      fonts.push_back(xf);
      ++*opened;
    } else if (m) {
      FcPatternDestroy(m);
    }
  }
  for (XftFont *xf : fonts) XftFontClose(dpy, xf);
  return ms_since(t0);
}

}  // namespace

int main() {
  const char *display = std::getenv("DISPLAY");
  if (!display) {
    std::fprintf(stderr, "bench-fonts: no DISPLAY (run bench/fonts.sh)\n");
    return 1;
  }
  char dir[] = "/tmp/bench-fonts-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string conf = std::string(dir) + "/fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                         "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                         "<cachedir>" << dir << "/cache</cachedir>\n</fontconfig>\n";
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  ensure_lisp_world();
  Vfont_log = Qt;
  int n = 0;
  for (int fam = 0; fam < 5; fam++)
    for (int w = 0; w < 5; w++)
      for (int s = 0; s < nsizes; s++) requests[n++] = {fam, w, 8 + s};

  x_display_info *dpyinfo = x_term_init(build_string(display), nullptr, "rerid");
  frame *f = XFRAME(live_frame(true, dpyinfo->terminal_));
  x_frame_output out = {};
  out.display_info = dpyinfo;
  out.window_desc = out.draw_desc = dpyinfo->root_window;
  f->output_data = &out;
  register_font_driver(&xftfont_driver, f);
  font_update_drivers(f, list1(Qxft));

  long n_yard, n_cold, n_warm, n_yard2;
  through_xft(dpyinfo->display, &n_yard);  // fontconfig's and Xft's caches loaded for both
  double c0 = cpu_ms();
  double yard1 = through_xft(dpyinfo->display, &n_yard);
  double c1 = cpu_ms();
  double cold = through_editor(f, &n_cold);
  double c2 = cpu_ms();
  double warm = through_editor(f, &n_warm);
  double c3 = cpu_ms();
  double yard2 = through_xft(dpyinfo->display, &n_yard2);
  double c4 = cpu_ms();
  double yard = (yard1 + yard2) / 2, yard_cpu = (c1 - c0 + c4 - c3) / 2;
  std::printf("fonts: %d faces' fonts; yardstick %.1f ms (%ld opened), editor cold %.1f ms (%ld), warm %.1f ms (%ld)\n",
              nrequests, yard, n_yard, cold, n_cold, warm, n_warm);
  std::printf("fonts: cold/yardstick %.2fx (goal within 2x), warm %.0f lookups per second\n", cold / yard,
              nrequests / (warm / 1000));
  std::printf("fonts: processor time: yardstick %.1f ms, editor cold %.1f ms (%.2fx)\n", yard_cpu, c2 - c1,
              (c2 - c1) / yard_cpu);
  std::system((std::string("rm -rf ") + dir).c_str());
  return n_cold == n_warm && n_cold == nrequests ? 0 : 1;
}
