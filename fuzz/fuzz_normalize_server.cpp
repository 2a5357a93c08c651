// ApiClient::normalizeServer on arbitrary typed text. Besides crashes and sanitizer findings it
// checks what the algorithm guarantees:
// - the result is never empty and always begins with "http" (the scheme test and the fallback
//   make sure of it, and no suffix removal reaches into those four letters);
// - slashes typed at the end make no difference;
// - a second application changes a result only in the known cases: the result still ends with
//   "/" or white space (a suffix removal uncovered them), contains "/torvane/" (a host named
//   "torvane", or a query or fragment ending in "/torvane"), or parses as a URL with an empty
//   path (the path is added on the next pass).

#include "api/api_client.h"

#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Bytes that never occur in UTF-8 stand for pieces of addresses, so that the fuzzer reaches
// the interesting shapes quickly; every other byte sequence is decoded as UTF-8 text.
QString decodeWithTokens(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::pair<std::uint8_t, const char*>, 13> tokens{{
        {0xC0, "http://"},
        {0xC1, "https://"},
        {0xF5, "/torvane"},
        {0xF6, "/torvane/"},
        {0xF7, "/api"},
        {0xF8, "/auth"},
        {0xF9, "/API"},
        {0xFA, "//"},
        {0xFB, "?"},
        {0xFC, "#"},
        {0xFD, "example.com"},
        {0xFE, ":8080"},
        {0xFF, "[::1]"},
    }};
    QByteArray text;
    text.reserve(static_cast<qsizetype>(size));
    for (std::size_t i = 0; i < size; ++i) {
        const char* token = nullptr;
        for (const auto& [byte, piece] : tokens) {
            if (data[i] == byte)
                token = piece;
        }
        if (token)
            text.append(token);
        else
            text.append(static_cast<char>(data[i]));
    }
    return QString::fromUtf8(text);
}

void require(bool holds, const char* what, const QString& input, const QString& result) {
    if (holds)
        return;
    std::fprintf(stderr, "normalizeServer: %s\n  input:  %s\n  result: %s\n", what,
                 input.toUtf8().constData(), result.toUtf8().constData());
    std::abort();
}

bool mayChangeAgain(const QString& result) {
    if (result.endsWith(QLatin1Char('/')) || (!result.isEmpty() && result.back().isSpace()))
        return true;
    if (result.contains(QLatin1String("/torvane/")))
        return true;
    const QUrl url(result, QUrl::StrictMode);
    return url.isValid() && url.path().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using torvane::ApiClient;
    const QString input = decodeWithTokens(data, size);
    const QString result = ApiClient::normalizeServer(input);

    require(!result.isEmpty(), "empty result", input, result);
    require(result.startsWith(QLatin1String("http")), "result without http", input, result);

    if (!input.isEmpty() && !input.back().isSpace()) {
        const QString withSlashes = ApiClient::normalizeServer(input + QStringLiteral("//"));
        require(withSlashes == result, "trailing slashes changed the result", input, withSlashes);
    }

    const QString again = ApiClient::normalizeServer(result);
    require(again == result || mayChangeAgain(result), "unstable result", input, again);
    return 0;
}
