#!/usr/bin/env python3
# The line-oriented scanners, one fixture per language in both formats:
# what starts a definition, where its name stops, the function flag, the
# search text's length, and the settings that change them.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases  # noqa: E402
from lang_tags import T, X, check_lang  # noqa: E402

c = Cases()
os.environ.pop("TEXTAGS", None)

ASM = """foo:
bar baz
alone
.L1:\tnop
1bad:
_x$y.z:
  indented:
"""
check_lang(c, "asm", "a.s", ASM, [X(1, "foo:", "foo"), T(2, "bar ", "bar"), X(4, ".L1:", ".L1"),
                                   X(6, "_x$y.z:", "_x$y.z")])

COBOL = """000100 IDENTIFICATION DIVISION.
        PARA-1.
0003    MAIN-PARA. DISPLAY "X".
        NOT-A-PARA
        -DASH.
short
        9LIVES.
"""
check_lang(c, "cobol", "a.cob", COBOL, [T(2, "        PARA-1.", "PARA-1."),
                                        T(3, "0003    MAIN-PARA. ", "MAIN-PARA."), T(7, "        9LIVES.", "9LIVES.")])

FORTH = """: square dup * ;
variable counter
constantly 5
\\ : commented
( : inparens ) : after
VARIABLE shout 2constant pair
create
field: f1 +field f2
:noname
"""
check_lang(c, "forth", "a.fth", FORTH, [
    T(1, ": square", "square"), T(2, "variable counter", "counter"), T(5, "( : inparens ) : after", "after"),
    T(6, "VARIABLE shout", "shout"), T(6, "VARIABLE shout 2constant pair", "pair"), T(8, "field: f1", "f1"),
    T(8, "field: f1 +field f2", "f2")])

GO = """package main

func main() {
func (r *T) Method(x int) {
func (r *T
type T struct {
\tfunc inner() {}
funcs := 1
type (
func After() {}
"""
GO_COMMON = [T(1, "package main", "main", func=False), T(3, "func main(", "main"),
             T(4, "func (r *T) Method(", "Method")]
GO_MAIN = {b"main": b"Ma.go"}
check_lang(c, "go", "a.go", GO, GO_COMMON + [T(6, "type T ", "T", func=False), T(7, "\tfunc inner(", "inner")],
           vi_names=GO_MAIN)
check_lang(c, "go --members", "a.go", GO, GO_COMMON + [T(6, "type T ", "T", func=False),
                                                    T(7, "\tfunc inner(", "inner")], args=["--members"],
           vi_names=GO_MAIN)
check_lang(c, "go --no-members", "a.go", GO, GO_COMMON + [T(7, "\tfunc inner(", "inner"),
                                                          T(10, "func After(", "After")],
           args=["--no-members"], vi_names=GO_MAIN)

LISP = """(defun foo (x) x)
(defvar bar)
(defvar baz 1)
(cl-defun qux ()
(my-pkg::defun quux
(defstruct (point (:type list)) x)
(defalias 'ali 'foo)
(defun (quote quoted) ())
(DEFMACRO Big ()
(setq x 1)
(defun set=1 ())
 (defun indented)
(pkg:defsubst ps
"""
LISP_BEFORE = [T(1, "(defun foo ", "foo")]
LISP_AFTER = [T(3, "(defvar baz ", "baz"), T(4, "(cl-defun qux ", "qux"), T(5, "(my-pkg::defun quux", "quux"),
              T(6, "(defstruct (point ", "point"), X(7, "(defalias 'ali ", "ali"),
              T(8, "(defun (quote quoted)", "quoted"), T(9, "(DEFMACRO Big ", "Big"),
              X(11, "(defun set=1 ", "set=1"), T(13, "(pkg:defsubst ps", "ps")]
check_lang(c, "lisp", "a.lisp", LISP, LISP_BEFORE + LISP_AFTER)
check_lang(c, "lisp --declarations", "a.lisp", LISP, LISP_BEFORE + [T(2, "(defvar bar)", "bar")] + LISP_AFTER,
           args=["--declarations"])

LUA = """function a.b:c(x)
local function helper()
  function obj.method ()
functional = 1
local x = function() end
function plain(y)
function t.x.
"""
check_lang(c, "lua", "a.lua", LUA, [
    T(1, "function a.b:c(", "a.b:c"), X(1, "function a.b:c(", "c"), T(2, "local function helper(", "helper"),
    T(3, "  function obj.method ", "obj.method"), X(3, "  function obj.method ", "method"),
    T(6, "function plain(", "plain"), T(7, "function t.x.", "t.x.")])

MAKE = """all: prog
CFLAGS = -O
\tcc -c x.c
# comment: no
prog : main.o
  indented: x
x=1
novalue
"""
MAKE_TARGETS = [X(1, "all:", "all"), T(5, "prog ", "prog"), X(6, "  indented:", "indented")]
check_lang(c, "makefile", "Makefile", MAKE, MAKE_TARGETS[:1] + [T(2, "CFLAGS ", "CFLAGS")] + MAKE_TARGETS[1:]
           + [T(7, "x=", "x")])
check_lang(c, "makefile --globals", "Makefile", MAKE, MAKE_TARGETS[:1] + [T(2, "CFLAGS ", "CFLAGS")]
           + MAKE_TARGETS[1:] + [T(7, "x=", "x")], args=[], vi_args=["--globals"])
check_lang(c, "makefile --no-globals", "Makefile", MAKE, MAKE_TARGETS, args=["--no-globals"], vi_args=False)

PERL = """package Foo::Bar;
sub Foo::bar {
sub baz
use constant PI => 3.14;
use constant { E => 2.71 };
use constant::defer LAZY => sub { 1 };
my ($a, $b) = @_;
my $count = 0;
local %seen;
package P;
sub f { }
subway();
  sub indented {
"""
PERL_VARS = [X(7, "my ($a, $b)", "($a, $b", func=False), X(8, "my $count ", "count", func=False),
             X(9, "local %seen;", "seen", func=False)]
check_lang(c, "perl", "a.pl", PERL, [
    T(1, "package Foo::Bar;", "Foo::Bar"), X(2, "sub Foo::bar ", "bar"), T(3, "sub baz", "baz"),
    T(4, "use constant PI ", "PI"), T(5, "use constant { E ", "E"), T(6, "use constant::defer LAZY ", "LAZY"),
    *PERL_VARS, T(10, "package P;", "P"), T(11, "sub f ", "f"), T(13, "  sub indented ", "indented")])
PERL_Q = [
    T(1, "package Foo::Bar;", "Foo::Bar"), T(2, "sub Foo::bar ", "Foo::bar"), X(3, "sub baz", "Foo::Bar::baz"),
    X(4, "use constant PI ", "Foo::Bar::PI"), X(5, "use constant { E ", "Foo::Bar::E"),
    X(6, "use constant::defer LAZY ", "Foo::Bar::LAZY")]
PERL_Q_AFTER = [T(10, "package P;", "P"), X(11, "sub f ", "P::f"), X(13, "  sub indented ", "P::indented")]
check_lang(c, "perl -Q", "a.pl", PERL, PERL_Q + PERL_VARS + PERL_Q_AFTER, args=["-Q"])
check_lang(c, "perl -Q --globals", "a.pl", PERL, PERL_Q + PERL_VARS + PERL_Q_AFTER, args=["-Q"],
           vi_args=["-Q", "--globals"])
check_lang(c, "perl -Q --no-globals", "a.pl", PERL, PERL_Q + PERL_Q_AFTER, args=["-Q", "--no-globals"],
           vi_args=False)
# The package is the file's own: a second file starts again from "main".
check_lang(c, "perl main package", "b.pm", "sub g {}\n", [X(1, "sub g ", "main::g")], args=["-Q"])

PHP = """<?php
function &foo($x) {
function
  bar($y) {
class Widget extends Base {
class
Gadget
define('X', 1);
define ( "Y" , 2);
define(Z, 3);
var $count;
var count;
functionality();
"""
PHP_TAGS = [X(2, "function &foo(", "foo"), T(4, "  bar(", "bar"), T(5, "class Widget ", "Widget", func=False),
            T(7, "Gadget", "Gadget"), X(8, "define('X'", "X", func=False)]
check_lang(c, "php", "a.php", PHP, PHP_TAGS + [T(11, "var $count;", "$count", func=False)])
check_lang(c, "php --no-members", "a.php", PHP, PHP_TAGS, args=["--no-members"])
check_lang(c, "php --members", "a.php", PHP, PHP_TAGS + [T(11, "var $count;", "$count", func=False)],
           args=["--members"])

PS = """%!PS
/square {dup mul} def
/cube{dup dup mul mul} def
defineps drawIt(x)
  /indented {} def
/
definepsx foo
"""
check_lang(c, "postscript", "a.ps", PS, [T(2, "/square ", "/square"), X(3, "/cube{", "/cube"),
                                         T(4, "defineps drawIt(", "drawIt"), T(6, "/", "/")])

PYTHON = """class Foo(Base):
    def method(self):
def top():
class Bare:
define = 1
\tasync def coro(): pass
def spaced (x):
"""
check_lang(c, "python", "a.py", PYTHON, [T(1, "class Foo(", "Foo"), T(2, "    def method(", "method"),
                                         T(3, "def top(", "top"), X(4, "class Bare:", "Bare"),
                                         T(7, "def spaced ", "spaced")])

RUBY = """module Outer
  class Foo < Base
    BAR = 1
    Foo::BAZ = 2
    A1 == b
    HASH = {a: 1}
    KEY => 1
    def self.create(x)
    def initialize
    def Foo.klass_meth
    def ==(other)
    def name=(v)
    attr_accessor :name, :size
    attr_reader :r1,
      :r2
    alias_method :new_name, :old_name
    alias_method :n2,
      :o2
    attr_writer(:w) # attr_reader :commented
    class << self
    attr_reader :a; attr_writer :b
  end
end
"""
check_lang(c, "ruby", "a.rb", RUBY, [
    T(1, "module Outer", "Outer"), T(2, "  class Foo ", "Foo"), T(3, "    BAR ", "BAR", func=False),
    X(4, "    Foo::BAZ ", "BAZ", func=False), T(6, "    HASH ", "HASH", func=False),
    X(8, "    def self.create(", "create"), T(9, "    def initialize", "initialize"),
    X(10, "    def Foo.klass_meth", "klass_meth"), X(11, "    def ==(", "=="), X(12, "    def name=(", "name="),
    X(13, "    attr_accessor :name,", "name"), X(13, "    attr_accessor :name,", "name="),
    X(13, "    attr_accessor :name, :size", "size"), X(13, "    attr_accessor :name, :size", "size="),
    X(14, "    attr_reader :r1,", "r1"), X(15, "      :r2", "r2"),
    X(16, "    alias_method :new_name,", "new_name"), X(17, "    alias_method :n2,", "n2"),
    X(19, "    attr_writer(:w)", "w="), X(21, "    attr_reader :a;", "a"),
    X(21, "    attr_reader :a; attr_writer :b", "b=")])

RUST = """pub fn main() {
fn helper<T>(x: T) {}
struct Point { x: i32 }
pub enum Color {
macro_rules! my_macro {
impl Foo {
    pub(crate) fn hidden() {}
    fn method(&self) {}
pub struct Unit;
"""
check_lang(c, "rust", "a.rs", RUST, [
    T(1, "pub fn main(", "main"), T(2, "fn helper<T>(", "helper<T>"), T(3, "struct Point ", "Point", func=False),
    T(4, "pub enum Color ", "Color", func=False), T(5, "macro_rules! my_macro ", "my_macro"),
    T(8, "    fn method(", "method"), T(9, "pub struct Unit;", "Unit", func=False)],
    vi_names={b"main": b"Ma.rs"})

SCHEME = """(define (square x)
(define pi 3.14)
(set! counter 0)
(DEFINE-SYNTAX swap!
(set!x 1)
(define-record-type point
(define =weird 1)
  (define inner 1)
"""
check_lang(c, "scheme", "a.scm", SCHEME, [
    T(1, "(define (square ", "square"), T(2, "(define pi ", "pi"), T(3, "(set! counter ", "counter"),
    T(4, "(DEFINE-SYNTAX swap!", "swap!"), T(6, "(define-record-type point", "point"),
    X(7, "(define =weird ", "=weird")])

TEX = """% \\section{Commented}
\\chapter{Intro}
\\section{Intro} \\label{s}
\\sectionmark{M}
\\mycmd{x}
\\label {spaced}
\\newcommand\\foo{bar}
\\index{open
text \\cite{c1}% \\label{no}
\\def\\x#1{y}
"""
TEX_BEFORE = [X(2, "\\chapter{Intro}", "Intro"), X(3, "\\section{Intro}", "Intro"),
              X(4, "\\sectionmark{", "mark")]
TEX_AFTER = [X(6, "\\label {spaced}", "spaced"), X(7, "\\newcommand\\foo{", "\\foo"), X(8, "\\index{open", "open"),
             X(9, "text \\cite{c1}", "c1"), X(10, "\\def\\x#1{", "\\x")]
TEX_MYCMD = TEX_BEFORE + [X(5, "\\mycmd{x}", "x")] + TEX_AFTER
for label, env, tags in [("unset", None, TEX_BEFORE + TEX_AFTER), ("empty", "", TEX_BEFORE + TEX_AFTER),
                         ("mycmd", "mycmd", TEX_MYCMD), ("empty entries", "::mycmd::", TEX_MYCMD)]:
    check_lang(c, "tex TEXTAGS " + label, "a.tex", TEX, tags, env=None if env is None else {"TEXTAGS": env})
# TEXTAGS' commands come first: "sec" is a prefix of "\section".
check_lang(c, "tex TEXTAGS first", "a.tex", TEX, [
    X(2, "\\chapter{Intro}", "Intro"), X(3, "\\section{", "tion"), X(4, "\\sectionmark{", "tionmark")]
    + TEX_AFTER, env={"TEXTAGS": "sec"})
# The escape is the file's first '\' or '!' outside a comment.
check_lang(c, "tex bang", "b.tex", "% only ! in a comment \\x\n!section<Bang> \\section{no}\n!label<x>\n",
           [X(2, "!section<Bang>", "Bang"), X(3, "!label<x>", "x")])

TEXINFO = """@node Top, Next, , (dir)
@node Last
@nodes x
@node
 @node Indented
"""
check_lang(c, "texinfo", "a.texi", TEXINFO, [T(1, "@node Top,", "Top"), T(2, "@node Last", "Last"),
                                             T(4, "@node")])

c.done()
