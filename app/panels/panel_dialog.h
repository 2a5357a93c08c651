#pragma once

#include "session/app_state.h"

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace torvane {

class MessageBarView;

// The frame of a collaboration panel: a modal dialog with a title row (the title, then a slot
// at its right for a tag or a counter), a content area of a fixed size that shows a spinner, a
// notice (the empty text, or a failure in red) or the panel's body, the actions at the bottom
// and a message bar of its own. Opened with open(); it reports its end through `finished`.
//
// The panel asks the session for its current client at every call (a sign-in elsewhere
// replaces it); after the dialog closed, results that arrive change nothing (isClosed).
class PanelDialog : public QDialog {
    Q_OBJECT
public:
    PanelDialog(AppState* session, const QString& title, QSize contentSize,
                QWidget* parent = nullptr);

    // The session's client now; null without a session or a client.
    std::shared_ptr<ApiClient> currentApi() const;
    // What a load without a client shows as its failure.
    static QString noSessionText() { return QStringLiteral("未登录"); }
    AppState* session() const { return session_; }
    // The dialog was closed: a late reply must not touch it.
    bool isClosed() const { return closed_; }
    void done(int result) override;

    QLabel* titleLabel() const { return title_; }
    // Widgets placed at the right of the title.
    QHBoxLayout* titleTrailing() const { return trailing_; }
    // Widgets at the far right end of the title row.
    QHBoxLayout* titleEnd() const { return end_; }
    // Between the title row and the content: tabs, a search field.
    QVBoxLayout* header() const { return header_; }
    QDialogButtonBox* actions() const { return actions_; }
    // Adds an action button at the bottom (the first one added is leftmost).
    QPushButton* addAction(const QString& text, const QString& objectName);

    void showLoading();
    enum class Notice { empty, failure };
    void showNotice(const QString& text, Notice kind);
    // A load that failed: "加载失败：" and the error's text, in place of the empty text.
    void showLoadFailure(const QString& error) {
        showNotice(QStringLiteral("加载失败：") + error, Notice::failure);
    }
    // Replaces the body and shows it (the body shown already is only shown again); the dialog
    // owns it.
    void showBody(QWidget* body);
    QWidget* body() const { return body_; }
    bool isLoadingShown() const;
    // The notice's text while one is shown, else empty.
    QString noticeText() const;

    // A transient message bar over the content (4 s unless told).
    void showMessage(const QString& text, int durationMs = kMessageMs);
    MessageBarView* messageBar() const { return messageBar_; }
    static constexpr int kMessageMs = 4000;

protected:
    // Starts the panel's first load (once, when first shown).
    virtual void firstShown() {}
    void showEvent(QShowEvent* event) override;

private:
    QPointer<AppState> session_;
    bool closed_ = false;
    bool shown_ = false;
    QLabel* title_;
    QVBoxLayout* header_;
    QHBoxLayout* trailing_;
    QHBoxLayout* end_;
    QStackedWidget* stack_;
    QWidget* spinnerPage_;
    QLabel* notice_;
    QWidget* body_ = nullptr;
    QDialogButtonBox* actions_;
    MessageBarView* messageBar_;
};

} // namespace torvane
