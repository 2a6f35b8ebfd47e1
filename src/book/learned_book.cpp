// The learned book file: the whole node table, kept from one run to the next.
//
// The file is a plain run of records, one per node, in bucket order 0..65535 and chain order
// within a bucket. All numbers are little-endian:
//   0 score, 4 learn, 8 side, 12 depth, 16 size, 20 in_book (signed 32-bit each),
//   24 next (8 bytes, meaningless, written as zeros), 32 key (unsigned 64-bit),
//   40 position text, its NUL, then filler up to `size` bytes.
// A record read from the file goes back out with its own size and its own bytes after offset 40.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/regular_file.h"

int learned_book_status = LEARNED_BOOK_MISSING;
int learned_book_error = 0;

namespace {

constexpr int64_t RECORD_HEADER_BYTES = 48;  // fixed fields plus the first 8 bytes of the text
constexpr int64_t RECORD_TEXT_OFFSET = 40;

int32_t read_le32(const unsigned char* p) {
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                   ((uint32_t)p[3] << 24));
}

uint64_t read_le64(const unsigned char* p) {
  return (uint64_t)(uint32_t)read_le32(p) | ((uint64_t)(uint32_t)read_le32(p + 4) << 32);
}

void write_le32(unsigned char* p, int32_t value) {
  uint32_t v = (uint32_t)value;
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

void write_le64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (unsigned char)(v >> (8 * i));
}

// Length of the sound record at the start of bytes[0 .. available), or 0 when the record there
// is damaged: a header cut short, a size of 48 or less or past the end of the data, a text
// without its NUL inside the record, or a side other than 0 and 1.
int64_t sound_record_length(const unsigned char* bytes, int64_t available) {
  if (available < RECORD_HEADER_BYTES) return 0;
  int64_t size = read_le32(bytes + 16);
  if (size <= RECORD_HEADER_BYTES || size > available) return 0;
  int32_t side = read_le32(bytes + 8);
  if (side != 0 && side != 1) return 0;
  if (memchr(bytes + RECORD_TEXT_OFFSET, 0, (size_t)(size - RECORD_TEXT_OFFSET)) == nullptr) {
    return 0;
  }
  return size;
}

// Nodes read from the file are copied to 8-byte boundaries in one block.
int64_t aligned_length(int64_t size) { return (size + 7) & ~(int64_t)7; }

}  // namespace

namespace {

// The file is there but cannot be read now: nothing of it is in the table, and it must not be
// written over.
bool book_unreadable(int error) {
  learned_book_status = LEARNED_BOOK_UNREADABLE;
  learned_book_error = error;
  return true;
}

}  // namespace

// load_learned_book() links every sound record of the file into the node table, in file order,
// each at the head of its bucket. Returns false when the whole file was read (an empty file
// included) and true when the text book must be read: the file is missing, or it could not be
// read (no permission, no memory, an I/O error), or a damaged record stopped the loading (the
// records before it stay in the table). learned_book_status tells these apart.
bool load_learned_book(const char* path) {
  learned_book_status = LEARNED_BOOK_MISSING;
  learned_book_error = 0;
  // Anything but a regular file (a FIFO, a device, a directory) counts as missing.
  FILE* file = open_regular_file_for_reading(path, "rb");
  if (file == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    return book_unreadable(errno);
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) {
    const int error = errno != 0 ? errno : EIO;
    fclose(file);
    return book_unreadable(error);
  }
  const int64_t length = (int64_t)info.st_size;
  if (length == 0) {
    fclose(file);
    learned_book_status = LEARNED_BOOK_READ;
    return false;
  }

  // The raw bytes are only a staging area: records are read from it at any offset, byte by byte.
  unsigned char* raw = (unsigned char*)malloc((size_t)length);
  if (raw == nullptr) {
    fclose(file);
    return book_unreadable(ENOMEM);
  }
  errno = 0;
  int64_t got = (int64_t)fread(raw, 1, (size_t)length, file);
  if (got != length && ferror(file)) {
    const int error = errno != 0 ? errno : EIO;
    fclose(file);
    free(raw);
    return book_unreadable(error);
  }
  // A file that ends early (it shrank since its length was taken) is damaged at its end.
  bool damaged = got != length;
  fclose(file);

  // First pass: how far the sound records reach, and the room they need once aligned.
  int64_t sound_end = 0;
  int64_t node_bytes = 0;
  while (sound_end < got) {
    int64_t size = sound_record_length(raw + sound_end, got - sound_end);
    if (size == 0) {
      damaged = true;
      break;
    }
    sound_end += size;
    node_bytes += aligned_length(size);
  }

  // Second pass: copy each record into aligned node memory and link it. The block is never freed.
  if (node_bytes > 0) {
    unsigned char* block = (unsigned char*)malloc((size_t)node_bytes);
    if (block == nullptr) {
      free(raw);
      return book_unreadable(ENOMEM);
    }
    unsigned char* place = block;
    for (int64_t offset = 0; offset < sound_end;) {
      const unsigned char* record = raw + offset;
      int32_t size = read_le32(record + 16);
      BookNode* node = (BookNode*)place;
      node->score = read_le32(record + 0);
      node->learn = read_le32(record + 4);
      node->side = read_le32(record + 8);
      node->depth = read_le32(record + 12);
      node->size = size;
      node->in_book = read_le32(record + 20);
      node->next = nullptr;
      node->key = read_le64(record + 32);
      memcpy(place + RECORD_TEXT_OFFSET, record + RECORD_TEXT_OFFSET,
             (size_t)(size - RECORD_TEXT_OFFSET));
      link_book_node(node);
      offset += size;
      place += aligned_length(size);
    }
  }
  free(raw);
  learned_book_status = damaged ? LEARNED_BOOK_DAMAGED : LEARNED_BOOK_READ;
  return damaged;
}

namespace {

// Writes one node's record; false when the stream refused any of it.
bool write_record(FILE* file, const BookNode* node) {
  unsigned char header[RECORD_TEXT_OFFSET];
  write_le32(header + 0, node->score);
  write_le32(header + 4, node->learn);
  write_le32(header + 8, node->side);
  write_le32(header + 12, node->depth);
  write_le32(header + 16, node->size);
  write_le32(header + 20, node->in_book);
  write_le64(header + 24, 0);
  write_le64(header + 32, node->key);
  size_t text_bytes = (size_t)(node->size - RECORD_TEXT_OFFSET);
  const unsigned char* text = (const unsigned char*)node + RECORD_TEXT_OFFSET;
  return fwrite(header, 1, sizeof header, file) == sizeof header &&
         fwrite(text, 1, text_bytes, file) == text_bytes;
}

// Follows symbolic links from path to the name they finally lead to, which need not exist yet,
// into target (PATH_MAX bytes). False when the links go round or a name does not fit.
bool resolve_links(const char* path, char* target) {
  if (snprintf(target, PATH_MAX, "%s", path) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (int depth = 0; depth < 40; depth++) {
    char link[PATH_MAX];
    const ssize_t n = readlink(target, link, sizeof link - 1);
    if (n < 0) return true;  // no link (or nothing there at all): this is the file
    link[n] = '\0';
    char next[PATH_MAX];
    const char* slash = strrchr(target, '/');
    // A relative link is relative to the directory that holds it.
    const int dir_length = link[0] == '/' || slash == nullptr ? 0 : (int)(slash - target) + 1;
    if (snprintf(next, sizeof next, "%.*s%s", dir_length, target, link) >= (int)sizeof next) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(target, next, strlen(next) + 1);
  }
  errno = ELOOP;
  return false;
}

void say_not_saved(const char* path, const char* reason) {
  fprintf(stderr, "# learned book %s not saved: %s\n", path, reason);
}

// Gives the old file at target a second name, target + ".damaged" (replacing an older one), so
// that what a damaged book still holds beyond its damage is never lost to the save.
bool keep_damaged_file(const char* path, const char* target) {
  char damaged_path[PATH_MAX + 16];
  snprintf(damaged_path, sizeof damaged_path, "%s.damaged", target);
  unlink(damaged_path);
  // A hard link keeps the book in place meanwhile; a file system without links gets a rename.
  if (link(target, damaged_path) != 0 && rename(target, damaged_path) != 0) {
    fprintf(stderr, "# learned book %s is damaged and cannot be kept as %s (%s)\n", path,
            damaged_path, strerror(errno));
    return false;
  }
  fprintf(stderr, "# learned book %s is damaged: the old file is kept as %s\n", path,
          damaged_path);
  return true;
}

}  // namespace

// save_learned_book() writes every node of the table to path, buckets in index order and each
// chain from its head. A path that is a symbolic link is saved through the link: the file it
// leads to is replaced, and the link stays. The records go to a new file beside that file, named
// after it, the process id and a counter so that engines sharing a directory never write the same
// file. Only when every write, the flush, the sync and the close succeeded is it renamed over the
// old file, with the old file's permissions; on any failure the temporary file is removed and the
// old file is left as it was. A write-protected book (no write permission for this process, or
// none for anybody) is left exactly as it is, and so is anything that is not a regular file. With
// keep_old_aside the old file is first kept as path.damaged. Whenever the book is not saved, a
// line starting with "#" on standard error says why. Returns true when the book was saved.
bool save_learned_book(const char* path, bool keep_old_aside) {
  char target[PATH_MAX];
  if (!resolve_links(path, target)) {
    say_not_saved(path, strerror(errno));
    return false;
  }
  struct stat old_info;
  const bool old_exists = stat(target, &old_info) == 0;
  if (old_exists && !S_ISREG(old_info.st_mode)) {
    say_not_saved(path, "it is not a regular file");
    return false;
  }
  if (old_exists && ((old_info.st_mode & 0222) == 0 || access(target, W_OK) != 0)) {
    say_not_saved(path, "it is write-protected");
    return false;
  }

  char temp_path[PATH_MAX + 64];
  FILE* file = nullptr;
  for (int attempt = 0; attempt < 100 && file == nullptr; attempt++) {
    int n = snprintf(temp_path, sizeof temp_path, "%s.%ld.%d.tmp", target, (long)getpid(), attempt);
    if (n < 0 || n >= (int)sizeof temp_path) {
      say_not_saved(path, strerror(ENAMETOOLONG));
      return false;
    }
    // "x": never open a file that already exists (a leftover of a process with the same id).
    file = fopen(temp_path, "wbx");
    if (file == nullptr && errno != EEXIST) break;  // not a name clash: give up
  }
  if (file == nullptr) {
    say_not_saved(path, strerror(errno));
    return false;
  }

  bool ok = !old_exists || fchmod(fileno(file), old_info.st_mode & 07777) == 0;
  for (int bucket = 0; bucket < BOOK_BUCKETS && ok; bucket++) {
    for (const BookNode* node = book_table[bucket]; node != nullptr && ok; node = node->next) {
      ok = write_record(file, node);
    }
  }
  ok = ok && fflush(file) == 0 && fsync(fileno(file)) == 0;
  ok = fclose(file) == 0 && ok;
  if (ok && keep_old_aside && old_exists && !keep_damaged_file(path, target)) {
    remove(temp_path);
    say_not_saved(path, "the damaged old file could not be kept");
    return false;
  }
  if (!ok || rename(temp_path, target) != 0) {
    const int error = errno;
    remove(temp_path);
    say_not_saved(path, strerror(error));
    return false;
  }
  return true;
}

// remove_stale_save_files() removes the temporary files that saves of the book at path left
// behind when their process was killed: path.<pid>.<n>.tmp beside the file the path leads to,
// whose process no longer exists. Those of a live process (or one we may not signal) stay.
void remove_stale_save_files(const char* path) {
  char target[PATH_MAX];
  if (!resolve_links(path, target)) return;
  const char* slash = strrchr(target, '/');
  const char* base = slash != nullptr ? slash + 1 : target;
  char dir_path[PATH_MAX];
  if (slash == nullptr) {
    snprintf(dir_path, sizeof dir_path, ".");
  } else {
    snprintf(dir_path, sizeof dir_path, "%.*s", (int)(slash - target) + 1, target);
  }
  const size_t base_length = strlen(base);
  DIR* dir = opendir(dir_path);
  if (dir == nullptr) return;
  while (const struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strncmp(name, base, base_length) != 0 || name[base_length] != '.') continue;
    // The rest must read <pid>.<counter>.tmp, both in decimal digits.
    const char* p = name + base_length + 1;
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; p++, digits++) pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '.' || pid <= 0 || pid > INT_MAX) continue;
    p++;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) digits++;
    if (digits == 0 || strcmp(p, ".tmp") != 0) continue;
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    char stale[PATH_MAX + 256];
    if (snprintf(stale, sizeof stale, "%s%s", slash != nullptr ? dir_path : "", name) <
        (int)sizeof stale) {
      unlink(stale);
    }
  }
  closedir(dir);
}
