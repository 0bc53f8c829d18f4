#!/usr/bin/env python3
# The scanners that carry state across lines, one fixture per language in
# both formats: strings, comments and markup over lines, names after a line
# end, continuation lines, and clause runs tagged once.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases  # noqa: E402
from lang_tags import T, X, check_lang  # noqa: E402

c = Cases()

ADA = """package body Stack is
   procedure Push (X : Integer) is
   function "+" (L, R : T) return T is
   task type Worker is
   type Index is range 1 .. 10; function Hidden
   use type P.T; procedure After_Use;
   S : String := "procedure Not_This
    still string"; procedure In_String_End;
   C : Character := 'x'; X : Integer := T'Size;
   -- procedure Commented;
   package
   -- a comment line
     Nested is
   protected type Guard is
   function
     Long_Name return Boolean;
   ~ procedure Tilde;
end Stack;
"""
ADA_PACKAGES = [X(1, "package body Stack ", "Stack/b"), X(13, "     Nested ", "Nested/s"),
                X(14, "   protected type Guard ", "Guard/t")]
check_lang(c, "ada", "a.adb", ADA, [
    ADA_PACKAGES[0], X(2, "   procedure Push ", "Push/p"), X(3, '   function "+"', "+/f"),
    X(4, "   task type Worker ", "Worker/k"), X(5, "   type Index ", "Index/t"),
    X(6, "   use type P.T; procedure After_Use;", "After_Use/p"),
    X(8, '    still string"; procedure In_String_End;', "In_String_End/p"), *ADA_PACKAGES[1:],
    X(16, "     Long_Name ", "Long_Name/f"), X(17, "   ~ procedure Tilde;", "Tilde/p")])
check_lang(c, "ada --packages-only", "a.adb", ADA, ADA_PACKAGES, args=["--packages-only"])

PASCAL = """program Test;
procedure Foo; forward;
procedure Foo(x: integer); begin
function Max(a, b: integer): integer;
extern;
{ procedure InBrace; }
(* function InStar; *)
procedure Bar;
  var s: string; begin s := 'procedure Quoted;'; end;
FUNCTION Upper: Boolean;
Forward;
procedure
Split;
{ procedure Multi;
  function StillComment; *) function AfterComment(q: real); begin end;
begin end.
"""
check_lang(c, "pascal", "a.pas", PASCAL, [
    T(3, "procedure Foo(", "Foo"), T(8, "procedure Bar;", "Bar"), T(13, "Split;", "Split"),
    T(15, "  function StillComment; *) function AfterComment(", "AfterComment")])

HTML = """<html><head><title>My Page</title></head>
<body>
<h1>Introduction</h1>
<a name="sec1">Section 1</a>
<div id=top>
  Top text
<H2>
Heading Two</H2>
<p id="para" class="x">Para <b>bold</b></p>
<a href="x.html" name=bare>Bare</a>
<h3><a name="inner">Inner</a></h3>
<span name="notanchor">Span</span>
"""
# A vi search starts the line: text inside a line is found by its number.
check_lang(c, "html", "a.html", HTML, [
    T(1, "My Page"), T(3, "Introduction"), X(4, "Section 1", "sec1", vi_func=False),
    X(6, "Top text", "top", vi_func=False), T(8, "Heading Two"), X(9, "Para ", "para", vi_func=False),
    X(10, "Bare", "bare", vi_func=False), X(11, "Inner", "inner", vi_func=False)])

FORTRAN = """      PROGRAM MAIN
      REAL*8 FUNCTION DIST(X, Y)
      SUBROUTINE SUB1
      BLOCK DATA
      BLOCKDATA INIT
      RECURSIVE PURE INTEGER FUNCTION FACT(N)
      DOUBLE PRECISION FUNCTION DP(X)
      DOUBLE FUNCTION NOPE(X)
      CHARACTER*(*) FUNCTION NAME(S)
      FUNCTION
     &  CONT(A)
%      ENTRY RAT
      real * function bad(x)
      SUBROUTINE
      X = 1
      INTEGER*4 ENTRY E2
      ELEMENTAL COMPLEX FUNCTION EL(X)
      FUNCTION
 x
"""
check_lang(c, "fortran", "a.f", FORTRAN, [
    T(2, "      REAL*8 FUNCTION DIST(", "DIST"), T(3, "      SUBROUTINE SUB1", "SUB1"),
    X(4, "      BLOCK DATA", "blockdata"), T(5, "      BLOCKDATA INIT", "INIT"),
    T(6, "      RECURSIVE PURE INTEGER FUNCTION FACT(", "FACT"), T(7, "      DOUBLE PRECISION FUNCTION DP(", "DP"),
    T(9, "      CHARACTER*(*) FUNCTION NAME(", "NAME"), T(11, "     &  CONT(", "CONT"),
    T(12, "%      ENTRY RAT", "RAT"), T(16, "      INTEGER*4 ENTRY E2", "E2"),
    T(17, "      ELEMENTAL COMPLEX FUNCTION EL(", "EL")])

PROLOG = """append([], L, L).
append([H|T], L, [H|R]) :- append(T, L, R).
member(X, [X|_]).
/* member(no).
still comment */ rest(ignored).
'quoted atom'(x).
'it''s'(y).
'esc\\'d'(z).
fact.
rule :- true.
  indented(x).
Upper(x).
'unclosed(x).
member(Y, [_|T]) :- member(Y, T).
append (a).
"""
check_lang(c, "prolog", "a.prolog", PROLOG, [
    T(1, "append(", "append"), T(3, "member(", "member"), X(6, "'quoted atom'(", "'quoted atom'"),
    T(7, "'it''s'(", "'it''s'"), T(8, "'esc\\'d'(", "'esc\\'d'"), T(9, "fact", "fact"), X(10, "rule :-", "rule"),
    T(14, "member(", "member"), X(15, "append (", "append")])

MERCURY = """:- module lists.
:- interface.
:- pred length(list(T)::in, int::out) is det.
:- mode length(in, out) is det.
:- mode length(in, in) is semidet.
:- type list(T) ---> [] ; [T | list(T)].
:- type list(T) ---> [] ; [T | list(T)].
:- solver type st ...
:- some [T] pred exists(T::out) is det.
:- all [T] mode bad(T).
:- func mod.qual.name(int) = int.
:- pred 'quoted name'(int::in).
:- unknown thing.
% comment(x).
length([], 0).
length([_ | T], N) :- length(T, N0), N = N0 + 1.
/* :- pred commented.
*/ :- pred after_comment.
:- implementation.
:- pred p
:- pred p is det.
:- end_module lists.
"""
MERCURY_DECLS = [
    T(1, ":- module lists", "lists"), T(2, ":- interface", "interface"), T(3, ":- pred length", "length"),
    T(4, ":- mode length", "length"), T(6, ":- type list", "list"), T(7, ":- type list", "list"),
    T(8, ":- solver type st", "st"), T(9, ":- some [T] pred exists", "exists"),
    T(11, ":- func mod.qual.name", "mod.qual.name"), X(12, ":- pred 'quoted name'", "'quoted name'")]
MERCURY_END = [T(19, ":- implementation", "implementation"), T(21, ":- pred p", "p"),
               T(22, ":- end_module lists", "lists")]
check_lang(c, "mercury", "a.m", MERCURY, MERCURY_DECLS + MERCURY_END)
check_lang(c, "mercury --declarations", "a.m", MERCURY, MERCURY_DECLS + [T(15, "length", "length")] + MERCURY_END,
           args=["--declarations"])

ERLANG = """-module(test).
-define(MAX, 10).
-record(person, {name, age}).
foo(X) -> ok;
foo(_) -> error.
'weird name'(X) -> x.
'weird name'(Y) -> y.
-export([foo/1]).
foo(Z) -> z.
bar (A) -> A.
% comment(x) -> x.
  indented(x) -> x.
"string"(x).
-define('QUOTED', 1).
'esc\\'q'(x) -> x.
weird.
-define(F(X), X).
'unclosed(x) -> x.
"""
check_lang(c, "erlang", "a.erl", ERLANG, [
    T(2, "-define(MAX", "MAX"), T(3, "-record(person", "person"), T(4, "foo(", "foo"),
    X(6, "'weird name'(", "weird name"), T(9, "foo(", "foo"), X(10, "bar (", "bar"),
    X(14, "-define('QUOTED'", "QUOTED"), X(15, "'esc\\'q'(", "esc\\'q"), T(17, "-define(F", "F")])

c.done()
