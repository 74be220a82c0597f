/*
 * Carries a setup run from loading earlier settings to printing the closing text. run_line_setup
 * loads a seed, fills an InitAnswers from either the questions or default_answers, and passes both
 * to build_init_config, which does the writing. The seed works twice: it supplies the defaults
 * shown in the questions, and it is the base the answers are merged into. ask_model sends the
 * chosen provider to one helper, which yields a specification string plus any credentials. Errors
 * travel upward as results, so the first failure ends the run, and the legacy file is settled only
 * after the new configuration is written.
 */
#include "setup/line_setup.h"

#include <fmt/format.h>

#include <system_error>

#include "core/terminal_escape.h"
#include "core/unicode.h"
#include "flow/judge_selection.h"
#include "setup/ai_choice.h"
#include "setup/project_config.h"
#include "setup/setup_texts.h"
#include "setup/starter_package.h"
#include "setup/stdio_conversation.h"

namespace quorvel::setup {
namespace {

namespace fs = std::filesystem;

// Lowercases first, so "Gemma" and "GEMMA" match too. Both repository defaults rely on this one
// test to tell the two model families apart.
bool mentions_gemma(std::string_view text) { return core::to_lower(text).find("gemma") != std::string::npos; }

// One line feed after the text.
core::Status<> say(Conversation& io, std::string_view text) { return io.write(fmt::format("{}\n", text)); }

// Each question can fail only by a failed read or write; these end the run
// with that error and keep the question flow readable.
#define SETUP_TRY(var, expr)                    \
  auto var##_result = (expr);                   \
  if (!var##_result) return core::fail(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

// The do/while makes this one statement, so it can follow an unbraced `if` or `for`. SETUP_TRY
// cannot: it declares `var` and `var_result` in the enclosing scope, and so needs a braced block
// and a name not yet used there.
#define SETUP_DO(expr)                                            \
  do {                                                            \
    if (auto status_ = (expr); !status_) return core::fail(std::move(status_).error()); \
  } while (false)

// With `color` false the text comes back without escape sequences. With it true, each piece ends
// in a reset, so the style does not run on into the text after it.
struct Paint {
  bool color = false;
  std::string bold(std::string_view text) const { return color ? fmt::format("\x1b[1m{}\x1b[0m", text) : std::string(text); }
  std::string green(std::string_view text) const { return color ? fmt::format("\x1b[32m{}\x1b[0m", text) : std::string(text); }
};

core::Result<AiChoice> ask_anthropic_setup(Conversation& io, std::string_view seeded) {
  std::string fallback(kDefaultAnthropicModel);
  // The prefix is 10 characters long: "anthropic:m1" has 12, so the default becomes "m1", while a
  // bare "anthropic:" keeps the built-in model.
  if (seeded.starts_with("anthropic:") && seeded.size() > 10) fallback = seeded.substr(10);
  SETUP_TRY(model, ask_text(io, "Anthropic model", fallback));
  SETUP_TRY(key, ask_api_key(io, "Anthropic API key", "ANTHROPIC_API_KEY"));
  return AiChoice{.spec = fmt::format("anthropic:{}", model), .credentials = std::move(key)};
}

core::Result<AiChoice> ask_openai_setup(Conversation& io, std::string_view seeded) {
  std::string fallback(kDefaultOpenAiModel);
  if (seeded.starts_with("openai:")) {
    // The model follows the '#' in "openai:{base URL}#{model}". Only that part is taken from the
    // seed; the base URL of the result is the fixed kOpenAiBaseUrl, even if the seed named
    // another.
    std::size_t hash = seeded.find('#');
    if (hash != std::string_view::npos && hash + 1 < seeded.size()) fallback = seeded.substr(hash + 1);
  }
  SETUP_TRY(model, ask_text(io, "OpenAI model", fallback));
  SETUP_TRY(key, ask_api_key(io, "OpenAI API key", "OPENAI_API_KEY"));
  return AiChoice{.spec = fmt::format("openai:{}#{}", flow::kOpenAiBaseUrl, model), .credentials = std::move(key)};
}

core::Result<AiChoice> ask_foundry_setup(Conversation& io, std::string_view seeded) {
  std::string fallback(kDefaultFoundryDeployment);
  if (seeded.starts_with("foundry:") && seeded.size() > 8) fallback = seeded.substr(8);
  SETUP_TRY(deployment, ask_text(io, "Foundry model deployment", fallback));
  SETUP_TRY(endpoint,
            ask_optional_text(io, fmt::format("Azure Foundry endpoint, e.g. {} (Enter to skip and use "
                                              "$AZURE_FOUNDRY_ENDPOINT)",
                                              kFoundryEndpointExample)));
  // Collects up to two pairs, endpoint before key. Either may be skipped on its own, and the list
  // may end up empty, in which case build_init_config stores nothing.
  CredentialPairs credentials;
  if (endpoint) {
    credentials.emplace_back("AZURE_FOUNDRY_ENDPOINT", std::move(*endpoint));
  } else {
    SETUP_DO(say(io, "  No endpoint stored; quorvel reads $AZURE_FOUNDRY_ENDPOINT at run time."));
  }
  SETUP_TRY(key, ask_api_key(io, "Azure Foundry API key", "AZURE_FOUNDRY_API_KEY"));
  for (auto& pair : key) credentials.push_back(std::move(pair));
  return AiChoice{.spec = fmt::format("foundry:{}", deployment), .credentials = std::move(credentials)};
}

// Shares the "openai:" form with ask_openai_setup but lets the user choose the base URL too. It
// asks for no key, so the credentials of the answer stay empty.
core::Result<AiChoice> ask_compatible_setup(Conversation& io, std::string_view seeded) {
  std::string base(kDefaultCompatibleBaseUrl);
  std::string model(kDefaultCompatibleModel);
  if (seeded.starts_with("openai:")) {
    std::size_t hash = seeded.find('#');
    if (hash != std::string_view::npos) {
      base = seeded.substr(7, hash - 7);
      model = seeded.substr(hash + 1);
    }
  }
  SETUP_TRY(base_url, ask_text(io, "Base URL", base));
  SETUP_TRY(chosen_model, ask_text(io, "Model", model));
  return AiChoice{.spec = fmt::format("openai:{}#{}", base_url, chosen_model)};
}

core::Result<AiChoice> ask_local_setup(Conversation& io, std::string_view seeded, const Json& seed,
                                       bool acknowledge_local) {
  for (std::string_view line : kLocalConstraintLines) SETUP_DO(say(io, line));
  // The constraints question defaults to yes if the option was given, the seed already names a
  // local model, or an earlier run recorded the acknowledgement. An unset flag compares unequal to
  // true and so counts as no.
  const bool fallback =
      acknowledge_local || flow::is_local_model(seeded) || seeded_flag(seed, "ai", "localAcknowledged") == true;
  SETUP_TRY(accepted, ask_yes_no(io, kLocalConstraintsQuestion, fallback));
  if (!accepted) {
    SETUP_DO(say(io, kHostedInstead));
    // Declining is no error: the run goes on with the hosted questions, whose result replaces the
    // local choice entirely.
    return ask_anthropic_setup(io, seeded);
  }
  const std::optional<std::string> repository = local_repository(seeded);
  // Preselects the second item when the seeded repository mentions Gemma, otherwise the first. The
  // indexes must match the order of kLocalModelItems, because the test on `model` below depends on
  // it too.
  const bool gemma_default = repository && mentions_gemma(*repository);
  SETUP_TRY(model, ask_choice(io, kLocalModelQuestion, {kLocalModelItems.begin(), kLocalModelItems.end()},
                              gemma_default ? 1 : 0));
  if (model == 0) {
    SETUP_TRY(repo, ask_text(io, kQwenRepoQuestion, seeded_non_gemma_repo(repository)));
    // The default Qwen repository is stored as plain "local"; a different one is spelled out as
    // "local:{repo}".
    return local_ai_answer(repo == kQwenRepo ? std::string("local") : fmt::format("local:{}", repo));
  }
  SETUP_TRY(repo, ask_text(io, kGemmaRepoQuestion, seeded_gemma_repo(repository)));
  // The inner call fills the repository into the note, the outer one indents it. The note is only
  // information: the typed repository is still used as the answer.
  if (is_gemma_gguf_spec(repo)) SETUP_DO(say(io, fmt::format("  {}", fmt::format(fmt::runtime(kGemmaGgufNote), kGemmaRepo))));
  return local_ai_answer(fmt::format("local:{}", repo));
}

core::Result<AiChoice> ask_model(Conversation& io, const Json& seed, bool acknowledge_local) {
  const std::string seeded = seeded_spec(seed);
  SETUP_TRY(item, ask_choice(io, kProviderQuestion, {kProviderItems.begin(), kProviderItems.end()},
                             provider_index(seeded)));
  // The cases follow the order of kProviderItems, and so must the index from provider_index. An
  // index above 3 falls to the local branch, so a new provider needs its own case as well as its
  // item.
  switch (item) {
    case 0: return ask_anthropic_setup(io, seeded);
    case 1: return ask_openai_setup(io, seeded);
    case 2: return ask_foundry_setup(io, seeded);
    case 3: return ask_compatible_setup(io, seeded);
    default: return ask_local_setup(io, seeded, seed, acknowledge_local);
  }
}

core::Result<double> ask_floor(Conversation& io, const Json& seed) {
  const std::string fallback = shortest_decimal(seeded_floor(seed));
  // Repeats until the answer parses. The fallback has to parse as well, since at end of input
  // ask_text returns it on each round.
  while (true) {
    SETUP_TRY(answer, ask_text(io, kFloorQuestion, fallback));
    if (auto floor = parse_floor(answer)) return *floor;
    SETUP_DO(say(io, "Please enter a number between 0 and 1."));
  }
}

core::Result<InitAnswers> ask_questions(Conversation& io, const Json& seed, std::optional<AiChoice> preset,
                                        bool acknowledge_local, const Paint& paint) {
  SETUP_DO(say(io, paint.bold("quorvel init \u2014 sets up .quorvel/config.json for this project.")));
  SETUP_DO(say(io, ""));
  InitAnswers answers;
  if (preset) {
    // Has to come before the move below, which empties the specification. It is escaped because it
    // came from the command line and goes to the terminal.
    SETUP_DO(say(io, fmt::format("AI model: {} (from --ai).", core::escape_control_chars(preset->spec))));
    answers.ai = std::move(preset);
  } else {
    SETUP_TRY(choice, ask_model(io, seed, acknowledge_local));
    answers.ai = std::move(choice);
  }
  SETUP_TRY(judge, ask_yes_no(io, kJudgeQuestion, seeded_flag(seed, "judge", "enabled").value_or(false)));
  answers.judge_enabled = judge;
  if (judge) {
    SETUP_TRY(floor, ask_floor(io, seed));
    // A floor equal to the default is left out of the answers. As init_config_text builds the
    // judge section anew, a floor from the seed then disappears from the file as well.
    if (floor != kDefaultFloor) answers.judge_floor = floor;
  }
  SETUP_TRY(markdown, ask_yes_no(io, "Treat input as Markdown by default? (.md files are auto-detected either way)",
                                 seeded_flag(seed, "markdown").value_or(false)));
  answers.markdown = markdown;
  SETUP_TRY(starter, ask_yes_no(io, fmt::format(fmt::runtime(kStarterQuestion), kStarterRulesDir), false));
  answers.starter_rules = starter;
  return answers;
}

// Fills in only what the seed lacks. A section the seed has is left unset here, which makes
// init_config_text carry it over unchanged; an explicit preset still wins over the seed's "ai".
InitAnswers default_answers(const Json& seed, std::optional<AiChoice> preset) {
  InitAnswers answers;
  if (preset) {
    answers.ai = std::move(preset);
  } else if (!seed.contains("ai")) {
    answers.ai = AiChoice{.spec = fmt::format("anthropic:{}", kDefaultAnthropicModel)};
  }
  if (!seed.contains("judge")) answers.judge_enabled = false;
  return answers;
}

// Applies the acknowledgement to whichever model will end up in the file. If there is no AI
// answer, the model comes from the seed, and a local one is turned into an answer so that the
// merge rewrites the section. Hosted models are left alone.
void acknowledge_local_model(InitAnswers& answers, const Json& seed) {
  if (!answers.ai) {
    // The seed is const here, and operator[] on a const JSON object requires the key to exist,
    // hence the `contains` test first. The same holds for "model" below.
    const Json* ai = seed.contains("ai") ? &seed["ai"] : nullptr;
    if (ai != nullptr && ai->is_object() && ai->contains("model") && (*ai)["model"].is_string() &&
        flow::is_local_model((*ai)["model"].get_ref<const std::string&>())) {
      answers.ai = local_ai_answer((*ai)["model"].get_ref<const std::string&>());
    }
  } else if (flow::is_local_model(answers.ai->spec)) {
    answers.ai->local_acknowledged = true;
  }
}

// Returns a format string with at most one placeholder, for the configuration path. The text
// without one is fine, since fmt ignores the surplus argument. The empty result for Fresh tells
// run_line_setup to print nothing.
std::string_view seed_message(SeedSource source) {
  switch (source) {
    case SeedSource::Existing:
      return "Existing {} found \u2014 its settings seed the defaults below and carry over.";
    case SeedSource::Legacy:
      return "Found quorvel.config.json \u2014 its settings seed the defaults below and carry over to {}.";
    case SeedSource::LegacyInvalid:
      return "Found quorvel.config.json but it is not valid JSON; starting fresh (the old file is left "
             "untouched).";
    case SeedSource::Fresh: break;
  }
  return "";
}

core::Status<> settle_legacy_file(Conversation& io, const InitSeed& seed, bool yes) {
  // `legacy` is set only when the old file was read as a JSON object, so a file that could not be
  // parsed is neither asked about nor removed.
  if (!seed.legacy) return core::Ok{};
  bool remove = false;
  // Under --yes no question is asked and `remove` stays false: deleting the old file takes an
  // answer from the conversation, where Enter means yes.
  if (!yes) {
    auto answer = ask_yes_no(io, seed.seeded_from_legacy ? kRemoveCarriedQuestion : kRemoveUnusedQuestion, true);
    if (!answer) return core::fail(answer.error());
    remove = *answer;
  }
  if (!remove) return say(io, kKeptLegacy);
  std::error_code ec;
  if (!fs::remove(seed.legacy_path, ec) || ec) {
    // fs::remove gives false without an error code when the path no longer exists. That case gets
    // a code of its own here, so the message has a reason to show.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return core::fail_message(remove_error_text(seed.legacy_path, ec));
  }
  return say(io, kRemovedLegacy);
}

std::string closing_text(const InitOutcome& outcome, bool starter_rules, const Paint& paint) {
  std::string text = "\n";
  for (const std::string& path : outcome.created) text += fmt::format("  {} {}\n", paint.green("created"), path);
  text += "\nNext steps:\n";
  text += "  quorvel <file>          lint a document\n";
  text += "  quorvel rules           list active rules\n";
  if (starter_rules) text += "  quorvel rules test .quorvel/rules   check your custom rules\n";
  text += "  Edit .quorvel/config.json any time to adjust settings.\n";
  return text;
}

}  // namespace

std::string seeded_non_gemma_repo(const std::optional<std::string>& repository) {
  // A Gemma repository is refused as the Qwen default, and the reverse holds in seeded_gemma_repo.
  // A seed of "a/gemma-x" therefore changes only the Gemma question; the Qwen one offers
  // kQwenRepo.
  if (repository && !repository->empty() && !mentions_gemma(*repository)) return *repository;
  return std::string(kQwenRepo);
}

std::string seeded_gemma_repo(const std::optional<std::string>& repository) {
  if (repository && mentions_gemma(*repository)) return *repository;
  return std::string(kGemmaRepo);
}

core::Result<int> run_line_setup(Conversation& io, const fs::path& root, const InitOptions& options,
                                 const UserDirs& user_dirs, bool color) {
  const Paint paint{color};
  std::optional<AiChoice> preset;
  if (options.ai) {
    // Resolved before files are read or questions asked, so a bad --ai value fails without side
    // effects.
    SETUP_TRY(resolved, resolve_ai_choice(*options.ai));
    preset = std::move(resolved);
  }
  SETUP_TRY(seed, load_init_seed(root, options.force));
  if (std::string_view message = seed_message(seed.source); !message.empty()) {
    SETUP_DO(say(io, fmt::format(fmt::runtime(message), paint.bold(".quorvel/config.json"))));
  }
  InitAnswers answers;
  if (options.yes) {
    answers = default_answers(seed.seed, std::move(preset));
  } else {
    SETUP_TRY(asked, ask_questions(io, seed.seed, std::move(preset), options.acknowledge_local, paint));
    answers = std::move(asked);
  }
  // Must run after the answers are complete and before build_init_config, which writes the
  // acknowledgement into the file. It covers both the asked and the --yes path.
  if (options.acknowledge_local) acknowledge_local_model(answers, seed.seed);
  SETUP_TRY(outcome, build_init_config(root, answers, seed.seed, user_dirs));
  if (outcome.notes) SETUP_DO(say(io, core::escape_control_chars(*outcome.notes)));
  // Comes after the new configuration is on disk, so a failed write cannot cost the user the old
  // file. If the removal itself fails, the run reports that error although the configuration is
  // already in place.
  SETUP_DO(settle_legacy_file(io, seed, options.yes));
  SETUP_DO(io.write(closing_text(outcome, answers.starter_rules, paint)));
  return 0;
}

core::Result<int> run_init(const InitOptions& options, bool color) {
  std::error_code ec;
  const fs::path root = fs::current_path(ec);
  // The project root is the working directory; when it cannot be determined, the run ends before
  // the conversation is created.
  if (ec) return core::fail_message(ec.message());
  StdioConversation io;
  return run_line_setup(io, root, options, config::credential_dirs(), color);
}

}  // namespace quorvel::setup

#undef SETUP_TRY
#undef SETUP_DO
