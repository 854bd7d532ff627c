// defaults: reads and writes the simulated user's preferences domains under $VANTORY_ROOT.
// Every argument and value is checked before any file is touched, so a failing command
// changes nothing.

#include "base/Text.h"
#include "desktop/defaults/ValueParser.h"
#include "desktop/defaults/ValueText.h"

#include "platform/foundation/PreferencesFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using base::Error;
using base::Result;
using platform::Data;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using platform::PreferencesFile;

namespace {

using Arguments = std::span<const std::string_view>;

// The text must end in a newline: help prints it as it is, while run cuts the last character off
// because main adds its own newline to an error.
constexpr std::string_view usage
    = "usage: defaults COMMAND ...\n"
      "  read [DOMAIN [KEY]]            read-type DOMAIN KEY\n"
      "  write DOMAIN KEY VALUE         write DOMAIN KEY -TYPE VALUE...\n"
      "  delete DOMAIN [KEY]            rename DOMAIN OLD_KEY NEW_KEY\n"
      "  export DOMAIN PATH|-           import DOMAIN PATH|-\n"
      "  find WORD                      domains\n"
      "  help\n"
      "DOMAIN: a domain name; -g, -globalDomain or NSGlobalDomain for the global domain; or the\n"
      "  path of a .plist file, with or without the extension (any name holding a '/')\n"
      "VALUE without a type: old-style text ('(a, b)', '{a = 1;}', '<00ff>', '\"quoted\"') or an\n"
      "  XML fragment ('<dict><key>k</key><string>v</string></dict>'); anything else is a string\n"
      "TYPES: -string -int -integer -float -bool -boolean -date DATE -data HEX\n"
      "  -array ITEM...  -array-add ITEM...  -dict KEY VALUE...  -dict-add KEY VALUE...\n";

constexpr std::string_view globalDomainName = "NSGlobalDomain";

// A domain as the command names it: `name` is what messages say.
struct Target {
    std::string name;
    PreferencesFile file;
};

// The order of the tests decides what an argument means: first the global names, then anything
// with a slash as a path, and the rest as a domain name. Only the last kind goes through
// domainError, while paths get their own checks on the file name.
Result<Target> resolveDomain(std::string_view argument)
{
    if (argument == "-g" || argument == "-globalDomain" || argument == globalDomainName)
        return Target { std::string(globalDomainName), PreferencesFile(std::string(PreferencesFile::globalDomain)) };
    if (argument.find('/') != std::string_view::npos) {
        std::string path(argument);
        if (!path.ends_with(".plist"))
            path += ".plist";
        // The name is the last path component without its extension, so /tmp/a becomes
        // /tmp/a.plist and yields a. An argument ending in a slash, such as dir/, becomes
        // dir/.plist, leaves an empty name and is refused. The view points into path, so it must
        // not be used once path has been moved from.
        auto name = std::string_view(path).substr(path.rfind('/') + 1);
        name.remove_suffix(std::string_view(".plist").size());
        if (name.empty())
            return Error::make("Invalid domain path: \"" + std::string(argument) + "\" names no file");
        if (name.size() > PreferencesFile::maximumDomainLength)
            return Error::make("Domain name too long: " + std::to_string(name.size()) + " bytes, at most "
                + std::to_string(PreferencesFile::maximumDomainLength));
        // Messages show the argument as typed, without the added extension.
        return Target { std::string(argument), PreferencesFile::atPath(std::move(path)) };
    }
    if (auto problem = PreferencesFile::domainError(argument))
        return Error::make(*problem);
    return Target { std::string(argument), PreferencesFile(std::string(argument)) };
}

// Succeeds only when the entire text is one number in range. "12a" stops before the end and is
// refused, and 9223372036854775808 is refused for long long instead of wrapping round.
template<typename Number>
std::optional<Number> wholeNumber(std::string_view text)
{
    // from_chars accepts a leading minus but no plus, so the plus is dropped here.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Two digits make one byte, so "00ff" gives 0 and 255 and an odd count is refused. Empty text
// gives empty data, which is a valid value.
std::optional<Data> hexData(std::string_view text)
{
    if (text.size() % 2)
        return std::nullopt;
    Data bytes;
    for (std::size_t index = 0; index < text.size(); index += 2) {
        // A negative result from hexDigit marks a character that is no hex digit.
        int high = base::hexDigit(text[index]);
        int low = base::hexDigit(text[index + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// The container flags are left out on purpose of this list's use: item takes a flag found here
// with one value after it, and reports other flags as unknown, so -array cannot be nested inside
// -array or -dict.
bool isScalarFlag(std::string_view flag)
{
    for (auto known : { "-string", "-int", "-integer", "-float", "-bool", "-boolean", "-data", "-date" }) {
        if (flag == known)
            return true;
    }
    return false;
}

// An argument that starts with '-' and is no number reads as a type flag.
bool looksLikeFlag(std::string_view argument)
{
    // The number test keeps negative values usable without a type: -5 and -1.5 are values, -foo is
    // a flag, and a lone - is a value.
    return argument.starts_with('-') && argument.size() > 1 && !wholeNumber<double>(argument);
}

// The value of one scalar type flag.
Result<PlistValue> scalar(std::string_view flag, std::string_view text)
{
    auto invalid = [&] { return Error::make("Invalid value for " + std::string(flag) + ": \"" + std::string(text) + "\""); };
    if (flag == "-string")
        return PlistValue(text);
    if (flag == "-int" || flag == "-integer") {
        auto number = wholeNumber<long long>(text);
        if (!number)
            return invalid();
        return PlistValue(*number);
    }
    if (flag == "-float") {
        auto number = desktop::parseReal(text);
        if (!number)
            return invalid();
        return PlistValue(*number);
    }
    if (flag == "-bool" || flag == "-boolean") {
        // Case is ignored, so YES and True work. Words outside the two lists, such as 2 or on, are
        // errors and do not count as true or false.
        auto word = base::asciiLowercase(text);
        if (word == "yes" || word == "true" || word == "1")
            return PlistValue(true);
        if (word == "no" || word == "false" || word == "0")
            return PlistValue(false);
        return invalid();
    }
    if (flag == "-data") {
        auto bytes = hexData(text);
        if (!bytes)
            return invalid();
        return PlistValue(std::move(*bytes));
    }
    if (flag == "-date")
        return PlistValue(TRY(desktop::parseDate(text)));
    // item calls this only after isScalarFlag has accepted the flag, so this line is reached when
    // that list names a flag with no branch here. A new scalar flag has to be added in both
    // places.
    return Error::make("Unknown type flag: " + std::string(flag));
}

// One item of -array or -array-add, or one value of -dict: a scalar type flag and its value
// ("-int 3"), or a value read as parseValueText reads it. Returns how many arguments it took.
Result<std::pair<PlistValue, std::size_t>> item(Arguments arguments)
{
    // The span must not be empty, since front() on an empty one is undefined. The loops in
    // parseWrite and its check of rest ensure that.
    auto first = arguments.front();
    if (isScalarFlag(first)) {
        if (arguments.size() < 2)
            return Error::make("Missing value after " + std::string(first));
        // Whatever follows a scalar flag is its value, even when it starts with a minus: "-string
        // -int" gives the string -int and uses two arguments.
        return std::pair { TRY(scalar(first, arguments[1])), std::size_t { 2 } };
    }
    if (looksLikeFlag(first))
        return Error::make("Unknown type flag: " + std::string(first));
    return std::pair { TRY(desktop::parseValueText(first)), std::size_t { 1 } };
}

// The two adding modes merge only when the key already exists. For a new key, apply stores the
// value just as Set does.
enum class WriteMode { Set,
    ArrayAdd,
    DictAdd };

// The mode and the type of the value go together: ArrayAdd comes with an array and DictAdd with a
// dictionary. apply dereferences the value on that basis without testing it again.
struct WriteRequest {
    std::string key;
    PlistValue value;
    WriteMode mode { WriteMode::Set };
};

// Takes the arguments from the key onward, the domain already removed. For "sizes -array-add -int
// 3 x" the request holds the key sizes, an array of the integer 3 and the string x, and the mode
// ArrayAdd. Nothing is read from or written to a file here.
Result<WriteRequest> parseWrite(Arguments arguments)
{
    if (arguments.empty())
        return Error::make("Missing key: defaults write DOMAIN KEY [-TYPE] VALUE");
    WriteRequest request { std::string(arguments[0]), PlistValue(), WriteMode::Set };
    auto rest = arguments.subspan(1);
    if (rest.empty())
        return Error::make("Missing value for key " + request.key);

    auto flag = rest[0];
    if (flag == "-array" || flag == "-array-add") {
        PlistArray items;
        // item reports one or two arguments used, so each round shortens the span and the loop
        // ends. With no items at all the result is an empty array, which is how a key is set to
        // one.
        for (auto remaining = rest.subspan(1); !remaining.empty();) {
            auto [value, used] = TRY(item(remaining));
            items.push_back(std::move(value));
            remaining = remaining.subspan(used);
        }
        request.value = PlistValue(std::move(items));
        request.mode = flag == "-array-add" ? WriteMode::ArrayAdd : WriteMode::Set;
        return request;
    }
    if (flag == "-dict" || flag == "-dict-add") {
        PlistDictionary entries;
        for (auto remaining = rest.subspan(1); !remaining.empty();) {
            // The key is taken literally and is never read as a flag. Only the value after it goes
            // through item.
            auto key = remaining.front();
            remaining = remaining.subspan(1);
            if (remaining.empty())
                return Error::make("Missing value for dictionary key " + std::string(key));
            auto [value, used] = TRY(item(remaining));
            // When a key is given twice, the later value wins.
            entries.insert_or_assign(std::string(key), std::move(value));
            remaining = remaining.subspan(used);
        }
        request.value = PlistValue(std::move(entries));
        request.mode = flag == "-dict-add" ? WriteMode::DictAdd : WriteMode::Set;
        return request;
    }
    auto [value, used] = TRY(item(rest));
    // Without a container flag exactly one value is allowed. For "write d k a b" item uses one of
    // the two remaining arguments and the command fails, so text with spaces has to be quoted in
    // the shell.
    if (rest.size() > used)
        return Error::make("Too many arguments after the value of " + request.key);
    request.value = std::move(value);
    return request;
}

// Whether a property-list file can hold the value (a string must be UTF-8 without NUL, a
// date a number), checked before the domain is touched.
Result<void> storable(const PlistValue& value)
{
    // This is a trial run: the bytes are thrown away and only success matters. The key is not part
    // of it; commit covers that when it encodes the whole dictionary.
    auto encoded = platform::writePropertyList(value, platform::PlistFormat::Binary);
    if (!encoded)
        return Error::make("The value cannot be stored in a property list: " + encoded.error().message);
    return {};
}

// Changes only the dictionary in memory. When the existing value has the wrong type the error
// returns before anything is altered, and commandWrite never gets to commit.
Result<void> apply(PlistDictionary& values, WriteRequest request)
{
    auto existing = values.find(request.key);
    if (request.mode == WriteMode::ArrayAdd && existing != values.end()) {
        auto* array = existing->second.array();
        if (!array)
            return Error::make("Value for key " + request.key + " is not an array");
        auto* added = request.value.array();
        // New items go after the existing ones in the order given, and duplicates are kept: (1, 2)
        // plus 2 gives (1, 2, 2).
        array->insert(array->end(), std::make_move_iterator(added->begin()), std::make_move_iterator(added->end()));
        return {};
    }
    if (request.mode == WriteMode::DictAdd && existing != values.end()) {
        auto* dictionary = existing->second.dictionary();
        if (!dictionary)
            return Error::make("Value for key " + request.key + " is not a dictionary");
        // Only the top level is merged: given keys replace their old values whole, and the other
        // keys stay.
        for (auto& [key, value] : *request.value.dictionary())
            dictionary->insert_or_assign(key, std::move(value));
        return {};
    }
    // Reached by Set, and by both adding modes when the key is not there yet.
    values.insert_or_assign(request.key, std::move(request.value));
    return {};
}

Error missingDomain(const Target& target)
{
    return Error::make("Domain " + target.name + " does not exist");
}

Error missingPair(const Target& target, std::string_view key)
{
    return Error::make("The domain/default pair of (" + target.name + ", " + std::string(key) + ") does not exist");
}

// Reads a domain for a command that does not replace it: a damaged file stays where it is.
Result<PlistDictionary> readDomain(Target& target)
{
    // An absent domain is reported as such before any load is tried, so read, export, delete and
    // rename do not treat it as an empty dictionary.
    if (!target.file.exists())
        return missingDomain(target);
    auto loaded = target.file.load(PreferencesFile::DamagedFile::Keep);
    if (!loaded)
        return Error::make("Domain " + target.name + " cannot be read: " + loaded.error().message);
    return loaded;
}

// The value of one key, for read and read-type: a missing domain or key is one message.
Result<PlistValue> readPair(Target& target, std::string_view key)
{
    // Tested here as well because readDomain would name only the domain. A file that exists but
    // cannot be read still gives readDomain's message.
    if (!target.file.exists())
        return missingPair(target, key);
    auto values = TRY(readDomain(target));
    auto entry = values.find(std::string(key));
    if (entry == values.end())
        return missingPair(target, key);
    return std::move(entry->second);
}

// Loads a domain under its lock for a command that will save it. A damaged file is set aside
// only by `commit`, once the command's change is known to succeed.
struct Edit {
    // Kept in the struct so that the lock lasts as long as the Edit does. The caller must keep the
    // Edit alive until commit has returned.
    PreferencesFile::Lock lock;
    PlistDictionary values;
    // Set when the file's contents could not be understood, and empty otherwise. commit uses it to
    // decide whether the old file has to be moved away first.
    std::optional<std::string> damage;
};

Result<Edit> beginEdit(Target& target)
{
    // The lock comes before the read. The other way round, another process using the lock could
    // save in between, and this command would then overwrite that change with older values.
    auto held = TRY(target.file.lock());
    auto contents = TRY(target.file.read());
    return Edit { std::move(held), std::move(contents.values), std::move(contents.damage) };
}

Result<void> commit(Target& target, Edit& edit)
{
    // Encoding comes first because it can still fail, for example on a bad key. At that point a
    // damaged file has not been moved, so the domain is left as it was.
    auto bytes = PreferencesFile::encode(edit.values);
    if (!bytes)
        return Error::make("The value cannot be stored in a property list: " + bytes.error().message);
    if (edit.damage) {
        // If setting the old file aside fails, the command stops here and does not save over it.
        // The notice goes to standard error to keep it out of the command's normal output.
        auto aside = TRY(target.file.setAside());
        std::cerr << "The unreadable " << target.file.path() << " was set aside as " << aside << '\n';
    }
    return target.file.saveEncoded(*bytes);
}

// Every domain with a file: the global one first (named NSGlobalDomain), then by name.
std::vector<Target> everyDomain()
{
    std::vector<Target> targets;
    PreferencesFile global { std::string(PreferencesFile::globalDomain) };
    if (global.exists())
        targets.push_back(Target { std::string(globalDomainName), std::move(global) });
    for (auto& domain : PreferencesFile::domains())
        targets.push_back(Target { domain, PreferencesFile(domain) });
    return targets;
}

Result<void> commandRead(Arguments arguments)
{
    if (arguments.size() > 2)
        return Error::make("Too many arguments: defaults read [DOMAIN [KEY]]");
    if (arguments.empty()) {
        // Builds one dictionary from domain name to domain contents, so the whole listing is
        // rendered in a single call and domains appear as nested dictionaries.
        PlistDictionary everything;
        for (auto& target : everyDomain()) {
            // A domain that cannot be read is left out of the whole; reading it alone says why.
            if (auto values = readDomain(target))
                everything.emplace(target.name, std::move(values).value());
        }
        std::cout << desktop::renderValue(PlistValue(std::move(everything))) << '\n';
        return {};
    }
    auto target = TRY(resolveDomain(arguments[0]));
    if (arguments.size() == 1) {
        auto values = TRY(readDomain(target));
        std::cout << desktop::renderValue(PlistValue(std::move(values))) << '\n';
        return {};
    }
    auto value = TRY(readPair(target, arguments[1]));
    // A single value goes through renderTopLevel, so a string prints without quotes or escapes and
    // a script can use it directly. The whole-domain output above keeps them.
    std::cout << desktop::renderTopLevel(value) << '\n';
    return {};
}

Result<void> commandReadType(Arguments arguments)
{
    if (arguments.size() != 2)
        return Error::make("Expected a domain and a key: defaults read-type DOMAIN KEY");
    auto target = TRY(resolveDomain(arguments[0]));
    auto value = TRY(readPair(target, arguments[1]));
    std::cout << "Type is " << desktop::typeName(value) << '\n';
    return {};
}

Result<void> commandWrite(Arguments arguments)
{
    if (arguments.empty())
        return Error::make("Missing domain: defaults write DOMAIN KEY [-TYPE] VALUE");
    auto target = TRY(resolveDomain(arguments[0]));
    auto request = TRY(parseWrite(arguments.subspan(1)));
    TRY(storable(request.value));
    // A damaged domain does not stop a write: beginEdit returns it with its damage noted and
    // commit sets the file aside. delete with a key and rename go through readDomain instead and
    // refuse such a file.
    auto edit = TRY(beginEdit(target));
    TRY(apply(edit.values, std::move(request)));
    return commit(target, edit);
}

Result<void> commandDelete(Arguments arguments)
{
    if (arguments.empty() || arguments.size() > 2)
        return Error::make("Expected a domain and an optional key: defaults delete DOMAIN [KEY]");
    auto target = TRY(resolveDomain(arguments[0]));
    if (!target.file.exists())
        return Error::make("Domain (" + target.name + ") not found.");
    // Deleting a whole domain does not read it, so this also works on a file whose contents are
    // damaged.
    if (arguments.size() == 1)
        return target.file.remove();
    std::string key(arguments[1]);
    // held is not used again, but it keeps the lock from before the read until after the save or
    // removal.
    auto held = TRY(target.file.lock());
    auto values = TRY(readDomain(target));
    // erase returns how many entries it removed, so zero means the key was not there and the file
    // is left alone.
    if (!values.erase(key))
        return missingPair(target, key);
    // Removing the last key removes the file too, so no empty domain stays behind.
    return values.empty() ? target.file.remove() : target.file.save(values);
}

Result<void> commandRename(Arguments arguments)
{
    if (arguments.size() != 3)
        return Error::make("Expected a domain and two keys: defaults rename DOMAIN OLD_KEY NEW_KEY");
    auto target = TRY(resolveDomain(arguments[0]));
    std::string from(arguments[1]);
    std::string to(arguments[2]);
    // Held to the end of the function, so reading, renaming and saving form one step for other
    // users of the lock.
    auto held = TRY(target.file.lock());
    auto values = TRY(readDomain(target));
    auto entry = values.find(from);
    // Tested before the comparison of the two names, so renaming a missing key to itself is still
    // an error.
    if (entry == values.end())
        return Error::make("Key " + from + " does not exist in domain " + target.name + "; leaving defaults unchanged");
    // Renaming a key to itself succeeds without rewriting the file.
    if (from == to)
        return {};
    // The value is moved out before erase, which destroys the entry and makes the iterator
    // invalid.
    auto value = std::move(entry->second);
    values.erase(entry);
    // A value already stored under the new name is replaced without a message.
    values.insert_or_assign(to, std::move(value));
    return target.file.save(values);
}

Result<void> commandDomains(Arguments arguments)
{
    if (!arguments.empty())
        return Error::make("Too many arguments: defaults domains");
    std::string line;
    // The separator goes in front of each name but the first, giving "a, b, c". With no domains
    // the command prints an empty line and succeeds.
    for (const auto& domain : PreferencesFile::domains())
        line += (line.empty() ? "" : ", ") + domain;
    std::cout << line << '\n';
    return {};
}

Result<void> commandExport(Arguments arguments)
{
    if (arguments.size() != 2)
        return Error::make("Expected a domain and a path: defaults export DOMAIN PATH|-");
    auto target = TRY(resolveDomain(arguments[0]));
    auto values = PlistValue(TRY(readDomain(target)));
    if (arguments[1] == "-") {
        auto bytes = TRY(platform::writePropertyList(values, platform::PlistFormat::Xml));
        // Written by length, with no newline added, so the output is exactly the encoded property
        // list and can be piped back into import. main finds out later whether the write
        // succeeded.
        std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return {};
    }
    return platform::writePropertyListFile(std::string(arguments[1]), values, platform::PlistFormat::Xml);
}

// Standard input, up to the size of the largest preferences file.
Result<std::string> readStandardInput()
{
    std::string bytes;
    char buffer[65536];
    while (true) {
        // A pipe may deliver less than a full buffer, so reading goes on until a count of zero
        // marks the end. A read interrupted by a signal is simply repeated.
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error::make(std::string("cannot read standard input: ") + std::strerror(errno));
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
        // Checked after each chunk, so memory use passes the limit by at most one buffer. Input of
        // exactly the limit is accepted.
        if (bytes.size() > PreferencesFile::maximumFileSize)
            return Error::make("standard input holds more than " + std::to_string(PreferencesFile::maximumFileSize / (1024 * 1024)) + " MB");
    }
}

Result<PlistDictionary> importedValues(std::string_view source)
{
    if (source != "-") {
        // The same reading as a domain file's: a regular file only, bounded, never blocking.
        auto file = PreferencesFile::atPath(std::string(source));
        // Asked before reading, so a missing source ends in an error and never reaches the save in
        // commandImport.
        if (!file.exists())
            return Error::make("cannot open " + std::string(source) + ": " + std::strerror(ENOENT));
        auto contents = TRY(file.read());
        // Damage in an import source is an error, unlike damage in the domain being replaced,
        // which commit only sets aside.
        if (contents.damage)
            return Error::make("Not a property list with a dictionary at its root: " + *contents.damage);
        return std::move(contents.values);
    }
    auto bytes = TRY(readStandardInput());
    auto value = platform::readPropertyList(std::string_view(bytes));
    if (!value)
        return Error::make("Standard input is not a property list: " + value.error().message);
    // A domain maps keys to values, so an array or a string at the root cannot become one. The
    // dereference below relies on this test.
    if (!value->isDictionary())
        return Error::make("Standard input is not a property list with a dictionary at its root");
    return std::move(*value->dictionary());
}

Result<void> commandImport(Arguments arguments)
{
    if (arguments.size() != 2)
        return Error::make("Expected a domain and a path: defaults import DOMAIN PATH|-");
    auto target = TRY(resolveDomain(arguments[0]));
    // The source is read in full before the lock is taken. Waiting for standard input therefore
    // blocks no other command, and a bad source leaves the domain untouched.
    auto values = TRY(importedValues(arguments[1]));
    auto edit = TRY(beginEdit(target));
    // The import replaces the whole domain and merges nothing, so keys missing from the source are
    // gone afterwards. beginEdit is still needed for the lock and to notice a damaged file.
    edit.values = std::move(values);
    return commit(target, edit);
}

// lowerWord must already be in lowercase, since only text is converted here. The match is a plain
// substring, so "ock" is found in "Dock", and an empty word is found everywhere. Letters outside
// ASCII have to match exactly.
bool containsWord(std::string_view text, const std::string& lowerWord)
{
    return base::asciiLowercase(text).find(lowerWord) != std::string::npos;
}

// Whether the word is in a string or a key anywhere inside the value.
bool valueContains(const PlistValue& value, const std::string& lowerWord)
{
    // Only strings and dictionary keys are compared. Numbers, booleans, dates and data never
    // match, so looking for 42 finds the string "42" but not the integer.
    if (auto text = value.string())
        return containsWord(*text, lowerWord);
    if (auto array = value.array()) {
        for (const auto& entry : *array) {
            if (valueContains(entry, lowerWord))
                return true;
        }
    }
    if (auto dictionary = value.dictionary()) {
        for (const auto& [key, entry] : *dictionary) {
            if (containsWord(key, lowerWord) || valueContains(entry, lowerWord))
                return true;
        }
    }
    return false;
}

Result<void> commandFind(Arguments arguments)
{
    if (arguments.size() != 1)
        return Error::make("Expected one word: defaults find WORD");
    auto word = base::asciiLowercase(arguments[0]);
    bool found = false;
    for (auto& target : everyDomain()) {
        // Domains that cannot be read are passed over without a message, so one damaged file does
        // not end the search.
        auto values = readDomain(target);
        if (!values)
            continue;
        // When the domain's own name matches, all of its keys are shown, not just those that
        // contain the word.
        bool wholeDomain = containsWord(target.name, word);
        PlistDictionary matches;
        for (auto& [key, value] : *values) {
            if (wholeDomain || containsWord(key, word) || valueContains(value, word))
                matches.emplace(key, std::move(value));
        }
        // Also covers an empty domain whose name matches, which would otherwise be listed with 0
        // keys.
        if (matches.empty())
            continue;
        found = true;
        // The size is read before matches is moved from, because << evaluates its left operand
        // first since C++17.
        std::cout << "Found " << matches.size() << " keys in domain '" << target.name
                  << "': " << desktop::renderValue(PlistValue(std::move(matches))) << '\n';
    }
    // Finding nothing is a normal answer: it goes to standard output and the exit status stays 0.
    if (!found)
        std::cout << "No domain, key, nor value containing '" << arguments[0] << "'\n";
    return {};
}

Result<void> run(Arguments arguments)
{
    // Without a command the usage text is an error, so it goes to standard error with status 1.
    // Asking for help prints the same text to standard output with status 0.
    if (arguments.empty())
        return Error::make(std::string(usage.substr(0, usage.size() - 1)));
    auto verb = arguments[0];
    // The verb is cut off here, so in the command functions arguments[0] is already the domain or
    // the search word.
    auto rest = arguments.subspan(1);
    if (verb == "read")
        return commandRead(rest);
    if (verb == "read-type")
        return commandReadType(rest);
    if (verb == "write")
        return commandWrite(rest);
    if (verb == "delete")
        return commandDelete(rest);
    if (verb == "rename")
        return commandRename(rest);
    if (verb == "domains")
        return commandDomains(rest);
    if (verb == "export")
        return commandExport(rest);
    if (verb == "import")
        return commandImport(rest);
    if (verb == "find")
        return commandFind(rest);
    if (verb == "help" || verb == "-h" || verb == "--help") {
        std::cout << usage;
        return {};
    }
    return Error::make("Unknown command: " + std::string(verb) + " (try: defaults help)");
}

} // namespace

int main(int argc, char** argv)
{
    // The views point into argv, which lasts until the program ends, so nothing is copied. The
    // program name is skipped.
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto outcome = run(arguments);
    int status = 0;
    // A failed command does not return at once, so the output check below runs for it too.
    if (!outcome) {
        std::cerr << outcome.error().message << '\n';
        status = 1;
    }
    // Output that did not reach its file (a full disk, a closed pipe) is a failure too.
    std::cout.flush();
    // The stream state shows failures seen by cout, while fflush and ferror catch those at the C
    // level beneath it. Any of them turns the status into 1, even if the command itself succeeded.
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << "defaults: cannot write the output: " << std::strerror(errno) << '\n';
        return 1;
    }
    return status;
}
