/*
 * Checks that registering the four OpenRunde font files reports one diagnostic line per file in a
 * fixed order, and that font requests pick the right face and weight. The fixture holds a resource
 * folder, fills it with copies of Inter under the OpenRunde names, and captures the lines that
 * registerCustomFont() writes. Tests that need real font files skip when Inter cannot be copied;
 * the weight table at the end needs no files.
 */
#include "ui/kit/Typography.h"
#include "support/ReplicateFixture.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A real font file of the installed Inter family (fonts-inter), to stand in for an OpenRunde
// face: the face names come from the file names, not from the files.
QString installedInter(const QString& fileName) {
    // Folders named "fonts" under the system's data locations, in order of priority; the first one
    // that holds the file decides.
    const QStringList roots =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("fonts"),
                                  QStandardPaths::LocateDirectory);
    for (const QString& root : roots) {
        QDirIterator files(root, {fileName}, QDir::Files, QDirIterator::Subdirectories);
        if (files.hasNext())
            return files.next();
    }
    // The empty path means not found; provideAll() turns it into false.
    return {};
}

class RegisterCustomFontTest : public ::testing::Test {
protected:
    // QFile::copy() does not create missing folders, so "fonts" has to exist before provideAll()
    // copies into it.
    void SetUp() override { ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("fonts"))); }

    // Copies Inter's four faces into the resources as the four OpenRunde files; false when
    // Inter is not installed.
    bool provideAll() {
        // The left name is the face as registerCustomFont() reports it, the right one Inter's
        // file; note "Semibold" against "SemiBold".
        const std::pair<const char16_t*, const char16_t*> faces[] = {
            {u"OpenRunde-Regular", u"Inter-Regular.otf"},
            {u"OpenRunde-Medium", u"Inter-Medium.otf"},
            {u"OpenRunde-Semibold", u"Inter-SemiBold.otf"},
            {u"OpenRunde-Bold", u"Inter-Bold.otf"}};
        for (const auto& [face, file] : faces) {
            const QString source = installedInter(QString::fromUtf16(file));
            // QFile::copy() also gives false when the target already exists, so provideAll() works
            // once per folder.
            if (source.isEmpty() || !QFile::copy(source, fontPath(QString::fromUtf16(face))))
                return false;
        }
        return true;
    }
    QString fontPath(const QString& face) const {
        return QDir(resources.path())
            .filePath(QStringLiteral("fonts/") + face + QStringLiteral(".otf"));
    }
    // The capture starts just before the call, so the returned lines are those of this one
    // registration.
    QStringList registrationLines(bool report = true) {
        test::CapturedDiagnostics diagnostics;
        registerCustomFont(report);
        return diagnostics.lines();
    }

    test::ScopedResources resources;
};

TEST_F(RegisterCustomFontTest, NoFontFilesGiveFourNotFoundLinesInListOrder) {
    EXPECT_EQ(registrationLines(),
              (QStringList{
                  QStringLiteral("⚠️ Font file not found: OpenRunde-Regular"),
                  QStringLiteral("⚠️ Font file not found: OpenRunde-Medium"),
                  QStringLiteral("⚠️ Font file not found: OpenRunde-Semibold"),
                  QStringLiteral("⚠️ Font file not found: OpenRunde-Bold"),
              }));
    // The window's start, unless asked to be verbose, says nothing of it.
    EXPECT_EQ(registrationLines(false), QStringList());
    // The screens still get a face: Inter where it is installed.
    if (QFontDatabase::hasFamily(QStringLiteral("Inter"))) {
        // QFont holds what was asked for; QFontInfo tells which family was really matched.
        EXPECT_EQ(QFontInfo(openRunde(14, QFont::Normal)).family(), QStringLiteral("Inter"));
    }
}

TEST_F(RegisterCustomFontTest, AllFourFilesAreRegisteredInListOrder) {
    if (!provideAll())
        GTEST_SKIP() << "fonts-inter is not installed";
    EXPECT_EQ(registrationLines(), (QStringList{
                                       QStringLiteral("✅ Registered OpenRunde-Regular"),
                                       QStringLiteral("✅ Registered OpenRunde-Medium"),
                                       QStringLiteral("✅ Registered OpenRunde-Semibold"),
                                       QStringLiteral("✅ Registered OpenRunde-Bold"),
                                   }));
    // The font requests now name the registered family first, at the face's weight.
    const QFont bold = openRunde(20, QFont::Bold);
    // The family name comes from inside the font file, and the files are copies of Inter, so
    // "Inter" is expected and not "OpenRunde".
    EXPECT_EQ(bold.families().first(), QStringLiteral("Inter"));
    EXPECT_EQ(QFontInfo(bold).weight(), QFont::Bold);
}

TEST_F(RegisterCustomFontTest, DamagedFileIsReportedAndTheLoopGoesOn) {
    if (!provideAll())
        GTEST_SKIP() << "fonts-inter is not installed";
    QFile::remove(fontPath(QStringLiteral("OpenRunde-Medium")));
    // The 1200 bytes (30 times 40) begin with OTTO, the signature of an OpenType font, so the file
    // looks like one until its tables are read.
    resources.writeFile(QStringLiteral("fonts/OpenRunde-Medium.otf"),
                        QByteArray("OTTO this is not a font at all").repeated(40));
    const QStringList lines = registrationLines();
    // An assertion that ends the test, since the lines below index into the list.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("✅ Registered OpenRunde-Regular"));
    const QString failed = QStringLiteral("❌ Failed to register OpenRunde-Medium: ");
    EXPECT_TRUE(lines[1].startsWith(failed)) << lines[1].toStdString();
    EXPECT_GT(lines[1].size(), failed.size()) << "the line names a reason";
    EXPECT_EQ(lines[2], QStringLiteral("✅ Registered OpenRunde-Semibold"));
    EXPECT_EQ(lines[3], QStringLiteral("✅ Registered OpenRunde-Bold"));
}

TEST(OpenRunde, ChoosesTheFaceByWeight) {
    struct Case {
        QFont::Weight asked;
        const char* face;
        QFont::Weight drawn;
    };
    // Weights above Bold fall back to Bold and those below Normal to Regular, so `drawn` differs
    // from `asked` at both ends: Black (900) is drawn as Bold (700), Thin (100) as Normal (400).
    const Case cases[] = {
        {QFont::Black, "OpenRunde-Bold", QFont::Bold},
        {QFont::ExtraBold, "OpenRunde-Bold", QFont::Bold},
        {QFont::Bold, "OpenRunde-Bold", QFont::Bold},
        {QFont::DemiBold, "OpenRunde-Semibold", QFont::DemiBold},
        {QFont::Medium, "OpenRunde-Medium", QFont::Medium},
        {QFont::Normal, "OpenRunde-Regular", QFont::Normal},
        {QFont::Light, "OpenRunde-Regular", QFont::Normal},
        {QFont::ExtraLight, "OpenRunde-Regular", QFont::Normal},
        {QFont::Thin, "OpenRunde-Regular", QFont::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(openRundeFaceName(c.asked), QString::fromLatin1(c.face));
        const QFont font = openRunde(12, c.asked);
        EXPECT_EQ(font.weight(), c.drawn);
        EXPECT_EQ(font.pixelSize(), 12);
    }
    EXPECT_EQ(openRunde(24, QFont::Light).pixelSize(), 24);
}

} // namespace
} // namespace quorvel
