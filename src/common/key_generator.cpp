#include "common/key_generator.h"

#include <QRandomGenerator>

namespace nolt {

QString generateKey(const QString& format)
{
    if (!format.contains(QLatin1Char('#')) || format.size() > 200)
        return {};
    const QLatin1StringView alphabet(kKeyAlphabet);
    QString key = format;
    // bounded() draws without modulo bias; system() reads the operating system's random source.
    QRandomGenerator* random = QRandomGenerator::system();
    for (QChar& c : key)
        if (c == QLatin1Char('#'))
            c = alphabet.at(random->bounded(static_cast<quint32>(alphabet.size())));
    return key;
}

} // namespace nolt
