// libFuzzer target for the lock-file reader: arbitrary bytes as the target
// of a symbolic link or as the contents of a regular file (byte 0 chooses),
// judged by current_lock_owner.  Whatever the text, the answer is one of
// the documented codes and the parts it found lie inside the text.
// `make check' runs it for a few seconds (`make fuzz-run'); run it as read_fuzz.cc
// says, with filelock_fuzz.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc.h"
#include "filelock.h"
#include "rerid.h"

static std::string lock_name() {
  static std::string name;
  if (name.empty()) {
    char tmpl[] = "/tmp/rerid-lock-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    name = std::string(tmpl) + "/.#file";
  }
  return name;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, true);
  (void)ready;
  if (size == 0) return 0;
  const std::string name = lock_name();
  unlink(name.c_str());
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  if (data[0] & 1) {
    text = text.substr(0, text.find('\0'));  // a link target ends at its first NUL
    if (text.empty() || symlink(text.c_str(), name.c_str()) != 0) return 0;
  } else {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
    close(fd);
  }
  lock_info info;
  int owner = current_lock_owner(&info, name.c_str());
  if (owner < -2) std::abort();
  if (owner == -1 || owner == -2) {
    const char *end = info.text + text.size();  // the text may hold NUL bytes before its end
    if (!(info.text <= info.at && info.at < info.dot && info.dot < info.colon && info.colon <= end)) std::abort();
    if (*info.at != '@' || *info.dot != '.') std::abort();
  }
  return 0;
}
