#include "api/multipart.h"

#include <QRandomGenerator>

namespace torvane {

namespace {

// The file name as a quoted form-data parameter: quotes and line breaks cannot end it early.
QByteArray quotedFileName(const QString& name) {
    QByteArray out = name.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

} // namespace

void setFilePart(HttpRequest& request, const QString& fileName, const QByteArray& bytes) {
    QByteArray boundary;
    do {
        boundary = "torvane-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    } while (bytes.contains(boundary));
    request.headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    request.body.reserve(bytes.size() + 256);
    request.body += "--" + boundary + "\r\n";
    request.body +=
        "Content-Disposition: form-data; name=\"file\"; filename=" + quotedFileName(fileName) +
        "\r\n";
    request.body += "Content-Type: application/octet-stream\r\n\r\n";
    request.body += bytes;
    request.body += "\r\n--" + boundary + "--\r\n";
}

} // namespace torvane
