// Closing an output stream so that a write error, even one found only at the
// final flush, is reported.
#ifndef RERID_LIB_CLOSE_STREAM_H
#define RERID_LIB_CLOSE_STREAM_H

#include <cstdio>

// Closes STREAM; returns 0, or -1 with errno when it had an earlier error
// (errno 0 when the close itself succeeded) or the close failed. A stream
// whose descriptor was never open, with nothing written, closes successfully.
int close_stream(FILE *stream);

#endif
