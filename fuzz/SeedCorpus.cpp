// Writes small seed corpora for the fuzz targets with the project's own writers, so the fuzzers
// start from well-formed inputs instead of having to discover the formats:
//   fuzz_seed_corpus OUTPUT  ->  OUTPUT/property_list, OUTPUT/keyed_unarchiver, OUTPUT/strings_file,
//                                OUTPUT/value_parser, OUTPUT/json_parser

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/shortcut/Shortcut.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Writes what earlier versions stored: a "MASShortcut" with two integers.
class LegacyShortcut final : public Coding {
public:
    LegacyShortcut(std::int64_t keyCode, std::int64_t modifierFlags) : m_keyCode(keyCode), m_modifierFlags(modifierFlags) { }
    // The archive records this string and not the C++ type, so the seed decodes as whichever class
    // the reader has registered under it.
    std::string classNameForKeyedArchiver() const override { return "MASShortcut"; }
    bool classSupportsSecureCoding() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeInt64ForKey(m_keyCode, "KeyCode");
        coder.encodeInt64ForKey(m_modifierFlags, "ModifierFlags");
    }

private:
    std::int64_t m_keyCode;
    std::int64_t m_modifierFlags;
};

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

std::string text(const Data& data)
{
    return std::string(data.begin(), data.end());
}

// Puts many kinds of value into one dictionary, some at an edge. 18446744073709551615 is the
// largest unsigned 64-bit integer and does not fit a signed one. 4294967303 is 2^32 + 7, so a
// reader that kept only the low 32 bits would turn it into the same 7 as the other Uid.
PlistValue sampleValue()
{
    return PlistDictionary {
        { "string", "text with \xC3\xA9 and \xF0\x9F\x98\x80" },
        { "integer", -42 },
        { "large", 18446744073709551615ull },
        { "real", 2.5 },
        { "flag", true },
        { "date", Date { -0.5 } },
        { "data", Data { 0, 1, 2, 255 } },
        { "uid", Uid { 7 } },
        { "wideUid", Uid { 4294967303ull } },
        { "nested", PlistArray { PlistArray {}, PlistDictionary {}, "", 0 } },
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path output = argv[1];
    // Seeds are gathered here and written only at the end. The list's size numbers the next seed,
    // so the count runs on across folders, and a value that a writer refuses uses up no number.
    // When none is refused, property_list takes 0 to 5, keyed_unarchiver 6 to 13, and value_parser
    // starts at 18, after the four named strings files.
    std::vector<std::pair<std::filesystem::path, std::string>> files;

    auto plists = output / "property_list";
    for (const PlistValue& value : { sampleValue(), PlistValue(PlistArray { 1, "a" }), PlistValue("just a string") }) {
        for (auto format : { PlistFormat::Binary, PlistFormat::Xml }) {
            auto bytes = writePropertyList(value, format);
            if (bytes)
                files.emplace_back(plists / ("seed-" + std::to_string(files.size())), text(*bytes));
        }
    }

    auto archives = output / "keyed_unarchiver";
    Shortcut full(49, 0x120000, std::string("\xC3\xA9"), std::string("e"));
    Shortcut bare(0, 0);
    LegacyShortcut legacy(49, 0x180000);
    // Only the key code is out of range here. The fuzz target accepts no decoded legacy shortcut
    // with a negative one, so this seed exercises the refusal.
    LegacyShortcut negative(-1, 0x100000);
    for (const Coding* object : std::initializer_list<const Coding*> { &full, &bare, &legacy, &negative }) {
        if (auto bytes = KeyedArchiver::archivedDataWithRootObject(*object, true)) {
            files.emplace_back(archives / ("seed-" + std::to_string(files.size())), text(*bytes));
            // A keyed archive is itself a property list, so reading it as one and writing it as
            // XML gives the same archive in a second encoding.
            if (auto value = readPropertyList(*bytes)) {
                if (auto xml = writePropertyList(*value, PlistFormat::Xml))
                    files.emplace_back(archives / ("seed-" + std::to_string(files.size())), text(*xml));
            }
        }
    }

    auto strings = output / "strings_file";
    // Covers both comment styles, an unquoted key and value, a key without a value, a surrogate
    // pair written as two escapes, and \101, which is octal for A.
    files.emplace_back(strings / "seed-utf8",
        "/* A comment */\n\"KEY\" = \"value\";\n// line comment\n\"ESCAPES\" = \"\\n\\t\\\"\\\\ \\U00E9 \\UD83D\\UDE00 \\101\";\n"
        "bare_key = bare.value;\n\"ONLY_KEY\";\n");
    files.emplace_back(strings / "seed-bom", "\xEF\xBB\xBF\"A\" = \"\xC3\xA9\";");
    // The text holds zero bytes, so its length is passed; otherwise the string would end at the
    // first one. 20 is the two-byte mark plus nine two-byte units, low byte first.
    files.emplace_back(strings / "seed-utf16le", std::string("\xFF\xFE\"\0A\0\"\0=\0\"\0\x3D\xD8\x00\xDE\"\0;\0", 20));
    files.emplace_back(strings / "seed-utf16be", std::string("\xFE\xFF\0\"\0A\0\"\0;", 10));

    // Values as scripts give them to `defaults write` without a type flag.
    auto values = output / "value_parser";
    for (const char* seed : {
             "(a, \"b c\", (), {})",
             "{ label = Editor; \"bundle-identifier\" = \"com.example.Editor\"; list = (1, 2); }",
             "<00ff 10AB>",
             "\"tab\\t \\U00e9 \\UD83D\\UDE00 \\101 \\\"\" /* comment */ // line",
             "<dict><key>tile-data</key><dict><key>file-label</key><string>Editor</string></dict></dict>",
             "<array><integer>3</integer><real>2.5</real><true/><date>2027-01-15T08:00:00Z</date><data>AP8=</data></array>",
             "plain text",
         })
        files.emplace_back(values / ("seed-" + std::to_string(files.size())), seed);

    // Messages as they cross the link, and the corners where two JSON readers may differ.
    auto json = output / "json_parser";
    for (const char* seed : {
             R"({"body":{"bar":{"children":[{"children":[],"id":5,"kind":"button","properties":{"alphaValue":0.5,"title":"Caf\u00e9"}}],"id":4,"kind":"touchBar","properties":{}},"placement":0,"trayIdentifier":"t"},"id":7,"name":"touchBar.presentSystemModal","type":"request"})",
             R"([0, -0, -0.0, 1e2, 18446744073709551615, 18446744073709551616, -9223372036854775809, 1.7976931348623157e308])",
             R"({"a":1,"a":2,"\ud83d\ude00":"\ud800"})",
             "\xEF\xBB\xBF{}",
             " [true,false,null] ",
         })
        files.emplace_back(json / ("seed-" + std::to_string(files.size())), seed);

    // The first failed write ends the run with 1; seeds written before it stay.
    for (const auto& [path, bytes] : files) {
        std::filesystem::create_directories(path.parent_path());
        if (!writeFile(path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written under %s\n", files.size(), output.c_str());
    return 0;
}
