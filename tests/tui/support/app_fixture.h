// The interface's state driven the way the terminal drives it, in a fresh
// working folder of its own, with the built-in rules and no judge.
//
//   class MyTest : public AppTest {};
//   press_text("a draft"); press(enter()); EXPECT_EQ(exit_code(app), 0);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "term/backend.h"
#include "term/event.h"
#include "tui/app.h"

namespace quorvel::tui::testing {

inline term::KeyEvent key(term::KeyCode code, term::KeyModifiers modifiers = 0) { return {code, 0, modifiers}; }
inline term::KeyEvent ch(char32_t c, term::KeyModifiers modifiers = 0) { return {term::KeyCode::Char, c, modifiers}; }
inline term::KeyEvent enter(term::KeyModifiers modifiers = 0) { return key(term::KeyCode::Enter, modifiers); }

// No warning in the built-in rules.
inline constexpr const char* kClean = "The tenant pays rent monthly.";
// One warning of core/no-legalese, with a machine-applicable fix.
inline constexpr const char* kOneWarning = "Pursuant to the agreement, the fee is due.";
// An error of core/no-en-dash.
inline constexpr const char* kOneError = "The court\u2013ordered remedy failed.";

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::optional<int> press(const term::Event& event);
  // Each character as a key press.
  void press_text(const std::string& text);
  // Typed, then Enter.
  std::optional<int> submit(const std::string& text);

  // A frame of the given size drawn from the app.
  term::MemoryBackend draw(std::uint16_t width = 100, std::uint16_t height = 30);

  // Every transcript line's text, spans joined.
  std::vector<std::string> transcript_texts() const;
  bool transcript_has(const std::string& text) const;

  std::filesystem::path write(const std::string& name, const std::string& text);
  std::filesystem::path work() const { return root_; }

  TuiApp app;

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

std::string line_text(const term::Line& line);

}  // namespace quorvel::tui::testing
