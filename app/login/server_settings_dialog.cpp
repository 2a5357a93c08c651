/*
 * Builds the modal dialog for entering a server address: a line edit seeded with the caller's
 * text, a plain-text preview under it, and cancel and save buttons. Each edit reruns the preview
 * through ApiClient::normalizeServer, so the label shows the address derived from what is typed.
 * Save emits saved with the trimmed text and then accepts; cancel only rejects. The dialog stores
 * and applies nothing itself, so whatever listens to saved decides what the new address does.
 */
#include "login/server_settings_dialog.h"

#include "api/api_client.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/window_fit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

ServerSettingsDialog::ServerSettingsDialog(const QString& currentText, QWidget* parent)
    : QDialog(parent)
    , input_(new QLineEdit(currentText))
    , preview_(new QLabel) {
    setObjectName(QStringLiteral("serverSettingsDialog"));
    setWindowTitle(QStringLiteral("服务器设置"));
    setModal(true);
    setMinimumWidth(440);
    fitHeightToWidth(this);

    auto* title = new QLabel(QStringLiteral("服务器设置"));
    title->setFont(theme::font(17, QFont::DemiBold));
    auto* note = new QLabel(
        QStringLiteral("SaaS 用户无需修改。私有化部署的企业可在此填写自己的服务器地址。"));
    note->setWordWrap(true);
    note->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textSecondary}));
    auto* label = new QLabel(QStringLiteral("服务器地址"));
    label->setFont(theme::font(13, QFont::DemiBold));

    input_->setObjectName(QStringLiteral("serverInput"));
    // The placeholder is only a hint: text() stays empty, so the preview is computed from the
    // empty text and not from the default shown here.
    input_->setPlaceholderText(ApiClient::defaultServer());
    input_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
    controls::styleField(input_);
    input_->setMinimumHeight(36);
    preview_->setObjectName(QStringLiteral("serverPreview"));
    // Plain text, so an address holding markup characters is shown exactly as typed instead of
    // being rendered.
    preview_->setTextFormat(Qt::PlainText);
    preview_->setWordWrap(true);
    preview_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::login::subtleText}));

    QPushButton* cancel = controls::button(QStringLiteral("取消"), controls::ButtonLook::secondary);
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton* save = controls::button(QStringLiteral("保存"), controls::ButtonLook::primary);
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true); // Enter in the address field saves
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addSpacing(6);
    layout->addWidget(label);
    layout->addWidget(input_);
    layout->addWidget(preview_);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(input_, &QLineEdit::textChanged, this, &ServerSettingsDialog::updatePreview);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // saved fires before accept(), so its receivers run while the dialog is still open and its
    // result is not yet set.
    connect(save, &QPushButton::clicked, this, [this] {
        emit saved(input_->text().trimmed());
        accept();
    });
    // Run once by hand because textChanged does not fire for the text given in the constructor.
    updatePreview();
}

void ServerSettingsDialog::updatePreview() {
    preview_->setText(QStringLiteral("实际使用：") + ApiClient::normalizeServer(input_->text()));
}

} // namespace torvane
