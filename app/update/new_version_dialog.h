#pragma once

#include "update/app_version_info.h"

class QDialog;
class QWidget;

namespace torvane {

// "发现新版本 v…": the notes (or a default question), "稍后" and "立即下载". Not opened yet;
// it deletes itself when closed and accepts on "立即下载".
QDialog* newVersionDialog(const AppVersionInfo& info, QWidget* parent);

} // namespace torvane
