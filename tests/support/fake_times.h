#pragma once

#include <string>

namespace torvane::testing {

// Timestamps of the fake server's data, written as the server writes them (ISO 8601, UTC) and
// relative to now, so that demo data always reads as recent: today, yesterday, this week.

// `minutes` before now (negative: in the future).
std::string timeAgo(int minutes);
// `days` calendar days before today, at `hour`:`minute` local time.
std::string daysAgoAt(int days, int hour, int minute);

} // namespace torvane::testing
