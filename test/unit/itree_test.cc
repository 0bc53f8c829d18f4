// The overlay tree against a plain array of intervals with the same rules:
// a long randomized run with the checker after every batch, then the edge
// cases of insertion at a node's edges, deletion, matching and clamping.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "itree.h"

namespace {

// Runs the same random insertions, removals, region changes and gap edits on the tree and on an
// array of intervals whose rules are simple enough to check by eye, then demands that both agree.
// Each array element embeds the tree's own node beside the expected begin and end, so a node
// handed out by the tree leads straight back to its expected values. Iterations are judged by the
// expected intervals, while the positions themselves are compared at intervals during a run and
// once at its end. The later tests use small trees with hand-computed results for single rules.
struct model_node {
  itree_node node;
  intptr_t begin = 0, end = 0;
  bool in_tree = false;
};

// Ranges are half-open, with an extra clause for an empty interval sitting at the query's start.
// The interval 5..5 matches the queries 3..9, 5..9 and 5..5, but not 3..5, because 5 is then the
// excluded end.
bool matches(intptr_t b, intptr_t e, intptr_t qb, intptr_t qe) {
  return (b < qe && e > qb) || (b == e && b == qb);
}

void model_insert_gap(model_node &m, intptr_t pos, intptr_t len, bool bm) {
  bool fa = m.node.front_advance, ra = m.node.rear_advance;
  // This is the one branch that moves a begin lying at pos when bm is false. An empty interval
  // with front-advance alone must not enter it: its end would stay put by the rules below, so the
  // whole interval stays.
  if (!bm && m.begin == pos && fa && (m.begin < m.end || ra)) {  // moves as a whole
    m.begin += len, m.end += len;
    return;
  }
  if (bm ? m.begin >= pos : m.begin > pos) m.begin += len;
  // The end is judged on its own position, whatever happened to the begin. At pos exactly it moves
  // if either bm or rear-advance says so.
  if (m.end > pos || (m.end == pos && (bm || ra))) m.end += len;
}

// A position inside the deleted text lands on pos, and one beyond it shifts down by len. Deleting
// 5 at 5 turns 3..8 into 3..5: the begin is not past pos, and the end becomes max(5, 3).
void model_delete_gap(model_node &m, intptr_t pos, intptr_t len) {
  if (pos < m.begin) m.begin = std::max(pos, m.begin - len);
  if (pos < m.end) m.end = std::max(pos, m.end - len);
}

struct fixture {
  itree_tree *tree = itree_create();
  // Sized once in the constructor and never resized, because the tree links to the nodes inside it
  // and a reallocation would leave those links dangling.
  std::vector<model_node> nodes;
  explicit fixture(size_t n, std::mt19937_64 &rng) : nodes(n) {
    for (size_t i = 0; i < n; i++)
      itree_node_init(&nodes[i].node, rng() & 1, rng() & 1, make_fixnum(intmax_t(i)));
  }
  // The destructor's body runs before the members are destroyed, so the nodes still exist while
  // the tree is torn down.
  ~fixture() { itree_destroy(tree); }
  // A failed ASSERT leaves only this method, so callers have to look at HasFatalFailure before
  // they go on.
  void check() {
    const char *broken = itree_check(tree);
    ASSERT_EQ(broken, nullptr) << broken;
    intptr_t size = 0;
    for (auto &m : nodes) {
      if (!m.in_tree) continue;
      size++;
      ASSERT_EQ(itree_node_begin(tree, &m.node), m.begin);
      ASSERT_EQ(itree_node_end(tree, &m.node), m.end);
    }
    ASSERT_EQ(itree_size(tree), size);
  }
  // The cast relies on node being the first member of model_node; putting a field before it would
  // break every lookup made through here.
  model_node *of(itree_node *n) { return reinterpret_cast<model_node *>(n); }
};

// One iteration checked against the model: the same set, in the order
// asked, and after a narrowing only nodes of the narrowed range, none of
// which is missed past the point reached.
void check_iteration(fixture &f, std::mt19937_64 &rng, intptr_t qb, intptr_t qe, itree_order order) {
  itree_iterator it;
  itree_iterator_start(&it, f.tree, qb, qe, order);
  bool narrow = rng() % 4 == 0;
  size_t narrow_after = rng() % 4;
  // The narrowed range stays within the query and is never inverted. With the query 10..12 and
  // draws of 3 and 4, nb is capped at 12 and ne, first 8, is raised to 12.
  intptr_t nb = std::min(qb + intptr_t(rng() % 5), qe), ne = qe - intptr_t(rng() % 5);
  if (ne < nb) ne = nb;
  std::vector<itree_node *> before, after;
  std::set<itree_node *> seen;
  bool narrowed = false;
  // Called once before the loop, so that narrowing can precede the first node, and again after
  // each node. It acts when exactly narrow_after nodes have come out, from 0 to 3.
  auto maybe_narrow = [&] {
    if (narrow && !narrowed && before.size() == narrow_after) {
      itree_iterator_narrow(&it, nb, ne);
      narrowed = true;
    }
  };
  maybe_narrow();
  while (itree_node *n = itree_iterator_next(&it)) {
    ASSERT_TRUE(seen.insert(n).second) << "a node returned twice";
    (narrowed ? after : before).push_back(n);
    maybe_narrow();
  }
  // An iteration that ran out before reaching narrow_after was never narrowed, so it is held to
  // the full-set check below.
  narrow = narrowed;
  std::vector<itree_node *> all(before);
  all.insert(all.end(), after.begin(), after.end());
  for (size_t i = 1; i < all.size(); i++) {
    // Equal begins may come in either order, hence the non-strict comparisons.
    if (order == ITREE_ASCENDING) {
      ASSERT_LE(all[i - 1]->begin, all[i]->begin);
    } else if (order == ITREE_DESCENDING) {
      ASSERT_GE(all[i - 1]->begin, all[i]->begin);
    }
  }
  // Pre-order hands out a parent before its children, post-order after.
  std::vector<ptrdiff_t> rank(f.nodes.size(), -1);
  for (size_t i = 0; i < all.size(); i++) rank[size_t(f.of(all[i]) - f.nodes.data())] = ptrdiff_t(i);
  // A parent that was not returned has rank -1 and says nothing about order, so the seen test
  // leaves it out.
  for (size_t i = 0; i < all.size(); i++)
    if (itree_node *p = all[i]->parent; p && seen.count(p)) {
      ptrdiff_t j = rank[size_t(f.of(p) - f.nodes.data())];
      if (order == ITREE_PRE_ORDER) {
        ASSERT_LT(j, ptrdiff_t(i));
      } else if (order == ITREE_POST_ORDER) {
        ASSERT_GT(j, ptrdiff_t(i));
      }
    }
  for (auto *n : before) ASSERT_TRUE(matches(f.of(n)->begin, f.of(n)->end, qb, qe));
  // Uniqueness and matching have been asserted for each returned node by now, so comparing the
  // counts is enough to reveal a missed one.
  if (!narrow) {
    size_t expected = 0;
    for (auto &m : f.nodes) expected += m.in_tree && matches(m.begin, m.end, qb, qe);
    ASSERT_EQ(all.size(), expected);
    return;
  }
  intptr_t b2 = std::max(qb, nb), e2 = std::min(qe, ne);
  for (auto *n : after) ASSERT_TRUE(matches(f.of(n)->begin, f.of(n)->end, b2, e2));
  // Only the two orders sorted by begin give a position that tells how far the iteration had come;
  // for the others, completeness after narrowing is not checked.
  if (order != ITREE_ASCENDING && order != ITREE_DESCENDING) return;
  // With nothing returned before the narrowing, the extreme value puts the whole tree ahead of the
  // mark. Otherwise nodes sharing the mark's begin are exempt, since the strict comparison cannot
  // tell whether they were already passed.
  intptr_t mark = before.empty() ? (order == ITREE_ASCENDING ? INTPTR_MIN : INTPTR_MAX) : before.back()->begin;
  for (auto &m : f.nodes) {
    bool beyond = order == ITREE_ASCENDING ? m.begin > mark : m.begin < mark;
    if (m.in_tree && beyond && matches(m.begin, m.end, b2, e2)) {
      ASSERT_TRUE(std::count(after.begin(), after.end(), &m.node))
          << "narrowing lost " << m.begin << ".." << m.end << " order " << order;
    }
  }
}

// OPS random operations from SEED, the checker and the model compared every 64.
void random_operations(uint64_t seed, int ops) {
  std::mt19937_64 rng(seed);
  fixture f(48, rng);
  // With 48 nodes on only 120 positions, equal begins and edits exactly at a node's edge come up
  // often.
  auto pos = [&] { return intptr_t(rng() % 120); };
  for (int op = 0; op < ops; op++) {
    model_node &m = f.nodes[rng() % f.nodes.size()];
    // Insertion gets two draws in ten and removal one, so the tree settles at about two thirds of
    // the nodes, some 32 of 48. Four draws in ten iterate.
    switch (rng() % 10) {
      case 0:
      case 1:
        if (!m.in_tree) {
          // At least a third of the new intervals are empty, as these follow rules of their own.
          intptr_t b = pos(), e = b + intptr_t(rng() % 3 ? rng() % 30 : 0);
          itree_insert(f.tree, &m.node, b, e);
          m.begin = b, m.end = e, m.in_tree = true;
        }
        break;
      case 2:
        if (m.in_tree) {
          ASSERT_EQ(itree_remove(f.tree, &m.node), &m.node);
          // Once out of the tree, the node's own fields must hold its final position, so they are
          // read directly.
          ASSERT_EQ(m.node.begin, m.begin);
          ASSERT_EQ(m.node.end, m.end);
          m.in_tree = false;
        }
        break;
      case 3:
        if (m.in_tree) {
          // The end ranges from 3 below the begin to 21 above it. For 10 and 7 the model expects
          // 10..10, which exercises the raising of a too small end.
          intptr_t b = rng() % 2 ? m.begin : pos(), e = b + intptr_t(rng() % 25) - 3;
          itree_node_set_region(f.tree, &m.node, b, e);
          m.begin = b, m.end = std::max(b, e);
        }
        break;
      case 4: {
        intptr_t p = pos(), len = intptr_t(rng() % 12) + 1;
        bool bm = rng() % 4 == 0;
        itree_insert_gap(f.tree, p, len, bm);
        for (auto &n : f.nodes)
          if (n.in_tree) model_insert_gap(n, p, len, bm);
        break;
      }
      case 5: {
        intptr_t p = pos(), len = intptr_t(rng() % 12) + 1;
        itree_delete_gap(f.tree, p, len);
        for (auto &n : f.nodes)
          if (n.in_tree) model_delete_gap(n, p, len);
        break;
      }
      default: {
        intptr_t qb = pos(), qe = qb + intptr_t(rng() % 40);
        check_iteration(f, rng, qb, qe, itree_order(rng() % 4));
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    if (op % 64 == 0) {
      f.check();
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  f.check();
}

// A million operations in all, in two entries to keep each one short.
TEST(ItreeTest, RandomOperationsAgreeWithAPlainArray) { random_operations(20261227, 500000); }
TEST(ItreeTest, MoreRandomOperationsAgreeWithAPlainArray) { random_operations(7, 500000); }

struct gap_case {
  const char *what;
  intptr_t begin, end;
  bool front_advance, rear_advance, before_markers;
  intptr_t want_begin, want_end;  // after inserting 3 at 5
};

TEST(ItreeTest, InsertionAtANodesEdges) {
  const gap_case cases[] = {
      {"empty, front-advance only: stays", 5, 5, true, false, false, 5, 5},
      {"empty, both advance: moves", 5, 5, true, true, false, 8, 8},
      {"empty, rear-advance only: grows", 5, 5, false, true, false, 5, 8},
      {"empty, no advance: stays", 5, 5, false, false, false, 5, 5},
      {"starts at POS without front-advance", 5, 9, false, false, false, 5, 12},
      {"starts at POS with front-advance", 5, 9, true, false, false, 8, 12},
      {"ends at POS without rear-advance", 2, 5, false, false, false, 2, 5},
      {"ends at POS with rear-advance", 2, 5, false, true, false, 2, 8},
      {"before markers: starting at POS moves", 5, 9, false, false, true, 8, 12},
      {"before markers: ending at POS moves", 2, 5, false, false, true, 2, 8},
      {"before markers: empty at POS moves", 5, 5, true, false, true, 8, 8},
      {"wholly before POS", 1, 4, true, true, false, 1, 4},
      {"wholly after POS", 6, 7, false, false, false, 9, 10},
  };
  for (const auto &c : cases) {
    itree_tree *t = itree_create();
    // Neighbours starting at POS that stay put, to catch a broken order.
    itree_node stay[3], n;
    for (auto &s : stay) {
      itree_node_init(&s, false, false, Qnil);
      itree_insert(t, &s, 5, 6);
    }
    itree_node_init(&n, c.front_advance, c.rear_advance, Qnil);
    itree_insert(t, &n, c.begin, c.end);
    // With before_markers set, the three neighbours at 5 move along to 8; in the other cases they
    // stay at 5, even when n leaves for 8.
    itree_insert_gap(t, 5, 3, c.before_markers);
    EXPECT_EQ(itree_node_begin(t, &n), c.want_begin) << c.what;
    EXPECT_EQ(itree_node_end(t, &n), c.want_end) << c.what;
    EXPECT_EQ(itree_check(t), nullptr) << c.what;
    itree_destroy(t);
  }
}

TEST(ItreeTest, DeletionCollapsesAndShifts) {
  struct {
    intptr_t begin, end, want_begin, want_end;
  } cases[] = {
      {6, 8, 5, 5},     // wholly inside 5..10: empty at the deletion start
      {3, 8, 3, 5},     // across its end
      {7, 20, 5, 15},   // across its start
      {12, 14, 7, 9},   // after: shifted
      {1, 4, 1, 4},     // before: untouched
      {1, 30, 1, 25},   // around: shrinks
  };
  for (const auto &c : cases) {
    itree_tree *t = itree_create();
    itree_node n;
    itree_node_init(&n, false, false, Qnil);
    itree_insert(t, &n, c.begin, c.end);
    itree_delete_gap(t, 5, 5);
    EXPECT_EQ(itree_node_begin(t, &n), c.want_begin) << c.begin << ".." << c.end;
    EXPECT_EQ(itree_node_end(t, &n), c.want_end) << c.begin << ".." << c.end;
    itree_destroy(t);
  }
}

TEST(ItreeTest, LazyOffsetsReachNodesNeverVisited) {
  itree_tree *t = itree_create();
  std::vector<itree_node> nodes(200);
  for (size_t i = 0; i < nodes.size(); i++) {
    itree_node_init(&nodes[i], false, false, Qnil);
    itree_insert(t, &nodes[i], intptr_t(100 + i), intptr_t(101 + i));
  }
  // Both the insertions at 50 and the deletion at 10 lie before all nodes, so each node shifts by
  // 5 * 10 - 7 = 43 and the first goes from 100 to 143.
  for (int k = 0; k < 5; k++) itree_insert_gap(t, 50, 10, false);
  itree_delete_gap(t, 10, 7);
  ASSERT_EQ(itree_check(t), nullptr);
  for (size_t i = 0; i < nodes.size(); i++) ASSERT_EQ(itree_node_begin(t, &nodes[i]), intptr_t(143 + i));
  itree_destroy(t);
}

TEST(ItreeTest, MatchingRuleAtOnePosition) {
  itree_tree *t = itree_create();
  struct {
    intptr_t begin, end;
    // For the query 5..5, an interval matches if it strictly contains 5 or is empty at 5. Thus
    // 4..6 matches, while 3..5 and 5..7 only touch the position.
    bool want;
  } cases[] = {{5, 5, true}, {3, 7, true}, {3, 5, false}, {6, 6, false}, {5, 7, false}, {4, 6, true}};
  itree_node nodes[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); i++) {
    itree_node_init(&nodes[i], false, false, make_fixnum(intmax_t(i)));
    itree_insert(t, &nodes[i], cases[i].begin, cases[i].end);
  }
  for (int order = 0; order < 4; order++) {
    itree_iterator it;
    itree_iterator_start(&it, t, 5, 5, itree_order(order));
    std::set<intmax_t> got;
    while (itree_node *n = itree_iterator_next(&it)) got.insert(XFIXNUM(n->data));
    for (size_t i = 0; i < std::size(cases); i++)
      EXPECT_EQ(got.count(intmax_t(i)) == 1, cases[i].want) << cases[i].begin << ".." << cases[i].end << " order " << order;
  }
  itree_destroy(t);
}

TEST(ItreeTest, SetRegionClampsAndOrders) {
  itree_tree *t = itree_create();
  itree_node n, m;
  itree_node_init(&n, false, false, Qnil);
  itree_node_init(&m, false, false, Qnil);
  itree_insert(t, &n, 1, 2);
  itree_insert(t, &m, 3, 4);
  // The begin is cut to INTPTR_MAX - 1 first, and the end of 5, now before it, is raised to the
  // same value.
  itree_node_set_region(t, &n, INTPTR_MAX, 5);
  EXPECT_EQ(itree_node_begin(t, &n), INTPTR_MAX - 1);
  EXPECT_EQ(itree_node_end(t, &n), INTPTR_MAX - 1);
  itree_node_set_region(t, &m, 3, 1);  // an end before the start is raised to it
  EXPECT_EQ(itree_node_end(t, &m), 3);
  EXPECT_EQ(itree_check(t), nullptr);
  itree_clear(t);
  EXPECT_EQ(itree_size(t), 0);
  itree_insert_gap(nullptr, 1, 1, false);  // a buffer without a tree
  itree_destroy(t);
}

TEST(ItreeTest, StackGrowth) {
  itree_stack *s = itree_stack_create(-3);
  EXPECT_EQ(s->size, 0);
  itree_node n;
  itree_stack_push(s, &n);
  EXPECT_EQ(s->size, 4);  // 2 * (0 + 2)
  // The first three of these pushes fill the four slots and the last one forces the growth.
  // Pushing one node repeatedly is fine, as the stack does not link through it.
  for (int i = 0; i < 4; i++) itree_stack_push(s, &n);
  EXPECT_EQ(s->size, 12);  // full at 4: 2 * (4 + 2)
  EXPECT_EQ(s->length, 5);
  // Popping an empty stack yields null, which ends the loop.
  while (itree_stack_pop(s)) {}
  EXPECT_EQ(s->length, 0);
  itree_stack_destroy(s);
}

}  // namespace
