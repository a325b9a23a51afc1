// Draws the sense curves of long windows on the chart's plot area: straight
// segments once points lie closer than a spline can show, and one span per
// pixel column once there are more points than columns. The window's spline
// series carry short windows themselves; this item draws nothing then.
#pragma once

#include <QGraphicsItem>
#include <QImage>

#include "model/SenseHistory.h"

#include <algorithm>
#include <array>
#include <vector>

class QChart;
class QGraphicsLineItem;
class QSplineSeries;
class QValueAxis;

namespace krv610h38configurator {

class SenseTraceItem : public QGraphicsItem {
public:
    SenseTraceItem(QChart* chart, const std::array<QSplineSeries*, 4>& series, const QValueAxis* axisY,
                   const SenseHistory& history);

    // Whether the spline series draw a window of this many points themselves:
    // while points stand at least this many pixels apart.
    static constexpr double SPLINE_SPACING = 4.0;
    bool splineCanShow(size_t points) const;
    int plotColumns() const;

    // The history changed: draws it when active, nothing otherwise. While
    // it stays active with more points than columns, only the rows its bars
    // stood in and stand in now are repainted: the plot beneath costs as
    // much to repaint as the bars, and most of it lies above or below them.
    void setActive(bool active);
    bool isActive() const { return active; }

    // The chart's grid, tick and axis lines, dashed ones too, are stroked
    // anew whenever the curves above them change, which costs more than the
    // curves: each is kept as a picture of itself instead, redrawn only when
    // it moves, and drawn as a hairline where that covers the same pixels.
    // Lines the chart adds when an axis gets more ticks are taken in by the
    // next call.
    void cacheChartLines();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    // Where a value lies on the plot's Y axis, for the paint under way.
    struct YScale {
        double bottom;
        double height;
        double min;
        double span;
        double operator()(float value) const {
            const double fraction = span > 0 ? (static_cast<double>(value) - min) / span : 0.0;
            // Far outside the plot, a point is only clipped; keep it in a range the rasteriser takes.
            return bottom - std::clamp(fraction, -1.0, 2.0) * height;
        }
    };
    YScale yScale(const QRectF& plot) const;

    void paintSegments(QPainter& painter, size_t channel, const QRectF& plot) const;
    bool anyCurveShown() const;
    // Reduces the history to spans unless they are already its reduction.
    void reduceHistory();
    // The band of the plot, in item coordinates, that the bars of the
    // shown channels take at the Y axis's present range; empty if none.
    QRectF rowsOfBars();
    void updateChangedRows();
    // The next repaint is of the whole plot.
    void updateAll();
    // Fills the channel's column bars into columnBars, whose top left is inside's.
    void fillColumns(size_t channel, const QRectF& plot, const QRect& inside, qreal ratio);
    // Fills columnEdges for the paint under way.
    void placeColumns(const QRectF& plot, const QRect& inside, qreal ratio);
    // Makes columnBars the size of the plot in device pixels, and transparent.
    void clearColumnBars(const QSize& pixels, qreal ratio);
    static void useHairline(QGraphicsLineItem* line, bool singlePixels);
    static constexpr int HAIRLINE_KEY = 0x4B52;   // item data: made a hairline here

    QChart* chart;
    std::array<QSplineSeries*, 4> series;
    const QValueAxis* axisY;
    const SenseHistory& history;
    bool active = false;
    double axisMin = 0;   // the Y axis's range at the start of the paint under way
    double axisMax = 1;
    QRectF area;
    // The bars of every channel of one paint, blended onto the chart in one
    // call: filling thousands of small rectangles through the painter costs
    // more per rectangle than writing their pixels.
    QImage columnBars;
    // The rows of columnBars written since it was last cleared, top
    // inclusive, bottom exclusive: only they need clearing and blending.
    int barsTop = 0;
    int barsBottom = 0;
    // Per pixel column of columnBars, the rows of a bar not yet written:
    // a channel's bars overlap their neighbours, and one run per column
    // writes each pixel once.
    struct Run {
        int top = 0;
        int bottom = 0;
    };
    std::vector<Run> pendingRuns;
    // The paint under way: every channel's span per column, and per channel
    // and column the pixel columns of the picture its bar covers.
    std::vector<ColumnSpans> spans;
    uint64_t spansRevision = 0;   // of the history they were reduced from
    int spansColumns = -1;
    // Where the bars stand as last updated; unknown after a repaint of the
    // whole plot was asked for, or when the curve was not drawn as bars.
    QRectF barRows;
    bool barRowsKnown = false;
    bool repaintPending = false;   // an update asked for and not yet painted
    struct Edges {
        int left = 0;   // inclusive
        int right = 0;  // exclusive
    };
    std::vector<Edges> columnEdges;
    std::array<const Edges*, 4> edgesOf{};   // each channel's in columnEdges
    std::array<qreal, 4> edgesWidth{};
    // The plot and axes the chart's lines were last taken in for.
    std::vector<double> linesCachedFor;
};

}  // namespace krv610h38configurator
