// Directory listings, file attributes and file-name completion over real
// directories, checked against what ls, stat and getent say of the same
// files; the user and group lists; and what handlers answer instead.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "child_process.h"
#include "dirfns.h"
#include "eval.h"
#include "fileio.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "timefns.h"

namespace {

class Dir : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    load_shipped_lisp({"macroexp", "base"});
    char tmpl[] = "/tmp/rerid-dirfns-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    run_command("chmod -R u+rwx '" + dir_ + "'; rm -rf '" + dir_ + "'");
    eval("(progn (setq completion-ignored-extensions nil completion-regexp-list nil"
         " completion-ignore-case nil file-name-handler-alist nil))");
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void make(const std::string &name, const std::string &content = "") {
    int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
  }
  void subdir(const std::string &name) { ASSERT_EQ(mkdir(path(name).c_str(), 0755), 0); }
  // The printed value of TEXT with every %s replaced by the directory.
  std::string eval(const std::string &text) const { return value_or_error(subst(text).c_str()); }
  // TEXT with every %s replaced by the directory.
  std::string subst(std::string text) const {
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, dir_);
    return text;
  }
  // The directory's entries in the order the system gives them.
  std::vector<std::string> system_order(const std::string &name = "") const {
    std::istringstream in(run_command("ls -f -a '" + (name.empty() ? dir_ : path(name)) + "'").out);
    std::vector<std::string> v;
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  }
  static std::string printed(const std::vector<std::string> &names, const std::string &prefix = "") {
    if (names.empty()) return "nil";
    std::string s = "(";
    for (auto &n : names) s += (s.size() > 1 ? " \"" : "\"") + prefix + n + "\"";
    return s + ")";
  }
  std::string dir_;
};

TEST_F(Dir, ListingOrderCountAndMatch) {
  for (const char *f : {"b.txt", "a.c", "c.txt", "d.o"}) make(f);
  subdir("sub");
  std::vector<std::string> order = system_order(), sorted = order, reversed(order.rbegin(), order.rend());
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> first_two(order.begin(), order.begin() + 2);
  std::sort(first_two.begin(), first_two.end());
  std::vector<std::string> txt;
  for (auto &n : sorted)
    if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") txt.push_back(n);
  struct {
    std::string form, value;
  } cases[] = {
      {"(directory-files \"%s\")", printed(sorted)},
      {"(directory-files \"%s/\")", printed(sorted)},
      {"(directory-files \"%s\" nil nil t)", printed(reversed)},
      {"(directory-files \"%s\" t)", printed(sorted, dir_ + "/")},
      {"(directory-files \"%s\" nil nil nil 2)", printed(first_two)},  // counted before sorting
      {"(directory-files \"%s\" nil nil t 2)", printed({order[1], order[0]})},
      {"(directory-files \"%s\" nil nil nil 0)", "nil"},
      {"(directory-files \"%s\" nil nil nil 100)", printed(sorted)},
      {"(directory-files \"%s\" nil \".txt\\\\'\")", printed(txt)},
      // MATCH sees the entry's name, never the directory's.
      {"(directory-files \"%s\" t \"rerid-dirfns\")", "nil"},
      {"(directory-files \"%s\" nil nil nil -1)", "error (wrong-type-argument wholenump -1)"},
      {"(directory-files \"%s\" nil nil nil 'x)", "error (wrong-type-argument wholenump x)"},
      {"(directory-files \"%s\" nil 'x)", "error (wrong-type-argument stringp x)"},
      {"(directory-files \"%s/missing\")",
       "error (file-missing \"Opening directory\" \"No such file or directory\" \"" + path("missing") + "\")"},
      {"(directory-files \"%s/a.c\")",
       "error (file-error \"Opening directory\" \"Not a directory\" \"" + path("a.c") + "\")"},
      {"(mapcar 'car (directory-files-and-attributes \"%s\"))", printed(sorted)},
      {"(mapcar 'car (directory-files-and-attributes \"%s\" nil nil t nil 3))",
       printed({order[2], order[1], order[0]})},
      {"(file-attributes-lessp '(\"a\" 1) '(\"b\" 0))", "t"},
      {"(file-attributes-lessp '(\"b\") '(\"a\"))", "nil"},
  };
  for (auto &c : cases) EXPECT_EQ(eval(c.form), c.value) << c.form;
  // A FIFO named as a directory is refused, not waited on.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(eval("(directory-files \"%s/fifo\")"),
            "error (file-error \"Opening directory\" \"Not a directory\" \"" + path("fifo") + "\")");
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(path("sub").c_str(), 0), 0);
    EXPECT_EQ(eval("(car (condition-case err (directory-files \"%s/sub\") (error err)))"), "permission-denied");
  }
}

// A dead child not yet waited for: the links of its /proc directory are
// there but cannot be read, as if they vanished before their attributes.
TEST_F(Dir, EntriesWithoutAttributesAreSkipped) {
  pid_t zombie = fork_flushed();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) _exit(0);
  std::string proc = "/proc/" + std::to_string(zombie);
  for (int i = 0; i < 1000 && run_command("cut -d' ' -f3 " + proc + "/stat").out != "Z\n"; i++) usleep(2000);
  std::string names = eval("(directory-files \"" + proc + "\")");
  std::string with_attributes = eval("(mapcar 'car (directory-files-and-attributes \"" + proc + "\"))");
  for (const char *link : {"\"cwd\"", "\"exe\"", "\"root\""}) {
    EXPECT_NE(names.find(link), std::string::npos) << link;
    EXPECT_EQ(with_attributes.find(link), std::string::npos) << link;
  }
  EXPECT_NE(with_attributes.find("\"stat\""), std::string::npos);
  EXPECT_EQ(eval("(file-attributes \"" + proc + "/exe\")"), "nil");
  waitpid(zombie, nullptr, 0);
}

TEST_F(Dir, NonAsciiNames) {
  subdir("d\xc3\xa9");
  make("d\xc3\xa9/\xc3\xa9t\xc3\xa9");
  make("d\xc3\xa9/plain");
  std::string multibyte = "\"" + path("d\xc3\xa9") + "\"";
  std::string dir_bytes = path("d\xc3\xa9");
  Fset(intern("dirfns-test-unibyte"), make_unibyte_string(dir_bytes.data(), ptrdiff_t(dir_bytes.size())));
  std::string unibyte = "dirfns-test-unibyte";
  std::string want = "(\"" + path("d\xc3\xa9/\xc3\xa9t\xc3\xa9") + "\")";
  for (const std::string &dir : {multibyte, unibyte}) {
    EXPECT_EQ(eval("(directory-files " + dir + " t \"\\\\`\xc3\xa9\")"), want) << dir;
    EXPECT_EQ(eval("(multibyte-string-p (car (directory-files " + dir + " t \"\\\\`\xc3\xa9\")))"), "t") << dir;
    EXPECT_EQ(eval("(length (car (directory-files " + dir + " nil \"\\\\`\xc3\xa9\")))"), "3") << dir;
    // An ASCII name in full comes back unibyte.
    EXPECT_EQ(eval("(multibyte-string-p (car (directory-files \"%s\" t \"\\\\`plain\")))"), "nil");
  }
}

// stat's figures for NAME, in the order of the attribute list's elements 1 to 11.
std::string stat_line(const std::string &file, bool names) {
  std::string fmt = names ? "%h %U %G %.9X %.9Y %.9Z %s %A t %i %d" : "%h %u %g %.9X %.9Y %.9Z %s %A t %i %d";
  std::string out = run_command("stat --format='" + fmt + "' '" + file + "'").out;
  return out.substr(0, out.size() - 1);
}

std::string stamp(lisp_object time) {
  timespec t = lisp_time_argument(time);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld.%09ld", (long long)t.tv_sec, t.tv_nsec);
  return buf;
}

// The attribute list in stat's form; element 0 apart.
std::string attribute_line(lisp_object attrs) {
  std::string s;
  lisp_object v[12];
  for (int i = 0; i < 12; i++, attrs = XCDR(attrs)) v[i] = XCAR(attrs);
  auto plain = [](lisp_object o) { return STRINGP(o) ? std::string(SSDATA(o)) : repr(o); };
  for (int i = 1; i < 12; i++) s += (i > 1 ? " " : "") + (i >= 4 && i <= 6 ? stamp(v[i]) : plain(v[i]));
  return s;
}

TEST_F(Dir, AttributesAgreeWithStat) {
  make("reg", "some data");
  subdir("dir");
  ASSERT_EQ(symlink("reg", path("link").c_str()), 0);
  ASSERT_EQ(symlink("missing-target", path("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0640), 0);
  ASSERT_EQ(link(path("reg").c_str(), path("hard").c_str()), 0);
  timespec times[2] = {{1000000000, 111111111}, {1200000000, 222222222}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("reg").c_str(), times, 0), 0);
  // Reading a link touches its access time while that is not after its
  // modification time: put it after, so that reading the target leaves it.
  timespec link_times[2] = {{1900000000, 0}, {1100000000, 0}};
  for (const char *l : {"link", "dangling"})
    ASSERT_EQ(utimensat(AT_FDCWD, path(l).c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
  struct {
    std::string file, type;
  } cases[] = {
      {path("reg"), "nil"}, {path("dir"), "t"}, {path("link"), "\"reg\""}, {path("dangling"), "\"missing-target\""},
      {path("fifo"), "nil"}, {"/dev/null", "nil"}, {path("hard"), "nil"},
  };
  for (auto &c : cases)
    for (bool names : {false, true}) {
      lisp_object attrs = Ffile_attributes(build_string(c.file.c_str()), names ? intern("string") : Qnil);
      ASSERT_TRUE(CONSP(attrs)) << c.file;
      EXPECT_EQ(repr(XCAR(attrs)), c.type) << c.file;
      EXPECT_EQ(attribute_line(attrs), stat_line(c.file, names)) << c.file;
    }
  // The same through the listing, for every entry.
  lisp_object list = Fdirectory_files_and_attributes(build_string(dir_.c_str()), Qt, Qnil, Qnil, Qnil, Qnil);
  int seen = 0;
  for (; CONSP(list); list = XCDR(list), seen++) {
    std::string name = SSDATA(XCAR(XCAR(list)));
    if (name == path(".."))
      continue;  // the shared parent changes under other tests
    EXPECT_EQ(attribute_line(XCDR(XCAR(list))), stat_line(name, false)) << name;
  }
  EXPECT_EQ(seen, 8);  // the six entries, "." and ".."

  // An id without a name stays a number, whatever the format asks.
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(path("reg").c_str(), 54321, 54322), 0);
    EXPECT_EQ(eval("(list (nth 2 (file-attributes \"%s/reg\" 'string)) (nth 3 (file-attributes \"%s/reg\" 'string)))"),
              "(54321 54322)");
  }
  struct {
    const char *form, *value;
  } others[] = {
      {"(file-attributes \"%s/missing\")", "nil"},
      {"(file-attributes \"%s/missing/x\")", "nil"},
      {"(file-attributes \"a\\0b\")", "nil"},  // no name can be made of it
      {"(file-attributes 7)", "nil"},
      {"(length (file-attributes \"%s\" 'integer))", "12"},
      {"(nth 9 (file-attributes \"%s/reg\"))", "t"},
      {"(nth 7 (file-attributes \"%s/reg\"))", "9"},
  };
  for (auto &c : others) EXPECT_EQ(eval(c.form), c.value) << c.form;
  // A loop of links cannot be followed, but is itself there.
  ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
  EXPECT_EQ(eval("(car (file-attributes \"%s/loop\"))"), "\"loop\"");
  EXPECT_EQ(eval("(file-attributes \"%s/loop/x\")"),
            "error (file-error \"Getting attributes\" \"Too many levels of symbolic links\" \"" + path("loop/x") +
                "\")");
}

TEST_F(Dir, Completion) {
  for (const char *f : {"foo.c", "foo.o", "bar.o", "only", "onlyme", "Mixed.txt", "lone"}) make(f);
  subdir("CVS");
  subdir("sub");
  subdir("subway");
  eval("(setq completion-ignored-extensions '(\"CVS/\" \".o\"))");
  struct {
    const char *file, *completion, *ignore_case;
  } cases[] = {
      {"f", "\"foo.c\"", "\"foo.c\""},        // the object file is not offered
      {"foo.", "\"foo.c\"", "\"foo.c\""},
      {"b", "\"bar.o\"", "\"bar.o\""},        // when nothing else matches, an excludable match is
      {"C", "\"CVS/\"", "\"CVS/\""},          // a directory, by its own extensions
      {"lone", "t", "t"},                     // complete and unique
      {"only", "\"only\"", "\"only\""},       // complete, and a prefix of another
      {"onlym", "\"onlyme\"", "\"onlyme\""},
      {"su", "\"sub\"", "\"sub\""},
      {"subw", "\"subway/\"", "\"subway/\""},
      {"mixed", "nil", "\"Mixed.txt\""},
      {"MIXED.TXT", "nil", "\"Mixed.txt\""},  // unique, but not equal to the input
      {"zzz", "nil", "nil"},
  };
  for (auto &c : cases) {
    std::string form = std::string("(file-name-completion \"") + c.file + "\" \"%s\")";
    EXPECT_EQ(eval(form), c.completion) << c.file;
    EXPECT_EQ(eval("(let ((completion-ignore-case t)) " + form + ")"), c.ignore_case) << c.file;
  }
  // Under ignore-case, the match whose case agrees with the input wins.
  make("Case");
  make("case");
  EXPECT_EQ(eval("(let ((completion-ignore-case t)) (file-name-completion \"Ca\" \"%s\"))"), "\"Case\"");
  EXPECT_EQ(eval("(let ((completion-ignore-case t)) (file-name-completion \"ca\" \"%s\"))"), "\"case\"");

  // A predicate sees the names as completion offers them.
  EXPECT_EQ(eval("(file-name-completion \"only\" \"%s\" (lambda (n) (not (equal n \"only\"))))"), "\"onlyme\"");
  EXPECT_EQ(eval("(let ((seen nil)) (file-name-completion \"s\" \"%s\" (lambda (n) (setq seen (cons n seen)) nil)) (sort seen 'string-lessp))"),
            "(\"sub/\" \"subway/\")");
  // Every regexp must match.
  EXPECT_EQ(eval("(let ((completion-regexp-list '(\"\\\\`o\" \"me\\\\'\"))) (file-name-completion \"\" \"%s\"))"),
            "\"onlyme\"");
  EXPECT_EQ(eval("(let ((completion-regexp-list '(\"\\\\`m\")) (completion-ignore-case t)) (file-name-completion \"\" \"%s\"))"),
            "\"Mixed.txt\"");

  // All completions exclude nothing, "." and ".." included.
  struct {
    const char *file, *all;
  } all[] = {
      {"f", "(\"foo.c\" \"foo.o\")"},
      {".", "(\"../\" \"./\")"},
      {"C", "(\"CVS/\" \"Case\")"},
      {"x", "nil"},
  };
  for (auto &c : all)
    EXPECT_EQ(eval(std::string("(sort (file-name-all-completions \"") + c.file + "\" \"%s\") 'string-lessp)"), c.all)
        << c.file;
  EXPECT_EQ(eval("(length (file-name-all-completions \"\" \"%s\"))"), std::to_string(system_order().size()));
  EXPECT_EQ(eval("(file-name-completion 'x \"%s\")"), "error (wrong-type-argument stringp x)");
  EXPECT_EQ(eval("(file-name-completion \"a\" \"%s/none\")"),
            "error (file-missing \"Opening directory\" \"No such file or directory\" \"" + path("none") + "\")");
  // The directory is the default one while completing.
  EXPECT_EQ(eval("(file-name-completion \"lo\" \"%s\" (lambda (n) (file-exists-p n)))"), "\"lone\"");
}

TEST_F(Dir, HandlersAnswerFirst) {
  eval("(setq file-name-handler-alist (list (cons \"\\\\`/remote:\" (lambda (op &rest args) (if (eq op 'expand-file-name) (car args) (list 'handled op args))))))");
  struct {
    const char *form, *value;
  } cases[] = {
      {"(directory-files \"/remote:d\" t nil nil 3)", "(handled directory-files (\"/remote:d\" t nil nil 3))"},
      {"(directory-files-and-attributes \"/remote:d\")",
       "(handled directory-files-and-attributes (\"/remote:d\" nil nil nil nil nil))"},
      {"(file-attributes \"/remote:f\")", "(handled file-attributes (\"/remote:f\"))"},
      {"(file-attributes \"/remote:f\" 'string)", "(handled file-attributes (\"/remote:f\" string))"},
      {"(file-name-completion \"x\" \"/remote:d\")", "(handled file-name-completion (\"x\" \"/remote:d\" nil))"},
      {"(file-name-all-completions \"/remote:x\" \"%s\")",
       "(handled file-name-all-completions (\"/remote:x\" \"%s\"))"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(eval(c.form), subst(c.value)) << c.form;
  }
}

TEST(UsersAndGroups, AgreeWithTheDatabases) {
  ensure_lisp_world();
  auto names = [](const char *db) {
    std::istringstream in(run_command(std::string("getent ") + db + " | cut -d: -f1").out);
    std::vector<std::string> v;
    for (std::string line; std::getline(in, line);) v.insert(v.begin(), line);  // newest first
    std::string s = "(";
    for (auto &n : v) s += (s.size() > 1 ? " \"" : "\"") + n + "\"";
    return v.empty() ? std::string("nil") : s + ")";
  };
  EXPECT_EQ(repr(Fsystem_users()), names("passwd"));
  EXPECT_EQ(repr(Fsystem_groups()), names("group"));
}

}  // namespace
