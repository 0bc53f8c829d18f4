// The text-property interval tree and the string primitives over it: lookup,
// walks, balancing, splitting and merging, property comparison and lookup,
// copying, and the range primitives, with the tree checker run after every
// step.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "intervals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// A symbol by name: the built-in one when there is one (face, category ...),
// else a fresh uninterned symbol kept for the binary's life.  Names starting
// with ':' are marked as keywords of the initial obarray.
lisp_object sym(const std::string &name) {
  // The map makes equal names give the same object: each later sym("x") returns the symbol made
  // first. The tests depend on this, because properties are matched and values compared by
  // identity, and a second uninterned "x" would be a different symbol.
  static std::map<std::string, lisp_object> made;
  // Built-in names are tried first, so sym("face") or sym("category") is the very symbol that the
  // tested code refers to, not a lookalike with the same spelling.
  for (int k = 0; k < NUM_BUILTIN_SYMBOLS; k++)
    if (name == defsym_name[k]) return builtin_lisp_symbol(k);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  lisp_object o = make_test_symbol(name.c_str());
  // The keyword mark matters for ":weight" in the face test: there a list starting with it has to
  // count as one face with attributes, not as a list of faces.
  if (name[0] == ':') set_sym_interned(XSYMBOL(o), SYMBOL_INTERNED_IN_INITIAL_OBARRAY);
  return made[name] = o;
}

lisp_object fx(intmax_t n) { return make_fixnum(n); }

// Conses from the last item to the first, since Fcons puts its first argument in front; list({a,
// b}) builds (b) and then (a b). An empty initializer list gives nil.
lisp_object list(std::initializer_list<lisp_object> items) {
  lisp_object result = Qnil;
  for (auto it = std::rbegin(items); it != std::rend(items); ++it) result = Fcons(*it, result);
  return result;
}

// Characters are all the single byte 'x', so N is both the byte count and the character count. The
// temporary std::string lives until the end of the full expression, so its bytes stay valid during
// the call.
lisp_object text(ptrdiff_t n) { return make_string(std::string(n, 'x').data(), n); }

// The nodes of S in text order as "start-end plist", separated by spaces;
// "" for a string without a tree.
void collect_node(interval *i, void *out) {
  // OUT is the pointer that was given to the traversal, passed through untouched; here it is the
  // string being built up.
  auto *s = static_cast<std::string *>(out);
  // The separator goes before every node but the first, so the result has no leading or trailing
  // space. The plist follows the end position directly, which is why expected strings read
  // "0-4nil" and "0-3(face bold)".
  if (!s->empty()) *s += ' ';
  *s += std::to_string(i->position) + "-" + std::to_string(INTERVAL_END(i)) + repr(i->plist);
}
std::string nodes(lisp_object s) {
  std::string out;
  // Starting at 0 makes the printed positions string positions. The traversal stores each node's
  // position before the callback reads it, so the output does not depend on positions left by
  // earlier lookups.
  traverse_intervals(string_intervals(s), 0, collect_node, &out);
  return out;
}

// Levels on the longest path, counted in nodes: 0 for no tree, 1 for a lone root.
int depth(const interval *i) { return i ? 1 + std::max(depth(i->left), depth(i->right)) : 0; }
int count_nodes(const interval *i) { return i ? 1 + count_nodes(i->left) + count_nodes(i->right) : 0; }

// The checker on a string's tree, reported with the tree's nodes.
#define EXPECT_SOUND(s) EXPECT_EQ(interval_tree_fault(string_intervals(s), false), nullptr) << nodes(s)

// A detached node of own length LEN with the given children.
interval *node(ptrdiff_t len, interval *left = nullptr, interval *right = nullptr) {
  // total_length counts the whole subtree, so node(1, node(2), node(4)) gets 1 + 2 + 4 = 7, and
  // its own length is what remains after subtracting the children. Children have to be complete
  // before they are passed in, because their totals are read here and a later change to them would
  // not reach the parent.
  interval *i = make_interval();
  i->left = left;
  i->right = right;
  i->total_length = len + TOTAL_LENGTH(left) + TOTAL_LENGTH(right);
  if (left) set_interval_parent(left, i);
  if (right) set_interval_parent(right, i);
  return i;
}

// A string of LEN characters owning ROOT.
lisp_object owning(interval *root) {
  // The text is made exactly as long as the tree's total, because the checker rejects a root that
  // does not cover its owner's text.
  lisp_object s = text(root->total_length);
  set_object_intervals(s, root);
  return s;
}

// Every test gets a fresh fixture object, but the Lisp globals outlive it. The symbols below come
// from the cache in sym, so they are the same objects in all tests.
class Intervals : public ::testing::Test {
 protected:
  // Before the members below are made: a symbol made first is lost when the heap starts.
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    // Both variables change what textget returns. A test may leave them set, as
    // PropertyLookupFallbacks does with the default properties, so they are cleared before each
    // test rather than after.
    Vdefault_text_properties = Qnil;
    Vchar_property_alias_alist = Qnil;
  }
  lisp_object face = sym("face"), bold = sym("bold"), italic = sym("italic");
  lisp_object a = sym("a"), b = sym("b"), c = sym("c");
};
using IntervalsDeathTest = Intervals;

// --- The tree --------------------------------------------------------------------------

TEST_F(Intervals, NodeLayoutAndFlagBits) {
  // The carried mask 0x3C is bits 2 to 5, so it overlaps neither 0x80 nor 0x40. Copying flags
  // through the mask therefore cannot change what a node's up link means or whether it is marked.
  EXPECT_EQ(INTERVAL_UP_IS_OBJECT, 0x80);
  EXPECT_EQ(INTERVAL_GC_MARK, 0x40);
  EXPECT_EQ(INTERVAL_CARRIED_FLAGS, 0x3C);
  interval *i = make_interval();
  EXPECT_EQ(i->total_length, 0);
  EXPECT_TRUE(NILP(i->plist));
  EXPECT_EQ(i->flags, 0);
  // A new node has no parent, and that alone makes it count as a root; it has no owner yet either.
  EXPECT_TRUE(ROOT_INTERVAL_P(i));
}

TEST_F(Intervals, RootCoversTheStringAndFindsEveryPosition) {
  lisp_object s = text(10);
  interval *root = create_root_interval(s);
  EXPECT_EQ(string_intervals(s), root);
  EXPECT_TRUE(INTERVAL_HAS_OBJECT(root));
  EXPECT_EQ(interval_object(root), s);
  EXPECT_EQ(root->total_length, 10);
  EXPECT_SOUND(s);
  // The node that is split keeps the first 4 characters and the returned node takes the other 6,
  // so the variable root still names the node at 0 even if balancing has put another node at the
  // top.
  interval *right = split_interval_right(root, 4);
  EXPECT_SOUND(s);
  EXPECT_EQ(nodes(s), "0-4nil 4-10nil");
  struct {
    ptrdiff_t pos;
    interval *expect;
    ptrdiff_t start;
  } cases[] = {{0, root, 0}, {3, root, 0}, {4, right, 4}, {9, right, 4}, {10, right, 4}, {25, right, 4}};
  // Ranges are half-open, so position 4 belongs to the right node. Positions at or past the end,
  // 10 and 25, give the last node instead of an error; callers that must reject them have to check
  // the range themselves.
  for (auto &k : cases) {
    // The root is fetched from the string again each time, because a lookup may rebalance the tree
    // and leave a different node on top. The lookup also stores the start position in the node it
    // returns, which the second check reads.
    interval *found = find_interval(string_intervals(s), k.pos);
    EXPECT_EQ(found, k.expect) << k.pos;
    EXPECT_EQ(found->position, k.start) << k.pos;
  }
  EXPECT_EQ(find_interval(nullptr, 0), nullptr);
}

TEST_F(Intervals, BalancingRefusesRotationsThatDoNotHelp) {
  // Own length 1 between leaves of 2 and 4: D = -2, rotating would leave 3.
  interval *root = node(1, node(2), node(4));
  // The children are remembered to show that nothing moved. Rotating the right leaf up would put 1
  // + 2 = 3 characters on its left and none on its right, a difference of 3 where it is now 2.
  interval *left = root->left, *right = root->right;
  EXPECT_EQ(balance_an_interval(root), root);
  EXPECT_EQ(root->left, left);
  EXPECT_EQ(root->right, right);
  // With true as second argument the checker also demands balance, while the false used by
  // EXPECT_SOUND accepts a sound but lopsided tree. A tree without an owner can be checked as
  // well.
  EXPECT_EQ(interval_tree_fault(root, true), nullptr);
}

TEST_F(Intervals, BalancingRotatesTheHeavyRightLeafUp) {
  // Own length 1 with a right leaf of 10: D = -10, rotating leaves 1.
  interval *leaf = node(10);
  interval *root = node(1, nullptr, leaf);
  lisp_object s = owning(root);
  // The links and lengths are right here, so only the strict check complains; this shows that the
  // tree really needs the rotation that follows.
  EXPECT_STREQ(interval_tree_fault(root, true), "node left unbalanced");
  EXPECT_EQ(balance_possible_root_interval(root), leaf);
  EXPECT_EQ(string_intervals(s), leaf);  // the owner follows the new root
  // The new root takes over the whole total of 11, and the old one shrinks to its own single
  // character. If the totals were not moved along with the links, later lookups would descend into
  // the wrong child.
  EXPECT_EQ(leaf->total_length, 11);
  EXPECT_EQ(leaf->left, root);
  EXPECT_EQ(root->total_length, 1);
  EXPECT_EQ(interval_object(leaf), s);
  EXPECT_EQ(interval_tree_fault(leaf, true), nullptr);
  EXPECT_EQ(find_interval(leaf, 0), root);
  EXPECT_EQ(find_interval(leaf, 1), leaf);
  // The leaf's own text starts after the one character in its left subtree, so its position is 1
  // although it is now the root.
  EXPECT_EQ(leaf->position, 1);
}

TEST_F(Intervals, SplittingKeepsThePlistOnTheOldNode) {
  lisp_object s = text(10);
  interval *i = create_root_interval(s);
  i->plist = list({face, bold});
  // The new node starts with a nil plist. A caller that wants both halves to keep the properties
  // has to copy them over itself.
  interval *r = split_interval_right(i, 3);
  EXPECT_EQ(INTERVAL_LENGTH(i), 3);
  EXPECT_EQ(INTERVAL_LENGTH(r), 7);
  EXPECT_EQ(r->position, 3);
  EXPECT_TRUE(NILP(r->plist));
  EXPECT_EQ(nodes(s), "0-3(face bold) 3-10nil");
  EXPECT_SOUND(s);

  i = find_interval(string_intervals(s), 5);  // the 3-10 node
  // The mirror image: the new node takes the first 2 characters, 3-5, and the node that was split
  // moves its start from 3 to 5. The caller's pointer thus stays on the right part, where
  // split_interval_right leaves it on the left part.
  interval *l = split_interval_left(i, 2);
  EXPECT_EQ(l->position, 3);
  EXPECT_EQ(i->position, 5);
  EXPECT_EQ(INTERVAL_LENGTH(l), 2);
  EXPECT_EQ(INTERVAL_LENGTH(i), 5);
  EXPECT_EQ(nodes(s), "0-3(face bold) 3-5nil 5-10nil");
  EXPECT_SOUND(s);
}

// Nodes of lengths 1..5 in one string, for walking and merging.
lisp_object five_nodes() {
  // 1 + 2 + 3 + 4 + 5 = 15. Each round labels the current node, cuts LEN characters off its front
  // and goes on with the remainder: 15 becomes 1 and 14, then 2 and 12, 3 and 9, 4 and 5.
  lisp_object s = text(15);
  interval *i = create_root_interval(s);
  for (int len = 1; len < 5; len++) {
    i->plist = list({sym("n"), fx(len)});
    i = split_interval_right(i, len);
  }
  // The remainder after the fourth split is exactly 5 long, so it needs a label but no further
  // split.
  i->plist = list({sym("n"), fx(5)});
  return s;
}

TEST_F(Intervals, WalkingNeighboursAndUpdating) {
  lisp_object s = five_nodes();
  EXPECT_EQ(nodes(s), "0-1(n 1) 1-3(n 2) 3-6(n 3) 6-10(n 4) 10-15(n 5)");
  EXPECT_SOUND(s);
  std::vector<ptrdiff_t> starts;
  // The walk starts from find_interval because that sets the position of the node it returns. The
  // collected starts show that next_interval gives each following node its position in turn.
  for (interval *i = find_interval(string_intervals(s), 0); i; i = next_interval(i)) starts.push_back(i->position);
  EXPECT_EQ(starts, (std::vector<ptrdiff_t>{0, 1, 3, 6, 10}));
  starts.clear();
  // Position 14 is the last character, inside the node 10-15, so the backward walk covers all five
  // nodes and ends when there is no predecessor.
  for (interval *i = find_interval(string_intervals(s), 14); i; i = previous_interval(i))
    starts.push_back(i->position);
  EXPECT_EQ(starts, (std::vector<ptrdiff_t>{10, 6, 3, 1, 0}));
  EXPECT_EQ(next_interval(nullptr), nullptr);
  EXPECT_EQ(previous_interval(nullptr), nullptr);

  // From any node to any position, through children and parents.
  for (ptrdiff_t from = 0; from < 15; from++)
    for (ptrdiff_t to = 0; to < 15; to++) {
      // All 15 * 15 = 225 pairs are tried, so the climb to a common ancestor and the descent from
      // it are exercised in both directions, including a target inside the starting node. The
      // result must be the same node that a lookup from the root finds.
      interval *i = update_interval(find_interval(string_intervals(s), from), to);
      interval *direct = find_interval(string_intervals(s), to);
      EXPECT_EQ(i, direct) << from << " -> " << to;
      EXPECT_EQ(i->position, direct->position);
    }
  EXPECT_EQ(update_interval(nullptr, 3), nullptr);
}

TEST_F(Intervals, UpdatingOutsideTheTreeSignals) {
  lisp_object s = five_nodes();
  interval *i = find_interval(string_intervals(s), 7);
  // The node at 7 covers 6-10, so neither target lies inside it. Position 15 equals the total
  // length and is already an error here, whereas find_interval would return the last node for it.
  EXPECT_TRUE(signals_matching([&] { update_interval(i, -1); }, "^\\(error \"Point before start of properties\"\\)$"));
  EXPECT_TRUE(signals_matching([&] { update_interval(i, 15); }, "^\\(error \"Point 15 after end of properties\"\\)$"));
}

void record_plist(interval *i, void *out) { static_cast<std::vector<lisp_object> *>(out)->push_back(i->plist); }

TEST_F(Intervals, TraversalsVisitEveryNodeOnce) {
  lisp_object s = five_nodes();
  std::string in_order;
  // The second argument is the position of the first character, so every node is shifted by 100.
  // The shifted values stay in the nodes until something sets their positions again.
  traverse_intervals(string_intervals(s), 100, collect_node, &in_order);
  EXPECT_EQ(in_order, "100-101(n 1) 101-103(n 2) 103-106(n 3) 106-110(n 4) 110-115(n 5)");

  std::vector<lisp_object> seen;
  traverse_intervals_noorder(string_intervals(s), record_plist, &seen);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], string_intervals(s)->plist);  // the root before its subtrees
  std::vector<intmax_t> values;
  // Each plist has the form (n K), so its second element is the number five_nodes gave that node.
  for (lisp_object p : seen) values.push_back(XFIXNUM(XCAR(XCDR(p))));
  // Sorting drops the order, since only the root's place in it has been checked; the comparison
  // then shows that no node was missed or visited twice.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<intmax_t>{1, 2, 3, 4, 5}));
}

TEST_F(Intervals, MergingMovesCharactersToTheNeighbour) {
  // Every node merged each way, from a fresh tree each time.
  const char *left_results[] = {
      nullptr,
      "0-3(n 1) 3-6(n 3) 6-10(n 4) 10-15(n 5)",
      "0-1(n 1) 1-6(n 2) 6-10(n 4) 10-15(n 5)",
      "0-1(n 1) 1-3(n 2) 3-10(n 3) 10-15(n 5)",
      "0-1(n 1) 1-3(n 2) 3-6(n 3) 6-15(n 4)",
  };
  // Index K is the node being merged, and null marks the end that has no neighbour on that side.
  // The neighbour's plist survives and the merged node's is lost: node 1-3 merged left gives 0-3(n
  // 1), while node 0-1 merged right gives 0-3(n 2).
  const char *right_results[] = {
      "0-3(n 2) 3-6(n 3) 6-10(n 4) 10-15(n 5)",
      "0-1(n 1) 1-6(n 3) 6-10(n 4) 10-15(n 5)",
      "0-1(n 1) 1-3(n 2) 3-10(n 4) 10-15(n 5)",
      "0-1(n 1) 1-3(n 2) 3-6(n 3) 6-15(n 5)",
      nullptr,
  };
  ptrdiff_t starts[] = {0, 1, 3, 6, 10};
  for (int k = 0; k < 5; k++) {
    if (left_results[k]) {
      lisp_object s = five_nodes();
      // The returned node is the neighbour that absorbed the text. Its start does not move,
      // because the text is added at its end, so it must be starts[k - 1]; that index is valid
      // because the entry for k = 0 is null.
      interval *into = merge_interval_left(find_interval(string_intervals(s), starts[k]));
      EXPECT_EQ(nodes(s), left_results[k]) << k;
      EXPECT_EQ(into->position, starts[k - 1]);
      EXPECT_SOUND(s);
    }
    if (right_results[k]) {
      lisp_object s = five_nodes();
      merge_interval_right(find_interval(string_intervals(s), starts[k]));
      EXPECT_EQ(nodes(s), right_results[k]) << k;
      EXPECT_SOUND(s);
    }
  }
}

TEST_F(IntervalsDeathTest, MergingPastTheEndsIsFatal) {
  lisp_object s = five_nodes();
  // EXPECT_DEATH runs its statement in a child process, so the string here is unharmed and can be
  // used again for the second check. The text is matched as a pattern against what the child
  // writes to standard error.
  EXPECT_DEATH(merge_interval_left(find_interval(string_intervals(s), 0)), "merging the first interval");
  EXPECT_DEATH(merge_interval_right(find_interval(string_intervals(s), 14)), "merging the last interval");
}

TEST_F(Intervals, CheckerFindsEachKindOfFault) {
  // Each block below damages one thing, checks the message and restores it before the next.
  // Without the restoring, an earlier fault could be reported in place of the one being tested.
  lisp_object s = five_nodes();
  interval *root = string_intervals(s);
  EXPECT_EQ(interval_tree_fault(root, false), nullptr);

  // A child as long as its parent leaves the parent no characters of its own.
  interval *leaf = find_interval(root, 0);
  ptrdiff_t saved = leaf->total_length;
  // The node at 0 is the leftmost, so it hangs on its parent's left. Giving it everything except
  // the right subtree makes the parent's own length total - left - right = 0. This needs a tree
  // whose first node is not the root.
  leaf->total_length = INTERVAL_PARENT(leaf)->total_length - RIGHT_TOTAL_LENGTH(INTERVAL_PARENT(leaf));
  EXPECT_STREQ(interval_tree_fault(root, false), "node without characters of its own");
  leaf->total_length = saved;
  // The root now claims 16 characters for a text of 15. Its own part merely grows by one, so the
  // lengths inside the tree still look valid and the comparison with the owner has to catch it.
  root->total_length += 1;
  EXPECT_STREQ(interval_tree_fault(root, false), "root does not cover the owner's text");
  root->total_length -= 1;

  // Takes whichever child exists, so the test does not depend on the shape that balancing gave the
  // tree. The child is then linked to itself to break the upward link alone.
  interval *child = root->left ? root->left : root->right;
  interval *parent = child->up.node;
  child->up.node = child;
  EXPECT_STREQ(interval_tree_fault(root, false), "child does not point up to its parent");
  child->up.node = parent;

  // The root still points up at the string while the string no longer points down, so the link
  // between tree and owner holds in one direction only.
  set_string_intervals(s, nullptr);
  EXPECT_STREQ(interval_tree_fault(root, false), "owner does not point at the root");
  set_string_intervals(s, root);

  lisp_object shorter = text(3);
  // Both directions are changed to the 3-character string, so the link itself is consistent and
  // the length, 15 against 3, is the remaining fault.
  root->up.obj = shorter;
  set_string_intervals(shorter, root);
  EXPECT_STREQ(interval_tree_fault(root, false), "root does not cover the owner's text");
  // Restoring the upward link is enough, because the string has pointed at this root since the
  // previous block put it back.
  root->up.obj = s;
  EXPECT_EQ(interval_tree_fault(root, false), nullptr);
}

// Many splits keep the tree shallow: incrementally through the balancing at
// lookups and splits, and fully after balance_intervals.
TEST_F(Intervals, ManySplitsStayBalanced) {
  // 4096 is 2 to the 12th, so the depth limits below come to 24 for the incrementally balanced
  // tree and 15 after full balancing.
  const ptrdiff_t n = 4096;
  lisp_object s = text(n);
  for (ptrdiff_t k = 0; k < n; k++) {
    // Covers one character per call, from left to right, with a different value each time. Every
    // call cuts the front off the remaining text, which without balancing would grow a chain up to
    // 4096 nodes deep.
    Fput_text_property(fx(k), fx(k + 1), a, fx(k), s);
    // Checks the tree at 8 points of the build instead of after each of the 4096 steps, which
    // keeps the cost of the checker down.
    if (k % 512 == 0) {
      EXPECT_SOUND(s);
    }
  }
  interval *root = string_intervals(s);
  EXPECT_EQ(count_nodes(root), n);
  EXPECT_SOUND(s);
  EXPECT_LE(depth(root), 2 * std::log2(n));

  root = balance_intervals(root);
  // Rotations can bring another node to the top, so the returned root has to be stored in the
  // string again; the strict check that follows also verifies this link.
  set_object_intervals(s, root);
  EXPECT_EQ(interval_tree_fault(root, true), nullptr);
  EXPECT_LE(depth(root), std::log2(n) + 3);
  // Samples every 97th position to show that the rotations kept each value at its own character.
  for (ptrdiff_t k = 0; k < n; k += 97) EXPECT_EQ(XFIXNUM(Fget_text_property(fx(k), a, s)), k);

  // Runs of very different lengths still balance by text length.
  lisp_object t = text(1 << 16);
  // Lengths cycle through 1 to 61 and start over, since 61 % 61 + 1 is 1. The comma operator works
  // left to right, so START advances by the length just used before LEN changes; the last run is
  // clipped to the end of the text.
  for (ptrdiff_t start = 0, len = 1; start < (1 << 16); start += len, len = len % 61 + 1)
    Fput_text_property(fx(start), fx(std::min<ptrdiff_t>(start + len, 1 << 16)), a, fx(start), t);
  EXPECT_SOUND(t);
  interval *balanced = balance_intervals(string_intervals(t));
  set_object_intervals(t, balanced);
  EXPECT_EQ(interval_tree_fault(balanced, true), nullptr);
  // The limit uses the number of nodes but is looser than the one above: balance is judged by
  // characters, so a long run may sit high in the tree while many short ones share a deeper
  // branch.
  EXPECT_LE(depth(balanced), 2 * std::log2(count_nodes(balanced)) + 2);
}

// --- Property lists ------------------------------------------------------------------------

TEST_F(Intervals, PlistEqualityIgnoresOrderButNotCount) {
  lisp_object one = fx(1), two = fx(2);
  // Two distinct strings with the same contents: different by identity but the same under equal.
  // They are what separates the two expected results in the table.
  lisp_object str1 = build_string("v"), str2 = build_string("v");
  struct {
    lisp_object pa, pb;
    bool eq_result, equal_result;
  } cases[] = {
      {list({a, one, b, two}), list({b, two, a, one}), true, true},
      {list({a, one}), list({a, one, b, two}), false, false},
      {list({a, one, b, two}), list({a, one}), false, false},
      {list({a, one}), list({a, two}), false, false},
      {list({a, one}), list({b, one}), false, false},
      {Qnil, Qnil, true, true},
      {Qnil, list({a, one}), false, false},
      {list({a, str1}), list({a, str2}), false, true},
      {list({a, list({str1, one})}), list({a, list({str2, one})}), false, true},
  };
  for (auto &k : cases) {
    // Detached nodes are enough for intervals_equal, which looks at the plists and needs no text
    // or owner.
    interval *ia = make_interval(), *ib = make_interval();
    ia->plist = k.pa;
    ib->plist = k.pb;
    EXPECT_EQ(intervals_equal(ia, ib), k.eq_result) << repr(k.pa) << " vs " << repr(k.pb);
    // The same pair through whole strings, where values compare with equal.
    lisp_object sa = text(2), sb = text(2);
    // The plist is stored directly in the root, which keeps the pairs in the order of the table.
    // With a single node in each string the boundaries agree, so the result depends on the plists
    // alone.
    create_root_interval(sa)->plist = k.pa;
    create_root_interval(sb)->plist = k.pb;
    EXPECT_EQ(compare_string_intervals(sa, sb), k.equal_result) << repr(k.pa) << " vs " << repr(k.pb);
  }
  // A null interval counts as one without properties, so it equals a fresh node and another null.
  EXPECT_TRUE(intervals_equal(make_interval(), nullptr));
  EXPECT_TRUE(intervals_equal(nullptr, nullptr));
}

TEST_F(Intervals, StringComparisonWalksDifferentBoundaries) {
  lisp_object s1 = text(6), s2 = text(6);
  // Both strings are bold over 0-4, one in a single run and the other in two. The comparison has
  // to advance by the shorter of the two current runs instead of pairing node with node.
  Fput_text_property(fx(0), fx(4), face, bold, s1);
  Fput_text_property(fx(0), fx(2), face, bold, s2);
  Fput_text_property(fx(2), fx(4), face, bold, s2);
  EXPECT_TRUE(compare_string_intervals(s1, s2));
  EXPECT_TRUE(compare_string_intervals(s2, s1));
  // The strings now differ in the last character alone, which shows that the walk goes on to the
  // end.
  Fput_text_property(fx(5), fx(6), a, fx(1), s2);
  EXPECT_FALSE(compare_string_intervals(s1, s2));

  // No tree and a tree of empty plists mean the same.
  lisp_object bare = text(6), empty = text(6);
  create_root_interval(empty);
  split_interval_right(string_intervals(empty), 2);
  EXPECT_TRUE(compare_string_intervals(bare, empty));
  EXPECT_TRUE(compare_string_intervals(empty, bare));
  EXPECT_FALSE(compare_string_intervals(bare, s1));
}

// Only the plist and the four carried flags travel; the link and mark bits stay.
TEST_F(Intervals, CopyingPropertiesCarriesTheFlags) {
  interval *src = make_interval(), *dst = make_interval();
  // Two carried flags and the mark bit, so the later check can tell what is copied from what is
  // left behind.
  src->flags = INTERVAL_WRITE_PROTECT | INTERVAL_REAR_STICKY | INTERVAL_GC_MARK;
  copy_properties(src, dst);  // both plists empty: nothing happens
  EXPECT_EQ(dst->flags, 0);
  src->plist = list({a, b});
  // The target starts with a carried flag that the source lacks and with its own link bit. Copying
  // replaces the carried flags instead of adding to them, so the first one goes away; the link bit
  // stays, because it describes the target's own up field.
  dst->flags = INTERVAL_VISIBLE | INTERVAL_UP_IS_OBJECT;
  copy_properties(src, dst);
  EXPECT_EQ(dst->flags, INTERVAL_WRITE_PROTECT | INTERVAL_REAR_STICKY | INTERVAL_UP_IS_OBJECT);
  EXPECT_EQ(repr(dst->plist), "(a b)");
  // The pairs are equal but the cons cells are new. With shared cells, changing a value in one
  // interval's plist would also change it in the other.
  EXPECT_NE(dst->plist, src->plist);
  src->plist = Qnil;
  copy_properties(src, dst);  // an empty source empties the target
  EXPECT_TRUE(NILP(dst->plist));
}

TEST_F(Intervals, PropertyLookupFallbacks) {
  lisp_object category_sym = sym("textprop-test-category");
  // The category symbol carries face bold on its own plist, which is where the lookup turns when
  // the text has a category but no face of its own.
  XSYMBOL(category_sym)->plist = list({face, bold});
  lisp_object font_lock_face = sym("font-lock-face"), x = sym("x"), d = sym("d");
  lisp_object category = sym("category");

  EXPECT_EQ(textget(list({category, category_sym}), face), bold);
  // A property present on the text itself wins over the category in either order, so the lookup
  // cannot stop at the first category it meets.
  EXPECT_EQ(textget(list({category, category_sym, face, italic}), face), italic);
  EXPECT_EQ(textget(list({face, italic, category, category_sym}), face), italic);
  EXPECT_TRUE(NILP(textget(list({category, category_sym}), a)));

  // The alist entry (face font-lock-face) says that a search for face may be answered by
  // font-lock-face. A direct face still wins, even when the alias stands earlier in the plist.
  Vchar_property_alias_alist = list({list({face, font_lock_face})});
  EXPECT_EQ(textget(list({font_lock_face, x}), face), x);
  EXPECT_EQ(textget(list({font_lock_face, x, face, italic}), face), italic);
  // With the alias removed the same plist gives nil, which shows that the hit above came through
  // the alist.
  Vchar_property_alias_alist = Qnil;
  EXPECT_TRUE(NILP(textget(list({font_lock_face, x}), face)));

  Vdefault_text_properties = list({face, d});
  EXPECT_EQ(textget(Qnil, face), d);
  // With false as last argument the default list is not consulted, although it is still set and
  // answers the textget call just before.
  EXPECT_TRUE(NILP(lookup_char_property(Qnil, face, false)));
  EXPECT_EQ(textget(list({face, italic}), face), italic);
}

TEST_F(Intervals, PropertyAndRangeAroundAPosition) {
  lisp_object s = text(10);
  lisp_object val;
  ptrdiff_t start, end;
  EXPECT_FALSE(get_property_and_range(3, face, &val, &start, &end, s));  // no tree
  Fput_text_property(fx(2), fx(4), face, bold, s);
  // The extra property makes 4-6 a node whose plist differs from that of 2-4. The range is about
  // one property, so it has to run across this boundary.
  Fput_text_property(fx(4), fx(6), a, fx(1), s);  // another node, same face
  Fput_text_property(fx(4), fx(6), face, bold, s);
  Fput_text_property(fx(6), fx(10), face, italic, s);
  // Position 5 lies in the node 4-6. The range reaches back to 2, because face is bold there too,
  // and stops at 6, where it becomes italic.
  ASSERT_TRUE(get_property_and_range(5, face, &val, &start, &end, s));
  EXPECT_EQ(val, bold);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 6);
  ASSERT_TRUE(get_property_and_range(9, face, &val, &start, &end, s));
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 10);
  EXPECT_FALSE(get_property_and_range(10, face, &val, &start, &end, s));  // the end of the text
  EXPECT_FALSE(get_property_and_range(0, face, &val, &start, &end, s));   // nil there
}

// --- Copying ----------------------------------------------------------------------------------

TEST_F(Intervals, CopyingARange) {
  lisp_object plain = text(10);
  create_root_interval(plain);
  EXPECT_EQ(copy_intervals(string_intervals(plain), 3, 3), nullptr);  // inside a run without properties
  // 7 + 3 reaches the end of the node at 10 and gives a one-node tree with a nil plist, whereas 3
  // + 3 stops short of it and gives null. Callers have to accept both as meaning no properties.
  interval *tail = copy_intervals(string_intervals(plain), 7, 3);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->total_length, 3);
  EXPECT_EQ(count_nodes(tail), 1);
  EXPECT_TRUE(NILP(tail->plist));
  EXPECT_EQ(copy_intervals(nullptr, 0, 3), nullptr);
  EXPECT_EQ(copy_intervals(string_intervals(plain), 0, 0), nullptr);

  lisp_object s = text(12);
  Fput_text_property(fx(0), fx(4), face, bold, s);
  Fput_text_property(fx(4), fx(6), face, bold, s);
  Fput_text_property(fx(6), fx(12), face, italic, s);
  Fput_text_property(fx(4), fx(6), a, fx(1), s);
  // One node per source node overlapping 2..9, values shared, cons cells fresh.
  interval *copy = copy_intervals(string_intervals(s), 2, 7);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(interval_tree_fault(copy, false), nullptr);
  // The copy belongs to nothing until set_object_intervals attaches it, and the string it goes to
  // must have exactly the copied length, here 7.
  EXPECT_FALSE(INTERVAL_HAS_OBJECT(copy));
  lisp_object t = text(7);
  set_object_intervals(t, copy);
  EXPECT_SOUND(t);
  // The source nodes 0-4, 4-6 and 6-12 are clipped to 2-4, 4-6 and 6-9 and then shifted down by 2.
  EXPECT_EQ(nodes(t), "0-2(face bold) 2-4(a 1 face bold) 4-7(face italic)");
  EXPECT_NE(find_interval(copy, 0)->plist, find_interval(string_intervals(s), 2)->plist);
}

// Wide copies of random ranges: one node per source node, clipped at both
// ends and with the source's plists, in a tree whose depth grows with the log.
TEST_F(Intervals, CopyingWideRangesKeepsEveryNode) {
  // A fixed seed gives the same sequence in every run, so a failing round can be reproduced.
  std::mt19937 rng(3);
  lisp_object s = text(3000), values[] = {a, b, c};
  for (ptrdiff_t p = 0; p < 3000;) {
    // Runs are 1 to 5 characters long, the last one clipped at 3000. Neighbouring runs may draw
    // the same value; the expected nodes are read from the finished tree below, so they do not
    // depend on how such runs are stored.
    ptrdiff_t end = std::min<ptrdiff_t>(3000, p + 1 + ptrdiff_t(rng() % 5));
    Fput_text_property(fx(p), fx(end), face, values[rng() % 3], s);
    p = end;
  }
  std::vector<std::pair<ptrdiff_t, ptrdiff_t>> source;  // each node's start and end
  std::vector<std::string> plists;
  for (interval *i = find_interval(string_intervals(s), 0); i; i = next_interval(i)) {
    source.push_back({i->position, INTERVAL_END(i)});
    plists.push_back(repr(i->plist));
  }
  for (int round = 0; round < 30; round++) {
    // START is at most 2998 and LENGTH lies between 1 and 3000 - START, so every range is
    // non-empty and inside the text. START is initialized first, which the second initializer
    // needs.
    ptrdiff_t start = ptrdiff_t(rng() % 2999), length = 1 + ptrdiff_t(rng() % (3000 - start));
    std::string want;
    int count = 0;
    for (size_t k = 0; k < source.size(); k++) {
      // The overlap of the node with the copied range; when it is empty the node is skipped. A
      // node 10-14 with START 12 and a LENGTH of 10 overlaps in 12-14 and is expected as 0-2.
      ptrdiff_t from = std::max(source[k].first, start), to = std::min(source[k].second, start + length);
      if (from >= to) continue;
      if (!want.empty()) want += ' ';
      want += std::to_string(from - start) + "-" + std::to_string(to - start) + plists[k];
      count++;
    }
    interval *copy = copy_intervals(string_intervals(s), start, length);
    ASSERT_NE(copy, nullptr);
    lisp_object t = text(length);
    set_object_intervals(t, copy);
    EXPECT_SOUND(t);
    EXPECT_EQ(nodes(t), want) << start << "+" << length;
    // COUNT is at least 1 because the runs cover the whole text, so the logarithm is defined. One
    // node allows a depth of 3, and 1000 nodes allow 2 * 9 + 3 = 21.
    EXPECT_LE(depth(string_intervals(t)), 2 * int(std::log2(count)) + 3);
  }
}

// --- The primitives on strings -------------------------------------------------------------------

TEST_F(Intervals, PutOverOverlappingRanges) {
  // The steps build on each other, so each expected string shows the combined state. Put does not
  // join neighbours with equal plists: 4-6 and 6-8 stay separate although both are italic. A new
  // property goes in front of the plist, while an existing one has its value replaced in place, so
  // the last step gives both (face bold a 1) and (a 1 face bold).
  lisp_object s = text(10);
  struct {
    ptrdiff_t start, end;
    lisp_object prop, value;
    const char *after;
  } steps[] = {
      {2, 6, face, bold, "0-2nil 2-6(face bold) 6-10nil"},
      {4, 8, face, italic, "0-2nil 2-4(face bold) 4-6(face italic) 6-8(face italic) 8-10nil"},
      {0, 3, a, fx(1), "0-2(a 1) 2-3(a 1 face bold) 3-4(face bold) 4-6(face italic) 6-8(face italic) 8-10nil"},
      {9, 5, a, fx(2),  // reversed range
       "0-2(a 1) 2-3(a 1 face bold) 3-4(face bold) 4-5(face italic) 5-6(a 2 face italic) 6-8(a 2 face italic) "
       "8-9(a 2) 9-10nil"},
      {0, 10, face, bold,
       "0-2(face bold a 1) 2-3(a 1 face bold) 3-4(face bold) 4-5(face bold) 5-6(a 2 face bold) "
       "6-8(a 2 face bold) 8-9(face bold a 2) 9-10(face bold)"},
  };
  for (auto &k : steps) {
    // Put returns nil even though every step changes something; the add primitive is the one that
    // reports whether it did.
    EXPECT_TRUE(NILP(Fput_text_property(fx(k.start), fx(k.end), k.prop, k.value, s)));
    EXPECT_EQ(nodes(s), k.after) << k.start << ".." << k.end;
    EXPECT_SOUND(s);
  }
}

TEST_F(Intervals, AddReportsChangesAndSkipsMatchingText) {
  lisp_object s = text(10);
  lisp_object bold_face = list({face, bold});
  EXPECT_EQ(Fadd_text_properties(fx(2), fx(6), bold_face, s), Qt);
  std::string before = nodes(s);
  // Already bold: nil and no split at all.
  EXPECT_TRUE(NILP(Fadd_text_properties(fx(3), fx(5), bold_face, s)));
  EXPECT_EQ(nodes(s), before);
  // Partly bold: t, and only the new part changes.
  EXPECT_EQ(Fadd_text_properties(fx(4), fx(8), bold_face, s), Qt);
  // The range 4-8 begins inside the bold node 2-6. That node already matches, so it is passed over
  // without a split at 4, and the first cut falls at 8.
  EXPECT_EQ(nodes(s), "0-2nil 2-6(face bold) 6-8(face bold) 8-10nil");
  EXPECT_SOUND(s);
  // The whole range after skipping can end inside a later run.
  EXPECT_EQ(Fadd_text_properties(fx(3), fx(9), bold_face, s), Qt);
  EXPECT_EQ(nodes(s), "0-2nil 2-6(face bold) 6-8(face bold) 8-9(face bold) 9-10nil");
  EXPECT_SOUND(s);
  // Nil properties and empty ranges (even past the end) change nothing.
  EXPECT_TRUE(NILP(Fadd_text_properties(fx(0), fx(10), Qnil, s)));
  EXPECT_TRUE(NILP(Fput_text_property(fx(50), fx(50), a, b, s)));
  EXPECT_TRUE(NILP(Fadd_text_properties(fx(-7), fx(-7), bold_face, s)));
  EXPECT_TRUE(NILP(Ftext_properties_at(fx(0), empty_multibyte_string)));
  // A non-list PROPERTIES X stands for (X nil).
  EXPECT_EQ(Fadd_text_properties(fx(0), fx(1), c, s), Qt);
  EXPECT_EQ(repr(Ftext_properties_at(fx(0), s)), "(c nil)");
}

TEST_F(Intervals, AddFaceCombinesWithTheExistingFace) {
  // One face written as an attribute list. Because its first element is a keyword, it is wrapped
  // whole, while (bold underline) is a list of faces and is extended by one element.
  lisp_object weight = list({sym(":weight"), bold});
  struct {
    lisp_object old_face;
    lisp_object appendp;
    const char *result;
  } cases[] = {
      {bold, Qnil, "(italic bold)"},
      {bold, Qt, "(bold italic)"},
      {weight, Qnil, "(italic (:weight bold))"},
      {weight, Qt, "((:weight bold) italic)"},
      {list({bold, sym("underline")}), Qnil, "(italic bold underline)"},
      {list({bold, sym("underline")}), Qt, "(bold underline italic)"},
  };
  for (auto &k : cases) {
    lisp_object s = text(3);
    Fput_text_property(fx(0), fx(3), face, k.old_face, s);
    lisp_object old_value = k.old_face;
    // The old value's printed form is kept from before the call. If the new face were appended by
    // changing the old list's last cell, the text outside the range, which holds the same list,
    // would change too.
    std::string old_shown = repr(old_value);
    Fadd_face_text_property(fx(0), fx(2), italic, k.appendp, s);
    EXPECT_EQ(repr(Fget_text_property(fx(0), face, s)), k.result);
    EXPECT_EQ(repr(Fget_text_property(fx(2), face, s)), old_shown);  // outside the range
    EXPECT_EQ(repr(old_value), old_shown);                            // the old list is not modified
    EXPECT_SOUND(s);
  }
  lisp_object s = text(2);
  Fadd_face_text_property(fx(0), fx(2), italic, Qnil, s);
  // Where no face exists yet the value is the bare symbol, not a one-element list.
  EXPECT_EQ(repr(Ftext_properties_at(fx(1), s)), "(face italic)");
}

TEST_F(Intervals, RemoveNamedProperties) {
  lisp_object s = text(10);
  Fadd_text_properties(fx(0), fx(6), list({a, fx(1), b, fx(2)}), s);
  Fput_text_property(fx(4), fx(10), c, fx(3), s);
  // The pairs are added one at a time, each in front, so a 1, b 2 ends up as (b 2 a 1), and the
  // later put places c 3 before both.
  EXPECT_EQ(nodes(s), "0-4(b 2 a 1) 4-6(c 3 b 2 a 1) 6-10(c 3)");
  // Nothing named there: nil, nothing split.
  EXPECT_TRUE(NILP(Fremove_text_properties(fx(6), fx(9), list({a, Qnil}), s)));
  EXPECT_TRUE(NILP(Fremove_list_of_text_properties(fx(0), fx(3), list({c, face}), s)));
  EXPECT_EQ(nodes(s), "0-4(b 2 a 1) 4-6(c 3 b 2 a 1) 6-10(c 3)");
  // Values in PROPERTIES are ignored; later pairs are spliced out.
  EXPECT_EQ(Fremove_text_properties(fx(2), fx(5), list({a, fx(99)}), s), Qt);
  // The range 2-5 cuts 0-4 at 2 and 4-6 at 5. The pair a 1 leaves 2-4 and 4-5, while the pairs
  // before it keep their order.
  EXPECT_EQ(nodes(s), "0-2(b 2 a 1) 2-4(b 2) 4-5(c 3 b 2) 5-6(c 3 b 2 a 1) 6-10(c 3)");
  EXPECT_SOUND(s);
  // Leading pairs, a name given twice, a range skipping to where some exist.
  EXPECT_EQ(Fremove_list_of_text_properties(fx(7), fx(3), list({c, b, c}), s), Qt);
  // The reversed range means 3-7. The node 2-4 is cut at 3 and 6-10 at 7; in 5-6 both c 3 and b 2
  // go and a 1 remains. Nodes left empty stay separate instead of being joined.
  EXPECT_EQ(nodes(s), "0-2(b 2 a 1) 2-3(b 2) 3-4nil 4-5nil 5-6(a 1) 6-7nil 7-10(c 3)");
  EXPECT_SOUND(s);
  EXPECT_TRUE(NILP(Fremove_text_properties(fx(3), fx(5), list({a, Qnil, b, Qnil}), s)));
  EXPECT_TRUE(NILP(Fremove_text_properties(fx(0), fx(10), Qnil, s)));
}

TEST_F(Intervals, SetReplacesAndMergesTheRange) {
  lisp_object s = text(10);
  Fput_text_property(fx(0), fx(3), a, fx(1), s);
  Fput_text_property(fx(3), fx(6), b, fx(2), s);
  Fput_text_property(fx(6), fx(10), c, fx(3), s);
  lisp_object props = list({face, bold});
  EXPECT_EQ(Fset_text_properties(fx(1), fx(8), props, s), Qt);
  // The range cuts the first and last nodes and swallows the middle one, then leaves a single node
  // 1-8. This differs from put and add, which keep the boundaries they find.
  EXPECT_EQ(nodes(s), "0-1(a 1) 1-8(face bold) 8-10(c 3)");
  EXPECT_SOUND(s);
  EXPECT_NE(find_interval(string_intervals(s), 4)->plist, props);  // a copy of the list
  // Inside one node: split on both sides.
  EXPECT_EQ(Fset_text_properties(fx(3), fx(5), Qnil, s), Qt);
  EXPECT_EQ(nodes(s), "0-1(a 1) 1-3(face bold) 3-5nil 5-8(face bold) 8-10(c 3)");
  EXPECT_SOUND(s);
  // From a node boundary to the end.
  EXPECT_EQ(Fset_text_properties(fx(5), fx(10), list({a, fx(1)}), s), Qt);
  EXPECT_EQ(nodes(s), "0-1(a 1) 1-3(face bold) 3-5nil 5-10(a 1)");
  EXPECT_SOUND(s);
  EXPECT_TRUE(NILP(Fset_text_properties(fx(4), fx(4), props, s)));

  // Nil over a whole string drops its tree; nothing to drop gives nil.
  EXPECT_EQ(Fset_text_properties(fx(0), fx(10), Qnil, s), Qt);
  // The tree itself is gone, not just emptied, so the string is again in the state of one that has
  // never had properties.
  EXPECT_EQ(string_intervals(s), nullptr);
  EXPECT_TRUE(NILP(Fset_text_properties(fx(0), fx(10), Qnil, s)));
  // Clearing part of a string without a tree must not create one, as the next check confirms.
  EXPECT_TRUE(NILP(Fset_text_properties(fx(2), fx(4), Qnil, s)));
  EXPECT_EQ(string_intervals(s), nullptr);
  // Properties on a string without a tree create one.
  EXPECT_EQ(Fset_text_properties(fx(2), fx(4), props, s), Qt);
  EXPECT_EQ(nodes(s), "0-2nil 2-4(face bold) 4-10nil");
  EXPECT_SOUND(s);
}

TEST_F(Intervals, ReadingAtPositions) {
  lisp_object s = text(6);
  EXPECT_TRUE(NILP(Ftext_properties_at(fx(2), s)));
  Fput_text_property(fx(0), fx(6), face, bold, s);
  EXPECT_EQ(repr(Ftext_properties_at(fx(5), s)), "(face bold)");
  // The position equal to the length is accepted and gives nil; a position beyond it signals
  // args-out-of-range, as ArgumentErrors shows.
  EXPECT_TRUE(NILP(Ftext_properties_at(fx(6), s)));  // the end, though the last character has properties
  EXPECT_EQ(Fget_text_property(fx(0), face, s), bold);
  EXPECT_TRUE(NILP(Fget_text_property(fx(0), a, s)));
  EXPECT_TRUE(NILP(Fget_text_property(fx(6), face, s)));
  // The plist itself, not a copy.
  EXPECT_EQ(Ftext_properties_at(fx(1), s), find_interval(string_intervals(s), 1)->plist);
}

TEST_F(Intervals, ScanningForChanges) {
  lisp_object s = text(12);
  Fput_text_property(fx(2), fx(5), face, bold, s);
  Fput_text_property(fx(5), fx(8), face, bold, s);  // equal neighbour: not a change
  Fput_text_property(fx(5), fx(8), a, fx(1), s);
  Fput_text_property(fx(8), fx(10), face, italic, s);
  EXPECT_SOUND(s);
  // 0-2 nil, 2-5 (face bold), 5-8 (a 1 face bold), 8-10 (face italic), 10-12 nil
  auto next = [&](ptrdiff_t pos, lisp_object limit) { return repr(Fnext_property_change(fx(pos), s, limit)); };
  // The lambdas print their result, so a position, a returned limit and nil can all be compared as
  // plain text.
  auto next_face = [&](ptrdiff_t pos, lisp_object limit) {
    return repr(Fnext_single_property_change(fx(pos), face, s, limit));
  };
  auto prev = [&](ptrdiff_t pos, lisp_object limit) { return repr(Fprevious_property_change(fx(pos), s, limit)); };
  auto prev_face = [&](ptrdiff_t pos, lisp_object limit) {
    return repr(Fprevious_single_property_change(fx(pos), face, s, limit));
  };
  EXPECT_EQ(next(0, Qnil), "2");
  EXPECT_EQ(next(3, Qnil), "5");
  // The next change is at 5, beyond the limit of 4, so the limit is returned. Without a limit the
  // answer is nil when no change follows, and with t it is the end of the text.
  EXPECT_EQ(next(3, fx(4)), "4");
  EXPECT_EQ(next(10, Qnil), "nil");  // inside the last run
  EXPECT_EQ(next(10, fx(11)), "11");
  EXPECT_EQ(next(10, Qt), "12");
  EXPECT_EQ(next(3, Qt), "5");
  EXPECT_EQ(next(12, Qnil), "nil");
  // The change at 5 concerns another property. Face is bold on both sides of it, so the search
  // goes on to 8.
  EXPECT_EQ(next_face(3, Qnil), "8");
  EXPECT_EQ(next_face(3, fx(7)), "7");
  EXPECT_EQ(next_face(8, Qnil), "10");
  EXPECT_EQ(next_face(10, fx(30)), "30");  // LIMIT beyond the end comes back as is
  EXPECT_EQ(prev(12, Qnil), "10");
  EXPECT_EQ(prev(7, Qnil), "5");
  // A backward search looks at the character before the position: from 5 that is 4, in the run
  // 2-5, so the answer is 2. From 7 it is 6, in the run 5-8, which gives 5.
  EXPECT_EQ(prev(5, Qnil), "2");
  EXPECT_EQ(prev(5, fx(3)), "3");
  // The run containing character 0 starts at the beginning of the text, and that does not count as
  // a change.
  EXPECT_EQ(prev(1, Qnil), "nil");
  EXPECT_EQ(prev(0, fx(0)), "0");
  EXPECT_EQ(prev_face(7, Qnil), "2");
  EXPECT_EQ(prev_face(10, Qnil), "8");
  EXPECT_EQ(prev_face(12, Qnil), "10");
  EXPECT_EQ(prev_face(2, Qnil), "nil");

  // Without a tree there are no changes to find, so the answer depends on the limit alone: nil,
  // the given limit, or the length 4 for t.
  lisp_object bare = text(4);
  EXPECT_EQ(repr(Fnext_property_change(fx(1), bare, Qnil)), "nil");
  EXPECT_EQ(repr(Fnext_property_change(fx(1), bare, fx(3))), "3");
  EXPECT_EQ(repr(Fnext_property_change(fx(1), bare, Qt)), "4");
  EXPECT_EQ(repr(Fprevious_single_property_change(fx(3), face, bare, fx(1))), "1");
}

TEST_F(Intervals, SearchingARange) {
  lisp_object s = text(10);
  // Missing properties count as nil, so a search for nil succeeds at the first character even when
  // there is no tree. An empty range finds nothing, whatever the value.
  EXPECT_EQ(repr(Ftext_property_any(fx(2), fx(8), face, Qnil, s)), "2");  // no properties anywhere
  EXPECT_EQ(repr(Ftext_property_any(fx(2), fx(8), face, bold, s)), "nil");
  EXPECT_EQ(repr(Ftext_property_any(fx(2), fx(2), face, Qnil, s)), "nil");
  EXPECT_EQ(repr(Ftext_property_not_all(fx(2), fx(8), face, bold, s)), "2");
  EXPECT_EQ(repr(Ftext_property_not_all(fx(2), fx(8), face, Qnil, s)), "nil");
  EXPECT_EQ(repr(Ftext_property_not_all(fx(2), fx(2), face, bold, s)), "nil");
  Fput_text_property(fx(4), fx(7), face, bold, s);
  EXPECT_EQ(repr(Ftext_property_any(fx(1), fx(9), face, bold, s)), "4");
  // The search starts inside the bold run 4-7 and returns the start of the range, not the start of
  // the run at 4.
  EXPECT_EQ(repr(Ftext_property_any(fx(5), fx(9), face, bold, s)), "5");
  // The end is exclusive: the range stops at 4, just before the first bold character.
  EXPECT_EQ(repr(Ftext_property_any(fx(1), fx(4), face, bold, s)), "nil");
  EXPECT_EQ(repr(Ftext_property_any(fx(4), fx(7), face, Qnil, s)), "nil");
  EXPECT_EQ(repr(Ftext_property_not_all(fx(4), fx(9), face, bold, s)), "7");
  EXPECT_EQ(repr(Ftext_property_not_all(fx(4), fx(7), face, bold, s)), "nil");
  // Searching for anything other than nil finds the first character that has the property at all.
  EXPECT_EQ(repr(Ftext_property_not_all(fx(1), fx(7), face, Qnil, s)), "4");
}

// Each error leaves the string as it was.
TEST_F(Intervals, ArgumentErrors) {
  lisp_object s = text(5);
  lisp_object props = list({face, bold});
  Fput_text_property(fx(1), fx(3), a, fx(1), s);
  std::string before = nodes(s);
  // Ranges are reported with the arguments in the order given, so (6 3) is not turned round. In
  // the copy cases the destination end is computed: 4 + 3 = 7 exceeds the 5 characters. Where
  // adding 3 would leave the fixnum range, the position and the length are reported instead of a
  // sum.
  struct {
    std::function<void()> body;
    const char *error;
  } cases[] = {
      {[&] { Fadd_text_properties(fx(0), fx(2), props, fx(3)); }, "(wrong-type-argument buffer-or-string-p 3)"},
      {[&] { Ftext_properties_at(fx(0), fx(7)); }, "(wrong-type-argument buffer-or-string-p 7)"},
      {[&] { Fget_text_property(Qt, face, s); }, "(wrong-type-argument integer-or-marker-p t)"},
      {[&] { Fput_text_property(fx(0), face, face, bold, s); }, "(wrong-type-argument integer-or-marker-p face)"},
      {[&] { Fadd_text_properties(fx(3), fx(6), props, s); }, "(args-out-of-range 3 6)"},
      {[&] { Fadd_text_properties(fx(6), fx(3), props, s); }, "(args-out-of-range 6 3)"},
      {[&] { Fremove_text_properties(fx(-1), fx(2), props, s); }, "(args-out-of-range -1 2)"},
      {[&] { Fset_text_properties(fx(0), fx(9), Qnil, s); }, "(args-out-of-range 0 9)"},
      {[&] { Ftext_properties_at(fx(6), s); }, "(args-out-of-range 6 6)"},
      {[&] { Fnext_property_change(fx(0), s, face); }, "(wrong-type-argument integer-or-marker-p face)"},
      {[&] { Fnext_single_property_change(fx(0), face, s, Qt); }, "(wrong-type-argument integer-or-marker-p t)"},
      {[&] { Ftext_property_any(fx(0), fx(8), face, Qnil, s); }, "(args-out-of-range 0 8)"},
      {[&] { Fadd_text_properties(fx(0), fx(2), list({face, bold, a}), s); },
       "(error \"Odd length text property list\")"},
      {[&] { Fset_text_properties(fx(0), fx(2), list({face}), s); }, "(error \"Odd length text property list\")"},
      {[&] { copy_text_properties(fx(0), fx(3), s, fx(4), text(5), Qnil); }, "(args-out-of-range 4 7)"},
      {[&] { copy_text_properties(fx(0), fx(3), s, fx(MOST_POSITIVE_FIXNUM - 1), text(5), Qnil); },
       "(args-out-of-range 2305843009213693950 3)"},
      {[&] { copy_text_properties(fx(0), fx(3), s, fx(0), fx(1), Qnil); }, "(wrong-type-argument buffer-or-string-p 1)"},
  };
  for (auto &k : cases) {
    // Runs the body and returns the signalled error as Lisp data, the error symbol followed by its
    // arguments, so one comparison covers both.
    lisp_object err = error_from(k.body);
    EXPECT_EQ(repr(err), k.error);
    // An unchanged node list shows that the arguments are checked before the first split; a split
    // made before the error would show up as an extra boundary.
    EXPECT_EQ(nodes(s), before) << k.error;
    EXPECT_SOUND(s);
  }
}

// --- Listing and re-applying --------------------------------------------------------------------

TEST_F(Intervals, PropertyListShapes) {
  lisp_object s = text(10);
  Fput_text_property(fx(1), fx(4), face, bold, s);
  Fput_text_property(fx(6), fx(9), a, fx(1), s);
  Fput_text_property(fx(7), fx(9), face, italic, s);
  // The list runs from the last piece to the first, each entry as (START END PLIST). Pieces
  // without properties are left out, and the second call shows the outer pieces clipped to the
  // range.
  EXPECT_EQ(repr(text_property_list(s, fx(0), fx(10), Qnil)),
            "((7 9 (face italic a 1)) (6 7 (a 1)) (1 4 (face bold)))");
  EXPECT_EQ(repr(text_property_list(s, fx(2), fx(8), Qnil)),
            "((7 8 (face italic a 1)) (6 7 (a 1)) (2 4 (face bold)))");
  // With a property named, each entry holds just that pair, and the piece 6-7, which has no face,
  // disappears.
  EXPECT_EQ(repr(text_property_list(s, fx(0), fx(10), face)), "((7 9 (face italic)) (1 4 (face bold)))");
  EXPECT_EQ(repr(text_property_list(s, fx(4), fx(6), Qnil)), "nil");
  EXPECT_EQ(repr(text_property_list(text(3), fx(0), fx(3), Qnil)), "nil");

  // Re-applied elsewhere with a shift, the runs come back (each pair added in front).
  lisp_object t = text(14);
  // The last argument is added to every position, so 7-9 becomes 11-13; the target needs 10 + 4 =
  // 14 characters to hold the shifted range.
  add_text_properties_from_list(t, text_property_list(s, fx(0), fx(10), Qnil), fx(4));
  EXPECT_EQ(repr(text_property_list(t, fx(0), fx(14), Qnil)),
            "((11 13 (a 1 face italic)) (10 11 (a 1)) (5 8 (face bold)))");
  EXPECT_SOUND(t);
}

TEST_F(Intervals, CopyingPropertiesBetweenStrings) {
  lisp_object src = text(6);
  Fput_text_property(fx(0), fx(2), face, bold, src);
  Fput_text_property(fx(3), fx(6), a, fx(1), src);
  lisp_object dest = text(8);
  EXPECT_EQ(copy_text_properties(fx(0), fx(6), src, fx(2), dest, Qnil), Qt);
  // The source range starts at 0 and goes to 2, so every piece moves up by 2; the gap 2-3 arrives
  // as 4-5 without properties.
  EXPECT_EQ(nodes(dest), "0-2nil 2-4(face bold) 4-5nil 5-8(a 1)");
  EXPECT_SOUND(dest);
  // Again: nothing changes.
  EXPECT_TRUE(NILP(copy_text_properties(fx(0), fx(6), src, fx(2), dest, Qnil)));
  // Only one property, and only pieces that have it.
  lisp_object only = text(6);
  EXPECT_EQ(copy_text_properties(fx(0), fx(6), src, fx(0), only, a), Qt);
  EXPECT_EQ(repr(text_property_list(only, fx(0), fx(6), Qnil)), "((3 6 (a 1)))");
  // The source range 0-3 holds no character with the property a, so nothing is written and the
  // result is nil, the same as for a source without a tree.
  EXPECT_TRUE(NILP(copy_text_properties(fx(0), fx(3), src, fx(0), only, a)));
  EXPECT_TRUE(NILP(copy_text_properties(fx(0), fx(3), text(3), fx(0), only, Qnil)));
  // Within one string, overlapping: the source is read before anything is written.
  EXPECT_EQ(copy_text_properties(fx(0), fx(4), src, fx(2), src, Qnil), Qt);
  EXPECT_EQ(repr(text_property_list(src, fx(0), fx(6), Qnil)),
            "((4 6 (a 1)) (3 4 (face bold a 1)) (2 3 (face bold)) (0 2 (face bold)))");
  EXPECT_SOUND(src);
}

}  // namespace
