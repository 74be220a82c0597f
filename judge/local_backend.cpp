/*
 * Answers chat requests with a model running in this process. Construction only stores the
 * specification and the notices; the first chat loads and starts the model, and later ones reuse
 * it. load checks the names and chooses between the safetensors path and load_gguf, both of which
 * find their files through the hub client. chat takes no lock while it fills model_, so calls must
 * come one at a time, as JudgeClient arranges.
 */
#include "judge/local_backend.h"

#include "core/json_string.h"
#include "judge/hub_names.h"
#include "judge/local_engine.h"
#include "judge/local_model_files.h"
#include "judge/local_notices.h"
#include "judge/local_request.h"
#include "judge/local_safetensors.h"

namespace quorvel::judge {

namespace {

constexpr int kMaxReplyTokens = 1024;

// Changes A to Z only and leaves other bytes alone, which is enough for finding "gguf" and "gemma"
// in names.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string json_quoted(std::string_view text) {
  std::string out;
  core::append_json_string(out, text);
  return out;
}

class LocalModelBackend final : public ChatBackend {
 public:
  LocalModelBackend(LocalModelSpec spec, LocalBackendNotices notices)
      : spec_(std::move(spec)), notices_(std::move(notices)) {}

  core::Result<nlohmann::ordered_json, ChatError> chat(const nlohmann::ordered_json& request) override {
    // The request is read before any loading, so a malformed one fails without costing a download.
    auto messages = local_chat_messages(request);
    if (!messages) return core::fail(std::move(messages).error());
    if (!model_) {
      auto loaded = load();
      if (!loaded) return core::fail(std::move(loaded).error());
      if (auto started = (*loaded)->start(); !started) {
        return core::fail(ChatError{"runtime", "failed to start the async runtime for the local inference engine: " +
                                                   started.error()});
      }
      // Stored only once start has succeeded. A failed load or start leaves model_ empty, and the
      // next chat tries again from the beginning.
      model_ = std::move(*loaded);
    }
    auto reply = model_->chat(*messages, kMaxReplyTokens);
    if (!reply) return core::fail(ChatError{"runtime", "local inference engine chat request failed: " + reply.error()});
    return local_chat_answer(spec_.repo, *reply);
  }

 private:
  core::Result<std::unique_ptr<LocalModel>, ChatError> load();
  core::Result<std::unique_ptr<LocalModel>, ChatError> load_gguf();
  void tell(const std::string& line) const {
    // The callback may be unset, in which case loading goes on silently.
    if (notices_.line) notices_.line(line);
  }

  LocalModelSpec spec_;
  LocalBackendNotices notices_;
  std::unique_ptr<LocalModel> model_;
};

core::Result<std::unique_ptr<LocalModel>, ChatError> LocalModelBackend::load() {
  // The names become cache folders and URLs: nothing else is accepted.
  if (!is_valid_repo_id(spec_.repo)) {
    return core::fail(ChatError{"validation", "invalid model-hub repository " + json_quoted(spec_.repo) +
                                                  ": use \"<org>/<name>\" made of letters, digits, '.', '_' and '-'"});
  }
  if (spec_.gguf_file && !is_valid_repo_file(*spec_.gguf_file)) {
    return core::fail(ChatError{"validation", "invalid model file name " + json_quoted(*spec_.gguf_file) +
                                                  ": use path segments made of letters, digits, '.', '_' and '-', "
                                                  "without \"..\""});
  }
  // A named file always means GGUF. Without one the repository name decides: "org/Model-GGUF" goes
  // to load_gguf, while "google/gemma-4-E4B-it" loads safetensors.
  const bool safetensors = !spec_.gguf_file && lower_ascii(spec_.repo).find("gguf") == std::string::npos;
  if (!safetensors) return load_gguf();

  tell("quorvel-judge: loading " + spec_.repo +
       " via the local inference engine with in-situ Q4K quantization (downloads once, then cached)\u2026");
  auto settings = hub_settings_from_environment();
  if (!settings) return core::fail(ChatError{"runtime", "failed to load model " + spec_.repo + ": " + settings.error()});
  HubClient hub(std::move(*settings));
  auto model = load_safetensors_model(hub, spec_.repo, notices_.progress);
  if (!model) return core::fail(ChatError{"runtime", "failed to load model " + spec_.repo + ": " + model.error()});
  return std::move(*model);
}

core::Result<std::unique_ptr<LocalModel>, ChatError> LocalModelBackend::load_gguf() {
  const std::string file = spec_.gguf_file.value_or("");
  // Repository and file name are searched together, so "gemma" in either one is refused, in any
  // letter case. This comes before the settings are read, so nothing is fetched for a model that
  // cannot load.
  if (lower_ascii(spec_.repo + "/" + file).find("gemma") != std::string::npos) {
    return core::fail(ChatError{
        "validation",
        "gemma GGUFs are not supported by the local inference engine (its GGUF loader has no gemma architecture) "
        "\u2014 use the safetensors repo instead, which runs quantized in-process: e.g. \"local:google/gemma-4-E4B-it\" "
        "rather than \"local:" + spec_.repo + "\""});
  }
  // A failure here is not reported at once, because the branches below need the settings at
  // different times. Only picking a file from the repository's listing needs them right away, and
  // it reports the failure as a hub_init_error.
  auto settings = hub_settings_from_environment();
  std::string chosen;
  if (spec_.gguf_file) {
    chosen = *spec_.gguf_file;
  } else if (spec_.repo == kDefaultLocalRepo) {
    chosen = std::string(kDefaultLocalFile);
  } else {
    if (!settings) return core::fail(hub_init_error(settings.error()));
    // The settings are copied here, not moved, because the download below still needs them.
    auto picked = pick_gguf_file(HubClient(*settings), spec_.repo);
    if (!picked) return core::fail(std::move(picked).error());
    chosen = std::move(*picked);
  }

  tell("quorvel-judge: loading " + spec_.repo + "/" + chosen +
       " via the local inference engine (downloads once, then cached)\u2026");
  auto failed = [&](const std::string& why) {
    return core::fail(ChatError{"runtime", "failed to load GGUF model " + spec_.repo + ": " + why});
  };
  // For a named file or the default repository this is the first look at the settings, so a
  // failure comes after the loading notice and with the GGUF message.
  if (!settings) return failed(settings.error());
  auto path = HubClient(std::move(*settings)).fetch_file(spec_.repo, chosen, notices_.progress);
  if (!path) return failed(path.error());
  auto model = load_gguf_model(*path);
  if (!model) return failed(model.error());
  return std::move(*model);
}

}  // namespace

std::unique_ptr<ChatBackend> new_local_backend(LocalModelSpec spec, LocalBackendNotices notices) {
  return std::make_unique<LocalModelBackend>(std::move(spec), std::move(notices));
}

// Gives callers without notices of their own the standard error ones; the loading behaviour is the
// same.
std::unique_ptr<ChatBackend> new_local_backend(LocalModelSpec spec) {
  return new_local_backend(std::move(spec), standard_error_notices());
}

}  // namespace quorvel::judge
