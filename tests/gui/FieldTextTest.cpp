// The window's fields show their text whatever font the system hands the
// program: a Windows without its dialog font falls back to a font whose
// glyphs it measures several lines tall, and a line edit in such a font
// shows nothing of its text.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QRawFont>
#include <QTest>
#include <QtEndian>

#include <array>
#include <map>

#include "support/GuiTestSupport.h"

using namespace krvtest;

namespace {

const QString TALL_FAMILY = QStringLiteral("Sliver Line Sans");

void appendBigEndian16(QByteArray& bytes, quint16 value) {
    const quint16 big = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

void appendBigEndian32(QByteArray& bytes, quint32 value) {
    const quint32 big = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

void setBigEndian16(QByteArray& bytes, qsizetype offset, quint16 value) {
    qToBigEndian(value, bytes.data() + offset);
}

// A naming table that calls the font family (Windows platform, US English).
QByteArray nameTable(const QString& family) {
    const std::array<std::pair<quint16, QString>, 4> names{{{1, family},
                                                            {2, QStringLiteral("Regular")},
                                                            {4, family},
                                                            {6, QString(family).remove(QLatin1Char(' '))}}};
    QByteArray records;
    QByteArray strings;
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (QChar c : text) appendBigEndian16(utf16, c.unicode());
        for (quint16 field : {quint16{3}, quint16{1}, quint16{0x409}, id, static_cast<quint16>(utf16.size()),
                              static_cast<quint16>(strings.size())})
            appendBigEndian16(records, field);
        strings += utf16;
    }
    QByteArray table;
    appendBigEndian16(table, 0);
    appendBigEndian16(table, static_cast<quint16>(names.size()));
    appendBigEndian16(table, static_cast<quint16>(6 + records.size()));
    return table + records + strings;
}

// A TrueType file of these tables, in the order of their tags.
QByteArray fontFile(const std::map<QByteArray, QByteArray>& tables) {
    const auto count = static_cast<quint16>(tables.size());
    quint16 selector = 0;
    while ((2u << selector) <= count) ++selector;
    QByteArray file;
    appendBigEndian32(file, 0x00010000);
    appendBigEndian16(file, count);
    appendBigEndian16(file, static_cast<quint16>(16u << selector));
    appendBigEndian16(file, selector);
    appendBigEndian16(file, static_cast<quint16>(count * 16u - (16u << selector)));
    QByteArray data;
    const qsizetype dataStart = 12 + 16 * qsizetype{count};
    for (const auto& [tag, table] : tables) {
        QByteArray padded = table;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        quint32 sum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4) sum += qFromBigEndian<quint32>(padded.constData() + i);
        file += tag;
        appendBigEndian32(file, sum);
        appendBigEndian32(file, static_cast<quint32>(dataStart + data.size()));
        appendBigEndian32(file, static_cast<quint32>(table.size()));
        data += padded;
    }
    return file + data;
}

// DejaVu Sans under another name, with a line one unit high: its glyphs
// stand far taller than its line, as a Windows font engine measures the
// maths font it falls back to.
QByteArray fontWithGlyphsTallerThanItsLine(const QString& family) {
    const QRawFont source = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans")));
    std::map<QByteArray, QByteArray> tables;
    for (const char* tag :
         {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "post", "prep"}) {
        const QByteArray table = source.fontTable(tag);
        if (!table.isEmpty()) tables[tag] = table;
    }
    if (!tables.count("hhea") || !tables.count("OS/2") || !tables.count("glyf")) return {};
    // Ascender, descender and line gap, in the horizontal header and in
    // both sets of the OS/2 table.
    for (auto [offset, value] : std::array<std::pair<int, quint16>, 3>{{{4, 1}, {6, 0}, {8, 0}}})
        setBigEndian16(tables["hhea"], offset, value);
    for (auto [offset, value] : std::array<std::pair<int, quint16>, 5>{{{68, 1}, {70, 0}, {72, 0}, {74, 1}, {76, 0}}})
        setBigEndian16(tables["OS/2"], offset, value);
    tables["name"] = nameTable(family);
    return fontFile(tables);
}

// Whether the field draws its text: it looks different without it. Out of
// focus, so that no cursor is drawn either way.
bool drawsItsText(QLineEdit& field) {
    field.clearFocus();
    const QString text = field.text();
    const QImage with = field.grab().toImage();
    field.clear();
    const QImage without = field.grab().toImage();
    field.setText(text);
    return with != without;
}

}  // namespace

class FieldTextTest : public QObject {
    Q_OBJECT

    QFont systemFont;
    int tallFontId = -1;

private slots:
    void initTestCase() {
        systemFont = QApplication::font();
        tallFontId = QFontDatabase::addApplicationFontFromData(fontWithGlyphsTallerThanItsLine(TALL_FAMILY));
        QVERIFY2(tallFontId >= 0, "no font made from DejaVu Sans");
        QCOMPARE(QFontDatabase::applicationFontFamilies(tallFontId), QStringList{TALL_FAMILY});
    }
    void cleanup() { QApplication::setFont(systemFont); }
    void cleanupTestCase() { QFontDatabase::removeApplicationFont(tallFontId); }

    void maxSamplesShowsItsDefaultInAnyFont_data() {
        QTest::addColumn<QString>("family");   // empty: the system's own font
        QTest::newRow("the system's font") << QString();
        QTest::newRow("a fallback whose glyphs stand taller than its line") << TALL_FAMILY;
    }

    void maxSamplesShowsItsDefaultInAnyFont() {
        QFETCH(QString, family);
        if (!family.isEmpty()) {
            QFont tall = systemFont;
            tall.setFamily(family);
            // Glyphs taller than the least height Qt gives a field's text.
            tall.setPixelSize(40);
            QCOMPARE(QFontInfo(tall).family(), family);
            // The fault itself: a field of its own in this font shows nothing.
            QLineEdit alone(QStringLiteral("50"));
            alone.setFont(tall);
            alone.show();
            QVERIFY(QTest::qWaitForWindowExposed(&alone));
            QVERIFY2(!drawsItsText(alone), "the font does not hide a field's text as the fallback did");
            QApplication::setFont(tall);
        }

        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        QCOMPARE(w.maxSamplesBox->text(), QStringLiteral("50"));
        QVERIFY2(drawsItsText(*w.maxSamplesBox), qPrintable(QFontInfo(w.maxSamplesBox->font()).family()));
        // What the operator types shows as well.
        w.maxSamplesBox->clear();
        QTest::keyClicks(w.maxSamplesBox, QStringLiteral("120"));
        QCOMPARE(w.maxSamplesBox->text(), QStringLiteral("120"));
        QVERIFY(drawsItsText(*w.maxSamplesBox));
    }
};

QTEST_MAIN(FieldTextTest)
#include "FieldTextTest.moc"
