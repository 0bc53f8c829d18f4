// The libxml2 binding as Lisp sees it: the DOM shapes of HTML and XML
// documents, top-level comments and DISCARD-COMMENTS, the region arguments
// (defaults, narrowing, reversed bounds, a gap inside the region) and errors.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "editfns.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

class XmlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    static int serial;
    std::string name = "xml-" + std::to_string(serial++);
    set_buffer_internal_1(XBUFFER(Fget_buffer_create(build_string(name.c_str()), Qnil)));
  }
};

// Replace the current buffer's text by TEXT (UTF-8).
void set_text(const std::string &text) {
  Fwiden();
  del_range(BEG, Z);
  insert1(make_string(text.data(), ptrdiff_t(text.size())));
}

std::string parse(bool html, lisp_object start = Qnil, lisp_object end = Qnil, lisp_object discard = Qnil) {
  lisp_object dom =
      html ? Flibxml_parse_html_region(start, end, Qnil, discard) : Flibxml_parse_xml_region(start, end, Qnil, discard);
  return repr(dom);
}

struct dom_case {
  const char *text;
  const char *html, *xml;  // the whole buffer parsed each way
};

TEST_F(XmlTest, DomShapes) {
  const dom_case cases[] = {
      // HTML documents are completed; XML takes the fragment as it stands.
      {"<title>Hi</title>", "(html nil (head nil (title nil \"Hi\")))", "(title nil \"Hi\")"},
      {"<p class=\"x\" id=y>a<b>c</b></p>",
       "(html nil (body nil (p ((class . \"x\") (id . \"y\")) \"a\" (b nil \"c\"))))", "nil"},
      {"<input disabled><br>", "(html nil (body nil (input ((disabled . \"disabled\"))) (br nil)))", "nil"},
      // Comments, CDATA and entities inside the tree.
      {"<r a=\"1\"><x/>t<![CDATA[<raw>]]><!--in-->&amp;&lt;</r>", nullptr,
       "(r ((a . \"1\")) (x nil) \"t\" \"<raw>\" (comment nil \"in\") \"&<\")"},
      // Top-level comments list every top-level node.
      {"<!-- c --><root><x/></root>", nullptr, "(top nil (comment nil \" c \") (root nil (x nil)))"},
      {"<root/><!--after-->", nullptr, "(top nil (root nil) (comment nil \"after\"))"},
      {"<!--a--><!--b--><root/>", nullptr, "(top nil (comment nil \"a\") (comment nil \"b\") (root nil))"},
      // A node without a form is dropped unless it is the last one.
      {"<?pi x?><root/>", nullptr, "(root nil)"},
      {"<root/><?pi x?>", nullptr, "(top nil (root nil) nil)"},
      {"<?xml version=\"1.0\"?><!DOCTYPE r><r/>", nullptr, "(r nil)"},
      // Nothing to parse, or not well formed.
      {"", "nil", "nil"},
      {"<a><b></a>", "(html nil (body nil (a nil (b nil))))", "nil"},
  };
  for (const dom_case &c : cases) {
    set_text(c.text);
    if (c.html) {
      EXPECT_EQ(parse(true), c.html) << c.text;
    }
    if (c.xml) {
      EXPECT_EQ(parse(false), c.xml) << c.text;
    }
  }
}

TEST_F(XmlTest, DiscardCommentsChoosesTheRootButKeepsInnerComments) {
  set_text("<!-- c --><root><!--in--><x/></root><!--after-->");
  EXPECT_EQ(parse(false, Qnil, Qnil, Qt), "(root nil (comment nil \"in\") (x nil))");
  set_text("<!-- c --><p>t</p>");
  EXPECT_EQ(parse(true), "(top nil (comment nil \" c \") (html nil (body nil (p nil \"t\"))))");
  EXPECT_EQ(parse(true, Qnil, Qnil, Qt), "(html nil (body nil (p nil \"t\")))");
}

TEST_F(XmlTest, TextIsDecodedFromUtf8) {
  set_text("<\xc3\xa9 t=\"\xc3\xbc\">\xe2\x82\xac x</\xc3\xa9>");
  lisp_object dom = Flibxml_parse_xml_region(Qnil, Qnil, Qnil, Qnil);
  ASSERT_TRUE(CONSP(dom));
  EXPECT_TRUE(EQ(XCAR(dom), Fintern(build_string("\xc3\xa9"), Qnil)));  // the name the reader gives
  lisp_object attr = XCAR(XCAR(XCDR(dom))), text = XCAR(XCDR(XCDR(dom)));
  EXPECT_TRUE(EQ(XCAR(attr), Fintern(build_string("t"), Qnil)));
  for (lisp_object s : {XCDR(attr), text}) ASSERT_TRUE(STRINGP(s) && STRING_MULTIBYTE(s));
  EXPECT_EQ(SCHARS(XCDR(attr)), 1);
  EXPECT_EQ(std::string(SSDATA(text), size_t(SBYTES(text))), "\xe2\x82\xac x");
  EXPECT_EQ(SCHARS(text), 3);
}

TEST_F(XmlTest, RegionArguments) {
  set_text("junk<r>ab</r>tail");
  lisp_object s = make_fixnum(5), e = make_fixnum(14);
  EXPECT_EQ(parse(false, s, e), "(r nil \"ab\")");
  EXPECT_EQ(parse(false, e, s), "(r nil \"ab\")");  // reversed bounds
  EXPECT_EQ(parse(false), "nil");                   // the junk around it spoils the whole buffer
  Fnarrow_to_region(s, e);
  EXPECT_EQ(parse(false), "(r nil \"ab\")");  // nil bounds are the accessible portion's
  EXPECT_TRUE(signals_matching([&] { parse(false, make_fixnum(1), e); }, "^\\(args-out-of-range "));
  EXPECT_TRUE(signals_matching([&] { parse(true, s, make_fixnum(18)); }, "^\\(args-out-of-range "));
  EXPECT_TRUE(signals_matching([&] { Flibxml_parse_xml_region(Qnil, Qnil, make_fixnum(1), Qnil); },
                               "^\\(wrong-type-argument stringp 1\\)"));
  EXPECT_EQ(repr(Flibxml_parse_html_region(Qnil, Qnil, build_string("http://example.org/"), Qnil)),
            "(html nil (body nil (r nil \"ab\")))");
}

TEST_F(XmlTest, GapInsideTheRegionIsClosedUp) {
  set_text("<r>ab</r>");
  Fgoto_char(make_fixnum(5));
  insert1(build_string("QQ"));  // the gap now follows "<r>aQQ"
  ASSERT_EQ(XFIXNUM(Fgap_position()), 7);
  EXPECT_EQ(parse(false), "(r nil \"aQQb\")");
  // A gap at the region's end stays; the text before it is read.
  EXPECT_EQ(parse(true, make_fixnum(1), make_fixnum(7)), "(html nil (body nil (r nil \"aQQ\")))");
}

TEST_F(XmlTest, Available) { EXPECT_TRUE(EQ(Flibxml_available_p(), Qt)); }

}  // namespace
