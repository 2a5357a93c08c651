/*
 * Shows the practice history in a dialog: two filter buttons, a scrolling list grouped under day
 * headings, and a close button, all redrawn from PracticeHistoryModel after each changed(). New
 * pages are asked for in two ways. One is when the scroll bar nears its end. The other is after a
 * redraw, when the rows do not yet fill the list and so no scrolling can happen. Clicking a row
 * hands its exercise id to the caller's redo callback.
 */
#include "education/education_dialog.h"
#include "education/education_format.h"
#include "education/education_labels.h"
#include "education/education_widgets.h"
#include "education/learning_panel.h"
#include "education/practice_history.h"
#include "platform/clock.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/layout_clearing.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/window_fit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace torvane {

namespace {

// The next page is asked when the list is scrolled this close to its end.
constexpr int kLoadMoreMargin = 200;

class PracticeHistoryDialog : public EducationDialog {
public:
    // The title starts at zero and shows the server's total once a page arrives. The model is a
    // member, so it lives exactly as long as the dialog.
    PracticeHistoryDialog(const EducationContext& context, const LearningPanelArgs& args,
                          std::function<void(qint64)> onRedo)
        : EducationDialog(QStringLiteral("📚 练习历史（0）"), context,
                          EducationDialog::hostOf(context))
        , model_(context, args.grade, args.subject, args.track)
        , onRedo_(std::move(onRedo)) {
        setObjectName(QStringLiteral("practiceHistory"));
        resize(600, 560);
        auto* filters = new QHBoxLayout;
        all_ = new QPushButton(QStringLiteral("全部"));
        all_->setObjectName(QStringLiteral("filterAll"));
        onlyWrong_ = new QPushButton(QStringLiteral("只看错题"));
        onlyWrong_->setObjectName(QStringLiteral("filterOnlyWrong"));
        // Both filters are checkable, but refresh sets their checked state from the model, so they
        // act as a pair.
        for (QPushButton* chip : {all_, onlyWrong_}) {
            chip->setCheckable(true);
            controls::setLook(chip, controls::ButtonLook::secondary);
            filters->addWidget(chip);
        }
        filters->addStretch();
        content()->addLayout(filters);
        connect(all_, &QPushButton::clicked, this, [this] { model_.setOnlyWrong(false); });
        // Clicking "只看错题" while it is checked unchecks it, which turns the filter off.
        connect(onlyWrong_, &QPushButton::clicked, this,
                [this](bool checked) { model_.setOnlyWrong(checked); });

        list_ = new QWidget;
        listLayout_ = new QVBoxLayout(list_);
        scroll_ = new QScrollArea;
        scroll_->setObjectName(QStringLiteral("historyList"));
        scroll_->setWidget(list_);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setFixedHeight(420);
        content()->addWidget(scroll_);
        connect(addAction(QStringLiteral("关闭"), QStringLiteral("closeHistory")),
                &QPushButton::clicked, this, &QDialog::reject);

        QScrollBar* bar = scroll_->verticalScrollBar();
        // With kLoadMoreMargin at 200 and a maximum of 1000, any value above 800 asks for the next
        // page. loadNext itself ignores the call while a page is out or none is left.
        connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
            if (value > scroll_->verticalScrollBar()->maximum() - kLoadMoreMargin)
                model_.loadNext();
        });
        connect(&model_, &PracticeHistoryModel::changed, this, &PracticeHistoryDialog::refresh);
        // The first refresh sets the title and filters before anything loads. loadNext then emits
        // changed(), which redraws with the spinner.
        refresh();
        model_.loadNext();
    }

    PracticeHistoryModel& model() { return model_; }

private:
    // Rebuilds the whole list from the model's items on every change, not only the rows of the new
    // page.
    void refresh() {
        titleLabel()->setText(QStringLiteral("📚 练习历史（%1）").arg(model_.total()));
        all_->setChecked(!model_.onlyWrong());
        onlyWrong_->setChecked(model_.onlyWrong());
        clearLayout(listLayout_);
        const auto& items = model_.items();
        // The empty message shows only when nothing is loading, so a first page on its way shows a
        // spinner instead.
        if (items.isEmpty() && !model_.loading()) {
            QLabel* empty = greyCentred(QStringLiteral("没有练习记录"));
            listLayout_->addWidget(empty);
            return;
        }
        // Today is taken from the app clock in its zone, the same zone attemptDayLabel uses for
        // each attempt's time.
        const QDate today =
            QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Clock::timeZone()).date();
        // Day groups in the order their days first occur.
        QStringList days;
        // A QHash keeps no order, so days records the first-seen order. The pointers point into
        // the model's list and are used only within this call.
        QHash<QString, QList<const RecentAttempt*>> groups;
        for (const RecentAttempt& attempt : items) {
            const QString day = attemptDayLabel(attempt.createdAt, today);
            if (!groups.contains(day))
                days << day;
            groups[day].append(&attempt);
        }
        for (const QString& day : std::as_const(days)) {
            QLabel* label = colouredLabel(day, theme::education::hint, 12);
            label->setObjectName(QStringLiteral("historyDay"));
            listLayout_->addWidget(label);
            for (const RecentAttempt* attempt : groups.value(day))
                listLayout_->addWidget(row(*attempt));
        }
        // While a page is out, a spinner goes below the rows.
        if (model_.loading())
            listLayout_->addWidget(new Spinner(18), 0, Qt::AlignCenter);
        listLayout_->addStretch();
        // A page that does not fill the list cannot be scrolled to its end: ask the next one
        // now, unless the last page brought nothing.
        QTimer::singleShot(0, this, [this] {
            // Runs once the current event has been handled. It stops when a page is out, none is
            // left, or the last page was empty, so an empty page cannot start an endless chain of
            // requests.
            if (model_.loading() || !model_.hasMore() || model_.lastPageSize() == 0)
                return;
            // The scroll range follows the new rows only once the list's layout has run and the
            // scroll area has been told (through its viewport); either may still be pending
            // here, and a range not yet updated reads as a list that does not fill.
            listLayout_->activate();
            QCoreApplication::sendPostedEvents(scroll_->viewport(), QEvent::LayoutRequest);
            // A maximum of 0 means the list cannot scroll, so the scroll handler would never fire
            // for the next page.
            if (scroll_->verticalScrollBar()->maximum() == 0)
                model_.loadNext();
        });
    }

    static QLabel* greyCentred(const QString& text) {
        QLabel* label = colouredLabel(text, theme::education::hint, 13);
        label->setObjectName(QStringLiteral("historyEmpty"));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }

    QWidget* row(const RecentAttempt& attempt) {
        // The whole row is a flat button, so a click anywhere on it asks to redo that exercise.
        QPushButton* row = controls::button(QString(), controls::ButtonLook::text);
        row->setObjectName(QStringLiteral("historyRow"));
        // A button's size hint knows nothing of the labels laid out inside it.
        fitHeightToWidth(row);
        row->setMinimumHeight(46);
        auto* line = new QHBoxLayout(row);
        // An unset isCorrect shows a grey circle, true a green tick and false a red cross.
        line->addWidget(colouredLabel(!attempt.isCorrect   ? QStringLiteral("○")
                                      : *attempt.isCorrect ? QStringLiteral("✔")
                                                           : QStringLiteral("✘"),
                                      !attempt.isCorrect   ? theme::education::hint
                                      : *attempt.isCorrect ? theme::education::green
                                                           : theme::education::red,
                                      14));
        auto* text = new QVBoxLayout;
        ElidedText* title = elidedLabel(attemptTitle(attempt), 1);
        title->setObjectName(QStringLiteral("historyTitle"));
        text->addWidget(title);
        QString meta = subjLabel(attempt.subject) + QStringLiteral(" · ") + typeLabel(attempt.type);
        // The score is added only when present, rounded for display.
        if (attempt.score)
            meta += QStringLiteral(" · ") + roundedNumber(*attempt.score) + QStringLiteral("分");
        QLabel* details = colouredLabel(meta, theme::education::hint, 12);
        details->setObjectName(QStringLiteral("historyMeta"));
        text->addWidget(details);
        line->addLayout(text, 1);
        line->addWidget(colouredLabel(QStringLiteral("↻"), theme::education::blue, 14));
        // The id is captured by value, so the click still carries it after the model's list has
        // changed.
        connect(row, &QPushButton::clicked, this, [this, id = attempt.exerciseId] {
            if (onRedo_)
                onRedo_(id);
        });
        return row;
    }

    PracticeHistoryModel model_;
    std::function<void(qint64)> onRedo_;
    QPushButton* all_;
    QPushButton* onlyWrong_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
};

} // namespace

EducationDialog* showPracticeHistory(const EducationContext& context, const LearningPanelArgs& args,
                                     std::function<void(qint64 exerciseId)> onRedo) {
    auto* dialog = new PracticeHistoryDialog(context, args, std::move(onRedo));
    // open() shows the dialog window-modal without blocking, and the dialog is returned at once,
    // so the caller can reach it while it shows.
    dialog->open();
    return dialog;
}

} // namespace torvane
