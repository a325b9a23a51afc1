// Sense data out of the window: the samples the chart holds as CSV, written
// by the same formatter as the command line's sense stream, and the chart
// as a picture.
#include "ui/CommandCenterPage.h"

#include <QBuffer>
#include <QByteArray>
#include <QChartView>
#include <QPainter>
#include <QPixmap>
#include <QSplineSeries>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/OutputFile.h"
#include "model/SenseCsv.h"
#include "model/SenseData.h"
#include "model/Utf8Path.h"
#include "ui/SystemPath.h"

namespace krv610h38configurator {

namespace {

const QString CSV_FILTER = QStringLiteral("CSV files (*.csv)|*.csv");
const QString PNG_FILTER = QStringLiteral("PNG images (*.png)|*.png");

// Both files are written whole through the one file writer: a full disk or
// a failed write leaves the file that was there as it was, and says why.
std::optional<std::string> writeWholeFile(const QString& name, std::string_view contents) {
    return replaceFile(pathFromUtf8(systemPath(name)), contents);
}

const SenseSource& sourceForCode(uint8_t code) {
    for (const SenseSource& source : SENSE_SOURCES)
        if (source.code == code) return source;
    return SENSE_SOURCES[0];
}

}  // namespace

void CommandCenterPage::exportSenseDataMenuItem_Click() {
    if (senseHistory.empty()) return;
    const QString caption = QStringLiteral("Export Sense Data");
    const QString name = dialogs->askSaveFileName(&windowWidget(), CSV_FILTER);
    if (name.isEmpty()) return;

    // The channels whose curves are shown, in the chart's units (the source
    // the points were taken with: a source change clears the chart).
    std::vector<int> channels;
    for (size_t n = 0; n < senseSeries.size(); ++n)
        if (senseSeries[n]->isVisible()) channels.push_back(static_cast<int>(n) + 1);

    std::string text = senseCsvHeader(sourceForCode(curDataFormat), channels) + "\n";
    std::vector<float> values(channels.size());
    senseHistory.forEach([&](size_t, const SenseHistory::Sample& sample) {
        for (size_t i = 0; i < channels.size(); ++i) values[i] = sample.values[static_cast<size_t>(channels[i] - 1)];
        const std::chrono::duration<double> since = sample.time - senseHistory.origin();
        text += senseCsvRow(sample.time, since.count(), values) + "\n";
    });

    if (const std::optional<std::string> error = writeWholeFile(name, text)) {
        dialogs->showMessage(&windowWidget(), QStringLiteral("The sense data could not be written to %1: %2")
                                       .arg(name, QString::fromStdString(*error)),
                             caption, DialogProvider::Icon::Error);
    }
}

void CommandCenterPage::saveChartImageMenuItem_Click() {
    if (senseHistory.empty()) return;
    const QString name = dialogs->askSaveFileName(&windowWidget(), PNG_FILTER);
    if (name.isEmpty()) return;
    // Drawn anew at twice the size, not scaled up: lines and text stay sharp.
    QPixmap picture(senseChart->size() * 2);
    picture.setDevicePixelRatio(2.0);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        senseChart->render(&painter);
    }
    // Encoded in memory first, so that the file is replaced by a whole
    // picture or not at all.
    QByteArray png;
    QBuffer buffer(&png);
    std::optional<std::string> error;
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        error = "the picture could not be encoded as PNG";
    else
        error = writeWholeFile(name, std::string_view(png.constData(), static_cast<size_t>(png.size())));
    if (error) {
        dialogs->showMessage(&windowWidget(),
                             QStringLiteral("The chart image could not be written to %1: %2")
                                 .arg(name, QString::fromStdString(*error)),
                             QStringLiteral("Save Chart Image"), DialogProvider::Icon::Error);
    }
}

}  // namespace krv610h38configurator
