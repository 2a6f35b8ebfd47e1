// The trainer's network: features, the float and integer forward passes and the network file.
#include "trainer/network.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Walks the occupied squares from a1 up, so i counts men in the order in which packed_man stores
// their codes. Man types must be 0 to 5: the highest input is then 384 + 5 * 64 + 63 = 767. A
// black pawn on a7 (square 48) is input 48 ^ 56 = 8 from black's side and 384 + 48 = 432 from
// white's.
int position_features(const PackedPosition& p, int perspective, int* features) {
  int n = 0;
  int i = 0;
  for (uint64_t bb = p.occupancy; bb; bb &= bb - 1, i++) {
    const int square = __builtin_ctzll(bb);
    const int code = packed_man(p, i);
    const int colour = code >> 3;
    const int type = code & 7;
    const int seen = perspective == 0 ? square : square ^ 56;
    features[n++] = (colour == perspective ? 0 : 384) + type * 64 + seen;
    // Callers' arrays hold NET_MAX_FEATURES entries and the men array holds 32 codes, so the walk
    // ends there even if occupancy has more bits set.
    if (n == NET_MAX_FEATURES) break;
  }
  return n;
}

// Each side starts from the shared biases and adds one weight row per man. The feature lists are
// handed back because training_loss adds gradients to the same rows.
void float_accumulators(const float* params, const PackedPosition& p, float acc[2][NET_HIDDEN],
                        int features[2][NET_MAX_FEATURES], int count[2]) {
  for (int side = 0; side < 2; side++) {
    memcpy(acc[side], params + NET_FT_BIASES, sizeof acc[side]);
    count[side] = position_features(p, side, features[side]);
    for (int k = 0; k < count[side]; k++) {
      const float* row = params + NET_FT_WEIGHTS + (size_t)features[side][k] * NET_HIDDEN;
      for (int i = 0; i < NET_HIDDEN; i++) acc[side][i] += row[i];
    }
  }
}

// The output weights belong to "mover" and "other side", not to white and black, so us decides
// which accumulator meets the first half.
float float_output(const float* params, const float acc[2][NET_HIDDEN], int us) {
  float out = params[NET_OUT_BIAS];
  for (int half = 0; half < 2; half++) {
    const float* a = acc[half == 0 ? us : 1 - us];
    const float* w = params + NET_OUT_WEIGHTS + half * NET_HIDDEN;
    for (int i = 0; i < NET_HIDDEN; i++) {
      const float v = a[i] < 0 ? 0 : a[i] > 1 ? 1 : a[i];
      out += v * v * w[i];
    }
  }
  return out;
}

float float_forward(const float* params, const PackedPosition& p) {
  float acc[2][NET_HIDDEN];
  int features[2][NET_MAX_FEATURES];
  int count[2];
  float_accumulators(params, p, acc, features, count);
  return float_output(params, acc, p.mover);
}

// lrintf follows the current rounding mode, by default nearest with ties to even. The scaled value
// must fit int16, which the training clips ensure.
static int16_t round_to(float x, float scale) { return (int16_t)lrintf(x * scale); }

void quantise_network(const float* params, QuantisedNetwork* q) {
  for (size_t i = 0; i < (size_t)NET_INPUTS * NET_HIDDEN; i++) {
    q->ft_weight[i] = round_to(params[NET_FT_WEIGHTS + i], NET_QA);
  }
  for (int i = 0; i < NET_HIDDEN; i++) q->ft_bias[i] = round_to(params[NET_FT_BIASES + i], NET_QA);
  for (int i = 0; i < 2 * NET_HIDDEN; i++) {
    q->out_weight[i] = round_to(params[NET_OUT_WEIGHTS + i], NET_QB);
  }
  // Training leaves this bias unclipped, hence the wider integer; the product is formed in double
  // because a float's 24-bit mantissa could lose low digits.
  q->out_bias = (int32_t)llrint((double)params[NET_OUT_BIAS] * NET_QA * NET_QB);
}

int integer_forward(const QuantisedNetwork& q, const PackedPosition& p) {
  int16_t acc[2][NET_HIDDEN];
  int features[NET_MAX_FEATURES];
  for (int side = 0; side < 2; side++) {
    // Sums run in 32 bits and are narrowed once at the end. With a bias and 32 weights of 992, the
    // most NET_FT_CLIP rounds to, a sum reaches 33 * 992 = 32736, still below 32767.
    int32_t sum[NET_HIDDEN];
    for (int i = 0; i < NET_HIDDEN; i++) sum[i] = q.ft_bias[i];
    const int n = position_features(p, side, features);
    for (int k = 0; k < n; k++) {
      const int16_t* row = q.ft_weight + (size_t)features[k] * NET_HIDDEN;
      for (int i = 0; i < NET_HIDDEN; i++) sum[i] += row[i];
    }
    // The bounds keep 32 men's sums within int16, as the engine's accumulators are.
    for (int i = 0; i < NET_HIDDEN; i++) acc[side][i] = (int16_t)sum[i];
  }
  const int us = p.mover;
  int64_t sum = 0;
  for (int half = 0; half < 2; half++) {
    const int16_t* a = acc[half == 0 ? us : 1 - us];
    const int16_t* w = q.out_weight + half * NET_HIDDEN;
    for (int i = 0; i < NET_HIDDEN; i++) {
      const int64_t v = a[i] < 0 ? 0 : a[i] > NET_QA ? NET_QA : a[i];
      sum += v * v * w[i];
    }
  }
  // The sum carries the scale NET_QA * NET_QA * NET_QB, so one division by NET_QA brings it to the
  // scale of out_bias before they are added. Both divisions here truncate toward zero, and their
  // order affects the last centipawn.
  const int64_t out = sum / NET_QA + q.out_bias;
  return (int)(out * NET_SCALE / (NET_QA * NET_QB));
}

namespace {

// Low byte first whatever the host's byte order, matching get32.
void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; k++) out->push_back((uint8_t)(v >> (8 * k)));
}
void put16(std::vector<uint8_t>* out, int16_t v) {
  const uint16_t u = (uint16_t)v;
  out->push_back((uint8_t)u);
  out->push_back((uint8_t)(u >> 8));
}
uint32_t get32(const uint8_t* b) {
  // Each byte is widened to unsigned before shifting, so a high top byte cannot overflow a signed
  // int.
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}
int16_t get16(const uint8_t* b) { return (int16_t)(uint16_t)(b[0] | b[1] << 8); }

const char NET_MAGIC[8] = {'V', 'L', 'M', 'N', 'N', 'U', 'E', '1'};

}  // namespace

bool write_network_file(const QuantisedNetwork& q, const char* path) {
  std::vector<uint8_t> bytes(NET_MAGIC, NET_MAGIC + 8);
  bytes.reserve(NET_FILE_BYTES);
  put32(&bytes, NET_INPUTS);
  put32(&bytes, NET_HIDDEN);
  put32(&bytes, NET_QA);
  put32(&bytes, NET_QB);
  put32(&bytes, NET_SCALE);
  for (int16_t v : q.ft_weight) put16(&bytes, v);
  for (int16_t v : q.ft_bias) put16(&bytes, v);
  for (int16_t v : q.out_weight) put16(&bytes, v);
  put32(&bytes, (uint32_t)q.out_bias);
  // The checksum covers all bytes so far, magic and header included, and must therefore be
  // appended last.
  put32(&bytes, nnue_checksum(bytes.data(), bytes.size()));
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return false;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test so that the file is closed even after a short write; its own
  // failure counts too, since buffered data may only reach the disk then.
  return fclose(f) == 0 && written;
}

bool read_network_file(const char* path, QuantisedNetwork* q) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  // One spare byte makes a file that is too long read as NET_FILE_BYTES + 1 bytes, so the size
  // test refuses it as well as a short one.
  std::vector<uint8_t> bytes(NET_FILE_BYTES + 1);
  const size_t n = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  if (n != (size_t)NET_FILE_BYTES) return false;
  const uint8_t* b = bytes.data();
  if (memcmp(b, NET_MAGIC, 8) != 0) return false;
  if (get32(b + 8) != NET_INPUTS || get32(b + 12) != NET_HIDDEN || get32(b + 16) != NET_QA ||
      get32(b + 20) != NET_QB || get32(b + 24) != NET_SCALE) {
    return false;
  }
  if (get32(b + NET_FILE_BYTES - 4) != nnue_checksum(b, NET_FILE_BYTES - 4)) return false;
  // The weights start after 8 bytes of magic and five 4-byte numbers, and are read in the order
  // write_network_file puts them.
  const uint8_t* at = b + 28;
  for (int16_t& v : q->ft_weight) v = get16(at), at += 2;
  for (int16_t& v : q->ft_bias) v = get16(at), at += 2;
  for (int16_t& v : q->out_weight) v = get16(at), at += 2;
  q->out_bias = (int32_t)get32(at);
  // A matching checksum proves only that the bytes are intact. The bounds are tested separately
  // because integer_forward's int16 accumulators depend on them.
  for (int16_t v : q->ft_weight) {
    if (v > NET_FT_LIMIT || v < -NET_FT_LIMIT) return false;
  }
  for (int16_t v : q->ft_bias) {
    if (v > NET_FT_LIMIT || v < -NET_FT_LIMIT) return false;
  }
  for (int16_t v : q->out_weight) {
    if (v > NET_OUT_LIMIT || v < -NET_OUT_LIMIT) return false;
  }
  return true;
}
