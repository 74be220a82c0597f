/*
 * Loads tiny random-weight safetensors repositories from a test hub and checks that they are
 * quantised, cached and answer as expected. Since the weights mean nothing, correctness is judged
 * by comparison: a reply must equal that of a second load, of a hand-written GGUF file with the
 * same weights, or of another model family given the same weights. Repositories go into the hub
 * before it starts, and the hub settings are read from the environment after that. The first two
 * tests call the loader directly, the last one goes through the chat backend.
 */
#include "judge/local_safetensors.h"

#include <gtest/gtest.h>

#include "core/unicode.h"
#include "judge/local_backend.h"
#include "local_models/local_sandbox.h"
#include "local_models/tiny_model.h"

namespace quorvel::judge {
namespace {

using nlohmann::ordered_json;

const ordered_json kRequest = ordered_json::parse(R"({"messages":[{"role":"user","content":"Judge this."}]})");

class LocalSafetensorsTest : public testing::LocalSandbox {
 protected:
  // Flags the weight file as large and the JSON files as not, going by the file extension.
  void add_repo(const std::string& repo, const testing::TinyRepoOptions& options = {}) {
    std::vector<testing::HubFile> files;
    for (auto& [name, bytes] : testing::tiny_safetensors_repo(options)) {
      files.push_back({.name = name, .bytes = bytes, .large = name.ends_with(".safetensors")});
    }
    hub_.add_repo(repo, std::move(files));
  }
  // The callback captures the fixture, so a backend must not outlive the test. The lines it
  // reports gather in lines_ across all backends until a test clears them.
  std::unique_ptr<ChatBackend> backend(const std::string& repo) {
    return new_local_backend({.repo = repo}, {.line = [this](std::string_view line) { lines_.emplace_back(line); }});
  }
  std::vector<std::string> lines_;
};

std::string loading_line(const std::string& repo) {
  return "quorvel-judge: loading " + repo +
         " via the local inference engine with in-situ Q4K quantization (downloads once, then cached)\u2026";
}

// The size bound tells the formats apart: 2.6 MB at 32 bits is about 650,000 weights, which take
// some 370 KB at 4.5 bits but 1.3 MB if left as BF16.
TEST_F(LocalSafetensorsTest, ARepositoryIsQuantisedToFourBitsAndAnswers) {
  add_repo("test/tiny-qwen2");
  hub_.start();
  auto settings = hub_settings_from_environment();
  ASSERT_TRUE(settings) << settings.error();
  auto model = load_safetensors_model(HubClient(*settings), "test/tiny-qwen2", {});
  ASSERT_TRUE(model) << model.error();
  // 32-bit weights would take about 2.6 MB; Q4_K matrices take 4.5 bits a weight.
  EXPECT_LT((*model)->weight_bytes(), 700u * 1000u);
  auto reply = (*model)->chat({{"user", "Judge this."}}, 32);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(core::is_valid_utf8(reply->content));

  // Loaded again from the cache, it gives the same reply.
  auto again = load_safetensors_model(HubClient(*settings), "test/tiny-qwen2", {});
  ASSERT_TRUE(again) << again.error();
  auto same = (*again)->chat({{"user", "Judge this."}}, 32);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, *reply);
  // Both loads built their own HubClient, so a count of one shows that the second took the weights
  // from the cache on disk.
  EXPECT_EQ(hub_.downloads("test/tiny-qwen2", "model.safetensors"), 1);
}

TEST_F(LocalSafetensorsTest, TheConvertedModelAnswersAsTheSameModelWrittenAsGguf) {
  add_repo("test/tiny-qwen2", {.seed = 7});
  hub_.start();
  auto settings = hub_settings_from_environment();
  ASSERT_TRUE(settings) << settings.error();
  auto converted = load_safetensors_model(HubClient(*settings), "test/tiny-qwen2", {});
  ASSERT_TRUE(converted) << converted.error();
  const auto path = root_ / "reference.gguf";
  // The seed must match the one given to add_repo above; another seed means other weights, and the
  // replies could no longer be compared.
  testing::write_tiny_repo_reference_gguf(path, 7);
  auto reference = load_gguf_model(path);
  ASSERT_TRUE(reference) << reference.error();
  for (const char* text : {"Judge this.", "The tenant shall pay the rent on the first day of each month."}) {
    SCOPED_TRACE(text);
    auto expected = (*reference)->chat({{"system", "Be brief."}, {"user", text}}, 48);
    ASSERT_TRUE(expected) << expected.error();
    auto actual = (*converted)->chat({{"system", "Be brief."}, {"user", text}}, 48);
    ASSERT_TRUE(actual) << actual.error();
    EXPECT_EQ(*actual, *expected);
  }
}

TEST_F(LocalSafetensorsTest, TheLlamaAndMistralFamiliesLoadAndOtherArchitecturesAreNamed) {
  // Without attention biases the three families compute the same function of
  // the same weights; the llama layout reorders the query and key rows for the
  // engine's rotary embedding, so equal replies show that reordering is right.
  add_repo("test/tiny-qwen2");
  struct Case {
    const char* repo;
    testing::TinyRepoOptions options;
    // Empty for a repository that must load and answer.
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"test/tiny-llama", {.architecture = "LlamaForCausalLM", .model_type = "llama"}, std::nullopt},
      {"test/tiny-mistral", {.architecture = "MistralForCausalLM", .model_type = "mistral"}, std::nullopt},
      {"test/tiny-neox", {.architecture = "GPTNeoXForCausalLM", .model_type = "gpt_neox"},
       "failed to load model test/tiny-neox: unsupported architecture GPTNeoXForCausalLM: only the llama, mistral and "
       "qwen2 families load from safetensors"},
      // A gemma repository without "gguf" in its id is not refused: it takes this path.
      {"google/gemma-tiny", {.architecture = "Gemma3ForCausalLM", .model_type = "gemma3"},
       "failed to load model google/gemma-tiny: unsupported architecture Gemma3ForCausalLM: only the llama, mistral "
       "and qwen2 families load from safetensors"},
  };
  for (const auto& c : cases) add_repo(c.repo, c.options);
  hub_.start();
  // All the repositories use the default seed and so hold the same weights, which lets this one
  // reply serve as the expected answer for each family that loads.
  auto reference = backend("test/tiny-qwen2")->chat(kRequest);
  ASSERT_TRUE(reference) << reference.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repo);
    // The reference model and the earlier cases have reported lines too. Clearing them lets the
    // next check demand exactly one line, which a model that then fails to load must also
    // announce.
    lines_.clear();
    auto answer = backend(c.repo)->chat(kRequest);
    EXPECT_EQ(lines_, (std::vector<std::string>{loading_line(c.repo)}));
    if (!c.error) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ((*answer)["model"], c.repo);
      // The `model` field carries the repository id and differs from the reference, so the choices
      // are compared and not the whole response.
      EXPECT_EQ((*answer)["choices"], (*reference)["choices"]);
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (ChatError{"runtime", *c.error}));
    // Nothing beyond the configuration is fetched for a model that cannot load.
    EXPECT_EQ(hub_.downloads(c.repo, "model.safetensors"), 0);
  }
}

}  // namespace
}  // namespace quorvel::judge
