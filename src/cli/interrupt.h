// Ctrl-C during a run acts as the Stop button: the run ends after the block
// in progress, the listing is printed and the outputs are written, and the
// tool exits with 130, the status of a program ended by SIGINT. A second
// Ctrl-C ends the tool at once, for a user who does not want to wait.
// SIGTERM (timeout, a batch system's time limit) stops the run the same way,
// with 143, the status of a program ended by SIGTERM.
#pragma once

namespace cli {

// Catches SIGINT and SIGTERM for its lifetime; restores the previous
// handling after.
class InterruptAsStop {
 public:
  InterruptAsStop();
  ~InterruptAsStop();
  InterruptAsStop(const InterruptAsStop&) = delete;
  InterruptAsStop& operator=(const InterruptAsStop&) = delete;

  // Whether Ctrl-C was pressed (or SIGTERM came) since the scope began.
  static bool requested();
  // The signal that asked for the stop, 0 for none.
  static int signal();
};

// The exit status of a run ended by Ctrl-C: 128 + SIGINT.
inline constexpr int kExitInterrupted = 130;

}  // namespace cli
