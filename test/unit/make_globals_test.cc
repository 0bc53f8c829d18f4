// The build-time generator: the registration it writes for every primitive
// of the sources it reads, the only list of primitives there is.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class MakeGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rerid-make-globals-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string &name, const std::string &content) { std::ofstream(dir_ / name) << content; }
  std::string read(const std::string &name) {
    std::ifstream in(dir_ / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Run the generator on SOURCES (names in the directory); its exit status,
  // with what it wrote on stderr in *ERRORS.
  int run(const std::string &sources, std::string *errors = nullptr) {
    std::string cmd = std::string(RERID_BUILD_DIR) + "/make-globals " + dir_.string();
    std::istringstream names(sources);
    for (std::string n; names >> n;) cmd += " " + (dir_ / n).string();
    cmd += " 2>" + (dir_ / "stderr").string();
    int status = std::system(cmd.c_str());
    if (errors) *errors = read("stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

// Every DEFUN of every source is registered, the sources in name order and
// each in its own order; the header declares the registration.
TEST_F(MakeGlobals, RegistersEveryPrimitive) {
  write("b.cc", R"(DEFUN("b-one", Fb_one, Sb_one, 0, 0, 0, "B1.") () { return Qnil; }
// DEFUN("commented-out", Fx, Sx, 0, 0, 0, "No.")
DEFUN("b-two", Fb_two, Sb_two, 1, 1, 0, "B2.") (lisp_object x) { return x; }
)");
  write("a.cc", R"(DEFUN("a-one", Fa_one, Sa_one, 0, 0, 0, "A1.") () { return Qnil; }
void syms_of_a() { }
)");
  ASSERT_EQ(run("b.cc a.cc"), 0);
  EXPECT_NE(read("primitives.cc").find("void register_primitives() {\n"
                                       "  defsubr(&Sa_one);\n"
                                       "  defsubr(&Sb_one);\n"
                                       "  defsubr(&Sb_two);\n"
                                       "}\n"),
            std::string::npos)
      << read("primitives.cc");
  EXPECT_NE(read("globals.h").find("void register_primitives();\n"), std::string::npos);
}

// A registration written by hand is refused where it stands; the definition
// of defsubr and mentions in comments and strings are not registrations.
TEST_F(MakeGlobals, RefusesAHandWrittenRegistration) {
  write("c.cc", R"(void defsubr(lisp_subr *sname) { }
DEFUN("c-one", Fc_one, Sc_one, 0, 0, 0, "Not defsubr(&Sc_one) here.") () { return Qnil; }
// Nor defsubr(&Sc_one) here.
void syms_of_c() {
  defsubr(&Sc_one);
}
)");
  std::string errors;
  EXPECT_EQ(run("c.cc", &errors), 1);
  EXPECT_EQ(errors, (dir_ / "c.cc").string() +
                        ":5: hand-written defsubr call; the generated register_primitives registers every DEFUN\n");
}

}  // namespace
