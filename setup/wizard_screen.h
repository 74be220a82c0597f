// Drawing the setup wizard from its state: the header and transcript with the
// newest rows at the bottom, a blank row, the input area (choice rows or the
// text line) and the footer with the key help or the validation message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/wizard_state.h"
#include "term/buffer.h"

namespace quorvel::setup {

// Draws the whole screen into `frame`; `version` is shown in the header.
void render_setup_wizard(const SetupWizard& wizard, std::string_view version, term::Buffer& frame);

// One line per option; the selected one is marked "▸ ", bold on the
// selection colour to the right edge of `width`.
std::vector<term::Line> wizard_choice_lines(const std::vector<std::string>& options, std::size_t selected,
                                            std::size_t width);

}  // namespace quorvel::setup
