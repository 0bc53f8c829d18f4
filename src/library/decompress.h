// The zlib binding: gzip and zlib data in a unibyte buffer decompressed in
// place.  The primitives are reached through Lisp.
#pragma once

void syms_of_decompress();
