#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// Renders every state of a library card (plain, hovered, the delete and save buttons and the
// grip under the pointer, playing with its progress bar, processing) and the empty state,
// through `write`, which saves a widget as <name>@1x.png and <name>@2x.png.
bool writeLibraryList(const std::function<bool(QWidget&, const QString&)>& write);
