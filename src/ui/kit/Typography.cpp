#include "ui/kit/Typography.h"

#include "platform/AppResources.h"
#include "platform/Diagnostics.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <algorithm>

namespace quorvel {

namespace {

// The family under which each registered face was added, by face name. Filled once at start
// (GUI thread) and read by every font request after it.
QHash<QString, QString>& registeredFamilies() {
    static QHash<QString, QString> families;
    return families;
}

// The weight that selects a face within its family.
QFont::Weight faceWeight(const QString& face) {
    if (face == u"OpenRunde-Bold")
        return QFont::Bold;
    if (face == u"OpenRunde-Semibold")
        return QFont::DemiBold;
    if (face == u"OpenRunde-Medium")
        return QFont::Medium;
    return QFont::Normal;
}

// Registers one font file; on failure the reason, as the user can act on it. The faces are
// registered from memory, so that replacing or removing the files while the program runs
// cannot take a face away from the screens.
QString registerFile(const QString& face, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0)
        return QStringLiteral("the file is not a font that can be read");
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return QStringLiteral("the file holds no font family");
    registeredFamilies().insert(face, families.first());
    return {};
}

} // namespace

const QStringList& openRundeFaceNames() {
    static const QStringList names{
        QStringLiteral("OpenRunde-Regular"), QStringLiteral("OpenRunde-Medium"),
        QStringLiteral("OpenRunde-Semibold"), QStringLiteral("OpenRunde-Bold")};
    return names;
}

void registerCustomFont(bool report) {
    const auto say = [report](const QString& line) {
        if (report)
            platform::diagnostic(line);
    };
    for (const QString& name : openRundeFaceNames()) {
        const QString path =
            platform::resourcePath(QStringLiteral("fonts/") + name, QStringLiteral("otf"));
        if (path.isEmpty()) {
            say(QStringLiteral("⚠️ Font file not found: ") + name);
            continue;
        }
        const QString failure = registerFile(name, path);
        if (failure.isNull())
            say(QStringLiteral("✅ Registered ") + name);
        else
            say(QStringLiteral("❌ Failed to register ") + name + QStringLiteral(": ") + failure);
    }
}

QString openRundeFaceName(QFont::Weight weight) {
    switch (weight) {
    case QFont::Bold:
    case QFont::ExtraBold:
    case QFont::Black:
        return QStringLiteral("OpenRunde-Bold");
    case QFont::DemiBold:
        return QStringLiteral("OpenRunde-Semibold");
    case QFont::Medium:
        return QStringLiteral("OpenRunde-Medium");
    default:
        return QStringLiteral("OpenRunde-Regular");
    }
}

QFont openRunde(qreal size, QFont::Weight weight) {
    const QString face = openRundeFaceName(weight);
    QStringList families;
    if (const auto found = registeredFamilies().constFind(face);
        found != registeredFamilies().cend())
        families.append(*found);
    families.append(QStringLiteral("OpenRunde"));
    // Inter is the face OpenRunde is drawn from, so it stands in closest when a file is
    // missing; without it the font system's default face follows.
    families.append(QStringLiteral("Inter"));
    families.removeDuplicates();

    QFont font;
    font.setFamilies(families);
    font.setWeight(faceWeight(face));
    font.setPixelSize(std::max(1, qRound(size)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace quorvel
