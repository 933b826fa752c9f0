#pragma once

#include "core/Clock.h"

#include <memory>

namespace tarnwick {

class ApiClient;
class FeedbackApiService;
class FeedbackDraftLocalDatasource;
class FeedbackSubmitNotifier;
class Preferences;

// The feedback side of the client: the API service, the per-user draft store and the submission state
// holder, which lives for the whole process so a submission survives leaving the page.
class FeedbackServices {
public:
    FeedbackServices(ApiClient& client, Preferences& preferences, const Clock& clock = Clock::system());
    ~FeedbackServices();
    FeedbackServices(const FeedbackServices&) = delete;
    FeedbackServices& operator=(const FeedbackServices&) = delete;

    FeedbackApiService& api() { return *m_api; }
    FeedbackDraftLocalDatasource& drafts() { return *m_drafts; }
    FeedbackSubmitNotifier& notifier() { return *m_notifier; }
    const Clock& clock() const { return m_clock; }

private:
    const Clock& m_clock;
    std::unique_ptr<FeedbackApiService> m_api;
    std::unique_ptr<FeedbackDraftLocalDatasource> m_drafts;
    std::unique_ptr<FeedbackSubmitNotifier> m_notifier;
};

} // namespace tarnwick
