#pragma once

#include "util/json.h"

#include <QString>

#include <initializer_list>
#include <optional>

namespace torvane {

// Readers for server records that never trust the server's types. A key "counts" when it is
// present and its value is not null; with several keys the first that counts wins.

// The value at `key` of an object, or null (also for a non-object).
const Json& valueAt(const Json& object, const char* key);
// The first value among `keys` that is not null, or null.
const Json& firstValue(const Json& object, std::initializer_list<const char*> keys);

// Text form (see textOf) of the first key that counts; nothing when none does.
std::optional<QString> optText(const Json& object, std::initializer_list<const char*> keys);
// Lenient integer of the first key that counts; nothing when none does or it does not parse.
std::optional<qint64> optInt(const Json& object, std::initializer_list<const char*> keys);
// True only for the JSON boolean true.
bool flagAt(const Json& object, const char* key);

} // namespace torvane
