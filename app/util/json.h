#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace torvane {

// Key order matters (request bodies, stored records), and 7 must stay apart from 7.0.
using Json = nlohmann::ordered_json;

inline QString qs(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string utf8(const QString& text) {
    return text.toStdString();
}

// The value's text form: a string as it is, numbers in decimal, true/false, "null", and
// objects and lists as compact JSON.
QString textOf(const Json& value);

// Text form of `object[key]`, or `fallback` when the key is missing or null.
QString textAt(const Json& object, const char* key, const QString& fallback = {});

// Parses JSON text; nothing when the text is not JSON, or when it nests lists and objects
// more than kMaxJsonDepth deep (writing such a value back out would exhaust the stack).
std::optional<Json> parseJson(const char* begin, const char* end);
std::optional<Json> parseJson(const QByteArray& text);
std::optional<Json> parseJson(const QString& text);
inline constexpr int kMaxJsonDepth = 512;

// Compact JSON text in UTF-8.
QByteArray dumpJson(const Json& value);

// An integer given as a JSON integer or as numeric text; nothing otherwise.
std::optional<qint64> lenientInt(const Json& value);

} // namespace torvane
