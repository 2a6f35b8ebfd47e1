// The learned book file: the whole node table, kept from one run to the next.
//
// The file is a plain run of records, one per node, in bucket order 0..65535 and chain order
// within a bucket. All numbers are little-endian:
//   0 score, 4 learn, 8 side, 12 depth, 16 size, 20 in_book (signed 32-bit each),
//   24 next (8 bytes, meaningless, written as zeros), 32 key (unsigned 64-bit),
//   40 position text, its NUL, then filler up to `size` bytes.
// A record read from the file goes back out with its own size and its own bytes after offset 40.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "book/book.h"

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

// load_learned_book() links every sound record of the file into the node table, in file order,
// each at the head of its bucket. Returns false when the whole file was read (an empty file
// included) and true when the text book must be read: the file is missing or unreadable, memory
// ran out, or a damaged record stopped the loading (the records before it stay in the table).
bool load_learned_book(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return true;
  // Only a regular file has a length to trust (a directory opens too, with a nonsense length).
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    fclose(file);
    return true;
  }
  const int64_t length = (int64_t)info.st_size;
  if (length == 0) {
    fclose(file);
    return false;
  }

  // The raw bytes are only a staging area: records are read from it at any offset, byte by byte.
  unsigned char* raw = (unsigned char*)malloc((size_t)length);
  if (raw == nullptr) {
    fclose(file);
    return true;
  }
  int64_t got = (int64_t)fread(raw, 1, (size_t)length, file);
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
      return true;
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

}  // namespace

// save_learned_book() writes every node of the table to path, buckets in index order and each
// chain from its head. The records go to a new file beside the old one, named after the path,
// the process id and a counter so that engines sharing a directory never write the same file.
// Only when every write, the flush, the sync and the close succeeded is it renamed over the old
// file; on any failure the temporary file is removed and the old file is left as it was.
void save_learned_book(const char* path) {
  char temp_path[4096];
  FILE* file = nullptr;
  for (int attempt = 0; attempt < 100 && file == nullptr; attempt++) {
    int n = snprintf(temp_path, sizeof temp_path, "%s.%ld.%d.tmp", path, (long)getpid(), attempt);
    if (n < 0 || n >= (int)sizeof temp_path) return;
    // "x": never open a file that already exists (a leftover of a process with the same id).
    file = fopen(temp_path, "wbx");
    if (file == nullptr && errno != EEXIST) return;  // not a name clash: give up
  }
  if (file == nullptr) return;

  bool ok = true;
  for (int bucket = 0; bucket < BOOK_BUCKETS && ok; bucket++) {
    for (const BookNode* node = book_table[bucket]; node != nullptr && ok; node = node->next) {
      ok = write_record(file, node);
    }
  }
  ok = ok && fflush(file) == 0 && fsync(fileno(file)) == 0;
  ok = fclose(file) == 0 && ok;
  ok = ok && rename(temp_path, path) == 0;
  if (!ok) remove(temp_path);
}
