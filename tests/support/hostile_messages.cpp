/*
 * Builds each hostile reply as a named `FakeReplyScript`. Most go through `tokenReply`, which
 * splits the text into 2,000-character tokens sent 2 ms apart and adds any extra fields to the
 * final done frame. The unended frame is written as raw chunks by hand and keeps its stream open.
 */
#include "support/hostile_messages.h"

#include "support/fake_stream.h"
#include "support/test_images.h"
#include "util/json.h"

namespace torvane::testing {

namespace {

// Streamed as the employees stream: tokens of 2,000 characters, 2 ms apart.
FakeReplyScript streamed(const QString& text, const Json& doneExtra = Json::object()) {
    return tokenReply(text, 2, 2000, doneExtra);
}

// The same picture under `count` different sources (a parameter in the media type), so that
// none is shared: what a sender who wants the cost would do.
QString inlinePictures(const QByteArray& media, const QByteArray& bytes, int count) {
    // The picture is encoded once; the copies' URIs differ only in their `n` parameter.
    const QString payload = QString::fromLatin1(bytes.toBase64());
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("![](data:%1;n=%2;base64,%3)\n\n")
                    .arg(QString::fromLatin1(media))
                    .arg(i)
                    .arg(payload);
    return text;
}

} // namespace

HostileMessage attachmentNamedLikeHtml() {
    const Json attachments = Json::array(
        {Json{{"name", utf8(kHtmlAttachmentName)}, {"url", "https://files.example/x.pdf"}}});
    return {QStringLiteral("attachment named like HTML"),
            streamed(QStringLiteral("请查收附件。"), Json{{"attachments", attachments}})};
}

HostileMessage wideTable() {
    // A header and delimiter row of 128 columns, then rows of one cell each. A markdown table
    // fills short rows out to the header's width, so the 19,500 rows of 3 characters become about
    // 2.5 million cells.
    QString text = QStringLiteral("|") + QStringLiteral("h|").repeated(128) + QLatin1Char('\n');
    text += QStringLiteral("|") + QStringLiteral("---|").repeated(128) + QLatin1Char('\n');
    text += QStringLiteral("|x\n").repeated(19500);
    return {QStringLiteral("table of 128 columns and 19,500 rows"), streamed(text)};
}

HostileMessage oneLetterParagraphs() {
    return {QStringLiteral("20,000 paragraphs of one letter"),
            streamed(QStringLiteral("a\n\n").repeated(20000))};
}

HostileMessage webpPictures(int side) {
    const QByteArray webp = webpBytes(side, side);
    return {QStringLiteral("40 WebP pictures of %1 x %1").arg(side),
            streamed(QStringLiteral("图表如下：\n\n") + inlinePictures("image/webp", webp, 40))};
}

HostileMessage svgWithEmbeddedPictures() {
    // The SVG that is inlined six times holds four copies of the 5000 x 5000 embedding; the single
    // light one holds four 900 x 900 embeddings.
    const QByteArray bomb = webpBytes(5000, 5000);
    QByteArray heavy;
    for (int i = 0; i < 4; ++i)
        heavy += svgEmbedded("image/webp", bomb, 20, 20);
    const QByteArray small = webpBytes(900, 900, QColor(200, 120, 40));
    QByteArray light;
    for (int i = 0; i < 4; ++i)
        light += svgEmbedded("image/webp", small, 40, 40);
    const QString text = QStringLiteral("示意图：\n\n") +
                         inlinePictures("image/svg+xml", svgBytes(200, 120, heavy), 6) +
                         inlinePictures("image/svg+xml", svgBytes(200, 120, light), 1);
    return {QStringLiteral("SVG pictures with embedded pictures"), streamed(text)};
}

HostileMessage unendedFrame() {
    FakeReplyScript script;
    script.chunks.append({0, chat_frames::token(QStringLiteral("开始："))});
    // Opens a token frame and its JSON string but never closes either: no closing quote, no brace
    // and no blank line follows.
    script.chunks.append({2, QByteArray("event: token\ndata: {\"text\": \"")});
    const QByteArray piece(64 * 1024, 'x');
    // 160 pieces of 64 KiB make the 10 MiB body.
    for (qsizetype sent = 0; sent < 10 * 1024 * 1024; sent += piece.size())
        script.chunks.append({1, piece});
    script.end = FakeStream::End::HoldOpen;
    // `endsByItself` is false, since no done event follows.
    return {QStringLiteral("event-stream frame of 10 MB without an end"), script, false};
}

HostileMessage plainReply(int characters) {
    const QString sentence = QStringLiteral("本周华东区域的订单稳步增长，回款情况良好，"
                                            "下周继续跟进重点客户并更新报价。");
    QString text;
    // Appends sentences until the length is reached, with a paragraph break after every sixth (i =
    // 5, 11, ...). The text is then cut to exactly `characters`, possibly in the middle of a
    // sentence.
    for (int i = 0; text.size() < characters; ++i)
        text += sentence + (i % 6 == 5 ? QStringLiteral("\n\n") : QString());
    text.truncate(characters);
    return {QStringLiteral("plain reply of %1 characters").arg(characters), streamed(text)};
}

} // namespace torvane::testing
