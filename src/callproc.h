// Start-up paths of the installation: where the data files and the
// documentation file are read from.
#pragma once

#include "object.h"

// Every start: data-directory from OLVEXDATA or the installation's default.
void init_callproc_1();
// Every start, after the command line: an uninstalled program reads the
// build tree's etc/ when OLVEXDATA does not say otherwise.
void init_callproc();
void syms_of_callproc();
