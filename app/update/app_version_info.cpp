/*
 * Reads a published version record: the version falls back to empty text, while notes, the
 * download page and the url inside the "mac" object stay unset when absent.
 */
#include "update/app_version_info.h"

#include "api/json_read.h"

namespace torvane {

AppVersionInfo AppVersionInfo::fromJson(const Json& object) {
    AppVersionInfo info;
    info.version = optText(object, {"version"}).value_or(QString());
    info.notes = optText(object, {"notes"});
    const Json& mac = valueAt(object, "mac");
    if (mac.is_object())
        info.downloadUrl = optText(mac, {"url"});
    info.downloadPage = optText(object, {"downloadPage"});
    return info;
}

} // namespace torvane
