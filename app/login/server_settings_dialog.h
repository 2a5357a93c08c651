#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace torvane {

// Lets customers of a private deployment enter their server address, with a live preview of
// the address really used. Nothing is applied here: "保存" hands the trimmed text back.
class ServerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ServerSettingsDialog(const QString& currentText, QWidget* parent = nullptr);
    QLineEdit* input() const { return input_; }
    QLabel* preview() const { return preview_; }

signals:
    void saved(const QString& trimmedText);

private:
    void updatePreview();

    QLineEdit* input_;
    QLabel* preview_;
};

} // namespace torvane
