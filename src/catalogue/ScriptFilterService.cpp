#include "catalogue/ScriptFilterService.h"

#include "catalogue/PriceUtils.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace tarnwick {

namespace {
// Separates the searchable fields of one assistant, and one assistant from the next, in the search text, so
// that a keyword without it cannot match across two fields.
constexpr QChar kFieldSeparator = QChar(0);

constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qint64 kSecsPerDay = 86'400;
constexpr qint64 kMsecsPerDay = kSecsPerDay * 1000;
// How far from a day's edges its offset from UTC is checked: a change of the offset by up to this much just
// outside the day still makes some of its local times ambiguous.
constexpr qint64 kOffsetMarginSecs = 3 * 3600;

// The lower-cased search text of a list, written straight into one buffer.
class SearchTextWriter {
public:
    SearchTextWriter(QString& text, qsizetype expected)
        : m_text(text) {
        m_text.resize(std::max(expected, m_text.capacity()));
    }
    ~SearchTextWriter() { m_text.resize(m_length); }
    qsizetype length() const { return m_length; }

    // Appends `field` lower-cased and a separator. Lower-cases in the copy itself what catalogue texts are
    // made of (ASCII, CJK ideographs, kana and CJK punctuation, full-width punctuation and digits, the
    // middle dot), which lower-casing changes only in ASCII capitals; a field with anything else goes
    // through QString::toLower().
    void appendField(const QString& field) {
        const qsizetype size = field.size();
        reserve(size + 1);
        char16_t* out = data() + m_length;
        const auto* in = reinterpret_cast<const char16_t*>(field.constData());
        for (qsizetype i = 0; i < size; ++i) {
            char16_t u = in[i];
            if (u < 0x80) {
                if (u >= u'A' && u <= u'Z')
                    u = static_cast<char16_t>(u + (u'a' - u'A'));
            } else if (!(u >= 0x3000 && u <= 0x9FFF) && !(u >= 0xFF00 && u <= 0xFF20) && u != 0x00B7) {
                appendLowered(field.toLower());
                return;
            }
            out[i] = u;
        }
        m_length += size;
        data()[m_length++] = kFieldSeparator.unicode();
    }

private:
    void appendLowered(const QString& lower) {
        reserve(lower.size() + 1);
        std::copy_n(reinterpret_cast<const char16_t*>(lower.constData()), lower.size(), data() + m_length);
        m_length += lower.size();
        data()[m_length++] = kFieldSeparator.unicode();
    }
    void reserve(qsizetype more) {
        if (m_length + more > m_text.size())
            m_text.resize(std::max(m_text.size() * 2, m_length + more));
    }
    char16_t* data() { return reinterpret_cast<char16_t*>(m_text.data()); }

    QString& m_text;
    qsizetype m_length = 0;
};

// Seconds east of UTC at `secs` since the epoch in the local zone, from the C library whose zone QDateTime's
// local times use. The reentrant call reads the zone data already loaded (EpochMsecs loads it once), where
// each QDateTime conversion of a local time asks the C library to check the zone file again.
std::optional<qint64> localOffsetAt(qint64 secs) {
    const auto t = static_cast<time_t>(secs);
    tm local{};
#ifdef Q_OS_WIN
    if (localtime_s(&local, &t) != 0)
        return std::nullopt;
    return static_cast<qint64>(_mkgmtime(&local)) - secs;
#else
    if (!localtime_r(&t, &local))
        return std::nullopt;
    return static_cast<qint64>(local.tm_gmtoff);
#endif
}

// Milliseconds since the epoch of date-times, as QDateTime::toMSecsSinceEpoch() gives them. For local
// times that call converts through the C library's time-zone code, which checks the zone file on every
// call (microseconds each, as many as the catalogue has entries); here the offset from UTC is looked up
// once per calendar day, and a day on or near which the offset changes takes the exact call.
class EpochMsecs {
public:
    EpochMsecs() {
        // The zone as it is now, as QDateTime's own conversions would see it.
#ifdef Q_OS_WIN
        _tzset();
#else
        tzset();
#endif
    }

    qint64 operator()(const QDateTime& at) {
        if (!at.isValid())
            return std::numeric_limits<qint64>::min();
        if (at.timeSpec() != Qt::LocalTime)
            return at.toMSecsSinceEpoch();
        const qint64 day = at.date().toJulianDay();
        const std::optional<qint64> offset = dayOffset(day);
        if (!offset)
            return at.toMSecsSinceEpoch();
        return (day - kUnixEpochJulianDay) * kMsecsPerDay + at.time().msecsSinceStartOfDay() - *offset * 1000;
    }

private:
    // The offset in seconds that every local time of `julianDay` has; none when the offset changes on the
    // day or within the margin around it.
    std::optional<qint64> dayOffset(qint64 julianDay) {
        const auto [it, added] = m_days.try_emplace(julianDay);
        if (added)
            it->second = uniformOffset((julianDay - kUnixEpochJulianDay) * kSecsPerDay);
        return it->second;
    }

    // `localMidnight`: the day's start read as if it were UTC.
    static std::optional<qint64> uniformOffset(qint64 localMidnight) {
        const std::optional<qint64> guess = localOffsetAt(localMidnight);
        if (!guess)
            return std::nullopt;
        std::optional<qint64> offset = localOffsetAt(localMidnight - *guess);
        if (offset && offset != guess) {
            const std::optional<qint64> second = localOffsetAt(localMidnight - *offset);
            if (second != offset)
                return std::nullopt;
        }
        if (!offset)
            return std::nullopt;
        const qint64 start = localMidnight - *offset;
        if (localOffsetAt(start - kOffsetMarginSecs) != offset ||
            localOffsetAt(start + kSecsPerDay + kOffsetMarginSecs) != offset)
            return std::nullopt;
        return offset;
    }

    std::unordered_map<qint64, std::optional<qint64>> m_days;
};

enum SortKey { byDate, byPrice, byName, kSortKeys };

std::optional<SortKey> sortKeyOf(const QString& key) {
    if (key == QLatin1String("newest") || key == QLatin1String("purchaseTime") ||
        key == QLatin1String("updated_at") || key == QLatin1String("downloads"))
        return byDate;
    if (key == QLatin1String("price"))
        return byPrice;
    if (key == QLatin1String("name"))
        return byName;
    return std::nullopt;
}

// Positions ordered by `keys`, equal keys in list order: what std::stable_sort gives, sorted as pairs so
// that each comparison reads two adjacent values instead of two looked up through positions.
template <typename Key> std::vector<int> ascendingOrder(const std::vector<Key>& keys) {
    std::vector<std::pair<Key, int>> pairs;
    pairs.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        pairs.emplace_back(keys[i], static_cast<int>(i));
    std::sort(pairs.begin(), pairs.end());
    std::vector<int> out;
    out.reserve(pairs.size());
    for (const auto& pair : pairs)
        out.push_back(pair.second);
    return out;
}

// The descending order that a stable sort gives from the ascending one: runs of equal keys in reverse, each
// run in list order.
template <typename Equal> std::vector<int> descendingOrder(const std::vector<int>& ascending, Equal equal) {
    std::vector<int> out;
    out.reserve(ascending.size());
    size_t end = ascending.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && equal(ascending[start - 1], ascending[end - 1]))
            --start;
        out.insert(out.end(), ascending.begin() + static_cast<std::ptrdiff_t>(start),
                   ascending.begin() + static_cast<std::ptrdiff_t>(end));
        end = start;
    }
    return out;
}
} // namespace

QList<ScriptModel> ScriptSelection::toList() const {
    if (m_positions.size() == m_source.size() &&
        std::adjacent_find(m_positions.cbegin(), m_positions.cend(),
                           [](int a, int b) { return b != a + 1; }) == m_positions.cend() &&
        (m_positions.isEmpty() || m_positions.first() == 0))
        return m_source;
    QList<ScriptModel> out;
    out.reserve(m_positions.size());
    for (int i : m_positions)
        out.append(m_source.at(i));
    return out;
}

// What the passes over one list have needed of it so far. Holding a copy of the list keeps its shared data
// alive, so the same data pointer always means the same entries.
struct ScriptFilterService::Keys {
    QList<ScriptModel> source;
    std::vector<qint64> updatedAt;
    std::vector<double> lowestPrice;
    std::vector<std::optional<qint64>> expireAt;
    bool expireAtReady = false;
    // Per sort key, ascending then descending; empty until a pass asks (and for an empty list).
    std::array<std::vector<int>, 2 * kSortKeys> orders;
    // The lower-cased name, description, creator and tags of every entry, one after the other in one
    // buffer (one allocation instead of one per entry); entry i ends at textEnd[i].
    QString text;
    std::vector<qsizetype> textEnd;
    // Per tag id, one flag per entry.
    QHash<QString, std::vector<char>> tagged;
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
        // The search text buffers of the list before, emptied: a new catalogue is about as large as the
        // last one, and memory the process already has costs nothing to fill, where fresh pages each cost
        // a fault.
        keys->text = std::move(m_keys->text);
        keys->text.resize(0);
        keys->textEnd = std::move(m_keys->textEnd);
        keys->textEnd.clear();
    }
    m_keys.reset();
    keys->source = scripts;
    m_keys = std::move(keys);
    return *m_keys;
}

namespace {
void buildSearchText(const QList<ScriptModel>& source, QString& text, std::vector<qsizetype>& textEnd) {
    if (!textEnd.empty() || source.isEmpty())
        return;
    textEnd.reserve(static_cast<size_t>(source.size()));
    // About what the catalogue's entries hold; the buffer grows if they hold more.
    SearchTextWriter writer(text, source.size() * 128);
    for (const ScriptModel& s : source) {
        writer.appendField(s.name);
        writer.appendField(s.description);
        writer.appendField(s.creatorName);
        for (const QString& tag : s.tags)
            writer.appendField(tag);
        textEnd.push_back(writer.length());
    }
}

// Flags the entries whose search text holds `keyword` (lower-cased, without the separator): one scan of the
// whole buffer for the keyword's first character, which Qt does many characters at a time, and past an
// entry as soon as it matched.
void markKeyword(QStringView text, const std::vector<qsizetype>& textEnd, QStringView keyword,
                 std::vector<char>& hit) {
    const QChar first = keyword.front();
    const QStringView rest = keyword.sliced(1);
    size_t entry = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(first, at)) >= 0) {
        if (!text.sliced(at + 1).startsWith(rest)) {
            ++at;
            continue;
        }
        while (textEnd[entry] <= at)
            ++entry;
        hit[entry] = 1;
        at = textEnd[entry];
        if (at >= text.size())
            break;
    }
}

bool fieldsContain(const ScriptModel& s, const QString& keyword) {
    return s.name.toLower().contains(keyword) || s.description.toLower().contains(keyword) ||
           s.creatorName.toLower().contains(keyword) ||
           std::any_of(s.tags.cbegin(), s.tags.cend(),
                       [&](const QString& t) { return t.toLower().contains(keyword); });
}
} // namespace

std::vector<char> ScriptFilterService::matches(Keys& keys, const ScriptFilterConfig& config) const {
    const bool byTag = config.tagId && !config.tagId->isEmpty();
    const QString keyword = config.keyword.toLower();
    if (!byTag && keyword.isEmpty())
        return {};
    const auto count = static_cast<size_t>(keys.source.size());
    std::vector<char> kept;
    if (byTag) {
        auto tagged = keys.tagged.find(*config.tagId);
        if (tagged == keys.tagged.end()) {
            const QString& tag = *config.tagId;
            std::vector<char> flags(count);
            for (size_t i = 0; i < count; ++i) {
                const QStringList& ids = keys.source.at(static_cast<qsizetype>(i)).tagIds;
                // Equality looks at the lengths first; a case-sensitive contains() compares each id.
                flags[i] =
                    std::any_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return id == tag; });
            }
            tagged = keys.tagged.insert(*config.tagId, std::move(flags));
        }
        kept = *tagged;
    }
    if (keyword.isEmpty())
        return kept;
    // A keyword that holds the separator itself is checked field by field.
    if (keyword.contains(kFieldSeparator)) {
        if (kept.empty())
            kept.assign(count, 1);
        for (size_t i = 0; i < count; ++i)
            kept[i] = kept[i] && fieldsContain(keys.source.at(static_cast<qsizetype>(i)), keyword);
        return kept;
    }
    buildSearchText(keys.source, keys.text, keys.textEnd);
    std::vector<char> hit(count);
    if (count > 0)
        markKeyword(keys.text, keys.textEnd, keyword, hit);
    if (kept.empty())
        return hit;
    for (size_t i = 0; i < count; ++i)
        kept[i] = kept[i] && hit[i];
    return kept;
}

const std::vector<int>* ScriptFilterService::order(Keys& keys, const ScriptFilterConfig& config,
                                                   std::vector<int>& scratch) const {
    if (!config.sortBy)
        return nullptr;
    const bool ascending = config.sortOrder == QLatin1String("asc");
    const QList<ScriptModel>& list = keys.source;
    if (*config.sortBy == QLatin1String("validity")) {
        // An assistant without an end counts as ending 9999 days from now, so this order moves with the
        // clock and is not kept.
        if (!keys.expireAtReady) {
            EpochMsecs epochMsecs;
            keys.expireAt.reserve(static_cast<size_t>(list.size()));
            for (const ScriptModel& s : list)
                keys.expireAt.push_back(s.expireAt && s.expireAt->isValid()
                                            ? std::optional<qint64>(epochMsecs(*s.expireAt))
                                            : std::nullopt);
            keys.expireAtReady = true;
        }
        const qint64 never = m_clock->now().addDays(9999).toMSecsSinceEpoch();
        std::vector<qint64> ends;
        ends.reserve(keys.expireAt.size());
        for (const auto& end : keys.expireAt)
            ends.push_back(end.value_or(never));
        scratch = ascendingOrder(ends);
        if (!ascending)
            scratch = descendingOrder(scratch, [&](int a, int b) { return ends[a] == ends[b]; });
        return &scratch;
    }
    const std::optional<SortKey> key = sortKeyOf(*config.sortBy);
    if (!key)
        return nullptr;
    std::vector<int>& up = keys.orders[2 * *key];
    std::vector<int>& down = keys.orders[2 * *key + 1];
    if (up.empty() && !list.isEmpty()) {
        switch (*key) {
        case byDate: {
            // An invalid date sorts before every valid one, as QDateTime compares them.
            EpochMsecs epochMsecs;
            keys.updatedAt.reserve(static_cast<size_t>(list.size()));
            for (const ScriptModel& s : list)
                keys.updatedAt.push_back(epochMsecs(s.updatedAt));
            up = ascendingOrder(keys.updatedAt);
            const auto& at = keys.updatedAt;
            down = descendingOrder(up, [&](int a, int b) { return at[a] == at[b]; });
            break;
        }
        case byPrice: {
            keys.lowestPrice.reserve(static_cast<size_t>(list.size()));
            for (const ScriptModel& s : list)
                keys.lowestPrice.push_back(PriceUtils::getLowestPrice(s));
            up = ascendingOrder(keys.lowestPrice);
            const auto& price = keys.lowestPrice;
            down = descendingOrder(
                up, [&](int a, int b) { return !(price[a] < price[b]) && !(price[b] < price[a]); });
            break;
        }
        case byName:
            up.resize(static_cast<size_t>(list.size()));
            std::iota(up.begin(), up.end(), 0);
            std::stable_sort(up.begin(), up.end(),
                             [&](int a, int b) { return list.at(a).name < list.at(b).name; });
            down = descendingOrder(up, [&](int a, int b) { return list.at(a).name == list.at(b).name; });
            break;
        case kSortKeys:
            break;
        }
    }
    return ascending ? &up : &down;
}

QList<int> ScriptFilterService::positions(qsizetype count, const std::vector<char>& kept,
                                          const std::vector<int>* order) {
    QList<int> out;
    out.reserve(count);
    if (order) {
        for (int i : *order)
            if (kept.empty() || kept[static_cast<size_t>(i)])
                out.append(i);
    } else {
        for (int i = 0; i < count; ++i)
            if (kept.empty() || kept[static_cast<size_t>(i)])
                out.append(i);
    }
    return out;
}

ScriptSelection ScriptFilterService::select(const QList<ScriptModel>& scripts,
                                            const ScriptFilterConfig& config) const {
    Keys& keys = keysFor(scripts);
    const std::vector<char> kept = matches(keys, config);
    std::vector<int> scratch;
    return {scripts, positions(scripts.size(), kept, order(keys, config, scratch))};
}

QList<ScriptModel> ScriptFilterService::apply(const QList<ScriptModel>& scripts,
                                              const ScriptFilterConfig& config) const {
    return select(scripts, config).toList();
}

QList<ScriptModel> ScriptFilterService::filter(const QList<ScriptModel>& scripts,
                                               const ScriptFilterConfig& config) const {
    Keys& keys = keysFor(scripts);
    return ScriptSelection(scripts, positions(scripts.size(), matches(keys, config), nullptr)).toList();
}

QList<ScriptModel> ScriptFilterService::sort(const QList<ScriptModel>& scripts,
                                             const ScriptFilterConfig& config) const {
    Keys& keys = keysFor(scripts);
    std::vector<int> scratch;
    return ScriptSelection(scripts, positions(scripts.size(), {}, order(keys, config, scratch))).toList();
}

} // namespace tarnwick
