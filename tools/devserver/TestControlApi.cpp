/*
 * Registers the HTTP routes under /__test__/ through which a test run steers the server and
 * inspects its state. All the work happens in the constructor, which adds nothing unless the
 * testControls option is set. Each handler turns path arguments, JSON fields or query values into
 * a call and wraps the outcome in a reply. Most go through the DevServer owner; a few read the
 * data or the account API of DevServerImpl directly. The handlers keep plain pointers to these
 * objects, which must therefore outlive the routes.
 */
#include "devserver/TestControlApi.h"

#include "devserver/AccountApi.h"
#include "devserver/DevServerImpl.h"
#include "devserver/Replies.h"

#include <QJsonArray>

namespace tarnwick::devserver {

namespace {

// Turns the bool of a control call into a reply, so every false, whatever its cause, reaches the
// test as the same 404.
HttpReply done(bool ok) {
    return ok ? Replies::success() : Replies::failure(404, QStringLiteral("目标不存在"), 404);
}

} // namespace

TestControlApi::TestControlApi(DevServerImpl& server) {
    if (!server.options.testControls)
        return;
    // Copied into a local so that the lambdas capture the pointer by value; a captured reference
    // to the constructor's parameter or local would dangle once requests arrive.
    DevServer* owner = server.owner;
    server.addRoute("POST", "/__test__/faults", Access::Public, [owner](RouteContext& c) {
        InjectedFault fault;
        fault.method = c.json.value("method").toString();
        fault.path = c.json.value("path").toString();
        // An omitted count means 1. Other missing fields become false, 0 or empty, apart from
        // retry_after below, so a body with just a path gives a fault with count 1 and no delay.
        fault.count = c.json.value("count").toInt(1);
        fault.dropConnection = c.json.value("drop").toBool();
        fault.httpStatus = c.json.value("http_status").toInt();
        fault.envelopeCode = c.json.value("envelope_code").toInt();
        fault.envelopeMessage = c.json.value("message").toString();
        fault.delayMs = c.json.value("delay_ms").toInt();
        fault.cutAtFraction = c.json.value("cut_at").toDouble();
        fault.ignoreRange = c.json.value("ignore_range").toBool();
        fault.dataPatch = c.json.value("data_patch").toObject();
        // The default of -1 keeps an omitted retry_after distinct from an explicit 0.
        fault.retryAfterSeconds = c.json.value("retry_after").toInt(-1);
        // A path is the one required field; without it the request fails before anything is
        // injected.
        if (fault.path.isEmpty())
            return Replies::failure(1003);
        owner->injectFault(fault);
        return Replies::success();
    });
    server.addRoute("DELETE", "/__test__/faults", Access::Public, [owner](RouteContext&) {
        owner->clearFaults();
        return Replies::success();
    });
    server.addRoute("POST", "/__test__/expire-tokens", Access::Public, [owner](RouteContext&) {
        owner->expireAllTokens();
        return Replies::success();
    });
    server.addRoute("POST", "/__test__/revoke-sessions", Access::Public, [owner](RouteContext&) {
        owner->revokeAllSessions();
        return Replies::success();
    });
    server.addRoute("POST", "/__test__/payments/{id}/paid", Access::Public,
                    [owner](RouteContext& c) { return done(owner->markPaymentPaid(c.args.value(0))); });
    server.addRoute("POST", "/__test__/payments/{id}/failed", Access::Public,
                    [owner](RouteContext& c) { return done(owner->markPaymentFailed(c.args.value(0))); });
    // An omitted "forced" counts as true, so an empty body forces the assistant offline and
    // {"forced": false} passes the opposite.
    server.addRoute("POST", "/__test__/assistants/{id}/force-offline", Access::Public,
                    [owner](RouteContext& c) {
                        return done(owner->setAssistantForcedOffline(c.args.value(0),
                                                                     c.json.value("forced").toBool(true)));
                    });
    server.addRoute("POST", "/__test__/assistants/{id}/publish", Access::Public, [owner](RouteContext& c) {
        // An omitted version_code is passed as -1, which publishVersion can tell from a real code
        // such as 1.
        return done(owner->publishVersion(c.args.value(0), c.json.value("version").toString(),
                                          c.json.value("version_code").toInt(-1)));
    });
    server.addRoute("POST", "/__test__/client-update", Access::Public, [owner](RouteContext& c) {
        // Omitted fields go through as an empty version, code 0 and no force, and the reply is a
        // success in every case.
        owner->setClientUpdate(c.json.value("version").toString(), c.json.value("version_code").toInt(),
                               c.json.value("force").toBool());
        return Replies::success();
    });
    server.addRoute("GET", "/__test__/feedback", Access::Public,
                    [owner](RouteContext&) { return Replies::success(owner->feedbackReports()); });
    server.addRoute("GET", "/__test__/codes", Access::Public, [owner](RouteContext&) {
        QJsonArray codes;
        for (const SentCode& code : owner->sentCodes())
            codes << QJsonObject{{"target", code.target}, {"purpose", code.purpose}, {"code", code.code}};
        return Replies::success(codes);
    });
    server.addRoute("GET", "/__test__/codes/last", Access::Public, [owner](RouteContext& c) {
        const QString code = owner->lastCode(c.request.queryValue("target"));
        // An empty string from lastCode means there is no code for the target, which is answered
        // with 404 and not with an empty code.
        return code.isEmpty() ? done(false) : Replies::success(QJsonObject{{"code", code}});
    });
    server.addRoute("POST", "/__test__/users/{name}/stale-membership", Access::Public,
                    [owner](RouteContext& c) {
                        const qint64 end = c.json.value("member_end").toInteger();
                        // A missing, zero or negative member_end stops at the first operand, so
                        // the user's record is not touched and the reply is 404.
                        return done(end > 0 && owner->setStaleMemberRecord(c.args.value(0), end));
                    });
    server.addRoute("GET", "/__test__/captchas/{id}", Access::Public, [owner](RouteContext& c) {
        return Replies::success(QJsonObject{{"answer", owner->captchaAnswer(c.args.value(0))}});
    });
    server.addRoute("GET", "/__test__/analytics", Access::Public,
                    [owner](RouteContext&) { return Replies::success(owner->analyticsEvents()); });
    // What a user's own list holds and which payments exist: end-to-end runs check the outcome of what
    // they did through the client on the server side.
    DevServerImpl* impl = &server;
    server.addRoute("GET", "/__test__/user-assistants/{name}", Access::Public, [impl](RouteContext& c) {
        // The pointer leads into the server's own user data, so it is used within this request
        // only and not kept.
        const UserRecord* user = impl->data.userByName(c.args.value(0));
        if (!user)
            return done(false);
        QJsonArray ids;
        // Hidden entries are skipped, as the user removed them from the list, but expiry is not
        // checked, so an expired right is still listed. A known user without entries gets an empty
        // array, an unknown one a 404. The as_const keeps the loop from detaching the shared
        // QList.
        for (const OwnedAssistantRecord& owned : std::as_const(impl->data.ownedAssistants))
            if (owned.userId == user->id && !owned.hidden)
                ids << owned.assistantId;
        return Replies::success(ids);
    });
    server.addRoute("GET", "/__test__/captchas", Access::Public, [impl](RouteContext&) {
        QJsonObject answers;
        // accountApi is read when a request arrives, so it need not be set yet when this
        // constructor runs. The reply maps each captcha id to its answer.
        for (const QString& id : impl->accountApi->captchaIds())
            answers.insert(id, impl->accountApi->captchaAnswer(id));
        return Replies::success(answers);
    });
    server.addRoute("GET", "/__test__/payments", Access::Public, [impl](RouteContext&) {
        QJsonArray payments;
        // Covers the payments of all users in every status; a test picks its own by user_id.
        // Amounts stay in fen, so 1990 stands for 19.90 yuan.
        for (const PaymentRecord& payment : std::as_const(impl->data.payments))
            payments << QJsonObject{{"id", payment.id},
                                    {"user_id", payment.userId},
                                    {"status", payment.status},
                                    {"description", payment.description},
                                    {"amount_fen", payment.amountFen}};
        return Replies::success(payments);
    });
    server.addRoute("GET", "/__test__/requests", Access::Public, [owner](RouteContext& c) {
        return Replies::success(QJsonObject{
            {"count", owner->requestCount(c.request.queryValue("method"), c.request.queryValue("path"))}});
    });
}

} // namespace tarnwick::devserver
