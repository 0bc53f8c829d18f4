// The libxml2 binding: a region of the current buffer parsed as HTML or XML
// and the document turned into Lisp lists.  Only this module includes the
// libxml2 headers; it owns no state of its own.

#include "xml.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

#include "alloc.h"
#include "dynlib.h"
#include "buffer.h"
#include "eval.h"
#include "insdel.h"

// libxml2 (and ICU behind it) is loaded on first use, so that start-up does
// not pay for it.
#define XML_FUNCTIONS(F) \
  F(htmlReadMemory) \
  F(xmlCheckVersion) \
  F(xmlCleanupParser) \
  F(xmlDocGetRootElement) \
  F(xmlFreeDoc) \
  F(xmlReadMemory)

namespace {

struct xml_functions {
  XML_FUNCTIONS(DYNLIB_ENTRY_POINTER)
};
const char *const xml_function_names[] = {XML_FUNCTIONS(DYNLIB_ENTRY_NAME)};
xml_functions xml_api_table;
dynlib_table xml_library = {LIBXML2_SONAME, "libxml2", xml_function_names, DYNLIB_COUNT(xml_function_names), &xml_api_table};
static_assert(sizeof xml_api_table == sizeof xml_function_names);

const xml_functions &xml_api() {
  dynlib_load_table(&xml_library);
  return xml_api_table;
}

}  // namespace

#define XML(f) (xml_api().f)


// Errors and warnings stay out of the output, and nothing is fetched from the
// network; HTML is repaired, XML must be well formed.
constexpr int HTML_OPTIONS =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS | HTML_PARSE_NONET;
constexpr int XML_OPTIONS = XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_NONET;
static_assert(HTML_OPTIONS == 2401 && XML_OPTIONS == 2400);

// libxml2 hands out UTF-8: the text becomes multibyte when it is not ASCII.
static lisp_object utf8_string(const xmlChar *text) { return build_string(reinterpret_cast<const char *>(text)); }

static lisp_object utf8_symbol(const xmlChar *name) { return Fintern(utf8_string(name), Qnil); }

// Append OBJ to the list ending in the cons *TAIL.
static void append(lisp_object *tail, lisp_object obj) {
  lisp_object cell = list1(obj);
  XSETCDR(*tail, cell);
  *tail = cell;
}

// The (NAME . VALUE) pairs of ELT's attributes that have a value, in order.
static lisp_object attribute_list(const xmlNode *elt) {
  lisp_object head = list1(Qnil), tail = head;
  for (const xmlAttr *a = elt->properties; a; a = a->next)
    if (a->children && a->children->content)
      append(&tail, Fcons(utf8_symbol(a->name), utf8_string(a->children->content)));
  return XCDR(head);
}

// The Lisp form of NODE.  The recursion is as deep as the document, which
// libxml2 itself limits (256 levels without XML_PARSE_HUGE).
static lisp_object make_dom(const xmlNode *node) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      lisp_object result = list2(utf8_symbol(node->name), attribute_list(node)), tail = XCDR(result);
      for (const xmlNode *child = node->children; child; child = child->next) append(&tail, make_dom(child));
      return result;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      return node->content ? utf8_string(node->content) : Qnil;
    case XML_COMMENT_NODE:
      return node->content ? list3(Qcomment, Qnil, utf8_string(node->content)) : Qnil;
    default:
      return Qnil;
  }
}

// The document as one form: (top nil NODE...) when top-level nodes beside
// the last one have forms (comments around the root), else the root element.
static lisp_object document_dom(xmlDoc *doc, bool discard_comments) {
  const xmlNode *root = XML(xmlDocGetRootElement)(doc);
  if (discard_comments) return root ? make_dom(root) : Qnil;
  lisp_object head = list2(Qtop, Qnil), tail = XCDR(head);
  bool collected = false;
  for (const xmlNode *n = doc->children; n; n = n->next) {
    lisp_object form = make_dom(n);
    if (!n->next || !NILP(form)) {  // the last node's form stays even when nil
      append(&tail, form);
      collected |= n->next != nullptr;
    }
  }
  if (collected) return head;
  // Nothing before the last node had a form: the root, if any, is that node.
  return root ? XCAR(tail) : Qnil;
}

static void free_document(void *doc) { XML(xmlFreeDoc)(static_cast<xmlDoc *>(doc)); }

// Parse START..END (nil: the accessible portion's bounds) in place.  No Lisp
// runs inside libxml2: the reader takes plain memory and the tree is
// converted after it returned, under an unwind entry that frees it.
static lisp_object parse_region(lisp_object start, lisp_object end, lisp_object base_url, lisp_object discard_comments,
                                bool html) {
  XML(xmlCheckVersion)(LIBXML_VERSION);
  if (NILP(start)) start = Fpoint_min();
  if (NILP(end)) end = Fpoint_max();
  validate_region(&start, &end);
  intptr_t istart = XFIXNUM(start), iend = XFIXNUM(end);
  intptr_t istart_byte = CHAR_TO_BYTE(istart), iend_byte = CHAR_TO_BYTE(iend);
  if (istart_byte < GPT_BYTE && GPT_BYTE < iend_byte) move_gap_both(iend, iend_byte);
  const char *url = "";
  if (!NILP(base_url)) {
    CHECK_STRING(base_url);
    url = SSDATA(base_url);
  }
  intptr_t nbytes = iend_byte - istart_byte;
  if (nbytes > INT_MAX) overflow_error();  // the readers take an int length

  const char *text = reinterpret_cast<const char *>(BYTE_POS_ADDR(istart_byte));
  xmlDoc *doc = html ? XML(htmlReadMemory)(text, int(nbytes), url, "utf-8", HTML_OPTIONS)
                     : XML(xmlReadMemory)(text, int(nbytes), url, "utf-8", XML_OPTIONS);
  if (!doc) return Qnil;
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_ptr(free_document, doc);
  return unbind_to(count, document_dom(doc, !NILP(discard_comments)));
}

// Nothing to clean up when nothing was parsed.
void xml_cleanup_parser() {
  if (xml_library.loaded) XML(xmlCleanupParser)();
}

DEFUN("libxml-parse-html-region", Flibxml_parse_html_region, Slibxml_parse_html_region, 0, 4, 0,
      "Return the parse tree of the text from START to END read as HTML.\n"
      "START and END default to `point-min' and `point-max'.  BASE-URL, when\n"
      "non-nil, is the document's base URL.  Comments outside the root element\n"
      "make the value (top nil NODE...) of all top-level nodes, unless\n"
      "DISCARD-COMMENTS is non-nil.")
(lisp_object start, lisp_object end, lisp_object base_url, lisp_object discard_comments) {
  return parse_region(start, end, base_url, discard_comments, true);
}

DEFUN("libxml-parse-xml-region", Flibxml_parse_xml_region, Slibxml_parse_xml_region, 0, 4, 0,
      "Return the parse tree of the text from START to END read as XML, or nil\n"
      "when that text is not well formed.  START, END, BASE-URL and\n"
      "DISCARD-COMMENTS are as for `libxml-parse-html-region'.")
(lisp_object start, lisp_object end, lisp_object base_url, lisp_object discard_comments) {
  return parse_region(start, end, base_url, discard_comments, false);
}

DEFUN("libxml-available-p", Flibxml_available_p, Slibxml_available_p, 0, 0, 0,
      "Return t when libxml2 can be used, else nil.\n"
      "The library is loaded when first needed.")
() { return dynlib_try_load_table(&xml_library) ? Qt : Qnil; }

void syms_of_xml() {
  DEFSYM(Qcomment, "comment");
  DEFSYM(Qtop, "top");
}
