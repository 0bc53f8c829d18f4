// The line-scrolling cost model of text terminals: the per-frame costs of
// inserting and deleting lines, and the plan, made by dynamic programming,
// that turns the old screen lines into the new ones at the least output.
#pragma once

#include <cstdint>

struct frame;
struct glyph_matrix;

// A cost no plan can pay; any sum with it stays out of reach.
constexpr int scroll_impossible_cost = 1000000;

// One cell of the plan's matrix: the cheapest ways of making new lines 1..i
// from old lines 1..j, ending in a write, an insertion or a deletion.
struct matrix_elt {
  int32_t write_cost, insert_cost, delete_cost;
  int32_t insert_count, delete_count, write_count;
};

// Fill OV (first line) and MF (each further line) for every line of F from
// fixed costs OV1, OVN and per-line padding PF1, PFN (in tenths).
void line_ins_del(frame *f, int ov1, int pf1, int ovn, int pfn, int *ov, int *mf);
// Fill OV and MF from the multi-line string when there is one, else the
// one-line string with SETUP and CLEANUP around it, else as impossible.
void ins_del_costs(frame *f, const char *one_line_string, const char *multi_string, const char *setup_string,
                   const char *cleanup_string, int *costvec, int *ncostvec, int coefficient);
// Size F's four line-cost vectors to its lines and fill them.
void do_line_insertion_deletion_costs(frame *f, const char *ins_line_string, const char *multi_ins_string,
                                      const char *del_line_string, const char *multi_del_string,
                                      const char *setup_string, const char *cleanup_string, int coefficient);
// An upper estimate of the lines among START..END-1 that scrolling could reuse.
int scrolling_max_lines_saved(int start, int end, const unsigned *oldhash, const unsigned *newhash,
                              const int *cost);
// Plan and carry out the scrolling of the WINDOW_SIZE lines below
// UNCHANGED_AT_TOP of text-terminal frame F (anything else is fatal), and
// move F's current rows to match.  The arrays are indexed 1..WINDOW_SIZE;
// new lines from FREE_AT_END on are blank, so opening lines there is free.
void scrolling_1(frame *f, int window_size, int unchanged_at_top, int unchanged_at_bottom, const int *draw_cost,
                 const int *old_draw_cost, const unsigned *old_hash, const unsigned *new_hash, int free_at_end);
// Whether a plan for new lines 1..N can be known to keep every line where
// it is without making it: no new line has the hash of an old line, but
// for blank pairs (both DRAW_COST and OLD_DRAW_COST 0), and drawing them
// all stays below the impossible cost.
bool scrolling_moves_nothing_p(int n, const int *draw_cost, const int *old_draw_cost, const unsigned *old_hash,
                               const unsigned *new_hash);
// Whether, on F's terminal with a scroll region, the direct plan for new
// lines 1..N keeps every line where it is without making it: for each
// distance, the new lines equal to old lines that far away cost less to
// draw than starting a block moved that far (EXTRA_COST added per line
// operation, as the planner does), drawing them all stays below the
// impossible cost and F's line costs never shrink away from the bottom.
bool scrolling_no_move_pays_p(frame *f, int n, const int *draw_cost, const unsigned *old_hash,
                              const unsigned *new_hash, int extra_cost);
// False makes scrolling_1 plan every run in full (tests compare the two).
extern bool scrolling_shortcuts_p;
// Carry out the plan in MATRIX (of WINDOW_SIZE + 1 squared cells) on a
// terminal without (do_scrolling) or with (do_direct_scrolling) a scroll region.
void do_scrolling(frame *f, glyph_matrix *current_matrix, matrix_elt *matrix, int window_size,
                  int unchanged_at_top);
void do_direct_scrolling(frame *f, glyph_matrix *current_matrix, matrix_elt *matrix, int window_size,
                         int unchanged_at_top);
