#include "layout_audit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolButton>

#include <optional>

namespace torvane::testing {

namespace {

// Rounding of fractional font metrics: a pixel either way is not a cut.
constexpr int kSlack = 1;

QString pathOf(const QWidget* widget, const QWidget* window) {
    QStringList names;
    for (const QWidget* w = widget; w && w != window->parentWidget(); w = w->parentWidget()) {
        const QString name = w->objectName();
        if (!name.isEmpty() || w == widget)
            names.prepend(name.isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                         : name);
    }
    return names.join(QLatin1Char('/'));
}

QString quoted(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 24)
        text = text.left(23) + QChar(0x2026);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The part of `widget` that shows in `window`: its rectangle cut by every ancestor's.
QRect visiblePart(const QWidget* widget, const QWidget* window) {
    if (widget == window)
        return window->rect();
    QRect part(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        part &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    return part & window->rect();
}

bool isRich(const QLabel* label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

QString plainText(const QLabel* label) {
    if (!isRich(label))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

struct Text {
    const QWidget* widget;
    QString text;
    QRect rect; // where the text is drawn, in the window's coordinates, cut to what shows
};

// Where a label draws its text, in its own coordinates.
QRect labelTextRect(const QLabel* label) {
    const QRect box = label->contentsRect();
    if (isRich(label)) {
        const QSize hint = label->sizeHint().boundedTo(box.size());
        return QStyle::alignedRect(label->layoutDirection(), label->alignment(), hint, box);
    }
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return label->fontMetrics().boundingRect(box, flags, label->text()) & box;
}

// The room a button has for its text and icon, and the room they take.
struct ButtonRoom {
    QRect room;
    QSize needed;
};

ButtonRoom buttonRoom(const QAbstractButton* button) {
    const QFontMetrics metrics = button->fontMetrics();
    QSize needed(metrics.horizontalAdvance(button->text()), metrics.height());
    if (!button->icon().isNull()) {
        needed.rwidth() += button->iconSize().width() + 4;
        needed.rheight() = qMax(needed.height(), button->iconSize().height());
    }
    QRect room = button->rect();
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    } else if (qobject_cast<const QToolButton*>(button)) {
        // A tool button's own margins are its style's: what its size hint adds to the text.
        const QSize hint = button->sizeHint();
        const QSize frame = (hint - needed).expandedTo(QSize(0, 0));
        room = button->rect().marginsRemoved(
            QMargins(frame.width() / 2, frame.height() / 2, frame.width() / 2, frame.height() / 2));
    }
    return {room, needed};
}

void checkFit(const QWidget* widget, const QWidget* window, QStringList& faults) {
    const QString path = pathOf(widget, window);
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty())
            return; // a picture or a dot
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (label->height() + kSlack < needed)
                faults << QStringLiteral("cut: %1 %2 is %3 px high, its text needs %4 at %5 px")
                              .arg(path, quoted(plainText(label)))
                              .arg(label->height())
                              .arg(needed)
                              .arg(label->width());
            return;
        }
        // The text's own extent against the room inside the label's margins (rich text: the
        // size its document asks for).
        QSize needed;
        QSize room = label->contentsRect().size();
        if (isRich(label)) {
            needed = label->sizeHint();
            room = label->size();
        } else {
            const QFontMetrics metrics = label->fontMetrics();
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            for (const QString& line : lines)
                needed.rwidth() = qMax(needed.width(), metrics.horizontalAdvance(line));
            needed.rheight() = metrics.height() + int(lines.size() - 1) * metrics.lineSpacing();
        }
        if (room.width() + kSlack < needed.width() || room.height() + kSlack < needed.height())
            faults << QStringLiteral("cut: %1 %2 has %3×%4, its text needs %5×%6")
                          .arg(path, quoted(plainText(label)))
                          .arg(room.width())
                          .arg(room.height())
                          .arg(needed.width())
                          .arg(needed.height());
        return;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return; // an icon only: drawn at the size it is given
        const ButtonRoom room = buttonRoom(button);
        if (room.room.width() + kSlack < room.needed.width() ||
            room.room.height() + kSlack < room.needed.height())
            faults << QStringLiteral("cut: button %1 %2 has %3×%4 for a text of %5×%6")
                          .arg(path, quoted(button->text()))
                          .arg(room.room.width())
                          .arg(room.room.height())
                          .arg(room.needed.width())
                          .arg(room.needed.height());
        return;
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        if (qobject_cast<const QAbstractSpinBox*>(field->parentWidget()) ||
            qobject_cast<const QComboBox*>(field->parentWidget()))
            return;
        const int needed = field->minimumSizeHint().height();
        if (field->height() + kSlack < needed)
            faults << QStringLiteral("cut: field %1 is %2 px high, needs %3")
                          .arg(path)
                          .arg(field->height())
                          .arg(needed);
        // A box around it lower than the field cuts its edge (in a scrolling list, what is
        // scrolled away is not cut).
        bool scrolls = false;
        for (const QWidget* w = field->parentWidget(); w && w != window; w = w->parentWidget())
            scrolls = scrolls || qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        const int shown = visiblePart(field, window).height();
        if (!scrolls && shown + kSlack < field->height())
            faults << QStringLiteral("cut: field %1 shows %2 of its %3 px")
                          .arg(path)
                          .arg(shown)
                          .arg(field->height());
    }
}

// A list that hides rows with no scroll bar to say so (a combo box's list shorter than its
// choices), or one whose long rows make it scroll sideways instead of ending in "…".
void checkList(const QWidget* widget, const QWidget* window, QStringList& faults) {
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    if (!view)
        return;
    const QString path = pathOf(widget, window);
    const QScrollBar* down = view->verticalScrollBar();
    if (down->maximum() > down->minimum() && !down->isVisible())
        faults << QStringLiteral(
                      "cut: list %1 hides rows (%2 steps of scrolling) with no scroll bar")
                      .arg(path)
                      .arg(down->maximum() - down->minimum());
    if (qobject_cast<const QListView*>(view) && view->horizontalScrollBar()->isVisible())
        faults << QStringLiteral("cut: list %1 scrolls sideways").arg(path);
}

// Where a label's or button's text is drawn, in its own coordinates (a button's frame with it:
// a button cut at its side shows so).
std::optional<QRect> drawnText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty())
            return std::nullopt;
        return labelTextRect(label);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return std::nullopt;
        return button->rect();
    }
    return std::nullopt;
}

// A text cut at its side by a box around it narrower than it: a column wider than its dialog,
// a row wider than its window. What scrolls sideways in an area with a scroll bar for it is
// not cut, unless it is a text that wraps: it would wrap within the view instead. What
// scrolls up and down out of view is not looked at.
void checkShownAcross(const QWidget* widget, const QWidget* window, QStringList& faults) {
    const std::optional<QRect> drawn = drawnText(widget);
    if (widget == window || !drawn || visiblePart(widget, window).isEmpty())
        return;
    const QRect text = drawn->translated(widget->mapTo(window, QPoint(0, 0)));
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        const QRect box(w == window ? QPoint(0, 0) : w->mapTo(window, QPoint(0, 0)), w->size());
        if (text.left() + kSlack >= box.left() && text.right() <= box.right() + kSlack) {
            if (w == window)
                break;
            continue;
        }
        const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (area && area->viewport() == w && area->horizontalScrollBar()->isVisible() &&
            !(label && label->wordWrap()))
            return;
        faults << QStringLiteral("cut: %1 %2 is %3 px wide, %4 shows %5 of it")
                      .arg(pathOf(widget, window), quoted(widget->property("text").toString()))
                      .arg(text.width())
                      .arg(pathOf(w, window))
                      .arg((text & box).width());
        return;
    }
}

std::optional<Text> textOf(const QWidget* widget, const QWidget* window) {
    QRect rect;
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = plainText(label).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        rect = labelTextRect(label);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const ButtonRoom room = buttonRoom(button);
        rect = QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter,
                                   room.needed.boundedTo(room.room.size()), room.room);
    } else {
        return std::nullopt;
    }
    rect.translate(widget->mapTo(window, QPoint(0, 0)));
    rect &= visiblePart(widget, window);
    if (rect.isEmpty())
        return std::nullopt;
    return Text{widget, text, rect};
}

// The child of `ancestor` that holds `widget` (or is it).
const QWidget* childHolding(const QWidget* ancestor, const QWidget* widget) {
    while (widget->parentWidget() != ancestor)
        widget = widget->parentWidget();
    return widget;
}

// Whether one of the two is in a layer that floats over the other's on purpose: a widget placed
// by hand over its siblings (a floating button, a chat window over a list) hides what scrolls
// under it. A widget placed by hand over its own parent's text (a badge over its button's word)
// does not count: that text is meant to show.
bool oneFloatsOverTheOther(const QWidget* a, const QWidget* b) {
    if (a->isAncestorOf(b) || b->isAncestorOf(a))
        return false;
    const QWidget* common = a->parentWidget();
    while (common && !common->isAncestorOf(b))
        common = common->parentWidget();
    if (!common)
        return false;
    const QWidget* layerA = childHolding(common, a);
    const QWidget* layerB = childHolding(common, b);
    const auto floating = [common](const QWidget* layer) {
        return !common->layout() || common->layout()->indexOf(layer) < 0;
    };
    return floating(layerA) != floating(layerB);
}

// One of Qt's own controls: the kinds that keep the platform's look unless a style sheet
// styles them. A field inside a spin box or combo box belongs to that control.
bool isStockControl(const QWidget* widget) {
    const QString cls = QString::fromLatin1(widget->metaObject()->className());
    static const QStringList kinds = {
        QStringLiteral("QPushButton"), QStringLiteral("QToolButton"), QStringLiteral("QLineEdit"),
        QStringLiteral("QSpinBox"), QStringLiteral("QDoubleSpinBox"), QStringLiteral("QComboBox"),
        QStringLiteral("QMenu"), QStringLiteral("QPlainTextEdit"), QStringLiteral("QTextEdit"),
        QStringLiteral("QScrollBar"), QStringLiteral("QCheckBox"), QStringLiteral("QRadioButton"),
        // A combo box's list, open: its frame, its rows and the arrows that scroll it.
        QStringLiteral("QComboBoxPrivateContainer"), QStringLiteral("QComboBoxListView"),
        QStringLiteral("QComboBoxPrivateScroller")};
    if (!kinds.contains(cls))
        return false;
    // A text box without a frame shows only its text (and its scroll bars, looked at apart).
    if (const auto* frame = qobject_cast<const QFrame*>(widget);
        frame && qobject_cast<const QAbstractScrollArea*>(widget) &&
        frame->frameShape() == QFrame::NoFrame)
        return false;
    // (Its open list is a window of its own, looked at as one.)
    const QWidget* parent = widget->parentWidget();
    return widget->isWindow() || !(parent && (qobject_cast<const QAbstractSpinBox*>(parent) ||
                                              qobject_cast<const QComboBox*>(parent)));
}

// A divider drawn by a QFrame: Qt draws it in the platform's dark shade unless told a colour.
bool isDividerLine(const QWidget* widget) {
    const auto* frame = qobject_cast<const QFrame*>(widget);
    return frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine);
}

// What a style sheet must give a widget to replace the platform's drawing of it.
enum class Drawn {
    frame,     // a control's frame: its border or background (text colour and font leave it native)
    line,      // a divider: its colour, background or border
    indicator, // the box of a check box or radio button: a rule for its ::indicator
};

// A check box or radio button: its look is its indicator, its frame stays empty.
bool hasIndicator(const QWidget* widget) {
    return widget->inherits("QCheckBox") || widget->inherits("QRadioButton");
}

bool declares(const QString& declarations, Drawn drawn) {
    static const QRegularExpression frame(
        QStringLiteral("(^|[;{\\s])(border(-(top|right|bottom|left|width|style|color))?|"
                       "background(-color)?)\\s*:"));
    static const QRegularExpression colour(QStringLiteral("(^|[;{\\s])color\\s*:"));
    static const QRegularExpression image(QStringLiteral("(^|[;{\\s])image\\s*:"));
    return frame.match(declarations).hasMatch() ||
           (drawn == Drawn::line && colour.match(declarations).hasMatch()) ||
           (drawn == Drawn::indicator && image.match(declarations).hasMatch());
}

// Whether `widget` has every property value that the attribute selectors of `selector` name
// (`[look="primary"]`; an enum's value by its key, as style sheets write it).
bool hasAttributes(const QString& selector, const QWidget* widget) {
    static const QRegularExpression attribute(QStringLiteral("\\[(\\w+)=\"([^\"]*)\"\\]"));
    for (QRegularExpressionMatchIterator it = attribute.globalMatch(selector); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QByteArray name = match.captured(1).toLatin1();
        const QVariant value = widget->property(name.constData());
        if (!value.isValid())
            return false;
        const QMetaObject* meta = widget->metaObject();
        const int index = meta->indexOfProperty(name.constData());
        const QString shown =
            index >= 0 && meta->property(index).isEnumType()
                ? QString::fromLatin1(meta->property(index).enumerator().valueToKey(value.toInt()))
                : value.toString();
        if (shown != match.captured(2))
            return false;
    }
    return true;
}

// Whether a selector's subject is `widget`: a class it is or derives from, or its object name.
// Rules for a part of it (::item, ::handle) do not draw its frame; `part` names the one asked
// for instead.
bool selects(QString selector, const QWidget* widget, QLatin1String part = {}) {
    selector = selector.trimmed();
    selector = selector.section(QRegularExpression(QStringLiteral("[\\s>+~]+")), -1);
    const QString ownPart =
        selector.section(QLatin1String("::"), 1, 1).section(QLatin1Char(':'), 0, 0);
    selector = selector.section(QLatin1String("::"), 0, 0);
    if (selector.isEmpty() || ownPart != part)
        return false;
    // Pseudo-states narrow the rule, not its subject; attributes choose among its subjects.
    selector = selector.section(QLatin1Char(':'), 0, 0);
    if (!hasAttributes(selector, widget))
        return false;
    selector = selector.section(QLatin1Char('['), 0, 0);
    const QString type = selector.section(QLatin1Char('#'), 0, 0).remove(QLatin1Char('.'));
    const QString id = selector.section(QLatin1Char('#'), 1, 1);
    if (!id.isEmpty() && id != widget->objectName())
        return false;
    // Every widget (QWidget, *): a page's background, which no control's frame takes.
    if (type.isEmpty() || type == QLatin1String("*") || type == QLatin1String("QWidget"))
        return !id.isEmpty();
    for (const QMetaObject* meta = widget->metaObject(); meta; meta = meta->superClass()) {
        if (type == QLatin1String(meta->className()))
            return true;
    }
    return false;
}

// Whether a style sheet that reaches `widget` (its own, an ancestor's or the application's)
// gives it what `drawn` names. The widget's WA_StyleSheetTarget is no answer: any sheet in
// force sets it.
bool sheetDraws(const QWidget* widget, Drawn drawn) {
    QStringList sheets;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        sheets << w->styleSheet();
    if (qApp)
        sheets << qApp->styleSheet();
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression rule(QStringLiteral("([^{}]*)\\{([^{}]*)\\}"));
    for (QString sheet : sheets) {
        sheet.remove(comment);
        if (sheet.trimmed().isEmpty())
            continue;
        // Declarations without a selector apply to the widget that has them and all within
        // (not to an indicator, a part of its own).
        if (!sheet.contains(QLatin1Char('{'))) {
            if (drawn == Drawn::indicator)
                continue;
            if (declares(sheet, drawn))
                return true;
            continue;
        }
        for (QRegularExpressionMatchIterator it = rule.globalMatch(sheet); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (!declares(match.captured(2), drawn))
                continue;
            const QLatin1String part =
                drawn == Drawn::indicator ? QLatin1String("indicator") : QLatin1String();
            for (const QString& selector : match.captured(1).split(QLatin1Char(','))) {
                if (selects(selector, widget, part))
                    return true;
            }
        }
    }
    return false;
}

} // namespace

QStringList layoutFaults(QWidget& window) {
    QStringList faults;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    QList<Text> texts;
    for (const QWidget* widget : widgets) {
        // Windows of their own (dialogs, menus) are looked at on their own.
        if (!widget->isVisible() || (widget != &window && !window.isAncestorOf(widget)) ||
            visiblePart(widget, &window).isEmpty())
            continue;
        // Its buttons and its text are the platform's, whatever a sheet says.
        if (qobject_cast<const QMessageBox*>(widget))
            faults << QStringLiteral("native: message box %1").arg(pathOf(widget, &window));
        if (isDividerLine(widget) && !sheetDraws(widget, Drawn::line))
            faults << QStringLiteral("native: divider %1").arg(pathOf(widget, &window));
        if (isStockControl(widget) &&
            !sheetDraws(widget, hasIndicator(widget) ? Drawn::indicator : Drawn::frame))
            faults << QStringLiteral("native: %1 %2")
                          .arg(QString::fromLatin1(widget->metaObject()->className()),
                               pathOf(widget, &window));
        checkFit(widget, &window, faults);
        checkList(widget, &window, faults);
        checkShownAcross(widget, &window, faults);
        if (std::optional<Text> text = textOf(widget, &window))
            texts << *text;
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QRect both = texts[i].rect & texts[j].rect;
            if (both.width() <= kSlack || both.height() <= kSlack ||
                oneFloatsOverTheOther(texts[i].widget, texts[j].widget))
                continue;
            faults << QStringLiteral("overlap: %1 %2 and %3 %4")
                          .arg(pathOf(texts[i].widget, &window), quoted(texts[i].text),
                               pathOf(texts[j].widget, &window), quoted(texts[j].text));
        }
    }
    return faults;
}

} // namespace torvane::testing
