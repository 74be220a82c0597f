// The parsed command line: `Cli` and its subcommands, and `parse_args`, our own
// parser for them. Help, version and usage errors never reach a command: the
// parser hands them back as text to print and an exit status.
//
//   auto cli = parse_args(argc, argv);
//   if (!cli) {
//     std::fputs(cli.error().text.c_str(),
//                cli.error().stream == Stream::Stdout ? stdout : stderr);
//     return cli.error().exit_code;
//   }
//   return run(std::move(*cli));
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quorvel::cli {

// The only words `--format` accepts.
inline constexpr std::array<std::string_view, 4> kOutputFormats = {"pretty", "json", "prompt",
                                                                   "full"};

inline constexpr std::string_view kDefaultFile = "-";
inline constexpr std::string_view kDefaultFormat = "pretty";
inline constexpr std::string_view kDefaultMaxWarnings = "inf";
inline constexpr std::string_view kDefaultLearnOut = ".quorvel/rules/personal";

struct Init {
  bool yes = false;
  bool force = false;
  std::optional<std::string> ai;
  bool acknowledge_local = false;

  bool operator==(const Init&) const = default;
};

struct Learn {
  std::filesystem::path path;
  std::filesystem::path out = std::filesystem::path(kDefaultLearnOut);
  std::optional<std::string> model;

  bool operator==(const Learn&) const = default;
};

// `rules test`
struct RulesTest {
  std::filesystem::path path;
  // Absent: not given; empty: a bare `--judge` (the configured model); else a model specification.
  std::optional<std::string> judge;
  bool offline = false;

  bool operator==(const RulesTest&) const = default;
};

using RulesCommand = std::variant<RulesTest>;

struct Rules {
  bool json = false;
  std::optional<RulesCommand> command;

  bool operator==(const Rules&) const = default;
};

struct SelfUpdate {
  bool check = false;
  bool force = false;
  std::optional<std::string> version;

  bool operator==(const SelfUpdate&) const = default;
};

using Command = std::variant<Init, Learn, Rules, SelfUpdate>;

// Paths and texts are kept exactly as typed.
struct Cli {
  std::string file = std::string(kDefaultFile);
  std::string format = std::string(kDefaultFormat);  // one of kOutputFormats
  bool list = false;
  bool coverage = false;
  bool no_ai = false;
  bool unsafe_fixes = false;
  std::optional<std::vector<std::string>> rules;    // every occurrence, split at commas
  std::optional<std::vector<std::string>> disable;  // likewise
  bool markdown = false;
  std::string max_warnings = std::string(kDefaultMaxWarnings);
  bool quiet = false;
  std::vector<std::filesystem::path> rule_dir;  // in command-line order, from every level
  // Absent: not given; empty: a bare `--judge` (the configured model); else a model specification.
  std::optional<std::string> judge;
  bool fix = false;
  bool diff = false;
  bool no_update_check = false;
  std::optional<Command> command;  // absent for the lint command

  bool operator==(const Cli&) const = default;
};

enum class Stream { Stdout, Stderr };

// The parser's answer when no command should run: help or version (stdout,
// status 0) or a usage error (stderr, status 2). `text` ends with a newline.
struct EarlyExit {
  std::string text;
  int exit_code = 0;
  Stream stream = Stream::Stdout;

  bool operator==(const EarlyExit&) const = default;
};

// `args` are the arguments after the program name.
core::Result<Cli, EarlyExit> parse_args(const std::vector<std::string>& args);

// Skips argv[0], the program name.
core::Result<Cli, EarlyExit> parse_args(int argc, const char* const* argv);

}  // namespace quorvel::cli
