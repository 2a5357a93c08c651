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
    if (it == object.end() || it->is_null())
        return fallback;
    return textOf(*it);
}

std::optional<Json> parseJson(const QByteArray& text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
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
        const qint64 parsed = qs(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace torvane
