#include "generated_plugin_registrant.h"

#include "platform/native_services.h"

namespace torvane {

void registerGeneratedPlugins() {
    // Services registered before (by a test, say) stay; the rest get their real implementation.
    NativeServices::preferences();
    NativeServices::credentials();
    NativeServices::directories();
    NativeServices::version();
    NativeServices::dnsResolver();
    NativeServices::urlLauncher();
    NativeServices::filePicker();
    NativeServices::clipboard();
}

} // namespace torvane
