/*
 * Generates small random-weight models so that tests need no real download. write_tiny_gguf()
 * writes a float GGUF file, tiny_safetensors_repo() builds the files of a safetensors repository
 * in memory, and write_tiny_repo_reference_gguf() writes that repository's weights as a Q4_K GGUF
 * file to compare with. They share one vocabulary of 259 tokens, in which a byte's token id is its
 * value. Weights come from one seeded stream per model, so the order in which tensors are created
 * is part of the result: reordering the calls changes the model that a seed gives.
 */
#include "local_models/tiny_model.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <atomic>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <ggml.h>
#include <gguf.h>

namespace quorvel::judge::testing {

namespace {

// The width must divide evenly by the heads: 64 / 4 gives 16 per head, and two key-value heads
// make the key and value matrices 32 wide.
constexpr int kEmbedding = 64;
constexpr int kHeads = 4;
constexpr int kKeyValueHeads = 2;
constexpr int kFeedForward = 128;
constexpr int kContext = 8192;
// These ids must match the order in which tiny_vocabulary() appends its three control tokens after
// the 256 byte tokens.
constexpr int kEndOfText = 256;
constexpr int kImStart = 257;
constexpr int kImEnd = 258;

// Encodes code points up to 0xFFFF; there is no four-byte form. The vocabulary stays well below
// that. Example: 0x120 becomes C4 A0, from 0xC0 | 4 and 0x80 | 0x20.
void append_utf8(std::string& out, unsigned code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// splitmix64: the same numbers on every platform, unlike <random>'s distributions.
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  // Moves the state on by one step per call and returns a value between -scale and scale. Equal
  // seeds therefore give equal sequences, as long as the calls come in the same order.
  float uniform(float scale) {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The shift leaves 53 bits, as many as a double holds exactly, so the quotient lies in [0, 1)
    // without rounding up to 1.
    double unit = static_cast<double>(z >> 11) / static_cast<double>(1ULL << 53);
    return static_cast<float>((unit * 2.0 - 1.0) * scale);
  }

 private:
  std::uint64_t state_;
};

// Creates tensors in the ggml context and registers them with the GGUF context. The values are
// filled in after registration, which works because they are read when the file is written; both
// contexts must live until then. It does not free them: write_tiny_gguf() does.
struct Writer {
  ggml_context* tensors;
  gguf_context* gguf;
  Numbers numbers;

  ggml_tensor* add(const std::string& name, std::int64_t columns, std::int64_t rows = 1) {
    // One row gives a one-dimensional tensor, which is how the bias vectors are made through
    // random().
    ggml_tensor* tensor = rows == 1 ? ggml_new_tensor_1d(tensors, GGML_TYPE_F32, columns)
                                    : ggml_new_tensor_2d(tensors, GGML_TYPE_F32, columns, rows);
    ggml_set_name(tensor, name.c_str());
    gguf_add_tensor(gguf, tensor);
    return tensor;
  }
  void random(const std::string& name, std::int64_t columns, std::int64_t rows) {
    ggml_tensor* tensor = add(name, columns, rows);
    // Shrinks the values as rows get longer, so sums over a row stay moderate. For 64 columns the
    // scale is 1/8, and the factor 3 below gives values within 0.375 of zero.
    float scale = 1.0f / std::sqrt(static_cast<float>(columns));
    auto* data = static_cast<float*>(tensor->data);
    for (std::int64_t i = 0; i < columns * rows; ++i) data[i] = numbers.uniform(scale) * 3.0f;
  }
  // Used for the normalisation weights, where ones leave the normalised values as they are.
  void ones(const std::string& name, std::int64_t size) {
    ggml_tensor* tensor = add(name, size);
    auto* data = static_cast<float*>(tensor->data);
    for (std::int64_t i = 0; i < size; ++i) data[i] = 1.0f;
  }
};

// Writes the model's sizes under keys that start with the architecture's name, then the tokenizer.
// The sizes must agree with the tensors that the caller adds, or loading fails.
void write_metadata(gguf_context* gguf, const TinyModelOptions& options, const std::vector<std::string>& vocabulary) {
  const std::string arch = options.architecture;
  gguf_set_val_str(gguf, "general.architecture", arch.c_str());
  gguf_set_val_str(gguf, "general.name", "tiny test model");
  gguf_set_val_u32(gguf, (arch + ".context_length").c_str(), kContext);
  gguf_set_val_u32(gguf, (arch + ".embedding_length").c_str(), kEmbedding);
  gguf_set_val_u32(gguf, (arch + ".block_count").c_str(), static_cast<std::uint32_t>(options.layers));
  gguf_set_val_u32(gguf, (arch + ".feed_forward_length").c_str(), kFeedForward);
  gguf_set_val_u32(gguf, (arch + ".attention.head_count").c_str(), kHeads);
  gguf_set_val_u32(gguf, (arch + ".attention.head_count_kv").c_str(), kKeyValueHeads);
  gguf_set_val_f32(gguf, (arch + ".attention.layer_norm_rms_epsilon").c_str(), 1e-6f);
  gguf_set_val_f32(gguf, (arch + ".rope.freq_base").c_str(), 10000.0f);

  std::vector<const char*> tokens;
  std::vector<std::int32_t> types;
  for (std::size_t i = 0; i < vocabulary.size(); ++i) {
    // These pointers lead into `vocabulary`, which has to stay unchanged until the token array has
    // been set.
    tokens.push_back(vocabulary[i].c_str());
    types.push_back(i < 256 ? 1 : 3);  // normal, control
  }
  gguf_set_val_str(gguf, "tokenizer.ggml.model", "gpt2");
  gguf_set_val_str(gguf, "tokenizer.ggml.pre", "qwen2");
  gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
  // With no merges the tokenizer can never join two bytes, so ordinary text costs one token per
  // byte. Tests that count tokens rely on this.
  gguf_set_arr_str(gguf, "tokenizer.ggml.merges", nullptr, 0);
  gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", kEndOfText);
  // The end of a chat turn also ends the reply; this is the token that end_bias raises in
  // write_tiny_gguf().
  gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", kImEnd);
  gguf_set_val_u32(gguf, "tokenizer.ggml.padding_token_id", kEndOfText);
  gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", false);
  gguf_set_val_str(gguf, "tokenizer.chat_template", kChatMlTemplate);
}

}  // namespace

// Builds the byte-level alphabet that GPT-2 style tokenizers use, with each byte's token at the
// index equal to its value. Printable bytes stand for themselves, and the other 68 take the code
// points from 256 on in byte order. Example: the space, byte 32, comes after 32 other unprintable
// bytes and so becomes 256 + 32 = 288, or U+0120.
std::vector<std::string> tiny_vocabulary() {
  std::vector<std::string> vocabulary(256);
  unsigned extra = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
    append_utf8(vocabulary[byte], printable ? byte : 256 + extra++);
  }
  vocabulary.push_back("<|endoftext|>");
  vocabulary.push_back("<|im_start|>");
  vocabulary.push_back("<|im_end|>");
  return vocabulary;
}

// Writes a complete model with `layers` blocks and throws if the file cannot be written. The
// output bias is what lets tests steer the replies.
void write_tiny_gguf(const std::filesystem::path& path, const TinyModelOptions& options) {
  const auto vocabulary = tiny_vocabulary();
  const auto vocab_size = static_cast<std::int64_t>(vocabulary.size());
  const std::int64_t kv = kEmbedding / kHeads * kKeyValueHeads;

  // Counts the floats of the tensors added below and must be kept in step with them. One layer
  // takes 8192 + 4096 + 24576 + 192 + 64 = 37120; with the 33475 outside the layers, a one-layer
  // model has 70595.
  std::size_t floats = 2 * vocab_size * kEmbedding + vocab_size + kEmbedding +
                       options.layers * (2 * kEmbedding * kEmbedding + 2 * kEmbedding * kv + 3 * kEmbedding * kFeedForward +
                                         3 * kEmbedding + 2 * kv);
  // The pool has a fixed size and does not grow. Each layer adds 12 tensors and 4 lie outside the
  // layers, so 64 overheads per layer plus 128 more leave room for alignment as well.
  ggml_init_params params{.mem_size = floats * sizeof(float) + 64 * ggml_tensor_overhead() * (options.layers + 2),
                          .mem_buffer = nullptr,
                          .no_alloc = false};
  Writer writer{ggml_init(params), gguf_init_empty(), Numbers(options.seed)};
  write_metadata(writer.gguf, options, vocabulary);

  writer.random("token_embd.weight", kEmbedding, vocab_size);
  for (int layer = 0; layer < options.layers; ++layer) {
    const std::string block = "blk." + std::to_string(layer) + ".";
    writer.ones(block + "attn_norm.weight", kEmbedding);
    writer.random(block + "attn_q.weight", kEmbedding, kEmbedding);
    writer.random(block + "attn_k.weight", kEmbedding, kv);
    writer.random(block + "attn_v.weight", kEmbedding, kv);
    writer.random(block + "attn_q.bias", kEmbedding, 1);
    writer.random(block + "attn_k.bias", kv, 1);
    writer.random(block + "attn_v.bias", kv, 1);
    writer.random(block + "attn_output.weight", kEmbedding, kEmbedding);
    writer.ones(block + "ffn_norm.weight", kEmbedding);
    writer.random(block + "ffn_gate.weight", kEmbedding, kFeedForward);
    writer.random(block + "ffn_up.weight", kEmbedding, kFeedForward);
    writer.random(block + "ffn_down.weight", kFeedForward, kEmbedding);
  }
  writer.ones("output_norm.weight", kEmbedding);
  writer.random("output.weight", kEmbedding, vocab_size);
  // Added to the token scores. Zero leaves the random scores as they are, and a large value makes
  // one token win each time. After RMS normalisation the 64 values have a length of at most 8, and
  // an output row has at most 8 * 0.375 = 3, so a random score stays within 24 of zero and 1000
  // wins easily.
  ggml_tensor* bias = writer.add("output.bias", vocab_size);
  auto* data = static_cast<float*>(bias->data);
  for (std::int64_t i = 0; i < vocab_size; ++i) data[i] = 0.0f;
  data[kImEnd] = options.end_bias;
  // The token id is the byte's value, so the byte indexes the bias directly. A value outside 0 to
  // 255 forces nothing.
  if (options.forced_byte >= 0 && options.forced_byte < 256) data[options.forced_byte] = 1000.0f;

  bool written = gguf_write_to_file(writer.gguf, path.c_str(), false);
  // Both contexts are freed before the throw, so a failed write does not leak them.
  gguf_free(writer.gguf);
  ggml_free(writer.tensors);
  if (!written) throw std::runtime_error("could not write " + path.string());
}

// Goes through a temporary file because the GGUF writer takes a path. The process id and the
// atomic counter keep names apart between processes and between calls in one process.
std::string tiny_gguf_bytes(const TinyModelOptions& options) {
  static std::atomic<int> counter{0};
  auto path = std::filesystem::path(::testing::TempDir()) /
              ("tiny-model-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".gguf");
  write_tiny_gguf(path, options);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace quorvel::judge::testing

namespace quorvel::judge::testing {

namespace {

// Q4_K packs weights in blocks of 256, so each row length has to be a multiple of 256. That is why
// this model is wider than the one above; its feed-forward rows of 512 fill two blocks.
constexpr int kRepoWidth = 256;
constexpr int kRepoHeads = 4;
constexpr int kRepoKeyValueHeads = 2;
constexpr int kRepoFeedForward = 512;

// Keeps the upper 16 bits of a float, rounded to the nearest value with ties to even. When the
// lower half is exactly 0x8000, adding 0x7FFF does not carry and an even upper half stays; an odd
// one gets 1 more, carries, and becomes even.
std::uint16_t to_bf16(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  bits += 0x7FFF + ((bits >> 16) & 1);
  return static_cast<std::uint16_t>(bits >> 16);
}

// Collects tensors into the two parts of a safetensors file, the JSON header and the data block.
// It also keeps each random matrix as floats, so that the reference GGUF file can be made from the
// same numbers.
class SafetensorsWriter {
 public:
  explicit SafetensorsWriter(std::uint64_t seed) : numbers_(seed) {}

  struct Matrix {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::vector<float> values;  // as stored, after rounding to BF16
  };

  void random(const std::string& name, std::int64_t rows, std::int64_t columns) {
    float scale = 3.0f / std::sqrt(static_cast<float>(columns));
    std::string bytes;
    Matrix& matrix = matrices_[name];
    matrix = {rows, columns, {}};
    for (std::int64_t i = 0; i < rows * columns; ++i) {
      std::uint16_t half = to_bf16(numbers_.uniform(scale));
      // The low byte goes first, as the format stores numbers in little-endian order.
      bytes += static_cast<char>(half & 0xFF);
      bytes += static_cast<char>(half >> 8);
      // A BF16 number is the upper half of a float, so shifting it back gives exactly the stored
      // value. Keeping the unrounded number instead would make the reference differ from what a
      // reader of the file sees.
      std::uint32_t bits = std::uint32_t{half} << 16;
      float rounded = 0;
      std::memcpy(&rounded, &bits, sizeof rounded);
      matrix.values.push_back(rounded);
    }
    add(name, "BF16", {rows, columns}, bytes);
  }
  const std::map<std::string, Matrix>& matrices() const { return matrices_; }
  // Not recorded in matrices(); the reference writer creates its own vectors of ones.
  void ones(const std::string& name, std::int64_t size) {
    std::string bytes;
    for (std::int64_t i = 0; i < size; ++i) {
      float one = 1.0f;
      bytes.append(reinterpret_cast<const char*>(&one), sizeof one);
    }
    add(name, "F32", {size}, bytes);
  }
  // Puts the file together: the header's length as eight little-endian bytes, the header, then the
  // data. A header of 300 bytes, 0x12C, starts the file with 2C 01 and six zero bytes.
  std::string file() const {
    std::string text = header_.dump();
    std::string out;
    std::uint64_t size = text.size();
    for (int i = 0; i < 8; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
    return out + text + data_;
  }

 private:
  void add(const std::string& name, const char* dtype, std::vector<std::int64_t> shape, const std::string& bytes) {
    // Offsets count from the start of the data block, end excluded, so they must be taken before
    // the bytes are appended. The 259 x 256 BF16 embedding gets 0 to 132608, and the 1024 bytes of
    // ones after it get 132608 to 133632.
    header_[name] = {{"dtype", dtype}, {"shape", shape}, {"data_offsets", {data_.size(), data_.size() + bytes.size()}}};
    data_ += bytes;
  }
  Numbers numbers_;
  nlohmann::json header_ = nlohmann::json::object();
  std::string data_;
  std::map<std::string, Matrix> matrices_;
};

// The single source of weights for the repository and its reference. Both call it with a seed, so
// equal seeds give equal matrices. Shapes are rows first here, and the key and value matrices have
// 256 / 4 * 2 = 128 rows. There is no separate output matrix, because the config ties it to the
// embedding.
SafetensorsWriter repo_weights(std::uint64_t seed) {
  const std::int64_t vocab_size = static_cast<std::int64_t>(tiny_vocabulary().size());
  const std::int64_t kv = kRepoWidth / kRepoHeads * kRepoKeyValueHeads;
  SafetensorsWriter weights(seed);
  weights.random("model.embed_tokens.weight", vocab_size, kRepoWidth);
  weights.ones("model.layers.0.input_layernorm.weight", kRepoWidth);
  weights.random("model.layers.0.self_attn.q_proj.weight", kRepoWidth, kRepoWidth);
  weights.random("model.layers.0.self_attn.k_proj.weight", kv, kRepoWidth);
  weights.random("model.layers.0.self_attn.v_proj.weight", kv, kRepoWidth);
  weights.random("model.layers.0.self_attn.o_proj.weight", kRepoWidth, kRepoWidth);
  weights.ones("model.layers.0.post_attention_layernorm.weight", kRepoWidth);
  weights.random("model.layers.0.mlp.gate_proj.weight", kRepoFeedForward, kRepoWidth);
  weights.random("model.layers.0.mlp.up_proj.weight", kRepoFeedForward, kRepoWidth);
  weights.random("model.layers.0.mlp.down_proj.weight", kRepoWidth, kRepoFeedForward);
  weights.ones("model.norm.weight", kRepoWidth);
  return weights;
}

}  // namespace

// Returns pairs of file name and content for a one-layer model. The sizes in the config must match
// the shapes in repo_weights().
std::vector<std::pair<std::string, std::string>> tiny_safetensors_repo(const TinyRepoOptions& options) {
  const auto vocabulary = tiny_vocabulary();
  const auto vocab_size = static_cast<std::int64_t>(vocabulary.size());
  nlohmann::json config = {{"architectures", {options.architecture}},
                           {"model_type", options.model_type},
                           {"hidden_size", kRepoWidth},
                           {"intermediate_size", kRepoFeedForward},
                           {"num_hidden_layers", 1},
                           {"num_attention_heads", kRepoHeads},
                           {"num_key_value_heads", kRepoKeyValueHeads},
                           {"max_position_embeddings", 4096},
                           {"rms_norm_eps", 1e-6},
                           {"rope_theta", 10000.0},
                           {"tie_word_embeddings", true},
                           {"vocab_size", vocab_size}};
  nlohmann::json vocab = nlohmann::json::object();
  // The ids are stored as values, so the order in which the JSON object keeps its keys does not
  // matter. The three control tokens go into added_tokens instead, with the ids that follow.
  for (std::int64_t i = 0; i < 256; ++i) vocab[vocabulary[static_cast<std::size_t>(i)]] = i;
  nlohmann::json added = nlohmann::json::array();
  for (std::int64_t i = 256; i < vocab_size; ++i) {
    added.push_back({{"id", i}, {"content", vocabulary[static_cast<std::size_t>(i)]}, {"special", true}});
  }
  nlohmann::json tokenizer = {{"added_tokens", added},
                              {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}};
  nlohmann::json tokenizer_config = {{"chat_template", kChatMlTemplate},
                                     {"eos_token", "<|im_end|>"},
                                     {"pad_token", "<|endoftext|>"},
                                     {"bos_token", nullptr}};

  SafetensorsWriter weights = repo_weights(options.seed);
  return {{"config.json", config.dump()},
          {"tokenizer.json", tokenizer.dump()},
          {"tokenizer_config.json", tokenizer_config.dump()},
          {"model.safetensors", weights.file()}};
}

// Writes what a Q4_K conversion of tiny_safetensors_repo() with the same seed should hold, for
// tests to compare with. It throws if the file cannot be written.
void write_tiny_repo_reference_gguf(const std::filesystem::path& path, std::uint64_t seed) {
  const auto vocabulary = tiny_vocabulary();
  const SafetensorsWriter weights = repo_weights(seed);
  std::size_t bytes = 0;
  for (const auto& [name, matrix] : weights.matrices()) bytes += matrix.values.size() * sizeof(float);
  // Sized as if the matrices stayed 32-bit floats. Q4_K needs far less, 144 bytes instead of 1024
  // for a row of 256, so this is ample; the extra term covers the three vectors of ones.
  ggml_init_params params{.mem_size = bytes + 3 * kRepoWidth * sizeof(float) + 32 * ggml_tensor_overhead(),
                          .mem_buffer = nullptr,
                          .no_alloc = false};
  ggml_context* tensors = ggml_init(params);
  gguf_context* gguf = gguf_init_empty();
  write_metadata(gguf, {}, vocabulary);
  // Setting a key again replaces its value. These calls put the repository's sizes over the
  // smaller model's under the qwen2 prefix, for example a width of 256 instead of 64.
  gguf_set_val_u32(gguf, "qwen2.context_length", 4096);
  gguf_set_val_u32(gguf, "qwen2.embedding_length", kRepoWidth);
  gguf_set_val_u32(gguf, "qwen2.block_count", 1);
  gguf_set_val_u32(gguf, "qwen2.feed_forward_length", kRepoFeedForward);
  gguf_set_val_u32(gguf, "qwen2.attention.head_count", kRepoHeads);
  gguf_set_val_u32(gguf, "qwen2.attention.head_count_kv", kRepoKeyValueHeads);

  auto matrix = [&](const std::string& gguf_name, const std::string& hf_name) {
    const auto& source = weights.matrices().at(hf_name);
    // ggml takes the row length first, so columns come before rows, the reverse of the safetensors
    // shape.
    ggml_tensor* tensor = ggml_new_tensor_2d(tensors, GGML_TYPE_Q4_K, source.columns, source.rows);
    ggml_set_name(tensor, gguf_name.c_str());
    // Quantises all rows at once, straight into the tensor's memory. The null stands for no
    // importance matrix, which this type does not need.
    ggml_quantize_chunk(GGML_TYPE_Q4_K, source.values.data(), tensor->data, 0, source.rows, source.columns, nullptr);
    gguf_add_tensor(gguf, tensor);
  };
  auto ones = [&](const std::string& name) {
    ggml_tensor* tensor = ggml_new_tensor_1d(tensors, GGML_TYPE_F32, kRepoWidth);
    ggml_set_name(tensor, name.c_str());
    for (int i = 0; i < kRepoWidth; ++i) static_cast<float*>(tensor->data)[i] = 1.0f;
    gguf_add_tensor(gguf, tensor);
  };
  // The tensor names pair up GGUF and safetensors spelling. A name missing from repo_weights()
  // makes at() throw.
  matrix("token_embd.weight", "model.embed_tokens.weight");
  ones("blk.0.attn_norm.weight");
  matrix("blk.0.attn_q.weight", "model.layers.0.self_attn.q_proj.weight");
  matrix("blk.0.attn_k.weight", "model.layers.0.self_attn.k_proj.weight");
  matrix("blk.0.attn_v.weight", "model.layers.0.self_attn.v_proj.weight");
  matrix("blk.0.attn_output.weight", "model.layers.0.self_attn.o_proj.weight");
  ones("blk.0.ffn_norm.weight");
  matrix("blk.0.ffn_gate.weight", "model.layers.0.mlp.gate_proj.weight");
  matrix("blk.0.ffn_up.weight", "model.layers.0.mlp.up_proj.weight");
  matrix("blk.0.ffn_down.weight", "model.layers.0.mlp.down_proj.weight");
  ones("output_norm.weight");
  bool written = gguf_write_to_file(gguf, path.c_str(), false);
  gguf_free(gguf);
  ggml_free(tensors);
  if (!written) throw std::runtime_error("could not write " + path.string());
}

}  // namespace quorvel::judge::testing
