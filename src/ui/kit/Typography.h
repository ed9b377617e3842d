#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace quorvel {

// The four faces of the application's type family, by PostScript name, in the order they
// are registered: "OpenRunde-Regular", "OpenRunde-Medium", "OpenRunde-Semibold",
// "OpenRunde-Bold". Each is the file <resources>/fonts/<name>.otf.
const QStringList& openRundeFaceNames();

// Makes the four faces known to this process; with `report`, one line per face through the
// diagnostic sink: "✅ Registered <name>", "⚠️ Font file not found: <name>" or
// "❌ Failed to register <name>: <reason>" (without, a face that is missing or damaged is
// drawn in the stand-in face without a word). No failure stops the loop. Needs the
// QGuiApplication; run it once on the GUI thread before the first window is built.
void registerCustomFont(bool report = true);

// The face that `openRunde` draws for a weight: bold, extra bold and black give
// "OpenRunde-Bold", demi bold "OpenRunde-Semibold", medium "OpenRunde-Medium", every other
// weight "OpenRunde-Regular".
QString openRundeFaceName(QFont::Weight weight);

// The font of every text on the screens: the face chosen by weight at `size` points (one
// point is one device-independent pixel, as the screens are measured). When the face is
// not registered the default face is drawn in its place: Inter where it is installed,
// else the system's default.
QFont openRunde(qreal size, QFont::Weight weight);

} // namespace quorvel
