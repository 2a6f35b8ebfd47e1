// Fuzzer: learned book files. The loader must read nothing outside the file's bytes, link exactly
// the sound records before the first damaged one, say whether the text book is needed, and what
// it linked must save back as exactly those records, which load again cleanly.
#include "fuzz_support.h"

static fuzz::BookSnapshot empty_table;
static const char* path;
static const char* saved_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::prepare();
  path = fuzz::scratch_path("learned.dat");
  saved_path = fuzz::scratch_path("saved.dat");
  fuzz::take_snapshot(&empty_table);  // the table starts empty in this target
  return 0;
}

static int32_t le32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                   (uint32_t)p[3] << 24);
}

// The file layout read independently: how many bytes of sound records lead the data, and
// whether the data end right after them.
static size_t sound_prefix(const uint8_t* data, size_t size, size_t* records) {
  size_t at = 0;
  *records = 0;
  while (size - at >= 48) {
    const int64_t length = le32(data + at + 16);
    const int32_t side = le32(data + at + 8);
    if (length <= 48 || (uint64_t)length > size - at) break;
    if (side != 0 && side != 1) break;
    if (!memchr(data + at + 40, 0, (size_t)length - 40)) break;
    at += (size_t)length;
    ++*records;
  }
  return at;
}

static long file_length(const char* name) {
  FILE* f = fopen(name, "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fclose(f);
  return n;
}

FUZZ_HARNESS_CODE static size_t count_nodes() {
  size_t n = 0;
  for (int b = 0; b < BOOK_BUCKETS; b++) {
    for (BookNode* node = book_table[b]; node; node = node->next) n++;
  }
  return n;
}

FUZZ_HARNESS_CODE static void check_nodes() {
  for (int b = 0; b < BOOK_BUCKETS; b++) {
    for (BookNode* node = book_table[b]; node; node = node->next) {
      if ((node->key & 0xFFFF) != (uint64_t)b) fuzz::die("node in the wrong bucket");
      if (node->side != 0 && node->side != 1) fuzz::die("node side");
      if (node->size <= 48 ||
          strnlen(node->fen, (size_t)node->size - 40) >= (size_t)node->size - 40) {
        fuzz::die("node text");
      }
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file(path, data, size);
  size_t records = 0;
  const size_t sound = sound_prefix(data, size, &records);
  const bool expect_text_book = sound != size;

  const bool text_book = load_learned_book(path);
  if (text_book != expect_text_book) fuzz::die("damage verdict");
  if (count_nodes() != records) fuzz::die("linked node count");
  check_nodes();

  // Saved again, the records come back with their own sizes and load without damage.
  remove(saved_path);
  save_learned_book(saved_path);
  if (records > 0 && file_length(saved_path) != (long)sound) fuzz::die("saved length");
  fuzz::restore_snapshot(&empty_table, true);
  if (records > 0) {
    if (load_learned_book(saved_path)) fuzz::die("saved book is damaged");
    if (count_nodes() != records) fuzz::die("reloaded node count");
    fuzz::restore_snapshot(&empty_table, true);
  }
  return 0;
}
