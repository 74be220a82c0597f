/*
 * Describes the command line as data: a tree of `CommandDef`s, each with its options, positional
 * and subcommands, plus the lookups and the help text drawn from it. `root_command` builds the
 * tree once and hands out the root; the argument parser walks down from there with
 * `find_subcommand` and `find_option`. Parsing and help read the same definitions, so an option
 * added here is accepted and listed at once, but its value reaches a command only when the decoder
 * in `cli/args.cpp` reads it by name. Names and help are passed as string views, so they must
 * refer to text that outlives the tree, as literals do.
 */
#include "cli/command_grammar.h"

#include <algorithm>
#include <utility>

#include "cli/args.h"
#include "cli/version.h"

namespace quorvel::cli {
namespace {

// Without help text the option is still accepted and listed, with an empty description.
OptionDef flag(std::string_view name, std::string_view help = {}) {
  return {.long_name = name, .kind = OptionKind::Flag, .help = help};
}

OptionDef value(std::string_view name, std::string_view value_name, std::string_view help = {}) {
  return {.long_name = name, .kind = OptionKind::Value, .value_name = value_name, .help = help};
}

// Not global: the lint command and `rules test` each define it with their own help, and each level
// keeps its own value.
OptionDef judge_option(std::string_view help) {
  return {.long_name = "--judge",
          .kind = OptionKind::AttachedValue,
          .value_name = "MODEL",
          .help = help};
}

OptionDef rule_dir_option() {
  OptionDef option = value("--rule-dir", "DIR",
                           "Additional rule package directory (repeatable; merged over built-ins)");
  option.repeatable = true;
  // Being global only decides where the parser records the value. To be accepted after a
  // subcommand, the option must also be in that command's list, which `with_globals` sees to.
  option.global = true;
  return option;
}

// Not repeatable, unlike `--rule-dir`.
OptionDef no_update_check_option() {
  OptionDef option = flag("--no-update-check", "Skip the once-a-day check for a newer quorvel release");
  option.global = true;
  return option;
}

// Takes a comma-separated list and may be repeated; the value is stored whole and split when it is
// decoded.
OptionDef rule_list_option(std::string_view name, std::string_view help) {
  OptionDef option = value(name, "ID,ID", help);
  option.repeatable = true;
  return option;
}

// Every subcommand's options go through here, or it would refuse the global ones. They are
// appended, so help lists them after the command's own.
std::vector<OptionDef> with_globals(std::vector<OptionDef> options) {
  options.push_back(rule_dir_option());
  options.push_back(no_update_check_option());
  return options;
}

// Places the two global options by hand instead of using `with_globals`, which puts `--rule-dir`
// in the middle of the help. A new global option has to be added in both places.
std::vector<OptionDef> lint_options() {
  OptionDef format = value("--format", "FORMAT",
                           "Output format: pretty|json|prompt|full (prompt emits an AI revision brief; "
                           "full is the pre-0.8 flat finding list)");
  // Used for the help text. The parser applies the default itself when it decodes, from the same
  // constant, so a change belongs in the constant.
  format.default_value = kDefaultFormat;
  // The parser refuses any word outside this list, and help prints it.
  format.possible_values.assign(kOutputFormats.begin(), kOutputFormats.end());
  // Has no help of its own, so its description is just `[default: inf]`. The parser takes any text
  // as the value.
  OptionDef max_warnings = value("--max-warnings", "N|inf");
  max_warnings.default_value = kDefaultMaxWarnings;
  return {
      format,
      flag("--list", "List every finding under the summary (pretty output)"),
      flag("--coverage", "List the rules that did not run, and why"),
      flag("--no-ai", "Skip the AI rules even when a model and credentials are configured"),
      flag("--unsafe",
           "With --fix, also apply the AI rules' suggested rewrites to plain text. Not needed for "
           ".docx, where every fix lands as a reviewable tracked change"),
      rule_list_option("--rules", "Enable only these rules (full ids or bare aliases)"),
      rule_list_option("--disable", {}),
      flag("--markdown"),
      max_warnings,
      flag("--quiet"),
      rule_dir_option(),
      judge_option("Run the tier-3 judge. Bare `--judge` uses the AI model configured by `quorvel "
                   "init` (errors if none is configured); `--judge=MODEL` selects a backend "
                   "(anthropic:<model>, openai:<base-url>#<model>, foundry:<deployment>, "
                   "local:<repo>[#<gguf>])"),
      flag("--fix", "Apply MachineApplicable fixes to FILE in place"),
      flag("--diff", "Show what --fix would change (or changed) as a colored diff"),
      no_update_check_option(),
  };
}

// The options are read by name in `decode_command`; one renamed here alone would be accepted on
// the command line and then ignored.
CommandDef init_command() {
  return {
      .name = "init",
      .path = "quorvel init",
      .about = "Set up quorvel here: walks through AI-model/judge/markdown/custom-rule choices and "
               "writes .quorvel/config.json (API keys go to a user-level credential file, never "
               "into the project)",
      .options = with_globals({
          flag("--yes", "Accept the default answer for every prompt (non-interactive)"),
          flag("--force", "Overwrite an existing .quorvel/config.json"),
          value("--ai", "MODEL",
                "AI model preference, skipping the catalog prompt: qwen, gemma, or a full spec "
                "(anthropic:<model>, openai:<base-url>#<model>, foundry:<deployment>, "
                "local:<hf-repo>[#<gguf>])"),
          flag("--acknowledge-local",
               "Acknowledge the local-model constraints (multi-GB download, slower inference, "
               "measurably lower quality \u2014 docs/eval-corpus.md) non-interactively; writes "
               "ai.localAcknowledged. Only meaningful with a local model selection"),
      }),
  };
}

CommandDef learn_command() {
  OptionDef out = value("--out", "DIR", "Where to write the generated rule package");
  // Shown in help; the decoder falls back on the same constant.
  out.default_value = kDefaultLearnOut;
  return {
      .name = "learn",
      .path = "quorvel learn",
      .about = "Mine a personal rule package from your own prior writing: a local statistical pass "
               "over the full corpus, then an AI mining pass over a small sample, self-checked so "
               "no generated rule flags your own text",
      .options = with_globals({
          out,
          value("--model", "MODEL",
                "Mining model, overriding the `quorvel init` AI preferences "
                "(local:<hf-repo>[#<gguf>], anthropic:<model>, openai:<base-url>#<model>, "
                "foundry:<deployment>)"),
      }),
      .positional = PositionalDef{.value_name = "PATH",
                                  .help = "A file or directory of your writing (.docx, .md, .txt)",
                                  .required = true},
  };
}

CommandDef rules_test_command() {
  OptionDef offline = flag("--offline", "Skip inferential flag/pass examples (never loads a judge model)");
  // Declaring the conflict on one side is enough. The option named must be in the same command's
  // list, because the parser looks it up there and uses the result without a null check.
  offline.conflicts_with = "--judge";
  return {
      .name = "test",
      .path = "quorvel rules test",
      .about = "Run each Markdown rule's own examples and report pass/fail per example",
      .options = with_globals({
          judge_option("Judge inferential rules' flag/pass examples (otherwise skipped)"),
          offline,
      }),
      .positional = PositionalDef{.value_name = "FILE_OR_DIR", .required = true},
  };
}

// Keeps the pointer, not a copy, so `test` must outlive the returned definition. With no
// positional here, a word that is not a subcommand is reported as an unrecognized one.
CommandDef rules_command(const CommandDef* test) {
  return {
      .name = "rules",
      .path = "quorvel rules",
      .about = "List rules, or test rule packages",
      .options = with_globals({flag("--json")}),
      .subcommands = {test},
  };
}

// Defines a `--version` of its own that takes a value. The parser tries a command's options before
// the built-in ones, so here it names the release to install.
CommandDef self_update_command() {
  return {
      .name = "self-update",
      .path = "quorvel self-update",
      .about = "Download and install the latest quorvel release (docs \u00a711)",
      .options = with_globals({
          flag("--check", "Report current/latest and whether an update is available; no download"),
          flag("--force", "Reinstall even when already on the latest version"),
          value("--version", "X", "Install this specific version instead of the latest"),
      }),
  };
}

// Has no `name`, since it is never looked up as a subcommand. `has_version` turns on `-V` and
// `--version` at this level. The positional is optional, so running without a file means standard
// input.
CommandDef top_command(std::vector<const CommandDef*> subcommands) {
  return {
      .path = "quorvel",
      .about = "Lint AI-generated legal and general text.",
      .options = lint_options(),
      .positional = PositionalDef{.value_name = "FILE",
                                  .help = "File to lint (\"-\" for stdin)",
                                  .default_value = kDefaultFile},
      .subcommands = std::move(subcommands),
      .has_version = true,
  };
}

// Angle brackets mark a required argument and square ones an optional one: `<PATH>`, `[FILE]`.
std::string positional_display(const PositionalDef& positional) {
  std::string name(positional.value_name);
  return positional.required ? "<" + name + ">" : "[" + name + "]";
}

// Builds the right-hand column of a help row. For an option with default `inf` and no help or
// fixed values, the result is `[default: inf]`.
std::string describe(std::string_view help, std::string_view default_value,
                     const std::vector<std::string_view>& possible_values) {
  std::string text(help);
  auto add = [&text](const std::string& part) {
    // The space goes in only after earlier text, so a row without help doesn't start with one.
    if (!text.empty()) text += ' ';
    text += part;
  };
  if (!default_value.empty()) add("[default: " + std::string(default_value) + "]");
  if (!possible_values.empty()) {
    std::string list;
    for (std::string_view word : possible_values) {
      if (!list.empty()) list += ", ";
      list += word;
    }
    add("[possible values: " + list + "]");
  }
  return text;
}

using Row = std::pair<std::string, std::string>;  // left column, description

// Aligns the descriptions of every section after the widest left column.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows,
                    std::size_t width) {
  // An empty section leaves out its title as well.
  if (rows.empty()) return;
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& [left, description] : rows) {
    out += left;
    if (!description.empty()) {
      // `width` must be at least the length of each left column, or this unsigned subtraction
      // wraps round to a huge count. With a width of 13 for `  self-update`, the 6 characters of `
      // init` are followed by 9 spaces. Rows without a description get no trailing spaces.
      out.append(width - left.size() + 2, ' ');
      out += description;
    }
    out += '\n';
  }
}

// Counts bytes, which equals columns as long as names are plain ASCII. Gives 0 for no rows.
std::size_t widest(const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  return width;
}

}  // namespace

// Function-local statics are built once, on the first call, in the order written. Each subcommand
// must come before the command that stores its address, so `rules_test` precedes `rules` and
// `root` is last. They live until the program exits, which is what lets the parser keep plain
// pointers and views into them.
const CommandDef& root_command() {
  static const CommandDef init = init_command();
  static const CommandDef learn = learn_command();
  static const CommandDef rules_test = rules_test_command();
  static const CommandDef rules = rules_command(&rules_test);
  static const CommandDef self_update = self_update_command();
  static const CommandDef root = top_command({&init, &learn, &rules, &self_update});
  return root;
}

// The match is exact: abbreviations and other letter cases are not found, and null means the word
// is no subcommand.
const CommandDef* find_subcommand(const CommandDef& command, std::string_view word) {
  for (const CommandDef* sub : command.subcommands) {
    if (sub->name == word) return sub;
  }
  return nullptr;
}

// Expects the name with its dashes and without any `=value`. The result points into the command's
// own option list and is null if the name isn't there, as for `--help`, which no list contains.
const OptionDef* find_option(const CommandDef& command, std::string_view long_name) {
  for (const OptionDef& option : command.options) {
    if (option.long_name == long_name) return &option;
  }
  return nullptr;
}

// Gives the form shown in both help and error messages: `--list`, `--format <FORMAT>` or
// `--judge[=<MODEL>]`, the last showing that the value needs the equals sign.
std::string option_display(const OptionDef& option) {
  std::string text(option.long_name);
  std::string value_name(option.value_name);
  switch (option.kind) {
    case OptionKind::Flag: break;
    case OptionKind::Value: text += " <" + value_name + ">"; break;
    case OptionKind::AttachedValue: text += "[=<" + value_name + ">]"; break;
  }
  return text;
}

// For the top command this is `Usage: quorvel [OPTIONS] [FILE] [COMMAND]`. There is no newline at
// the end; callers add their own.
std::string render_usage(const CommandDef& command) {
  std::string usage = "Usage: " + std::string(command.path) + " [OPTIONS]";
  if (command.positional) usage += " " + positional_display(*command.positional);
  if (!command.subcommands.empty()) usage += " [COMMAND]";
  return usage;
}

// Collects the rows of all sections first, because the column widths depend on the longest entry.
std::string render_help(const CommandDef& command) {
  std::vector<Row> commands;
  for (const CommandDef* sub : command.subcommands) {
    commands.push_back({"  " + std::string(sub->name), std::string(sub->about)});
  }
  std::vector<Row> arguments;
  if (const auto& positional = command.positional) {
    arguments.push_back({"  " + positional_display(*positional),
                         describe(positional->help, positional->default_value, {})});
  }
  std::vector<Row> options;
  for (const OptionDef& option : command.options) {
    // Six spaces are the width of `  -h, `, so the long names line up with `--help` below.
    options.push_back({"      " + option_display(option),
                       describe(option.help, option.default_value, option.possible_values)});
  }
  // Help and version are in no option list, as the parser handles them apart, so their rows are
  // added by hand. The version row follows `has_version`, the same field the parser checks.
  options.push_back({"  -h, --help", "Print help"});
  if (command.has_version) options.push_back({"  -V, --version", "Print version"});

  // Arguments and options share one column; the commands, whose names are shorter, get their own.
  const std::size_t argument_width = std::max(widest(arguments), widest(options));
  std::string out = std::string(command.about) + "\n\n" + render_usage(command) + "\n";
  append_section(out, "Commands", commands, widest(commands));
  append_section(out, "Arguments", arguments, argument_width);
  append_section(out, "Options", options, argument_width);
  return out;
}

std::string render_version() { return "quorvel " + std::string(version()) + "\n"; }

}  // namespace quorvel::cli
