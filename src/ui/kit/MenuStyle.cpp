#include "ui/kit/MenuStyle.h"

#include "ui/kit/Typography.h"

#include <QMenu>

namespace quorvel {

namespace {

// Ink (grey 0.145) on white, an edge of grey 0.88, the current entry on grey 0.94, disabled
// entries and separators in grey 0.6 and 0.92.
const char* const menuStyle = R"(
QMenu { background: #ffffff; border: 1px solid #e0e0e0; border-radius: 8px; padding: 4px; }
QMenu::item { color: #252525; background: transparent; padding: 5px 18px 5px 12px;
              border-radius: 5px; }
QMenu::item:selected { background: #f0f0f0; }
QMenu::item:disabled { color: #999999; }
QMenu::separator { height: 1px; background: #ebebeb; margin: 4px 8px; }
QMenu::indicator { width: 12px; height: 12px; left: 4px; }
)";

} // namespace

void styleMenu(QMenu& menu) {
    menu.setFont(openRunde(12, QFont::Normal));
    menu.setStyleSheet(QString::fromLatin1(menuStyle));
}

} // namespace quorvel
