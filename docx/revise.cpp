#include "docx/revise.h"

#include <fmt/format.h>

#include <algorithm>

#include "docx/unsupported.h"

namespace quorvel::docx {

RevisionOptions default_revision_options() {
  return {.date = format_revision_date(std::chrono::system_clock::now())};
}

std::string format_revision_date(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = std::max(floor<std::chrono::seconds>(time),
                                time_point_cast<std::chrono::seconds>(sys_days{}));
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

// TODO: mark findings in the package; until then every package is refused.
core::Result<RevisionReport, DocxError> apply_docx_revisions(
    std::string_view docx, const std::vector<core::Finding>& findings,
    const RevisionOptions& options) {
  return core::fail(unsupported_docx_error());
}

}  // namespace quorvel::docx
