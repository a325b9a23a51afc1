#include "ui/SenseTraceItem.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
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

// Premultiplied source over destination, as the painter blends a brush
// that is not opaque over what lies beneath.
QRgb sourceOver(QRgb source, QRgb destination) {
    const uint inverse = 255 - qAlpha(source);
    const auto channel = [&](int shift) {
        return ((source >> shift) & 0xFFu) + ((((destination >> shift) & 0xFFu) * inverse + 127) / 255);
    };
    return channel(24) << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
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
    const QList<QGraphicsView*> views = chart->scene() != nullptr ? chart->scene()->views() : QList<QGraphicsView*>();
    const bool singlePixels = views.isEmpty() || views.first()->devicePixelRatioF() == 1.0;
    std::vector<QGraphicsItem*> pending{chart};
    while (!pending.empty()) {
        QGraphicsItem* item = pending.back();
        pending.pop_back();
        if (item->type() == QGraphicsLineItem::Type) {
            if (item->cacheMode() == QGraphicsItem::NoCache) item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
            useHairline(static_cast<QGraphicsLineItem*>(item), singlePixels);
        }
        const QList<QGraphicsItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

// The scene asks every line under a repaint where it lies, and for a line
// of width 1 that means working out its outline, several times per line
// per repaint. A hairline (width 0) is answered at once, and where a device
// pixel is a pixel it covers the very same pixels. On a high-DPI screen the
// two differ, so a line made a hairline here gets its width back there.
void SenseTraceItem::useHairline(QGraphicsLineItem* line, bool singlePixels) {
    QPen pen = line->pen();
    const bool madeHairline = line->data(HAIRLINE_KEY).toBool();
    if (singlePixels && pen.widthF() == 1.0) {
        pen.setWidthF(0.0);
        line->setPen(pen);
        line->setData(HAIRLINE_KEY, true);
    } else if (!singlePixels && madeHairline && pen.widthF() == 0.0) {
        pen.setWidthF(1.0);
        line->setPen(pen);
        line->setData(HAIRLINE_KEY, false);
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
    const bool columns = history.size() > static_cast<size_t>(plotColumns());
    const QRect inside = plot.toAlignedRect();
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    if (columns) {
        const QSize pixels(static_cast<int>(std::ceil(inside.width() * ratio)),
                           static_cast<int>(std::ceil(inside.height() * ratio)));
        if (columnBars.size() != pixels) columnBars = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        columnBars.fill(Qt::transparent);
        columnBars.setDevicePixelRatio(ratio);
    }
    painter->save();
    for (size_t channel = 0; channel < series.size(); ++channel) {
        if (!series[channel]->isVisible()) continue;
        if (columns)
            fillColumns(channel, plot, inside, ratio);
        else {
            // Segments may leave the plot; bars are kept inside it as they are made.
            painter->setClipRect(plot);
            paintSegments(*painter, channel, plot);
            painter->setClipping(false);
        }
    }
    if (columns) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(inside.topLeft(), columnBars);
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
// can see of more points than there are columns. Bars are whole pixels of
// the plot, so writing them straight into the picture gives the pixels the
// painter would fill for the same rectangles without antialiasing.
void SenseTraceItem::fillColumns(size_t channel, const QRectF& plot, const QRect& inside, qreal ratio) {
    const int columns = plotColumns();
    const std::vector<ColumnSpan> spans = reduceToColumns(history, channel, columns);
    const QPen pen = series[channel]->pen();
    const qreal width = std::max<qreal>(1.0, pen.widthF());
    const double step = columns > 1 ? plot.width() / static_cast<double>(columns - 1) : 0.0;
    const QRgb colour = pen.color().rgba();
    const bool opaque = qAlpha(colour) == 255;
    const QRgb premultiplied = qPremultiply(colour);
    uchar* const bits = columnBars.bits();
    const qsizetype stride = columnBars.bytesPerLine();
    const int imageWidth = columnBars.width();
    const int imageHeight = columnBars.height();
    // Device pixels of a logical edge, as the painter maps a rectangle's edges.
    const bool whole = ratio == 1.0;
    const auto device = [whole, ratio](int logical) { return whole ? logical : roundHalfAway(logical * ratio); };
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
        const int x0 = std::clamp(device(left - inside.left()), 0, imageWidth);
        const int x1 = std::clamp(device(right - inside.left()), 0, imageWidth);
        const int y0 = std::clamp(device(top - inside.top()), 0, imageHeight);
        const int y1 = std::clamp(device(bottom - inside.top()), 0, imageHeight);
        uchar* row = bits + static_cast<qsizetype>(y0) * stride;
        if (opaque) {
            for (int y = y0; y < y1; ++y, row += stride) {
                auto* line = reinterpret_cast<QRgb*>(row);
                std::fill(line + x0, line + x1, premultiplied);
            }
        } else {
            for (int y = y0; y < y1; ++y, row += stride) {
                auto* line = reinterpret_cast<QRgb*>(row);
                for (int x = x0; x < x1; ++x) line[x] = sourceOver(premultiplied, line[x]);
            }
        }
    }
}

}  // namespace krv610h38configurator
