// Loading a package folder of 100 rule files: reading, YAML, validation and
// compiling every pattern once should cost milliseconds, not seconds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/fatal.h"
#include "core/package.h"

namespace {

namespace fs = std::filesystem;

// A package folder under the system's temporary folder, removed at exit.
class GeneratedPackage {
 public:
  explicit GeneratedPackage(int rules) {
    // The process id keeps runs at the same time out of each other's folder.
    root_ = fs::temp_directory_path() / ("quorvel-package-bench-" + std::to_string(::getpid()));
    // Makes the root and `rules` in one call. It must come first, since an ofstream does not
    // create folders.
    fs::create_directories(root_ / "rules");
    std::ofstream(root_ / "style.yaml") << "name: bench\nversion: 0.1.0\ndescription: Generated.\n";
    for (int i = 0; i < rules; ++i) {
      // Closed at the end of each turn, so every rule is on disk before the constructor returns.
      std::ofstream file(root_ / "rules" / ("rule-" + std::to_string(i) + ".md"));
      file << "---\nid: rule-" << i << "\nengine: phrase\nseverity: warning\ndescription: Rule " << i
           << ".\npatterns:\n";
      for (int k = 0; k < 5; ++k) {
        // Each pattern is different, 500 for 100 rules, so none repeats another. The template
        // swaps the two words: "word3x2 here" becomes "here word3x2".
        file << "  - pattern: '(?i)\\b(word" << i << "x" << k << ")\\s+(\\w+)\\b'\n"
             << "    message: Avoid it.\n    fixTemplate: '$2 $1'\n";
      }
      // The bad example matches the rule's first pattern; "fine" matches none.
      file << "examples:\n  - bad: word" << i << "x0 here\n    good: fine\n---\nWhy the rule exists.\n";
    }
  }
  ~GeneratedPackage() {
    std::error_code ec;
    // The error code overload does not throw on a filesystem error, which would end the program
    // from a destructor.
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void BM_LoadPackageDir(benchmark::State& state) {
  const GeneratedPackage package(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto loaded = quorvel::core::load_package_dir(package.root());
    if (!loaded) quorvel::core::fatal("generated package does not load");
    benchmark::DoNotOptimize(loaded->entries.size());
  }
}
BENCHMARK(BM_LoadPackageDir)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
