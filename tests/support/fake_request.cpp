/*
 * Lookup helpers over a recorded request: the header helpers scan the ordered field list
 * case-insensitively, and the JSON helpers parse the stored body again on every call instead of
 * caching it.
 */
#include "support/fake_request.h"

namespace torvane::testing {

QByteArray RecordedRequest::header(const QByteArray& name) const {
    // A linear scan in sending order, so when a header was sent twice the earlier field wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString RecordedRequest::queryValue(const QString& key) const {
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

std::optional<Json> RecordedRequest::json() const {
    return parseJson(body);
}

std::vector<std::string> RecordedRequest::bodyKeys() const {
    std::vector<std::string> keys;
    const std::optional<Json> value = json();
    // A body that does not parse, or parses to an array or scalar, yields an empty list.
    if (!value || !value->is_object())
        return keys;
    // ordered_json keeps the keys in the order the parser met them.
    for (const auto& item : value->items())
        keys.push_back(item.key());
    return keys;
}

} // namespace torvane::testing
