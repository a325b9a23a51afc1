#include "ui/SenseTraceItem.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QPainter>
#include <QSplineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/SenseHistory.h"

namespace krv610h38configurator {

namespace {

// As std::lround, halves away from zero, without a call into the maths library per bar edge.
int roundHalfAway(double value) {
    return value >= 0 ? static_cast<int>(value + 0.5) : -static_cast<int>(-value + 0.5);
}

}  // namespace

SenseTraceItem::SenseTraceItem(QChart* chart, const std::array<QSplineSeries*, 4>& series, const QValueAxis* axisY,
                               const SenseHistory& history)
    : QGraphicsItem(chart), chart(chart), series(series), axisY(axisY), history(history), area(chart->plotArea()) {
    // Above the series and the grid, below nothing the chart draws over its plot.
    setZValue(10);
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [this](const QRectF& plot) {
        prepareGeometryChange();
        area = plot;
        update();
    });
}

int SenseTraceItem::plotColumns() const { return std::max(1, static_cast<int>(std::floor(area.width()))); }

bool SenseTraceItem::splineCanShow(size_t points) const {
    // Before the chart's first layout there are no columns to count.
    if (area.width() < 1) return true;
    return static_cast<double>(points) <= static_cast<double>(plotColumns()) / SPLINE_SPACING;
}

void SenseTraceItem::setActive(bool isActive) {
    active = isActive;
    update();
}

void SenseTraceItem::cacheChartLines() {
    std::vector<QGraphicsItem*> pending{chart};
    while (!pending.empty()) {
        QGraphicsItem* item = pending.back();
        pending.pop_back();
        if (item->type() == QGraphicsLineItem::Type && item->cacheMode() == QGraphicsItem::NoCache)
            item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
        const QList<QGraphicsItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

QRectF SenseTraceItem::boundingRect() const { return area; }

qreal SenseTraceItem::yOf(float value, const QRectF& plot) const {
    const double span = axisMax - axisMin;
    const double fraction = span > 0 ? (static_cast<double>(value) - axisMin) / span : 0.0;
    // Far outside the plot, a point is only clipped; keep it in a range the rasteriser takes.
    return plot.bottom() - std::clamp(fraction, -1.0, 2.0) * plot.height();
}

void SenseTraceItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!active || history.size() < 2) return;
    const QRectF plot = area;
    // Read once per paint rather than twice per point or bar.
    axisMin = axisY->min();
    axisMax = axisY->max();
    painter->save();
    for (size_t channel = 0; channel < series.size(); ++channel) {
        if (!series[channel]->isVisible()) continue;
        if (history.size() > static_cast<size_t>(plotColumns()))
            paintColumns(*painter, channel, plot);
        else {
            // Segments may leave the plot; bars are kept inside it as they are made.
            painter->setClipRect(plot);
            paintSegments(*painter, channel, plot);
            painter->setClipping(false);
        }
    }
    painter->restore();
}

// Straight segments through every point: where points stand only a few
// pixels apart, a spline looks the same and costs far more to stroke.
// Separate segments take the rasteriser's fast path for wide lines.
void SenseTraceItem::paintSegments(QPainter& painter, size_t channel, const QRectF& plot) const {
    const size_t size = history.size();
    const double step = plot.width() / static_cast<double>(size - 1);
    std::vector<QLineF> lines;
    lines.reserve(size);
    QPointF previous(plot.left(), yOf(history[0].values[channel], plot));
    for (size_t i = 1; i < size; ++i) {
        const QPointF point(plot.left() + static_cast<double>(i) * step, yOf(history[i].values[channel], plot));
        lines.emplace_back(previous, point);
        previous = point;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(series[channel]->pen());
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// One upright bar per pixel column from the lowest to the highest sample in
// it, joined to the column before, as wide as the series' pen: what the eye
// can see of more points than there are columns.
void SenseTraceItem::paintColumns(QPainter& painter, size_t channel, const QRectF& plot) const {
    const int columns = plotColumns();
    const std::vector<ColumnSpan> spans = reduceToColumns(history, channel, columns);
    const QPen pen = series[channel]->pen();
    const qreal width = std::max<qreal>(1.0, pen.widthF());
    const double step = columns > 1 ? plot.width() / static_cast<double>(columns - 1) : 0.0;
    // Whole pixels, clipped here and handed over in one call: the raster
    // engine fills such rectangles directly, without a clip region to
    // consult or a brush to set up per bar.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect inside = plot.toAlignedRect();
    std::vector<QRect> bars;
    bars.reserve(static_cast<size_t>(columns));
    bool havePrevious = false;
    float previousLast = 0;
    for (int column = 0; column < columns; ++column) {
        const ColumnSpan& span = spans[static_cast<size_t>(column)];
        if (span.empty) continue;
        float low = span.low;
        float high = span.high;
        if (havePrevious) {
            low = std::min(low, previousLast);
            high = std::max(high, previousLast);
        }
        previousLast = span.last;
        havePrevious = true;
        const int top = std::max(inside.top(), roundHalfAway(yOf(high, plot) - width / 2));
        const int bottom = std::min(inside.bottom() + 1, roundHalfAway(yOf(low, plot) + width / 2));
        const int left = std::max(inside.left(), roundHalfAway(plot.left() + column * step - width / 2));
        const int right = std::min(inside.right() + 1, left + roundHalfAway(width));
        if (bottom <= top || right <= left) continue;
        bars.emplace_back(left, top, right - left, bottom - top);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(pen.color());
    painter.drawRects(bars.data(), static_cast<int>(bars.size()));
}

}  // namespace krv610h38configurator
