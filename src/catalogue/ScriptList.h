#pragma once

#include "catalogue/ScriptFilterService.h"
#include "catalogue/ScriptRepository.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace tarnwick {

struct ScriptListState {
    QList<ScriptModel> scripts;
    QSet<QString> myScriptIds;
    // The user's own entries by id, with their purchase status and expiry (the catalogue has neither).
    QHash<QString, ScriptModel> myScripts;
    bool isLoading = false;
    QString keyword;
    std::optional<QString> selectedCategory;
    std::optional<QString> selectedTagId;
    std::optional<QString> selectedSort;
    QString sortOrder = QStringLiteral("desc");
    std::optional<QString> errorMessage;

    friend bool operator==(const ScriptListState&, const ScriptListState&) = default;
};

// The store's state: the whole catalogue, the ids of the user's own assistants and the filter choices.
class ScriptList : public QObject {
    Q_OBJECT
public:
    using UserIdProvider = std::function<std::optional<QString>()>;

    ScriptList(std::shared_ptr<ScriptRepository> repository, UserIdProvider currentUserId,
               std::function<void()> reloadMyScripts, QObject* parent = nullptr);

    // The initial state; loadData() runs right after, on the next turn of the event loop.
    const ScriptListState& build();
    const ScriptListState& state() const { return m_state; }

    // Loads the catalogue (the session's copy once fetched) and the user's own ids.
    QCoro::Task<> loadData();
    // Fetches the catalogue from the server again, then loads.
    QCoro::Task<> refresh();
    QCoro::Task<> loadMyScripts();
    ScriptSelection filteredScripts() const;
    QCoro::Task<bool> addToMyScripts(ScriptModel script);

    void updateKeyword(const QString& keyword);
    void updateTagId(const std::optional<QString>& tagId);
    void updateSort(const std::optional<QString>& sortBy);
    void toggleSortOrder();
    void clearError();
    void resetState();

signals:
    void changed();

private:
    void setState(ScriptListState state);
    static void markOwned(QList<ScriptModel>& scripts, const QSet<QString>& ids);

    std::shared_ptr<ScriptRepository> m_repository;
    UserIdProvider m_currentUserId;
    std::function<void()> m_reloadMyScripts;
    ScriptFilterService m_filter;
    ScriptListState m_state;
    // Bumped by resetState(): results of loads that began before belong to an earlier session.
    quint64 m_generation = 0;
};

} // namespace tarnwick
