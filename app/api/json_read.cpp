/*
 * Reads values out of server JSON records without assuming their types: key lookups fall back to
 * one shared static null, firstValue takes the first present non-null value among several keys,
 * and optText, optInt and flagAt convert that value.
 */
#include "api/json_read.h"

namespace torvane {

namespace {
const Json& nullJson() {
    // A function-local static, so the returned reference outlives every call; it is built once,
    // and its initialisation is thread-safe since C++11.
    static const Json null;
    return null;
}
} // namespace

const Json& valueAt(const Json& object, const char* key) {
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

const Json& firstValue(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json& value = valueAt(object, key);
        if (!value.is_null())
            return value;
    }
    return nullJson();
}

std::optional<QString> optText(const Json& object, std::initializer_list<const char*> keys) {
    const Json& value = firstValue(object, keys);
    if (value.is_null())
        return std::nullopt;
    return textOf(value);
}

std::optional<qint64> optInt(const Json& object, std::initializer_list<const char*> keys) {
    const Json& value = firstValue(object, keys);
    if (value.is_null())
        return std::nullopt;
    return lenientInt(value);
}

bool flagAt(const Json& object, const char* key) {
    const Json& value = valueAt(object, key);
    return value.is_boolean() && value.get<bool>();
}

} // namespace torvane
