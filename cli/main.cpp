// The process entry: parse the arguments, run one command, and turn its
// outcome into the exit status. A failure message becomes "quorvel: {}" and
// status 2; anything that escapes as an exception ends with status 101 and its
// message, never with an abort.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/run.h"
#include "core/fatal.h"

namespace {

using quorvel::cli::Stream;

[[noreturn]] void end_with_internal_error(const char* what) {
  quorvel::core::fatal(std::string("internal error: ") + what);
}

// Reached by an exception that leaves a thread or a noexcept function, where
// the catch in main cannot see it.
[[noreturn]] void on_terminate() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      end_with_internal_error(error.what());
    } catch (...) {
    }
  }
  end_with_internal_error("terminated by an unhandled exception");
}

int fail_with(const std::string& message) {
  quorvel::cli::write_stderr("quorvel: " + message + "\n");
  return 2;
}

int run_main(int argc, char** argv) {
  auto cli = quorvel::cli::parse_args(argc, argv);
  if (!cli) {
    const auto& early = cli.error();
    if (early.stream == Stream::Stderr) {
      quorvel::cli::write_stderr(early.text);
      return early.exit_code;
    }
    if (auto written = quorvel::cli::write_stdout(early.text); !written) return fail_with(written.error().message);
    return early.exit_code;
  }
  auto outcome = quorvel::cli::run(std::move(*cli), argc <= 1);
  if (!outcome) return fail_with(outcome.error().message);
  // Catches output a command wrote without write_stdout.
  if (auto flushed = quorvel::cli::flush_stdout(); !flushed) return fail_with(flushed.error().message);
  return *outcome;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must come back as a write error (EPIPE), not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::set_terminate(on_terminate);
  try {
    return run_main(argc, argv);
  } catch (const std::exception& error) {
    end_with_internal_error(error.what());
  } catch (...) {
    end_with_internal_error("unknown exception");
  }
}
