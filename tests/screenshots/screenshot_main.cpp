// Renders a screen of the client to a PNG, so that it can be looked at without a display.
//   torvane_screenshot [--size WxH] <screen> <out.png>
//   torvane_screenshot --list                               (the screens, one a line)
// The window is 1280×820 unless --size says otherwise. Run offscreen (QT_QPA_PLATFORM=offscreen);
// scripts/screenshot.sh does it all.

#include "platform/native_services.h"
#include "screens.h"
#include "shot_output.h"
#include "ui/application_style.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdio>

using namespace torvane;
using namespace torvane::testing;

int main(int argc, char** argv) {
    useOffscreenScreen(kShotScreenSize);
    QApplication app(argc, argv);
    // As the client starts: its controls take the application's look wherever they are made.
    theme::installApplicationStyle();
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.first() == QLatin1String("--size")) {
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args.at(1));
        if (!size.hasMatch()) {
            std::fprintf(stderr, "--size takes WIDTHxHEIGHT\n");
            return 2;
        }
        setWindowSize(QSize(size.captured(1).toInt(), size.captured(2).toInt()));
        args = args.mid(2);
    }
    if (args == QStringList{QStringLiteral("--list")}) {
        for (const QString& name : screenNames())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s [--size WxH] <screen> <out.png> | --list\nscreens: %s\n",
                     argv[0], qPrintable(screenNames().join(QLatin1Char(' '))));
        return 2;
    }
    // Nothing of the machine's own settings or keychain is read or written.
    NativeServices::setPreferences(std::make_unique<MemoryPreferenceStore>());
    NativeServices::setCredentials(std::make_unique<MemoryCredentialStore>());
    const int result = renderScreen(args.at(0), args.at(1));
    if (result == 2)
        std::fprintf(stderr, "unknown screen\n");
    return result;
}
