#include "cli/interrupt.h"

#include <signal.h>

#include <csignal>

namespace cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction previous {};

void onInterrupt(int) {
  interrupted = 1;
}

}  // namespace

InterruptAsStop::InterruptAsStop() {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = &onInterrupt;
  sigemptyset(&action.sa_mask);
  // One-shot: the handler is reset to the default once it has run, so a
  // second Ctrl-C ends the tool.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, &previous);
}

InterruptAsStop::~InterruptAsStop() {
  sigaction(SIGINT, &previous, nullptr);
}

bool InterruptAsStop::requested() {
  return interrupted != 0;
}

}  // namespace cli
