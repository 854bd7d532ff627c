#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PreferencesFile.h"
#include "platform/foundation/RunLoop.h"

#include "base/NeverDestroyed.h"
#include "protocol/ProcessLifetime.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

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

constexpr std::string_view globalDomainName = "NSGlobalDomain";

// A failed save is tried again this long after the first failure, then twice as long after
// each further one, up to the last.
constexpr double firstRetryDelay = 0.5;
constexpr double longestRetryDelay = 30.0;
// While the lock stays taken, each change goes into a pending file of its own, up to this many;
// later ones wait in memory (and in one more pending file at exit).
constexpr int pendingFilesWhileLocked = 64;
// How long the store's last save waits for the lock before it leaves its changes in a pending
// file: a small part of the time the system gives a process that has said it ends.
constexpr double exitLockPatience = protocol::exitGraceSeconds / 5;

bool& changesAnnounced()
{
    static bool announced = false;
    return announced;
}

// Never destroyed: the standard store ends among the static destructors at exit, in an order no
// one chose.
std::vector<UserDefaults*>& liveStores()
{
    static base::NeverDestroyed<std::vector<UserDefaults*>> stores;
    return *stores;
}

void saveEveryStoreAtExit();

// The last save of stores with unsaved changes runs as the process exits, before the static
// objects made until then are destroyed: one of those may end the process on its way out,
// before the standard store's own destructor would come. Registered again at each store's first
// failure, so that it also comes before objects made since; a few times are enough for that.
void saveAtExitOnce()
{
    static int registrations = 0;
    if (registrations < 16 && std::atexit(saveEveryStoreAtExit) == 0)
        ++registrations;
}

void log(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
}

} // namespace

struct UserDefaults::State : std::enable_shared_from_this<UserDefaults::State> {
    std::string domain;
    // Absent for a domain that cannot name a file: such a store lives in memory only.
    std::optional<PreferencesFile> file;
    // The domain as the file (with its pending files) was last read, this store's own unsaved
    // changes laid over it: what reads see.
    PlistDictionary values;
    PlistDictionary registered;
    // This store's changes that are in no saved file yet: a value, or nothing for a removal.
    // A save writes these keys and no others into the file as it finds it.
    std::map<std::string, std::optional<PlistValue>> pending;
    // The pending keys changed since they last went into a pending file.
    std::set<std::string> unfiled;
    int pendingFilesWritten { 0 };
    bool retryScheduled { false };
    double retryDelay { firstRetryDelay };
    // Saves that failed since the last one that worked; the first failure is logged, and the
    // recovery.
    int failures { 0 };
    std::shared_ptr<Observers> observers { std::make_shared<Observers>() };

    std::optional<PlistValue> effectiveValue(const std::string& key) const
    {
        if (auto own = values.find(key); own != values.end())
            return own->second;
        if (auto fallback = registered.find(key); fallback != registered.end())
            return fallback->second;
        return std::nullopt;
    }

    void layPendingOver(PlistDictionary& base) const
    {
        for (const auto& [key, value] : pending) {
            if (value)
                base.insert_or_assign(key, *value);
            else
                base.erase(key);
        }
    }

    // Makes `next` what reads see, and tells the observers of every key whose value changed.
    void show(PlistDictionary next, bool notifying = true)
    {
        auto old = std::exchange(values, std::move(next));
        if (!notifying)
            return;
        std::set<std::string> keys;
        for (const auto* dictionary : { &old, &values }) {
            for (const auto& entry : *dictionary)
                keys.insert(entry.first);
        }
        for (const auto& key : keys) {
            auto previous = old.find(key);
            auto before = previous != old.end() ? std::optional<PlistValue>(previous->second) : std::nullopt;
            if (!before) {
                if (auto fallback = registered.find(key); fallback != registered.end())
                    before = fallback->second;
            }
            if (effectiveValue(key) != before)
                notify(key);
        }
    }

    // The file as it is now, with the pending changes over it. A file that can be neither read
    // nor set aside reads as an empty domain; saving waits until it can be read.
    void load(bool notifying = true)
    {
        if (!file)
            return;
        auto loaded = file->load(PreferencesFile::DamagedFile::SetAside);
        auto next = loaded ? std::move(loaded).value() : PlistDictionary {};
        layPendingOver(next);
        show(std::move(next), notifying);
    }

    // The keys changed since the last pending file go into a new one, which needs no lock.
    void fileAway(bool atExit)
    {
        if (unfiled.empty() || (!atExit && pendingFilesWritten >= pendingFilesWhileLocked))
            return;
        PlistDictionary changed;
        std::vector<std::string> removed;
        for (const auto& key : unfiled) {
            const auto& value = pending.at(key);
            if (value)
                changed.insert_or_assign(key, *value);
            else
                removed.push_back(key);
        }
        if (file->savePending(changed, removed)) {
            unfiled.clear();
            ++pendingFilesWritten;
        }
    }

    // Under the domain's lock: the file as it is now, this store's changes over it, written.
    // Without the lock (another writer holds it) the changes go into a pending file and stay
    // pending.
    Result<void> saveUnderLock(double patience, bool notifying)
    {
        auto locked = TRY(file->tryLock());
        if (!locked && patience > 0) {
            if (auto waited = file->lock(patience))
                locked.emplace(std::move(*waited));
        }
        if (!locked) {
            fileAway(!notifying);
            return Error::make("another process holds the lock of " + file->path());
        }
        auto merged = TRY(file->load(PreferencesFile::DamagedFile::SetAside));
        layPendingOver(merged);
        TRY(merged.empty() ? file->remove() : file->save(merged));
        pending.clear();
        unfiled.clear();
        pendingFilesWritten = 0;
        show(std::move(merged), notifying);
        return {};
    }

    // `patience`: how long to wait for the lock; a run loop never waits.
    Result<void> save(double patience = 0)
    {
        if (!file || pending.empty())
            return {};
        auto saved = saveUnderLock(patience, true);
        if (saved) {
            if (failures > 0)
                log("saved the preferences of " + domain + " after " + std::to_string(failures) + (failures == 1 ? " failed try" : " failed tries"));
            failures = 0;
            retryDelay = firstRetryDelay;
            return {};
        }
        if (failures++ == 0) {
            log("cannot save the preferences of " + domain + " now (" + saved.error().message + "); the change is kept and tried again");
            saveAtExitOnce();
        }
        scheduleRetry();
        return saved;
    }

    void scheduleRetry()
    {
        if (retryScheduled)
            return;
        retryScheduled = true;
        auto delay = retryDelay;
        retryDelay = std::min(retryDelay * 2, longestRetryDelay);
        RunLoop::main().after(delay, [weak = weak_from_this()] {
            auto state = weak.lock();
            if (!state)
                return;
            state->retryScheduled = false;
            (void)state->save();
        });
    }

    // The last save, at the end of the store (of the process, for the standard store): no run
    // loop is left to retry on, nobody is notified.
    void saveAtExit()
    {
        if (!file || pending.empty())
            return;
        auto saved = saveUnderLock(exitLockPatience, false);
        if (saved)
            return;
        if (unfiled.empty())
            log("the unsaved preferences of " + domain + " wait in a pending file beside it (" + saved.error().message + ")");
        else
            log("the unsaved preferences of " + domain + " are lost: " + saved.error().message);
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

    // A change of this store: seen at once, pending until saved.
    void change(const std::string& key, std::optional<PlistValue> value)
    {
        changeNotifying({ key }, [&] {
            if (value)
                values.insert_or_assign(key, *value);
            else
                values.erase(key);
        });
        if (!file)
            return;
        pending.insert_or_assign(key, std::move(value));
        unfiled.insert(key);
        // A failure is logged and retried by save itself.
        (void)save();
    }
};

namespace {

void saveEveryStoreAtExit()
{
    for (auto* store : liveStores())
        store->saveAtExit();
}

} // namespace

void UserDefaults::saveAtExit()
{
    m_state->saveAtExit();
}

UserDefaults::UserDefaults(std::string domain)
    : m_state(std::make_shared<State>())
{
    m_state->domain = std::move(domain);
    if (m_state->domain == globalDomainName)
        m_state->file.emplace(std::string(PreferencesFile::globalDomain));
    else if (PreferencesFile::isValidDomain(m_state->domain))
        m_state->file.emplace(m_state->domain);
    m_state->load(false);
    liveStores().push_back(this);
}

UserDefaults::~UserDefaults()
{
    std::erase(liveStores(), this);
    m_state->saveAtExit();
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
    state.load();
}

void UserDefaults::setChangesAnnounced(bool announced)
{
    changesAnnounced() = announced;
}

void UserDefaults::domainDidChange(const std::string& domain)
{
    // A store may be made or ended by an observer that a reload notifies (on a later turn, so
    // not inside this loop); the copy keeps the walk simple all the same.
    auto stores = liveStores();
    for (auto* store : stores) {
        if (store->m_state->file && store->m_state->file->domain() == domain)
            store->reloadFromDisk();
    }
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string& key) const
{
    if (!changesAnnounced())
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
    if (!changesAnnounced())
        reloadFromDisk();
    auto& state = *m_state;
    if (auto existing = state.values.find(key); existing != state.values.end() && existing->second == *value)
        return;
    state.change(key, std::move(value));
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    // Removing what is not there touches no file, not even the lock beside it.
    if (!changesAnnounced())
        reloadFromDisk();
    if (!m_state->values.contains(key))
        return;
    m_state->change(key, std::nullopt);
}

Result<void> UserDefaults::synchronize()
{
    return m_state->save(PreferencesFile::defaultLockPatience);
}

bool UserDefaults::hasUnsavedChanges() const
{
    return !m_state->pending.empty();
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
