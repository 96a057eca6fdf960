// The translation catalogue ":/en.qm", compiled into the program from res/en.ts.
#pragma once

#include <QTranslator>

#include <memory>

// Loads ":/en.qm" and installs it in the application; it is installed even when loading failed
// (a warning is logged), so every text then shows its source text. Call once, right after the
// application object is made; the caller keeps the catalogue for the whole run and destroys it
// before the application object (destroying it uninstalls it).
std::unique_ptr<QTranslator> g_installCatalogue();
