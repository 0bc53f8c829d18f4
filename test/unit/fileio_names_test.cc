// File names: directory parts, directory names, concatenation, absolute
// names, expand-file-name's canonical form with home directories and
// default directories, substitute-in-file-name, the choice of file-name
// handlers and how the name primitives call them, and file-error objects.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <tuple>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "fileio.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"

namespace {

// Takes a C string, so a name with a NUL inside has to be built with make_string and a length
// instead. Non-ASCII UTF-8 text is expected to come out multibyte, and pure ASCII text unibyte.
lisp_object str(const char *s) { return build_string(s); }
// Keeps the bytes as they are, one character each, so that "\xE9" stands for an undecoded byte.
lisp_object raw(const char *s) { return make_unibyte_string(s, ptrdiff_t(std::strlen(s))); }
// Gives a string's internal bytes and the printed form of anything else. The tables can thus hold
// "nil" for a nil result, though a string spelled nil would look the same.
std::string text(lisp_object s) { return STRINGP(s) ? std::string(SSDATA(s), SBYTES(s)) : repr(s); }

// Keeps tests apart that change process-wide state: HOME, the Lisp environment, the current
// buffer's default directory and the handler variables. SetUp saves the first three and TearDown
// puts them back, while the handler variables are simply cleared. A test that changes another
// global, as the ones for rerid_wd and the locale do, must restore it itself.
class FileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    // getenv returns null for an unset variable, and a std::string cannot be built from null,
    // hence the empty fallback.
    saved_home_ = getenv("HOME") ? getenv("HOME") : "";
    saved_dir_ = BVAR(current_buffer, directory);
    saved_env_ = Vprocess_environment;
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    Vprocess_environment = saved_env_;
    BVAR(current_buffer, directory) = saved_dir_;
    // A handler alist left in place would divert the names of whichever test runs next.
    Vfile_name_handler_alist = Qnil;
    Vinhibit_file_name_handlers = Vinhibit_file_name_operation = Qnil;
  }
  // HOME is read from the Lisp environment.
  static void set_home(const char *home) {
    setenv("HOME", home, 1);
    // The new entry goes in front because the first match wins, so repeated calls each shadow the
    // one before. TearDown drops them all by putting the old list head back.
    Vprocess_environment = Fcons(str((std::string("HOME=") + home).c_str()), Vprocess_environment);
  }
  std::string saved_home_;
  lisp_object saved_dir_, saved_env_;
};

TEST_F(FileNames, Parts) {
  // Each row gives one name and its expected parts. "/a/b///" ends in a slash, so it is all
  // directory with an empty last part, and its file form loses the three slashes to give "/a/b".
  // At the root the count matters: "//" stays as it is, but "///" shrinks to "/".
  struct {
    const char *name, *directory, *nondirectory, *as_directory, *directory_file;
  } cases[] = {
      {"/a/b/c", "/a/b/", "c", "/a/b/c/", "/a/b/c"},
      {"c", "nil", "c", "c/", "c"},
      {"/", "/", "", "/", "/"},
      {"a/", "a/", "", "a/", "a"},
      {"", "nil", "", "./", ""},
      {"//", "//", "", "//", "//"},
      {"/a", "/", "a", "/a/", "/a"},
      {"ab", "nil", "ab", "ab/", "ab"},
      {"///", "///", "", "///", "/"},
      {"a//", "a//", "", "a//", "a"},
      {"/a/b///", "/a/b///", "", "/a/b///", "/a/b"},
  };
  for (auto &c : cases) {
    lisp_object n = str(c.name);
    EXPECT_EQ(text(Ffile_name_directory(n)), c.directory) << c.name;
    EXPECT_EQ(text(Ffile_name_nondirectory(n)), c.nondirectory) << c.name;
    EXPECT_EQ(text(Ffile_name_as_directory(n)), c.as_directory) << c.name;
    EXPECT_EQ(text(Fdirectory_file_name(n)), c.directory_file) << c.name;
    // The expected value is worked out from the C string. The test for an empty name comes first,
    // since strlen minus one would wrap round to a huge index there.
    EXPECT_EQ(Fdirectory_name_p(n), *c.name && c.name[std::strlen(c.name) - 1] == '/' ? Qt : Qnil) << c.name;
    // With no handler installed this gives the same as file-name-as-directory, so it shares that
    // column.
    EXPECT_EQ(text(Funhandled_file_name_directory(n)), c.as_directory) << c.name;
  }
  // Multibyteness is kept.
  EXPECT_TRUE(STRING_MULTIBYTE(Ffile_name_nondirectory(str("/d/\xC3\xA9"))));
  // The kept part still holds the byte 0xE9, so the result would differ if the primitive decoded
  // it.
  EXPECT_FALSE(STRING_MULTIBYTE(Ffile_name_directory(raw("/d\xE9/x"))));
  EXPECT_TRUE(signals_matching([] { Ffile_name_directory(make_fixnum(1)); }, "wrong-type-argument stringp 1"));
  EXPECT_TRUE(NILP(Ffile_name_case_insensitive_p(str("/tmp"))));
}

TEST_F(FileNames, Concat) {
  auto concat = [](std::initializer_list<lisp_object> parts) { return call_many(Ffile_name_concat, parts); };
  // Nil and empty parts drop out before slashes are placed. "a" gets a slash, "b/" already has
  // one, and the last part "c" gets none, which makes "a/b/c".
  EXPECT_EQ(text(concat({str("a"), Qnil, str(""), str("b/"), str("c")})), "a/b/c");
  // Slashes at the start of a part are not merged with the one before.
  EXPECT_EQ(text(concat({str("a/"), str("/b")})), "a//b");
  EXPECT_EQ(text(concat({str("a")})), "a");
  EXPECT_EQ(text(concat({Qnil})), "");
  // An empty last part does not count as a part, so "x" is the final one and no slash follows it.
  EXPECT_EQ(text(concat({str(""), str("x"), str("")})), "x");
  EXPECT_TRUE(signals_matching([&] { concat({str("a"), make_fixnum(3)}); }, "wrong-type-argument stringp 3"));

  // A unibyte non-ASCII component joins multibyte text as raw bytes.
  lisp_object mixed = concat({raw("\xE9"), str("\xC3\xBC")});
  EXPECT_TRUE(STRING_MULTIBYTE(mixed));
  // Three characters, namely the raw byte, the slash and the u with its umlaut, but five internal
  // bytes: two, one and two.
  EXPECT_EQ(SCHARS(mixed), 3);
  EXPECT_EQ(text(mixed), "\xC1\xA9/\xC3\xBC");  // the raw byte 0xE9 in its internal two-byte form
  // An ASCII partner does not force multibyte text, so here 0xE9 stays a single byte.
  lisp_object bytes = concat({raw("\xE9"), str("x")});
  EXPECT_FALSE(STRING_MULTIBYTE(bytes));
  EXPECT_EQ(text(bytes), "\xE9/x");
}

TEST_F(FileNames, AbsoluteNames) {
  // "~user" counts as absolute only if the user exists, so the account running the tests supplies
  // a name sure to be in the user database.
  const passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  std::string me = std::string("~") + pw->pw_name + "/x";
  struct {
    std::string name;
    bool absolute;
  } cases[] = {{"/x", true}, {"~", true}, {"~/x", true}, {me, true}, {"~nosuchuser/x", false},
               {"x", false}, {"", false}, {"./x", false}, {"~/", true}};
  for (auto &c : cases) {
    // The C function and the Lisp primitive must give the same verdict for each row.
    EXPECT_EQ(file_name_absolute_p(c.name.c_str()), c.absolute) << c.name;
    EXPECT_EQ(Ffile_name_absolute_p(str(c.name.c_str())), c.absolute ? Qt : Qnil) << c.name;
  }
  EXPECT_STREQ(user_homedir(pw->pw_name), pw->pw_dir);
  // An unknown user and an empty user name both give null, which a caller has to check before
  // using the result as a string.
  EXPECT_EQ(user_homedir("nosuchuser/x"), nullptr);
  EXPECT_EQ(user_homedir(""), nullptr);

  const char name[] = "/a//b/~/c";
  // The result points into the given text at the first absolute name found after the start. In
  // "/a//b/~/c" that is the second slash of the pair, at index 3, even though "~/c" further on
  // would qualify as well.
  EXPECT_STREQ(search_embedded_absfilename(name, name + std::strlen(name)), "/b/~/c");
  EXPECT_EQ(search_embedded_absfilename("/a/b", "/a/b" + 4), nullptr);
  char buf[64];
  using triple = std::tuple<const char *, const char *, const char *>;
  // A slash is put in only when the directory does not end with one. An empty directory gets one
  // too, so "b" becomes "/b" and not a relative name.
  for (auto [dir, file, joined] : {triple{"/a", "b", "/a/b"}, triple{"/a/", "b", "/a/b"}, triple{"", "b", "/b"}}) {
    char *end = splice_dir_file(buf, dir, file);
    EXPECT_STREQ(buf, joined);
    // The returned pointer is at the terminating NUL, so the length is end minus buf without
    // another scan.
    EXPECT_EQ(end, buf + std::strlen(joined));
  }
}

TEST_F(FileNames, Expand) {
  // The trailing slash is deliberate input: expanding "~" must give "/home/tester" without it, and
  // "~/x/./y" must not get a doubled slash.
  set_home("/home/tester/");
  const passwd *pw = getpwuid(getuid());
  std::string mine = std::string("~") + pw->pw_name + "/x";
  // A home directory of "/" must give "/x" and not "//x", whereas "/home/me" needs the slash
  // added.
  std::string my_home_x = std::string(pw->pw_dir) + (pw->pw_dir[std::strlen(pw->pw_dir) - 1] == '/' ? "x" : "/x");
  // Rows trace the canonical form. "a/../../b" in "/x/" starts as "/x/a/../../b"; the first ".."
  // removes a, the second removes x, and "/b" is left. A ".." with nothing left to remove stays,
  // so "/a/b/../../.." ends as "/..". Exactly two leading slashes are kept while three become one.
  // "~nosuchuser" names no account and is treated as an ordinary relative name.
  struct {
    std::string name;
    const char *dir;  // null: nil
    std::string expanded;
  } cases[] = {
      {"a/../../b", "/x/", "/b"},
      {"/../a", nullptr, "/../a"},
      {"//a//b", nullptr, "//a/b"},
      {"///a", nullptr, "/a"},
      {"~nosuchuser/x", "/d/", "/d/~nosuchuser/x"},
      {".", "/a/b/", "/a/b"},
      {"", "/a/b/", "/a/b"},
      {"x", "/a/b", "/a/b/x"},
      {"x", "/a/b//", "/a/b/x"},
      {"/a/./b/.", nullptr, "/a/b"},
      {"/.", nullptr, "/"},
      {"/a/..", nullptr, "/"},
      {"/a/b/../../..", nullptr, "/.."},
      {"../x", "/a/b/", "/a/x"},
      {"x", "//", "//x"},
      {"~", nullptr, "/home/tester"},
      {"~/x/./y", "/d/", "/home/tester/x/y"},
      {mine, "/d/", my_home_x},
      {"/a//b/", nullptr, "/a/b/"},
  };
  // The rows with a nil directory all begin with a slash or "~", so their results do not depend on
  // the buffer's default directory.
  for (auto &c : cases)
    EXPECT_EQ(text(Fexpand_file_name(str(c.name.c_str()), c.dir ? str(c.dir) : Qnil)), c.expanded)
        << c.name << " in " << (c.dir ? c.dir : "nil");

  lisp_object clean = str("/a/b");
  // This compares objects and not text, so an equal copy would fail.
  EXPECT_EQ(Fexpand_file_name(clean, Qnil), clean);  // nothing to do: the same object
}

TEST_F(FileNames, ExpandDefaultDirectories) {
  BVAR(current_buffer, directory) = str("/buf/dir/");
  EXPECT_EQ(text(Fexpand_file_name(str("x"), Qnil)), "/buf/dir/x");
  EXPECT_EQ(text(Fexpand_file_name(str("x"), make_fixnum(1))), "/x");  // not a string: the root
  // A relative directory argument is itself expanded in the buffer's default directory first,
  // which gives "/buf/dir/rel" before "x" is added.
  EXPECT_EQ(text(Fexpand_file_name(str("x"), str("rel/"))), "/buf/dir/rel/x");

  // A relative default-directory is taken relative to invocation-directory.
  lisp_object saved = Vinvocation_directory;
  BVAR(current_buffer, directory) = str("sub/");
  Vinvocation_directory = str("/inv/");
  // Three levels are joined here: "x" goes in "sub/", which goes in "/inv/".
  EXPECT_EQ(text(Fexpand_file_name(str("x"), Qnil)), "/inv/sub/x");
  Vinvocation_directory = Qnil;
  // With no invocation directory either, the chain ends at the root.
  EXPECT_EQ(text(Fexpand_file_name(str("x"), Qnil)), "/sub/x");
  Vinvocation_directory = saved;

  BVAR(current_buffer, directory) = Qnil;
  EXPECT_EQ(text(Fexpand_file_name(str("x"), Qnil)), "/x");

  // The explicit length of 3 carries the NUL through. System calls take NUL-terminated names, so
  // such a name would be cut to "a" and reach a different file; the expansion signals an error
  // instead.
  EXPECT_TRUE(signals_matching([] { Fexpand_file_name(make_string("a\0b", 3), Qnil); },
                               "wrong-type-argument filenamep"));
  // The default directory is held to the same rule as the name, even when the name itself is fine.
  BVAR(current_buffer, directory) = make_string("/a\0b/", 5);
  EXPECT_TRUE(signals_matching([] { Fexpand_file_name(str("x"), Qnil); }, "wrong-type-argument filenamep"));
}

TEST_F(FileNames, ExpandMultibyteAndHome) {
  lisp_object m = Fexpand_file_name(str("\xC3\xA9"), str("/d/"));
  EXPECT_TRUE(STRING_MULTIBYTE(m));
  EXPECT_EQ(text(m), "/d/\xC3\xA9");
  lisp_object from_dir = Fexpand_file_name(str("x"), str("/d\xC3\xA9/"));
  EXPECT_TRUE(STRING_MULTIBYTE(from_dir));
  // The five characters are slash, d, the accented e, slash and x. The directory alone makes the
  // result multibyte, since "x" is ASCII.
  EXPECT_EQ(SCHARS(from_dir), 5);
  // Both non-ASCII: the bytes of both, unibyte.
  lisp_object both = Fexpand_file_name(str("\xC3\xA9"), raw("/d\xE9/"));
  EXPECT_FALSE(STRING_MULTIBYTE(both));
  // The directory's one byte and the name's two bytes stand side by side with no conversion of
  // either.
  EXPECT_EQ(text(both), "/d\xE9/\xC3\xA9");
  // A non-ASCII home directory is decoded for a multibyte name.
  set_home("/h\xC3\xBC");
  lisp_object home = Fexpand_file_name(str("~/\xC3\xA9"), Qnil);
  EXPECT_TRUE(STRING_MULTIBYTE(home));
  // "/h", the decoded u with its umlaut, the slash and the accented e make five characters.
  // Undecoded home bytes would be counted one by one and give six.
  EXPECT_EQ(SCHARS(home), 5);

  // A relative HOME counts from the start-up directory; an empty one is
  // relative too and names that directory itself.
  char *saved_wd = rerid_wd;
  struct {
    const char *home, *name, *want;
  } relative[] = {
      {"rel", "~/x", "/wd/rel/x"}, {"rel", "~", "/wd/rel"}, {"", "~/x", "/wd/x"}, {"", "~", "/wd"},
  };
  // Each pair runs twice, first with a known start-up directory and then with none, when there is
  // nothing to resolve the relative HOME against and the expansion must signal.
  for (auto &c : relative) {
    set_home(c.home);
    // rerid_wd points to non-const characters, hence the cast. The literal must still only be
    // read.
    rerid_wd = const_cast<char *>("/wd");
    EXPECT_EQ(text(Fexpand_file_name(str(c.name), Qnil)), c.want) << '"' << c.home << "\" " << c.name;
    rerid_wd = nullptr;
    EXPECT_TRUE(signals_matching([&] { Fexpand_file_name(str(c.name), Qnil); }, "HOME is relative to unknown directory"))
        << '"' << c.home << "\" " << c.name;
  }
  // The fixture does not save this variable, so it is put back here, before the check that needs
  // no relative HOME.
  rerid_wd = saved_wd;
  unsetenv("HOME");
  Vprocess_environment = Fcons(str("HOME"), Vprocess_environment);  // a lone name: unset
  const passwd *pw = getpwuid(getuid());
  // With HOME gone from both environments, the home directory has to come from the user's account.
  // LOGNAME is set to the account whose pw_dir is the expected answer.
  setenv("LOGNAME", pw->pw_name, 1);
  // Expanding "~" leaves no trailing slash, so one in pw_dir is stripped before the comparison.
  EXPECT_EQ(text(Fexpand_file_name(str("~"), Qnil)), text(Fdirectory_file_name(str(pw->pw_dir))));
}

TEST_F(FileNames, Helpers) {
  BVAR(current_buffer, directory) = str("/cwd/");
  // A target ending in a slash is a directory and takes the last part of the source name. Without
  // the slash, as in the next check, the target is the file itself and the source name plays no
  // part.
  EXPECT_EQ(text(expand_cp_target(str("/x/f.txt"), str("/d/"))), "/d/f.txt");
  EXPECT_EQ(text(expand_cp_target(str("/x/f.txt"), str("g"))), "/cwd/g");
  EXPECT_EQ(text(expand_and_dir_to_file(str("/a/b/"))), "/a/b");
  // The root is the one name here that keeps its slash, since stripping it would leave nothing.
  EXPECT_EQ(text(expand_and_dir_to_file(str("/"))), "/");
  EXPECT_EQ(text(expand_and_dir_to_file(str("b"))), "/cwd/b");
}

// substitute-env-in-file-name stands in for the Lisp library's: "$V" becomes "/x/y".
lisp_object fake_substitute_env(lisp_object name) {
  std::string s = text(name);
  size_t at = s.find("$V");
  // Returning the very same object matters: the identity check on a name without variables below
  // relies on it.
  if (at == std::string::npos) return name;
  s.replace(at, 2, "/x/y");
  return build_string(s.c_str());
}
// An answer of the wrong type, to show that the caller checks what the Lisp function returns.
lisp_object bad_substitute_env(lisp_object) { return make_fixnum(1); }

TEST_F(FileNames, Substitute) {
  // These rows run before the substituting function is defined, so "$V" passes through unchanged.
  // Everything before an embedded absolute name is dropped, and this repeats: "a//b//c" becomes
  // "/b//c" and then "/c".
  struct {
    const char *name, *result;
  } cases[] = {{"/usr/x//etc/y", "/etc/y"}, {"/a/~/b", "~/b"}, {"/a/b", "/a/b"}, {"a//b//c", "/c"}, {"$V/z", "$V/z"}};
  for (auto &c : cases) EXPECT_EQ(text(Fsubstitute_in_file_name(str(c.name))), c.result) << c.name;
  lisp_object same = str("/a/b");
  EXPECT_EQ(Fsubstitute_in_file_name(same), same);

  lisp_object fn = intern("substitute-env-in-file-name");
  // Static because the symbol's function cell goes on referring to the subr after this statement.
  static TEST_SUBR(env_subr, 1, fake_substitute_env);
  Ffset(fn, subr_object(env_subr));
  EXPECT_EQ(text(Fsubstitute_in_file_name(str("$V/z"))), "/x/y/z");
  // Substitution first gives "/a//x/y"; the doubled slash then starts a new absolute name, and
  // "/a/" is dropped.
  EXPECT_EQ(text(Fsubstitute_in_file_name(str("/a/$V"))), "/x/y");  // the substituted name starts anew
  EXPECT_EQ(text(Fsubstitute_in_file_name(str("/a/b/$V"))), "/x/y");
  lisp_object plain = str("/a/b");
  EXPECT_EQ(Fsubstitute_in_file_name(plain), plain);
  static TEST_SUBR(bad_subr, 1, bad_substitute_env);
  Ffset(fn, subr_object(bad_subr));
  EXPECT_TRUE(signals_matching([] { Fsubstitute_in_file_name(str("x")); }, "wrong-type-argument stringp 1"));
  // The symbol is shared by the whole process, so its definition is cleared for the tests that
  // follow.
  Ffset(fn, Qnil);
}

// Handlers record their calls and answer with a string naming themselves.
lisp_object calls;
lisp_object handler_answer = Qnil;  // non-nil: answer this instead
// Pushes an entry of the form (WHO OPERATION ARGS...) on calls, newest first, so that XCAR(calls)
// is the latest call.
lisp_object record_call(const char *who, ptrdiff_t nargs, lisp_object *args) {
  lisp_object call = Qnil;
  // Walks from the last argument to the first because Fcons adds in front; the list then reads in
  // call order.
  for (ptrdiff_t i = nargs - 1; i >= 0; i--) call = Fcons(args[i], call);
  calls = Fcons(Fcons(build_string(who), call), calls);
  // Nil means no special answer, so a handler here can never answer nil itself. A test that wants
  // a value that is neither string nor cons uses a fixnum.
  return NILP(handler_answer) ? build_string(who) : handler_answer;
}
lisp_object remote_handler(ptrdiff_t nargs, lisp_object *args) { return record_call("remote", nargs, args); }
lisp_object gz_handler(ptrdiff_t nargs, lisp_object *args) { return record_call("gz", nargs, args); }

// Adds two recording handlers to the name fixture. Each test installs its alist with use(), calls
// a primitive and then reads calls. The handlers are symbols rather than bare functions because
// the operations they accept are kept as a property on the symbol.
class Handlers : public FileNames {
 protected:
  void SetUp() override {
    FileNames::SetUp();
    static TEST_SUBR_MANY(remote_subr, remote_handler);
    static TEST_SUBR_MANY(gz_subr, gz_handler);
    remote = make_test_symbol("remote-handler");
    gz = make_test_symbol("gz-handler");
    Ffset(remote, subr_object(remote_subr));
    Ffset(gz, subr_object(gz_subr));
    // The collector does not look into C++ globals by itself, so the address of calls is
    // registered as a root. The static initialiser makes that happen once, although SetUp runs
    // before each test.
    static bool protected_once = (staticpro(&calls), true);
    (void)protected_once;
    calls = Qnil;
    handler_answer = Qnil;
  }
  void use(lisp_object alist) { Vfile_name_handler_alist = alist; }
  lisp_object remote, gz;
};

TEST_F(Handlers, Choice) {
  // "^/r:" matches this name at index 0 and "\\.gz$" at index 4, so the second match starts later.
  lisp_object name = str("/r:x.gz");
  // The match that starts later wins, whatever the order.
  use(list2(Fcons(str("^/r:"), remote), Fcons(str("\\.gz$"), gz)));
  EXPECT_EQ(Ffind_file_name_handler(name, Qexpand_file_name), gz);
  use(list2(Fcons(str("\\.gz$"), gz), Fcons(str("^/r:"), remote)));
  EXPECT_EQ(Ffind_file_name_handler(name, Qexpand_file_name), gz);
  // At the same position the earlier element wins.
  use(list2(Fcons(str("^/"), remote), Fcons(str("^/r"), gz)));
  // Both patterns match at index 0. The second one matches more text, but length does not decide.
  EXPECT_EQ(Ffind_file_name_handler(name, Qexpand_file_name), remote);

  // A handler that does not list the operation is passed over.
  use(list2(Fcons(str("^/r:"), remote), Fcons(str("\\.gz$"), gz)));
  Fput(gz, Qoperations, list1(Qfile_name_nondirectory));
  EXPECT_EQ(Ffind_file_name_handler(name, Qexpand_file_name), remote);
  EXPECT_EQ(Ffind_file_name_handler(name, Qfile_name_nondirectory), gz);
  // Without the property a handler takes any operation, as the checks after this need.
  Fput(gz, Qoperations, Qnil);

  // Inhibited handlers are hidden for the named operation only.
  Vinhibit_file_name_operation = Qexpand_file_name;
  Vinhibit_file_name_handlers = list1(gz);
  EXPECT_EQ(Ffind_file_name_handler(name, Qexpand_file_name), remote);
  // Only expand-file-name is inhibited, so gz, with its later match, is chosen again for this
  // operation.
  EXPECT_EQ(Ffind_file_name_handler(name, Qfile_name_directory), gz);
  Vinhibit_file_name_handlers = Qnil;

  // Malformed elements are skipped; no match gives nil.
  use(list3(Fcons(make_fixnum(5), gz), str("x"), Fcons(str("^/r:"), remote)));
  // The fixnum key and the bare string are passed over without an error, and the search goes on to
  // the third element.
  EXPECT_EQ(Ffind_file_name_handler(name, Qt), remote);
  EXPECT_TRUE(NILP(Ffind_file_name_handler(str("/local"), Qt)));
  EXPECT_TRUE(signals_matching([] { Ffind_file_name_handler(Qnil, Qt); }, "wrong-type-argument stringp nil"));
}

TEST_F(Handlers, NamePrimitivesCallThem) {
  use(list1(Fcons(str("^/r:"), remote)));
  lisp_object name = str("/r:a/b");
  EXPECT_EQ(text(Ffile_name_nondirectory(name)), "remote");
  EXPECT_EQ(text(Ffile_name_directory(name)), "remote");
  EXPECT_EQ(text(Fdirectory_file_name(name)), "remote");
  EXPECT_EQ(text(Ffile_name_as_directory(name)), "remote");
  EXPECT_EQ(text(Fsubstitute_in_file_name(name)), "remote");
  EXPECT_EQ(text(Funhandled_file_name_directory(name)), "remote");
  EXPECT_EQ(text(Fexpand_file_name(name, Qnil)), "remote");
  // The nil directory is handed over as given, not replaced by the buffer's default directory.
  EXPECT_EQ(repr(XCAR(calls)), "(\"remote\" expand-file-name \"/r:a/b\" nil)");

  // The default directory and the result are asked too.
  calls = Qnil;
  Fexpand_file_name(str("x"), str("/r:d/"));
  // The name "x" matches nothing, so it is the directory that selects the handler. The list has
  // one entry, which shows that the answer is not offered to a handler again.
  EXPECT_EQ(repr(calls), "((\"remote\" expand-file-name \"x\" \"/r:d/\"))");
  use(list1(Fcons(str("^/d/a$"), remote)));
  calls = Qnil;
  Fexpand_file_name(str("a"), str("/d/"));
  // Neither argument matches this pattern, only the joined result. The handler therefore gets
  // "/d/a" in place of "a".
  EXPECT_EQ(repr(calls), "((\"remote\" expand-file-name \"/d/a\" \"/d/\"))");

  // file-name-case-insensitive-p asks about the expanded name.
  use(list1(Fcons(str("^/r:"), remote)));
  // This string serves as the answer to expand-file-name first, and then as the name the second
  // question is asked about.
  handler_answer = str("/r:expanded");
  calls = Qnil;
  EXPECT_EQ(text(Ffile_name_case_insensitive_p(name)), "/r:expanded");
  EXPECT_EQ(repr(XCAR(calls)), "(\"remote\" file-name-case-insensitive-p \"/r:expanded\")");

  // A non-string answer: nil where the primitive may give nil, an error where it promises a string.
  handler_answer = make_fixnum(0);
  EXPECT_TRUE(NILP(Ffile_name_directory(name)));
  EXPECT_TRUE(NILP(Funhandled_file_name_directory(name)));
  // These primitives promise a string, so they must refuse the fixnum instead of passing it on.
  for (auto f : {Ffile_name_nondirectory, Fdirectory_file_name, Ffile_name_as_directory, Fsubstitute_in_file_name})
    EXPECT_TRUE(signals_matching([&] { f(name); }, "Invalid handler in .file-name-handler-alist."));
  EXPECT_TRUE(signals_matching([&] { Fexpand_file_name(name, Qnil); }, "Invalid handler"));
}

// Each file primitive asks the handler of the name its operation names, with
// the arguments the calling convention gives, and hands its value back.
TEST_F(Handlers, FilePrimitivesCallThem) {
  use(list1(Fcons(str("^/r:"), remote)));
  // The handler takes the file operations only, so names are expanded and
  // stripped of their slash locally.
  lisp_object operations = Qnil;
  // expand-file-name and directory-file-name are left out on purpose. If the handler took them,
  // its fixed answer would replace the name before the operation under test was reached.
  for (const char *op : {"file-exists-p", "file-readable-p", "file-executable-p", "file-writable-p", "access-file",
                         "file-symlink-p", "file-accessible-directory-p", "file-directory-p", "file-regular-p",
                         "file-acl", "file-selinux-context", "file-modes", "file-newer-than-file-p", "set-file-modes",
                         "set-file-times", "set-file-acl", "set-file-selinux-context", "file-system-info"})
    operations = Fcons(intern(op), operations);
  Fput(remote, Qoperations, operations);
  // The name ends in a slash so that the table shows which primitives strip it before asking. The
  // mode 0600 is 384 in decimal, which is how it appears in the printed calls.
  lisp_object dir = str("/r:a/b/"), plain = str("/local"), mode = make_fixnum(0600), stamp = make_fixnum(7);
  lisp_object flag = intern("nofollow");
  // file-newer-than-file-p has two rows because either name may select the handler, and the
  // arguments keep their order in both.
  struct {
    const char *call;  // what the handler sees
    std::function<lisp_object()> run;
  } cases[] = {
      {"(file-exists-p \"/r:a/b/\")", [&] { return Ffile_exists_p(dir); }},
      {"(file-readable-p \"/r:a/b/\")", [&] { return Ffile_readable_p(dir); }},
      {"(file-executable-p \"/r:a/b/\")", [&] { return Ffile_executable_p(dir); }},
      {"(file-writable-p \"/r:a/b/\")", [&] { return Ffile_writable_p(dir); }},
      {"(access-file \"/r:a/b/\" \"Probing\")", [&] { return Faccess_file(dir, str("Probing")); }},
      {"(file-symlink-p \"/r:a/b/\")", [&] { return Ffile_symlink_p(dir); }},
      {"(file-accessible-directory-p \"/r:a/b/\")", [&] { return Ffile_accessible_directory_p(dir); }},
      {"(file-directory-p \"/r:a/b\")", [&] { return Ffile_directory_p(dir); }},
      {"(file-regular-p \"/r:a/b\")", [&] { return Ffile_regular_p(dir); }},
      {"(file-acl \"/r:a/b\")", [&] { return Ffile_acl(dir); }},
      {"(file-selinux-context \"/r:a/b\")", [&] { return Ffile_selinux_context(dir); }},
      {"(file-modes \"/r:a/b\" nofollow)", [&] { return Ffile_modes(dir, flag); }},
      {"(file-newer-than-file-p \"/r:a/b\" \"/local\")", [&] { return Ffile_newer_than_file_p(dir, plain); }},
      {"(file-newer-than-file-p \"/local\" \"/r:a/b\")", [&] { return Ffile_newer_than_file_p(plain, dir); }},
      {"(set-file-modes \"/r:a/b/\" 384 nofollow)", [&] { return Fset_file_modes(dir, mode, flag); }},
      {"(set-file-times \"/r:a/b/\" 7 nil)", [&] { return Fset_file_times(dir, stamp, Qnil); }},
      {"(set-file-acl \"/r:a/b/\" \"acl\")", [&] { return Fset_file_acl(dir, str("acl")); }},
      {"(set-file-selinux-context \"/r:a/b/\" (u))",
       [&] { return Fset_file_selinux_context(dir, list1(intern("u"))); }},
      {"(file-system-info \"/r:a/b/\")", [&] { return Ffile_system_info(dir); }},
  };
  // A cons, since file-system-info accepts only that or nil from a handler. The loop compares it
  // by identity, so each primitive must return the handler's own object.
  handler_answer = list1(str("answer"));
  for (auto &c : cases) {
    calls = Qnil;
    EXPECT_EQ(c.run(), handler_answer) << c.call;
    // Fatal on purpose: the lines after it take the list apart, which needs at least one recorded
    // call.
    ASSERT_TRUE(CONSP(calls)) << c.call;
    // XCDR drops the handler's own name and leaves the operation with its arguments.
    EXPECT_EQ(repr(XCDR(XCAR(calls))), c.call);
    // No second entry means the handler was asked exactly once.
    EXPECT_TRUE(NILP(XCDR(calls))) << c.call;
  }

  // A relative name for the setters is taken in the buffer's default directory.
  BVAR(current_buffer, directory) = str("/r:d/");
  calls = Qnil;
  Fset_file_modes(str("f"), mode, Qnil);
  EXPECT_EQ(repr(XCDR(XCAR(calls))), "(set-file-modes \"/r:d/f\" 384 nil)");

  // The predicates that callers follow with errno leave one that fits.
  for (auto f : {Ffile_exists_p, Ffile_readable_p, Ffile_executable_p}) {
    // Starting from an unrelated error shows that the predicate really sets errno and does not
    // just leave an old zero.
    errno = EIO;
    f(dir);
    EXPECT_EQ(errno, 0);
  }
  // Only t leaves errno alone, hence EIO in that row. Any other value tried, even the non-nil
  // fixnum, sets EACCES.
  struct {
    lisp_object value;
    int err;
  } accessible[] = {{Qnil, EACCES}, {make_fixnum(1), EACCES}, {Qt, EIO}};
  for (auto &c : accessible) {
    handler_answer = c.value;
    errno = EIO;
    lisp_object value = Ffile_accessible_directory_p(dir);
    EXPECT_EQ(errno, c.err) << repr(c.value);
    EXPECT_EQ(text(value), NILP(c.value) ? "remote" : text(c.value));  // nil stands for the handler's own name
  }

  // file-system-info must get nil or a cons (the table above gave it a cons).
  for (lisp_object bad : {make_fixnum(0), Qnil /* the handler's name, a string */}) {
    handler_answer = bad;
    EXPECT_TRUE(signals_matching([&] { Ffile_system_info(dir); }, "Invalid handler in .file-name-handler-alist."));
  }
  // Lifts the restriction so that the symbol accepts all operations again.
  Fput(remote, Qoperations, Qnil);
}

TEST_F(FileNames, FileErrors) {
  // The error number picks the condition symbol, with file-error for numbers that have none of
  // their own. The EEXIST rows leave out the operation text. A single name becomes one element at
  // the end, and a list of names is spliced in.
  struct {
    int err;
    lisp_object names;
    std::string object;
  } cases[] = {
      {ENOENT, str("f"), "(file-missing \"Opening input file\" \"No such file or directory\" \"f\")"},
      {EACCES, str("f"), "(permission-denied \"Opening input file\" \"Permission denied\" \"f\")"},
      {EEXIST, str("f"), "(file-already-exists \"File exists\" \"f\")"},
      {EIO, list2(str("a"), str("b")), "(file-error \"Opening input file\" \"Input/output error\" \"a\" \"b\")"},
      {ENOTDIR, str("f"), "(file-error \"Opening input file\" \"Not a directory\" \"f\")"},
      {ELOOP, str("f"), "(file-error \"Opening input file\" \"Too many levels of symbolic links\" \"f\")"},
      {EEXIST, list2(str("a"), str("b")), "(file-already-exists \"File exists\" \"a\" \"b\")"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(repr(get_file_errno_data("Opening input file", c.names, c.err)), c.object);
    lisp_object names = c.names;
    int err = c.err;
    // Signalling must yield the same object as building it directly, so a handler sees the same
    // data either way.
    EXPECT_EQ(repr(error_from([&] { report_file_errno("Opening input file", names, err); })), c.object);
  }
  // The system's text is decoded by the locale's coding system.
  EXPECT_FALSE(STRING_MULTIBYTE(XCAR(XCDR(XCDR(get_file_errno_data("a", str("f"), ENOENT))))));
  ASSERT_EQ(value_or_error("(define-coding-system-internal 'fe-u8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil "
                           "nil nil nil)"),
            "nil");
  Vlocale_coding_system = intern("fe-u8");
  // The system's text is the third element, after the condition symbol and the operation "a".
  lisp_object decoded = XCAR(XCDR(XCDR(get_file_errno_data("a", str("f"), ENOENT))));
  // Reset at once, since the fixture's TearDown does not cover this variable.
  Vlocale_coding_system = Qnil;
  EXPECT_TRUE(STRING_MULTIBYTE(decoded));
  EXPECT_EQ(text(decoded), "No such file or directory");
  // The list holds the parent conditions too, so code that catches file-error also catches a
  // missing file.
  EXPECT_EQ(repr(Fget(Qfile_missing, intern("error-conditions"))), "(file-missing file-error error)");
  EXPECT_EQ(repr(Fget(Qfile_error, intern("error-conditions"))), "(file-error error)");
  EXPECT_EQ(repr(Fget(Qpermission_denied, intern("error-message"))), "\"Cannot access file or directory\"");
}

}  // namespace
