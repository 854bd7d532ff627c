// defaults: reads and writes the simulated user's preferences domains under $VANTORY_ROOT.
// Every argument is checked before any file is touched, so bad input changes nothing.

#include "desktop/defaults/ValueText.h"

#include "platform/foundation/PreferencesFile.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using platform::Data;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using platform::PreferencesFile;

namespace {

constexpr std::string_view usage = "usage: defaults read [DOMAIN [KEY]] | read-type DOMAIN KEY | write DOMAIN KEY [-TYPE] VALUE "
                                   "| delete DOMAIN [KEY] | domains\n"
                                   "  types: -string -int -integer -float -bool -boolean -data HEX -array ITEM... "
                                   "-array-add ITEM... -dict KEY VALUE...\n";

// A failure that ends the command: one line on standard error, exit status 1.
struct Failure {
    std::string message;
};

template<typename T>
using Parsed = std::variant<T, Failure>;

int fail(const std::string& message)
{
    std::cerr << message << '\n';
    return 1;
}

std::string lowercase(std::string_view text)
{
    std::string result(text);
    for (auto& character : result) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return result;
}

template<typename Number>
std::optional<Number> wholeNumber(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<Data> hexData(std::string_view text)
{
    auto digit = [](char character) -> int {
        if (character >= '0' && character <= '9')
            return character - '0';
        if (character >= 'a' && character <= 'f')
            return character - 'a' + 10;
        if (character >= 'A' && character <= 'F')
            return character - 'A' + 10;
        return -1;
    };
    if (text.size() % 2)
        return std::nullopt;
    Data bytes;
    for (std::size_t index = 0; index < text.size(); index += 2) {
        int high = digit(text[index]);
        int low = digit(text[index + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

bool isScalarFlag(std::string_view flag)
{
    for (auto known : { "-string", "-int", "-integer", "-float", "-bool", "-boolean", "-data" }) {
        if (flag == known)
            return true;
    }
    return false;
}

// The value of one scalar type flag.
std::optional<Failure> scalar(std::string_view flag, std::string_view text, PlistValue& value)
{
    auto invalid = [&] { return Failure { "Invalid value for " + std::string(flag) + ": \"" + std::string(text) + "\"" }; };
    if (flag == "-string") {
        value = PlistValue(text);
    } else if (flag == "-int" || flag == "-integer") {
        auto number = wholeNumber<long long>(text);
        if (!number)
            return invalid();
        value = PlistValue(*number);
    } else if (flag == "-float") {
        auto number = wholeNumber<double>(text);
        if (!number || !std::isfinite(*number))
            return invalid();
        value = PlistValue(*number);
    } else if (flag == "-bool" || flag == "-boolean") {
        auto word = lowercase(text);
        if (word == "yes" || word == "true" || word == "1")
            value = PlistValue(true);
        else if (word == "no" || word == "false" || word == "0")
            value = PlistValue(false);
        else
            return invalid();
    } else if (flag == "-data") {
        auto bytes = hexData(text);
        if (!bytes)
            return invalid();
        value = PlistValue(std::move(*bytes));
    } else {
        return Failure { "Unknown type flag: " + std::string(flag) };
    }
    return std::nullopt;
}

// Items of -array, -array-add and the values of -dict: a bare word is a string, and a scalar
// type flag before an item gives its type ("-int 3").
Parsed<std::vector<PlistValue>> items(std::span<const std::string_view> arguments)
{
    std::vector<PlistValue> result;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        auto argument = arguments[index];
        if (argument.starts_with('-') && isScalarFlag(argument)) {
            if (index + 1 >= arguments.size())
                return Failure { "Missing value after " + std::string(argument) };
            PlistValue value;
            if (auto failure = scalar(argument, arguments[index + 1], value))
                return *failure;
            result.push_back(std::move(value));
            ++index;
        } else if (argument.starts_with('-') && argument.size() > 1 && !wholeNumber<double>(argument)) {
            return Failure { "Unknown type flag: " + std::string(argument) };
        } else {
            result.emplace_back(argument);
        }
    }
    return result;
}

struct WriteRequest {
    std::string domain;
    std::string key;
    PlistValue value;
    bool appendToArray { false };
};

Parsed<WriteRequest> parseWrite(std::span<const std::string_view> arguments)
{
    if (arguments.size() < 2)
        return Failure { "Missing domain or key: defaults write DOMAIN KEY [-TYPE] VALUE" };
    WriteRequest request { std::string(arguments[0]), std::string(arguments[1]), PlistValue(), false };
    auto rest = arguments.subspan(2);
    if (rest.empty())
        return Failure { "Missing value for key " + request.key };

    auto flag = rest[0];
    if (flag == "-array" || flag == "-array-add") {
        auto parsed = items(rest.subspan(1));
        if (auto failure = std::get_if<Failure>(&parsed))
            return *failure;
        request.value = PlistValue(PlistArray(std::move(std::get<0>(parsed))));
        request.appendToArray = flag == "-array-add";
        return request;
    }
    if (flag == "-dict") {
        PlistDictionary dictionary;
        auto entries = rest.subspan(1);
        std::size_t index = 0;
        while (index < entries.size()) {
            auto key = entries[index++];
            if (index >= entries.size())
                return Failure { "Missing value for dictionary key " + std::string(key) };
            // One value per key, with an optional type flag before it.
            std::size_t length = entries[index].starts_with('-') && isScalarFlag(entries[index]) ? 2 : 1;
            if (index + length > entries.size())
                return Failure { "Missing value after " + std::string(entries[index]) };
            auto parsed = items(entries.subspan(index, length));
            if (auto failure = std::get_if<Failure>(&parsed))
                return *failure;
            dictionary.insert_or_assign(std::string(key), std::move(std::get<0>(parsed).front()));
            index += length;
        }
        request.value = PlistValue(std::move(dictionary));
        return request;
    }
    if (isScalarFlag(flag)) {
        if (rest.size() < 2)
            return Failure { "Missing value after " + std::string(flag) };
        if (rest.size() > 2)
            return Failure { "Too many arguments after the value of " + request.key };
        if (auto failure = scalar(flag, rest[1], request.value))
            return *failure;
        return request;
    }
    if (flag.starts_with('-') && flag.size() > 1 && !wholeNumber<double>(flag))
        return Failure { "Unknown type flag: " + std::string(flag) };
    if (rest.size() > 1)
        return Failure { "Too many arguments after the value of " + request.key };
    request.value = PlistValue(flag);
    return request;
}

std::optional<Failure> checkDomain(std::string_view domain)
{
    if (!PreferencesFile::isValidDomain(domain))
        return Failure { "Invalid domain name: \"" + std::string(domain) + "\"" };
    return std::nullopt;
}

// Reads a domain for a command that only reads: a damaged file stays where it is.
Parsed<PlistDictionary> readDomain(const std::string& domain)
{
    PreferencesFile file(domain);
    if (!file.exists())
        return Failure { "Domain " + domain + " does not exist" };
    auto loaded = file.load(PreferencesFile::DamagedFile::Keep);
    if (!loaded)
        return Failure { "Domain " + domain + " cannot be read: " + loaded.error().message };
    return std::move(loaded).value();
}

Failure missingPair(const std::string& domain, const std::string& key)
{
    return Failure { "The domain/default pair of (" + domain + ", " + key + ") does not exist" };
}

// The value of one key, for the commands that name a domain and a key.
Parsed<PlistValue> readEntry(const std::string& domain, const std::string& key)
{
    if (!PreferencesFile(domain).exists())
        return missingPair(domain, key);
    auto values = readDomain(domain);
    if (auto failure = std::get_if<Failure>(&values))
        return *failure;
    auto& contents = std::get<PlistDictionary>(values);
    auto entry = contents.find(key);
    if (entry == contents.end())
        return missingPair(domain, key);
    return std::move(entry->second);
}

int commandRead(std::span<const std::string_view> arguments)
{
    if (arguments.size() > 2)
        return fail("Too many arguments: defaults read [DOMAIN [KEY]]");
    if (arguments.empty()) {
        PlistDictionary everything;
        for (const auto& domain : PreferencesFile::domains()) {
            auto values = readDomain(domain);
            if (auto contents = std::get_if<PlistDictionary>(&values))
                everything.emplace(domain, std::move(*contents));
        }
        std::cout << desktop::renderValue(PlistValue(std::move(everything))) << '\n';
        return 0;
    }
    std::string domain(arguments[0]);
    if (auto failure = checkDomain(domain))
        return fail(failure->message);
    if (arguments.size() == 2) {
        auto entry = readEntry(domain, std::string(arguments[1]));
        if (auto failure = std::get_if<Failure>(&entry))
            return fail(failure->message);
        std::cout << desktop::renderTopLevel(std::get<PlistValue>(entry)) << '\n';
        return 0;
    }
    auto values = readDomain(domain);
    if (auto failure = std::get_if<Failure>(&values))
        return fail(failure->message);
    std::cout << desktop::renderValue(PlistValue(std::move(std::get<PlistDictionary>(values)))) << '\n';
    return 0;
}

int commandReadType(std::span<const std::string_view> arguments)
{
    if (arguments.size() != 2)
        return fail("Expected a domain and a key: defaults read-type DOMAIN KEY");
    std::string domain(arguments[0]);
    if (auto failure = checkDomain(domain))
        return fail(failure->message);
    auto entry = readEntry(domain, std::string(arguments[1]));
    if (auto failure = std::get_if<Failure>(&entry))
        return fail(failure->message);
    std::cout << "Type is " << desktop::typeName(std::get<PlistValue>(entry)) << '\n';
    return 0;
}

int commandWrite(std::span<const std::string_view> arguments)
{
    auto parsed = parseWrite(arguments);
    if (auto failure = std::get_if<Failure>(&parsed))
        return fail(failure->message);
    auto& request = std::get<WriteRequest>(parsed);
    if (auto failure = checkDomain(request.domain))
        return fail(failure->message);

    PreferencesFile file(request.domain);
    // Loading sets a damaged file aside, so the write below never destroys it.
    auto loaded = file.load(PreferencesFile::DamagedFile::SetAside);
    if (!loaded)
        return fail(loaded.error().message);
    if (auto aside = file.setAsidePath())
        std::cerr << "The unreadable " << file.path() << " was set aside as " << *aside << '\n';
    auto contents = std::move(loaded).value();

    if (request.appendToArray) {
        if (auto existing = contents.find(request.key); existing != contents.end()) {
            auto array = existing->second.array();
            auto added = request.value.array();
            if (!array || !added)
                return fail("Value for key " + request.key + " is not an array");
            PlistArray joined = *array;
            joined.insert(joined.end(), added->begin(), added->end());
            request.value = PlistValue(std::move(joined));
        }
    }
    contents.insert_or_assign(request.key, std::move(request.value));
    auto saved = file.save(contents);
    if (!saved)
        return fail(saved.error().message);
    return 0;
}

int commandDelete(std::span<const std::string_view> arguments)
{
    if (arguments.empty() || arguments.size() > 2)
        return fail("Expected a domain and an optional key: defaults delete DOMAIN [KEY]");
    std::string domain(arguments[0]);
    if (auto failure = checkDomain(domain))
        return fail(failure->message);
    PreferencesFile file(domain);
    if (!file.exists())
        return fail("Domain (" + domain + ") not found.");
    if (arguments.size() == 1) {
        auto removed = file.remove();
        return removed ? 0 : fail(removed.error().message);
    }
    std::string key(arguments[1]);
    auto values = readDomain(domain);
    if (auto failure = std::get_if<Failure>(&values))
        return fail(failure->message);
    auto& contents = std::get<PlistDictionary>(values);
    if (!contents.erase(key))
        return fail(missingPair(domain, key).message);
    auto saved = contents.empty() ? file.remove() : file.save(contents);
    return saved ? 0 : fail(saved.error().message);
}

int commandDomains(std::span<const std::string_view> arguments)
{
    if (!arguments.empty())
        return fail("Too many arguments: defaults domains");
    std::string line;
    for (const auto& domain : PreferencesFile::domains())
        line += (line.empty() ? "" : ", ") + domain;
    std::cout << line << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << usage;
        return 1;
    }
    auto verb = arguments[0];
    auto rest = std::span<const std::string_view>(arguments).subspan(1);
    if (verb == "read")
        return commandRead(rest);
    if (verb == "read-type")
        return commandReadType(rest);
    if (verb == "write")
        return commandWrite(rest);
    if (verb == "delete")
        return commandDelete(rest);
    if (verb == "domains")
        return commandDomains(rest);
    if (verb == "help" || verb == "-h" || verb == "--help") {
        std::cout << usage;
        return 0;
    }
    return fail("Unknown command: " + std::string(verb) + " (try: defaults help)");
}
