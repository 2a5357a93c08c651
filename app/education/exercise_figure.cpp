/*
 * Builds the exercise figure: the trimmed markup, if it fits in kMaxInlineSvgBytes, is stripped of
 * outside references, read as SVG, scaled down to fit kMaxSide on both sides with its aspect kept,
 * and rendered into a centred label that the scroll area holds. If the markup is too large or
 * cannot be read, or the render is empty, the label stays empty and hasPicture_ stays false. The
 * box is at least as tall as the picture plus 8, but never taller than kMaxHeight, so larger
 * pictures scroll.
 */
#include "education/exercise_figure.h"

#include "ui/theme.h"
#include "workbench/message_body/image_source.h"

#include <QLabel>
#include <QPixmap>

namespace torvane {

ExerciseFigure::ExerciseFigure(const QString& markup, QWidget* parent)
    : QScrollArea(parent)
    , picture_(new QLabel) {
    setObjectName(QStringLiteral("exerciseFigure"));
    picture_->setAlignment(Qt::AlignCenter);
    const QByteArray bytes = markup.trimmed().toUtf8();
    if (bytes.size() <= kMaxInlineSvgBytes) {
        // A picture named from outside is never loaded; the rest of the figure still shows.
        if (const PicturePtr svg = Picture::fromSvg(withoutOutsideReferences(bytes))) {
            QSize size = svg->naturalSize();
            if (size.width() > kMaxSide || size.height() > kMaxSide)
                size.scale(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
            // The image is rendered at size × ratio in device pixels and then tagged with that
            // ratio, so it stays sharp on dense screens but lays out at its logical size. For
            // example, 400 x 300 at ratio 2 renders 800 x 600 pixels, and pictureSize() reports
            // 400 x 300 again.
            const qreal ratio = devicePixelRatioF();
            QImage image = svg->render(size * ratio);
            if (!image.isNull()) {
                image.setDevicePixelRatio(ratio);
                picture_->setPixmap(QPixmap::fromImage(image));
                hasPicture_ = true;
            }
        }
    }
    setWidget(picture_);
    setWidgetResizable(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(theme::styleSheet(
        QStringLiteral("QScrollArea#exerciseFigure { background: %1; border: 1px solid %2; "
                       "border-radius: 6px; } QLabel { background: %1; }"),
        {theme::education::cardFill, theme::education::border}));
    // For example, a picture 200 high gives a minimum height of 208, while one 500 high makes both
    // the minimum and the maximum 280.
    const int height = picture_->sizeHint().height() + 8;
    setMaximumHeight(kMaxHeight);
    setMinimumHeight(std::min(kMaxHeight, height));
}

QSize ExerciseFigure::pictureSize() const {
    const QPixmap pixmap = picture_->pixmap();
    return pixmap.isNull() ? QSize() : pixmap.deviceIndependentSize().toSize();
}

} // namespace torvane
