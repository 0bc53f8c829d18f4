#!/usr/bin/env python3
# The C-family scanner, one fixture per behaviour: each source is tagged by
# qtags and by vitags with the options that change its result, and both tag
# files are compared byte for byte with what the format rules give for the
# tags listed.  A tag is (name, kind, line, text, implicit): kind "f" for a
# function (vitags writes a search command) or "v"; text is the search text
# qtags stores; implicit says qtags leaves the name to be read off the text.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, b, vi_line, vi_text, write  # noqa: E402

QTAGS_ONLY = {"-D", "--no-members", "--no-globals"}

c = Cases()


def line_starts(src):
    starts, pos = [], 0
    for line in src.split("\n"):
        starts.append(pos)
        pos += len(line) + 1
    return starts


def qtags_bytes(fname, src, tags):
    starts = line_starts(src)
    body = b"".join(entry(text, line, starts[line - 1], None if implicit else name)
                    for name, kind, line, text, implicit in tags)
    return b"\f\n" + b(fname) + b"," + b(len(body)) + b"\n" + body


def vitags_bytes(fname, src, tags):
    lines = src.split("\n")
    out = []
    for name, kind, line, text, implicit in sorted(tags, key=lambda t: b(t[0])):
        if kind == "f":
            out.append(vi_line(name, fname, vi_text(lines[line - 1])))
        else:
            out.append(b(name) + b"\t" + b(fname) + b"\t" + b(line) + b"\n")
    return b"".join(out)


def check(label, fname, src, runs):
    """RUNS: (options, tags) pairs, each checked in both formats."""
    for args, tags in runs:
        c.fresh(f"{label} {' '.join(args)}".strip())
        write(fname, src)
        c.expect(["qtags", "-o", "-", *args, fname], out=qtags_bytes(fname, src, tags))
        if not QTAGS_ONLY & set(args):
            c.expect(["vitags", "-o", "-", *args, fname], out=vitags_bytes(fname, src, tags))


def T(name, kind, line, text, implicit=True):
    return (name, kind, line, text, implicit)


# Old-style parameter declarations: the definition is tagged at the first
# token after the parameter list, in plain C (or with --declarations).
KR = "int main (argc, argv)\n     int argc;\n     char **argv;\n{\n}\n"
check("old-style", "kr.c", KR, [([], [T("Mkr", "f", 1, "int main ", True)])])
# vitags names main after the file; qtags keeps the text's own name.
c.fresh("old-style qtags")
write("kr.c", KR)
c.expect(["qtags", "-o", "-", "kr.c"], out=qtags_bytes("kr.c", KR, [T("main", "f", 1, "int main ")]))
# In C++ the parameter declarations read as declarations of their own: the
# last one, after a ';', is a global variable.
ARGV = T("argv", "v", 3, "     char **argv;", False)
check("old-style c++", "kr.cc", KR.replace("main", "km"), [
    ([], [ARGV]),
    (["--declarations"], [T("km", "f", 1, "int km "), ARGV]),
])

# Variables: top level and members, with and without initialisers; nothing
# inside a function body.
VARS = ("static int x, y[10];\n"
        "int a = 1, b;\n"
        "struct p { int m1; int m2; } pv;\n"
        "void f (void) { int in1, in2 = 3; static int in3; }\n")
P = "struct p { int m1; int m2; } pv;"
check("variables", "vars.c", VARS, [
    ([], [T("x", "v", 1, "static int x,"), T("y", "v", 1, "static int x, y[", False), T("a", "v", 2, "int a "),
          T("p", "v", 3, "struct p "), T("m1", "v", 3, P[:18]), T("m2", "v", 3, P[:26]), T("pv", "v", 3, P),
          T("f", "f", 4, "void f ")]),
    (["--no-globals"], [T("p", "v", 3, "struct p "), T("m1", "v", 3, P[:18]), T("m2", "v", 3, P[:26]),
                        T("f", "f", 4, "void f ")]),
    (["--no-members"], [T("x", "v", 1, "static int x,"), T("y", "v", 1, "static int x, y[", False),
                        T("a", "v", 2, "int a "), T("p", "v", 3, "struct p "), T("pv", "v", 3, P),
                        T("f", "f", 4, "void f ")]),
])

# Nested structures: qualified names only with -Q, and only outside plain C.
NEST = "struct s { int a; struct t { int b; } c; };\n"
N = NEST.rstrip("\n")
PLAIN_NEST = [T("s", "v", 1, "struct s "), T("a", "v", 1, N[:17]), T("t", "v", 1, N[:27]), T("b", "v", 1, N[:35]),
              T("c", "v", 1, N[:40])]
check("nested c", "nest.c", NEST, [([], PLAIN_NEST), (["-Q"], PLAIN_NEST)])
check("nested c++", "nest.cc", NEST, [
    ([], PLAIN_NEST),
    (["-Q"], [T("s", "v", 1, "struct s "), T("s::a", "v", 1, N[:17], False), T("s::t", "v", 1, N[:27], False),
              T("s::t::b", "v", 1, N[:35], False), T("s::c", "v", 1, N[:40], False)]),
])

# Typedefs: an anonymous structure, a function pointer (tagged at the ')'
# that closes "(*fp"), a function type, and a named self-referring one.
TD = ("typedef struct { int x; } T;\n"
      "typedef int (*fp) (int);\n"
      "typedef void F (int);\n"
      "typedef struct node { struct node *next; } node_t;\n")
L4 = "typedef struct node { struct node *next; } node_t;"
check("typedefs", "td.c", TD, [([], [
    T("x", "v", 1, "typedef struct { int x;"), T("T", "v", 1, "typedef struct { int x; } T;"),
    T("fp", "v", 2, "typedef int (*fp)", False), T("F", "v", 3, "typedef void F "),
    T("node", "v", 4, "typedef struct node "), T("next", "v", 4, L4[:40], False), T("node_t", "v", 4, L4),
])])
# With -Q an anonymous structure adds nothing to its members' names.
check("typedefs c++", "td.cc", TD, [(["-Q"], [
    T("x", "v", 1, "typedef struct { int x;"), T("T", "v", 1, "typedef struct { int x; } T;"),
    T("fp", "v", 2, "typedef int (*fp)", False), T("F", "v", 3, "typedef void F "),
    T("node", "v", 4, "typedef struct node "), T("node::next", "v", 4, L4[:40], False), T("node_t", "v", 4, L4),
])])

# Enum constants, one after a conditional; -D leaves them out (with members
# and globals off, so that nothing else takes their place).
ENUM = ("enum e { A, B = 2, C };\n"
        "enum f {\n"
        "  D,\n"
        "#ifdef X\n"
        "  E = 1\n"
        "#else\n"
        "  G = 2\n"
        "#endif\n"
        "};\n")
E = "enum e { A, B = 2, C };"
check("enums", "enum.c", ENUM, [
    ([], [T("e", "v", 1, "enum e "), T("A", "v", 1, E[:11]), T("B", "v", 1, E[:14]), T("C", "v", 1, E[:21]),
          T("f", "v", 2, "enum f "), T("D", "v", 3, "  D,"), T("E", "v", 5, "  E "), T("G", "v", 7, "  G ")]),
    (["-D", "--no-members", "--no-globals"], [T("e", "v", 1, "enum e "), T("f", "v", 2, "enum f ")]),
])

# Macros: constants, with parameters, continued, undefined; a '#' after
# blanks or a comment starts a directive, one after code does not.
DEF = ("#define N 10\n"
       "#define SQ(x) ((x) * (x))\n"
       "#define LONG 1 + \\\n"
       "  2\n"
       "#undef N\n"
       "#  define SPACED 3\n"
       "  #define INDENTED 4\n"
       "/* c */ #define AFTERCOMMENT 5\n"
       "int x; #define NOT_A_DEFINE 6\n")
check("defines", "def.c", DEF, [
    ([], [T("N", "v", 1, "#define N "), T("SQ", "f", 2, "#define SQ("), T("LONG", "v", 3, "#define LONG "),
          T("N", "v", 5, "#undef N"), T("SPACED", "v", 6, "#  define SPACED "),
          T("INDENTED", "v", 7, "  #define INDENTED "), T("AFTERCOMMENT", "v", 8, "/* c */ #define AFTERCOMMENT "),
          T("x", "v", 9, "int x;")]),
    (["-D"], [T("SQ", "f", 2, "#define SQ("), T("x", "v", 9, "int x;")]),
])

# A directive between a name and its parameter list leaves the name as it was.
check("directive inside a definition", "dir.c", "int foo\n#define N 1\n(void) { }\n", [
    ([], [T("N", "v", 2, "#define N "), T("foo", "f", 1, "int foo")])])
# An attribute defined away in a directive ends with its parentheses there.
check("attribute defined away", "noattr.c", "# define __attribute__(xyz) /* ignore */\nint after_attr (void) { }\n", [
    ([], [T("after_attr", "f", 2, "int after_attr ")])])

# Prototypes and extern variables only with --declarations; a structure's
# member function declarations are members in plain C.
DECL = ("extern int v;\n"
        "int proto (int);\n"
        "extern int ef (void);\n"
        "int f1 (int), f2 (int);\n"
        "int def (void) { }\n"
        "struct st { int m; int mf (void); };\n")
ST = "struct st { int m; int mf (void); };"
STRUCT_TAGS = [T("st", "v", 6, "struct st "), T("m", "v", 6, ST[:18]), T("mf", "f", 6, ST[:26])]
DECL_FUNCS = [T("proto", "f", 2, "int proto "), T("ef", "f", 3, "extern int ef "), T("f1", "f", 4, "int f1 "),
              T("f2", "f", 4, "int f1 (int), f2 "), T("def", "f", 5, "int def ")]
check("declarations", "decl.c", DECL, [
    ([], [T("def", "f", 5, "int def ")] + STRUCT_TAGS),
    (["--declarations"], [T("v", "v", 1, "extern int v;")] + DECL_FUNCS + STRUCT_TAGS),
    (["--declarations", "--no-globals"], DECL_FUNCS + STRUCT_TAGS),
])
# In C++ a forward class declaration is a declaration too.
check("forward declaration", "fwd.cc", "class Fwd;\nint proto (int);\n", [
    ([], []),
    (["--declarations"], [T("Fwd", "v", 1, "class Fwd;"), T("proto", "f", 2, "int proto ")]),
])

# Macro definers: "F" names give the whole name and the Lisp one.
DEFUN = ('DEFUN ("car", Fcar, Scar, 1, 1, 0,\n'
         "       doc: /* x */)\n"
         "  (Lisp_Object list)\n"
         "{\n"
         "}\n"
         'DEFUN ("make-string", Fmake_string, Smake_string, 2, 3, 0, doc)\n'
         "ENTRY (memcpy)\n")
D1, D6 = 'DEFUN ("car", Fcar,', 'DEFUN ("make-string", Fmake_string,'
check("macro definers", "defun.c", DEFUN, [([], [
    T("Fcar", "f", 1, D1), T("car", "f", 1, D1, False), T("Fmake_string", "f", 6, D6),
    T("make-string", "f", 6, D6, False), T("memcpy", "f", 7, "ENTRY (memcpy)"),
])])

# extern "C" bodies stay at the top level.
EXTC = 'extern "C" {\nint inside (void) { return 1; }\nint var;\n}\nint after (void) { }\n'
EXTC_TAGS = [T("inside", "f", 2, "int inside "), T("var", "v", 3, "int var;"), T("after", "f", 5, "int after ")]
check("extern C", "extc.c", EXTC, [([], EXTC_TAGS)])
check("extern C c++", "extc.cc", EXTC, [([], EXTC_TAGS)])

# Templates: the arguments are skipped, the class and function are tagged.
TPL = ("template <class T> class V {\n"
       "  T item;\n"
       "};\n"
       "template <typename T> T max_of (T a, T b) { return a; }\n"
       "std::vector<int> vv;\n")
check("templates", "tpl.cc", TPL, [
    ([], [T("V", "v", 1, "template <class T> class V "), T("item", "v", 2, "  T item;"),
          T("max_of", "f", 4, "template <typename T> T max_of "), T("vv", "v", 5, "std::vector<int> vv;")]),
    (["-Q"], [T("V", "v", 1, "template <class T> class V "), T("V::item", "v", 2, "  T item;", False),
              T("max_of", "f", 4, "template <typename T> T max_of "), T("vv", "v", 5, "std::vector<int> vv;")]),
])

# Operators: symbolic, the call operator, a conversion, and "operator" at
# the end of its line (the name stops there); a constructor with an
# initialiser list is tagged at its ':'.
OPS = ("class A {\n"
       "  A& operator= (const A&);\n"
       "};\n"
       "A& A::operator+= (const A& o) { return *this; }\n"
       "bool A::operator() (int i) { return true; }\n"
       "A::operator int () { return 0; }\n"
       "int A::operator\n"
       "== (const A& o) { return 0; }\n"
       "A::A (int x) : m (x) { }\n")
check("operators", "ops.cc", OPS, [
    ([], [T("A", "v", 1, "class A "), T("operator+=", "f", 4, "A& A::operator+= ", False),
          T("operator()", "f", 5, "bool A::operator() ", False), T("operator int", "f", 6, "A::operator int ", False),
          T("operator", "f", 7, "int A::operator", False), T("A::A", "f", 9, "A::A ")]),
    (["-Q"], [T("A", "v", 1, "class A "), T("A::operator+=", "f", 4, "A& A::operator+= ", False),
              T("A::operator()", "f", 5, "bool A::operator() ", False),
              T("A::operator int", "f", 6, "A::operator int ", False), T("A::operator", "f", 7, "int A::operator"),
              T("A::A", "f", 9, "A::A ")]),
])

# Attributes and the enum bit-field macro are skipped with their arguments.
ATTR = ("int __attribute__ ((noreturn)) die (void) { }\n"
        "struct bits { ENUM_BF (enum kind) k : 8; int GTY ((skip)) other; };\n")
A2 = "struct bits { ENUM_BF (enum kind) k : 8; int GTY ((skip)) other; };"
check("attributes", "attr.c", ATTR, [([], [
    T("die", "f", 1, "int __attribute__ ((noreturn)) die "), T("bits", "v", 2, "struct bits "),
    T("k", "v", 2, A2[:36]), T("other", "v", 2, A2[:A2.index("other;") + 6]),
])])

# Objective-C: interfaces and protocols are tagged and their bodies are
# not; categories and multi-part methods are named in full with -Q.
OBJC = ("#import <Foundation.h>\n"
        "@interface Foo : Bar\n"
        "- (int) hidden;\n"
        "@end\n"
        "@interface Foo (Cat)\n"
        "- (void) alsohidden;\n"
        "@end\n"
        "@protocol Proto\n"
        "@end\n"
        "@implementation Foo\n"
        "- (int) count: (int) n with: (int) m {\n"
        "  return n;\n"
        "}\n"
        "+ (void) make {\n"
        "}\n"
        "@end\n")
M11 = "- (int) count: (int) n with:"
check("objective-c", "oc.m", OBJC, [
    ([], [T("Foo", "f", 2, "@interface Foo "), T("Cat", "f", 5, "@interface Foo (Cat)"),
          T("Proto", "f", 8, "@protocol Proto"), T("count", "f", 11, M11, False), T("make", "f", 14, "+ (void) make ")]),
    (["-Q"], [T("Foo", "f", 2, "@interface Foo "), T("Foo(Cat)", "f", 5, "@interface Foo (Cat)", False),
              T("Proto", "f", 8, "@protocol Proto"), T("count:with:", "f", 11, M11, False),
              T("make", "f", 14, "+ (void) make ")]),
])

# Automatic C++: "class", "template" and "::" turn a C file into C++, seen
# in the qualified names that plain C never gives.
check("auto c: none", "a0.c", "struct q { int r; };\n", [
    (["-Q"], [T("q", "v", 1, "struct q "), T("r", "v", 1, "struct q { int r;")])])
check("auto c: class", "a1.c", "class A { int m; };\nnamespace N { int v; }\n", [
    (["-Q"], [T("A", "v", 1, "class A "), T("A::m", "v", 1, "class A { int m;", False), T("N", "v", 2, "namespace N "),
              T("N::v", "v", 2, "namespace N { int v;", False)])])
check("auto c: template", "a2.c", "template <class T> struct S { T x; };\n", [
    (["-Q"], [T("S", "v", 1, "template <class T> struct S "),
              T("S::x", "v", 1, "template <class T> struct S { T x;", False)])])
check("auto c: ::", "a3.c", "int Foo::bar (int x) { }\nstruct q { int r; };\n", [
    ([], [T("bar", "f", 1, "int Foo::bar ", False), T("q", "v", 2, "struct q "), T("r", "v", 2, "struct q { int r;")]),
    (["-Q"], [T("Foo::bar", "f", 1, "int Foo::bar "), T("q", "v", 2, "struct q "),
              T("q::r", "v", 2, "struct q { int r;", False)])])
# -C makes the C row C++ from the start.
check("-C", "cpp.c", "struct q { int r; };\n", [
    (["-C", "-Q"], [T("q", "v", 1, "struct q "), T("q::r", "v", 1, "struct q { int r;", False)])])

# A '}' in column 1 ends an unbalanced body, unless -I.
UNBAL = "void unbal (void) {\n  if (x) {\n}\nint after (void) { }\n"
check("column-1 brace", "unbal.c", UNBAL, [
    ([], [T("unbal", "f", 1, "void unbal "), T("after", "f", 4, "int after ")]),
    (["-I"], [T("unbal", "f", 1, "void unbal ")]),
])

# Java: inheritance clauses, import and package, and the "." qualifier.
JAVA = ("package a.b;\n"
        "import java.util.List;\n"
        "public class A extends B implements C, D {\n"
        "  int field;\n"
        "  void run () {\n"
        "  }\n"
        "  class Inner {\n"
        "    int z;\n"
        "  }\n"
        "}\n"
        "interface I { void m (); }\n")
check("java", "J.java", JAVA, [
    ([], [T("A", "v", 3, "public class A "), T("field", "v", 4, "  int field;"), T("run", "f", 5, "  void run "),
          T("Inner", "v", 7, "  class Inner "), T("z", "v", 8, "    int z;"), T("I", "v", 11, "interface I ")]),
    (["-Q"], [T("A", "v", 3, "public class A "), T("A.field", "v", 4, "  int field;", False),
              T("A.run", "f", 5, "  void run ", False), T("A.Inner", "v", 7, "  class Inner ", False),
              T("A.Inner.z", "v", 8, "    int z;", False), T("I", "v", 11, "interface I ")]),
])

# C*'s "domain" is a structure; in C it is a plain word.
DOMAIN = "domain D { int q; };\n"
check("c* domain", "d.cs", DOMAIN, [([], [T("D", "v", 1, "domain D "), T("q", "v", 1, "domain D { int q;")])])
check("c domain", "d.c", DOMAIN, [([], [])])

# Yacc: rule names in the rules section, C code before and after it.
YACC = ("%{\n"
        "int yyprologue;\n"
        "%}\n"
        "%token NUM\n"
        "%%\n"
        "expr : expr '+' term\n"
        "     | term\n"
        "     ;\n"
        "term\n"
        "  : NUM { $$ = $1; }\n"
        "  ;\n"
        "%%\n"
        "int yylex (void) { return 0; }\n")
check("yacc", "g.y", YACC, [([], [
    T("yyprologue", "v", 2, "int yyprologue;"), T("expr", "v", 6, "expr "), T("term", "v", 9, "term"),
    T("yylex", "f", 13, "int yylex "),
])])

# Comments, strings and character constants hide what they hold.
HIDE = ("/* struct hidden1 { int h; }; */\n"
        "// typedef int hidden2;\n"
        'char *s = "struct hidden3 {";\n'
        "char c = '{';\n"
        "char q = '\"';\n"
        "int shown (void) { }\n")
check("hidden", "hide.c", HIDE, [([], [
    T("s", "v", 3, "char *s ", False), T("c", "v", 4, "char c "), T("q", "v", 5, "char q "),
    T("shown", "f", 6, "int shown "),
])])

# asm statements are not declarations of a function "asm".
ASM = 'asm ("movl %eax, %ebx");\nint after_asm;\n__asm__ ("nop");\nint after2;\n'
check("asm", "asm.c", ASM, [(["--declarations"], [T("after_asm", "v", 2, "int after_asm;"),
                                                   T("after2", "v", 4, "int after2;")])])

# '*' right after a '(' ends the hope of a function: the name inside is it.
check("function returning a pointer", "fnptr.c", "void (*getfn (void)) (int) { }\n", [
    ([], [T("getfn", "f", 1, "void (*getfn ", False)])])

# A file that ends inside a class leaves nothing of it to the next file.
c.fresh("class left open")
write("open.cc", "struct s {\n")
write("next.cc", "int v;\n")
c.expect(["qtags", "-o", "-", "-Q", "open.cc", "next.cc"],
         out=qtags_bytes("open.cc", "struct s {\n", [T("s", "v", 1, "struct s ")])
         + qtags_bytes("next.cc", "int v;\n", [T("v", "v", 1, "int v;")]))

# A line without its newline is read like any other.
check("last line", "last.c", "int x;\nint y;", [([], [T("x", "v", 1, "int x;"), T("y", "v", 2, "int y;")])])

c.done()
