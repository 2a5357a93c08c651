/*
 * Holds one instance of each platform service in a single registry and hands out references to it.
 * Each getter fills an empty slot with the real implementation on its first call and returns that
 * same object afterwards. Each setter replaces the slot, so a fake registered before the first
 * getter call is what every later call sees. Passing a null pointer to a setter empties the slot,
 * and the next getter creates the default again.
 */
#include "platform/native_services.h"

namespace torvane {

namespace {

struct Registry {
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<AppDirectories> directories;
    std::unique_ptr<VersionInfo> version;
    std::unique_ptr<DnsResolver> dns;
    std::unique_ptr<UrlLauncher> urlLauncher;
    std::unique_ptr<FilePicker> filePicker;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<FileOpener> fileOpener;
};

Registry& registry() {
    // Constructed on the first call and destroyed at program exit, together with every service it
    // owns.
    static Registry r;
    return r;
}

// T is the interface the slot holds and Default is the concrete type created for an empty slot, so
// every call must name both.
template <typename T, typename Default> T& orDefault(std::unique_ptr<T>& slot) {
    if (!slot)
        slot = std::make_unique<Default>();
    return *slot;
}

} // namespace

PreferenceStore& NativeServices::preferences() {
    return orDefault<PreferenceStore, SettingsPreferenceStore>(registry().preferences);
}

CredentialStore& NativeServices::credentials() {
    // This is written out instead of using orDefault because the keychain store needs the service
    // name as a constructor argument.
    auto& slot = registry().credentials;
    if (!slot)
        slot = std::make_unique<KeychainCredentialStore>(QString::fromLatin1(kCredentialService));
    return *slot;
}

AppDirectories& NativeServices::directories() {
    return orDefault<AppDirectories, StandardAppDirectories>(registry().directories);
}

VersionInfo& NativeServices::version() {
    return orDefault<VersionInfo, BuildVersionInfo>(registry().version);
}

DnsResolver& NativeServices::dnsResolver() {
    return orDefault<DnsResolver, SystemDnsResolver>(registry().dns);
}

UrlLauncher& NativeServices::urlLauncher() {
    return orDefault<UrlLauncher, DesktopUrlLauncher>(registry().urlLauncher);
}

FilePicker& NativeServices::filePicker() {
    return orDefault<FilePicker, DialogFilePicker>(registry().filePicker);
}

Clipboard& NativeServices::clipboard() {
    return orDefault<Clipboard, SystemClipboard>(registry().clipboard);
}

void NativeServices::setPreferences(std::unique_ptr<PreferenceStore> store) {
    // Replacing a slot destroys the service it held, so a reference taken from the getter before
    // this call must not be used after it.
    registry().preferences = std::move(store);
}

void NativeServices::setCredentials(std::unique_ptr<CredentialStore> store) {
    registry().credentials = std::move(store);
}

void NativeServices::setDirectories(std::unique_ptr<AppDirectories> dirs) {
    registry().directories = std::move(dirs);
}

void NativeServices::setVersion(std::unique_ptr<VersionInfo> version) {
    registry().version = std::move(version);
}

void NativeServices::setDnsResolver(std::unique_ptr<DnsResolver> resolver) {
    registry().dns = std::move(resolver);
}

void NativeServices::setUrlLauncher(std::unique_ptr<UrlLauncher> launcher) {
    registry().urlLauncher = std::move(launcher);
}

void NativeServices::setFilePicker(std::unique_ptr<FilePicker> picker) {
    registry().filePicker = std::move(picker);
}

void NativeServices::setClipboard(std::unique_ptr<Clipboard> clipboard) {
    registry().clipboard = std::move(clipboard);
}

FileOpener& NativeServices::fileOpener() {
    return orDefault<FileOpener, DesktopFileOpener>(registry().fileOpener);
}

void NativeServices::setFileOpener(std::unique_ptr<FileOpener> opener) {
    registry().fileOpener = std::move(opener);
}

} // namespace torvane
