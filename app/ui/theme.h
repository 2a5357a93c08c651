#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <initializer_list>

class QWidget;

namespace torvane::theme {

// The palette, grouped by surface: the base colours first, then each surface's names for them
// and the colours of its own. Views name their colours from here and write their style sheets
// with styleSheet(), so that each colour is written once: a surface's colour that equals a base
// colour refers to it, and a translucent shade is its solid hue through withAlpha().

// `colour` with another alpha (0..255). QColor(QRgb) drops the alpha, so translucent shades
// are built this way on their solid hue.
inline QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

inline const QColor primary{0xFF2F6DF6u};
inline const QColor primaryHover{0xFF2A62DDu};    // a primary button under the pointer
inline const QColor primaryDisabled{0xFF7FA5F9u}; // a primary button or chosen box, disabled
inline const QColor secondary{0xFF7C5CFFu};
inline const QColor scaffoldBackground{0xFFF5F7FAu};
inline const QColor divider{0xFFE6EBF1u};
inline const QColor white{0xFFFFFFFFu}; // cards, panes and bubbles; text on strong fills
inline const QColor black{0xFF000000u}; // the hue of the dark translucent shades

// Text, from the darkest grey to the lightest.
inline const QColor textPrimary{0xFF1F2D3Du};   // titles, names, typed text; the app bars' text
inline const QColor textSecondary{0xFF5B6B7Bu}; // descriptions, notes, sender labels
inline const QColor textHint{0xFF7A8AA0u};      // hints, previews, section headers, small icons
inline const QColor textMuted{0xFF9AA7B8u};     // times, kinds, failed pictures
inline const QColor bodyText = withAlpha(black, 222); // message text shown plain: black at 87 %
inline const QColor deepBlueText{0xFF0C447Cu};        // on pale blue: a selected row, table heads
inline const QColor goldText{0xFFB8860Bu};            // gold tags and notices

// Fills.
inline const QColor selectedFill{0xFFEEF4FFu}; // the open conversation, the highlighted mention
inline const QColor mutedFill{0xFFF2F5F9u};    // hovered icon buttons and rows, attachment chips
inline const QColor neutralFill{0xFFEEF1F5u};  // behind emoji avatars; the frame of picture tiles
inline const QColor primaryFill{0xFFEAF1FFu};  // pale primary: blue tags, the login gradient
inline const QColor blueTint{0xFFE8EEFFu};     // other speakers' bubbles and avatars
inline const QColor noticeFill{0xFFFFF7E6u};   // pale amber behind notices and warnings
inline const QColor unreadBadge{0xFFF04438u};
// Actions that cannot be undone ("取消任务", "确认取消"), failures, rejections.
inline const QColor danger{0xFFC02626u};
inline const QColor dangerFill{0xFFFDEAEAu};
inline const QColor dangerBorder = withAlpha(danger, 96);
inline const QColor success{0xFF2E9E4Fu};                  // the active account's check mark
inline const QColor toastBackground{0xFF323A45u};          // the transient message bar
inline const QColor imageBackdrop = withAlpha(black, 222); // behind a picture shown full screen
inline const QColor sheetBackdrop = withAlpha(black, 82);  // over a window behind a sheet
inline const QColor softEdge{0xFFE3E8EFu};                 // around chips and light bubbles
inline const QColor shadowTint{0xFF142850u};               // the hue of the shadows under popups

// The side panes (intelligence, reception): their ground, edges and chips.
inline const QColor paneBackground{0xFFF5F6FAu};
inline const QColor paneEdge{0xFFE6E8EEu};
inline const QColor paneChipFill{0xFFF0F2F5u};
inline const QColor accentBlue{0xFF3B6CFFu}; // the intelligence views' links and highlights

// The thin handle of every scroll bar.
inline const QColor scrollHandle{0xFFC9D1DCu};
inline const QColor scrollHandleHover{0xFFAEB8C5u};

// A view that failed to build: its error text on pale red.
inline const QColor renderErrorText{0xFFB00020u};
inline const QColor renderErrorFill{0xFFFFF4F4u};

// The message list: bubbles, cards, approvals, the scroll bar and the jump button.
namespace chat {
inline const QColor& background = scaffoldBackground;
inline const QColor& blue = primary;
inline const QColor& hint = textHint;
inline const QColor& senderLabel = textSecondary;
inline const QColor& time = textMuted;
inline const QColor aiViolet{0xFF6750DEu};
inline const QColor ownSelection{0xFF8AB4F8u};
inline const QColor foldHeader{0xFF5B8DEFu};
inline const QColor reportFill{0xFFF6F9FFu};
inline const QColor reportBorder{0xFFDBE7FBu};
inline const QColor reportTitle{0xFF33567Cu};
inline const QColor approvalFill{0xFFFFF8ECu};
inline const QColor cutMark{0xFFB7791Fu}; // "回复中断" under a reply cut short
inline const QColor approvalBorder{0xFFF0C36Bu};
inline const QColor& approvalDescription = textSecondary;
inline const QColor approvalPressed{0xFF2459CCu};       // the filled button
inline const QColor& approvalOutlinePressed = blueTint; // the outlined button
inline const QColor approvalDisabled{0xFF9DB8F5u};
inline const QColor approvalReasonBorder{0xFFE6D3A8u};
inline const QColor& scrollHandle = theme::scrollHandle;
inline const QColor& scrollHandleHover = theme::scrollHandleHover;
inline const QColor jumpPressed{0xFFEEF3FFu}; // the jump-to-bottom button while pressed
// Faint outlines under a card and under the jump button, in place of a blurred shadow.
inline const QColor cardShadowOuter = withAlpha(black, 8);
inline const QColor cardShadowInner = withAlpha(black, 16);
inline const QColor jumpShadow = withAlpha(black, 14);
inline const QColor jumpShadowEdge = withAlpha(black, 10);
} // namespace chat

// The conversation sidebar.
namespace sidebar {
inline const QColor& background = scaffoldBackground;
inline const QColor& line = divider;
inline const QColor& title = textPrimary;
inline const QColor& preview = textHint;
inline const QColor& placeholder = textMuted;
inline const QColor& time = textMuted;
inline const QColor& badge = unreadBadge;
inline const QColor& avatarFill = neutralFill;
inline const QColor& rowsBackground = white;     // behind the rows
inline const QColor highlightFill{0xFFE2ECFFu};  // the highlighted row
inline const QColor highlightTitle{0xFF1D4ED8u}; // its title
inline const QColor entryFill{0xFFF5F8FFu};      // an entry row that leads elsewhere
inline const QColor entryBorder{0xFFDCE6F8u};
} // namespace sidebar

// The collaboration panels: the text and ground of their status tags, chips and notification
// tiles, and the grounds of their blocks.
namespace panel {
struct Pair {
    QColor text;
    QColor fill;
};

inline const Pair amber{QColor(0xFF9A6700u), QColor(0xFFFFF3C4u)};
inline const Pair green{QColor(0xFF1C7C4Du), QColor(0xFFE2F5EAu)};
inline const Pair red{danger, dangerFill};
inline const Pair grey{textSecondary, neutralFill};
inline const Pair blue{primary, primaryFill};
inline const Pair gold{goldText, amber.fill};
inline const Pair violet{QColor(0xFF7A5CFFu), QColor(0xFFEFEAFFu)};

inline const QColor& priorityLow = textHint;
inline const QColor& unreadDot = primary;
inline const QColor& link = primary;

inline const QColor& cardFill = white;
inline const QColor& cardBorder = divider;
inline const QColor cardHover{0xFFF7F9FCu};
inline const QColor& chipFill = mutedFill;
inline const QColor& chipLabel = textHint;
inline const QColor chipValue{0xFF33414Fu};
inline const QColor& segmentTrack = neutralFill;
inline const QColor& segmentIdle = textSecondary;
inline const QColor& segmentSelected = textPrimary;
inline const QColor& columnFill = scaffoldBackground;
inline const QColor& failureText = red.text;
inline const QColor approvePressed{0xFF146139u};
inline const QColor rejectPressed{0xFFFBD9D9u};
} // namespace panel

// The intelligence panel: category pills, sentiment and impact pills, the unread stripe.
namespace intel {
inline const QColor& background = paneBackground;
inline const QColor& card = white;
inline const QColor& cardEdge = paneEdge;
inline const QColor& accent = accentBlue; // the unread stripe, the selected chip, links
inline const QColor& chipFill = paneChipFill;
inline const QColor& chipText = textSecondary;
inline const QColor unreadDot{0xFFFF4D4Fu};
inline const QColor bookmarked{0xFFF0A020u};
inline const QColor notBookmarked{0xFF8A94A6u};
inline const QColor& pillText = white;

inline const QColor categoryPublic{0xFFFF7A45u};
inline const QColor categoryCompetitor{0xFF9254DEu};
inline const QColor categoryIndustry{0xFF13C2C2u};

inline const QColor positiveText{0xFF2DA44Eu};
inline const QColor positiveFill{0xFFE6F7EDu};
inline const QColor negativeText{0xFFCF1322u};
inline const QColor negativeFill{0xFFFFF1F0u};
inline const QColor& neutralText = notBookmarked;
inline const QColor neutralFill{0xFFF2F3F5u};
inline const QColor mediumText{0xFFFA8C16u};
inline const QColor& mediumFill = noticeFill;
} // namespace intel

// The reception desk: its grounds, the selected queue row, the waiting-count pill, the lead
// status outlines and the three kinds of transcript bubble.
namespace reception {
inline const QColor& background = paneBackground;
inline const QColor& pane = white;
inline const QColor& paneEdge = theme::paneEdge;
inline const QColor selectedRow{0xFFD2E4F9u};
inline const QColor& selectedTitle = deepBlueText;
inline const QColor countPill{0xFFE5484Du};
inline const QColor& pillText = white;
inline const QColor& avatarFill = blueTint;
inline const QColor& scopeFill = paneChipFill;

inline const QColor leadNew{0xFF9E9E9Eu};
inline const QColor leadEngaged{0xFF1565C0u};
inline const QColor leadQualified{0xFF2E7D32u};
inline const QColor leadHot{0xFFD84315u};
inline const QColor leadTransferred{0xFFEF6C00u};
inline const QColor& leadResolved = leadQualified;
inline const QColor leadOther{0xFF5A6472u};

inline const QColor& visitorFill = white;
inline const QColor& visitorText = textPrimary;
inline const QColor& colleagueFill = primary;
inline const QColor& colleagueText = white;
inline const QColor& aiFill = blueTint;
inline const QColor& aiText = textSecondary;
} // namespace reception

// The help and feedback chat: its ground, the three kinds of bubble and the banner strip.
namespace feedback {
inline const QColor& background = scaffoldBackground;
inline const QColor& header = white;
inline const QColor& userBubble = primary;
inline const QColor& userText = white;
inline const QColor userCaption = withAlpha(white, 190);
inline const QColor& assistantBubble = white;
inline const QColor& assistantRule = divider;
inline const QColor& humanBubble = blueTint;
inline const QColor bannerText{0xFF8A5A00u};
inline const QColor& bannerFill = noticeFill;
inline const QColor& tileFill = mutedFill;
} // namespace feedback

// The intelligence analyst chat: its button and header gradient, the bubbles.
namespace analyst {
inline const QColor gradientStart{0xFF2E5FBFu};
inline const QColor gradientEnd{0xFF4F7CFFu};
inline const QColor& onGradient = white; // text and icons on the gradient
inline const QColor& window = white;
inline const QColor windowEdge{0xFFDCE3EEu};
inline const QColor conversation{0xFFF5F7FBu}; // behind the bubbles
inline const QColor userBubble{0xFF3B6AE8u};
inline const QColor& userText = white;
inline const QColor& assistantBubble = white;
inline const QColor& assistantEdge = softEdge;
inline const QColor& rowHover = mutedFill;
inline const QColor& link = accentBlue;
inline const QColor shadow = withAlpha(shadowTint, 60);
} // namespace analyst

// The education views: verdicts, mastery, chips and the report boxes.
namespace education {
inline const QColor& blue = primary;
inline const QColor& hint = textHint;
inline const QColor& text = textPrimary;
inline const QColor& secondary = textSecondary;
inline const QColor& border = divider;
inline const QColor& chipFill = mutedFill;
inline const QColor& cardFill = white;
inline const QColor green{0xFF1E9E5Au};
inline const QColor greenFill{0xFFEAF7EFu};
inline const QColor red{0xFFD93F3Fu};
inline const QColor redFill{0xFFFDECECu};
inline const QColor& blueFill = selectedFill;
inline const QColor orange{0xFFF08A24u};
inline const QColor& orangeFill = noticeFill;
inline const QColor amber{0xFFE0A800u};
inline const QColor& darkAmber = goldText; // notices of the diagnosis
} // namespace education

// Message bodies drawn from Markdown.
namespace markdown {
inline const QColor& text = bodyText;
inline const QColor heading{0xFF222222u};
inline const QColor link{0xFF185FA5u};
inline const QColor codeText{0xFFC0392Bu};
inline const QColor codeBackground{0xFFF0F3F8u};
inline const QColor border{0xFFDDE4ECu};
inline const QColor& quoteText = textSecondary;
inline const QColor& tableHead = deepBlueText;
inline const QColor& rule = divider;
} // namespace markdown

// The login screen and its server dialog.
namespace login {
inline const QColor& backgroundStart = primaryFill; // the diagonal gradient behind the card
inline const QColor backgroundMiddle{0xFFF6F0FFu};
inline const QColor backgroundEnd{0xFFFDF6ECu};
inline const QColor markEnd{0xFF6F9BFFu}; // the product's mark runs from primary to this
inline const QColor fieldLabel{0xFF3A4A5Cu};
inline const QColor subtleText{0xFF8A97A8u}; // subtitle, notes, the dialog's address preview
inline const QColor errorText{0xFFD9534Fu};
inline const QColor errorFill{0xFFFFEFEFu};
inline const QColor& submitHover = primaryHover;
inline const QColor& submitDisabled = primaryDisabled;
} // namespace login

// The composer and its mention popup.
namespace composer {
inline const QColor sendDisabled{0xFFA9C1F9u};
inline const QColor attachIcon{0xFF5B6B80u};
inline const QColor mentionBorder{0xFFDDE6F0u};
inline const QColor mentionShadow = withAlpha(shadowTint, 36);
inline const QColor mentionColleague{0xFF8FB0E8u}; // a colleague's avatar (employees: primary)
} // namespace composer

// Attachment chips of the composer and picture tiles of messages.
namespace attachment {
inline const QColor& chipBorder = softEdge;
inline const QColor chipText{0xFF44546Au};
inline const QColor removeBackground = withAlpha(black, 138); // the remove badge on a picture tile
inline const QColor previewShadow = withAlpha(black, 60);     // under the enlarged picture
} // namespace attachment

// The banner that offers a newer version (login screen and workbench).
namespace update {
inline const QColor bannerFill{0xFFEAF7F0u};
inline const QColor bannerBorder{0xFFCBEDBAu};
inline const QColor bannerText{0xFF1E5B3Au};
inline const QColor& action = success; // the update button's label
inline const QColor& progressText = textSecondary;
inline const QColor errorText{0xFFC45656u};
} // namespace update

inline const QString productName = QStringLiteral("澜序");
inline const QString applicationTitle = QStringLiteral("澜序 · 企业数字员工");

// The interface font with its fallbacks, at a size in logical pixels. A font size written into
// a style sheet replaces these families with the application's default font: sizes go through
// this function.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// The font of a text that is an emoji alone (an icon drawn as a character): the colour emoji
// families come first. The text families draw some emoji plainly ("🆕" in Noto Sans CJK), and
// the interface font takes those before the colour ones.
QFont emojiFont(int pixelSize);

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

// A widget's text in `color`, or its ground filled with it, through its palette: no style
// sheet, which costs a parse and a polish of the widget and everything inside it.
void setTextColor(QWidget* widget, const QColor& color);
void setFill(QWidget* widget, const QColor& color);

// Light theme of the whole application: the application's style (ui/application_style.h),
// palette and font.
void apply(QWidget* root);

} // namespace torvane::theme
