/*
 * Exercises keyed archives in both directions: object graphs go through the archiver and back, and
 * archives put together by hand from property list values go straight to the unarchiver. The
 * archived objects sit in one flat $objects array and refer to each other by index, with "$null"
 * at index 0, so the helpers fix an index layout that the tests rely on when they alter an
 * archive. Class name registrations belong to the whole process, so the tests that add one also
 * take it away.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

// A small object graph: a node with two integers, a label and up to two children.
class Node final : public Coding {
public:
    std::int64_t number { 0 };
    std::uint64_t flags { 0 };
    std::optional<std::string> label;
    std::shared_ptr<Node> left;
    std::shared_ptr<Node> right;

    static std::string_view className() { return "TestNode"; }
    static bool supportsSecureCoding() { return true; }
    // Asks for the keys that encodeWithCoder writes; the two must stay in step. An absent key is
    // no error: the one-node archives below have no "$flags" or "left" and still decode. A field
    // of the wrong kind has to fail the whole unarchive call, whatever node is returned here.
    static std::shared_ptr<Node> initWithCoder(KeyedUnarchiver& coder)
    {
        auto node = std::make_shared<Node>();
        node->number = coder.decodeInt64ForKey("number");
        // A key that starts with '$' is stored with a second one, here as "$$flags", which keeps
        // it apart from the archive's own "$class".
        node->flags = coder.decodeUInt64ForKey("$flags");
        node->label = coder.decodeStringForKey("label");
        // The child comes back as a finished object, so its initWithCoder runs before this one can
        // return. A long chain of nodes therefore nests deeply on the stack, and a node that leads
        // back to itself cannot be completed.
        node->left = coder.decodeObjectOfClassForKey<Node>("left");
        node->right = coder.decodeObjectOfClassForKey<Node>("right");
        return node;
    }
    std::string classNameForKeyedArchiver() const override { return std::string(className()); }
    bool classSupportsSecureCoding() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeInt64ForKey(number, "number");
        coder.encodeUInt64ForKey(flags, "$flags");
        coder.encodeStringForKey(label, "label");
        // A missing child is passed as a null pointer and ends up as a reference to index 0, the
        // "$null" entry.
        coder.encodeObjectForKey(left.get(), "left");
        coder.encodeObjectForKey(right.get(), "right");
    }
};

// A class of another kind, and one that stays out of secure coding.
class Other final : public Coding {
public:
    static std::string_view className() { return "TestOther"; }
    static bool supportsSecureCoding() { return true; }
    static std::shared_ptr<Other> initWithCoder(KeyedUnarchiver&) { return std::make_shared<Other>(); }
    std::string classNameForKeyedArchiver() const override { return std::string(className()); }
    bool classSupportsSecureCoding() const override { return true; }
    void encodeWithCoder(KeyedArchiver&) const override { }
};

// Archiving it with the secure flag set must fail. Without the flag it can be archived, but
// unarchivedObjectOfClass still has to refuse the result.
class Insecure final : public Coding {
public:
    static std::string_view className() { return "TestInsecure"; }
    static bool supportsSecureCoding() { return false; }
    static std::shared_ptr<Insecure> initWithCoder(KeyedUnarchiver&) { return std::make_shared<Insecure>(); }
    std::string classNameForKeyedArchiver() const override { return std::string(className()); }
    bool classSupportsSecureCoding() const override { return false; }
    void encodeWithCoder(KeyedArchiver&) const override { }
};

PlistDictionary classEntry(const std::string& name, PlistArray classes)
{
    return PlistDictionary { { "$classname", name }, { "$classes", std::move(classes) } };
}

// Wraps the objects in the outer dictionary that the unarchiver expects. The root defaults to
// index 1, the first place after "$null"; a caller that puts a class entry there passes its own
// root.
PlistDictionary archiveWith(PlistArray objects, PlistValue root = Uid { 1 })
{
    return PlistDictionary {
        { "$archiver", "NSKeyedArchiver" },
        { "$version", 100000 },
        { "$top", PlistDictionary { { "root", std::move(root) } } },
        { "$objects", std::move(objects) },
    };
}

// $objects of a valid one-node archive: [$null, node, "label", class].
PlistArray oneNode(PlistDictionary fields)
{
    // Index 3 is where the class entry stands in the array below, so the order of the entries and
    // this number have to change together.
    fields.emplace("$class", Uid { 3 });
    return PlistArray { "$null", std::move(fields), "label", classEntry("TestNode", { "TestNode", "NSObject" }) };
}

} // namespace

TEST(KeyedArchiverTests, ArchiveHasThePlatformStructure)
{
    Node node;
    node.number = -7;
    node.flags = 0x120000;
    node.label = "hello";
    auto data = KeyedArchiver::archivedDataWithRootObject(node, true);
    ASSERT_TRUE(data) << data.error().message;
    ASSERT_GE(data->size(), 8u);
    EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");

    auto archive = readPropertyList(*data);
    ASSERT_TRUE(archive) << archive.error().message;
    EXPECT_EQ(*archive->find("$archiver"), PlistValue("NSKeyedArchiver"));
    EXPECT_EQ(archive->find("$version")->int64(), 100000);
    EXPECT_EQ(archive->find("$top")->find("root")->uid(), Uid { 1 });
    const PlistArray& objects = *archive->find("$objects")->array();
    // The four are "$null", the node, "hello" and the class entry. The two absent children add
    // nothing.
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0], PlistValue("$null"));

    const PlistValue& root = objects[1];
    EXPECT_EQ(root.find("number")->int64(), -7);
    EXPECT_EQ(root.find("$$flags")->uint64(), 0x120000u);
    EXPECT_EQ(objects[root.find("label")->uid()->value], PlistValue("hello"));
    EXPECT_EQ(root.find("left")->uid(), Uid { 0 });
    const PlistValue& classDictionary = objects[root.find("$class")->uid()->value];
    EXPECT_EQ(classDictionary, PlistValue(classEntry("TestNode", { "TestNode", "NSObject" })));
}

TEST(KeyedArchiverTests, ObjectGraphRoundTripsAndSharedObjectsStayShared)
{
    auto shared = std::make_shared<Node>();
    shared->label = "shared";
    // 2^64 - 1 does not fit a signed 64-bit integer, and the root's number below is the lowest
    // value that does, so the pair covers both ends of the integer range.
    shared->flags = std::numeric_limits<std::uint64_t>::max();
    Node root;
    root.number = std::numeric_limits<std::int64_t>::min();
    root.label = "shared";
    root.left = shared;
    root.right = shared;

    auto data = KeyedArchiver::archivedDataWithRootObject(root, true);
    ASSERT_TRUE(data) << data.error().message;
    auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*data);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const Node& result = **decoded;
    EXPECT_EQ(result.number, root.number);
    EXPECT_EQ(result.label, "shared");
    ASSERT_TRUE(result.left);
    // Compares pointers, not contents: both fields refer to one archive entry, which must be
    // decoded into one object.
    EXPECT_EQ(result.left, result.right);
    EXPECT_EQ(result.left->flags, shared->flags);
    EXPECT_EQ(result.left->label, "shared");
    EXPECT_FALSE(result.left->left);
}

// Written the way the platform's own archiver lays it out: a mutable string object, a
// class chain with a superclass, an optional string left out, an unsigned flag field.
TEST(KeyedArchiverTests, HandAssembledPlatformArchiveDecodes)
{
    // By index: 1 is the root, 2 its label as an object of class 3, 4 the right child of class 5,
    // and 6 the root's class. No type here is called TestNodeSubclass, so entry 4 becomes a Node
    // through the second name of its class chain. Its label refers to index 0 and must decode to
    // no string, not to the text "$null".
    PlistArray objects {
        "$null",
        PlistDictionary { { "number", 49 }, { "$$flags", 0x100000u }, { "label", Uid { 2 } }, { "right", Uid { 4 } }, { "$class", Uid { 6 } } },
        PlistDictionary { { "NS.string", "⌘⇧Space" }, { "$class", Uid { 3 } } },
        classEntry("NSMutableString", { "NSMutableString", "NSString", "NSObject" }),
        PlistDictionary { { "number", 2 }, { "label", Uid { 0 } }, { "$class", Uid { 5 } } },
        classEntry("TestNodeSubclass", { "TestNodeSubclass", "TestNode", "NSObject" }),
        classEntry("TestNode", { "TestNode", "NSObject" }),
    };
    auto data = writePropertyList(archiveWith(objects), PlistFormat::Binary);
    ASSERT_TRUE(data);
    auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*data);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ((*decoded)->number, 49);
    EXPECT_EQ((*decoded)->flags, 0x100000u);
    EXPECT_EQ((*decoded)->label, "⌘⇧Space");
    ASSERT_TRUE((*decoded)->right);
    EXPECT_EQ((*decoded)->right->number, 2);
    EXPECT_FALSE((*decoded)->right->label);
}

TEST(KeyedArchiverTests, SecureCodingChecksClasses)
{
    Other other;
    auto otherData = KeyedArchiver::archivedDataWithRootObject(other, true);
    ASSERT_TRUE(otherData);
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(*otherData));

    Insecure insecure;
    EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(insecure, true));
    auto insecureData = KeyedArchiver::archivedDataWithRootObject(insecure, false);
    ASSERT_TRUE(insecureData);
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Insecure>(*insecureData));

    // A decode-only class registered under another archived name reads that name's archives.
    // The registration is for every unarchiver of the process, so it ends with the test.
    struct Registration {
        // Other's own className is "TestOther", so without this entry the archived name would lead
        // to no class.
        Registration() { KeyedUnarchiver::setClassForClassName<Other>("TestLegacyName"); }
        ~Registration() { KeyedUnarchiver::removeClassForClassName("TestLegacyName"); }
    } registration;
    auto legacy = archiveWith({ "$null", PlistDictionary { { "$class", Uid { 2 } } }, classEntry("TestLegacyName", { "TestLegacyName", "NSObject" }) });
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Other>(legacy));
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(legacy));
}

// Decodes one unchanged archive before and after the removal, so the different outcomes come from
// the registration alone.
TEST(KeyedArchiverTests, ARegisteredClassNameEndsWithItsRemoval)
{
    auto legacy = archiveWith({ "$null", PlistDictionary { { "$class", Uid { 2 } } }, classEntry("TestRemovedName", { "TestRemovedName", "NSObject" }) });
    KeyedUnarchiver::setClassForClassName<Other>("TestRemovedName");
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Other>(legacy));
    KeyedUnarchiver::removeClassForClassName("TestRemovedName");
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Other>(legacy));
}

// Property lists keep references of up to eight bytes; an archive refers in four at most, and
// one holding a wider reference anywhere is refused whole, as before property lists kept them.
TEST(KeyedArchiverTests, ReferencesWiderThanFourBytesAreNoArchives)
{
    // 4294967296 is 2^32, the first value that needs a fifth byte, and the other is the largest
    // that eight bytes can hold. They sit under a key that Node never asks for, so the refusal has
    // to come from a look at the whole archive and not from decoding a field.
    for (std::uint64_t reference : { 4294967296ULL, 18446744073709551615ULL }) {
        PlistDictionary archive = archiveWith(oneNode({ { "number", 1 }, { "unused", Uid { reference } } }));
        auto data = writePropertyList(archive, PlistFormat::Binary);
        ASSERT_TRUE(data) << data.error().message;
        auto result = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*data);
        ASSERT_FALSE(result) << reference;
        EXPECT_EQ(result.error().message, "keyed archive: holds a reference wider than four bytes");
    }
    // 2^32 - 1 still fits in four bytes. It points far beyond the four entries of $objects, yet
    // Node does not ask for it, so the archive decodes.
    PlistDictionary fourBytes = archiveWith(oneNode({ { "number", 1 }, { "unused", Uid { 4294967295u } } }));
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(*writePropertyList(fourBytes, PlistFormat::Binary)));
}

TEST(KeyedArchiverTests, ArchivingACycleFails)
{
    auto node = std::make_shared<Node>();
    node->left = node;
    EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(*node, true));
    // The node owns itself through this pointer; without the reset its count would not reach zero
    // and it would leak.
    node->left.reset();
}

TEST(KeyedArchiverTests, MalformedArchivesGiveErrors)
{
    // Builds a new valid archive for each case, so a change made for one does not show up in
    // another.
    auto withNode = [](std::function<void(PlistDictionary&)> change) {
        PlistDictionary archive = archiveWith(oneNode({ { "number", 1 }, { "label", Uid { 2 } } }));
        change(archive);
        return PlistValue(archive);
    };
    auto objects = [](PlistDictionary& archive) -> PlistArray& { return *archive["$objects"].array(); };
    auto rootFields = [&](PlistDictionary& archive) -> PlistDictionary& { return *objects(archive)[1].dictionary(); };

    struct Case {
        const char* name;
        PlistValue archive;
    };
    // The valid archive has entries 0 to 3, so index 4 is the first one out of range. The signed
    // field rejects ~0ull, which exceeds its maximum, and 1.0, although that value is whole. A
    // string has to be reached through a reference, so inline text fails, and so does a reference
    // to index 1, the node itself.
    const Case cases[] = {
        { "root is not a dictionary", PlistValue(PlistArray { "$null" }) },
        { "wrong $archiver", withNode([](auto& a) { a["$archiver"] = "NSArchiver"; }) },
        { "wrong $version", withNode([](auto& a) { a["$version"] = 99; }) },
        { "missing $top", withNode([](auto& a) { a.erase("$top"); }) },
        { "$top not a dictionary", withNode([](auto& a) { a["$top"] = Uid { 1 }; }) },
        { "missing root", withNode([](auto& a) { a["$top"] = PlistDictionary {}; }) },
        { "root is $null", withNode([](auto& a) { a["$top"] = PlistDictionary { { "root", Uid { 0 } } }; }) },
        { "root not a UID", withNode([](auto& a) { a["$top"] = PlistDictionary { { "root", 1 } }; }) },
        { "root UID out of range", withNode([](auto& a) { a["$top"] = PlistDictionary { { "root", Uid { 4 } } }; }) },
        { "root UID huge", withNode([](auto& a) { a["$top"] = PlistDictionary { { "root", Uid { 0xFFFFFFFFull } } }; }) },
        { "missing $objects", withNode([](auto& a) { a.erase("$objects"); }) },
        { "$objects without $null", withNode([&](auto& a) { objects(a)[0] = "null"; }) },
        { "root is a string", withNode([&](auto& a) { a["$top"] = PlistDictionary { { "root", Uid { 2 } } }; }) },
        { "no $class", withNode([&](auto& a) { rootFields(a).erase("$class"); }) },
        { "$class is $null", withNode([&](auto& a) { rootFields(a)["$class"] = Uid { 0 }; }) },
        { "$class not a dictionary", withNode([&](auto& a) { rootFields(a)["$class"] = Uid { 2 }; }) },
        { "$class out of range", withNode([&](auto& a) { rootFields(a)["$class"] = Uid { 9 }; }) },
        { "$classes missing", withNode([&](auto& a) { objects(a)[3] = PlistDictionary { { "$classname", "TestNode" } }; }) },
        { "$classes not names", withNode([&](auto& a) { objects(a)[3] = classEntry("TestNode", { "TestNode", 3 }); }) },
        { "unknown class", withNode([&](auto& a) { objects(a)[3] = classEntry("Nope", { "Nope", "NSObject" }); }) },
        { "integer field is a string", withNode([&](auto& a) { rootFields(a)["number"] = Uid { 2 }; }) },
        { "integer field too large", withNode([&](auto& a) { rootFields(a)["number"] = ~0ull; }) },
        { "integer field is a real", withNode([&](auto& a) { rootFields(a)["number"] = 1.0; }) },
        { "unsigned field negative", withNode([&](auto& a) { rootFields(a)["$$flags"] = -1; }) },
        { "string field inline", withNode([&](auto& a) { rootFields(a)["label"] = "inline"; }) },
        { "string field is an object", withNode([&](auto& a) { rootFields(a)["label"] = Uid { 1 }; }) },
        { "string field out of range", withNode([&](auto& a) { rootFields(a)["label"] = Uid { 40 }; }) },
        { "object field is a string", withNode([&](auto& a) { rootFields(a)["left"] = Uid { 2 }; }) },
        { "object refers to itself", withNode([&](auto& a) { rootFields(a)["left"] = Uid { 1 }; }) },
        { "two objects refer to each other", withNode([&](auto& a) {
             // Closes a loop of two: the root points right to this entry, which becomes index 4,
             // and it points left to index 1 again. rootFields is called after push_back because a
             // growing array may move its elements.
             PlistDictionary second { { "left", Uid { 1 } }, { "$class", Uid { 3 } } };
             objects(a).push_back(second);
             rootFields(a)["right"] = Uid { 4 };
         }) },
    };
    // Without this check, a mistake in the unchanged archive would let the cases below pass for
    // the wrong reason.
    ASSERT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(withNode([](auto&) {})));
    for (const Case& testCase : cases) {
        auto result = KeyedUnarchiver::unarchivedObjectOfClass<Node>(testCase.archive);
        EXPECT_FALSE(result) << testCase.name;
        auto data = writePropertyList(testCase.archive, PlistFormat::Binary);
        // The altered archive must still be writable as a property list, so that the refusal below
        // is about the archive and not about unreadable bytes.
        ASSERT_TRUE(data) << testCase.name;
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(*data)) << testCase.name;
    }

    for (const char* bytes : { "", "not a property list", "bplist00garbage", "<?xml version=\"1.0\"?><plist><dict>" })
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(Data(bytes, bytes + std::string_view(bytes).size()))) << bytes;
}

// Deep chains must stop with an error before the stack runs out, and a graph that shares
// objects at every level must not be decoded once per path (2^60 here).
TEST(KeyedArchiverTests, DeepAndWideGraphsAreBounded)
{
    // Index 1 holds the class and node i stands at index i + 2. In the loop, objects.size() is the
    // index the current node is about to take, so its child is at size() + 1: for i = 0 the size
    // is 2, the node lands at 2 and refers to 3.
    auto chain = [](std::size_t length, bool shareBothChildren) {
        PlistArray objects { "$null", classEntry("TestNode", { "TestNode", "NSObject" }) };
        for (std::size_t i = 0; i < length; ++i) {
            PlistDictionary fields { { "number", static_cast<long long>(i) }, { "$class", Uid { 1 } } };
            if (i + 1 < length) {
                fields.emplace("left", Uid { objects.size() + 1 });
                if (shareBothChildren)
                    fields.emplace("right", Uid { objects.size() + 1 });
            }
            objects.push_back(fields);
        }
        return archiveWith(objects, Uid { 2 });
    };
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(chain(20000, false)));
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(chain(KeyedUnarchiver::maximumDepth, false)));
    // With 60 nodes whose two children are the same object, visits would double at each level: 1 +
    // 2 + ... + 2^59 comes to 2^60 - 1. Decoding an entry once and reusing it takes 60.
    auto wide = KeyedUnarchiver::unarchivedObjectOfClass<Node>(chain(60, true));
    ASSERT_TRUE(wide) << wide.error().message;
    EXPECT_EQ((*wide)->left, (*wide)->right);
}
