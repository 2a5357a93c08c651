#pragma once

#include "platform/file_picker.h"

#include <functional>

namespace torvane::testing {

// A file picker the test answers: each request waits until answer() (or cancel()).
class FakeFilePicker final : public FilePicker {
public:
    void pickFiles(Pick pick, std::function<void(QStringList paths)> done) override;

    // Whether a request is waiting for its answer.
    bool isOpen() const { return static_cast<bool>(pending_); }
    // Answers the waiting request with these paths (none: cancelled); false without one.
    bool answer(const QStringList& paths);
    bool cancel() { return answer({}); }

    int requests = 0;
    Pick lastPick = Pick::One;

private:
    std::function<void(QStringList)> pending_;
};

// Registers a FakeFilePicker for the lifetime of this object.
class FakeFilePickerInstallation {
public:
    FakeFilePickerInstallation();
    ~FakeFilePickerInstallation();
    FakeFilePicker* operator->() const { return picker_; }
    FakeFilePicker& operator*() const { return *picker_; }

private:
    FakeFilePicker* picker_;
};

} // namespace torvane::testing
