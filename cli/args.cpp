/*
 * Turns the words after the program name into a `Cli` in two passes. `match_all` reads the words
 * from left to right against the definitions in the command grammar and stacks one `LevelMatch`
 * for each command entered, the last being the one whose options are in force. `decode` then
 * copies the recorded strings into the typed structs and fills in defaults. Whatever ends the
 * parse early, be it help, version or a usage error, travels up as a filled `Stop` and comes out
 * as the error side of the result.
 */
#include "cli/args.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "cli/command_grammar.h"

namespace quorvel::cli {
namespace {

// What was given at one command level, options keyed by long name. Global
// options are always recorded at the top level, wherever they were typed.
struct LevelMatch {
  const CommandDef* command = nullptr;
  // A flag is recorded as an empty string, so it is the presence of the key that counts. The keys
  // are views of names in the static command definitions, not of the arguments.
  std::map<std::string_view, std::vector<std::string>, std::less<>> values;
  std::optional<std::string> positional;
};

// `levels` must hold the root before any word is matched: `front()` collects the global options
// and `back()` is the current command.
struct MatchState {
  const std::vector<std::string>& args;
  // Already one past the word being matched, so an option can take the following word as its value
  // by advancing it.
  std::size_t next = 0;
  std::vector<LevelMatch> levels;
  bool only_positionals = false;  // after "--"
};

// Set when matching must stop: help, version or a usage error.
using Stop = std::optional<EarlyExit>;

// The usage line and the `--help` hint are those of `command`, so an error inside `rules test`
// points to `quorvel rules test --help`.
EarlyExit usage_error(const CommandDef& command, const std::string& message) {
  return {.text = "error: " + message + "\n" + render_usage(command) + "\nFor more information, try '" +
                  std::string(command.path) + " --help'.\n",
          .exit_code = 2,
          .stream = Stream::Stderr};
}

std::string in_quotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// No option has a one-letter form, so any word of a dash and more is an option,
// never a value; a lone "-" is standard input.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// Reached when the current command defines no such option. A command's own `--version`, as
// `self-update` has, is therefore found first and never prints the program's version. Help and
// version end the parse here, before any later word is read and before the required arguments are
// checked.
Stop builtin_option(const CommandDef& command, std::string_view name,
                    const std::optional<std::string>& attached) {
  const bool is_help = name == "--help" || name == "-h";
  const bool is_version = command.has_version && (name == "--version" || name == "-V");
  if (!is_help && !is_version) return usage_error(command, "unexpected argument " + in_quotes(name) + " found");
  // `--help=` is refused too: its attached text is empty but present.
  if (attached) {
    return usage_error(command, "unexpected value " + in_quotes(*attached) + " for " + in_quotes(name) +
                                    " found; no more were expected");
  }
  if (is_help) return EarlyExit{.text = render_help(command)};
  return EarlyExit{.text = render_version()};
}

// Reads the option's value according to its kind and leaves the result in `value`. A separate word
// is consumed from `state` only for `OptionKind::Value`.
Stop take_value(MatchState& state, const OptionDef& option, std::optional<std::string> attached,
                std::string& value) {
  const CommandDef& command = *state.levels.back().command;
  switch (option.kind) {
    case OptionKind::Flag:
      if (attached) {
        return usage_error(command, "unexpected value " + in_quotes(*attached) + " for " +
                                        in_quotes(option_display(option)) + " found; no more were expected");
      }
      return std::nullopt;
    case OptionKind::AttachedValue:
      // The next word is never taken: in `--judge memo.txt` the judge is bare and `memo.txt` is
      // matched on its own. A bare `--judge` and `--judge=` both give an empty string.
      value = attached.value_or("");
      return std::nullopt;
    case OptionKind::Value:
      if (attached) {
        // The attached form is the way to pass a value that starts with a dash: `--out=-x` works,
        // while `--out -x` reports a missing value.
        value = std::move(*attached);
      } else if (state.next < state.args.size() && !looks_like_option(state.args[state.next])) {
        // Moving `next` on keeps `match_all` from matching this word a second time.
        value = state.args[state.next++];
      } else {
        return usage_error(command, "a value is required for " + in_quotes(option_display(option)) +
                                        " but none was supplied");
      }
      break;
  }
  const auto& accepted = option.possible_values;
  // An empty list of accepted words means any value will do. `--format=` gets this far with an
  // empty value and is refused here.
  if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), value) == accepted.end()) {
    std::string list;
    for (std::string_view word : accepted) list += (list.empty() ? "" : ", ") + std::string(word);
    return usage_error(command, "invalid value " + in_quotes(value) + " for " +
                                    in_quotes(option_display(option)) + " (possible values: " + list + ")");
  }
  return std::nullopt;
}

Stop match_option(MatchState& state, const std::string& word) {
  const CommandDef& command = *state.levels.back().command;
  // Only the first `=` splits the word, so `--rule-dir=a=b` has the value `a=b`. Without one,
  // `equals` is `npos` and `substr` keeps the whole word as the name.
  const std::size_t equals = word.find('=');
  const std::string_view name = std::string_view(word).substr(0, equals);
  std::optional<std::string> attached;
  if (equals != std::string::npos) attached = word.substr(equals + 1);

  // Only the current command's own options are searched, so `quorvel learn --format json` is an
  // error, although `--format` is valid before `learn`. One-dash words go straight to the built-in
  // ones.
  const OptionDef* option = name.starts_with("--") ? find_option(command, name) : nullptr;
  if (option == nullptr) return builtin_option(command, name, attached);

  std::string value;
  if (Stop stop = take_value(state, *option, std::move(attached), value)) return stop;
  // Global options typed after a subcommand still land at the top level, where `decode` looks for
  // them.
  LevelMatch& target = option->global ? state.levels.front() : state.levels.back();
  std::vector<std::string>& given = target.values[option->long_name];
  // The list is empty only if the line above has just created it. A global option that is not
  // repeatable counts across levels, so `--no-update-check` before and after a subcommand is
  // refused as a repeat.
  if (!given.empty() && !option->repeatable) {
    return usage_error(command, "the argument " + in_quotes(option_display(*option)) +
                                    " cannot be used multiple times");
  }
  given.push_back(std::move(value));
  return std::nullopt;
}

// Subcommand names are tried before the positional, so a file called `learn` has to be given as
// `-- learn`.
Stop match_word(MatchState& state, const std::string& word) {
  LevelMatch& level = state.levels.back();
  const CommandDef& command = *level.command;
  if (!state.only_positionals) {
    if (const CommandDef* sub = find_subcommand(command, word)) {
      // Adding a level may move the vector's elements and leave `level` dangling, so nothing may
      // use it after this.
      state.levels.push_back({.command = sub});
      return std::nullopt;
    }
  }
  if (command.positional && !level.positional) {
    level.positional = word;
    return std::nullopt;
  }
  // This is the case of `quorvel rules foo`: the command takes no positional, so the word can only
  // have been meant as a subcommand. After `--` it is reported as an unexpected argument instead.
  if (!command.positional && !command.subcommands.empty() && !state.only_positionals) {
    return usage_error(command, "unrecognized subcommand " + in_quotes(word));
  }
  return usage_error(command, "unexpected argument " + in_quotes(word) + " found");
}

// Checks that need the whole command line, so that `--help` anywhere still wins.
Stop check_level(const LevelMatch& level) {
  const CommandDef& command = *level.command;
  if (command.positional && command.positional->required && !level.positional) {
    return usage_error(command, "the following required arguments were not provided: <" +
                                    std::string(command.positional->value_name) + ">");
  }
  for (const OptionDef& option : command.options) {
    // A conflict is declared on one of the two options and found whichever was typed first. Both
    // are looked up at this level, so a global option given below the top would not be seen here.
    if (option.conflicts_with.empty() || !level.values.contains(option.long_name)) continue;
    if (!level.values.contains(option.conflicts_with)) continue;
    // Not null: a name recorded at this level has been found among this command's options.
    const OptionDef* other = find_option(command, option.conflicts_with);
    return usage_error(command, "the argument " + in_quotes(option_display(option)) +
                                    " cannot be used with " + in_quotes(option_display(*other)));
  }
  return std::nullopt;
}

core::Result<std::vector<LevelMatch>, EarlyExit> match_all(const std::vector<std::string>& args) {
  MatchState state{.args = args};
  state.levels.push_back({.command = &root_command()});
  while (state.next < args.size()) {
    // `next` moves on before the word is matched, and the reference points into the caller's
    // vector, so it stays valid while `state` changes.
    const std::string& word = args[state.next++];
    Stop stop;
    if (!state.only_positionals && word == "--") {
      // The first `--` is consumed; a second one is matched as an ordinary word.
      state.only_positionals = true;
    } else if (!state.only_positionals && looks_like_option(word)) {
      stop = match_option(state, word);
    } else {
      stop = match_word(state, word);
    }
    if (stop) return core::fail(std::move(*stop));
  }
  for (const LevelMatch& level : state.levels) {
    if (Stop stop = check_level(level)) return core::fail(std::move(*stop));
  }
  // A member is not moved implicitly on return; without `std::move` the whole vector would be
  // copied.
  return std::move(state.levels);
}

bool has(const LevelMatch& level, std::string_view name) { return level.values.contains(name); }

std::optional<std::string> single(const LevelMatch& level, std::string_view name) {
  auto it = level.values.find(name);
  if (it == level.values.end()) return std::nullopt;
  // There is at least one value, because a successful match appends before it returns, and no
  // second one for the options read this way, since they are not repeatable.
  return it->second.front();
}

// Joins all occurrences in order: `--rules a,b --rules c` gives `a`, `b`, `c`. Empty pieces are
// kept, so `a,,b` has three items and `--rules=` has one empty item; absent stays distinct from
// both.
std::optional<std::vector<std::string>> split_at_commas(const LevelMatch& level, std::string_view name) {
  auto it = level.values.find(name);
  if (it == level.values.end()) return std::nullopt;
  std::vector<std::string> items;
  for (const std::string& value : it->second) {
    std::size_t start = 0;
    for (std::size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1) {
      items.push_back(value.substr(start, comma - start));
    }
    // The piece after the last comma, or the whole value if it has none.
    items.push_back(value.substr(start));
  }
  return items;
}

// Doesn't look at the subcommand's name, since `test` is the only one `rules` has; a second one in
// the grammar would need a choice here. The positional is required, so `check_level` has already
// made sure of it.
RulesCommand decode_rules_command(const LevelMatch& level) {
  return RulesTest{.path = level.positional.value_or(""),
              .judge = single(level, "--judge"),
              .offline = has(level, "--offline")};
}

// A subcommand without a decoder means the definitions and this file are out of
// step; it is reported like any other usage error.
core::Result<Command, EarlyExit> decode_command(const std::vector<LevelMatch>& levels) {
  // The caller must have checked that there is a second level. The option names below have to
  // match the grammar letter for letter: `has` and `single` treat an unknown name as an option not
  // given.
  const LevelMatch& level = levels[1];
  const std::string_view name = level.command->name;
  if (name == "init") {
    return Command(Init{.yes = has(level, "--yes"),
                .force = has(level, "--force"),
                .ai = single(level, "--ai"),
                .acknowledge_local = has(level, "--acknowledge-local")});
  }
  if (name == "learn") {
    return Command(Learn{.path = level.positional.value_or(""),
                 .out = single(level, "--out").value_or(std::string(kDefaultLearnOut)),
                 .model = single(level, "--model")});
  }
  if (name == "rules") {
    Rules rules{.json = has(level, "--json")};
    // A third level exists only if `test` was typed; plain `rules` leaves the command absent.
    if (levels.size() > 2) rules.command = decode_rules_command(levels[2]);
    return Command(rules);
  }
  if (name == "self-update") {
    return Command(SelfUpdate{.check = has(level, "--check"),
                      .force = has(level, "--force"),
                      .version = single(level, "--version")});
  }
  return core::fail(usage_error(*level.command, "unrecognized subcommand " + in_quotes(name)));
}

// Reads the lint options from the top level even if a subcommand follows, so those typed before
// its name are kept beside the command. Defaults are applied here, after matching.
core::Result<Cli, EarlyExit> decode(const std::vector<LevelMatch>& levels) {
  const LevelMatch& top = levels.front();
  Cli cli;
  cli.file = top.positional.value_or(std::string(kDefaultFile));
  cli.format = single(top, "--format").value_or(std::string(kDefaultFormat));
  cli.list = has(top, "--list");
  cli.coverage = has(top, "--coverage");
  cli.no_ai = has(top, "--no-ai");
  cli.unsafe_fixes = has(top, "--unsafe");
  cli.rules = split_at_commas(top, "--rules");
  cli.disable = split_at_commas(top, "--disable");
  cli.markdown = has(top, "--markdown");
  cli.max_warnings = single(top, "--max-warnings").value_or(std::string(kDefaultMaxWarnings));
  cli.quiet = has(top, "--quiet");
  if (auto it = top.values.find("--rule-dir"); it != top.values.end()) {
    cli.rule_dir.assign(it->second.begin(), it->second.end());
  }
  cli.judge = single(top, "--judge");
  cli.fix = has(top, "--fix");
  cli.diff = has(top, "--diff");
  cli.no_update_check = has(top, "--no-update-check");
  if (levels.size() > 1) {
    auto command = decode_command(levels);
    if (!command) return core::fail(std::move(command).error());
    cli.command = std::move(*command);
  }
  return cli;
}

}  // namespace

core::Result<Cli, EarlyExit> parse_args(const std::vector<std::string>& args) {
  auto levels = match_all(args);
  if (!levels) return core::fail(std::move(levels).error());
  return decode(*levels);
}

core::Result<Cli, EarlyExit> parse_args(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Starts after the program name; an `argc` of 0 or 1 gives no arguments, which parses as the
  // lint command with its defaults.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_args(args);
}

}  // namespace quorvel::cli
