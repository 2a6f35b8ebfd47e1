// The learned book file: the whole node table, kept from one run to the next.
//
// The file is a plain run of records, one per node, in bucket order 0..65535 and chain order
// within a bucket. All numbers are little-endian:
//   0 score, 4 learn, 8 side, 12 depth, 16 size, 20 in_book (signed 32-bit each),
//   24 next (8 bytes, meaningless, written as zeros), 32 key (unsigned 64-bit),
//   40 position text, its NUL, then filler up to `size` bytes.
// A record read from the file goes back out with its own size and its own bytes after offset 40.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

// The file as the last load or save of this run left it: a save that finds another file under
// the name (another engine has saved meanwhile) merges with it first.
bool known_file = false;
struct stat known_info;

void remember_file(const struct stat& info) {
  known_info = info;
  known_file = true;
}

bool same_as_known(const struct stat& info) {
  return known_file && info.st_dev == known_info.st_dev && info.st_ino == known_info.st_ino &&
         info.st_size == known_info.st_size && info.st_mtim.tv_sec == known_info.st_mtim.tv_sec &&
         info.st_mtim.tv_nsec == known_info.st_mtim.tv_nsec;
}

// The whole file in one malloc'd block. Returns 1 with *raw (nullptr for an empty file), *got
// and *info set, and *short_read when the file ended before its length (it shrank meanwhile);
// 0 when there is no regular file at path; -1 with errno set when it could not be read.
int read_whole_file(const char* path, unsigned char** raw, int64_t* got, bool* short_read,
                    struct stat* info) {
  *raw = nullptr;
  *got = 0;
  *short_read = false;
  // Anything but a regular file (a FIFO, a device, a directory) counts as missing.
  FILE* file = open_regular_file_for_reading(path, "rb");
  if (file == nullptr) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  if (fstat(fileno(file), info) != 0 || info->st_size < 0) {
    const int error = errno != 0 ? errno : EIO;
    fclose(file);
    errno = error;
    return -1;
  }
  const int64_t length = (int64_t)info->st_size;
  if (length == 0) {
    fclose(file);
    return 1;
  }
  // The raw bytes are only a staging area: records are read from it at any offset, byte by byte.
  *raw = (unsigned char*)malloc((size_t)length);
  if (*raw == nullptr) {
    fclose(file);
    errno = ENOMEM;
    return -1;
  }
  errno = 0;
  *got = (int64_t)fread(*raw, 1, (size_t)length, file);
  if (*got != length && ferror(file)) {
    const int error = errno != 0 ? errno : EIO;
    fclose(file);
    free(*raw);
    *raw = nullptr;
    errno = error;
    return -1;
  }
  *short_read = *got != length;
  fclose(file);
  return 1;
}

// How far the sound records at the start of raw[0 .. got) reach; *damaged is set when a damaged
// record ends them before got.
int64_t sound_records_end(const unsigned char* raw, int64_t got, bool* damaged) {
  int64_t end = 0;
  while (end < got) {
    const int64_t size = sound_record_length(raw + end, got - end);
    if (size == 0) {
      *damaged = true;
      break;
    }
    end += size;
  }
  return end;
}

// Fills node memory (8-byte aligned, room for the record's size) from a sound record; `next`
// is left null.
void fill_node(BookNode* node, const unsigned char* record) {
  const int32_t size = read_le32(record + 16);
  node->score = read_le32(record + 0);
  node->learn = read_le32(record + 4);
  node->side = read_le32(record + 8);
  node->depth = read_le32(record + 12);
  node->size = size;
  node->in_book = read_le32(record + 20);
  node->next = nullptr;
  node->key = read_le64(record + 32);
  memcpy((unsigned char*)node + RECORD_TEXT_OFFSET, record + RECORD_TEXT_OFFSET,
         (size_t)(size - RECORD_TEXT_OFFSET));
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
  known_file = false;
  unsigned char* raw = nullptr;
  int64_t got = 0;
  bool damaged = false;
  struct stat info;
  const int found = read_whole_file(path, &raw, &got, &damaged, &info);
  if (found == 0) return true;
  if (found < 0) return book_unreadable(errno);

  // First pass: how far the sound records reach, and the room they need once aligned.
  const int64_t sound_end = sound_records_end(raw, got, &damaged);
  int64_t node_bytes = 0;
  for (int64_t offset = 0; offset < sound_end; offset += read_le32(raw + offset + 16)) {
    node_bytes += aligned_length(read_le32(raw + offset + 16));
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
      BookNode* node = (BookNode*)place;
      fill_node(node, raw + offset);
      link_book_node(node);
      offset += node->size;
      place += aligned_length(node->size);
    }
  }
  free(raw);
  remember_file(info);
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
  fprintf(stderr, "# learned book %s is damaged: the old file is kept as %s\n", path, damaged_path);
  return true;
}

// The directory part of target ("./" when it has none) into dir (PATH_MAX bytes).
void directory_of(const char* target, char* dir) {
  const char* slash = strrchr(target, '/');
  if (slash == nullptr) {
    snprintf(dir, PATH_MAX, "./");
  } else {
    snprintf(dir, PATH_MAX, "%.*s", (int)(slash - target) + 1, target);
  }
}

// The node of the table that holds the position of a record: key, side and text agree.
BookNode* node_of_record(const unsigned char* record) {
  const uint64_t key = read_le64(record + 32);
  const int32_t side = read_le32(record + 8);
  const char* text = (const char*)record + RECORD_TEXT_OFFSET;
  for (BookNode* node = book_table[key & 0xFFFF]; node != nullptr; node = node->next) {
    if (node->key == key && node->side == side && strcmp(node->fen, text) == 0) return node;
  }
  return nullptr;
}

// Takes into the table what another engine has saved at target since this run read or wrote
// the file: a position the table lacks is added, and a position this run has not changed takes
// the file's score, depth, counter and book mark. A position this run has changed keeps this
// run's values. Nothing is done when the file is the one this run knows. *damaged is set when a
// damaged record ended the file's sound records. False, with errno set, when the file is there
// but could not be read (the save must then not replace it).
bool merge_with_file(const char* target, bool* damaged) {
  unsigned char* raw = nullptr;
  int64_t got = 0;
  struct stat info;
  const int found = read_whole_file(target, &raw, &got, damaged, &info);
  if (found <= 0) return found == 0;
  if (same_as_known(info)) {
    free(raw);
    *damaged = false;  // read already, at the start
    return true;
  }
  const int64_t sound_end = sound_records_end(raw, got, damaged);
  for (int64_t offset = 0; offset < sound_end;) {
    const unsigned char* record = raw + offset;
    const int32_t size = read_le32(record + 16);
    offset += size;
    BookNode* node = node_of_record(record);
    if (node == nullptr) {
      // Node memory is never freed, as at loading.
      node = (BookNode*)malloc((size_t)aligned_length(size));
      if (node == nullptr) {
        free(raw);
        errno = ENOMEM;
        return false;
      }
      fill_node(node, record);
      link_book_node(node);
    } else if (!book_node_changed(node)) {
      node->score = read_le32(record + 0);
      node->learn = read_le32(record + 4);
      node->depth = read_le32(record + 12);
      node->in_book = read_le32(record + 20);
    }
  }
  free(raw);
  return true;
}

constexpr int SAVE_LOCK_WAIT_MS = 10000;

// Engines saving one book at the same time take turns: each holds an advisory lock on the file
// target.lock (lock_path, PATH_MAX + 16 bytes) while it reads the book, merges and replaces it,
// and removes the lock file when done (release_save_lock). A lock won on a lock file that its
// holder has removed meanwhile is no lock: the name must still lead to the locked file. Returns
// the lock's descriptor, or -1 when the save goes on without it: the lock file cannot be made or
// is not a regular file, the file system has no locks, or another engine has held it for
// SAVE_LOCK_WAIT_MS (stopped mid-save, say), which a "#" line reports.
int take_save_lock(const char* path, const char* target, char* lock_path) {
  if (snprintf(lock_path, PATH_MAX + 16, "%s.lock", target) >= PATH_MAX + 16) return -1;
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int waited_ms = 0;;) {
    int fd = open(lock_path, O_RDWR | O_CREAT | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = open(lock_path, O_RDONLY | flags);  // another user's
    if (fd < 0) return -1;
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return -1;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || waited_ms >= SAVE_LOCK_WAIT_MS) {
        if (waited_ms >= SAVE_LOCK_WAIT_MS) {
          fprintf(stderr,
                  "# learned book %s: another engine has held %s for %d s; saving without it\n",
                  path, lock_path, SAVE_LOCK_WAIT_MS / 1000);
        }
        close(fd);
        return -1;
      }
      usleep(10000);
      waited_ms += 10;
    }
    struct stat named;
    if (stat(lock_path, &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return fd;
    }
    close(fd);  // removed by the engine that held it: take the lock anew
  }
}

void release_save_lock(int fd, const char* lock_path) {
  if (fd < 0) return;
  unlink(lock_path);
  close(fd);
}

// The owner and group a new book file is to have: those of the file it replaces. A book that
// root writes where there was none, in a directory of another user, is given to that user, so
// that the user's own engine can replace it later. False when the file cannot be given the owner
// (this process is not root and the old file is another user's); a group that cannot be kept is
// let go.
bool give_old_owner(int fd, const char* target, bool old_exists, const struct stat& old_info) {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (old_exists) {
    uid = old_info.st_uid;
    gid = old_info.st_gid;
  } else if (geteuid() == 0) {
    char dir[PATH_MAX];
    directory_of(target, dir);
    struct stat dir_info;
    if (stat(dir, &dir_info) != 0 || dir_info.st_uid == 0) return true;
    uid = dir_info.st_uid;
    gid = dir_info.st_gid;
  }
  if (uid == geteuid() && gid == getegid()) return true;
  if (fchown(fd, uid, gid) == 0) return true;
  return uid == geteuid() && fchown(fd, uid, (gid_t)-1) == 0;
}

// Writes the table to a new file beside target and renames it over target (see
// save_learned_book); old_info describes the file there, when old_exists.
bool write_book_file(const char* path, const char* target, bool old_exists,
                     const struct stat& old_info, bool keep_aside) {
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

  // The owner first: a change of owner may clear permission bits.
  if (!give_old_owner(fileno(file), target, old_exists, old_info)) {
    fclose(file);
    remove(temp_path);
    say_not_saved(path, "it belongs to another user");
    return false;
  }
  bool ok = !old_exists || fchmod(fileno(file), old_info.st_mode & 07777) == 0;
  for (int bucket = 0; bucket < BOOK_BUCKETS && ok; bucket++) {
    for (const BookNode* node = book_table[bucket]; node != nullptr && ok; node = node->next) {
      ok = write_record(file, node);
    }
  }
  ok = ok && fflush(file) == 0 && fsync(fileno(file)) == 0;
  struct stat written;
  ok = ok && fstat(fileno(file), &written) == 0;
  ok = fclose(file) == 0 && ok;
  if (ok && keep_aside && !keep_damaged_file(path, target)) {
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
  remember_file(written);
  return true;
}

}  // namespace

// save_learned_book() writes every node of the table to path, buckets in index order and each
// chain from its head. A path that is a symbolic link is saved through the link: the file it
// leads to is replaced, and the link stays. Engines saving the same book take turns through a
// lock beside it, and each first merges what another engine has saved there since it read the
// file (merge_with_file), so that no engine's learning is lost. The records go to a new file
// beside the book, named after it, the process id and a counter so that engines sharing a
// directory never write the same file. Only when every write, the flush, the sync and the close
// succeeded is it renamed over the old file, with the old file's permissions, owner and group;
// on any failure the temporary file is removed and the old file is left as it was. A
// write-protected book (no write permission for this process, or none for anybody), another
// user's book that this process cannot give back to that user, and anything that is not a
// regular file are left exactly as they are. With keep_old_aside (the file this run read was
// damaged), or when the file found at the save is damaged, the old file is first kept as
// path.damaged. Whenever the book is not saved, a line starting with "#" on standard error says
// why. Returns true when the book was saved.
bool save_learned_book(const char* path, bool keep_old_aside) {
  char target[PATH_MAX];
  if (!resolve_links(path, target)) {
    say_not_saved(path, strerror(errno));
    return false;
  }
  struct stat old_info;
  bool old_exists = stat(target, &old_info) == 0;
  if (old_exists && !S_ISREG(old_info.st_mode)) {
    say_not_saved(path, "it is not a regular file");
    return false;
  }
  if (old_exists && ((old_info.st_mode & 0222) == 0 || access(target, W_OK) != 0)) {
    say_not_saved(path, "it is write-protected");
    return false;
  }
  if (old_exists && old_info.st_uid != geteuid() && geteuid() != 0) {
    say_not_saved(path, "it belongs to another user");
    return false;
  }

  char lock_path[PATH_MAX + 16];
  const int lock = take_save_lock(path, target, lock_path);
  // Another engine may have replaced the file while this one waited for the lock.
  old_exists = stat(target, &old_info) == 0;
  bool file_damaged = false;
  const bool file_known = same_as_known(old_info);
  if (old_exists && !merge_with_file(target, &file_damaged)) {
    const int error = errno;
    release_save_lock(lock, lock_path);
    char reason[160];
    snprintf(reason, sizeof reason, "the file there cannot be read to merge with it (%s)",
             strerror(error));
    say_not_saved(path, reason);
    return false;
  }
  // The damage this run found at loading is the file's only while the file is the same one.
  const bool keep_aside = old_exists && (file_damaged || (keep_old_aside && file_known));
  const bool saved = write_book_file(path, target, old_exists, old_info, keep_aside);
  release_save_lock(lock, lock_path);
  return saved;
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
  directory_of(target, dir_path);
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
    if (snprintf(stale, sizeof stale, "%s%s", dir_path, name) < (int)sizeof stale) {
      unlink(stale);
    }
  }
  closedir(dir);
}
