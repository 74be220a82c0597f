// Stand-in driver until the command dispatcher lands: answers help, version and
// usage errors; every command is refused.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/args.h"

int main(int argc, char** argv) {
  // A closed pipe must surface as a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto cli = quorvel::cli::parse_args(argc, argv);
  if (!cli) {
    const auto& exit = cli.error();
    std::FILE* stream = exit.stream == quorvel::cli::Stream::Stdout ? stdout : stderr;
    if (std::fputs(exit.text.c_str(), stream) < 0 || std::fflush(stream) != 0) {
      std::fprintf(stderr, "quorvel: failed to write stdout: %s\n", std::strerror(errno));
      return 2;
    }
    return exit.exit_code;
  }
  std::fputs("quorvel: the lint command is not available in this build yet\n", stderr);
  return 2;
}
