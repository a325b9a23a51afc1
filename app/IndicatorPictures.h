// The fault indicator pictures: the 1280-pixel masters in images/, and
// copies drawn at the size the window needs in images/shown/, which a start
// decodes in a fraction of the time. Each copy names its master by CRC-32,
// so a master replaced by the user is shown, not a copy of the old one.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace krv610h38configurator {

// The largest a picture is kept: twice the biggest indicator the window
// usually shows, so high-DPI screens get sharp ones from the same copy.
inline constexpr int INDICATOR_PIXELS = 160;

// The tEXt key of a copy that holds its master's CRC-32, as eight lower-case hex digits.
inline constexpr const char* SOURCE_CRC_KEY = "Source-CRC32";

// CRC-32 of bytes, as zlib and PNG compute it.
quint32 crc32Of(const QByteArray& bytes);

// directory/fileName (else the copy built into the program), at most
// INDICATOR_PIXELS square: its copy in directory/shown/ when that copy was
// made from these very bytes, otherwise the master decoded and scaled. A
// drawn disc in colour when neither can be read, so red and green stay
// distinct. Plain QImage work: safe on any thread.
QImage loadIndicatorPicture(const QString& directory, const QString& fileName, const QColor& colour);

}  // namespace krv610h38configurator
