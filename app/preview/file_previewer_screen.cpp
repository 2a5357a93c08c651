/*
 * Builds the previewer page: an app bar with back, an elided title and four action buttons, over a
 * stacked body whose widget matches the model's Body case. The constructor wires each button to a
 * FilePreviewState slot and each `changed` signal to `refresh`. `refresh` updates button
 * visibility every time but rebuilds the body only when the Body case differs from the one shown.
 * Preparing the file waits for the first show event. Old body widgets are removed from the stack
 * and deleted later, so a body may replace itself from its own signal.
 */
#include "preview/file_previewer_screen.h"

#include "navigation/navigator.h"
#include "preview/pdf_pager.h"
#include "preview/preview_cards.h"
#include "preview/zoomable_image_view.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/plain_tool_tip.h"
#include "ui/theme.h"
#include "util/text_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// The title, cut with an ellipsis to the width it gets.
class ElidedTitle : public QLabel {
public:
    // The full text is kept for the tooltip and for re-eliding on every resize.
    explicit ElidedTitle(const QString& text)
        : full_(isolatedFileName(text)) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // An Ignored horizontal policy lets the layout shrink the label below its text width;
        // resizeEvent then fits the text to whatever width it gets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setPlainToolTip(this, full_);
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, event->size().width()));
    }

private:
    QString full_;
};

// The button has no parent here; it is owned once added to a layout. The same text serves as both
// the tooltip and the accessible name.
QToolButton* appBarButton(const QString& objectName, const QString& icon, const QString& text) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(icons::get(icon));
    button->setIconSize({20, 20});
    controls::setLook(button, controls::ButtonLook::icon);
    button->setToolTip(text);
    button->setAccessibleName(text);
    return button;
}

} // namespace

// `title_` reads `state_` in this list, which works because `state_` is declared first in the
// class.
FilePreviewerScreen::FilePreviewerScreen(FilePreviewParams params, QWidget* parent)
    : QWidget(parent)
    , state_(new FilePreviewState(std::move(params), this))
    , title_(new ElidedTitle(state_->params().title))
    , downloadOriginal_(appBarButton(QStringLiteral("downloadOriginal"), QStringLiteral("download"),
                                     QStringLiteral("下载原文件")))
    , cancelDownload_(appBarButton(QStringLiteral("cancelDownload"), QStringLiteral("cancel"),
                                   QStringLiteral("取消下载")))
    , retryEngine_(appBarButton(QStringLiteral("retryEngine"), QStringLiteral("open_in_new"),
                                QStringLiteral("重试下载引擎")))
    , openExternally_(appBarButton(QStringLiteral("openExternally"), QStringLiteral("open_in_new"),
                                   QStringLiteral("用其他应用打开")))
    , bodyStack_(new QStackedLayout) {
    setObjectName(QStringLiteral("filePreviewer"));
    setAutoFillBackground(true);

    auto* back = appBarButton(QStringLiteral("previewBack"), QStringLiteral("arrow_back"),
                              QStringLiteral("返回"));
    title_->setObjectName(QStringLiteral("previewTitle"));
    title_->setFont(theme::font(16, QFont::DemiBold));
    title_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textPrimary}));

    auto* appBar = new QWidget;
    appBar->setObjectName(QStringLiteral("previewAppBar"));
    appBar->setStyleSheet(theme::styleSheet(
        QStringLiteral("#previewAppBar { background: white; border-bottom: 1px solid %1; }"),
        {theme::divider}));
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(8, 6, 12, 6);
    bar->addWidget(back);
    // A stretch of 1 gives the title all the spare width, pushing the action buttons to the right.
    bar->addWidget(title_, 1);
    for (QToolButton* button : {downloadOriginal_, cancelDownload_, retryEngine_, openExternally_})
        bar->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(appBar);
    layout->addLayout(bodyStack_, 1);

    connect(back, &QToolButton::clicked, this, [] {
        if (Navigator* navigator = Navigator::application())
            navigator->pop();
    });
    connect(downloadOriginal_, &QToolButton::clicked, state_, &FilePreviewState::downloadOriginal);
    connect(cancelDownload_, &QToolButton::clicked, state_, &FilePreviewState::cancelDownload);
    connect(retryEngine_, &QToolButton::clicked, state_, &FilePreviewState::retryEngine);
    connect(openExternally_, &QToolButton::clicked, state_, &FilePreviewState::openExternally);
    connect(state_, &FilePreviewState::changed, this, &FilePreviewerScreen::refresh);
    // `shownBody_` starts empty, so this first refresh always builds a body, normally the loading
    // view.
    refresh();
}

void FilePreviewerScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Preparing starts only when the page is first shown; start ignores every later call.
    state_->start();
}

void FilePreviewerScreen::refresh() {
    downloadOriginal_->setVisible(!state_->params().downloadUrl.isEmpty());
    // The cancel button shows only during the engine download stage. The retry button and the
    // open-externally button exclude each other on the missing-engine flag.
    cancelDownload_->setVisible(state_->stage() == EngineStage::Downloading);
    retryEngine_->setVisible(state_->isEngineMissing());
    openExternally_->setVisible(!state_->isEngineMissing());
    openExternally_->setEnabled(!state_->resolvedPath().isEmpty());
    // Progress updates leave the Body case unchanged, so they only refresh the loading view below
    // instead of rebuilding it.
    if (shownBody_ != state_->body())
        rebuildBody();
    if (loading_)
        loading_->show(state_->progressLine(), state_->stage().has_value());
}

void FilePreviewerScreen::rebuildBody() {
    shownBody_ = state_->body();
    // Cleared before building, so `loading_` points only at a loading view that is currently in
    // the stack. buildBody sets it again for the Loading case.
    loading_ = nullptr;
    showBody(buildBody());
}

void FilePreviewerScreen::showBody(QWidget* next) {
    // The new widget is shown before the old one is removed. deleteLater matters because the old
    // body may be the sender of the signal that led here, as the image view's `unreadable` is.
    bodyStack_->addWidget(next);
    bodyStack_->setCurrentWidget(next);
    if (body_) {
        bodyStack_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = next;
}

QWidget* FilePreviewerScreen::buildBody() {
    using Body = FilePreviewState::Body;
    switch (state_->body()) {
    case Body::Loading:
        loading_ = new PreviewLoadingView;
        return loading_;
    case Body::EngineCard:
        return engineCard();
    case Body::Failure:
        return fallback(QStringLiteral("预览失败：") + state_->errorText());
    case Body::NoFile:
        return fallback(QStringLiteral("无可用文件"));
    case Body::Pdf:
        return new PdfPager(state_->pdf());
    case Body::Image:
        return imageView();
    case Body::Text:
        return textView();
    case Body::Unsupported:
        break;
    }
    return fallback(QStringLiteral("该文件类型暂不支持应用内预览"));
}

QWidget* FilePreviewerScreen::engineCard() {
    auto* card = new PreviewCard(QStringLiteral("pdf"), QStringLiteral("需要下载文档引擎才能预览"));
    card->setObjectName(QStringLiteral("engineCard"));
    card->addNote(QStringLiteral("首次预览 Office 附件需下载 LibreOffice 引擎：约 300MB，只下一次；"
                                 "之后已转档的文档会缓存复用。"));
    QPushButton* download =
        card->addButton(QStringLiteral("downloadAndPreview"), QStringLiteral("下载并预览"),
                        QStringLiteral("download"));
    download->setProperty("primary", true);
    connect(download, &QPushButton::clicked, state_, &FilePreviewState::retryEngine);
    // The second button appears only when there is a download link or a resolved local file.
    if (!state_->params().downloadUrl.isEmpty() || !state_->resolvedPath().isEmpty()) {
        QPushButton* other = card->addButton(QStringLiteral("engineCardOpenExternally"),
                                             QStringLiteral("用其他应用打开"));
        connect(other, &QPushButton::clicked, state_, &FilePreviewState::openExternally);
    }
    return card;
}

QWidget* FilePreviewerScreen::fallback(const QString& message) {
    auto* card = new PreviewCard(QStringLiteral("document"), message);
    card->setObjectName(QStringLiteral("fallbackCard"));
    // The open button is offered only when the parameters carry a download link.
    if (!state_->params().downloadUrl.isEmpty()) {
        QPushButton* open = card->addButton(QStringLiteral("openWithDefaultApp"),
                                            QStringLiteral("用系统默认程序打开"));
        connect(open, &QPushButton::clicked, state_, &FilePreviewState::openExternally);
    }
    return card;
}

QWidget* FilePreviewerScreen::textView() {
    // The file is read synchronously each time the Text body is built. A read error yields a
    // fallback card instead of the editor.
    const FilePreviewState::TextRead read = FilePreviewState::readText(state_->resolvedPath());
    if (!read.error.isEmpty())
        return fallback(QStringLiteral("无法读取文本：") + read.error);
    auto* view = new QPlainTextEdit;
    view->setObjectName(QStringLiteral("textView"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFont(theme::monospaceFont(13));
    view->setFrameShape(QFrame::NoFrame);
    view->document()->setDocumentMargin(16);
    // The note says 4 MB, which matches kMaxTextBytes (4 << 20).
    view->setPlainText(read.cut ? read.text + QStringLiteral("\n…（文件过大，只显示前 4 MB）")
                                : read.text);
    return view;
}

QWidget* FilePreviewerScreen::imageView() {
    auto* view = new ZoomableImageView;
    QString error;
    if (view->load(state_->resolvedPath(), &error)) {
        // A picture whose pixels turn out unreadable fails as every other preview does.
        connect(view, &ZoomableImageView::unreadable, this, [this](const QString& text) {
            showBody(fallback(QStringLiteral("预览失败：") + text));
        });
        return view;
    }
    // A picture that fails to load is never shown, so it is deleted here rather than left for the
    // stack.
    delete view;
    return fallback(QStringLiteral("预览失败：") + error);
}

} // namespace torvane
