// The learn end-to-end tests run the binary with the command-line tests' runner.
#include "cli/support/quorvel_run.cpp"  // NOLINT(bugprone-suspicious-include)
