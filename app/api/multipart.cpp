#include "api/multipart.h"

#include "api/api_error.h"
#include "api/body_reader.h"

#include <QFile>
#include <QRandomGenerator>

namespace torvane {

namespace {

// 128 random bits: a file read from disk is not searched for its boundary, and the chance that
// it holds this one is nil.
QByteArray randomBoundary() {
    return "torvane-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// The file name as a quoted form-data parameter: quotes, backslashes (the escape character of a
// quoted string) and line breaks cannot end it early or change it.
QByteArray quotedFileName(const QString& name) {
    QByteArray out = name.toUtf8();
    out.replace('"', "%22").replace('\\', "%5C");
    out.replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// Sets the content type and the part's head as the body; returns the closing bytes.
QByteArray startFilePart(HttpRequest& request, const QString& fileName,
                         const QByteArray& boundary) {
    request.headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    request.body = "--" + boundary + "\r\n";
    request.body +=
        "Content-Disposition: form-data; name=\"file\"; filename=" + quotedFileName(fileName) +
        "\r\n";
    request.body += "Content-Type: application/octet-stream\r\n\r\n";
    return "\r\n--" + boundary + "--\r\n";
}

} // namespace

void setFilePart(HttpRequest& request, const QString& fileName, const QByteArray& bytes) {
    QByteArray boundary;
    do {
        boundary = randomBoundary();
    } while (bytes.contains(boundary));
    const QByteArray trailer = startFilePart(request, fileName, boundary);
    request.body.reserve(request.body.size() + bytes.size() + trailer.size());
    request.body += bytes;
    request.body += trailer;
}

void setFilePartFromDisk(HttpRequest& request, const QString& fileName, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ClientFailure(unreadableFileText(path, file.errorString()));
    BodyFile part{path, file.size(), {}};
    part.trailer = startFilePart(request, fileName, randomBoundary());
    request.file = std::move(part);
}

} // namespace torvane
