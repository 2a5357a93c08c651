/*
 * Reads JSON values leniently into numbers, maps, verdicts and text. Each reader accepts several
 * JSON types and falls back to a neutral result (0, 0.0, an empty object, nullopt or null) instead
 * of throwing. eduValue is the lookup that eduText, eduOptInt and eduPaperId build on: it returns
 * the first non-null member among the given keys. The integer readers saturate at the qint64
 * limits rather than wrap around.
 */
#include "api/education_read.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace torvane {

namespace {

// A static null lets eduValue return a reference that stays valid after the call.
const Json& nullJson() {
    static const Json null;
    return null;
}

// NaN and infinities give 0. Since 9.2e18 lies just below 2^63 (about 9.223e18), anything at or
// beyond it clamps to the limit. Other values are truncated toward zero, so -2.7 gives -2.
qint64 clampedInt(double value) {
    if (!std::isfinite(value))
        return 0;
    // Converting a double beyond the integer range is undefined; clamp first.
    constexpr double kMax = 9.2e18;
    if (value >= kMax)
        return std::numeric_limits<qint64>::max();
    if (value <= -kMax)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

std::optional<qint64> eduWholeNumber(const Json& value) {
    // An unsigned value beyond the qint64 maximum saturates, so 2^64-1 gives the maximum.
    if (value.is_number_unsigned()) {
        const quint64 raw = value.get<quint64>();
        return raw > static_cast<quint64>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(raw);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return clampedInt(value.get<double>());
    if (!value.is_string())
        return std::nullopt;
    // After trimming, only an optional sign followed by digits is accepted, so "12.0", "1e3" and
    // "" give nullopt. Here toLongLong fails only on overflow, so the sign chooses the limit:
    // "-99999999999999999999" gives the minimum.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = qs(value.get<std::string>()).trimmed();
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    if (ok)
        return parsed;
    return text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                             : std::numeric_limits<qint64>::max();
}

qint64 eduInt(const Json& value) {
    return eduWholeNumber(value).value_or(0);
}

// Non-finite numbers give 0.0. " 1.5e2 " gives 150, while ".5" and "5." are accepted too. "inf",
// "nan" and "0x10" fail the pattern, and "1e999" overflows to infinity; all of these give 0.0.
double eduDouble(const Json& value) {
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? number : 0.0;
    }
    if (value.is_string()) {
        // Decimal notation only: QString::toDouble would also take "nan" and "inf".
        static const QRegularExpression decimal(
            QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        const QString text = qs(value.get<std::string>()).trimmed();
        if (!decimal.match(text).hasMatch())
            return 0.0;
        bool ok = false;
        const double parsed = text.toDouble(&ok);
        return ok && std::isfinite(parsed) ? parsed : 0.0;
    }
    return 0.0;
}

// A string holding a JSON object is decoded, so the text {"a":1} becomes that object. Any other
// value or text gives an empty object.
Json eduMap(const Json& value) {
    if (value.is_object())
        return value;
    if (value.is_string()) {
        const std::optional<Json> decoded = parseJson(qs(value.get<std::string>()));
        if (decoded && decoded->is_object())
            return *decoded;
    }
    return Json::object();
}

// Null means there is no verdict. A number is true only when it equals exactly 1 (1 or 1.0).
// Strings, arrays and objects give false.
std::optional<bool> eduVerdict(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 1.0;
    return false;
}

// Keys are tried in order, and a member that is present but null is skipped. For example, keys
// {"a","b"} on {"a":null,"b":2} give 2. A non-object gives null.
const Json& eduValue(const Json& object, std::initializer_list<const char*> keys) {
    if (!object.is_object())
        return nullJson();
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it != object.end() && !it->is_null())
            return *it;
    }
    return nullJson();
}

// The fallback is used only when every key is missing or null; any other value is rendered by
// textOf.
QString eduText(const Json& object, std::initializer_list<const char*> keys,
                const QString& fallback) {
    const Json& value = eduValue(object, keys);
    return value.is_null() ? fallback : textOf(value);
}

// A member that is present but does not parse gives 0, not nullopt.
std::optional<qint64> eduOptInt(const Json& object, std::initializer_list<const char*> keys) {
    const Json& value = eduValue(object, keys);
    if (value.is_null())
        return std::nullopt;
    return eduInt(value);
}

// Zero, negative values and unparsable members (read as 0) all count as no paper id.
std::optional<qint64> eduPaperId(const Json& object, std::initializer_list<const char*> keys) {
    const std::optional<qint64> id = eduOptInt(object, keys);
    if (!id || *id <= 0)
        return std::nullopt;
    return id;
}

} // namespace torvane
