/*
 * Runs the interface's state inside a throwaway folder without a terminal. SetUp makes that folder
 * the current directory before building the app, and TearDown undoes both. Input goes through
 * handle_event as typed keys, and results are read back from the app's transcript or from a frame
 * drawn into memory.
 */
#include "tui/support/app_fixture.h"

#include <unistd.h>

#include <fstream>

#include "core/builtin_package.h"
#include "core/unicode.h"
#include "tui/frame.h"

namespace quorvel::tui::testing {

namespace fs = std::filesystem;

std::string line_text(const term::Line& line) {
  std::string out;
  for (const term::Span& span : line.spans) out += span.text;
  return out;
}

void AppTest::SetUp() {
  previous_ = fs::current_path();
  // The process id and test name keep test processes running side by side out of each other's
  // folders.
  root_ = fs::temp_directory_path() / ("quorvel-tui-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(root_);
  fs::create_directories(root_);
  // Relative names in commands such as "/open notes.md" now resolve to files made by write().
  fs::current_path(root_);
  core::RuleRegistry registry = core::load_builtin_package();
  BannerInfo banner{.version = "0.8.0", .cwd = root_.string(), .rule_count = registry_rules(registry).size()};
  app = new_app_state(core::LintOptions{}, std::move(registry), std::nullopt, banner);
}

void AppTest::TearDown() {
  // Step out of the folder first, so the process is not left in a deleted directory.
  fs::current_path(previous_);
  fs::remove_all(root_);
}

std::optional<int> AppTest::press(const term::Event& event) { return handle_event(app, event); }

void AppTest::press_text(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = core::decode_utf8(text, i);
    press(ch(decoded.code_point));
    // Advances by bytes, not characters: "§" takes two bytes but makes one key press.
    i += decoded.length;
  }
}

std::optional<int> AppTest::submit(const std::string& text) {
  press_text(text);
  return press(enter());
}

term::MemoryBackend AppTest::draw(std::uint16_t width, std::uint16_t height) {
  term::MemoryBackend backend(width, height);
  auto drawn = term::draw_frame(backend, [&](term::Buffer& frame) { draw_tui_frame(frame, app); });
  EXPECT_TRUE(drawn);
  return backend;
}

std::vector<std::string> AppTest::transcript_texts() const {
  std::vector<std::string> out;
  for (const term::TranscriptLine& item : app.transcript) out.push_back(line_text(item.line));
  return out;
}

bool AppTest::transcript_has(const std::string& text) const {
  for (const std::string& line : transcript_texts()) {
    if (line == text) return true;
  }
  return false;
}

fs::path AppTest::write(const std::string& name, const std::string& text) {
  const fs::path path = root_ / name;
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the content is in the file before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace quorvel::tui::testing
