/*
 * Shows the model's consultation list inside the chat window: a head with a new-question button,
 * then a stack that shows a spinner while loading, a centred note for a failure or an empty list,
 * or scrollable rows. refresh reads the model and rebuilds every row button each time it runs.
 * Clicking a row starts openConsultation detached, and ClockTick re-renders each row's details
 * label as its time ages.
 */
#include "intel/analyst_history_pane.h"

#include "intel/analyst_chat_model.h"
#include "intel/intel_labels.h"
#include "platform/clock_tick.h"
#include "ui/elided_text.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace torvane {

namespace {

QString emptyHistoryText() {
    return QStringLiteral("还没有咨询记录\n点「+ 新建提问」开始向分析师提问");
}

QLabel* plainLabel(const QString& text, int pixels, const QColor& colour, QWidget* parent,
                   QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixels, weight));
    label->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {colour}));
    return label;
}

} // namespace

// Joins the parts with " · ", adding each only when present. For example, time text T and 5
// messages give "T · 5 条对话". An empty time with a count of 0 gives an empty string, and refresh
// then adds no details label.
QString consultationDetails(const IntelConsultation& consultation) {
    QStringList parts;
    const QString time = fmtIntelTime(consultation.updatedAt);
    if (!time.isEmpty())
        parts.append(time);
    if (consultation.messageCount > 0)
        parts.append(QString::number(consultation.messageCount) + QStringLiteral(" 条对话"));
    return parts.join(QStringLiteral(" · "));
}

AnalystHistoryPane::AnalystHistoryPane(AnalystChatModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model) {
    setObjectName(QStringLiteral("analystHistory"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* head = new QWidget(this);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(14, 10, 10, 10);
    headRow->addWidget(
        plainLabel(QStringLiteral("代阅读记录"), 14, theme::textPrimary, head, QFont::DemiBold));
    headRow->addStretch(1);
    auto* fresh = new QPushButton(QStringLiteral("+ 新建提问"), head);
    fresh->setObjectName(QStringLiteral("analystNewConsultation"));
    fresh->setFlat(true);
    fresh->setCursor(Qt::PointingHandCursor);
    fresh->setFont(theme::font(13));
    fresh->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; }"),
        {theme::analyst::link}));
    // Starts an empty, unbound conversation and switches back to it.
    connect(fresh, &QPushButton::clicked, this, [this] { model_.newConsultation(); });
    headRow->addWidget(fresh);
    column->addWidget(head);

    // Pages are added in the order spinner (0), note (1) and rows (2); refresh relies on index 2
    // being the scroll area.
    body_ = new QStackedWidget(this);
    spinnerPage_ = new QWidget(body_);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage_);
    spinnerColumn->addStretch();
    // Reparented to spinnerPage_ by addWidget below.
    auto* spinner = new Spinner(22);
    spinner->setObjectName(QStringLiteral("analystHistorySpinner"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    spinnerColumn->addStretch();
    emptyText_ = plainLabel(emptyHistoryText(), 13, theme::textHint, body_);
    emptyText_->setObjectName(QStringLiteral("analystHistoryEmpty"));
    emptyText_->setAlignment(Qt::AlignCenter);
    auto* scroll = new QScrollArea(body_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsPage_ = new QWidget;
    rowsPage_->setObjectName(QStringLiteral("analystHistoryRows"));
    rowsPage_->setAttribute(Qt::WA_StyledBackground);
    rowsPage_->setStyleSheet(theme::styleSheet(
        QStringLiteral("#analystHistoryRows { background: %1; }"), {theme::analyst::window}));
    rowsColumn_ = new QVBoxLayout(rowsPage_);
    rowsColumn_->setContentsMargins(8, 0, 8, 8);
    rowsColumn_->setSpacing(2);
    // The stretch stays last; rows are inserted ahead of it so they pack at the top.
    rowsColumn_->addStretch(1);
    scroll->setWidget(rowsPage_);
    body_->addWidget(spinnerPage_);
    body_->addWidget(emptyText_);
    body_->addWidget(scroll);
    column->addWidget(body_, 1);
    refresh();
}

QList<QPushButton*> AnalystHistoryPane::rows() const {
    QList<QPushButton*> found;
    for (int i = 0; i < rowsColumn_->count(); ++i) {
        if (auto* row = qobject_cast<QPushButton*>(rowsColumn_->itemAt(i)->widget()))
            found.append(row);
    }
    return found;
}

void AnalystHistoryPane::refresh() {
    // While loading, only the page switches; the text and rows keep what the last load gave.
    if (model_.historyLoading()) {
        body_->setCurrentWidget(spinnerPage_);
        return;
    }
    const std::optional<QString>& failure = model_.historyFailure();
    const QList<IntelConsultation>& consultations = model_.consultations();
    // The pane shows what the last load said: a failure is never the empty history.
    emptyText_->setText(failure ? intelLoadFailure(*failure) : emptyHistoryText());
    emptyText_->setStyleSheet(theme::styleSheet(
        QStringLiteral("color: %1;"), {failure ? theme::panel::failureText : theme::textHint}));
    // The rows page is shown only when the load succeeded and returned at least one row.
    body_->setCurrentWidget(failure || consultations.isEmpty() ? static_cast<QWidget*>(emptyText_)
                                                               : body_->widget(2));
    // Deleting a row also deletes its labels, which are its children.
    for (QPushButton* row : rows())
        delete row;
    int at = 0;
    for (const IntelConsultation& consultation : consultations) {
        // A flat button holding two labels: the whole row is the tap target.
        auto* row = new QPushButton(rowsPage_);
        row->setObjectName(QStringLiteral("analystHistoryRow"));
        row->setProperty("consultationId", consultation.id);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(theme::styleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; border-radius: "
                           "8px; text-align: left; } QPushButton:hover { background: %1; }"),
            {theme::analyst::rowHover}));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(8, 6, 8, 6);
        lines->setSpacing(2);
        const QString title = consultation.title.value_or(QString());
        // One line, cut with "…": a long title must not widen the pane.
        auto* titleLabel = new ElidedText(1, row);
        titleLabel->setText(title.isEmpty() ? QStringLiteral("咨询") : title);
        titleLabel->setFont(theme::font(13, QFont::Medium));
        titleLabel->setObjectName(QStringLiteral("analystHistoryTitle"));
        // Lets clicks on the text reach the row button beneath.
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(titleLabel);
        const QString details = consultationDetails(consultation);
        if (!details.isEmpty()) {
            auto* detailsLabel = plainLabel(details, 11, theme::textMuted, row);
            detailsLabel->setObjectName(QStringLiteral("analystHistoryDetails"));
            detailsLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines->addWidget(detailsLabel);
            // The callback captures its own copy of the consultation. It rewrites the text and
            // returns when the age text next changes.
            ClockTick::followAge(detailsLabel, [detailsLabel, consultation] {
                detailsLabel->setText(consultationDetails(consultation));
                return intelTimeAge(consultation.updatedAt).changesAt;
            });
        }
        // Makes the button at least as tall as its title and details lines.
        row->setMinimumHeight(lines->sizeHint().height());
        const qint64 id = consultation.id;
        connect(row, &QPushButton::clicked, this, [this, id] {
            startDetached(lcWorkbench, "opening an analyst consultation",
                          model_.openConsultation(id));
        });
        // at counts from 0, so the rows keep the model's order ahead of the trailing stretch.
        rowsColumn_->insertWidget(at++, row);
    }
}

} // namespace torvane
