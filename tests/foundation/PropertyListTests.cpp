#include "platform/foundation/PropertyList.h"

#include "tests/common/Files.h"
#include "tests/common/Shell.h"
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace platform;
using testsupport::readWholeFile;
using testsupport::shellQuoted;
using testsupport::TemporaryFolder;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace platform {
// Readable failure messages: the value in XML.
void PrintTo(const PlistValue& value, std::ostream* out)
{
    auto xml = writePropertyList(value, PlistFormat::Xml);
    std::string text = xml ? std::string(xml->begin(), xml->end()) : "<unprintable>";
    auto begin = text.find("<plist");
    *out << (begin == std::string::npos ? text : text.substr(begin));
}
} // namespace platform

namespace {

// Runs a Python snippet with sys.argv[1] set to `path`, returning its standard output.
std::string runPython(const std::string& script, const std::string& path)
{
    TemporaryFolder folder { "plist-test" };
    auto scriptPath = folder.write("script.py", script).string();
    auto output = folder.file("output.txt");
    auto command = "python3 " + shellQuoted(scriptPath) + " " + shellQuoted(path) + " > " + shellQuoted(output) + " 2>&1";
    int status = std::system(command.c_str());
    auto text = readWholeFile(output);
    EXPECT_EQ(status, 0) << text;
    return text;
}

PlistValue sampleValues(bool withUid)
{
    PlistDictionary nested { { "list", PlistArray { 1, "two", 3.5 } }, { "empty", PlistDictionary {} } };
    PlistDictionary values {
        { "minusOne", -1 },
        { "zero", 0 },
        { "three", 3 },
        { "threePointZero", 3.0 },
        { "int64Max", std::numeric_limits<std::int64_t>::max() },
        { "int64Min", std::numeric_limits<std::int64_t>::min() },
        { "twoToThe63", 9223372036854775808ULL },
        { "uint64Max", std::numeric_limits<std::uint64_t>::max() },
        { "tenth", 0.1 },
        { "yes", true },
        { "no", false },
        { "empty", "" },
        { "unicode", "h\xC3\xA9llo \xE2\x9C\x93" },
        { "bytes", Data { 0, 1, 0x7F, 0xFF } },
        { "date", Date { 725857445.25 } },
        { "halfSecondBefore", Date { -0.5 } },
        { "longBefore", Date { -86400.75 } },
        { "nested", nested },
    };
    if (withUid)
        values.emplace("uid", Uid { 7 });
    return values;
}

// NaN is the one value not equal to itself, so equality cannot tell whether it survived.
bool holdsNaN(const PlistValue& value)
{
    if (value.isReal())
        return std::isnan(*value.number());
    if (auto array = value.array())
        return std::any_of(array->begin(), array->end(), holdsNaN);
    if (auto dictionary = value.dictionary())
        return std::any_of(dictionary->begin(), dictionary->end(), [](const auto& entry) { return holdsNaN(entry.second); });
    return false;
}

PlistDictionary dictionaryOf(const PlistValue& value)
{
    auto dictionary = value.dictionary();
    return dictionary ? *dictionary : PlistDictionary {};
}

struct FormatCase {
    PlistFormat format;
    const char* name;
};
const FormatCase formats[] = { { PlistFormat::Xml, "xml" }, { PlistFormat::Binary, "binary" } };

std::string bigEndian(std::uint64_t value, std::size_t width)
{
    std::string bytes;
    for (std::size_t index = width; index-- > 0;)
        bytes.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
    return bytes;
}

// A binary property list of `objects` (each its marker and contents, references `width` bytes
// wide), whose root is the first.
Data binaryList(const std::vector<std::string>& objects, std::size_t width = 1)
{
    std::string bytes = "bplist00";
    std::string table;
    for (const auto& object : objects) {
        table += bigEndian(bytes.size(), width);
        bytes += object;
    }
    std::size_t tableOffset = bytes.size();
    bytes += table;
    bytes += std::string(6, '\0') + bigEndian(width, 1) + bigEndian(width, 1);
    bytes += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(tableOffset, 8);
    return Data(bytes.begin(), bytes.end());
}

Data oneObjectBinaryList(std::string_view object)
{
    return binaryList({ std::string(object) });
}

} // namespace

TEST(PropertyList, RoundTripKeepsEveryTypeInBothFormats)
{
    auto original = sampleValues(true);
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        auto bytes = writePropertyList(original, format.format);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        auto back = readPropertyList(*bytes);
        ASSERT_TRUE(back.ok()) << back.error().message;
        // Dates lose sub-second precision in XML; compare them apart.
        auto expected = dictionaryOf(original);
        auto actual = dictionaryOf(*back);
        if (format.format == PlistFormat::Xml) {
            for (const char* key : { "date", "halfSecondBefore", "longBefore" }) {
                EXPECT_NEAR(actual.at(key).date()->secondsSinceReferenceDate, expected.at(key).date()->secondsSinceReferenceDate, 1.0) << key;
                actual.erase(key);
                expected.erase(key);
            }
        }
        for (const auto& [key, value] : expected)
            EXPECT_EQ(actual[key], value) << key;
        EXPECT_EQ(actual.size(), expected.size());
        EXPECT_EQ(back->find("three")->type(), PlistValue::Type::Integer);
        EXPECT_EQ(back->find("threePointZero")->type(), PlistValue::Type::Real);
        EXPECT_EQ(back->find("uint64Max")->type(), PlistValue::Type::UnsignedInteger);
        EXPECT_EQ(back->find("minusOne")->type(), PlistValue::Type::Integer);
    }
}

TEST(PropertyList, PythonReadsWhatWeWriteWithItsTypes)
{
    const char* script = R"(import plistlib, sys
data = plistlib.load(open(sys.argv[1], 'rb'))
for key in sorted(data):
    value = data[key]
    if hasattr(value, 'isoformat'):
        value = value.isoformat(timespec='seconds')
    print(key, type(data[key]).__name__, repr(value))
)";
    const char* expected = R"(bytes bytes b'\x00\x01\x7f\xff'
date datetime '2024-01-02T03:04:05'
empty str ''
halfSecondBefore datetime '2000-12-31T23:59:59'
int64Max int 9223372036854775807
int64Min int -9223372036854775808
longBefore datetime '2000-12-30T23:59:59'
minusOne int -1
nested dict {'empty': {}, 'list': [1, 'two', 3.5]}
no bool False
tenth float 0.1
three int 3
threePointZero float 3.0
twoToThe63 int 9223372036854775808
uint64Max int 18446744073709551615
unicode str 'héllo ✓'
yes bool True
zero int 0
)";
    TemporaryFolder folder { "plist-test" };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        auto path = folder.file(std::string("ours.") + format.name);
        ASSERT_TRUE(writePropertyListFile(path, sampleValues(false), format.format).ok());
        EXPECT_EQ(runPython(script, path), expected);
    }
}

TEST(PropertyList, ReadsPythonFilesWithExactTypes)
{
    const char* script = R"(import plistlib, sys, datetime
value = {
    'minusOne': -1, 'zero': 0, 'three': 3, 'threePointZero': 3.0,
    'int64Max': 2**63 - 1, 'int64Min': -2**63, 'twoToThe63': 2**63, 'uint64Max': 2**64 - 1,
    'tenth': 0.1, 'yes': True, 'no': False, 'empty': '', 'unicode': 'h\u00e9llo \u2713',
    'bytes': b'\x00\x01\x7f\xff', 'date': datetime.datetime(2024, 1, 2, 3, 4, 5),
    'nested': {'list': [1, 'two', 3.5], 'empty': {}},
}
base = sys.argv[1]
open(base + '.xml', 'wb').write(plistlib.dumps(value))
value['uid'] = plistlib.UID(7)
open(base + '.binary', 'wb').write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
)";
    TemporaryFolder folder { "plist-test" };
    runPython(script, folder.file("python"));
    auto expected = dictionaryOf(sampleValues(true));
    for (const char* key : { "halfSecondBefore", "longBefore" })
        expected.erase(key);
    expected.insert_or_assign("date", Date { 725857445 });
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        auto read = readPropertyListFile(folder.file(std::string("python.") + format.name));
        ASSERT_TRUE(read.ok()) << read.error().message;
        auto want = expected;
        if (format.format == PlistFormat::Xml)
            want.erase("uid");
        EXPECT_EQ(dictionaryOf(*read), want);
    }
}

TEST(PropertyList, NumberAccessorsKeepIntegersAndRealsApart)
{
    struct Case {
        PlistValue value;
        std::optional<std::int64_t> exactInteger;
        std::optional<double> number;
    };
    const Case cases[] = {
        { 3, 3, 3.0 },
        { 3.0, 3, 3.0 },
        { 3.5, std::nullopt, 3.5 },
        { -0.0, 0, -0.0 },
        { 1e19, std::nullopt, 1e19 },
        { 9223372036854775808.0, std::nullopt, 9223372036854775808.0 },
        { std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::numeric_limits<double>::quiet_NaN() },
        { std::numeric_limits<std::uint64_t>::max(), std::nullopt, 18446744073709551615.0 },
        { true, std::nullopt, 1.0 },
        { "3", std::nullopt, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.value));
        EXPECT_EQ(test.value.exactInteger(), test.exactInteger);
        auto number = test.value.number();
        ASSERT_EQ(number.has_value(), test.number.has_value());
        if (!number)
            continue;
        // NaN equals nothing, itself included; the sign tells -0.0 from 0.0.
        if (std::isnan(*test.number)) {
            EXPECT_TRUE(std::isnan(*number)) << *number;
        } else {
            EXPECT_EQ(*number, *test.number);
            EXPECT_EQ(std::signbit(*number), std::signbit(*test.number));
        }
    }
    EXPECT_NE(PlistValue(3), PlistValue(3.0));
    EXPECT_EQ(PlistValue(3u), PlistValue(3));
    EXPECT_FALSE(PlistValue(std::numeric_limits<std::uint64_t>::max()).int64());
    EXPECT_FALSE(PlistValue(-1).uint64());
}

TEST(PropertyList, DamagedInputIsAnErrorNeverACrash)
{
    auto binary = *writePropertyList(sampleValues(true), PlistFormat::Binary);
    auto xml = *writePropertyList(sampleValues(true), PlistFormat::Xml);

    // A binary list cut anywhere has lost its trailer and is refused. Whatever else the reader
    // accepts from damaged bytes, it can write back in binary and read again unchanged.
    for (std::size_t length = 0; length < binary.size(); ++length)
        EXPECT_FALSE(readPropertyList(Data(binary.begin(), binary.begin() + static_cast<std::ptrdiff_t>(length)))) << length;
    std::size_t accepted = 0;
    auto expectWritableBack = [&](const Data& bytes) {
        auto value = readPropertyList(bytes);
        if (!value)
            return;
        ++accepted;
        auto written = writePropertyList(*value, PlistFormat::Binary);
        ASSERT_TRUE(written) << written.error().message;
        auto again = readPropertyList(*written);
        ASSERT_TRUE(again) << again.error().message;
        if (holdsNaN(*value))
            EXPECT_EQ(writePropertyList(*again, PlistFormat::Binary).valueOr(Data()), *written);
        else
            EXPECT_EQ(*again, *value);
    };
    for (std::size_t length = 0; length < xml.size(); ++length)
        expectWritableBack(Data(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(length)));
    // Random corruption of single bytes, then plain noise.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        auto bytes = round % 2 ? binary : xml;
        for (int flips = 0; flips < 3; ++flips)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        expectWritableBack(bytes);
    }
    for (int round = 0; round < 200; ++round) {
        Data noise(random() % 300);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        if (round % 2)
            std::copy_n("bplist00", std::min<std::size_t>(8, noise.size()), noise.begin());
        expectWritableBack(noise);
    }
    // The corruption must leave some copies readable, or the round trip above checked nothing.
    EXPECT_GT(accepted, 100u);

    // An array that holds itself.
    Data cycle { 'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00, 0x08 };
    Data trailer(32, 0);
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = 10;
    cycle.insert(cycle.end(), trailer.begin(), trailer.end());
    EXPECT_FALSE(readPropertyList(cycle).ok());

    // A key holding a NUL character, in both formats.
    Data nulKey { 'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x53, 'a', 0, 'b', 0x10, 0x01, 0x08, 0x0B, 0x0F };
    Data nulTrailer(32, 0);
    nulTrailer[6] = 1;
    nulTrailer[7] = 1;
    nulTrailer[15] = 3;
    nulTrailer[31] = 17;
    nulKey.insert(nulKey.end(), nulTrailer.begin(), nulTrailer.end());
    EXPECT_FALSE(readPropertyList(nulKey).ok());
    EXPECT_FALSE(readPropertyList(std::string_view("<plist version=\"1.0\"><dict><key>a&#0;b</key><integer>1</integer></dict></plist>")));

    for (std::string_view text : { "", "bplist00", "hello", "<plist version=\"1.0\"><dict><key>a</key></plist>" })
        EXPECT_FALSE(readPropertyList(text).ok()) << text;
}

// libplist hands dates out as whole seconds and microseconds; within the second before the
// reference date that used to flip the sign, and anything finer than a microsecond was lost.
TEST(PropertyList, DatesKeepTheirExactValue)
{
    // -0.50390625 as the binary format's big-endian double.
    auto stored = readPropertyList(oneObjectBinaryList(std::string_view("\x33\xBF\xE0\x20\0\0\0\0\0", 9)));
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(*stored, PlistValue(Date { -0.50390625 }));

    // No format can write a date that is not finite, so such a date is refused on read: a
    // preferences domain holding one could never be saved again.
    for (auto bits : { std::string_view("\x33\x7F\xF8\0\0\0\0\0\0", 9), std::string_view("\x33\xFF\xF0\0\0\0\0\0\0", 9) })
        EXPECT_FALSE(readPropertyList(oneObjectBinaryList(bits)).ok());

    for (double seconds : { -0.50390625, -1e-7, -0.9999999, 0.1234567891, -86400.000001, 725857445.123456789 }) {
        auto bytes = writePropertyList(Date { seconds }, PlistFormat::Binary);
        ASSERT_TRUE(bytes) << seconds;
        auto back = readPropertyList(*bytes);
        ASSERT_TRUE(back) << seconds;
        EXPECT_EQ(back->date()->secondsSinceReferenceDate, seconds);
    }
}

// Whatever is read must be writable again: a string the writer refuses would make every later
// save of the preferences domain holding it fail.
TEST(PropertyList, TextTheWriterCannotEncodeIsRefusedOnRead)
{
    struct Case {
        const char* name;
        Data bytes;
    };
    auto text = [](std::string_view bytes) { return Data(bytes.begin(), bytes.end()); };
    const Case cases[] = {
        { "XML string with a stray byte", text("<plist version=\"1.0\"><string>\xAA</string></plist>") },
        { "XML key with a stray byte", text("<plist version=\"1.0\"><dict><key>\xFF</key><integer>1</integer></dict></plist>") },
        { "XML surrogate reference", text("<plist version=\"1.0\"><string>&#xD800;</string></plist>") },
        { "binary ASCII string above 0x7F", oneObjectBinaryList("\x51\x80") },
        { "binary UTF-16 NUL", oneObjectBinaryList(std::string_view("\x61\0\0", 3)) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(readPropertyList(c.bytes)) << c.name;
}

// libplist copies an object once per reference, recurses once per level and aborts on cycles
// of some shapes, so such files are refused before it sees them, and in bounded time.
TEST(PropertyList, SharedAndDeepStructuresAreRefusedBeforeTheyExpand)
{
    // Each array refers twice to the next: 25 objects, 2^25 nodes once copied out.
    auto fan = [](std::size_t levels) {
        std::vector<std::string> objects;
        for (std::size_t level = 0; level < levels; ++level)
            objects.push_back("\xA2" + bigEndian(level + 1, 1) + bigEndian(level + 1, 1));
        objects.push_back("\x10\x01");
        return binaryList(objects);
    };
    auto nestedBinary = [](std::size_t levels) {
        std::vector<std::string> objects;
        for (std::size_t level = 0; level < levels; ++level)
            objects.push_back("\xA1" + bigEndian(level + 1, 4));
        objects.push_back("\x10\x01");
        return binaryList(objects, 4);
    };
    auto nestedXml = [](std::size_t levels) {
        std::string text = "<plist version=\"1.0\">";
        for (std::size_t level = 0; level < levels; ++level)
            text += "<array>";
        for (std::size_t level = 0; level < levels; ++level)
            text += "</array>";
        text += "</plist>";
        return Data(text.begin(), text.end());
    };

    struct Case {
        const char* name;
        Data bytes;
        bool readable;
    };
    const Case cases[] = {
        { "shared arrays, 2^8 nodes", fan(8), true },
        { "shared arrays, 2^25 nodes", fan(24), false },
        { "binary nesting within the limit", nestedBinary(400), true },
        { "binary nesting of 200000", nestedBinary(200000), false },
        { "XML nesting within the limit", nestedXml(400), true },
        { "XML nesting of 200000", nestedXml(200000), false },
        { "dictionary whose value is itself", binaryList({ "\xD1\x01\x00"s, "\x51k" }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readPropertyList(c.bytes).ok(), c.readable) << c.name;
}

// libplist reads and writes a reference in at most four bytes, while the format and other
// writers allow eight; a property list keeps any of them, never cut short.
TEST(PropertyList, ReferencesOfEveryWidthSurviveBothFormats)
{
    for (std::uint64_t reference : { 0ULL, 255ULL, 256ULL, 65535ULL, 65536ULL, 4294967295ULL, 4294967296ULL,
             1099511627779ULL, 18446744073709551615ULL }) {
        SCOPED_TRACE(reference);
        // A reference of the same low four bytes beside a wide one stays itself.
        PlistValue value = PlistDictionary { { "wide", Uid { reference } }, { "low", Uid { reference & 0xFFFFFFFFu } },
            { "list", PlistArray { Uid { reference }, Uid { 7 }, 7 } } };
        for (const auto& format : formats) {
            SCOPED_TRACE(format.name);
            auto written = writePropertyList(value, format.format);
            ASSERT_TRUE(written) << written.error().message;
            auto read = readPropertyList(*written);
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(*read, value);
        }
    }

    // Written by others: five and eight bytes wide, and an XML reference above four bytes.
    EXPECT_EQ(readPropertyList(oneObjectBinaryList("\x84\x01\x00\x00\x00\x02"sv)).valueOr(PlistValue()), PlistValue(Uid { 4294967298u }));
    EXPECT_EQ(readPropertyList(oneObjectBinaryList("\x87\x00\x00\x00\x01\x00\x00\x00\x00"sv)).valueOr(PlistValue()),
        PlistValue(Uid { 4294967296u }));
    EXPECT_EQ(readPropertyList(binaryList({ "\xA3\x01\x02\x03", "\x80\x05", "\x87\x00\x00\x00\x01\x00\x00\x00\x05"s, "\x10\x05" }))
                  .valueOr(PlistValue()),
        PlistValue(PlistArray { Uid { 5 }, Uid { 4294967301u }, 5 }));
    std::string xml = "<plist version=\"1.0\"><dict><key>CF$UID</key><integer>4294967296</integer></dict></plist>";
    EXPECT_EQ(readPropertyList(xml).valueOr(PlistValue()), PlistValue(Uid { 4294967296u }));
    // Nine bytes hold no 64-bit reference.
    EXPECT_FALSE(readPropertyList(oneObjectBinaryList("\x88\x01\x00\x00\x00\x00\x00\x00\x00\x00"sv)));
}

// Only XML spells a reference as a {"CF$UID": n} dictionary; in a binary file that dictionary is
// ordinary data and stays one.
TEST(PropertyList, OnlyXmlReadsTheReferenceDictionaryAsAReference)
{
    PlistValue dictionary = PlistDictionary { { "CF$UID", 5 } };
    auto binary = writePropertyList(dictionary, PlistFormat::Binary);
    ASSERT_TRUE(binary);
    EXPECT_EQ(readPropertyList(*binary).valueOr(PlistValue()), dictionary);
    auto xml = writePropertyList(dictionary, PlistFormat::Xml);
    ASSERT_TRUE(xml);
    EXPECT_EQ(readPropertyList(*xml).valueOr(PlistValue()), PlistValue(Uid { 5 }));
}

TEST(PropertyList, RefusesStringsItCannotEncode)
{
    for (const auto* text : { "bad \xC3", "\xED\xA0\x80", "\xC0\xAF" }) {
        EXPECT_FALSE(writePropertyList(PlistArray { text }, PlistFormat::Binary).ok());
        EXPECT_FALSE(writePropertyList(PlistDictionary { { text, 1 } }, PlistFormat::Xml).ok());
    }
    EXPECT_FALSE(writePropertyList(std::string("a\0b", 3), PlistFormat::Binary).ok());
}

// A binary date is any finite double; the XML text holds years 1000 to 9999 only. A date far
// from today that another writer stored (the year 2100, say) must be writable again, or every
// later save of its preferences domain would fail.
TEST(PropertyList, DatesAreWritableWhereverTheirFormatCanHoldThem)
{
    struct Case {
        double seconds;
        bool binary;
        bool xml;
    } const cases[] = {
        { 3'124'137'600.0, true, true }, // 2100-01-01
        { -3'100'000'000.0, true, true }, // 1902
        { 252'423'993'599.0, true, true }, // the last second of 9999
        { 252'423'993'600.0, true, false },
        { -31'588'531'200.0, true, true }, // 1000-01-01
        { -31'588'531'201.0, true, false },
        { 1e12, true, false },
        { std::numeric_limits<double>::quiet_NaN(), false, false },
        { std::numeric_limits<double>::infinity(), false, false },
    };
    for (const auto& test : cases) {
        PlistValue value = PlistDictionary { { "date", Date { test.seconds } } };
        auto binary = writePropertyList(value, PlistFormat::Binary);
        auto xml = writePropertyList(value, PlistFormat::Xml);
        EXPECT_EQ(binary.ok(), test.binary) << test.seconds;
        EXPECT_EQ(xml.ok(), test.xml) << test.seconds;
        if (binary) {
            EXPECT_EQ(readPropertyList(*binary).valueOr(PlistValue()), value) << test.seconds;
        }
        if (xml) {
            EXPECT_EQ(readPropertyList(*xml).valueOr(PlistValue()), value) << test.seconds;
        }
    }
}

TEST(PropertyList, FileWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    TemporaryFolder folder { "plist-test" };
    auto path = folder.file("a.plist");
    ASSERT_TRUE(writePropertyListFile(path, PlistDictionary { { "a", 1 } }).ok());
    ASSERT_TRUE(writePropertyListFile(path, PlistDictionary { { "b", 2 } }, PlistFormat::Xml).ok());
    EXPECT_EQ(*readPropertyListFile(path), PlistValue(PlistDictionary { { "b", 2 } }));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    EXPECT_FALSE(writePropertyListFile(folder.file("missing/a.plist"), PlistDictionary {}).ok());
    EXPECT_FALSE(readPropertyListFile(folder.file("absent.plist")).ok());
}
