// The corpus of `quorvel learn`: the user's own .md, .txt and .docx files,
// read whole, and the two ways the miner cuts them into passages (paragraph
// runs packed up to a byte size, and the gate's labelled samples).
//
//   auto corpus = load_corpus("~/writing");
//   if (!corpus) return fail(corpus.error());
//   for (const LabelledSample& s : corpus_samples(*corpus)) lint(s.text);
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvel::learn {

struct CorpusFile {
  std::string name;  // path below PATH, or PATH itself when it names the file
  std::string text;  // the whole text, untrimmed; never blank
  std::string kind;  // "markdown", "plain-text" or "document"
  std::chrono::system_clock::time_point modified;  // the epoch when unknown
  bool operator==(const CorpusFile&) const = default;
};

// A text the self-consistency gate lints, with what names it.
struct LabelledSample {
  std::string label;   // "{name}#{position in its file}"
  std::string text;
  std::string source;  // the file's name
  std::string format;  // the file's kind
  bool operator==(const LabelledSample&) const = default;
};

// The corpus kind of a file name by its extension (ASCII letters compared
// without case), or empty for a name that is no corpus file.
std::string corpus_kind(std::string_view file_name);

// One file, or every corpus file under a folder in path-component order.
// Hidden entries of a walk and files of other types are skipped; a folder
// reached twice (a link back up the tree) is walked once.
core::Result<std::vector<CorpusFile>> load_corpus(const std::filesystem::path& path);

// Paragraphs (split at "\n\n", trimmed) packed in order into passages of at
// most `max_bytes`; a longer paragraph stays whole as its own passage.
std::vector<std::string> split_passages(std::string_view text, std::size_t max_bytes);

// The first `max_chars` characters followed by "…" when the text is longer.
std::string truncate_passage(std::string_view text, std::size_t max_chars);

inline constexpr std::size_t kGatePassageBytes = 2000;

// Every passage of every file, split at kGatePassageBytes, in corpus order.
std::vector<LabelledSample> corpus_samples(const std::vector<CorpusFile>& corpus);

}  // namespace quorvel::learn
