// The strong search's helper threads. See threads.h.
#include "search/threads.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "eval/evaluate.h"
#include "position/movegen.h"
#include "position/position.h"
#include "search/search.h"
#include "search/strong.h"

int search_threads = 1;
thread_local bool thread_is_helper = false;

namespace {

constexpr int MAX_HELPERS = MAX_SEARCH_THREADS - 1;

// The pool. Its objects are made once and never destroyed, so that a helper still parked when
// the process ends finds them whole.
struct Pool {
  std::mutex mutex;
  std::condition_variable wake;    // the main thread to the helpers: a search, or an end
  std::condition_variable parked;  // the helpers to the main thread: ready, or done
  std::thread* threads[MAX_HELPERS] = {};
  int made = 0;             // helpers running their loop (indices 0 .. made - 1)
  int wanted = 0;           // helpers with an index from `wanted` on end their loop
  int ready = 0;            // helpers that have reported since the last count change
  int failed = 0;           // of those, helpers that could not get their memory
  uint64_t generation = 0;  // counts the searches handed out
  int searching = 0;        // helpers not yet done with the current search
};
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

std::atomic<bool> helpers_stop{false};
std::atomic<uint64_t> helper_nodes[MAX_HELPERS];

// The root the main thread hands out: written while every helper is parked, read by them while
// they search.
PositionState root_state;
Move root_moves[MAX_PLY_MOVES];
int root_count = 0;
int root_max_depth = 0;

// Where a helper publishes its node count.
thread_local std::atomic<uint64_t>* helper_node_slot = nullptr;

void helper_main(int index) {
  thread_is_helper = true;
  pthread_setname_np(pthread_self(), HELPER_THREAD_NAME);
  helper_node_slot = &helper_nodes[index];
  const bool memo = eval_memo_attach();
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mutex);
  p.ready++;
  if (!memo) p.failed++;
  p.parked.notify_all();
  uint64_t seen = p.generation;
  while (memo) {
    p.wake.wait(lock, [&] { return index >= p.wanted || p.generation != seen; });
    if (index >= p.wanted) break;
    seen = p.generation;
    lock.unlock();

    // This thread's copy of the root, then its search.
    position_state = root_state;
    search_ply = 0;
    for (int i = 0; i < root_count; i++) move_list[i] = root_moves[i];
    ply_list_start[0] = 0;
    ply_list_start[1] = root_count;
    node_count = 0;
    search_seldepth = 0;
    time_up = helpers_stop.load(std::memory_order_relaxed) ? 1 : 0;
    now_cs = search_start_cs = clock_cs();
    search_start_ms = clock_ms();
    search_deadline_ms = 0;
    search_node_limit = 0;
    move_time_cs = INT64_MAX / 4;
    if (!time_up) strong_helper_search(root_count, root_max_depth, index + 1);
    helper_nodes[index].store(node_count, std::memory_order_relaxed);

    lock.lock();
    if (--p.searching == 0) p.parked.notify_all();
  }
  lock.unlock();
  eval_memo_detach();
}

void end_helpers_at_exit() { threads_set_count(1); }

}  // namespace

bool helper_poll() {
  helper_node_slot->store(node_count, std::memory_order_relaxed);
  if (helpers_stop.load(std::memory_order_relaxed)) time_up = 1;
  return time_up != 0;
}

int threads_most() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n < 1) return 1;
  return n > (unsigned)MAX_SEARCH_THREADS ? MAX_SEARCH_THREADS : (int)n;
}

int threads_set_count(int count) {
  if (count < 1) count = 1;
  if (count > threads_most()) count = threads_most();
  Pool& p = pool();
  const int helpers = count - 1;
  if (helpers < p.made) {
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      p.wanted = helpers;
    }
    p.wake.notify_all();
    for (int i = helpers; i < p.made; i++) {
      p.threads[i]->join();
      delete p.threads[i];
      p.threads[i] = nullptr;
    }
    p.made = helpers;
  } else if (helpers > p.made) {
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(end_helpers_at_exit) == 0;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      p.wanted = helpers;
      p.ready = 0;
      p.failed = 0;
    }
    // Helpers take no signals: a terminating signal reaches the main thread, which stops them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const int first = p.made;
    for (int i = first; i < helpers; i++) p.threads[i] = new std::thread(helper_main, i);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    int failed;
    {
      std::unique_lock<std::mutex> lock(p.mutex);
      p.parked.wait(lock, [&] { return p.ready == helpers - first; });
      failed = p.failed;
    }
    p.made = helpers;
    if (failed > 0) {
      // Short of memory: the new helpers all end again, and the count stays as it was.
      {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.wanted = first;
      }
      p.wake.notify_all();
      for (int i = first; i < helpers; i++) {
        p.threads[i]->join();
        delete p.threads[i];
        p.threads[i] = nullptr;
      }
      p.made = first;
      count = first + 1;
    }
  }
  search_threads = count;
  return count;
}

void threads_start_helpers(int n, int max_depth) {
  Pool& p = pool();
  if (p.made == 0) return;
  root_state = position_state;
  for (int i = 0; i < n && i < MAX_PLY_MOVES; i++) root_moves[i] = move_list[i];
  root_count = n < MAX_PLY_MOVES ? n : MAX_PLY_MOVES;
  root_max_depth = max_depth;
  helpers_stop.store(false, std::memory_order_relaxed);
  for (int i = 0; i < p.made; i++) helper_nodes[i].store(0, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.searching = p.made;
    p.generation++;
  }
  p.wake.notify_all();
}

uint64_t threads_stop_helpers() {
  Pool& p = pool();
  if (p.made == 0) return 0;
  helpers_stop.store(true, std::memory_order_relaxed);
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    p.parked.wait(lock, [&] { return p.searching == 0; });
  }
  uint64_t nodes = 0;
  for (int i = 0; i < p.made; i++) nodes += helper_nodes[i].exchange(0, std::memory_order_relaxed);
  return nodes;
}

uint64_t search_nodes() {
  uint64_t nodes = node_count;
  const int made = pool().made;
  for (int i = 0; i < made; i++) nodes += helper_nodes[i].load(std::memory_order_relaxed);
  return nodes;
}
