/*
 * Builds the account-switching sheet from a titled frame, one button row per remembered account, a
 * scrollable list and an add action. Each row carries its account's id. A click accepts the sheet
 * and then emits that id; the add action likewise accepts and then emits its own signal. Listeners
 * therefore run with the sheet already closing. The active account's row is disabled and carries a
 * check mark that is painted directly. With a parent, `open` shows the sheet along the bottom;
 * without one, it shows as a plain dialog.
 */
#include "account/account_sheet.h"

#include "account/account_texts.h"
#include "account/dialog_parts.h"
#include "ui/avatar_initial.h"
#include "ui/bottom_sheet.h"
#include "ui/elided_line.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "util/text_helpers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace torvane {

namespace {

// The active account's check mark. It sits in a row that is disabled (the account cannot be
// chosen), and a QLabel in a disabled widget draws its picture greyed: this one is painted as
// it is.
class CheckMark final : public QWidget {
public:
    // Being transparent for mouse events, the mark lets clicks and hovering reach the row beneath
    // it.
    CheckMark() {
        setObjectName(QStringLiteral("activeCheck"));
        setFixedSize(kSize, kSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // The icon is tinted at the screen's device pixel ratio so it stays sharp on dense displays.
    // It fills the fixed kSize square from its top-left corner.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(
            0, 0,
            icons::tinted(QStringLiteral("check"), kSize, theme::success, devicePixelRatioF()));
    }

private:
    static constexpr int kSize = 20;
};

// Border is set to none so that only the background colour draws the one-pixel rule.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        theme::styleSheet(QStringLiteral("background: %1; border: none;"), {theme::divider}));
    return line;
}

// One account: avatar, name, the line under it, and the check mark of the active one.
QPushButton* accountRow(const Account& account, bool active) {
    auto* row = new QPushButton;
    row->setObjectName(QStringLiteral("accountRow"));
    // The id is also kept as a property on the button, so it can be read without the click
    // handler.
    row->setProperty("accountId", account.id);
    // A disabled button never emits clicked, so the active account can never be chosen.
    row->setEnabled(!active);
    row->setMinimumHeight(56);
    row->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"
                       "QPushButton:hover { background: %1; }"),
        {theme::mutedFill}));
    const QString name = accountName(account);
    // The avatar shows the initial of the same name as the title. A radius of 17 on the 34-pixel
    // box makes it a circle.
    QLabel* face = dialogLabel(avatarInitial(name), "accountAvatar", 14, true);
    face->setFixedSize(34, 34);
    face->setAlignment(Qt::AlignCenter);
    face->setStyleSheet(theme::styleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 17px;"), {theme::primary}));
    // A long name or address ends in "…" within the sheet.
    const auto line = [](const QString& text, const char* objectName, int pixelSize,
                         QFont::Weight weight) {
        auto* label = new ElidedLine(text);
        label->setObjectName(QLatin1String(objectName));
        label->setFont(theme::font(pixelSize, weight));
        return label;
    };
    QLabel* title = line(isolatedName(name), "accountName", 14, QFont::DemiBold);
    const QString subtitle = accountSubtitle(account);
    QLabel* under = line(subtitle, "accountSubtitle", 12, QFont::Normal);
    under->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    // A hidden empty line takes no space in the text column.
    under->setVisible(!subtitle.isEmpty());
    // With the labels transparent to the mouse, hovering and clicking anywhere on the row reach
    // the button itself.
    for (QLabel* label : {face, title, under})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(title);
    text->addWidget(under);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(12);
    layout->addWidget(face);
    // Stretch 1 lets the text column take the spare width, which pushes the check mark to the
    // right edge.
    layout->addLayout(text, 1);
    if (active)
        layout->addWidget(new CheckMark);
    return row;
}

} // namespace

AccountSheet::AccountSheet(const QList<Account>& accounts, const QString& activeId, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("accountSheet"));
    QVBoxLayout* layout = dialogFrame(this, QStringLiteral("切换账号"), 460);
    layout->addWidget(divider());
    // This applies with no accounts or with only the active one. With a single account, the note
    // is shown above that account's disabled row.
    if (accounts.size() < 2) {
        QLabel* note = dialogLabel(QStringLiteral("暂无其它账号"), "noOtherAccounts", 13, false);
        note->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
        layout->addWidget(note);
    }
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // A divider goes before every row except the first, so n rows get n−1 dividers.
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (i > 0)
            listLayout->addWidget(divider());
        const Account& account = accounts.at(i);
        QPushButton* row = accountRow(account, account.id == activeId);
        // The id is copied into the handler so that the click does not refer to `accounts`, which
        // may be gone by then.
        const QString id = account.id;
        connect(row, &QPushButton::clicked, this, [this, id] {
            // Accepting comes before the signal, so the sheet is already closing when a handler
            // replaces the screen or switches the session.
            accept();
            emit accountChosen(id);
        });
        listLayout->addWidget(row);
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the list follow the scroll area's width. With no horizontal bar,
    // long names elide instead of scrolling.
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Stretch 1 gives any extra height to the list rather than to the note or the add action.
    layout->addWidget(scroll, 1);
    layout->addWidget(divider());
    QPushButton* add = dialogAction(QStringLiteral("添加账号"), "addAccount", ActionLook::plain);
    add->setIcon(icons::get(QStringLiteral("plus")));
    connect(add, &QPushButton::clicked, this, [this] {
        accept();
        emit addAccountRequested();
    });
    layout->addWidget(add, 0, Qt::AlignLeft);
}

// A bottom sheet needs a window to sit along; without a parent, the ordinary dialog showing is
// used instead.
void AccountSheet::open() {
    if (parentWidget())
        openBottomSheet(this);
    else
        QDialog::open();
}

} // namespace torvane
