/*
 * Turns one line of text into a chat backend in two stages. read_model_spec picks a form by prefix
 * and builds the identifier without touching credentials; parse_model_spec calls it, then builds
 * the backend for that form, looking up a stored key for OpenAI and Anthropic models. The
 * identifier from the first stage is passed through unchanged, so both functions name a model
 * alike. A failure in either stage comes back as a message in place of a backend.
 */
#include "judge/model_spec.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/credentials.h"
#include "core/quoted_text.h"
#include "judge/chat_clients.h"
#include "judge/foundry_backend.h"
#include "net/http.h"

namespace quorvel::judge {

namespace {

using Json = nlohmann::ordered_json;

// The specification as a warning shows it: as typed, or quoted and escaped
// when it holds control characters a project's file could aim at a terminal.
std::string shown_spec(std::string_view spec) {
  // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative, count
  // as below 0x20 and get the whole specification quoted.
  const bool has_control = std::any_of(spec.begin(), spec.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  return has_control ? core::quote_ascii_controls(spec) : std::string(spec);
}

ReadModelSpec read_local(std::string_view rest) {
  LocalModelSpec local;
  const std::size_t hash = rest.find('#');
  // Splits at the first "#", so "a/b#c#d" is repository "a/b" and file "c#d". Without a "#", npos
  // makes substr take the whole text and gguf_file stays unset.
  local.repo = std::string(rest.substr(0, hash));
  if (hash != std::string_view::npos) local.gguf_file = std::string(rest.substr(hash + 1));
  // Must come before the identifier is built: "local", "local:" and the default repository written
  // out then share one identifier, and so one set of cache keys.
  if (local.repo.empty()) local.repo = std::string(kDefaultLocalRepo);
  std::string id = "local:" + local.repo;
  if (local.gguf_file) id += "#" + *local.gguf_file;
  return {.form = std::move(local), .model_id = std::move(id)};
}

// By origin, so a longer host name that starts the same way does not pass. An
// origin that cannot be read (an unparsable URL, or no HTTP library to parse
// it) is never the public API's.
bool is_openai_public_api(std::string_view base_url) {
  const std::string origin = net::url_origin(base_url);
  return !origin.empty() && origin == net::url_origin(kOpenAiPublicBase);
}

core::Result<ParsedModel> build_openai(const OpenAiModel& model, std::string model_id, SpecSource source,
                                       std::string_view option) {
  ParsedModel parsed{.model_id = std::move(model_id)};
  // Goes out as the key when none is stored or the stored one is withheld. Neither case is an
  // error, so a server that needs no key still works.
  std::string key = "unused";
  if (auto stored = config::credential_value("OPENAI_API_KEY")) {
    if (source == SpecSource::User || is_openai_public_api(model.base_url)) {
      key = std::move(*stored);
    } else {
      const std::string host = net::url_origin(model.base_url);
      // model_id was moved into parsed at the top, so the text has to read it from there.
      parsed.warning = fmt::format(
          "OPENAI_API_KEY withheld from {}: the model comes from the project configuration; pass {}{} to send the "
          "key to that host",
          host.empty() ? core::quote_ascii_controls(model.base_url) : host, option, shown_spec(parsed.model_id));
    }
  }
  parsed.backend = new_openai_compatible_client(std::move(key), model.base_url, model.model);
  return parsed;
}

}  // namespace

core::Result<ReadModelSpec> read_model_spec(std::string_view spec) {
  if (spec == "local") return read_local("");
  if (spec.starts_with("local:")) return read_local(spec.substr(6));
  if (spec.starts_with("anthropic:")) {
    return ReadModelSpec{.form = AnthropicModel{std::string(spec.substr(10))}, .model_id = std::string(spec)};
  }
  if (spec.starts_with("openai:")) {
    const std::string_view rest = spec.substr(7);
    const std::size_t hash = rest.rfind('#');
    if (hash == std::string_view::npos) {
      return core::fail_message(fmt::format("openai model {} must be \"openai:<base-url>#<model>\"", core::quote_ascii_controls(spec)));
    }
    return ReadModelSpec{
        .form = OpenAiModel{std::string(rest.substr(0, hash)), std::string(rest.substr(hash + 1))},
        .model_id = std::string(spec)};
  }
  if (spec.starts_with("foundry:")) {
    // 8 is the length of "foundry:", so the bare prefix is refused here and FoundryModel never
    // holds an empty name.
    if (spec.size() == 8) return core::fail_message("foundry model must be \"foundry:<deployment>\"");
    return ReadModelSpec{.form = FoundryModel{std::string(spec.substr(8))}, .model_id = std::string(spec)};
  }
  return core::fail_message(fmt::format(
      "unknown model {} — use \"local[:<hf-repo>[#<gguf-file>]]\", \"anthropic:<model>\", "
      "\"openai:<base-url>#<model>\", or \"foundry:<deployment>\"",
      core::quote_ascii_controls(spec)));
}

core::Result<ParsedModel> parse_model_spec(std::string_view spec, SpecSource source, std::string_view option) {
  auto read = read_model_spec(spec);
  if (!read) return core::fail(std::move(read).error());
  std::string model_id = std::move(read->model_id);
  if (auto* local = std::get_if<LocalModelSpec>(&read->form)) {
    return ParsedModel{.backend = new_local_backend(std::move(*local)), .model_id = std::move(model_id)};
  }
  if (auto* openai = std::get_if<OpenAiModel>(&read->form)) return build_openai(*openai, std::move(model_id), source, option);
  if (auto* foundry = std::get_if<FoundryModel>(&read->form)) {
    auto backend = new_foundry_backend(foundry->deployment);
    if (!backend) return core::fail_message(fmt::format("failed to build foundry client: {}", backend.error()));
    return ParsedModel{.backend = std::move(*backend), .model_id = std::move(model_id)};
  }
  // The other three forms have returned by now, so std::get cannot throw. A new alternative in
  // ModelForm needs its own branch above this line.
  const auto& anthropic = std::get<AnthropicModel>(read->form);
  auto key = config::credential_value("ANTHROPIC_API_KEY");
  // Unlike the OpenAI form, a missing key is an error here, with no placeholder sent instead.
  if (!key) {
    return core::fail_message(
        "ANTHROPIC_API_KEY must be set (or stored via `quorvel init`) for anthropic:<model> backends");
  }
  Json configuration = Json::object();
  configuration["model"] = anthropic.model;
  configuration["api_key"] = *key;
  auto client = new_provider_client("anthropic", configuration);
  if (!client) {
    return core::fail_message(fmt::format("failed to build anthropic chat client: {}", client.error().message));
  }
  return ParsedModel{.backend = std::move(*client), .model_id = std::move(model_id)};
}

}  // namespace quorvel::judge
