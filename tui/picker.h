// The file picker: a folder listing narrowed by a typed filter, walked with the
// arrow keys, drawn as a rounded box over the lower part of the transcript.
//
//   FilePicker picker = new_file_picker(std::filesystem::current_path());
//   PickerAction action = handle_picker_key(picker, key);
//   if (action.open) open(*action.open);
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/buffer.h"
#include "term/event.h"

namespace quorvel::tui {

struct PickerEntry {
  std::string name;  // valid UTF-8, bad bytes replaced
  bool is_dir = false;  // from the listing: a link to a folder is no folder; ".." is one
  bool operator==(const PickerEntry&) const = default;
};

struct FilePicker {
  std::filesystem::path dir;
  std::vector<PickerEntry> entries;  // ".." first when dir has a parent, then folders, then files
  std::string filter;
  std::optional<std::string> error;  // why dir could not be listed
  std::size_t selected = 0;          // among the matching rows; readers clamp it
};

// A picker on `dir`, listed.
FilePicker new_file_picker(std::filesystem::path dir);

// Lists `dir` afresh: filter emptied, first row selected.
void read_picker_dir(FilePicker& picker);

// True for an empty filter, or when the lower-cased name contains it.
bool picker_entry_matches(std::string_view lowered_filter, const PickerEntry& entry);

const PickerEntry* picker_selected_entry(const FilePicker& picker);

// Into the selected row (".." goes to the parent), then listed afresh.
void picker_enter_selected(FilePicker& picker);

struct PickerAction {
  bool close = false;
  std::optional<std::filesystem::path> open;  // a file was picked (close is set too)
};

PickerAction handle_picker_key(FilePicker& picker, const term::KeyEvent& key);

// Draws the box over the bottom of `area`; nothing when the area is under 5
// rows or 20 columns.
void render_file_picker(term::Buffer& buffer, const FilePicker& picker, term::Rect area);

}  // namespace quorvel::tui
