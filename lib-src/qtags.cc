// qtags and vitags: read source files, find their definitions and write a tag
// file, in the editor's own format (qtags) or the sorted vi format (vitags,
// built from this source with VITAGS=1).  This file owns the command line, the
// tag store and both formats, the language table, input files and line
// reading, and the user's regular-expression tags.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <regex.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "close-stream.h"
#include "tempname.h"

#ifndef VITAGS
#define VITAGS 0
#endif
#ifndef RERID_VERSION
#define RERID_VERSION "unknown"
#endif

extern char **environ;

namespace {

constexpr bool vitags = VITAGS;
constexpr const char *bug_address = "bugs@rerid.example";

// ---------------------------------------------------------------------------
// Messages and memory

const char *progname;

[[noreturn]] void memory_full() {
  std::fprintf(stderr, "%s: virtual memory exhausted\n", progname);
  std::exit(EXIT_FAILURE);
}

void verror(const char *format, std::va_list ap) {
  std::fprintf(stderr, "%s: ", progname);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
}

[[gnu::format(printf, 1, 2)]] void error(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  verror(format, ap);
  va_end(ap);
}

[[noreturn, gnu::format(printf, 1, 2)]] void fatal(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  verror(format, ap);
  va_end(ap);
  std::exit(EXIT_FAILURE);
}

// The system's message for NAME, then the end of the run.
[[noreturn]] void pfatal(const char *name) {
  std::perror(name);
  std::exit(EXIT_FAILURE);
}

[[noreturn]] void suggest_asking_for_help() {
  std::fprintf(stderr, "\tTry '%s --help' for a complete list of options.\n", progname);
  std::exit(EXIT_FAILURE);
}

void *xmalloc(size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) memory_full();
  return p;
}

void *xrealloc(void *old, size_t size) {
  void *p = std::realloc(old, size ? size : 1);
  if (!p) memory_full();
  return p;
}

// COUNT objects of SIZE bytes; an overflowing product is exhaustion too.
void *xnmalloc(size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) memory_full();
  return xmalloc(total);
}

template <typename T> T *xnew(size_t count = 1) {
  return static_cast<T *>(xnmalloc(count, sizeof(T)));
}

// A new copy of the first LEN bytes of S, NUL-terminated.
char *savenstr(const char *s, size_t len) {
  char *p = static_cast<char *>(xmalloc(len + 1));
  std::memcpy(p, s, len);
  p[len] = '\0';
  return p;
}

char *savestr(const char *s) { return savenstr(s, std::strlen(s)); }

char *concat(const char *s1, const char *s2, const char *s3) {
  size_t l1 = std::strlen(s1), l2 = std::strlen(s2), l3 = std::strlen(s3);
  char *p = static_cast<char *>(xmalloc(l1 + l2 + l3 + 1));
  std::memcpy(p, s1, l1);
  std::memcpy(p + l1, s2, l2);
  std::memcpy(p + l1 + l2, s3, l3 + 1);
  return p;
}

[[maybe_unused]] void memcpyz(char *dest, const char *src, size_t len) {
  std::memcpy(dest, src, len);
  dest[len] = '\0';
}

bool streq(const char *s, const char *t) { return std::strcmp(s, t) == 0; }
bool strneq(const char *s, const char *t, size_t n) { return std::strncmp(s, t, n) == 0; }
bool lowcase_eq(char a, char b) {
  auto low = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 'a' - 'A' : c; };
  return low(a) == low(b);
}
[[maybe_unused]] bool strncaseeq(const char *s, const char *t, size_t n) {
  for (; n > 0; n--, s++, t++) {
    if (!lowcase_eq(*s, *t)) return false;
    if (*s == '\0') return true;
  }
  return true;
}
bool strcaseeq(const char *s, const char *t) {
  for (; lowcase_eq(*s, *t); s++, t++)
    if (*s == '\0') return true;
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
char *skip_spaces(char *cp) {
  while (*cp != '\0' && (is_blank(*cp) || *cp == '\n' || *cp == '\r' || *cp == '\f' || *cp == '\v')) cp++;
  return cp;
}
char *skip_non_spaces(char *cp) {
  while (*cp != '\0' && !(is_blank(*cp) || *cp == '\n' || *cp == '\r' || *cp == '\f' || *cp == '\v')) cp++;
  return cp;
}

// ---------------------------------------------------------------------------
// Settings (the getopt flag mechanism writes the int ones)

int append_to_tagfile;
int cplusplus;
int ignoreindent;
int class_qualify;
int constantypedefs;
int typedefs;
int typedefs_or_cplusplus;
int members;
int globals;
int declarations;
int packages_only;
int no_line_directive;
int no_duplicates;
int debug;
const char *tagfile;
char searchar = '/';
bool cxref_style;
bool vgrind_style;
bool update;
bool no_warnings;

char *cwd;         // canonical working directory, ending in '/'
char *tagfiledir;  // directory relative names are written against
FILE *tagf;

// ---------------------------------------------------------------------------
// Line buffers

struct linebuffer {
  ptrdiff_t size;
  ptrdiff_t len;
  char *buffer;
};

void linebuffer_init(linebuffer *lbp) {
  lbp->size = 200;
  lbp->buffer = static_cast<char *>(xmalloc(lbp->size));
  lbp->buffer[0] = '\0';
  lbp->len = 0;
}

void linebuffer_free(linebuffer *lbp) {
  std::free(lbp->buffer);
  lbp->buffer = nullptr;
  lbp->size = lbp->len = 0;
}

// Room for TOLEN bytes and the NUL; the capacity grows to a multiple of itself.
void linebuffer_setlen(linebuffer *lbp, ptrdiff_t toksize) {
  if (toksize >= lbp->size) {
    ptrdiff_t mult = toksize / lbp->size + 1;
    ptrdiff_t newsize;
    if (__builtin_mul_overflow(lbp->size, mult, &newsize)) memory_full();
    lbp->buffer = static_cast<char *>(xrealloc(lbp->buffer, newsize));
    lbp->size = newsize;
  }
  lbp->len = toksize;
}

[[maybe_unused]] void linebuffer_grow(linebuffer *lbp) {
  ptrdiff_t newsize;
  if (__builtin_mul_overflow(lbp->size, 2, &newsize)) memory_full();
  lbp->buffer = static_cast<char *>(xrealloc(lbp->buffer, newsize));
  lbp->size = newsize;
}

linebuffer lb;       // the current line of the line-oriented scanners
linebuffer filebuf;  // the whole file, while a multi-line regexp needs it
bool need_filebuf;   // some multi-line regexp was given
bool filebuf_in_use; // lines of the file being scanned go to filebuf

intmax_t lineno;      // number of the line last read
intmax_t charno;      // bytes taken from the stream so far
intmax_t linecharno;  // charno at the start of the current line
const char *infilename;
bool discard_until_line_directive;
// Set by every read of the current input; a seek back to the start is asked
// of the stream only when something was read, so an untouched pipe works.
bool input_touched;

// ---------------------------------------------------------------------------
// Languages and input-file records

using scanner = void (*)(FILE *);

struct language {
  const char *name;
  const char *help;
  scanner function;
  const char **suffixes;
  const char **filenames;
  const char **interpreters;
  bool metasource;
};

struct fdesc {
  fdesc *next;
  char *infname;     // as given, canonical, without a compression suffix
  char *infabsname;  // absolute and normalised
  char *infabsdir;   // absolute directory, ending in '/'
  char *taggedfname; // the name written into the tag file
  language *lang;
  char *prop;        // always none; freed with the record
  bool usecharno;    // false for records made by #line directives
  bool written;      // a section header was written for it
  size_t infname_hash;
};

fdesc *fdhead;
fdesc *curfdp;

// A hash of each record's given name, and how many records have each hash:
// a file not named before is known as such without walking the records.
size_t name_hash(const char *name) {
  size_t h = 5381;
  for (; *name; name++) h = h * 33 + static_cast<unsigned char>(*name);
  return h;
}

struct hash_count {
  size_t hash;
  ptrdiff_t count;  // 0: never used; -1: emptied, so that probe chains stay whole
};
hash_count *given_hashes;  // open addressing; the size is a power of 2
size_t given_hashes_size, given_hashes_used;

// The slot of HASH, or the one where it would go.
hash_count *given_hash_slot(size_t hash) {
  size_t mask = given_hashes_size - 1;
  hash_count *reuse = nullptr;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    hash_count *sp = &given_hashes[i];
    if (sp->count == 0) return reuse ? reuse : sp;
    if (sp->count > 0 && sp->hash == hash) return sp;
    if (sp->count < 0 && !reuse) reuse = sp;
  }
}

bool given_hash_known(size_t hash) { return given_hashes_size > 0 && given_hash_slot(hash)->count > 0; }

void grow_given_hashes() {
  hash_count *old = given_hashes;
  size_t old_size = given_hashes_size;
  given_hashes_size = old_size ? old_size * 2 : 64;
  given_hashes = xnew<hash_count>(given_hashes_size);
  std::memset(static_cast<void *>(given_hashes), 0, given_hashes_size * sizeof *given_hashes);
  given_hashes_used = 0;
  for (size_t i = 0; i < old_size; i++)
    if (old[i].count > 0) {
      *given_hash_slot(old[i].hash) = old[i];
      given_hashes_used++;
    }
  std::free(old);
}

void count_given_hash(size_t hash, ptrdiff_t delta) {
  if (delta > 0 && 2 * (given_hashes_used + 1) > given_hashes_size) grow_given_hashes();
  if (given_hashes_size == 0) return;
  hash_count *sp = given_hash_slot(hash);
  if (sp->count <= 0) {
    if (delta < 0) return;
    if (sp->count == 0) given_hashes_used++;
    *sp = {hash, 0};
  }
  sp->count += delta;
  if (sp->count == 0) sp->count = -1;
}

// ---------------------------------------------------------------------------
// The tag store

struct node {
  node *left, *right;  // qtags: next file list, next tag of this file
  fdesc *fdp;          // none once a vitags tag is withdrawn
  char *name;          // none in qtags when implicit in the pattern
  char *regex;         // the search text
  bool valid;
  bool is_func;
  bool been_warned;
  intmax_t lno;
  intmax_t cno;
};

node *nodehead;   // qtags: the first tag of the first file list
node *last_node;  // the tag added last; forgotten after each input file
intmax_t tags_added;

// vitags keeps its names ordered in a balanced tree; equal names keep their
// creation order, so the output is that of a plain tree where equals go right.
struct name_less {
  bool operator()(const char *a, const char *b) const { return std::strcmp(a, b) < 0; }
};
using vi_tree = std::multimap<const char *, node *, name_less>;
vi_tree *vi_store;

void free_node(node *np) {
  std::free(np->name);
  std::free(np->regex);
  std::free(np);
}

// Releases the file lists from NP onward (qtags).
void free_tree(node *np) {
  while (np) {
    node *next_list = np->left;
    while (np) {
      node *next = np->right;
      free_node(np);
      np = next;
    }
    np = next_list;
  }
}

void free_vi_store() {
  if (!vi_store) return;
  for (auto &entry : *vi_store) free_node(entry.second);
  delete vi_store;
  vi_store = nullptr;
}

// "M" and the last component of the file's written name, a one-character
// extension dropped: the vi name of a main function.
char *main_tag_name(const char *taggedfname) {
  const char *base = std::strrchr(taggedfname, '/');
  base = base ? base + 1 : taggedfname;
  char *name = concat("M", base, "");
  char *dot = std::strrchr(name, '.');
  if (dot && dot[1] != '\0' && dot[2] == '\0') *dot = '\0';
  return name;
}

void add_node_qtags(node *np) {
  if (!nodehead) {
    nodehead = np;
  } else if (last_node && last_node->fdp == np->fdp) {
    last_node->right = np;  // last_node always ends its file's list
  } else {
    node *list = nodehead;
    for (;;) {
      if (list->fdp == np->fdp) {
        node *tail = list;
        while (tail->right) tail = tail->right;
        tail->right = np;
        break;
      }
      if (!list->left) {
        list->left = np;
        break;
      }
      list = list->left;
    }
  }
  last_node = np;
  tags_added++;
}

// Inserts NP, or drops it under --no-duplicates with the warnings; returns
// whether NP was kept.
bool add_node_vitags(node *np) {
  if (!vi_store) vi_store = new vi_tree;
  if (no_duplicates) {
    auto range = vi_store->equal_range(np->name);
    for (auto it = range.first; it != range.second; ++it) {
      node *dup = it->second;
      if (!dup->valid) continue;  // a withdrawn tag's record is gone
      if (dup->fdp == np->fdp) {
        if (!no_warnings) {
          std::fprintf(stderr, "Duplicate entry in file %s, line %" PRIdMAX ": %s\n", np->fdp->infname,
                       lineno, np->name);
          std::fprintf(stderr, "Second entry ignored\n");
        }
      } else if (!dup->been_warned && !no_warnings) {
        std::fprintf(stderr, "Duplicate entry in files %s and %s: %s (Warning only)\n", np->fdp->infname,
                     dup->fdp->infname, np->name);
        dup->been_warned = true;
      }
      return false;
    }
  }
  vi_store->emplace_hint(vi_store->upper_bound(np->name), np->name, np);
  last_node = np;
  tags_added++;
  return true;
}

// vitags' copy of the line: the whole of it (to its end or a newline, which a
// vi tag line cannot hold), "$"-terminated when shorter than 50 bytes. Only
// the first 50 bytes are looked at, so a line of many tags costs each one
// the same.
char *vi_search_text(const char *linestart) {
  size_t len = strnlen(linestart, 50);
  if (const void *nl = std::memchr(linestart, '\n', len)) len = static_cast<const char *>(nl) - linestart;
  if (len < 50) {
    char *text = static_cast<char *>(xmalloc(len + 2));
    std::memcpy(text, linestart, len);
    text[len] = '$';
    text[len + 1] = '\0';
    return text;
  }
  return savenstr(linestart, 50);
}

bool notinname(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '(' || c == ')' ||
         c == ',' || c == ';' || c == '=';
}

// How much of a scanner's search text a tag keeps. Text reaching at most
// whole_text_max bytes into its line is kept whole; a tag further in keeps
// only the line's first cut_text_len bytes (backed off to a UTF-8 character
// boundary), enough to find the line at its recorded position. Each tag thus
// stores and writes a bounded amount, so a line declaring many names costs
// memory and output linear in its length.
constexpr ptrdiff_t whole_text_max = 256;
constexpr ptrdiff_t cut_text_len = 64;

ptrdiff_t stored_text_length(const char *linestart, ptrdiff_t linelen) {
  if (linelen <= whole_text_max) return linelen;
  ptrdiff_t len = cut_text_len;
  for (int back = 0; back < 3 && (linestart[len] & 0xC0) == 0x80; back++) len--;
  return len;
}

// The name the editor would read off the end of a search text (a run of
// name bytes, a name-breaking byte after it dropped), if not too long to
// write out; else none.
char *name_ending_text(const char *linestart, ptrdiff_t linelen) {
  const char *end = linestart + linelen;
  if (linelen > 0 && notinname(end[-1])) end--;
  const char *start = end;
  while (start > linestart && !notinname(start[-1]) && end - start <= whole_text_max) start--;
  return start < end && end - start <= whole_text_max ? savenstr(start, end - start) : nullptr;
}

// Adds a tag whose name (an owned string, or none) is decided.
void pfnote(char *name, bool is_func, const char *linestart, ptrdiff_t linelen, intmax_t lno, intmax_t cno) {
  if (vitags ? name == nullptr : (name != nullptr && name[0] == '\0')) {
    std::free(name);
    return;
  }
  // A text about to be cut loses the name it ends with: write that name out.
  if (!vitags && !name && stored_text_length(linestart, linelen) < linelen) name = name_ending_text(linestart, linelen);
  node *np = xnew<node>();
  if (vitags && !cxref_style && streq(name, "main")) {
    std::free(name);
    name = main_tag_name(curfdp->taggedfname);
  }
  np->name = name;
  np->left = np->right = nullptr;
  np->fdp = curfdp;
  np->valid = true;
  np->been_warned = false;
  np->is_func = is_func;
  np->lno = lno;
  np->cno = curfdp->usecharno ? cno : -1;
  np->regex = vitags && !cxref_style ? vi_search_text(linestart)
                                      : savenstr(linestart, stored_text_length(linestart, linelen));
  if (vitags) {
    if (!add_node_vitags(np)) free_node(np);
  } else {
    add_node_qtags(np);
  }
}

// The scanners' entry: NAME may be left for the editor to read off the
// pattern (qtags) when the pattern ends with it after a name-breaking byte.
[[maybe_unused]] void make_tag(const char *name, ptrdiff_t namelen, bool is_func, char *linestart,
                               ptrdiff_t linelen, intmax_t lno, intmax_t cno) {
  if (debug) {
    bool named = name && namelen > 0;
    std::fprintf(stderr, "%.*s on %s:%" PRIdMAX ": %s\n", named ? static_cast<int>(namelen) : 9,
                 named ? name : "(unnamed)", curfdp->taggedfname, lno, linestart);
  }
  char *nname = nullptr;
  linelen = stored_text_length(linestart, linelen);  // an implicit name must end the text kept
  if (name && namelen > 0) {
    bool implicit = !vitags;
    for (ptrdiff_t i = 0; implicit && i < namelen; i++)
      if (notinname(name[i])) implicit = false;
    if (implicit) {
      const char *end = linestart + linelen;
      if (linelen > 0 && notinname(end[-1])) end--;
      const char *start = end - namelen;
      implicit = start >= linestart && std::memcmp(start, name, namelen) == 0 &&
                 (start == linestart || notinname(start[-1]));
    }
    if (!implicit) nname = savenstr(name, namelen);
  }
  pfnote(nname, is_func, linestart, linelen, lno, cno);
}

int number_len(intmax_t n) {
  char buf[32];
  return std::snprintf(buf, sizeof buf, "%" PRIdMAX, n);
}

// Bytes of the qtags entry of NP.
intmax_t total_size_of_entry(const node *np) {
  intmax_t len = std::strlen(np->regex) + 1;  // pattern and 0x7F
  if (np->name) len += std::strlen(np->name) + 1;
  len += number_len(np->lno) + 1;  // line and ','
  if (np->cno != -1) len += number_len(np->cno);
  return len + 1;  // '\n'
}

fdesc *last_written_fdp;

void put_entry_qtags(node *np) {
  if (!np->valid) return;
  if (np->fdp != last_written_fdp) {
    last_written_fdp = np->fdp;
    intmax_t total = 0;
    for (node *p = np; p; p = p->right)
      if (p->valid) total += total_size_of_entry(p);
    std::fprintf(tagf, "\f\n%s,%" PRIdMAX "\n", np->fdp->taggedfname, total);
    np->fdp->written = true;
  }
  std::fputs(np->regex, tagf);
  std::fputc('\177', tagf);
  if (np->name) {
    std::fputs(np->name, tagf);
    std::fputc('\001', tagf);
  }
  std::fprintf(tagf, "%" PRIdMAX ",", np->lno);
  if (np->cno != -1) std::fprintf(tagf, "%" PRIdMAX, np->cno);
  std::fputc('\n', tagf);
}

void put_entry_vitags(node *np) {
  if (!np->valid) return;
  if (vgrind_style) {
    std::fprintf(stdout, "%s %s %" PRIdMAX "\n", np->name, np->fdp->taggedfname, (np->lno + 63) / 64);
  } else if (cxref_style) {
    std::fprintf(stdout, "%-16s %3" PRIdMAX " %-16s %s\n", np->name, np->lno, np->fdp->taggedfname, np->regex);
  } else {
    std::fprintf(tagf, "%s\t%s\t", np->name, np->fdp->taggedfname);
    if (np->is_func) {
      std::fputc(searchar, tagf);
      std::fputc('^', tagf);
      for (const char *sp = np->regex; *sp; sp++) {
        if (*sp == '\\' || *sp == searchar) std::fputc('\\', tagf);
        std::fputc(*sp, tagf);
      }
      std::fputc(searchar, tagf);
    } else {
      std::fprintf(tagf, "%" PRIdMAX, np->lno);
    }
    std::fputc('\n', tagf);
  }
}

// Writes the file lists from NP onward (qtags), or the whole tree (vitags).
void put_entries(node *np) {
  if (vitags) {
    if (vi_store)
      for (auto &entry : *vi_store) put_entry_vitags(entry.second);
    return;
  }
  for (; np; np = np->left)
    for (node *p = np; p; p = p->right) put_entry_qtags(p);
}

// Withdraws every tag of BADFDP from the store.
void invalidate_nodes(fdesc *badfdp) {
  if (vitags) {
    if (vi_store)
      for (auto &entry : *vi_store)
        if (entry.second->fdp == badfdp) {
          entry.second->valid = false;
          entry.second->fdp = nullptr;
        }
    return;
  }
  node **npp = &nodehead;
  while (*npp) {
    node *np = *npp;
    if (np->fdp == badfdp) {
      *npp = np->left;
      np->left = nullptr;
      if (last_node && last_node->fdp == badfdp) last_node = nullptr;
      free_tree(np);
    } else {
      npp = &np->left;
    }
  }
}

// ---------------------------------------------------------------------------
// File names

bool filename_is_absolute(const char *fn) { return fn[0] == '/'; }

// Collapses every run of '/' into one, in place.
void canonicalize_filename(char *fn) {
  char *out = fn;
  for (char *in = fn; *in; in++)
    if (!(*in == '/' && in[1] == '/')) *out++ = *in;
  *out = '\0';
}

// FILE against DIR (ending in '/'), with "." and ".." components resolved.
char *absolute_filename(const char *file, const char *dir) {
  char *res = filename_is_absolute(file) ? savestr(file) : concat(dir, file, "");
  char *slashp = std::strchr(res, '/');
  while (slashp && slashp[0] != '\0') {
    if (slashp[1] == '.') {
      if (slashp[2] == '.' && (slashp[3] == '/' || slashp[3] == '\0')) {
        char *cp = slashp;
        do cp--;
        while (cp >= res && *cp != '/');
        if (cp < res) cp = slashp;  // "/.." at the root: only it goes
        std::memmove(cp, slashp + 3, std::strlen(slashp + 3) + 1);
        slashp = cp;
        continue;
      }
      if (slashp[2] == '/' || slashp[2] == '\0') {
        std::memmove(slashp, slashp + 2, std::strlen(slashp + 2) + 1);
        continue;
      }
    }
    slashp = std::strchr(slashp + 1, '/');
  }
  if (res[0] == '\0') {
    std::free(res);
    return savestr("/");
  }
  return res;
}

char *absolute_dirname(const char *file, const char *dir) {
  char *copy = savestr(file);
  canonicalize_filename(copy);
  char *slashp = std::strrchr(copy, '/');
  char *res;
  if (!slashp) {
    res = savestr(dir);
  } else {
    slashp[1] = '\0';
    res = absolute_filename(copy, dir);
  }
  std::free(copy);
  return res;
}

// FILE relative to DIR (absolute, ending in '/').
char *relative_filename(const char *file, const char *dir) {
  char *afn = absolute_filename(file, cwd);
  const char *fp = afn, *dp = dir;
  while (*fp != '\0' && *fp == *dp) fp++, dp++;
  do fp--, dp--;  // back into the common part, to its last '/'
  while (*fp != '/');
  size_t ups = 0;
  while ((dp = std::strchr(dp + 1, '/')) != nullptr) ups++;
  const char *rest = fp + 1;
  size_t size;
  if (__builtin_mul_overflow(ups, 3, &size) || __builtin_add_overflow(size, std::strlen(rest) + 1, &size))
    memory_full();
  char *res = static_cast<char *>(xmalloc(size));
  char *z = res;
  for (; ups > 0; ups--) z = stpcpy(z, "../");
  std::strcpy(z, rest);
  std::free(afn);
  return res;
}

// ---------------------------------------------------------------------------
// Reading lines

void filebuf_append(const char *text, ptrdiff_t len) {
  linebuffer_setlen(&filebuf, filebuf.len + len);
  std::memcpy(filebuf.buffer + filebuf.len - len, text, len);
  filebuf.buffer[filebuf.len] = '\0';
}

// One line of STREAM into LBP, its newline (and a carriage return before it,
// unless LEAVE_CR) removed; returns the bytes taken from the stream.  The
// system's delimiter reader finds the newline in the stream's buffer at
// once, and grows LBP's buffer by doubling.
ptrdiff_t readline_internal(linebuffer *lbp, FILE *stream, const char *filename, bool leave_cr) {
  input_touched = true;
  size_t size = lbp->size;
  errno = 0;
  ssize_t got = getdelim(&lbp->buffer, &size, '\n', stream);
  lbp->size = size;
  if (got < 0) {
    if (errno == ENOMEM && !std::ferror(stream)) memory_full();
    if (std::ferror(stream)) std::perror(filename);
    lbp->buffer[0] = '\0';
    lbp->len = 0;
    return 0;
  }
  char *buffer = lbp->buffer;
  ptrdiff_t len = got, chars_deleted = 0;
  if (buffer[len - 1] == '\n') {
    len--;
    chars_deleted = 1;
    if (!leave_cr && len > 0 && buffer[len - 1] == '\r') {
      len--;
      chars_deleted = 2;
    }
  } else if (std::ferror(stream)) {
    std::perror(filename);
  }
  buffer[len] = '\0';
  lbp->len = len;
  if (filebuf_in_use && chars_deleted > 0) {
    filebuf_append(buffer, lbp->len);
    filebuf_append("\n", 1);
  }
  return lbp->len + chars_deleted;
}

bool perhaps_more_input(FILE *stream) { return !std::feof(stream) && !std::ferror(stream); }

void reset_input(FILE *stream) {
  if (!input_touched) return;
  if (std::fseek(stream, 0, SEEK_SET) == -1)
    std::perror(infilename);
  else
    input_touched = false;
}

void regex_tag_singleline(linebuffer *lbp);

// Parses a "#line N \"NAME\"" directive in LBP: the line number and the name
// with its escapes removed, or false.
bool parse_line_directive(const linebuffer *lbp, intmax_t *lno, char **name) {
  const char *p = lbp->buffer + 6;
  char *end;
  errno = 0;
  intmax_t n = std::strtoimax(p, &end, 10);
  // A number near the ends of the range would overflow the line count.
  if (end == p || errno == ERANGE || n > INTMAX_MAX / 2 || n < INTMAX_MIN / 2) return false;
  p = end;
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f' || *p == '\r') p++;
  if (*p != '"') return false;
  const char *start = ++p;
  while (*p != '\0' && *p != '"') p += p[0] == '\\' && p[1] != '\0' ? 2 : 1;
  if (*p != '"') return false;
  char *out = static_cast<char *>(xmalloc(p - start + 1));
  char *o = out;
  for (const char *q = start; q < p; q++) {
    if (*q == '\\') q++;
    *o++ = *q;
  }
  *o = '\0';
  *lno = n;
  *name = out;
  return true;
}

// A new newest record owning the names given, not yet written.
fdesc *push_fdesc(char *infname, char *absname, char *absdir, char *taggedfname, language *lang, bool usecharno) {
  fdesc *fdp = xnew<fdesc>();
  fdp->next = fdhead;
  fdp->infname = infname;
  fdp->infabsname = absname;
  fdp->infabsdir = absdir;
  fdp->taggedfname = taggedfname;
  fdp->lang = lang;
  fdp->prop = nullptr;
  fdp->usecharno = usecharno;
  fdp->written = false;
  fdp->infname_hash = name_hash(infname);
  count_given_hash(fdp->infname_hash, 1);
  fdhead = fdp;
  return fdp;
}

// Acts on a #line directive naming QUOTED: tags now go to that file's record.
void follow_line_directive(char *quoted) {
  discard_until_line_directive = false;
  canonicalize_filename(quoted);
  char *absname = absolute_filename(quoted, tagfiledir);
  char *name = filename_is_absolute(quoted) || filename_is_absolute(curfdp->infname)
                   ? savestr(absname)
                   : relative_filename(absname, tagfiledir);
  if (streq(name, curfdp->taggedfname)) {
    std::free(name);
    std::free(absname);
    return;
  }
  for (fdesc *fdp = fdhead; fdp; fdp = fdp->next)
    if (streq(fdp->infname, curfdp->infname) && streq(fdp->taggedfname, name)) {
      curfdp = fdp;
      std::free(name);
      std::free(absname);
      return;
    }
  for (fdesc *fdp = fdhead; fdp; fdp = fdp->next)
    if (streq(fdp->infabsname, absname)) {
      discard_until_line_directive = true;  // that file is tagged on its own
      std::free(name);
      std::free(absname);
      return;
    }
  curfdp = push_fdesc(savestr(curfdp->infname), absname, savestr(curfdp->infabsdir), name, curfdp->lang, false);
}

// The scanners' line reader: counts lines and bytes, follows #line
// directives and feeds the single-line regexps.
[[maybe_unused]] void readline(linebuffer *lbp, FILE *stream) {
  for (;;) {
    linecharno = charno;
    ptrdiff_t result = readline_internal(lbp, stream, infilename, false);
    lineno += 1;
    charno += result;
    if (no_line_directive) break;
    if (result > 12 && strneq(lbp->buffer, "#line ", 6)) {
      intmax_t lno;
      char *quoted;
      if (parse_line_directive(lbp, &lno, &quoted)) {
        follow_line_directive(quoted);
        std::free(quoted);
        lineno = lno - 1;
        continue;
      }
    }
    if (!discard_until_line_directive) break;
    if (result == 0) {
      discard_until_line_directive = false;
      break;
    }
  }
  if (lbp->len > 0) regex_tag_singleline(lbp);
}

// Reads the file for its regexps only.
void just_read_file(FILE *inf) {
  while (perhaps_more_input(inf)) readline(&lb, inf);
}

// ---------------------------------------------------------------------------
// Line-oriented scanners: each decides everything from the line in `lb`.

char *dbp;  // the scanners' cursor into lb

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_ident_char(char c) { return is_ascii_alnum(c) || c == '_'; }
bool is_space_char(char c) { return is_blank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next line of INF into lb, or false when the stream has no more input.
bool next_line(FILE *inf) {
  if (!perhaps_more_input(inf)) return false;
  readline(&lb, inf);
  return true;
}

// KW at CP followed by a name-breaking byte: CP moves past KW and the blanks after it.
bool looking_at(char *&cp, const char *kw) {
  if (*cp != *kw) return false;  // most lines: a quick no
  size_t len = std::strlen(kw);
  if (!strneq(cp, kw, len) || !notinname(cp[len])) return false;
  cp = skip_spaces(cp + len);
  return true;
}

// WORD at dbp, ignoring case, not followed by an identifier byte or '$':
// dbp moves past it.
bool nocase_tail(const char *word) {
  size_t len = std::strlen(word);
  if (!strncaseeq(dbp, word, len) || is_ident_char(dbp[len]) || dbp[len] == '$') return false;
  dbp += len;
  return true;
}

// A function tag named by the run from BP to the next byte that ENDS_NAME
// accepts, its search text through one byte past it; the run's end, or none
// at the end of the line.
template <typename Stop> char *tag_run(char *bp, Stop ends_name, char **namepp) {
  if (*bp == '\0') return nullptr;
  char *cp = bp + 1;
  while (!ends_name(*cp)) cp++;
  make_tag(bp, cp - bp, true, lb.buffer, cp - lb.buffer + 1, lineno, linecharno);
  if (namepp) *namepp = savenstr(bp, cp - bp);
  return cp;
}

char *get_tag(char *bp, char **namepp) { return tag_run(bp, notinname, namepp); }

char *get_lispy_tag(char *bp) {
  return tag_run(bp, [](char c) { return notinname(c) && c != '='; }, nullptr);
}

// A tag whose name runs from NAME to END, its search text through one byte past END.
void tag_to(char *name, char *end, bool is_func) {
  make_tag(name, end - name, is_func, lb.buffer, end - lb.buffer + 1, lineno, linecharno);
}

// The end of the run of bytes from CP that are not name-breaking.
char *skip_name(char *cp) {
  while (!notinname(*cp)) cp++;
  return cp;
}

void Asm_labels(FILE *inf) {
  while (next_line(inf)) {
    char *cp = lb.buffer;
    if (!(is_ascii_letter(*cp) || *cp == '_' || *cp == '.' || *cp == '$')) continue;
    do cp++;
    while (is_ascii_alnum(*cp) || *cp == '_' || *cp == '.' || *cp == '$');
    if (*cp == ':' || is_space_char(*cp)) tag_to(lb.buffer, cp, true);
  }
}

void Cobol_paragraphs(FILE *inf) {
  while (next_line(inf)) {
    if (lb.len < 9 || !is_space_char(lb.buffer[7])) continue;
    char *bp = lb.buffer + 8, *ep = bp;
    if (!is_ascii_alnum(*ep)) continue;
    while (is_ascii_alnum(*ep) || *ep == '-') ep++;
    if (*ep == '.') tag_to(bp, ep + 1, true);  // the period is part of the name
  }
}

const char *const forth_definers[] = {
    "constant", "2constant", "fconstant", "code", "create", "defer", "value", "2value", "fvalue", "variable",
    "2variable", "fvariable", "buffer:", "field:", "+field", "field", "begin-structure", "synonym",
};

bool forth_defining_word(const char *bp) {
  for (const char *word : forth_definers) {
    size_t len = std::strlen(word);
    if (strncaseeq(bp, word, len) && is_space_char(bp[len])) return true;
  }
  return false;
}

void Forth_words(FILE *inf) {
  while (next_line(inf)) {
    char *bp = lb.buffer;
    while (*(bp = skip_spaces(bp)) != '\0') {
      if (bp[0] == '\\' && is_space_char(bp[1])) break;  // comment to the end of the line
      if (bp[0] == '(' && is_space_char(bp[1])) {
        char *close = std::strchr(bp + 1, ')');
        bp = close ? close + 1 : bp + std::strlen(bp);
        continue;
      }
      bool defines = (bp[0] == ':' && is_space_char(bp[1])) || forth_defining_word(bp);
      bp = skip_non_spaces(bp);
      if (!defines) continue;
      char *name = skip_spaces(bp);
      bp = skip_non_spaces(name);
      if (bp > name) make_tag(name, bp - name, true, lb.buffer, bp - lb.buffer, lineno, linecharno);
    }
  }
}

void Go_functions(FILE *inf) {
  while (next_line(inf)) {
    char *cp = skip_spaces(lb.buffer);
    if (looking_at(cp, "package")) {
      tag_to(cp, skip_name(cp), false);
    } else if (looking_at(cp, "func")) {
      if (*cp == '(') {  // a receiver list, which must close on this line
        char *close = std::strchr(cp, ')');
        if (!close) continue;
        cp = skip_spaces(close + 1);
      }
      if (*cp != '\0') tag_to(cp, skip_name(cp), true);
    } else if (members && looking_at(cp, "type")) {
      if (*cp == '(') return;  // a grouped declaration ends the file's tags
      tag_to(cp, skip_name(cp), false);
    }
  }
}

// The Lisp name at dbp, after a quote or the '(' of «(quote» or «(defstruct (».
void L_getit() {
  if (*dbp == '\'') {
    dbp++;
  } else if (*dbp == '(') {
    dbp++;
    if (!looking_at(dbp, "quote") && !looking_at(dbp, "QUOTE")) dbp = skip_spaces(dbp);
  }
  get_lispy_tag(dbp);
}

bool begins_def(const char *p) { return strneq(p, "def", 3) || strneq(p, "DEF", 3); }

void Lisp_functions(FILE *inf) {
  while (next_line(inf)) {
    dbp = lb.buffer;
    if (*dbp != '(') continue;
    if (!declarations) {
      char *p = dbp + 1;
      if (looking_at(p, "defvar") && *skip_spaces(skip_name(p)) == ')') continue;  // "(defvar foo)" declares
    }
    if (strneq(dbp + 1, "cl-", 3) || strneq(dbp + 1, "CL-", 3)) dbp += 3;
    if (begins_def(dbp + 1)) {
      dbp++;
    } else {  // a package-qualified definer, «(pkg:defun» or «(pkg::defun»
      char *p = dbp + 1;
      while (!notinname(*p) && *p != ':') p++;
      if (*p != ':') continue;
      while (*p == ':') p++;
      if (!begins_def(p)) continue;
      dbp = p;
    }
    dbp = skip_spaces(skip_non_spaces(dbp));
    L_getit();
  }
}

void Lua_functions(FILE *inf) {
  while (next_line(inf)) {
    char *bp = skip_spaces(lb.buffer);
    if (*bp != 'f' && *bp != 'l') continue;
    looking_at(bp, "local");
    if (!looking_at(bp, "function")) continue;
    char *end = get_tag(bp, nullptr);
    if (!end) continue;
    char *last = nullptr;  // the last '.' or ':' of the full name
    for (char *p = bp; p < end; p++)
      if (*p == '.' || *p == ':') last = p;
    if (last) get_tag(last + 1, nullptr);
  }
}

void Makefile_targets(FILE *inf) {
  while (next_line(inf)) {
    char *bp = lb.buffer;
    if (*bp == '\t' || *bp == '#') continue;
    while (*bp != '\0' && *bp != '=' && *bp != ':') bp++;
    if (!(*bp == ':' || (globals && *bp == '='))) continue;
    char *name = skip_spaces(lb.buffer);
    char *end = bp;
    while (end - 1 > name && notinname(end[-1])) end--;
    if (end == name) end = name + 1;  // never shorter than one byte
    tag_to(name, end, true);
  }
}

void Perl_functions(FILE *inf) {
  char *package = savestr("main");
  while (next_line(inf)) {
    char *cp = skip_spaces(lb.buffer);
    if (looking_at(cp, "package")) {
      char *name = nullptr;
      if (get_tag(cp, &name)) {
        std::free(package);
        package = name;
      }
      continue;
    }
    if (looking_at(cp, "sub") || looking_at(cp, "use constant") || looking_at(cp, "use constant::defer")) {
      if (*cp == '{') cp = skip_spaces(cp + 1);
      if (notinname(*cp)) continue;
      char *name = cp, *end = skip_name(cp);
      char *qualifier = nullptr;  // the last "::" of the name
      for (char *p = name; p + 1 < end; p++)
        if (p[0] == ':' && p[1] == ':') qualifier = p;
      if (qualifier && !class_qualify) {
        name = qualifier + 2;
      } else if (!qualifier && class_qualify) {
        char *full = static_cast<char *>(xmalloc(std::strlen(package) + 2 + (end - name) + 1));
        std::sprintf(full, "%s::%.*s", package, static_cast<int>(end - name), name);
        make_tag(full, std::strlen(full), true, lb.buffer, end - lb.buffer + 1, lineno, linecharno);
        std::free(full);
        continue;
      }
      tag_to(name, end, true);
    } else if (globals && (looking_at(cp, "my") || looking_at(cp, "local"))) {
      char *name = cp;
      if (*cp == '$' || *cp == '%' || *cp == '@') {
        name = ++cp;
        while (is_ident_char(*cp)) cp++;
      } else {
        while (*cp != '\0' && *cp != ')' && *cp != ';' && *cp != '=') cp++;
      }
      tag_to(name, cp, false);
    }
  }
  std::free(package);
}

void PHP_functions(FILE *inf) {
  bool carried = false;  // the last line ended after "function" or "class"
  while (next_line(inf)) {
    char *cp = skip_spaces(lb.buffer);
    if (carried && *cp != '\0') {
      tag_to(cp, skip_name(cp), true);
      carried = false;
    } else if (looking_at(cp, "function")) {
      if (*cp == '&') cp = skip_spaces(cp + 1);
      if (*cp == '\0')
        carried = true;
      else
        tag_to(cp, skip_name(cp), true);
    } else if (looking_at(cp, "class")) {
      if (*cp == '\0') {
        carried = true;
      } else {
        char *end = cp;
        while (*end != '\0' && !is_space_char(*end)) end++;
        tag_to(cp, end, false);
      }
    } else if (strneq(cp, "define", 6)) {
      cp = skip_spaces(cp + 6);
      if (*cp != '(' || (cp[1] != '\'' && cp[1] != '"')) continue;
      char quote = cp[1];
      char *name = cp + 2, *end = name;
      while (*end != '\0' && *end != quote) end++;
      tag_to(name, end, false);
    } else if (members && looking_at(cp, "var") && *cp == '$') {
      tag_to(cp, skip_name(cp), false);
    }
  }
}

void PS_functions(FILE *inf) {
  while (next_line(inf)) {
    char *bp = lb.buffer;
    if (*bp == '/') {
      char *ep = bp + 1;
      while (*ep != '\0' && *ep != '{' && !is_space_char(*ep)) ep++;
      tag_to(bp, ep, true);
    } else if (looking_at(bp, "defineps")) {
      get_tag(bp, nullptr);
    }
  }
}

void Python_functions(FILE *inf) {
  while (next_line(inf)) {
    char *cp = skip_spaces(lb.buffer);
    if (!looking_at(cp, "def") && !looking_at(cp, "class")) continue;
    char *end = cp;
    while (!notinname(*end) && *end != ':') end++;
    tag_to(cp, end, true);
  }
}

// Ruby's accessor list state, kept across lines while a list ends in ','.
struct ruby_list {
  bool open;  // the last line ended the list with ','
  bool reader, writer, alias;
  bool first; // the next symbol is the statement's first
};

// The symbols of an accessor list from CP: readers tag "name", writers
// "name=", an alias its first symbol only.  Returns where the list ends.
char *ruby_symbols(char *cp, ruby_list *rl) {
  rl->open = false;
  for (;;) {
    cp = skip_spaces(cp);
    if (*cp == '(') cp = skip_spaces(cp + 1);
    if (*cp != ':') return cp;
    char *name = cp + 1, *end = skip_name(name);
    if (rl->reader || (rl->alias && rl->first)) tag_to(name, end, true);
    if (rl->writer) {
      size_t len = end - name;
      char *setter = static_cast<char *>(xmalloc(len + 2));
      std::memcpy(setter, name, len);
      std::memcpy(setter + len, "=", 2);
      make_tag(setter, len + 1, true, lb.buffer, end - lb.buffer + 1, lineno, linecharno);
      std::free(setter);
    }
    rl->first = false;
    cp = skip_spaces(end);
    if (*cp == ')') cp = skip_spaces(cp + 1);
    if (*cp != ',') return *cp == ';' ? cp + 1 : cp;
    cp = skip_spaces(cp + 1);
    if (*cp == '\0' || *cp == '#') {  // continued on the next line
      rl->open = true;
      return cp;
    }
  }
}

// A constant: an upper-case run of at least two bytes, then '=' that is not
// "==" or "=>".  Tags the part after the last ':' when one is there.
bool ruby_constant(char *cp) {
  if (!is_ascii_upper(*cp)) return false;
  char *end = cp + 1;
  while (is_ident_char(*end) || *end == ':') end++;
  if (end - cp < 2) return false;
  char *eq = skip_spaces(end);
  if (eq[0] != '=' || eq[1] == '=' || eq[1] == '>') return false;
  char *name = cp;
  for (char *p = cp; p < end; p++)
    if (*p == ':' && p + 1 < end) name = p + 1;
  tag_to(name, end, false);
  return true;
}

void Ruby_functions(FILE *inf) {
  ruby_list rl = {};
  while (next_line(inf)) {
    char *cp = skip_spaces(lb.buffer);
    if (rl.open) {
      cp = ruby_symbols(cp, &rl);
      if (rl.open) continue;
    } else if (ruby_constant(cp)) {
      continue;
    } else {
      char *name = cp;
      bool is_def = looking_at(name, "def");
      if (is_def || looking_at(name, "class") || looking_at(name, "module")) {
        if (name[0] == '<' && name[1] == '<') continue;  // a singleton class
        char *end = name;
        while (!notinname(*end) || *end == '=') end++;
        if (end - name > 5 && strneq(name, "self.", 5)) name += 5;
        if (is_def) {
          char *dot = static_cast<char *>(std::memchr(name, '.', end - name));
          if (dot && dot < end - 1) name = dot + 1;
        }
        tag_to(name, end, true);
        continue;
      }
    }
    while (*cp != '\0' && *cp != '#') {  // accessors, outside a trailing comment
      ruby_list found = {false, false, false, false, true};
      if (looking_at(cp, "attr_reader"))
        found.reader = true;
      else if (looking_at(cp, "attr_writer"))
        found.writer = true;
      else if (looking_at(cp, "attr_accessor"))
        found.reader = found.writer = true;
      else if (looking_at(cp, "alias_method"))
        found.alias = true;
      if (found.reader || found.writer || found.alias) {
        rl = found;
        cp = ruby_symbols(cp, &rl);
        if (rl.open) break;
        continue;
      }
      while (*cp != '\0' && *cp != '#' && !notinname(*cp)) cp++;
      while (*cp != '\0' && *cp != '#' && notinname(*cp)) cp++;
    }
  }
}

void Rust_entries(FILE *inf) {
  while (next_line(inf)) {
    char *cp = skip_spaces(lb.buffer);
    looking_at(cp, "pub");
    bool is_func;
    if (looking_at(cp, "fn") || looking_at(cp, "macro_rules!"))
      is_func = true;
    else if (looking_at(cp, "enum") || looking_at(cp, "struct"))
      is_func = false;
    else
      continue;
    tag_to(cp, skip_name(cp), is_func);
  }
}

void Scheme_functions(FILE *inf) {
  while (next_line(inf)) {
    char *bp = lb.buffer;
    if (strneq(bp, "(def", 4) || strneq(bp, "(DEF", 4)) {
      bp = skip_non_spaces(bp + 4);
      while (*bp != '\0' && notinname(*bp) && *bp != '=') bp++;
      get_lispy_tag(bp);
    }
    bp = lb.buffer;
    if ((strneq(bp, "(set!", 5) || strneq(bp, "(SET!", 5)) && notinname(bp[5])) get_lispy_tag(skip_spaces(bp + 5));
  }
}

// The TeX commands, TEXTAGS' before the built-in ones; made once per run.
struct tex_command {
  const char *name;
  size_t len;
};
tex_command *tex_commands;
size_t tex_command_count;

void add_tex_commands(const char *list, size_t *count) {
  for (const char *p = list; *p; p++) {
    if (*p == ':') continue;
    size_t len = std::strcspn(p, ":");
    if (tex_commands) tex_commands[*count] = {savenstr(p, len), len};
    ++*count;
    p += len - 1;
  }
}

void make_tex_commands() {
  static const char builtin[] =
      ":chapter:section:subsection:subsubsection:eqno:label:ref:cite:bibitem:part:appendix:entry:index:def"
      ":newcommand:renewcommand:newenvironment:renewenvironment";
  const char *env = std::getenv("TEXTAGS");
  size_t count = 0;
  if (env) add_tex_commands(env, &count);
  add_tex_commands(builtin, &count);
  tex_commands = xnew<tex_command>(count);
  tex_command_count = 0;
  if (env) add_tex_commands(env, &tex_command_count);
  add_tex_commands(builtin, &tex_command_count);
}

// The file's escape: the first '\' or '!' of LINE outside a comment decides.
// Lines before it hold neither, so deciding as lines come needs no rewind.
bool tex_choose_escape(const char *line, char *esc, char *opgrp, char *clgrp) {
  for (const char *p = line; *p && *p != '%'; p++)
    if (*p == '\\' || *p == '!') {
      *esc = *p;
      *opgrp = *p == '\\' ? '{' : '<';
      *clgrp = *p == '\\' ? '}' : '>';
      return true;
    }
  return false;
}

// Tags the first command of the line after CP, the text following ESC.
void tex_line_command(char *cp, char esc, char opgrp, char clgrp) {
  for (; *cp != '\0' && *cp != '%'; cp++) {
    if (*cp != esc) continue;
    char *after = cp + 1;
    for (size_t i = 0; i < tex_command_count; i++) {
      if (!strneq(after, tex_commands[i].name, tex_commands[i].len)) continue;
      char *name = skip_spaces(after + tex_commands[i].len);
      bool opened = *name == opgrp;
      if (opened) name++;
      char *p = name;
      while (*p != '\0' && !is_space_char(*p) && *p != '#' && *p != opgrp && *p != clgrp) p++;
      char *end = p;
      ptrdiff_t linelen = lb.len;
      if (!opened || *p == clgrp) {
        while (*p != '\0' && *p != opgrp && *p != clgrp) p++;
        linelen = p - lb.buffer + 1;
      }
      make_tag(name, end - name, true, lb.buffer, linelen, lineno, linecharno);
      return;  // one tag per line
    }
  }
}

void TeX_commands(FILE *inf) {
  if (!tex_commands) make_tex_commands();
  char esc = 0, opgrp = 0, clgrp = 0;
  while (next_line(inf))
    if (esc || tex_choose_escape(lb.buffer, &esc, &opgrp, &clgrp)) tex_line_command(lb.buffer, esc, opgrp, clgrp);
}

void Texinfo_nodes(FILE *inf) {
  while (next_line(inf)) {
    char *cp = lb.buffer;
    if (!looking_at(cp, "@node")) continue;
    char *end = cp;
    while (*end != '\0' && *end != ',') end++;
    tag_to(cp, end, true);
  }
}

// ---------------------------------------------------------------------------
// Scanners with state across lines: strings, comments and markup that span
// lines, continuation lines, and clause languages that tag a definition once.

bool token_start_char(char c) { return is_ascii_letter(c) || c == '_' || c == '$' || c == '@' || c == '~'; }
bool token_end_char(char c) { return c == '\0' || is_space_char(c) || std::strchr("!\"#%&'()*+,-./:;<=>?[]^{|}~", c); }

// The Ada name after a keyword, possibly on a later line, tagged with SUFFIX
// ("/b" after "body"); dbp ends after it.
void Ada_getit(FILE *inf, const char *suffix) {
  for (;;) {
    dbp = skip_spaces(dbp);
    if (*dbp == '\0' || (dbp[0] == '-' && dbp[1] == '-')) {
      if (!next_line(inf)) return;
      dbp = lb.buffer;
      continue;
    }
    if (nocase_tail("body")) {
      suffix = "/b";
      continue;
    }
    if (nocase_tail("type")) continue;
    break;
  }
  char *name = dbp, *end;
  if (*dbp == '"') {  // a quoted operator
    name = ++dbp;
    end = name;
    while (*end != '\0' && *end != '"') end++;
  } else {
    end = name;
    while (is_ident_char(*end) || *end == '.') end++;
    if (end == name) return;
  }
  char *tagname = static_cast<char *>(xmalloc(end - name + std::strlen(suffix) + 1));
  std::memcpy(tagname, name, end - name);
  std::strcpy(tagname + (end - name), suffix);
  make_tag(tagname, std::strlen(tagname), true, lb.buffer, end - lb.buffer + 1, lineno, linecharno);
  std::free(tagname);
  dbp = *end == '"' ? end + 1 : end;
}

void Ada_funcs(FILE *inf) {
  bool in_string = false, to_semicolon = false;
  while (next_line(inf)) {
    dbp = lb.buffer;
    while (*dbp != '\0') {
      if (in_string || *dbp == '"') {
        char *close = std::strchr(dbp + !in_string, '"');
        in_string = !close;
        if (!close) break;
        dbp = close + 1;
        continue;
      }
      if (dbp[0] == '-' && dbp[1] == '-') break;
      if (*dbp == '\'') {  // a character literal or an attribute
        dbp++;
        if (*dbp != '\0') dbp++;
        continue;
      }
      if (to_semicolon) {
        to_semicolon = *dbp++ != ';';
        continue;
      }
      if (!token_start_char(*dbp)) {
        dbp++;
        continue;
      }
      bool tag_all = !packages_only;
      if (tag_all && nocase_tail("function"))
        Ada_getit(inf, "/f");
      else if (tag_all && nocase_tail("procedure"))
        Ada_getit(inf, "/p");
      else if (nocase_tail("package"))
        Ada_getit(inf, "/s");
      else if (nocase_tail("protected"))
        Ada_getit(inf, "/t");
      else if (typedefs && tag_all && nocase_tail("use"))
        to_semicolon = true;  // «use type P.T;» names no type
      else if (tag_all && nocase_tail("task"))
        Ada_getit(inf, "/k");
      else if (typedefs && tag_all && nocase_tail("type")) {
        Ada_getit(inf, "/t");
        dbp += std::strlen(dbp);
      } else {
        do dbp++;  // at least one byte: '~' both starts and ends a token
        while (!token_end_char(*dbp));
      }
    }
  }
}

void Pascal_functions(FILE *inf) {
  linebuffer saved;  // the line of the pending candidate
  linebuffer_init(&saved);
  intmax_t saved_lineno = 0, saved_linecharno = 0;
  ptrdiff_t name_offset = 0, namelen = 0, taglen = 0;
  bool in_comment = false, in_quote = false, get_name = false, candidate = false, in_params = false,
       verify = false;
  while (next_line(inf)) {
    dbp = lb.buffer;
    for (;;) {
      if (get_name) {
        if (*dbp == '\0') break;
        char *end = dbp + 1;
        while (!token_end_char(*end)) end++;
        linebuffer_setlen(&saved, lb.len);
        std::memcpy(saved.buffer, lb.buffer, lb.len + 1);
        saved_lineno = lineno;
        saved_linecharno = linecharno;
        name_offset = dbp - lb.buffer;
        namelen = end - dbp;
        taglen = end - lb.buffer + 1;
        dbp = end;
        get_name = false;
        candidate = true;
        continue;
      }
      if (candidate && verify) {  // the next non-blank decides
        dbp = skip_spaces(dbp);
        if (*dbp == '\0') break;
        if (!nocase_tail("extern") && !nocase_tail("forward"))
          make_tag(saved.buffer + name_offset, namelen, true, saved.buffer, taglen, saved_lineno, saved_linecharno);
        candidate = verify = false;
        continue;
      }
      char c = *dbp;
      if (c == '\0') break;
      dbp++;
      if (in_comment) {
        if (c == '}') {
          in_comment = false;
        } else if (c == '*' && *dbp == ')') {
          dbp++;
          in_comment = false;
        }
        continue;
      }
      if (in_quote) {
        in_quote = c != '\'';
        continue;
      }
      switch (c) {
        case '\'': in_quote = true; continue;
        case '{': in_comment = true; continue;
        case '(':
          if (*dbp == '*') {
            in_comment = true;
            dbp++;
          } else if (candidate) {
            in_params = true;
          }
          continue;
        case ')': in_params = false; continue;
        case ';':
          if (candidate && !in_params) verify = true;
          continue;
      }
      if (candidate) continue;
      if (((c == 'p' || c == 'P') && nocase_tail("rocedure")) || ((c == 'f' || c == 'F') && nocase_tail("unction"))) {
        get_name = true;
        if (*dbp != '\0') dbp++;  // the name starts one byte on, or on the next line
      }
    }
  }
  linebuffer_free(&saved);
}

// HTML: the value of "name=" or "id=" at dbp, quoted or a bare word, into LABEL.
void html_value(linebuffer *label) {
  char *end;
  if (*dbp == '"') {
    for (end = ++dbp; *end != '\0' && *end != '"'; end++) continue;
  } else {
    for (end = dbp; is_ident_char(*end) || *end == '$'; end++) continue;
  }
  linebuffer_setlen(label, end - dbp);
  memcpyz(label->buffer, dbp, end - dbp);
  dbp = end;
}

bool html_looking_at(const char *kw) {
  size_t len = std::strlen(kw);
  if (!strncaseeq(dbp, kw, len)) return false;
  dbp += len;
  return true;
}

bool html_anchor_start(const char *p) {
  return (p[1] == 'a' || p[1] == 'A') && !(is_ident_char(p[2]) || p[2] == '$');
}

void HTML_labels(FILE *inf) {
  bool skip_markup = false, in_markup = false, in_anchor = false, take_text = false;
  linebuffer label;  // the pending label
  linebuffer_init(&label);
  while (next_line(inf)) {
    dbp = lb.buffer;
    for (;;) {
      if (skip_markup) {
        char *close = std::strchr(dbp, '>');
        if (!close) break;
        dbp = close + 1;
        skip_markup = false;
      } else if (in_markup) {
        while (*dbp != '\0' && *dbp != '>' && !std::strchr("nNiI", *dbp)) dbp++;
        if (*dbp == '\0') break;
        if (*dbp == '>') {
          dbp++;
          in_markup = false;
        } else if ((in_anchor && html_looking_at("name=")) || html_looking_at("id=")) {
          html_value(&label);
          in_markup = false;
          skip_markup = take_text = true;
        } else {
          dbp++;
        }
      } else if (take_text) {
        dbp = skip_spaces(dbp);
        if (*dbp == '\0') break;
        if (*dbp == '<') {
          in_markup = true;
          in_anchor = html_anchor_start(dbp);
          continue;
        }
        char *end = dbp + 1;
        while (*end != '\0' && *end != '<') end++;
        // A vi search must start the line; text within it is found by its line number.
        make_tag(label.buffer, label.len, !vitags || dbp == lb.buffer, dbp, end - dbp, lineno, linecharno);
        linebuffer_setlen(&label, 0);
        label.buffer[0] = '\0';
        take_text = false;
        break;
      } else {
        dbp = std::strchr(dbp, '<');
        if (!dbp) break;
        in_markup = true;
        in_anchor = html_anchor_start(dbp);
        if (in_anchor) continue;
        if (html_looking_at("<title>") || html_looking_at("<h1>") || html_looking_at("<h2>") ||
            html_looking_at("<h3>")) {
          in_markup = false;
          take_text = true;
        } else {
          dbp++;
        }
      }
    }
  }
  linebuffer_free(&label);
}

// Fortran: an optional precision after a type, «*8» or «*(*)»; false when
// a '*' is not followed by one.
bool F_takeprec() {
  dbp = skip_spaces(dbp);
  if (*dbp != '*') return true;
  dbp = skip_spaces(dbp + 1);
  if (strneq(dbp, "(*)", 3)) {
    dbp += 3;
    return true;
  }
  if (!is_ascii_digit(*dbp)) return false;
  while (is_ascii_digit(*dbp)) dbp++;
  return true;
}

// The Fortran name at dbp, or at the start of a continuation line.
void F_getit(FILE *inf) {
  dbp = skip_spaces(dbp);
  if (*dbp == '\0') {
    if (!next_line(inf) || lb.len < 6 || lb.buffer[5] != '&') return;
    dbp = skip_spaces(lb.buffer + 6);
  }
  if (!(is_ascii_letter(*dbp) || *dbp == '_' || *dbp == '$')) return;
  char *end = dbp + 1;
  while (is_ident_char(*end) || *end == '$') end++;
  tag_to(dbp, end, true);
}

// Passes a Fortran type and its precision; false when the line can define nothing.
bool fortran_type() {
  if (nocase_tail("double")) {
    dbp = skip_spaces(dbp);
    return nocase_tail("precision");
  }
  for (const char *type : {"complex", "character", "integer", "logical", "real"})
    if (nocase_tail(type)) return F_takeprec();
  return true;
}

void Fortran_functions(FILE *inf) {
  while (next_line(inf)) {
    dbp = lb.buffer;
    if (*dbp == '%') dbp++;
    dbp = skip_spaces(dbp);
    if (*dbp == '\0') continue;
    for (const char *prefix : {"recursive", "pure", "elemental"})
      if (nocase_tail(prefix)) dbp = skip_spaces(dbp);
    if (!fortran_type()) continue;
    dbp = skip_spaces(dbp);
    if (nocase_tail("function") || nocase_tail("subroutine") || nocase_tail("entry")) {
      F_getit(inf);
    } else if (nocase_tail("blockdata") || nocase_tail("block data")) {
      dbp = skip_spaces(dbp);
      if (*dbp == '\0')
        make_tag("blockdata", 9, true, lb.buffer, dbp - lb.buffer, lineno, linecharno);
      else
        F_getit(inf);
    }
  }
}

// The clause languages' memory of the last tagged name or text.
struct last_clause {
  char *text;
  ptrdiff_t len;  // -1 while nothing is remembered
};

bool same_clause(const last_clause *last, const char *s, ptrdiff_t len) {
  return last->len == len && std::memcmp(last->text, s, len) == 0;
}

void remember_clause(last_clause *last, const char *s, ptrdiff_t len) {
  std::free(last->text);
  last->text = savenstr(s, len);
  last->len = len;
}

void forget_clause(last_clause *last) {
  std::free(last->text);
  last->text = nullptr;
  last->len = -1;
}

// Skips a "/*" comment that starts the line: to the line holding "*/".
void skip_slash_star(FILE *inf) {
  while (!std::strstr(lb.buffer, "*/"))
    if (!next_line(inf)) return;
}

// The length of the quoted atom at S, quotes included, or 0 when it is not
// closed on the line.  DOUBLED: '' stands for a quote inside.
ptrdiff_t quoted_atom(const char *s, bool doubled) {
  ptrdiff_t pos = 1;
  for (;;) {
    if (s[pos] == '\0') return 0;
    if (s[pos] == '\\') {
      if (s[pos + 1] == '\0') return 0;
      pos += 2;
    } else if (s[pos] == '\'') {
      pos++;
      if (!doubled || s[pos] != '\'') return pos;
      pos++;
    } else {
      pos++;
    }
  }
}

// The length of the atom starting S, or 0: a word whose first byte STARTS
// accepts, or a quoted atom.
ptrdiff_t clause_atom(const char *s, bool (*starts)(char), bool doubled) {
  if (starts(*s) || *s == '_') {
    ptrdiff_t pos = 1;
    while (is_ident_char(s[pos])) pos++;
    return pos;
  }
  return *s == '\'' ? quoted_atom(s, doubled) : 0;
}

ptrdiff_t prolog_atom(const char *s) { return clause_atom(s, is_ascii_lower, true); }

void Prolog_functions(FILE *inf) {
  last_clause last = {nullptr, -1};
  while (next_line(inf)) {
    char *s = lb.buffer;
    if (*s == '\0' || is_space_char(*s)) continue;
    if (s[0] == '/' && s[1] == '*') {
      skip_slash_star(inf);
      continue;
    }
    ptrdiff_t len = prolog_atom(s);
    if (len == 0) continue;
    ptrdiff_t pos = skip_spaces(s + len) - s;
    if (s[pos] == '(')
      pos++;
    else if (s[pos] == ':' && s[pos + 1] == '-')
      pos += 2;
    else if (s[pos] != '.')
      continue;
    if (same_clause(&last, s, len)) continue;  // a later clause of the same predicate
    make_tag(s, len, true, s, pos, lineno, linecharno);
    remember_clause(&last, s, len);
  }
  forget_clause(&last);
}

const char *const Mercury_decl_tags[] = {
    "type", "solver type", "pred", "func", "inst", "mode", "typeclass", "instance", "pragma", "promise", "initialise",
    "finalise", "mutable", "module", "interface", "implementation", "import_module", "use_module", "include_module",
    "end_module", "some", "all",
};
bool with_mercury_definitions;
bool is_mercury_type;
bool is_mercury_quantifier;

// The declaration keyword at dbp, passed with the blanks after it; false
// when it is none (dbp unchanged).  Sets the type and quantifier flags.
bool mercury_keyword() {
  char *end = dbp;
  while (is_ident_char(*end)) end++;
  size_t len = end - dbp;
  if (len == 6 && strneq(dbp, "solver", 6) && *end != '\0' && strneq(end + 1, "type", 4) && !is_ident_char(end[5])) {
    is_mercury_type = true;
    dbp = skip_spaces(end + 5);
    return true;
  }
  for (const char *kw : Mercury_decl_tags)
    if (std::strlen(kw) == len && strneq(dbp, kw, len)) {
      is_mercury_type = streq(kw, "type");
      is_mercury_quantifier = streq(kw, "some") || streq(kw, "all");
      if (*end == '.') {  // «:- interface.»: the keyword names itself
        dbp = end;
        return true;
      }
      dbp = skip_spaces(end);
      return true;
    }
  return false;
}

// The end of the Mercury name at P, module qualifiers joined, or none.
char *mercury_name(char *p) {
  if (*p == '\'') {
    ptrdiff_t len = quoted_atom(p, true);
    return len ? p + len : nullptr;
  }
  if (!(is_ascii_lower(*p) || *p == '_')) return nullptr;
  p++;
  while (is_ident_char(*p) || (*p == '.' && is_ident_char(p[1]))) p++;
  return p;
}

// Mercury's declaration or clause head at the start of S: the name's start
// and end, or false.  DECL: the line starts with ":-".
bool mercury_decl(char *s, bool decl, char **name, char **end) {
  is_mercury_type = is_mercury_quantifier = false;
  dbp = decl ? skip_spaces(s + 2) : s;
  char *keyword = dbp;
  if (mercury_keyword()) {
    if (is_mercury_quantifier) {
      if (*dbp == '[') {  // the quantified variables
        char *close = std::strchr(dbp, ']');
        if (!close) return false;
        dbp = skip_spaces(close + 1);
      }
      char *kw = dbp;
      while (is_ident_char(*dbp)) dbp++;
      if (!((dbp - kw == 4) && (strneq(kw, "pred", 4) || strneq(kw, "func", 4)))) return false;
      is_mercury_quantifier = false;
      dbp = skip_spaces(dbp);
    } else if (*dbp == '.') {
      *name = keyword;
      *end = dbp;
      return true;
    }
  } else if (decl) {
    return false;
  }
  *name = dbp;
  *end = mercury_name(dbp);
  if (!*end) return false;
  if (is_mercury_type) return true;
  char *after = skip_spaces(*end);
  return *after == '.' || *after == '(' || is_ascii_alnum(*after) || (after[0] == ':' && after[1] == '-');
}

void Mercury_functions(FILE *inf) {
  with_mercury_definitions = declarations;
  last_clause last = {nullptr, -1};
  while (next_line(inf)) {
    char *s = lb.buffer;
    if (*s == '\0' || is_space_char(*s) || *s == '%') continue;
    if (s[0] == '/' && s[1] == '*') {
      skip_slash_star(inf);
      continue;
    }
    bool decl = s[0] == ':' && s[1] == '-';
    if (!decl && !with_mercury_definitions) continue;
    char *name, *end;
    if (!mercury_decl(s, decl, &name, &end)) continue;
    if (!is_mercury_type && same_clause(&last, s, end - s)) continue;
    make_tag(name, end - name, true, s, end - s, lineno, linecharno);
    remember_clause(&last, s, end - s);
  }
  forget_clause(&last);
}

// Erlang's quoted atoms have escapes but no doubled quotes.
ptrdiff_t erlang_atom(const char *s) { return clause_atom(s, is_ascii_letter, false); }

// A quoted atom longer than its quotes is named without them.
void erlang_unquote(char **name, ptrdiff_t *len) {
  if (*len > 2 && **name == '\'') {
    ++*name;
    *len -= 2;
  }
}

void Erlang_functions(FILE *inf) {
  last_clause last = {nullptr, -1};
  while (next_line(inf)) {
    char *s = lb.buffer;
    if (*s == '\0' || is_space_char(*s) || *s == '%' || *s == '"') continue;
    if (*s == '-') {  // an attribute: -define and -record name something
      forget_clause(&last);
      char *cp = s;
      if (!(looking_at(cp, "-define") || looking_at(cp, "-record")) || *cp != '(') continue;
      cp = skip_spaces(cp + 1);
      ptrdiff_t len = erlang_atom(cp);
      if (len == 0) continue;
      char *atom_end = cp + len;
      erlang_unquote(&cp, &len);
      make_tag(cp, len, true, s, atom_end - s, lineno, linecharno);
      continue;
    }
    ptrdiff_t len = erlang_atom(s);
    if (len == 0) continue;
    ptrdiff_t pos = skip_spaces(s + len) - s;
    if (s[pos] != '(') continue;
    char *name = s;
    erlang_unquote(&name, &len);
    if (same_clause(&last, name, len)) continue;  // a later clause of the same function
    make_tag(name, len, true, s, pos + 1, lineno, linecharno);
    remember_clause(&last, name, len);
  }
  forget_clause(&last);
}

// ---------------------------------------------------------------------------
// C-family scanner: one character-level pass over C, C++, C*, Java,
// Objective-C, Pro*C and the C parts of Yacc grammars.  The state below is
// reset for each file, except the class stack's storage and the last struct
// keyword, which persist by design.

// Language flags of a call.
constexpr int C_PLPL = 0x00001;  // C++
constexpr int C_STAR = 0x00003;  // C*
constexpr int C_JAVA = 0x00005;  // Java
constexpr int C_AUTO = 0x01000;  // C that turns into C++ on C++ syntax
constexpr int YACC = 0x10000;    // Yacc grammar

bool c_is_cplpl(int c_ext) { return (c_ext & C_PLPL) != 0; }
bool c_is_plainc(int c_ext) { return (c_ext & 0xfff) == 0; }
bool c_is_java(int c_ext) { return (c_ext & C_JAVA) == C_JAVA; }
int c_auto_to_cplpl(int c_ext) { return c_ext & C_AUTO ? (c_ext | C_PLPL) & ~C_AUTO : c_ext; }

// Byte classes of the scanner, filled once.
struct c_classes {
  bool begtk[256], intk[256], endtk[256];
  c_classes() {
    for (int i = 0; i < 256; i++) {
      bool alpha = (i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z');
      begtk[i] = alpha || i == '_' || i == '$' || i == '@' || i == '~';
      intk[i] = alpha || (i >= '0' && i <= '9') || i == '_' || i == '$';
      endtk[i] = i == 0 || std::strchr("\t\n\r !\"#%&'()*+,-./:;<=>?[]^{|}~", i) != nullptr;
    }
  }
};
const c_classes c_class;
bool begtoken(char c) { return c_class.begtk[static_cast<unsigned char>(c)]; }
bool intoken(char c) { return c_class.intk[static_cast<unsigned char>(c)]; }
bool endtoken(char c) { return c_class.endtk[static_cast<unsigned char>(c)]; }
bool c_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

enum sym_type {
  st_none,
  st_C_objprot,
  st_C_objimpl,
  st_C_objend,
  st_C_gnumacro,
  st_C_ignore,
  st_C_attribute,
  st_C_enum_bf,
  st_C_javastruct,
  st_C_operator,
  st_C_class,
  st_C_template,
  st_C_struct,
  st_C_extern,
  st_C_enum,
  st_C_define,
  st_C_typedef,
};

struct C_keyword {
  const char *name;
  int c_ext;  // 0: every language; else the flags it needs one bit of
  sym_type type;
};

const C_keyword wordlist[] = {
    {"@interface", 0, st_C_objprot},  {"@protocol", 0, st_C_objprot},  {"@implementation", 0, st_C_objimpl},
    {"@end", 0, st_C_objend},         {"DEFUN", 0, st_C_gnumacro},     {"SYSCALL", 0, st_C_gnumacro},
    {"ENTRY", 0, st_C_gnumacro},      {"PSEUDO", 0, st_C_gnumacro},    {"if", 0, st_C_ignore},
    {"for", 0, st_C_ignore},          {"while", 0, st_C_ignore},       {"switch", 0, st_C_ignore},
    {"return", 0, st_C_ignore},       {"friend", C_PLPL, st_C_ignore}, {"import", 4, st_C_ignore},
    {"package", 4, st_C_ignore},      {"__attribute__", 0, st_C_attribute}, {"GTY", 0, st_C_attribute},
    {"ENUM_BF", 0, st_C_enum_bf},     {"extends", 4, st_C_javastruct}, {"implements", 4, st_C_javastruct},
    {"operator", C_PLPL, st_C_operator}, {"class", 0, st_C_class},    {"template", 0, st_C_template},
    {"struct", 0, st_C_struct},       {"union", 0, st_C_struct},       {"interface", 4, st_C_struct},
    {"namespace", C_PLPL, st_C_struct}, {"domain", C_STAR, st_C_struct}, {"extern", 0, st_C_extern},
    {"enum", 0, st_C_enum},           {"define", 0, st_C_define},      {"undef", 0, st_C_define},
    {"typedef", 0, st_C_typedef},
};
constexpr int keyword_count = sizeof wordlist / sizeof wordlist[0];
static_assert(keyword_count == 34);

// Keywords are 2 to 15 bytes; the slot comes from the length and the second
// and third bytes, and probing stays within the few keywords that collide.
struct keyword_table {
  static constexpr unsigned size = 128;
  signed char slot[size];
  static unsigned hash(const char *s, ptrdiff_t len) {
    unsigned third = len > 2 ? static_cast<unsigned char>(s[2]) : 0;
    return (static_cast<unsigned>(len) * 37 + static_cast<unsigned char>(s[1]) * 7 + third * 3) % size;
  }
  keyword_table() {
    std::memset(slot, -1, sizeof slot);
    for (int k = 0; k < keyword_count; k++) {
      unsigned h = hash(wordlist[k].name, std::strlen(wordlist[k].name));
      while (slot[h] >= 0) h = (h + 1) % size;
      slot[h] = static_cast<signed char>(k);
    }
  }
  const C_keyword *find(const char *s, ptrdiff_t len) const {
    if (len < 2 || len > 15) return nullptr;
    for (unsigned h = hash(s, len); slot[h] >= 0; h = (h + 1) % size) {
      const C_keyword *kw = &wordlist[slot[h]];
      if (strneq(kw->name, s, len) && kw->name[len] == '\0') return kw;
    }
    return nullptr;
  }
};
const keyword_table keywords;

// The kind of the token STR of LEN bytes in the languages C_EXT.
sym_type C_symtype(const char *str, ptrdiff_t len, int c_ext) {
  const C_keyword *kw = keywords.find(str, len);
  if (!kw || (kw->c_ext != 0 && (kw->c_ext & c_ext) == 0)) return st_none;
  return kw->type;
}

enum fvdef_state {  // functions and variables
  fvnone, fdefunkey, fdefunname, foperator, fvnameseen, fstartlist, finlist, flistseen, fignore, vignore
};
enum typdef_state { tnone, tkeyseen, ttypeseen, tinbody, tend, tignore };
enum structdef_state { snone, skeyseen, stagseen, scolonseen };
enum definedef_state { dnone, dsharpseen, ddefineseen, dignorerest };
enum objdef_state {
  onone, oprotocol, oimplementation, otagseen, oparenseen, ocatseen, oinbody, omethodsign, omethodtag,
  omethodcolon, omethodparm, oignore
};

// A token whose tag waits for the punctuation that decides it.  Its line is
// one of the two line buffers, named by index so that reading a new line
// into that buffer can withdraw it.
struct c_token {
  int lbi;
  ptrdiff_t offset, length;
  bool valid;
  intmax_t lineno, linepos;
};

struct c_linebuf {
  linebuffer lb;
  intmax_t linepos;
};

// The class stack: names (or none) and the brace level of each.
struct {
  char **cname;
  ptrdiff_t *bracelev;
  ptrdiff_t nl, size;
} cstack;

linebuffer token_name;  // the name of the pending token
linebuffer saved_name;  // token_name as it was when the token was saved
char *objtag;           // the current Objective-C class

struct c_state {
  fvdef_state fvdef;
  bool fvextern;
  typdef_state typdef;
  structdef_state structdef;
  definedef_state definedef;
  objdef_state objdef;
  ptrdiff_t bracelev, bracketlev, parlev, attrparlev, templatelev, typdefbracelev;
  bool incomm, inquote, inchar, quotednl, midtoken, yacc_rules, inattribute, in_enum_bf;
  ptrdiff_t tokoff, toklen;  // the token being read, in the buffer scanned
  c_token token, savetoken;
  c_linebuf lbs[2];
  int scan;         // the buffer being scanned
  bool keep;        // it holds the pending token's line: read the next one elsewhere
  bool at_end;
};
c_state cs;

// Kept across files: the kind of the last struct keyword and its brace level.
sym_type structtype = st_none;
ptrdiff_t structbracelev;

void popclass_above(ptrdiff_t bracelev) {
  while (cstack.nl > 0 && cstack.bracelev[cstack.nl - 1] >= bracelev) {
    cstack.nl--;
    std::free(cstack.cname[cstack.nl]);
  }
}

void pushclass_above(ptrdiff_t bracelev, const char *str, ptrdiff_t len) {
  popclass_above(bracelev);
  if (cstack.nl == cstack.size) {
    ptrdiff_t size = cstack.size ? cstack.size * 2 : 4;
    size_t names, levels;
    if (__builtin_mul_overflow(size, sizeof *cstack.cname, &names) ||
        __builtin_mul_overflow(size, sizeof *cstack.bracelev, &levels))
      memory_full();
    cstack.cname = static_cast<char **>(xrealloc(cstack.cname, names));
    cstack.bracelev = static_cast<ptrdiff_t *>(xrealloc(cstack.bracelev, levels));
    cstack.size = size;
  }
  cstack.cname[cstack.nl] = str && len > 0 ? savenstr(str, len) : nullptr;
  cstack.bracelev[cstack.nl] = bracelev;
  cstack.nl++;
}

// In the body of the innermost structure, outside any nested braces.
bool instruct() {
  return cs.structdef == snone && cstack.nl > 0 && cs.bracelev == cstack.bracelev[cstack.nl - 1] + 1;
}

char *c_line(const c_token &tok) { return cs.lbs[tok.lbi].lb.buffer; }

void set_token_name(const char *s, ptrdiff_t len) {
  linebuffer_setlen(&token_name, len);
  std::memcpy(token_name.buffer, s, len);
  token_name.buffer[len] = '\0';
}

void append_token_name(const char *s, ptrdiff_t len) {
  ptrdiff_t old = token_name.len;
  linebuffer_setlen(&token_name, old + len);
  std::memcpy(token_name.buffer + old, s, len);
  token_name.buffer[old + len] = '\0';
}

void make_C_tag(bool isfun) {
  if (!cs.token.valid) return;
  c_token &tok = cs.token;
  make_tag(token_name.buffer, token_name.len, isfun, c_line(tok), tok.offset + tok.length + 1, tok.lineno,
           tok.linepos);
  tok.valid = false;
}

// Reads the next line, into the other buffer when this one holds the
// pending token's line.  Tokens whose line is overwritten are withdrawn.
void c_next_line(FILE *inf, char *&lp) {
  if (!perhaps_more_input(inf)) {
    cs.at_end = true;
    return;
  }
  if (cs.keep) {
    cs.scan = 1 - cs.scan;
    cs.keep = false;
  }
  if (cs.token.valid && cs.token.lbi == cs.scan) cs.token.valid = false;
  if (cs.savetoken.valid && cs.savetoken.lbi == cs.scan) cs.savetoken.valid = false;
  c_linebuf &nl = cs.lbs[cs.scan];
  readline(&nl.lb, inf);
  nl.linepos = linecharno;
  lp = nl.lb.buffer;
  cs.quotednl = false;
  cs.midtoken = false;  // a token never spans lines
}

// The next line, ending a preprocessor line: the token saved at its start
// comes back.
void c_next_line_reset_define(FILE *inf, char *&lp) {
  c_next_line(inf, lp);
  if (cs.savetoken.valid) {
    cs.token = cs.savetoken;
    cs.savetoken.valid = false;
    set_token_name(saved_name.buffer, saved_name.len);
  }
  cs.definedef = dnone;
}

void remember_objtag(const char *str, ptrdiff_t len) {
  std::free(objtag);
  objtag = savenstr(str, len);
}

// The token decision: whether the token STR of LEN bytes, followed by C,
// names something; *IS_FUNC tells whether it is a function.
bool consider_token(char *str, ptrdiff_t len, char c, int *c_extp, ptrdiff_t bracelev, ptrdiff_t parlev,
                    bool *is_func) {
  sym_type toktype = C_symtype(str, len, *c_extp);
  *is_func = false;

  if (toktype == st_C_attribute) {
    cs.inattribute = true;
    return false;
  }
  if (toktype == st_C_enum_bf && cs.definedef == dnone) {
    cs.in_enum_bf = true;
    return false;
  }

  switch (cs.definedef) {
    case dnone:
      if (toktype == st_C_gnumacro) {
        cs.fvdef = fdefunkey;
        return false;
      }
      break;
    case dsharpseen:
      cs.definedef = toktype == st_C_define ? ddefineseen : dignorerest;
      return false;
    case ddefineseen:
      cs.definedef = dignorerest;
      *is_func = c == '(';
      return *is_func || constantypedefs;
    case dignorerest:
      return false;
  }

  switch (cs.typdef) {
    case tnone:
      if (toktype == st_C_typedef) {
        if (typedefs) cs.typdef = tkeyseen;
        cs.fvextern = false;
        cs.fvdef = fvnone;
        return false;
      }
      break;
    case tkeyseen:
      if (toktype == st_none || toktype == st_C_class || toktype == st_C_struct || toktype == st_C_enum)
        cs.typdef = ttypeseen;
      break;
    case ttypeseen:
      if (cs.structdef == snone && cs.fvdef == fvnone) {
        cs.fvdef = fvnameseen;
        return true;
      }
      break;
    case tend:
      return !(toktype == st_C_class || toktype == st_C_struct || toktype == st_C_enum);
    default:
      break;
  }

  switch (toktype) {
    case st_C_javastruct:
      if (cs.structdef == stagseen) cs.structdef = scolonseen;
      return false;
    case st_C_template:
    case st_C_class:
      if ((*c_extp & C_AUTO) && bracelev == 0 && cs.definedef == dnone && cs.structdef == snone &&
          cs.typdef == tnone && cs.fvdef == fvnone)
        *c_extp = c_auto_to_cplpl(*c_extp);
      if (toktype == st_C_template) break;
      [[fallthrough]];
    case st_C_struct:
    case st_C_enum:
      if (parlev == 0 && cs.fvdef != vignore &&
          (cs.typdef == tkeyseen || (typedefs_or_cplusplus && cs.structdef == snone))) {
        cs.structdef = skeyseen;
        structtype = toktype;
        structbracelev = bracelev;
        if (cs.fvdef == fvnameseen) cs.fvdef = fvnone;
      }
      return false;
    default:
      break;
  }

  if (cs.structdef == skeyseen) {
    cs.structdef = stagseen;
    return true;
  }

  if (cs.typdef != tnone) cs.definedef = dnone;

  switch (cs.objdef) {
    case onone:
      if (toktype == st_C_objprot) {
        cs.objdef = oprotocol;
        return false;
      }
      if (toktype == st_C_objimpl) {
        cs.objdef = oimplementation;
        return false;
      }
      break;
    case oimplementation:
      remember_objtag(str, len);
      cs.objdef = oinbody;
      return false;
    case oprotocol:
      remember_objtag(str, len);
      cs.objdef = otagseen;
      *is_func = true;
      return true;
    case oparenseen:
      cs.objdef = ocatseen;
      *is_func = true;
      return true;
    case omethodsign:
      if (parlev != 0) return false;
      cs.fvdef = fvnone;
      cs.objdef = omethodtag;
      set_token_name(str, len);
      *is_func = true;
      return true;
    case omethodcolon:
      if (parlev == 0) cs.objdef = omethodparm;
      return false;
    case omethodparm:
      if (parlev != 0) return false;
      cs.objdef = omethodtag;
      if (class_qualify) {
        append_token_name(str, len);
        cs.fvdef = fvnone;
      }
      *is_func = true;
      return true;
    case oignore:
      if (toktype == st_C_objend) cs.objdef = onone;
      return false;
    case oinbody:
      break;
    default:
      return false;
  }

  switch (toktype) {
    case st_C_extern:
      cs.fvextern = true;
      if (!(cs.fvdef == finlist || cs.fvdef == flistseen || cs.fvdef == fignore || cs.fvdef == vignore))
        cs.fvdef = fvnone;
      return false;
    case st_C_ignore:
      cs.fvextern = false;
      cs.fvdef = vignore;
      return false;
    case st_C_operator:
      cs.fvdef = foperator;
      *is_func = true;
      return true;
    case st_none:
      break;
    default:
      return false;
  }

  if (constantypedefs && cs.structdef == snone && structtype == st_C_enum && bracelev > structbracelev &&
      cs.fvdef != vignore)
    return true;  // an enum constant
  switch (cs.fvdef) {
    case fdefunkey:
      if (bracelev > 0) return false;
      cs.fvdef = fdefunname;
      *is_func = true;
      return true;
    case fvnone:
      if (cs.typdef == ttypeseen) return false;
      if (cs.typdef == tnone && ((len == 3 && strneq(str, "asm", 3)) || (len == 7 && strneq(str, "__asm__", 7))) &&
          endtoken(c)) {
        cs.fvdef = vignore;
        return false;
      }
      [[fallthrough]];
    case fvnameseen:
      if (len >= 10 && strneq(str + len - 10, "::operator", 10)) {
        *c_extp = c_auto_to_cplpl(*c_extp);
        cs.fvdef = foperator;
        *is_func = true;
        return true;
      }
      if (bracelev > 0 && !instruct()) return false;
      cs.fvdef = fvnameseen;
      *is_func = true;
      return true;
    default:
      return false;
  }
}

// The name of an accepted token STR of LEN bytes, into token_name.
void name_accepted_token(const char *str, ptrdiff_t len, int c_ext, int start_ext) {
  if (!c_is_plainc(c_ext) && cstack.nl > 0 && cs.definedef == dnone) {
    set_token_name("", 0);
    if (class_qualify) {
      const char *qualifier = c_is_java(start_ext) ? "." : "::";
      for (ptrdiff_t i = 0; i < cstack.nl; i++)
        if (cstack.cname[i]) {
          append_token_name(cstack.cname[i], std::strlen(cstack.cname[i]));
          append_token_name(qualifier, std::strlen(qualifier));
        }
    }
    append_token_name(str, len);
  } else if (cs.objdef == ocatseen) {
    if (class_qualify && objtag) {
      set_token_name(objtag, std::strlen(objtag));
      append_token_name("(", 1);
      append_token_name(str, len);
      append_token_name(")", 1);
    } else {
      set_token_name(str, len);
    }
  } else if (cs.objdef == omethodtag || cs.objdef == omethodparm) {
    // built by the token decision
  } else if (cs.fvdef == fdefunname && len > 0 && str[0] == 'F') {
    set_token_name(str + 1, len - 1);
    for (char *p = token_name.buffer; *p; p++)
      if (*p == '_') *p = '-';
  } else {
    set_token_name(str, len);
  }
}

// Turns the token that just ended at LP - 1 into a tag or the pending token.
// In the operator state the name runs on to the end of the operator; LP and
// C then stand after it.
void use_accepted_token(char *&lp, char &c, bool is_func, int c_ext, int start_ext) {
  char *line = cs.lbs[cs.scan].lb.buffer;
  ptrdiff_t tokoff = cs.tokoff, toklen = cs.toklen;
  if (cs.fvdef == foperator) {
    char *p = lp - 1;
    while (c_blank(*p)) p++;
    if (*p != '\0') p++;  // the operator's first character, if the line has one
    while (*p != '\0' && !c_blank(*p) && *p != '(') p++;
    toklen = p - (line + tokoff);
    c = *p;
    lp = p + 1;  // at a NUL the end of line is handled next, which reads a new line
  }
  char *str = line + tokoff;
  cs.token = {cs.scan, tokoff, toklen, true, lineno, cs.lbs[cs.scan].linepos};
  if (cs.fvdef == fdefunname && toklen > 0 && str[0] == 'F')
    make_tag(str, toklen, true, line, tokoff + toklen + 1, lineno, cs.token.linepos);
  name_accepted_token(str, toklen, c_ext, start_ext);
  bool waits = cs.fvdef == fvnameseen || cs.fvdef == foperator || cs.structdef == stagseen ||
               cs.typdef == tend || cs.typdef == ttypeseen || cs.objdef != onone;
  if (cs.definedef == dnone && waits) {
    cs.keep = true;
  } else if (cs.definedef != dnone || cs.fvdef == fdefunname || instruct()) {
    make_C_tag(is_func);
  } else {
    cs.keep = true;  // pending without waiting (a Yacc rule's name): its line must survive too
  }
}

// Whether the '#' before LP starts a preprocessor line: only blanks, or
// text ending in a comment's end, come before it.
bool starts_preprocessor_line(const char *line, const char *lp) {
  const char *p = lp - 1;
  while (p > line && c_blank(p[-1])) p--;
  return p == line || (p - line >= 2 && p[-1] == '/' && p[-2] == '*');
}

void reset_fvdef_for_punctuation() {
  switch (cs.fvdef) {
    case foperator:
    case finlist:
    case fignore:
    case vignore:
      break;
    default:
      cs.fvdef = fvnone;
  }
}

// The punctuation C, after any token it ended; LP stands after it in LINE.
void punctuation(char c, char *&lp, const char *line, FILE *inf, int c_ext) {
  bool cplpl = c_is_cplpl(c_ext), plainc = c_is_plainc(c_ext);
  // Attributes and the enum bit-field macro count their parentheses even
  // inside a preprocessor line, so that one defined there ends there.
  if (c == '(' && cs.inattribute) {
    cs.attrparlev++;
    return;
  }
  if (c == ')' && cs.inattribute) {
    if (--cs.attrparlev <= 0) {
      cs.attrparlev = 0;
      cs.inattribute = false;
    }
    return;
  }
  if (c == ')' && cs.in_enum_bf) {
    if (--cs.parlev <= 0) {
      cs.parlev = 0;
      cs.in_enum_bf = false;
    }
    return;
  }
  if (c == '\0') {
    if (cs.objdef == otagseen) {
      make_C_tag(true);
      cs.objdef = oignore;
    }
    if (cs.quotednl)
      c_next_line(inf, lp);
    else
      c_next_line_reset_define(inf, lp);
    return;
  }
  if (cs.definedef != dnone) return;
  switch (c) {
    case ':':
      if (cs.inattribute) break;
      if (cs.yacc_rules && cs.token.offset == 0 && cs.token.valid) {
        make_C_tag(false);  // the rule's name
        break;
      }
      switch (cs.objdef) {
        case otagseen:
          cs.objdef = oignore;
          make_C_tag(true);
          break;
        case omethodtag:
        case omethodparm:
          cs.objdef = omethodcolon;
          if (class_qualify) append_token_name(":", 1);
          break;
        default:
          break;
      }
      if (cs.structdef == stagseen) {
        cs.structdef = scolonseen;
        break;
      }
      if (cplpl && cs.fvdef == flistseen) {  // a constructor's initialiser list
        make_C_tag(true);
        cs.fvdef = fignore;
      }
      break;
    case ';':
      if (cs.inattribute) break;
      switch (cs.typdef) {
        case tend:
        case ttypeseen:
          make_C_tag(false);
          cs.typdef = tnone;
          cs.fvdef = fvnone;
          break;
        case tnone:
        case tinbody:
        case tignore:
          switch (cs.fvdef) {
            case fignore:
              if (cs.typdef == tignore || cplpl) cs.fvdef = fvnone;
              break;
            case fvnameseen:
              if ((globals && cs.bracelev == 0 && (!cs.fvextern || declarations)) || (members && instruct()))
                make_C_tag(false);
              cs.fvextern = false;
              cs.fvdef = fvnone;
              cs.token.valid = false;
              break;
            case flistseen:
              if ((declarations && (cplpl || !instruct()) &&
                   (cs.typdef == tnone || (cs.typdef != tignore && instruct()))) ||
                  (members && plainc && instruct()))
                make_C_tag(true);
              [[fallthrough]];
            default:
              cs.fvextern = false;
              cs.fvdef = fvnone;
              if (declarations && cplpl && cs.structdef == stagseen)
                make_C_tag(false);  // a forward declaration
              else
                cs.token.valid = false;
          }
          if (!instruct()) cs.typdef = tnone;
          break;
        default:
          break;
      }
      if (cs.structdef == stagseen) cs.structdef = snone;
      break;
    case ',':
      if (cs.inattribute) break;
      if (cs.objdef == omethodtag || cs.objdef == omethodparm) {
        make_C_tag(true);
        cs.objdef = oinbody;
        break;
      }
      switch (cs.fvdef) {
        case vignore:
          if (instruct() && cs.parlev == 0) cs.fvdef = fvnone;
          break;
        case fdefunname:
          cs.fvdef = fignore;
          break;
        case fvnameseen:
          if (cs.parlev == 0 &&
              ((globals && cs.bracelev == 0 && cs.templatelev == 0 && (!cs.fvextern || declarations)) ||
               (members && instruct())))
            make_C_tag(false);
          cs.token.valid = false;
          break;
        case flistseen:
          if ((declarations && cs.typdef == tnone && !instruct()) ||
              (members && cs.typdef != tignore && instruct())) {
            make_C_tag(true);
            cs.fvdef = fvnameseen;
          } else if (!declarations) {
            cs.fvdef = fvnone;
          }
          cs.token.valid = false;
          break;
        default:
          break;
      }
      if (cs.structdef == stagseen) cs.structdef = snone;
      break;
    case ']':
      if (cs.inattribute) break;
      if (cs.structdef == stagseen) cs.structdef = snone;
      switch (cs.typdef) {
        case ttypeseen:
        case tend:
          cs.typdef = tignore;
          make_C_tag(false);
          break;
        case tnone:
        case tinbody:
          switch (cs.fvdef) {
            case foperator:
            case finlist:
            case fignore:
            case vignore:
              break;
            case fvnameseen:
              if ((members && cs.bracelev == 1) ||
                  (globals && cs.bracelev == 0 && (!cs.fvextern || declarations)))
                make_C_tag(false);
              [[fallthrough]];
            default:
              cs.fvdef = fvnone;
          }
          break;
        default:
          break;
      }
      break;
    case '(':
      if (cs.objdef == otagseen && cs.parlev == 0) cs.objdef = oparenseen;
      switch (cs.fvdef) {
        case fvnameseen:
          if (cs.typdef == ttypeseen && *lp != '*' && !instruct()) {
            make_C_tag(false);  // a function type: "typedef void F (int);"
            cs.typdef = tignore;
            cs.fvdef = fignore;
            break;
          }
          [[fallthrough]];
        case foperator:
          cs.fvdef = fstartlist;
          break;
        case flistseen:
          cs.fvdef = finlist;
          break;
        default:
          break;
      }
      cs.parlev++;
      break;
    case ')':
      if (cs.objdef == ocatseen && cs.parlev == 1) {
        make_C_tag(true);
        cs.objdef = oignore;
      }
      if (--cs.parlev == 0) {
        if (cs.fvdef == fstartlist || cs.fvdef == finlist) cs.fvdef = flistseen;
        if (!instruct() && (cs.typdef == tend || cs.typdef == ttypeseen)) {
          cs.typdef = tignore;
          make_C_tag(false);
        }
      } else if (cs.parlev < 0) {
        cs.parlev = 0;
      }
      break;
    case '{':
      if (cs.typdef == ttypeseen) {
        cs.typdefbracelev = cs.bracelev;
        cs.typdef = tinbody;
      }
      switch (cs.fvdef) {
        case flistseen:
          if (cplpl && !class_qualify) {
            // A definition outside its class is named without the class.
            const char *last = nullptr;
            for (const char *p = token_name.buffer; (p = std::strstr(p, "::")) != nullptr; p += 2) last = p;
            if (last) {
              ptrdiff_t keep = token_name.len - (last + 2 - token_name.buffer);
              std::memmove(token_name.buffer, last + 2, keep + 1);
              token_name.len = keep;
            }
          }
          make_C_tag(true);
          cs.fvdef = fvnone;
          break;
        case fignore:
          cs.fvdef = fvnone;
          break;
        case fvnone:
          switch (cs.objdef) {
            case otagseen:
              make_C_tag(true);
              cs.objdef = oignore;
              break;
            case omethodtag:
            case omethodparm:
              make_C_tag(true);
              cs.objdef = oinbody;
              break;
            default:
              // extern "C" { and the like: its body stays at level 0
              if (cs.bracelev == 0 && cs.structdef == snone && cstack.nl == 0 && cs.typdef == tnone)
                cs.bracelev = -1;
          }
          break;
        default:
          break;
      }
      switch (cs.structdef) {
        case skeyseen:
          pushclass_above(cs.bracelev, nullptr, 0);
          cs.structdef = snone;
          break;
        case stagseen:
        case scolonseen:
          if (cs.token.valid) {
            pushclass_above(cs.bracelev, c_line(cs.token) + cs.token.offset, cs.token.length);
          } else {
            pushclass_above(cs.bracelev, nullptr, 0);
          }
          cs.structdef = snone;
          make_C_tag(false);
          break;
        default:
          break;
      }
      cs.bracelev++;
      break;
    case '}':
      cs.bracelev--;
      if (!ignoreindent && lp == line + 1) {
        if (cs.bracelev != 0) cs.token.valid = false;  // the body was unbalanced
        cs.bracelev = 0;
        cs.parlev = 0;
      } else if (cs.bracelev < 0) {
        cs.token.valid = false;
        cs.bracelev = 0;
      }
      if (cs.bracelev == 0 && cs.fvdef == vignore) cs.fvdef = fvnone;
      popclass_above(cs.bracelev);
      cs.structdef = snone;
      if (cs.typdef == tinbody && cs.bracelev <= cs.typdefbracelev) cs.typdef = tend;
      break;
    case '*':
      if (cs.fvdef == fstartlist) {
        cs.fvdef = fvnone;  // no tag for foo in "foo (*bar()) ()"
        cs.token.valid = false;
      }
      break;
    case '=':
      if (cs.fvdef == fvnameseen &&
          ((members && cs.bracelev == 1) || (globals && cs.bracelev == 0 && (!cs.fvextern || declarations))))
        make_C_tag(false);
      switch (cs.fvdef) {
        case foperator:
        case finlist:
        case fignore:
        case vignore:
          break;
        default:
          cs.fvdef = vignore;
      }
      break;
    case '<':
      if (cplpl && (cs.structdef == stagseen || cs.fvdef == fvnameseen)) {
        cs.templatelev++;
        break;
      }
      reset_fvdef_for_punctuation();
      break;
    case '>':
      if (cs.templatelev > 0) {
        cs.templatelev--;
        break;
      }
      reset_fvdef_for_punctuation();
      break;
    case '+':
    case '-':
      if (cs.objdef == oinbody && cs.bracelev == 0) {
        cs.objdef = omethodsign;
        break;
      }
      reset_fvdef_for_punctuation();
      break;
    case '#':
    case '~':
    case '&':
    case '%':
    case '/':
    case '|':
    case '^':
    case '!':
    case '.':
    case '?':
      reset_fvdef_for_punctuation();
      break;
    default:
      break;
  }
}

void C_entries(int c_ext, FILE *inf) {
  const int start_ext = c_ext;
  if (!token_name.buffer) linebuffer_init(&token_name);
  if (!saved_name.buffer) linebuffer_init(&saved_name);
  std::free(cs.lbs[0].lb.buffer);
  std::free(cs.lbs[1].lb.buffer);
  cs = c_state{};
  popclass_above(0);  // the storage stays; a previous file's classes do not
  linebuffer_init(&cs.lbs[0].lb);
  linebuffer_init(&cs.lbs[1].lb);
  set_token_name("", 0);
  char *lp = cs.lbs[0].lb.buffer;
  *lp = '\0';

  while (!cs.at_end) {
    char *line = cs.lbs[cs.scan].lb.buffer;
    char c = *lp++;
    if (c == '\\') {
      if (*lp == '\0') {
        cs.quotednl = true;
        continue;
      }
      lp++;
      c = ' ';
    } else if (cs.incomm) {
      while (c != '*' && c != '\\' && c != '\0') c = *lp++;  // nothing else matters here
      if (c == '\\') {
        lp--;
        continue;
      }
      if (c == '*' && *lp == '/') {
        lp++;
        cs.incomm = false;
      } else if (c == '\0') {
        c_next_line(inf, lp);
      }
      continue;
    } else if (cs.inquote) {
      while (c != '"' && c != '\\' && c != '\0') c = *lp++;
      if (c == '\\') {
        lp--;
        continue;
      }
      if (c == '"')
        cs.inquote = false;
      else if (c == '\0')
        c_next_line(inf, lp);
      continue;
    } else if (cs.inchar) {
      if (c == '\'') {
        cs.inchar = false;
      } else if (c == '\0') {
        c_next_line_reset_define(inf, lp);
        cs.inchar = false;
      }
      continue;
    } else {
      switch (c) {
        case '"':
          cs.inquote = true;
          if (cs.bracketlev > 0 || cs.inattribute) continue;
          switch (cs.fvdef) {
            case fdefunkey:
            case fstartlist:
            case finlist:
            case fignore:
            case vignore:
              break;
            default:
              cs.fvextern = false;
              cs.fvdef = fvnone;
          }
          continue;
        case '\'':
          cs.inchar = true;
          if (cs.bracketlev > 0 || cs.inattribute) continue;
          if (!(cs.fvdef == finlist || cs.fvdef == fignore || cs.fvdef == vignore)) {
            cs.fvextern = false;
            cs.fvdef = fvnone;
          }
          continue;
        case '/':
          if (*lp == '*') {
            lp++;
            cs.incomm = true;
            c = ' ';
            if (cs.bracketlev > 0) continue;
          } else if (*lp == '/') {
            c = '\0';
          }
          break;
        case '%':
          if ((c_ext & YACC) && *lp == '%') {
            lp++;
            cs.yacc_rules = !cs.yacc_rules;
            cs.definedef = dnone;
            cs.fvdef = fvnone;
            cs.fvextern = false;
            cs.typdef = tnone;
            cs.structdef = snone;
            cs.midtoken = cs.inquote = cs.inchar = cs.incomm = cs.quotednl = false;
            cs.bracelev = 0;
            continue;
          }
          break;
        case '#':
          if (cs.definedef == dnone) {
            if (starts_preprocessor_line(line, lp)) {
              cs.definedef = dsharpseen;
              if (cs.fvdef == vignore && instruct() && cs.parlev == 0 &&
                  (strneq(lp - 1, "#if", 3) || strneq(lp - 1, "#el", 3)))
                cs.fvdef = fvnone;
            }
            continue;
          }
          break;
        case '[':
          cs.bracketlev++;
          continue;
        default:
          break;
      }
      if (cs.bracketlev > 0) {
        if (c == ']')
          cs.bracketlev--;
        else if (c == '\0')
          c_next_line(inf, lp);
        continue;
      }
    }

    if ((c == ' ' || c == '\t') && !cs.midtoken) {  // blanks between tokens change nothing
      while (*lp == ' ' || *lp == '\t') lp++;
      continue;
    }

    // Tokens.
    if (cs.typdef != tignore && cs.definedef != dignorerest && cs.fvdef != finlist && cs.templatelev == 0 &&
        (cs.definedef != dnone || cs.structdef != scolonseen) && !cs.inattribute && !cs.in_enum_bf) {
      if (cs.midtoken) {
        if (endtoken(c)) {
          if (c == ':' && *lp == ':' && begtoken(lp[1])) {
            c_ext = c_auto_to_cplpl(c_ext);  // "::" is C++
            lp += 2;
            cs.toklen += 3;
            continue;
          }
          cs.midtoken = false;
          bool is_func = false;
          if (cs.yacc_rules || consider_token(line + cs.tokoff, cs.toklen, c, &c_ext, cs.bracelev,
                                              cs.parlev, &is_func)) {
            use_accepted_token(lp, c, is_func, c_ext, start_ext);
            line = cs.lbs[cs.scan].lb.buffer;
          } else if (cs.inattribute && cs.fvdef == fignore) {
            cs.fvdef = fvnone;
          }
        } else if (intoken(c)) {
          for (cs.toklen++; intoken(*lp); lp++) cs.toklen++;  // the rest of the word at once
          continue;
        }
      } else if (begtoken(c)) {
        switch (cs.definedef) {
          case dnone:
            if (cs.fvdef == fstartlist) {
              cs.fvdef = finlist;
              continue;
            }
            if (cs.fvdef == flistseen && (c_is_plainc(c_ext) || declarations)) {
              make_C_tag(true);  // old-style parameter declarations follow
              cs.fvdef = fignore;
            }
            if (cs.structdef == stagseen && !c_is_java(c_ext)) {
              popclass_above(cs.bracelev);
              cs.structdef = snone;
            }
            break;
          case dsharpseen:
            cs.savetoken = cs.token;
            linebuffer_setlen(&saved_name, token_name.len);
            std::memcpy(saved_name.buffer, token_name.buffer, token_name.len + 1);
            break;
          default:
            break;
        }
        if (!cs.yacc_rules || lp == line + 1) {
          cs.tokoff = lp - 1 - line;
          cs.toklen = 1;
          cs.midtoken = true;
        }
        continue;
      }
    }

    punctuation(c, lp, line, inf, c_ext);
  }

  linebuffer_free(&cs.lbs[0].lb);
  linebuffer_free(&cs.lbs[1].lb);
}

void default_C_entries(FILE *inf) { C_entries(cplusplus ? C_PLPL : C_AUTO, inf); }
void Cplusplus_entries(FILE *inf) { C_entries(C_PLPL, inf); }
void Cstar_entries(FILE *inf) { C_entries(C_STAR, inf); }
void Cjava_entries(FILE *inf) { C_entries(C_JAVA, inf); }
void plain_C_entries(FILE *inf) { C_entries(0, inf); }
void Yacc_entries(FILE *inf) { C_entries(YACC, inf); }

// ---------------------------------------------------------------------------
// The language table

const char *no_lang_help = "No detailed help available for this language.";
const char *empty_list[] = {nullptr};

const char *Ada_suffixes[] = {"ads", "adb", "ada", nullptr};
const char *Asm_suffixes[] = {"a", "asm", "def", "inc", "ins", "s", "sa", "S", "src", nullptr};
const char *default_C_suffixes[] = {"c", "h", nullptr};
const char *Cplusplus_suffixes[] = {"C", "c++", "cc", "cpp", "cxx", "H", "h++", "hh", "hpp", "hxx", "M", "pdb", nullptr};
const char *Cstar_suffixes[] = {"cs", "hs", nullptr};
const char *Cobol_suffixes[] = {"COB", "cob", nullptr};
const char *Erlang_suffixes[] = {"erl", "hrl", nullptr};
const char *Erlang_interpreters[] = {"escript", nullptr};
const char *Forth_suffixes[] = {"fth", "tok", nullptr};
const char *Fortran_suffixes[] = {"F", "f", "f90", "for", nullptr};
const char *Go_suffixes[] = {"go", nullptr};
const char *HTML_suffixes[] = {"htm", "html", "shtml", nullptr};
const char *Cjava_suffixes[] = {"java", nullptr};
const char *Lisp_suffixes[] = {"cl", "clisp", "ol", "l", "lisp", "LSP", "lsp", "ml", nullptr};
const char *Lua_suffixes[] = {"lua", "LUA", nullptr};
const char *Lua_interpreters[] = {"lua", nullptr};
const char *Makefile_filenames[] = {"Makefile", "makefile", "KRUMakefile", "Makefile.in", "Makefile.am", nullptr};
const char *Objc_suffixes[] = {"lm", "m", nullptr};
const char *Mercury_suffixes[] = {"m", nullptr};
const char *Pascal_suffixes[] = {"p", "pas", nullptr};
const char *Perl_suffixes[] = {"pl", "pm", nullptr};
const char *Perl_interpreters[] = {"perl", nullptr};
const char *PHP_suffixes[] = {"php", "php3", "php4", nullptr};
const char *PS_suffixes[] = {"ps", "psw", nullptr};
const char *plain_C_suffixes[] = {"pc", nullptr};
const char *Prolog_suffixes[] = {"prolog", nullptr};
const char *Prolog_interpreters[] = {"gprolog", "pl", "yap", "swipl", "prolog", nullptr};
const char *Python_suffixes[] = {"py", nullptr};
const char *Python_interpreters[] = {"python", nullptr};
const char *Ruby_suffixes[] = {"rb", "ru", "rbw", nullptr};
const char *Ruby_filenames[] = {"Rakefile", "Thorfile", nullptr};
const char *Ruby_interpreters[] = {"ruby", nullptr};
const char *Rust_suffixes[] = {"rs", nullptr};
const char *Scheme_suffixes[] = {"oak", "rkt", "sch", "scheme", "SCM", "scm", "SM", "sm", "ss", "t", nullptr};
const char *TeX_suffixes[] = {"bib", "clo", "cls", "ltx", "sty", "TeX", "tex", nullptr};
const char *Texinfo_suffixes[] = {"texi", "texinfo", "txi", nullptr};
const char *Yacc_suffixes[] = {"y", "y++", "ym", "yxx", "yy", nullptr};

const char *Ada_help =
    "Ada: functions, procedures, packages, tasks and types are tags.  Each\n"
    "name ends in a mark of its kind: /f function, /p procedure, /s package\n"
    "spec, /b package body, /t type, /k task.  With '--packages-only' only\n"
    "packages and protected types are tagged.";
const char *Asm_help = "Assembler: a label that starts a line, followed by a colon or a blank, is a tag.";
const char *default_C_help =
    "C: function definitions and typedefs are tags, and so are the names\n"
    "given to struct, union and enum definitions.  Macros from '#define'\n"
    "and enum constants are tags unless '--no-defines' is given, global\n"
    "variables unless '--no-globals' is, structure members unless\n"
    "'--no-members' is; leaving them out makes a smaller tag file.\n"
    "'--declarations' also tags function declarations and extern variables.";
const char *Cplusplus_help =
    "C++: everything that is a tag in C (see --help --lang=c), and member\n"
    "functions; member variables too unless '--no-members' is given.  With\n"
    "'--class-qualify' members are named CLASS::MEMBER.  Operators are named\n"
    "like 'operator+'.";
const char *Cobol_help = "COBOL: a paragraph name, a word in column 8 followed by a period, is a tag.";
const char *Erlang_help = "Erlang: the functions, records and macros a file defines are tags.";
const char *Forth_help =
    "Forth: the words defined by ':' and by defining words such as\n"
    "constant, variable, value, create, defer, code and field are tags.";
const char *Fortran_help = "Fortran: functions, subroutines, programs, modules and block data are tags.";
const char *Go_help = "Go: the package, functions, methods and types of a file are tags.";
const char *HTML_help =
    "HTML: the title and the h1, h2 and h3 headings are tags, and so are\n"
    "anchor names ('name=') and every 'id='.";
const char *Cjava_help =
    "Java: what is a tag in C and C++ (see --help --lang=c --lang=c++),\n"
    "with classes, interfaces and their members.";
const char *Lisp_help =
    "Lisp: the first argument of every form starting with '(def' at the\n"
    "left margin is a tag: functions, macros, variables, constants.  With\n"
    "'--declarations' a bare \"(defvar foo)\" is a tag too.";
const char *Lua_help = "Lua: every function defined in the file is a tag.";
const char *Makefile_help =
    "Makefiles: targets are tags, and variables are too unless\n"
    "'--no-globals' is given.";
const char *Objc_help =
    "Objective-C: the definitions of classes, categories, protocols and\n"
    "methods are tags, along with what is a tag in C (see --help --lang=c).";
const char *Mercury_help =
    "Mercury: declarations that start a line with ':-' are tags; with\n"
    "'--declarations', the first clause of each predicate or function too.";
const char *Pascal_help = "Pascal: the functions and procedures a file defines are tags.";
const char *Perl_help =
    "Perl: packages and subroutines are tags, named PACKAGE::SUB with\n"
    "'--class-qualify'; variables from 'my' and 'local' are tags with\n"
    "'--globals'.";
const char *PHP_help =
    "PHP: functions, classes and defined constants are tags; variables\n"
    "too unless '--no-members' is given.";
const char *PS_help = "PostScript: the procedures a file defines are tags.";
const char *Prolog_help = "Prolog: the predicates and rules that start a line are tags.";
const char *Python_help = "Python: every 'def' and 'class' is a tag.";
const char *Ruby_help =
    "Ruby: 'def', 'class' and 'module' are tags, as are constants and the\n"
    "names given to attribute accessors.";
const char *Rust_help = "Rust: what 'fn', 'struct', 'enum' and 'macro_rules!' define is a tag.";
const char *Scheme_help =
    "Scheme: what a form starting with 'def' defines is a tag, and so is a\n"
    "variable set with 'set!' at the top level.";
const char *TeX_help =
    "TeX and LaTeX: the argument of a sectioning, label, citation, index or\n"
    "definition command (\\chapter, \\section, \\label, \\cite, \\def,\n"
    "\\newcommand and the like) is a tag.  The environment variable TEXTAGS,\n"
    "a colon-separated list of command names, adds commands to that list.";
const char *Texinfo_help = "Texinfo: every '@node' line is a tag.";
const char *Yacc_help =
    "Yacc and Bison: the nonterminal each rule defines is a tag; the C parts\n"
    "of the file are read as C (see --help --lang=c).";
const char *auto_help =
    "'auto' is no language: it gives the choice back, so that each file's\n"
    "language follows from its name and its first line.";
const char *none_help =
    "'none' is no language: files are read only for the regexps given.";

language lang_names[] = {
    {"ada", Ada_help, Ada_funcs, Ada_suffixes, empty_list, empty_list, false},
    {"asm", Asm_help, Asm_labels, Asm_suffixes, empty_list, empty_list, false},
    {"c", default_C_help, default_C_entries, default_C_suffixes, empty_list, empty_list, false},
    {"c++", Cplusplus_help, Cplusplus_entries, Cplusplus_suffixes, empty_list, empty_list, false},
    {"c*", no_lang_help, Cstar_entries, Cstar_suffixes, empty_list, empty_list, false},
    {"cobol", Cobol_help, Cobol_paragraphs, Cobol_suffixes, empty_list, empty_list, false},
    {"erlang", Erlang_help, Erlang_functions, Erlang_suffixes, empty_list, Erlang_interpreters, false},
    {"forth", Forth_help, Forth_words, Forth_suffixes, empty_list, empty_list, false},
    {"fortran", Fortran_help, Fortran_functions, Fortran_suffixes, empty_list, empty_list, false},
    {"go", Go_help, Go_functions, Go_suffixes, empty_list, empty_list, false},
    {"html", HTML_help, HTML_labels, HTML_suffixes, empty_list, empty_list, false},
    {"java", Cjava_help, Cjava_entries, Cjava_suffixes, empty_list, empty_list, false},
    {"lisp", Lisp_help, Lisp_functions, Lisp_suffixes, empty_list, empty_list, false},
    {"lua", Lua_help, Lua_functions, Lua_suffixes, empty_list, Lua_interpreters, false},
    {"makefile", Makefile_help, Makefile_targets, empty_list, Makefile_filenames, empty_list, false},
    {"objc", Objc_help, plain_C_entries, Objc_suffixes, empty_list, empty_list, false},
    {"mercury", Mercury_help, Mercury_functions, Mercury_suffixes, empty_list, empty_list, false},
    {"pascal", Pascal_help, Pascal_functions, Pascal_suffixes, empty_list, empty_list, false},
    {"perl", Perl_help, Perl_functions, Perl_suffixes, empty_list, Perl_interpreters, false},
    {"php", PHP_help, PHP_functions, PHP_suffixes, empty_list, empty_list, false},
    {"postscript", PS_help, PS_functions, PS_suffixes, empty_list, empty_list, false},
    {"proc", no_lang_help, plain_C_entries, plain_C_suffixes, empty_list, empty_list, false},
    {"prolog", Prolog_help, Prolog_functions, Prolog_suffixes, empty_list, Prolog_interpreters, false},
    {"python", Python_help, Python_functions, Python_suffixes, empty_list, Python_interpreters, false},
    {"ruby", Ruby_help, Ruby_functions, Ruby_suffixes, Ruby_filenames, Ruby_interpreters, false},
    {"rust", Rust_help, Rust_entries, Rust_suffixes, empty_list, empty_list, false},
    {"scheme", Scheme_help, Scheme_functions, Scheme_suffixes, empty_list, empty_list, false},
    {"tex", TeX_help, TeX_commands, TeX_suffixes, empty_list, empty_list, false},
    {"texinfo", Texinfo_help, Texinfo_nodes, Texinfo_suffixes, empty_list, empty_list, false},
    {"yacc", Yacc_help, Yacc_entries, Yacc_suffixes, empty_list, empty_list, true},
    {"auto", auto_help, nullptr, empty_list, empty_list, empty_list, false},
    {"none", none_help, just_read_file, empty_list, empty_list, empty_list, false},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false},
};

// What the Objective-C test switches to; not a row of its own in the table.
language mercury_language = {"mercury", Mercury_help, Mercury_functions, Mercury_suffixes, empty_list, empty_list, false};


language *get_language_from_langname(const char *name) {
  if (name == nullptr) {
    error("empty language name");
    return nullptr;
  }
  for (language *lang = lang_names; lang->name; lang++)
    if (streq(name, lang->name)) return lang;
  error("unknown language \"%s\"", name);
  return nullptr;
}

language *get_language_from_interpreter(const char *interpreter) {
  for (language *lang = lang_names; lang->name; lang++)
    for (const char **ip = lang->interpreters; *ip; ip++)
      if (streq(*ip, interpreter)) return lang;
  return nullptr;
}

language *get_language_from_filename(const char *file, bool case_sensitive) {
  const char *slash = std::strrchr(file, '/');
  if (slash) file = slash + 1;
  auto same = [case_sensitive](const char *a, const char *b) { return case_sensitive ? streq(a, b) : strcaseeq(a, b); };
  for (language *lang = lang_names; lang->name; lang++)
    for (const char **name = lang->filenames; *name; name++)
      if (same(*name, file)) return lang;
  const char *suffix = std::strrchr(file, '.');
  if (!suffix) return nullptr;
  suffix++;
  for (language *lang = lang_names; lang->name; lang++)
    for (const char **ext = lang->suffixes; *ext; ext++)
      if (same(*ext, suffix)) return lang;
  return nullptr;
}

language *lang_named(const char *name) {
  for (language *lang = lang_names; lang->name; lang++)
    if (streq(name, lang->name)) return lang;
  return nullptr;
}

// Objective-C or Mercury, judged from the text of the open stream INF (then
// rewound).  A stream that cannot seek is not read and counts as Objective-C.
language *test_objc_is_mercury(FILE *inf, language *objc) {
  if (std::fseek(inf, 0, SEEK_SET) != 0) return objc;
  input_touched = true;
  intmax_t lines = 1, rule_signs = 0, percent_comments = 0, dotted_lines = 0;
  bool blank_line = false, commented = false, only_space_before = true, start_of_line = true, dot_seen = false;
  bool mercury = false, decided = false;
  int c;
  while (!decided && (c = getc(inf)) != EOF) {
    switch (c) {
      case '\t':
      case ' ':
        start_of_line = false;
        break;
      case '\n':
        if (!blank_line) lines++;
        if (dot_seen) dotted_lines++;
        commented = dot_seen = false;
        blank_line = only_space_before = start_of_line = true;
        break;
      case '#':
      case '@':
        if (only_space_before) {
          decided = true;  // a directive: Objective-C
          break;
        }
        only_space_before = start_of_line = dot_seen = blank_line = false;
        break;
      case '%':
        if (!commented) {
          percent_comments++;
          commented = true;
        }
        only_space_before = start_of_line = dot_seen = false;
        break;
      case '.':
        dot_seen = !commented;
        only_space_before = false;
        break;
      case '/': {
        int next = getc(inf);
        only_space_before = start_of_line = dot_seen = false;
        if (!commented) {
          if (next == '*')
            commented = true;
          else
            blank_line = false;
        }
        if (next == EOF) goto done;
        break;
      }
      case ':': {
        int next = getc(inf);
        if (start_of_line) {
          if (next == '-') {
            mercury = decided = true;
            break;
          }
        } else if (next == '-' && !commented) {
          rule_signs++;
        }
        only_space_before = start_of_line = dot_seen = blank_line = false;
        if (next == EOF) goto done;
        break;
      }
      default:
        only_space_before = start_of_line = dot_seen = blank_line = false;
    }
  }
done:
  if (!decided) mercury = static_cast<float>(rule_signs + percent_comments + dotted_lines) / lines > 0.5f;
  if (std::fseek(inf, 0, SEEK_SET) == -1) std::perror(infilename);
  else input_touched = false;
  return mercury ? &mercury_language : objc;
}

// ---------------------------------------------------------------------------
// Regular-expression tags

struct regexp {
  regexp *next;
  language *lang;
  char *pattern;  // the regexp text, for messages
  char *name;     // the name template, or ""
  re_pattern_buffer *pat;
  re_registers regs;
  bool error_signaled;
  bool ignore_case;
  bool multi_line;
};

regexp *p_head;

// Copies the text after the separator ARG[0] one place left, decoding the
// escapes, up to an unescaped separator; returns where it was, or none.
char *scan_separators(char *name) {
  char sep = name[0];
  char *copyto = name;
  bool quoted = false;
  for (++name; *name != '\0'; ++name) {
    if (quoted) {
      switch (*name) {
        case 'a': *copyto++ = '\007'; break;
        case 'b': *copyto++ = '\b'; break;
        case 'd': *copyto++ = 0177; break;
        case 'e': *copyto++ = 033; break;
        case 'f': *copyto++ = '\f'; break;
        case 'n': *copyto++ = '\n'; break;
        case 'r': *copyto++ = '\r'; break;
        case 't': *copyto++ = '\t'; break;
        case 'v': *copyto++ = '\v'; break;
        default:
          if (*name == sep) {
            *copyto++ = sep;
          } else {
            *copyto++ = '\\';
            *copyto++ = *name;
          }
      }
      quoted = false;
    } else if (*name == '\\') {
      quoted = true;
    } else if (*name == sep) {
      break;
    } else {
      *copyto++ = *name;
    }
  }
  if (*name != sep) name = nullptr;
  *copyto = '\0';
  return name;
}

unsigned char *case_fold_table() {
  auto *table = static_cast<unsigned char *>(xmalloc(CHAR_MAX - CHAR_MIN + 1));
  for (int i = 0; i <= UCHAR_MAX; i++) table[i] = i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i;
  return table;
}

void add_regex(char *regexp_pattern, language *lang) {
  if (std::strlen(regexp_pattern) < 3) {
    error("null regexp");
    return;
  }
  char sep = regexp_pattern[0];
  char *name = scan_separators(regexp_pattern);
  if (!name) {
    error("%s: unterminated regexp", regexp_pattern);
    return;
  }
  if (name[1] == sep) {
    error("null name for regexp \"%s\"", regexp_pattern);
    return;
  }
  char *modifiers = scan_separators(name);
  if (!modifiers) {  // no closing separator: what follows is modifiers
    modifiers = name;
    name = const_cast<char *>("");
  } else {
    modifiers += 1;
  }
  bool ignore_case = false, multi_line = false, single_line = true;
  for (; *modifiers; modifiers++) switch (*modifiers) {
      case 'N': break;
      case 'i': ignore_case = true; break;
      case 's': single_line = false; [[fallthrough]];
      case 'm':
        multi_line = true;
        need_filebuf = true;
        break;
      default: error("invalid regexp modifier '%c', ignoring", *modifiers);
    }
  auto *patbuf = xnew<re_pattern_buffer>();
  std::memset(patbuf, 0, sizeof *patbuf);
  patbuf->translate = ignore_case ? case_fold_table() : nullptr;
  patbuf->fastmap = static_cast<char *>(xmalloc(1 << CHAR_BIT));
  char *pattern = multi_line ? concat("^", regexp_pattern, "") : regexp_pattern;
  re_set_syntax(single_line ? 0 : RE_DOT_NEWLINE);
  const char *err = re_compile_pattern(pattern, std::strlen(pattern), patbuf);
  if (pattern != regexp_pattern) std::free(pattern);
  if (err) {
    error("%s while compiling pattern", err);
    regfree(patbuf);
    std::free(patbuf);
    return;
  }
  auto *rp = xnew<regexp>();
  std::memset(static_cast<void *>(rp), 0, sizeof *rp);
  rp->next = p_head;
  rp->lang = lang;
  rp->pattern = savestr(regexp_pattern);
  rp->name = savestr(name);
  rp->pat = patbuf;
  rp->error_signaled = false;
  rp->ignore_case = ignore_case;
  rp->multi_line = multi_line;
  p_head = rp;
}

// Drops the regexps added after KEEP (none: all of them).
void free_regexps_above(const regexp *keep) {
  while (p_head != keep) {
    regexp *rp = p_head;
    p_head = rp->next;
    std::free(rp->pattern);
    std::free(rp->name);
    regfree(rp->pat);
    std::free(rp->pat);
    std::free(rp->regs.start);
    std::free(rp->regs.end);
    std::free(rp);
  }
}

void free_regexps() { free_regexps_above(nullptr); }

// Regexp files open in the current chain of "@" arguments.
struct regex_file {
  const regex_file *outer;
  dev_t dev;
  ino_t ino;
};
const regex_file *open_regex_files;

void analyze_regex(char *regex_arg);

void read_regex_file(const char *regexfile) {
  FILE *fp = std::fopen(regexfile, "r");
  if (!fp) pfatal(regexfile);
  struct stat st = {};
  if (fstat(fileno(fp), &st) == 0) {
    for (const regex_file *rf = open_regex_files; rf; rf = rf->outer)
      if (rf->dev == st.st_dev && rf->ino == st.st_ino) {
        error("regexp file %s is already being read; skipping it", regexfile);
        std::fclose(fp);
        return;
      }
  }
  regex_file self = {open_regex_files, st.st_dev, st.st_ino};
  open_regex_files = &self;
  linebuffer regexbuf;
  linebuffer_init(&regexbuf);
  while (readline_internal(&regexbuf, fp, regexfile, false) > 0) analyze_regex(regexbuf.buffer);
  linebuffer_free(&regexbuf);
  open_regex_files = self.outer;
  if (std::fclose(fp) == EOF) pfatal(regexfile);
}

// One -r, -c or -R argument (none for -R), or one line of a regexp file.
void analyze_regex(char *regex_arg) {
  if (!regex_arg) {
    free_regexps();
    return;
  }
  switch (regex_arg[0]) {
    case '\0':
    case ' ':
    case '\t':
      return;
    case '@':
      read_regex_file(regex_arg + 1);
      return;
    case '{': {
      char *lang_name = regex_arg + 1;
      char *cp = std::strchr(lang_name, '}');
      if (!cp) {
        error("unterminated language name in regex: %s", regex_arg);
        return;
      }
      *cp = '\0';
      language *lang = get_language_from_langname(lang_name);
      if (lang) add_regex(cp + 1, lang);
      return;
    }
    default:
      add_regex(regex_arg, nullptr);
  }
}

// The tag name from template OUT and the last match of IN.
char *substitute(const char *in, const char *out, const re_registers *regs) {
  size_t outlen = std::strlen(out);
  if (outlen > 0 && out[outlen - 1] == '\\') fatal("pattern error in \"%s\"", out);
  auto group = [regs](int dig, regoff_t *start) -> size_t {
    if (static_cast<unsigned>(dig) >= regs->num_regs || regs->start[dig] < 0) return 0;
    *start = regs->start[dig];
    return regs->end[dig] - regs->start[dig];
  };
  size_t size = 0;
  for (const char *t = out; *t; t++) {
    if (*t == '\\') {
      t++;
      regoff_t start;
      size += *t >= '0' && *t <= '9' ? group(*t - '0', &start) : 1;
    } else {
      size++;
    }
  }
  char *result = static_cast<char *>(xmalloc(size + 1));
  char *r = result;
  for (const char *t = out; *t; t++) {
    if (*t == '\\') {
      t++;
      if (*t >= '0' && *t <= '9') {
        regoff_t start = 0;
        size_t len = group(*t - '0', &start);
        std::memcpy(r, in + start, len);
        r += len;
      } else {
        *r++ = *t;
      }
    } else {
      *r++ = *t;
    }
  }
  *r = '\0';
  return result;
}

// By name: the Objective-C test's Mercury row is Mercury for the regexps too.
bool regex_applies(const regexp *rp, const language *lang) {
  return rp->lang == nullptr || (lang && streq(rp->lang->name, lang->name));
}

// Reports a matching failure of RP once per run; MATCH is -2 or an empty match.
void regex_match_error(regexp *rp, regoff_t match) {
  if (rp->error_signaled) return;
  if (match == -2)
    error("regexp stack overflow while matching \"%s\"", rp->pattern);
  else
    error("regexp matches the empty string: \"%s\"", rp->pattern);
  rp->error_signaled = true;
}

void regex_make_tag(regexp *rp, const char *buffer, const char *linestart, ptrdiff_t len) {
  char *name = rp->name[0] == '\0' ? nullptr : substitute(buffer, rp->name, &rp->regs);
  if (debug)
    std::fprintf(stderr, "%s on %s:%" PRIdMAX ": %.*s\n", name && name[0] ? name : "(unnamed)", curfdp->taggedfname,
                 lineno, static_cast<int>(std::strcspn(linestart, "\n")), linestart);
  pfnote(name, true, linestart, len, lineno, linecharno);
}

void regex_tag_singleline(linebuffer *lbp) {
  for (regexp *rp = p_head; rp; rp = rp->next) {
    if (rp->multi_line || !regex_applies(rp, fdhead->lang)) continue;
    regoff_t match = re_match(rp->pat, lbp->buffer, lbp->len, 0, &rp->regs);
    if (match == -1) continue;
    if (match <= 0) {
      regex_match_error(rp, match);
      continue;
    }
    regex_make_tag(rp, lbp->buffer, lbp->buffer, match);
  }
}

void regex_tag_multiline() {
  char *buffer = filebuf.buffer;
  for (regexp *rp = p_head; rp; rp = rp->next) {
    if (!rp->multi_line || !regex_applies(rp, curfdp->lang)) continue;
    lineno = 1;
    charno = linecharno = 0;
    while (charno < filebuf.len) {
      regoff_t match = re_search(rp->pat, buffer, filebuf.len, charno, filebuf.len - charno, &rp->regs);
      if (match == -1) break;
      if (match == -2 || rp->regs.end[0] == match) {
        regex_match_error(rp, match);
        break;
      }
      while (charno < rp->regs.end[0])
        if (buffer[charno++] == '\n') lineno++, linecharno = charno;
      regex_make_tag(rp, buffer, buffer + linecharno, charno - linecharno + 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Input files

struct compressor {
  const char *suffix;
  const char *const *command;
};

const char *const gzip_command[] = {"gzip", "-d", "-c", nullptr};
const char *const bzip2_command[] = {"bzip2", "-d", "-c", nullptr};
const char *const xz_command[] = {"xz", "-d", "-c", nullptr};
const char *const zstd_command[] = {"zstd", "-d", "-c", nullptr};

const compressor compressors[] = {
    {"z", gzip_command},  {"Z", gzip_command},   {"gz", gzip_command}, {"GZ", gzip_command},
    {"bz2", bzip2_command}, {"xz", xz_command}, {"zst", zstd_command}, {nullptr, nullptr},
};

const compressor *get_compressor_from_suffix(const char *file, char **extptr) {
  const char *slash = std::strrchr(file, '/');
  const char *dot = std::strrchr(file, '.');
  if (!dot || (slash && dot < slash)) return nullptr;
  for (const compressor *compr = compressors; compr->suffix; compr++)
    if (streq(compr->suffix, dot + 1)) {
      if (extptr) *extptr = const_cast<char *>(dot);
      return compr;
    }
  return nullptr;
}

// Runs ARGV with its standard output on OUT_FD; returns whether it ran and
// exited with status 0.  No shell: a name is one word, whatever it holds.
bool run_command(const char *const argv[], int out_fd, char *const envp[]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  pid_t pid;
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    errno = err;
    return false;
  }
  int status;
  while (waitpid(pid, &status, 0) == -1)
    if (errno != EINTR) return false;
  errno = 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Decompresses REAL_NAME with COMPR into a fresh temporary file; returns it
// open for reading and its name in *TMP_NAME, or none with the failure
// reported.
FILE *decompress(const compressor *compr, const char *real_name, char **tmp_name) {
  const char *tmpdir = std::getenv("TMPDIR");
  if (!tmpdir) tmpdir = "/tmp";
  size_t len = std::strlen(tmpdir);
  char *name = concat(tmpdir, len > 0 && tmpdir[len - 1] == '/' ? "" : "/", "qtXXXXXX");
  int fd = gen_tempname(name, 0, O_CLOEXEC, GT_FILE);
  if (fd < 0) {
    std::perror(real_name);
    std::free(name);
    return nullptr;
  }
  const char *argv[8];
  int n = 0;
  for (const char *const *w = compr->command; *w; w++) argv[n++] = *w;
  argv[n++] = "--";
  argv[n++] = real_name;
  argv[n] = nullptr;
  bool ok = run_command(argv, fd, environ);
  int run_errno = errno;
  close(fd);
  FILE *inf = nullptr;
  if (!ok) {
    if (run_errno != 0) {
      errno = run_errno;
      std::perror(real_name);
    } else {
      error("cannot decompress %s", real_name);
    }
  } else if (!(inf = std::fopen(name, "rb"))) {
    std::perror(real_name);
  }
  if (!inf) {
    unlink(name);
    std::free(name);
    return nullptr;
  }
  *tmp_name = name;
  return inf;
}

void find_entries(FILE *inf);

fdesc *make_fdesc(const char *file, language *lang) {
  char *absname = absolute_filename(file, cwd);
  char *taggedfname = filename_is_absolute(file) ? savestr(absname) : relative_filename(file, tagfiledir);
  return push_fdesc(savestr(file), absname, absolute_dirname(file, cwd), taggedfname, lang, true);
}

void free_fdesc(fdesc *fdp) {
  count_given_hash(fdp->infname_hash, -1);
  std::free(fdp->infname);
  std::free(fdp->infabsname);
  std::free(fdp->infabsdir);
  std::free(fdp->taggedfname);
  std::free(fdp->prop);
  std::free(fdp);
}

// Tags the open stream INF under the name FILE.
void process_file(FILE *inf, const char *file, language *lang) {
  char *given = savestr(file);
  canonicalize_filename(given);
  infilename = given;
  input_touched = false;
  curfdp = make_fdesc(given, lang);
  find_entries(inf);
  if (!vitags && curfdp->usecharno && !curfdp->lang->metasource) {
    node **npp = &nodehead;
    while (*npp && (*npp)->fdp != curfdp) npp = &(*npp)->left;
    node *np = *npp;
    *npp = nullptr;
    put_entries(np);
    free_tree(np);
    last_node = nullptr;
  }
  infilename = nullptr;
  std::free(given);
}

void process_file_name(const char *name, language *lang) {
  char *file = savestr(name);
  canonicalize_filename(file);
  if (streq(file, tagfile) && !streq(tagfile, "-")) {
    error("skipping inclusion of %s in self.", file);
    std::free(file);
    return;
  }
  char *ext = nullptr;
  const compressor *compr = get_compressor_from_suffix(file, &ext);
  char *uncompressed_name = compr ? savenstr(file, ext - file) : savestr(file);
  size_t hash = name_hash(uncompressed_name);
  for (fdesc *fdp = given_hash_known(hash) ? fdhead : nullptr; fdp; fdp = fdp->next)
    if (fdp->infname_hash == hash && streq(fdp->infname, uncompressed_name)) {
      std::free(uncompressed_name);
      std::free(file);
      return;
    }
  char *real_name = savestr(file);
  FILE *inf = std::fopen(file, "rb");
  if (!inf) {
    int file_errno = errno;
    if (compr) {
      compr = nullptr;
      std::free(real_name);
      real_name = savestr(uncompressed_name);
      inf = std::fopen(real_name, "rb");
    } else {
      for (const compressor *c = compressors; c->suffix && !inf; c++) {
        std::free(real_name);
        real_name = concat(file, ".", c->suffix);
        if ((inf = std::fopen(real_name, "rb"))) compr = c;
      }
    }
    if (!inf) {
      errno = file_errno;
      std::perror(file);
      std::free(real_name);
      std::free(uncompressed_name);
      std::free(file);
      return;
    }
  }
  char *tmp_name = nullptr;
  if (compr) {
    std::fclose(inf);
    inf = decompress(compr, real_name, &tmp_name);
  }
  if (inf) {
    process_file(inf, uncompressed_name, lang);
    bool closed = std::fclose(inf) == 0;
    if (tmp_name) unlink(tmp_name);
    if (!closed) pfatal(file);
  }
  std::free(tmp_name);
  std::free(real_name);
  std::free(uncompressed_name);
  std::free(file);
  curfdp = nullptr;
  last_node = nullptr;
}

// Removes the records (and tags) of files generated from the metasource now
// being read: they carry its written name through #line directives.
void withdraw_generated_records() {
  fdesc **fdpp = &fdhead;
  while (*fdpp) {
    fdesc *fdp = *fdpp;
    if (fdp != curfdp && streq(fdp->taggedfname, curfdp->taggedfname)) {
      *fdpp = fdp->next;
      invalidate_nodes(fdp);
      if (last_written_fdp == fdp) last_written_fdp = nullptr;
      free_fdesc(fdp);
    } else {
      fdpp = &fdp->next;
    }
  }
}

void run_scanner(scanner parser, FILE *inf) {
  if (!no_line_directive && curfdp->lang && curfdp->lang->metasource) withdraw_generated_records();
  filebuf.len = 0;
  filebuf.buffer[0] = '\0';
  lineno = charno = linecharno = 0;
  discard_until_line_directive = false;
  reset_input(inf);
  filebuf_in_use = need_filebuf;
  parser(inf);
  filebuf_in_use = false;
  regex_tag_multiline();
}

// The interpreter named on a "#!" first line in LB, or none.
language *get_language_from_sharp_bang() {
  if (lb.len < 2 || lb.buffer[0] != '#' || lb.buffer[1] != '!') return nullptr;
  char *lp = std::strrchr(lb.buffer + 2, '/');
  lp = lp ? lp + 1 : skip_spaces(lb.buffer + 2);
  char *cp = skip_non_spaces(lp);
  if (cp - lp == 3 && strneq(lp, "env", 3)) {
    lp = skip_spaces(cp);
    cp = skip_non_spaces(lp);
  }
  *cp = '\0';
  return *lp ? get_language_from_interpreter(lp) : nullptr;
}

void find_entries(FILE *inf) {
  language *lang = curfdp->lang;
  if (!(lang && lang->function)) {
    lang = get_language_from_filename(curfdp->infname, true);
    if (lang && lang->function && streq(lang->name, "objc")) lang = test_objc_is_mercury(inf, lang);
  }
  if (!(lang && lang->function)) {
    lang = readline_internal(&lb, inf, infilename, false) > 0 ? get_language_from_sharp_bang() : nullptr;
  }
  if (!(lang && lang->function)) lang = get_language_from_filename(curfdp->infname, false);
  if (lang && lang->function) {
    curfdp->lang = lang;
    run_scanner(lang->function, inf);
    return;
  }
  intmax_t before = tags_added;
  curfdp->lang = lang_named("fortran");
  run_scanner(curfdp->lang->function, inf);
  if (tags_added == before) {
    curfdp->lang = lang_named(cplusplus ? "c++" : "c");
    run_scanner(curfdp->lang->function, inf);
  }
}

// ---------------------------------------------------------------------------
// The command line

enum arg_kind { at_language, at_regexp, at_filename, at_stdin, at_end };

struct argument {
  arg_kind arg_type;
  language *lang;
  char *what;
};

enum { STDIN = 0x1001 };

const option longopts[] = {
    {"append", no_argument, nullptr, 'a'},
    {"packages-only", no_argument, &packages_only, 1},
    {"c++", no_argument, nullptr, 'C'},
    {"debug", no_argument, &debug, 1},
    {"declarations", no_argument, &declarations, 1},
    {"no-line-directive", no_argument, &no_line_directive, 1},
    {"no-duplicates", no_argument, &no_duplicates, 1},
    {"help", no_argument, nullptr, 'h'},
    {"ignore-indentation", no_argument, nullptr, 'I'},
    {"language", required_argument, nullptr, 'l'},
    {"members", no_argument, &members, 1},
    {"no-members", no_argument, &members, 0},
    {"output", required_argument, nullptr, 'o'},
    {"class-qualify", no_argument, &class_qualify, 1},
    {"regex", required_argument, nullptr, 'r'},
    {"no-regex", no_argument, nullptr, 'R'},
    {"ignore-case-regex", required_argument, nullptr, 'c'},
    {"parse-stdin", required_argument, nullptr, STDIN},
    {"version", no_argument, nullptr, 'V'},
#if !VITAGS
    {"no-defines", no_argument, nullptr, 'D'},
    {"no-globals", no_argument, &globals, 0},
    {"include", required_argument, nullptr, 'i'},
#else
    {"backward-search", no_argument, nullptr, 'B'},
    {"cxref", no_argument, nullptr, 'x'},
    {"defines", no_argument, nullptr, 'd'},
    {"globals", no_argument, &globals, 1},
    {"typedefs", no_argument, nullptr, 't'},
    {"typedefs-and-c++", no_argument, nullptr, 'T'},
    {"update", no_argument, nullptr, 'u'},
    {"vgrind", no_argument, nullptr, 'v'},
    {"no-warn", no_argument, nullptr, 'w'},
#endif
    {nullptr, 0, nullptr, 0},
};

const char *const shortopts = vitags ? "-ac:Cf:Il:o:Qr:RSVhHBxdtTuvw" : "-ac:Cf:Il:o:Qr:RSVhHDi:";

[[noreturn]] void print_version() {
  std::printf("%s (KRU Rerid %s)\n", vitags ? "vitags" : "qtags", RERID_VERSION);
  std::printf("This program is part of rerid and comes with no warranty.\n");
  std::exit(EXIT_SUCCESS);
}

void print_language_names() {
  std::puts("\nThese are the currently supported languages, along with the\n"
            "default file names and dot suffixes:");
  for (language *lang = lang_names; lang->name; lang++) {
    std::printf("  %-*s", 10, lang->name);
    for (const char **name = lang->filenames; *name; name++) std::printf(" %s", *name);
    for (const char **ext = lang->suffixes; *ext; ext++) std::printf(" .%s", *ext);
    std::puts("");
  }
  std::puts("where 'auto' means use default language for files based on file\n"
            "name and content, and 'none' means regexps only.  A file whose name\n"
            "gives no language is judged by its first line: \"#!\" and the name of an\n"
            "interpreter.  If no such sequence is found,\n"
            "Fortran is tried first; if no tags are found, C is tried next.\n"
            "When parsing any C file, a \"class\" or \"template\" keyword\n"
            "switches to C++.");
  std::puts("Compressed files are supported using gzip, bzip2, xz, and zstd.\n"
            "\n"
            "For detailed help on a given language use, for example,\n"
            "qtags --help --lang=ada.");
}

[[noreturn]] void print_help(const argument *argbuffer) {
  bool help_for_lang = false;
  for (; argbuffer->arg_type != at_end; argbuffer++)
    if (argbuffer->arg_type == at_language) {
      if (help_for_lang) std::puts("");
      std::puts(argbuffer->lang->help);
      help_for_lang = true;
    }
  if (help_for_lang) std::exit(EXIT_SUCCESS);

  std::printf("Usage: %s [options] [[regex-option ...] file-name] ...\n\n", progname);
  std::printf("These are the options accepted by %s.\n", progname);
  std::puts("You may use unambiguous abbreviations for the long option names.\n"
            "  A - as file name means read names from stdin (one per line).\n"
            "Absolute names are stored in the output file as they are.\n"
            "Relative ones are stored relative to the output file's directory.\n");
  auto paragraph = [](const char *forms, const char *text) { std::printf("%s\n        %s\n", forms, text); };
  paragraph("-a, --append", "Add the new entries to the end of the tag file instead of replacing it.");
  paragraph("--packages-only", "In Ada, tag packages and nothing else.");
  if (vitags) paragraph("-B, --backward-search", "Write '?' search commands, which vi runs backwards, instead of '/'.");
  paragraph("--declarations",
         vitags ? "Tag function declarations of C and its relatives, and extern variables with --globals."
                : "Tag function declarations of C and its relatives, and extern variables unless --no-globals.");
  if (vitags)
    paragraph("-d, --defines", "Tag #define constants and enum constants of C.");
  else
    paragraph("-D, --no-defines", "Leave #define constants and enum constants of C untagged, for a smaller file.");
  if (!vitags)
    paragraph("-i FILE, --include=FILE",
           "End the tag file with a note that FILE is a tag file to search\n        after this one.");
  paragraph("-l LANG, --language=LANG",
         "Read the files that follow as LANG, up to the next --language.\n        'auto' gives the choice back.");
  if (vitags)
    paragraph("--globals", "Tag global variables in the languages that have them.");
  else
    paragraph("--no-globals", "Leave global variables untagged, for a smaller file.");
  paragraph("--no-line-directive", "Take no notice of #line directives.");
  if (vitags)
    paragraph("--members", "Tag the members of structures and classes.");
  else
    paragraph("--no-members", "Leave the members of structures and classes untagged.");
  paragraph("-Q, --class-qualify",
         "Name members after their class: class::member in C++ and Perl,\n"
         "        class.member in Java, class(category) and full method names\n        in Objective-C.");
  paragraph("-r REGEXP, --regex=REGEXP or --regex=@regexfile",
         "Tag every line of the files that follow where REGEXP matches at the\n"
         "        line's start.  REGEXP is /TAGREGEXP/TAGNAME/MODS: TAGNAME (with \\1\n"
         "        to \\9 for groups) names the tags, and may be left out with its '/';\n"
         "        MODS are letters: i ignores case, m lets a match span lines, s also\n"
         "        lets '.' match a newline.  {LANG}REGEXP is for LANG files only;\n"
         "        @regexfile reads one REGEXP per line.  For example, for Tcl:\n"
         "          --regex='/proc[ \\t]+\\([^ \\t]+\\)/\\1/'");
  paragraph("-R, --no-regex", "Forget the regexps given so far, for the files that follow.");
  paragraph("-I, --ignore-indentation",
         "In C and C++, do not take a closing brace in the first column as the\n        end of a definition.");
  paragraph("-o FILE, --output=FILE", "Write the tags to FILE; '-' is standard output.");
  paragraph("--parse-stdin=NAME", "Read source text from standard input, its tags recorded under NAME.");
  if (vitags) {
    paragraph("-t, --typedefs", "Tag C and Ada typedefs.");
    paragraph("-T, --typedefs-and-c++", "Tag C typedefs, struct, enum and union names, and C++ member functions.");
    paragraph("-u, --update",
           "Replace the entries of the files named in an existing tag file and sort\n"
           "        it again; rebuilding the whole file is often quicker.");
    paragraph("-v, --vgrind", "Print an index on standard output, with the page of each tag.");
    paragraph("-x, --cxref", "Print a cross-reference on standard output, with the line of each tag.");
  }
  paragraph("-V, --version\n-h, --help",
         "Print the version, or this help; with --language options, --help\n"
         "        prints what is tagged in those languages.");
  print_language_names();
  std::puts("");
  std::printf("Report bugs to %s\n", bug_address);
  std::exit(EXIT_SUCCESS);
}

// The working directory, canonical and ending in '/'.
char *get_cwd() {
  size_t size = 200;
  char *buf;
  for (;;) {
    buf = static_cast<char *>(xmalloc(size));
    if (getcwd(buf, size)) break;
    if (errno != ERANGE) pfatal("getcwd");
    std::free(buf);
    if (__builtin_mul_overflow(size, 2, &size)) memory_full();
  }
  canonicalize_filename(buf);
  size_t len = std::strlen(buf);
  if (len == 0 || buf[len - 1] != '/') {
    char *slashed = concat(buf, "/", "");
    std::free(buf);
    buf = slashed;
  }
  return buf;
}

// Copies FROM's bytes over TO, for a rename that failed.
void copy_file_back(const char *from, const char *to) {
  FILE *in = std::fopen(from, "rb");
  if (!in) pfatal(from);
  FILE *out = std::fopen(to, "wb");
  if (!out) pfatal(to);
  int c;
  while ((c = getc(in)) != EOF)
    if (putc(c, out) == EOF) pfatal("cannot write");
  if (std::ferror(in)) pfatal(from);
  if (std::fclose(in) == EOF) pfatal(from);
  if (std::fclose(out) == EOF) pfatal(to);
  if (unlink(from) < 0) pfatal("unlink error");
}

// Drops from the tag file every line of the file named WHAT.
void remove_file_entries(const char *what) {
  FILE *otags = std::fopen("OTAGS", "wb");
  if (!otags) pfatal("OTAGS");
  FILE *old = std::fopen(tagfile, "rb");
  if (!old) pfatal(tagfile);
  char *needle = concat("\t", what, "\t");
  linebuffer line;
  linebuffer_init(&line);
  while (readline_internal(&line, old, tagfile, true) > 0) {
    if (std::ferror(old)) pfatal(tagfile);
    if (!std::strstr(line.buffer, needle) && std::fprintf(otags, "%s\n", line.buffer) < 0) pfatal(tagfile);
  }
  if (std::ferror(old)) pfatal(tagfile);
  linebuffer_free(&line);
  std::free(needle);
  if (std::fclose(otags) == EOF) pfatal("OTAGS");
  if (std::fclose(old) == EOF) pfatal(tagfile);
  if (std::rename("OTAGS", tagfile) != 0) copy_file_back("OTAGS", tagfile);
}

// The environment with LC_ALL=C, so that sort orders bytes as the tree does.
char **c_locale_environment() {
  size_t n = 0;
  while (environ[n]) n++;
  char **envp = xnew<char *>(n + 2);
  size_t k = 0;
  for (size_t i = 0; i < n; i++)
    if (!strneq(environ[i], "LC_ALL=", 7)) envp[k++] = environ[i];
  envp[k++] = const_cast<char *>("LC_ALL=C");
  envp[k] = nullptr;
  return envp;
}

// Sorts the tag file in place, duplicate lines removed; the exit status.
int sort_tag_file() {
  const char *argv[] = {"sort", "-u", "-o", tagfile, "--", tagfile, nullptr};
  char **envp = c_locale_environment();
  bool ok = run_command(argv, -1, envp);
  int err = errno;
  std::free(envp);
  if (!ok && err != 0) {
    errno = err;
    std::perror("sort");
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

// A tag file is written under a temporary name beside it and renamed over it
// only once complete, so a run that fails leaves the old file as it was.
char *pending_tagfile;  // the temporary name, until renamed or removed
const char *replaced_tagfile;  // what it is renamed to: the tag file, links followed

void remove_pending_tagfile() {
  if (pending_tagfile) unlink(pending_tagfile);
}

// Starts the temporary as a copy of the old tag file, for appending.
void copy_old_tag_file(FILE *out) {
  FILE *in = std::fopen(tagfile, "rb");
  if (!in) {
    if (errno == ENOENT) return;
    pfatal(tagfile);
  }
  char buf[BUFSIZ];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, out) != n) pfatal(tagfile);
  if (std::ferror(in)) pfatal(tagfile);
  std::fclose(in);
}

// Opens the tag file for the run's output. Standard output, devices and other
// files that are not regular are written in place, as they cannot be replaced;
// so is a file in a directory where no new file can be made. A symbolic link
// is followed, so that its target is replaced and the link stays.
void open_tag_file() {
  if (streq(tagfile, "-")) {
    tagf = stdout;
    return;
  }
  struct stat st;
  bool exists = stat(tagfile, &st) == 0;
  if (exists && access(tagfile, W_OK) != 0) pfatal(tagfile);  // a file the user may not write stays
  char *tmpl = nullptr;
  int fd = -1;
  if (!strneq(tagfile, "/dev/", 5) && (!exists || S_ISREG(st.st_mode))) {
    char *target = exists ? realpath(tagfile, nullptr) : nullptr;
    replaced_tagfile = target ? target : tagfile;
    tmpl = concat(replaced_tagfile, ".XXXXXX", "");
    fd = gen_tempname(tmpl, 0, O_CLOEXEC, GT_FILE);
  }
  if (fd < 0) {
    std::free(tmpl);
    if (!(tagf = std::fopen(tagfile, append_to_tagfile ? "ab" : "wb"))) pfatal(tagfile);
    return;
  }
  pending_tagfile = tmpl;
  static bool registered;
  if (!registered) registered = std::atexit(remove_pending_tagfile) == 0;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0 || !(tagf = fdopen(fd, "wb"))) pfatal(tagfile);
  if (append_to_tagfile) copy_old_tag_file(tagf);
}

void close_tag_file() {
  if (close_stream(tagf) != 0) pfatal(tagfile);
  if (!pending_tagfile) return;
  if (std::rename(pending_tagfile, replaced_tagfile) != 0) pfatal(tagfile);
  std::free(pending_tagfile);
  pending_tagfile = nullptr;
}

// The working directory, the tag file's directory and the line buffers.
void prepare_run() {
  cwd = get_cwd();
  if (streq(tagfile, "-") || strneq(tagfile, "/dev/", 5)) {
    tagfiledir = savestr(cwd);
  } else {
    char *canonical = savestr(tagfile);
    canonicalize_filename(canonical);
    tagfile = canonical;
    tagfiledir = absolute_dirname(tagfile, cwd);
  }
  linebuffer_init(&lb);
  linebuffer_init(&filebuf);
}

[[maybe_unused]] int run(int argc, char **argv) {
  progname = argv[0];
  std::vector<argument> argbuffer(size_t(argc) + 1);
  std::vector<char *> includes(size_t(argc) + 1);
  std::deque<std::string> folded_regexps;  // the texts -c makes; a deque never moves them
  int current_arg = 0, file_count = 0, include_count = 0;
  bool help_asked = false, parsing_stdin = false;
  constantypedefs = typedefs = typedefs_or_cplusplus = members = globals = 1;

  int opt;
  while ((opt = getopt_long(argc, argv, shortopts, longopts, nullptr)) != -1) {
    switch (opt) {
      case 0:  // a flag, set by the parser
        break;
      case 1:  // a file name in place
        argbuffer[current_arg++] = {at_filename, nullptr, optarg};
        file_count++;
        break;
      case STDIN:
        if (parsing_stdin) fatal("cannot parse standard input more than once");
        argbuffer[current_arg++] = {at_stdin, nullptr, optarg};
        file_count++;
        parsing_stdin = true;
        break;
      case 'a': append_to_tagfile = 1; break;
      case 'C': cplusplus = 1; break;
      case 'f':
      case 'o':
        if (tagfile) {
          error("-o option may only be given once.");
          suggest_asking_for_help();
        }
        tagfile = optarg;
        break;
      case 'I':
      case 'S': ignoreindent = 1; break;
      case 'l':
        if (language *lang = get_language_from_langname(optarg)) argbuffer[current_arg++] = {at_language, lang, nullptr};
        break;
      case 'c':
        argbuffer[current_arg++] = {at_regexp, nullptr, folded_regexps.emplace_back(std::string(optarg) + "i").data()};
        break;
      case 'r': argbuffer[current_arg++] = {at_regexp, nullptr, optarg}; break;
      case 'R': argbuffer[current_arg++] = {at_regexp, nullptr, nullptr}; break;
      case 'Q': class_qualify = 1; break;
      case 'V': print_version();
      case 'h':
      case 'H': help_asked = true; break;
      case 'D': constantypedefs = 0; break;
      case 'i': includes[include_count++] = optarg; break;
      case 'B': searchar = '?'; break;
      case 'd': constantypedefs = 1; break;
      case 't': typedefs = 1; break;
      case 'T': typedefs = typedefs_or_cplusplus = 1; break;
      case 'u': update = true; break;
      case 'v': vgrind_style = true; [[fallthrough]];
      case 'x': cxref_style = true; break;
      case 'w': no_warnings = true; break;
      default: suggest_asking_for_help();
    }
  }
  for (; optind < argc; optind++) {
    argbuffer[current_arg++] = {at_filename, nullptr, argv[optind]};
    file_count++;
  }
  argbuffer[current_arg] = {at_end, nullptr, nullptr};

  if (help_asked) print_help(argbuffer.data());

  if (file_count == 0 && (vitags || include_count == 0)) {
    error("no input files specified.");
    suggest_asking_for_help();
  }
  if (!tagfile) tagfile = vitags ? "tags" : "TAGS";
  prepare_run();

  if (!vitags) open_tag_file();

  language *lang = nullptr;
  for (argument *arg = argbuffer.data(); arg->arg_type != at_end; arg++) {
    switch (arg->arg_type) {
      case at_language: lang = arg->lang; break;
      case at_regexp: analyze_regex(arg->what); break;
      case at_filename:
        if (streq(arg->what, "-")) {
          if (parsing_stdin) fatal("cannot parse standard input AND read file names from it");
          linebuffer names;
          linebuffer_init(&names);
          while (readline_internal(&names, stdin, "-", false) > 0) process_file_name(names.buffer, lang);
          linebuffer_free(&names);
        } else {
          process_file_name(arg->what, lang);
        }
        break;
      case at_stdin:
        process_file(stdin, arg->what, lang);
        curfdp = nullptr;
        last_node = nullptr;
        break;
      case at_end: break;
    }
  }
  free_regexps();
  linebuffer_free(&lb);
  linebuffer_free(&filebuf);

  if (!vitags) {
    put_entries(nodehead);
    free_tree(nodehead);
    nodehead = nullptr;
    for (fdesc *fdp = fdhead; fdp; fdp = fdp->next)
      if (!fdp->written) std::fprintf(tagf, "\f\n%s,0\n", fdp->taggedfname);
    for (int i = 0; i < include_count; i++) std::fprintf(tagf, "\f\n%s,include\n", includes[i]);
    close_tag_file();
    return EXIT_SUCCESS;
  }
  if (cxref_style) {
    put_entries(nullptr);
    free_vi_store();
    if (close_stream(stdout) != 0) pfatal("standard output");
    return EXIT_SUCCESS;
  }
  if (streq(tagfile, "-")) {  // standard output: nothing to update or sort
    tagf = stdout;
    put_entries(nullptr);
    free_vi_store();
    close_tag_file();
    return EXIT_SUCCESS;
  }
  if (update) {
    for (argument *arg = argbuffer.data(); arg->arg_type != at_end; arg++)
      if (arg->arg_type == at_filename || arg->arg_type == at_stdin) remove_file_entries(arg->what);
    append_to_tagfile = 1;
  }
  open_tag_file();
  put_entries(nullptr);
  free_vi_store();
  close_tag_file();
  if (!append_to_tagfile && !update) return EXIT_SUCCESS;
  return sort_tag_file();
}

}  // namespace

// The checks of the scanners' entry points and the fuzz target include this
// file with QTAGS_NO_MAIN and drive those entry points themselves.
#ifndef QTAGS_NO_MAIN
int main(int argc, char **argv) {
  progname = argv[0];
  std::set_new_handler(memory_full);
  try {
    return run(argc, argv);
  } catch (const std::length_error &) {
    memory_full();
  } catch (const std::bad_alloc &) {
    memory_full();
  }
}
#endif
