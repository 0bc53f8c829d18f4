// The tree-sitter binding's registration: the system has no tree-sitter
// support, and says so.
#pragma once

void syms_of_treesit();
