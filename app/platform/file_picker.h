#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>

class QFileDialog;

namespace torvane {

// Lets the user choose files to open. Asynchronous: pickFiles returns at once and `done` runs
// later with the chosen paths (empty when the user cancelled). Never a nested event loop.
class FilePicker {
public:
    enum class Pick { One, Several }; // how many files the user may choose

    virtual ~FilePicker() = default;
    virtual void pickFiles(Pick pick, std::function<void(QStringList paths)> done) = 0;
};

// The toolkit's file dialog, modal to the active window (no nested event loop). While one is open a
// second request brings it to the front and is answered as cancelled.
class DialogFilePicker final : public FilePicker {
public:
    ~DialogFilePicker() override;
    void pickFiles(Pick pick, std::function<void(QStringList paths)> done) override;

private:
    QPointer<QFileDialog> open_;
};

} // namespace torvane
