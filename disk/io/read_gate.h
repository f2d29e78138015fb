// The section a reader of a medium enters around each stretch of reads (and
// of work on the bytes just read). Whoever owns the reader decides what the
// section means: a paused job is held there, and the medium's other readers
// are kept out while it is inside. A null gate, or one with no `hold`, lets
// the reader straight through.
#pragma once

struct read_gate {
  void (*hold)(void *user, int on);  // 1 entering, 0 leaving
  void *user;
};

inline void read_gate_enter(const read_gate *gate)
{
  if (gate != nullptr && gate->hold != nullptr)
    gate->hold(gate->user, 1);
}

inline void read_gate_leave(const read_gate *gate)
{
  if (gate != nullptr && gate->hold != nullptr)
    gate->hold(gate->user, 0);
}

// Inside the gate for as long as it lives, whichever way the scope is left.
struct read_gate_section {
  explicit read_gate_section(const read_gate *g) : gate(g) { read_gate_enter(gate); }
  ~read_gate_section() { read_gate_leave(gate); }
  read_gate_section(const read_gate_section &) = delete;
  read_gate_section &operator=(const read_gate_section &) = delete;
  const read_gate *gate;
};
