#include "catalogue/ScriptFilterService.h"

#include "catalogue/PriceUtils.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tarnwick {

namespace {
// Separates the searchable fields in one lower-cased text, so that a keyword without it cannot match
// across two fields.
constexpr QChar kFieldSeparator = QChar(0);
} // namespace

// The search text and sort keys of one list. Holding a copy of the list keeps its shared data alive, so
// the same data pointer always means the same entries.
struct ScriptFilterService::Keys {
    QList<ScriptModel> source;
    std::vector<QString> haystack;
    std::vector<qint64> updatedAt;
    std::vector<double> lowestPrice;
    std::vector<std::optional<qint64>> expireAt;
};

ScriptFilterService::ScriptFilterService(const Clock* clock)
    : m_clock(clock ? clock : &Clock::system()) {}

ScriptFilterService::~ScriptFilterService() = default;

ScriptFilterService::ScriptFilterService(const ScriptFilterService& other)
    : m_clock(other.m_clock) {}

ScriptFilterService& ScriptFilterService::operator=(const ScriptFilterService& other) {
    m_clock = other.m_clock;
    m_keys.reset();
    return *this;
}

const ScriptFilterService::Keys& ScriptFilterService::keysFor(const QList<ScriptModel>& scripts) const {
    if (m_keys && m_keys->source.size() == scripts.size() &&
        m_keys->source.constData() == scripts.constData())
        return *m_keys;
    auto keys = std::make_shared<Keys>();
    keys->source = scripts;
    const auto n = static_cast<size_t>(scripts.size());
    keys->haystack.reserve(n);
    keys->updatedAt.reserve(n);
    keys->lowestPrice.reserve(n);
    keys->expireAt.reserve(n);
    for (const ScriptModel& s : scripts) {
        QString text = s.name;
        text += kFieldSeparator;
        text += s.description;
        text += kFieldSeparator;
        text += s.creatorName;
        for (const QString& tag : s.tags) {
            text += kFieldSeparator;
            text += tag;
        }
        keys->haystack.push_back(text.toLower());
        // An invalid date sorts before every valid one, as QDateTime compares them.
        keys->updatedAt.push_back(s.updatedAt.isValid() ? s.updatedAt.toMSecsSinceEpoch()
                                                        : std::numeric_limits<qint64>::min());
        keys->lowestPrice.push_back(PriceUtils::getLowestPrice(s));
        keys->expireAt.push_back(s.expireAt && s.expireAt->isValid()
                                     ? std::optional<qint64>(s.expireAt->toMSecsSinceEpoch())
                                     : std::nullopt);
    }
    m_keys = std::move(keys);
    return *m_keys;
}

std::vector<int> ScriptFilterService::filterIndices(const Keys& keys,
                                                    const ScriptFilterConfig& config) const {
    const bool byTag = config.tagId && !config.tagId->isEmpty();
    const QString keyword = config.keyword.toLower();
    const bool byKeyword = !keyword.isEmpty();
    // A keyword that holds the separator itself is checked field by field.
    const bool fieldwise = keyword.contains(kFieldSeparator);
    std::vector<int> out;
    out.reserve(keys.haystack.size());
    for (int i = 0; i < static_cast<int>(keys.haystack.size()); ++i) {
        const ScriptModel& s = keys.source.at(i);
        if (byTag && !s.tagIds.contains(*config.tagId))
            continue;
        if (byKeyword) {
            bool hit = false;
            if (!fieldwise) {
                hit = keys.haystack[i].contains(keyword);
            } else {
                hit = s.name.toLower().contains(keyword) || s.description.toLower().contains(keyword) ||
                      s.creatorName.toLower().contains(keyword) ||
                      std::any_of(s.tags.cbegin(), s.tags.cend(),
                                  [&](const QString& t) { return t.toLower().contains(keyword); });
            }
            if (!hit)
                continue;
        }
        out.push_back(i);
    }
    return out;
}

bool ScriptFilterService::sortIndices(const Keys& keys, std::vector<int>& indices,
                                      const ScriptFilterConfig& config) const {
    if (!config.sortBy)
        return false;
    const QString& key = *config.sortBy;
    const bool ascending = config.sortOrder == QLatin1String("asc");
    const auto order = [&](auto less) {
        if (ascending)
            std::stable_sort(indices.begin(), indices.end(), less);
        else
            std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) { return less(b, a); });
        return true;
    };
    if (key == QLatin1String("newest") || key == QLatin1String("purchaseTime") ||
        key == QLatin1String("updated_at") || key == QLatin1String("downloads")) {
        const auto& at = keys.updatedAt;
        return order([&](int a, int b) { return at[a] < at[b]; });
    }
    if (key == QLatin1String("price")) {
        const auto& price = keys.lowestPrice;
        return order([&](int a, int b) { return price[a] < price[b]; });
    }
    if (key == QLatin1String("name")) {
        const auto& list = keys.source;
        return order([&](int a, int b) { return list.at(a).name < list.at(b).name; });
    }
    if (key == QLatin1String("validity")) {
        // An assistant without an end counts as ending 9999 days from now.
        const qint64 never = m_clock->now().addDays(9999).toMSecsSinceEpoch();
        const auto& expire = keys.expireAt;
        return order([&](int a, int b) { return expire[a].value_or(never) < expire[b].value_or(never); });
    }
    return false;
}

QList<ScriptModel> ScriptFilterService::pick(const QList<ScriptModel>& scripts,
                                             const std::vector<int>& indices) {
    if (static_cast<qsizetype>(indices.size()) == scripts.size() &&
        std::is_sorted(indices.cbegin(), indices.cend()))
        return scripts;
    QList<ScriptModel> out;
    out.reserve(static_cast<qsizetype>(indices.size()));
    for (int i : indices)
        out.append(scripts.at(i));
    return out;
}

QList<ScriptModel> ScriptFilterService::apply(const QList<ScriptModel>& scripts,
                                              const ScriptFilterConfig& config) const {
    const Keys& keys = keysFor(scripts);
    std::vector<int> indices = filterIndices(keys, config);
    sortIndices(keys, indices, config);
    return pick(scripts, indices);
}

QList<ScriptModel> ScriptFilterService::filter(const QList<ScriptModel>& scripts,
                                               const ScriptFilterConfig& config) const {
    return pick(scripts, filterIndices(keysFor(scripts), config));
}

QList<ScriptModel> ScriptFilterService::sort(const QList<ScriptModel>& scripts,
                                             const ScriptFilterConfig& config) const {
    const Keys& keys = keysFor(scripts);
    std::vector<int> indices(keys.haystack.size());
    std::iota(indices.begin(), indices.end(), 0);
    if (!sortIndices(keys, indices, config))
        return scripts;
    return pick(scripts, indices);
}

} // namespace tarnwick
