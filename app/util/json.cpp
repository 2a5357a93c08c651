/*
 * Wraps the ordered nlohmann JSON type: text forms of values, depth-checked parsing, compact
 * dumping and a lenient integer read. The QString and QByteArray overloads of parseJson both end
 * in the pointer-range one, so every parse gets the nesting check.
 */
#include "util/json.h"

namespace torvane {

QString textOf(const Json& value) {
    if (value.is_string())
        return qs(value.get<std::string>());
    // Invalid UTF-8 cannot be inside a parsed value; replace defensively for built ones.
    return qs(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString textAt(const Json& object, const char* key, const QString& fallback) {
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    // A null value counts as missing and gives the fallback.
    if (it == object.end() || it->is_null())
        return fallback;
    return textOf(*it);
}

namespace {

// Whether brackets outside strings nest deeper than `limit`; one pass, no allocation.
bool nestsDeeperThan(const char* begin, const char* end, int limit) {
    // Counts opening brackets outside strings. Inside a string a backslash skips the next
    // character, so \" does not end it. With limit 1, "[[1]]" reaches depth 2 and answers true,
    // while "[\"[[\"]" stays at depth 1.
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<Json> parseJson(const char* begin, const char* end) {
    // The scan runs first, so text nested too deep is refused before any value is built.
    if (nestsDeeperThan(begin, end, kMaxJsonDepth))
        return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    Json value = Json::parse(begin, end, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parseJson(const QByteArray& text) {
    return parseJson(text.constData(), text.constData() + text.size());
}

std::optional<Json> parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

QByteArray dumpJson(const Json& value) {
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> lenientInt(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return static_cast<qint64>(value.get<quint64>());
    if (value.is_string()) {
        bool ok = false;
        // Numeric text is trimmed first, so " 42 " gives 42, while "4.2" or "abc" gives nothing. A
        // JSON float such as 7.0 is neither an integer nor a string and gives nothing.
        const qint64 parsed = qs(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace torvane
