#include "generated_plugin_registrant.h"

#include "platform/native_services.h"

namespace torvane {

void registerGeneratedPlugins() {
    // Services registered before (by a test, say) stay; the rest get their real implementation.
    // The order is the platform's: file picker, version, clipboard, directories, the PDF
    // renderer (QtPdf needs no registration), preferences, URL launcher; then the services of
    // this client alone.
    NativeServices::filePicker();
    NativeServices::version();
    NativeServices::clipboard();
    NativeServices::directories();
    NativeServices::preferences();
    NativeServices::urlLauncher();
    NativeServices::credentials();
    NativeServices::dnsResolver();
    NativeServices::fileOpener();
}

} // namespace torvane
