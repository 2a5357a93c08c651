#pragma once

#include "platform/app_directories.h"
#include "platform/clipboard.h"
#include "platform/credential_store.h"
#include "platform/dns_resolver.h"
#include "platform/file_opener.h"
#include "platform/file_picker.h"
#include "platform/preference_store.h"
#include "platform/url_launcher.h"
#include "platform/version_info.h"

#include <memory>

namespace torvane {

// The registry of what the operating system provides. The host program registers the real
// services at start-up; tests register fakes. A service nobody registered is created with its
// real implementation on first use.
class NativeServices {
public:
    static PreferenceStore& preferences();
    static CredentialStore& credentials();
    static AppDirectories& directories();
    static VersionInfo& version();
    static DnsResolver& dnsResolver();
    static UrlLauncher& urlLauncher();
    static FilePicker& filePicker();
    static Clipboard& clipboard();
    static FileOpener& fileOpener();

    static void setPreferences(std::unique_ptr<PreferenceStore> store);
    static void setCredentials(std::unique_ptr<CredentialStore> store);
    static void setDirectories(std::unique_ptr<AppDirectories> dirs);
    static void setVersion(std::unique_ptr<VersionInfo> version);
    static void setDnsResolver(std::unique_ptr<DnsResolver> resolver);
    static void setUrlLauncher(std::unique_ptr<UrlLauncher> launcher);
    static void setFilePicker(std::unique_ptr<FilePicker> picker);
    static void setClipboard(std::unique_ptr<Clipboard> clipboard);
    static void setFileOpener(std::unique_ptr<FileOpener> opener);

    // The service name of the credential store's items.
    static constexpr const char* kCredentialService = "torvane_desktop.accounts";
};

} // namespace torvane
