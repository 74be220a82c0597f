/*
 * Turns the BPE model of a Hugging Face tokenizer.json, plus the settings in
 * tokenizer_config.json, into the tokenizer keys of a GGUF context. Vocabulary and added tokens
 * are first laid out in two parallel arrays indexed by token id, gaps are filled, and only then
 * are the arrays, merges, special token ids and chat template written. The id lookups run on the
 * finished arrays, so they must follow the placement steps. A missing chat template is noticed
 * last, so a failed result can leave the context partly filled.
 */
#include "judge/internal/hf_tokenizer.h"

#include <optional>
#include <vector>

namespace quorvel::judge::internal {

namespace {

using nlohmann::json;

// Ids from 0 to 4194303 are accepted. Since the arrays grow to the highest id plus one, this bound
// keeps a single huge id in the JSON from forcing a huge allocation.
constexpr std::int64_t kMaxVocabulary = 1 << 22;

// The numbers go into the GGUF file as they are, so they must match the token type values its
// readers expect.
enum TokenType : std::int32_t { kNormal = 1, kUnknown = 2, kControl = 3, kUserDefined = 4, kUnused = 5, kByte = 6 };

// A special token in tokenizer_config.json: a string, or {"content": …}.
std::optional<std::string> special_text(const json& config, const char* key) {
  // The key is tested before the lookup because operator[] on a const json has undefined behavior
  // for a missing key.
  if (!config.is_object() || !config.contains(key)) return std::nullopt;
  const json& value = config[key];
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("content") && value["content"].is_string()) {
    return value["content"].get<std::string>();
  }
  return std::nullopt;
}

// Accepts either one template string or a list of named templates, from which the first usable one
// named "default" is taken. A list without such an entry counts as having no template.
std::optional<std::string> chat_template(const json& config) {
  if (!config.is_object() || !config.contains("chat_template")) return std::nullopt;
  const json& value = config["chat_template"];
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    for (const auto& entry : value) {
      if (entry.is_object() && entry.value("name", "") == "default" && entry.contains("template") &&
          entry["template"].is_string()) {
        return entry["template"].get<std::string>();
      }
    }
  }
  return std::nullopt;
}

// Matches the form of "<0x0A>": six characters with fixed ends. The two characters in between are
// not checked to be hex digits.
bool is_byte_token(const std::string& text) {
  return text.size() == 6 && text.starts_with("<0x") && text.back() == '>';
}

}  // namespace

core::Result<core::Ok, std::string> set_hf_tokenizer(gguf_context* gguf, const json& tokenizer,
                                                     const json& tokenizer_config, const std::string& model_type,
                                                     std::int64_t vocab_size) {
  if (!tokenizer.is_object() || !tokenizer.contains("model") || !tokenizer["model"].is_object()) {
    return core::fail(std::string("tokenizer.json has no `model`"));
  }
  const json& model = tokenizer["model"];
  if (model.value("type", "") != "BPE" || !model.contains("vocab") || !model["vocab"].is_object()) {
    return core::fail(std::string("tokenizer.json holds no BPE vocabulary"));
  }
  // Byte fallback in the model is what selects the SentencePiece flavor below: byte token types,
  // the "llama" model name and the scores.
  const bool sentencepiece = model.value("byte_fallback", false);

  std::vector<std::optional<std::string>> tokens;
  std::vector<std::int32_t> types;
  // Stores a token at its id and grows both arrays together, so they stay equally long. Ids
  // skipped on the way stay empty and are typed kUnused. A second call for the same id replaces
  // text and type.
  auto place = [&](std::int64_t id, std::string text, std::int32_t type) -> bool {
    if (id < 0 || id >= kMaxVocabulary) return false;
    if (static_cast<std::size_t>(id) >= tokens.size()) {
      tokens.resize(static_cast<std::size_t>(id) + 1);
      types.resize(static_cast<std::size_t>(id) + 1, kUnused);
    }
    tokens[static_cast<std::size_t>(id)] = std::move(text);
    types[static_cast<std::size_t>(id)] = type;
    return true;
  };
  for (const auto& [text, id] : model["vocab"].items()) {
    if (!id.is_number_integer()) return core::fail("tokenizer.json: token " + text + " has no integer id");
    std::int32_t type = sentencepiece && is_byte_token(text) ? kByte : kNormal;
    if (!place(id.get<std::int64_t>(), text, type)) return core::fail(std::string("tokenizer.json: token id out of range"));
  }
  // Added tokens come after the vocabulary so that they win: if id 5 was placed as kNormal and is
  // listed here as special, it ends up as kControl. Malformed entries are skipped, but an id out
  // of range fails the whole conversion.
  if (tokenizer.contains("added_tokens") && tokenizer["added_tokens"].is_array()) {
    for (const auto& added : tokenizer["added_tokens"]) {
      if (!added.is_object() || !added.contains("id") || !added["id"].is_number_integer() ||
          !added.contains("content") || !added["content"].is_string()) {
        continue;
      }
      std::int32_t type = added.value("special", false) ? kControl : kUserDefined;
      if (!place(added["id"].get<std::int64_t>(), added["content"].get<std::string>(), type)) {
        return core::fail(std::string("tokenizer.json: added token id out of range"));
      }
    }
  }
  // Pads the arrays up to the size the caller gives. With ids 0 to 4 placed and a vocab_size of 8,
  // ids 5 to 7 are added as unused and get the texts "[PAD5]" to "[PAD7]" below.
  if (vocab_size > static_cast<std::int64_t>(tokens.size()) && vocab_size <= kMaxVocabulary) {
    tokens.resize(static_cast<std::size_t>(vocab_size));
    types.resize(static_cast<std::size_t>(vocab_size), kUnused);
  }
  // Sized once and not resized afterwards, because `pointers` refers into these strings and moving
  // them would leave it dangling.
  std::vector<std::string> texts(tokens.size());
  std::vector<const char*> pointers(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    texts[i] = tokens[i] ? *tokens[i] : "[PAD" + std::to_string(i) + "]";
    pointers[i] = texts[i].c_str();
  }

  gguf_set_val_str(gguf, "tokenizer.ggml.model", sentencepiece ? "llama" : "gpt2");
  // The model type is tested first, so "qwen2" keeps its own pre-tokenizer name whatever the byte
  // fallback says.
  gguf_set_val_str(gguf, "tokenizer.ggml.pre", model_type == "qwen2" ? "qwen2" : sentencepiece ? "default" : "llama-bpe");
  gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", pointers.data(), pointers.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
  if (sentencepiece) {
    // Earlier pieces win, as the merge ranks of the original vocabulary order them.
    std::vector<float> scores(tokens.size());
    // Scores fall with the id: 0, -1, -2 and so on.
    for (std::size_t i = 0; i < scores.size(); ++i) scores[i] = -static_cast<float>(i);
    gguf_set_arr_data(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
  }
  std::vector<std::string> merges;
  if (model.contains("merges") && model["merges"].is_array()) {
    for (const auto& merge : model["merges"]) {
      // Merges come either as one string, "a b", or as a pair, ["a", "b"]; the pair is joined with
      // a space so that both end up in the same form.
      if (merge.is_string()) {
        merges.push_back(merge.get<std::string>());
      } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
        merges.push_back(merge[0].get<std::string>() + " " + merge[1].get<std::string>());
      }
    }
  }
  // Collected only after `merges` is complete, since push_back may move the strings and invalidate
  // earlier pointers.
  std::vector<const char*> merge_pointers;
  for (const auto& merge : merges) merge_pointers.push_back(merge.c_str());
  gguf_set_arr_str(gguf, "tokenizer.ggml.merges", merge_pointers.data(), merge_pointers.size());

  // Finds the lowest id whose text equals `text`. It checks `tokens` as well as the text, so a
  // "[PAD…]" filler can't be taken for a real token. A special token that is not in the vocabulary
  // gives no id, and its key is left out.
  auto id_of = [&](const std::optional<std::string>& text) -> std::optional<std::uint32_t> {
    if (!text) return std::nullopt;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (tokens[i] && *tokens[i] == *text) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
  };
  auto bos = id_of(special_text(tokenizer_config, "bos_token"));
  if (bos) gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", *bos);
  if (auto eos = id_of(special_text(tokenizer_config, "eos_token"))) gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", *eos);
  if (auto pad = id_of(special_text(tokenizer_config, "pad_token"))) gguf_set_val_u32(gguf, "tokenizer.ggml.padding_token_id", *pad);
  if (auto unk = id_of(special_text(tokenizer_config, "unk_token"))) gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", *unk);
  // Without a begin token of its own the engine would put its default id, some
  // ordinary token, in front of every prompt.
  bool add_bos = bos.has_value() && model_type != "qwen2";
  // An explicit boolean in the config overrides the default above, also for qwen2, but only when a
  // begin token was found.
  if (bos && tokenizer_config.is_object() && tokenizer_config.contains("add_bos_token") &&
      tokenizer_config["add_bos_token"].is_boolean()) {
    add_bos = tokenizer_config["add_bos_token"].get<bool>();
  }
  gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", add_bos);
  auto tmpl = chat_template(tokenizer_config);
  if (!tmpl) return core::fail(std::string("tokenizer_config.json has no chat template"));
  gguf_set_val_str(gguf, "tokenizer.chat_template", tmpl->c_str());
  return core::Ok{};
}

}  // namespace quorvel::judge::internal
