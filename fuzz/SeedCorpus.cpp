// Writes small seed corpora for the fuzz targets with the project's own writers, so the fuzzers
// start from well-formed inputs instead of having to discover the formats:
//   fuzz_seed_corpus OUTPUT  ->  OUTPUT/property_list, OUTPUT/keyed_unarchiver, OUTPUT/strings_file,
//                                OUTPUT/value_parser, OUTPUT/json_parser, and one folder for each
//                                of the other targets, named as the target without "_fuzzer"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/shortcut/Shortcut.h"
#include "platform/appkit/StbImageWrite.h"
#include "fuzz/Messages.h"
#include "protocol/Envelope.h"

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
    LegacyShortcut(std::int64_t keyCode, std::int64_t modifierFlags)
        : m_keyCode(keyCode)
        , m_modifierFlags(modifierFlags) { }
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

// Replaces an existing file and returns false when the open or the write fails. A failed open
// needs no check of its own: the stream stays in its failed state and the write does nothing.
bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary mode keeps line ends and zero bytes exactly as given, which the UTF-16 and image
    // seeds depend on.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

std::string text(const Data& data)
{
    return std::string(data.begin(), data.end());
}

// One dictionary that mixes the value kinds with their edges. "large" is 2^64 - 1, beyond a signed
// 64-bit integer. "wideUid" is 2^32 + 7, so a reader that kept only 32 bits would turn it into the
// 7 of "uid". "nested" holds an empty array, an empty dictionary, an empty string and zero.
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

// Encodes a generated picture, four bytes to a pixel, as JPEG or PNG. The pixels depend only on
// the size, so a rerun feeds the encoder the same input.
std::string encodedImage(bool jpeg, int width, int height)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4));
    // Neighbouring bytes differ and the pattern wraps at 251: index 8 gives 248, index 9 gives 279
    // % 251 = 28.
    for (std::size_t index = 0; index < pixels.size(); ++index)
        pixels[index] = static_cast<unsigned char>(index * 31 % 251);
    std::string out;
    // stb may deliver the encoded image in several pieces, so each call appends. The lambda
    // captures nothing because it must convert to a plain function pointer; the target string
    // travels through the context argument instead.
    auto append = [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size)); };
    if (jpeg)
        stbi_write_jpg_to_func(append, &out, width, height, 4, pixels.data(), 80);
    else
        stbi_write_png_to_func(append, &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

// Four bytes, most significant first; only the low 32 bits of the value are kept. For example, 520
// is 0x208 and gives 00 00 02 08.
std::string bigEndian32(std::size_t value)
{
    std::string out;
    // The shift is signed so that the loop can end: after 0 it becomes -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    return out;
}

// Builds an icon container from pairs of type and data. A type must be exactly four characters,
// because the 8 added to each length stands for the type and the length field themselves. One
// entry with 3 bytes of data is stored with length 11, and the whole file with length 19.
std::string icns(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string body;
    for (const auto& [type, data] : entries)
        body += type + bigEndian32(data.size() + 8) + data;
    return "icns" + bigEndian32(body.size() + 8) + body;
}

// The messages' readers: every message's default as a request and an event envelope.
void addMessageSeeds(const std::filesystem::path& output, std::vector<std::pair<std::filesystem::path, std::string>>& files)
{
    auto envelopes = output / "envelope";
    // The template lambda runs once for each message type. The envelopes share the name "m" and
    // the id 3, so the seeds differ in their bodies.
    forEachMessage([&]<typename Message>() {
        auto body = protocol::encode(Message {});
        // The number is the count of seeds collected so far across the folders, so it is unique
        // but does not restart at 0 here.
        files.emplace_back(envelopes / ("seed-" + std::to_string(files.size())), protocol::toText(protocol::Envelope::request("m", 3, body)));
    });
    files.emplace_back(envelopes / "seed-error", R"({"id":4,"message":"no","name":"workspace.snapshot","type":"error"})");
    files.emplace_back(envelopes / "seed-tree",
        R"({"body":{"bar":{"children":[{"children":[],"id":5,"kind":"button","properties":{"alphaValue":0.5,"title":"T"}}],"id":4,"kind":"touchBar","properties":{}},"placement":0,"trayIdentifier":"t"},"id":7,"name":"touchBar.presentSystemModal","type":"request"})");

    // The target tries the same input as a view node and as a touch, so seeds of both shapes share
    // this folder.
    auto trees = output / "view_tree";
    files.emplace_back(trees / "seed-tree", R"({"children":[{"children":[],"id":5,"kind":"button","properties":{"title":"T"}},{"children":[{"children":[],"id":7,"kind":"imageView","properties":{}}],"id":6,"kind":"scrubber","properties":{"selectedIndex":-1}}],"id":4,"kind":"touchBar","properties":{}})");
    files.emplace_back(trees / "seed-touch", R"({"phase":2,"touchType":0,"view":5,"x":12.5,"y":3})");

    // Besides ordinary commands, the list has a view id too large for 64 bits and a duration of
    // 9.3e9 seconds, which in nanoseconds would exceed the signed 64-bit maximum of about 9.22e18.
    // The last two seeds are bare key combinations, not JSON.
    auto commands = output / "control_command";
    for (const char* seed : { R"({"verb":"key","combo":"cmd+shift+space"})", R"({"verb":"hold","modifiers":"shift+option"})",
             R"({"verb":"touch","view":"com.example.item","modifiers":"ctrl","phase":"began","x":3})",
             R"({"verb":"touch","viewId":99999999999999999999999,"pid":12})", R"({"verb":"press-and-hold","view":2,"seconds":9.3e9})",
             R"({"verb":"window-key","combo":"escape"})", R"({"verb":"launch","app":"com.example.Editor"})", "option+f12", "CMD+A" })
        files.emplace_back(commands / ("seed-" + std::to_string(files.size())), seed);

    auto lines = output / "line_framing";
    // Covers an empty line between two full ones and a last line without its newline.
    files.emplace_back(lines / "seed-lines", "{\"a\":1}\n\n{\"b\":2}\npartial");
    files.emplace_back(lines / "seed-long", std::string("L\x80line\nnext\n"));

    // The target's peer sends the first line as the answer to the hello and holds the rest back
    // until the request, whose id is 5. Each seed therefore starts with the hello's reply, under
    // id 0, and the later replies are built around id 5.
    auto link = output / "socket_link";
    std::string hello = R"({"body":{"processIdentifier":12},"id":0,"name":"connection.hello","type":"reply"})"
                        "\n";
    files.emplace_back(link / "seed-reply", hello + R"({"body":{},"id":5,"name":"process.info","type":"reply"})"
                                                    "\n");
    // Three events come before the error that answers the call, so the link has to set them aside
    // while it waits and deliver them afterwards on the run loop.
    files.emplace_back(link / "seed-events", hello + R"({"body":{"round":3},"name":"connection.settle","type":"event"})"
                                                     "\n"
            + R"({"body":{"domain":"com.example.vantory"},"name":"preferences.changed","type":"event"})"
              "\n"
            + R"({"body":{"immediate":false},"name":"process.terminateRequested","type":"event"})"
              "\n"
            + R"({"id":5,"message":"no","name":"process.info","type":"error"})"
              "\n");
    // The id is 2^64 + 5. A reader that let it wrap to 64 bits would see 5 and take the line for
    // the reply to the call.
    files.emplace_back(link / "seed-wrapped", hello + R"({"body":{},"id":18446744073709551621,"name":"process.info","type":"reply"})"
                                                      "\n");

    auto policy = output / "request_policy";
    files.emplace_back(policy / "seed-ok", "127.0.0.1:8123\nhttp://localhost:8123\n/page/app.js?token=0123456789abcdef&x=%41+b\napp.JS");
    // Holds the parent folder step both plainly and percent-encoded, as %2e is a dot.
    files.emplace_back(policy / "seed-escape", "/../secret.png\n/Applications/out.png\n/%2e%2e/secret.png\n");

    // The frame helper below puts the payload's size into the seven low bits of the second byte,
    // so a payload may have at most 125 bytes; 126 and 127 announce longer length fields. The
    // status command has 36 bytes, which makes that byte 0x80 | 36 = 0xA4.
    auto display = output / "display";
    // A client's text frame, masked with a key of zeros.
    auto frame = [](const std::string& payload) { return std::string("\x81", 1) + static_cast<char>(0x80 | payload.size()) + std::string(4, '\0') + payload; };
    const std::string token = "0123456789abcdef0123456789abcdef";
    files.emplace_back(display / "seed-index", "GET /?token=" + token + " HTTP/1.1\r\nHost: localhost:PORT\r\nConnection: close\r\n\r\n");
    files.emplace_back(display / "seed-post", "POST /x HTTP/1.1\r\nHost: localhost:PORT\r\nContent-Length: 3\r\n\r\nabc");
    // The frames follow the blank line directly, so bytes after the handshake already belong to
    // the socket's stream. They hold a command, an object with a text id and no verb, and an array
    // in place of an object.
    files.emplace_back(display / "seed-upgrade",
        "GET /socket?token=" + token + " HTTP/1.1\r\nHost: localhost:PORT\r\nOrigin: http://localhost:PORT\r\nUpgrade: websocket\r\n"
                                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
            + frame(R"({"id":1,"command":{"verb":"status"}})") + frame(R"({"id":"x","command":{"throw":1}})") + frame("[]"));

    auto images = output / "image";
    auto png = encodedImage(false, 16, 8);
    auto large = encodedImage(false, 32, 32);
    auto jpeg = encodedImage(true, 24, 16);
    files.emplace_back(images / "seed-png", png);
    files.emplace_back(images / "seed-jpeg", jpeg);
    // The last entry is only three bytes of plain text, with a stored length of 11.
    files.emplace_back(images / "seed-icns", icns({ { "ic04", png }, { "ic05", large }, { "is32", "raw" } }));
    // Cuts inside the second entry. The file header and the first entry take 16 + png.size()
    // bytes, so 24 remain: the second entry's 8-byte header and 16 bytes of its data, while its
    // stored length still counts the full image.
    files.emplace_back(images / "seed-icns-cut", icns({ { "ic04", png }, { "ic05", large } }).substr(0, 40 + png.size()));

    auto interfaces = output / "interface_file";
    // The owner's outlet and the button's target both refer to the window by its id, once from
    // outside the object tree and once from within it.
    files.emplace_back(interfaces / "seed-window", R"({ "owner": { "class": "WindowController", "outlets": { "window": "window" } }, "objects": [ { "class": "Window", "id": "window", "title": "T", "contentView": { "class": "View", "subviews": [ { "class": "Button", "id": "b", "title": "OK", "action": "performClose:", "target": "window" }, { "class": "TextField", "id": "t", "bindings": { "value": { "to": "sharedUserDefaultsController", "keyPath": "values.X" } } } ] } } ] })");

    auto bundles = output / "bundle_info";
    // LSUIElement is given as the text "YES" and not as a boolean.
    PlistValue info = PlistDictionary { { "CFBundleIdentifier", "com.example.Fuzzed" }, { "CFBundleName", "Fuzzed" },
        { "CFBundleExecutable", "Fuzzed" }, { "CFBundleIconFile", "Icon" }, { "LSUIElement", "YES" }, { "CFBundleVersion", "3" } };
    for (auto format : { PlistFormat::Binary, PlistFormat::Xml }) {
        if (auto bytes = writePropertyList(info, format))
            files.emplace_back(bundles / ("seed-" + std::to_string(files.size())), text(*bytes));
    }

    auto logins = output / "login_items";
    files.emplace_back(logins / "seed-list", R"(["/Applications/Editor.app", "/Volumes/Backup/Tool.app"])");
    // The second element is a number where the other list has a path.
    files.emplace_back(logins / "seed-mixed", R"(["/Applications/Editor.app", 3])");
}

} // namespace

// Collects the seeds in memory first and writes them at the end. Returns 2 for a wrong argument
// count and 1 at the first file that cannot be written; files written before that stay.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path output = argv[1];
    std::vector<std::pair<std::filesystem::path, std::string>> files;

    auto plists = output / "property_list";
    for (const PlistValue& value : { sampleValue(), PlistValue(PlistArray { 1, "a" }), PlistValue("just a string") }) {
        for (auto format : { PlistFormat::Binary, PlistFormat::Xml }) {
            auto bytes = writePropertyList(value, format);
            // A form that cannot be written is skipped without an error and uses up no number. If
            // all six succeed they are seed-0 to seed-5, and the next folder starts at seed-6.
            if (bytes)
                files.emplace_back(plists / ("seed-" + std::to_string(files.size())), text(*bytes));
        }
    }

    auto archives = output / "keyed_unarchiver";
    Shortcut full(49, 0x120000, std::string("\xC3\xA9"), std::string("e"));
    Shortcut bare(0, 0);
    LegacyShortcut legacy(49, 0x180000);
    LegacyShortcut negative(-1, 0x100000);
    // The list's type is spelled out because pointers to two different classes give the compiler
    // no common type to deduce.
    for (const Coding* object : std::initializer_list<const Coding*> { &full, &bare, &legacy, &negative }) {
        if (auto bytes = KeyedArchiver::archivedDataWithRootObject(*object, true)) {
            files.emplace_back(archives / ("seed-" + std::to_string(files.size())), text(*bytes));
            // Rewrites the same archive as an XML property list, so the target gets both forms of
            // one object.
            if (auto value = readPropertyList(*bytes)) {
                if (auto xml = writePropertyList(*value, PlistFormat::Xml))
                    files.emplace_back(archives / ("seed-" + std::to_string(files.size())), text(*xml));
            }
        }
    }

    auto strings = output / "strings_file";
    // The escapes cover a single UTF-16 unit, a surrogate pair that together means one character,
    // and the octal \101 for "A". The last two entries are an unquoted pair and a key without a
    // value.
    files.emplace_back(strings / "seed-utf8",
        "/* A comment */\n\"KEY\" = \"value\";\n// line comment\n\"ESCAPES\" = \"\\n\\t\\\"\\\\ \\U00E9 \\UD83D\\UDE00 \\101\";\n"
        "bare_key = bare.value;\n\"ONLY_KEY\";\n");
    files.emplace_back(strings / "seed-bom", "\xEF\xBB\xBF\"A\" = \"\xC3\xA9\";");
    // The explicit length is needed because the literal contains zero bytes, at the first of which
    // a plain conversion would stop. The 20 bytes are the byte order mark and nine two-byte units,
    // two of them a surrogate pair.
    files.emplace_back(strings / "seed-utf16le", std::string("\xFF\xFE\"\0A\0\"\0=\0\"\0\x3D\xD8\x00\xDE\"\0;\0", 20));
    files.emplace_back(strings / "seed-utf16be", std::string("\xFE\xFF\0\"\0A\0\"\0;", 10));

    // Values as scripts give them to `defaults write` without a type flag.
    auto values = output / "value_parser";
    // The target parses each text twice, as an untyped value and as old-style text alone, so the
    // XML and plain seeds also exercise the second parser. The seeds pass as C strings and so
    // cannot contain a zero byte.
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

    addMessageSeeds(output, files);

    // A rerun overwrites files of the same name and leaves others in the folders alone.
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
