#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace torvane {

// The previewer's loading view: a spinner, then the download progress of the document engine
// or "正在准备预览…", each with its grey note.
class PreviewLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewLoadingView(QWidget* parent = nullptr);
    // `progressLine` empty: preparing; `engineStage`: whether any engine stage is set.
    void show(const QString& progressLine, bool engineStage);

private:
    QLabel* line_;
    QLabel* note_;
};

// A centred card of an icon, a message and the buttons added to it. A long message shows its
// first lines only (all of it goes to the log); a button with the property "primary" leads.
class PreviewCard : public QWidget {
    Q_OBJECT
public:
    PreviewCard(const QString& icon, const QString& message, QWidget* parent = nullptr);
    // A grey, smaller line under the message.
    void addNote(const QString& note);
    // A button with its objectName; returns it for connecting.
    QPushButton* addButton(const QString& objectName, const QString& text,
                           const QString& icon = {});

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* column_;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace torvane
