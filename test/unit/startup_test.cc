// Start-up: recognising options, sorting the command line by priority, the
// native options and what they leave for the Lisp start-up, the program's
// --help and --version, and the exit status of kill-rerid.
#include <gtest/gtest.h>
#include <signal.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "child_process.h"
#include "bignum.h"
#include "eval.h"
#include "forms.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "pdumper.h"
#include "rerid.h"

namespace {

// A writable, null-terminated argument vector; the strings live as long as it.
struct argv_vec {
  // The pointers in v point into the strings of text, so both must stay unchanged while the vector
  // is in use. A copy of the struct would still carry pointers into the original's strings.
  std::vector<std::string> text;
  std::vector<char *> v;
  // The pointers are taken only after the move into text, from the strings in their final place.
  explicit argv_vec(std::vector<std::string> args) : text(std::move(args)) {
    for (auto &s : text) v.push_back(s.data());
    v.push_back(nullptr);
  }
  // The closing null is left out of the count, so argv()[argc()] is null, as main receives it.
  int argc() const { return int(v.size()) - 1; }
  char **argv() { return v.data(); }
};

// Shows a null slot as "<null>", because sort_args leaves nulls at the end of the vector when it
// drops a repeated option.
std::vector<std::string> strings_of(char **argv, int argc) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; i++) out.push_back(argv[i] ? argv[i] : "<null>");
  return out;
}

// Copies the text of each element up to the first tail that is not a cons. The elements must be
// strings, since SSDATA is applied without a check.
std::vector<std::string> lisp_strings(lisp_object list) {
  std::vector<std::string> out;
  for (; CONSP(list); list = XCDR(list)) out.push_back(SSDATA(XCAR(list)));
  return out;
}

}  // namespace

TEST(Argmatch, Table) {
  struct {
    std::vector<std::string> args;
    // Index of the last argument already used: the word tried is argv[skip + 1]. With skip 1,
    // {"rerid", "-q", "--batch"} matches --batch and skip becomes 2; with skip 0 the word tried is
    // -q and nothing matches.
    int skip;
    const char *sstr, *lstr;
    // The shortest abbreviation of the long form that is accepted, dashes included: "--v" has 3
    // characters and passes a minimum of 3, while "--ch" has 4 and fails a minimum of 5.
    int minlen;
    bool with_value;
    bool match;
    // Grows by one for a flag or a value joined with "=", and by two when the value is the next
    // argument. Read only in rows that match.
    int skip_after;
    const char *value;
  } cases[] = {
      {{"rerid", "-version"}, 0, "-version", "--version", 3, false, true, 1, nullptr},
      {{"rerid", "--ver"}, 0, "-version", "--version", 3, false, true, 1, nullptr},
      {{"rerid", "--v"}, 0, "-version", "--version", 3, false, true, 1, nullptr},
      {{"rerid", "--"}, 0, "-version", "--version", 3, false, false, 0, nullptr},
      {{"rerid", "--versionx"}, 0, "-version", "--version", 3, false, false, 0, nullptr},
      {{"rerid", "--ba"}, 0, "-batch", "--batch", 5, false, false, 0, nullptr},
      {{"rerid", "--batch=1"}, 0, "-batch", "--batch", 5, false, false, 0, nullptr},
      {{"rerid", "-q", "--batch"}, 1, "-batch", "--batch", 5, false, true, 2, nullptr},
      {{"rerid", "-q", "--batch"}, 0, "-batch", "--batch", 5, false, false, 0, nullptr},
      {{"rerid", "--chdir=/tmp"}, 0, "-chdir", "--chdir", 4, true, true, 1, "/tmp"},
      {{"rerid", "--chd", "/tmp"}, 0, "-chdir", "--chdir", 4, true, true, 2, "/tmp"},
      {{"rerid", "-chdir", "/tmp"}, 0, "-chdir", "--chdir", 4, true, true, 2, "/tmp"},
      {{"rerid", "--ch", "/tmp"}, 0, "-chdir", "--chdir", 5, true, false, 0, nullptr},
      {{"rerid", "--chdir"}, 0, "-chdir", "--chdir", 4, true, false, 0, nullptr},
      {{"rerid", "-chdir"}, 0, "-chdir", "--chdir", 4, true, true, 2, nullptr},  // the short form takes the slot as it is
      {{"rerid", "-display", ":1"}, 0, "-display", nullptr, 3, true, true, 2, ":1"},
      {{"rerid", "--display", ":1"}, 0, "-display", nullptr, 3, true, false, 0, nullptr},
      {{"rerid", "--fg-daemon=srv"}, 0, "-fg-daemon", "--fg-daemon", 10, false, false, 0, nullptr},
      {{"rerid", "--fg-daemon=srv"}, 0, "-fg-daemon", "--fg-daemon", 10, true, true, 1, "srv"},
  };
  for (auto &c : cases) {
    argv_vec a(c.args);
    int skip = c.skip;
    // A marker that no row expects, so a match that forgets to store a value fails the comparison,
    // also where null is the expected value.
    char *value = const_cast<char *>("unset");
    // A null value pointer means that the option takes no value. That is why "--fg-daemon=srv"
    // fails in one row and gives "srv" in the next, with the same names and minimum length.
    bool m = argmatch(a.argv(), a.argc(), c.sstr, c.lstr, c.minlen, c.with_value ? &value : nullptr, &skip);
    std::string where = c.args.back() + " as " + c.sstr;
    EXPECT_EQ(m, c.match) << where;
    // A failed match must leave skip alone, so that the same argument can be tried against another
    // option.
    EXPECT_EQ(skip, m ? c.skip_after : c.skip) << where;
    if (m && c.with_value) {
      EXPECT_STREQ(value, c.value) << where;
    }
  }
}

TEST(SortArgs, Table) {
  struct {
    // A value travels with its option: "-nw -chdir d" becomes "-chdir d -nw". Options that rank
    // with file names keep their order among them, as in "f1 -L d f2 -eval x". -kill goes behind
    // the others, yet nothing moves across "--" or is reordered after it.
    std::vector<std::string> in, out;
    // An ambiguous abbreviation is only warned about and then ranks with the file names: in "a
    // --ver -q" the -q moves forward and --ver stays behind a. One letter more, "--vers", is
    // unambiguous and moves to the front.
    const char *warning;  // on standard error, or null for none
  } cases[] = {
      {{"rerid", "foo", "-q", "bar"}, {"rerid", "-q", "foo", "bar"}, nullptr},
      {{"rerid", "-l", "file", "-batch"}, {"rerid", "-batch", "-l", "file"}, nullptr},
      {{"rerid", "--", "-q"}, {"rerid", "--", "-q"}, nullptr},
      {{"rerid", "-batch", "--", "-q", "-version"}, {"rerid", "-batch", "--", "-q", "-version"}, nullptr},
      {{"rerid", "-kill", "a", "--", "-q"}, {"rerid", "a", "-kill", "--", "-q"}, nullptr},
      {{"rerid", "-kill", "a", "-f", "fn"}, {"rerid", "a", "-f", "fn", "-kill"}, nullptr},
      {{"rerid", "-version", "-nw", "-chdir", "d", "-batch"},
       {"rerid", "-version", "-chdir", "d", "-nw", "-batch"},
       nullptr},
      {{"rerid", "x", "--display=:0", "-d", ":1"}, {"rerid", "--display=:0", "-d", ":1", "x"}, nullptr},
      {{"rerid", "-q", "foo", "-q"}, {"rerid", "-q", "foo", "<null>"}, nullptr},
      {{"rerid", "-d", ":0", "-d", ":0"}, {"rerid", "-d", ":0", "-d", ":0"}, nullptr},
      {{"rerid", "f1", "-L", "d", "f2", "-eval", "x"}, {"rerid", "f1", "-L", "d", "f2", "-eval", "x"}, nullptr},
      {{"rerid", "-fg", "red", "-bg", "blue"}, {"rerid", "-fg", "red", "-bg", "blue"}, nullptr},
      {{"rerid", "a", "--vers"}, {"rerid", "--vers", "a"}, nullptr},
      {{"rerid", "a", "--no-windows", "--no-win"}, {"rerid", "--no-windows", "a", "--no-win"},
       "Option '--no-win' matched multiple standard arguments\n"},
      {{"rerid", "a", "--no-site", "-q"}, {"rerid", "-q", "a", "--no-site"},
       "Option '--no-site' matched multiple standard arguments\n"},
      {{"rerid", "a", "--ver", "-q"}, {"rerid", "-q", "a", "--ver"},
       "Option '--ver' matched multiple standard arguments\n"},
      {{"rerid", "a", "--unknown", "-scripteval", "-q"}, {"rerid", "-q", "a", "--unknown", "-scripteval"}, nullptr},
  };
  for (auto &c : cases) {
    argv_vec a(c.in);
    testing::internal::CaptureStderr();
    // The vector is rearranged in place and keeps its length. A repeated "-q" is dropped and its
    // place is made up by a null at the end, while the repeated "-d :0", which has a value, is
    // kept.
    sort_args(a.argc(), a.argv());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(strings_of(a.argv(), a.argc()), c.out) << c.in[1];
    EXPECT_EQ(err, c.warning ? c.warning : "") << c.in[1];
    // Sorting must not disturb the null that ends the vector, since later readers may stop at it
    // rather than count.
    EXPECT_EQ(a.argv()[a.argc()], nullptr);
  }
}

TEST(SortArgsDeathTest, MissingArgumentIsFatal) {
  for (const char *opt : {"--eval", "-l", "--display", "-chdir"}) {
    argv_vec a({"rerid", "-q", opt});
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // pattern is anchored at both ends: the message has to be all that is written to standard
    // error.
    EXPECT_EXIT(sort_args(a.argc(), a.argv()), testing::ExitedWithCode(1),
                std::string("^rerid: Option '") + opt + "' requires an argument\n$")
        << opt;
  }
  // A value joined with "=" satisfies the option even in the last place. This call runs in the
  // test process itself, so a fatal error here would end the whole run.
  argv_vec ok({"rerid", "--display=:0"});
  sort_args(ok.argc(), ok.argv());
  EXPECT_STREQ(ok.argv()[1], "--display=:0");
}

// What the native options leave in command-line-args.
TEST(StartupOptions, ConsumedAndKept) {
  // init_cmdargs builds Lisp lists and strings, so the Lisp world has to exist first.
  ensure_lisp_world();
  struct {
    // Options dealt with natively disappear from kept, and some others are rewritten to one
    // spelling: "--display=:0" and "-display :0" both come out as "-d", ":0", and "--script s.ol"
    // as "-scriptload", "s.ol". After "--" nothing is consumed, so the last row keeps its -nw.
    std::vector<std::string> in, kept;
    bool batch;
  } cases[] = {
      {{"rerid", "foo", "-batch", "-nw", "-q", "-nl"}, {"rerid", "-q", "foo"}, true},
      {{"rerid", "--display=:0", "x"}, {"rerid", "-d", ":0", "x"}, false},
      {{"rerid", "x", "-display", ":2"}, {"rerid", "-d", ":2", "x"}, false},
      {{"rerid", "-Q", "-batch", "f"}, {"rerid", "-Q", "f"}, true},
      {{"rerid", "--script", "s.ol", "-q"}, {"rerid", "-q", "-scriptload", "s.ol"}, true},
      {{"rerid", "--script=s.ol"}, {"rerid", "-scriptload", "s.ol"}, true},
      {{"rerid", "-x", "f"}, {"rerid", "-scripteval", "f"}, true},
      {{"rerid", "-batch", "--", "-nw"}, {"rerid", "--", "-nw"}, true},
  };
  for (auto &c : cases) {
    argv_vec a(c.in);
    int argc = a.argc();
    char **argv = a.argv();
    // Decoding turns this on for batch options, and the value would stay on for the next row: the
    // second row expects false right after a row that sets it.
    noninteractive = false;
    // Decoding may change both argc and argv, hence the pointers. The result is the number of
    // arguments after the program name that init_cmdargs has to leave out of the Lisp list.
    int skip = decode_startup_options(&argc, &argv);
    init_cmdargs(argc, argv, skip);
    EXPECT_EQ(lisp_strings(Vcommand_line_args), c.kept) << c.in[1];
    EXPECT_EQ(noninteractive, c.batch) << c.in[1];
  }
}

TEST(StartupOptions, ForegroundDaemonAndItsPrimitives) {
  ensure_lisp_world();
  // These two checks have to come first: once a daemon option has been decoded below, the process
  // counts as a daemon for the rest of the test.
  EXPECT_TRUE(NILP(Fdaemonp()));
  EXPECT_TRUE(signals_matching([] { Fdaemon_initialized(); }, "can only be called if rerid is run as a daemon"));
  // A name only comes from the same argument: a separate one stays a file.
  argv_vec unnamed({"rerid", "--fg-daemon", "srv", "-batch"});
  int argc = unnamed.argc();
  char **argv = unnamed.argv();
  init_cmdargs(argc, argv, decode_startup_options(&argc, &argv));
  // A daemon without a name is reported as t, one with a name as that name.
  EXPECT_EQ(Fdaemonp(), Qt);
  EXPECT_EQ(lisp_strings(Vcommand_line_args), (std::vector<std::string>{"rerid", "srv"}));
  argv_vec a({"rerid", "--fg-daemon=srv"});
  argc = a.argc();
  argv = a.argv();
  decode_startup_options(&argc, &argv);
  EXPECT_EQ(repr(Fdaemonp()), "\"srv\"");
  // With no time recorded for the end of the init files, the daemon may not yet be declared ready.
  // The refused call must not use up the one successful call that follows.
  Vafter_init_time = Qnil;
  EXPECT_TRUE(signals_matching([] { Fdaemon_initialized(); }, "after loading the init files"));
  Vafter_init_time = Qt;
  EXPECT_EQ(Fdaemon_initialized(), Qt);
  // Readiness can be reported once only, but the daemon keeps its name afterwards.
  EXPECT_TRUE(signals_matching([] { Fdaemon_initialized(); }, "already been initialized"));
  EXPECT_EQ(repr(Fdaemonp()), "\"srv\"");
  // Lisp variables outlive the test, so the value set above is taken back for tests that run later
  // in the same process.
  Vafter_init_time = Qnil;
}

TEST(StartupOptionsDeathTest, ChdirFailure) {
  argv_vec a({"rerid", "--chdir", "/nonexistent/dir"});
  int argc = a.argc();
  char **argv = a.argv();
  // The change of directory is tried in the child that EXPECT_EXIT starts. The end of the message
  // is the system's text for a path that does not exist.
  EXPECT_EXIT(decode_startup_options(&argc, &argv), testing::ExitedWithCode(1),
              "^rerid: Can't chdir to /nonexistent/dir: No such file or directory\n$");
}

TEST(Cmdargs, InvocationAndInstallationDirectories) {
  ensure_lisp_world();
  char tmpl[] = "/tmp/rerid-inst-XXXXXX";
  // mkdtemp writes the chosen name into its argument, so the template has to be a writable array
  // and not a string literal.
  std::string root = mkdtemp(tmpl);
  // bin holds the program; lib-src and etc beside it make root look like an installation
  // directory.
  for (const char *d : {"/bin", "/lib-src", "/etc"}) mkdir((root + d).c_str(), 0755);
  std::string exe = root + "/bin/rerid";
  // An empty file is enough, since the directories are worked out from names and nothing runs the
  // program.
  std::fclose(std::fopen(exe.c_str(), "w"));
  char ltmpl[] = "/tmp/rerid-link-XXXXXX";
  std::string links = mkdtemp(ltmpl);
  mkdir((links + "/sub").c_str(), 0755);
  // The link has another name and sits in a tree without lib-src or etc, so root can only be found
  // by following it.
  ASSERT_EQ(symlink(exe.c_str(), (links + "/sub/ed").c_str()), 0);

  argv_vec a({exe, "-q", "foo"});
  // The count of 1 leaves out "-q", the first argument after the program name; the program name
  // itself stays in the list.
  init_cmdargs(a.argc(), a.argv(), 1);
  EXPECT_EQ(lisp_strings(Vcommand_line_args), (std::vector<std::string>{exe, "foo"}));
  EXPECT_EQ(repr(Finvocation_name()), "\"rerid\"");
  EXPECT_EQ(repr(Finvocation_directory()), "\"" + root + "/bin/\"");
  EXPECT_EQ(repr(Vinstallation_directory), "\"" + root + "/\"");

  argv_vec l({links + "/sub/ed"});
  init_cmdargs(l.argc(), l.argv(), 0);
  // The invocation name is that of the link, not of its target; only the installation directory is
  // looked up through the link.
  EXPECT_EQ(repr(Finvocation_name()), "\"ed\"");
  EXPECT_EQ(repr(Vinstallation_directory), "\"" + root + "/\"");  // found through the link

  argv_vec none({"/usr/bin/rerid"});
  init_cmdargs(none.argc(), none.argv(), 0);
  // The directory found by the calls before must not linger: each call works it out again, and
  // here the result is nil.
  EXPECT_TRUE(NILP(Vinstallation_directory));
  EXPECT_EQ(std::system(("rm -rf " + root + " " + links).c_str()), 0);
}

TEST(Program, HelpAndVersion) {
  run_result help = run_rerid("--help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
  EXPECT_EQ(help.out.rfind(std::string("Usage: ") + RERID_BUILD_DIR + "/rerid [OPTION-OR-FILENAME]...\n", 0), 0u);
  for (const char *part : {"Initialization options:", "Action options:", "Display options:", "--batch", "--chdir DIR",
                           "--script FILE", "--eval EXPR", "--xrm XRESOURCES", "--version"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;

  // Every option word of the text is one of the table's, and every row of
  // the table is named: by its option or long name, or by the one-dash,
  // abbreviated form of a listed long option the text itself explains.
  std::set<std::string> listed;
  // The first group demands the start of the text or a character that cannot belong to a word
  // before the dash, so the hyphen in "read-only" is not taken for an option. The second group is
  // the option itself, without a value: "--chdir=DIR" gives "--chdir".
  std::regex option_word("(^|[^A-Za-z0-9_-])(--?[A-Za-z][A-Za-z0-9-]*)");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option_word), end; it != end; ++it)
    listed.insert((*it)[2]);
  std::set<std::string> known;
  for (const standard_arg &row : standard_args) {
    known.insert(row.name);
    if (row.longname) known.insert(row.longname);
  }
  for (const std::string &word : listed) EXPECT_TRUE(known.count(word)) << word << " is not an option";
  for (const standard_arg &row : standard_args) {
    bool named = listed.count(row.name) || (row.longname && listed.count(row.longname));
    // Only for rows without a long name: a row "-ab" counts as named when the help lists "--abc",
    // because "-" put before "-ab" gives the beginning of that word.
    for (const std::string &word : listed)
      named = named || (!row.longname && word.rfind(std::string("-") + row.name, 0) == 0);
    EXPECT_TRUE(named) << row.name << " is not in the help";
  }

  // --version wins over --help and --fingerprint in either order, and is answered before --chdir
  // is tried, which would be fatal for a directory that does not exist.
  for (const char *args : {"--version", "--version --help", "--fingerprint --version", "--version --chdir /nonexistent"}) {
    run_result v = run_rerid(args);
    EXPECT_EQ(v.status, 0) << args;
    EXPECT_EQ(v.out.rfind("KRU Rerid 30.2\n", 0), 0u) << args << ": " << v.out;
  }
  // A copy of the program with no dump beside it starts undumped, with no
  // fingerprint to print.
  char tmpl[] = "/tmp/startup-undumped-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  ASSERT_EQ(std::system(("cp " RERID_BUILD_DIR "/rerid " + dir + "/rerid").c_str()), 0);
  run_result f = run_command(dir + "/rerid --fingerprint");
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "Not initialized\n");
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
  // sort_args writes this message to standard error, so the text that run_rerid returns here
  // includes that stream.
  run_result m = run_rerid("-q --eval");
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.out, "rerid: Option '--eval' requires an argument\n");
  run_result t = run_rerid("--tolvex nonsense");
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.out, "rerid: Invalid tolvex mode 'nonsense'\n");
}

// Batch output goes out byte for byte: a raw byte is that byte, other
// characters are UTF-8.
TEST(Program, BatchOutputOfRawBytes) {
  struct {
    const char *form;
    // The second row's literal is split before the A because a hexadecimal escape takes in all the
    // hexadecimal digits that follow, and A is one. In the third row character 233 goes out as the
    // two bytes C3 A9, while the raw byte 200 stays the single byte C8.
    std::string out;
  } cases[] = {
      {"(princ (unibyte-string 208 159))", "\xD0\x9F"},
      {"(princ (string-to-multibyte (unibyte-string 255 65 128)))", "\xFF" "A\x80"},
      {"(princ (concat (string 233) (unibyte-string 200)))", "\xC3\xA9\xC8"},
      {"(write-char (unibyte-char-to-multibyte 200))", "\xC8"},
      {"(princ (string 233 8364))", "\xC3\xA9\xE2\x82\xAC"},
  };
  for (auto &c : cases) {
    // The form stands in single quotes for the shell, so a form in this table cannot contain a
    // single quote.
    run_result r = run_rerid(std::string("--batch --eval '") + c.form + "'", true);
    EXPECT_EQ(r.status, 0) << c.form;
    EXPECT_EQ(r.out, c.out) << c.form;
  }
}

// A file of BYTES at PATH.
void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this function only, which must therefore return void; the calling
  // test goes on to its next statement.
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(Program, DumpFileThatCannotBeLoadedIsFatal) {
  char tmpl[] = "/tmp/startup-dump-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // The length is given because the magic ends in two null bytes: 14 letters and 2 nulls make 16.
  // Without it the string would end at the first null.
  std::string magic("DUMPEDKRUOLVEX\0\0", 16);
  write_file(dir + "/text.pdmp", std::string(200, 'x'));
  // A dump that was never completed differs from a good one in the first byte of its magic, so
  // only that byte is replaced here.
  write_file(dir + "/unfinished.pdmp", "!" + magic.substr(1) + std::string(84, '\0'));
  // The magic is right, so this file passes that check and is refused for its fingerprint instead.
  write_file(dir + "/other-build.pdmp", magic + std::string(84, '\0'));
  struct {
    std::string args, out;
  } cases[] = {
      {"--dump-file " + dir + "/missing.pdmp",
       "rerid: could not load dump file \"" + dir + "/missing.pdmp\": could not open file\n"},
      {"--dump-file=" + dir + "/text.pdmp",
       "rerid: could not load dump file \"" + dir + "/text.pdmp\": not a dump file\n"},
      {"--dump-file " + dir + "/unfinished.pdmp",
       "rerid: could not load dump file \"" + dir + "/unfinished.pdmp\": dump file is result of failed dump attempt\n"},
      {"--dump-file " + dir + "/other-build.pdmp",
       "found fingerprint: " + std::string(64, '0') + "\nrerid: could not load dump file \"" + dir +
           "/other-build.pdmp\": not built for this Rerid executable\n"},
  };
  for (auto &c : cases) {
    run_result r = run_rerid("--batch -nl " + c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    // Only the end of the output is compared, because a fingerprint mismatch first prints the
    // wanted fingerprint, which depends on the build. The size is checked first: the subtraction
    // is unsigned and would wrap around for output shorter than expected.
    EXPECT_TRUE(r.out.size() >= c.out.size() && r.out.compare(r.out.size() - c.out.size(), c.out.size(), c.out) == 0)
        << c.args << ": " << r.out;
  }
  // The line left out of the comparison above has to be the first one printed.
  run_result other = run_rerid("--dump-file " + dir + "/other-build.pdmp");
  EXPECT_EQ(other.out.rfind("desired fingerprint: ", 0), 0u) << other.out;

  // The dump beside the executable is the first implicit candidate, found
  // through argv[0] with a slash or along PATH.
  ASSERT_EQ(std::system(("cp " RERID_BUILD_DIR "/rerid " + dir + "/rerid").c_str()), 0);
  // An unusable file under the implicit name is a good probe: the error message shows which path
  // was tried, and that a bad candidate is fatal rather than passed over.
  write_file(dir + "/rerid.pdmp", std::string(200, 'x'));
  std::string fatal = "rerid: could not load dump file \"" + dir + "/rerid.pdmp\": not a dump file\n";
  // The first command has a slash in argv[0]; the second passes the bare name "rerid", so the
  // program has to search PATH for its own directory.
  for (const std::string &cmd : {dir + "/rerid --batch -nl", "PATH=" + dir + " rerid --batch -nl"}) {
    run_result r = run_command(cmd);
    EXPECT_EQ(r.out, fatal) << cmd;
    EXPECT_EQ(r.status, 1) << cmd;
  }
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// --fingerprint prints the digest only in a process started from a dump: an
// empty but valid one made for the built program will do.
TEST(Program, FingerprintFromADump) {
  char tmpl[] = "/tmp/startup-fp-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  write_file(dir + "/fp.ol", "(princ pdumper-fingerprint)");
  run_result hex = run_rerid("--batch -nl -l " + dir + "/fp.ol");
  ASSERT_EQ(hex.status, 0);
  // The digest is 32 bytes written as 64 hexadecimal digits. It is cut from the end, so anything
  // printed before it does no harm.
  std::string digest = hex.out.substr(hex.out.size() - 64);
  // The whole file is one alignment unit long: the header at the front, the rest filled with
  // zeros.
  std::string image(DUMP_COLD_ALIGNMENT, '\0');
  dump_header h{};
  std::memcpy(h.magic, dump_magic, sizeof h.magic);
  // Two digits make a byte: byte 3 comes from the digits at positions 6 and 7.
  for (int i = 0; i < 32; i++) h.fingerprint[i] = (unsigned char)std::stoi(digest.substr(2 * i, 2), nullptr, 16);
  // Each table gets zero entries and an offset at the very end of the image, so loading finds
  // nothing to relocate and no objects.
  for (dump_table_locator *t :
       {&h.dump_relocs[0], &h.dump_relocs[1], &h.dump_relocs[2], &h.object_starts, &h.rerid_relocs})
    *t = {DUMP_COLD_ALIGNMENT, 0};
  // The discardable part begins right behind the header and the cold part at the end of the file,
  // which leaves the cold part empty and still properly aligned.
  h.discardable_start = sizeof h;
  h.cold_start = DUMP_COLD_ALIGNMENT;
  std::memcpy(image.data(), &h, sizeof h);
  write_file(dir + "/empty.pdmp", image);
  run_result f = run_rerid("--dump-file " + dir + "/empty.pdmp --fingerprint");
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, digest + "\n");
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// The soft stack limit a batch run settles on, read from /proc while it
// loops: raised towards what the matcher may need (rounded down to a page,
// capped at the hard limit), left alone when within a page of it.
TEST(Program, StackLimit) {
  long page = sysconf(_SC_PAGESIZE);
  // The next multiple of the page size above 40000 * 213 + 1499999 = 10019999. With pages of 4096
  // bytes, adding one gives 10024095, and cutting off the remainder of 1183 leaves 10022912.
  long wanted = 40000L * 213 + 1499999 + page;
  wanted -= wanted % page;
  struct {
    // Soft and hard limit as prlimit takes them, SOFT:HARD.
    std::string limit;
    // With 4096-byte pages a hard limit of 6000000 allows 5996544, the last full page below it.
    // Half a page under the wanted size is near enough to be left alone, and a soft limit already
    // above it is not lowered.
    long soft;
  } rows[] = {
      {"4000000:unlimited", wanted},
      {"4000000:6000000", 6000000 - 6000000 % page},
      {std::to_string(wanted - page / 2) + ":unlimited", wanted - page / 2},
      {std::to_string(wanted + page) + ":unlimited", wanted + page},
  };
  for (auto &r : rows) {
    // prlimit sets the limits and then runs the program in its own process, so c.pid is the
    // editor's and its /proc entry shows the right limits.
    child_process c = start_child({"/usr/bin/prlimit", "--stack=" + r.limit, rerid_path(), "--batch", "--eval",
                                   "(progn (princ \"ready\" #'external-debugging-output) (while t))"});
    // The form runs only after start-up has settled the limit, so /proc must not be read before
    // this word arrives. The endless loop then keeps the process there to be read.
    ASSERT_TRUE(read_until(c, "ready")) << c.text;
    std::ifstream limits("/proc/" + std::to_string(c.pid) + "/limits");
    std::string line, soft;
    // The name fills the first 26 columns of the line; the first word after them is the soft limit
    // and the second, not read, the hard one.
    while (std::getline(limits, line))
      if (line.rfind("Max stack size", 0) == 0) std::istringstream(line.substr(26)) >> soft;
    // The loop never ends by itself, so the child is killed, but only after its limits have been
    // read: the /proc entry goes away with the process.
    kill(c.pid, SIGKILL);
    finish_child(c);
    EXPECT_EQ(soft, std::to_string(r.soft)) << r.limit;
  }
}

// What reaches the program's output under the locale, and a failed write
// at exit.
TEST(Program, LocaleAndOutput) {
  struct {
    // The word is 5 characters but 6 bytes long, so the printed length tells whether the argument
    // was decoded. The letters after it show the quoting flag: "5t" under UTF-8, "6nil" under C.
    std::string cmd, out;
    int status;
  } rows[] = {
      {"LC_ALL=C.UTF-8 rerid --batch --eval '(progn (princ \"h\xC3\xA9llo\") (princ (length \"h\xC3\xA9llo\")) "
       "(prin1 internal--text-quoting-flag))'",
       "h\xC3\xA9llo" "5t", 0},
      // The C locale: the argument stays bytes and quoting stays plain.
      {"LC_ALL=C rerid --batch --eval '(progn (princ (length \"h\xC3\xA9llo\")) (prin1 internal--text-quoting-flag))'",
       "6nil", 0},
      {"LC_ALL=C.UTF-8 rerid --batch --eval '(princ (format \"%s\" 1.5))'", "1.5", 0},
      {"{ rerid --batch --eval '(princ \"x\")' >/dev/full; }",
       RERID_BUILD_DIR "/rerid: Write error to standard output: No space left on device\n", 1},
  };
  for (auto &r : rows) {
    std::string cmd = r.cmd;
    // Puts the path of the built program in place of the first "rerid ", 6 characters with its
    // space. Each row has to contain that text, or replace would throw. It is also why the write
    // error names the program by its full path.
    cmd.replace(cmd.find("rerid "), 6, RERID_BUILD_DIR "/rerid ");
    run_result got = run_command(cmd);
    EXPECT_EQ(got.out, r.out) << r.cmd;
    EXPECT_EQ(got.status, r.status) << r.cmd;
  }
}

// The locale's coding system is worked out at every start: a dump made
// under the C locale decodes the arguments of a UTF-8 session.
TEST(Program, ArgumentsDecodedByTheSessionsLocaleNotTheDumps) {
  char tmpl[] = "/tmp/startup-locale-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dump = std::string(tmpl) + "/c.pdmp";
  run_result made = run_command("LC_ALL=C " RERID_BUILD_DIR "/rerid --batch --eval '(dump-rerid-portable \"" + dump +
                                "\")'");
  ASSERT_EQ(made.status, 0) << made.out;
  run_result got = run_command("LC_ALL=C.UTF-8 " RERID_BUILD_DIR "/rerid --dump-file " + dump +
                               " --batch --eval '(princ (list (length \"h\xC3\xA9llo\") locale-coding-system))'");
  // Length 5 shows that the argument was decoded as UTF-8. Had the dump's C locale been kept, it
  // would have been 6, as in the test before.
  EXPECT_EQ(got.out, "(5 utf-8)");
  EXPECT_EQ(std::system((std::string("rm -rf ") + tmpl).c_str()), 0);
}

// A form given with --eval has its macros expanded once, before it runs, not
// at every evaluation of a loop's body.
TEST(Program, EvalExpandsMacrosOnce) {
  // The macro counts its own expansions and expands to code that counts runs, so the two counters
  // tell expansion from execution. It is defined by an earlier --eval than the loop that uses it.
  run_result r = run_rerid(
      "--batch --eval '(progn (defvar expansions 0) (defvar runs 0)"
      " (defmacro counted () (setq expansions (1+ expansions)) (quote (setq runs (1+ runs)))))'"
      " --eval '(progn (dotimes (_ 10) (counted)) (princ (list expansions runs)))'");
  EXPECT_EQ(r.status, 0);
  // One expansion for ten runs; expanding in each round of the loop would give (10 10).
  EXPECT_EQ(r.out, "(1 10)");
  // A macro defined in a progn serves the forms after it, as in a loaded file.
  r = run_rerid("--batch --eval '(progn (defmacro twice (x) (list (quote *) 2 x)) (princ (twice 21)))'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "42");
}

// Every start seeds the generator afresh: two starts draw different numbers.
TEST(Program, EachStartSeedsTheRandomNumbers) {
  run_result a = run_rerid("--batch --eval '(princ (list (random) (random)))'");
  run_result b = run_rerid("--batch --eval '(princ (list (random) (random)))'");
  EXPECT_EQ(a.status, 0);
  // Two numbers from each start are compared, which makes an equal result by chance very unlikely.
  EXPECT_NE(a.out, b.out);
}

// A bare program name is looked for along exec-path, which PATH begins.
TEST(Program, InvocationDirectoryAlongExecPath) {
  // Started from the root directory, so the directory reported must come from the search along
  // PATH and not from where the program was started.
  run_result got = run_command("cd / && PATH=" RERID_BUILD_DIR ":/usr/bin:/bin rerid --batch --eval "
                               "'(progn (princ invocation-name) (princ \" \") (princ invocation-directory))'");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "rerid " RERID_BUILD_DIR "/");
}

// --version from a dump reads the dump's own version and copyright, which
// must be strings, and the repository it was built from when it has one.
TEST(Program, VersionFromADump) {
  char tmpl[] = "/tmp/startup-version-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  struct {
    // Evaluated in the process that makes the dump, just before dumping, so --version can learn of
    // it only from the dump.
    const char *setup;
    // The repository version is cut to 12 characters, 0123456789ab. The build time 1704196800 is
    // noon on 2024-01-02 in UTC.
    std::string first_lines;
    int status;
  } rows[] = {
      {"(setq rerid-version 5)", "Invalid value of 'rerid-version'\n", 1},
      {"(setq rerid-copyright nil)", "Invalid value of 'rerid-copyright'\n", 1},
      {"(setq rerid-version \"9.8\")", "KRU Rerid 9.8\nCopyright", 0},
      {"(progn (defvar rerid-repository-version \"0123456789abcdef\") (defvar rerid-repository-branch \"trunk\")"
       " (defvar rerid-build-time 1704196800))",
       "KRU Rerid 30.2\nDevelopment version 0123456789ab on trunk branch; build date 2024-01-02.\nCopyright", 0},
      // Two of the three are not enough.
      {"(progn (defvar rerid-repository-version \"0123456789abcdef\") (defvar rerid-repository-branch \"trunk\"))",
       "KRU Rerid 30.2\nCopyright", 0},
  };
  int i = 0;
  for (auto &r : rows) {
    std::string dump = dir + "/v" + std::to_string(i++) + ".pdmp";
    run_result made = run_rerid(std::string("--batch --eval '(progn ") + r.setup + " (dump-rerid-portable \"" + dump +
                                "\"))'");
    ASSERT_EQ(made.status, 0) << made.out;
    // TZ=UTC0 keeps the build date independent of the time zone of the machine that runs the
    // tests.
    run_result v = run_command("TZ=UTC0 " RERID_BUILD_DIR "/rerid --dump-file " + dump + " --version");
    EXPECT_EQ(v.status, r.status) << r.setup;
    EXPECT_EQ(v.out.substr(0, r.first_lines.size()), r.first_lines) << r.setup << ": " << v.out;
  }
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// A background daemon's first process waits for the start-up function's
// daemon-initialized; a child that ends before it makes the parent fail.
TEST(Program, BackgroundDaemonHandshake) {
  struct {
    std::string args, out;
    // The status of the process that was started. When the background child exits with 3 before
    // reporting, its parent answers with 1, not with the child's own status.
    int status;
  } rows[] = {
      {"--bg-daemon --batch --eval nil", "", 0},
      {"--bg-daemon=srv --batch --eval \"(princ (daemonp) #'external-debugging-output)\"", "srv", 0},
      {"--bg-daemon --batch --eval '(kill-rerid 3)'", "Error: server did not start correctly\n", 1},
      {"--fg-daemon --batch --eval \"(princ (daemonp) #'external-debugging-output)\"", "t", 0},
  };
  for (auto &r : rows) {
    // A parent that never hears from its child would wait for good; timeout ends it after 60
    // seconds with a status other than the one expected.
    run_result got = run_command("timeout 60 " RERID_BUILD_DIR "/rerid " + r.args);
    EXPECT_EQ(got.status, r.status) << r.args;
    EXPECT_EQ(got.out.substr(0, r.out.size()), r.out) << r.args << ": " << got.out;
  }
}

// A script that restarts itself once: its hook runs before the restart, and
// the new process sees the file mode the first one changed.
TEST(Program, KillReridRestartsWithTheRecordedArguments) {
  char tmpl[] = "/tmp/startup-restart-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, marker = dir + "/marker", script = dir + "/restart.ol";
  std::fclose(std::fopen(marker.c_str(), "w"));
  // Sets the starting mode regardless of the umask. Anything but 0644 makes the first process take
  // the branch that restarts; it sets 0644 itself, so the second process takes the other branch
  // and there is no endless loop.
  chmod(marker.c_str(), 0600);
  FILE *f = std::fopen(script.c_str(), "w");
  std::fprintf(f,
               "(if (= (file-modes \"%s\") #o644)\n"
               "    (progn (princ \"restarted \") (princ (cdr command-line-args)) (kill-rerid 4))\n"
               "  (set-file-modes \"%s\" #o644)\n"
               "  (setq kill-rerid-hook (list (lambda () (princ \"hook \"))))\n"
               "  (kill-rerid 9 t))\n",
               marker.c_str(), marker.c_str());
  std::fclose(f);
  run_result got = run_rerid("--batch -l " + script + " -q");
  // The hook's output comes first, so it must be written out before the process is replaced. The
  // arguments appear in sorted order, with -q ahead of -l, and without --batch, which is consumed
  // natively.
  EXPECT_EQ(got.out, "hook restarted (-q -l " + script + ")");
  // The status is that of the second process; the 9 given along with the restart is never used.
  EXPECT_EQ(got.status, 4);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(KillRerid, ExitStatusRules) {
  ensure_lisp_world();
  struct {
    lisp_object arg;
    // The number before the system cuts it to 8 bits, which is why 256 and -2 appear unchanged.
    // The low 31 bits are kept and the sign fills the top bit: -(2^40) has 31 zero bits below the
    // sign and gives 0x80000000. Anything that is not an integer gives 0.
    int status;
  } cases[] = {
      {Qnil, 0},
      {make_fixnum(3), 3},
      {make_fixnum(0), 0},
      {make_fixnum(256), 256},
      {make_fixnum(-1), -1},                              // all 32 bits set: 255 as the shell sees it
      {make_fixnum(-2), -2},
      {make_fixnum((intmax_t(1) << 40) + 5), 5},         // only the low 31 bits count
      {make_fixnum(-(intmax_t(1) << 40)), int(0x80000000u)},
      {make_bignum_str("1180591620717411303431", 10), 7},  // 2^70 + 7
      {make_bignum_str("-1180591620717411303425", 10), -1},  // -(2^70 + 1)
      {build_string("exit"), 0},
      {Qt, 0},
  };
  for (auto &c : cases) EXPECT_EQ(kill_rerid_exit_status(c.arg), c.status) << repr(c.arg);
}

TEST(KillReridDeathTest, ExitsWithTheStatusAfterTheHook) {
  ensure_lisp_world();
  // Batch mode, so that nothing on the way out asks a question; the failing hook below depends on
  // it too.
  noninteractive = true;
  EXPECT_EXIT(Fkill_rerid(make_fixnum(3), Qnil), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(Fkill_rerid(make_fixnum(-1), Qnil), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(Fkill_rerid(Qnil, Qnil), testing::ExitedWithCode(0), "");

  // A failing hook in batch mode does not stop the exit.
  Vkill_rerid_hook = list1(make_test_symbol("no-such-function"));
  EXPECT_EXIT(Fkill_rerid(make_fixnum(4), Qnil), testing::ExitedWithCode(4), "");
  Vkill_rerid_hook = Qnil;

  // The auto-save list file goes away.
  char tmpl[] = "/tmp/rerid-autosave-XXXXXX";
  // mkstemp creates the file, which has to exist for its removal to mean anything; the descriptor
  // is not needed.
  int fd = mkstemp(tmpl);
  close(fd);
  lisp_object var = intern("auto-save-list-file-name");
  Fset(var, build_string(tmpl));
  EXPECT_EXIT(Fkill_rerid(make_fixnum(5), Qnil), testing::ExitedWithCode(5), "");
  // The exit happens in a child process, but the file system is shared, so the parent can see that
  // the file is gone.
  EXPECT_NE(access(tmpl, F_OK), 0);
  Fset(var, Qnil);
}

TEST(KillReridDeathTest, Restart) {
  ensure_lisp_world();
  // The checks come in a fixed order: recorded arguments first, then a known executable, then
  // whether it can be found. Each step below supplies just enough to reach the next error.
  initial_argc = 0;
  EXPECT_TRUE(signals_matching([] { Fkill_rerid(Qnil, Qt); }, "No command line arguments known"));
  argv_vec a({"sh", "-c", "exit 7"});
  initial_argv = a.argv();
  initial_argc = a.argc();
  initial_rerid_executable = nullptr;
  EXPECT_TRUE(signals_matching([] { Fkill_rerid(Qnil, Qt); }, "Unknown Rerid executable"));
  // The message names argv[0], here "sh", and not the path that could not be found.
  initial_rerid_executable = const_cast<char *>("/nonexistent/rerid");
  EXPECT_TRUE(signals_matching([] { Fkill_rerid(Qnil, Qt); }, "Rerid executable \"sh\" can't be found"));
  initial_rerid_executable = const_cast<char *>("/bin/sh");
  // Status 7 can come only from the new program: the shell is run with the recorded arguments -c
  // "exit 7" and takes the place of the child process.
  EXPECT_EXIT(Fkill_rerid(Qnil, Qt), testing::ExitedWithCode(7), "");
  // The recorded vector belongs to a local variable that is about to go away, so the count is set
  // back to 0, which makes it count as unknown again.
  initial_argc = 0;
  initial_rerid_executable = nullptr;
}

// Once shut down, no hook runs again, whatever calls for one.
TEST(KillReridDeathTest, NoHookRunsAfterShutDown) {
  ensure_lisp_world();
  lisp_object hook = intern("startup-test-after-shut-down-hook");
  // The hook's only function exits with 7, so the exit status alone tells whether it ran.
  Fset(hook, list1(intern("startup-test-exit-7")));
  eval_text("(defalias 'startup-test-exit-7 #'(lambda () (kill-rerid 7)))", false);
  // Both ways of running a hook are tried after shutting down. Status 0 means that control reached
  // the last line and neither ran the function.
  EXPECT_EXIT(
      {
        shut_down_rerid(0, Qnil);
        safe_run_hooks(hook);
        run_hook(hook);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The counterpart: without shutting down first, the same hook does run and exits with 7, so the
  // 0 above is not due to a hook that could not work.
  EXPECT_EXIT(
      {
        safe_run_hooks(hook);
        std::exit(0);
      },
      testing::ExitedWithCode(7), "");
}

// A locale variable is applied when its value is not the one last applied
// (eq, so a new string with the same text counts as a change).
TEST(Locale, SynchronizedOnlyWhenChanged) {
  ensure_lisp_world();
  // Copied into a string, because a later setlocale call may overwrite the text it returned.
  std::string saved = setlocale(LC_MESSAGES, nullptr);
  Vsystem_messages_locale = build_string("C.UTF-8");
  synchronize_system_messages_locale();
  EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
  // Changes the locale behind the function's back: if the next call applied the value again,
  // "C.UTF-8" would return.
  setlocale(LC_MESSAGES, "C");
  synchronize_system_messages_locale();
  EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), "C") << "the same value is not applied again";
  // Same text but a new object, so the comparison by identity sees a change and applies it.
  Vsystem_messages_locale = build_string("C.UTF-8");
  synchronize_system_messages_locale();
  EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
  Vsystem_time_locale = build_string("C.UTF-8");
  synchronize_system_time_locale();
  EXPECT_STREQ(setlocale(LC_TIME, nullptr), "C.UTF-8");
  // Synchronizing with nil makes nil the value last applied, so a string set by a later test
  // counts as a change. The saved messages locale is put back after that, since synchronizing
  // could change it again.
  Vsystem_messages_locale = Vsystem_time_locale = Qnil;
  synchronize_system_messages_locale();
  synchronize_system_time_locale();
  setlocale(LC_MESSAGES, saved.c_str());
}
