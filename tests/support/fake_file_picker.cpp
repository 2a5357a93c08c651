/*
 * A test-controlled picker keeps the latest request's callback until the test answers or cancels,
 * and an installation object puts one into NativeServices for its lifetime.
 */
#include "support/fake_file_picker.h"

#include "platform/native_services.h"

namespace torvane::testing {

// A new request replaces any callback still waiting, which then never runs.
void FakeFilePicker::pickFiles(Pick pick, std::function<void(QStringList paths)> done) {
    ++requests;
    lastPick = pick;
    pending_ = std::move(done);
}

bool FakeFilePicker::answer(const QStringList& paths) {
    if (!pending_)
        return false;
    // Clearing pending_ before the call lets the callback open a fresh pick without it being
    // wiped.
    auto done = std::exchange(pending_, {});
    done(paths);
    return true;
}

FakeFilePickerInstallation::FakeFilePickerInstallation() {
    auto picker = std::make_unique<FakeFilePicker>();
    picker_ = picker.get();
    NativeServices::setFilePicker(std::move(picker));
}

// Unregisters on destruction, which also destroys the fake picker and leaves the installation's
// pointer dangling.
FakeFilePickerInstallation::~FakeFilePickerInstallation() {
    NativeServices::setFilePicker(nullptr);
}

} // namespace torvane::testing
