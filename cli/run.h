// The command dispatcher: one parsed command line in, one command run, one
// outcome back (an exit code, or a failure message that main prints as
// "quorvel: {}" before exiting with 2). Commands write through cli/output.h.
//
//   auto cli = parse_args(argc, argv);
//   Outcome outcome = run(std::move(*cli), argc <= 1);
#pragma once

#include <string_view>

#include "cli/args.h"
#include "cli/outcome.h"
#include "core/result.h"

namespace quorvel::cli {

// `bare_call`: the process got no arguments at all. Only then, and only with
// standard input on a terminal, does the interactive terminal open (after the
// first-run setup when no configuration file exists); otherwise the subcommand
// named, or the lint command.
Outcome run(Cli cli, bool bare_call);

}  // namespace quorvel::cli
