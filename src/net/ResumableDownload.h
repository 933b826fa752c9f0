#pragma once

#include "net/CancelToken.h"
#include "net/TransportError.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tarnwick {

struct ResumableDownloadTimings {
    int connectTimeoutMs = 30'000;
    // The idle time-out: longest silence while the body streams in; there is no overall limit, so big
    // files finish.
    int receiveTimeoutMs = 30'000;
    // Pause before asking for the rest of a body that broke off.
    int resumeWaitMs = 500;
    // Resumes in a row that bring no new byte; when the last of them breaks off too, the download has
    // failed. Resumes that brought bytes do not count, so a link that keeps breaking still finishes.
    int maxResumes = 3;
};

// What an earlier download of the same body left in the file: its first `bytes` bytes, of a body whose
// whole length was `total` (-1 = unknown).
struct ResumableDownloadKept {
    qint64 bytes = 0;
    qint64 total = -1;
};

// Streams one HTTP body into a file and its digest, with the network, the disk and the digest working in
// parallel: the reply's read buffer is bounded, the file is written and hashed on a worker thread fed
// through a bounded queue, so neither memory nor event-loop stalls grow with the size of the body.
// A body that breaks off after some bytes arrived is resumed with a Range request from the first byte
// not yet received; the digest simply continues, so it still covers the whole file.
class ResumableDownload {
public:
    struct Outcome {
        enum class Status { Completed, TransportError, HttpError, FileError };
        Status status = Status::TransportError;
        QString error;      // the reason when not completed
        int httpStatus = 0; // of the last answer
        qint64 bytes = 0;   // bytes in the file
        QString digestHex;  // lower-case hex digest of the file, when completed
        qint64 total = -1;  // the whole length as the server gave it, or -1
        int resumes = 0;    // Range requests made
        // The server did not continue the file kept from an earlier download (no 206, or another whole
        // length): the file is of no use, and the download must start over from its first byte.
        bool resumeRefused = false;
        bool connectTimedOut = false;
        // Set when the last request failed because of the proxy it went through.
        std::optional<TransportError> proxyFailure;

        bool completed() const { return status == Status::Completed; }
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Kept = ResumableDownloadKept;

    static constexpr qint64 kReadBufferBytes = 4 << 20;
    // Progress is reported at most once per interval, and always before a resume and for the last byte.
    static constexpr int kProgressIntervalMs = 100;

    // `request` carries the URL and TLS settings; this adds time-outs, redirects and ranges. The file at
    // `path` is created or truncated, unless `kept` names bytes already in it: then they are hashed, the
    // file is cut back to them and the body continues with a Range request (see `resumeRefused`).
    // `onProgress` gets (bytes so far, whole length or -1). `cancel`, when given, ends the download at once
    // with a transport error "下载已取消"; it must live on the thread of `network`, which is the thread
    // this runs on.
    static QCoro::Task<Outcome> fetch(QNetworkAccessManager& network, QNetworkRequest request, QString path,
                                      QCryptographicHash::Algorithm algorithm, Progress onProgress,
                                      ResumableDownloadTimings timings = {},
                                      const CancelToken* cancel = nullptr, Kept kept = {});
};

} // namespace tarnwick
