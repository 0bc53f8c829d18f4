// Documentation strings: the record format the build writes, scanning a
// documentation-string file, fetching texts from it and from compiled files,
// stale positions and the re-scan, documentation and documentation-property,
// and the quoting style.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "alloc.h"
#include "chartab.h"
#include "doc.h"
#include "rerid.h"
#include "eval.h"
#include "fileio.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Stops at the first NUL, since it takes a C string. The overload below passes the length, so text
// with embedded NULs survives.
lisp_object str(const char *s) { return build_string(s); }
lisp_object str(const std::string &s) { return make_string(s.data(), ptrdiff_t(s.size())); }
// A non-string is shown in printed form, so a nil result fails a comparison with "nil" in the
// message instead of reading string data that isn't there.
std::string text(lisp_object s) { return STRINGP(s) ? std::string(SSDATA(s), SBYTES(s)) : repr(s); }

// Binary mode keeps offsets in the string equal to offsets in the file, which the position checks
// rely on. An existing file is truncated, and the stream closes on return, so a reader called next
// sees the whole content.
void write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

lisp_object nothing() { return Qnil; }
lisp_object nothing_else() { return Qnil; }
lisp_object macro_body() { return Qnil; }
lisp_object bad_escape() { return Qnil; }
lisp_object skipped() { return Qnil; }
lisp_object after_long() { return Qnil; }
// Separate subr objects, because a position is recorded in the subr's own doc field. Sharing one
// between two names would let the later record overwrite the earlier.
TEST_SUBR(fn_subr, 0, nothing);
TEST_SUBR(other_subr, 0, nothing_else);
TEST_SUBR(macro_subr, 0, macro_body);
TEST_SUBR(bad_subr, 0, bad_escape);
TEST_SUBR(skip_subr, 0, skipped);
TEST_SUBR(after_subr, 0, after_long);

// The fixture file: every kind of record, escapes, a record longer than the
// scan window, and names that must attach nothing.
std::string fixture_doc() {
  // Some literals are split after \x1f or \x01 because a hex escape swallows every hex digit that
  // follows: "\x1fF" would be one escape, while "\x1fV" ends by itself. In the text, 0x01 is the
  // escape byte: 0x01 _ stands for 0x1F, 0x01 0x01 for 0x01 itself and 0x01 0 for NUL.
  return std::string("\x1fSfixture.c\n") +
         "\x1f" "Fdoc-test-fn\nDoc of fn.\x01_end\x01\x01.\x01" "0!" +
         "\x1fVdoc-test-var\nDoc of var." +
         "\x1fVdoc-test-opt\n*An option." +
         "\x1fVdoc-test-unbound\nNot attached." +
         "\x1fVdoc-test-delayed\nDelayed." +
         "\x1f" "Fdoc-test-skip\nSKIP this" +
         "\x1f" "Fdoc-test-not-interned-xyzzy\nNobody." +
         "\x1f" "Fdoc-test-alias\nAlias doc." +
         "\x1f" "Fdoc-test-macro\nMacro doc." +
         "\x1f" "Fdoc-test-long\n" + std::string(3000, 'x') +
         "\x1f" "Fdoc-test-after\nAfter the long one." +
         "\x1f" "Fdoc-test-bad\nbad \x01x here";
}

// Gives each test a fresh directory holding its own documentation file, and symbols whose cells
// cover the kinds of definition a record can meet. Tests normally call snarf first, then compare
// recorded positions with offsets in the content they wrote.
class Doc : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    load_shipped_lisp({"macroexp", "base", "help"});  // documentation asks it what a function carries
    char tmpl[] = "/tmp/rerid-doc-XXXXXX";
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // string literal.
    dir_ = mkdtemp(tmpl);
    static bool registered;  // the fixture lives on the native heap, which the collector does not scan
    if (!registered) {
      // staticpro keeps the address of the variable, so the saved values are static members that
      // outlive a single fixture object, and they are registered once rather than per test.
      staticpro(&saved_doc_directory_);
      staticpro(&saved_doc_file_);
      registered = true;
    }
    saved_doc_directory_ = Vdoc_directory;
    saved_doc_file_ = Vinternal_doc_file_name;
    // The trailing slash matters: file names are appended to this directory, as the expected error
    // messages show.
    Vdoc_directory = str(dir_ + "/");
    fn = intern("doc-test-fn");
    Ffset(fn, subr_object(fn_subr));
    Ffset(intern("doc-test-long"), subr_object(other_subr));
    Ffset(intern("doc-test-after"), subr_object(after_subr));
    Ffset(intern("doc-test-bad"), subr_object(bad_subr));
    Ffset(intern("doc-test-skip"), subr_object(skip_subr));
    // The function cell holds another symbol, not a subr, which is the case that makes the scan
    // print its "Ignoring" message.
    Ffset(intern("doc-test-alias"), fn);
    Ffset(intern("doc-test-macro"), Fcons(intern("macro"), subr_object(macro_subr)));
    // A variable record attaches only to a bound variable or a delayed one. This one and
    // doc-test-opt are bound, doc-test-unbound is left without a value, and doc-test-delayed
    // qualifies only through the list set below.
    Fset(intern("doc-test-var"), Qnil);
    Fset(intern("doc-test-opt"), Qt);
    Fset(intern("custom-delayed-init-variables"), list1(intern("doc-test-delayed")));
    // The subrs are static and outlive the test, so positions from an earlier scan would otherwise
    // remain. Zero means no documentation is recorded.
    for (lisp_subr *s : {&fn_subr, &other_subr, &macro_subr, &bad_subr, &skip_subr, &after_subr}) s->doc = 0;
  }
  void TearDown() override {
    Vdoc_directory = saved_doc_directory_;
    Vinternal_doc_file_name = saved_doc_file_;
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }
  // Writes the content as DOC-test, scans it and returns what the scan printed, so a test can
  // check the warnings too.
  std::string snarf(const std::string &content) {
    write_file(dir_ + "/DOC-test", content);
    // Snarfing runs while preloading, in batch: its messages are lines on standard error.
    bool saved = noninteractive;
    noninteractive = true;
    testing::internal::CaptureStderr();
    Fsnarf_documentation(str("DOC-test"));
    noninteractive = saved;
    return testing::internal::GetCapturedStderr();
  }
  // Byte offset of the first occurrence, so the searched text must not appear earlier in the
  // content. Text that is absent gives -1.
  intmax_t position_of(const std::string &content, const char *text) {
    return intmax_t(content.find(text));
  }
  std::string dir_;
  static inline lisp_object saved_doc_directory_, saved_doc_file_;
  lisp_object fn;  // a symbol interned in the obarray
};

TEST_F(Doc, SnarfAttachesPositions) {
  std::string content = fixture_doc();
  std::string messages = snarf(content);
  EXPECT_EQ(Vinternal_doc_file_name == Qnil, false);
  EXPECT_EQ(text(Vinternal_doc_file_name), "DOC-test");

  EXPECT_EQ(fn_subr.doc, position_of(content, "Doc of fn."));
  EXPECT_EQ(Finternal_subr_documentation(subr_object(fn_subr)), make_fixnum(fn_subr.doc));
  // The argument is the symbol, not the subr in its function cell, and anything that isn't a subr
  // answers t.
  EXPECT_EQ(Finternal_subr_documentation(fn), Qt);
  EXPECT_EQ(Fget(intern("doc-test-var"), Qvariable_documentation), make_fixnum(position_of(content, "Doc of var.")));
  // A leading * marks a user option, recorded by negating the position. The text itself is still
  // fetched with its asterisk, as checked further down.
  EXPECT_EQ(Fget(intern("doc-test-opt"), Qvariable_documentation), make_fixnum(-position_of(content, "*An option.")));
  EXPECT_TRUE(NILP(Fget(intern("doc-test-unbound"), Qvariable_documentation)));
  EXPECT_EQ(Fget(intern("doc-test-delayed"), Qvariable_documentation), make_fixnum(position_of(content, "Delayed.")));
  // Text starting with SKIP attaches nothing, so the field keeps the zero from SetUp.
  EXPECT_EQ(skip_subr.doc, 0);
  // Scanning looks names up without interning them, so a record for an unknown name must not
  // create a symbol.
  EXPECT_TRUE(NILP(Fintern_soft(str("doc-test-not-interned-xyzzy"), Qnil)));
  EXPECT_EQ(macro_subr.doc, position_of(content, "Macro doc."));
  EXPECT_EQ(after_subr.doc, position_of(content, "After the long one."));
  // The alias's own cell holds a symbol: nothing is stored, its target keeps its text.
  EXPECT_EQ(messages, "Ignoring DOC string on non-compilednon-subr: doc-test-alias\n");

  // The explicit length of 18 is needed because the decoded text holds a NUL: 10 bytes of "Doc of
  // fn.", then 0x1F, "end", 0x01, a period, NUL and "!".
  EXPECT_EQ(text(Fdocumentation(fn, Qt)), std::string("Doc of fn.\x1f" "end\x01.\0!", 18));
  EXPECT_EQ(text(Fdocumentation(intern("doc-test-alias"), Qt)), text(Fdocumentation(fn, Qt)));
  EXPECT_EQ(text(Fdocumentation(intern("doc-test-macro"), Qt)), "Macro doc.");
  EXPECT_EQ(text(Fdocumentation(intern("doc-test-after"), Qt)), "After the long one.");
  EXPECT_EQ(text(Fdocumentation(intern("doc-test-long"), Qt)), std::string(3000, 'x'));
  EXPECT_TRUE(NILP(Fdocumentation(intern("doc-test-skip"), Qt)));
  EXPECT_EQ(text(Fdocumentation_property(intern("doc-test-opt"), Qvariable_documentation, Qt)), "*An option.");
  EXPECT_EQ(text(Fdocumentation_property(intern("doc-test-var"), Qvariable_documentation, Qt)), "Doc of var.");
  // The code is printed in octal: 'x' is 120 decimal, which is 170. Scanning accepted this record;
  // the bad escape shows only when the text is fetched.
  EXPECT_TRUE(signals_matching([] { Fdocumentation(intern("doc-test-bad"), Qt); },
                               "Invalid data in documentation file -- \x01 followed by code 170"));
  EXPECT_TRUE(signals_matching([] { Fdocumentation(intern("doc-test-var"), Qt); }, "void-function doc-test-var"));

  // The list starts with dispnew.o although the fixture's S record names fixture.c, so that record
  // does not lead it.
  lisp_object files = Vbuild_files;
  EXPECT_EQ(repr(XCAR(files)), "\"dispnew.o\"");
  ptrdiff_t n = 0;
  for (; CONSP(files); files = XCDR(files)) n++;
  EXPECT_EQ(n, 93);
}

TEST_F(Doc, StalePositionsRescanOnce) {
  std::string content = fixture_doc();
  snarf(content);
  // The file is replaced: every text moved by the new record in front.
  write_file(dir_ + "/DOC-test", "\x1fSanother-file.c\n" + content);
  // The added record is 17 bytes long, so the stored position now points 17 bytes too early.
  // Fetching notices that no docstring starts there, scans the file again and retries with the new
  // position.
  EXPECT_EQ(text(Fdocumentation(intern("doc-test-after"), Qt)), "After the long one.");
  EXPECT_EQ(after_subr.doc, position_of("\x1fSanother-file.c\n" + content, "After the long one."));

  // A file that no longer has the record: the re-scan cannot help.
  write_file(dir_ + "/DOC-test", "\x1fSx\n\x1f" "Fdoc-test-var\n" + std::string(5000, 'y'));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(NILP(Fdocumentation(intern("doc-test-after"), Qt)));
  testing::internal::GetCapturedStderr();
}

TEST_F(Doc, GetDocStringFromFiles) {
  Vinternal_doc_file_name = str("missing-file");
  // A bare integer is a position in the documentation file. When that file cannot be opened the
  // message comes back as the documentation, with no error signaled.
  EXPECT_EQ(text(get_doc_string(make_fixnum(5), false)),
            "Cannot open doc string file \"" + dir_ + "/missing-file\"\n");
  EXPECT_TRUE(NILP(get_doc_string(str("x"), false)));
  EXPECT_TRUE(NILP(get_doc_string(Fcons(make_fixnum(1), make_fixnum(2)), false)));

  // Compiled files: after "#@COUNT " or after 0x1F.
  mkdir((dir_ + "/lisp").c_str(), 0755);
  // The count 12 covers the 11 bytes of "hello there" and the closing 0x1F. The second text has no
  // count and is recognized by the 0x1F just before it.
  std::string compiled = "(junk) #@12 hello there\x1f(more)\x1fworld \xC3\xA9\x1f";
  write_file(dir_ + "/lisp/x.olc", compiled);
  lisp_object lisp_dir = intern("lisp-directory");
  Fset(lisp_dir, str(dir_ + "/lisp/"));
  auto ref = [&](const char *file, const char *at) {
    return Fcons(str(file), make_fixnum(position_of(compiled, at)));
  };
  EXPECT_EQ(text(get_doc_string(ref("x.olc", "hello"), false)), "hello there");
  lisp_object world = get_doc_string(ref("x.olc", "world"), false);
  EXPECT_EQ(text(world), "world \xC3\xA9");
  // The accented letter takes two bytes, so the decoded text has 7 characters. With the second
  // argument true the result stays unibyte and has 8.
  EXPECT_EQ(SCHARS(world), 7);
  EXPECT_EQ(SCHARS(get_doc_string(ref("x.olc", "world"), true)), 8);
  EXPECT_TRUE(NILP(get_doc_string(ref("x.olc", "there"), false)));  // not where a docstring starts
  // An absolute name is used as it stands, so lisp-directory plays no part here.
  EXPECT_EQ(text(get_doc_string(ref((dir_ + "/lisp/x.olc").c_str(), "hello"), false)), "hello there");
  EXPECT_TRUE(NILP(get_doc_string(Fcons(str("x.olc"), make_fixnum(100000)), false)));  // past the end
  Fset(lisp_dir, Qnil);
  EXPECT_TRUE(NILP(get_doc_string(ref("x.olc", "hello"), false)));  // no directory to look in
}

TEST_F(Doc, SnarfErrors) {
  EXPECT_EQ(repr(error_from([] { Fsnarf_documentation(str("nope")); })),
            "(file-missing \"Opening doc string file\" \"No such file or directory\" \"" + dir_ + "/nope\")");
  // A record whose name has no newline after it is malformed, and the scan reports it from the
  // window starting at 0.
  write_file(dir_ + "/DOC-test", "\x1f" "Fdoc-test-fn");
  EXPECT_TRUE(signals_matching([] { Fsnarf_documentation(str("DOC-test")); }, "DOC file invalid at position 0"));
  // The position reported is where the scan window starts: 718 bytes less
  // the 128 held back at the end of the first window.
  write_file(dir_ + "/DOC-test", std::string(700, 'z') + "\x1fXdoc-test-fn\ntext");
  EXPECT_TRUE(signals_matching([] { Fsnarf_documentation(str("DOC-test")); }, "DOC file invalid at position 590"));
  Vdoc_directory = make_fixnum(1);
  EXPECT_TRUE(signals_matching([] { Fsnarf_documentation(str("DOC-test")); }, "wrong-type-argument stringp 1"));
}

// substitute-command-keys and eval stand in for the Lisp library's.
lisp_object fake_substitute(lisp_object s) {
  return STRINGP(s) ? build_string(("SCK:" + std::string(SSDATA(s))).c_str()) : s;
}
// Returns the car of the form unevaluated, so a list headed by a string yields that string.
lisp_object fake_eval(lisp_object form, lisp_object) { return CONSP(form) ? XCAR(form) : form; }

TEST_F(Doc, DocumentationAndProperties) {
  snarf(fixture_doc());
  lisp_object sck = intern("substitute-command-keys");
  // Static because the function cell refers to this object by address, so it must not vanish with
  // the scope.
  static TEST_SUBR(sck_subr, 1, fake_substitute);
  Ffset(sck, subr_object(sck_subr));
  EXPECT_EQ(text(Fdocumentation(intern("doc-test-macro"), Qnil)), "SCK:Macro doc.");
  EXPECT_EQ(text(Fdocumentation(intern("doc-test-macro"), Qt)), "Macro doc.");
  EXPECT_EQ(text(Fdocumentation_property(intern("doc-test-var"), Qvariable_documentation, Qnil)), "SCK:Doc of var.");
  Ffset(sck, Qnil);

  // A function-documentation property wins over the definition.
  lisp_object sym = intern("doc-test-macro");
  Fput(sym, Qfunction_documentation, str("From the property."));
  EXPECT_EQ(text(Fdocumentation(sym, Qt)), "From the property.");
  // The symbol outlives the test, and a property left here would hide the macro's own text from
  // later lookups.
  Fput(sym, Qfunction_documentation, Qnil);

  // An alias variable takes the documentation of the variable it stands for.
  lisp_object alias = make_test_symbol("doc-test-var-alias");
  set_sym_redirect(XSYMBOL(alias), SYMBOL_VARALIAS);
  // The val union is read according to the redirect field, so the alias target is valid only
  // together with the tag set on the line above.
  XSYMBOL(alias)->val.alias = XSYMBOL(intern("doc-test-var"));
  EXPECT_EQ(text(Fdocumentation_property(alias, Qvariable_documentation, Qt)), "Doc of var.");

  // Other values are forms for eval.
  lisp_object eval = intern("eval");
  lisp_object saved_eval = XSYMBOL(eval)->function;
  static TEST_SUBR(eval_subr, 2, fake_eval);
  Ffset(eval, subr_object(eval_subr));
  // The cdr is a list and not an integer, so this is no (FILE . POSITION) reference and is handed
  // to eval.
  Fput(sym, intern("doc-test-prop"), list2(str("evaluated"), Qnil));
  EXPECT_EQ(text(Fdocumentation_property(sym, intern("doc-test-prop"), Qt)), "evaluated");
  Ffset(eval, saved_eval);
  EXPECT_TRUE(NILP(Fdocumentation_property(sym, intern("doc-test-nothing"), Qt)));
  // Zero counts as no documentation, not as a position at the start of the file.
  Fput(sym, intern("doc-test-zero"), make_fixnum(0));
  EXPECT_TRUE(NILP(Fdocumentation_property(sym, intern("doc-test-zero"), Qt)));
}

TEST_F(Doc, DocumentationStringp) {
  // Accepted are a string, an integer position, or a string paired with an integer. A pair with
  // either half of the wrong type is refused.
  struct {
    lisp_object obj;
    bool docstring;
  } cases[] = {{str("s"), true},
               {make_fixnum(5), true},
               {Fcons(str("s"), make_fixnum(5)), true},
               {Fcons(str("s"), str("t")), false},
               {Fcons(make_fixnum(5), make_fixnum(5)), false},
               {Qnil, false},
               {Qt, false}};
  for (auto &c : cases) EXPECT_EQ(Fdocumentation_stringp(c.obj), c.docstring ? Qt : Qnil) << repr(c.obj);
}

TEST_F(Doc, QuotingStyle) {
  bool saved_flag = internal__text_quoting_flag;
  // The flag matters only when the style is nil. The symbols grave and straight stand for
  // themselves, and another non-nil value such as t gives curve.
  struct {
    lisp_object style;
    bool flag;
    lisp_object effective;
  } cases[] = {
      {Qnil, false, Qgrave},          {Qnil, true, Qcurve},           {Qgrave, true, Qgrave},
      {Qstraight, false, Qstraight}, {Qcurve, false, Qcurve},        {Qt, false, Qcurve},
  };
  for (auto &c : cases) {
    Vtext_quoting_style = c.style;
    internal__text_quoting_flag = c.flag;
    EXPECT_EQ(Ftext_quoting_style(), c.effective) << repr(c.style) << " " << c.flag;
  }
  // A display table showing the curved quote as a grave accent: curved quotes cannot be shown.
  Vtext_quoting_style = Qnil;
  internal__text_quoting_flag = true;
  lisp_object dt = Fmake_char_table(intern("display-table"), Qnil);
  // U+2018 is the left curved quote. Mapping it to a grave accent turns the default style to
  // grave, while mapping it to an apostrophe, as below, leaves curve in force.
  CHAR_TABLE_SET(dt, 0x2018, make_vector(1, make_fixnum('`')));
  lisp_object sdt = intern("standard-display-table");
  Fset(sdt, dt);
  EXPECT_EQ(Ftext_quoting_style(), Qgrave);
  CHAR_TABLE_SET(dt, 0x2018, make_vector(1, make_fixnum('\'')));
  EXPECT_EQ(Ftext_quoting_style(), Qcurve);
  Fset(sdt, Qnil);
  internal__text_quoting_flag = saved_flag;
}

// The build's own documentation file: every primitive and variable of the
// core finds its text.
TEST(BuiltDoc, PrimitivesAndVariablesFindTheirText) {
  ensure_lisp_world();
  load_shipped_lisp({"macroexp", "base", "help"});
  EXPECT_EQ(text(Vdoc_directory), RERID_BUILD_DIR "/etc/");
  Fsnarf_documentation(str("DOC"));
  EXPECT_EQ(text(Fdocumentation(intern("directory-name-p"), Qt)),
            "Return non-nil if NAME ends in a slash.");
  EXPECT_EQ(text(Fdocumentation(intern("cons"), Qt)), "Return a new cons cell whose car is CAR and whose cdr is CDR.");
  // rfind with start 0 can match only at the beginning, so a result of 0 is a prefix test. The
  // idiom is used again for the program output below.
  EXPECT_EQ(text(Fdocumentation_property(intern("file-name-handler-alist"), Qvariable_documentation, Qt))
                .rfind("Alist of (REGEXP . HANDLER): the file operations on a name that REGEXP\n", 0),
            0u);
  // Non-ASCII text comes back as characters.
  lisp_object style = Fdocumentation_property(intern("text-quoting-style"), Qvariable_documentation, Qt);
  EXPECT_TRUE(STRING_MULTIBYTE(style));
  // The bytes are the UTF-8 forms of the left and right curved quotes, U+2018 and U+2019.
  EXPECT_NE(text(style).find("\xE2\x80\x98like this\xE2\x80\x99"), std::string::npos);
}

// A start finds the built-ins' docstrings with no Snarf-documentation of its
// own: from the dump, whose positions were recorded while it was written,
// and without one, from loadup.
const char docstrings_form[] =
    " --batch --eval '(prin1 (list (null (pdumper-stats)) internal-doc-file-name (documentation (quote cons) t)"
    " (documentation-property (quote gc-cons-threshold) (quote variable-documentation) t)))'";
// The output after its first element, which is nil for a dumped start and t for an undumped one.
// It breaks off inside the last docstring, so it can only be compared as a prefix.
const std::string docstrings_start =
    "\"DOC\" \"Return a new cons cell whose car is CAR and whose cdr is CDR.\" \"Bytes of allocation";

TEST(BuiltDoc, ADumpedStartFindsDocstrings) {
  run_result dumped = run_rerid(docstrings_form, true);
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out.rfind("(nil " + docstrings_start, 0), 0u) << dumped.out;
}

TEST(BuiltDoc, AnUndumpedStartFindsTheSameDocstrings) {
#ifdef RERID_GC_STRESS
  GTEST_SKIP() << "one start without a dump takes this case's whole budget under collection stress";
#endif
  char tmpl[] = "/tmp/rerid-undumped-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // A copy with no dump beside it starts undumped and loads loadup.ol.
  ASSERT_EQ(std::system(("cp " RERID_BUILD_DIR "/rerid " + dir + "/rerid").c_str()), 0);
  run_result dumped = run_rerid(docstrings_form, true);
  run_result undumped = run_command(dir + "/rerid" + docstrings_form, true);
  EXPECT_EQ(undumped.status, 0);
  EXPECT_EQ(undumped.out.rfind("(t " + docstrings_start, 0), 0u) << undumped.out;
  // Drops "(t " (3 characters) and "(nil " (5 characters), the one part that should differ. substr
  // throws if the output is shorter than that.
  EXPECT_EQ(undumped.out.substr(3), dumped.out.substr(5)) << "the same texts";
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// The generator writes records as the scanner reads them: 0x1F, kind, name,
// newline, the escaped text, nothing between records.
TEST(BuiltDoc, GeneratorRecordFormat) {
  char tmpl[] = "/tmp/rerid-gen-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The raw literal hands the generator the escapes as source text, so it has to decode \x1f, \001
  // and \0 and join the adjacent strings before it escapes the result for the file.
  write_file(dir + "/x.cc", R"(DEFUN("doc-fixture", Fdoc_fixture, Sdoc_fixture, 0, 0, 0, "One\nA\x1f" "B\001" "C\0D")
() { return Qnil; }
void syms_of_x() { DEFVAR_LISP("doc-fixture-var", Vdoc_fixture_var, "Var doc."); }
)");
  std::string cmd = std::string(RERID_BUILD_DIR) + "/make-globals " + dir + " " + dir + "/x.cc";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // NUL is written as 0x01 and the digit 0, so the file holds no NUL byte and a plain C literal
  // can express it. The final text ends at the end of the file with no closing marker.
  EXPECT_EQ(read_file(dir + "/DOC"), std::string("\x1f" "Fdoc-fixture\nOne\nA\x01_B\x01\x01" "C\x01" "0D"
                                                 "\x1fVdoc-fixture-var\nVar doc."));
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
