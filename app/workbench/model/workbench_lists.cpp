#include "workbench/model/workbench_screen_state.h"

#include "session/app_state.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/model/load_round.h"

#include <QCoroSignal>

namespace torvane {

namespace {

// The first failure in time among calls that run together.
struct FirstFailure {
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<std::optional<T>> captured(QCoro::Task<T> task, std::shared_ptr<FirstFailure> first) {
    try {
        T value = co_await std::move(task);
        co_return std::optional<T>(std::move(value));
    } catch (...) {
        if (!first->error)
            first->error = std::current_exception();
    }
    co_return std::nullopt;
}

} // namespace

void WorkbenchScreenState::setListsLoading(bool loading) {
    lists_.listsLoading = loading;
    touch(WorkbenchAspect::Loading);
}

QCoro::Task<void> WorkbenchScreenState::loadLists(ListLoad mode) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_)
        co_return;
    if (mode == ListLoad::shown)
        setListsLoading(true);
    if (listLoads_.running) {
        // Every server event and refresh asks for the lists: those that come while a load runs
        // share one more load after it.
        if (!listLoads_.again) {
            listLoads_.again = std::make_shared<LoadRound>();
            listLoads_.againMode = mode;
        } else if (mode == ListLoad::shown) {
            listLoads_.againMode = ListLoad::shown;
        }
        const std::shared_ptr<LoadRound> round = listLoads_.again;
        if (!round->isDone())
            co_await qCoro(round.get(), &LoadRound::finished);
    } else {
        listLoads_.running = true;
        co_await fetchLists(mode);
        while (self && listLoads_.again) {
            const std::shared_ptr<LoadRound> round = std::move(listLoads_.again);
            listLoads_.again.reset();
            if (mounted())
                co_await fetchLists(listLoads_.againMode);
            round->finish(); // (also when the state went meanwhile: its callers end)
        }
        if (self)
            listLoads_.running = false;
    }
    if (!self || !mounted())
        co_return;
    co_await reconcileDeStreaming();
}

QCoro::Task<void> WorkbenchScreenState::fetchLists(ListLoad mode) {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_)
        co_return;
    const bool quiet = mode == ListLoad::quiet;
    // (a load after one that ended the spinner shows it again)
    if (!quiet && !lists_.listsLoading)
        setListsLoading(true);
    const std::shared_ptr<ApiClient> api = app_->api;
    auto first = std::make_shared<FirstFailure>();
    // All four start before any is awaited, so they run together.
    auto desTask = captured(api->digitalEmployees(), first);
    auto peersTask = captured(api->peers(), first);
    auto groupsTask = captured(api->groups(), first);
    auto unreadTask = captured(api->unreadCount(), first);
    std::optional<QList<DigitalEmployee>> des = co_await std::move(desTask);
    std::optional<QList<Peer>> peers = co_await std::move(peersTask);
    std::optional<QList<Group>> groups = co_await std::move(groupsTask);
    std::optional<qint64> unread = co_await std::move(unreadTask);
    if (!self || !mounted())
        co_return;
    co_await intelEntry_.load();
    if (!self || !mounted())
        co_return;

    if (des && peers && groups && unread) {
        // A refresh whose replies did not change gives the very lists given before (each read
        // kept its last one): nothing to show again, which for a long list is most of the cost.
        const bool same =
            des->isSharedWith(listLoads_.lastDes) && peers->isSharedWith(listLoads_.lastPeers) &&
            groups->isSharedWith(listLoads_.lastGroups) && *unread == lists_.unreadCount;
        listLoads_.lastDes = *des;
        listLoads_.lastPeers = *peers;
        listLoads_.lastGroups = *groups;
        if (!same) {
            lists_.des = std::move(*des);
            lists_.peers = std::move(*peers);
            lists_.groups = std::move(*groups);
            lists_.unreadCount = *unread;
            touch(WorkbenchAspect::Lists);
        }
    } else if (!quiet) {
        // All or nothing: the lists keep what they showed.
        showError(QStringLiteral("加载列表失败：") + failureText(first->error));
    }
    if (!quiet)
        setListsLoading(false);
    if (!lists_.directoryLoaded) {
        startDetached(lcWorkbench, "loading the colleagues", loadColleagues());
    }
}

QCoro::Task<void> WorkbenchScreenState::loadColleagues() {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    try {
        QList<Json> directory = co_await api->directory(QString());
        if (!self || !mounted())
            co_return;
        lists_.directory = std::move(directory);
        lists_.directoryLoaded = true;
        touch(WorkbenchAspect::Lists);
    } catch (...) {
        // Tried again at the next list load.
        logDroppedFailure(lcWorkbench, QStringLiteral("loading the colleagues failed; tried "
                                                      "at the next list load"));
    }
}

QCoro::Task<void> WorkbenchScreenState::refreshDEOrder() {
    QPointer<WorkbenchScreenState> self(this);
    if (!mounted() || !app_)
        co_return;
    const std::shared_ptr<ApiClient> api = app_->api;
    try {
        QList<DigitalEmployee> des = co_await api->digitalEmployees();
        if (!self || !mounted() || des.isSharedWith(listLoads_.lastDes))
            co_return;
        listLoads_.lastDes = des;
        lists_.des = std::move(des);
        touch(WorkbenchAspect::Lists);
    } catch (...) {
        // The order stays as it was.
        logDroppedFailure(lcWorkbench, QStringLiteral("refreshing the employees' order failed; "
                                                      "it stays"));
    }
}

} // namespace torvane
