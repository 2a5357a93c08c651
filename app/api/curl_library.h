#pragma once

#include <curl/curl.h>

namespace torvane {

// The libcurl functions the HTTP stack calls, from libcurl loaded on the first transfer
// instead of with the program: loading curl with its TLS and directory libraries was an eighth
// of the work of a start that shows the login form. get() loads it once; a libcurl that cannot
// be loaded ends the program with its reason, as a missing library at start would.
struct CurlLibrary {
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    void (*easyReset)(CURL*);
    void (*easyCleanup)(CURL*);
    const char* (*easyStrerror)(CURLcode);
    CURLM* (*multiInit)();
    CURLMcode (*multiSetopt)(CURLM*, CURLMoption, ...);
    CURLMcode (*multiAddHandle)(CURLM*, CURL*);
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
    CURLMcode (*multiSocketAction)(CURLM*, curl_socket_t, int, int*);
    CURLMsg* (*multiInfoRead)(CURLM*, int*);
    CURLMcode (*multiCleanup)(CURLM*);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);

    static const CurlLibrary& get();
    // Whether libcurl is in this process (get() loaded it, or something linked it).
    static bool inProcess();
};

} // namespace torvane
