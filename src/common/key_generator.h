#pragma once

#include <QString>

namespace nolt {

// A key format: each '#' becomes one character drawn from the key alphabet, everything else stays
// as written. The default is five groups of five.
inline constexpr char kDefaultKeyFormat[] = "#####-#####-#####-#####-#####";

// Letters and digits that no one misreads for another when typing a key from paper: no 0/O, no
// 1/I/L. Drawn evenly from the system's random source.
inline constexpr char kKeyAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// An empty string when the format holds no '#' or is longer than a key may be (200 characters).
QString generateKey(const QString& format = QString::fromLatin1(kDefaultKeyFormat));

} // namespace nolt
