#pragma once

#include "catalogue/ScriptModel.h"
#include "core/Clock.h"

namespace tarnwick {

struct ScriptFilterConfig {
    QString keyword;
    std::optional<QString> tagId;
    std::optional<QString> sortBy;
    QString sortOrder = QStringLiteral("desc"); // "asc" ascending, anything else descending
};

// Narrows and orders a catalogue list; never changes its input.
class ScriptFilterService {
public:
    explicit ScriptFilterService(const Clock* clock = nullptr);

    QList<ScriptModel> apply(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;
    QList<ScriptModel> filter(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;
    QList<ScriptModel> sort(const QList<ScriptModel>& scripts, const ScriptFilterConfig& config) const;

private:
    const Clock& m_clock;
};

} // namespace tarnwick
