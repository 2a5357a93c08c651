/*
 * Lets tests count clipboard image reads and make them fail; an installation object hands a
 * FakeClipboard to NativeServices and sets it to null when destroyed.
 */
#include "support/fake_clipboard.h"

#include "platform/native_services.h"

#include <stdexcept>

namespace torvane::testing {

QByteArray FakeClipboard::imagePng() {
    // Counted before the failure check, so failed reads count too.
    ++imageReads;
    if (failRead)
        throw std::runtime_error("clipboard unavailable");
    return png;
}

FakeClipboardInstallation::FakeClipboardInstallation() {
    auto clipboard = std::make_unique<FakeClipboard>();
    clipboard_ = clipboard.get();
    NativeServices::setClipboard(std::move(clipboard));
}

FakeClipboardInstallation::~FakeClipboardInstallation() {
    NativeServices::setClipboard(nullptr);
}

} // namespace torvane::testing
