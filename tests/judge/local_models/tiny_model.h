// Tiny random-weight chat models written by the tests themselves: a qwen2-style
// transformer of one or two layers over a byte-level vocabulary with a ChatML
// template. A few hundred KB; it loads and answers in milliseconds, and the same
// options always give the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::judge::testing {

struct TinyModelOptions {
  std::string architecture = "qwen2";
  int layers = 2;
  std::uint64_t seed = 1;
  // Added to the end-of-turn token's logit: large values end every reply at once.
  float end_bias = 0.0f;
  // Added to one byte token's logit: large values make every reply that byte
  // repeated up to the token cap.
  int forced_byte = -1;
};

// The byte-level vocabulary: the 256 byte tokens in GPT-2's byte-to-character
// spelling, then "<|endoftext|>", "<|im_start|>" and "<|im_end|>".
std::vector<std::string> tiny_vocabulary();

inline constexpr const char* kChatMlTemplate =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + "
    "'<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}";

// A model repository in the hub's safetensors form: config.json, tokenizer.json
// (the byte-level vocabulary as a BPE model), tokenizer_config.json (ChatML) and
// model.safetensors with BF16 matrices and F32 norms. One layer of width 256, so
// its matrices quantise to Q4_K; about 1.3 MB.
struct TinyRepoOptions {
  std::string architecture = "Qwen2ForCausalLM";
  std::string model_type = "qwen2";
  std::uint64_t seed = 1;
};
std::vector<std::pair<std::string, std::string>> tiny_safetensors_repo(const TinyRepoOptions& options = {});

// What the engine should make of tiny_safetensors_repo({.seed = seed}): the
// same rounded weights quantised to Q4_K, written by hand as a GGUF file, with
// the output layer tied to the embeddings as the repository says.
void write_tiny_repo_reference_gguf(const std::filesystem::path& path, std::uint64_t seed = 1);

// Writes the model as a GGUF file.
void write_tiny_gguf(const std::filesystem::path& path, const TinyModelOptions& options = {});

// The bytes of such a file, for a hub to serve.
std::string tiny_gguf_bytes(const TinyModelOptions& options = {});

}  // namespace quorvel::judge::testing
