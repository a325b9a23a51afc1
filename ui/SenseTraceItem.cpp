#include "ui/SenseTraceItem.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSplineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Device pixels of a logical edge, as the painter maps a rectangle's edges.
int deviceEdge(int logical, qreal ratio) { return ratio == 1.0 ? logical : roundHalfAway(logical * ratio); }

}  // namespace

SenseTraceItem::SenseTraceItem(QChart* chart, const std::array<QSplineSeries*, 4>& series, const QValueAxis* axisY,
                               const SenseHistory& history)
    : QGraphicsItem(chart), chart(chart), series(series), axisY(axisY), history(history), area(chart->plotArea()) {
    // Above the series and the grid, below nothing the chart draws over its plot.
    setZValue(10);
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [this](const QRectF& plot) {
        prepareGeometryChange();
        area = plot;
        updateAll();
    });
    // Every bar moves with the Y axis; a channel switched on or off shows at
    // once, even when no sample follows.
    QObject::connect(axisY, &QValueAxis::rangeChanged, chart, [this] { updateAll(); });
    for (QSplineSeries* one : series) QObject::connect(one, &QAbstractSeries::visibleChanged, chart, [this] { updateAll(); });
}

int SenseTraceItem::plotColumns() const { return std::max(1, static_cast<int>(std::floor(area.width()))); }

bool SenseTraceItem::splineCanShow(size_t points) const {
    // Before the chart's first layout there are no columns to count.
    if (area.width() < 1) return true;
    return static_cast<double>(points) <= static_cast<double>(plotColumns()) / SPLINE_SPACING;
}

void SenseTraceItem::setActive(bool isActive) {
    const bool stays = active && isActive;
    active = isActive;
    // Samples that come faster than repaints, or while the chart is not
    // shown, would each reduce the whole history to find their rows; one
    // repaint of everything covers them all for nothing.
    if (stays && !repaintPending && history.size() > static_cast<size_t>(plotColumns()))
        updateChangedRows();
    else
        updateAll();
}

void SenseTraceItem::updateAll() {
    barRowsKnown = false;
    repaintPending = true;
    update();
}

void SenseTraceItem::updateChangedRows() {
    const QRectF rows = rowsOfBars();
    if (!barRowsKnown) {
        update();
        repaintPending = true;
    } else if (const QRectF changed = rows.united(barRows); !changed.isEmpty()) {
        // An empty rectangle would ask for the whole item.
        update(changed);
        repaintPending = true;
    }
    barRows = rows;
    barRowsKnown = true;
}

void SenseTraceItem::reduceHistory() {
    const int columns = plotColumns();
    if (spansColumns == columns && spansRevision == history.revision()) return;
    reduceToColumns(history, columns, spans);
    spansColumns = columns;
    spansRevision = history.revision();
}

bool SenseTraceItem::anyCurveShown() const {
    return std::any_of(series.begin(), series.end(), [](const QSplineSeries* one) { return one->isVisible(); });
}

QRectF SenseTraceItem::rowsOfBars() {
    // With every curve off there is nothing to reduce the history for.
    if (!anyCurveShown()) return {};
    reduceHistory();
    float low = 0;
    float high = 0;
    qreal halfWidth = 0;
    bool any = false;
    for (size_t channel = 0; channel < series.size(); ++channel) {
        if (!series[channel]->isVisible()) continue;
        halfWidth = std::max(halfWidth, std::max<qreal>(1.0, series[channel]->pen().widthF()) / 2);
        for (const ColumnSpans& span : spans) {
            if (span.empty) continue;
            low = any ? std::min(low, span.low[channel]) : span.low[channel];
            high = any ? std::max(high, span.high[channel]) : span.high[channel];
            any = true;
        }
    }
    if (!any) return {};
    const YScale yOf{area.bottom(), area.height(), axisY->min(), axisY->max() - axisY->min()};
    // A pixel more each way than the bars' own rounding can reach.
    const qreal top = std::max(area.top(), yOf(high) - halfWidth - 1);
    const qreal bottom = std::min(area.bottom(), yOf(low) + halfWidth + 1);
    if (bottom <= top) return {};
    return {area.left(), top, area.width(), bottom - top};
}

void SenseTraceItem::cacheChartLines() {
    const QList<QGraphicsView*> views = chart->scene() != nullptr ? chart->scene()->views() : QList<QGraphicsView*>();
    const qreal ratio = views.isEmpty() ? 1.0 : views.first()->devicePixelRatioF();
    // The chart adds or moves lines only as its axes or plot change, so the
    // walk through its items is needed only then.
    std::vector<double> shape{chart->plotArea().x(), chart->plotArea().y(), chart->plotArea().width(),
                              chart->plotArea().height(), ratio};
    for (const QAbstractAxis* axis : chart->axes()) {
        if (const auto* values = qobject_cast<const QValueAxis*>(axis)) {
            shape.insert(shape.end(), {values->min(), values->max(), static_cast<double>(values->tickCount())});
        } else {
            shape.push_back(std::nan(""));   // never equal: walked every time
        }
    }
    if (shape == linesCachedFor) return;
    linesCachedFor = std::move(shape);
    const bool singlePixels = ratio == 1.0;
    std::vector<QGraphicsItem*> pending{chart};
    while (!pending.empty()) {
        QGraphicsItem* item = pending.back();
        pending.pop_back();
        if (item->type() == QGraphicsLineItem::Type) {
            if (item->cacheMode() == QGraphicsItem::NoCache) item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
            useHairline(static_cast<QGraphicsLineItem*>(item), singlePixels);
        } else if (item->type() == QGraphicsRectItem::Type && item->parentItem() == chart &&
                   item->cacheMode() == QGraphicsItem::NoCache) {
            // The chart's rounded background: filling its antialiased
            // outline again under every repaint of the plot cost more than
            // all the bars on it. (The legend's colour squares are left
            // alone: a picture of them blends their edges a shade apart.)
            item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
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

SenseTraceItem::YScale SenseTraceItem::yScale(const QRectF& plot) const {
    return {plot.bottom(), plot.height(), axisMin, axisMax - axisMin};
}

void SenseTraceItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    repaintPending = false;
    if (!active || history.size() < 2) return;
    // Every curve switched off: nothing to reduce or draw.
    if (!anyCurveShown()) return;
    const QRectF plot = area;
    // Read once per paint rather than twice per point or bar.
    axisMin = axisY->min();
    axisMax = axisY->max();
    const bool columns = history.size() > static_cast<size_t>(plotColumns());
    const QRect inside = plot.toAlignedRect();
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    if (columns) {
        clearColumnBars(QSize(static_cast<int>(std::ceil(inside.width() * ratio)),
                              static_cast<int>(std::ceil(inside.height() * ratio))),
                        ratio);
        reduceHistory();
        placeColumns(plot, inside, ratio);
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
    if (columns && barsBottom > barsTop) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (ratio == 1.0) {
            // Rows holding no bar are transparent and would leave the chart as it is.
            const QRect written(0, barsTop, columnBars.width(), barsBottom - barsTop);
            painter->drawImage(inside.topLeft() + written.topLeft(), columnBars, written);
        } else {
            painter->drawImage(inside.topLeft(), columnBars);
        }
    }
    painter->restore();
}

void SenseTraceItem::clearColumnBars(const QSize& pixels, qreal ratio) {
    if (columnBars.size() != pixels) {
        columnBars = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        columnBars.fill(Qt::transparent);
    } else if (barsBottom > barsTop) {
        std::memset(columnBars.scanLine(barsTop), 0,
                    static_cast<size_t>(barsBottom - barsTop) * static_cast<size_t>(columnBars.bytesPerLine()));
    }
    columnBars.setDevicePixelRatio(ratio);
    barsTop = pixels.height();
    barsBottom = 0;
}

// Straight segments through every point: where points stand only a few
// pixels apart, a spline looks the same and costs far more to stroke.
// Separate segments take the rasteriser's fast path for wide lines.
void SenseTraceItem::paintSegments(QPainter& painter, size_t channel, const QRectF& plot) const {
    const size_t size = history.size();
    const double step = plot.width() / static_cast<double>(size - 1);
    const YScale yOf = yScale(plot);
    std::vector<QLineF> lines;
    lines.reserve(size);
    QPointF previous(plot.left(), yOf(history[0].values[channel]));
    for (size_t i = 1; i < size; ++i) {
        const QPointF point(plot.left() + static_cast<double>(i) * step, yOf(history[i].values[channel]));
        lines.emplace_back(previous, point);
        previous = point;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(series[channel]->pen());
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// Where each column's bars stand across the picture: as wide as the
// channel's pen, centred on the column's position. Pens of one width share
// their edges, which are worked out once.
void SenseTraceItem::placeColumns(const QRectF& plot, const QRect& inside, qreal ratio) {
    const int columns = plotColumns();
    const double step = columns > 1 ? plot.width() / static_cast<double>(columns - 1) : 0.0;
    const int imageWidth = columnBars.width();
    columnEdges.resize(static_cast<size_t>(columns) * series.size());
    for (size_t channel = 0; channel < series.size(); ++channel) {
        const qreal width = std::max<qreal>(1.0, series[channel]->pen().widthF());
        Edges* const edges = columnEdges.data() + channel * static_cast<size_t>(columns);
        edgesOf[channel] = edges;
        for (size_t other = 0; other < channel; ++other) {
            if (edgesWidth[other] == width) edgesOf[channel] = edgesOf[other];
        }
        edgesWidth[channel] = width;
        if (edgesOf[channel] != edges) continue;
        for (int column = 0; column < columns; ++column) {
            const int left = std::max(inside.left(), roundHalfAway(plot.left() + column * step - width / 2));
            const int right = std::min(inside.right() + 1, left + roundHalfAway(width));
            if (right <= left) {
                edges[column] = {0, 0};
                continue;
            }
            edges[column] = {std::clamp(deviceEdge(left - inside.left(), ratio), 0, imageWidth),
                             std::clamp(deviceEdge(right - inside.left(), ratio), 0, imageWidth)};
        }
    }
}

// One upright bar per pixel column from the lowest to the highest sample in
// it, joined to the column before, as wide as the series' pen: what the eye
// can see of more points than there are columns. Bars are whole pixels of
// the plot, so writing them straight into the picture gives the pixels the
// painter would fill for the same rectangles without antialiasing.
void SenseTraceItem::fillColumns(size_t channel, const QRectF& plot, const QRect& inside, qreal ratio) {
    const int columns = plotColumns();
    const QPen pen = series[channel]->pen();
    const qreal halfWidth = std::max<qreal>(1.0, pen.widthF()) / 2;
    const YScale yOf = yScale(plot);
    const QRgb colour = pen.color().rgba();
    const bool opaque = qAlpha(colour) == 255;
    const QRgb premultiplied = qPremultiply(colour);
    uchar* const bits = columnBars.bits();
    const qsizetype stride = columnBars.bytesPerLine();
    const int imageHeight = columnBars.height();
    const int insideBottom = inside.bottom() + 1;
    pendingRuns.assign(static_cast<size_t>(columnBars.width()), Run{});
    const Edges* const edges = edgesOf[channel];
    const auto pixel = [&](int x, int y) { return reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y) * stride) + x; };
    const auto nextRow = [stride](QRgb* at) { return reinterpret_cast<QRgb*>(reinterpret_cast<uchar*>(at) + stride); };
    // Overlapping bars of one opaque colour leave the colour on their
    // union, so a column's run is written once it meets a gap.
    const auto writeRun = [&](int x, const Run& run) {
        QRgb* target = pixel(x, run.top);
        for (int y = run.top; y < run.bottom; ++y, target = nextRow(target)) *target = premultiplied;
    };
    bool havePrevious = false;
    float previousLast = 0;
    for (int column = 0; column < columns; ++column) {
        const ColumnSpans& span = spans[static_cast<size_t>(column)];
        if (span.empty) continue;
        float low = span.low[channel];
        float high = span.high[channel];
        if (havePrevious) {
            low = std::min(low, previousLast);
            high = std::max(high, previousLast);
        }
        previousLast = span.last[channel];
        havePrevious = true;
        const Edges across = edges[column];
        if (across.right <= across.left) continue;
        const int top = std::max(inside.top(), roundHalfAway(yOf(high) - halfWidth));
        const int bottom = std::min(insideBottom, roundHalfAway(yOf(low) + halfWidth));
        if (bottom <= top) continue;
        const int y0 = std::clamp(deviceEdge(top - inside.top(), ratio), 0, imageHeight);
        const int y1 = std::clamp(deviceEdge(bottom - inside.top(), ratio), 0, imageHeight);
        if (y1 <= y0) continue;
        barsTop = std::min(barsTop, y0);
        barsBottom = std::max(barsBottom, y1);
        for (int x = across.left; x < across.right; ++x) {
            if (!opaque) {
                // Overlaps blend twice, as they do when the painter fills each bar.
                QRgb* target = pixel(x, y0);
                for (int y = y0; y < y1; ++y, target = nextRow(target)) *target = sourceOver(premultiplied, *target);
                continue;
            }
            Run& run = pendingRuns[static_cast<size_t>(x)];
            if (run.bottom > run.top && y0 <= run.bottom && y1 >= run.top) {
                run.top = std::min(run.top, y0);
                run.bottom = std::max(run.bottom, y1);
                continue;
            }
            if (run.bottom > run.top) writeRun(x, run);
            run = {y0, y1};
        }
    }
    if (!opaque) return;
    for (int x = 0; x < static_cast<int>(pendingRuns.size()); ++x) {
        const Run& run = pendingRuns[static_cast<size_t>(x)];
        if (run.bottom > run.top) writeRun(x, run);
    }
}

}  // namespace krv610h38configurator
