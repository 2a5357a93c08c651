// Arbitrary JSON through every chat record reader. The readers must never crash or throw
// anything but RecordFormatError (and that only for list elements of the wrong kind), and an
// attachment written back must read back as itself, its keys in their fixed order.

#include "api/chat_records.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace torvane;

namespace {

template <typename T> void readStrictly(const Json& value) {
    const bool acceptable = value.is_object() || value.is_null();
    try {
        T::fromJson(value);
        if (!acceptable)
            std::abort();
    } catch (const RecordFormatError&) {
        if (acceptable)
            std::abort();
    }
    try {
        recordsOf<T>(value);
    } catch (const RecordFormatError&) {
        if (!value.is_array())
            std::abort();
    }
}

void checkAttachment(const Attachment& a) {
    const Json written = a.toJson();
    static const char* const order[] = {"name", "url",      "key",       "size",
                                        "kind", "mimeType", "transcript"};
    std::size_t next = 0;
    for (const auto& [key, value] : written.items()) {
        while (next < 7 && key != order[next])
            ++next;
        if (next == 7)
            std::abort(); // an unknown key, or the order broken
        ++next;
    }
    if (!(Attachment::fromJson(written) == a))
        std::abort();
    (void)a.isVoice();
}

void readEverything(const Json& value) {
    const Message m = Message::fromJson(value);
    if (!value.is_object() && (m.role != QStringLiteral("assistant") || m.id))
        std::abort();
    for (const Attachment& a : m.attachments)
        checkAttachment(a);
    for (const Json& exercise : m.exercises) {
        if (!exercise.is_object())
            std::abort();
    }
    checkAttachment(Attachment::fromJson(value));
    readStrictly<Session>(value);
    readStrictly<DigitalEmployee>(value);
    readStrictly<Peer>(value);
    readStrictly<Group>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json value = Json::parse(data, data + size, nullptr, false);
    if (value.is_discarded())
        return 0;
    readEverything(value);
    // Also each element and member on its own, where the readers meet most of the odd values.
    if (value.is_structured()) {
        for (const Json& element : value)
            readEverything(element);
    }
    return 0;
}
