#pragma once

#include "api/api_error.h"
#include "preview/engine_progress.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace torvane {

// LibreOffice ran and gave no PDF: its exit code and standard error, a time-out, or no output.
class OfficeConversionError : public ClientFailure {
public:
    using ClientFailure::ClientFailure;
};

// Converts office documents to PDF with LibreOffice, headless, into a cache under the
// application-support folder: one PDF per document version (file name, size, modification
// time), never converted twice. The engine is the installed one, else the system's, else one
// LoInstaller downloads. Conversions run one at a time in the process: they share the
// LibreOffice profile and, for documents of the same name, the output file.
class OfficeConverter {
public:
    // Whether the lower-cased extension is one LibreOffice converts (doc, docx, xls, xlsx, ppt,
    // pptx, odt, ods, odp, rtf, csv, txt).
    static bool isOffice(const QString& path);
    // The installed engine, else the system's LibreOffice; looked up anew on every call.
    static std::optional<QString> sofficePath();
    static std::optional<QString> systemSoffice();
    // An engine, reporting "ready" when one is there, else what LoInstaller::ensure gives.
    static QCoro::Task<std::optional<QString>> ensureEngine(EngineProgress progress);
    // The PDF of the document. Raises LoUnavailable when no engine can be had,
    // OfficeConversionError when the conversion fails, and the installer's other failures.
    static QCoro::Task<QString> convertToPdf(QString documentPath, EngineProgress progress);

    // "office_preview_cache" under the application-support folder; created when missing.
    static QString cacheDir();
    // "<file name>-<size>-<modification time in ms>" (0 and 0 for a missing file).
    static QString cacheKey(const QString& documentPath);

    static constexpr std::chrono::seconds kConversionLimit{90};
    // The failure when LibreOffice ends well but writes no PDF.
    static inline const QString kNotOpenedText =
        QStringLiteral("LibreOffice 无法打开此文档（可能受密码保护或已损坏），未生成 PDF");
};

} // namespace torvane
