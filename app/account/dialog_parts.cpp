/*
 * Builds the shared parts of the account dialogs: a titled frame, plain-text labels and action
 * buttons, and a one-action message dialog made from them. Callers put their content into the
 * layout that `dialogFrame` returns, below the title it has already placed.
 */
#include "account/dialog_parts.h"

#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/window_fit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

QVBoxLayout* dialogFrame(QDialog* dialog, const QString& title, int width) {
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(width);
    dialog->setStyleSheet(theme::styleSheet(QStringLiteral("QDialog { background: white; }"), {}));
    auto* layout = new QVBoxLayout(dialog);
    // Its texts wrap at the set width: the dialog grows to them.
    fitHeightToWidth(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    // The title is the layout's first widget, so anything callers add goes beneath it.
    layout->addWidget(dialogLabel(title, "dialogTitle", 17, true));
    return layout;
}

QPushButton* dialogAction(const QString& text, const char* name, ActionLook look) {
    QPushButton* button =
        controls::button(text, look == ActionLook::filled ? controls::ButtonLook::primary
                                                          : controls::ButtonLook::text);
    button->setObjectName(QLatin1String(name));
    return button;
}

QLabel* dialogLabel(const QString& text, const char* name, int pixelSize, bool semiBold) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    // Plain text keeps account names and server error texts from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixelSize, semiBold ? QFont::DemiBold : QFont::Normal));
    return label;
}

} // namespace torvane

namespace torvane {

QDialog* messageDialog(const QString& title, const QString& text, const QString& action,
                       const char* name, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QLatin1String(name));
    QVBoxLayout* layout = dialogFrame(dialog, title, 400);
    QLabel* body = dialogLabel(text, "dialogText", 14, false);
    // With word wrap at the fixed width of 400, a long text makes the dialog taller instead of
    // wider.
    body->setWordWrap(true);
    layout->addWidget(body);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    QPushButton* close = dialogAction(action, "close", ActionLook::plain);
    actions->addWidget(close);
    layout->addLayout(actions);
    // The single action accepts the dialog. Deleting it on close is left to whoever opens it.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

} // namespace torvane
