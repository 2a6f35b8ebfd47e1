// The input reader: raw bytes from the descriptor, cut into lines, queued until handled.
#include "driver/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/driver.h"
#include "search/tt.h"

static_assert(INPUT_LINE_SIZE == COMMAND_LINE_SIZE, "a queued line fits the command line buffer");

static int input_fd = -1;
static bool end_reached = false;

// The longest piece a line is cut into (newline included): the XBoard reader's, until a
// protocol with long lines asks for more. Until then only one line at a time is cut, so that the
// choice applies to every line after the first.
static int piece_limit = LINE_READ_LIMIT - 1;
static bool limit_chosen = false;

// Bytes read but not yet cut into a line.
static char pending[2 * INPUT_LONG_LINE_SIZE];
static int pending_length = 0;

// The queue of whole lines, stored back to back with their NULs, oldest first.
static char store[2 * INPUT_LONG_LINE_SIZE];
static int store_used = 0;
static int line_start[INPUT_QUEUE_LINES];
static int queue_count = 0;

void input_attach(int fd) {
  input_fd = fd;
  end_reached = false;
  pending_length = 0;
  store_used = 0;
  queue_count = 0;
  piece_limit = LINE_READ_LIMIT - 1;
  limit_chosen = false;
}

static void cut_lines();

void input_allow_long_lines(bool long_lines) {
  piece_limit = long_lines ? INPUT_LONG_LINE_SIZE - 1 : LINE_READ_LIMIT - 1;
  limit_chosen = true;
  cut_lines();  // what has come already is queued now, as if it had been cut with the first line
}

bool input_ended() { return end_reached; }

int input_queued() { return queue_count; }

const char* input_peek(int i) { return store + line_start[i]; }

void input_remove(int i) {
  if (i < 0 || i >= queue_count) return;
  const int start = line_start[i];
  const int end = i + 1 < queue_count ? line_start[i + 1] : store_used;
  const int gap = end - start;
  memmove(store + start, store + end, (size_t)(store_used - end));
  store_used -= gap;
  for (int k = i; k + 1 < queue_count; k++) line_start[k] = line_start[k + 1] - gap;
  queue_count -= 1;
}

// Cuts whole lines off the pending bytes while the queue has room. A piece ends after a newline
// or after piece_limit bytes; at the end of input the rest is a line of its own.
static void cut_lines() {
  const int most = piece_limit;
  int taken = 0;
  while (queue_count < INPUT_QUEUE_LINES && taken < pending_length) {
    if (!limit_chosen && queue_count > 0) break;  // the first line decides the limit
    int left = pending_length - taken;
    int scan = left < most ? left : most;
    const char* start = pending + taken;
    const char* newline = (const char*)memchr(start, '\n', (size_t)scan);
    int length;
    if (newline) {
      length = (int)(newline - start) + 1;
    } else if (left >= most || end_reached) {
      length = scan;
    } else {
      break;  // the rest of this line has not arrived yet
    }
    if (store_used + length + 1 > (int)sizeof store) break;  // no room until lines are taken
    char* slot = store + store_used;
    memcpy(slot, start, (size_t)length);
    slot[length] = '\0';
    // A carriage return before the newline is part of the line end (Windows line ends).
    if (newline && length >= 2 && slot[length - 2] == '\r') {
      slot[length - 2] = '\n';
      slot[length - 1] = '\0';
    }
    line_start[queue_count++] = store_used;
    store_used += (int)strlen(slot) + 1;
    taken += length;
  }
  if (taken > 0) {
    memmove(pending, pending + taken, (size_t)(pending_length - taken));
    pending_length -= taken;
  }
}

// One read into the pending bytes. A read of nothing, an error or a terminating signal ends the
// input; a read broken off by any other signal is simply over.
static void read_once() {
  if (end_reached || input_fd < 0) {
    end_reached = true;
    return;
  }
  ssize_t n = read(input_fd, pending + pending_length, sizeof pending - (size_t)pending_length);
  if (n > 0) {
    pending_length += (int)n;
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    end_reached = true;
  }
  if (stop_requested) end_reached = true;
}

// Looks, without waiting, for input and for a GUI that has closed the engine's standard output
// (it died, or stopped reading). A closed output is the end of input, with every line still
// queued dropped: nobody reads what the engine would answer. Returns whether input is there.
static bool input_waiting() {
  struct pollfd p[2] = {{input_fd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  const bool room = queue_count < INPUT_QUEUE_LINES && pending_length < (int)sizeof pending;
  if (!room) p[0].fd = -1;  // only the output is watched
  if (poll(p, 2, 0) <= 0) return false;
  if (p[1].revents & (POLLERR | POLLHUP)) {
    end_reached = true;
    pending_length = 0;
    store_used = 0;
    queue_count = 0;
    return false;
  }
  return room && p[0].revents != 0;
}

int input_poll() {
  cut_lines();
  if (!end_reached && input_fd >= 0) {
    if (input_waiting()) read_once();
    if (stop_requested) end_reached = true;
    cut_lines();
  }
  return queue_count;
}

void input_wait() {
  cut_lines();
  const bool room = queue_count < INPUT_QUEUE_LINES && pending_length < (int)sizeof pending;
  if (!end_reached && room) read_once();
  cut_lines();
}

int input_next_line(char* line, int size) {
  for (;;) {
    if (stop_requested) return 0;
    cut_lines();
    if (queue_count > 0) {
      const char* first = store + line_start[0];
      const size_t length = strlen(first);
      // A line longer than the caller's buffer arrives cut to it, as a line reader cuts.
      const size_t copied = length < (size_t)size ? length : (size_t)size - 1;
      memcpy(line, first, copied);
      line[copied] = '\0';
      input_remove(0);
      return 1;
    }
    if (end_reached) return 0;
    // Nothing to do until the next line: the tables' memory is settled meanwhile, a piece at a
    // time, as long as no input is there.
    if (!input_waiting() && !end_reached && tt_settle_pages()) continue;
    read_once();
  }
}
