#include "desktop/x11/DesktopEntry.h"

#include "base/RegularFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace desktop::x11 {

namespace {

using base::Error;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The escapes of a string value: \s \n \t \r \\. Any other backslash stays as it is, for the
// Exec rules to read.
std::string unescaped(std::string_view value)
{
    std::string result;
    result.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        char c = value[index];
        if (c != '\\' || index + 1 == value.size()) {
            result.push_back(c);
            continue;
        }
        char next = value[index + 1];
        switch (next) {
        case 's':
            result.push_back(' ');
            break;
        case 'n':
            result.push_back('\n');
            break;
        case 't':
            result.push_back('\t');
            break;
        case 'r':
            result.push_back('\r');
            break;
        case '\\':
            result.push_back('\\');
            break;
        default:
            result.push_back('\\');
            result.push_back(next);
        }
        ++index;
    }
    return result;
}

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

constexpr std::string_view reservedOutsideQuotes = "'\\><~|&;$*?#()`\"";
constexpr std::string_view fieldCodes = "fFuUdDnNickvm";

// Removes field codes from one word; %% becomes %.
base::Result<std::string> withoutFieldCodes(const std::string& word)
{
    std::string result;
    for (std::size_t index = 0; index < word.size(); ++index) {
        if (word[index] != '%') {
            result.push_back(word[index]);
            continue;
        }
        if (index + 1 == word.size())
            return Error::make("a lone % at the end of an argument");
        char code = word[++index];
        if (code == '%')
            result.push_back('%');
        else if (fieldCodes.find(code) == std::string_view::npos)
            return Error::make(std::string("unknown field code %") + code);
    }
    return result;
}

} // namespace

bool isValidUTF8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        auto lead = static_cast<unsigned char>(text[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t length;
        std::uint32_t codePoint;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (index + length > text.size())
            return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            auto continuation = static_cast<unsigned char>(text[index + offset]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
}

base::Result<std::vector<std::string>> parseExec(std::string_view exec)
{
    std::vector<std::string> arguments;
    std::size_t index = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (index < exec.size()) {
        if (blank(exec[index])) {
            ++index;
            continue;
        }
        std::string word;
        bool quoted = exec[index] == '"';
        if (quoted) {
            ++index;
            bool closed = false;
            while (index < exec.size()) {
                char c = exec[index++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (index == exec.size())
                        return Error::make("Exec ends inside a quoted argument");
                    char escaped = exec[index++];
                    if (escaped != '"' && escaped != '`' && escaped != '$' && escaped != '\\')
                        return Error::make(std::string("Exec has an unknown escape \\") + escaped + " inside quotes");
                    word.push_back(escaped);
                    continue;
                }
                if (c == '`' || c == '$')
                    return Error::make(std::string("Exec has an unescaped ") + c + " inside quotes");
                word.push_back(c);
            }
            if (!closed)
                return Error::make("Exec has an unterminated quote");
            if (index < exec.size() && !blank(exec[index]))
                return Error::make("Exec has a quoted argument that is not a whole word");
        } else {
            while (index < exec.size() && !blank(exec[index])) {
                char c = exec[index++];
                if (c == '\n' || reservedOutsideQuotes.find(c) != std::string_view::npos)
                    return Error::make(std::string("Exec has shell syntax (") + c + ") outside quotes; it is run without a shell");
                word.push_back(c);
            }
        }
        bool hadText = !word.empty();
        word = TRY(withoutFieldCodes(word));
        // A word that was only field codes goes; an empty quoted word is an argument.
        if (!word.empty() || (quoted && !hadText))
            arguments.push_back(std::move(word));
    }
    if (arguments.empty() || arguments.front().empty())
        return Error::make("Exec names no program");
    return arguments;
}

base::Result<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string id, std::string path)
{
    if (text.size() > maximumSize)
        return Error::make("desktop entry larger than " + std::to_string(maximumSize) + " bytes");
    if (!isValidUTF8(text))
        return Error::make("desktop entry is not UTF-8");
    DesktopEntry entry;
    entry.id = std::move(id);
    entry.path = std::move(path);

    bool inEntryGroup = false;
    bool seenGroup = false;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = trimmed(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return Error::make("line " + std::to_string(lineNumber) + ": a group header without ]");
            auto group = line.substr(1, line.size() - 2);
            if (!seenGroup && group != "Desktop Entry")
                return Error::make("the first group is not [Desktop Entry]");
            inEntryGroup = !seenGroup;
            seenGroup = true;
            continue;
        }
        if (!seenGroup)
            return Error::make("line " + std::to_string(lineNumber) + ": a key before [Desktop Entry]");
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return Error::make("line " + std::to_string(lineNumber) + ": neither a key, a group nor a comment");
        if (!inEntryGroup)
            continue;
        auto key = trimmed(line.substr(0, equals));
        // Translations (Name[de]) are not read.
        if (key.find('[') != std::string_view::npos)
            continue;
        if (key.empty() || !std::all_of(key.begin(), key.end(), isKeyCharacter))
            return Error::make("line " + std::to_string(lineNumber) + ": a key with characters other than A-Za-z0-9-");
        // The first of two equal keys is kept.
        entry.keys.emplace(std::string(key), unescaped(trimmed(line.substr(equals + 1))));
    }
    if (!seenGroup)
        return Error::make("no [Desktop Entry] group");

    auto value = [&](const char* key) -> std::optional<std::string> {
        auto found = entry.keys.find(key);
        if (found == entry.keys.end())
            return std::nullopt;
        return found->second;
    };
    auto flag = [&](const char* key) { return value(key) == "true"; };
    entry.type = value("Type").value_or("");
    entry.name = value("Name").value_or("");
    if (entry.name.empty())
        return Error::make("desktop entry has no Name");
    entry.icon = value("Icon");
    if (entry.icon && entry.icon->empty())
        entry.icon.reset();
    entry.tryExec = value("TryExec");
    entry.startupWMClass = value("StartupWMClass");
    entry.workingDirectory = value("Path");
    entry.noDisplay = flag("NoDisplay");
    entry.hidden = flag("Hidden");
    entry.terminal = flag("Terminal");
    if (auto exec = value("Exec")) {
        auto command = parseExec(*exec);
        if (!command)
            return command.error();
        entry.command = std::move(*command);
    } else if (entry.type == "Application" && !entry.hidden) {
        return Error::make("application entry has no Exec");
    }
    return entry;
}

base::Result<DesktopEntry> DesktopEntry::read(const std::string& path, std::string id)
{
    auto text = TRY(base::readRegularFile<std::string>(path, maximumSize));
    auto entry = parse(text, std::move(id), path);
    if (!entry)
        return Error::make(path + ": " + entry.error().message);
    return entry;
}

std::optional<std::string> DesktopEntry::idFor(const std::string& base, const std::string& file)
{
    auto relative = std::filesystem::path(file).lexically_relative(base).string();
    if (relative.empty() || relative.starts_with("..") || !relative.ends_with(".desktop") || relative.size() == 8)
        return std::nullopt;
    relative.resize(relative.size() - 8);
    for (auto& c : relative) {
        if (c == '/')
            c = '-';
    }
    return relative;
}

} // namespace desktop::x11
