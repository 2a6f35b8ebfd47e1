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

// The whole file under name in the checked directory dir_fd, in one malloc'd block. Returns 1
// with *raw (nullptr for an empty file), *got and *info set, and *short_read when the file ended
// before its length (it shrank meanwhile); 0 when there is no regular file there; -1 with errno
// set when it could not be read, EFBIG for a file larger than any book (BOOK_MOST_BYTES), which
// is not read at all.
int read_whole_file(int dir_fd, const char* name, unsigned char** raw, int64_t* got,
                    bool* short_read, struct stat* info) {
  *raw = nullptr;
  *got = 0;
  *short_read = false;
  CheckedName checked;
  checked.dir_fd = dir_fd;
  snprintf(checked.name, sizeof checked.name, "%s", name);
  // Anything but a regular file (a FIFO, a device, a directory, a link) counts as missing.
  FILE* file = open_checked_file_for_reading(checked, "rb");
  if (file == nullptr) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  int error = 0;
  if (fstat(fileno(file), info) != 0) {
    error = errno;
  } else if (info->st_size < 0 || info->st_size > BOOK_MOST_BYTES) {
    error = EFBIG;  // no book of this engine's is that long: not read at all
  }
  if (error != 0) {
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
    error = errno != 0 ? errno : EIO;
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
  // A link of another user leads nowhere: the book counts as missing (the save then says why).
  CheckedName book;
  const int checked = check_name(path, &book);
  if (checked == NAME_FOREIGN_LINK) return true;
  if (checked != NAME_CHECKED)
    return errno == ENOENT || errno == ENOTDIR ? true : book_unreadable(errno);
  const int found = read_whole_file(book.dir_fd, book.name, &raw, &got, &damaged, &info);
  const int read_error = errno;
  release_name(&book);
  errno = read_error;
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

void say_not_saved(const char* path, const char* reason) {
  fprintf(stderr, "# learned book %s not saved: %s\n", path, reason);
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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Takes into the table what another engine has saved in the file `name` of dir_fd since this
// run read or wrote the book: a position the table lacks is added (while the table has room),
// and a position this run has not changed takes the file's score, depth, counter and book mark.
// A position this run has changed keeps this run's values. Nothing is taken from the file this
// run knows, nor from one it has merged already (`merged`, when given). *found tells whether a
// regular file was there, *info is the file's status (the identity of the file merged), and
// *damaged is set when a damaged record ended the file's sound records. False, with errno set,
// when the file is there but could not be read (the save must then not replace it).
bool merge_with_file(int dir_fd, const char* name, bool* found, struct stat* info, bool* damaged,
                     const struct stat* merged) {
  unsigned char* raw = nullptr;
  int64_t got = 0;
  *damaged = false;
  const int result = read_whole_file(dir_fd, name, &raw, &got, damaged, info);
  *found = result > 0;
  if (result <= 0) return result == 0;
  if (same_as_known(*info) || (merged != nullptr && same_file(*info, *merged))) {
    free(raw);
    *damaged = false;  // read already
    return true;
  }
  const int64_t sound_end = sound_records_end(raw, got, damaged);
  for (int64_t offset = 0; offset < sound_end;) {
    const unsigned char* record = raw + offset;
    const int32_t size = read_le32(record + 16);
    offset += size;
    BookNode* node = node_of_record(record);
    if (node == nullptr) {
      if (!book_table_has_room(size)) continue;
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

// Engines saving books into one directory take turns: each holds an advisory lock on the
// directory itself (which nobody can put another file in the place of) while it reads the book,
// merges and replaces it. Returns the lock's descriptor, or -1 when the save goes on without it,
// which a "#" line says: the directory cannot be opened for reading, its file system has no
// locks, or another process has held the lock for SAVE_LOCK_WAIT_MS. Without the lock the save
// is still safe (replace_book replaces only the file it merged), only slower when engines meet.
int take_save_lock(const char* path, const CheckedName& book) {
  const int fd = openat(book.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = errno;
  for (int waited_ms = 0; fd >= 0;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || waited_ms >= SAVE_LOCK_WAIT_MS) break;
    usleep(10000);
    waited_ms += 10;
  }
  if (fd >= 0) close(fd);
  if (error == EWOULDBLOCK) {
    fprintf(stderr,
            "# learned book %s: its directory has been locked for %d s; saving without the lock\n",
            path, SAVE_LOCK_WAIT_MS / 1000);
  } else {
    fprintf(stderr, "# learned book %s: its directory cannot be locked (%s); saving without it\n",
            path, strerror(error));
  }
  return -1;
}

void release_save_lock(int fd) {
  if (fd >= 0) close(fd);
}

// The owner and group a new book file is to have: those of the file it replaces. A book that
// root writes where there was none, in a directory of another user, is given to that user, so
// that the user's own engine can replace it later. False when the file cannot be given the owner
// (this process is not root and the old file is another user's); a group that cannot be kept is
// let go.
bool give_old_owner(int fd, const CheckedName& book, bool old_exists, const struct stat& old_info) {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (old_exists) {
    uid = old_info.st_uid;
    gid = old_info.st_gid;
  } else if (geteuid() == 0) {
    struct stat dir_info;
    if (fstat(book.dir_fd, &dir_info) != 0 || dir_info.st_uid == 0) return true;
    uid = dir_info.st_uid;
    gid = dir_info.st_gid;
  }
  if (uid == geteuid() && gid == getegid()) return true;
  if (fchown(fd, uid, gid) == 0) return true;
  return uid == geteuid() && fchown(fd, uid, (gid_t)-1) == 0;
}

// Writes the table to a new file beside the book, temp_name (NAME_MAX + 1 bytes), named after it,
// the process id and a counter so that engines sharing a directory never write the same file,
// created only where no name is (so never through a link). The file gets the owner, group and
// permissions of old_info when old_exists. Returns true with *written set; otherwise the file is
// gone and a "#" line has said why.
bool write_book_file(const char* path, const CheckedName& book, bool old_exists,
                     const struct stat& old_info, char* temp_name, struct stat* written) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    int n = snprintf(temp_name, NAME_MAX + 1, "%s.%ld.%d.tmp", book.name, (long)getpid(), attempt);
    if (n < 0 || n > NAME_MAX) {
      say_not_saved(path, strerror(ENAMETOOLONG));
      return false;
    }
    // Never a file that already exists (a leftover of a process with the same id).
    fd = openat(book.dir_fd, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;  // not a name clash: give up
  }
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      unlinkat(book.dir_fd, temp_name, 0);
    }
    say_not_saved(path, strerror(error));
    return false;
  }

  // The owner first: a change of owner may clear permission bits.
  if (!give_old_owner(fileno(file), book, old_exists, old_info)) {
    fclose(file);
    unlinkat(book.dir_fd, temp_name, 0);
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
  ok = ok && fstat(fileno(file), written) == 0;
  ok = fclose(file) == 0 && ok;
  if (!ok) {
    const int error = errno;
    unlinkat(book.dir_fd, temp_name, 0);
    say_not_saved(path, strerror(error));
    return false;
  }
  return true;
}

// Gives the file under the book's name a second name, the book's name + ".damaged" (replacing an
// older one), so that what a damaged book still holds beyond its damage is never lost to the
// save. A hard link keeps the book in place meanwhile; where the file system has none, *move_later
// asks the caller to rename the old file once the new one has taken its place.
void keep_damaged_file(const CheckedName& book, char* damaged_name, bool* move_later) {
  snprintf(damaged_name, NAME_MAX + 1, "%.*s.damaged", NAME_MAX - 8, book.name);
  unlinkat(book.dir_fd, damaged_name, 0);
  *move_later = linkat(book.dir_fd, book.name, book.dir_fd, damaged_name, 0) != 0;
}

enum ReplaceResult { REPLACED, REPLACE_FAILED, OTHER_FILE_THERE };

// Puts temp_name in the place of the book, but only while the file under the book's name is
// still `expected` (none at all when !expected_exists): the one this save merged, or its own
// earlier file. Where the file system can exchange two names at once, the new file takes the
// name in one step and the file it displaced is looked at afterwards, under temp_name; when that
// is another engine's file, OTHER_FILE_THERE is returned with that file left under temp_name, to
// be merged and written again (the book meanwhile holds this save's file, a superset of what was
// there before the other engine saved). Without the exchange the name is compared just before
// the rename, and OTHER_FILE_THERE leaves everything as it was. *displaced_name is where the
// other file now is.
ReplaceResult replace_book(const CheckedName& book, const char* temp_name, bool expected_exists,
                           const struct stat& expected, bool keep_displaced,
                           const char* damaged_name, const char** displaced_name) {
  *displaced_name = book.name;
  const int dir = book.dir_fd;
  if (!expected_exists) {
    if (renameat2(dir, temp_name, dir, book.name, RENAME_NOREPLACE) == 0) return REPLACED;
    if (errno == EEXIST) return OTHER_FILE_THERE;
    if (errno != EINVAL && errno != ENOSYS) return REPLACE_FAILED;
    struct stat there;
    if (fstatat(dir, book.name, &there, AT_SYMLINK_NOFOLLOW) == 0) return OTHER_FILE_THERE;
    return renameat(dir, temp_name, dir, book.name) == 0 ? REPLACED : REPLACE_FAILED;
  }
  if (renameat2(dir, temp_name, dir, book.name, RENAME_EXCHANGE) == 0) {
    struct stat displaced;
    if (fstatat(dir, temp_name, &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        !same_file(displaced, expected)) {
      *displaced_name = temp_name;
      return OTHER_FILE_THERE;
    }
    if (keep_displaced && renameat(dir, temp_name, dir, damaged_name) == 0) return REPLACED;
    unlinkat(dir, temp_name, 0);
    return REPLACED;
  }
  if (errno != EINVAL && errno != ENOSYS) return REPLACE_FAILED;
  struct stat there;
  if (fstatat(dir, book.name, &there, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(there, expected)) {
    return OTHER_FILE_THERE;
  }
  if (keep_displaced) renameat(dir, book.name, dir, damaged_name);
  return renameat(dir, temp_name, dir, book.name) == 0 ? REPLACED : REPLACE_FAILED;
}

// How many times a save merges another engine's file and writes again before it gives up.
constexpr int SAVE_ROUNDS = 50;

bool save_checked_book(const char* path, const CheckedName& book, bool keep_old_aside) {
  struct stat old_info;
  bool old_exists = fstatat(book.dir_fd, book.name, &old_info, AT_SYMLINK_NOFOLLOW) == 0;
  if (old_exists && S_ISLNK(old_info.st_mode)) {
    say_not_saved(path, "a link was put under its name");
    return false;
  }
  if (old_exists && !S_ISREG(old_info.st_mode)) {
    say_not_saved(path, "it is not a regular file");
    return false;
  }
  if (old_exists &&
      ((old_info.st_mode & 0222) == 0 || faccessat(book.dir_fd, book.name, W_OK, 0) != 0)) {
    say_not_saved(path, "it is write-protected");
    return false;
  }
  if (old_exists && old_info.st_uid != geteuid() && geteuid() != 0) {
    say_not_saved(path, "it belongs to another user");
    return false;
  }

  const int lock = take_save_lock(path, book);
  // Another engine may have replaced the file while this one waited for the lock.
  bool file_damaged = false;
  struct stat merged;
  const bool known_before = known_file;
  const struct stat known_before_info = known_info;
  if (!merge_with_file(book.dir_fd, book.name, &old_exists, &merged, &file_damaged, nullptr)) {
    const int error = errno;
    release_save_lock(lock);
    char reason[160];
    snprintf(reason, sizeof reason, "the file there cannot be read to merge with it (%s)",
             strerror(error));
    say_not_saved(path, reason);
    return false;
  }
  // The damage this run found at loading is the file's only while the file is the same one.
  const bool file_known = old_exists && known_before && same_file(merged, known_before_info);
  bool keep_aside = old_exists && (file_damaged || (keep_old_aside && file_known));
  bool expected_exists = old_exists;
  struct stat expected = merged;
  const struct stat owner_info = merged;
  char damaged_name[NAME_MAX + 1];
  bool kept_damaged = false;
  for (int round = 0; round < SAVE_ROUNDS; round++) {
    char temp_name[NAME_MAX + 1];
    struct stat written;
    if (!write_book_file(path, book, old_exists, owner_info, temp_name, &written)) {
      release_save_lock(lock);
      return false;
    }
    bool move_later = false;
    if (keep_aside) {
      keep_damaged_file(book, damaged_name, &move_later);
      kept_damaged = true;
    }
    const char* displaced_name = nullptr;
    const ReplaceResult result = replace_book(book, temp_name, expected_exists, expected,
                                              move_later, damaged_name, &displaced_name);
    if (result == REPLACE_FAILED) {
      const int error = errno;
      unlinkat(book.dir_fd, temp_name, 0);
      release_save_lock(lock);
      say_not_saved(path, strerror(error));
      return false;
    }
    if (result == REPLACED) {
      if (kept_damaged) {
        fprintf(stderr, "# learned book %s is damaged: the old file is kept as %s.damaged\n", path,
                book.path);
      }
      remember_file(written);
      release_save_lock(lock);
      return true;
    }
    // Another engine saved meanwhile: take in its file, then write again.
    bool found = false;
    struct stat other;
    const bool merged_other = merge_with_file(book.dir_fd, displaced_name, &found, &other,
                                              &file_damaged, &expected);
    const int merge_error = errno;
    const bool displaced_here = displaced_name == temp_name;
    if (!merged_other) {
      // The other file goes back under the book's name, as it was.
      struct stat ours;
      if (displaced_here &&
          renameat2(book.dir_fd, temp_name, book.dir_fd, book.name, RENAME_EXCHANGE) == 0 &&
          fstatat(book.dir_fd, temp_name, &ours, AT_SYMLINK_NOFOLLOW) == 0 &&
          same_file(ours, written)) {
        unlinkat(book.dir_fd, temp_name, 0);
      } else if (!displaced_here) {
        unlinkat(book.dir_fd, temp_name, 0);
      }
      release_save_lock(lock);
      char reason[160];
      snprintf(reason, sizeof reason, "another engine's file cannot be read to merge with it (%s)",
               strerror(merge_error));
      say_not_saved(path, reason);
      return false;
    }
    unlinkat(book.dir_fd, temp_name, 0);  // this save's file, or the other one, merged now
    struct stat there;
    if (!displaced_here && !found &&
        fstatat(book.dir_fd, book.name, &there, AT_SYMLINK_NOFOLLOW) == 0) {
      release_save_lock(lock);
      say_not_saved(path, S_ISLNK(there.st_mode) ? "a link was put under its name"
                                                 : "it is not a regular file");
      return false;
    }
    if (displaced_here) {
      expected = written;  // the book holds this save's file meanwhile
      expected_exists = true;
    } else {
      expected = other;
      expected_exists = found;
    }
    keep_aside = !displaced_here && found && file_damaged;
  }
  release_save_lock(lock);
  say_not_saved(path, "other engines kept replacing it");
  return false;
}

}  // namespace

// save_learned_book() writes every node of the table to path, buckets in index order and each
// chain from its head. The links of path are followed only when they belong to this process's
// user or to the owner of the directory that holds them (check_name); the file they lead to is
// replaced, and the links stay. A link of another user is never written through. Engines saving
// into one directory take turns through a lock on the directory, and each first merges what
// another engine has saved there since it read the file (merge_with_file), so that no engine's
// learning is lost; the new file replaces the book only while the book is still the file merged
// (replace_book), so that this holds without the lock too. The records go to a new file beside
// the book; only when every write, the flush, the sync and the close succeeded does it take the
// book's name, with the old file's permissions, owner and group; on any failure the temporary
// file is removed and the old file is left as it was. A write-protected book (no write
// permission for this process, or none for anybody), another user's book that this process
// cannot give back to that user, and anything that is not a regular file are left exactly as
// they are. With keep_old_aside (the file this run read was damaged), or when the file found at
// the save is damaged, the old file is first kept as path.damaged. Whenever the book is not
// saved, a line starting with "#" on standard error says why. Returns true when the book was
// saved.
bool save_learned_book(const char* path, bool keep_old_aside) {
  CheckedName book;
  const int checked = check_name(path, &book);
  if (checked == NAME_FOREIGN_LINK) {
    say_not_saved(path, "it is a link that belongs to another user");
    return false;
  }
  if (checked != NAME_CHECKED) {
    say_not_saved(path, strerror(errno));
    return false;
  }
  const bool saved = save_checked_book(path, book, keep_old_aside);
  release_name(&book);
  return saved;
}

// remove_stale_save_files() removes the temporary files that saves of the book at path left
// behind when their process was killed: path.<pid>.<n>.tmp beside the file the path leads to,
// whose process no longer exists. Those of a live process (or one we may not signal) stay.
void remove_stale_save_files(const char* path) {
  CheckedName book;
  if (check_name(path, &book) != NAME_CHECKED) return;
  const size_t base_length = strlen(book.name);
  const int list_fd = openat(book.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (dir == nullptr) {
    if (list_fd >= 0) close(list_fd);
    release_name(&book);
    return;
  }
  while (const struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strncmp(name, book.name, base_length) != 0 || name[base_length] != '.') continue;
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
    unlinkat(book.dir_fd, name, 0);
  }
  closedir(dir);
  release_name(&book);
}
