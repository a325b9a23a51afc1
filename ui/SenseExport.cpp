// Sense data out of the window: the samples the chart holds as CSV, every
// sample from now on as a recording, both written by the same formatter as
// the command line's sense stream, and the chart as a picture.
#include "ui/CommandCenterPage.h"

#include <QAction>
#include <QBuffer>
#include <QByteArray>
#include <QChartView>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QSplineSeries>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OutputFile.h"
#include "model/SenseCsv.h"
#include "model/SenseData.h"
#include "platform/Utf8Path.h"
#include "ui/SystemPath.h"

namespace krv610h38configurator {

namespace {

const QString CSV_FILTER = QStringLiteral("CSV files (*.csv)|*.csv");
const QString PNG_FILTER = QStringLiteral("PNG images (*.png)|*.png");
const QString RECORD_CAPTION = QStringLiteral("Record Sense Data...");
const QString STOP_CAPTION = QStringLiteral("Stop Recording");

// How long the window waits for a recording's file to take its last rows
// when it stops: a file on a disk takes them at once, a pipe whose reader
// stalled is given up on.
constexpr std::chrono::milliseconds RECORDING_STOP_STALL{1000};

// Both files are written whole through the one file writer: a full disk or
// a failed write leaves the file that was there as it was, and says why.
std::optional<std::string> writeWholeFile(const QString& name, std::string_view contents) {
    return replaceFile(pathFromUtf8(systemPath(name)), contents);
}

}  // namespace

CommandCenterPage::~CommandCenterPage() {
    if (senseRecording) senseRecording->forgetProblemListener();
}

SenseCsvMetadata CommandCenterPage::senseCsvMetadata(std::chrono::system_clock::time_point started) {
    SenseCsvMetadata metadata;
    metadata.program = "KRV610H38 Configurator " KRV_VERSION;
    if (const std::optional<BridgeInfo> bridge = board->connectedBridge()) metadata.bridge = bridge->serialNumber;
    metadata.chip = chipOfSelector();
    metadata.source = &senseSourceForCode(curDataFormat);
    metadata.started = started;
    return metadata;
}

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

    std::string text;
    for (const std::string& line : senseCsvMetadataLines(senseCsvMetadata(senseHistory.origin()))) text += line + "\n";
    text += senseCsvHeader(senseSourceForCode(curDataFormat), channels) + "\n";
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

void CommandCenterPage::recordSenseDataMenuItem_Click() {
    if (senseRecording) {
        stopSenseRecording(QStringLiteral("stopped"));
        return;
    }
    const QString name = dialogs->askSaveFileName(&windowWidget(), CSV_FILTER);
    if (name.isEmpty()) return;

    const uint64_t number = ++senseRecordingNumber;
    // The writer's thread only posts the news; the window stops the recording.
    QPointer<QWidget> window(&windowWidget());
    LineWriter::ProblemListener listener = [this, window, number](const std::string&) {
        if (!window) return;
        QMetaObject::invokeMethod(
            window.data(), [this, number] { senseRecordingFailed(number); }, Qt::QueuedConnection);
    };
    std::string error;
    senseRecording = SenseRecording::start(pathFromUtf8(systemPath(name)), "Sense recording " + name.toStdString(),
                                           senseCsvMetadata(SenseHistory::Clock::now()), std::move(listener), error);
    if (!senseRecording) {
        dialogs->showMessage(&windowWidget(), QStringLiteral("The sense data could not be recorded to %1: %2")
                                       .arg(name, QString::fromStdString(error)),
                             QStringLiteral("Record Sense Data"), DialogProvider::Icon::Error);
        return;
    }
    senseRecordingPath = name;
    recordSenseDataMenuItem->setText(STOP_CAPTION);
    logMessageToWindow(QStringLiteral("Sense recording to {0} started"), {name});
}

void CommandCenterPage::stopSenseRecording(const QString& why) {
    if (!senseRecording) return;
    std::unique_ptr<SenseRecording> recording = std::move(senseRecording);
    recording->forgetProblemListener();
    const std::optional<std::string> problem = recording->stop(RECORDING_STOP_STALL);
    recordSenseDataMenuItem->setText(RECORD_CAPTION);
    if (why.isEmpty()) return;
    logMessageToWindow(QStringLiteral("Sense recording to {0} {1} after {2} samples"),
                       {senseRecordingPath, why, QString::number(recording->rows())});
    if (problem) logMessageToWindow(QStringLiteral("{0}"), {QString::fromStdString(*problem)});
}

void CommandCenterPage::senseRecordingFailed(uint64_t number) {
    if (!senseRecording || number != senseRecordingNumber) return;
    const std::optional<std::string> problem = senseRecording->problem();
    const QString text = QString::fromStdString(problem.value_or(std::string()));
    stopSenseRecording(QStringLiteral("stopped by a failed write"));
    dialogs->showMessage(&windowWidget(),
                         QStringLiteral("%1\nThe recording has stopped; the file holds the samples recorded until "
                                        "then.")
                             .arg(text),
                         QStringLiteral("Record Sense Data"), DialogProvider::Icon::Error);
}

QImage CommandCenterPage::chartPicture() const {
    const QSize size = senseChart->size();
    QImage picture(size * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2.0);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Both rectangles given in the chart's own units: without a target the
    // view fills the picture's size in device pixels, which the painter's
    // ratio of 2 doubles again, and only a quarter of the chart is drawn.
    senseChart->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), senseChart->viewport()->rect());
    return picture;
}

void CommandCenterPage::saveChartImageMenuItem_Click() {
    if (senseHistory.empty()) return;
    const QString name = dialogs->askSaveFileName(&windowWidget(), PNG_FILTER);
    if (name.isEmpty()) return;
    // Drawn anew at twice the size, not scaled up: lines and text stay sharp.
    const QImage picture = chartPicture();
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
