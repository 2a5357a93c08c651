/*
 * Builds the sign-in screen: a fixed-width card centred in a scrolling page over a painted
 * gradient. The card holds the tenant, account and password fields, an error box, a submit button
 * with a spinner, and an update banner that stays hidden unless an update is offered. submit()
 * checks the fields, shows the spinner and starts a detached coroutine that sets the server and
 * signs in through AppState. On success the navigator replaces the top screen with the workbench;
 * otherwise the error text shows. A gear button floats at the top right and opens the server
 * settings, whose saved text is the server the next submit uses.
 */
#include "login/login_screen.h"

#include "login/login_error_text.h"
#include "login/server_settings_dialog.h"
#include "navigation/navigator.h"
#include "navigation/screens.h"
#include "session/app_state.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/rounded_box.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "update/update_action_button.h"
#include "update/update_banner.h"
#include "update/update_checker.h"
#include "update/update_links.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Masks the password with "•" whatever the platform style would use.
class BulletPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Only the password character is replaced; every other hint comes from the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The product's mark: a rounded square in a blue gradient with the product's name.
class LogoMark : public QWidget {
public:
    // Fixed at 64 × 64 so the layout never stretches it and the 16 px corners stay in proportion.
    LogoMark() { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs diagonally from the top-left to the bottom-right corner.
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, theme::primary);
        gradient.setColorAt(1, theme::login::markEnd);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, gradient);
        p.setPen(Qt::white);
        p.setFont(theme::font(20, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, theme::productName);
    }
};

// One sheet serves all three fields; on focus the border turns to the primary colour and the fill
// to white.
QString inputStyle() {
    return theme::styleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 10px;"
                       " padding: 0 8px; min-height: 42px; color: %3; }"
                       "QLineEdit:focus { border: 1px solid %4; background: white; }"),
        {theme::scaffoldBackground, theme::divider, theme::textPrimary, theme::primary});
}

} // namespace

LoginScreen::LoginScreen(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , tenant_(new QLineEdit)
    , username_(new QLineEdit)
    , password_(new QLineEdit)
    , gear_(new QToolButton(this)) {
    setObjectName(QStringLiteral("loginScreen"));
    // A blank or whitespace-only server falls back to the client's default; serverText_ is what
    // the dialog edits and what submit sends.
    serverText_ = state.server.trimmed().isEmpty() ? ApiClient::defaultServer() : state.server;

    // The card sits in a row of its own: asked for its height at the window's width, a card of
    // a fixed width would count its wrapped texts (a long error) in too few lines.
    auto* row = new QHBoxLayout;
    // The stretches on both sides centre the card horizontally.
    row->addStretch();
    row->addWidget(buildCard());
    row->addStretch();
    // In a window lower than the card, the card keeps its height and the page scrolls.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("loginPage"));
    auto* column = new QVBoxLayout(page);
    // The stretches above and below centre the card vertically while the window is taller than it.
    column->addStretch();
    column->addLayout(row);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("loginScroll"));
    // Lets the page grow with the viewport so the stretches have room to centre the card.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    // The gradient shows through the page; no style sheet, which would be polished into every
    // widget of the card.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // The gear is a direct child of the screen, not in a layout; resizeEvent places it.
    gear_->setObjectName(QStringLiteral("serverSettings"));
    gear_->setIcon(icons::get(QStringLiteral("gear")));
    gear_->setIconSize(QSize(20, 20));
    gear_->setToolTip(QStringLiteral("服务器设置"));
    controls::setLook(gear_, controls::ButtonLook::icon);
    gear_->setFixedSize(36, 36);
    // The scroll area joined the screen after the gear was created and so stacks above it; raising
    // keeps the gear visible and clickable.
    gear_->raise();
    connect(gear_, &QToolButton::clicked, this, &LoginScreen::openServerSettings);
    // Safe from the constructor because buildCard() has already created the banner this check
    // fills in.
    checkForUpdate();
}

void LoginScreen::checkForUpdate() {
    // The lambda captures nothing and takes the guarded screen as a parameter, so the guard lives
    // in the coroutine frame and the screen may close while the check is pending.
    auto check = [](QPointer<LoginScreen> self) -> QCoro::Task<void> {
        const UpdateCheckResult result = co_await UpdateChecker::check(self.data());
        // Nothing shows if the screen is gone, the version is not newer, or no details came with
        // the result.
        if (!self || !result.newer || !result.info)
            co_return;
        self->updateBanner_->setInfo(*result.info);
        self->updateBanner_->setActionButton(
            new UpdateActionButton(*result.info, UpdateActionButton::Look::compact));
        // Showing the box shows the banner together with the 16 px gap beneath it.
        self->updateBox_->show();
    };
    startDetached(lcSession, "checking for an update", check(this));
}

QWidget* LoginScreen::buildCard() {
    auto* card = new RoundedBox(theme::white, 20);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(400);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 32, 32, 28);
    layout->setSpacing(0);

    layout->addWidget(new LogoMark, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* title = new QLabel(QStringLiteral("企业数字员工"));
    title->setFont(theme::font(22, QFont::Bold));
    theme::setTextColor(title, theme::textPrimary);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    auto* subtitle = new QLabel(QStringLiteral("登录到你的团队工作台"));
    subtitle->setFont(theme::font(14));
    theme::setTextColor(subtitle, theme::login::subtleText);
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    // The banner with the gap under it, both only while an update is offered.
    updateBox_ = new QWidget;
    auto* updateLayout = new QVBoxLayout(updateBox_);
    // The bottom margin is the gap under the banner, so it hides along with it.
    updateLayout->setContentsMargins(0, 0, 0, 16);
    updateBanner_ = new UpdateBanner(UpdateBanner::Mode::login);
    updateLayout->addWidget(updateBanner_);
    updateBox_->hide();
    layout->addWidget(updateBox_);

    tenant_->setObjectName(QStringLiteral("tenant"));
    tenant_->setPlaceholderText(QStringLiteral("如：star-mfg"));
    username_->setObjectName(QStringLiteral("username"));
    username_->setPlaceholderText(QStringLiteral("管理员或员工账号"));
    password_->setObjectName(QStringLiteral("password"));
    password_->setPlaceholderText(QStringLiteral("登录密码"));
    // The style is parented to the field so it is deleted with it; setStyle() does not take
    // ownership.
    auto* bullet = new BulletPasswordStyle;
    bullet->setParent(password_);
    password_->setStyle(bullet);
    password_->setEchoMode(QLineEdit::Password);
    // The trailing action starts as the crossed-out eye, matching the Password echo mode set
    // above.
    eye_ = password_->addAction(icons::get(QStringLiteral("eye_off")), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("togglePassword"));
    connect(eye_, &QAction::triggered, this, &LoginScreen::togglePasswordHidden);
    // Enter submits from the password field only.
    connect(password_, &QLineEdit::returnPressed, this, &LoginScreen::submit);

    layout->addWidget(field(QStringLiteral("团队标识"), tenant_, QStringLiteral("team")));
    layout->addSpacing(14);
    layout->addWidget(field(QStringLiteral("账号"), username_, QStringLiteral("user")));
    layout->addSpacing(14);
    layout->addWidget(field(QStringLiteral("密码"), password_, QStringLiteral("lock")));
    layout->addSpacing(14);

    // Hidden until setError() is given non-empty text.
    errorBox_ = new RoundedBox(theme::login::errorFill, 8);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(10, 8, 10, 8);
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(icons::get(QStringLiteral("error")).pixmap(16, 16));
    errorIcon->setAlignment(Qt::AlignTop);
    errorLabel_ = new QLabel;
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    errorLabel_->setTextFormat(Qt::PlainText); // server texts are never markup
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->setFont(theme::font(13));
    theme::setTextColor(errorLabel_, theme::login::errorText);
    errorRow->addWidget(errorIcon);
    errorRow->addWidget(errorLabel_, 1);
    errorBox_->hide();
    layout->addWidget(errorBox_);
    layout->addSpacing(10);

    button_ = new QPushButton(QStringLiteral("登 录"));
    button_->setObjectName(QStringLiteral("submit"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFixedHeight(46);
    button_->setFont(theme::font(16, QFont::DemiBold));
    button_->setStyleSheet(theme::styleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 12px; }"
            "QPushButton:hover { background: %2; }"
            "QPushButton:disabled { background: %3; }"),
        {theme::primary, theme::login::submitHover, theme::login::submitDisabled}));
    // The spinner is a child of the button, centred over it by resizeEvent() and setLoading().
    spinner_ = new Spinner(18, 2, Qt::white, button_);
    spinner_->hide();
    connect(button_, &QPushButton::clicked, this, &LoginScreen::submit);
    layout->addWidget(button_);
    layout->addSpacing(22);

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    theme::setFill(divider, theme::divider);
    layout->addWidget(divider);
    layout->addSpacing(14);
    auto* download = new QPushButton(QStringLiteral("📱 下载手机客户端"));
    download->setObjectName(QStringLiteral("downloadApp"));
    download->setFlat(true);
    download->setCursor(Qt::PointingHandCursor);
    download->setFont(theme::font(14, QFont::DemiBold));
    download->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }"), {theme::primary}));
    connect(download, &QPushButton::clicked, this, [] { UpdateLinks::openDownloadPage(); });
    layout->addWidget(download, 0, Qt::AlignHCenter);
    auto* note = new QLabel(QStringLiteral("在手机上随时指挥你的数字员工"));
    note->setObjectName(QStringLiteral("downloadNote"));
    note->setFont(theme::font(12));
    theme::setTextColor(note, theme::login::subtleText);
    layout->addWidget(note, 0, Qt::AlignHCenter);
    return card;
}

// Returns the caption stacked above the input, with the field's style and a leading icon added to
// the input itself.
QWidget* LoginScreen::field(const QString& label, QLineEdit* input, const QString& icon) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(label);
    caption->setFont(theme::font(13, QFont::DemiBold));
    theme::setTextColor(caption, theme::login::fieldLabel);
    input->setFont(theme::font(14));
    input->setStyleSheet(inputStyle());
    input->addAction(icons::get(icon), QLineEdit::LeadingPosition);
    column->addWidget(caption);
    column->addWidget(input);
    return box;
}

// The gradient runs across the whole screen, and the scroll area's viewport and page let it show
// through.
void LoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0.0, theme::login::backgroundStart);
    gradient.setColorAt(0.5, theme::login::backgroundMiddle);
    gradient.setColorAt(1.0, theme::login::backgroundEnd);
    p.fillRect(rect(), gradient);
    // Two faint circles in the brand's colours.
    QColor circle = theme::primary;
    circle.setAlpha(28);
    p.setPen(Qt::NoPen);
    p.setBrush(circle);
    // Centres are fractions of the size: in a 1000 × 800 window the first circle sits at (120,
    // 144) with radius 180.
    p.drawEllipse(QPointF(width() * 0.12, height() * 0.18), 180, 180);
    circle = theme::secondary;
    circle.setAlpha(24);
    p.setBrush(circle);
    p.drawEllipse(QPointF(width() * 0.9, height() * 0.85), 220, 220);
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the gear 16 px from the top and right edges: at width 800 with a 36 px gear, x = 748.
    gear_->move(width() - gear_->width() - 16, 16);
    if (spinner_)
        spinner_->move((button_->width() - spinner_->width()) / 2,
                       (button_->height() - spinner_->height()) / 2);
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus already inside the screen stays where it is, so showing the screen again does not move
    // the user's place.
    if (QWidget* focus = window()->focusWidget(); focus && isAncestorOf(focus))
        return;
    // Focuses the first empty field, or the password field when it is reached; with the tenant
    // filled and the account empty, the account field gets focus.
    for (QLineEdit* field : {tenant_, username_, password_}) {
        if (field->text().isEmpty() || field == password_) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void LoginScreen::openServerSettings() {
    // While dialog_ points at a dialog, another click does nothing.
    if (dialog_)
        return;
    dialog_ = new ServerSettingsDialog(serverText_, this);
    // The dialog deletes itself when closed.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LoginScreen> self(this);
    // The text is stored as saved; submit() trims it.
    connect(dialog_, &ServerSettingsDialog::saved, this, [self](const QString& text) {
        if (self)
            self->serverText_ = text;
    });
    // open() shows the dialog window-modal without blocking this call.
    dialog_->open();
}

void LoginScreen::togglePasswordHidden() {
    passwordHidden_ = !passwordHidden_;
    password_->setEchoMode(passwordHidden_ ? QLineEdit::Password : QLineEdit::Normal);
    // The crossed-out eye shows while the text is hidden.
    eye_->setIcon(icons::get(passwordHidden_ ? QStringLiteral("eye_off") : QStringLiteral("eye")));
}

void LoginScreen::setError(const QString& text) {
    errorText_ = text;
    errorLabel_->setText(text);
    // Empty text hides the whole box, icon included.
    errorBox_->setVisible(!text.isEmpty());
}

void LoginScreen::setLoading(bool loading) {
    loading_ = loading;
    button_->setEnabled(!loading);
    // The label is emptied so that only the spinner shows on the disabled button.
    button_->setText(loading ? QString() : QStringLiteral("登 录"));
    // Recentred here as well, because the button may have resized since the screen's last
    // resizeEvent().
    spinner_->move((button_->width() - spinner_->width()) / 2,
                   (button_->height() - spinner_->height()) / 2);
    spinner_->setVisible(loading);
}

void LoginScreen::submit() {
    // Any earlier error is cleared before the new checks.
    setError(QString());
    const QString tenant = tenant_->text().trimmed();
    const QString username = username_->text().trimmed();
    const QString password = password_->text(); // sent as typed, blanks included
    if (tenant.isEmpty() || username.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("请填写团队标识、账号与密码"));
        return;
    }
    setLoading(true);
    const QString server = serverText_.trimmed();

    // All values are parameters of a captureless lambda, so they are copied into the coroutine
    // frame and outlive this call's locals, which end when submit() returns.
    auto run = [](QPointer<LoginScreen> self, AppState* state, QString server, QString tenant,
                  QString username, QString password) -> QCoro::Task<void> {
        std::optional<QString> failure;
        bool superseded = false;
        try {
            // setServer() sits inside the try, so a failure there is shown like a failed sign-in.
            state->setServer(server.isEmpty() ? ApiClient::defaultServer() : server);
            co_await state->login(tenant, username, password);
        } catch (const SignInSuperseded&) {
            superseded = true;
        } catch (const std::exception& e) {
            // Only the text is kept, because co_await is not allowed inside a handler and the
            // outcome is applied after the try.
            failure = loginErrorText(e);
        }
        // The newer sign-in owns the form: its outcome is the one shown.
        if (!self || superseded)
            co_return;
        if (!failure) {
            // Without a navigator, nothing changes apart from the spinner stopping below.
            if (Navigator* navigator = Navigator::application())
                navigator->replaceTop(screens::workbench(*state));
        } else {
            self->setError(*failure);
        }
        // Runs for both outcomes, so a failure returns the button to its enabled, labelled state.
        self->setLoading(false);
    };
    // The form stays responsive while signing in; the coroutine finishes the work on its own.
    startDetached(lcSession, "signing in", run(this, &state_, server, tenant, username, password));
}

} // namespace torvane
