#pragma once

#include <QLoggingCategory>

namespace torvane {

// Debug lines of the client, one category per area. Their debug level is off unless a rule
// asks for it (QT_LOGGING_RULES="torvane.*.debug=true"), so a normal run prints nothing more.
// A line says what was dropped and why; never a token, a password or a URL's query. The
// product's own diagnostic lines ("[api] ...", "[messages] ...") stay with logLine (util/log.h).
Q_DECLARE_LOGGING_CATEGORY(lcApi)       // torvane.api: server calls and their replies
Q_DECLARE_LOGGING_CATEGORY(lcSession)   // torvane.session: sign-in, accounts, credentials
Q_DECLARE_LOGGING_CATEGORY(lcWorkbench) // torvane.workbench: the workbench model and its views
Q_DECLARE_LOGGING_CATEGORY(lcStream)    // torvane.stream: event streams and streamed replies
Q_DECLARE_LOGGING_CATEGORY(lcPreview)   // torvane.preview: file previews, the document engine
Q_DECLARE_LOGGING_CATEGORY(lcHost)      // torvane.host: the host program, later starts

// For a catch block that drops its failure on purpose: a debug line in `category`,
// "<what>: <the failure's text>", where `what` says what failed and what happens instead.
// Only inside a catch block (it reads the exception being handled).
void logDroppedFailure(QMessageLogger::CategoryFunction category, const QString& what);

} // namespace torvane
