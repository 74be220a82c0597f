/*
 * Runs chats in process on llama.cpp. Loading sets the engine up once, empties the shared error
 * slot, reads the weights and hands the raw model to a LlamaModel, which owns it from then on. A
 * chat turns its messages into template text, then tokens, gets a cleared or larger context, and
 * loops: decode, pick a token, feed it back. The collected bytes become valid UTF-8 at the end.
 * Chats change the object's one context without a lock, so callers must run them one at a time per
 * model.
 */
#include "judge/local_engine.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <thread>

#include <llama.h>

#include "core/unicode.h"
#include "judge/internal/llama_model.h"

namespace quorvel::judge {

namespace {

// The engine logs through one process-wide callback: nothing reaches standard
// error, and the last error line becomes the reason of a failed load.
std::mutex log_mutex;
// Guarded by log_mutex. A later error overwrites an earlier one, and take_engine_error() empties
// the slot as it reads it.
std::string last_engine_error;

void keep_engine_errors(ggml_log_level level, const char* text, void*) {
  if (level != GGML_LOG_LEVEL_ERROR || text == nullptr) return;
  // The text is copied and trimmed before the lock is taken. A line that is blank after trimming
  // is dropped, so it can't replace a real reason.
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  std::lock_guard lock(log_mutex);
  last_engine_error = std::move(line);
}

// Returning true lets a load go on; false would abort it. Without a callback the engine installs
// its own, which logs progress dots.
bool ignore_progress(float, void*) { return true; }

// Token pieces are bytes, and a model can emit a multi-byte character cut short:
// keep valid characters, replace every other byte with U+FFFD.
std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t length = 1;
    auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length to try: 0xE2 asks for 3 bytes. A stray continuation byte such
    // as 0x82 keeps length 1 and then fails the validity check.
    if (lead >= 0xC0) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::string_view piece = bytes.substr(i, length);
    if (piece.size() == length && core::is_valid_utf8(piece)) {
      out.append(piece);
      i += length;
    } else {
      // Moving on by one byte, not by the whole piece, keeps what follows: E2 82 41 becomes two
      // replacement characters and then "A".
      out.append("\xEF\xBF\xBD");
      i += 1;
    }
  }
  return out;
}

// A small model runs fastest on one thread, and the tests rely on that for
// reproducible replies; a real one uses the cores.
int thread_count(const llama_model* model) {
  constexpr std::uint64_t kSmallModelBytes = std::uint64_t{64} << 20;
  if (llama_model_size(model) < kSmallModelBytes) return 1;
  // hardware_concurrency() returns 0 when the count is unknown, hence the lower bound. 16 cores
  // give 8 threads.
  unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  return static_cast<int>(std::min(cores, 8U));
}

struct ModelDeleter {
  void operator()(llama_model* model) const { llama_model_free(model); }
};
struct ContextDeleter {
  void operator()(llama_context* context) const { llama_free(context); }
};

class LlamaModel final : public LocalModel {
 public:
  explicit LlamaModel(llama_model* model) : model_(model), vocab_(llama_model_get_vocab(model)) {}

  core::Result<LocalReply, std::string> chat(const std::vector<LocalMessage>& messages,
                                             int max_tokens) override;
  std::uint64_t weight_bytes() const override { return llama_model_size(model_.get()); }
  core::Result<core::Ok, std::string> start() override {
    constexpr std::uint32_t kFirstContext = 2048;
    // The lower bound of 1 keeps a zero or negative training length out of the unsigned cast. A
    // model trained on 32768 tokens starts with 2048, one trained on 512 with 512.
    auto limit = static_cast<std::uint32_t>(std::max(llama_model_n_ctx_train(model_.get()), 1));
    return ensure_context(std::min(kFirstContext, limit));
  }

 private:
  core::Result<std::string, std::string> format(const std::vector<LocalMessage>& messages) const;
  core::Result<std::vector<llama_token>, std::string> tokenize(const std::string& text) const;
  core::Result<core::Ok, std::string> ensure_context(std::uint32_t tokens);
  std::string piece(llama_token token) const;

  // Declared before context_ so that it is destroyed after it, since the context works on this
  // model. vocab_ also belongs to the model and is not freed here.
  std::unique_ptr<llama_model, ModelDeleter> model_;
  const llama_vocab* vocab_;
  std::unique_ptr<llama_context, ContextDeleter> context_;
  // The size context_ was created with, 0 while there is none.
  std::uint32_t context_tokens_ = 0;
};

core::Result<std::string, std::string> LlamaModel::format(const std::vector<LocalMessage>& messages) const {
  std::vector<llama_chat_message> chat;
  chat.reserve(messages.size());
  std::size_t bytes = 0;
  for (const auto& message : messages) {
    // The engine's message struct only borrows these strings, so `messages` must stay unchanged
    // until the template has been applied.
    chat.push_back({message.role.c_str(), message.content.c_str()});
    bytes += message.role.size() + message.content.size();
  }
  const char* tmpl = llama_model_chat_template(model_.get(), nullptr);
  if (tmpl == nullptr) return core::fail(std::string("the model carries no chat template"));
  // A first guess that usually avoids a second pass: "user" and "Hello" are 9 bytes, giving a
  // buffer of 274.
  std::string out(bytes * 2 + 256, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // `true` ends the text with the opening of an assistant turn, so the model answers instead of
    // continuing the user's message. The return value is the full length needed, even when the
    // buffer was too small.
    int32_t size = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, out.data(),
                                             static_cast<int32_t>(std::min<std::size_t>(out.size(), INT32_MAX)));
    if (size < 0) return core::fail(std::string("the model's chat template is not one the engine knows"));
    if (static_cast<std::size_t>(size) <= out.size()) {
      out.resize(static_cast<std::size_t>(size));
      return out;
    }
    out.resize(static_cast<std::size_t>(size));
  }
  return core::fail(std::string("the chat template gave no stable result"));
}

core::Result<std::vector<llama_token>, std::string> LlamaModel::tokenize(const std::string& text) const {
  // Keeps the length, and the two extra slots below, within the engine's 32-bit sizes.
  if (text.size() > INT32_MAX / 2) return core::fail(std::string("the prompt is too long"));
  // A template that writes the begin token itself must not get a second one.
  bool add_special = true;
  llama_token bos = llama_vocab_bos(vocab_);
  if (bos != LLAMA_TOKEN_NULL) {
    const char* bos_text = llama_vocab_get_text(vocab_, bos);
    if (bos_text != nullptr && *bos_text != '\0' && text.starts_with(bos_text)) add_special = false;
  }
  auto length = static_cast<int32_t>(text.size());
  std::vector<llama_token> tokens(text.size() + 2);
  // The last argument lets control markers written by the template become their single tokens
  // instead of plain text.
  int32_t count = llama_tokenize(vocab_, text.data(), length, tokens.data(),
                                 static_cast<int32_t>(tokens.size()), add_special, true);
  // A negative count is the number of slots needed, negated, so one retry with that size is
  // enough.
  if (count < 0) {
    tokens.resize(static_cast<std::size_t>(-static_cast<std::int64_t>(count)));
    count = llama_tokenize(vocab_, text.data(), length, tokens.data(), static_cast<int32_t>(tokens.size()),
                           add_special, true);
  }
  if (count < 0) return core::fail(std::string("the prompt could not be tokenized"));
  tokens.resize(static_cast<std::size_t>(count));
  return tokens;
}

// One context is kept and reused; a longer prompt replaces it with a larger one.
core::Result<core::Ok, std::string> LlamaModel::ensure_context(std::uint32_t tokens) {
  if (context_ && context_tokens_ >= tokens) {
    // Without clearing, the new prompt would be decoded after the previous chat's tokens.
    llama_memory_clear(llama_get_memory(context_.get()), true);
    return core::Ok{};
  }
  // The old context goes first, so that two are never held in memory together.
  context_.reset();
  llama_context_params params = llama_context_default_params();
  params.n_ctx = tokens;
  // chat() decodes the whole prompt as one batch, so a batch must be able to hold as many tokens
  // as the context.
  params.n_batch = tokens;
  params.n_seq_max = 1;
  params.n_threads = thread_count(model_.get());
  params.n_threads_batch = params.n_threads;
  params.no_perf = true;
  context_.reset(llama_init_from_model(model_.get(), params));
  if (!context_) {
    context_tokens_ = 0;
    return core::fail("could not create a context of " + std::to_string(tokens) + " tokens");
  }
  context_tokens_ = tokens;
  return core::Ok{};
}

std::string LlamaModel::piece(llama_token token) const {
  std::string out(64, '\0');
  int32_t size = llama_token_to_piece(vocab_, token, out.data(), static_cast<int32_t>(out.size()), 0, false);
  // As with tokenizing, a negative size is the room needed. Control tokens are not rendered, so a
  // piece can be empty.
  if (size < 0) {
    out.resize(static_cast<std::size_t>(-size));
    size = llama_token_to_piece(vocab_, token, out.data(), static_cast<int32_t>(out.size()), 0, false);
  }
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

core::Result<LocalReply, std::string> LlamaModel::chat(const std::vector<LocalMessage>& messages, int max_tokens) {
  auto text = format(messages);
  if (!text) return core::fail(std::move(text).error());
  auto prompt = tokenize(*text);
  if (!prompt) return core::fail(std::move(prompt).error());
  if (prompt->empty()) return core::fail(std::string("the prompt holds no tokens"));

  auto limit = static_cast<std::size_t>(std::max(llama_model_n_ctx_train(model_.get()), 1));
  // Equality fails too, because at least one position must be left for the reply.
  if (prompt->size() >= limit) {
    return core::fail("the prompt is " + std::to_string(prompt->size()) + " tokens, more than the model's context of " +
                      std::to_string(limit) + " tokens");
  }
  // Room for prompt and reply, cut at the model's limit. 100 prompt tokens and 1024 to generate
  // need 1124, which the starting context of 2048 covers; 2000 prompt tokens in a 2048 limit leave
  // 48 to generate.
  auto wanted = std::min(prompt->size() + static_cast<std::size_t>(std::max(max_tokens, 0)), limit);
  if (auto ready = ensure_context(static_cast<std::uint32_t>(wanted)); !ready) return core::fail(std::move(ready).error());

  llama_context* context = context_.get();
  int32_t vocab_size = llama_vocab_n_tokens(vocab_);
  std::vector<llama_token> tokens = std::move(*prompt);
  // The batch points into `tokens` and does not copy it, so the vector must live through the
  // decode and the batch is rebuilt after each change.
  llama_batch batch = llama_batch_get_one(tokens.data(), static_cast<int32_t>(tokens.size()));
  std::size_t position = tokens.size();
  std::string bytes;
  LocalReply reply{.finish_reason = "length"};
  // The first pass decodes the prompt, later ones the single token picked before. With
  // `max_tokens` of 0 or less nothing is decoded and the reply is empty with "length".
  for (int generated = 0; generated < max_tokens && position < wanted; ++generated) {
    if (int32_t status = llama_decode(context, batch); status != 0) {
      return core::fail("decoding failed (status " + std::to_string(status) + ")");
    }
    const float* logits = llama_get_logits_ith(context, -1);
    if (logits == nullptr) return core::fail(std::string("the engine returned no logits"));
    // Greedy: the single most likely token, the first of equals.
    llama_token next = static_cast<llama_token>(std::max_element(logits, logits + vocab_size) - logits);
    // Checked before the piece is added, so the end token never shows in the reply.
    if (llama_vocab_is_eog(vocab_, next)) {
      reply.finish_reason = "stop";
      break;
    }
    bytes += piece(next);
    tokens.assign(1, next);
    batch = llama_batch_get_one(tokens.data(), 1);
    ++position;
  }
  // Repaired only once all pieces are joined, because a character may be spread over several
  // tokens.
  reply.content = repair_utf8(bytes);
  return reply;
}

}  // namespace

namespace internal {

void init_llama() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Set before the backend starts, so that messages from its start-up are caught as well.
    llama_log_set(keep_engine_errors, nullptr);
    llama_backend_init();
  });
}

std::string take_engine_error(std::string_view fallback) {
  std::lock_guard lock(log_mutex);
  std::string error = last_engine_error.empty() ? std::string(fallback) : std::move(last_engine_error);
  // A moved-from string has no guaranteed value, so it is cleared explicitly.
  last_engine_error.clear();
  return error;
}

llama_model_params quiet_model_params() {
  llama_model_params params = llama_model_default_params();
  // No layers are offloaded: the model runs on the CPU.
  params.n_gpu_layers = 0;
  params.progress_callback = ignore_progress;
  return params;
}

// Takes ownership; the caller must not free the model afterwards.
std::unique_ptr<LocalModel> wrap_llama_model(llama_model* model) { return std::make_unique<LlamaModel>(model); }

}  // namespace internal

core::Result<std::unique_ptr<LocalModel>, std::string> load_gguf_model(const std::filesystem::path& path) {
  internal::init_llama();
  // Drops a reason left by earlier engine work, which would otherwise be reported for this load.
  internal::take_engine_error("");
  llama_model_params params = internal::quiet_model_params();
  params.load_mode = LLAMA_LOAD_MODE_MMAP;
  llama_model* model = llama_model_load_from_file(path.c_str(), params);
  if (model == nullptr) return core::fail(internal::take_engine_error("the engine could not load " + path.string()));
  return internal::wrap_llama_model(model);
}

}  // namespace quorvel::judge
