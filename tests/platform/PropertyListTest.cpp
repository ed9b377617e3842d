/*
 * Feeds XML property lists to the parser as text and through a Config.plist in a temporary
 * resources folder, and checks the values that come out. Parsing is all or nothing: one bad
 * element anywhere yields no dictionary, not a partial one. The configuration tests build on that,
 * since a damaged file must look the same to callers as a key that is not there. They also keep
 * apart values that are empty, absent or of another type.
 */
#include "platform/PropertyList.h"
#include "platform/Configuration.h"
#include "support/ScopedEnvironment.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The content goes in exactly as given, without escaping or checking, so tests can pass broken XML
// and still have a correct header and root around it.
QByteArray plist(const QByteArray& content) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
           content + "</plist>";
}

TEST(PropertyListTest, ReadsEveryValueKind) {
    const auto dict = platform::parsePropertyList(plist(R"(<dict>
  <key>text</key><string>a &amp; b</string>
  <key>empty</key><string/>
  <key>count</key><integer>-42</integer>
  <key>ratio</key><real>0.25</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>bytes</key><data>AAEC</data>
  <key>when</key><date>2024-05-01T14:03:22Z</date>
  <key>list</key><array><string>x</string><integer>1</integer></array>
  <key>nested</key><dict><key>inner</key><string>y</string></dict>
</dict>)"));
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(dict->value(QStringLiteral("text")).toString(), QStringLiteral("a & b"));
    EXPECT_EQ(dict->value(QStringLiteral("empty")).toString(), QString());
    EXPECT_EQ(dict->value(QStringLiteral("count")).toLongLong(), -42);
    EXPECT_DOUBLE_EQ(dict->value(QStringLiteral("ratio")).toDouble(), 0.25);
    EXPECT_TRUE(dict->value(QStringLiteral("yes")).toBool());
    EXPECT_FALSE(dict->value(QStringLiteral("no")).toBool());
    // AAEC is base64 for the bytes 0, 1 and 2. The length 3 is needed because the first byte is
    // zero, and without it the expected array would be empty.
    EXPECT_EQ(dict->value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\x01\x02", 3));
    // Midnight UTC on that day is 1714521600; 14 h 3 min 22 s add 50602, giving 1714572202.
    // Reading the time as local would miss this wherever the zone differs from UTC.
    EXPECT_EQ(dict->value(QStringLiteral("when")).toDateTime().toSecsSinceEpoch(), 1714572202);
    EXPECT_EQ(dict->value(QStringLiteral("list")).toList().size(), 2);
    EXPECT_EQ(
        dict->value(QStringLiteral("nested")).toMap().value(QStringLiteral("inner")).toString(),
        QStringLiteral("y"));
}

// Each input breaks a single rule, and in the wrapped ones the root element is intact, so a
// failure points to the rule that is no longer enforced.
TEST(PropertyListTest, MalformedInputGivesNoValue) {
    for (const QByteArray& bad : {
             QByteArray(), QByteArray("not xml at all"),
             plist("<array><string>x</string></array>"),             // not a dict
             plist("<dict><key>a</key></dict>"),                     // key without value
             plist("<dict><key>a</key><integer>x</integer></dict>"), // bad number
             plist("<dict><key>a</key><string>unclosed</dict>"),     // broken XML
             plist("<dict><key>a</key><mystery/></dict>"),           // unknown element
         }) {
        EXPECT_FALSE(platform::parsePropertyList(bad).has_value()) << bad.constData();
    }
    // Nesting far deeper than any configuration is refused, not followed down the stack.
    const QByteArray deep = plist("<dict><key>a</key>" + QByteArray("<array>").repeated(200000) +
                                  QByteArray("</array>").repeated(200000) + "</dict>");
    EXPECT_FALSE(platform::parsePropertyList(deep).has_value());
    EXPECT_FALSE(platform::readPropertyList(QStringLiteral("/nonexistent/Config.plist")));
}

TEST(ConfigurationTest, EnvironmentPresenceAndPlistText) {
    test::ScopedResources resources;
    resources.writeFile(QStringLiteral("Config.plist"),
                        plist("<dict><key>TEXT</key><string>v</string>"
                              "<key>NUMBER</key><integer>3</integer></dict>"));
    test::ScopedEnvironment environment;
    environment.set("QUORVEL_TEST_EMPTY", "").unset("QUORVEL_TEST_UNSET");
    // A variable set to nothing is present with an empty text, while an unset one has no value.
    // Callers can tell the two apart only if this difference is kept.
    EXPECT_EQ(platform::environmentValue("QUORVEL_TEST_EMPTY"), QString());
    EXPECT_EQ(platform::environmentValue("QUORVEL_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(platform::configPlistString(QStringLiteral("TEXT")), QStringLiteral("v"));
    // The integer 3 is not turned into the text "3": the string lookup gives nothing, although the
    // next line shows that the key is there.
    EXPECT_EQ(platform::configPlistString(QStringLiteral("NUMBER")), std::nullopt);
    EXPECT_TRUE(platform::configPlistValue(QStringLiteral("NUMBER")).has_value());
    EXPECT_EQ(platform::configPlistString(QStringLiteral("MISSING")), std::nullopt);
}

// TEXT is complete in this file, but the dictionary and the root are never closed, so even the
// readable key must not be used.
TEST(ConfigurationTest, DamagedPlistCountsAsAbsent) {
    test::ScopedResources resources;
    resources.writeFile(QStringLiteral("Config.plist"), "<plist><dict><key>TEXT</key>");
    EXPECT_EQ(platform::configPlistString(QStringLiteral("TEXT")), std::nullopt);
}

} // namespace
