// Permission copying: real access lists on a temporary directory (skipped where
// the file system has none), and the other file systems' cases through a
// stand-in for the platform list calls.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "acl.h"

namespace {

// Tests permission copying in two settings that share one temporary directory per test. The first
// sets real lists through libacl and skips itself where the file system refuses them. The second
// replaces acl_platform with functions that forward to the fake_fs of the running test, which
// plays back error codes, growing lists and ACE lists and records what is set. The fake leaves the
// disk alone, so a changed mode on a real destination file proves that a chmod was made, while the
// recorded lists show what was tried before it.
class AclDir : public ::testing::Test {
 protected:
  // Stays empty until mkdtemp has succeeded; TearDown runs even after a failed SetUp and then has
  // nothing to remove.
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/rerid-acl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) {
      ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
  }
  // Creates an empty file and returns its full path. O_EXCL makes a name usable once per test. The
  // mode is given by chmod afterwards because the umask cuts down the mode passed to open but not
  // the one passed to chmod.
  std::string make_file(const std::string &name, mode_t mode) {
    std::string p = dir + "/" + name;
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(chmod(p.c_str(), mode), 0);
    return p;
  }
  // Keeps the permission bits together with set-user-ID, set-group-ID and sticky, so 04755
  // compares whole, and drops the file type.
  static mode_t mode_of(const std::string &p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
};

// ---- Real lists through libacl ----

class RealAcl : public AclDir {
 protected:
  void SetUp() override {
    AclDir::SetUp();
    std::string probe = make_file("probe", 0640);
    // Tries a list with a named user, which plain mode bits cannot express. Just the two "not
    // supported" errors skip the test; after another failure the test goes on and shows it.
    if (set_text(probe, "u::rw-,u:12345:r--,g::r--,m::r--,o::---") != 0 &&
        (errno == ENOTSUP || errno == ENOSYS))
      GTEST_SKIP() << "the file system of " << dir << " has no access-control lists";
  }
  // Returns -1 for text that libacl cannot parse, else the result of setting the list. The errno
  // of acl_set_file is kept across acl_free, since SetUp decides on it whether to skip.
  static int set_text(const std::string &p, const char *text) {
    acl_t a = acl_from_text(text);
    if (!a) return -1;
    int r = acl_set_file(p.c_str(), ACL_TYPE_ACCESS, a);
    int e = errno;
    acl_free(a);
    errno = e;
    return r;
  }
  // Gives the list as comma-separated entries with numeric ids, so the text does not depend on
  // whether the system has a user 12345. A failure at either step gives "error".
  static std::string text_of(const std::string &p) {
    acl_t a = acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
    if (!a) return "error";
    char *t = acl_to_any_text(a, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string s = t ? t : "error";
    acl_free(t);
    acl_free(a);
    return s;
  }
};

TEST_F(RealAcl, CopiesANonTrivialListByNameAndByDescriptor) {
  std::string src = make_file("src", 0640);
  ASSERT_EQ(set_text(src, "u::rw-,u:12345:r--,g::r--,g:54321:rw-,m::rw-,o::---"), 0);
  std::string want = text_of(src);
  // Guards the comparisons below: had both lists failed to read, they would compare equal as
  // "error".
  ASSERT_NE(want.find("12345"), std::string::npos);

  std::string byname = make_file("byname", 0600);
  EXPECT_EQ(qcopy_acl(src.c_str(), -1, byname.c_str(), -1, mode_of(src)), 0) << strerror(errno);
  EXPECT_EQ(text_of(byname), want);
  EXPECT_EQ(mode_of(byname), mode_of(src));

  std::string byfd = make_file("byfd", 0600);
  // A read-only descriptor serves for the destination too, because changing permissions needs
  // ownership of the file, not write access.
  int s = open(src.c_str(), O_RDONLY), d = open(byfd.c_str(), O_RDONLY);
  EXPECT_EQ(qcopy_acl(nullptr, s, nullptr, d, mode_of(src)), 0) << strerror(errno);
  close(s);
  close(d);
  EXPECT_EQ(text_of(byfd), want);
}

TEST_F(RealAcl, TrivialSourceLeavesOnlyTheMode) {
  std::string src = make_file("src", 0754);
  std::string dst = make_file("dst", 0600);
  // The destination starts with a named user holding rwx, so a copy that set the mode alone would
  // leave that entry behind.
  ASSERT_EQ(set_text(dst, "u::rw-,u:12345:rwx,g::---,m::rwx,o::---"), 0);
  EXPECT_EQ(qcopy_acl(src.c_str(), -1, dst.c_str(), -1, 0754), 0) << strerror(errno);
  EXPECT_EQ(mode_of(dst), 0754u);
  // 0754 spelled out: 7 is rwx, 5 is r-x and 4 is r--. The named user and the mask entry are gone.
  EXPECT_EQ(text_of(dst), "user::rwx,group::r-x,other::r--");
}

// The set-user-ID bit 04000 has no place in an access list, so copying the list alone would lose
// it.
TEST_F(RealAcl, SpecialModeBitsAreCopied) {
  std::string src = make_file("src", 0755);
  std::string dst = make_file("dst", 0600);
  ASSERT_EQ(chmod(src.c_str(), 04755), 0);
  EXPECT_EQ(qcopy_acl(src.c_str(), -1, dst.c_str(), -1, 04755), 0) << strerror(errno);
  EXPECT_EQ(mode_of(dst), 04755u);
}

// The three answers are 0 when the mode tells everything, 1 when the list holds more, and -1 with
// errno set when the file cannot be examined.
TEST_F(RealAcl, TrivialityOfARealFile) {
  std::string f = make_file("f", 0640);
  EXPECT_EQ(acl_trivial(f.c_str()), 0);
  ASSERT_EQ(set_text(f, "u::rw-,u:12345:r--,g::r--,m::r--,o::---"), 0);
  EXPECT_EQ(acl_trivial(f.c_str()), 1);
  EXPECT_EQ(acl_trivial(dir.c_str()), 0);
  errno = 0;
  EXPECT_EQ(acl_trivial((dir + "/missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Uses the plain directory fixture, so it also runs where RealAcl skips. The result tells the
// sides apart: -2 for the source, -1 for the destination.
TEST_F(AclDir, MissingFilesAreReported) {
  std::string src = make_file("src", 0644);
  std::string missing = dir + "/missing";
  errno = 0;
  EXPECT_EQ(qcopy_acl(missing.c_str(), -1, src.c_str(), -1, 0644), -2);  // source unreadable
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(qcopy_acl(src.c_str(), -1, missing.c_str(), -1, 0644), -1);  // nothing to give it to
  EXPECT_EQ(errno, ENOENT);
}

// The ACE commands are known but answered with ENOSYS, as the fake also does by default, while a
// number that is no command, here 99, gives EINVAL.
TEST(AclLayer, NfsStyleListsAreNotSupported) {
  for (int cmd : {ACE_GETACLCNT, ACE_GETACL, ACE_SETACL}) {
    ace_t buf[4];
    errno = 0;
    EXPECT_EQ(acl("/", cmd, 4, buf), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(facl(0, cmd, 4, buf), -1);
    EXPECT_EQ(errno, ENOSYS);
  }
  EXPECT_EQ(acl("/", 99, 0, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

// ---- Other file systems, played by a stand-in for the list calls ----

struct fake_fs {
  // POSIX-draft side.
  std::vector<aclent_t> list;        // what GETACL reports
  // GETACL fails with it as well.
  int count_errno = 0;               // GETACLCNT fails with this
  int grow_once = 0;                 // GETACLCNT undercounts this much the first time
  int set_errno = 0;                 // SETACL fails with this
  bool reject_nontrivial = false;    // SETACL of a non-trivial list fails with EOPNOTSUPP
  // The lists handed to SETACL in order, stored even when the call is then refused, so a test can
  // see a first attempt and its fallback.
  std::vector<std::vector<aclent_t>> sets;
  // ACE side: unsupported unless ace_supported.
  bool ace_supported = false;
  std::vector<ace_t> ace_list;
  // Affects the count alone; ACE_GETACL does not look at it.
  int ace_count_errno = 0;
  int ace_set_errno = 0;
  std::vector<std::vector<ace_t>> ace_sets;
  std::vector<int> ace_get_sizes;    // NENTRIES of each ACE_GETACL
  std::string watched;               // a file whose mode is noted at the first set
  mode_t mode_at_first_set = 0;

  // Notes the mode the watched file has just before the first set. Zero stands for "not noted
  // yet", so a later set does not overwrite a nonzero mode.
  void note_mode() {
    struct stat st;
    if (!watched.empty() && mode_at_first_set == 0 && stat(watched.c_str(), &st) == 0)
      mode_at_first_set = st.st_mode & 07777;
  }

  // Plays one list call: a count or 0 on success, else -1 with errno set. The returns use the
  // comma operator, which assigns errno first and then yields -1.
  int handle(int cmd, int n, void *buf) {
    switch (cmd) {
    case GETACLCNT:
      if (count_errno) return errno = count_errno, -1;
      // With five entries and grow_once at 2 the first count is 3; the exchange resets grow_once
      // to 0, so the next count is 5.
      return int(list.size()) - std::exchange(grow_once, 0);
    case GETACL:
      if (count_errno) return errno = count_errno, -1;
      // A buffer sized from an undercount ends here, and ENOSPC is the caller's cue to count
      // again.
      if (n < int(list.size())) return errno = ENOSPC, -1;
      std::copy(list.begin(), list.end(), static_cast<aclent_t *>(buf));
      return int(list.size());
    case SETACL: {
      auto *e = static_cast<aclent_t *>(buf);
      note_mode();
      sets.emplace_back(e, e + n);
      // The non-trivial list is refused after it has been recorded; a minimal one made from the
      // mode still succeeds.
      if (reject_nontrivial && acl_nontrivial(n, e)) return errno = EOPNOTSUPP, -1;
      if (set_errno) return errno = set_errno, -1;
      return 0;
    }
    case ACE_GETACLCNT:
      if (!ace_supported) return errno = ENOSYS, -1;
      if (ace_count_errno) return errno = ace_count_errno, -1;
      return int(ace_list.size());
    case ACE_GETACL:
      if (!ace_supported) return errno = ENOSYS, -1;
      ace_get_sizes.push_back(n);
      if (n < int(ace_list.size())) return errno = ENOSPC, -1;
      std::copy(ace_list.begin(), ace_list.end(), static_cast<ace_t *>(buf));
      return int(ace_list.size());
    case ACE_SETACL: {
      if (!ace_supported) return errno = ENOSYS, -1;
      auto *e = static_cast<ace_t *>(buf);
      note_mode();
      ace_sets.emplace_back(e, e + n);
      if (ace_set_errno) return errno = ace_set_errno, -1;
      return 0;
    }
    }
    return errno = EINVAL, -1;
  }
};

// The replaced calls carry no context argument, so they find their fixture through this pointer.
// It is not cleared afterwards, so they may run only while a FakeAcl test is alive.
fake_fs *current_fake;
int fake_by_name(const char *, int cmd, int n, void *buf) { return current_fake->handle(cmd, n, buf); }
int fake_by_fd(int, int cmd, int n, void *buf) { return current_fake->handle(cmd, n, buf); }

class FakeAcl : public AclDir {
 protected:
  fake_fs fs;
  acl_calls saved;
  void SetUp() override {
    AclDir::SetUp();
    // Saved before the replacement and put back in TearDown, so that RealAcl tests in the same
    // process reach the platform calls again.
    saved = acl_platform;
    // Tests reset the fake by assigning to fs, which keeps this address valid.
    current_fake = &fs;
    acl_platform = {fake_by_name, fake_by_fd};
  }
  void TearDown() override {
    acl_platform = saved;
    AclDir::TearDown();
  }
};

// Mode 0640 as entries: owner 6, group 4, others 0.
const std::vector<aclent_t> trivial_list = {{USER_OBJ, 0, 6}, {GROUP_OBJ, 0, 4}, {OTHER_OBJ, 0, 0}};
// The same permissions plus read for user 12345, and the mask entry that goes with a named user.
const std::vector<aclent_t> named_user_list = {
  {USER_OBJ, 0, 6}, {USER, 12345, 4}, {GROUP_OBJ, 0, 4}, {CLASS_OBJ, 0, 4}, {OTHER_OBJ, 0, 0}};

// Whether the list is exactly owner, group, others in that order with the mode's digits, so 0640
// wants 6, 4 and 0. Bits above 0777 are ignored.
bool is_minimal_list_of(const std::vector<aclent_t> &l, mode_t mode) {
  return l.size() == 3 && l[0].a_type == USER_OBJ && l[0].a_perm == ((mode >> 6) & 7) &&
         l[1].a_type == GROUP_OBJ && l[1].a_perm == ((mode >> 3) & 7) &&
         l[2].a_type == OTHER_OBJ && l[2].a_perm == (mode & 7);
}

// Reading and setting lists both fail here, so the 0751 on the real file can come from chmod
// alone.
TEST_F(FakeAcl, NoListSupportStillGivesTheMode) {
  std::string dst = make_file("dst", 0600);
  fs.count_errno = EOPNOTSUPP;
  fs.set_errno = EOPNOTSUPP;
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0751), 0) << strerror(errno);
  EXPECT_EQ(mode_of(dst), 0751u);
}

TEST_F(FakeAcl, TrivialListThatCannotBeSetIsNoError) {
  std::string dst = make_file("dst", 0600);
  for (int e : {ENOSYS, EOPNOTSUPP, EINVAL}) {
    fs = fake_fs();
    fs.list = trivial_list;
    fs.set_errno = e;
    ASSERT_EQ(chmod(dst.c_str(), 0600), 0);
    // ENOSYS and EOPNOTSUPP say there are no lists, which loses nothing for a trivial one; EINVAL
    // is a real refusal and gives -1. The mode is given in all three cases.
    EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0640), e == EINVAL ? -1 : 0) << e;
    EXPECT_EQ(mode_of(dst), 0640u);
  }
}

TEST_F(FakeAcl, RejectedNonTrivialListFailsButTheModeIsGiven) {
  std::string dst = make_file("dst", 0600);
  fs.list = named_user_list;
  fs.reject_nontrivial = true;
  errno = 0;
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0640), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  // Two sets: the five-entry list, which is refused, then three entries made from the mode. The
  // second succeeds, yet the error of the first is what the caller gets.
  ASSERT_EQ(fs.sets.size(), 2u);
  EXPECT_EQ(fs.sets[0].size(), named_user_list.size());
  EXPECT_TRUE(is_minimal_list_of(fs.sets[1], 0640));  // the fallback list
  EXPECT_EQ(mode_of(dst), 0640u);
}

TEST_F(FakeAcl, SpecialBitsGoOnBeforeAnyList) {
  std::string dst = make_file("dst", 0600);
  fs.list = named_user_list;
  fs.watched = dst;
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 04750), 0);
  // The first list call already finds 04750 on the file, so the chmod came before it.
  EXPECT_EQ(fs.mode_at_first_set, 04750u);

  // Without special bits the mode follows the fallback list instead.
  fs = fake_fs();
  fs.watched = dst;
  fs.set_errno = ENOSYS;
  ASSERT_EQ(chmod(dst.c_str(), 0600), 0);
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0750), 0);
  // The file still has its old 0600 at the first list call; when that fails with ENOSYS, chmod
  // supplies 0750.
  EXPECT_EQ(fs.mode_at_first_set, 0600u);
  EXPECT_EQ(mode_of(dst), 0750u);
}

TEST_F(FakeAcl, UnreadableSourceGivesMinusTwo) {
  std::string dst = make_file("dst", 0600);
  fs.count_errno = EIO;
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0644), -2);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(fs.sets.empty());

  // The POSIX-draft side now reports an empty list without error, so the -2 can only come from the
  // ACE count.
  fs = fake_fs();
  fs.ace_supported = true;
  fs.ace_count_errno = EACCES;
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0644), -2);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(FakeAcl, ListThatGrowsWhileReadIsReadAgain) {
  fs.list = named_user_list;
  // The first count is 5 - 2 = 3, a read with room for three gets ENOSPC, and the second count
  // gives the full 5.
  fs.grow_once = 2;
  struct permission_context ctx;
  ASSERT_EQ(get_permissions("src", -1, 0640, &ctx), 0);
  EXPECT_EQ(ctx.count, int(named_user_list.size()));
  EXPECT_EQ(ctx.entries[1].a_id, 12345u);
  EXPECT_EQ(ctx.ace_count, 0);
  free_permission_context(&ctx);
  EXPECT_EQ(ctx.entries, nullptr);
}

TEST_F(FakeAcl, MinimalAceListsInBothConventions) {
  // New convention: deny and allow for owner, group and everyone.
  fs.ace_supported = true;
  // The list already on the file decides the convention used for the new one; the ACE_OWNER flag
  // here marks the new form.
  fs.ace_list = {{uid_t(-1), ACE_READ_DATA, ACE_OWNER, ACE_ACCESS_ALLOWED_ACE_TYPE}};
  bool must_chmod = false;
  ASSERT_EQ(set_acls_from_mode("f", -1, 0750, &must_chmod), 0);
  EXPECT_FALSE(must_chmod);
  ASSERT_EQ(fs.ace_sets.size(), 1u);
  const auto &l = fs.ace_sets[0];
  ASSERT_EQ(l.size(), 6u);
  const uint32_t rwx = ACE_READ_DATA | ACE_WRITE_DATA | ACE_APPEND_DATA | ACE_EXECUTE;
  const uint32_t wadmin = ACE_WRITE_NAMED_ATTRS | ACE_WRITE_ATTRIBUTES | ACE_WRITE_ACL | ACE_WRITE_OWNER;
  const uint32_t radmin = ACE_READ_NAMED_ATTRS | ACE_READ_ATTRIBUTES | ACE_READ_ACL | ACE_SYNCHRONIZE;
  // Mode 0750 worked out. Owner 7 is denied nothing and allowed rwx plus write administration.
  // Group 5 lacks write, so write and append are denied, read and execute allowed. Everyone gets
  // 0, so rwx and write administration are denied and read administration alone is allowed.
  struct {
    uint16_t type, flags;
    uint32_t mask;
  } want[] = {
    {ACE_ACCESS_DENIED_ACE_TYPE, ACE_OWNER, 0},
    {ACE_ACCESS_ALLOWED_ACE_TYPE, ACE_OWNER, rwx | wadmin},
    {ACE_ACCESS_DENIED_ACE_TYPE, ACE_GROUP | ACE_IDENTIFIER_GROUP, ACE_WRITE_DATA | ACE_APPEND_DATA},
    {ACE_ACCESS_ALLOWED_ACE_TYPE, ACE_GROUP | ACE_IDENTIFIER_GROUP, ACE_READ_DATA | ACE_EXECUTE},
    {ACE_ACCESS_DENIED_ACE_TYPE, ACE_EVERYONE, rwx | wadmin},
    {ACE_ACCESS_ALLOWED_ACE_TYPE, ACE_EVERYONE, radmin},
  };
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(l[i].a_type, want[i].type) << i;
    EXPECT_EQ(l[i].a_flags, want[i].flags) << i;
    EXPECT_EQ(l[i].a_access_mask, want[i].mask) << i;
  }
  EXPECT_EQ(acl_ace_nontrivial(6, l.data()), 0);  // what we make counts as trivial

  // Old convention: three allowed entries holding the triples.
  fs = fake_fs();
  fs.ace_supported = true;
  // 400 entries overflow the first buffer of 333 but fit in 666, and their OLD_ACE_OWNER flag
  // selects the old convention.
  fs.ace_list.assign(400, {uid_t(-1), 7, OLD_ACE_OWNER, ACE_ACCESS_ALLOWED_ACE_TYPE});
  ASSERT_EQ(set_acls_from_mode("f", -1, 0750, &must_chmod), 0);
  EXPECT_EQ(fs.ace_get_sizes, (std::vector<int>{333, 666}));  // the buffer doubles on ENOSPC
  ASSERT_EQ(fs.ace_sets.size(), 1u);
  ASSERT_EQ(fs.ace_sets[0].size(), 3u);
  // The digits 7, 5 and 0 of the mode serve directly as access masks here.
  EXPECT_EQ(fs.ace_sets[0][0].a_access_mask, 7u);
  EXPECT_EQ(fs.ace_sets[0][1].a_access_mask, 5u);
  EXPECT_EQ(fs.ace_sets[0][2].a_access_mask, 0u);
  EXPECT_EQ(fs.ace_sets[0][2].a_flags, OLD_ACE_OTHER);
  EXPECT_EQ(acl_ace_nontrivial(3, fs.ace_sets[0].data()), 0);
}

TEST_F(FakeAcl, AceFallbacks) {
  fs.ace_supported = true;
  fs.ace_list = {{uid_t(-1), 0, ACE_EVERYONE, ACE_ACCESS_ALLOWED_ACE_TYPE}};
  fs.ace_set_errno = EINVAL;  // ACEs refused: the POSIX-draft form is tried
  bool must_chmod = false;
  EXPECT_EQ(set_acls_from_mode("f", -1, 0640, &must_chmod), 0);
  ASSERT_EQ(fs.sets.size(), 1u);
  EXPECT_TRUE(is_minimal_list_of(fs.sets[0], 0640));
  EXPECT_FALSE(must_chmod);

  fs.sets.clear();
  fs.ace_set_errno = ENOSYS;  // no list at all: chmod must do it
  EXPECT_EQ(set_acls_from_mode("f", -1, 0640, &must_chmod), 0);
  EXPECT_TRUE(must_chmod);
  EXPECT_TRUE(fs.sets.empty());

  // EPERM does not mean that lists are missing, so neither the other form nor chmod may hide it.
  fs.ace_set_errno = EPERM;
  EXPECT_EQ(set_acls_from_mode("f", -1, 0640, &must_chmod), -1);
  EXPECT_EQ(errno, EPERM);

  // No ACE support and a refused minimal list is an error.
  fs = fake_fs();
  fs.set_errno = EPERM;
  EXPECT_EQ(set_acls_from_mode("f", -1, 0640, &must_chmod), -1);
  EXPECT_EQ(errno, EPERM);
}

TEST_F(FakeAcl, AceListsAreCopiedAndTrivialOnesMayFail) {
  std::string dst = make_file("dst", 0600);
  // No owner, group or everyone flag: an entry for user 1000, which makes the list non-trivial.
  ace_t named = {1000, ACE_READ_DATA, 0, ACE_ACCESS_ALLOWED_ACE_TYPE};
  fs.ace_supported = true;
  fs.ace_list = {named};
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0600), 0);
  ASSERT_EQ(fs.ace_sets.size(), 1u);
  EXPECT_EQ(fs.ace_sets[0][0].a_who, 1000u);

  fs.ace_sets.clear();
  fs.ace_set_errno = ENOTSUP;  // a non-trivial list refused is an error
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0600), -1);
  EXPECT_EQ(errno, ENOTSUP);

  fs = fake_fs();
  fs.ace_supported = true;
  fs.ace_list = {{uid_t(-1), 6, OLD_ACE_OWNER, ACE_ACCESS_ALLOWED_ACE_TYPE}};
  fs.ace_set_errno = ENOTSUP;  // a trivial one is not
  EXPECT_EQ(qcopy_acl("src", -1, dst.c_str(), -1, 0640), 0);
  EXPECT_EQ(mode_of(dst), 0640u);
}

TEST_F(FakeAcl, TrivialityOnOtherFileSystems) {
  fs.list = named_user_list;
  EXPECT_EQ(acl_trivial("f"), 1);
  fs.list = trivial_list;
  EXPECT_EQ(acl_trivial("f"), 0);
  fs.list = named_user_list;
  fs.grow_once = 2;  // the list grows between counting and reading
  EXPECT_EQ(acl_trivial("f"), 1);
  // The list still names a user, so the 0 shows that missing support is decided before the
  // contents matter.
  for (int e : {ENOTSUP, ENOSYS}) {  // no lists at all
    fs.count_errno = e;
    EXPECT_EQ(acl_trivial("f"), 0) << e;
  }
  fs.count_errno = EACCES;
  errno = 0;
  EXPECT_EQ(acl_trivial("f"), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST(AclTriviality, PosixDraftLists) {
  EXPECT_EQ(acl_nontrivial(0, nullptr), 0);
  EXPECT_EQ(acl_nontrivial(3, trivial_list.data()), 0);
  // A mask without a named user or group adds nothing to the mode, so this still counts as
  // trivial.
  aclent_t with_mask[] = {{USER_OBJ, 0, 7}, {GROUP_OBJ, 0, 5}, {CLASS_OBJ, 0, 5}, {OTHER_OBJ, 0, 0}};
  EXPECT_EQ(acl_nontrivial(4, with_mask), 0);
  EXPECT_EQ(acl_nontrivial(int(named_user_list.size()), named_user_list.data()), 1);
  aclent_t named_group[] = {{USER_OBJ, 0, 7}, {GROUP, 100, 5}};
  EXPECT_EQ(acl_nontrivial(2, named_group), 1);
}

TEST(AclTriviality, AceLists) {
  const uint16_t A = ACE_ACCESS_ALLOWED_ACE_TYPE, D = ACE_ACCESS_DENIED_ACE_TYPE;
  const uint16_t O = ACE_OWNER, G = ACE_GROUP | ACE_IDENTIFIER_GROUP, E = ACE_EVERYONE;
  const uint32_t wadmin = ACE_WRITE_NAMED_ATTRS | ACE_WRITE_ATTRIBUTES | ACE_WRITE_ACL | ACE_WRITE_OWNER;
  const uint32_t radmin = ACE_READ_NAMED_ATTRS | ACE_READ_ATTRIBUTES | ACE_READ_ACL | ACE_SYNCHRONIZE;
  const uint32_t R = ACE_READ_DATA, W = ACE_WRITE_DATA | ACE_APPEND_DATA, X = ACE_EXECUTE;
  // Takes type, flags and mask in reading order and puts them where ace_t wants them: who, mask,
  // flags, type.
  auto ace = [](uint16_t type, uint16_t flags, uint32_t mask) {
    return ace_t{uid_t(-1), mask, flags, type};
  };
  // The old form is trivial with allowed entries for owner, group and other. The new form also
  // wants full write administration for the owner, read administration for everyone, write and
  // append data together, and no bit both allowed and denied.
  struct {
    const char *what;
    std::vector<ace_t> list;
    int want;
  } cases[] = {
    {"old: allowed owner, group, other",
     {ace(A, OLD_ACE_OWNER, 7), ace(A, OLD_ACE_GROUP, 5), ace(A, OLD_ACE_OTHER, 0)}, 0},
    {"old: a denied entry", {ace(A, OLD_ACE_OWNER, 7), ace(D, OLD_ACE_GROUP, 2)}, 1},
    {"old: a named user", {ace(A, OLD_ACE_OWNER, 7), ace(A, 0, 4)}, 1},
    {"new: minimal", {ace(A, O, R | W | wadmin), ace(D, G, W), ace(A, G, R), ace(A, E, radmin)}, 0},
    {"new: named user", {ace(A, O, R | W | wadmin), ace(A, E, radmin), ace(A, 0, R)}, 1},
    {"new: group without its identifier flag",
     {ace(A, O, wadmin), ace(A, ACE_GROUP, R), ace(A, E, radmin)}, 1},
    {"new: audit entry", {ace(A, O, wadmin), ace(A, E, radmin), ace(2, E, R)}, 1},
    {"new: bit both allowed and denied",
     {ace(A, O, R | wadmin), ace(D, O, R), ace(A, E, radmin)}, 1},
    {"new: owner lacks write administration",
     {ace(A, O, R | ACE_WRITE_ACL), ace(A, E, radmin)}, 1},
    {"new: everyone lacks read administration",
     {ace(A, O, wadmin), ace(A, E, R | ACE_READ_ACL)}, 1},
    {"new: write data without append data",
     {ace(A, O, ACE_WRITE_DATA | wadmin), ace(A, E, radmin)}, 1},
    {"new: denied append data alone",
     {ace(A, O, R | ACE_WRITE_DATA | wadmin), ace(D, O, ACE_APPEND_DATA), ace(A, E, radmin)}, 1},
    {"new: another permission bit", {ace(A, O, wadmin | 0x10000), ace(A, E, radmin)}, 1},
    {"new: execute and write denied to everyone",
     {ace(A, O, R | W | X | wadmin), ace(D, E, W | X | wadmin), ace(A, E, R | radmin)}, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(acl_ace_nontrivial(int(c.list.size()), c.list.data()), c.want) << c.what;
}

}  // namespace
