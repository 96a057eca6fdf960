// Prints the name of each territory in its own language, from Qt's locale data, for
// gen_countries_db.py. Arguments are two-letter codes, optionally "CC:lang" to force the
// language; output is one "CC<TAB>name" line per argument, the name empty when Qt has none.
// Not part of the build: the generator compiles and runs it.
#include <QLocale>
#include <QTextStream>

int main(int argc, char** argv)
{
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    for (int i = 1; i < argc; ++i) {
        const QStringList parts = QString::fromLatin1(argv[i]).split(QLatin1Char(':'));
        const QString code = parts.at(0);
        const QLocale::Territory territory = QLocale::codeToTerritory(code);
        QString name;
        if (territory != QLocale::AnyTerritory) {
            const QLocale::Language language
                = parts.size() > 1 ? QLocale::codeToLanguage(parts.at(1)) : QLocale::AnyLanguage;
            // With AnyLanguage Qt picks the territory's likely language.
            const QLocale locale(language, QLocale::AnyScript, territory);
            if (locale.territory() == territory)
                name = locale.nativeTerritoryName();
        }
        out << code << '\t' << name << '\n';
    }
    return 0;
}
