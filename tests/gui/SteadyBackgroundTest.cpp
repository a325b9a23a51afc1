// The channel value labels paint a kept picture of the box beneath them
// instead of having the box repaint: what the window shows must be the same
// pixels as without it, also after the window or the box's looks change.
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <array>

#include "link/CommandSet.h"
#include "support/GuiTestSupport.h"
#include "ui/SteadyBackground.h"

using namespace krvtest;
using krv610h38configurator::SteadyBackground;

namespace {

// Makes a finished answer by hand, so that chosen values reach the labels directly through
// updateCurrentSenseGUI().
sHSSReceiveTransaction senseAnswer(std::array<uint8_t, 4> chip1) {
    sHSSReceiveTransaction answer = commands::senseRead();
    answer.recData[0] = 1;
    // The four channel values take bytes 1 to 4, behind the byte set above.
    std::copy(chip1.begin(), chip1.end(), answer.recData.begin() + 1);
    answer.recData[9] = 196;
    answer.complete = true;
    return answer;
}

// What the window shows where the label is, the label's text included.
QImage shownAt(ConfigurationGui& window, QLabel* label) {
    // grab() expects window coordinates, while the label's own position is relative to its parent.
    const QRect spot(label->mapTo(&window, QPoint(0, 0)), label->size());
    // A format without alpha leaves only the visible colours to compare.
    return window.grab(spot).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class SteadyBackgroundTest : public QObject {
    Q_OBJECT

private slots:
    void valueLabelsShowWhatTheBoxBeneathThemPaints_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("as built") << QString();
        QTest::newRow("window resized") << QStringLiteral("resize");
        QTest::newRow("window recoloured") << QStringLiteral("palette");
        QTest::newRow("box disabled") << QStringLiteral("disable");
    }

    // Compares the window with itself: grabbed once with the kept pictures and once after their
    // helpers are deleted. No stored reference images are needed, so style and fonts do not
    // matter.
    void valueLabelsShowWhatTheBoxBeneathThemPaints() {
        QFETCH(QString, change);
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        // A window that is not exposed yet gets no paint events, and the pictures would have
        // nothing to come from.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::array<QLabel*, 4> labels{w.channelOneLabel, w.channelTwoLabel, w.channelThreeLabel,
                                            w.channelFourLabel};
        std::array<SteadyBackground*, 4> steady{};
        for (size_t n = 0; n < labels.size(); ++n) {
            steady[n] = labels[n]->findChild<SteadyBackground*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(steady[n] != nullptr);
        }
        w.updateCurrentSenseGUI(senseAnswer({76, 120, 75, 10}));
        const auto allHold = [&] {
            for (SteadyBackground* s : steady) {
                if (!s->holdsPicture()) return false;
            }
            return true;
        };
        QVERIFY(waitUntil(allHold));

        if (change == QLatin1String("resize")) {
            w.resize(w.width() + 173, w.height() + 41);
        } else if (change == QLatin1String("palette")) {
            QPalette palette = w.palette();
            palette.setColor(QPalette::Window, QColor(0x20, 0xA0, 0x40));
            palette.setColor(QPalette::Button, QColor(0x20, 0xA0, 0x40));
            w.setPalette(palette);
        } else if (change == QLatin1String("disable")) {
            w.groupBox3->setEnabled(false);
        }
        if (!change.isEmpty()) {
            // Checked before any event is processed: the change itself must have dropped at least
            // one picture.
            QVERIFY(!allHold());
            // Handles the events the change has queued; the repaint then draws at once, so new
            // pictures can be taken.
            QTest::qWait(0);
            w.repaint();
            QVERIFY(waitUntil(allHold));
        }
        // Different values from the first answer, so the labels have to draw new text over the
        // kept picture.
        w.updateCurrentSenseGUI(senseAnswer({200, 7, 133, 64}));
        QCoreApplication::processEvents();
        if (change == QLatin1String("palette")) {
            // The new colour reaches the spot, so a picture kept from before would show.
            const QColor corner = shownAt(w, labels[0]).pixelColor(1, 1);
            // The new colour has green 0xA0 against red 0x20, a lead of 128, so a margin of 40
            // leaves room for shading by the style.
            QVERIFY2(corner.green() > corner.red() + 40, qPrintable(corner.name()));
        }

        std::array<QImage, 4> withPicture;
        for (size_t n = 0; n < labels.size(); ++n) withPicture[n] = shownAt(w, labels[n]);
        // Has to come after the first grabs. The pointers dangle from here on, so allHold() must
        // not be called again.
        for (SteadyBackground* s : steady) delete s;
        for (size_t n = 0; n < labels.size(); ++n) {
            // While this attribute is set, Qt does not fill the background under the label, and
            // the second grab would not be a valid reference.
            QVERIFY(!labels[n]->testAttribute(Qt::WA_OpaquePaintEvent));
            const QImage plain = shownAt(w, labels[n]);
            QCOMPARE(withPicture[n].size(), plain.size());
            QVERIFY2(withPicture[n] == plain, qPrintable(QStringLiteral("label %1 differs").arg(n + 1)));
        }
    }
};

QTEST_MAIN(SteadyBackgroundTest)
#include "SteadyBackgroundTest.moc"
