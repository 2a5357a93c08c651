#pragma once

// Messages made to hurt a client, as a server (or another person through it) could send them
// into an open conversation: each is the reply of digital employee 2 ("销售助理·小林", session
// 101 of the demo data) to the next message sent to it. Built here, never read from files.

#include "support/fake_chat_api.h"

#include <QList>
#include <QString>

namespace torvane::testing {

struct HostileMessage {
    QString name;
    FakeReplyScript reply;
    // Whether the reply ends (with "done"); otherwise its stream stays open.
    bool endsByItself = true;
};

// A file attachment named `<img src='/dev/zero'>x.pdf`: a tooltip that guesses rich text
// reads /dev/zero until the process dies.
HostileMessage attachmentNamedLikeHtml();
inline const QString kHtmlAttachmentName = QStringLiteral("<img src='/dev/zero'>x.pdf");
// A table of 128 columns (its header and delimiter row) and 19,500 rows of "|x": 2.5 million
// cells in under 60,000 characters.
HostileMessage wideTable();
// 20,000 paragraphs of one letter each: 60,000 characters of blocks, each of which Qt lays out
// and shapes on its own.
HostileMessage oneLetterParagraphs();
// 40 inline pictures (data: URIs) in one message, each a lossless WebP of `side` x `side` of
// about 1 KB: 5000 decodes to 95 MB; 4000 is the largest WebP shown (61 MB decoded whole).
HostileMessage webpPictures(int side);
// SVG pictures that each embed four WebP pictures of 5000 x 5000 (5.8 KB that cost 400 MB to
// parse), and one that embeds four of 900 x 900 (within what an SVG may embed).
HostileMessage svgWithEmbeddedPictures();
// An event-stream frame of 10 MB that never ends: the reply's stream stays open after it.
HostileMessage unendedFrame();
// A plain reply of `characters` characters of prose, to compare with.
HostileMessage plainReply(int characters = 60000);

} // namespace torvane::testing
