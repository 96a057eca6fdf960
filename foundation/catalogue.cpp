/*
 * Loads and installs the translations from a heap object, since Qt stores only its address, which
 * must outlive this call.
 */
#include "catalogue.h"

#include <QCoreApplication>
#include <QDebug>

std::unique_ptr<QTranslator> g_installCatalogue()
{
    auto catalogue = std::make_unique<QTranslator>();
    if (!catalogue->load(QStringLiteral(":/en.qm")))
        qWarning() << "the translation catalogue :/en.qm could not be loaded; source texts are shown";
    QCoreApplication::installTranslator(catalogue.get());
    return catalogue;
}
