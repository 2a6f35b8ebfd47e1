// Non-blocking opening of the engine's files, with the file type checked on the open descriptor.
#include "book/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

FILE* open_regular_file_for_reading(const char* path, const char* mode) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return regular_stream(fd, mode, ENOENT);
}

FILE* open_regular_file_for_writing(const char* path, bool append) {
  const int fd = open(
      path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  if (fd < 0) return nullptr;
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
