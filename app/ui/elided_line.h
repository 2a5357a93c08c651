#pragma once

#include <QLabel>
#include <QString>

namespace torvane {

// One line of plain text that asks for the width of all of it and shows as much as the width
// it gets holds, ending in "…" when cut (a QLabel cuts its text mid-glyph). Its text is set
// with setWholeText; text() is what is shown.
class ElidedLine : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLine(const QString& text = {}, QWidget* parent = nullptr);

    void setWholeText(const QString& text);
    const QString& wholeText() const { return whole_; }
    bool isElided() const { return text() != whole_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showElided();

    QString whole_;
};

} // namespace torvane
