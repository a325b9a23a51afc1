#include "app/IndicatorPictures.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <array>

// The built-in copies live in a static library, which the linker may leave
// out unless something asks for them. Outside any namespace, as Qt requires.
static void initialiseBuiltInPictures() { Q_INIT_RESOURCE(resources); }

namespace krv610h38configurator {

namespace {

constexpr std::array<quint32, 256> makeCrcTable() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> CRC_TABLE = makeCrcTable();

// The master's bytes, read only when it is a regular file: a named pipe in
// its place would otherwise hold the start up until something wrote to it.
QByteArray readMaster(const QString& path) {
    if (!path.startsWith(QLatin1Char(':')) && !QFileInfo(path).isFile()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QImage fromMaster(const QString& directory, const QString& fileName) {
    const QByteArray master = readMaster(directory + QLatin1Char('/') + fileName);
    if (master.isEmpty()) return {};
    QImageReader copy(directory + QStringLiteral("/shown/") + fileName);
    const QString wanted = QStringLiteral("%1").arg(crc32Of(master), 8, 16, QLatin1Char('0'));
    if (copy.canRead() && copy.text(QLatin1String(SOURCE_CRC_KEY)) == wanted) {
        QImage picture = copy.read();
        if (!picture.isNull()) return picture;
    }
    return QImage::fromData(master);
}

}  // namespace

quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) crc = CRC_TABLE[(crc ^ static_cast<quint8>(byte)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QImage loadIndicatorPicture(const QString& directory, const QString& fileName, const QColor& colour) {
    static const bool builtInReady = (initialiseBuiltInPictures(), true);
    (void)builtInReady;
    QImage picture = fromMaster(directory, fileName);
    if (picture.isNull()) picture = fromMaster(QStringLiteral(":/images"), fileName);
    if (!picture.isNull()) {
        if (picture.width() <= INDICATOR_PIXELS && picture.height() <= INDICATOR_PIXELS) return picture;
        return picture.scaled(INDICATOR_PIXELS, INDICATOR_PIXELS, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    picture = QImage(INDICATOR_PIXELS, INDICATOR_PIXELS, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(picture.rect().adjusted(2, 2, -2, -2));
    return picture;
}

}  // namespace krv610h38configurator
