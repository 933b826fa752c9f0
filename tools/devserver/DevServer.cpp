/*
 * Forwards the public server API to a DevServerImpl, which holds the options, the data and the
 * listener, so most calls read or change that shared state. The fault helpers fill an
 * InjectedFault and hand it to injectFault, whose list DevServerImpl::handle consults on later
 * requests. Payment outcomes go through settlePayment, which saves the state itself, while several
 * other controls call persist after their change. With no data folder configured, start must run
 * before anything that needs the storage folder, because the temporary one is created there.
 */
#include "devserver/DevServer.h"

#include "devserver/AccountApi.h"
#include "devserver/DevServerImpl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace tarnwick::devserver {

QString DevServerOptions::defaultSeedFile() {
    return QStringLiteral(TARNWICK_DEVSERVER_SEED);
}

QString DevServerOptions::defaultPackageFile() {
#ifdef TARNWICK_DEVSERVER_PACKAGE
    return QStringLiteral(TARNWICK_DEVSERVER_PACKAGE);
#else
    return {};
#endif
}

DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<DevServerImpl>(this, std::move(options))) {}

DevServer::~DevServer() = default;

bool DevServer::start(QString* error) {
    return d->start(error);
}

quint16 DevServer::port() const {
    return d->port;
}

QUrl DevServer::baseUrl() const {
    return d->baseUrl();
}

QString DevServer::caFilePath() const {
    return d->ca.caFilePath();
}

// Uses the packageInfo cache, so the file is not hashed on each call. The path is read from the
// options at call time because start may have replaced it with the placeholder script.
QString DevServer::packageMd5() const {
    return d->packageInfo(d->options.packageFile).md5;
}

QString DevServer::publisherKeyFile() const {
    return d->publisherKeyFile;
}

QString DevServer::publisherKey() const {
    return d->signingKey.publicKeyBase64();
}

QString DevServer::signFile(const QString& path) const {
    return d->signingKey.signFile(path);
}

void DevServer::setSignatureOverride(std::optional<QString> signature) {
    d->signatureOverride = std::move(signature);
}

bool DevServer::setInstallerFile(const QString& path) {
    return d->useInstallerFile(path);
}

// Faults queue in the order they were added and takeFault uses the first that fits a request, so
// two faults for one path act one after the other, not together.
void DevServer::injectFault(InjectedFault fault) {
    d->faults.append(std::move(fault));
}

void DevServer::failNextWithStatus(const QString& path, int httpStatus, int count) {
    InjectedFault fault;
    fault.path = path;
    fault.httpStatus = httpStatus;
    fault.count = count;
    injectFault(fault);
}

void DevServer::failNextWithCode(const QString& path, int envelopeCode, int count) {
    InjectedFault fault;
    fault.path = path;
    fault.envelopeCode = envelopeCode;
    fault.count = count;
    injectFault(fault);
}

void DevServer::delayNext(const QString& path, int delayMs, int count) {
    InjectedFault fault;
    fault.path = path;
    fault.delayMs = delayMs;
    fault.count = count;
    injectFault(fault);
}

void DevServer::dropNext(const QString& path, int count) {
    InjectedFault fault;
    fault.path = path;
    fault.dropConnection = true;
    fault.count = count;
    injectFault(fault);
}

void DevServer::patchNextData(const QString& path, const QJsonObject& patch, int count) {
    InjectedFault fault;
    fault.path = path;
    fault.dataPatch = patch;
    fault.count = count;
    injectFault(fault);
}

// Limited to GET, so a HEAD request for the same path does not use up the cut.
void DevServer::cutNextDownload(const QString& path, double fraction, int count) {
    InjectedFault fault;
    fault.method = QStringLiteral("GET");
    fault.path = path;
    fault.cutAtFraction = fraction;
    fault.count = count;
    injectFault(fault);
}

void DevServer::ignoreNextRange(const QString& path, int count) {
    InjectedFault fault;
    fault.method = QStringLiteral("GET");
    fault.path = path;
    fault.ignoreRange = true;
    fault.count = count;
    injectFault(fault);
}

void DevServer::clearFaults() {
    d->faults.clear();
}

void DevServer::expireAllTokens() {
    // authenticate refuses a session whose expiry is at or before the current time. The minimum
    // below keeps sessions that expired earlier from being moved forward. Sessions stay in the
    // table, so their tokens answer 2002 (expired) and not 2001 (unknown).
    const qint64 past = QDateTime::currentMSecsSinceEpoch() - 1;
    for (SessionRecord& session : d->data.sessions)
        session.expiresAtMs = std::min(session.expiresAtMs, past);
    d->persist();
}

void DevServer::revokeAllSessions() {
    d->data.sessions.clear();
    d->data.refreshTokens.clear();
    d->persist();
}

bool DevServer::markPaymentPaid(const QString& paymentId) {
    PaymentRecord* payment = d->data.payment(paymentId);
    // False for an unknown id, and also when settlePayment refuses because the payment or its
    // order is no longer pending.
    return payment && d->settlePayment(*payment, true);
}

bool DevServer::markPaymentFailed(const QString& paymentId) {
    PaymentRecord* payment = d->data.payment(paymentId);
    return payment && d->settlePayment(*payment, false, QStringLiteral("支付渠道返回失败"));
}

bool DevServer::setAssistantForcedOffline(const QString& assistantId, bool forced) {
    AssistantRecord* assistant = d->data.assistant(assistantId);
    if (!assistant)
        return false;
    assistant->offlineType = forced ? QStringLiteral("force") : QStringLiteral("online");
    d->persist();
    return true;
}

bool DevServer::publishVersion(const QString& assistantId, const QString& version, int versionCode,
                               const QString& packageFile) {
    AssistantRecord* assistant = d->data.assistant(assistantId);
    if (!assistant || version.isEmpty())
        return false;
    VersionRecord record;
    record.version = version;
    // With a current code of 7, a negative argument gives 8 and an id ending in "-v8". A code of 0
    // or more is taken as given.
    record.versionCode = versionCode < 0 ? assistant->current().versionCode + 1 : versionCode;
    record.id = assistantId + QStringLiteral("-v") + QString::number(record.versionCode);
    record.releaseNotes = QStringLiteral("版本 %1 更新").arg(version);
    record.createdAt = d->now();
    record.packageFile = packageFile;
    assistant->versions.append(record);
    assistant->updatedAt = record.createdAt;
    d->persist();
    return true;
}

void DevServer::setClientUpdate(const QString& version, int versionCode, bool forceUpdate) {
    d->data.clientUpdate.version = version;
    d->data.clientUpdate.versionCode = versionCode;
    d->data.clientUpdate.force = forceUpdate;
    d->data.clientUpdate.publishDate = d->now();
    // An empty version withdraws the update but leaves the previous release notes in place.
    if (!version.isEmpty())
        d->data.clientUpdate.releaseNotes =
            QStringLiteral("星梭工坊 %1：修复已知问题，提升稳定性。").arg(version);
    QString error;
    // Before start there may be no storage folder to write to, and start prepares the installer
    // itself. Once running, it must be rebuilt here, or its content and checksums would still
    // belong to the previous version.
    if (d->listener && !version.isEmpty())
        d->prepareInstallerFile(&error);
    d->persist();
}

QList<SentCode> DevServer::sentCodes() const {
    return d->sentCodes;
}

QString DevServer::lastCode(const QString& target) const {
    // Searches from the end, so a target that was sent several codes gets the one added last.
    for (auto it = d->sentCodes.crbegin(); it != d->sentCodes.crend(); ++it)
        if (it->target == target)
            return it->code;
    return {};
}

bool DevServer::setStaleMemberRecord(const QString& username, qint64 memberEnd) {
    UserRecord* user = d->data.userByName(username);
    if (!user)
        return false;
    if (user->membershipType.isEmpty())
        user->membershipType = QStringLiteral("monthly");
    user->memberStart = d->now();
    user->memberEnd = memberEnd;
    d->staleMemberRecords.insert(user->id);
    return true;
}

QString DevServer::captchaAnswer(const QString& captchaId) const {
    return d->accountApi->captchaAnswer(captchaId);
}

QJsonArray DevServer::analyticsEvents() const {
    return d->data.analyticsEvents;
}

QJsonArray DevServer::feedbackReports() const {
    return d->data.feedback;
}

QByteArray DevServer::feedbackFile(const QString& url) const {
    // Matches a bare name of 24 lower-case hex digits and a three- or four-letter extension. A
    // slash or ".." cannot match, so the URL cannot lead out of the feedback folder.
    static const QRegularExpression safeName(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{24}\\.[a-z]{3,4}")));
    const QString name = QUrl(url).path().section(QLatin1Char('/'), -1);
    if (!safeName.match(name).hasMatch())
        return {};
    QFile file(QDir(QDir(d->storageDir()).filePath(QStringLiteral("feedback"))).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<DevServer::OrderSummary> DevServer::orders(const QString& username) const {
    QList<OrderSummary> found;
    const UserRecord* user = d->data.userByName(username);
    if (!user)
        return found;
    for (const OrderRecord& order : d->data.orders) {
        if (order.userId != user->id)
            continue;
        OrderSummary summary{order.orderNo, order.assistantId, order.totalFen, 0};
        // Counts payments whatever their status: an order with one failed and one successful
        // payment shows 2.
        for (const PaymentRecord& payment : d->data.payments)
            summary.payments += payment.orderNo == order.orderNo ? 1 : 0;
        found << summary;
    }
    return found;
}

int DevServer::requestCount(const QString& method, const QString& path) const {
    // The key must have the form countRequest builds, such as "GET /path". A path that was not
    // counted gives 0.
    return d->requestCounts.value(method.toUpper() + QLatin1Char(' ') + path);
}

void DevServer::resetRequestCounts() {
    d->requestCounts.clear();
    d->fileBytesServed.clear();
}

qint64 DevServer::fileBytesServed(const QString& path) const {
    return d->fileBytesServed.value(path);
}

TokenPair DevServer::issueTokens(const QString& username) {
    UserRecord* user = d->data.userByName(username);
    return user ? d->issueTokens(*user) : TokenPair{};
}

} // namespace tarnwick::devserver
