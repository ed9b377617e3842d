/*
 * Builds a palette from fixed greys, white and the ink colour, then installs it application-wide
 * together with the Fusion style. Building it changes no application state; only the installing
 * step does. Active and inactive widgets share one set of colours, while disabled ones get their
 * own dimmer set.
 */
#include "app/Appearance.h"

#include "ui/kit/Palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace quorvel {

QPalette lightPalette() {
    const QColor window = grey(0.96);
    const QColor text = ink();
    // This constructor derives every role from the one colour, so roles not set below still hold a
    // usable value.
    QPalette palette(window);
    // Filling both groups alike keeps a window from changing colour when it loses focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::AlternateBase, grey(0.97));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, grey(0.6));
        palette.setColor(group, QPalette::Button, grey(0.94));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Highlight, grey(0.8));
        palette.setColor(group, QPalette::HighlightedText, text);
        palette.setColor(group, QPalette::ToolTipBase, Qt::white);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, text);
        palette.setColor(group, QPalette::LinkVisited, text);
        palette.setColor(group, QPalette::Light, Qt::white);
        palette.setColor(group, QPalette::Midlight, grey(0.9));
        palette.setColor(group, QPalette::Mid, grey(0.75));
        palette.setColor(group, QPalette::Dark, grey(0.6));
        palette.setColor(group, QPalette::Shadow, grey(0.4));
    }
    // The loop above skips the disabled group, so any role not set from here on keeps the
    // constructor's value there.
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, grey(0.97));
    palette.setColor(QPalette::Disabled, QPalette::Button, grey(0.92));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, grey(0.6));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, grey(0.85));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, grey(0.6));
    return palette;
}

void applyLightAppearance() {
    // The factory returns null if it has no such style; the current style then stays and the
    // palette is still applied. QApplication takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Set after the style, which would otherwise bring its own standard palette.
    QApplication::setPalette(lightPalette());
}

} // namespace quorvel
