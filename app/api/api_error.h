#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <string>

namespace torvane {

// Base of the client's failures: one user-readable message, which is also the text form.
class ClientFailure : public std::exception {
public:
    explicit ClientFailure(QString message)
        : message_(std::move(message))
        , utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// A server call failed: a client text, the server's "error" text, "HTTP <code>: <body>" or
// "HTTP <code>".
class ApiError : public ClientFailure {
public:
    using ClientFailure::ClientFailure;
};

// ApiError "HTTP <code>: <body>" with the body cut to its first 300 characters: an error page is
// no message for a message bar.
ApiError httpStatusError(int status, const QString& body);
inline constexpr qsizetype kErrorBodyChars = 300;

// The request never got a reply: name lookup, connect, TLS, or the connection dropped.
// `message` is a text for the user (the transport's own words go to the debug log only).
class NetworkError : public ClientFailure {
public:
    // Tls: the handshake failed (a reset in it, no common protocol); Certificate: the server's
    // certificate was refused.
    enum class Kind { HostLookup, Connect, Timeout, Tls, Certificate, Transfer, Cancelled, Other };

    NetworkError(Kind kind, QString message, QUrl url, bool requestSent)
        : ClientFailure(std::move(message))
        , kind_(kind)
        , url_(std::move(url))
        , requestSent_(requestSent) {}
    Kind kind() const noexcept { return kind_; }
    const QUrl& url() const noexcept { return url_; }
    // Whether any byte of the request had gone out when it failed.
    bool requestSent() const noexcept { return requestSent_; }
    // Failures that another try may mend: a refused or timed-out connection (a server that
    // restarts, a network coming back), a reset handshake, a dropped transfer. Not: a name the
    // lookup did not find (the lookup has had its own try), a refused certificate, a cancelled
    // or malformed request.
    bool isTransient() const noexcept {
        return kind_ == Kind::Connect || kind_ == Kind::Timeout || kind_ == Kind::Tls ||
               kind_ == Kind::Transfer;
    }

private:
    Kind kind_;
    QUrl url_;
    bool requestSent_;
};

// A whole-call limit ran out; the request itself may still be running.
class CallTimeout : public ClientFailure {
public:
    CallTimeout()
        : ClientFailure(QStringLiteral("请求超时")) {}
};

// The text form of a failure for the user: a client failure's message, else what() of the
// exception, else "未知错误".
QString failureText(const std::exception_ptr& error);

} // namespace torvane
