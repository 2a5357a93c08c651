/*
 * Builds the shared frame of the education dialogs and keeps each one placed inside the
 * application window. The constructor lays out title, content column and action row, and ties the
 * dialog to its context's session. On every show, placeInWindow attaches one WindowPlacement to
 * the dialog, which records the dialog's first size and filters resize and move events of the
 * application window and of the dialog below, placing the dialog again from that size.
 * redoExercise loads one exercise in a detached coroutine and opens it over this dialog.
 */
#include "education/education_dialog.h"

#include "api/exercise_api.h"
#include "api/outcome.h"
#include "education/education_widgets.h"
#include "education/exercise_sheet.h"
#include "ui/controls.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace torvane {

EducationDialog::EducationDialog(const QString& title, EducationContext context, QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
    , title_(plainLabel(title, 16, QFont::DemiBold))
    , content_(new QVBoxLayout)
    , actions_(new QHBoxLayout) {
    // Deletion on close means callers must not keep the pointer past close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(title);
    // Dialogs opened from this one through its context open over it.
    context_.dialogHost = this;
    // Runs after the host is set, but uses only the context's client, so a dialog given an ended
    // session is not connected and its api() stays null.
    closeWithSession(this, context_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(10);
    column->addWidget(title_);
    // The stretch factor 1 gives the content the height the title and actions leave.
    column->addLayout(content_, 1);
    // The leading stretch pushes every later action to the right end of the row.
    actions_->addStretch();
    column->addLayout(actions_);
}

QPushButton* EducationDialog::addAction(const QString& text, const QString& objectName,
                                        controls::ButtonLook look) {
    QPushButton* button = controls::button(text, look);
    button->setObjectName(objectName);
    actions_->addWidget(button);
    return button;
}

QScrollArea* EducationDialog::addScrollingBody(QWidget* body, int height) {
    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(height);
    content_->addWidget(scroll);
    return scroll;
}

void EducationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placement follows the base show so the dialog has its frame and size when measured.
    placeInWindow(this);
}

namespace {

// The window of the application `dialog` is over, through the dialogs it is stacked on.
QWidget* applicationWindowOf(const QDialog* dialog) {
    QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    // Climbs past every dialog in the chain, so a dialog over a dialog over the main window gives
    // the main window; a chain with no parent ends in null.
    while (auto* stacked = qobject_cast<QDialog*>(window))
        window = stacked->parentWidget() ? stacked->parentWidget()->window() : nullptr;
    return window;
}

// Keeps its dialog placed in the application window: when it shows and again whenever that
// window is resized or moved, from the size the dialog had when it first showed, so that it
// shrinks with a smaller window and grows back with a larger one.
class WindowPlacement : public QObject {
public:
    explicit WindowPlacement(QDialog* dialog)
        : QObject(dialog)
        , dialog_(dialog)
        , wanted_(dialog->size()) {
        setObjectName(QString::fromLatin1(kName));
    }

    static constexpr const char* kName = "windowPlacement";

    void place() {
        // Watching is re-done on every show, since the dialog may have been reparented.
        watch(window_, applicationWindowOf(dialog_));
        // The dialog it is stacked on: it keeps at least that one's size.
        watch(opener_, qobject_cast<QDialog*>(
                           dialog_->parentWidget() ? dialog_->parentWidget()->window() : nullptr));
        placeIn(window_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
        // Events go on unchanged, and a hidden dialog is not moved.
        if (moved && dialog_->isVisible() && (watched == window_ || watched == opener_))
            placeIn(window_);
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QPointer<QWidget>& watched, QWidget* widget) {
        // Watching the same widget again installs no second filter.
        if (widget == watched)
            return;
        if (watched)
            watched->removeEventFilter(this);
        // QPointer turns to null if the watched widget is deleted, so no filter is removed from a
        // dead widget.
        watched = widget;
        if (widget)
            widget->installEventFilter(this);
    }
    void placeIn(QWidget* window);

    QDialog* dialog_;
    QPointer<QWidget> window_;
    QPointer<QWidget> opener_;
    QSize wanted_;
};

void WindowPlacement::placeIn(QWidget* window) {
    if (!window || !window->isVisible())
        return;
    constexpr int kMargin = 12;
    // In a 1000 by 800 window the area starts 976 by 776, 12 px in from each edge; a visible top
    // bar ending at y 60 moves its top to 72.
    QRect area = window->geometry().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const auto* bar = window->findChild<QWidget*>(QStringLiteral("topBar"));
    if (bar && bar->isVisible())
        area.setTop(std::max(area.top(), bar->mapToGlobal(QPoint(0, bar->height())).y() + kMargin));
    if (area.isEmpty())
        return;
    // move() places the frame: what the platform draws around the dialog counts too.
    const QSize frame = dialog_->frameGeometry().size() - dialog_->geometry().size();
    QSize size = wanted_;
    // A dialog stacked on another grows to at least that one's size.
    if (opener_ && opener_->isVisible())
        size = size.expandedTo(opener_->size());
    // Order matters: the maximum and the area cap the size first, then the minimum wins, so a
    // dialog larger than the area may overflow it.
    size = size.boundedTo(dialog_->maximumSize())
               .boundedTo(area.size() - frame)
               .expandedTo(dialog_->minimumSize());
    if (size != dialog_->size())
        dialog_->resize(size);
    // From here the size includes the frame, since move() places the frame.
    size += frame;
    QRect placed(QPoint(), size);
    placed.moveCenter(area.center());
    // The upper bound keeps the right edge inside the area; std::max keeps clamp's bounds ordered
    // when the dialog is wider than the area, pinning it to the left edge.
    placed.moveLeft(std::clamp(placed.left(), area.left(),
                               std::max(area.left(), area.right() - size.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), area.top(),
                              std::max(area.top(), area.bottom() - size.height() + 1)));
    dialog_->move(placed.topLeft());
}

} // namespace

void placeInWindow(QDialog* dialog) {
    // One placement per dialog: it is found again by name among direct children, so the size
    // recorded at the first show is kept.
    auto* placement = static_cast<WindowPlacement*>(dialog->findChild<QObject*>(
        QString::fromLatin1(WindowPlacement::kName), Qt::FindDirectChildrenOnly));
    if (!placement)
        placement = new WindowPlacement(dialog);
    placement->place();
}

QWidget* EducationDialog::hostOf(const EducationContext& context) {
    // A host that was deleted reads as null here, so the active window is used, which may itself
    // be null.
    if (context.dialogHost)
        return context.dialogHost.data();
    return QApplication::activeWindow();
}

namespace {

QCoro::Task<void> openRedo(QPointer<EducationDialog> over, std::shared_ptr<ApiClient> client,
                           qint64 exerciseId, QString title) {
    // Without a client no request is made and nothing opens.
    if (!client)
        co_return;
    const Outcome<std::optional<Exercise>> found =
        co_await outcomeOf(ExerciseApi::byId(client, exerciseId));
    // The dialog may have closed during the await; a failed load or an empty reply also open
    // nothing.
    if (!over || !found.ok() || !found.value())
        co_return;
    auto* dialog = new ExerciseCardsDialog(title, {*found.value()}, over->context(),
                                           QSize(560, 560), over.data());
    dialog->setObjectName(QStringLiteral("redoDialog"));
    dialog->open();
}

} // namespace

void EducationDialog::redoExercise(qint64 exerciseId, const QString& title, const char* purpose) {
    startDetached(lcWorkbench, purpose,
                  openRedo(QPointer<EducationDialog>(this), context_.api(), exerciseId, title));
}

} // namespace torvane
