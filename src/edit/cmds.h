// The basic editing commands: motion by characters and lines, deletion and
// self-insertion.  Their primitives are reached through Lisp.
#pragma once

void syms_of_cmds();
