// Permission copying over the platform list calls, and those calls themselves:
// POSIX-draft lists map onto the access list through libacl; NFSv4-style lists
// are not supported here, so their commands fail with ENOSYS.
#include "acl.h"

#include <acl/libacl.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sys/acl.h>
#include <sys/stat.h>

namespace {

// ---- The platform layer over libacl ----

struct acl_holder {
  acl_t a;
  explicit acl_holder(acl_t x) : a(x) {}
  ~acl_holder() {
    if (a) acl_free(a);
  }
  acl_holder(const acl_holder &) = delete;
  acl_holder &operator=(const acl_holder &) = delete;
};

const struct {
  int type;
  acl_tag_t tag;
} tag_map[] = {{USER_OBJ, ACL_USER_OBJ}, {USER, ACL_USER},       {GROUP_OBJ, ACL_GROUP_OBJ},
               {GROUP, ACL_GROUP},       {CLASS_OBJ, ACL_MASK}, {OTHER_OBJ, ACL_OTHER}};

int type_of_tag(acl_tag_t tag) {
  for (const auto &m : tag_map)
    if (m.tag == tag) return m.type;
  return -1;
}

acl_tag_t tag_of_type(int type) {
  for (const auto &m : tag_map)
    if (m.type == type) return m.tag;
  return ACL_UNDEFINED_TAG;
}

// Converts one libacl entry; false with errno on failure.
bool read_entry(acl_entry_t e, aclent_t *out) {
  acl_tag_t tag;
  acl_permset_t ps;
  if (acl_get_tag_type(e, &tag) != 0 || acl_get_permset(e, &ps) != 0) return false;
  out->a_type = type_of_tag(tag);
  if (out->a_type < 0) {
    errno = EINVAL;
    return false;
  }
  out->a_id = 0;
  if (tag == ACL_USER || tag == ACL_GROUP) {
    void *q = acl_get_qualifier(e);
    if (!q) return false;
    out->a_id = tag == ACL_USER ? *static_cast<uid_t *>(q) : uid_t(*static_cast<gid_t *>(q));
    acl_free(q);
  }
  out->a_perm = (acl_get_perm(ps, ACL_READ) == 1 ? 4 : 0) |
                (acl_get_perm(ps, ACL_WRITE) == 1 ? 2 : 0) |
                (acl_get_perm(ps, ACL_EXECUTE) == 1 ? 1 : 0);
  return true;
}

// GETACLCNT with BUF null, else GETACL into at most NENTRIES entries.
int get_list(acl_t a, int nentries, aclent_t *buf) {
  if (!a) return -1;
  int n = 0;
  acl_entry_t e;
  for (int r = acl_get_entry(a, ACL_FIRST_ENTRY, &e); r != 0;
       r = acl_get_entry(a, ACL_NEXT_ENTRY, &e)) {
    if (r < 0) return -1;
    if (buf) {
      if (n == nentries) {
        errno = ENOSPC;
        return -1;
      }
      if (!read_entry(e, &buf[n])) return -1;
    }
    n++;
  }
  return n;
}

acl_t make_list(int nentries, const aclent_t *entries) {
  acl_t a = acl_init(nentries);
  if (!a) return nullptr;
  for (int i = 0; i < nentries; i++) {
    acl_entry_t e;
    acl_permset_t ps;
    acl_tag_t tag = tag_of_type(entries[i].a_type);
    if (tag == ACL_UNDEFINED_TAG) errno = EINVAL;
    if (tag == ACL_UNDEFINED_TAG || acl_create_entry(&a, &e) != 0 ||
        acl_set_tag_type(e, tag) != 0 || acl_get_permset(e, &ps) != 0 ||
        acl_clear_perms(ps) != 0) {
      acl_free(a);
      return nullptr;
    }
    bool ok = true;
    if (tag == ACL_USER || tag == ACL_GROUP) {
      uid_t uid = entries[i].a_id;
      gid_t gid = gid_t(entries[i].a_id);
      ok = acl_set_qualifier(e, tag == ACL_USER ? static_cast<const void *>(&uid)
                                                : static_cast<const void *>(&gid)) == 0;
    }
    unsigned p = entries[i].a_perm;
    if (ok && (p & 4)) ok = acl_add_perm(ps, ACL_READ) == 0;
    if (ok && (p & 2)) ok = acl_add_perm(ps, ACL_WRITE) == 0;
    if (ok && (p & 1)) ok = acl_add_perm(ps, ACL_EXECUTE) == 0;
    if (!ok || acl_set_permset(e, ps) != 0) {
      acl_free(a);
      return nullptr;
    }
  }
  return a;
}

// The command dispatch shared by the by-name and by-descriptor calls.
template <class Get, class Set>
int dispatch(int cmd, int nentries, void *buf, Get get, Set set) {
  switch (cmd) {
  case GETACLCNT:
  case GETACL: {
    int r, e;
    {
      acl_holder a(get());
      r = get_list(a.a, nentries, cmd == GETACL ? static_cast<aclent_t *>(buf) : nullptr);
      e = errno;
    }
    errno = e;  // freeing the list must not hide why the read failed
    return r;
  }
  case SETACL: {
    int r, e;
    {
      acl_holder a(make_list(nentries, static_cast<const aclent_t *>(buf)));
      r = a.a ? set(a.a) : -1;
      e = errno;
    }
    errno = e;
    return r;
  }
  case ACE_GETACLCNT:
  case ACE_GETACL:
  case ACE_SETACL:
    errno = ENOSYS;
    return -1;
  default:
    errno = EINVAL;
    return -1;
  }
}

// ---- Permission copying ----

int call(const char *name, int desc, int cmd, int nentries, void *buf) {
  return desc != -1 ? acl_platform.by_fd(desc, cmd, nentries, buf)
                    : acl_platform.by_name(name, cmd, nentries, buf);
}

bool ace_unsupported(int e) { return e == ENOSYS || e == EINVAL; }
bool posix_unsupported(int e) { return e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP; }

// Reads one kind of list into *ENTRIES, retrying while it grows under us.
template <class T>
int read_list(const char *name, int desc, int count_cmd, int get_cmd, bool (*unsupported)(int),
              int *count, T **entries) {
  for (;;) {
    int n = call(name, desc, count_cmd, 0, nullptr);
    if (n < 0) return unsupported(errno) ? 0 : -1;
    if (n == 0) return 0;
    T *e = size_t(n) > SIZE_MAX / sizeof(T) ? nullptr : static_cast<T *>(malloc(n * sizeof(T)));
    if (!e) {
      errno = ENOMEM;
      return -1;
    }
    int got = call(name, desc, get_cmd, n, e);
    if (got >= 0 && got <= n) {
      *count = got;
      *entries = e;
      return 0;
    }
    int err = got < 0 ? errno : ENOSPC;
    free(e);
    if (err == ENOSPC) continue;  // the list grew since it was counted
    if (unsupported(err)) return 0;
    errno = err;
    return -1;
  }
}

// The minimal lists equivalent to MODE in the two ACE flag conventions.
int ace_list_from_mode(mode_t mode, bool old_convention, ace_t *list) {
  if (old_convention) {
    const uint16_t flags[3] = {OLD_ACE_OWNER, OLD_ACE_GROUP, OLD_ACE_OTHER};
    for (int c = 0; c < 3; c++)
      list[c] = {uid_t(-1), uint32_t((mode >> (6 - 3 * c)) & 7), flags[c],
                 ACE_ACCESS_ALLOWED_ACE_TYPE};
    return 3;
  }
  const uint32_t write_admin =
      ACE_WRITE_NAMED_ATTRS | ACE_WRITE_ATTRIBUTES | ACE_WRITE_ACL | ACE_WRITE_OWNER;
  const uint32_t read_admin =
      ACE_READ_NAMED_ATTRS | ACE_READ_ATTRIBUTES | ACE_READ_ACL | ACE_SYNCHRONIZE;
  const uint16_t flags[3] = {ACE_OWNER, ACE_GROUP | ACE_IDENTIFIER_GROUP, ACE_EVERYONE};
  for (int c = 0; c < 3; c++) {
    uint32_t allow = c == 0 ? write_admin : c == 2 ? read_admin : 0;
    uint32_t deny = c == 2 ? write_admin : 0;
    unsigned triple = (mode >> (6 - 3 * c)) & 7;
    (triple & 4 ? allow : deny) |= ACE_READ_DATA;
    (triple & 2 ? allow : deny) |= ACE_WRITE_DATA | ACE_APPEND_DATA;
    (triple & 1 ? allow : deny) |= ACE_EXECUTE;
    list[2 * c] = {uid_t(-1), deny, flags[c], ACE_ACCESS_DENIED_ACE_TYPE};
    list[2 * c + 1] = {uid_t(-1), allow, flags[c], ACE_ACCESS_ALLOWED_ACE_TYPE};
  }
  return 6;
}

// Reads the file's current ACE list to learn whether ACEs are supported and in
// which flag convention. Returns 0, or -1 with ENOMEM.
int ace_convention(const char *name, int desc, bool *supported, bool *old_convention) {
  ace_t stack_buf[333];
  ace_t *buf = stack_buf;
  int size = 333;
  int n;
  while ((n = call(name, desc, ACE_GETACL, size, buf)) < 0 && errno == ENOSPC) {
    if (buf != stack_buf) free(buf);
    buf = size > INT_MAX / 2 ? nullptr : static_cast<ace_t *>(malloc(2 * size_t(size) * sizeof *buf));
    if (!buf) {
      errno = ENOMEM;
      return -1;
    }
    size *= 2;
  }
  *supported = n > 0;
  *old_convention = false;
  for (int i = 0; i < n; i++)
    if (buf[i].a_flags & (OLD_ACE_OWNER | OLD_ACE_GROUP | OLD_ACE_OTHER)) *old_convention = true;
  if (buf != stack_buf) free(buf);
  return 0;
}

}  // namespace

int acl(const char *name, int cmd, int nentries, void *buf) {
  return dispatch(
      cmd, nentries, buf, [&] { return acl_get_file(name, ACL_TYPE_ACCESS); },
      [&](acl_t a) { return acl_set_file(name, ACL_TYPE_ACCESS, a); });
}

int facl(int fd, int cmd, int nentries, void *buf) {
  return dispatch(
      cmd, nentries, buf, [&] { return acl_get_fd(fd); },
      [&](acl_t a) { return acl_set_fd(fd, a); });
}

acl_calls acl_platform = {acl, facl};

int chmod_or_fchmod(const char *name, int desc, mode_t mode) {
  return desc != -1 ? fchmod(desc, mode) : chmod(name, mode);
}

int acl_nontrivial(int count, const aclent_t *entries) {
  for (int i = 0; i < count; i++) {
    int t = entries[i].a_type;
    if (t != USER_OBJ && t != GROUP_OBJ && t != CLASS_OBJ && t != OTHER_OBJ) return 1;
  }
  return 0;
}

int acl_ace_nontrivial(int count, const ace_t *entries) {
  const uint16_t old_flags = OLD_ACE_OWNER | OLD_ACE_GROUP | OLD_ACE_OTHER;
  bool old_convention = false;
  for (int i = 0; i < count; i++)
    if (entries[i].a_flags & old_flags) old_convention = true;
  if (old_convention) {
    for (int i = 0; i < count; i++) {
      uint16_t f = entries[i].a_flags;
      if (entries[i].a_type != ACE_ACCESS_ALLOWED_ACE_TYPE ||
          (f != OLD_ACE_OWNER && f != OLD_ACE_GROUP && f != OLD_ACE_OTHER))
        return 1;
    }
    return 0;
  }

  // Classes owner, group, everyone: the union of their allowed and denied bits.
  uint32_t allowed[3] = {0, 0, 0}, denied[3] = {0, 0, 0};
  for (int i = 0; i < count; i++) {
    int c;
    switch (entries[i].a_flags) {
    case ACE_OWNER: c = 0; break;
    case ACE_GROUP | ACE_IDENTIFIER_GROUP: c = 1; break;
    case ACE_EVERYONE: c = 2; break;
    default: return 1;
    }
    if (entries[i].a_type == ACE_ACCESS_ALLOWED_ACE_TYPE)
      allowed[c] |= entries[i].a_access_mask;
    else if (entries[i].a_type == ACE_ACCESS_DENIED_ACE_TYPE)
      denied[c] |= entries[i].a_access_mask;
    else
      return 1;
  }
  const uint32_t write_admin =
      ACE_WRITE_NAMED_ATTRS | ACE_WRITE_ATTRIBUTES | ACE_WRITE_ACL | ACE_WRITE_OWNER;
  const uint32_t read_admin =
      ACE_READ_NAMED_ATTRS | ACE_READ_ATTRIBUTES | ACE_READ_ACL | ACE_SYNCHRONIZE;
  if ((allowed[0] & write_admin) != write_admin || (allowed[2] & read_admin) != read_admin)
    return 1;
  const uint32_t write_pair = ACE_WRITE_DATA | ACE_APPEND_DATA;
  for (int c = 0; c < 3; c++) {
    if (allowed[c] & denied[c]) return 1;
    uint32_t rest = (allowed[c] | denied[c]) & ~(write_admin | read_admin);
    // Only read, execute, and write data together with append data.
    if (rest & ~(ACE_READ_DATA | ACE_EXECUTE | write_pair)) return 1;
    if ((rest & write_pair) != 0 && (rest & write_pair) != write_pair) return 1;
    uint32_t denied_write = denied[c] & write_pair;
    if (denied_write != 0 && denied_write != write_pair) return 1;
  }
  return 0;
}

int acl_trivial(const char *name) {
  int count = 0;
  aclent_t *entries = nullptr;
  if (read_list(name, -1, GETACLCNT, GETACL, posix_unsupported, &count, &entries) != 0) return -1;
  int r = acl_nontrivial(count, entries);
  free(entries);
  return r;
}

void free_permission_context(struct permission_context *ctx) {
  free(ctx->entries);
  free(ctx->ace_entries);
  ctx->entries = nullptr;
  ctx->ace_entries = nullptr;
  ctx->count = ctx->ace_count = 0;
}

int get_permissions(const char *name, int desc, mode_t mode, struct permission_context *ctx) {
  *ctx = {mode, 0, nullptr, 0, nullptr};
  if (read_list(name, desc, ACE_GETACLCNT, ACE_GETACL, ace_unsupported, &ctx->ace_count,
                &ctx->ace_entries) != 0)
    return -1;
  return read_list(name, desc, GETACLCNT, GETACL, posix_unsupported, &ctx->count, &ctx->entries);
}

int set_acls_from_mode(const char *name, int desc, mode_t mode, bool *must_chmod) {
  bool supported, old_convention;
  if (ace_convention(name, desc, &supported, &old_convention) != 0) return -1;
  if (supported) {
    ace_t list[6];
    int n = ace_list_from_mode(mode, old_convention, list);
    if (call(name, desc, ACE_SETACL, n, list) == 0) return 0;
    if (errno == ENOSYS) {
      *must_chmod = true;
      return 0;
    }
    if (errno != EINVAL && errno != ENOTSUP) return -1;
  }
  aclent_t list[3] = {{USER_OBJ, 0, (unsigned short)((mode >> 6) & 7)},
                      {GROUP_OBJ, 0, (unsigned short)((mode >> 3) & 7)},
                      {OTHER_OBJ, 0, (unsigned short)(mode & 7)}};
  if (call(name, desc, SETACL, 3, list) == 0) return 0;
  if (errno == ENOSYS || errno == EOPNOTSUPP) {
    *must_chmod = true;
    return 0;
  }
  return -1;
}

int set_permissions(struct permission_context *ctx, const char *name, int desc) {
  bool early_chmod = false, acls_set = false, must_chmod = false;
  int err = 0;
  // The special bits go on first, so that no list is ever set without them.
  if (ctx->mode & (S_ISUID | S_ISGID | S_ISVTX)) {
    if (chmod_or_fchmod(name, desc, ctx->mode) != 0) return -1;
    early_chmod = true;
  }
  if (ctx->count > 0) {
    if (call(name, desc, SETACL, ctx->count, ctx->entries) == 0)
      acls_set = true;
    else if (!((errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) &&
               !acl_nontrivial(ctx->count, ctx->entries)))
      err = errno;
  }
  if (ctx->ace_count > 0 && err == 0) {
    if (call(name, desc, ACE_SETACL, ctx->ace_count, ctx->ace_entries) == 0)
      acls_set = true;
    else if ((errno == ENOSYS || errno == EINVAL || errno == ENOTSUP) &&
             !acl_ace_nontrivial(ctx->ace_count, ctx->ace_entries))
      ;  // a trivial list the destination cannot take
    else if (!acls_set)
      err = errno;
  }
  if (!acls_set) {
    // Fall back on a list made from the mode; the mode itself follows by chmod.
    if (set_acls_from_mode(name, desc, ctx->mode, &must_chmod) != 0 && err == 0) err = errno;
    must_chmod = true;
  }
  if (must_chmod && !early_chmod && chmod_or_fchmod(name, desc, ctx->mode) != 0 && err == 0)
    err = errno;
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

int qcopy_acl(const char *src_name, int source_desc, const char *dst_name, int dest_desc,
              mode_t mode) {
  struct permission_context ctx;
  int ret = get_permissions(src_name, source_desc, mode, &ctx) != 0
                ? -2
                : set_permissions(&ctx, dst_name, dest_desc);
  int e = errno;
  free_permission_context(&ctx);
  errno = e;
  return ret;
}
