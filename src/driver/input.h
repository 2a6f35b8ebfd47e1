// The one reader of the engine's input: whole lines from a file descriptor, kept in a queue so
// that a search can look at what the GUI sent meanwhile without waiting for it.
//
// Lines are cut exactly as a line reader with a limit of LINE_READ_LIMIT bytes cuts them: at
// most LINE_READ_LIMIT - 1 bytes each, the newline included, so a longer line arrives as several
// pieces. A last line without a newline counts as a line at the end of input. A carriage return
// just before a newline is dropped with it. End of input (and
// a read error, and a terminating signal) is a state: once reached, no line is read any more,
// though those already queued may still be taken.
#pragma once

constexpr int INPUT_QUEUE_LINES = 256;  // lines read but not yet handled
constexpr int INPUT_LINE_SIZE = 1024;   // a line of the XBoard protocol with its NUL
constexpr int INPUT_LONG_LINE_SIZE =
    131072;  // a long line (UCI's "position ... moves") with its NUL

// Reads from `fd` from now on, with an empty queue and no end of input seen.
void input_attach(int fd);

// Reads whatever has arrived without blocking and queues its whole lines. Returns the number of
// queued lines. A standard output that the GUI has closed counts as the end of input, and the
// queued lines are dropped: a running search ends, and the engine leaves as at "quit".
int input_poll();

// Takes the oldest queued line into `line` (`size` bytes, a longer line cut to it), waiting for
// one if needed. Returns 0 at end of input (or when a terminating signal came) with nothing
// queued.
int input_next_line(char* line, int size);

// Waits until more input has arrived (or the input has ended) and queues its whole lines; at
// once when the queue is full.
void input_wait();

// Until this is called only the first line is cut (its pieces at most LINE_READ_LIMIT - 1
// bytes); then lines are cut at that limit, or with long_lines at INPUT_LONG_LINE_SIZE - 1.
void input_allow_long_lines(bool long_lines);

// The queue, oldest line first: how many lines, line i, and taking line i out of it.
int input_queued();
const char* input_peek(int i);
void input_remove(int i);

// True once the end of input has been reached.
bool input_ended();
