#pragma once

#include "util/json.h"

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

namespace torvane {

// Readers of the education records. Their integer rule differs from the chat records'
// (lenientInt): a fraction is truncated here, where the chat reads it as missing. Every number
// they give is finite and every integer within range, whatever the server sends.

// Absent or null: 0. A JSON integer as it is (a huge unsigned one clamped), another number
// truncated towards zero and clamped, a text of an optionally signed decimal integer (white
// space around it allowed; "12.5" and "0x10" give 0), anything else 0.
qint64 eduInt(const Json& value);
// A number read as eduInt, or a text of a decimal integer; nothing for anything else.
std::optional<qint64> eduWholeNumber(const Json& value);
// Absent or null: 0. A finite number as it is, a text of a finite decimal number ("nan", "inf"
// and hexadecimal give 0), anything else 0.
double eduDouble(const Json& value);
// An object as it is, a text holding a JSON object decoded, anything else an empty object.
Json eduMap(const Json& value);
// Absent or null: nothing. True for the boolean true or a number equal to 1; else false.
std::optional<bool> eduVerdict(const Json& value);
// The text form of the first of `keys` that is not null, or `fallback`.
QString eduText(const Json& object, std::initializer_list<const char*> keys,
                const QString& fallback = {});
// eduInt of the first of `keys` that is not null; nothing when none is.
std::optional<qint64> eduOptInt(const Json& object, std::initializer_list<const char*> keys);
// A paper id: eduInt of the first of `keys` that is not null, absent when none is or when it
// is 0 or less (servers write 0 for "no paper").
std::optional<qint64> eduPaperId(const Json& object, std::initializer_list<const char*> keys);
// The value of the first of `keys` that is not null, or null.
const Json& eduValue(const Json& object, std::initializer_list<const char*> keys);

// A list field of a record: each element read with T::fromJson, every element must be an
// object (RecordFormatError otherwise); null gives an empty list, any other value fails too.
template <typename T> QList<T> eduRecords(const Json& value, const char* record);

} // namespace torvane

#include "api/chat_records.h"

namespace torvane {

template <typename T> QList<T> eduRecords(const Json& value, const char* record) {
    QList<T> out;
    if (value.is_null())
        return out;
    if (!value.is_array())
        throw RecordFormatError(QString::fromLatin1(record), QStringLiteral("列表"));
    out.reserve(static_cast<qsizetype>(value.size()));
    for (const Json& element : value) {
        if (!element.is_object())
            throw RecordFormatError(QString::fromLatin1(record));
        out.append(T::fromJson(element));
    }
    return out;
}

} // namespace torvane
