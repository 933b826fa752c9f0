#pragma once

#include "catalogue/ScriptModel.h"
#include "core/Clock.h"

#include <memory>
#include <vector>

namespace tarnwick {

struct ScriptFilterConfig {
    QString keyword;
    std::optional<QString> tagId;
    std::optional<QString> sortBy;
    QString sortOrder = QStringLiteral("desc"); // "asc" ascending, anything else descending
};

// The entries of a list that a filter kept, in the order it gave, without copying them: the list is shared
// and the selection holds only positions in it.
class ScriptSelection {
public:
    ScriptSelection() = default;
    ScriptSelection(QList<ScriptModel> source, QList<int> positions)
        : m_source(std::move(source))
        , m_positions(std::move(positions)) {}

    qsizetype size() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.isEmpty(); }
    const ScriptModel& at(qsizetype index) const { return m_source.at(m_positions.at(index)); }
    QList<ScriptModel> toList() const;

private:
    QList<ScriptModel> m_source;
    QList<int> m_positions;
};

// Narrows and orders a catalogue list; never changes its input. The store runs it on every keystroke
// over the whole catalogue, so what a pass needs of a list is computed once, when a pass first asks for
// it, and kept until another list comes in: the order of each sort key (as positions), the lower-cased
// search text in one buffer, the entries of each tag. A pass then searches that one buffer, and walks
// the kept order picking the entries that match.
class ScriptFilterService {
public:
    explicit ScriptFilterService(const Clock* clock = nullptr);
    ~ScriptFilterService();
    ScriptFilterService(const ScriptFilterService& other);
    ScriptFilterService& operator=(const ScriptFilterService& other);

    ScriptSelection select(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;
    QList<ScriptModel> apply(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;
    QList<ScriptModel> filter(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;
    QList<ScriptModel> sort(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;

private:
    struct Keys;
    Keys& keysFor(const QList<ScriptModel>& scripts) const;
    // One flag per entry, true where it matches; empty when the config keeps every entry.
    std::vector<char> matches(Keys& keys, const ScriptFilterConfig& config) const;
    // The positions of the entries in the order the config asks for; null when it keeps the list's order.
    const std::vector<int>* order(Keys& keys, const ScriptFilterConfig& config,
                                  std::vector<int>& scratch) const;
    static QList<int> positions(qsizetype count, const std::vector<char>& kept,
                                const std::vector<int>* order);

    const Clock* m_clock;
    mutable std::shared_ptr<Keys> m_keys;
};

} // namespace tarnwick
