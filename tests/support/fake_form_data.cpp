/*
 * Splits a multipart/form-data body into named parts for test assertions. headerParam pulls a
 * parameter such as boundary or name out of a header value; parseFormData walks the body delimiter
 * by delimiter, reading each part's headers and bytes, and gives nothing for any deviation;
 * formParts applies it to a recorded request and turns failure into an empty list.
 */
#include "support/fake_form_data.h"

#include "support/fake_request.h"

namespace torvane::testing {

namespace {

// The value of `name="..."` (or an unquoted value) in a header's parameters.
std::optional<QByteArray> headerParam(const QByteArray& header, const QByteArray& name) {
    // A match counts only at the start or after ';' or a space, so searching for name= skips the
    // tail of filename=.
    const QByteArray key = name + '=';
    qsizetype at = 0;
    while ((at = header.indexOf(key, at)) >= 0) {
        const bool startsParam = at == 0 || header[at - 1] == ';' || header[at - 1] == ' ';
        at += key.size();
        if (!startsParam)
            continue;
        // Quoted values drop backslash escapes and end at the closing quote; a quote that never
        // closes yields nothing.
        if (at < header.size() && header[at] == '"') {
            QByteArray value;
            for (qsizetype i = at + 1; i < header.size(); ++i) {
                if (header[i] == '\\' && i + 1 < header.size()) {
                    value += header[++i];
                } else if (header[i] == '"') {
                    return value;
                } else {
                    value += header[i];
                }
            }
            return std::nullopt;
        }
        // An unquoted value runs to the next ';' or the end, trimmed.
        const qsizetype end = header.indexOf(';', at);
        return header.mid(at, end < 0 ? -1 : end - at).trimmed();
    }
    return std::nullopt;
}

} // namespace

std::optional<QList<FakeFormPart>> parseFormData(const QByteArray& contentType,
                                                 const QByteArray& body) {
    if (!contentType.startsWith("multipart/form-data"))
        return std::nullopt;
    const std::optional<QByteArray> boundary = headerParam(contentType, "boundary");
    if (!boundary || boundary->isEmpty())
        return std::nullopt;
    // The body must open with "--" plus the boundary, with no preamble before it.
    const QByteArray delimiter = "--" + *boundary;
    if (!body.startsWith(delimiter))
        return std::nullopt;
    QList<FakeFormPart> parts;
    qsizetype at = delimiter.size();
    for (;;) {
        // Right after a delimiter, "--" ends the body and CRLF starts another part; anything else
        // is malformed.
        if (body.mid(at, 2) == "--")
            return parts; // the closing delimiter
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        if (headersEnd < 0)
            return std::nullopt;
        FakeFormPart part;
        // Lines are split on '\n' and trimmed, which also drops the '\r'; lines without a colon
        // are ignored and header names are matched lowercased.
        for (const QByteArray& line : body.mid(at, headersEnd - at).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                // A missing name or filename parameter becomes an empty string.
                part.name = QString::fromUtf8(headerParam(value, "name").value_or(""));
                part.fileName = QString::fromUtf8(headerParam(value, "filename").value_or(""));
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        at = headersEnd + 4;
        // Part bytes stop at the CRLF before the next delimiter, and that CRLF is not included in
        // them.
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (next < 0)
            return std::nullopt;
        part.bytes = body.mid(at, next - at);
        parts.append(part);
        // Skips the CRLF and the delimiter, leaving at on the "--" or CRLF that the loop checks
        // next.
        at = next + 2 + delimiter.size();
    }
}

// A missing, foreign or malformed body all come back as an empty list.
QList<FakeFormPart> formParts(const RecordedRequest& request) {
    return parseFormData(request.header("Content-Type"), request.body)
        .value_or(QList<FakeFormPart>{});
}

} // namespace torvane::testing
