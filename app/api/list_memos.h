#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <any>

namespace torvane {

// The last reply of each remembered list call of one client (by path): the digest of its
// bytes and the records read from them, so that a refresh bringing the same bytes reads
// nothing. GUI thread only.
class ListMemos {
public:
    struct Entry {
        QByteArray digest;
        std::any records; // the QList of the call's record type
    };

    const Entry* find(const QString& path) const {
        const auto it = entries_.constFind(path);
        return it == entries_.constEnd() ? nullptr : &*it;
    }
    void keep(const QString& path, const Entry& entry) { entries_.insert(path, entry); }

private:
    QHash<QString, Entry> entries_;
};

} // namespace torvane
