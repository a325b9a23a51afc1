// What a saved chart picture must show: the whole chart at twice the
// widget's size. The regions are found from the chart's own geometry (title
// above the plot, value axis left of it, time axis below it, legend), so a
// picture that holds only part of the chart, scaled up, fails on the parts
// it lost rather than on a pixel-exact comparison.
#pragma once

#include <QChart>
#include <QChartView>
#include <QColor>
#include <QImage>
#include <QLegend>
#include <QRect>
#include <QSplineSeries>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "link/CommandSet.h"
#include "support/GuiTestSupport.h"

namespace krvtest {

// Text and axis lines: dark and colourless, unlike the curves and the light grid.
inline int inkIn(const QImage& picture, const QRect& region) {
    int count = 0;
    const QRect inside = region.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            const int high = std::max({pixel.red(), pixel.green(), pixel.blue()});
            const int low = std::min({pixel.red(), pixel.green(), pixel.blue()});
            count += high < 150 && high - low < 40 ? 1 : 0;
        }
    }
    return count;
}

inline int colourIn(const QImage& picture, const QRect& region, const QColor& colour) {
    int count = 0;
    const QRect inside = region.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) < 30 && std::abs(pixel.green() - colour.green()) < 30 &&
                             std::abs(pixel.blue() - colour.blue()) < 30
                         ? 1
                         : 0;
        }
    }
    return count;
}

// Where a rectangle in the chart's coordinates lies in the picture: two
// pixels of the picture to each logical pixel of the view.
inline QRect pictureRegion(ConfigurationGui& w, const QRectF& inChart) {
    const QRect inView = w.senseChart->mapFromScene(w.chart->mapToScene(inChart)).boundingRect();
    return QRect(inView.topLeft() * 2, inView.size() * 2);
}

// Channel 1 shown with a rising ramp of samples, none of them from the
// poller (sensing stays off), and the chart laid out for them.
inline void plotRamp(ConfigurationGui& w, int samples) {
    w.senseSeries[0]->setVisible(true);
    for (int i = 0; i < samples; ++i) {
        sHSSReceiveTransaction answer = commands::senseRead();
        answer.recData[0] = 1;
        answer.recData[1] = static_cast<uint8_t>(20 + 4 * i);
        answer.complete = true;
        w.updateCurrentSenseGUI(answer);
    }
    QTest::qWait(50);
}

inline void checkWholeChart(ConfigurationGui& w, const QImage& picture) {
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), w.senseChart->size() * 2);
    const QRectF whole(QPointF(0, 0), w.chart->size());
    const QRectF plot = w.chart->plotArea();
    const QRectF legend = w.chart->legend()->geometry();
    QVERIFY2(legend.top() > plot.bottom(), "the legend stands below the plot");
    // The middle of each band: the title, the tick labels with "Time" and
    // the legend's entries are there, while a picture that holds a corner of
    // the chart, scaled up, shows the inside of the plot in those places.
    const auto middle = [](const QRectF& band, double share) {
        return QRectF(band.center().x() - band.width() * share / 2, band.top(), band.width() * share, band.height());
    };
    struct Region {
        const char* name;
        QRectF inChart;
    };
    const std::array<Region, 4> regions{{
        {"title", middle(QRectF(plot.left(), whole.top(), plot.width(), plot.top() - whole.top()), 0.3)},
        // The tick labels, between the axis title and the plot.
        {"value axis", QRectF(plot.left() - (plot.left() - whole.left()) / 3, plot.top(),
                              (plot.left() - whole.left()) / 3, plot.height())},
        {"time axis", middle(QRectF(plot.left(), plot.bottom(), plot.width(), legend.top() - plot.bottom()), 0.5)},
        {"legend", middle(legend, 0.5)},
    }};
    for (const Region& region : regions) {
        const int ink = inkIn(picture, pictureRegion(w, region.inChart));
        QVERIFY2(ink >= 40, qPrintable(QStringLiteral("%1: %2 dark pixels").arg(QLatin1String(region.name)).arg(ink)));
    }
    const int curve = colourIn(picture, pictureRegion(w, plot), w.senseSeries[0]->pen().color());
    QVERIFY2(curve >= 100, qPrintable(QStringLiteral("curve: %1 pixels of its colour").arg(curve)));
}

}  // namespace krvtest
