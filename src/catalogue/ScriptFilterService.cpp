#include "catalogue/ScriptFilterService.h"

#include "catalogue/PriceUtils.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace tarnwick {

namespace {
// Separates the searchable fields of one assistant in the search text, so that a keyword without it cannot
// match across two fields.
constexpr QChar kFieldSeparator = QChar(0);

constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qint64 kMsecsPerDay = 86'400'000;

// True when lower-casing leaves `text` as it is. Covers what catalogue texts are made of (ASCII without
// capitals, CJK ideographs, kana and CJK punctuation, full-width punctuation and digits) without looking
// each character up; anything else answers false and goes through QString::toLower().
bool lowerCaseAlready(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z')
                return false;
        } else if (!(u >= 0x3000 && u <= 0x9FFF) && !(u >= 0xFF00 && u <= 0xFF20) && u != 0x00B7) {
            return false;
        }
    }
    return true;
}

void appendLowerCase(QString& out, const QString& field) {
    if (lowerCaseAlready(field))
        out += field;
    else
        out += field.toLower();
}

// Milliseconds since the epoch of date-times, as QDateTime::toMSecsSinceEpoch() gives them. For local
// times that call asks the C library's time-zone code on every call (microseconds each, as many as the
// catalogue has entries); here the offset from UTC is looked up once per calendar day, and a day whose
// midnights have different offsets (a daylight-saving change inside it) takes the exact call.
class EpochMsecs {
public:
    qint64 operator()(const QDateTime& at) {
        if (!at.isValid())
            return std::numeric_limits<qint64>::min();
        if (at.timeSpec() != Qt::LocalTime)
            return at.toMSecsSinceEpoch();
        const QDate day = at.date();
        const std::optional<int> start = midnightOffset(day);
        if (!start || start != midnightOffset(day.addDays(1)))
            return at.toMSecsSinceEpoch();
        return (day.toJulianDay() - kUnixEpochJulianDay) * kMsecsPerDay + at.time().msecsSinceStartOfDay() -
               qint64(*start) * 1000;
    }

private:
    // The local offset in seconds at the start of `day`; none when that midnight does not exist locally.
    std::optional<int> midnightOffset(QDate day) {
        const auto [it, added] = m_midnights.try_emplace(day.toJulianDay());
        if (added) {
            const QDateTime midnight(day, QTime(0, 0), Qt::LocalTime);
            if (midnight.isValid() && midnight.time() == QTime(0, 0))
                it->second = midnight.offsetFromUtc();
        }
        return it->second;
    }

    std::unordered_map<qint64, std::optional<int>> m_midnights;
};
} // namespace

// The sort keys of one list, and its search text once a keyword asked for it. Holding a copy of the list
// keeps its shared data alive, so the same data pointer always means the same entries.
struct ScriptFilterService::Keys {
    QList<ScriptModel> source;
    std::vector<qint64> updatedAt;
    std::vector<double> lowestPrice;
    std::vector<std::optional<qint64>> expireAt;
    // The lower-cased name, description, creator and tags of every entry, one after the other in one
    // buffer (one allocation instead of one per entry); entry i ends at textEnd[i].
    QString text;
    std::vector<qsizetype> textEnd;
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

ScriptFilterService::Keys& ScriptFilterService::keysFor(const QList<ScriptModel>& scripts) const {
    if (m_keys && m_keys->source.size() == scripts.size() &&
        m_keys->source.constData() == scripts.constData())
        return *m_keys;
    auto keys = std::make_shared<Keys>();
    if (m_keys && m_keys.use_count() == 1) {
        // The buffers of the list before, emptied: a new catalogue is about as large as the last one, and
        // memory the process already has costs nothing to fill, where fresh pages each cost a fault.
        keys->text = std::move(m_keys->text);
        keys->text.resize(0);
        keys->textEnd = std::move(m_keys->textEnd);
        keys->textEnd.clear();
        keys->updatedAt = std::move(m_keys->updatedAt);
        keys->updatedAt.clear();
        keys->lowestPrice = std::move(m_keys->lowestPrice);
        keys->lowestPrice.clear();
        keys->expireAt = std::move(m_keys->expireAt);
        keys->expireAt.clear();
        m_keys.reset();
    }
    keys->source = scripts;
    const auto n = static_cast<size_t>(scripts.size());
    keys->updatedAt.reserve(n);
    keys->lowestPrice.reserve(n);
    keys->expireAt.reserve(n);
    EpochMsecs epochMsecs;
    for (const ScriptModel& s : scripts) {
        // An invalid date sorts before every valid one, as QDateTime compares them.
        keys->updatedAt.push_back(epochMsecs(s.updatedAt));
        keys->lowestPrice.push_back(PriceUtils::getLowestPrice(s));
        keys->expireAt.push_back(s.expireAt && s.expireAt->isValid()
                                     ? std::optional<qint64>(epochMsecs(*s.expireAt))
                                     : std::nullopt);
    }
    m_keys = std::move(keys);
    return *m_keys;
}

void ScriptFilterService::buildSearchText(Keys& keys) {
    if (!keys.textEnd.empty() || keys.source.isEmpty())
        return;
    qsizetype length = 0;
    for (const ScriptModel& s : keys.source) {
        length += s.name.size() + s.description.size() + s.creatorName.size() + 2;
        for (const QString& tag : s.tags)
            length += tag.size() + 1;
    }
    keys.text.reserve(length);
    keys.textEnd.reserve(static_cast<size_t>(keys.source.size()));
    for (const ScriptModel& s : keys.source) {
        appendLowerCase(keys.text, s.name);
        keys.text += kFieldSeparator;
        appendLowerCase(keys.text, s.description);
        keys.text += kFieldSeparator;
        appendLowerCase(keys.text, s.creatorName);
        for (const QString& tag : s.tags) {
            keys.text += kFieldSeparator;
            appendLowerCase(keys.text, tag);
        }
        keys.textEnd.push_back(keys.text.size());
    }
}

std::vector<int> ScriptFilterService::filterIndices(Keys& keys, const ScriptFilterConfig& config) const {
    const bool byTag = config.tagId && !config.tagId->isEmpty();
    const QString keyword = config.keyword.toLower();
    const bool byKeyword = !keyword.isEmpty();
    // A keyword that holds the separator itself is checked field by field.
    const bool fieldwise = keyword.contains(kFieldSeparator);
    if (byKeyword && !fieldwise)
        buildSearchText(keys);
    const QStringView text(keys.text);
    const int count = static_cast<int>(keys.source.size());
    std::vector<int> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const ScriptModel& s = keys.source.at(i);
        if (byTag && !s.tagIds.contains(*config.tagId))
            continue;
        if (byKeyword) {
            bool hit = false;
            if (!fieldwise) {
                const qsizetype start = i == 0 ? 0 : keys.textEnd[i - 1];
                hit = text.sliced(start, keys.textEnd[i] - start).contains(keyword);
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
    Keys& keys = keysFor(scripts);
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
    std::vector<int> indices(static_cast<size_t>(keys.source.size()));
    std::iota(indices.begin(), indices.end(), 0);
    if (!sortIndices(keys, indices, config))
        return scripts;
    return pick(scripts, indices);
}

} // namespace tarnwick
