#include "catalogue/TagsProvider.h"

#include <QPointer>

namespace tarnwick {

TagsProvider::TagsProvider(std::shared_ptr<ScriptRepository> repository, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository)) {}

QCoro::Task<QList<TagModel>> TagsProvider::tags() {
    if (m_loaded) {
        // A copy: QCoro moves from a non-const lvalue handed to co_return.
        const QList<TagModel> cached = m_tags;
        co_return cached;
    }
    QPointer<TagsProvider> self(this);
    const auto repository = m_repository;
    // Built before the co_await: GCC 12 destroys a temporary of a co_await expression twice, which
    // released the repository once too often.
    std::function<QCoro::Task<QList<TagModel>>()> start = [repository] { return fetch(repository); };
    const QList<TagModel> tags = co_await m_fetch.run(std::move(start));
    if (self && !self->m_loaded) {
        self->m_loaded = true;
        self->m_tags = tags;
        emit self->changed();
    }
    co_return tags;
}

QCoro::Task<QList<TagModel>> TagsProvider::fetch(std::shared_ptr<ScriptRepository> repository) {
    const auto result = co_await repository->getTags();
    const QList<TagModel> tags = result.isSuccess() ? result.value() : QList<TagModel>{};
    co_return tags;
}

} // namespace tarnwick
