// Non-blocking opening of the engine's files, with the file type checked on the open descriptor
// and the links on the way checked by their owners.
#include "book/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Checks that fd is a regular file and gives it back in blocking mode under a stdio stream;
// closes it and returns nullptr (errno not_regular_errno for another file type) otherwise.
FILE* regular_stream(int fd, const char* mode, int not_regular_errno) {
  struct stat info;
  const bool stat_ok = fstat(fd, &info) == 0;
  if (!stat_ok || !S_ISREG(info.st_mode)) {
    const int error = stat_ok ? not_regular_errno : errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

// Cuts text into its directory part (up to and with the last slash, "" when there is none) and
// its last part ("." when the text ends in a slash). False when either does not fit.
bool split_name(const char* text, char* dir, char* name) {
  const char* slash = strrchr(text, '/');
  const size_t dir_length = slash == nullptr ? 0 : (size_t)(slash - text) + 1;
  const char* last = text + dir_length;
  if (dir_length >= PATH_MAX || strlen(last) > NAME_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(dir, text, dir_length);
  dir[dir_length] = '\0';
  strcpy(name, *last != '\0' ? last : ".");
  return true;
}

// Opens the directory dir (relative to at_fd) for looking names up in it.
int open_directory(int at_fd, const char* dir) {
  return openat(at_fd, *dir != '\0' ? dir : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

int check_name(const char* path, CheckedName* checked) {
  checked->dir_fd = -1;
  char dir[PATH_MAX];
  if (!split_name(path, dir, checked->name)) return NAME_UNRESOLVED;
  if (snprintf(checked->path, sizeof checked->path, "%s", path) >= (int)sizeof checked->path) {
    errno = ENAMETOOLONG;
    return NAME_UNRESOLVED;
  }
  int dir_fd = open_directory(AT_FDCWD, dir);
  if (dir_fd < 0) return NAME_UNRESOLVED;
  // The owner of a link followed because it owns the directory, not because it is this
  // process's user: the link must lead to that owner's own file (or a free name in that owner's
  // directory), so that root, following a user's link, writes only where the user could.
  bool vouched = false;
  uid_t voucher = 0;
  for (int hops = 0; hops < 40; hops++) {
    struct stat link_info;
    struct stat dir_info;
    const bool exists = fstatat(dir_fd, checked->name, &link_info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists || !S_ISLNK(link_info.st_mode)) {
      if (vouched) {
        const uid_t owner = exists ? link_info.st_uid
                                   : (fstat(dir_fd, &dir_info) == 0 ? dir_info.st_uid : (uid_t)-1);
        if (owner != voucher) {
          close(dir_fd);
          return NAME_FOREIGN_LINK;
        }
      }
      checked->dir_fd = dir_fd;  // the name is free, or holds no link
      return NAME_CHECKED;
    }
    if (fstat(dir_fd, &dir_info) != 0) break;
    if (link_info.st_uid != geteuid()) {
      if (link_info.st_uid != dir_info.st_uid || (vouched && voucher != link_info.st_uid)) {
        close(dir_fd);
        return NAME_FOREIGN_LINK;
      }
      vouched = true;
      voucher = link_info.st_uid;
    }
    char text[PATH_MAX];
    const ssize_t n = readlinkat(dir_fd, checked->name, text, sizeof text - 1);
    if (n < 0) break;
    text[n] = '\0';
    // The path shown in messages: a relative link is relative to the directory that holds it.
    char shown[PATH_MAX];
    const char* slash = strrchr(checked->path, '/');
    const int kept = text[0] == '/' || slash == nullptr ? 0 : (int)(slash - checked->path) + 1;
    if (snprintf(shown, sizeof shown, "%.*s%s", kept, checked->path, text) >= (int)sizeof shown ||
        !split_name(text, dir, checked->name)) {
      errno = ENAMETOOLONG;
      break;
    }
    memcpy(checked->path, shown, strlen(shown) + 1);
    if (dir[0] != '\0') {
      const int next_fd = open_directory(text[0] == '/' ? AT_FDCWD : dir_fd, dir);
      if (next_fd < 0) break;
      close(dir_fd);
      dir_fd = next_fd;
    }
    if (hops == 39) errno = ELOOP;
  }
  const int error = errno;
  close(dir_fd);
  errno = error;
  return NAME_UNRESOLVED;
}

void release_name(CheckedName* checked) {
  if (checked->dir_fd >= 0) close(checked->dir_fd);
  checked->dir_fd = -1;
}

FILE* open_checked_file_for_reading(const CheckedName& checked, const char* mode) {
  const int fd = openat(checked.dir_fd, checked.name,
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) errno = ENOENT;  // a link put there since the check
    return nullptr;
  }
  return regular_stream(fd, mode, ENOENT);
}

// check_name for the two openers below: false when path may not be opened, with *foreign_link
// (when given) saying whether a link of another user's was the reason, and errno then
// link_errno.
static bool check_name_of_file(const char* path, CheckedName* checked, bool* foreign_link,
                               int link_errno) {
  if (foreign_link != nullptr) *foreign_link = false;
  const int result = check_name(path, checked);
  if (result == NAME_CHECKED) return true;
  if (result == NAME_FOREIGN_LINK) {
    if (foreign_link != nullptr) *foreign_link = true;
    errno = link_errno;
  }
  return false;
}

FILE* open_regular_file_for_reading(const char* path, const char* mode, bool* foreign_link) {
  CheckedName checked;
  if (!check_name_of_file(path, &checked, foreign_link, ENOENT)) return nullptr;
  FILE* file = open_checked_file_for_reading(checked, mode);
  const int error = errno;
  release_name(&checked);
  errno = error;
  return file;
}

FILE* open_regular_file_for_writing(const char* path, bool append, bool* foreign_link) {
  CheckedName checked;
  if (!check_name_of_file(path, &checked, foreign_link, EPERM)) return nullptr;
  const int fd = openat(
      checked.dir_fd, checked.name,
      O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : 0),
      0666);
  const int open_error = errno;
  release_name(&checked);
  if (fd < 0) {
    errno = open_error;
    return nullptr;
  }
  FILE* file = regular_stream(fd, append ? "a" : "w", EINVAL);
  // Emptied only now that it is known to be a regular file (fdopen never truncates).
  if (file != nullptr && !append && ftruncate(fileno(file), 0) != 0) {
    const int error = errno;
    fclose(file);
    errno = error;
    return nullptr;
  }
  return file;
}
