#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace torvane {

// A server timestamp (ISO-8601: date, optional time with fraction, optional "Z" or numeric
// offset) as a time in the local zone (`Clock::timeZone()`). A date and time without zone is
// UTC; a date alone is local midnight. Nothing for absent, empty or unreadable text.
std::optional<QDateTime> parseTs(const std::optional<QString>& text);

// The short time label of a conversation row, relative to `Clock`: "刚刚", "HH:mm", "昨天",
// "周X", "M月D日" or the year alone; empty text when the time is unreadable.
QString fmtListTime(const std::optional<QString>& text);
// The same label, and when it next changes: a minute after the time for "刚刚", at the turn of
// the day for the others.
AgeText listTimeAge(const std::optional<QString>& text);

// A full time in local time, "YYYY-MM-DD HH:mm" (the year unpadded), or `unreadable` when the
// text gives no time.
QString fmtFullTime(const std::optional<QString>& text, const QString& unreadable = {});

// A server time read as it stands: a time without zone is local time (`Clock::timeZone()`),
// unlike parseTs. Accepts a space for "T", fractions of any length and offsets without colon.
// Nothing for unreadable text.
std::optional<QDateTime> parseTimeAsItStands(const QString& text);

} // namespace torvane
