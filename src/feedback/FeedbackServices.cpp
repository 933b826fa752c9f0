/*
 * Builds the feedback objects and wires them together. The notifier takes references to the
 * service and the draft store, so both must be declared before it: they are then built earlier and
 * destroyed later.
 */
#include "feedback/FeedbackServices.h"

#include "feedback/FeedbackApiService.h"
#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackSubmitNotifier.h"
#include "net/ApiClient.h"

namespace tarnwick {

FeedbackServices::FeedbackServices(ApiClient& client, Preferences& preferences, const Clock& clock)
    : m_clock(clock)
    , m_api(std::make_unique<FeedbackApiService>(client))
    , m_drafts(std::make_unique<FeedbackDraftLocalDatasource>(preferences))
    , m_notifier(
          std::make_unique<FeedbackSubmitNotifier>(*m_api, *m_drafts, clock, &client.networkStatus())) {}

// Defined here because unique_ptr needs the complete types to delete them.
FeedbackServices::~FeedbackServices() = default;

} // namespace tarnwick
