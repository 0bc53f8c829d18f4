// The terminfo library as the terminal driver uses it: entries looked up by
// their two-letter capability codes, with every string copied out, so that
// no other module needs the library's headers (which define many macros).
#pragma once

// The pad character and the up and backspace strings the library itself reads.
extern "C" {
extern char PC;
extern char *UP;
extern char *BC;
}

// Make TYPE's entry current: 1 found, 0 not defined, -1 no database.
int term_getent(const char *type);
// A malloc'd copy of the current entry's string CAP, or null.
char *term_getstr(const char *cap);
bool term_getflag(const char *cap);
// The number CAP, -1 when absent.
int term_getnum(const char *cap);
// A malloc'd copy of the extended string NAME, null when absent or not a string.
char *term_tigetstr(const char *name);
// The extended flag NAME: 1 set, 0 clear, -1 not a flag.
int term_tigetflag(const char *name);
// A malloc'd copy of the addressing string S for (COL, ROW), null when none.
char *term_tgoto(const char *s, int col, int row);
// Send S through OUTC, padded for AFFCNT affected lines.
void term_tputs(const char *s, int affcnt, int (*outc)(int));

// A malloc'd copy of capability STRING expanded with four parameters; OUTSTRING
// must be null and LEN 0.
char *tparam(const char *string, char *outstring, int len, int arg1, int arg2, int arg3, int arg4);
