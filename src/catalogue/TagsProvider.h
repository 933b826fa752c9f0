#pragma once

#include "catalogue/ScriptRepository.h"
#include "catalogue/SharedFetch.h"

#include <QObject>
#include <memory>

namespace tarnwick {

// The tag choices of the store: fetched once per client run, an empty list after a failure. Callers that
// ask while the fetch runs get its answer too.
class TagsProvider : public QObject {
    Q_OBJECT
public:
    explicit TagsProvider(std::shared_ptr<ScriptRepository> repository, QObject* parent = nullptr);

    QCoro::Task<QList<TagModel>> tags();
    const QList<TagModel>& current() const { return m_tags; }

signals:
    void changed();

private:
    static QCoro::Task<QList<TagModel>> fetch(std::shared_ptr<ScriptRepository> repository);

    std::shared_ptr<ScriptRepository> m_repository;
    QList<TagModel> m_tags;
    bool m_loaded = false;
    SharedFetch<QList<TagModel>> m_fetch;
};

} // namespace tarnwick
