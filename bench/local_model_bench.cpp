// Prompt and generation speed of the in-process engine, in tokens per second:
// the tiny test model always, the default 1.5B model when it is in the model
// cache already (nothing is downloaded here).
#if defined(QUORVEL_BENCH_LOCAL_MODELS)

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "judge/hub_cache.h"
#include "judge/hub_settings.h"
#include "judge/local_backend.h"
#include "judge/local_engine.h"
#include "judge/local_model_files.h"
#include "local_models/tiny_model.h"

namespace {

using quorvel::judge::LocalMessage;
using quorvel::judge::LocalModel;

// Writes the model under a fixed name in the temporary folder. The two callers pass different
// names, so neither overwrites the other's file.
std::filesystem::path tiny_model(const quorvel::judge::testing::TinyModelOptions& options, const char* name) {
  auto path = std::filesystem::temp_directory_path() / name;
  quorvel::judge::testing::write_tiny_gguf(path, options);
  return path;
}

// On failure the benchmark is marked as skipped with the loader's message and null is returned, so
// callers must test the pointer and return before using the model.
std::unique_ptr<LocalModel> load(const std::filesystem::path& path, benchmark::State& state) {
  auto model = quorvel::judge::load_gguf_model(path);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return nullptr;
  }
  return std::move(*model);
}

// The prompt alone: one generated token, so nearly all the time is the prompt.
void run_prompt(benchmark::State& state, LocalModel& model, std::size_t words) {
  std::string text;
  // `words` counts repeats of the sentence, not words. The sentence is 31 bytes with its trailing
  // space, so 64 repeats make 1,984 bytes.
  for (std::size_t i = 0; i < words; ++i) text += "The tenant shall pay the rent. ";
  const std::vector<LocalMessage> messages = {{"user", text}};
  for (auto _ : state) {
    auto reply = model.chat(messages, 1);
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
}

void BM_TinyModelPrompt(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. The
  // static writes the file once per process, while the model is loaded on each call, before the
  // clock starts.
  static auto path = tiny_model({}, "quorvel-bench-tiny.gguf");
  auto model = load(path, state);
  if (!model) return;
  run_prompt(state, *model, static_cast<std::size_t>(state.range(0)));
  // One token per byte in its vocabulary.
  state.counters["prompt_tokens/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 31.0 * static_cast<double>(state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TinyModelPrompt)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_TinyModelGenerate(benchmark::State& state) {
  static auto path = tiny_model({.forced_byte = 'a'}, "quorvel-bench-tiny-forced.gguf");
  auto model = load(path, state);
  if (!model) return;
  const std::vector<LocalMessage> messages = {{"user", "Judge this."}};
  for (auto _ : state) {
    // The limit of 1,024 is repeated in the counter below, and the reply's real length is not read
    // back. The rate holds only while each reply runs to the limit, so the two numbers must change
    // together.
    auto reply = model->chat(messages, 1024);
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
  state.counters["generated_tokens/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1024.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TinyModelGenerate)->Unit(benchmark::kMillisecond);

// Empty when the hub settings cannot be read as well as when the file is not cached; both callers
// then skip their benchmark.
std::optional<std::filesystem::path> cached_default_model() {
  auto settings = quorvel::judge::hub_settings_from_environment();
  if (!settings) return std::nullopt;
  return quorvel::judge::find_cached_file(settings->cache, quorvel::judge::kDefaultLocalRepo,
                                          quorvel::judge::kDefaultLocalFile);
}

void BM_DefaultModelPrompt(benchmark::State& state) {
  auto path = cached_default_model();
  if (!path) {
    state.SkipWithError("the default model is not in the model cache");
    return;
  }
  auto model = load(*path, state);
  if (!model) return;
  // No token rate is reported here, because 31 tokens per sentence holds only for the tiny model's
  // byte vocabulary. The time per iteration is the result.
  run_prompt(state, *model, 64);
}
// A fixed count keeps the library from repeating the slow run until its minimum time is reached.
BENCHMARK(BM_DefaultModelPrompt)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DefaultModelGenerate(benchmark::State& state) {
  auto path = cached_default_model();
  if (!path) {
    state.SkipWithError("the default model is not in the model cache");
    return;
  }
  auto model = load(*path, state);
  if (!model) return;
  const std::vector<LocalMessage> messages = {{"user", "Write a long paragraph about leases."}};
  std::size_t generated = 0;
  for (auto _ : state) {
    auto reply = model->chat(messages, 128);
    if (!reply) state.SkipWithError(reply.error().c_str());
    else generated += reply->content.size();
  }
  state.counters["reply_bytes/s"] = benchmark::Counter(static_cast<double>(generated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultModelGenerate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

#endif
