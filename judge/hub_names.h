// Which model-hub names the local backend accepts. A repository id and a file
// name become folders of the cache and parts of URLs, so only plain names pass:
// "org/name", and files whose path segments are made of letters, digits, '.',
// '_' and '-' (never "." or "..").
//
//   is_valid_repo_id("Qwen/Qwen2.5-1.5B-Instruct-GGUF");  // true
//   is_valid_repo_file("q4/model.gguf");                 // true
//   is_valid_repo_file("../../.bashrc");                 // false
#pragma once

#include <string_view>

namespace quorvel::judge {

bool is_valid_repo_id(std::string_view repo);
bool is_valid_repo_file(std::string_view file);

}  // namespace quorvel::judge
