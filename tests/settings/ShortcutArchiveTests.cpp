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
    const PlistValue& root = objects[archive->find("$top")->find("root")->uid()->value];
    EXPECT_EQ(objects[root.find("version")->uid()->value], PlistValue(std::string(Shortcut::implementationVersion)));
    EXPECT_EQ(root.find("keyCode")->uint64(), 0u);
    EXPECT_EQ(root.find("modifierFlags")->uint64(), 0x100000u);
    EXPECT_EQ(root.find("characters")->uid(), platform::Uid { 0 });
    EXPECT_EQ(root.find("charactersIgnoringModifiers")->uid(), platform::Uid { 0 });
    EXPECT_EQ(*objects[root.find("$class")->uid()->value].find("$classname"), PlistValue("VantoryShortcut"));
}

TEST(ShortcutArchiveTests, KeyCodeOutsideSixteenBitsIsRejected)
{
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
