/*
 * Builds an engine model in memory from a repository's safetensors weights. The JSON files are
 * read and checked first, then the weight files are fetched and opened. Metadata and tokenizer go
 * into an in-memory GGUF description, and the weights are mapped from repository names to engine
 * names. The engine then creates its tensors and calls fill_tensor() for them, which converts,
 * reorders and quantizes each weight through the shared Filler. The opened files must stay alive
 * until that build ends, because the Filler only points into them.
 */
#include "judge/local_safetensors.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <ggml-backend.h>
#include <ggml.h>
#include <gguf.h>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "judge/hub_names.h"
#include "judge/internal/hf_tokenizer.h"
#include "judge/internal/llama_model.h"
#include "judge/safetensors_file.h"

namespace quorvel::judge {

namespace {

using nlohmann::json;

// Sizes are 0 until read, and read_config() treats 0 as unusable for those a model can't do
// without. The last two values are the defaults for a config.json that leaves them out.
struct ModelConfig {
  std::string model_type;  // "llama", "mistral" or "qwen2"
  std::int64_t hidden = 0, layers = 0, feed_forward = 0, heads = 0, kv_heads = 0, head_dim = 0;
  std::int64_t context = 0, vocab = 0;
  double rms_eps = 1e-6, rope_theta = 10000;
};

core::Result<json, std::string> fetch_json(const HubClient& hub, std::string_view repo, const char* file,
                                           std::uint64_t max_bytes) {
  auto path = hub.fetch_file(repo, file);
  if (!path) return core::fail(std::string(file) + ": " + path.error());
  // The size cap is set per file by the caller, so an oversized file fails here instead of being
  // parsed.
  auto text = core::read_file(*path, {.max_bytes = max_bytes, .regular_only = true});
  if (!text) return core::fail(std::string(file) + ": " + core::to_string(text.error()));
  // With exceptions turned off, a syntax error comes back as a discarded value, which is checked
  // next.
  auto parsed = json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return core::fail(std::string(file) + " is not valid JSON");
  return parsed;
}

// Tells a missing value from a bad one: a missing or non-integer entry gives `fallback`, while an
// integer outside 1 to 2^31 - 1 gives 0. So without num_key_value_heads the head count is used,
// but an explicit 0 is rejected by read_config(). The upper bound also makes the later 32-bit
// casts lossless.
std::int64_t positive(const json& config, const char* key, std::int64_t fallback = 0) {
  auto it = config.find(key);
  if (it == config.end() || !it->is_number_integer()) return fallback;
  auto value = it->get<std::int64_t>();
  return value > 0 && value < (std::int64_t{1} << 31) ? value : 0;
}

core::Result<ModelConfig, std::string> read_config(const json& config) {
  if (!config.is_object()) return core::fail(std::string("config.json is not an object"));
  std::string architecture;
  if (config.contains("architectures") && config["architectures"].is_array() && !config["architectures"].empty() &&
      config["architectures"][0].is_string()) {
    architecture = config["architectures"][0].get<std::string>();
  }
  ModelConfig model;
  model.model_type = config.value("model_type", "");
  static const std::map<std::string, std::string> kFamilies = {
      {"LlamaForCausalLM", "llama"}, {"MistralForCausalLM", "mistral"}, {"Qwen2ForCausalLM", "qwen2"}};
  auto family = kFamilies.find(architecture);
  // Both names must agree: LlamaForCausalLM with the model type "qwen2" is refused, as its weights
  // could not be laid out reliably.
  if (family == kFamilies.end() || family->second != model.model_type) {
    std::string named = architecture.empty() ? model.model_type : architecture;
    return core::fail("unsupported architecture " + (named.empty() ? std::string("(none named)") : named) +
                      ": only the llama, mistral and qwen2 families load from safetensors");
  }
  model.hidden = positive(config, "hidden_size");
  model.layers = positive(config, "num_hidden_layers");
  model.feed_forward = positive(config, "intermediate_size");
  model.heads = positive(config, "num_attention_heads");
  model.kv_heads = positive(config, "num_key_value_heads", model.heads);
  model.context = positive(config, "max_position_embeddings", 4096);
  model.vocab = positive(config, "vocab_size");
  // The heads must split the hidden size evenly, and each key/value head must serve the same
  // number of query heads: 4096 with 32 heads and 8 key/value heads passes, with 4 query heads to
  // each.
  if (model.hidden == 0 || model.layers == 0 || model.feed_forward == 0 || model.heads == 0 || model.kv_heads == 0 ||
      model.hidden % model.heads != 0 || model.heads % model.kv_heads != 0) {
    return core::fail(std::string("config.json lacks usable sizes (hidden_size, num_hidden_layers, intermediate_size, "
                                  "num_attention_heads, num_key_value_heads)"));
  }
  // Some models state a head size of their own; otherwise it is the hidden size per head, 4096 /
  // 32 = 128.
  model.head_dim = positive(config, "head_dim", model.hidden / model.heads);
  if (config.contains("rms_norm_eps") && config["rms_norm_eps"].is_number()) model.rms_eps = config["rms_norm_eps"].get<double>();
  if (config.contains("rope_theta") && config["rope_theta"].is_number()) model.rope_theta = config["rope_theta"].get<double>();
  return model;
}

void set_hyperparameters(gguf_context* gguf, const ModelConfig& model, std::string_view repo) {
  // Mistral models load under the engine's "llama" architecture, which also prefixes the keys
  // below, as in "llama.context_length".
  const std::string arch = model.model_type == "qwen2" ? "qwen2" : "llama";
  auto key = [&](const char* name) { return arch + "." + name; };
  // The GGUF context copies keys and values, so the temporary strings here need not outlive their
  // calls.
  gguf_set_val_str(gguf, "general.architecture", arch.c_str());
  gguf_set_val_str(gguf, "general.name", std::string(repo).c_str());
  gguf_set_val_u32(gguf, key("context_length").c_str(), static_cast<std::uint32_t>(model.context));
  gguf_set_val_u32(gguf, key("embedding_length").c_str(), static_cast<std::uint32_t>(model.hidden));
  gguf_set_val_u32(gguf, key("block_count").c_str(), static_cast<std::uint32_t>(model.layers));
  gguf_set_val_u32(gguf, key("feed_forward_length").c_str(), static_cast<std::uint32_t>(model.feed_forward));
  gguf_set_val_u32(gguf, key("attention.head_count").c_str(), static_cast<std::uint32_t>(model.heads));
  gguf_set_val_u32(gguf, key("attention.head_count_kv").c_str(), static_cast<std::uint32_t>(model.kv_heads));
  gguf_set_val_u32(gguf, key("attention.key_length").c_str(), static_cast<std::uint32_t>(model.head_dim));
  gguf_set_val_u32(gguf, key("attention.value_length").c_str(), static_cast<std::uint32_t>(model.head_dim));
  gguf_set_val_u32(gguf, key("rope.dimension_count").c_str(), static_cast<std::uint32_t>(model.head_dim));
  gguf_set_val_f32(gguf, key("attention.layer_norm_rms_epsilon").c_str(), static_cast<float>(model.rms_eps));
  gguf_set_val_f32(gguf, key("rope.freq_base").c_str(), static_cast<float>(model.rope_theta));
}

// The engine's name for a weight of the repository, or "" for one it does not use.
std::string engine_name(const std::string& name) {
  static const std::map<std::string, std::string> kTop = {{"model.embed_tokens.weight", "token_embd.weight"},
                                                          {"model.norm.weight", "output_norm.weight"},
                                                          {"lm_head.weight", "output.weight"}};
  if (auto it = kTop.find(name); it != kTop.end()) return it->second;
  static const std::map<std::string, std::string> kLayer = {
      {"input_layernorm.weight", "attn_norm.weight"},   {"post_attention_layernorm.weight", "ffn_norm.weight"},
      {"self_attn.q_proj.weight", "attn_q.weight"},    {"self_attn.q_proj.bias", "attn_q.bias"},
      {"self_attn.k_proj.weight", "attn_k.weight"},    {"self_attn.k_proj.bias", "attn_k.bias"},
      {"self_attn.v_proj.weight", "attn_v.weight"},    {"self_attn.v_proj.bias", "attn_v.bias"},
      {"self_attn.o_proj.weight", "attn_output.weight"}, {"mlp.gate_proj.weight", "ffn_gate.weight"},
      {"mlp.up_proj.weight", "ffn_up.weight"},         {"mlp.down_proj.weight", "ffn_down.weight"}};
  // What is left are per-layer names: "model.layers.12.self_attn.q_proj.weight" splits at the dot
  // after 12 and becomes "blk.12.attn_q.weight".
  const std::string prefix = "model.layers.";
  if (!name.starts_with(prefix)) return "";
  auto dot = name.find('.', prefix.size());
  if (dot == std::string::npos) return "";
  const std::string layer = name.substr(prefix.size(), dot - prefix.size());
  // The layer number is carried over as text, so it must consist of digits only.
  if (layer.empty() || layer.find_first_not_of("0123456789") != std::string::npos) return "";
  auto it = kLayer.find(name.substr(dot + 1));
  return it == kLayer.end() ? "" : "blk." + layer + "." + it->second;
}

// Matrices become Q4_K where the row length allows it, Q8_0 where it does not;
// vectors stay F32.
ggml_type engine_type(const SafetensorsTensor& tensor) {
  if (tensor.shape.size() != 2) return GGML_TYPE_F32;
  // The shape is [rows, columns], and a quantized row must hold whole blocks of 256 values for
  // Q4_K or 32 for Q8_0. A row of 4096 becomes Q4_K; one of 896 leaves 128 over and becomes Q8_0.
  auto row = tensor.shape[1];
  if (row % ggml_blck_size(GGML_TYPE_Q4_K) == 0) return GGML_TYPE_Q4_K;
  if (row % ggml_blck_size(GGML_TYPE_Q8_0) == 0) return GGML_TYPE_Q8_0;
  // Rows that fit neither block size, such as 100 values, are stored as half floats, which have no
  // blocks.
  return GGML_TYPE_F16;
}

// Points to a weight inside an opened file without owning it. `permute_heads` of 0 means that the
// rows are used as they are.
struct Source {
  const SafetensorsTensor* tensor = nullptr;
  std::int64_t permute_heads = 0;  // rows reordered for the engine's rotary layout
};

// State that load_safetensors_model() shares with the engine's callback. The callback returns
// nothing, so it leaves its first failure in `error`, which must be checked after the build.
struct Filler {
  std::map<std::string, Source> sources;
  std::string error;
  unsigned threads = 1;
};

// Every weight passes through 32-bit floats, since both the reordering and the quantizing work on
// those.
std::vector<float> to_floats(const SafetensorsTensor& tensor) {
  std::vector<float> out(static_cast<std::size_t>(tensor.elements()));
  switch (tensor.dtype) {
    case SafetensorsDtype::F32:
      // Copied as bytes, so the data need not be aligned for floats.
      std::memcpy(out.data(), tensor.data, out.size() * sizeof(float));
      break;
    case SafetensorsDtype::F16:
      ggml_fp16_to_fp32_row(reinterpret_cast<const ggml_fp16_t*>(tensor.data), out.data(), static_cast<std::int64_t>(out.size()));
      break;
    case SafetensorsDtype::BF16:
      ggml_bf16_to_fp32_row(reinterpret_cast<const ggml_bf16_t*>(tensor.data), out.data(), static_cast<std::int64_t>(out.size()));
      break;
  }
  return out;
}

// Rows of each head come as [two halves][half] and the engine wants [half][pairs].
std::vector<float> permute_rows(const std::vector<float>& in, std::int64_t rows, std::int64_t heads) {
  // A bias has one column, so the same code moves its single values.
  const std::int64_t columns = static_cast<std::int64_t>(in.size()) / rows;
  // Half the rows of one head; `rows` is expected to be a multiple of twice `heads`.
  const std::int64_t half = rows / heads / 2;
  std::vector<float> out(in.size());
  for (std::int64_t h = 0; h < heads; ++h) {
    for (std::int64_t s = 0; s < 2; ++s) {
      for (std::int64_t j = 0; j < half; ++j) {
        std::int64_t from = h * 2 * half + s * half + j;
        // Interleaves the two halves of a head. With one head and four rows, `half` is 2 and rows
        // 0, 1, 2, 3 come out in the order 0, 2, 1, 3.
        std::int64_t to = h * 2 * half + j * 2 + s;
        std::memcpy(&out[static_cast<std::size_t>(to * columns)], &in[static_cast<std::size_t>(from * columns)],
                    static_cast<std::size_t>(columns) * sizeof(float));
      }
    }
  }
  return out;
}

std::vector<unsigned char> quantize(ggml_type type, const std::vector<float>& floats, std::int64_t rows,
                                    std::int64_t columns, unsigned threads) {
  std::vector<unsigned char> out(ggml_row_size(type, columns) * static_cast<std::size_t>(rows));
  std::vector<std::thread> workers;
  // Rounded up, so there are never more workers than `threads`: 10 rows on 4 threads give chunks
  // of 3, 3, 3 and 1. With 3 rows and 8 threads only 3 workers start.
  const std::int64_t per = (rows + threads - 1) / threads;
  for (std::int64_t start = 0; start < rows; start += per) {
    const std::int64_t count = std::min(per, rows - start);
    workers.emplace_back([&, start, count] {
      // The engine works out the position in both buffers from the start offset, counted in
      // values, so each worker gets the base pointers. Chunks are whole rows, so no two workers
      // write to the same bytes.
      ggml_quantize_chunk(type, floats.data(), out.data(), start * columns, count, columns, nullptr);
    });
  }
  // The workers use the caller's floats and `out` by reference, so they must all end before the
  // function returns.
  for (auto& worker : workers) worker.join();
  return out;
}

// Called by the engine during the build, once the tensor has its final name, type and size. On a
// failure the tensor is left unfilled and the build runs on; load_safetensors_model() then
// discards the model.
void fill_tensor(ggml_tensor* tensor, void* user) {
  auto& filler = *static_cast<Filler*>(user);
  const std::string name = ggml_get_name(tensor);
  const std::size_t bytes = ggml_nbytes(tensor);
  auto it = filler.sources.find(name);
  if (it == filler.sources.end()) {
    // Optional weights the repository does not have take their neutral value:
    // biases add zero, scales and rotary factors multiply by one.
    const bool additive = name.ends_with(".bias");
    const bool multiplicative = name.ends_with("scale") || name.find("rope_freqs") != std::string::npos;
    // Only F32 tensors can take a neutral value. A missing matrix announced in another type, or a
    // weight with no neutral value, is an error.
    if (tensor->type == GGML_TYPE_F32 && (additive || multiplicative)) {
      std::vector<float> values(static_cast<std::size_t>(ggml_nelements(tensor)), multiplicative ? 1.0f : 0.0f);
      ggml_backend_tensor_set(tensor, values.data(), 0, bytes);
      return;
    }
    // The first failure is kept, as later ones may merely follow from it.
    if (filler.error.empty()) filler.error = "the repository has no weight for " + name;
    return;
  }
  const SafetensorsTensor& source = *it->second.tensor;
  if (source.elements() != ggml_nelements(tensor)) {
    if (filler.error.empty()) filler.error = "the weight for " + name + " has the wrong shape";
    return;
  }
  std::vector<float> floats = to_floats(source);
  // ggml puts the row length first, the reverse of the file's shape: [32000, 4096] in the file is
  // 4096 columns and 32000 rows here.
  const std::int64_t columns = tensor->ne[0];
  const std::int64_t rows = ggml_nelements(tensor) / columns;
  // Must come before quantizing, because afterwards the values sit packed in blocks.
  if (it->second.permute_heads > 0) floats = permute_rows(floats, source.shape[0], it->second.permute_heads);
  if (tensor->type == GGML_TYPE_F32) {
    ggml_backend_tensor_set(tensor, floats.data(), 0, bytes);
    return;
  }
  auto quantized = quantize(tensor->type, floats, rows, columns, filler.threads);
  ggml_backend_tensor_set(tensor, quantized.data(), 0, bytes);
}

core::Result<std::vector<std::string>, std::string> weight_files(const HubClient& hub, std::string_view repo) {
  auto listing = hub.list_files(repo);
  if (!listing) return core::fail("cannot list the repository: " + listing.error());
  auto has = [&](const char* name) { return std::find(listing->begin(), listing->end(), name) != listing->end(); };
  // A single file takes precedence over an index when the repository has both.
  if (has("model.safetensors")) return std::vector<std::string>{"model.safetensors"};
  if (!has("model.safetensors.index.json")) return core::fail(std::string("the repository has no model.safetensors"));
  auto index = fetch_json(hub, repo, "model.safetensors.index.json", std::uint64_t{16} << 20);
  if (!index) return core::fail(std::move(index).error());
  if (!index->contains("weight_map") || !(*index)["weight_map"].is_object()) {
    return core::fail(std::string("model.safetensors.index.json has no weight_map"));
  }
  // The index maps each tensor to its file, so names repeat. The set keeps each once, in sorted
  // order: 300 tensors spread over two files give two names.
  std::set<std::string> shards;
  for (const auto& [tensor, shard] : (*index)["weight_map"].items()) {
    // The names come from the repository's own data, so each is checked before it is used for a
    // fetch.
    if (!shard.is_string() || !is_valid_repo_file(shard.get<std::string>())) {
      return core::fail("model.safetensors.index.json names an invalid file for " + tensor);
    }
    shards.insert(shard.get<std::string>());
  }
  return std::vector<std::string>(shards.begin(), shards.end());
}

struct GgufDeleter {
  void operator()(gguf_context* gguf) const { gguf_free(gguf); }
};
struct GgmlDeleter {
  void operator()(ggml_context* context) const { ggml_free(context); }
};

}  // namespace

core::Result<std::unique_ptr<LocalModel>, std::string> load_safetensors_model(const HubClient& hub,
                                                                              std::string_view repo,
                                                                              const HubProgressCallback& progress) {
  // The small files come before the weights, so an unsupported architecture or a broken tokenizer
  // file fails before the large download.
  auto config_json = fetch_json(hub, repo, "config.json", std::uint64_t{4} << 20);
  if (!config_json) return core::fail(std::move(config_json).error());
  auto config = read_config(*config_json);
  if (!config) return core::fail(std::move(config).error());
  auto tokenizer = fetch_json(hub, repo, "tokenizer.json", std::uint64_t{64} << 20);
  if (!tokenizer) return core::fail(std::move(tokenizer).error());
  auto tokenizer_config = fetch_json(hub, repo, "tokenizer_config.json", std::uint64_t{4} << 20);
  if (!tokenizer_config) return core::fail(std::move(tokenizer_config).error());
  auto shards = weight_files(hub, repo);
  if (!shards) return core::fail(std::move(shards).error());

  // Filler sources point into these files, so the vector must outlive the engine's build call.
  // They are closed when this function returns.
  std::vector<std::unique_ptr<SafetensorsFile>> files;
  for (const auto& shard : *shards) {
    auto path = hub.fetch_file(repo, shard, progress);
    if (!path) return core::fail(shard + ": " + path.error());
    auto file = SafetensorsFile::open(*path);
    if (!file) return core::fail(std::move(file).error());
    files.push_back(std::move(*file));
  }

  internal::init_llama();
  std::unique_ptr<gguf_context, GgufDeleter> gguf(gguf_init_empty());
  set_hyperparameters(gguf.get(), *config, repo);
  if (auto vocabulary = internal::set_hf_tokenizer(gguf.get(), *tokenizer, *tokenizer_config, config->model_type, config->vocab);
      !vocabulary) {
    return core::fail(std::move(vocabulary).error());
  }

  Filler filler;
  filler.threads = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
  // The llama and mistral files keep the halves of each head apart, while qwen2 rows are passed on
  // in their stored order.
  const bool rotary_permute = config->model_type != "qwen2";
  for (const auto& file : files) {
    for (const auto& [name, tensor] : file->tensors()) {
      std::string target = engine_name(name);
      // Entries the engine has no use for are skipped without an error.
      if (target.empty()) continue;
      Source source{.tensor = &tensor};
      // The trailing dot matches both the weight and the bias, which must be reordered alike. Keys
      // are split by the key/value head count, which can be smaller than the query head count.
      if (rotary_permute && target.find("attn_q.") != std::string::npos) source.permute_heads = config->heads;
      if (rotary_permute && target.find("attn_k.") != std::string::npos) source.permute_heads = config->kv_heads;
      filler.sources[target] = source;
    }
  }
  // Tied embeddings: the output layer reads the input table.
  if (!filler.sources.contains("output.weight") && filler.sources.contains("token_embd.weight")) {
    // Done before the types are announced, so the output layer is announced and quantized like the
    // input table.
    filler.sources["output.weight"] = filler.sources["token_embd.weight"];
  }

  // Tensors that are not F32 are announced with their type; the engine creates the rest as F32.
  ggml_init_params params{.mem_size = (filler.sources.size() + 1) * ggml_tensor_overhead(), .mem_buffer = nullptr, .no_alloc = true};
  // With no_alloc set this holds only tensor headers, one for each source at most plus a spare.
  // The data is written later by fill_tensor().
  std::unique_ptr<ggml_context, GgmlDeleter> shapes(ggml_init(params));
  for (const auto& [name, source] : filler.sources) {
    ggml_type type = engine_type(*source.tensor);
    if (type == GGML_TYPE_F32) continue;
    // ggml takes the row length first, so the file's dimensions are passed in reverse.
    ggml_tensor* tensor = ggml_new_tensor_2d(shapes.get(), type, source.tensor->shape[1], source.tensor->shape[0]);
    // Named before it is added, because the GGUF context registers a tensor under the name it has
    // at that moment.
    ggml_set_name(tensor, name.c_str());
    gguf_add_tensor(gguf.get(), tensor);
  }

  // Clears older engine messages, so that a failed build reports its own reason.
  internal::take_engine_error("");
  llama_model* model = llama_model_init_from_user(gguf.get(), fill_tensor, &filler, internal::quiet_model_params());
  if (model == nullptr) return core::fail(internal::take_engine_error("the engine could not build the model"));
  if (!filler.error.empty()) {
    // The build can succeed even though a weight was missing or of the wrong size. No LlamaModel
    // owns the raw model yet, so it is freed by hand.
    llama_model_free(model);
    return core::fail(filler.error);
  }
  return internal::wrap_llama_model(model);
}

}  // namespace quorvel::judge
