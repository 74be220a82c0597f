// Texts both setup front ends show: the provider items, the local-model
// warning and the questions they share.
#pragma once

#include <array>
#include <string_view>

namespace quorvel::setup {

// The wizard takes the answer as a row number, not as text: its echoes and next steps are arrays
// indexed by the row in kProviderItems. Rewording an item changes nothing else, but moving one,
// say row 2 (Azure Foundry), sends the user to another provider's questions.
inline constexpr std::string_view kProviderQuestion =
    "Which AI model should quorvel use? It powers the tier-3 judge and future AI features. Hosted "
    "providers are recommended.";

// In the order of the provider kinds: Anthropic, OpenAI, Azure Foundry,
// OpenAI-compatible, local.
inline constexpr std::array<std::string_view, 5> kProviderItems = {
    "Claude (Anthropic \u2014 hosted, recommended; text is sent to the provider, requires API key)",
    "GPT (OpenAI \u2014 hosted; text is sent to the provider, requires API key)",
    "Azure Foundry (hosted \u2014 text is sent to the provider, requires API key + endpoint)",
    "OpenAI-compatible endpoint (Ollama, vLLM, llama.cpp, \u2026 \u2014 text goes to that server)",
    "Local model (advanced \u2014 private, no text leaves this machine; multi-GB download, measurably lower "
    "quality)",
};

// Each element becomes one dimmed transcript line of the wizard, so an element must hold no line
// feed and carries its own indent.
inline constexpr std::array<std::string_view, 6> kLocalConstraintLines = {
    "  Local models are private (no text leaves this machine) but constrained:",
    "    - multi-GB model download on first use, slower inference",
    "    - measurably lower quality than hosted models: on quorvel's tier-3 eval",
    "      the local default scored F1 0.111 (empty-hedge) and 0.000",
    "      (padded-elaboration), with 38 of 330 chunks failing closed",
    "      (docs/eval-corpus.md)",
};

// "Yes" leads to the local model question, "No" to the Anthropic model question after the
// kHostedInstead note.
inline constexpr std::string_view kLocalConstraintsQuestion = "Use a local model with these constraints?";
inline constexpr std::string_view kHostedInstead = "Using the recommended hosted provider instead.";
inline constexpr std::string_view kLocalModelQuestion = "Which local model?";
// Row 1 must stay the Gemma entry: the wizard sets gemma_chosen from that row, and that flag
// decides the repository question and its default.
inline constexpr std::array<std::string_view, 2> kLocalModelItems = {
    "Qwen2.5-1.5B (~1 GB GGUF download on first use)",
    "Gemma 4 E4B (~16 GB download on first use, runs 4-bit-quantized in memory)",
};
// The square brackets are shown to the user as they are; they mark the file part as optional.
inline constexpr std::string_view kQwenRepoQuestion = "Hugging Face GGUF repo (repo[#file])";
inline constexpr std::string_view kGemmaRepoQuestion = "Hugging Face repo (repo[#file])";
// "{}" is the safetensors repository to suggest.
inline constexpr std::string_view kGemmaGgufNote =
    "Note: gemma GGUFs are not runnable by the bundled runtime \u2014 use the safetensors repo (e.g. {}), "
    "which runs 4-bit-quantized in-process. The repo stays editable in .quorvel/config.json.";

inline constexpr std::string_view kJudgeQuestion =
    "Enable the tier-3 AI judge? It powers the inferential (semantic) rules; tiers 1-2 always run.";
inline constexpr std::string_view kFloorQuestion = "Judge confidence floor (findings below it are dropped, 0-1)";
// "{}" is the starter rules folder; the wizard formats this text at run time and fills in
// kStarterRulesDir.
inline constexpr std::string_view kStarterQuestion = "Create a starter custom-rules package in {}/?";
// Asked when the seed came from the older file; kRemoveUnusedQuestion is asked when that file
// exists but gave no settings.
inline constexpr std::string_view kRemoveCarriedQuestion =
    "Remove the old quorvel.config.json? (its settings were carried over; .quorvel/config.json now takes "
    "precedence)";
inline constexpr std::string_view kRemoveUnusedQuestion =
    "Remove the old quorvel.config.json? (.quorvel/config.json takes precedence, so it is unused)";
inline constexpr std::string_view kRemovedLegacy = "Removed quorvel.config.json.";
inline constexpr std::string_view kKeptLegacy =
    "Keeping quorvel.config.json; note that .quorvel/config.json takes precedence.";

}  // namespace quorvel::setup
