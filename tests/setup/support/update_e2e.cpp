/*
 * Gives end-to-end update tests a release server, a temporary folder tree and a way to run the
 * executable in it. Set-up copies the built executable into the tree; each run then starts a child
 * process with a constructed environment, waits for it and reads its output back from files. The
 * server answers from a map of paths and records each request. Its files must be put before it
 * starts, as only the request list is locked.
 */
#include "setup/support/update_e2e.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#ifndef QUORVEL_BINARY
#error "QUORVEL_BINARY must name the built executable"
#endif

namespace quorvel::setup::testing {

namespace fs = std::filesystem;

ReleaseServer::ReleaseServer() {
  server_.http.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    {
      // Recorded before the lookup, so requests that end in 404 appear in the list as well.
      std::lock_guard lock(mutex_);
      requests_.push_back(request.path);
    }
    const auto body = bodies_.find(request.path);
    if (body == bodies_.end()) {
      response.status = 404;
      return;
    }
    response.set_content(body->second, "application/octet-stream");
  });
}

void ReleaseServer::put(const std::string& path, const std::string& body) { bodies_[path] = body; }

std::vector<std::string> ReleaseServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Opening at the end makes tellg() give the file size. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string read_file(const fs::path& path) {
  // In one read: the executables compared here are large sanitizer builds.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void UpdateEndToEnd::SetUp() {
  // mkdtemp writes the real name over the X characters, so it needs a string of its own that can
  // be changed.
  std::string pattern = (fs::temp_directory_path() / "quorvel-update-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  for (const char* folder : {"bin", "work", "home", "data", "config", "cache"}) fs::create_directories(root_ / folder);
  fs::copy_file(QUORVEL_BINARY, executable());
  // The server is created but not started, which leaves the test time to put its files first.
  server_ = std::make_unique<ReleaseServer>();
  base_url_ = server_->base_url();
}

void UpdateEndToEnd::TearDown() {
  server_.reset();
  std::error_code ignored;
  // A test may have left bin read-only, which would prevent deleting the files in it. The error
  // code keeps clean-up problems from throwing.
  fs::permissions(root_ / "bin", fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

std::vector<std::string> UpdateEndToEnd::environment(const std::map<std::string, std::string>& env) const {
  // Built from nothing rather than copied, so settings of the calling shell, such as CI, do not
  // reach the child.
  std::map<std::string, std::string> all = {
      {"HOME", (root_ / "home").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_DATA_HOME", data_home().string()},
      {"NO_COLOR", "1"},
      {"TERM", "dumb"},
      {"QUORVEL_UPDATE_BASE_URL", base_url_},
  };
  for (const char* inherited : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited)) all[inherited] = value;
  }
  // Applied last, so a test's own values replace both the defaults and the inherited ones.
  for (const auto& [name, value] : env) all[name] = value;
  std::vector<std::string> lines;
  for (const auto& [name, value] : all) lines.push_back(name + "=" + value);
  return lines;
}

RunResult UpdateEndToEnd::spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  const fs::path out = root_ / "stdout.txt";
  const fs::path err = root_ / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input from /dev/null ends at once, so a prompt cannot hang the test. Output goes to files
  // because a full pipe that nobody reads would block the child.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = environment(env);
  std::vector<char*> arg_pointers, env_pointers;
  // The pointers are taken only once both vectors are complete, since growing them could move the
  // strings. The vectors must outlive the spawn call.
  for (std::string& arg : args) arg_pointers.push_back(arg.data());
  for (std::string& line : envs) env_pointers.push_back(line.data());
  arg_pointers.push_back(nullptr);
  env_pointers.push_back(nullptr);
  pid_t pid = 0;
  // A name without a slash, such as "script", is looked up in PATH; the executable's full path is
  // used as it is.
  const int spawned = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << args[0];
    return result;
  }
  int status = 0;
  // A signal can interrupt the wait, which is then simply repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

RunResult UpdateEndToEnd::run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{executable().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, env);
}

RunResult UpdateEndToEnd::run_in_terminal(const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& env) {
  // Paths and arguments here are the test's own, free of single quotes.
  std::string command = "'" + executable().string() + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // Only standard output is redirected, to out.txt in the work folder, so input and error output
  // stay on the terminal that script provides. A test reads the program's normal output from that
  // file and not from the result.
  command += " >'" + (work() / "out.txt").string() + "'";
  // The -e option makes script return the exit code of the command, and /dev/null discards its
  // typescript.
  return spawn({"script", "-qec", command, "/dev/null"}, env);
}

}  // namespace quorvel::setup::testing
