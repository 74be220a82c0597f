// The declared command-line surface: every command, option and positional
// argument with its help text, and the help and usage screens rendered from it.
// The parser (cli/args.h) matches arguments against these same definitions, so
// what `--help` shows and what the parser accepts cannot drift apart.
//
//   const CommandDef& rules = *find_subcommand(root_command(), "rules");
//   std::fputs(render_help(rules).c_str(), stdout);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

enum class OptionKind {
  Flag,           // takes no value
  Value,          // `--name VALUE` or `--name=VALUE`
  AttachedValue,  // `--name` or `--name=VALUE`; never takes the next word
};

struct OptionDef {
  std::string_view long_name;  // with the leading "--"
  OptionKind kind = OptionKind::Flag;
  std::string_view value_name;
  std::string_view help;
  std::string_view default_value;  // shown in help; empty for none
  std::vector<std::string_view> possible_values;  // empty: any value
  bool repeatable = false;
  // Accepted after a subcommand too; the value lands in the top-level record.
  bool global = false;
  std::string_view conflicts_with;  // long name of an option of the same command
};

struct PositionalDef {
  std::string_view value_name;
  std::string_view help;
  std::string_view default_value;
  bool required = false;
};

struct CommandDef {
  std::string_view name;  // word that selects it; empty for the top level
  std::string_view path;  // "quorvel rules test"
  std::string_view about;
  std::vector<OptionDef> options;  // globals included, so help lists them everywhere
  std::optional<PositionalDef> positional;
  std::vector<const CommandDef*> subcommands;
  bool has_version = false;  // answers -V/--version
};

// The top-level definition; subcommands hang off it.
const CommandDef& root_command();

const CommandDef* find_subcommand(const CommandDef& command, std::string_view word);
const OptionDef* find_option(const CommandDef& command, std::string_view long_name);

// How an option is written in help and error messages: "--format <FORMAT>",
// "--judge[=<MODEL>]", "--list".
std::string option_display(const OptionDef& option);

// "Usage: quorvel rules test [OPTIONS] <FILE_OR_DIR>"
std::string render_usage(const CommandDef& command);

// The full help screen, ending with a newline.
std::string render_help(const CommandDef& command);

// "quorvel 0.8.0" and a newline.
std::string render_version();

}  // namespace quorvel::cli
