// The indicator pictures come from their small copies only while each copy
// belongs to its master: a start must not pay for a 1280-pixel decode, and
// a master the user replaced must still be what the window shows.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/IndicatorPictures.h"

using krv610h38configurator::crc32Of;
using krv610h38configurator::INDICATOR_PIXELS;
using krv610h38configurator::loadIndicatorPicture;
using krv610h38configurator::SOURCE_CRC_KEY;

namespace {

QString sourceImages() { return qEnvironmentVariable("KRV_TEST_SOURCE_DIR") + QStringLiteral("/images"); }

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool redDominant(const QImage& picture) {
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() * 2 / 3);
    return centre.red() > centre.green() + 60 && centre.red() > centre.blue() + 60;
}

}  // namespace

class IndicatorPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void crcIsZlibs() {
        QCOMPARE(crc32Of(QByteArray()), 0u);
        QCOMPARE(crc32Of(QByteArrayLiteral("123456789")), 0xCBF43926u);
    }

    // Regenerating a master without its copy would quietly bring the slow start back.
    void shippedCopiesBelongToTheirMasters() {
        // The built-in copies are registered by the loader's first call.
        loadIndicatorPicture(sourceImages(), QStringLiteral("redBut.png"), Qt::black);
        for (const QString& name : {QStringLiteral("redBut.png"), QStringLiteral("greenBut.png")}) {
            for (const QString& directory : {sourceImages(), QStringLiteral(":/images")}) {
                QImageReader copy(directory + QStringLiteral("/shown/") + name);
                QVERIFY2(copy.canRead(), qPrintable(copy.fileName()));
                QCOMPARE(copy.size(), QSize(INDICATOR_PIXELS, INDICATOR_PIXELS));
                QCOMPARE(copy.text(QLatin1String(SOURCE_CRC_KEY)),
                         QStringLiteral("%1").arg(crc32Of(fileBytes(directory + QLatin1Char('/') + name)), 8, 16,
                                                  QLatin1Char('0')));
            }
            const QImage loaded = loadIndicatorPicture(sourceImages(), name, Qt::black);
            QCOMPARE(loaded, QImage(sourceImages() + QStringLiteral("/shown/") + name));
        }
        QVERIFY(redDominant(loadIndicatorPicture(sourceImages(), QStringLiteral("redBut.png"), Qt::black)));
    }

    // The user put a picture of their own in place of the master and left
    // the shipped copy: their picture is shown, scaled to fit.
    void replacedMasterWinsOverItsOldCopy() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/shown")));
        QVERIFY(QFile::copy(sourceImages() + QStringLiteral("/shown/redBut.png"),
                            root.path() + QStringLiteral("/shown/redBut.png")));
        QImage own(400, 200, QImage::Format_ARGB32);
        own.fill(QColor(0, 0, 255));
        QVERIFY(own.save(root.path() + QStringLiteral("/redBut.png")));

        const QImage loaded = loadIndicatorPicture(root.path(), QStringLiteral("redBut.png"), Qt::black);
        QCOMPARE(loaded.size(), QSize(INDICATOR_PIXELS, INDICATOR_PIXELS / 2));
        QCOMPARE(loaded.pixelColor(10, 10), QColor(0, 0, 255));
    }

    // A named pipe where a master belongs is passed over without waiting for
    // a writer, and the built-in picture shown instead.
    void pipeInPlaceOfMasterDoesNotBlock() {
#ifdef _WIN32
        QSKIP("Named pipes are not files on Windows.");
#else
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(::mkfifo(QFile::encodeName(root.path() + QStringLiteral("/redBut.png")).constData(), 0600) == 0);
        const QImage loaded = loadIndicatorPicture(root.path(), QStringLiteral("redBut.png"), Qt::black);
        QCOMPARE(loaded, QImage(QStringLiteral(":/images/shown/redBut.png")));
#endif
    }
};

QTEST_MAIN(IndicatorPicturesTest)
#include "IndicatorPicturesTest.moc"
