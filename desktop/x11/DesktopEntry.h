#pragma once

#include "base/Result.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::x11 {

// One desktop entry file (the [Desktop Entry] group of a .desktop file), as far as the workspace
// uses it. Localized keys are not read: names are the untranslated ones.
struct DesktopEntry {
    // The desktop file id without ".desktop": "org.example.Clock" for
    // applications/org/example/Clock.desktop. It is the application's bundle identifier.
    std::string id;
    std::string path;
    std::string type;
    std::string name;
    std::optional<std::string> icon;
    // The Exec line's arguments, field codes removed; empty for an entry with no Exec.
    std::vector<std::string> command;
    std::optional<std::string> tryExec;
    std::optional<std::string> startupWMClass;
    std::optional<std::string> workingDirectory;
    bool noDisplay { false };
    bool hidden { false };
    bool terminal { false };
    // Every untranslated key of the group, its value unescaped.
    std::map<std::string, std::string> keys;

    // Larger files are refused unread: a desktop entry is a few kilobytes.
    static constexpr std::size_t maximumSize = 64 * 1024;

    // Errors: not UTF-8, no [Desktop Entry] group first, a line that is neither a key, a group
    // nor a comment, no Name, an application without a valid Exec.
    static base::Result<DesktopEntry> parse(std::string_view text, std::string id, std::string path);
    // Reads a regular file of at most maximumSize bytes, then parses it.
    static base::Result<DesktopEntry> read(const std::string& path, std::string id);

    // The desktop file id of `file` under an applications folder `base`: its relative path with
    // '/' turned into '-', without ".desktop". None for a file that is not a .desktop file.
    static std::optional<std::string> idFor(const std::string& base, const std::string& file);
};

// The arguments of an Exec value (already unescaped as a string value): words split at
// blanks, double-quoted words taken whole with \" \` \$ \\ inside, field codes removed (%f %F
// %u %U %d %D %n %N %i %c %k %v %m; %% is a percent sign). Errors: a character the shell
// would read (' \ > < ~ | & ; $ * ? # ( ) `) outside quotes, an unterminated quote, an unknown
// field code, no program.
base::Result<std::vector<std::string>> parseExec(std::string_view exec);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUTF8(std::string_view text);

} // namespace desktop::x11
