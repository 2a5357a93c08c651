// Arbitrary JSON to every panel record reader. A reader may refuse a value with
// RecordFormatError; any other exception, a crash or a sanitizer report is a finding.

#include "api/panel_records.h"

#include <cstddef>
#include <cstdint>

using namespace torvane;

namespace {

template <typename Reader> void tolerant(Reader read) {
    try {
        read();
    } catch (const RecordFormatError&) {
    }
}

// Touches every field so that a reader that leaves something half-built shows up.
qsizetype weigh(const Approval& a) {
    qsizetype n = a.status.size() + a.title.value_or(QString()).size() + a.attachments.size() +
                  a.rejectedByName.value_or(QString()).size() +
                  a.reason.value_or(QString()).size() + a.returnReason.value_or(QString()).size();
    for (const auto& c : a.comments)
        n += c.content.size() + c.mentionCount + c.displayName.value_or(QString()).size();
    for (const auto& attachment : a.attachments)
        n += static_cast<qsizetype>(attachment.toJson().size());
    return n;
}

void readAll(const Json& json) {
    tolerant([&] { weigh(Approval::fromJson(json)); });
    tolerant([&] { ApprovalComment::fromJson(json); });
    tolerant([&] { (void)TaskCard::fromJson(json).payload.dump(); });
    tolerant([&] { AppNotification::fromJson(json); });
    tolerant([&] { IntelCard::fromJson(json); });
    tolerant([&] { IntelConsultation::fromJson(json); });
    tolerant([&] { IntelMsg::fromJson(json); });
    tolerant([&] { ReceptionSession::fromJson(json); });
    tolerant([&] { ReceptionMessage::fromJson(json); });
    FeedbackSession::fromJson(json);

    // As the endpoints read them: lists of records, and the named member of an object reply.
    tolerant([&] {
        for (const auto& a : recordsOf<Approval>(json))
            weigh(a);
    });
    tolerant([&] { recordsOf<AppNotification>(json); });
    tolerant([&] { recordsIn<TaskCard>(json, "cards"); });
    tolerant([&] { recordsIn<IntelCard>(json, "items"); });
    tolerant([&] { recordsIn<IntelConsultation>(json, "items"); });
    tolerant([&] { recordsIn<IntelMsg>(json, "messages"); });
    tolerant([&] { recordsIn<ReceptionMessage>(json, "messages"); });
    tolerant([&] {
        ReceptionQueue queue;
        queue.items = recordsIn<ReceptionSession>(json, "items");
        (void)queue.pendingCount();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    readAll(json);
    // The readers also meet these values one level down (list elements, object members).
    if (json.is_structured()) {
        for (const Json& inner : json)
            readAll(inner);
    }
    return 0;
}
