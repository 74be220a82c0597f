/*
 * Turns a path into corpus files and cuts their text into passages. load_corpus takes the single
 * file or the list from walk_folder, sorts it and passes each name through corpus_kind; that kind
 * decides how read_text decodes the bytes and stays with the file into its samples. A matching
 * file that cannot be read ends the whole load with an error, while a blank one is left out.
 * split_passages and truncate_passage work on text alone and touch no disk.
 */
#include "learn/corpus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/unicode.h"
#include "docx/text.h"
#include "learn/report_out.h"

namespace quorvel::learn {

namespace fs = std::filesystem;

namespace {

struct FoundFile {
  fs::path path;
  fs::path relative;  // below PATH; empty when PATH is the file
};

std::string system_text(int error) { return std::generic_category().message(error); }

// The part after the last dot, so "notes.MD" gives "md" and "a.tar.gz" gives "gz". A dot in first
// place starts no extension: ".md" gives empty, as does a name without a dot.
std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Corpus files are read whole; one larger than this is refused.
constexpr std::uint64_t kMaxCorpusFileBytes = 256ULL << 20;

// The file's bytes; the error is the system's text. Anything but a regular
// file is refused before it is opened, so a FIFO met in a walk cannot block
// the run.
core::Result<std::string, std::string> read_bytes(const fs::path& path) {
  struct stat status {};
  // When stat itself fails, the path still goes on to read_file, whose error then tells the
  // reason.
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return core::fail(std::string(S_ISDIR(status.st_mode) ? system_text(EISDIR) : "not a regular file"));
  }
  auto bytes = core::read_file(path, {.max_bytes = kMaxCorpusFileBytes, .regular_only = true});
  if (!bytes) return core::fail(core::to_string(bytes.error()));
  return std::move(bytes).value();
}

core::Result<std::string> read_text(const fs::path& path, const std::string& kind) {
  auto bytes = read_bytes(path);
  if (!bytes) return core::fail_message(fmt::format("failed to read {}: {}", display_text(path), bytes.error()));
  // A .docx is a binary container, so its bytes go to the docx reader and never meet the UTF-8
  // check that the text kinds must pass.
  if (kind == "document") {
    auto text = docx::read_docx_text(*bytes);
    if (!text) {
      return core::fail_message(fmt::format("failed to read {}: {}", display_text(path), docx::to_string(text.error())));
    }
    return std::move(text).value();
  }
  if (!core::is_valid_utf8(*bytes)) {
    return core::fail_message(fmt::format("failed to read {}: stream did not contain valid UTF-8", display_text(path)));
  }
  return std::move(bytes).value();
}

using FolderId = std::pair<dev_t, ino_t>;

// The walk follows links to folders; a folder already entered (by device and
// inode) is not entered again, so a link to an ancestor ends instead of
// looping until the path grows too long.
core::Result<std::vector<FoundFile>> walk_folder(const fs::path& root) {
  std::vector<FoundFile> found;
  std::set<FolderId> entered;
  // The root's relative path is empty, so an entry right below it gets just its file name and one
  // inside "sub" gets "sub/name". Folders come off the stack last in, first out; that order does
  // not matter, because load_corpus sorts the result.
  std::vector<FoundFile> stack{{root, {}}};
  struct stat root_status {};
  if (::stat(root.c_str(), &root_status) == 0) entered.insert({root_status.st_dev, root_status.st_ino});
  while (!stack.empty()) {
    FoundFile folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder.path, ec);
    if (ec) return core::fail_message(fmt::format("failed to read {}: {}", display_text(folder.path), ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& entry = it->path();
      const std::string name = entry.filename().string();
      // A name that is not valid UTF-8 is not skipped here, even when it begins with a dot.
      if (core::is_valid_utf8(name) && name.starts_with('.')) continue;
      FoundFile item{entry, folder.relative / entry.filename()};
      struct stat status {};
      // stat follows links, so a link to a folder counts as a folder. An entry that stat cannot
      // resolve, such as a broken link, is listed as a file and is read only if its extension is a
      // corpus one.
      if (::stat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (entered.insert({status.st_dev, status.st_ino}).second) stack.push_back(std::move(item));
        continue;
      }
      found.push_back(std::move(item));
    }
  }
  return found;
}

}  // namespace

std::string corpus_kind(std::string_view file_name) {
  const std::string ext = extension_of(file_name);
  if (ext == "md" || ext == "markdown") return "markdown";
  if (ext == "txt" || ext == "text") return "plain-text";
  if (ext == "docx") return "document";
  return {};
}

core::Result<std::vector<CorpusFile>> load_corpus(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  const bool single = fs::is_regular_file(status);
  std::vector<FoundFile> found;
  if (single) {
    found.push_back({path, {}});
  } else if (fs::is_directory(status)) {
    auto walked = walk_folder(path);
    if (!walked) return core::fail(std::move(walked).error());
    found = std::move(walked).value();
  } else {
    return core::fail_message(fmt::format("failed to read {}: no such file or directory", display_text(path)));
  }
  // std::filesystem::path compares component by component, a leading part first.
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundFile& a, const FoundFile& b) { return a.path.compare(b.path) < 0; });

  std::vector<CorpusFile> corpus;
  for (const FoundFile& file : found) {
    std::string kind = corpus_kind(file.path.filename().string());
    // An unknown type is an error when the path names this very file; in a walk it only means that
    // the folder also holds other things.
    if (kind.empty()) {
      if (single) {
        return core::fail_message(
            fmt::format("{}: unsupported corpus file type (use .docx, .md, or .txt)", display_text(path)));
      }
      continue;
    }
    auto text = read_text(file.path, kind);
    if (!text) return core::fail(std::move(text).error());
    // A folder with nothing but blank files therefore ends in the "no corpus files found" error
    // below, just like an empty one.
    if (core::is_blank(*text)) continue;
    std::string name = display_text(file.relative);
    if (name.empty()) name = display_text(file.path);
    std::chrono::system_clock::time_point modified{};
    struct stat file_status {};
    if (::stat(file.path.c_str(), &file_status) == 0) {
      // Seconds and nanoseconds are added first and then cast, because the system clock may tick
      // more coarsely than a nanosecond and would not accept the sum without a cast.
      modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(file_status.st_mtim.tv_sec) + std::chrono::nanoseconds(file_status.st_mtim.tv_nsec)));
    }
    corpus.push_back({std::move(name), std::move(text).value(), std::move(kind), modified});
  }
  if (corpus.empty()) {
    return core::fail_message(
        fmt::format("no corpus files found under {} (looked for .docx, .md, .txt)", display_text(path)));
  }
  return corpus;
}

// With max_bytes 10, paragraphs of 4, 4 and 2 bytes give two passages: 4 + 2 + 4 is 10 and fits,
// the 2 being the blank line put back between them, while 10 + 2 + 2 is 14, so the third starts a
// new passage. Sizes are bytes, not characters.
std::vector<std::string> split_passages(std::string_view text, std::size_t max_bytes) {
  std::vector<std::string> passages;
  std::string current;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t cut = text.find("\n\n", start);
    if (cut == std::string_view::npos) cut = text.size();
    // Trimming removes the spare newline that a run of three leaves at the head of the next piece.
    // Longer runs give empty pieces, which are skipped, so no passage is ever empty.
    const std::string_view piece = core::trim_white_space(text.substr(start, cut - start));
    start = cut + 2;
    if (piece.empty()) continue;
    if (current.empty()) {
      current = piece;
    } else if (current.size() + 2 + piece.size() <= max_bytes) {
      current += "\n\n";
      current += piece;
    } else {
      passages.push_back(std::move(current));
      current = piece;
    }
  }
  if (!current.empty()) passages.push_back(std::move(current));
  return passages;
}

std::string truncate_passage(std::string_view text, std::size_t max_chars) {
  std::size_t offset = 0;
  for (std::size_t count = 0; offset < text.size(); ++count) {
    // Tested only while text remains, so with a limit of 3 "abc" comes back whole and "abcd"
    // becomes "abc…". Stepping by decoded length keeps the cut from splitting a multi-byte
    // character.
    if (count == max_chars) return std::string(text.substr(0, offset)) + "…";
    offset += core::decode_utf8(text, offset).length;
  }
  return std::string(text);
}

std::vector<LabelledSample> corpus_samples(const std::vector<CorpusFile>& corpus) {
  std::vector<LabelledSample> samples;
  for (const CorpusFile& file : corpus) {
    // Numbering restarts at 0 in each file, so the second passage of "a.md" is labelled "a.md#1".
    std::size_t position = 0;
    for (std::string& passage : split_passages(file.text, kGatePassageBytes)) {
      samples.push_back({fmt::format("{}#{}", file.name, position++), std::move(passage), file.name, file.kind});
    }
  }
  return samples;
}

}  // namespace quorvel::learn
