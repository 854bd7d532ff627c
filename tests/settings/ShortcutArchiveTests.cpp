/*
 * Pins down the archived form of a shortcut, which stored preferences depend on, and what the
 * decoder refuses. One case archives real shortcuts, decodes them and then walks the raw archive;
 * the others hand the decoder archives written out by hand, as a property list or as XML text. In
 * all of them $top names the root by its index in $objects, and a Uid inside an object is another
 * index into that same array.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/shortcut/Shortcut.h"

#include <gtest/gtest.h>

using platform::KeyedArchiver;
using platform::KeyedUnarchiver;
using platform::PlistValue;
using platform::Shortcut;

TEST(ShortcutArchiveTests, StoredFormHasTheDocumentedKeysAndRoundTrips)
{
    // One shortcut with characters and one without, so the round trip covers both filled and null
    // character fields.
    const Shortcut withCharacters(49, 0x120000, " ", " ");
    const Shortcut withoutCharacters(0, 0x100000);
    for (const Shortcut& shortcut : { withCharacters, withoutCharacters }) {
        auto data = KeyedArchiver::archivedDataWithRootObject(shortcut, true);
        ASSERT_TRUE(data) << data.error().message;
        auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<Shortcut>(*data);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(**decoded, shortcut);
    }

    auto archive = platform::readPropertyList(KeyedArchiver::archivedDataWithRootObject(withoutCharacters, true).value());
    ASSERT_TRUE(archive);
    const auto& objects = *archive->find("$objects")->array();
    // Follows $top to root to find the shortcut's entry. Its numbers are stored in place, while
    // strings and the class are Uids that need one more lookup in objects.
    const PlistValue& root = objects[archive->find("$top")->find("root")->uid()->value];
    // Stored shortcuts carry version "1", as a string.
    EXPECT_EQ(objects[root.find("version")->uid()->value], PlistValue("1"));
    EXPECT_EQ(root.find("keyCode")->uint64(), 0u);
    EXPECT_EQ(root.find("modifierFlags")->uint64(), 0x100000u);
    // Index 0 of $objects is the "$null" entry, so Uid 0 is how a missing string is stored.
    EXPECT_EQ(root.find("characters")->uid(), platform::Uid { 0 });
    EXPECT_EQ(root.find("charactersIgnoringModifiers")->uid(), platform::Uid { 0 });
    EXPECT_EQ(*objects[root.find("$class")->uid()->value].find("$classname"), PlistValue("VantoryShortcut"));
}

TEST(ShortcutArchiveTests, KeyCodeOutsideSixteenBitsIsRejected)
{
    // The nearest values outside 0 to 65535. Cut down to sixteen bits, 65536 would become 0, which
    // is a valid key code, so it has to be refused and not truncated.
    for (long long keyCode : { -1LL, 65536LL }) {
        platform::PlistDictionary archive {
            { "$archiver", "NSKeyedArchiver" },
            { "$version", 100000 },
            { "$top", platform::PlistDictionary { { "root", platform::Uid { 1 } } } },
            { "$objects", platform::PlistArray {
                              "$null",
                              platform::PlistDictionary { { "keyCode", keyCode }, { "modifierFlags", 0x100000 }, { "$class", platform::Uid { 2 } } },
                              platform::PlistDictionary { { "$classname", "VantoryShortcut" }, { "$classes", platform::PlistArray { "VantoryShortcut", "NSObject" } } },
                          } },
        };
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Shortcut>(PlistValue(archive))) << keyCode;
    }
}

// Found by fuzzing: an XML archive whose characters were not UTF-8 decoded into a shortcut that
// could never be archived again, so recording over it would fail. Now the archive is refused.
TEST(ShortcutArchiveTests, CharactersThatCannotBeStoredAgainAreRefused)
{
    // The Uids depend on the order of $objects: 0 is $null, 1 the shortcut, 2 its class and 3 the
    // characters. An entry inserted between them would shift these numbers.
    const std::string archive = "<plist version=\"1.0\"><dict>"
                                "<key>$archiver</key><string>NSKeyedArchiver</string>"
                                "<key>$version</key><integer>100000</integer>"
                                "<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>"
                                "<key>$objects</key><array><string>$null</string>"
                                "<dict><key>keyCode</key><integer>49</integer><key>modifierFlags</key><integer>1048576</integer>"
                                "<key>characters</key><dict><key>CF$UID</key><integer>3</integer></dict>"
                                "<key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict></dict>"
                                "<dict><key>$classname</key><string>VantoryShortcut</string>"
                                "<key>$classes</key><array><string>VantoryShortcut</string></array></dict>"
                                "<string>CHARACTERS</string></array></dict></plist>";
    auto decode = [&](const std::string& characters) {
        auto bytes = archive;
        // The search is case-sensitive, so it skips the lower-case "characters" key and finds the
        // ten-letter placeholder. Each call works on a copy, leaving the template intact for the
        // next.
        bytes.replace(bytes.find("CHARACTERS"), 10, characters);
        return KeyedUnarchiver::unarchivedObjectOfClass<Shortcut>(platform::Data(bytes.begin(), bytes.end()));
    };
    // Two bytes that form one valid UTF-8 character. Decoding them first shows that the template
    // itself is acceptable, so the refusal below is down to the added bytes.
    auto valid = decode("\xC3\xA9");
    ASSERT_TRUE(valid) << valid.error().message;
    EXPECT_EQ((*valid)->characters(), "\xC3\xA9");
    // Each 0xAA is a continuation byte with no lead byte before it, which makes the text invalid
    // UTF-8.
    EXPECT_FALSE(decode("\xC3\xA9\xAA\xAA"));
}
