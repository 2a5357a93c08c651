/*
 * Builds the workbench's top bar: the back button and signed-in user on the left, the open chat's
 * title, then the grade and track selectors, the panel buttons with the unread badge, the
 * dashboards and the "more" menu with its update dot. Every control reads WorkbenchScreenState.
 * refresh takes a change set and reruns only the parts whose aspects changed: the user and title,
 * the controls' visibility and texts, or the grade choices. The back button and the grade and
 * track selectors write straight into the state. The other buttons and the menu entries emit the
 * view's signals for its owner to handle. The constructor refreshes once with every aspect, so the
 * bar starts filled.
 */
#include "workbench/top_bar_view.h"

#include "education/education_labels.h"
#include "session/app_state.h"
#include "ui/avatar_initial.h"
#include "ui/controls.h"
#include "ui/elided_line.h"
#include "ui/icons.h"
#include "ui/plain_tool_tip.h"
#include "ui/theme.h"
#include "util/text_helpers.h"
#include "workbench/conversation_list_view.h"
#include "workbench/model/workbench_screen_state.h"
#include "workbench/top_bar_texts.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// The label has no parent until a layout takes it. It shows its text as plain text in the theme
// font and colour, with no background of its own.
QLabel* barLabel(const char* name, int pixelSize, QFont::Weight weight, const QColor& color) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixelSize, weight));
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1; background: transparent;"), {color}));
    return label;
}

// A small red badge over a control's corner.
QLabel* badgeOver(QWidget* control, const char* name, int size) {
    // The badge is a child of the control, so it moves with it and is placed in the control's
    // coordinates. It starts hidden and refreshControls shows it when there is something to show.
    auto* badge = new QLabel(control);
    badge->setObjectName(QLatin1String(name));
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(theme::font(10, QFont::DemiBold));
    // The radius is half the minimum size, so a one-character badge is a circle, and a longer text
    // stretches it into a pill.
    badge->setStyleSheet(
        theme::styleSheet(
            QStringLiteral("color: white; background: %1; border-radius: %2px; padding: 0 4px;"),
            {theme::unreadBadge})
            .arg(size / 2));
    badge->setMinimumSize(size, size);
    badge->hide();
    return badge;
}

void fillChoices(QComboBox* box, const QStringList& choices, const QString& current) {
    // No signal of the box fires while it is refilled or its index is set.
    const QSignalBlocker blocker(box);
    QStringList items = choices;
    // A stored choice outside the list is the one in use: it shows as an extra entry.
    if (!items.contains(current))
        items.append(current);
    // The items are replaced only when their texts differ, so refilling with the same list keeps
    // the box as it is. For example, choices {A, B} and current C give {A, B, C}; a box already
    // holding A, B, C is not cleared.
    bool same = box->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = box->itemText(i) == items.at(i);
    if (!same) {
        box->clear();
        box->addItems(items);
    }
    // Always a valid index, because current was appended above if it was missing.
    box->setCurrentIndex(int(items.indexOf(current)));
}

const User* signedInUser(const WorkbenchScreenState& state) {
    const AppState* app = state.app();
    // Null when there is no app state or it holds no user. Every caller must handle null.
    return app && app->user ? &*app->user : nullptr;
}

} // namespace

// badgeOver is given inbox_ and more_, so both must be built before their badges. Members are
// initialised in declaration order, so each must be declared before its badge in the class.
TopBarView::TopBarView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , back_(new QToolButton)
    , user_(new QWidget)
    , avatar_(barLabel("userAvatar", 13, QFont::DemiBold, Qt::white))
    , name_(barLabel("signedInAs", 14, QFont::DemiBold, theme::textPrimary))
    , role_(barLabel("userRole", 11, QFont::Normal, theme::primary))
    , subtitle_(barLabel("userSubtitle", 11, QFont::Normal, theme::textHint))
    , title_(new ElidedLine)
    , gradeBox_(new QWidget)
    , grade_(new QComboBox)
    , track_(new QComboBox)
    , approvals_(textButton("approvalsButton", QStringLiteral("checklist"), QStringLiteral("审批")))
    , taskBoard_(textButton("taskBoardButton", QStringLiteral("board"), QString()))
    , inbox_(textButton("inboxButton", QStringLiteral("bell"), QStringLiteral("事件")))
    , inboxBadge_(badgeOver(inbox_, "inboxBadge", 16))
    , dashboard_(new QToolButton)
    , subjectDashboard_(new QToolButton)
    , more_(new QToolButton)
    , updateDot_(badgeOver(more_, "updateDot", 8))
    , menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("topBar"));
    // A plain QWidget paints its stylesheet background and the #topBar border only with this
    // attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(
        QStringLiteral("#topBar { background: white; border-bottom: 1px solid %1; }"
                       "QToolButton { border: none; border-radius: 8px; padding: 4px 8px;"
                       " background: transparent; }"
                       "QToolButton:hover { background: %2; }"
                       "QToolButton::menu-indicator { image: none; }"
                       "#gradeBox { background: %2; border-radius: 8px; }"),
        {theme::divider, theme::mutedFill}));
    setFixedHeight(kHeight);

    back_->setObjectName(QStringLiteral("topBarBack"));
    back_->setIcon(icons::get(QStringLiteral("chevron_left")));
    back_->setToolTip(QStringLiteral("返回"));
    // The button shows only outside the main pane (see refreshUser).
    connect(back_, &QToolButton::clicked, this, [this] { state_.setPane(PaneMode::main); });

    user_->setObjectName(QStringLiteral("userBlock"));
    user_->setCursor(Qt::PointingHandCursor);
    // The user block is a plain widget with no click signal. This filter turns a left-button
    // release on it into profileRequested.
    user_->installEventFilter(this);
    avatar_->setFixedSize(30, 30);
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setStyleSheet(theme::styleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 15px;"), {theme::primary}));
    for (QLabel* label : {avatar_, name_, role_, subtitle_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    name_->setMinimumWidth(1);
    // Minimum width 1 lets the layout shrink the name. The 170 px maximum is also the width
    // refreshUser elides to.
    name_->setMaximumWidth(170);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(name_);
    nameRow->addWidget(role_);
    nameRow->addStretch();
    auto* userText = new QVBoxLayout;
    userText->setSpacing(0);
    userText->addLayout(nameRow);
    userText->addWidget(subtitle_);
    auto* userLayout = new QHBoxLayout(user_);
    userLayout->setContentsMargins(0, 0, 0, 0);
    userLayout->setSpacing(8);
    userLayout->addWidget(avatar_);
    userLayout->addLayout(userText, 1);

    auto* left = new QWidget;
    // The left block's width is taken from the conversation list's width, less 16.
    left->setFixedWidth(ConversationListView::kWidth - 16);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 8, 0);
    leftLayout->setSpacing(4);
    leftLayout->addWidget(back_);
    leftLayout->addWidget(user_, 1);

    // A long name ends in "…" at 320 px, or sooner where the controls on the right begin.
    title_->setObjectName(QStringLiteral("chatTitle"));
    title_->setFont(theme::font(15, QFont::Bold));
    title_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1; background: transparent;"),
                                            {theme::textPrimary}));
    title_->setMaximumWidth(320);

    gradeBox_->setObjectName(QStringLiteral("gradeBox"));
    gradeBox_->setAttribute(Qt::WA_StyledBackground);
    grade_->setObjectName(QStringLiteral("gradeSelector"));
    track_->setObjectName(QStringLiteral("trackSelector"));
    for (QComboBox* box : {grade_, track_}) {
        controls::styleComboBox(box);
        box->setFont(theme::font(13));
    }
    auto* gradeLayout = new QHBoxLayout(gradeBox_);
    gradeLayout->setContentsMargins(6, 2, 6, 2);
    gradeLayout->setSpacing(4);
    gradeLayout->addWidget(grade_);
    gradeLayout->addWidget(track_);
    // activated fires only on a user's choice, not on fillChoices' setCurrentIndex, so refilling
    // the boxes never writes back into the state.
    connect(grade_, &QComboBox::activated, this,
            [this](int index) { state_.gradeAndTrack().setGrade(grade_->itemText(index)); });
    connect(track_, &QComboBox::activated, this,
            [this](int index) { state_.gradeAndTrack().setTrack(track_->itemText(index)); });

    dashboard_->setObjectName(QStringLiteral("dashboardButton"));
    dashboard_->setIcon(icons::get(QStringLiteral("dashboard")));
    dashboard_->setToolTip(QStringLiteral("学情看板（总览）"));
    subjectDashboard_->setObjectName(QStringLiteral("subjectDashboardButton"));
    subjectDashboard_->setIcon(icons::get(QStringLiteral("dashboard")));
    // Both buttons show the same chart: their words tell them apart.
    dashboard_->setText(QStringLiteral("学情总览"));
    for (QToolButton* button : {dashboard_, subjectDashboard_}) {
        button->setFont(theme::font(13));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    connect(approvals_, &QToolButton::clicked, this, &TopBarView::approvalsRequested);
    connect(taskBoard_, &QToolButton::clicked, this, &TopBarView::taskBoardRequested);
    connect(inbox_, &QToolButton::clicked, this, &TopBarView::inboxRequested);
    // An empty subject asks for the overview. The subject button passes the open teacher's subject
    // instead.
    connect(dashboard_, &QToolButton::clicked, this, [this] { emit dashboardRequested({}); });
    connect(subjectDashboard_, &QToolButton::clicked, this,
            [this] { emit dashboardRequested(currentSubject()); });

    more_->setObjectName(QStringLiteral("moreButton"));
    more_->setIcon(icons::get(QStringLiteral("more")));
    more_->setToolTip(QStringLiteral("更多"));
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setMenu(menu_);
    menu_->setObjectName(QStringLiteral("moreMenu"));
    buildMenu();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(6);
    layout->addWidget(left);
    layout->addWidget(title_);
    layout->addStretch();
    layout->addWidget(gradeBox_);
    layout->addWidget(approvals_);
    layout->addWidget(taskBoard_);
    layout->addWidget(inbox_);
    layout->addWidget(dashboard_);
    layout->addWidget(subjectDashboard_);
    layout->addWidget(more_);

    // The first refresh covers every aspect, so all three refresh parts run once.
    refresh({WorkbenchAspect::Conversation | WorkbenchAspect::Lists | WorkbenchAspect::Edu |
                 WorkbenchAspect::Panels,
             {}});
}

QToolButton* TopBarView::textButton(const char* name, const QString& icon, const QString& text) {
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setIcon(icons::get(icon));
    button->setText(text);
    button->setFont(theme::font(13));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

void TopBarView::buildMenu() {
    // Each entry stores its key as action data. This lets refreshControls find the feedback entry
    // by its key, not by its label.
    const auto entry = [this](const QString& label, const QString& value,
                              void (TopBarView::*fire)()) {
        QAction* action = menu_->addAction(label);
        action->setData(value);
        connect(action, &QAction::triggered, this, fire);
        return action;
    };
    entry(QStringLiteral("👤 个人资料"), QStringLiteral("profile"), &TopBarView::profileRequested);
    entry(QStringLiteral("🔑 修改密码"), QStringLiteral("pwd"), &TopBarView::passwordRequested);
    entry(QStringLiteral("📣 帮助和反馈"), QStringLiteral("feedback"),
          &TopBarView::feedbackRequested);
    entry(QStringLiteral("🔄 检查更新"), QStringLiteral("check_update"),
          &TopBarView::checkUpdateRequested);
    entry(QStringLiteral("ℹ️ 关于"), QStringLiteral("about"), &TopBarView::aboutRequested);
    menu_->addSeparator();
    entry(QStringLiteral("🔄 切换账号"), QStringLiteral("switchAccount"),
          &TopBarView::switchAccountRequested);
    entry(QStringLiteral("🚪 退出登录"), QStringLiteral("logout"), &TopBarView::logoutRequested);
}

void TopBarView::refresh(const WorkbenchChanges& changes) {
    // Each part runs when any of its aspects changed. A change of Panels alone runs
    // refreshControls only; a change of Lists runs all three.
    if (changes.aspects & (WorkbenchAspect::Conversation | WorkbenchAspect::Lists))
        refreshUser();
    if (changes.aspects & (WorkbenchAspect::Conversation | WorkbenchAspect::Lists |
                           WorkbenchAspect::Edu | WorkbenchAspect::Panels))
        refreshControls();
    if (changes.aspects & (WorkbenchAspect::Edu | WorkbenchAspect::Lists))
        refreshGrade();
}

void TopBarView::refreshUser() {
    const User* user = signedInUser(state_);
    // The display name is preferred over the username. With no user the name is empty, and the
    // label reads "未登录".
    const QString name = !user                          ? QString()
                         : !user->displayName.isEmpty() ? user->displayName
                                                        : user->username;
    avatar_->setText(avatarInitial(name));
    name_->setText(name.isEmpty() ? QStringLiteral("未登录") : isolatedName(name));
    const QString role = user ? topBarRoleLabel(user->role) : QString();
    role_->setText(role);
    // A long name is cut; the whole of it is in the tooltip.
    name_->setText(QFontMetrics(name_->font())
                       .elidedText(name_->text(), Qt::ElideRight, name_->maximumWidth()));
    setPlainToolTip(user_, isolatedName(name));
    role_->setVisible(!role.isEmpty());
    subtitle_->setText(state_.isEduEdition() ? QStringLiteral("AI 学习辅导 · 工作台")
                                             : QStringLiteral("企业数字员工 · 工作台"));
    // The back button shows in any pane other than main.
    back_->setVisible(state_.lists().pane != PaneMode::main);
    const OpenConversation& conv = state_.conversation();
    // The title shows only while an employee, colleague or group conversation is open.
    const bool open = conv.de || conv.peer || conv.group;
    title_->setWholeText(open ? state_.chatTitle() : QString());
    title_->setVisible(open);
}

void TopBarView::refreshControls() {
    const bool education = state_.isEduEdition();
    const User* user = signedInUser(state_);
    // In the education edition these three buttons stay hidden, whatever the panels allow.
    approvals_->setVisible(!education && state_.panelOpenable(WorkbenchPanel::approvals));
    taskBoard_->setVisible(!education && state_.panelOpenable(WorkbenchPanel::taskBoard));
    taskBoard_->setText(user ? user->topbarPrimaryLabel() : QStringLiteral("任务"));
    inbox_->setVisible(!education && state_.panelOpenable(WorkbenchPanel::inbox));
    const qint64 unread = state_.lists().unreadCount;
    inboxBadge_->setText(QString::number(unread)); // no cap
    inboxBadge_->adjustSize();
    // The badge sits in room of its own right of "事件", never over the word.
    inbox_->setStyleSheet(
        unread > 0
            ? QStringLiteral("QToolButton { padding-right: %1px; }").arg(inboxBadge_->width() + 6)
            : QString());
    inboxBadge_->move(inbox_->sizeHint().width() - inboxBadge_->width() - 4, 2);
    inboxBadge_->setVisible(unread > 0);
    // Both dashboards need the education edition and an openable dashboard panel. The subject
    // button also needs a subject from the open teacher.
    const bool dashboards = education && state_.panelOpenable(WorkbenchPanel::dashboard);
    dashboard_->setVisible(dashboards);
    const QString subject = currentSubject();
    subjectDashboard_->setVisible(dashboards && !subject.isEmpty());
    // The tooltip and text are set even when the subject is empty, but the button is hidden then.
    setPlainToolTip(subjectDashboard_, subjLabel(subject) + QStringLiteral("学情看板"));
    subjectDashboard_->setText(subjLabel(subject) + QStringLiteral("看板"));
    gradeBox_->setVisible(education);
    // Only the feedback entry depends on a panel; the other entries always stay visible.
    for (QAction* action : menu_->actions()) {
        if (action->data().toString() == QLatin1String("feedback"))
            action->setVisible(state_.panelOpenable(WorkbenchPanel::feedback));
    }
    updateDot_->setVisible(state_.update().available);
    // A dot without text: its size is its own, not the text padding's.
    updateDot_->setFixedSize(8, 8);
    // The dot sits 10 px from the right edge of the button's size hint and 2 px from the top.
    updateDot_->move(more_->sizeHint().width() - 10, 2);
}

void TopBarView::refreshGrade() {
    const EduSettings& edu = state_.edu();
    fillChoices(grade_, GradeAndTrack::gradeChoices(), edu.grade);
    fillChoices(track_, GradeAndTrack::trackChoices(), edu.track);
    // The track box shows only for a high-school grade; the grade box itself shows only in the
    // education edition.
    track_->setVisible(isHighSchoolGrade(edu.grade));
}

QString TopBarView::currentSubject() const {
    const OpenConversation& conv = state_.conversation();
    // Only an open digital employee has a subject. Colleague and group chats give "".
    if (conv.kind != ConvKind::de || !conv.de)
        return {};
    return subjectOfTeacher(conv.de->name);
}

QString TopBarView::titleText() const {
    // The whole title, not the text cut to fit the bar.
    return title_->wholeText();
}

bool TopBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == user_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit profileRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace torvane
