#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <initializer_list>

class QWidget;

namespace torvane::theme {

// The palette. Views name their colours from here (or from the groups built on it, such as
// chat_colors) and write their style sheets with styleSheet(), so that each colour is written
// once. QColor(QRgb) drops the alpha: translucent colours are written as (r, g, b, a).
inline const QColor primary{0xFF2F6DF6u};
inline const QColor secondary{0xFF7C5CFFu};
inline const QColor scaffoldBackground{0xFFF5F7FAu};
inline const QColor divider{0xFFE6EBF1u};

// Text, from the darkest grey to the lightest.
inline const QColor textPrimary{0xFF1F2D3Du};   // titles, names, typed text; the app bars' text
inline const QColor textSecondary{0xFF5B6B7Bu}; // descriptions, notes, sender labels
inline const QColor textHint{0xFF7A8AA0u};      // hints, previews, section headers, small icons
inline const QColor textMuted{0xFF9AA7B8u};     // times, kinds, failed pictures
inline const QColor bodyText(0, 0, 0, 222);     // message text shown plain: black at 87 %

// Fills.
inline const QColor selectedFill{0xFFEEF4FFu}; // the open conversation, the highlighted mention
inline const QColor mutedFill{0xFFF2F5F9u};    // hovered icon buttons and rows, attachment chips
inline const QColor neutralFill{0xFFEEF1F5u};  // behind emoji avatars; the frame of picture tiles
inline const QColor unreadBadge{0xFFF04438u};
inline const QColor scrollHandle{0xFFC9D1DCu}; // the thin handle of every scroll bar
inline const QColor scrollHandleHover{0xFFAEB8C5u};
inline const QColor success{0xFF2E9E4Fu};         // the active account's check mark
inline const QColor toastBackground{0xFF323A45u}; // the transient message bar
inline const QColor imageBackdrop(0, 0, 0, 222);  // behind a picture shown full screen

// A view that failed to build: its error text on pale red.
inline const QColor renderErrorText{0xFFB00020u};
inline const QColor renderErrorFill{0xFFFFF4F4u};

// The login screen and its server dialog.
namespace login {
inline const QColor backgroundStart{0xFFEAF1FFu}; // the diagonal gradient behind the card
inline const QColor backgroundMiddle{0xFFF6F0FFu};
inline const QColor backgroundEnd{0xFFFDF6ECu};
inline const QColor markEnd{0xFF6F9BFFu}; // the product's mark runs from primary to this
inline const QColor fieldLabel{0xFF3A4A5Cu};
inline const QColor subtleText{0xFF8A97A8u}; // subtitle, notes, the dialog's address preview
inline const QColor errorText{0xFFD9534Fu};
inline const QColor errorFill{0xFFFFEFEFu};
inline const QColor submitHover{0xFF2A62DDu};
inline const QColor submitDisabled{0xFF7FA5F9u};
} // namespace login

// The composer and its mention popup.
namespace composer {
inline const QColor sendDisabled{0xFFA9C1F9u};
inline const QColor attachIcon{0xFF5B6B80u};
inline const QColor mentionBorder{0xFFDDE6F0u};
inline const QColor mentionShadow(20, 40, 80, 36);
inline const QColor mentionColleague{0xFF8FB0E8u}; // a colleague's avatar (employees: primary)
} // namespace composer

// Attachment chips of the composer and picture tiles of messages.
namespace attachment {
inline const QColor chipBorder{0xFFE3E8EFu};
inline const QColor chipText{0xFF44546Au};
inline const QColor removeBackground(0, 0, 0, 138); // the remove badge on a picture tile
inline const QColor previewShadow(0, 0, 0, 60);     // under the enlarged picture
} // namespace attachment

// The banner that offers a newer version (login screen and workbench).
namespace update {
inline const QColor bannerFill{0xFFEAF7F0u};
inline const QColor bannerBorder{0xFFCBEDBAu};
inline const QColor bannerText{0xFF1E5B3Au};
inline const QColor action{0xFF2E9E4Fu}; // the update button's label
inline const QColor progressText{0xFF5B6B7Bu};
inline const QColor errorText{0xFFC45656u};
} // namespace update

inline const QString productName = QStringLiteral("澜序");
inline const QString applicationTitle = QStringLiteral("澜序 · 企业数字员工");

// The interface font with its fallbacks, at a size in logical pixels. A font size written into
// a style sheet replaces these families with the application's default font: sizes go through
// this function.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// The fixed-width font (file text, code) at a size in logical pixels: the system's fixed font
// when it draws narrow and wide characters with one advance, else the first installed family
// that does. Chosen by the drawn advances, not by fontconfig's spacing flag, which some
// monospaced families (Noto Sans Mono) lack. Needs a QGuiApplication; the choice is made once.
QFont monospaceFont(int pixelSize);

// A colour as a style sheet writes it.
QString cssColor(const QColor& color);

// A style sheet from a template whose %1, %2, … are `colours` in that order, written by
// cssColor. Placeholders numbered above the colours are left for QString::arg.
QString styleSheet(QString sheet, std::initializer_list<QColor> colours);

// Light theme of the whole application: palette, font and the shared style sheet.
void apply(QWidget* root);

} // namespace torvane::theme
