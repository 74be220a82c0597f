// The built quorvel run the way a user meets it, on a terminal: a private tmux
// server (its own socket, no configuration) with one 100×30 pane running the
// binary in a fresh working folder with its own HOME and XDG folders and no
// update check. Tests type with send_keys, paste with paste(), and read the
// screen with capture(), waiting on what it shows, never on a fixed time.
//
//   TmuxSession tmux(root);
//   tmux.start();
//   ASSERT_TRUE(tmux.wait_for("QUORVEL"));
//   tmux.send_keys({"-l", "A draft."});
//   tmux.send_keys({"Enter"});
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::tui::testing {

class TmuxSession {
 public:
  explicit TmuxSession(std::filesystem::path root);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path home() const { return root_ / "home"; }

  // Starts the pane: the terminal settings are saved, quorvel runs with
  // `arguments` (a shell word list, may redirect), then its exit status and the
  // settings after it are saved.
  void start(const std::string& arguments = "", std::uint16_t width = 100);

  void send_keys(const std::vector<std::string>& keys);
  // The text as one bracketed paste (line feeds arrive as carriage returns).
  void paste(const std::string& text);
  // The file's content as one bracketed paste, for texts too long for a command line.
  void paste_file(const std::filesystem::path& path);
  // The screen; with `colours`, the cells' styles as escape sequences.
  std::string capture(bool colours = false);

  // Polls the screen until `done` holds for it (about 30 seconds at most).
  bool wait_until(const std::function<bool(const std::string&)>& done, bool colours = false);
  bool wait_for(const std::string& text, bool colours = false);

  // The process id of quorvel inside the pane, once it runs.
  std::optional<int> program_pid();

  // Waits for the program to end; its exit status (128 + signal for a signal).
  std::optional<int> exit_status();
  std::string settings_before();
  std::string settings_after();

 private:
  std::string tmux_output(std::vector<std::string> arguments);
  std::filesystem::path root_;
  std::string socket_;
};

}  // namespace quorvel::tui::testing
