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

// Narrows and orders a catalogue list; never changes its input. The store runs it on every keystroke
// over the whole catalogue, so the sort keys of a list are computed once and kept until another list
// comes in, and its lower-cased search text once the first keyword asks for it; a pass then only compares
// and orders indices.
class ScriptFilterService {
public:
    explicit ScriptFilterService(const Clock* clock = nullptr);
    ~ScriptFilterService();
    ScriptFilterService(const ScriptFilterService& other);
    ScriptFilterService& operator=(const ScriptFilterService& other);

    QList<ScriptModel> apply(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;
    QList<ScriptModel> filter(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;
    QList<ScriptModel> sort(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;

private:
    struct Keys;
    Keys& keysFor(const QList<ScriptModel>& scripts) const;
    static void buildSearchText(Keys& keys);
    std::vector<int> filterIndices(Keys& keys, const ScriptFilterConfig& config) const;
    // False when the sort key leaves the order as it is.
    bool sortIndices(const Keys& keys, std::vector<int>& indices, const ScriptFilterConfig& config) const;
    static QList<ScriptModel> pick(const QList<ScriptModel>& scripts, const std::vector<int>& indices);

    const Clock* m_clock;
    mutable std::shared_ptr<Keys> m_keys;
};

} // namespace tarnwick
