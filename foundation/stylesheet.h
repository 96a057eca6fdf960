// The application style sheet, compiled into the program as the resource ":style.css".
#pragma once

#include <QString>

// The style sheet text, read once and kept. Empty while the resource cannot be read (each call
// then tries again), which leaves the widgets without style. GUI thread only.
QString getStyleSheet();
