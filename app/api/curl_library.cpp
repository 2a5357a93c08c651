/*
 * Loads libcurl with dlopen at run time and fills CurlLibrary's table of function pointers from
 * it. get() keeps the table in a function-local static, so loading happens once, on the first
 * call. Each function is looked up through bind. A library or symbol that cannot be found ends the
 * program with qFatal. inProcess only checks whether the library is already mapped.
 */
#include "api/curl_library.h"

#include "torvane_build_config.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace torvane {

namespace {

// F is deduced from the slot's pointer type, so each cast takes the signature declared in the
// header.
template <typename F> void bind(void* library, const char* name, F& slot) {
    void* symbol = dlsym(library, name);
    if (!symbol)
        qFatal("libcurl (%s) has no %s", TORVANE_CURL_LIBRARY, name);
    slot = reinterpret_cast<F>(symbol);
}

CurlLibrary load() {
    // Never unloaded: its global state (TLS, the connection caches) lives as long as the
    // program, as it would linked.
    void* library = dlopen(TORVANE_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves every symbol here, so a broken library fails now, not at its first call.
    // RTLD_LOCAL keeps curl's symbols out of global lookup.
    if (!library)
        qFatal("libcurl could not be loaded: %s", dlerror());
    CurlLibrary curl{};
    bind(library, "curl_easy_init", curl.easyInit);
    bind(library, "curl_easy_setopt", curl.easySetopt);
    bind(library, "curl_easy_getinfo", curl.easyGetinfo);
    bind(library, "curl_easy_reset", curl.easyReset);
    bind(library, "curl_easy_cleanup", curl.easyCleanup);
    bind(library, "curl_easy_strerror", curl.easyStrerror);
    bind(library, "curl_multi_init", curl.multiInit);
    bind(library, "curl_multi_setopt", curl.multiSetopt);
    bind(library, "curl_multi_add_handle", curl.multiAddHandle);
    bind(library, "curl_multi_remove_handle", curl.multiRemoveHandle);
    bind(library, "curl_multi_socket_action", curl.multiSocketAction);
    bind(library, "curl_multi_info_read", curl.multiInfoRead);
    bind(library, "curl_multi_cleanup", curl.multiCleanup);
    bind(library, "curl_slist_append", curl.slistAppend);
    bind(library, "curl_slist_free_all", curl.slistFreeAll);
    return curl;
}

} // namespace

const CurlLibrary& CurlLibrary::get() {
    // C++ runs this initialisation once, even with concurrent first callers.
    static const CurlLibrary curl = load();
    return curl;
}

bool CurlLibrary::inProcess() {
    // RTLD_NOLOAD returns a handle only if the library is already loaded, and never loads it.
    void* library = dlopen(TORVANE_CURL_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    if (library)
        dlclose(library); // the reference this look took
    return library != nullptr;
}

} // namespace torvane
