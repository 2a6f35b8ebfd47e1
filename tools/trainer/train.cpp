// Training of the float network: see train.h.
#include "trainer/train.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace {

// A fixed set of worker threads that run one job at a time, each with its own thread number.
class WorkerPool {
 public:
  // The threads start in the constructor's body, when all members, including those declared after
  // threads_, are already initialised.
  explicit WorkerPool(int count) : count_(count) {
    for (int t = 0; t < count; t++) threads_.emplace_back([this, t] { work(t); });
  }
  ~WorkerPool() {
    {
      // The flag is set under the mutex so that a worker cannot test it, miss the change and then
      // sleep through the notification.
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  int count() const { return count_; }
  // Runs job(t) on every thread t and returns when all are done.
  void run(const std::function<void(int)>& job) {
    // Only a pointer to job is shared; it stays valid because this call does not return until
    // pending_ is 0. Jobs must not throw, as an exception leaving a worker thread ends the
    // program.
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    pending_ = count_;
    generation_++;
    start_.notify_all();
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void work(int t) {
    // Equals the initial generation_, so a thread that gets here only after the first run call
    // still finds a new generation and does its share.
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Comparing generations keeps a fast worker from taking the same job twice, and also
        // covers spurious wake-ups.
        start_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        job = job_;
      }
      (*job)(t);
      // The job itself ran unlocked, in parallel with the others. Counting down under the mutex
      // also makes its results visible to the thread waiting in run.
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
  int count_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  // This and the fields below are guarded by mutex_.
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool quit_ = false;
};

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// First-layer weights and biases share one bound. The output bias has none, so callers must leave
// it out.
float clip_of(size_t j) { return j < NET_OUT_WEIGHTS ? NET_FT_CLIP : NET_OUT_CLIP; }

}  // namespace

// Prediction and target are both win chances from the mover's view. With a score weight of 0.75, a
// score of 0 and a game won by the mover, the target is 0.75 * 0.5 + 0.25 * 1 = 0.625. Gradients
// are added to grad, never assigned, so the caller clears it between batches.
float training_loss(const float* params, const PackedPosition& p, const TrainOptions& o,
                    float* grad) {
  float acc[2][NET_HIDDEN];
  int features[2][NET_MAX_FEATURES];
  int count[2];
  float_accumulators(params, p, acc, features, count);
  const int us = p.mover;
  const float out = float_output(params, acc, us);
  const float k = (float)o.sigmoid_scale;
  const float pred = sigmoid(out * NET_SCALE / k);
  const float score = us == 0 ? p.score : -p.score;
  // The stored result is white's 0, 1 or 2; halving gives 0, 0.5 or 1, and black's share is the
  // rest.
  const float result = us == 0 ? p.result * 0.5f : 1.0f - p.result * 0.5f;
  const float lambda = (float)o.score_weight;
  const float target = lambda * sigmoid(score / k) + (1 - lambda) * result;
  const float err = pred - target;
  if (grad == nullptr) return err * err;

  // Derivative of err * err with respect to the raw output: the sigmoid contributes pred * (1 -
  // pred), and its argument the factor NET_SCALE / k.
  const float g = 2 * err * pred * (1 - pred) * NET_SCALE / k;
  grad[NET_OUT_BIAS] += g;
  for (int half = 0; half < 2; half++) {
    const int side = half == 0 ? us : 1 - us;
    float* a = acc[side];
    const float* w = params + NET_OUT_WEIGHTS + half * NET_HIDDEN;
    float* gw = grad + NET_OUT_WEIGHTS + half * NET_HIDDEN;
    // a becomes the gradient of the accumulator.
    for (int i = 0; i < NET_HIDDEN; i++) {
      const float x = a[i];
      const float v = x < 0 ? 0 : x > 1 ? 1 : x;
      gw[i] += g * v * v;
      // The squared clamp has slope 2x inside (0, 1) and is flat outside, so a saturated unit
      // passes nothing back to the first layer, though its output weight still learns above.
      a[i] = x > 0 && x < 1 ? 2 * g * w[i] * x : 0;
    }
    float* gb = grad + NET_FT_BIASES;
    // Both sides add to the same biases and rows because the first layer is shared.
    for (int i = 0; i < NET_HIDDEN; i++) gb[i] += a[i];
    for (int f = 0; f < count[side]; f++) {
      float* row = grad + NET_FT_WEIGHTS + (size_t)features[side][f] * NET_HIDDEN;
      for (int i = 0; i < NET_HIDDEN; i++) row[i] += a[i];
    }
  }
  return err * err;
}

// Biases stay 0, but the weights need random values: hidden units that started equal would receive
// equal gradients and stay equal.
void init_network(std::vector<float>* params, uint64_t seed) {
  params->assign(NET_PARAMETERS, 0.0f);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> ft(-0.1f, 0.1f);
  std::uniform_real_distribution<float> out(-0.05f, 0.05f);
  for (size_t j = NET_FT_WEIGHTS; j < NET_FT_BIASES; j++) (*params)[j] = ft(rng);
  for (size_t j = NET_OUT_WEIGHTS; j < NET_OUT_BIAS; j++) (*params)[j] = out(rng);
}

double mean_loss(const std::vector<float>& params, const std::vector<PackedPosition>& data,
                 const TrainOptions& options) {
  if (data.empty()) return 0;
  const int threads = std::max(1, options.threads);
  std::vector<double> sums(threads, 0.0);
  WorkerPool pool(threads);
  pool.run([&](int t) {
    // Neighbouring shares meet without gap or overlap: 10 positions on 4 threads split at 0, 2, 5,
    // 7 and 10.
    const size_t begin = data.size() * t / threads, end = data.size() * (t + 1) / threads;
    double s = 0;
    for (size_t i = begin; i < end; i++)
      s += training_loss(params.data(), data[i], options, nullptr);
    sums[t] = s;
  });
  double total = 0;
  for (double s : sums) total += s;
  return total / (double)data.size();
}

// Each step runs two jobs on the pool. The first only reads the weights and fills one gradient
// array per thread; the second merges those arrays and changes the weights. run returns between
// them, so no thread sees half-updated weights.
int64_t train_network(std::vector<float>* params, const std::vector<PackedPosition>& data,
                      const TrainOptions& options, EpochReport report) {
  const int threads = std::max(1, options.threads);
  const size_t batch = (size_t)std::max(1, options.batch_size);
  if (data.empty()) return 0;
  WorkerPool pool(threads);
  // Every array must be all zero when a batch begins; the update job restores that as it merges.
  std::vector<std::vector<float>> grads(threads, std::vector<float>(NET_PARAMETERS, 0.0f));
  std::vector<double> losses(threads, 0.0);
  std::vector<float> m(NET_PARAMETERS, 0.0f), v(NET_PARAMETERS, 0.0f);
  // Indices are 32 bits wide, so data must hold fewer than 2^32 positions.
  std::vector<uint32_t> order(data.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = (uint32_t)i;
  // The constant gives the shuffles another random sequence than init_network draws from the same
  // seed.
  std::mt19937_64 rng(options.seed ^ 0x6A09E667F3BCC908ull);
  const double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
  int64_t step = 0;
  float* w = params->data();

  for (int epoch = 1; epoch <= options.epochs; epoch++) {
    std::shuffle(order.begin(), order.end(), rng);
    // Starts afresh from the option each epoch, so the drop factor is applied once and does not
    // compound.
    double rate = options.learning_rate;
    if (options.drop_epoch > 0 && epoch >= options.drop_epoch) rate *= options.drop_factor;
    const bool output_frozen = options.freeze_output_epoch > 0 &&
                               epoch >= options.freeze_output_epoch;
    if (output_frozen) {
      for (size_t j = NET_OUT_WEIGHTS; j < NET_OUT_BIAS; j++) {
        // On multiples of 1 / NET_QB, quantise_network reproduces these weights exactly, so the
        // first layer learns against the values that will be used. With 64 steps, 0.3 becomes 19 /
        // 64 = 0.296875. Later epochs leave them unchanged.
        w[j] = std::nearbyint(w[j] * NET_QB) / NET_QB;
      }
    }
    // NET_PARAMETERS makes the frozen range empty.
    const size_t frozen_begin = output_frozen ? NET_OUT_WEIGHTS : NET_PARAMETERS;
    const auto start = std::chrono::steady_clock::now();
    double epoch_loss = 0;
    size_t epoch_positions = 0;
    for (size_t first = 0; first < order.size(); first += batch) {
      if (options.max_steps > 0 && step >= options.max_steps) break;
      const size_t last = std::min(order.size(), first + batch);
      const size_t n = last - first;
      pool.run([&](int t) {
        float* g = grads[t].data();
        double s = 0;
        for (size_t i = first + n * t / threads; i < first + n * (t + 1) / threads; i++) {
          s += training_loss(w, data[order[i]], options, g);
        }
        losses[t] = s;
      });
      // Must precede the correction, whose divisor would be 0 at step 0.
      step++;
      // Adam's averages start at 0 and are too small at first. At step 1 the factor is sqrt(0.001)
      // / 0.1, about 0.316, which makes the first move about rate in size whatever the gradient's.
      const double correction = std::sqrt(1 - std::pow(beta2, (double)step)) /
                                (1 - std::pow(beta1, (double)step));
      const float step_size = (float)(rate * correction);
      const float inverse_n = 1.0f / (float)n;
      pool.run([&](int t) {
        // Parameters are divided among the threads, so each index of w, m, v and the gradient
        // arrays has one writer and needs no lock.
        const size_t begin = NET_PARAMETERS * t / threads, end = NET_PARAMETERS * (t + 1) / threads;
        for (size_t j = begin; j < end; j++) {
          float g = 0;
          for (int k = 0; k < threads; k++) {
            g += grads[k][j];
            grads[k][j] = 0;
          }
          // Skipped only after the gradients were cleared, or they would pile up over the frozen
          // steps.
          if (j >= frozen_begin && j < NET_OUT_BIAS) continue;
          // Division by the actual count keeps a short last batch on the same footing as a full
          // one.
          g *= inverse_n;
          m[j] = (float)(beta1 * m[j] + (1 - beta1) * g);
          v[j] = (float)(beta2 * v[j] + (1 - beta2) * g * g);
          float x = w[j] - step_size * m[j] / (std::sqrt(v[j]) + (float)epsilon);
          // Clipping after each step keeps the weights within what quantise_network can round.
          if (j != NET_OUT_BIAS) {
            const float c = clip_of(j);
            x = x > c ? c : x < -c ? -c : x;
          }
          w[j] = x;
        }
      });
      // Measured before each step's update, so the epoch's mean mixes older and newer weights.
      for (double s : losses) epoch_loss += s;
      epoch_positions += n;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report != nullptr && epoch_positions > 0) {
      // The pool is idle here, so the callback may read the parameters, as a validation pass does.
      report(epoch, epoch_loss / (double)epoch_positions, epoch_positions / seconds);
    }
    if (options.max_steps > 0 && step >= options.max_steps) break;
  }
  return step;
}
