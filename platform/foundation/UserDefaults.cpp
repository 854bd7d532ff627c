#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PreferencesFile.h"
#include "platform/foundation/RunLoop.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

namespace platform {

namespace {

// Observers live apart from the store so that tokens and queued deliveries can outlive it.
struct Observers {
    std::map<std::string, std::map<std::uint64_t, std::function<void()>>> byKey;
    std::uint64_t nextId { 1 };
    std::set<std::string> pendingKeys;
};

std::string_view trimmedLeft(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    return text;
}

// Reads the decimal number that a string starts with, as the platform's string-to-number
// conversions do: leading white space and a '+' are allowed, anything after the number is
// ignored. Words such as "inf" and "nan", which from_chars would take, are no number here: a
// hand-written "inf" must not become an endless hold duration.
template<typename Number>
std::optional<Number> leadingNumber(std::string_view text)
{
    text = trimmedLeft(text);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    auto digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.starts_with('.'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// True for "YES", "true", "1", "007" and the like: the first significant character is Y, T
// or a digit other than zero.
bool stringMeansTrue(std::string_view text)
{
    text = trimmedLeft(text);
    if (text.starts_with('+') || text.starts_with('-'))
        text.remove_prefix(1);
    while (text.starts_with('0'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    char first = text.front();
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

std::int64_t saturatedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::optional<std::string>& standardDomainOverride()
{
    static std::optional<std::string> domain;
    return domain;
}

std::unique_ptr<UserDefaults>& standardSlot()
{
    static std::unique_ptr<UserDefaults> defaults;
    return defaults;
}

} // namespace

struct UserDefaults::State {
    std::string domain;
    // Absent for a domain that cannot name a file: such a store lives in memory only.
    std::optional<PreferencesFile> file;
    PlistDictionary values;
    PlistDictionary registered;
    // False when the file exists but could neither be read nor set aside: saving would
    // destroy it, so changes stay in memory.
    bool canWrite { true };
    // A save failed; synchronize and the destructor try again.
    bool unsaved { false };
    std::shared_ptr<Observers> observers { std::make_shared<Observers>() };

    std::optional<PlistValue> effectiveValue(const std::string& key) const
    {
        if (auto own = values.find(key); own != values.end())
            return own->second;
        if (auto fallback = registered.find(key); fallback != registered.end())
            return fallback->second;
        return std::nullopt;
    }

    void load()
    {
        if (!file)
            return;
        auto loaded = file->load(PreferencesFile::DamagedFile::SetAside);
        canWrite = loaded.ok();
        values = loaded ? std::move(loaded).value() : PlistDictionary {};
    }

    // Held from the reload before a change to the save after it, so that a writer in another
    // process never has its change overwritten. Without the lock (it could not be taken) the
    // change is made in memory and its save fails, to be tried again by synchronize.
    std::optional<PreferencesFile::Lock> lockForWriting()
    {
        if (!file)
            return std::nullopt;
        auto locked = file->lock();
        if (!locked)
            return std::nullopt;
        return std::move(*locked);
    }

    Result<void> save()
    {
        if (!file)
            return {};
        if (!canWrite) {
            unsaved = true;
            return Error::make("not saving over " + file->path() + ", which could not be read or set aside");
        }
        auto saved = values.empty() ? file->remove() : file->save(values);
        unsaved = !saved.ok();
        return saved;
    }

    // Deliveries for one turn are gathered: a key changed three times is reported once, and a
    // handler always reads the value as it is when it runs.
    void notify(const std::string& key)
    {
        bool first = observers->pendingKeys.empty();
        observers->pendingKeys.insert(key);
        if (!first)
            return;
        RunLoop::main().post([weak = std::weak_ptr<Observers>(observers)] {
            auto shared = weak.lock();
            if (!shared)
                return;
            auto keys = std::exchange(shared->pendingKeys, {});
            for (const auto& changedKey : keys) {
                auto registrations = shared->byKey.find(changedKey);
                if (registrations == shared->byKey.end())
                    continue;
                std::vector<std::uint64_t> ids;
                for (const auto& registration : registrations->second)
                    ids.push_back(registration.first);
                for (auto id : ids) {
                    // A handler may remove itself or others; only those still registered run.
                    auto current = shared->byKey.find(changedKey);
                    if (current == shared->byKey.end())
                        break;
                    auto handler = current->second.find(id);
                    if (handler == current->second.end())
                        continue;
                    auto call = handler->second;
                    call();
                }
            }
        });
    }

    template<typename Change>
    void changeNotifying(const std::set<std::string>& keys, Change change)
    {
        std::map<std::string, std::optional<PlistValue>> before;
        for (const auto& key : keys)
            before[key] = effectiveValue(key);
        change();
        for (const auto& [key, old] : before) {
            if (effectiveValue(key) != old)
                notify(key);
        }
    }
};

UserDefaults::UserDefaults(std::string domain)
    : m_state(std::make_unique<State>())
{
    m_state->domain = std::move(domain);
    if (PreferencesFile::isValidDomain(m_state->domain))
        m_state->file.emplace(m_state->domain);
    m_state->load();
}

UserDefaults::~UserDefaults()
{
    // The last try; a destructor has no one to tell of a failure, which synchronize has
    // already reported to anyone who asked.
    if (m_state->unsaved)
        (void)m_state->save();
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    auto& slot = standardSlot();
    if (!slot)
        slot = std::make_unique<UserDefaults>(standardDomainName());
    return *slot;
}

void UserDefaults::resetStandardUserDefaults()
{
    auto& slot = standardSlot();
    // A failed save is tried once more by the store's destructor just below, which is all a
    // reset can do.
    if (slot)
        (void)slot->synchronize();
    slot.reset();
}

void UserDefaults::setStandardDomain(std::optional<std::string> domain)
{
    standardDomainOverride() = std::move(domain);
}

std::string UserDefaults::standardDomainName()
{
    if (auto domain = standardDomainOverride())
        return *domain;
    if (auto identifier = Bundle::mainBundle()->bundleIdentifier(); identifier && !identifier->empty())
        return *identifier;
    return program_invocation_short_name;
}

const std::string& UserDefaults::domain() const
{
    return m_state->domain;
}

void UserDefaults::registerDefaults(const PlistDictionary& defaults)
{
    std::set<std::string> keys;
    for (const auto& entry : defaults)
        keys.insert(entry.first);
    m_state->changeNotifying(keys, [&] {
        for (const auto& [key, value] : defaults)
            m_state->registered.insert_or_assign(key, value);
    });
}

void UserDefaults::reloadFromDisk()
{
    auto& state = *m_state;
    if (!state.file || !state.file->changedSinceLastAccess())
        return;
    // A store whose last save failed keeps its own values rather than lose them to the file.
    if (state.unsaved)
        return;
    auto old = std::exchange(state.values, {});
    state.load();
    std::set<std::string> keys;
    for (const auto* values : { &old, &state.values }) {
        for (const auto& entry : *values)
            keys.insert(entry.first);
    }
    for (const auto& key : keys) {
        auto previous = old.find(key);
        auto before = previous != old.end() ? std::optional<PlistValue>(previous->second) : std::nullopt;
        if (!before) {
            if (auto fallback = state.registered.find(key); fallback != state.registered.end())
                before = fallback->second;
        }
        if (state.effectiveValue(key) != before)
            state.notify(key);
    }
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string& key) const
{
    const_cast<UserDefaults*>(this)->reloadFromDisk();
    return m_state->effectiveValue(key);
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (value && value->isData())
        return *value->data();
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value)
        return std::nullopt;
    if (auto text = value->string())
        return *text;
    if (auto integer = value->int64())
        return std::to_string(*integer);
    if (auto integer = value->uint64())
        return std::to_string(*integer);
    if (auto flag = value->boolean())
        return std::string(*flag ? "1" : "0");
    if (auto real = value->number()) {
        char text[64];
        auto end = std::to_chars(text, text + sizeof text, *real).ptr;
        return std::string(text, end);
    }
    return std::nullopt;
}

std::optional<PlistArray> UserDefaults::arrayForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (value && value->isArray())
        return *value->array();
    return std::nullopt;
}

std::optional<PlistDictionary> UserDefaults::dictionaryForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (value && value->isDictionary())
        return *value->dictionary();
    return std::nullopt;
}

double UserDefaults::doubleForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value)
        return 0;
    if (auto number = value->number())
        return *number;
    if (auto text = value->string())
        return leadingNumber<double>(*text).value_or(0);
    return 0;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value)
        return 0;
    if (auto integer = value->int64())
        return *integer;
    if (auto number = value->number())
        return saturatedInteger(*number);
    if (auto text = value->string()) {
        if (auto integer = leadingNumber<std::int64_t>(*text))
            return *integer;
        return saturatedInteger(leadingNumber<double>(*text).value_or(0));
    }
    return 0;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    return value && boolValue(*value);
}

bool UserDefaults::boolValue(const PlistValue& value)
{
    if (auto flag = value.boolean())
        return *flag;
    if (auto number = value.number())
        return *number != 0;
    if (auto text = value.string())
        return stringMeansTrue(*text);
    return false;
}

void UserDefaults::setObjectForKey(std::optional<PlistValue> value, const std::string& key)
{
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    // A value that no property list can hold (a string with a NUL or that is not UTF-8, a date
    // out of range) is refused: taken in, it would make every later save of the domain fail.
    if (!writePropertyList(*value, PlistFormat::Binary))
        return;
    auto held = m_state->lockForWriting();
    reloadFromDisk();
    auto& state = *m_state;
    if (auto existing = state.values.find(key); existing != state.values.end() && existing->second == *value)
        return;
    state.changeNotifying({ key }, [&] { state.values.insert_or_assign(key, std::move(*value)); });
    // A failed save leaves the change marked unsaved; synchronize and the destructor retry it.
    (void)state.save();
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    auto& state = *m_state;
    // Removing what is not there touches no file, not even the lock beside it.
    reloadFromDisk();
    if (!state.values.contains(key))
        return;
    auto held = state.lockForWriting();
    reloadFromDisk();
    if (!state.values.contains(key))
        return;
    state.changeNotifying({ key }, [&] { state.values.erase(key); });
    // As in setObjectForKey: nothing is lost, the change stays unsaved until a save succeeds.
    (void)state.save();
}

Result<void> UserDefaults::synchronize()
{
    if (!m_state->unsaved)
        return {};
    return m_state->save();
}

ObservationToken UserDefaults::observeKey(const std::string& key, std::function<void()> handler)
{
    auto& observers = *m_state->observers;
    auto id = observers.nextId++;
    observers.byKey[key].emplace(id, std::move(handler));
    return ObservationToken([weak = std::weak_ptr<Observers>(m_state->observers), key, id] {
        auto shared = weak.lock();
        if (!shared)
            return;
        auto registrations = shared->byKey.find(key);
        if (registrations == shared->byKey.end())
            return;
        registrations->second.erase(id);
        if (registrations->second.empty())
            shared->byKey.erase(registrations);
    });
}

} // namespace platform
