// The network in use, the reading of network files and the built-in network.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "book/regular_file.h"
#include "nnue/nnue.h"

// Holds the one network that evaluation reads and fills it from the built-in bytes or from a file.
// Both sources go through nnue_parse, which checks everything before it writes, so a refused file
// leaves the network in use intact. nnue_prepare installs the built-in network on first need, and
// nnue_load_file calls it before trying to replace that network.
NnueNetwork nnue_network;
// Either "built-in" or the path of the loaded file, cut to 1023 characters if longer.
char nnue_network_source[1024] = "";

namespace {

bool network_ready = false;

// A file is read whole into this, one byte more than a network file holds so that a longer
// file shows.
uint8_t file_bytes[NNUE_FILE_BYTES + 1];

// The message of the last refused file.
char load_message[1200];

}  // namespace

// Returns null on success or a fixed text naming the first fault. The size is tested first so that
// the later reads stay inside the buffer.
const char* nnue_parse(const uint8_t* bytes, size_t size, NnueNetwork* out) {
  if (size < NNUE_FILE_BYTES) return "too short for a network file";
  if (size > NNUE_FILE_BYTES) return "longer than a network file";
  if (memcmp(bytes, NNUE_MAGIC, 8) != 0) return "not a network file of this engine (magic)";
  const uint8_t* h = bytes + 8;
  if (nnue_read_u32(h) != (uint32_t)NNUE_INPUTS || nnue_read_u32(h + 4) != (uint32_t)NNUE_HIDDEN)
    return "the layer sizes are not 768 and 256";
  if (nnue_read_u32(h + 8) != (uint32_t)NNUE_QA || nnue_read_u32(h + 12) != (uint32_t)NNUE_QB ||
      nnue_read_u32(h + 16) != (uint32_t)NNUE_SCALE)
    return "the quantisation constants are not 255, 64 and 400";
  if (nnue_checksum(bytes, NNUE_CHECKSUM_OFFSET) != nnue_read_u32(bytes + NNUE_CHECKSUM_OFFSET))
    return "the checksum does not match";
  for (size_t at = NNUE_FT_WEIGHT_OFFSET; at < NNUE_OUT_WEIGHT_OFFSET; at += 2) {
    const int w = nnue_read_i16(bytes + at);
    // With 32 men and the bias, a sum reaches at most 33 * 992 = 32736, which still fits 16 bits.
    if (w > NNUE_FT_LIMIT || w < -NNUE_FT_LIMIT)
      return "a first-layer weight or bias is beyond +-992";
  }
  for (size_t at = NNUE_OUT_WEIGHT_OFFSET; at < NNUE_OUT_BIAS_OFFSET; at += 2) {
    const int w = nnue_read_i16(bytes + at);
    if (w > NNUE_OUT_WEIGHT_LIMIT || w < -NNUE_OUT_WEIGHT_LIMIT)
      return "an output weight is beyond +-127";
  }
  // p runs through the weights, biases, output weights and output bias without a gap, so this
  // order must match the file's layout.
  const uint8_t* p = bytes + NNUE_FT_WEIGHT_OFFSET;
  for (int f = 0; f < NNUE_INPUTS; f++)
    for (int i = 0; i < NNUE_HIDDEN; i++, p += 2) out->ft_weight[f][i] = nnue_read_i16(p);
  for (int i = 0; i < NNUE_HIDDEN; i++, p += 2) out->ft_bias[i] = nnue_read_i16(p);
  for (int i = 0; i < 2 * NNUE_HIDDEN; i++, p += 2) out->out_weight[i] = nnue_read_i16(p);
  out->out_bias = (int32_t)nnue_read_u32(p);
  return nullptr;
}

void nnue_use_builtin() {
  // Chosen on the first call only, so a path set later survives a return to the built-in network.
  if (!network_ready) nnue_path = nnue_best_path();
  const char* fault = nnue_parse(nnue_builtin_bytes, nnue_builtin_size, &nnue_network);
  if (fault) {
    // Only a broken build gets here; the tests check the built-in network.
    fprintf(stderr, "# the built-in network is damaged (%s)\n", fault);
    // An all-zero network scores every position 0; without this, a previously loaded network would
    // stay under the name "built-in".
    memset(&nnue_network, 0, sizeof nnue_network);
  }
  snprintf(nnue_network_source, sizeof nnue_network_source, "built-in");
  network_ready = true;
}

void nnue_prepare() {
  if (!network_ready) nnue_use_builtin();
}

const char* nnue_load_file(const char* path) {
  // Without this, a later nnue_prepare would overwrite the loaded file with the built-in network.
  nnue_prepare();
  FILE* f = open_regular_file_for_reading(path, "rb");
  if (!f) {
    snprintf(load_message, sizeof load_message,
             "cannot read the network file %s (%s); the network in use stays", path,
             strerror(errno));
    return load_message;
  }
  // A full buffer means at least one byte too many, which nnue_parse refuses as too long.
  const size_t size = fread(file_bytes, 1, sizeof file_bytes, f);
  const bool read_error = ferror(f) != 0;
  fclose(f);
  // A read error is reported as such, not as a file that is too short.
  const char* fault = read_error ? "a read error" : nnue_parse(file_bytes, size, &nnue_network);
  if (fault) {
    snprintf(load_message, sizeof load_message,
             "network file %s refused: %s; the network in use "
             "stays",
             path, fault);
    return load_message;
  }
  snprintf(nnue_network_source, sizeof nnue_network_source, "%s", path);
  return nullptr;
}
