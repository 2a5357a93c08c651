/*
 * Builds the panel frame once in the constructor: a title row, a header layout, a fixed-size stack
 * holding the spinner page, the notice label and at most one body, then the action box. The show
 * methods only switch the stack's current page, so loading, notice and body replace one another in
 * the same area. done records that the dialog closed before Qt finishes it, and showEvent runs
 * firstShown only on the first show.
 */
#include "panels/panel_dialog.h"

#include "api/api_client.h"
#include "panels/panel_widgets.h"
#include "session/app_state.h"
#include "ui/controls.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "workbench/message_bar_view.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace torvane {

PanelDialog::PanelDialog(AppState* session, const QString& title, QSize contentSize,
                         QWidget* parent)
    : QDialog(parent)
    , session_(session)
    , title_(new QLabel(title))
    , header_(new QVBoxLayout)
    , trailing_(new QHBoxLayout)
    , end_(new QHBoxLayout)
    , stack_(new QStackedWidget)
    , spinnerPage_(new QWidget)
    , notice_(new QLabel)
    , actions_(new QDialogButtonBox) {
    setModal(true);
    setWindowTitle(title);
    theme::apply(this);
    title_->setObjectName(QStringLiteral("panelTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(theme::font(17, QFont::Bold));

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(title_);
    // trailing_ sits right after the title; the stretch pushes end_ to the row's far end.
    head->addLayout(trailing_);
    head->addStretch();
    head->addLayout(end_);
    trailing_->setSpacing(8);

    auto* spinnerLayout = new QVBoxLayout(spinnerPage_);
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(new Spinner(28), 0, Qt::AlignHCenter);
    spinnerLayout->addStretch();

    notice_->setObjectName(QStringLiteral("panelNotice"));
    notice_->setTextFormat(Qt::PlainText); // a failure's text carries the server's words
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setFont(theme::font(14));

    stack_->addWidget(spinnerPage_);
    stack_->addWidget(notice_);
    // Fixing the stack's size keeps the dialog from resizing when pages of different heights swap
    // in.
    stack_->setFixedSize(contentSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    layout->addLayout(head);
    header_->setSpacing(10);
    layout->addLayout(header_);
    layout->addWidget(stack_);
    layout->addWidget(actions_);
    // SetFixedSize makes the dialog take its layout's size hint and keeps the user from resizing
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    messageBar_ = new MessageBarView(this);
    // A new panel starts on the spinner, matching ListPanelDialog's loading_ that starts true.
    showLoading();
}

std::shared_ptr<ApiClient> PanelDialog::currentApi() const {
    // Asked at each call rather than stored: session_ is a QPointer, so a destroyed session also
    // gives null here.
    return session_ ? session_->api : nullptr;
}

void PanelDialog::done(int result) {
    // Set before QDialog::done, so anything that runs while the dialog finishes already sees
    // isClosed.
    closed_ = true;
    QDialog::done(result);
}

void PanelDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent fires on every show, also after a hide; shown_ limits firstShown to one call.
    if (shown_)
        return;
    shown_ = true;
    firstShown();
}

QPushButton* PanelDialog::addAction(const QString& text, const QString& objectName) {
    QPushButton* button = controls::button(text, controls::ButtonLook::secondary);
    button->setObjectName(objectName);
    actions_->addButton(button, QDialogButtonBox::ActionRole);
    return button;
}

void PanelDialog::showLoading() {
    stack_->setCurrentWidget(spinnerPage_);
}

void PanelDialog::showNotice(const QString& text, Notice kind) {
    notice_->setText(text);
    notice_->setStyleSheet(
        theme::styleSheet(QStringLiteral("QLabel { color: %1; }"),
                          {kind == Notice::failure ? theme::panel::failureText : theme::textHint}));
    stack_->setCurrentWidget(notice_);
}

void PanelDialog::showBody(QWidget* body) {
    // Showing the current body again keeps that widget and its state; nothing is rebuilt or
    // deleted.
    if (body == body_) {
        stack_->setCurrentWidget(body_);
        return;
    }
    if (body_) {
        stack_->removeWidget(body_);
        // It may hold the button whose click brought us here: it goes once that click is over,
        // and is no child meanwhile, so no one finds it.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = body;
    stack_->addWidget(body_);
    stack_->setCurrentWidget(body_);
}

bool PanelDialog::isLoadingShown() const {
    return stack_->currentWidget() == spinnerPage_;
}

QString PanelDialog::noticeText() const {
    return stack_->currentWidget() == notice_ ? notice_->text() : QString();
}

void PanelDialog::showMessage(const QString& text, int durationMs) {
    messageBar_->showMessage(text, durationMs);
}

} // namespace torvane
