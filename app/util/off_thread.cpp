#include "util/off_thread.h"

namespace torvane {

namespace {

struct ReaderPool {
    ReaderPool() {
        pool.setObjectName(QStringLiteral("reply reader"));
        pool.setMaxThreadCount(2);
    }
    // Its destruction waits for a read still running when the process ends; reads own their
    // data.
    QThreadPool pool;
};

} // namespace

QThreadPool& replyReaderPool() {
    static ReaderPool reader;
    return reader.pool;
}

} // namespace torvane
