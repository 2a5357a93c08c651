#include "education/exercise_sheet.h"

#include "education/education_dialog.h"
#include "education/education_widgets.h"
#include "education/exercise_card.h"
#include "education/exercise_card_model.h"
#include "ui/controls.h"
#include "ui/outside_click_cover.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace torvane {

namespace {

QPointer<ExerciseCardsDialog> lastSheet;

// Says once that a widget is gone. A coroutine awaits this instead of the widget's own
// destroyed signal: QCoro delivers a signal queued to its sender, which is gone by then.
class GoneSignal : public QObject {
    Q_OBJECT
public:
    explicit GoneSignal(QObject* watched) {
        connect(watched, &QObject::destroyed, this, &GoneSignal::gone);
    }
signals:
    void gone();
};

} // namespace

ExerciseCardsDialog::ExerciseCardsDialog(const QString& title, const QList<Exercise>& exercises,
                                         const EducationContext& context, QSize maxSize,
                                         QWidget* parent)
    : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(title);
    closeWithSession(this, context);
    setMaximumSize(maxSize);
    resize(maxSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(title, 16, QFont::DemiBold));
    header->addStretch();
    QPushButton* close = controls::button(QStringLiteral("✕"), controls::ButtonLook::text);
    close->setObjectName(QStringLiteral("closeDialog"));
    close->setToolTip(QStringLiteral("关闭"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::divider}));
    column->addWidget(line);

    // The cards ask through the dialog: it closes first, then the prompt goes on.
    EducationContext inner = context;
    inner.onAsk = [self = QPointer<ExerciseCardsDialog>(this),
                   onAsk = context.onAsk](const QString& prompt) {
        if (self)
            self->close();
        if (onAsk)
            onAsk(prompt);
    };
    inner.dialogHost = this;
    auto* body = new QWidget;
    auto* cards = new QVBoxLayout(body);
    cards->setSpacing(12);
    for (const Exercise& exercise : exercises.mid(0, kMaxShownRows)) {
        auto model = std::make_shared<ExerciseCardModel>(exercise, inner);
        auto* card = new ExerciseCard(model);
        cards_ << card;
        cards->addWidget(card);
    }
    cards->addStretch();
    // The cards wrap at the sheet's width: nothing scrolls sideways.
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll);
}

void ExerciseCardsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    placeInWindow(this);
}

QCoro::Task<void> showExerciseSheet(EducationContext context, QList<Exercise> exercises) {
    // Over the window it was opened from when no host is given, so that a press outside it has
    // a window to land on.
    QWidget* host = context.dialogHost ? context.dialogHost.data() : QApplication::activeWindow();
    QPointer<ExerciseCardsDialog> sheet =
        new ExerciseCardsDialog(QStringLiteral("作答"), exercises, context, QSize(560, 520), host);
    lastSheet = sheet;
    openClosingOnOutsidePress(sheet);
    // The sheet goes when it closes, or with its host.
    GoneSignal watch(sheet.data());
    co_await qCoro(&watch, &GoneSignal::gone);
}

ExerciseCardsDialog* openExerciseSheet() {
    return lastSheet.data();
}

} // namespace torvane

#include "exercise_sheet.moc"
