#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

namespace torvane::testing {

// Collects the client's debug lines (the torvane.* categories), and every warning of any
// category (Qt's own included), while it lives: turns their debug level on, and back to the
// default after. Every message still goes on to the handler before
// (QtTest's, so ignoreMessage and the test log keep working).
class DebugCapture {
public:
    struct Line {
        QString category;
        QString text;
    };

    DebugCapture() {
        current() = this;
        previous_ = qInstallMessageHandler(&DebugCapture::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("torvane.*.debug=true"));
    }
    ~DebugCapture() {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    QList<Line> lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    // The texts of the warnings and worse, of any category, in order.
    QStringList warnings() const {
        QMutexLocker lock(&mutex_);
        return warnings_;
    }
    // The texts of the lines in `category`, in order.
    QStringList textsIn(const char* category) const {
        QStringList out;
        for (const Line& line : lines()) {
            if (line.category == QLatin1String(category))
                out.append(line.text);
        }
        return out;
    }

private:
    static DebugCapture*& current() {
        static DebugCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        DebugCapture* self = current();
        if (!self)
            return;
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        if (type == QtDebugMsg && category.startsWith(QLatin1String("torvane."))) {
            QMutexLocker lock(&self->mutex_);
            self->lines_.append({category, text});
        } else if (type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&self->mutex_);
            self->warnings_.append(text);
        }
        if (self->previous_)
            self->previous_(type, context, text);
    }

    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QList<Line> lines_;
    QStringList warnings_;
};

} // namespace torvane::testing
