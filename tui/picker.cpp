/*
 * Lists a folder, narrows the list by a typed filter and draws it as a box. Every change of folder
 * goes through read_picker_dir, which rebuilds the entries and resets filter, error and selection
 * together. The visible rows are not stored: matching_rows works them out anew for key handling
 * and for drawing, and the selection is an index into that result. Rows are pointers into
 * picker.entries, so none may be used after the folder is read again.
 */
#include "tui/picker.h"

#include <algorithm>
#include <system_error>

#include "core/unicode.h"
#include "term/draw.h"
#include "term/widgets.h"
#include "term/display_path.h"

namespace quorvel::tui {

namespace fs = std::filesystem;

namespace {

// File names are bytes; shown and compared as UTF-8 with bad bytes replaced.
std::string valid_utf8(const std::string& bytes) {
  if (core::is_valid_utf8(bytes)) return bytes;
  std::string out;
  // The lead byte gives the expected length, and the whole sequence is then checked. On failure
  // one byte is replaced and the scan resumes at the next, so a name ending in the cut-off pair E2
  // 82 gets two replacement characters. Plain ASCII bytes skip the check.
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (lead >= 0x80 && (i + length > bytes.size() || !core::is_valid_utf8(std::string_view(bytes).substr(i, length)) ||
                         length == 1)) {
      out += "\uFFFD";
      ++i;
      continue;
    }
    out.append(bytes, i, length);
    i += length;
  }
  return out;
}

// Both tests are needed: "/" has a parent path, itself, but no relative part, while "notes" or "."
// has a relative part but no parent. "/home" passes both.
bool has_parent(const fs::path& dir) { return dir.has_relative_path() && dir.has_parent_path(); }

std::vector<const PickerEntry*> matching_rows(const FilePicker& picker) {
  const std::string lowered = core::to_lower(picker.filter);
  std::vector<const PickerEntry*> rows;
  for (const PickerEntry& entry : picker.entries) {
    if (picker_entry_matches(lowered, entry)) rows.push_back(&entry);
  }
  return rows;
}

// Needs a count of at least 1, because count - 1 wraps around for 0; callers check for an empty
// list first.
std::size_t clamped(std::size_t selected, std::size_t count) { return std::min(selected, count - 1); }

void go_to_parent(FilePicker& picker) {
  if (!has_parent(picker.dir)) return;
  picker.dir = picker.dir.parent_path();
  read_picker_dir(picker);
}

}  // namespace

FilePicker new_file_picker(fs::path dir) {
  FilePicker picker;
  picker.dir = std::move(dir);
  read_picker_dir(picker);
  return picker;
}

void read_picker_dir(FilePicker& picker) {
  picker.entries.clear();
  picker.filter.clear();
  picker.error.reset();
  picker.selected = 0;
  // Added before the folder is opened, so that even an unreadable folder keeps a row that leads
  // back up.
  if (has_parent(picker.dir)) picker.entries.push_back(PickerEntry{"..", true});
  std::error_code error;
  fs::directory_iterator listing(picker.dir, error);
  if (error) {
    picker.error = error.message();
    return;
  }
  std::vector<PickerEntry> found;
  // Bounded: a folder of millions of entries lists its first ones.
  constexpr std::size_t kMaxEntries = 100000;
  // A failure partway through ends the loop and keeps the entries found so far, without setting
  // picker.error.
  for (auto it = listing; it != fs::directory_iterator() && found.size() < kMaxEntries; it.increment(error)) {
    if (error) break;
    // Kept apart from the listing's own error: an entry whose kind cannot be read is listed as a
    // non-folder and the loop goes on.
    std::error_code kind_error;
    const bool is_link = it->is_symlink(kind_error);
    const bool is_dir = !is_link && it->is_directory(kind_error);
    found.push_back(PickerEntry{valid_utf8(it->path().filename().string()), is_dir});
  }
  // Each lower-cased name is computed once here instead of in every comparison. The entry is moved
  // only inside emplace_back, after to_lower has read its name.
  std::vector<std::pair<std::string, PickerEntry>> keyed;
  keyed.reserve(found.size());
  for (PickerEntry& entry : found) keyed.emplace_back(core::to_lower(entry.name), std::move(entry));
  // Folders come first, then names without regard to case: files "b.txt" and "a.txt" with a folder
  // "C" give "C", "a.txt", "b.txt". Names equal once lower-cased keep their listing order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;  // bytewise, so in code-point order
  });
  for (auto& [key, entry] : keyed) picker.entries.push_back(std::move(entry));
}

// The caller lower-cases the filter; a capital left in it could not match a lower-cased name. The
// ".." row is filtered like the others, so typing "a" hides it.
bool picker_entry_matches(std::string_view lowered_filter, const PickerEntry& entry) {
  if (lowered_filter.empty()) return true;
  return core::to_lower(entry.name).find(lowered_filter) != std::string::npos;
}

const PickerEntry* picker_selected_entry(const FilePicker& picker) {
  const auto rows = matching_rows(picker);
  if (rows.empty()) return nullptr;
  return rows[clamped(picker.selected, rows.size())];
}

// Does not check is_dir itself; handle_picker_key calls it for folders only.
void picker_enter_selected(FilePicker& picker) {
  const PickerEntry* entry = picker_selected_entry(picker);
  if (entry == nullptr) return;
  if (entry->name == "..") {
    go_to_parent(picker);
    return;
  }
  // The path is built first because entry points into picker.entries, which read_picker_dir
  // clears.
  picker.dir = picker.dir / entry->name;
  read_picker_dir(picker);
}

// An empty action keeps the picker open. Moves start from the clamped selection and stop at the
// first and last row without wrapping round, and with no matching rows they do nothing.
PickerAction handle_picker_key(FilePicker& picker, const term::KeyEvent& key) {
  using term::KeyCode;
  const std::size_t n = matching_rows(picker).size();
  const PickerEntry* entry = picker_selected_entry(picker);
  switch (key.code) {
    case KeyCode::Esc: return PickerAction{.close = true};
    case KeyCode::Enter:
      if (entry == nullptr) return {};
      if (entry->is_dir) {
        picker_enter_selected(picker);
        return {};
      }
      return PickerAction{.close = true, .open = picker.dir / entry->name};
    case KeyCode::Right:
      if (entry != nullptr && entry->is_dir) picker_enter_selected(picker);
      return {};
    case KeyCode::Left: go_to_parent(picker); return {};
    case KeyCode::Backspace:
      if (picker.filter.empty()) {
        go_to_parent(picker);
      } else {
        // Steps back over UTF-8 continuation bytes so that a whole character goes: "né" is 6E C3
        // A9, the cut moves from A9 to C3, and "n" remains.
        std::size_t cut = picker.filter.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(picker.filter[cut]) & 0xC0) == 0x80) --cut;
        picker.filter.erase(cut);
        picker.selected = 0;
      }
      return {};
    case KeyCode::Up:
      if (n > 0) picker.selected = clamped(picker.selected, n) == 0 ? 0 : clamped(picker.selected, n) - 1;
      return {};
    case KeyCode::Down:
      if (n > 0) picker.selected = std::min(clamped(picker.selected, n) + 1, n - 1);
      return {};
    case KeyCode::PageUp:
      // Ten rows up, from 13 to 3; from 7 it stops at 0, since the subtraction would wrap below
      // zero.
      if (n > 0) picker.selected = clamped(picker.selected, n) < 10 ? 0 : clamped(picker.selected, n) - 10;
      return {};
    case KeyCode::PageDown:
      if (n > 0) picker.selected = std::min(clamped(picker.selected, n) + 10, n - 1);
      return {};
    case KeyCode::Char:
      if (key.has(term::kCtrl)) return {};
      {
        std::string typed;
        core::append_utf8(typed, key.ch);
        picker.filter += typed;
        picker.selected = 0;
      }
      return {};
    default: return {};
  }
}

void render_file_picker(term::Buffer& buffer, const FilePicker& picker, term::Rect area) {
  using namespace term;
  if (area.height < 5 || area.width < 20) return;
  const auto height = std::min<std::uint16_t>(area.height, 16);
  // The box sits on the bottom edge: in an area of 19 rows starting at 0 it takes 16 rows from row
  // 3.
  const Rect box{area.x, static_cast<std::uint16_t>(area.bottom() - height), area.width, height};
  clear_area(buffer, box);
  const std::string filter_title = picker.filter.empty() ? " type to filter " : " filter: " + picker.filter + " ";
  const Rect inner = render_block(
      buffer, box,
      Block{.border_style = fg(kBar),
            .top_title = Line{{Span{" open file · " + term::display_path(picker.dir.string()) + " ", bold_fg(kAccent)}}},
            .bottom_title = Line{{Span{filter_title, fg(kDim)}}}});
  std::vector<Line> lines;
  if (picker.error) {
    lines.push_back(Line{{Span{"cannot read directory: " + *picker.error, fg(kAccent)}}});
  } else {
    const auto rows = matching_rows(picker);
    if (rows.empty()) {
      lines.push_back(Line{{Span{"no matches", fg(kDim)}}});
    } else {
      const std::size_t selected = clamped(picker.selected, rows.size());
      // Scrolls just far enough to keep the selected row last in view: with 14 inner rows and row
      // 20 selected, the list starts at row 7.
      const std::size_t first = selected + 1 > inner.height ? selected + 1 - inner.height : 0;
      for (std::size_t i = first; i < rows.size() && lines.size() < inner.height; ++i) {
        const PickerEntry& entry = *rows[i];
        const std::string text = entry.is_dir ? entry.name + "/" : entry.name;
        if (i == selected) {
          const Style chosen{.bg = kSelection, .add = kBold};
          lines.push_back(pad_line(Line{{Span{"▸ " + text, chosen}}}, inner.width, Style{.bg = kSelection}));
          continue;
        }
        Style style;
        // Tested before is_dir, so hidden folders are dimmed too; ".." is left out and takes the
        // folder colour.
        if (entry.name.starts_with('.') && entry.name != "..") {
          style = fg(kDim);
        } else if (entry.is_dir) {
          style = fg(kAccent);
        }
        lines.push_back(Line{{Span{"  " + text, style}}});
      }
    }
  }
  render_paragraph(buffer, inner, lines);
}

}  // namespace quorvel::tui
