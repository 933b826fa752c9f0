#pragma once

#include "catalogue/AssistantStatusSource.h"
#include "catalogue/ScriptRepository.h"

#include <QObject>
#include <functional>
#include <memory>

namespace tarnwick {

enum class ScriptFilter { all, notStarted, running, stopped, offline };

struct MyScriptState {
    QList<ScriptModel> scripts;
    bool isLoading = false;
    QString searchKeyword;
    ScriptFilter currentFilter = ScriptFilter::all;
    std::optional<QString> errorMessage;

    friend bool operator==(const MyScriptState&, const MyScriptState&) = default;
};

// The user's own assistants with search and status filter, and the start request of the page.
class MyScript : public QObject {
    Q_OBJECT
public:
    using AccessTokenProvider = std::function<QString()>;

    MyScript(std::shared_ptr<ScriptRepository> repository, AccessTokenProvider accessToken,
             AssistantStatusSource* control, QObject* parent = nullptr);

    const MyScriptState& build();
    const MyScriptState& state() const { return m_state; }
    void setControl(AssistantStatusSource* control) { m_control = control; }

    QCoro::Task<> loadData();
    QCoro::Task<> refresh();
    void search(const QString& text);
    void filter(ScriptFilter filter);
    QList<ScriptModel> filteredScripts() const;
    std::optional<ScriptModel> findScriptById(const QString& id) const;
    // A message to show, or nullopt when the start went ahead.
    QCoro::Task<std::optional<QString>> startScript(QString id);
    void removeScript(const QString& id);
    void resetState();

    // The latest version code the list knows for an assistant, 0 when it is not in the list.
    qint64 latestVersionCode(const QString& id) const;

signals:
    void changed();

private:
    void setState(MyScriptState state);

    std::shared_ptr<ScriptRepository> m_repository;
    AccessTokenProvider m_accessToken;
    AssistantStatusSource* m_control;
    MyScriptState m_state;
    bool m_starting = false;
    // Bumped by resetState(): a load that began before belongs to an earlier session and is dropped.
    quint64 m_generation = 0;
};

} // namespace tarnwick
