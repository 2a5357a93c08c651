#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace torvane::testing {

struct RecordedRequest;

// One part of a multipart/form-data body.
struct FakeFormPart {
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray bytes;
};

// The parts of a multipart/form-data body; nothing when it is not one or is malformed.
std::optional<QList<FakeFormPart>> parseFormData(const QByteArray& contentType,
                                                 const QByteArray& body);
// The parts of a request's form-data body; none when it has no well-formed one.
QList<FakeFormPart> formParts(const RecordedRequest& request);

} // namespace torvane::testing
