#pragma once

#include "util/json.h"

#include <QByteArray>
#include <QList>

#include <exception>
#include <functional>
#include <string>

namespace torvane {

// What reading the list under one member of an object reply found.
enum class ListText {
    read,     // the reply holds the list (as its member, or is it): its elements were handed out
    notAList, // JSON, but not holding that list
    notJson,  // not JSON, or nested deeper than kMaxJsonDepth
};

// Reads the JSON text of an object reply and hands each element of the list under `member` (or,
// for a null `member`, of the reply that is itself a list) to `element` as a tree of its own, as
// soon as the element ends: a long list is never held as one
// tree, which for a reply of megabytes costs more than reading the records does. `listStarted`
// runs where the member's list begins; a member given twice is read as its last value, as a
// parse into one tree would. What was handed out counts only when the result is `read`: that
// is known at the end of the text. Whatever `element` raises ends the handing out for this
// list, is kept and raised once the whole text has been read as JSON (text that turns out not
// to be JSON gives notJson and drops it), so the result does not depend on where the text is
// broken. `topKey`, when given, is told each key of the top object, as decoded.
ListText readListInText(const QByteArray& text, const char* member,
                        const std::function<void()>& listStarted,
                        const std::function<void(const Json&)>& element,
                        const std::function<void(const std::string&)>& topKey = {});

// The named member of an object reply, given as JSON text, read with T::fromJson when it is a
// list; empty for any other reply or member, also for text that is not JSON. The same records
// as recordsIn() on the parsed reply: an element the reader refuses fails the whole list.
template <typename T> QList<T> recordsInText(const QByteArray& text, const char* member) {
    QList<T> records;
    const ListText found = readListInText(
        text, member, [&records] { records.clear(); },
        [&records](const Json& value) { records.append(T::fromJson(value)); });
    if (found != ListText::read)
        records.clear();
    return records;
}

} // namespace torvane
