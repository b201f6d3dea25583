#include "cli/interrupt.h"

#include <signal.h>

#include <csignal>

namespace cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;  // the signal, 0 for none
struct sigaction previous {};
struct sigaction previousTerm {};

void onInterrupt(int signal) {
  interrupted = signal;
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
  sigaction(SIGTERM, &action, &previousTerm);
}

InterruptAsStop::~InterruptAsStop() {
  sigaction(SIGINT, &previous, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
}

bool InterruptAsStop::requested() {
  return interrupted != 0;
}

int InterruptAsStop::signal() {
  return interrupted;
}

}  // namespace cli
