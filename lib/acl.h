// Copying a file's permissions: its mode bits and, where the file systems
// support them, its access-control lists, through the platform's list calls.
#ifndef RERID_LIB_ACL_H
#define RERID_LIB_ACL_H

#include <cstdint>
#include <sys/types.h>

// Commands of the platform list calls below.
enum { SETACL = 1, GETACL = 2, GETACLCNT = 3, ACE_SETACL = 4, ACE_GETACL = 5, ACE_GETACLCNT = 6 };

// A POSIX-draft entry: type, user or group id (for USER and GROUP), permissions.
struct aclent_t {
  int a_type;
  uid_t a_id;
  unsigned short a_perm;  // read 4, write 2, execute 1
};
enum {
  USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, GROUP = 0x08, CLASS_OBJ = 0x10, OTHER_OBJ = 0x20
};

// An NFSv4-style entry.
struct ace_t {
  uid_t a_who;
  uint32_t a_access_mask;
  uint16_t a_flags;
  uint16_t a_type;
};
enum { ACE_ACCESS_ALLOWED_ACE_TYPE = 0, ACE_ACCESS_DENIED_ACE_TYPE = 1 };
enum {
  OLD_ACE_OWNER = 0x100, OLD_ACE_GROUP = 0x200, OLD_ACE_OTHER = 0x400,  // old flag convention
  ACE_IDENTIFIER_GROUP = 0x40, ACE_OWNER = 0x1000, ACE_GROUP = 0x2000, ACE_EVERYONE = 0x4000
};
enum : uint32_t {
  ACE_READ_DATA = 0x1, ACE_WRITE_DATA = 0x2, ACE_APPEND_DATA = 0x4, ACE_READ_NAMED_ATTRS = 0x8,
  ACE_WRITE_NAMED_ATTRS = 0x10, ACE_EXECUTE = 0x20, ACE_READ_ATTRIBUTES = 0x80,
  ACE_WRITE_ATTRIBUTES = 0x100, ACE_READ_ACL = 0x20000, ACE_WRITE_ACL = 0x40000,
  ACE_WRITE_OWNER = 0x80000, ACE_SYNCHRONIZE = 0x100000
};

// The platform list calls, by name and by descriptor. GETACLCNT returns the
// number of entries; GETACL fills at most NENTRIES of BUF and returns the
// number filled, or -1 with ENOSPC when the list is longer; SETACL replaces the
// list with NENTRIES entries and returns 0. On this system the POSIX-draft
// commands act on the access list through libacl, and the ACE commands fail
// with ENOSYS (not supported). Failures are -1 with errno.
int acl(const char *name, int cmd, int nentries, void *buf);
int facl(int fd, int cmd, int nentries, void *buf);

// The list calls the routines below make; tests replace them to play file
// systems with other support.
struct acl_calls {
  int (*by_name)(const char *name, int cmd, int nentries, void *buf);
  int (*by_fd)(int fd, int cmd, int nentries, void *buf);
};
extern acl_calls acl_platform;

// What get_permissions read from a source, to be given to a destination.
struct permission_context {
  mode_t mode;           // the mode bits to give
  int count;             // POSIX-draft entries, 0 when none or unsupported
  aclent_t *entries;     // malloc'ed
  int ace_count;         // ACE entries, 0 when none or unsupported
  ace_t *ace_entries;    // malloc'ed
};

// Gives DST_NAME (or descriptor DEST_DESC unless -1) the permissions of SRC_NAME
// (or SOURCE_DESC) with mode MODE. Returns 0, -1 with errno when the destination
// could not be given them, -2 with errno when the source's lists could not be read.
int qcopy_acl(const char *src_name, int source_desc, const char *dst_name, int dest_desc,
              mode_t mode);
// Reads the lists of NAME (or DESC unless -1) into CTX with MODE. Returns 0 or -1
// with errno; CTX must be freed with free_permission_context either way.
int get_permissions(const char *name, int desc, mode_t mode, struct permission_context *ctx);
// Gives NAME (or DESC) the permissions in CTX. Returns 0 or -1 with errno.
int set_permissions(struct permission_context *ctx, const char *name, int desc);
// Frees both entry arrays of CTX.
void free_permission_context(struct permission_context *ctx);
// Gives NAME (or DESC) a minimal list equivalent to MODE; sets *MUST_CHMOD when
// the file system takes no list, so the mode must be set by chmod. Returns 0 or -1.
int set_acls_from_mode(const char *name, int desc, mode_t mode, bool *must_chmod);
// fchmod of DESC unless it is -1, else chmod of NAME.
int chmod_or_fchmod(const char *name, int desc, mode_t mode);
// 1 when the list says more than the mode bits, 0 when it is trivial.
int acl_nontrivial(int count, const aclent_t *entries);
int acl_ace_nontrivial(int count, const ace_t *entries);
// Whether NAME has a POSIX-draft list beyond its mode bits: 1 when it has, 0 when
// not or when its file system takes no lists, -1 with errno on other errors.
int acl_trivial(const char *name);

#endif
