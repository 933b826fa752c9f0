// Requests and time to load the store and the my-assistants list right after sign-in, against the
// in-process reference server seeded with a 1,000-item catalogue. The baseline, measured in the same run
// on the same server, is the fetch pattern as it first landed: three whole-catalogue passes (the user's
// list, the store's own-ids check, the store) at the default 20 items per page.
// Prints the request count against its goal (10) and the load time as a ratio to the baseline.
//
// Usage: bench_catalogue [catalogue size, default 1000] [rounds, default 5]

#include "../common/BenchSupport.h"

#include "catalogue/CatalogueSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;

using namespace tarnwick::bench;

namespace {

// The three paged passes of the first implementation.
QCoro::Task<int> asLanded(AssistantApiService& api) {
    int requests = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (int page = 1;; ++page) {
            const auto result = co_await api.getAssistantList(page, AssistantApiService::kPageSize);
            ++requests;
            if (result.isFailure() ||
                ScriptRemoteDatasource::isLastPage(page, result.value().total, result.value().pageSize))
                break;
        }
    }
    co_return requests;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    CatalogueSession session;
    QString error;
    if (!session.start(size, &error)) {
        std::fprintf(stderr, "server failed: %s\n", qPrintable(error));
        return 1;
    }

    QList<double> newTimes, baseTimes;
    int catalogueRequests = 0, userRequests = 0, baseRequests = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first so neither always meets a warm server.
        for (int side = 0; side < 2; ++side) {
            const bool baselineNow = (round + side) % 2 == 1;
            session.myScripts->resetState();
            session.scriptList->resetState();
            session.server->resetRequestCounts();
            QElapsedTimer timer;
            timer.start();
            if (baselineNow) {
                baseRequests = QCoro::waitFor(asLanded(*session.assistantApi));
                baseTimes.append(timer.nsecsElapsed() / 1e6);
            } else {
                QCoro::waitFor(session.signIn());
                newTimes.append(timer.nsecsElapsed() / 1e6);
                catalogueRequests = session.catalogueRequests();
                userRequests = session.userListRequests();
                if (session.scriptList->state().scripts.size() != size) {
                    std::fprintf(stderr, "store loaded %lld of %d items\n",
                                 static_cast<long long>(session.scriptList->state().scripts.size()), size);
                    return 1;
                }
            }
        }
    }

    const Stats now = stats(newTimes);
    const Stats base = stats(baseTimes);
    std::printf("catalogue of %d items, %d rounds (alternating)\n", size, rounds);
    std::printf("catalogue requests after sign-in: %d (goal 10; as landed: %d) %s\n", catalogueRequests,
                baseRequests, catalogueRequests <= 10 ? "OK" : "MISSED");
    std::printf("user-list requests after sign-in: %d\n", userRequests);
    std::printf("load time ms  sign-in: min %.1f median %.1f max %.1f | as landed: min %.1f median %.1f max "
                "%.1f\n",
                now.min, now.median, now.max, base.min, base.median, base.max);
    std::printf("ratio (sign-in / as landed, median): %.2f\n", now.median / base.median);
    return 0;
}
