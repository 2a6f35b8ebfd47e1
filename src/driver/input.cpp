// The input reader: raw bytes from the descriptor, cut into lines, queued until handled.
#include "driver/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/driver.h"

static_assert(INPUT_LINE_SIZE == COMMAND_LINE_SIZE, "a queued line fits the command line buffer");

static int input_fd = -1;
static bool end_reached = false;

// Bytes read but not yet cut into a line.
static char pending[4 * INPUT_LINE_SIZE];
static int pending_length = 0;

// The queue of whole lines, a ring of fixed slots.
static char queue[INPUT_QUEUE_LINES][INPUT_LINE_SIZE];
static int queue_head = 0;
static int queue_count = 0;

void input_attach(int fd) {
  input_fd = fd;
  end_reached = false;
  pending_length = 0;
  queue_head = 0;
  queue_count = 0;
}

bool input_ended() { return end_reached; }

int input_queued() { return queue_count; }

const char* input_peek(int i) { return queue[(queue_head + i) % INPUT_QUEUE_LINES]; }

void input_remove(int i) {
  if (i < 0 || i >= queue_count) return;
  // Close the gap: every later line moves up one slot.
  for (int k = i; k + 1 < queue_count; k++) {
    memcpy(queue[(queue_head + k) % INPUT_QUEUE_LINES],
           queue[(queue_head + k + 1) % INPUT_QUEUE_LINES], INPUT_LINE_SIZE);
  }
  queue_count -= 1;
}

// Cuts whole lines off the pending bytes while the queue has room. A piece ends after a newline
// or after LINE_READ_LIMIT - 1 bytes; at the end of input the rest is a line of its own.
static void cut_lines() {
  const int most = LINE_READ_LIMIT - 1;
  int taken = 0;
  while (queue_count < INPUT_QUEUE_LINES && taken < pending_length) {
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
    char* slot = queue[(queue_head + queue_count) % INPUT_QUEUE_LINES];
    memcpy(slot, start, (size_t)length);
    slot[length] = '\0';
    // A carriage return before the newline is part of the line end (Windows line ends).
    if (newline && length >= 2 && slot[length - 2] == '\r') {
      slot[length - 2] = '\n';
      slot[length - 1] = '\0';
    }
    queue_count += 1;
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

int input_poll() {
  cut_lines();
  if (queue_count < INPUT_QUEUE_LINES && pending_length < (int)sizeof pending && !end_reached) {
    struct pollfd p = {input_fd, POLLIN, 0};
    if (input_fd >= 0 && poll(&p, 1, 0) > 0) read_once();
    if (stop_requested) end_reached = true;
    cut_lines();
  }
  return queue_count;
}

int input_next_line(char* line) {
  for (;;) {
    if (stop_requested) return 0;
    cut_lines();
    if (queue_count > 0) {
      memcpy(line, queue[queue_head], INPUT_LINE_SIZE);
      queue_head = (queue_head + 1) % INPUT_QUEUE_LINES;
      queue_count -= 1;
      return 1;
    }
    if (end_reached) return 0;
    read_once();
  }
}
